// Configured paths made real. A path in a settings document, a style sheet
// reference or a library location may use '\' or '/' as separator, may hold
// folder macros ("%TEMP%", "%APPDATA%", a registered "%LIBPATH%", any
// environment variable between percent signs) and may be relative to the
// application folder with leading "../" steps; ResolveConfigPath applies all
// three rules. Also here: the table of registered folder macros, relative
// paths against any base, a few path and name helpers, and TFolderSnapshot,
// a listing of a folder that a rescan reconciles with the folder's present
// entries. Positions are 1-based.
#pragma once

#include <cstdint>
#include <string>

#include "core/base/SysObj.h"
#include "core/containers/kxHashUtils.h"

namespace tamrel {

class TFileInfo;
class TList;

// --- Relative paths and separators -------------------------------------------------

// The path taken against the base folder: an absolute path comes back
// unchanged; each leading "../" (exactly those three characters) climbs one
// folder of the base, and one further '/' after them is skipped; climbing
// above the base's first folder leaves nothing of the base. A separator
// other than '/' found in either text is read as '/' (the result uses '/').
//   "/a/b/" + "../x" = "/a/x"    "/a/b" + "../" = "/a"
//   "/a" + "../../x" = "x"       "/a/b" + "c/d" = "/a/b/c/d"
UString ExpandRelativePath(const UString& base, const UString& path, char16_t separator);
// Against AppFolder.
UString ExpandAppRelativePath(const UString& path, char16_t separator);
// Against AppFolder, or against the current folder when useAppFolder is clear.
UString ExpandRelativeToAppOrCurrent(const UString& path, bool useAppFolder, char16_t separator);

// A non-empty path gets one '/' added (withSlash, when missing) or one
// removed (not withSlash, when present); an empty path stays empty.
void SetTrailingSlash(UString& path, bool withSlash);
// "/" and "//".
bool IsRootPath(const UString& path);
// '/' for an empty path or one that begins with '/', else '\'.
char16_t PathSeparatorOf(const UString& path);
void BackslashesToSlashes(UString& path);
// Control characters (0-31) become blanks; '\', ':' and '/' become the
// replacement. Answers the number of characters replaced.
int32_t ReplaceInvalidNameChars(UString& name, char16_t replacement);
// Copies text[start .. start + count) (clipped to the text and to
// buffer[0 .. high]) as bytes, a-z upper-cased and codes above 127 replaced.
// Answers the number of bytes written.
int32_t AsciiUpperToBuffer(uint8_t* buffer, int32_t high, const UString& text, int32_t start, int32_t count,
                           uint8_t replacement);
// The folder exists and holds a sub-folder (hidden ones, whose names begin
// with '.', only when asked); the walk stops at the first one.
bool HasSubFolders(const UString& folder, bool includeHidden);

// --- Folder macros -----------------------------------------------------------------------

// '\' read as '/', every folder macro expanded, then relative paths taken
// against AppFolder.
UString ResolveConfigPath(const UString& path);
void ResolveConfigPathInPlace(UString& path);
// Replaces each "%NAME%" that has a value, from left to right; a macro without
// a value stays as written, and an inserted value is never scanned again.
// leadingOnly: only a macro at the very start counts. True when one was
// replaced.
bool ExpandFolderMacros(UString& path, bool leadingOnly);
// The value of one macro, compared without case: the fixed macros
//   %TEMP%        TempFolder, not in the caches folder
//   %TARGETOS%    "linux"
//   %APPNAME%     the bundle's name without extension
//   %APPPATH%     the folder that holds the bundle
//   %EXENAME%     BundlePath
//   %APPDATA%, %LOCALAPPDATA%, %PROGRAMDATA%   PreferencesFolder
//   %SYSTEMROOT%  "/"
// then the registered ones, then the environment variable between the
// percent signs; the trailing '/' as the flag says. A name written without
// percent signs is looked up wrapped in them and its value comes back as
// found, whatever the flag. Empty when the macro has no value.
UString ExpandMacro(const UString& name, bool withSlash);
// A name may be given with or without its percent signs. resolve: the value
// goes through ResolveConfigPath, loses one trailing '/', and is stored only
// when it names an existing folder. False when nothing was stored.
bool SetFolderMacro(const UString& name, const UString& value, bool resolve);
// False, with an empty value, for a macro that is not registered.
bool GetFolderMacro(const UString& name, UString& value);

// --- Folder snapshots --------------------------------------------------------------------

// The entries of a folder as its last Rescan found them, in scan order. A
// rescan reports the entries that came and went; an entry that stayed keeps
// its object unless it was modified. Descendants choose the entries that take
// part and hear of additions and removals. One thread at a time.
class TFolderSnapshot : public TRefObject {
public:
  TFolderSnapshot();
  ~TFolderSnapshot() override;

  int32_t Count() const;
  // Nil outside 0..Count-1; the snapshot keeps the reference.
  TFileInfo* GetItem(int32_t index) const;
  // Lists the folder again (a missing folder lists nothing) and reconciles
  // it with the last scan. True when an entry was added or removed; a
  // modified entry alone does not count.
  bool Rescan(const UString& folder);

  // The entry's key: the name lower-cased in the system locale, in UTF-8.
  virtual std::string KeyOf(const UString& name);
  // Whether the entry takes part; every entry does here.
  virtual bool Accept(TFileInfo* entry);
  // The names differ (exactly) or the sizes do.
  virtual bool IsModified(TFileInfo* oldEntry, TFileInfo* newEntry);
  virtual void ItemAdded(TFileInfo* entry);
  virtual void ItemRemoved(TFileInfo* entry);
  // Scan order: creation times, then tags, then names by code unit.
  virtual int32_t Compare(TFileInfo* first, TFileInfo* second);

  void Cleanup() override;

private:
  static int32_t CompareEntries(void* snapshot, void* first, void* second);
  // Takes the entry of a previous-scan key out of its slot; nil when the key
  // is unknown or its entry was taken already.
  TFileInfo* TakeOldEntry(const std::string& key, int32_t oldCount);
  void RebuildKeyIndex();

  TRef<TList> fItems;      // TFileInfo objects
  TIntHashList fKeyIndex;  // key -> position in fItems
};

// Registers "%LIBPATH%" when the development tree named by the environment
// variable DOVURU holds it; the finalisation empties the table. The
// initialisation runs after InitializeFileUtils.
void InitializeKxFileUtils();
void FinalizeKxFileUtils();

}  // namespace tamrel
