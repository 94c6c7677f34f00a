#include "core/files/linuxFolders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "core/files/kpFileUtils.h"
#include "tests/core/ScopedEnv.h"
#include "tests/core/TestFolder.h"

namespace tamrel {
namespace {

namespace fs = std::filesystem;

// The XDG variables and TMPDIR point into the test's own folder.
class UserFoldersTest : public TestFolder {
protected:
  void SetUp() override {
    TestFolder::SetUp();
    const std::string base = fRoot.string();
    fData.emplace("XDG_DATA_HOME", base + "/data");
    fCache.emplace("XDG_CACHE_HOME", base + "/cache/");
    fConfig.emplace("XDG_CONFIG_HOME", base + "/config");
    fTemp.emplace("TMPDIR", base + "/tmp");
  }
  void TearDown() override {
    fData.reset();
    fCache.reset();
    fConfig.reset();
    fTemp.reset();
    TestFolder::TearDown();
  }
  // Makes a regular file where a folder is expected: nothing can be created
  // below it, not even by root.
  std::string Blocked(const std::string& name) {
    MakeFile("file");
    return (fRoot / "file" / name).string();
  }

  std::optional<TScopedEnv> fData, fCache, fConfig, fTemp;
};

TEST(BundleFolders, LieInsideTheBundle) {
  EXPECT_EQ(BundleIdentifier(), FromFileSystemName(TAMREL_BUNDLE_IDENTIFIER));
  EXPECT_FALSE(BundleIdentifier().empty());
  EXPECT_EQ(AppResourcesFolder(), BundlePath + u"/Contents/Resources");
  EXPECT_EQ(AppFrameworksFolder(), BundlePath + u"/Contents/Frameworks");
}

TEST_F(UserFoldersTest, PerUserFoldersFollowTheBundleIdentifier) {
  const UString id = BundleIdentifier();
  EXPECT_EQ(AppSupportFolder(true), Path("data/"));
  EXPECT_EQ(AppSupportFolder(false), Path("data/") + id);
  EXPECT_EQ(UserCachesFolder(true), Path("cache/"));
  EXPECT_EQ(UserCachesFolder(false), Path("cache/") + id);
  EXPECT_TRUE(fs::is_directory(Native("data")));
  // The application's own folder is left to those who write into it.
  EXPECT_FALSE(fs::exists(Native("cache") / ToFileSystemName(id)));
}

TEST_F(UserFoldersTest, TemporaryFolderInTheCachesOrTheSystemTemporaryFolder) {
  EXPECT_EQ(TempFolder(true, true), Path("cache/") + BundleIdentifier() + u"/");
  EXPECT_EQ(TempFolder(false, true), Path("cache/") + BundleIdentifier());
  EXPECT_EQ(TempFolder(false, false), Path("tmp"));
  EXPECT_EQ(TempFolder(true, false), Path("tmp/"));
  {
    TScopedEnv unset("TMPDIR");
    EXPECT_EQ(TempFolder(false, false), u"/tmp");
  }
  TScopedEnv noTemp("TMPDIR", Blocked("tmp"));
  TScopedEnv noCaches("XDG_CACHE_HOME", Blocked("cache"));
  EXPECT_EQ(TempFolder(false, false), u"/var/tmp");
  EXPECT_EQ(TempFolder(true, false), u"/var/tmp/");
  EXPECT_EQ(TempFolder(true, true), u"/var/tmp/");
  EXPECT_EQ(UserCachesFolder(false), u"");
}

TEST_F(UserFoldersTest, PreferencesAndSystemRoot) {
  for (int32_t kind : {0, 1, 2}) {
    EXPECT_EQ(PreferencesFolder(kind, false), Path("config"));
    EXPECT_EQ(PreferencesFolder(kind, true), Path("config/"));
  }
  EXPECT_TRUE(fs::is_directory(Native("config")));
  EXPECT_EQ(SystemRootFolder(false), u"/");
  EXPECT_EQ(SystemRootFolder(true), u"/");

  TScopedEnv noConfig("XDG_CONFIG_HOME", Blocked("config"));
  EXPECT_EQ(PreferencesFolder(0, true), u"");
}

}  // namespace
}  // namespace tamrel
