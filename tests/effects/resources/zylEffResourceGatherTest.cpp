/*
 * Tests how a project's picture references are gathered, carried into a new store and used to
 * clean a resources folder. It also tests how the saver lists effect and slide files as cache
 * blocks. GatherProject writes six bitmaps and a five-slide project whose references use %store%,
 * %styles% and %effects%, an absolute path in an allowed folder and one outside it. The tests hand
 * fWriter.Document() to CollectProjectResources, SaveProjectResources or CleanProjectResources and
 * check the keys or files that result. The last test registers cache names in a
 * TZYLResourceManager first, and the cachename values it expects are exactly those registrations.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/effects/resources/ResourceTestKit.h"

namespace tamrel::effectstest {
namespace {

constexpr TColor kGreen = 0xFF00FF00;

// Builds a slide whose media file is the given reference; keys such as bstyle and bfn add a
// background reference to the same slide.
projectfiles::TSlide PictureSlide(const UString& file, projectfiles::TKeys keys = {}) {
  projectfiles::TSlide slide;
  slide.Media = projectfiles::TSlideMedia{.File = file};
  slide.Keys = std::move(keys);
  return slide;
}

// Gathers the list's keys into a sorted set, so the comparison does not depend on the order in
// which the hash list's buckets hand items out.
std::set<std::string> Keys(THashFileList* list) {
  std::set<std::string> keys;
  TRef<TList> items = MakeRef<TList>();
  list->CollectItems(items.Get());
  // Every collected item is treated as a TKeyItem; its key is converted to UTF-8 for the set.
  for (int32_t i = 0; i < items->Count(); ++i) keys.insert(U8(static_cast<TKeyItem*>(items->ItemAt(i))->Key()));
  return keys;
}

// A project whose pictures lie in the store (by all three macros), in an
// allowed folder and elsewhere.
class GatherProject : public ResourceFolderTest {
protected:
  void SetUp() override {
    ResourceFolderTest::SetUp();
    WriteBmp("store/Pics/a.bmp", 2, 2, kGreen);
    WriteBmp("store/Slide Styles/Theme/b.bmp", 3, 3, kGreen);
    WriteBmp("store/Transitions/Blue/bg.bmp", 4, 4, kGreen);
    WriteBmp("photos/Trip/c.bmp", 5, 5, kGreen);
    WriteBmp("other/d.bmp", 6, 6, kGreen);
    WriteBmp("extra/Extra/e.bmp", 7, 7, kGreen);
    // The %store%/Extra/e.bmp reference has its file under extra/Extra, not under store; only the
    // store test passes extra as a folder and reads it back from there.
    fWriter.Slide(PictureSlide(u"%store%/Pics/a.bmp"))
        .Slide(PictureSlide(u"%styles%\\Theme\\b.bmp", {{u"bstyle", u"2"}, {u"bfn", u"%effects%/Blue/bg.bmp"}}))
        .Slide(PictureSlide(Path("photos/Trip/c.bmp")))
        .Slide(PictureSlide(Path("other/d.bmp")))
        .Slide(PictureSlide(u"%store%/Extra/e.bmp"));
  }

  projectfiles::TProjectWriter fWriter;
};

TEST_F(GatherProject, CollectsMacroPathsAndFilesOfAllowedFolders) {
  TRef<THashFileList> list = MakeRef<THashFileList>(kResourceListBuckets);
  // The folders come as one comma-separated string; "nowhere" does not exist. Traced: c.bmp lies
  // below photos and stays as its absolute path, d.bmp lies below neither and is left out, and the
  // backslashed %styles%\Theme\b.bmp comes out with forward slashes.
  EXPECT_TRUE(CollectProjectResources(fWriter.Document(), list.Get(), Path("nowhere") + u"," + Path("photos")));
  const std::set<std::string> expected = {"%store%/Pics/a.bmp", "%styles%/Theme/b.bmp", "%effects%/Blue/bg.bmp",
                                          U8(Path("photos/Trip/c.bmp")), "%store%/Extra/e.bmp"};
  EXPECT_EQ(Keys(list.Get()), expected);
}

TEST_F(GatherProject, ANewStoreKeepsEveryPictureReadable) {
  // The stores are freed and rebuilt over newstore alone, so every reference below must resolve to
  // a copy in newstore rather than to the files written in SetUp.
  SaveProjectResources(Path("newstore"), fWriter.Document(), Path("photos"), Path("extra"));
  FreeResourceStores();
  BuildResourceStores({Path("newstore")}, 0);
  const std::vector<std::pair<UString, std::string>> cases = {
      {u"%store%/Pics/a.bmp", "store/Pics/a.bmp"},
      {u"%styles%/Theme/b.bmp", "store/Slide Styles/Theme/b.bmp"},
      {u"%effects%/Blue/bg.bmp", "store/Transitions/Blue/bg.bmp"},
      {u"%store%/Extra/e.bmp", "extra/Extra/e.bmp"},
      // A file of an allowed folder keeps its place below that folder.
      {Path("newstore/Trip/c.bmp"), "photos/Trip/c.bmp"},
  };
  // The resolved path is made relative to fRoot by dropping the root and its separator, so
  // ReadFile can compare the copy byte for byte with the original.
  for (const auto& [reference, original] : cases) {
    const UString real = ResolveVirtualPath(reference);
    ASSERT_TRUE(PathIsFile(real)) << U8(reference);
    EXPECT_EQ(ReadFile(U8(real).substr(fRoot.string().size() + 1)), ReadFile(original)) << U8(reference);
  }
  // d.bmp lies outside both allowed folders and is not copied; c.bmp lands at newstore/Trip/c.bmp,
  // not flat in newstore.
  EXPECT_FALSE(Exists("newstore/d.bmp"));
  EXPECT_FALSE(Exists("newstore/c.bmp"));
}

TEST_F(GatherProject, CleaningAProjectsFolderKeepsWhatItUses) {
  // res mirrors the store's Pics, Slide Styles and Transitions folders; each folder holds one file
  // the project references and, in two of them, one it does not.
  for (const char* file : {"res/Pics/a.bmp", "res/Pics/unused.bmp", "res/Slide Styles/Theme/b.bmp",
                           "res/Transitions/Blue/bg.bmp", "res/Transitions/Blue/old.bmp"}) {
    std::filesystem::create_directories(Native(file).parent_path());
    MakeFile(file);
  }
  // Traced: %store%/Pics/a.bmp keeps res/Pics/a.bmp, %styles%/Theme/b.bmp keeps res/Slide
  // Styles/Theme/b.bmp and %effects%/Blue/bg.bmp keeps res/Transitions/Blue/bg.bmp.
  CleanProjectResources(Path("res"), fWriter.Document(), Path("photos"));
  EXPECT_TRUE(Exists("res/Pics/a.bmp"));
  EXPECT_TRUE(Exists("res/Slide Styles/Theme/b.bmp"));
  EXPECT_TRUE(Exists("res/Transitions/Blue/bg.bmp"));
  EXPECT_FALSE(Exists("res/Pics/unused.bmp"));
  EXPECT_FALSE(Exists("res/Transitions/Blue/old.bmp"));
}

// --- Listing a project's resources as cache blocks ---

std::vector<std::pair<std::string, std::string>> Blocks(TIniFile* document) {
  // Pairs each object's filename and cachename in document order; a missing key reads as an empty
  // string.
  std::vector<std::pair<std::string, std::string>> blocks;
  for (TIniObject* object = IniFirstObject(document); object; object = IniNextObject(object))
    blocks.emplace_back(U8(IniReadString(object, u"filename", u"")), U8(IniReadString(object, u"cachename", u"")));
  return blocks;
}

TEST_F(ResourceFolderTest, TheSaverListsEffectFilesAndRegisteredSlideFiles) {
  WriteBmp("store/Pics/a.bmp", 2, 2, kGreen);
  for (const char* file : {"x/b.jpg", "z/b.jpg", "x/free.jpg"}) {
    std::filesystem::create_directories(Native(file).parent_path());
    MakeFile(file);
  }
  projectfiles::TProjectWriter writer;
  // The slides name z/b.jpg before x/b.jpg, the reverse of the order in which they are registered
  // below; free.jpg is never registered.
  writer.Slide(PictureSlide(Path("z/b.jpg"))).Slide(PictureSlide(Path("x/free.jpg"))).Slide(PictureSlide(Path("x/b.jpg")));
  TRef<TZYLEffectManager> effects = ManagerOver(writer.Document());
  TIniList* variant = effects->AddCustomEffect()->GetVariantSlide(0, true);
  // "Again" repeats the Registered path, and the expected blocks list that path only once.
  AddPicture(variant, u"Registered", u"%store%/Pics/a.bmp");
  AddPicture(variant, u"Unregistered", u"%store%/Pics/u.bmp");
  AddPicture(variant, u"Again", u"%store%/Pics/a.bmp");

  TRef<TZYLResourceManager> manager = MakeRef<TZYLResourceManager>();
  manager->SetFolderText(u"/p/show.resources");
  manager->GetCacheNameOnly(u"%store%/Pics/a.bmp", u"%effects%/Blue");
  // x/b.jpg is registered first and gets img/b.jpg, so z/b.jpg, which shares its file name, gets
  // img/b_1.jpg.
  manager->GetCacheNameOnly(Path("x/b.jpg"), u"img");
  manager->GetCacheNameOnly(Path("z/b.jpg"), u"img");
  // An empty subfolder puts the cache path directly in the folder: /p/show.resources/extra.txt.
  manager->GetCacheNameOnly(u"/k/extra.txt", u"");

  TRef<TIniFile> output = MakeRef<TIniFile>();
  EXPECT_TRUE(MakeRef<TResSaver>(manager.Get())->Collect(output.Get(), effects.Get(), writer.Document(), {u"/k/extra.txt"}));
  // Effect files come first, in variant order; the unregistered u.bmp shows its macro expanded and
  // an empty cachename. Slide files follow in slide order without free.jpg, and the extra file
  // comes last.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"%store%/Pics/a.bmp", "%effects%/Blue/a.bmp"},
      {U8(ExpandPathMacros(u"%store%/Pics/u.bmp")), ""},
      {U8(Path("z/b.jpg")), "/p/show.resources/img/b_1.jpg"},
      {U8(Path("x/b.jpg")), "/p/show.resources/img/b.jpg"},
      {"/k/extra.txt", "/p/show.resources/extra.txt"},
  };
  EXPECT_EQ(Blocks(output.Get()), expected);
}

}  // namespace
}  // namespace tamrel::effectstest
