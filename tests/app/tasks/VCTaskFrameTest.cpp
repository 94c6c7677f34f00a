// The task panel on the fake platform with tasks written into a test
// folder: what it shows for each task state, Play and Show in Folder with
// the recording spawner, and the small helpers of the runner.
#include "app/tasks/VCTaskFrame.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/tasks/vcTaskData.h"
#include "controls/standard/kxStdFrameControls.h"
#include "core/files/linuxFolders.h"
#include "core/text/kxUTF8.h"
#include "formats/local/kxLanguageTexts.h"
#include "formats/local/kxLocal.h"
#include "formats/objtext/kxIni.h"
#include "tests/core/TestFolder.h"
#include "tests/fakeplatform/FakePlatform.h"
#include "tests/fakeplatform/SoftwareDrawer.h"
#include "tests/platform/launch/RecordingSpawner.h"
#include "ui/controls/kxFrameCaption.h"
#include "ui/services/kxDrawFormServices.h"

namespace tamrel {
namespace {

using tasklist::TFrameTaskPanel;
using tasklist::TTaskData;

std::string Utf8(const UString& text) { return Utf16ToUtf8(text); }

TEST(TaskTimeTextsTest, SecondsAndMilliseconds) {
  const std::vector<std::pair<int64_t, std::string>> seconds = {
      {0, "00:00"}, {59, "00:59"}, {3600, "60:00"}, {3601, "1:00:01"}, {36000, "10:00:00"}, {-4, "00:00"}};
  for (const auto& [value, text] : seconds) EXPECT_EQ(Utf8(FormatSeconds(value)), text) << value;
  const std::vector<std::pair<int64_t, std::string>> ms = {
      {65007, "01:05.007"}, {999, "00:00.999"}, {3601050, "1:00:01.050"}};
  for (const auto& [value, text] : ms) EXPECT_EQ(Utf8(FormatMilliseconds(value)), text) << value;
}

TEST(TaskRunnerHelpersTest, ProjectNamesLoseTheParameterSeparator) {
  EXPECT_EQ(Utf8(ItemProjectName(u"/v/holiday.mp4")), "holiday.zyl");
  EXPECT_EQ(Utf8(ItemProjectName(u"/v/a|b|c.mov")), "a_b_c.zyl");
  EXPECT_EQ(Utf8(ItemProjectName(u"/v/no extension")), "no extension.zyl");
}

class LockProbeTest : public TestFolder {};

TEST_F(LockProbeTest, ProbeSeesOtherHoldersAndNeverChangesTheFile) {
  const std::string path = Native("TaskEdit").string();
  EXPECT_FALSE(FileLockHeldElsewhere(Path("TaskEdit")));
  EXPECT_FALSE(std::filesystem::exists(path)) << "the probe made the file";

  MakeFile("TaskEdit", "test");
  EXPECT_FALSE(FileLockHeldElsewhere(Path("TaskEdit")));
  const int holder = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
  EXPECT_TRUE(FileLockHeldElsewhere(Path("TaskEdit")));
  EXPECT_EQ(ReadFile("TaskEdit"), "test") << "the probe truncated the file";
  ::close(holder);
  // The probe gave its own lock back at once.
  const int next = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  EXPECT_EQ(::flock(next, LOCK_EX | LOCK_NB), 0);
  ::close(next);
}

// The panel with its desktop hand-overs and message box recorded.
class TTestTaskPanel : public TFrameTaskPanel {
public:
  using TFrameTaskPanel::TFrameTaskPanel;
  std::vector<std::string> Errors;
  std::vector<std::string> Revealed;

protected:
  void ShowOutputError(const UString& title) override { Errors.push_back(Utf8(title)); }
  void RevealOutput(const UString& path) override { Revealed.push_back(Utf8(path)); }
};

constexpr char16_t kGuid[] = u"{E0000000-0000-0000-0000-000000000001}";

class TaskPanelTest : public TestFolder {
protected:
  void SetUp() override {
    TestFolder::SetUp();
    TRef<TIniFile> english = IniLoadFileObject(AppResourcesFolder() + u"/English.ini");
    ASSERT_TRUE(english);
    SetCurrentLanguageDocument(english);
    fPreviousTranslator = InstallTranslator(TTranslateProc::Of<&LanguageTranslator>());
    owner = CreateFormServicesThemed(0, kWindowKindDefault, false);
    ASSERT_TRUE(owner);
    owner->SetFreeOnClose(false);
    owner->SetBounds({100, 100}, {900, 700});
    owner->Show();
    panel = new TTestTaskPanel(owner->RootControl()->NewChildFrame());
    TRefObject::DropReference(panel);
    panel->SetBoundsRect(TRect{0, 0, 800, 600});
  }
  void TearDown() override {
    panel = nullptr;
    owner.Reset();
    platform.App->Pump();
    InstallTranslator(fPreviousTranslator);
    SetCurrentLanguageDocument(nullptr);
    TestFolder::TearDown();
  }

  // A task of one file whose first item has the state, the output named.
  TRef<TTaskData> Task(const std::string& output, const std::string& state, const std::string& extra = {}) {
    std::filesystem::create_directories(Native("TaksList/" + Utf8(kGuid)));
    MakeFile("TaksList/" + Utf8(kGuid) + "/TaskData",
             "PresetMode=1\r\nitem1=/v/a.mp4\r\noutput1=" + output + "\r\n" + extra + "[file1]\r\nState=" + state +
                 "\r\n");
    return MakeRef<TTaskData>(kGuid, Path("TaksList"), Path("resources"));
  }
  bool Shown(tasklist::TTaskButton button) const { return panel->Button(button)->IsEnabled(); }

