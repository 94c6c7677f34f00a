/*
 * Tests TEffResourceManager, which copies, checks and relocates the files an effect's variant
 * slides name. It also tests TResEffectHelper, which points references into the effects store,
 * copies files there, deletes store files no effect uses, finds files by extension and opens
 * effect packages. EffectResources adds library effect abc and sets the manager's resource folder
 * to store/Transitions, so abc's store files lie in store/Transitions/abc, which
 * %store%/Transitions/abc names. Put creates parent folders before writing a file. EffectPackages
 * builds slide-source text and zip archives for OpenEffectPackage.
 */
#include "effects/resources/zylEffResourceUtils2.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "project/layout/kxZylProjectLayout.h"
#include "tests/effects/resources/ResourceTestKit.h"
#include "tests/formats/ZipTestArchive.h"

namespace tamrel::effectstest {
namespace {

// A custom library effect "abc" whose one variant slide lives in the
// library document, with the resource folder "store/Transitions".
class EffectResources : public ResourceFolderTest {
protected:
  void SetUp() override {
    ResourceFolderTest::SetUp();
    AddLibraryEffect(fWriter, u"abc", u"custom");
    fEffects = ManagerOver(fWriter.Document());
    fEffects->SetResourceFolder(Path("store/Transitions"));
    fEffect = fEffects->FindEffect(u"abc");
    // Later steps dereference fEffect and fSlide, so a missing effect or slide stops the test at
    // once.
    ASSERT_NE(fEffect, nullptr);
    fSlide = fEffect->GetVariantSlide(0, true);
    ASSERT_NE(fSlide, nullptr);
  }
  void Put(const std::string& relative, const std::string& contents) const {
    std::filesystem::create_directories(Native(relative).parent_path());
    MakeFile(relative, contents);
  }

