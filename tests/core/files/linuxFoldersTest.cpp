/*
 * Checks the Linux folder functions in an environment redirected into a per-test folder.
 * XDG_DATA_HOME, XDG_CACHE_HOME, XDG_CONFIG_HOME and TMPDIR each point below fRoot, and TScopedEnv
 * objects restore them afterwards. Results are compared as strings built with Path(...), with or
 * without the trailing slash that each call's flag asks for, and some checks look at which folders
 * a call created on disk. Blocked() returns paths below a regular file, so creating them fails and
 * the tests can reach the empty-string and fallback results.
 */
#include "core/files/linuxFolders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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
    // Only the cache home is given with a trailing slash; the expectations below come out in the
    // same form for both spellings.
    fCache.emplace("XDG_CACHE_HOME", base + "/cache/");
    fConfig.emplace("XDG_CONFIG_HOME", base + "/config");
    fTemp.emplace("TMPDIR", base + "/tmp");
  }
  void TearDown() override {
    // The variables are restored before TestFolder::TearDown removes the folder they point into.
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
    // The parent of the result is a regular file, e.g. Blocked("tmp") gives <root>/file/tmp, so no
    // folder can ever be created at that path.
    return (fRoot / "file" / name).string();
  }

  // These are optional so that SetUp can build them once TestFolder::SetUp has set fRoot, and
  // TearDown can destroy them in a fixed order.
  std::optional<TScopedEnv> fData, fCache, fConfig, fTemp;
};

TEST(BundleFolders, LieInsideTheBundle) {
  // The identifier comes from the compile-time TAMREL_BUNDLE_IDENTIFIER, and the other bundle
  // folders are fixed suffixes of BundlePath.
  EXPECT_EQ(BundleIdentifier(), FromFileSystemName(TAMREL_BUNDLE_IDENTIFIER));
  EXPECT_FALSE(BundleIdentifier().empty());
  EXPECT_EQ(AppResourcesFolder(), BundlePath + u"/Contents/Resources");
  EXPECT_EQ(AppFrameworksFolder(), BundlePath + u"/Contents/Frameworks");
  // The executable sits in the bundle folder itself.
  EXPECT_EQ(AppExecutableFolder(), BundlePath);
  EXPECT_TRUE(PathIsFolder(AppExecutableFolder()));
}

TEST_F(UserFoldersTest, PerUserFoldersFollowTheBundleIdentifier) {
  const UString id = BundleIdentifier();
  // With true, the result is the XDG folder itself with a slash; with false, the bundle identifier
  // is appended with no slash.
  EXPECT_EQ(AppSupportFolder(true), Path("data/"));
  EXPECT_EQ(AppSupportFolder(false), Path("data/") + id);
  EXPECT_EQ(UserCachesFolder(true), Path("cache/"));
  EXPECT_EQ(UserCachesFolder(false), Path("cache/") + id);
  // Asking for the folder creates the data home on disk.
  EXPECT_TRUE(fs::is_directory(Native("data")));
  // The application's own folder is left to those who write into it.
  EXPECT_FALSE(fs::exists(Native("cache") / ToFileSystemName(id)));
}

TEST_F(UserFoldersTest, TemporaryFolderInTheCachesOrTheSystemTemporaryFolder) {
  // With the second argument true, the temporary folder is the caches folder plus the bundle
  // identifier; with false it comes from TMPDIR.
  EXPECT_EQ(TempFolder(true, true), Path("cache/") + BundleIdentifier() + u"/");
  EXPECT_EQ(TempFolder(false, true), Path("cache/") + BundleIdentifier());
  EXPECT_EQ(TempFolder(false, false), Path("tmp"));
  EXPECT_EQ(TempFolder(true, false), Path("tmp/"));
  {
    TScopedEnv unset("TMPDIR");
    // With TMPDIR unset, the result falls back to /tmp.
    EXPECT_EQ(TempFolder(false, false), u"/tmp");
  }
  TScopedEnv noTemp("TMPDIR", Blocked("tmp"));
  TScopedEnv noCaches("XDG_CACHE_HOME", Blocked("cache"));
  // When neither TMPDIR nor the cache home can be created, each combination of flags gives
  // /var/tmp, and UserCachesFolder gives an empty string.
  EXPECT_EQ(TempFolder(false, false), u"/var/tmp");
  EXPECT_EQ(TempFolder(true, false), u"/var/tmp/");
  EXPECT_EQ(TempFolder(true, true), u"/var/tmp/");
  EXPECT_EQ(UserCachesFolder(false), u"");
}

TEST_F(UserFoldersTest, PreferencesAndSystemRoot) {
  for (int32_t kind : {0, 1, 2}) {
    // Each of the kinds 0, 1 and 2 gives the config home.
    EXPECT_EQ(PreferencesFolder(kind, false), Path("config"));
    EXPECT_EQ(PreferencesFolder(kind, true), Path("config/"));
  }
  EXPECT_TRUE(fs::is_directory(Native("config")));
  // The system root is "/" whether or not the slash is asked for.
  EXPECT_EQ(SystemRootFolder(false), u"/");
  EXPECT_EQ(SystemRootFolder(true), u"/");

  TScopedEnv noConfig("XDG_CONFIG_HOME", Blocked("config"));
  // If the config home cannot be created, the result is an empty string.
  EXPECT_EQ(PreferencesFolder(0, true), u"");
}

