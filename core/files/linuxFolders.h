// Where the application's folders lie on Linux: inside the bundle (the
// folder of the executable, laid out by the build) and per user (the XDG base
// folders followed by the bundle identifier). These answers belong to the
// platform layer; they live in core because the folder macros and the
// temporary folders are built on them. Every call asks the system again;
// nothing is kept. A trailing-slash flag gives exactly one final '/' when set
// and none when clear (kxFileUtils' SetTrailingSlash); an unknown folder
// stays empty either way, so that it never turns into the file-system root.
#pragma once

#include <cstdint>

#include "core/base/kpTypes.h"

namespace tamrel {

// Directory kinds and the domain of SearchPathFolder.
inline constexpr uint32_t kDocumentsDirectory = 9;
inline constexpr uint32_t kCachesDirectory = 13;
inline constexpr uint32_t kApplicationSupportDirectory = 14;
inline constexpr uint32_t kUserDomainMask = 1;

// The build constant that names the per-user folders.
UString BundleIdentifier();

// BundlePath + "/Contents/Resources", "/Contents/Frameworks"; no final '/'.
UString AppResourcesFolder();
UString AppFrameworksFolder();
// The folder that holds the executable, which is the bundle folder itself;
// no final '/'.
UString AppExecutableFolder();

// bare: the XDG data home (or cache home) with a final '/'; otherwise that
// folder + '/' + the bundle identifier, without a final '/'. The base folder
// is created when missing; empty when it cannot be found or created.
UString AppSupportFolder(bool bare);
UString UserCachesFolder(bool bare);

// caches: UserCachesFolder(false); otherwise $TMPDIR or /tmp (created when
// missing). "/var/tmp" when that answer is empty. The folder named by the
// identifier is not created here.
UString TempFolder(bool withSlash, bool caches);
// The XDG config home, created when missing; empty when that fails. The kind
// makes no difference: every caller gets the same folder.
UString PreferencesFolder(int32_t kind, bool withSlash);
// PreferencesFolder whether common or not.
UString AppDataFolder(bool common, bool withSlash);
// shared: the shared user data folder (the XDG data home); otherwise the
// XDG documents folder. Created when missing.
UString DocumentsFolder(bool shared, bool withSlash);
// SearchPathFolder(kDocumentsDirectory); the kind makes no difference.
UString UserDocumentsFolder(int32_t kind, bool withSlash);
// "/" whatever the flag.
UString SystemRootFolder(bool withSlash);
// A user-domain folder by directory kind, created when missing, no final
// '/': documents (9) the XDG documents folder, caches (13) the XDG cache
// home, application support (14) the XDG data home. Empty for another kind,
// for a mask without the user domain, or when the folder cannot be made.
UString SearchPathFolder(uint32_t directoryKind, uint32_t domainMask);
// The user's home folder with a final '/'; empty when unknown.
UString HomeFolder();
// The name the desktop shows for the file or folder (GIO's display name);
// the path itself when the item cannot be asked.
UString LocalizedPathName(const UString& path);
// Copies a file, or a folder with everything below it, with the core's
// copier (dates kept). False, copying nothing, when the destination exists
// or lies inside the source folder; false when a part could not be copied.
bool CopyItem(const UString& source, const UString& destination);

}  // namespace tamrel