  projectfiles::TProjectWriter fWriter;
  TRef<TZYLEffectManager> fEffects;
  TEffectProp* fEffect = nullptr;
  TIniList* fSlide = nullptr;
};

TEST_F(EffectResources, CopiesFilesOfOneNameApartAndEachPathOnce) {
  Put("a/name.jpg", "first");
  Put("b/name.jpg", "second");
  AddPicture(fSlide, u"P1", Path("a/name.jpg"));
  AddPicture(fSlide, u"P2", Path("b/name.jpg"));
  AddPicture(fSlide, u"P3", Path("a/name.jpg"));
  AddPicture(fSlide, u"P4", Path("gone/lost.jpg"));

  TRef<TEffResourceManager> collector = MakeRef<TEffResourceManager>();
  // Two copies are written: a/name.jpg once though two pictures name it, and b/name.jpg as
  // name_1.jpg so that its name does not clash with the first.
  EXPECT_EQ(collector->CopyEffectResources(fEffect, Path("out/copies")), 3);
  EXPECT_EQ(ReadFile("out/copies/name.jpg"), "first");
  EXPECT_EQ(ReadFile("out/copies/name_1.jpg"), "second");
  // A file that cannot be read stays out; the references stay as they were.
  EXPECT_FALSE(Exists("out/copies/lost.jpg"));
  EXPECT_EQ(U8(PictureOf(fSlide, u"P2")), U8(Path("b/name.jpg")));
  // A second run starts with no names given out.
  EXPECT_EQ(collector->CopyEffectResources(fEffect, Path("out/again")), 3);
  EXPECT_EQ(ReadFile("out/again/name.jpg"), "first");
}

TEST_F(EffectResources, ACopyThatCannotBeWrittenReachesTheCaller) {
  Put("a/name.jpg", "first");
  Put("blocker", "a file where the folder should be");
  AddPicture(fSlide, u"P1", Path("a/name.jpg"));
  TRef<TEffResourceManager> collector = MakeRef<TEffResourceManager>();
  // The target path is an existing file, so the copy fails and the call throws EFileError rather
  // than returning a count.
  EXPECT_THROW(collector->CopyEffectResources(fEffect, Path("blocker")), EFileError);
}

TEST_F(EffectResources, HasResourcesOnlyWithAFileReference) {
  TRef<TEffResourceManager> collector = MakeRef<TEffResourceManager>();
  // The new slide's effect-buffer picture names no file.
  EXPECT_FALSE(collector->HasEffectResources(fEffect));
  AddPicture(fSlide, u"P1", Path("gone/lost.jpg"));
  // A reference counts even when its file is missing.
  EXPECT_TRUE(collector->HasEffectResources(fEffect));
}

TEST_F(EffectResources, RelocatesMissingFilesOrAllOfThem) {
  struct TCase {
    bool Always;
    std::string Present;
    std::string Missing;
  };
  // With Always false only the missing file's reference moves to out; with Always true both
  // references move.
  const TCase cases[] = {
      {false, U8(Path("a/name.jpg")), U8(Path("out/lost.jpg"))},
      {true, U8(Path("out/name.jpg")), U8(Path("out/lost.jpg"))},
  };
  Put("a/name.jpg", "first");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Always);
    // Each round resets both references, because the previous round rewrote them.
    IniWriteString(IniFindObject(fSlide, u"P1") ? IniFindObject(fSlide, u"P1") : AddPicture(fSlide, u"P1", u""),
                   u"ImageName", Path("a/name.jpg"));
    IniWriteString(IniFindObject(fSlide, u"P2") ? IniFindObject(fSlide, u"P2") : AddPicture(fSlide, u"P2", u""),
                   u"ImageName", Path("gone/lost.jpg"));
    TRef<TEffResourceManager> collector = MakeRef<TEffResourceManager>();
    EXPECT_EQ(collector->RelocateEffectResources(fEffect, Path("out"), c.Always), 2);
    EXPECT_EQ(U8(PictureOf(fSlide, u"P1")), c.Present);
    EXPECT_EQ(U8(PictureOf(fSlide, u"P2")), c.Missing);
    // Only references change: no out folder is created in either round.
    EXPECT_FALSE(Exists("out"));
  }
}

TEST_F(EffectResources, StoreReferencesPointIntoTheEffectsStoreFolder) {
  Put("store/Transitions/abc/held.bmp", "held");
  // own.bmp does not exist, yet its path below the effect's store folder becomes a %store%
  // reference.
  AddPicture(fSlide, u"Inside", Path("store/Transitions/abc/own.bmp"));
  AddPicture(fSlide, u"Elsewhere", Path("elsewhere/other.bmp"));
  // elsewhere/held.bmp is not below the store, but a file of the same name exists in
  // store/Transitions/abc, so the reference points there.
  AddPicture(fSlide, u"Held", Path("elsewhere/held.bmp"));

  TRef<TResEffectHelper> helper = MakeRef<TResEffectHelper>();
  helper->SetManager(fEffects.Get());
  ASSERT_NE(helper->Store(), nullptr);
  EXPECT_TRUE(helper->StoreEffectReferences(fEffect));
  EXPECT_EQ(U8(PictureOf(fSlide, u"Inside")), "%store%/Transitions/abc/own.bmp");
  EXPECT_EQ(U8(PictureOf(fSlide, u"Elsewhere")), U8(Path("elsewhere/other.bmp")));
  EXPECT_EQ(U8(PictureOf(fSlide, u"Held")), "%store%/Transitions/abc/held.bmp");
}

