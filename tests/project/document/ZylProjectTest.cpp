// The editable project over stand-in managers: options translated and
// computed by the project, its track-owner lookup, lock file, renaming and
// events; a slide's new options, translations and timing.
#include "project/document/ZylProject.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/events/kxEvents.h"
#include "formats/objtext/kxIni.h"
#include "project/program/ProgramTypes.h"
#include "project/undo/ZylUndoAbstract.h"
#include "project/walkers/kxZylUtils.h"
#include "tests/project/EditableProjectKit.h"
#include "tests/kits/process/TestInChild.h"
#include "tests/project/ProjectTestKit.h"

namespace tamrel {
namespace {

namespace fs = std::filesystem;
using testing::EditableProjectTest;
using testing::Read;

constexpr char kLockChildVariable[] = "TAMREL_PROJECT_LOCK_CHILD";

TIniList* Main(TZylProject* project) { return IniFindSection(project->Document(), u"Main"); }

// The lock name keeps the folder, puts a dot before the base name and replaces only the last
// extension with .lock, so "show.v2.zyl" becomes ".show.v2.lock" and the space in "My Show"
// survives.
TEST(ZylProjectLockName, IsTheHiddenLockBesideTheFile) {
  EXPECT_EQ(ProjectLockFileName(u"/a/b/My Show.zyl"), u"/a/b/.My Show.lock");
  EXPECT_EQ(ProjectLockFileName(u"/a/show.v2.zyl"), u"/a/.show.v2.lock");
}

// The fixture supplies NewProject, SetProgramOption, Path, Native and the file helpers used
// throughout these tests.
class ZylProjectTest : public EditableProjectTest {};

TEST_F(ZylProjectTest, AspectRatioIsComputedFromTheFrame) {
  struct Case {
    int32_t Width, Height;
    const char16_t* Stored;
    const char16_t* Read;
  };
  // The ratio read back depends on the frame and on what is stored: 1920x1080 with nothing stored
  // reads 16-9. The same frame with a stored 4-3 that does not fit it reads Custom. 1024x768 with
  // 4-3 stored keeps 4-3. A zero height matches no ratio and reads Custom.
  for (const Case& c : {Case{1920, 1080, u"", u"16-9"}, Case{1000, 1000, u"", u"Custom"},
                        Case{1920, 1080, u"4-3", u"Custom"}, Case{1024, 768, u"4-3", u"4-3"},
                        Case{1280, 1024, u"", u"5-4"}, Case{1680, 1050, u"", u"16-10"},
                        Case{1920, 0, u"", u"Custom"}, Case{1920, 1080, u"Custom", u"Custom"}}) {
    TRef<TZylProject> project = NewProject();
    // Keys of the form "::name:..." address items of the Main section, as the reads through Main()
    // in the tests below show.
    project->WriteInteger(u"::opt_scr_width:1920", c.Width);
    project->WriteInteger(u"::opt_scr_height:1080", c.Height);
    // Only a non-empty stored ratio is written, so the cases with an empty Stored test the ratio
    // derived from the frame alone.
    if (*c.Stored) IniWriteSectionString(project->Document(), u"Main", u"AspectRatio", c.Stored);
    // The streamed frame size labels whichever case fails.
    EXPECT_EQ(project->ReadString(u"::AspectRatio:"), c.Read) << c.Width << "x" << c.Height;
  }
}

TEST_F(ZylProjectTest, ScreenModeIsStoredAsTwoSwitches) {
  struct Case {
    int32_t Mode;
    const char16_t* Full;
    const char16_t* WithoutBorder;
  };
  // Mode 2 stores opt_scr_full=0 and opt_withoutborder=1, and mode 1 stores 0 and 0. Mode 0 stores
  // opt_scr_full=1, leaving the border switch unchecked.
  for (const Case& c : {Case{2, u"0", u"1"}, Case{1, u"0", u"0"}, Case{0, u"1", u"0"}}) {
    TRef<TZylProject> project = NewProject();
    // The border switch is preset to 1 so that mode 1 shows it being cleared rather than merely
    // left at 0.
    project->WriteInteger(u"::opt_withoutborder:0", 1);
    project->WriteInteger(u":virt:screenmodevirt", c.Mode);
    EXPECT_EQ(Read(Main(project.Get()), u"opt_scr_full"), c.Full);
    if (c.Mode != 0) { EXPECT_EQ(Read(Main(project.Get()), u"opt_withoutborder"), c.WithoutBorder); }
    // Reading the virtual key recombines the two stored switches into the mode that was written.
    EXPECT_EQ(project->ReadInteger(u":virt:screenmodevirt"), c.Mode);
  }
  TRef<TZylProject> project = NewProject();
  // A mode outside 0 to 2 writes no section at all. Reading with nothing stored then yields mode
  // 0.
  project->WriteInteger(u":virt:screenmodevirt", 7);
  EXPECT_EQ(project->Document()->Sections()->Count(), 0) << "another mode stores nothing";
  EXPECT_EQ(project->ReadInteger(u":virt:screenmodevirt"), 0) << "the defaults are full screen";
}

TEST_F(ZylProjectTest, DefaultDurationWithFullSlideDurations) {
  // With the program's full-slide-duration option on, the virtual default duration includes the
  // 2000 ms default transition, so writing 7000 stores 5000. Writes that leave too little, 2001 or
  // 1000, store 2. A write of 0 or a negative value stores the 5000 fallback.
  SetProgramOption(u":Main:sav_showfullslideduration:0", u"1");
  struct Case {
    int32_t Written;
    int32_t Stored;
  };
  for (const Case& c : {Case{2001, 2}, Case{7000, 5000}, Case{1000, 2}, Case{0, 5000}, Case{-5, 5000}}) {
    TRef<TZylProject> project = NewProject();
    // The default transition is asserted first because every expected read below is the stored
    // value plus exactly 2000.
    ASSERT_EQ(project->GetDefaultTransitionTime(), 2000);
    project->WriteInteger(u":virt:virtdefduration", c.Written);
    EXPECT_EQ(project->GetDefaultDuration(), c.Stored) << c.Written;
    EXPECT_EQ(project->ReadInteger(u":virt:virtdefduration"), c.Stored + 2000);
  }
  // With the option off, the written value is stored and read back unchanged.
  SetProgramOption(u":Main:sav_showfullslideduration:0", u"0");
  TRef<TZylProject> project = NewProject();
  project->WriteInteger(u":virt:virtdefduration", 2001);
  EXPECT_EQ(project->GetDefaultDuration(), 2001);
  EXPECT_EQ(project->ReadInteger(u":virt:virtdefduration"), 2001);
}

TEST_F(ZylProjectTest, BackgroundColourStyleIsStoredOneHigher) {
  TRef<TZylProject> project = NewProject();
  EXPECT_EQ(project->ReadString(u"::opt_bcolorStyle:"), u"") << "an empty value reads empty";
  // The stored style is one above the written index, so 0 stores "1" and 2 stores "3". Reading
  // subtracts the one again.
  project->WriteInteger(u"::opt_bcolorStyle:0", 0);
  EXPECT_EQ(Read(Main(project.Get()), u"opt_bcolorStyle"), u"1");
  EXPECT_EQ(project->ReadInteger(u"::opt_bcolorStyle:0"), 0);
  project->WriteInteger(u"::opt_bcolorStyle:0", 2);
  EXPECT_EQ(Read(Main(project.Get()), u"opt_bcolorStyle"), u"3");
  // A virtual key the project does not know reads as an empty string.
  EXPECT_EQ(project->ReadString(u":virt:unknown"), u"");
}

TEST_F(ZylProjectTest, StringListsAndOptionIndex) {
  TRef<TZylProject> project = NewProject();
  TRef<TStringList> list = MakeRef<TStringList>();
  list->AppendString(u"home");
  list->AppendString(u"pause");
  // A list is stored as a count item plus one item per entry, numbered from 1 after the prefix, so
  // the second entry lands in opt_btn2.
  project->WriteStringList(u"opt_btn", u"opt_btn_count", list.Get());
  EXPECT_EQ(Read(Main(project.Get()), u"opt_btn_count"), u"2");
  EXPECT_EQ(Read(Main(project.Get()), u"opt_btn2"), u"pause");
  TRef<TStringList> back = project->ReadStringList(u"opt_btn", u"opt_btn_count");
  ASSERT_EQ(back->ItemCount(), 2);
  EXPECT_EQ(back->TextAt(0), u"home");

  // The third argument of OptionIndex decides whether case is ignored. With true, the stored
  // "repeat" matches "Repeat" at index 1. With false it matches nothing, and the fallback -1 comes
  // back.
  const UString values[] = {u"Close", u"Repeat"};
  project->WriteString(u"::opt_repeat:Close", u"repeat");
  EXPECT_EQ(project->OptionIndex(u"::opt_repeat:Close", values, true, -1), 1);
  EXPECT_EQ(project->OptionIndex(u"::opt_repeat:Close", values, false, -1), -1);
}

TEST_F(ZylProjectTest, TrackOwnerSections) {
  TRef<TZylProject> project = NewProject({5000, 5000, 5000});
  struct Case {
    const char16_t* Name;
    TIniList* Expected;
  };
  TIniList* tracks = project->GetTracksSection(false);
  // Slide names match regardless of case and number from 1, so "slide3" is the third slide. Zero,
  // out-of-range, non-numeric, suffixed, negative and overlong numbers give null. "TRACKS" yields
  // the same pointer GetTracksSection(false) returns. Main owns no tracks.
  for (const Case& c : {Case{u"slide3", project->Slides->Item(2)->GetSection()},
                        Case{u"Slide1", project->Slides->Item(0)->GetSection()}, Case{u"Slide0", nullptr},
                        Case{u"SlideX", nullptr}, Case{u"Slide4", nullptr}, Case{u"Slide", nullptr},
                        Case{u"Slide2a", nullptr}, Case{u"Slide-1", nullptr}, Case{u"Slide99999999999", nullptr},
                        Case{u"TRACKS", tracks}, Case{u"Main", nullptr}}) {
    // ToFileSystemName turns the UTF-16 name into text the failure message can print.
    EXPECT_EQ(project->FindTrackOwnerSection(c.Name), c.Expected) << ToFileSystemName(c.Name);
  }
}

TEST_F(ZylProjectTest, MusicObjectIsMadeOnce) {
  TRef<TZylProject> project = NewProject();
  // The first call makes the music object as a child of Main. Later calls return that same object,
  // and Main holds exactly one child object afterwards.
  TIniObject* music = project->GetMusicObject();
  ASSERT_NE(music, nullptr);
  EXPECT_EQ(project->GetMusicObject(), music);
  EXPECT_EQ(IniObjectListCount(Main(project.Get())->ChildObjects()), 1);
}

TEST_F(ZylProjectTest, TransientKeysAreStrippedDeep) {
  TRef<TIniFile> document = MakeRef<TIniFile>();
  // The section holds an undo id, a $-prefixed key, a kept key and an image object with a
  // $-prefixed key of its own.
  ASSERT_TRUE(IniLoadFromValue(document.Get(), TByteString::FromText(
                                                   u"[Slide1]\nundoid=4\n$cache=1\nkept=1\nobject a:Image\n"
                                                   u"  $thumb=x\n  ImageName=a.jpg\nend\n")));
  TIniList* section = IniFindSection(document.Get(), u"Slide1");
  // Stripping removes undoid and $-prefixed keys both from the section and from the objects nested
  // in it, and leaves every other key in place.
  TZylProject::StripTransientKeys(section);
  EXPECT_EQ(IniFindItem(section, u"undoid"), nullptr);
  EXPECT_EQ(IniFindItem(section, u"$cache"), nullptr);
  EXPECT_EQ(Read(section, u"kept"), u"1");
  TIniObject* image = IniFindObject(section, u"a");
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(IniFindItem(image, u"$thumb"), nullptr);
  EXPECT_EQ(Read(image, u"ImageName"), u"a.jpg");
  // Dialog section names count from 1: index 0 with true gives "custom_dialog1", and index 2 with
  // false gives "dialog_3_".
  EXPECT_EQ(TZylProject::DialogSectionName(0, true), u"custom_dialog1");
  EXPECT_EQ(TZylProject::DialogSectionName(2, false), u"dialog_3_");
}

TEST_F(ZylProjectTest, RenamingAnUnsavedProjectDeletesItsTemporaryResources) {
  TRef<TZylProject> project = NewProject();
  // With true, the resources folder of an unsaved project is made on disk at a temporary place. A
  // second call returns the same path instead of making another.
  const UString temporary = project->GetResourcesFolder(true);
  ASSERT_TRUE(PathIsFolder(temporary));
  EXPECT_EQ(project->GetResourcesFolder(true), temporary) << "made once";
  // Renaming an unsaved project deletes its temporary folder. The resources folder then derives
  // from the new file name, but Rename does not create it.
  project->Rename(Path("show.zyl"));
  EXPECT_FALSE(PathIsFolder(temporary));
  EXPECT_EQ(project->ProjectFileName, Path("show.zyl"));
  EXPECT_EQ(project->GetResourcesFolder(false), Path("show.resources"));
  EXPECT_FALSE(PathIsFolder(Path("show.resources"))) << "the named folder is not made";
}

TEST_F(ZylProjectTest, RenamingCarriesTheResourcesAlong) {
  // A resources folder beside old.zyl, holding one transition picture, is prepared before the
  // project takes that name.
  fs::create_directories(Native("old.resources/Transitions"));
  MakeFile("old.resources/Transitions/wipe.png", "png");
  TRef<TZylProject> project = NewProject();
  project->SetFileName(Path("old.zyl"));
  // The resource count set here decides whether Rename carries the folder along. With one
  // resource, the picture ends up in new.resources and exactly one move pair from old to new is
  // recorded.
  testing::ResourceStandIn().Count = 1;
  project->Rename(Path("new.zyl"));
  EXPECT_EQ(ReadFile("new.resources/Transitions/wipe.png"), "png");
  ASSERT_EQ(testing::ResourceStandIn().Moves.size(), 1u);
  EXPECT_EQ(testing::ResourceStandIn().Moves[0].first, Path("old.resources"));
  EXPECT_EQ(testing::ResourceStandIn().Moves[0].second, Path("new.resources"));

  // Without registered resources nothing is copied.
  testing::ResourceStandIn().Count = 0;
  // With the count at zero, the rename creates no third.resources, and the recorded moves stay at
  // one.
  project->Rename(Path("third.zyl"));
  EXPECT_FALSE(fs::exists(Native("third.resources")));
  EXPECT_EQ(testing::ResourceStandIn().Moves.size(), 1u);
}

// Run by the test below in a second process: exits 0 when it could take the
// lock of the project named in the environment, 1 when it could not.
TEST(ZylProjectLockChild, DISABLED_TakeLock) {
  // The parent passes the project path through the environment, so a missing variable fails the
  // child outright.
  const char* file = std::getenv(kLockChildVariable);
  ASSERT_NE(file, nullptr);
  TRef<TZylProject> project = MakeRef<TZylProject>();
  const bool taken = project->TakeLock(FromFileSystemName(file));
  // Dropping the project before std::exit lets its teardown release the lock; the parent confirms
  // this by the lock file being gone afterwards.
  project.Reset();
  // The exit code is the only answer sent back: 0 when the lock was taken, 1 when it was refused.
  std::exit(taken ? 0 : 1);
}

// Runs the disabled child test in a new process with the project path in kLockChildVariable and
// returns the child's exit code.
int RunLockChild(const std::string& projectFile) {
  return RunTestInChild("ZylProjectLockChild.DISABLED_TakeLock", kLockChildVariable, projectFile);
}

TEST_F(ZylProjectTest, AnotherProcessCannotTakeAHeldLock) {
  // The child receives the native path string, while the project here names the same file through
  // Path.
  const std::string file = Native("My Show.zyl").string();
  TRef<TZylProject> project = NewProject();
  // Taking the lock records the hidden lock name and creates the file. While it is held, a child
  // process fails to take the lock and exits with 1.
  ASSERT_TRUE(project->TakeLock(Path("My Show.zyl")));
  EXPECT_EQ(project->LockFileName, Path(".My Show.lock"));
  EXPECT_TRUE(fs::exists(Native(".My Show.lock")));
  EXPECT_EQ(RunLockChild(file), 1);

  // Releasing deletes the lock file and clears LockFileName, after which a child can take the lock
  // and exits with 0.
  project->ReleaseLock();
  EXPECT_FALSE(fs::exists(Native(".My Show.lock")));
  EXPECT_EQ(project->LockFileName, u"");
  EXPECT_EQ(RunLockChild(file), 0);
  EXPECT_FALSE(fs::exists(Native(".My Show.lock"))) << "the child released its lock";
}

// Records project events as they come.
struct TEventLog {
  // The three vectors run in parallel: index i of Tags, Senders and Data all belong to the same
  // event.
  std::vector<int32_t> Tags;
  std::vector<TRefObject*> Senders;
  std::vector<TRefObject*> Data;
  // Bound as the handler's callback, it appends id, sender and data in the order the events
  // arrive.
  void Handle(TRefObject* sender, int32_t id, TRefObject* data) {
    Tags.push_back(id);
    Senders.push_back(sender);
    Data.push_back(data);
  }
};

TEST_F(ZylProjectTest, EventsAndTheChangeNotification) {
  TEventLog log;
  // The proxy handler forwards each subscribed event to log.Handle. It is subscribed to five tags
  // here and unsubscribed at the end of the test.
  TRef<TProxyHandler> handler = MakeRef<TProxyHandler>(TEventProc::Bind<&TEventLog::Handle>(&log));
  const int32_t tags[] = {kProjectMadeCurrent, kProjectChanged, kCurrentSlideChanged, kSlideSelectionChanged,
                          kSlideViewChanged};
  ProjectEvents()->SubscribeTags(tags, handler.Get());

  TRef<TZylProject> first = NewProject({1000});
  TRef<TZylProject> second = NewProject({1000, 2000});
  // Each SetCurrentProject call raises kProjectMadeCurrent and returns the previous project. The
  // second event carries the new project as sender and the old one as data.
  SetCurrentProject(first.Get());
  EXPECT_EQ(SetCurrentProject(second.Get()), first.Get());
  EXPECT_EQ(GetCurrentProject(), second.Get());
  ASSERT_EQ(log.Tags, (std::vector<int32_t>{kProjectMadeCurrent, kProjectMadeCurrent}));
  EXPECT_EQ(log.Data[1], first.Get());
  EXPECT_EQ(log.Senders[1], second.Get());

  // The undo's change reaches the project: the current slide is selected
  // first, then the counter, the callback and the event.
  log = {};
  std::vector<bool> changes;
  // Collects the modified flag of each OnProjectChange callback in call order.
  struct TChanges {
    std::vector<bool>* Seen;
    void Changed(TZylProject*, bool modified) { Seen->push_back(modified); }
  } changed{&changes};
  second->OnProjectChange = TProjectChangeEvent::Bind<&TChanges::Changed>(&changed);
  // CurrentIndex is assigned directly and raises no event itself, so the selection event logged
  // below comes from the change handling.
  second->Slides->CurrentIndex = 1;
  second->ProjectUndo->OnChange(second->ProjectUndo.Get(), true);
  EXPECT_TRUE(second->Slides->Item(1)->Selected);
  EXPECT_EQ(second->ChangeCount, 1u);
  EXPECT_EQ(changes, std::vector<bool>{true});
  EXPECT_EQ(log.Tags, (std::vector<int32_t>{kSlideSelectionChanged, kProjectChanged}));
  EXPECT_EQ(log.Data[0], second->Slides->Item(1));
  // A change reported with modified false leaves the counter at 1.
  second->ProjectChanged(false);
  EXPECT_EQ(second->ChangeCount, 1u) << "only modifications count";

  log = {};
  second->Slides->SetCurrent(0, true);
  second->Slides->SetView(40, true);
  // The second SetView with the same value raises nothing, which is why the log holds a single
  // view change.
  second->Slides->SetView(40, true);
  // Deselected first, then the new current slide, then selected.
  EXPECT_EQ(log.Tags, (std::vector<int32_t>{kSlideSelectionChanged, kCurrentSlideChanged, kSlideSelectionChanged,
                                            kSlideViewChanged}));

  log = {};
  // While EventsSuspended is set, changing the current slide logs no event at all.
  second->EventsSuspended = true;
  second->Slides->SetCurrent(1, true);
  EXPECT_TRUE(log.Tags.empty());

  // A replaced undo no longer reports; the new one does.
  TRef<TAbstractZylUndo> old = second->SetUndo(MakeRef<TDumbUndo>());
  // SetUndo returns the replaced undo with its OnChange cleared. Passing the undo already in place
  // returns null.
  ASSERT_NE(old, nullptr);
  EXPECT_FALSE(old->OnChange);
  EXPECT_EQ(second->SetUndo(second->ProjectUndo), nullptr) << "the same undo";
  // The new undo's change reaches the project and raises ChangeCount to 2.
  second->ProjectUndo->OnChange(second->ProjectUndo.Get(), true);
  EXPECT_EQ(second->ChangeCount, 2u);
  // Unsubscribing before log leaves scope matters because the handler holds the address of log.
  ProjectEvents()->UnsubscribeAll(handler.Get());
}

TEST_F(ZylProjectTest, DumbUndoRecordsNothing) {
  TRef<TZylProject> project = NewProject({1000});
  // A new project starts with an undo that keeps no steps: commit returns -1, and every navigation
  // call reports failure.
  TAbstractZylUndo* undo = project->ProjectUndo.Get();
  EXPECT_EQ(undo->GetCount(), 0);
  EXPECT_FALSE(undo->CanUndo());
  EXPECT_FALSE(undo->CanRedo());
  EXPECT_EQ(undo->Commit(), -1);
  EXPECT_FALSE(undo->GoTo(0)) << "no handler";
  EXPECT_FALSE(undo->Undo());
}

TEST_F(ZylProjectTest, EffectManagerDataAnswersOverTheProject) {
  TRef<TZylProject> project = NewProject({1000, 2000});
  // The data object answers over the given project. A slide index past the end, here 2 of 2, gives
  // null.
  TRef<TPrjEffectmanagerData> held = MakeRef<TPrjEffectmanagerData>(project.Get());
  TPrjEffectmanagerData& data = *held;
  EXPECT_EQ(data.GetSlideCount(), 2);
  EXPECT_EQ(data.GetSlideSection(1), project->Slides->Item(1)->GetSection());
  EXPECT_EQ(data.GetSlideSection(2), nullptr);
  // With opt_repeat missing, the last slide (index 1) has no next slide. Storing 0 gives it one.
  EXPECT_FALSE(data.HasNextSlide(1)) << "opt_repeat missing counts as 2";
  IniWriteSectionInteger(project->Document(), u"Main", u"opt_repeat", 0);
  EXPECT_TRUE(data.HasNextSlide(1));
  // Reading the width yields the 1920 default and, as a side effect, leaves an empty opt_scr_width
  // item in Main.
  EXPECT_EQ(data.GetScreenWidth(), 1920);
  EXPECT_NE(IniFindItem(Main(project.Get()), u"opt_scr_width"), nullptr) << "made empty";
  // The main effect object carries time=2000 and is the same object on each call.
  TIniObject* effects = data.GetMainEffectObject();
  EXPECT_EQ(Read(effects, u"time"), u"2000");
  EXPECT_EQ(data.GetMainEffectObject(), effects);
  // A missing section is made only when asked with true.
  EXPECT_EQ(data.GetSection(u"Extra", false), nullptr);
  EXPECT_NE(data.GetSection(u"Extra", true), nullptr);
  // The effects folder is the resources folder plus "/Transitions/". It is the cached temporary
  // folder first, and after SetFileName the folder beside a.zyl.
  project->GetResourcesFolder(true);
  EXPECT_EQ(data.GetEffectsFolder(), project->ResourcesFolderCache + u"/Transitions/");
  project->SetFileName(Path("a.zyl"));
  EXPECT_EQ(data.GetEffectsFolder(), Path("a.resources/Transitions/"));
}

// --- Slides ---

TEST_F(ZylProjectTest, NewSlideOptionsInOrder) {
  TRef<TSlide> slide = MakeRef<TSlide>(false);
  TIniList* section = slide->GetSection();
  std::vector<std::string> lines;
  // Items with an empty key are skipped, and objects are listed by key with their child count, so
  // the comparison checks both order and values.
  for (int32_t i = 0; i < section->Count(); ++i) {
    TIniItem* item = section->ItemAt(i);
    if (auto* object = dynamic_cast<TIniObject*>(item))
      lines.push_back("object " + item->Key().ToAnsi() + ":" + std::to_string(object->Count()));
    else if (!item->Key().IsEmpty())
      lines.push_back(item->Key().ToAnsi() + "=" + item->Value().ToAnsi());
  }
  const std::vector<std::string> expected{
      "SlideID=", "TemplateGuid=", "KFSD=0", "Pers_RunApp=0", "RunAppFN=", "Pers_EndAction=", "DialogPause=1",
      "ScaleMode=1", "LinkedAudio=", "StyleOptions=", "ScaleTimes=", "bstyle=0", "bcolor1=16711680", "bcolor2=0",
      "bcolorStyle=1", "bsize=100", "meta_FullTime=0", "CoverMode=0", "CustomEffBg=3", "TransparentBg=0",
      "object Container:0"};
  EXPECT_EQ(lines, expected);
  // bcolorStyle is stored as 1 and reads as 0, following the same one-higher rule as the project's
  // background style.
  EXPECT_EQ(slide->ReadInteger(u"::bcolorStyle:0"), 0);
  EXPECT_TRUE(slide->OwnsSection);
  // A new slide owns its section, and its start time stays unknown until something computes it.
  EXPECT_EQ(slide->StartTimeCache, kStartTimeUnknown);
}

TEST_F(ZylProjectTest, NewSlideScalingAndKeepDurationFollowTheProgram) {
  // With the program's scale-keyframes option off, ScaleMode is 0 whatever the constructor flag.
  // With it on, a slide made with true gets 1, and KFSD follows the keep-slide-duration option.
  SetProgramOption(u":Main:sav_slide_scalekeyframes:1", u"0");
  EXPECT_EQ(MakeRef<TSlide>(true)->ScaleMode(), 0);
  EXPECT_EQ(MakeRef<TSlide>(false)->ScaleMode(), 0);
  EXPECT_FALSE(MakeRef<TSlide>(false)->KFSD());
  SetProgramOption(u":Main:sav_slide_scalekeyframes:1", u"1");
  SetProgramOption(u":Main:sav_keepslideduration:0", u"1");
  TRef<TSlide> slide = MakeRef<TSlide>(true);
  EXPECT_EQ(slide->ScaleMode(), 1) << "the program option wins over the flag";
  EXPECT_TRUE(slide->KFSD());
}

TEST_F(ZylProjectTest, EndActionsAreStoredAsTexts) {
  struct Case {
    const char16_t* Written;
    const char16_t* Stored;
    const char16_t* Read;
  };
  // End actions 1, 2 and 3 are stored as timer, pause and loop. 0 and unknown numbers such as 9
  // store an empty text and read back as 0.
  for (const Case& c : {Case{u"2", u"pause", u"2"}, Case{u"1", u"timer", u"1"}, Case{u"3", u"loop", u"3"},
                        Case{u"0", u"", u"0"}, Case{u"9", u"", u"0"}}) {
    TRef<TSlide> slide = MakeRef<TSlide>(false);
    slide->WriteString(u"::Pers_EndAction:0", c.Written);
    EXPECT_EQ(Read(slide->GetSection(), u"Pers_EndAction"), c.Stored);
    EXPECT_EQ(slide->ReadString(u"::Pers_EndAction:0"), c.Read);
  }
  TRef<TSlide> slide = MakeRef<TSlide>(false);
  // Writing the text directly bypasses translation. Unlike an empty stored text, which reads 0, an
  // unmatched text reads as empty.
  IniWriteString(slide->GetSection(), u"Pers_EndAction", u"Pause");
  EXPECT_EQ(slide->ReadString(u"::Pers_EndAction:"), u"") << "the table is case-sensitive";
}

// A slide whose main picture is /pics/Beach.jpg.
TRef<TSlide> BeachSlide() {
  TRef<TSlide> slide = MakeRef<TSlide>(false);
  // The image is made inside the slide's root container, with ImageIndex 1 beside its file name.
  TRef<TIniObject> image = MakeRef<TIniObject>(slide->GetRootContainer(), u"Beach", u"Image");
  IniWriteString(image.Get(), u"ImageName", u"/pics/Beach.jpg");
  IniWriteString(image.Get(), u"ImageIndex", u"1");
  return slide;
}

TEST_F(ZylProjectTest, SlideIDDefaultsToTheMainPicture) {
  struct Case {
    const char16_t* Written;
    const char16_t* Stored;
    const char16_t* Read;
  };
  // Writing the main picture's base name "Beach" stores nothing, and "Sunset" is stored as
  // written. An empty write stores "Beach". Each case reads back the effective id.
  for (const Case& c : {Case{u"Beach", u"", u"Beach"}, Case{u"Sunset", u"Sunset", u"Sunset"},
                        Case{u"", u"Beach", u"Beach"}}) {
    TRef<TSlide> slide = BeachSlide();
    slide->WriteString(u"::SlideID:", c.Written);
    EXPECT_EQ(slide->SlideIDRaw(), c.Stored) << ToFileSystemName(c.Written);
    EXPECT_EQ(slide->ReadString(u"::SlideID:"), c.Read);
  }
  TRef<TSlide> slide = BeachSlide();
  EXPECT_EQ(slide->GetMainFileName(), u"/pics/Beach.jpg");
  // The caption is the index plus one, a dot and the id, so index 2 gives "3. Beach". With -1,
  // only the stored id shows.
  EXPECT_EQ(slide->GetCaption(2), u"3. Beach");
  slide->SetSlideIDRaw(u"Holiday");
  EXPECT_EQ(slide->GetCaption(-1), u"Holiday");
}

TEST_F(ZylProjectTest, TransitionTimes) {
  TRef<TZylProject> project = NewProject({5000, 5000});
  TSlide* slide = project->Slides->Item(0);
  EXPECT_EQ(slide->GetTransitionTime(), 2000) << "the library's default";
  struct Case {
    int32_t Time;
    bool Accepted;
    int32_t After;
  };
  // Times above 100000 are refused and leave the old time. Writing 100000 is accepted once, and
  // writing it again reports false. A negative time is refused, and 0 is accepted.
  for (const Case& c : {Case{100001, false, 2000}, Case{100000, true, 100000}, Case{100000, false, 100000},
                        Case{-1, false, 100000}, Case{0, true, 0}}) {
    EXPECT_EQ(slide->SetTransitionTime(c.Time), c.Accepted) << c.Time;
    EXPECT_EQ(slide->GetTransitionTime(), c.After);
  }
  TRef<TSlide> loose = MakeRef<TSlide>(false);
  // A slide that belongs to no list refuses any transition time and reads 0.
  EXPECT_FALSE(loose->SetTransitionTime(1000)) << "a slide in no list has no transition";
  EXPECT_EQ(loose->GetTransitionTime(), 0);
}

TEST_F(ZylProjectTest, DisplayDuration) {
  TRef<TZylProject> project = NewProject({5000, 5000});
  TSlide* slide = project->Slides->Item(0);
  // A display duration of 0 is raised to 1 and reported as a change. -20 also gives 1, which is no
  // change. The full duration then adds the 2000 ms transition of the following slide.
  EXPECT_TRUE(slide->SetDisplayDuration(0));
  EXPECT_EQ(slide->Duration, 1);
  EXPECT_FALSE(slide->SetDisplayDuration(-20)) << "already 1";
  EXPECT_EQ(slide->GetFullDuration(), 1 + 2000);

  // With full-slide durations on, display durations include the 2000 ms transition: 7000 stores
  // 5000, and writing 3000 through :virt:duration stores 1000. That moves the next slide's start
  // to 1000.
  SetProgramOption(u":Main:sav_showfullslideduration:0", u"1");
  EXPECT_TRUE(slide->SetDisplayDuration(7000));
  EXPECT_EQ(slide->Duration, 5000);
  EXPECT_EQ(slide->GetDisplayDuration(), 7000);
  EXPECT_EQ(slide->ReadInteger(u":virt:duration"), 7000);
  slide->WriteInteger(u":virt:duration", 3000);
  EXPECT_EQ(slide->Duration, 1000);
  EXPECT_EQ(project->Slides->Item(1)->GetStartTime(), 1000);
}

TEST_F(ZylProjectTest, ScaleTimesReadThreeFields) {
  struct Case {
    const char16_t* Stored;
    std::array<int32_t, 3> Read;
  };
  // Up to three comma-separated fields are read. Missing or non-numeric fields read 0, so "10,x"
  // gives 10,0,0 and ",7," gives 0,7,0.
  for (const Case& c : {Case{u"10,x", {10, 0, 0}}, Case{u"", {0, 0, 0}}, Case{u"1,2,3", {1, 2, 3}},
                        Case{u"5", {5, 0, 0}}, Case{u",7,", {0, 7, 0}}}) {
    TRef<TSlide> slide = MakeRef<TSlide>(false);
    IniWriteString(slide->GetSection(), u"ScaleTimes", c.Stored);
    EXPECT_EQ(slide->ScaleTimes(), c.Read) << ToFileSystemName(c.Stored);
  }
  TRef<TSlide> slide = MakeRef<TSlide>(false);
  // Writing joins the three values with commas and no spaces.
  slide->SetScaleTimes({4, 5, 6});
  EXPECT_EQ(Read(slide->GetSection(), u"ScaleTimes"), u"4,5,6");
}

TEST_F(ZylProjectTest, EffectObjectAndRemovedOptions) {
  TRef<TSlide> slide = MakeRef<TSlide>(false);
  // The effect object is made on the first request with ref=default and stdidx=0, and the same
  // object is returned afterwards.
  TIniObject* effect = slide->GetEffectObject();
  ASSERT_NE(effect, nullptr);
  EXPECT_EQ(Read(effect, u"ref"), u"default");
  EXPECT_EQ(Read(effect, u"stdidx"), u"0");
  EXPECT_EQ(slide->GetEffectObject(), effect);
  // RemoveOption accepts either the full "::name:default" key or the bare item name.
  slide->RemoveOption(u"::bsize:100");
  EXPECT_EQ(IniFindItem(slide->GetSection(), u"bsize"), nullptr);
  slide->RemoveOption(u"CoverMode");
  EXPECT_EQ(IniFindItem(slide->GetSection(), u"CoverMode"), nullptr);
}

}  // namespace
}  // namespace tamrel
