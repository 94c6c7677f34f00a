/*
 * Tests the scans that walk an effect's variant slides, or a slide's picture objects, and handle
 * the files they name. EmbedEffectResources and EmbedEffectResourcesInto copy pictures and rewrite
 * references to the copies. MakeEffectPathsRelative and RelinkMissingEffectFiles rewrite
 * references only, RelocateImageFiles sorts a slide's macro pictures by their store folder, and
 * CleanResourcesFolder deletes what no list keeps. EffectScan gives one custom effect a variant
 * slide and a register over show.resources, with a 4 by 4 red store picture. ImageRelocation
 * builds a slide holding a container, a video object inside it and a backslashed background
 * reference.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/effects/resources/ResourceTestKit.h"

namespace tamrel::effectstest {
namespace {

constexpr TColor kRed = 0xFFFF0000;
constexpr TColor kBlue = 0xFF0000FF;

// A custom library effect with one variant slide, and a register over the
// test's "show.resources".
class EffectScan : public ResourceFolderTest {
protected:
  void SetUp() override {
    ResourceFolderTest::SetUp();
    fEffects = ManagerOver(fWriter.Document());
    fEffect = fEffects->AddCustomEffect();
    fSlide = fEffect->GetVariantSlide(0, true);
    fRegister = MakeRef<TZYLResourceManager>();
    fRegister->SetFolderText(Path("show.resources"));
    WriteBmp("store/Pics/a.bmp", 4, 4, kRed);
  }
  void SetBackground(const UString& path) {
    // The background keys are written on the effect itself, not on the variant slide.
    fEffect->SetValue(u"bstyle", u"2");
    fEffect->SetValue(u"bfn", path);
  }

  projectfiles::TProjectWriter fWriter;
  TRef<TZYLEffectManager> fEffects;
  TEffectProp* fEffect = nullptr;
  TIniList* fSlide = nullptr;
  TRef<TZYLResourceManager> fRegister;
};

TEST_F(EffectScan, CopiesAStoreImageToItsCachePathAndRewritesTheReference) {
  AddPicture(fSlide, u"Pic", u"%store%/Pics/a.bmp");
  // One new entry. Its cache path is the register's folder, then the subfolder Blue, then the file
  // name: show.resources/Blue/a.bmp.
  EXPECT_EQ(EmbedEffectResources(fRegister.Get(), fEffect, 7, u"Blue"), 1);
  EXPECT_EQ(U8(PictureOf(fSlide, u"Pic")), U8(Path("show.resources/Blue/a.bmp")));
  EXPECT_EQ(ReadFile("show.resources/Blue/a.bmp"), ReadFile("store/Pics/a.bmp"));

  // Already the cache path: nothing new, nothing copied, nothing changed.
  WriteBmp("show.resources/Blue/a.bmp", 8, 8, kBlue);
  const std::string copy = ReadFile("show.resources/Blue/a.bmp");
  EXPECT_EQ(EmbedEffectResources(fRegister.Get(), fEffect, 7, u"Blue"), 0);
  EXPECT_EQ(U8(PictureOf(fSlide, u"Pic")), U8(Path("show.resources/Blue/a.bmp")));
  EXPECT_EQ(ReadFile("show.resources/Blue/a.bmp"), copy);
}

TEST_F(EffectScan, EmbedsIntoTheEffectsStoreFolderAsTheProjectDoes) {
  AddPicture(fSlide, u"Pic", u"%store%/Pics/a.bmp");
  // A macro subfolder yields a macro reference, %effects%/Blue/a.bmp, and the copy lands where
  // that macro resolves.
  EmbedEffectResources(fRegister.Get(), fEffect, 6, u"%effects%/Blue");
  EXPECT_EQ(U8(PictureOf(fSlide, u"Pic")), "%effects%/Blue/a.bmp");
  EXPECT_EQ(ReadFile(U8(ResolveVirtualPath(u"%effects%/Blue/a.bmp"))), ReadFile("store/Pics/a.bmp"));
  EmbedEffectResources(fRegister.Get(), fEffect, 6, u"%effects%/Blue");
  EXPECT_EQ(U8(PictureOf(fSlide, u"Pic")), "%effects%/Blue/a.bmp");
  // The second run reused the entry from the first, so the register still holds one entry.
  EXPECT_EQ(fRegister->EntryCount(), 1);
}

TEST_F(EffectScan, CopiesOnlyOverATargetOfAnotherSize) {
  struct Case {
    const char* Name;
    int32_t Side;  // of the picture already at the target
    bool Replaced;
  };
  // The source is 4 by 4. A 4 by 4 target is kept even though its colour differs; a 6 by 6 target
  // is replaced, so the test compares picture sizes, not contents.
  for (const Case& c : {Case{"same size", 4, false}, Case{"other size", 6, true}}) {
    WriteBmp("into/a.bmp", c.Side, c.Side, kBlue);
    const std::string before = ReadFile("into/a.bmp");
    // The first round adds Pic; later rounds reuse it and reset ImageName, since the previous
    // round rewrote it to into/a.bmp.
    IniWriteString(IniFindObject(fSlide, u"Pic") ? IniFindObject(fSlide, u"Pic") : AddPicture(fSlide, u"Pic", u""),
                   u"ImageName", u"%store%/Pics/a.bmp");
    EmbedEffectResourcesInto(fEffect, 6, Slashed("into"));
    EXPECT_EQ(ReadFile("into/a.bmp"), c.Replaced ? ReadFile("store/Pics/a.bmp") : before) << c.Name;
    EXPECT_EQ(U8(PictureOf(fSlide, u"Pic")), U8(Path("into/a.bmp"))) << c.Name;
  }
}

TEST_F(EffectScan, KeepsTheReferenceWhenTheCopyCannotBeWritten) {
  MakeFile("blocked");  // a file where the resources folder would go
  fRegister->SetFolderText(Path("blocked"));
  AddPicture(fSlide, u"Pic", u"%store%/Pics/a.bmp");
  // The entry still counts, but the copy could not be written, so the reference stays on the store
  // path.
  EXPECT_EQ(EmbedEffectResources(fRegister.Get(), fEffect, 7, u"Blue"), 1);
  EXPECT_EQ(U8(PictureOf(fSlide, u"Pic")), "%store%/Pics/a.bmp");
}

TEST_F(EffectScan, AMissingFileKeepsItsEntryAndItsRewrittenReference) {
  AddPicture(fSlide, u"Pic", u"%store%/Pics/gone.bmp");
  // The source file is missing, yet the entry counts and the reference points at a cache path
  // where no file was written.
  EXPECT_EQ(EmbedEffectResources(fRegister.Get(), fEffect, 7, u"Blue"), 1);
  EXPECT_EQ(U8(PictureOf(fSlide, u"Pic")), U8(Path("show.resources/Blue/gone.bmp")));
  EXPECT_FALSE(Exists("show.resources/Blue/gone.bmp"));
}

TEST_F(EffectScan, TheBackgroundIsScannedOnlyWhenItsFileExists) {
  AddPicture(fSlide, u"Pic", u"%store%/Pics/a.bmp");
  SetBackground(u"%store%/Pics/missing.bmp");
  EmbedEffectResources(fRegister.Get(), fEffect, 6, u"Blue");
  // The background's file is missing, so bfn is left as it was while Pic is still embedded.
  EXPECT_EQ(U8(fEffect->GetValue(u"bfn")), "%store%/Pics/missing.bmp");
  EXPECT_EQ(U8(PictureOf(fSlide, u"Pic")), U8(Path("show.resources/Blue/a.bmp")));

  WriteBmp("store/Pics/bg.bmp", 2, 2, kBlue);
  SetBackground(u"%store%/Pics/bg.bmp");
  EmbedEffectResources(fRegister.Get(), fEffect, 6, u"Blue");
  EXPECT_EQ(U8(fEffect->GetValue(u"bfn")), U8(Path("show.resources/Blue/bg.bmp")));
  EXPECT_EQ(ReadFile("show.resources/Blue/bg.bmp"), ReadFile("store/Pics/bg.bmp"));
}

TEST_F(EffectScan, MakesPathsBelowAFolderRelativeToAMacro) {
  WriteBmp("new.resources/Transitions/Blue/bg.bmp", 2, 2, kBlue);
  SetBackground(Path("new.resources/Transitions/Blue/bg.bmp"));
  AddPicture(fSlide, u"Inside", Path("new.resources/Transitions/Blue/a.png"));
  AddPicture(fSlide, u"Outside", u"/p/other/a.png");
  // References below the given folder get the macro in place of that folder; others stay. Traced:
  // new.resources/Transitions/Blue/a.png becomes %effects%/Blue/a.png.
  MakeEffectPathsRelative(fEffect, Path("new.resources/Transitions"), u"%effects%");
  EXPECT_EQ(U8(PictureOf(fSlide, u"Inside")), "%effects%/Blue/a.png");
  EXPECT_EQ(U8(PictureOf(fSlide, u"Outside")), "/p/other/a.png");
  EXPECT_EQ(U8(fEffect->GetValue(u"bfn")), "%effects%/Blue/bg.bmp");
}

TEST_F(EffectScan, RelinksMissingVariantFilesIntoAFolder) {
  AddPicture(fSlide, u"Gone", u"/somewhere/old/x.bmp");
  AddPicture(fSlide, u"There", Path("store/Pics/a.bmp"));
  // The missing file's reference keeps its name x.bmp under lib; the test does not need lib/x.bmp
  // to exist. The existing file's reference stays.
  RelinkMissingEffectFiles(fEffect, Path("lib"));
  EXPECT_EQ(U8(PictureOf(fSlide, u"Gone")), U8(Path("lib/x.bmp")));
  EXPECT_EQ(U8(PictureOf(fSlide, u"There")), U8(Path("store/Pics/a.bmp")));
}

// --- Pictures of a slide ---

class ImageRelocation : public ResourceFolderTest {
protected:
  void SetUp() override {
    ResourceFolderTest::SetUp();
    WriteBmp("store/Pics/Sub/a.bmp", 2, 2, kRed);
    WriteBmp("store/Slide Styles/Theme/b.bmp", 3, 3, kRed);
    WriteBmp("store/Transitions/Blue/d.bmp", 4, 4, kRed);
    // The background picture lies at the store's root, not in a subfolder.
    WriteBmp("store/bg.bmp", 5, 5, kRed);
    WriteBmp("abs/c.bmp", 6, 6, kRed);
    fSlide = IniAddSection(fDocument.Get(), u"Slide1");
    IniWriteString(fSlide, u"bstyle", u"2");
    IniWriteString(fSlide, u"bfn", u"%store%\\bg.bmp");
    TRef<TIniObject> root = TRef<TIniObject>::Adopt(new TIniObject(fSlide, u"Container", u"Root"));
    AddPicture(root.Get(), u"A", u"%store%/Pics/Sub/a.bmp");
    AddPicture(root.Get(), u"B", u"%styles%/Theme/b.bmp");
    AddPicture(root.Get(), u"C", Path("abs/c.bmp"));
    TRef<TIniObject> video = TRef<TIniObject>::Adopt(new TIniObject(root.Get(), u"V", u"Video"));
    // The video's own FileName names a store picture too; the test checks that only picture
    // references move.
    IniWriteString(video.Get(), u"FileName", u"%store%/Pics/Sub/a.bmp");
    AddPicture(video.Get(), u"D", u"%effects%/Blue/d.bmp");
    fRoot = root.Get();
    fVideo = video.Get();
    fRegister = MakeRef<TZYLResourceManager>();
    fRegister->SetFolderText(Path("show.resources"));
  }

  TRef<TIniFile> fDocument = MakeRef<TIniFile>();
  TIniList* fSlide = nullptr;
  TIniList* fRoot = nullptr;
  TIniList* fVideo = nullptr;
  TRef<TZYLResourceManager> fRegister;
};

TEST_F(ImageRelocation, SortsPicturesByTheirStoreFolder) {
  // Four pictures move: A, B, D and the background. C has no macro, and the video's FileName is
  // not a picture.
  EXPECT_EQ(RelocateImageFiles(fSlide, 7, fRegister.Get(), u"img"), 4);
  // Layout traced: %store%/Pics/Sub keeps Pics/Sub, %styles% maps to the Slide Styles folder, the
  // %effects% picture lands directly in img and the root-level background becomes img/bg.bmp.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {U8(PictureOf(fRoot, u"A")), "show.resources/img/Pics/Sub/a.bmp"},
      {U8(PictureOf(fRoot, u"B")), "show.resources/img/Slide Styles/Theme/b.bmp"},
      {U8(PictureOf(fVideo, u"D")), "show.resources/img/d.bmp"},
      {U8(IniReadString(fSlide, u"bfn", u"")), "show.resources/img/bg.bmp"},
  };
  for (const auto& [reference, relative] : cases) {
    EXPECT_EQ(reference, U8(Path(relative)));
    EXPECT_TRUE(Exists(relative)) << relative;
  }
  // No macro: nothing to relocate. Only pictures move, not videos.
  EXPECT_EQ(U8(PictureOf(fRoot, u"C")), U8(Path("abs/c.bmp")));
  EXPECT_EQ(U8(IniReadString(fVideo, u"FileName", u"")), "%store%/Pics/Sub/a.bmp");
  EXPECT_EQ(ReadFile("show.resources/img/Slide Styles/Theme/b.bmp"), ReadFile("store/Slide Styles/Theme/b.bmp"));
}

TEST_F(ImageRelocation, RewritesOnlyReferencesWhoseCopyWasWritten) {
  MakeFile("blocked");
  fRegister->SetFolderText(Path("blocked"));
  // The count is 4 again, but no copy could be written, so A and the backslashed background keep
  // their references.
  EXPECT_EQ(RelocateImageFiles(fSlide, 7, fRegister.Get(), u"img"), 4);
  EXPECT_EQ(U8(PictureOf(fRoot, u"A")), "%store%/Pics/Sub/a.bmp");
  EXPECT_EQ(U8(IniReadString(fSlide, u"bfn", u"")), "%store%\\bg.bmp");

  // Without copying, the reference follows the register alone.
  EXPECT_EQ(RelocateImageFiles(fSlide, 4, fRegister.Get(), u"img"), 0);
  EXPECT_EQ(U8(PictureOf(fRoot, u"A")), U8(Path("blocked/img/Pics/Sub/a.bmp")));
}

// --- Cleaning a resources folder ---

TEST_F(ResourceFolderTest, CleaningKeepsOnlyListedFiles) {
  for (const char* file : {"res/Transitions/Blue/a.png", "res/Transitions/Blue/b.png", "res/Slide Styles/T/s.png",
                           "res/x.png", "res/img/deep/y.png", "res/resource.cache", "res/Transitions/Blue/l.png.zyllnk",
                           "res/Transitions/E/E.effsrc"}) {
    std::filesystem::create_directories(Native(file).parent_path());
    MakeFile(file);
  }
  TRef<THashFileList> kept = MakeRef<THashFileList>(kResourceListBuckets);
  // Keys use macros and are matched without regard to case: %effects%/Blue/A.png keeps
  // res/Transitions/Blue/a.png.
  for (const char16_t* key : {u"%effects%/Blue/A.png", u"%styles%/T/s.png", u"%store%/x.png"}) kept->FindOrAdd(key);
  EXPECT_TRUE(CleanResourcesFolder(Path("res"), kept.Get()));
  // Unlisted .zyllnk and .effsrc files stay, resource.cache goes, and img disappears once its only
  // file is deleted.
  const std::vector<std::pair<const char*, bool>> cases = {
      {"res/Transitions/Blue/a.png", true},        {"res/Slide Styles/T/s.png", true},
      {"res/x.png", true},                         {"res/Transitions/Blue/l.png.zyllnk", true},
      {"res/Transitions/E/E.effsrc", true},        {"res/Transitions/Blue/b.png", false},
      {"res/img", false},                          {"res/resource.cache", false},
  };
  for (const auto& [file, stays] : cases) EXPECT_EQ(Exists(file), stays) << file;

  // A null list keeps nothing but the .effsrc file; Slide Styles is removed once it is empty.
  CleanResourcesFolder(Path("res"), nullptr);
  EXPECT_TRUE(Exists("res/Transitions/E/E.effsrc"));
  EXPECT_FALSE(Exists("res/x.png"));
  EXPECT_FALSE(Exists("res/Slide Styles"));
}

TEST_F(ResourceFolderTest, CleaningAnUnusedFolderRemovesIt) {
  std::filesystem::create_directories(Native("res/img"));
  MakeFile("res/img/a.png");
  MakeFile("res/resource.cache");
  TRef<THashFileList> kept = MakeRef<THashFileList>(kResourceListBuckets);
  // Nothing is listed, so both files go and res itself is removed.
  CleanResourcesFolder(Path("res"), kept.Get());
  EXPECT_FALSE(Exists("res"));
}

}  // namespace
}  // namespace tamrel::effectstest
