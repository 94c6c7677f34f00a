/*
 * Answers the application's folders on Linux: bundle sub-folders under BundlePath, user folders
 * through SearchPathFolder (which maps the documents, caches and support kinds of the user domain
 * onto TFileAPI's XDG folders), temporary, preference and home folders with an optional final '/',
 * display names from GIO, and copies of a file or a folder tree that refuse an existing
 * destination.
 */
#include "core/files/linuxFolders.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include "core/base/GLibRefs.h"
#include "core/files/kpFileUtils.h"
#include "core/files/kxFileCopyUtils.h"
#include "core/files/kxFileUtils.h"
#include "core/files/linuxFileAPI.h"

namespace tamrel {

namespace {

// The path is taken by value, so only this copy gains or loses its slash.
UString WithSlashIf(UString path, bool withSlash) {
  SetTrailingSlash(path, withSlash);
  return path;
}

UString BundleSubFolder(const UString& name) { return JoinPathList({BundlePath, u"Contents", name}, false); }

// A folder of the user, bare (with '/') or followed by the bundle
// identifier. An unknown base folder stays empty rather than turning into a
// folder of the file-system root.
UString UserAppFolder(uint32_t directoryKind, bool bare) {
  const UString base = SearchPathFolder(directoryKind, kUserDomainMask);
  if (base.empty()) return {};
  return bare ? WithTrailingSlash(base) : JoinPath(base, BundleIdentifier());
}

// Anything at the path, a dangling link included.
bool PathExists(const UString& path) {
  struct stat status;
  return ::lstat(ToFileSystemName(path).c_str(), &status) == 0;
}

// The absolute form of a path, its '.' and '..' steps resolved.
UString NormalizedPath(const UString& path) {
  const UString absolute = IsAbsolutePath(path) ? path : JoinPath(GetCurrentFolder(false), path);
  // The absolute path starts with '/', which is dropped so that the rest resolves step by step
  // from the root.
  return ResolvePath(u"/", absolute.substr(1));
}

bool IsInsideFolder(const UString& path, const UString& folder) {
  const UString prefix = WithTrailingSlash(NormalizedPath(folder));
  // Both sides end in '/', so "/a/bc" is not taken as inside "/a/b", while "/a/b" itself is.
  return WithTrailingSlash(NormalizedPath(path)).compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

UString BundleIdentifier() { return FromFileSystemName(TAMREL_BUNDLE_IDENTIFIER); }

UString AppResourcesFolder() { return BundleSubFolder(u"Resources"); }

UString AppFrameworksFolder() { return BundleSubFolder(u"Frameworks"); }

UString AppExecutableFolder() { return WithoutTrailingSlash(BundlePath); }

UString AppSupportFolder(bool bare) { return UserAppFolder(kApplicationSupportDirectory, bare); }

UString UserCachesFolder(bool bare) { return UserAppFolder(kCachesDirectory, bare); }

UString TempFolder(bool withSlash, bool caches) {
  UString folder = caches ? UserCachesFolder(false) : TFileAPI::FindSpecialFolder("temp");
  // An empty answer, from an unknown cache home or a folder that could not be created, falls back
  // to /var/tmp.
  if (folder.empty()) folder = u"/var/tmp";
  return WithSlashIf(folder, withSlash);
}

UString PreferencesFolder(int32_t /*kind*/, bool withSlash) {
  return WithSlashIf(TFileAPI::FindSpecialFolder("pref"), withSlash);
}

UString AppDataFolder(bool common, bool withSlash) { return PreferencesFolder(common ? 0 : 2, withSlash); }

UString DocumentsFolder(bool shared, bool withSlash) {
  return WithSlashIf(TFileAPI::FindSpecialFolder(shared ? "sdat" : "docs"), withSlash);
}

UString UserDocumentsFolder(int32_t /*kind*/, bool withSlash) {
  return WithSlashIf(SearchPathFolder(kDocumentsDirectory, kUserDomainMask), withSlash);
}

UString SystemRootFolder(bool /*withSlash*/) { return u"/"; }

UString SearchPathFolder(uint32_t directoryKind, uint32_t domainMask) {
  // Only the user domain has folders here; any other mask gives empty.
  if ((domainMask & kUserDomainMask) == 0) return {};
  switch (directoryKind) {
    case kDocumentsDirectory:
      return TFileAPI::FindSpecialFolder("docs");
    case kCachesDirectory:
      return TFileAPI::FindSpecialFolder("cach");
    case kApplicationSupportDirectory:
      return TFileAPI::FindSpecialFolder("asup");
    default:
      return {};
  }
}

UString HomeFolder() {
  const UString home = TFileAPI::HomePath();
  return home.empty() ? UString() : WithTrailingSlash(home);
}

UString LocalizedPathName(const UString& path) {
  if (path.empty()) return path;
  const TGObjectPtr<GFile> file(g_file_new_for_path(ToFileSystemName(path).c_str()));
  const TGObjectPtr<GFileInfo> info(g_file_query_info(file.get(), G_FILE_ATTRIBUTE_STANDARD_DISPLAY_NAME,
                                                      G_FILE_QUERY_INFO_NONE, nullptr, nullptr));
  const char* name = info ? g_file_info_get_display_name(info.get()) : nullptr;
  // A failed query or an empty display name leaves the path as it was; no error is collected since
  // the error argument is null.
  return name && *name ? FromFileSystemName(name) : path;
}

bool CopyItem(const UString& source, const UString& destination) {
  // PathExists uses lstat, so even a dangling link at the destination stops the copy.
  if (source.empty() || destination.empty() || PathExists(destination)) return false;
  if (PathIsFolder(source)) {
    // A destination inside the source, or the source itself, would lie within the tree being
    // copied.
    if (IsInsideFolder(destination, source)) return false;
    return CopyFolderTree(source, destination, false, true, false);
  }
  // A source that is neither a folder nor a file, a missing one included, gives false.
  return PathIsFile(source) && CopyFileWithCopier(source, destination, false, true, false) == fcr_Ok;
}

}  // namespace tamrel