TEST_F(EffectResources, CopiesIntoTheStoreThroughTheStoreOrTheDisk) {
  Put("elsewhere/x.bmp", "from disk");
  Put("store/Pics/y.bmp", "from store");
  AddPicture(fSlide, u"Disk", Path("elsewhere/x.bmp"));
  AddPicture(fSlide, u"Store", u"%store%/Pics/y.bmp");
  AddPicture(fSlide, u"Missing", Path("elsewhere/missing.bmp"));

  TRef<TResEffectHelper> helper = MakeRef<TResEffectHelper>();
  // The disk file and the %store% file are both copied into abc's store folder under their own
  // names; the missing one is skipped.
  EXPECT_TRUE(helper->CopyEffectFilesToStore(fEffect));
  EXPECT_EQ(ReadFile(U8(ResolveVirtualPath(u"%store%/Transitions/abc/x.bmp"))), "from disk");
  EXPECT_EQ(ReadFile(U8(ResolveVirtualPath(u"%store%/Transitions/abc/y.bmp"))), "from store");
  EXPECT_FALSE(VirtualFileExists(u"%store%/Transitions/abc/missing.bmp"));
  // The scan works on copies: the slide keeps its references.
  EXPECT_EQ(U8(PictureOf(fSlide, u"Store")), "%store%/Pics/y.bmp");
}

TEST_F(EffectResources, RelocationResolvesCopiesOnly) {
  Put("store/Transitions/abc/kept.bmp", "kept");
  AddPicture(fSlide, u"Bare", u"bare.bmp");
  TRef<TResEffectHelper> helper = MakeRef<TResEffectHelper>();
  EXPECT_TRUE(helper->RelocateEffectFiles(fEffect, Path("store")));
  // The target folder is kept with a trailing slash, and the call creates the helper's store
  // without a SetManager call.
  EXPECT_EQ(U8(helper->TargetFolder()), U8(Path("store")) + "/");
  EXPECT_NE(helper->Store(), nullptr);
  EXPECT_EQ(U8(PictureOf(fSlide, u"Bare")), "bare.bmp");
}

TEST_F(EffectResources, DeletesOnlyStoreFilesNoEffectUses) {
  Put("store/Transitions/effectuser.ini", "[Main]");
  Put("store/Transitions/abc/abc.effsrc", "[Main]");
  Put("store/Transitions/abc/used.bmp", "used");
  Put("store/Transitions/abc/unused.bmp", "unused");
  Put("store/Transitions/abc/shared.bmp.zyllnk", "link");
  Put("store/Transitions/gone/stale.bmp", "stale");
  Put("store/Transitions/gone/gone.effsrc", "[Main]");
  Put("store/Pics/outside.bmp", "outside");
  AddPicture(fSlide, u"Used", u"%store%/Transitions/abc/used.bmp");

  // Within store/Transitions the .ini, .effsrc and .zyllnk files stay along with referenced
  // pictures; stale.bmp goes even though its folder holds an .effsrc. store/Pics lies outside and
  // stays.
  MakeRef<TResEffectHelper>()->DeleteUnusedEffectFiles(fEffects.Get());
  for (const char* kept : {"store/Transitions/effectuser.ini", "store/Transitions/abc/abc.effsrc",
                           "store/Transitions/abc/used.bmp", "store/Transitions/abc/shared.bmp.zyllnk",
                           "store/Transitions/gone/gone.effsrc", "store/Pics/outside.bmp"})
    EXPECT_TRUE(Exists(kept)) << kept;
  EXPECT_FALSE(Exists("store/Transitions/abc/unused.bmp"));
  EXPECT_FALSE(Exists("store/Transitions/gone/stale.bmp"));
}

TEST_F(EffectResources, FindsFilesByExtensionBelowAFolder) {
  Put("tree/a.zylf", "");
  Put("tree/sub/deeper/b.ZYLF", "");
  Put("tree/c.zylfx", "");
  Put("tree/d", "");
  std::vector<UString> found;
  // Matching ignores case, walks subfolders and needs the whole extension: c.zylfx and the
  // extensionless d are skipped. The result is sorted because the test does not rely on the search
  // order.
  EXPECT_EQ(TResEffectHelper::FindFilesByExtension(Path("tree"), found, u"zylf"), 2);
  std::vector<std::string> names;
  for (const UString& path : found) names.push_back(U8(path));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{U8(Path("tree/a.zylf")), U8(Path("tree/sub/deeper/b.ZYLF"))}));
}

