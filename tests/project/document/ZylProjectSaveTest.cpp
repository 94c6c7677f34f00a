// Projects saved and loaded: [Times] from the slides and back, what a saved
// file leaves out, the build keys, a save that cannot be written keeping the
// old file, and documents of an older layout binding nothing.
#include "project/document/ZylProjectSave.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>

#include "formats/objtext/kxIni.h"
#include "project/document/ZylProject.h"
#include "project/program/ProgramTypes.h"
#include "project/undo/ZylUndo.h"
#include "project/undo/kxZylFunctions.h"
#include "tests/project/EditableProjectKit.h"
#include "tests/kits/files/UnwritableFolder.h"
#include "tests/project/ProjectTestKit.h"

namespace tamrel {
namespace {

namespace fs = std::filesystem;
using testing::EditableProjectTest;
using testing::Read;

// Reads a file relative to the fixture's folder, through Path.
class ZylProjectSaveTest : public EditableProjectTest {
protected:
  TRef<TIniFile> Load(const std::string& relative) { return IniLoadFileObject(Path(relative)); }
};

// Each synchpos is the end of its slide, a running sum: with 5000 per slide that gives 5000, 10000
// and 15000.
TEST_F(ZylProjectSaveTest, TimesSectionFromTheSlidesAndBack) {
  TRef<TZylProject> project = NewProject({5000, 5000, 5000});
  TRef<TIniFile> document = MakeRef<TIniFile>();
  TIniList* times = IniAddSection(document.Get(), u"Times");
  WriteTimesSection(times, project.Get());
  EXPECT_EQ(Read(times, u"opt_slidescount"), u"3");
  EXPECT_EQ(Read(times, u"opt_synchpos1"), u"5000");
  EXPECT_EQ(Read(times, u"opt_synchpos2"), u"10000");
  EXPECT_EQ(Read(times, u"opt_synchpos3"), u"15000");

  TRef<TZylProject> other = NewProject({1, 1, 1, 1});
  // Reading with false leaves the durations untouched. With true, the differences 5000, 5000, 5000
  // go to the first three slides, and the fourth keeps 1 since only three are counted.
  ReadTimesSection(times, other.Get(), false);
  EXPECT_EQ(Durations(other.Get()), (std::vector<int32_t>{1, 1, 1, 1})) << "read without applying";
  ReadTimesSection(times, other.Get(), true);
  EXPECT_EQ(Durations(other.Get()), (std::vector<int32_t>{5000, 5000, 5000, 1}));

  // Writing an empty project leaves just opt_slidescount=0, so the earlier synchpos keys are
  // removed from the section.
  WriteTimesSection(times, NewProject().Get());
  EXPECT_EQ(times->KeyedCount(), 1);
  EXPECT_EQ(Read(times, u"opt_slidescount"), u"0");
}

TEST_F(ZylProjectSaveTest, TheSavedFileLeavesOutUndoAndRecovery) {
  TRef<TZylProject> project = NewProject({2000, 3000});
  project->SetUndo(MakeRef<TZylUndo>(project.Get()));
  project->ProjectUndo->MarkAllSlidesChanged();
  project->ProjectUndo->Commit();
  IniWriteSectionString(project->Document(), u"RecoveryData", u"IsRecoveredProject", u"1");
  IniWriteSectionString(project->Document(), u"Main", u"$cached", u"x");
  IniWriteSectionString(project->Document(), u"Effects", u"kept", u"1");

  // The file starts with the UTF-8 mark and has no undo, recovery or "$" keys, and [Times] comes
  // last. synchpos2 is 2000 + 3000 = 5000. The project's own document still holds undoid, so the
  // save works on a copy.
  ASSERT_TRUE(SaveProject(Path("show.zyl"), kSaveMode, 0, project.Get(), UString()));
  const std::string text = ReadFile("show.zyl");
  EXPECT_EQ(text.rfind("\xEF\xBB\xBF", 0), 0u) << "UTF-8 mark";
  EXPECT_EQ(text.find("undoid"), std::string::npos);
  EXPECT_EQ(text.find("RecoveryData"), std::string::npos);
  EXPECT_EQ(text.find("$cached"), std::string::npos);
  TRef<TIniFile> saved = Load("show.zyl");
  ASSERT_NE(saved, nullptr);
  TSectionList* sections = saved->Sections();
  EXPECT_EQ(IniGetKey(IniSectionListItem(sections, IniSectionListCount(sections) - 1)), u"Times");
  EXPECT_EQ(IniReadSectionString(saved.Get(), u"Times", u"opt_synchpos2", UString()), u"5000");
  EXPECT_EQ(IniReadSectionString(saved.Get(), u"Main", u"Platform", UString()), u"macOS");
  EXPECT_EQ(IniReadSectionString(saved.Get(), u"Main", u"ProjectFilePath", UString()), Path("show.zyl"));
  EXPECT_NE(IniFindItem(IniFindSection(project->Document(), u"Slide1"), u"undoid"), nullptr)
      << "the project's own document is not touched";
  // The folder holds the saved file, and no entry with "tmp" in its extension is left beside it.
  EXPECT_EQ(fs::directory_iterator(fRoot) == fs::directory_iterator(), false);
  for (const auto& entry : fs::directory_iterator(fRoot))
    EXPECT_EQ(entry.path().extension().string().find("tmp"), std::string::npos) << entry.path();
}

// Build keys appear for "Build" and for lowercase "save", but not for kSaveMode. Font names are
// lowercased, merged and sorted: Verdana and arial on two slides give 2 entries, arial and
// verdana.
TEST_F(ZylProjectSaveTest, BuildKeysOnlyOutsideThePlainSave) {
  TRef<TZylProject> project = NewProject({1000, 1000});
  for (int32_t i = 0; i < 2; ++i) {
    TIniObject* root = project->Slides->Item(i)->GetRootContainer();
    for (const char16_t* font : {u"Verdana", u"arial"}) {
      TRef<TIniObject> text = MakeRef<TIniObject>(root, u"T", u"Text");
      IniWriteString(text.Get(), u"FontName", font);
    }
  }
  project->WriteString(u"::opt_exefn:", u"/out/My Show.exe");
  // A turned picture (twice: recorded once) and an upright one.
  fs::create_directories(Native("pics"));
  MakeFile("pics/turned.jpg");
  MakeFile("pics/upright.jpg");
  // This folder file marks turned.jpg with RotationAngle=6, so RotationState gets one ;"path" key
  // for it, once despite two uses. upright.jpg gets none.
  MakeFile("pics/TamrelFolderInfo2.ini", "[turned.jpg]\r\nRotationAngle=6\r\n");
  for (int32_t i = 0; i < 2; ++i)
    for (const char* picture : {"pics/turned.jpg", "pics/upright.jpg"}) {
      TRef<TIniObject> image = MakeRef<TIniObject>(project->Slides->Item(i)->GetRootContainer(), u"I", u"Image");
      IniWriteString(image.Get(), u"ImageName", Path(picture));
    }
  struct Case {
    const char16_t* Mode;
    bool Build;
  };
  for (const Case& c : {Case{kSaveMode, false}, Case{u"Build", true}, Case{u"save", true}}) {
    TRef<TIniFile> document = MakeRef<TIniFile>();
    ASSERT_TRUE(PrepareDocumentForSave(document.Get(), Path("a.zyl"), c.Mode, 0, project.Get()));
    TIniList* main = IniFindSection(document.Get(), u"Main");
    EXPECT_EQ(IniFindItem(main, u"FontNamesCount") != nullptr, c.Build) << ToFileSystemName(c.Mode);
    EXPECT_EQ(IniFindItem(main, u"opt_newpausemode") != nullptr, c.Build);
    if (!c.Build) continue;
    EXPECT_EQ(Read(main, u"FontNamesCount"), u"2");
    EXPECT_EQ(Read(main, u"FontNames1"), u"arial");
    EXPECT_EQ(Read(main, u"FontNames2"), u"verdana");
    // The caption comes from opt_exefn's file name without its extension: "/out/My Show.exe" gives
    // "My Show".
    EXPECT_EQ(Read(main, u"opt_scr_caption"), u"My Show");
    EXPECT_EQ(Read(main, u"opt_exefn"), u"/out/My Show.exe");
    EXPECT_EQ(Read(main, u"opt_newpausemode"), u"0");
    EXPECT_TRUE(Read(main, u"opt_nav_inifile").ends_with(u"/Video style.zl/NavBar.ini"));
    TIniList* rotations = IniFindSection(document.Get(), u"RotationState");
    ASSERT_NE(rotations, nullptr);
    EXPECT_EQ(rotations->KeyedCount(), 1);
    EXPECT_EQ(Read(rotations, u";\"" + Path("pics/turned.jpg") + u"\""), u"6");
  }
  // Kind 2 takes the project's name for the caption.
  project->WriteString(u"::projectname:Project1", u"Holidays.zyl");
  TRef<TIniFile> document = MakeRef<TIniFile>();
  // Kind 2 takes the caption from projectname with ".zyl" removed: "Holidays.zyl" gives
  // "Holidays".
  PrepareForBuild(document.Get(), project.Get(), 2);
  EXPECT_EQ(IniReadSectionString(document.Get(), u"Main", u"opt_scr_caption", UString()), u"Holidays");

  // Kind 4 names the program after the application folder, in the copy only.
  project->WriteString(u"::opt_macfolder:", u"/out/Show.app");
  project->WriteString(u"::opt_scr_caption:", UString());
  document = MakeRef<TIniFile>();
  // The caption is emptied first so it is derived. "/out/Show.app" gives opt_exefn "/out/Show.exe"
  // and caption "Show" in the document, while the project's own opt_exefn stays.
  PrepareForBuild(document.Get(), project.Get(), 4);
  EXPECT_EQ(IniReadSectionString(document.Get(), u"Main", u"opt_exefn", UString()), u"/out/Show.exe");
  EXPECT_EQ(IniReadSectionString(document.Get(), u"Main", u"opt_scr_caption", UString()), u"Show");
  EXPECT_EQ(project->ReadString(u"::opt_exefn:"), u"/out/My Show.exe");
}

TEST_F(ZylProjectSaveTest, ASaveThatCannotBeWrittenKeepsTheOldFile) {
  fs::create_directories(Native("locked"));
  MakeFile("locked/show.zyl", "[Main]\nold=1\n");
  fs::permissions(Native("locked/show.zyl"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  TRef<TZylProject> project = NewProject({1000});
  {
    // The test is skipped where the folder still accepts writes, since then the failing save
    // cannot be provoked.
    const TUnwritableFolder locked(Native("locked"));
    if (!locked.Refuses()) GTEST_SKIP() << locked.WhyNot();
    EXPECT_FALSE(SaveProject(Path("locked/show.zyl"), kSaveMode, 0, project.Get(), UString()));
  }
  EXPECT_EQ(ReadFile("locked/show.zyl"), "[Main]\nold=1\n");
  // The old content is intact and the folder holds only that file, so nothing temporary was left
  // behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(Native("locked")), fs::directory_iterator()), 1);
}

TEST_F(ZylProjectSaveTest, SavingReplacesTheWholeFile) {
  // The 5000 x's are longer than the new content, so any leftover tail would show as "xxxx".
  MakeFile("show.zyl", std::string(5000, 'x'));
  TRef<TZylProject> project = NewProject({1000});
  ASSERT_TRUE(SaveProject(Path("show.zyl"), kSaveMode, 0, project.Get(), Path("overlap")));
  TRef<TIniFile> saved = Load("show.zyl");
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(IniReadSectionString(saved.Get(), u"Main", u"OverlapResourcePath", UString()), Path("overlap"));
  EXPECT_EQ(ReadFile("show.zyl").find("xxxx"), std::string::npos);
}

// Holds the last text sent to the message hook; RecordMessage stores it and passes it back
// unchanged.
UString gHookText;
UString RecordMessage(const UString& text, int32_t) {
  gHookText = text;
  return text;
}

TEST_F(ZylProjectSaveTest, LoadingBindsTheSlidesOfTheCurrentLayoutOnly) {
  MakeFile("show.zyl",
           "[Main]\nglobalversion=1\nProjectFilePath=" + Native("show.zyl").string() +
               "\n[Slide1]\nbsize=40\n[Slide2]\nbsize=60\n[Times]\nopt_slidescount=2\nopt_synchpos1=3000\n"
               "opt_synchpos2=7000\n");
  TRef<TZylProject> project = NewProject();
  ASSERT_TRUE(LoadProjectFromDocument(Load("show.zyl").Get(), project.Get()));
  ASSERT_EQ(project->Slides->Count(), 2);
  // Durations are differences of the synchpos values: 3000, then 7000 - 3000 = 4000.
  EXPECT_EQ(Durations(project.Get()), (std::vector<int32_t>{3000, 4000}));
  EXPECT_EQ(project->Slides->Item(1)->ReadString(u"::bsize:100"), u"60");
  EXPECT_EQ(project->Slides->Item(1)->GetSection(), IniFindSection(project->Document(), u"Slide2"));
  EXPECT_EQ(project->ProjectFileName, Path("show.zyl"));
  EXPECT_EQ(ZylProgram()->LoadedProjectFolder, Path("") );
  // The load itself writes minorversion 34 into the document.
  EXPECT_EQ(IniReadSectionString(project->Document(), u"Main", u"minorversion", UString()), u"34");

  MakeFile("old.zyl", "[Main]\nminorversion=20\n[Slide1]\nbsize=40\n[Times]\nopt_slidescount=1\n");
  // std::exchange installs the recording hook and keeps the previous one. Restoring it does not
  // depend on the check below, since EXPECT_FALSE does not return.
  const auto saved = std::exchange(kxZylFunctions::MessageHook, kxZylFunctions::TMessageHook::Of<&RecordMessage>());
  TRef<TZylProject> older = NewProject();
  // minorversion 20 is refused: no slides are bound, a message reaches the hook, and the file name
  // stays empty.
  EXPECT_FALSE(LoadProjectFromDocument(Load("old.zyl").Get(), older.Get()));
  kxZylFunctions::MessageHook = saved;
  EXPECT_EQ(older->Slides->Count(), 0);
  EXPECT_FALSE(gHookText.empty());
  EXPECT_EQ(older->ProjectFileName, u"");
}

TEST_F(ZylProjectSaveTest, ResolvingFindsMovedFilesOfTemplatesAndProjectsAlike) {
  for (const char* folder : {"ref", "media"}) fs::create_directories(Native(folder));
  for (const char* file : {"ref/bg.jpg", "ref/icon.png", "ref/pic.jpg", "ref/song.mp3", "media/logo.png"})
    MakeFile(file);
  struct TReferenceRestore {
    UString Saved;
    // The destructor puts ReferenceFile back even when an ASSERT leaves the test early.
    ~TReferenceRestore() { ZylProgram()->ReferenceFile = Saved; }
  } restore{std::exchange(ZylProgram()->ReferenceFile, Path("ref/show.zyl"))};
  const std::string root = Native("").string();
  for (const char* isTemplate : {"1", "0"}) {
    MakeFile("doc.zyl",
             std::string("[Main]\nIsTemplate=") + isTemplate +
                 "\nopt_bfn=/Old/bg.jpg\nopt_iconfn1=C:\\Old\\icon.png\nopt_logo_fn=" + root +
                 "media/logo.png\nobject Music:Music\n  object Track1:TMusicTrack\n    object Item1:TMusicItem\n"
                 "      FileName=/Old/song.mp3\n    end\n  end\nend\n"
                 "[Slide1]\nbfn=/Old/Media/bg.jpg\nobject Container:Root\n  object P:Image\n"
                 "    ImageName=/Old/pic.jpg\n  end\nend\n[Other]\nbfn=/gone/nowhere.jpg\n");
    TRef<TIniFile> document = Load("doc.zyl");
    ASSERT_NE(document, nullptr);
    // In templates and projects alike, missing files, Windows paths included, are found by name
    // next to ReferenceFile. An existing file stays put, [Other] is not touched, and a [Tracks]
    // section is added.
    ResolveDocumentFiles(document.Get());
    TIniList* main = IniFindSection(document.Get(), u"Main");
    EXPECT_EQ(Read(main, u"opt_bfn"), Path("ref/bg.jpg")) << isTemplate;
    EXPECT_EQ(Read(main, u"opt_iconfn1"), Path("ref/icon.png"));
    EXPECT_EQ(Read(main, u"opt_logo_fn"), Path("media/logo.png")) << "an existing file stays, in a template too";
    TIniObject* item = IniFindObject(IniFindObject(IniFindObject(main, u"Music"), u"Track1"), u"Item1");
    EXPECT_EQ(Read(item, u"FileName"), Path("ref/song.mp3"));
    TIniList* slide = IniFindSection(document.Get(), u"Slide1");
    EXPECT_EQ(Read(slide, u"bfn"), Path("ref/bg.jpg"));
    EXPECT_EQ(Read(IniFindObject(IniFindObject(slide, u"Container"), u"P"), u"ImageName"), Path("ref/pic.jpg"));
    EXPECT_EQ(Read(IniFindSection(document.Get(), u"Other"), u"bfn"), u"/gone/nowhere.jpg");
    EXPECT_NE(IniFindSection(document.Get(), u"Tracks"), nullptr);
  }
}

TEST_F(ZylProjectSaveTest, PathModifiersHoldTheMacroTable) {
  TRef<TIniFile> document = MakeRef<TIniFile>();
  WritePathModifiers(document.Get(), Path("store"));
  TIniList* section = IniFindSection(document.Get(), u"PathModifiers");
  ASSERT_NE(section, nullptr);
  // Env keys are numbered from 0 to Count - 1, so Env<Count> must be absent.
  const int32_t count = IniGetInteger(IniFindItem(section, u"Count"), -1);
  EXPECT_GT(count, 0);
  EXPECT_FALSE(Read(section, u"Env0").empty());
  EXPECT_EQ(IniFindItem(section, u"Env" + TByteString::FromInt(count).ToText()), nullptr);
  EXPECT_TRUE(Read(section, u"storepaths").starts_with(Path("store")));
}

}  // namespace
}  // namespace tamrel