  TFakePlatform platform;
  TSoftwareSurfaces surfaces;
  TRef<TFormServices> owner;
  TTestTaskPanel* panel = nullptr;  // the root's child list holds it

private:
  TTranslateProc fPreviousTranslator;
};

TEST_F(TaskPanelTest, FinishedTaskShowsItsResultAndFigures) {
  MakeFile("out.mp4", "video");
  TRef<TTaskData> task = Task(Utf8(Path("out.mp4")), "1",
                              "FPS=25\r\nTimeElapsed=65007\r\n");
  panel->SetShownTask(task.Get());
  EXPECT_TRUE(Shown(tasklist::tb_Play));
  EXPECT_TRUE(Shown(tasklist::tb_ShowInFolder));
  EXPECT_FALSE(Shown(tasklist::tb_Stop));
  EXPECT_FALSE(Shown(tasklist::tb_Pause));
  EXPECT_TRUE(panel->Button(tasklist::tb_Start)->IsVisible());
  EXPECT_FALSE(panel->ContentPanel()->IsEnabled());
  EXPECT_TRUE(panel->OutputCaption()->IsEnabled());
  EXPECT_EQ(Utf8(panel->OutputCaption()->Text()), Utf8(Path("out.mp4")));
  EXPECT_EQ(Utf8(panel->TimeElapsedCaption()->Text()), "Elapsed: 01:05.007");
  EXPECT_EQ(Utf8(panel->FpsCaption()->Text()), "25.00 FPS");
  EXPECT_TRUE(panel->ActiveGuid().empty()) << "a finished task is not started";

  // Without figures both read as unknown.
  TRef<TTaskData> bare = Task(Utf8(Path("out.mp4")), "1");
  panel->SetShownTask(bare.Get());
  EXPECT_EQ(Utf8(panel->TimeElapsedCaption()->Text()), "Elapsed: Unknown");
  EXPECT_EQ(Utf8(panel->FpsCaption()->Text()), "Unknown");
}

TEST_F(TaskPanelTest, SkippedTaskShowsTheReasonAndOffersStartOnly) {
  TRef<TTaskData> task = Task("/o/x.mp4", "2\r\nError=Output folder not found: /o");
  panel->SetShownTask(task.Get());
  EXPECT_TRUE(panel->ReasonCaption()->IsEnabled());
  EXPECT_EQ(Utf8(panel->ReasonCaption()->Text()), "Output folder not found: /o");
  EXPECT_FALSE(panel->OutputCaption()->IsEnabled());
  EXPECT_FALSE(Shown(tasklist::tb_Play));
  EXPECT_FALSE(Shown(tasklist::tb_ShowInFolder));
  EXPECT_TRUE(panel->Button(tasklist::tb_Start)->IsVisible());
}

TEST_F(TaskPanelTest, PlayHandsTheOutputToXdgOpenAsOneArgument) {
  // A quote in the name once made the part before it a program to run.
  const std::string output = Utf8(Path("a\"b.mp4"));
  MakeFile("a\"b.mp4", "video");
  TRef<TTaskData> task = Task(output, "1");
  panel->SetShownTask(task.Get());
  TRecordingSpawner spawner;
  panel->PlayClicked();
  ASSERT_EQ(spawner.Started.size(), 1u);
  EXPECT_EQ(spawner.Started[0].Executable, "xdg-open");
  EXPECT_EQ(spawner.Started[0].Arguments, std::vector<std::string>{output});
  panel->ShowInFolderClicked();
  EXPECT_EQ(panel->Revealed, std::vector<std::string>{output});
  EXPECT_TRUE(panel->Errors.empty());
}

TEST_F(TaskPanelTest, MissingOutputGivesTheMessageInsteadOfStarting) {
  TRef<TTaskData> task = Task(Utf8(Path("gone.mp4")), "1");
  panel->SetShownTask(task.Get());
  TRecordingSpawner spawner;
  panel->PlayClicked();
  panel->ShowInFolderClicked();
  EXPECT_TRUE(spawner.Started.empty());
  EXPECT_TRUE(panel->Revealed.empty());
  EXPECT_EQ(panel->Errors, (std::vector<std::string>{"Play", "Show in File Manager"}));
}

TEST_F(TaskPanelTest, StartAndStopWithoutTaskOrEncoderDoNothing) {
  panel->StartClicked();
  panel->StopClicked();
  EXPECT_TRUE(panel->ActiveGuid().empty());
  EXPECT_EQ(panel->Encoder(), nullptr);
  EXPECT_FALSE(panel->IsPaused());

  panel->PauseClicked();
  EXPECT_TRUE(panel->IsPaused());
  EXPECT_EQ(Utf8(panel->Button(tasklist::tb_Pause)->GetCaption()->Text()), "Resume");
  panel->PauseClicked();
  EXPECT_EQ(Utf8(panel->Button(tasklist::tb_Pause)->GetCaption()->Text()), "Paused");
}

}  // namespace
}  // namespace tamrel