// --- Packages ---

class EffectPackages : public EffectResources {
protected:
  // The text of a slide source whose variant slide refers to "pic.bmp"
  // beside it.
  std::string SlideSourceText(int32_t minorVersion) const {
    projectfiles::TProjectWriter writer;
    // The minor version is written into the main section; the package tests use it to make one
    // source too new.
    IniWriteSectionInteger(writer.Document(), kMainSection, kMinorVersionKey, minorVersion);
    TIniList* slide = IniAddSection(writer.Document(), u"effect_abc");
    AddPicture(slide, u"Pic", u"pic.bmp");
    // The document is saved to a file and read back, so the text is exactly what the writer
    // produces.
    EXPECT_TRUE(writer.SaveTo(Path("source.txt")));
    return ReadFile("source.txt");
  }
  void WriteZip(const std::string& relative, const std::vector<ziptest::TEntry>& entries) const {
    Put(relative, ziptest::BuildArchive(entries));
  }
  static UString PictureIn(TIniFile* document) {
    return PictureOf(IniFindSection(document, u"effect_abc"), u"Pic");
  }
};

TEST_F(EffectPackages, OpensTheSlideSourceOfAnArchiveWithAbsoluteReferences) {
  for (const char* name : {"fx.zip", "fx.ZylEff"}) {
    SCOPED_TRACE(name);
    // The slide source is stored with zip compression method 8, so a compressed entry must be read
    // as well as stored ones.
    WriteZip(name, {{.Name = "readme.txt", .Data = "hello"},
                    {.Name = "inner/fx.zylf", .Data = SlideSourceText(kMinorVersion), .Method = 8},
                    {.Name = "inner/pic.bmp", .Data = "picture"}});
    TRef<TIniFile> document = TResEffectHelper::OpenEffectPackage(Path(name));
    ASSERT_NE(document, nullptr);
    const std::string picture = U8(PictureIn(document.Get()));
    // The relative pic.bmp becomes an absolute path to the extracted entry, and that file holds
    // the entry's bytes.
    EXPECT_TRUE(picture.ends_with("/inner/pic.bmp")) << picture;
    std::ifstream file(picture, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "picture");
  }
  // A bare slide source is its own package.
  Put("bare/fx.zylf", SlideSourceText(kMinorVersion));
  TRef<TIniFile> bare = TResEffectHelper::OpenEffectPackage(Path("bare/fx.zylf"));
  ASSERT_NE(bare, nullptr);
  // For a bare source the reference resolves beside it: bare/pic.bmp.
  EXPECT_EQ(U8(PictureIn(bare.Get())), U8(Path("bare/pic.bmp")));
}

TEST_F(EffectPackages, BadPackagesGiveNothing) {
  WriteZip("empty.zip", {{.Name = "readme.txt", .Data = "no slide source"}});
  WriteZip("climbing.zip", {{.Name = "../x.zylf", .Data = SlideSourceText(kMinorVersion)}});
  Put("newer.zylf", SlideSourceText(kMinorVersion + 1));
  Put("other.txt", SlideSourceText(kMinorVersion));
  Put("broken.zip", "not an archive");
  // The six inputs, in order: no slide source, an entry climbing out with ../, a minor version one
  // too new, a valid source with the wrong extension, text that is no archive and a file that does
  // not exist.
  for (const char* name : {"empty.zip", "climbing.zip", "newer.zylf", "other.txt", "broken.zip", "absent.zip"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(TResEffectHelper::OpenEffectPackage(Path(name)), nullptr);
  }
  // The ../ entry must not have been written into the test folder.
  EXPECT_FALSE(Exists("x.zylf"));
}

}  // namespace
}  // namespace tamrel::effectstest