TEST_F(UserFoldersTest, DocumentsDataAndSearchPathFolders) {
  // The documents folder of user-dirs.dirs, written relative to $HOME.
  TScopedEnv home("HOME", fRoot.string());
  fs::create_directories(Native("config"));
  std::ofstream(Native("config/user-dirs.dirs")) << "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n";

  struct Case {
    uint32_t kind;
    uint32_t domain;
    UString expected;
  };
  // The domain is a bit mask: a mask that holds the user bit among others still finds the user
  // folder, while a mask without it, or a kind with no Linux folder, gives an empty string.
  const Case cases[] = {
      {kDocumentsDirectory, kUserDomainMask, Path("Dokumente")},
      {kCachesDirectory, kUserDomainMask, Path("cache")},
      {kApplicationSupportDirectory, kUserDomainMask, Path("data")},
      {kCachesDirectory, 1 | 2 | 4, Path("cache")},  // the user domain among others
      {kCachesDirectory, 2, u""},                      // no user domain
      {5, kUserDomainMask, u""},                       // a kind with no Linux folder
  };
  for (const Case& c : cases)
    EXPECT_EQ(SearchPathFolder(c.kind, c.domain), c.expected) << c.kind << " " << c.domain;
  // Looking up the documents folder created it.
  EXPECT_TRUE(fs::is_directory(Native("Dokumente")));

  // The kind argument, whether 0 or 7, does not change the documents folder.
  for (int32_t kind : {0, 7}) {
    EXPECT_EQ(UserDocumentsFolder(kind, true), Path("Dokumente/"));
    EXPECT_EQ(UserDocumentsFolder(kind, false), Path("Dokumente"));
  }
  EXPECT_EQ(DocumentsFolder(false, true), Path("Dokumente/"));
  // With its first argument true, DocumentsFolder gives the data home instead of the documents
  // folder.
  EXPECT_EQ(DocumentsFolder(true, false), Path("data"));
  for (bool common : {false, true}) {
    EXPECT_EQ(AppDataFolder(common, true), Path("config/"));
    EXPECT_EQ(AppDataFolder(common, false), Path("config"));
  }
  // HomeFolder follows the HOME variable set above.
  EXPECT_EQ(HomeFolder(), Path("") );

  // A folder that cannot be made stays empty, with or without the slash.
  TScopedEnv noData("XDG_DATA_HOME", Blocked("data"));
  EXPECT_EQ(DocumentsFolder(true, true), u"");
  EXPECT_EQ(AppSupportFolder(true), u"");
}

TEST_F(UserFoldersTest, LocalizedNameOfAnItem) {
  MakeFile("Movie 1.mp4");
  // An existing file reports its own name.
  EXPECT_EQ(LocalizedPathName(Path("Movie 1.mp4")), u"Movie 1.mp4");
  // Path("") names the test folder itself, whose name is the last component of fRoot.
  EXPECT_EQ(LocalizedPathName(Path("")), FromFileSystemName(fRoot.filename().string()));
  // Nothing there to ask: the path itself.
  EXPECT_EQ(LocalizedPathName(Path("missing.mp4")), Path("missing.mp4"));
  EXPECT_EQ(LocalizedPathName(u""), u"");
}

TEST_F(UserFoldersTest, CopyItemCopiesFilesAndTreesButReplacesNothing) {
  MakeFile("a.txt", "alpha");
  fs::create_directories(Native("tree/sub"));
  MakeFile("tree/sub/b.txt", "beta");

  // A file and a whole tree both copy, along with their contents.
  EXPECT_TRUE(CopyItem(Path("a.txt"), Path("copy.txt")));
  EXPECT_EQ(ReadFile("copy.txt"), "alpha");
  EXPECT_TRUE(CopyItem(Path("tree"), Path("tree2")));
  EXPECT_EQ(ReadFile("tree2/sub/b.txt"), "beta");

  MakeFile("taken.txt", "keep");
  // An existing destination makes the copy fail and leaves the destination's content untouched.
  EXPECT_FALSE(CopyItem(Path("a.txt"), Path("taken.txt")));
  EXPECT_EQ(ReadFile("taken.txt"), "keep");
  EXPECT_FALSE(CopyItem(Path("tree"), Path("tree2")));
  // A missing source fails without creating anything at the destination.
  EXPECT_FALSE(CopyItem(Path("missing"), Path("other")));
  EXPECT_FALSE(fs::exists(Native("other")));
  // Into itself: it would never end.
  EXPECT_FALSE(CopyItem(Path("tree"), Path("tree/sub/inner")));
  // The nesting check sees through a trailing slash on the source and through "." and ".." steps
  // in the destination.
  EXPECT_FALSE(CopyItem(Path("tree/"), Path("tree/./x/../inner")));
  EXPECT_FALSE(fs::exists(Native("tree/sub/inner")));
  // A neighbour whose name begins like the source is not inside it.
  EXPECT_TRUE(CopyItem(Path("tree"), Path("tree-copy")));
}

}  // namespace
}  // namespace tamrel
