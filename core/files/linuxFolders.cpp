#include "core/files/linuxFolders.h"

#include "core/files/kpFileUtils.h"
#include "core/files/kxFileUtils.h"
#include "core/files/linuxFileAPI.h"

namespace tamrel {

namespace {

UString WithSlashIf(UString path, bool withSlash) {
  SetTrailingSlash(path, withSlash);
  return path;
}

UString BundleSubFolder(const UString& name) { return JoinPathList({BundlePath, u"Contents", name}, false); }

// A special folder of the user, bare (with '/') or followed by the bundle
// identifier. An unknown base folder stays empty rather than turning into a
// folder of the file-system root.
UString UserAppFolder(const char* folderType, bool bare) {
  const UString base = TFileAPI::FindSpecialFolder(folderType);
  if (base.empty()) return {};
  return bare ? WithTrailingSlash(base) : JoinPath(base, BundleIdentifier());
}

}  // namespace

UString BundleIdentifier() { return FromFileSystemName(TAMREL_BUNDLE_IDENTIFIER); }

UString AppResourcesFolder() { return BundleSubFolder(u"Resources"); }

UString AppFrameworksFolder() { return BundleSubFolder(u"Frameworks"); }

UString AppSupportFolder(bool bare) { return UserAppFolder("asup", bare); }

UString UserCachesFolder(bool bare) { return UserAppFolder("cach", bare); }

UString TempFolder(bool withSlash, bool caches) {
  UString folder = caches ? UserCachesFolder(false) : TFileAPI::FindSpecialFolder("temp");
  if (folder.empty()) folder = u"/var/tmp";
  return WithSlashIf(folder, withSlash);
}

UString PreferencesFolder(int32_t /*kind*/, bool withSlash) {
  return WithSlashIf(TFileAPI::FindSpecialFolder("pref"), withSlash);
}

UString SystemRootFolder(bool /*withSlash*/) { return u"/"; }

}  // namespace tamrel
