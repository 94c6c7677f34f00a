// The file collection of project documents: shared and project backgrounds,
// macro references with data, the replacement mapping, what only the extras
// bring (navigation-bar content, button themes with the default theme), the
// effect-slide files, and a project collected from its saved form.
#include "project/document/GetProjFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/text/kxStrings.h"
#include "formats/objtext/kxIni.h"
#include "project/document/ZylObjectUtils.h"
#include "project/document/ZylProject.h"
#include "project/document/ZylProjectSave.h"
#include "project/files/kxZylFileAccessor2.h"
#include "project/program/ProgramTypes.h"
#include "tests/kits/media/LogRecorder.h"
#include "tests/project/EditableProjectKit.h"
#include "tests/project/ProjectTestKit.h"

namespace tamrel {
namespace {

using testing::EditableProjectTest;
using testing::Read;
using testing::Utf8;

// Copies the list's texts in order, so whole lists can be compared with EXPECT_EQ.
std::vector<UString> Texts(TStringList* list) {
  std::vector<UString> texts;
  for (int32_t i = 0; i < list->ItemCount(); ++i) texts.push_back(list->TextAt(i));
  return texts;
}

// Points the program's buttons folder, navigation-bar folder and reference file into the test
// folder, and restores the previous values in TearDown.
class GetProjFilesTest : public EditableProjectTest {
protected:
  void SetUp() override {
    EditableProjectTest::SetUp();
    TZylProgram* program = ZylProgram();
    fSavedButtons = std::exchange(program->ButtonsFolder, Path("Buttons"));
    fSavedNavigation = std::exchange(program->NavigationBarFolder, Path("nav"));
    fSavedReference = std::exchange(program->ReferenceFile, Path("show.zyl"));
  }
  void TearDown() override {
    TZylProgram* program = ZylProgram();
    program->ButtonsFolder = fSavedButtons;
    program->NavigationBarFolder = fSavedNavigation;
    program->ReferenceFile = fSavedReference;
    EditableProjectTest::TearDown();
  }

  // The text with every "@" replaced by the test folder.
  TRef<TIniFile> Parse(const std::string& text) {
    UString expanded;
    // Each '@' becomes the root path. Every other byte is widened to a char16_t as it stands, so
    // the text given must be ASCII.
    for (char c : text) expanded += c == '@' ? FromFileSystemName(fRoot.string()) : UString(1, static_cast<char16_t>(c));
    TRef<TIniFile> document = MakeRef<TIniFile>();
    // A failed parse is reported, but the document is still returned, so the test goes on.
    EXPECT_TRUE(IniLoadFromValue(document.Get(), TByteString::FromText(expanded)));
    return document;
  }
  void MakeFolder(const std::string& relative) { std::filesystem::create_directories(Native(relative)); }

