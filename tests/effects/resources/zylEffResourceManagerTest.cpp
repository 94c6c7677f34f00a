/*
 * Tests the register in TZYLResourceManager, which gives each source path a cache path. It covers
 * how entries are looked up, rebased, removed, added and cleared, and how the register is saved to
 * and loaded from a cache file. It also covers a resources folder supplied by a bound source, and
 * CopyResourcesFolder, which carries a project's .resources folder to a new project path.
 * ResourceRegister sets the folder text to /p/show.resources before each test, so a plain
 * subfolder such as "img" yields paths below it. CarryResources puts old.resources/img/a.jpg where
 * old.zyl's folder goes, and each test decides whether old.zyl itself exists.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/files/kpFileUtils.h"
#include "tests/effects/resources/ResourceTestKit.h"

namespace tamrel::effectstest {
namespace {

class ResourceRegister : public ResourceFolderTest {
protected:
  void SetUp() override {
    ResourceFolderTest::SetUp();
    fManager = MakeRef<TZYLResourceManager>();
    fManager->SetFolderText(u"/p/show.resources");
  }
  // Wraps GetCacheName so rows compare UTF-8 text; isNew reports whether the call added an entry.
  std::string CacheName(const UString& source, const UString& subFolder, bool& isNew) {
    return U8(fManager->GetCacheName(source, subFolder, isNew));
  }

  TRef<TZYLResourceManager> fManager;
};

TEST_F(ResourceRegister, GivesEachSourceItsOwnCacheName) {
  struct Case {
    const char16_t* Source;
    const char16_t* SubFolder;
    const char* CachePath;
    bool IsNew;
  };
  // In order: every row sees the register the rows above it left.
  const std::vector<Case> cases = {
      {u"%effects%/Blue/a.png", u"%effects%/Blue", "%effects%/Blue/a.png", true},
      {u"%effects%/Blue/a.png", u"%effects%/Blue", "%effects%/Blue/a.png", false},
      {u"/x/y/b.jpg", u"img", "/p/show.resources/img/b.jpg", true},
      // A second source of the same name must not share the first one's copy.
      {u"/z/b.jpg", u"img", "/p/show.resources/img/b_1.jpg", true},
      {u"/z/b.jpg", u"img", "/p/show.resources/img/b_1.jpg", false},
      {u"/x/y/b.jpg", u"img", "/p/show.resources/img/b.jpg", false},
      // The copy's own path keeps its entry.
      {u"/p/show.resources/img/b.jpg", u"img", "/p/show.resources/img/b.jpg", false},
      {u"/w/B.JPG", u"img", "/p/show.resources/img/B_2.JPG", true},
      {u"/x/README", u"", "/p/show.resources/README", true},
      {u"/y/README", u"", "/p/show.resources/README_1", true},
  };
  for (const Case& c : cases) {
    // isNew starts as the opposite of the expected value, so the check below proves GetCacheName
    // wrote it rather than leaving it untouched.
    bool isNew = !c.IsNew;
    EXPECT_EQ(CacheName(c.Source, c.SubFolder, isNew), c.CachePath) << U8(c.Source);
    EXPECT_EQ(isNew, c.IsNew) << U8(c.Source);
  }
  // Six entries: a.png, /x/y/b.jpg, /z/b.jpg, /w/B.JPG and the two READMEs; the row for the copy's
  // own path added none. B.JPG gets _2 because b and b_1 are taken even though the case differs,
  // yet it keeps its own case; README, which has no extension, gets a plain _1.
  EXPECT_EQ(fManager->EntryCount(), 6);
  // The lookup goes by file name only: /anywhere is not the resources folder, yet b_1.jpg still
  // finds /z/b.jpg.
  EXPECT_EQ(U8(fManager->SourceOfCacheFile(u"/anywhere/b_1.jpg")), "/z/b.jpg");
  EXPECT_EQ(U8(fManager->SourceOfCacheFile(u"/anywhere/c.jpg")), "");
}

TEST_F(ResourceRegister, RebasesOnlyPathsBelowTheOldFolder) {
  fManager->GetCacheNameOnly(u"%effects%/Blue/a.png", u"%effects%/Blue");
  fManager->GetCacheNameOnly(u"/x/y/b.jpg", u"img");
  // Only /x/y/b.jpg's cache path lay below the old folder, so only it moves; the new folder's
  // trailing slash does not double the separator.
  fManager->RebaseCachePaths(u"/p/show.resources", u"/q/new.resources/");
  EXPECT_EQ(U8(StoredCachePath(fManager.Get(), u"/x/y/b.jpg")), "/q/new.resources/img/b.jpg");
  EXPECT_EQ(U8(StoredCachePath(fManager.Get(), u"%effects%/Blue/a.png")), "%effects%/Blue/a.png");
}

TEST_F(ResourceRegister, RemovesAddsAndClearsEntries) {
  fManager->GetCacheNameOnly(u"/x/y/b.jpg", u"img");
  fManager->GetCacheNameOnly(u"/z/b.jpg", u"img");
  EXPECT_TRUE(fManager->RemoveCacheEntry(u"/z/b.jpg"));
  // A second removal of the same source finds nothing and returns false; the first also freed the
  // name b_1.jpg.
  EXPECT_FALSE(fManager->RemoveCacheEntry(u"/z/b.jpg"));
  EXPECT_EQ(U8(fManager->SourceOfCacheFile(u"b_1.jpg")), "");
  EXPECT_EQ(U8(fManager->SourceOfCacheFile(u"b.jpg")), "/x/y/b.jpg");

  // Refused because the source is already registered.
  EXPECT_FALSE(fManager->AddCacheEntry(u"/x/y/b.jpg", u"/elsewhere/c.jpg", u"img"));
  // Refused because the cache name b.jpg already belongs to /x/y/b.jpg.
  EXPECT_FALSE(fManager->AddCacheEntry(u"/k/c.jpg", u"/elsewhere/b.jpg", u"img"));
  // Accepted: the given path's folder is dropped and its name d.jpg is placed under the register's
  // folder and "img/", with one slash between them.
  EXPECT_TRUE(fManager->AddCacheEntry(u"/k/c.jpg", u"/elsewhere/d.jpg", u"img/"));
  EXPECT_EQ(U8(StoredCachePath(fManager.Get(), u"/k/c.jpg")), "/p/show.resources/img/d.jpg");
  // Two entries remain: /x/y/b.jpg and /k/c.jpg.
  EXPECT_EQ(fManager->EntryCount(), 2);

  fManager->Clear();
  EXPECT_EQ(fManager->EntryCount(), 0);
  EXPECT_EQ(U8(fManager->SourceOfCacheFile(u"b.jpg")), "");
}

TEST_F(ResourceRegister, KnowsWhatLiesInsideTheResourcesFolder) {
  // The test ignores case, needs a separator right after the folder name (show.resources2 is
  // outside) and treats a bare relative name as outside.
  const std::vector<std::pair<const char16_t*, bool>> cases = {
      {u"/p/show.resources/a.png", true},
      {u"/p/show.resources/img/deep/b.jpg", true},
      {u"/P/Show.Resources/a.png", true},
      {u"/p/show.resources2/a.png", false},
      {u"/p/a.png", false},
      {u"a.png", false},
  };
  for (const auto& [path, inside] : cases) EXPECT_EQ(fManager->IsInsideResourcesFolder(path), inside) << U8(path);
}

TEST(ResourceFileList, ComparesPathsWithoutRegardToCase) {
  // Lookups ignore case, but the item keeps the spelling it was first added with.
  TRef<THashFileList> list = MakeRef<THashFileList>(kResourceListBuckets);
  list->FindOrAdd(u"/Users/A/Pic.JPG");
  TKeyItem* item = nullptr;
  ASSERT_TRUE(list->Find(u"/users/a/pic.jpg", item));
  EXPECT_EQ(U8(item->Key()), "/Users/A/Pic.JPG");
  EXPECT_FALSE(list->Contains(u"/users/a/pic.jpeg"));
}

TEST_F(ResourceRegister, SavesAndLoadsTheCacheFile) {
  const UString folder = Path("show.resources");
  fManager->SetFolderText(folder);
  fManager->GetCacheNameOnly(u"/x/y/b.jpg", u"img");
  const UString file = folder + u"/resource.cache";
  CreateFolderPath(folder);
  // The saved register holds the picture's entry plus an entry for the cache file itself.
  ASSERT_TRUE(fManager->SaveCacheFile(file));

  const std::string f = U8(folder);
  // Entries come in the order the by-source hash list hands them out, which
  // follows the paths' hashes: either order of the two blocks is right.
  const std::string picture = "  filename=/x/y/b.jpg\r\n  cachename=" + f + "/img/b.jpg\r\n";
  const std::string self = "  filename=" + f + "/resource.cache\r\n  cachename=" + f + "/resource.cache\r\n";
  // Builds the expected text: three leading bytes, the folder line, then one cache object per
  // entry, with CRLF line ends and two-space indents.
  auto cacheFile = [&](const std::string& first, const std::string& second) {
    return "\xEF\xBB\xBF" "folder=" + f + "\r\nobject item0:cache\r\n" + first + "end\r\nobject item1:cache\r\n" +
           second + "end\r\n";
  };
  const std::string saved = ReadFile("show.resources/resource.cache");
  EXPECT_TRUE(saved == cacheFile(picture, self) || saved == cacheFile(self, picture)) << saved;

  // A register read back knows both paths of every entry, and new sources
  // still get names of their own.
  TRef<TZYLResourceManager> loaded = MakeRef<TZYLResourceManager>();
  // Two entries are read: the picture and the cache file's own entry.
  EXPECT_EQ(loaded->LoadCacheFile(file), 2);
  EXPECT_EQ(U8(loaded->FolderText()), f);
  EXPECT_EQ(U8(loaded->SourceOfCacheFile(folder + u"/img/b.jpg")), "/x/y/b.jpg");
  bool isNew = true;
  EXPECT_EQ(U8(loaded->GetCacheName(u"/x/y/b.jpg", u"img", isNew)), f + "/img/b.jpg");
  EXPECT_FALSE(isNew);
  // The loaded register knows that b.jpg is taken, so a new source of that name gets b_1.jpg.
  EXPECT_EQ(U8(loaded->GetCacheName(u"/other/b.jpg", u"img", isNew)), f + "/img/b_1.jpg");
  EXPECT_TRUE(isNew);

  // A rebased entry read from the file leaves no name behind when removed.
  loaded->RebaseCachePaths(folder, u"/q/new.resources");
  EXPECT_TRUE(loaded->RemoveCacheEntry(u"/x/y/b.jpg"));
  EXPECT_EQ(U8(loaded->SourceOfCacheFile(folder + u"/img/b.jpg")), "");
  // The count was 3 after /other/b.jpg was added; removing /x/y/b.jpg leaves 2.
  EXPECT_EQ(loaded->EntryCount(), 2);
}

TEST_F(ResourceRegister, ADamagedCacheFileKeepsTheFirstEntryOfASource) {
  // item1 repeats item0's source, item2 has no filename and item3 is not a cache object, so only
  // item0 counts.
  MakeFile("resource.cache",
           "folder=/p/show.resources\r\n"
           "object item0:cache\r\n  filename=/x/a.png\r\n  cachename=/p/show.resources/a.png\r\nend\r\n"
           "object item1:cache\r\n  filename=/x/a.png\r\n  cachename=/p/show.resources/a_9.png\r\nend\r\n"
           "object item2:cache\r\n  cachename=/p/show.resources/none.png\r\nend\r\n"
           "object item3:other\r\n  filename=/x/b.png\r\nend\r\n");
  EXPECT_EQ(fManager->LoadCacheFile(Path("resource.cache")), 1);
  EXPECT_EQ(U8(StoredCachePath(fManager.Get(), u"/x/a.png")), "/p/show.resources/a.png");
  // The duplicate's a_9.png did not become a second entry: one removal empties the register.
  EXPECT_TRUE(fManager->RemoveCacheEntry(u"/x/a.png"));
  EXPECT_EQ(fManager->EntryCount(), 0);
}

TEST_F(ResourceRegister, AMissingCacheFileGivesAnEmptyRegister) {
  fManager->GetCacheNameOnly(u"/x/y/b.jpg", u"img");
  // Loading a missing file empties the register yet keeps the folder text that was set before.
  EXPECT_EQ(fManager->LoadCacheFile(Path("nothing/resource.cache")), 0);
  EXPECT_EQ(fManager->EntryCount(), 0);
  EXPECT_EQ(U8(fManager->FolderText()), "/p/show.resources");

  MakeFile("garbage.cache", "\x01\x02 not a register");
  EXPECT_EQ(fManager->LoadCacheFile(Path("garbage.cache")), 0);
  EXPECT_EQ(U8(fManager->FolderText()), "/p/show.resources");
}

TEST_F(ResourceRegister, AFolderSourceAnswersTheResourcesFolder) {
  struct Source {
    // Bound through TResourcesFolderSource, Answer supplies the folder when none has been set;
    // cache paths are then built below it.
    UString Answer() { return u"/from/source"; }
  } source;
  TRef<TZYLResourceManager> manager =
      MakeRef<TZYLResourceManager>(TResourcesFolderSource::Bind<&Source::Answer>(&source));
  EXPECT_EQ(U8(manager->GetResourcesFolder()), "/from/source");
  EXPECT_EQ(U8(manager->GetCacheNameOnly(u"/x/a.png", u"img")), "/from/source/img/a.png");
}

// --- Carrying the folder to a new project path ---

class CarryResources : public ResourceFolderTest {
protected:
  void SetUp() override {
    ResourceFolderTest::SetUp();
    std::filesystem::create_directories(Native("old.resources/img"));
    MakeFile("old.resources/img/a.jpg", "picture");
  }
};

TEST_F(CarryResources, MovesTheFolderWhenTheOldProjectIsGone) {
  // The folder's name comes from the project path: old.zyl goes with old.resources and new.zyl
  // with new.resources. With old.zyl absent, the folder is moved rather than copied.
  EXPECT_TRUE(CopyResourcesFolder(Path("old.zyl"), Path("new.zyl")));
  EXPECT_EQ(ReadFile("new.resources/img/a.jpg"), "picture");
  EXPECT_FALSE(Exists("old.resources"));
}

TEST_F(CarryResources, CopiesTheFolderWhileTheOldProjectStays) {
  MakeFile("old.zyl");
  EXPECT_TRUE(CopyResourcesFolder(Path("old.zyl"), Path("new.zyl")));
  EXPECT_EQ(ReadFile("new.resources/img/a.jpg"), "picture");
  EXPECT_EQ(ReadFile("old.resources/img/a.jpg"), "picture");
}

TEST_F(CarryResources, KeepsTheOldFolderWhenTheCopyFails) {
  MakeFile("blocked");  // a file where the new project's folder would go
  // The call still returns true when the new folder cannot be made, and the old folder is left in
  // place.
  EXPECT_TRUE(CopyResourcesFolder(Path("old.zyl"), Path("blocked/new.zyl")));
  EXPECT_EQ(ReadFile("old.resources/img/a.jpg"), "picture");
}

TEST_F(CarryResources, LeavesAnExistingNewFolderAlone) {
  std::filesystem::create_directories(Native("new.resources"));
  MakeFile("old.zyl");
  // An existing new.resources is not filled, even though it is empty.
  EXPECT_TRUE(CopyResourcesFolder(Path("old.zyl"), Path("new.zyl")));
  EXPECT_FALSE(Exists("new.resources/img"));
  // OLD.zyl differs from old.zyl only by case, and the old folder is left as it was.
  EXPECT_TRUE(CopyResourcesFolder(Path("old.zyl"), Path("OLD.zyl")));
  EXPECT_TRUE(Exists("old.resources/img/a.jpg"));
}

}  // namespace
}  // namespace tamrel::effectstest
