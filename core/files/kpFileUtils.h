// Path text (join, split, extension, trailing separator), existence tests,
// folder creation and removal, renaming, the current folder, environment
// values, and where the application bundle lies. Paths are UTF-16 text with
// '/' as the only separator; positions are 1-based. Only the functions under
// "File system" touch the disk, and none of them raises.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "core/base/kpTypes.h"

namespace tamrel {

// Open codes of the file stream.
enum TFileAccessMode : int32_t { am_Read = 0, am_Write = 1, am_ReadWrite = 2 };
enum TFileDenyMode : int32_t { dm_DenyNone = 0, dm_DenyRead = 1, dm_DenyWrite = 2, dm_DenyReadWrite = 3 };
enum TFileOpenMode : int32_t { om_OpenAlways = 0, om_CreateAlways = 1, om_OpenExisting = 2, om_CreateNew = 3 };

// Recorded once at start-up. BundlePath is the bundle folder (it holds the
// executable beside Contents/Resources and Contents/Frameworks); AppFolder
// holds the bundle, has no trailing '/' and is made the current folder.
extern UString BundlePath;
extern UString AppFolder;
extern UString BundlePathWithSlash;
// The current folder the process started in, recorded before AppFolder
// became current (no trailing '/'): relative paths the user gave at start,
// on the command line, mean names in this folder.
extern UString StartFolder;

// --- Path text ------------------------------------------------------------------

bool IsAbsolutePath(const UString& path);
// "/" for an absolute path, empty otherwise.
UString PathRoot(const UString& path);
// Exactly one '/' between the parts; an empty first part gives the second.
UString JoinPath(const UString& first, const UString& second);
// The parts in order, a '/' after each but the last (and after the last too
// when trailingSlash is set) unless the text already ends with one.
UString JoinPathList(std::initializer_list<UString> parts, bool trailingSlash);
// An empty path gives "/".
UString WithTrailingSlash(const UString& path);
// Removes one final '/' only.
UString WithoutTrailingSlash(const UString& path);
// The text before the last '/' that is not the final character; keepSlash
// keeps that '/'. Empty when there is none.
UString ExtractFolderPart(const UString& path, bool keepSlash);
// The last component; one trailing '/' is ignored.
UString ExtractNamePart(const UString& path);
// Position of the extension's dot in the last component, or length + 1.
int32_t FindExtensionDot(const UString& path);
// Length of the extension with its dot; 0 when the path ends in '.'.
int32_t ExtensionLength(const UString& path);
// The extension with its dot ("a.tar.gz" gives ".gz"); empty when none.
UString ExtractExtension(const UString& path);
// Puts a new extension in place of the old one; a missing dot is inserted,
// an empty extension removes the old one.
UString ReplaceExtension(const UString& path, const UString& extension);
// The extension compared case-insensitively.
bool HasExtension(const UString& path, const UString& extension);
// Same length and equal after simple case folding.
bool PathsEqual(const UString& first, const UString& second);
// The relative path taken against the base folder: '.' steps are skipped,
// '..' steps climb; an absolute relative path is returned unchanged.
UString ResolvePath(const UString& base, const UString& relative);
// A path the user gave at start (a command-line argument): a relative one is
// taken against StartFolder, '.' and '..' steps resolved. Empty stays empty.
UString ExpandStartRelativePath(const UString& path);
// The target relative to the base folder: the leading folders both share are
// dropped and one "../" is put in front for each folder of the base below
// them. A target that is relative, or shares no folder with the base, comes
// back unchanged; a target equal to the base gives an empty text.
UString MakeRelativePath(const UString& baseFolder, const UString& target);

// The name handed to the C library for a path (the file-system
// representation without its closing NUL: standard UTF-8, so that names read
// back from the disk round-trip), and the text of a name the C library gave.
std::string ToFileSystemName(const UString& path);
UString FromFileSystemName(std::string_view name);

// --- File system -------------------------------------------------------------------

// stat, links followed: an existing object that is not a folder / a folder.
bool PathIsFile(const UString& path);
bool PathIsFolder(const UString& path);
// Creates every missing folder of the path, outermost first.
bool CreateFolderPath(const UString& path);
// Deletes a file, a link or an empty folder; failures are silent.
void DeletePath(const UString& path);
// True only when the path names a folder and it was empty and is now gone.
bool DeleteEmptyFolder(const UString& path);
// Deletes a file, a link or a whole folder tree. Links inside the tree are
// removed themselves, never followed.
bool RemovePathRecursive(const UString& path);
// Deletes everything inside the folder (links removed, never followed); false
// when the folder cannot be opened or something in it cannot be deleted.
bool DeleteFolderContents(const UString& folder);
// rename(2): moves within a volume, replaces an existing target file.
bool RenamePath(const UString& oldPath, const UString& newPath);
// Creates a new empty file; false when it exists or cannot be created.
bool CreateEmptyFile(const UString& path);
// The current folder, with exactly one trailing '/' when withSlash is set and
// none otherwise; empty when it cannot be read.
UString GetCurrentFolder(bool withSlash);
// The value of an environment variable; "%NAME%" is unwrapped first.
UString GetEnvironmentValue(const UString& name);

// Records StartFolder, then BundlePath, AppFolder and BundlePathWithSlash,
// and makes AppFolder the current folder. Runs before the stream units.
void InitializeFileUtils();

}  // namespace tamrel