  TRef<TGetProjFiles> Collect(TIniFile* document, bool withExtras, TIniFile* replacements = nullptr) {
    // The collector is built on the document and then collects from that same document. Without
    // replacements, a null pointer is passed.
    TRef<TGetProjFiles> files = MakeRef<TGetProjFiles>(document);
    files->Collect(withExtras, document, replacements);
    return files;
  }

private:
  UString fSavedButtons, fSavedNavigation, fSavedReference;
};

// Files keeps shared.jpg twice, once for each slide that names it, yet has main.jpg only once
// although both [Main] and Slide3 name it. Slide4's picture, under bstyle 1, is not collected.
// Slides come before the music, and the music before the main background. UniqueFiles drops the
// repeat, and MissingFiles holds photo.jpg, the one file never created.
TEST_F(GetProjFilesTest, SlideBackgroundsPicturesAndMusic) {
  MakeFile("shared.jpg");
  MakeFile("main.jpg");
  MakeFile("song.mp3");
  TRef<TIniFile> document = Parse(
      "[Main]\nopt_bstyle=2\nopt_bfn=@/main.jpg\nopt_fcp=0\n"
      "object Music:Music\n  object Track1:TMusicTrack\n    object Item1:TMusicItem\n"
      "      FileName=@/song.mp3\n    end\n  end\nend\n"
      "[Times]\nopt_slidescount=4\n"
      "[Slide1]\nbstyle=2\nbfn=@/shared.jpg\n"
      "object Container:Root\n  object photo:Image\n    ImageName=@/photo.jpg\n  end\nend\n"
      "[Slide2]\nbstyle=2\nbfn=@/shared.jpg\n"
      "[Slide3]\nbstyle=2\nbfn=@/main.jpg\n"
      "[Slide4]\nbstyle=1\nbfn=@/unused.jpg\n");
  // false: collect without the extras.
  TRef<TGetProjFiles> files = Collect(document.Get(), false);

  const UString shared = Path("shared.jpg"), main = Path("main.jpg"), photo = Path("photo.jpg"),
                song = Path("song.mp3");
  EXPECT_EQ(Texts(files->Files()), (std::vector<UString>{shared, photo, shared, song, main}));
  EXPECT_EQ(Texts(files->UniqueFiles()), (std::vector<UString>{shared, photo, song, main}));
  EXPECT_EQ(Texts(files->MissingFiles()), (std::vector<UString>{photo}));
  // Collecting also changes the document by adding a root container to Slide2.
  EXPECT_NE(IniFindObjectByClass(IniFindSection(document.Get(), u"Slide2"), u"Root"), nullptr)
      << "a slide without root container gets one";
}

// there.gif exists under the folder the macro stands for; gone.gif does not.
TEST_F(GetProjFilesTest, MacroReferencesAreLookedUpByTheirPathPart) {
  MakeFolder("media");
  MakeFile("media/there.gif");
  TPathModifiersList table;
  AddMacro(table, u"%media%", Path("media"), true);
  // TearDown restores the table that was saved when the fixture started.
  SetMacroTable(table);
  TRef<TIniFile> document = Parse(
      "[Main]\nopt_fcp=0\nopt_useicon=1\nopt_iconfn1=%media%/there.gif|framesatlas\n"
      "opt_logo=1\nopt_logo_fn=%media%/gone.gif|framesatlas\n"
      "[Times]\nopt_slidescount=0\n");
  TRef<TGetProjFiles> files = Collect(document.Get(), false);
  // UniqueFiles keeps each reference as written, including the "|framesatlas" part, while
  // MissingFiles lists only the path part.
  EXPECT_EQ(Texts(files->UniqueFiles()),
            (std::vector<UString>{u"%media%/there.gif|framesatlas", u"%media%/gone.gif|framesatlas"}));
  EXPECT_EQ(Texts(files->MissingFiles()), (std::vector<UString>{u"%media%/gone.gif"}));
}

// Each old name is swapped in the document and in the collected list. As in the first test, the
// slide's file comes before the main one.
TEST_F(GetProjFilesTest, ReplacementsRewriteTheDocumentAndCollectTheNewNames) {
  TRef<TIniFile> document = Parse(
      "[Main]\nopt_fcp=0\nopt_bstyle=2\nopt_bfn=old-main.jpg\n"
      "[Times]\nopt_slidescount=1\n"
      "[Slide1]\nbstyle=2\nbfn=old-slide.jpg\n");
  TRef<TIniFile> replacements = Parse("[Files]\nold-main.jpg=new-main.jpg\nold-slide.jpg=new-slide.jpg\n");
  TRef<TGetProjFiles> files = Collect(document.Get(), false, replacements.Get());
  EXPECT_EQ(Texts(files->Files()), (std::vector<UString>{u"new-slide.jpg", u"new-main.jpg"}));
  EXPECT_EQ(IniReadSectionString(document.Get(), u"Slide1", u"bfn", UString()), u"new-slide.jpg");
  EXPECT_EQ(IniReadSectionString(document.Get(), u"Main", u"opt_bfn", UString()), u"new-main.jpg");

  // Without replacements the values stay.
  TRef<TIniFile> plain = Parse("[Main]\nopt_fcp=0\n[Times]\nopt_slidescount=1\n[Slide1]\nbstyle=2\nbfn=old-slide.jpg\n");
  EXPECT_EQ(Texts(Collect(plain.Get(), false)->Files()), (std::vector<UString>{u"old-slide.jpg"}));
}

// The dialog section's button is read too, since its theme is one of the two without a folder. The
// key point's theme "hidden" is not counted among them.
TEST_F(GetProjFilesTest, ExtrasBringNavigationContentAndButtonThemes) {
  MakeFolder("nav/Bar.zl");
  MakeFile("nav/Bar.zl/NavBar.ini", "[Buttons]\nflnm_play=play.png\nname=other.png\n");
  MakeFolder("Buttons/blue/sub");
  MakeFile("Buttons/blue/b1.png");
  MakeFolder("Buttons/aqua");
  MakeFile("Buttons/aqua/a1.png");
  const std::string document =
      "[Main]\nopt_fcp=1\nopt_nav_schema=Bar\nopt_customdialogscount=1\n"
      "[Times]\nopt_slidescount=1\n"
      "[Slide1]\nobject Container:Root\n  object b:Button\n    Theme=blue\n  end\n"
      "  object c:Button\n    Theme=gone\n    object KeyPoint1:KeyPoint\n      Theme=hidden\n    end\n  end\nend\n"
      "[dialog_1_]\nobject Container:Root\n  object d:Button\n    Theme=../../etc\n  end\nend\n";
  const UString bar = Path("nav/Bar.zl/NavBar.ini");

  // Each collection gets its own freshly parsed document, since collecting can change the document
  // it reads.
  TRef<TIniFile> plain = Parse(document);
  // Without the extras, only the bar's NavBar.ini comes. Its flnm_play picture and every button
  // theme stay out.
  EXPECT_EQ(Texts(Collect(plain.Get(), false)->Files()), (std::vector<UString>{bar}));

  TRef<TIniFile> extras = Parse(document);
  // The default theme comes once although two themes have no folder; the
  // theme that would leave the buttons folder is one of them.
  EXPECT_EQ(Texts(Collect(extras.Get(), true)->Files()),
            (std::vector<UString>{bar, Path("nav/Bar.zl/play.png"), Path("Buttons/aqua/a1.png"),
                                  Path("Buttons/blue/b1.png")}));
}

TEST_F(GetProjFilesTest, ThemesAndStringHelpers) {
  MakeFolder("Buttons/one");
  MakeFolder("Buttons/two");
  MakeFile("Buttons/loose.png");
  TRef<TStringList> themes = MakeRef<TStringList>();
  themes->AppendString(u"stale");
  // The stale entry is gone afterwards, and the loose file in the buttons folder is not a theme,
  // so only the two folders are listed. Sorting afterwards makes the comparison independent of
  // folder order.
  TGetProjFiles::ListButtonThemes(themes.Get());
  themes->SetSorted(true);
  EXPECT_EQ(Texts(themes.Get()), (std::vector<UString>{u"one", u"two"}));

  TRef<TStringList> target = MakeRef<TStringList>();
  TRef<TStringList> source = MakeRef<TStringList>();
  for (const char16_t* text : {u"a", u"B"}) target->AppendString(text);
  for (const char16_t* text : {u"b", u"a", u"c", u"c"}) source->AppendString(text);
  // The comparison is case sensitive: "b" is added although "B" is present. "a" is skipped, and
  // "c" is added once although the source holds it twice.
  TGetProjFiles::AddMissingStrings(target.Get(), source.Get());
  EXPECT_EQ(Texts(target.Get()), (std::vector<UString>{u"a", u"B", u"b", u"c"}));

  struct TCase {
    const char16_t* Reference;
    const char16_t* Path;
    const char16_t* Rest;
  };
  // The split happens at the first '|', and the rest keeps its bar. A reference that starts with
  // '|' has an empty path.
  for (const TCase& c : {TCase{u"a.gif", u"a.gif", u""}, TCase{u"a.gif|framesatlas", u"a.gif", u"|framesatlas"},
                         TCase{u"a|b|c", u"a", u"|b|c"}, TCase{u"|x", u"", u"|x"}}) {
    UString path, rest;
    TGetProjFiles::SplitReference(c.Reference, path, rest);
    EXPECT_EQ(path, c.Path) << Utf8(c.Reference);
    EXPECT_EQ(rest, c.Rest) << Utf8(c.Reference);
    EXPECT_EQ(TGetProjFiles::ReferencePath(c.Reference), c.Path);
  }
}

// CustomEffBg=1 makes the effect's background one of its files; with CustomEffBg=0 (effect_b) it
// is not.
TEST_F(GetProjFilesTest, EffectObjectFilesWithTheirBackground) {
  MakeFile("effect-bg.jpg");
  MakeFile("layer.png");
  TRef<TIniFile> document = Parse(
      "[effect_a]\nbstyle=2\nCustomEffBg=1\nbfn=@/effect-bg.jpg\n"
      "object Container:Root\n  object l:Image\n    ImageName=@/layer.png\n  end\n"
      "  object m:Image\n    ImageName=@/missing.png\n  end\nend\n"
      "[effect_b]\nbstyle=2\nCustomEffBg=0\nbfn=@/effect-bg.jpg\n");
  TRef<TStringList> list = MakeRef<TStringList>();
  list->AppendString(Path("layer.png"));
  // The list already holds layer.png, so only the background is added; the third argument false
  // leaves the missing file out.
  CollectEffectObjectFiles(IniFindSection(document.Get(), u"effect_a"), list.Get(), false, false);
  EXPECT_EQ(Texts(list.Get()), (std::vector<UString>{Path("layer.png"), Path("effect-bg.jpg")}));
  // With true, missing.png is added too, and nothing already present is repeated.
  CollectEffectObjectFiles(IniFindSection(document.Get(), u"effect_a"), list.Get(), true, false);
  EXPECT_EQ(Texts(list.Get()), (std::vector<UString>{Path("layer.png"), Path("effect-bg.jpg"), Path("missing.png")}));

  TRef<TStringList> own = MakeRef<TStringList>();
  CollectEffectObjectFiles(IniFindSection(document.Get(), u"effect_b"), own.Get(), true, false);
  EXPECT_EQ(own->ItemCount(), 0) << "a background the effect does not show is not its file";
}

TEST_F(GetProjFilesTest, AProjectIsCollectedFromItsSavedForm) {
  MakeFile("bg.jpg");
  // Two slides of 1000 ms give the saved form a slide count of 2.
  TRef<TZylProject> project = NewProject({1000, 1000});
  IniWriteSectionString(project->Document(), u"Main", u"opt_bstyle", u"2");
  IniWriteSectionString(project->Document(), u"Main", u"opt_bfn", Path("bg.jpg"));
  IniWriteSectionString(project->Document(), u"Main", u"opt_fcp", u"0");
  // The last argument asks whether the collection is for a build; here it is false.
  TRef<TGetProjFiles> files = CollectProjectFiles(project.Get(), false, false);
  ASSERT_NE(files, nullptr);
  EXPECT_EQ(Texts(files->UniqueFiles()), (std::vector<UString>{Path("bg.jpg")}));
  EXPECT_TRUE(files->MissingFiles()->ItemCount() == 0);
  EXPECT_EQ(Read(IniFindSection(files->Document(), u"Times"), u"opt_slidescount"), u"2")
      << "the saved form stays readable";
  EXPECT_TRUE(files->FilesForBuild() == false);

  // The recorder is created before the build collection, so it catches that collection's line.
  TLogRecorder log;
  TRef<TGetProjFiles> forBuild = CollectProjectFiles(project.Get(), false, true);
  ASSERT_NE(forBuild, nullptr);
  EXPECT_TRUE(forBuild->FilesForBuild());
  forBuild->SetFilesForBuild(true);
  // The one line comes from the build collection turning the flag on. The repeated call with the
  // same value adds nothing.
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"TGetProjFiles.SetFilesForBuild(True)"})) << "only a change is told";
}

}  // namespace
}  // namespace tamrel
