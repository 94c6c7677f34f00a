// The task panel on the fake platform with tasks written into a test
// folder: what it shows for each task state, Play and Show in Folder with
// the recording spawner, and the small helpers of the runner.
#include "app/tasks/VCTaskFrame.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/data/vcProgramData.h"
#include "app/tasks/vcPartialOutputs.h"
#include "app/tasks/vcTaskData.h"
#include "app/tasks/vcTaskList.h"
#include "controls/media/kxFrameMediaControls.h"
#include "controls/progress/kxSmallProgress.h"
#include "controls/standard/kxStdFrameControls.h"
#include "tests/controls/standard/StdControlsTestKit.h"
#include "encoder/job/ZylEncoder.h"
#include "encoder/render/RenderMonitor.h"
#include "media/ffmpeg/FFMpegVideo.h"
#include "media/video/kxVideoSource.h"
#include "engine/show/kxPlayAnimator.h"
#include "core/time/kxClock.h"
#include "core/files/kpFileUtils.h"
#include "core/files/linuxFolders.h"
#include "core/text/kxUTF8.h"
#include "formats/local/kxLanguageTexts.h"
#include "formats/local/kxLocal.h"
#include "formats/objtext/kxIni.h"
#include "formats/services/ProgData.h"
#include "tests/app/encoder/StandInEncoderJob.h"
#include "tests/app/LayoutCases.h"
#include "tests/app/LayoutFaults.h"
#include "tests/app/tasks/TaskListProcess.h"
#include "tests/app/panels/OffscreenGpuSurfaces.h"
#include "tests/core/TestFolder.h"
#include "tests/kits/media/MediaFixtures.h"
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

TEST(TaskRunnerHelpersTest, ProjectNamesKeepTheSourcesNameWhileItFits) {
  EXPECT_EQ(Utf8(ItemProjectName(u"/v/holiday.mp4")), "holiday.zyl");
  EXPECT_EQ(Utf8(ItemProjectName(u"/v/a|b?c%d.mov")), "a|b?c%d.zyl");
  EXPECT_EQ(Utf8(ItemProjectName(u"/v/no extension")), "no extension.zyl");
  // 252 bytes and ".ts" fill a file name; with ".zyl" they would not fit.
  EXPECT_EQ(Utf8(ItemProjectName(u"/v/" + UString(252, u'n') + u".ts")), "project.zyl");
}

// Freed memory goes back once a second for a few seconds after an encoder
// went, not once: the job's threads and the preview free theirs late, and a
// list left waiting would keep all that.
TEST(TaskTrimScheduleTest, RoundsFollowEachSecondUntilTheLastAndRestartOnRelease) {
  using tasklist::TTrimSchedule;
  constexpr int64_t second = TTrimSchedule::kIntervalMs;
  TTrimSchedule trims;
  EXPECT_FALSE(trims.Pending());
  EXPECT_FALSE(trims.Due(0));

  trims.Start(10'000);
  int32_t rounds = 0;
  int64_t lastRound = 0;
  for (int64_t now = 10'000; now <= 10'000 + 10 * second; now += 100) {
    if (!trims.Due(now)) continue;
    EXPECT_GE(now - (rounds == 0 ? 10'000 : lastRound), second) << "round " << rounds;
    lastRound = now;
    ++rounds;
  }
  EXPECT_EQ(rounds, TTrimSchedule::kRounds);
  EXPECT_GE(lastRound - 10'000, (TTrimSchedule::kRounds) * second);
  EXPECT_FALSE(trims.Pending());

  // A release during the rounds starts them anew: the next encoder's
  // threads settle from then on.
  trims.Start(0);
  EXPECT_TRUE(trims.Due(second));
  trims.Start(second + 500);
  EXPECT_FALSE(trims.Due(2 * second));
  for (int32_t round = 0; round < TTrimSchedule::kRounds; ++round)
    EXPECT_TRUE(trims.Due((round + 2) * second + 500)) << round;
  EXPECT_FALSE(trims.Due(100 * second));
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

TEST_F(LockProbeTest, ProbingNeverMakesATakerFail) {
  // A converter takes "TaskEdit" while the task list probes it over and
  // over: every attempt of the taker must succeed.
  MakeFile("TaskEdit", "test");
  const std::string path = Native("TaskEdit").string();
  std::atomic<bool> probing{true};
  std::thread prober([&] {
    while (probing) FileLockHeldElsewhere(Path("TaskEdit"));
  });
  int failures = 0;
  int lastError = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  while (std::chrono::steady_clock::now() < end) {
    const int taker = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(taker, 0);
    if (::flock(taker, LOCK_EX | LOCK_NB) != 0) {
      ++failures;
      lastError = errno;
    }
    // Given back before the close: some file systems (FUSE among them)
    // release a lock left to the close only after close returns, and the
    // next round would then meet the taker's own last lock.
    ::flock(taker, LOCK_UN);
    ::close(taker);
  }
  probing = false;
  prober.join();
  EXPECT_EQ(failures, 0) << std::strerror(lastError);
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
  EXPECT_EQ(Utf8(panel->Button(tasklist::tb_Pause)->GetCaption()->Text()), "Pause") << "it reads as its command";
}

// The result view over the real show engine on an off-screen GL device.
class TaskPanelPreviewTest : public TaskPanelTest {
protected:
  void SetUp() override {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // The animator ticks from the (fake) timers instead of its own loop.
    fUseTimer = std::exchange(TPlayAnimator::UseTimer, true);
    TaskPanelTest::SetUp();
    ASSERT_TRUE(gpu.Device) << "no off-screen GL device";
  }
  void TearDown() override {
    TaskPanelTest::TearDown();
    ReleasePendingHandlers();
    TPlayAnimator::UseTimer = fUseTimer;
  }
  static std::string PreviewedFile(TVCViewerPanel* viewer) {
    TIniList* slide = IniFindSection(viewer->SingleFileDocument(), u"Slide1");
    TIniObject* video = IniFindObject(IniFindObject(slide, u"Container"), u"MainVideo");
    return video ? Utf8(IniReadString(video, u"FileName", UString())) : std::string();
  }

  TOffscreenGpuSurfaces gpu{900, 700};

private:
  bool fUseTimer = false;
};

TEST_F(TaskPanelPreviewTest, FinishedOutputIsPreviewedStoppedAndOtherStatesStopAndHideIt) {
  std::vector<std::string> args = TestPattern(176, 144, 2);
  for (const char* option : {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"}) args.push_back(option);
  const std::string clip = MediaFixture("task-preview-176x144-2s.mp4", args);
  ASSERT_FALSE(clip.empty());
  TVCViewerPanel* viewer = panel->ResultViewer();
  ASSERT_NE(viewer, nullptr);

  TRef<TTaskData> finished = Task(clip, "1");
  panel->SetShownTask(finished.Get());
  // Made on the window's next tick, not while the view changes.
  EXPECT_FALSE(viewer->Loaded());
  panel->FrameTick();
  EXPECT_TRUE(viewer->IsEnabled());
  EXPECT_TRUE(viewer->Loaded());
  EXPECT_TRUE(viewer->IsStopped());
  EXPECT_EQ(PreviewedFile(viewer), clip);
  EXPECT_FALSE(panel->ReasonCaption()->IsEnabled());
  EXPECT_LE(viewer->GetBounds().Bottom, panel->OutputCaption()->GetBounds().Top);

  // A playing preview stops when the view is renewed or the task leaves
  // the finished state.
  viewer->Stop(false);
  panel->SetShownTask(finished.Get());
  EXPECT_TRUE(viewer->IsStopped());
  viewer->Stop(false);
  TRef<TTaskData> skipped = Task(clip, "2");
  panel->SetShownTask(skipped.Get());
  EXPECT_TRUE(viewer->IsStopped());
  EXPECT_FALSE(viewer->IsEnabled());

  // An output the viewer cannot read is not previewed, and the panel says
  // why above the output's path.
  MakeFile("text.mp4", "not a video");
  TRef<TTaskData> unreadable = Task(Utf8(Path("text.mp4")), "1");
  panel->SetShownTask(unreadable.Get());
  EXPECT_FALSE(viewer->IsEnabled()) << "the previous output must not show";
  panel->FrameTick();
  EXPECT_FALSE(viewer->IsEnabled());
  EXPECT_TRUE(panel->ReasonCaption()->IsEnabled());
  EXPECT_EQ(Utf8(panel->ReasonCaption()->Text()), "The output cannot be previewed: its video could not be read");
  EXPECT_EQ(Utf8(panel->OutputCaption()->Text()), Utf8(Path("text.mp4")));
  EXPECT_LE(panel->ReasonCaption()->GetBounds().Bottom, panel->OutputCaption()->GetBounds().Top);

  // A missing output: nothing to preview (Play and Show in Folder say so).
  TRef<TTaskData> missing = Task(Utf8(Path("gone.mp4")), "1");
  panel->SetShownTask(missing.Get());
  panel->FrameTick();
  EXPECT_FALSE(viewer->IsEnabled());
  EXPECT_FALSE(panel->ReasonCaption()->IsEnabled());
}

// A real job that counts the jobs alive: a test waits for the retired ones
// to be let go, and with them their threads and files.
class TCountedJob : public TZylEncoder {
public:
  static inline std::atomic<int32_t> Alive{0};
  TCountedJob() { ++Alive; }
  void Cleanup() override {
    TZylEncoder::Cleanup();
    --Alive;
  }
};

// The runner with encoders whose jobs are stand-ins: the clicks and the
// encoder's reports drive the items' states.
class TStandInEncoder : public TZylFrameEncoder {
public:
  using TZylFrameEncoder::TZylFrameEncoder;
  TStandInJob* Job = nullptr;
  int32_t Answer = 0;  // the message box's pressed button
  int32_t Asked = 0;
  // The pipeline's own job (rendering and encoding) for the encoders made
  // next: the window makes its job while it is created.
  static inline bool RealJobs = false;
  // What the stand-in jobs made next answer to Encode2 and FailureText.
  static inline bool JobsStart = true;
  static inline UString JobFailure;

protected:
  TRef<TZylEncoder> NewJob() override {
    if (RealJobs) return MakeRef<TCountedJob>();
    TRef<TStandInJob> job = MakeRef<TStandInJob>();
    job->StartResult = JobsStart;
    job->Failure = JobFailure;
    Job = job.Get();
    return TRef<TZylEncoder>::Share(job.Get());
  }
  int32_t Ask(const UString&, const UString&, const std::vector<UString>&) override {
    ++Asked;
    return Answer;
  }
  void PreventSleep(bool) override {}
};

class TRunnerPanel : public TTestTaskPanel {
public:
  using TTestTaskPanel::TTestTaskPanel;
  std::vector<TStandInEncoder*> Encoders;
  TStandInEncoder* Last() { return Encoders.empty() ? nullptr : Encoders.back(); }
  bool NoEncoder = false;  // making one raises, as out of descriptors

protected:
  TRef<TZylFrameEncoder> NewEncoder(TFrameControl* host) override {
    if (NoEncoder) throw std::runtime_error("Too many open files");
    TRef<TStandInEncoder> encoder = TFormComponent::Create<TStandInEncoder>(host, false, true, false);
    Encoders.push_back(encoder.Get());
    return encoder;
  }
};

class TaskRunnerTest : public TaskPanelTest {
protected:
  void SetUp() override {
    TaskPanelTest::SetUp();
    // The encoders ask the program's provider for their folders: the
    // converter's own, as in the program.
    FinalizeProgData();
    InitializeVCTaskFrame();
    owner->RootControl()->RemoveChildAt(panel->IndexInParent());
    runner = new TRunnerPanel(owner->RootControl()->NewChildFrame());
    TRefObject::DropReference(runner);
    panel = runner;
    runner->SetBoundsRect(TRect{0, 0, 800, 600});
    runner->OnFindTask = tasklist::TFindTaskProc::Bind<&TaskRunnerTest::Find>(this);
    runner->OnTaskFinished = tasklist::TTaskFinishedProc::Bind<&TaskRunnerTest::Finished>(this);
  }
  void TearDown() override {
    TStandInEncoder::RealJobs = false;
    TStandInEncoder::JobsStart = true;
    TStandInEncoder::JobFailure.clear();
    runner = nullptr;
    task.Reset();
    TaskPanelTest::TearDown();
    FinalizeVCTaskFrame();
    FinalizeProgData();
  }

  // A waiting task of clips of the length (two unless told), one output each.
  // The clip has 24 frames a second, so that the job at 25 draws its frames
  // and takes long enough to be paused and stopped (a clip at the output's
  // own size and rate passes through in a blink).
  void WriteClipTask(int seconds = 1, int items = 2, UString taskListFolder = UString()) {
    std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc2=size=176x144:rate=24", "-frames:v",
                                     std::to_string(seconds * 24)};
    for (const char* option : {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"}) args.push_back(option);
    clip = MediaFixture("runner-176x144-24fps-" + std::to_string(seconds) + "s-whole.mp4", args);
    ASSERT_FALSE(clip.empty());
    WriteTaskOf(clip, seconds, items, taskListFolder);
  }
  // A 4 s clip with sound at the output's size and rate (it passes through
  // without drawing), copied under the name into the test's folder: a file
  // no earlier test read.
  std::string PlainClipAs(const std::string& name) {
    std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25:duration=4"};
    for (const std::string& option : SineTone(4)) args.push_back(option);
    for (const char* option : {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac",
                               "-shortest"})
      args.push_back(option);
    const std::string made = MediaFixture("runner-320x180-25fps-4s-tone.mp4", args);
    if (made.empty()) return made;
    std::filesystem::copy_file(made, Native(name), std::filesystem::copy_options::overwrite_existing);
    return Native(name).string();
  }
  // A waiting task of items of the source, one output each; read as the
  // list reads it (the sources' durations too, unless told).
  void WriteTaskOf(const std::string& source, int seconds, int items, UString taskListFolder = UString(),
                   bool readDurations = true) {
    if (taskListFolder.empty()) taskListFolder = Path("TaksList");
    tasklist::TTaskDocument document{.Guid = kGuid, .PresetName = u"Main", .PresetMode = tasklist::tpm_OutputPerFile,
                                     .GlobalAspect = u"Auto",
                                     .Params = u"/p/x.zyl|0|/o/x.mp4|||||||320|180|aac|libx264|1000|25|1|128|44100|0|0|||t"};
    for (int i = 0; i < items; ++i) {
      document.Items.push_back({FromFileSystemName(source), nullptr});
      document.Outputs.push_back(Path(std::string(1, static_cast<char>('a' + i)) + ".mp4"));
      document.Times.push_back(seconds * 1000);
    }
    ASSERT_TRUE(tasklist::WriteTaskDocument(taskListFolder, document));
    task = MakeRef<TTaskData>(kGuid, taskListFolder, PlatformProgramFolders().Resources, readDurations);
  }
  // Lets the encoder see its job's state, as its frame tick does.
  void TickEncoder() {
    platform.Clock.Advance(kEmbeddedEncoderTickMs);
    if (TZylFrameEncoder* encoder = runner->Encoder()) encoder->FrameTick();
    runner->FrameTick();
  }
  TTaskData* Find(const UString& guid) { return task && task->Guid() == guid ? task.Get() : nullptr; }
  void Finished(TFrameTaskPanel*, TTaskData* finished) { finishedTasks.push_back(finished ? Utf8(finished->Guid()) : ""); }
  std::string Saved(const std::string& key) const {
    return TaskValue(key);
  }
  std::string TaskValue(const std::string& key) const {
    TRef<TIniFile> document = IniLoadFileObject(Path("TaksList/" + Utf8(kGuid) + "/TaskData"));
    const size_t slash = key.find('/');
    return Utf8(slash == std::string::npos
                    ? IniReadString(document.Get(), Utf8ToUtf16(key), UString())
                    : IniReadSectionString(document.Get(), Utf8ToUtf16(key.substr(0, slash)),
                                           Utf8ToUtf16(key.substr(slash + 1)), UString()));
  }

  // Ticks in real time, as the window's frames would, until done or the limit.
  bool TickUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(180)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    do {
      TickEncoder();
      platform.App->Pump();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < end);
    return false;
  }
  double Progress() {
    TZylEncoder* job = runner->Encoder() ? runner->Encoder()->Job() : nullptr;
    return job ? job->GetProgress() : -1;
  }

  TRunnerPanel* runner = nullptr;
  std::string clip;
  TRef<TTaskData> task;
  std::vector<std::string> finishedTasks;
};

TEST_F(TaskRunnerTest, ItemsRunOneAfterAnotherAndTheTaskRecordsItsFigures) {
  WriteClipTask();
  runner->SetShownTask(task.Get());
  ASSERT_NE(runner->Last(), nullptr) << "a shown waiting task starts while idle";
  EXPECT_EQ(Utf8(runner->ActiveGuid()), Utf8(kGuid));
  EXPECT_TRUE(Shown(tasklist::tb_Stop));
  EXPECT_TRUE(Shown(tasklist::tb_Pause));
  EXPECT_FALSE(runner->Button(tasklist::tb_Start)->IsVisible());
  EXPECT_TRUE(runner->ContentPanel()->IsEnabled());
  EXPECT_EQ(Utf8(runner->Last()->Job->Output), Utf8(Path("a.mp4")));

  runner->Last()->Job->Elapsed = 500;
  runner->Last()->Job->Finish();
  TickEncoder();
  EXPECT_EQ(Saved("file1/State"), "1");
  ASSERT_EQ(runner->Encoders.size(), 2u) << "the second item follows at once";
  EXPECT_EQ(Utf8(runner->Last()->Job->Output), Utf8(Path("b.mp4")));
  EXPECT_TRUE(finishedTasks.empty());

  runner->Last()->Job->Elapsed = 400;
  runner->Last()->Job->Duration = 1000;
  runner->Last()->Job->Finish();
  TickEncoder();
  EXPECT_EQ(Saved("file2/State"), "1");
  EXPECT_EQ(finishedTasks, std::vector<std::string>{Utf8(kGuid)});
  EXPECT_TRUE(runner->ActiveGuid().empty());
  EXPECT_EQ(runner->Encoder(), nullptr);
  // One second of 25 frames in 400 ms.
  EXPECT_EQ(Saved("TimeElapsed"), "400");
  EXPECT_EQ(Saved("FPS"), "62.5");
  EXPECT_TRUE(Shown(tasklist::tb_Play));
  EXPECT_FALSE(runner->ContentPanel()->IsEnabled());
}

// The embedded encoder's polls paint only what they changed: a poll that
// finds the same progress and the same second paints nothing, one that
// moves the bar by a pixel paints the bar alone, and a new second paints
// the changed time captions.
TEST_F(TaskRunnerTest, APollPaintsOnlyWhatItChanged) {
  WriteClipTask();
  runner->SetShownTask(task.Get());
  TServiceForm* form = ServicesForm(owner.Get());
  TSoftwareDrawer* drawer = TSoftwareDrawer::Of(form);
  ASSERT_NE(drawer, nullptr);
  TStandInEncoder* encoder = runner->Last();
  ASSERT_NE(encoder, nullptr);
  // A poll as the frame timer runs it: inside a dispatch, whose end paints.
  const auto poll = [&] {
    form->BeginDispatch();
    TickEncoder();
    form->EndDispatch();
  };
  const auto shown = [](TFrameControl* control) {
    TRect area = control->Frame()->PaintRect();
    OffsetRect(area, control->Frame()->Origin().X, control->Frame()->Origin().Y);
    return area;
  };
  encoder->Job->Elapsed = 1500;
  encoder->Job->Progress = 10;
  poll();
  ASSERT_FLOAT_EQ(encoder->ItemBar()->Percent(), 10);

  int32_t frames = drawer->Frames;
  for (int i = 0; i < 3; ++i) poll();
  EXPECT_EQ(drawer->Frames, frames) << "a poll without a change painted";

  // 200 pixels: half a percent is one pixel more fill.
  encoder->Job->Progress = 10.5;
  poll();
  ASSERT_EQ(drawer->Frames, frames + 1);
  EXPECT_EQ(DrawerRectText(drawer->LastPresented), DrawerRectText(shown(encoder->ItemBar())));

  frames = drawer->Frames;
  encoder->Job->Elapsed = 2600;
  poll();
  ASSERT_EQ(Utf8(encoder->TimeElapsedCaption()->Text()), "Elapsed: 00:00:02");
  ASSERT_EQ(drawer->Frames, frames + 1);
  TRect common;
  EXPECT_TRUE(IntersectRect(common, drawer->LastPresented, shown(encoder->TimeElapsedCaption())));
}

TEST_F(TaskRunnerTest, PauseHoldsTheJobAndStopAnsweredTerminateSkipsTheTask) {
  WriteClipTask();
  runner->SetShownTask(task.Get());
  TStandInEncoder* encoder = runner->Last();
  ASSERT_NE(encoder, nullptr);
  encoder->Job->Progress = 20;

  runner->Button(tasklist::tb_Pause)->Click();
  EXPECT_TRUE(encoder->Job->Paused);
  EXPECT_TRUE(runner->Button(tasklist::tb_Start)->IsVisible()) << "Start resumes a paused runner";
  runner->Button(tasklist::tb_Pause)->Click();
  EXPECT_FALSE(encoder->Job->Paused);

  // Continue changes nothing.
  encoder->Answer = 1;
  runner->Button(tasklist::tb_Stop)->Click();
  EXPECT_EQ(encoder->Asked, 1);
  EXPECT_EQ(runner->Encoder(), encoder);
  EXPECT_EQ(Saved("file1/State"), "");

  encoder->Answer = 0;
  runner->Button(tasklist::tb_Stop)->Click();
  EXPECT_EQ(Saved("file1/State"), "2");
  EXPECT_EQ(Saved("file1/Error"), "Cancelled");
  EXPECT_EQ(Saved("file2/State"), "") << "the rest of a skipped task is not run";
  EXPECT_EQ(finishedTasks, std::vector<std::string>{Utf8(kGuid)});
  EXPECT_TRUE(runner->ActiveGuid().empty());
  EXPECT_EQ(runner->Encoders.size(), 1u);
  EXPECT_EQ(Utf8(runner->ReasonCaption()->Text()), "Cancelled");
  // The retired encoder goes on the next tick, and nothing calls back.
  TickEncoder();
  EXPECT_EQ(finishedTasks.size(), 1u);

  // Start runs the task again from its first item.
  runner->Button(tasklist::tb_Start)->Click();
  ASSERT_EQ(runner->Encoders.size(), 2u);
  EXPECT_EQ(Saved("file1/State"), "0");
  EXPECT_EQ(Saved("file1/Error"), "");
  EXPECT_EQ(Utf8(runner->Last()->Job->Output), Utf8(Path("a.mp4")));
}

// The reason kept for a stopped item is the text the user saw, in the
// user's language.
TEST_F(TaskRunnerTest, AStoppedItemKeepsCancelledInTheUsersLanguage) {
  {
    TScopedLanguage russian(u"Russian");
    WriteClipTask();
    runner->SetShownTask(task.Get());
    TStandInEncoder* encoder = runner->Last();
    ASSERT_NE(encoder, nullptr);
    encoder->Answer = 0;
    runner->Button(tasklist::tb_Stop)->Click();
    EXPECT_EQ(Saved("file1/State"), "2");
    EXPECT_EQ(Saved("file1/Error"), "Отменено");
    EXPECT_EQ(Utf8(runner->ReasonCaption()->Text()), "Отменено");
  }
  ReleaseProgramData();
}

// Start, clicked to resume, goes away while it holds the focus: the keys
// of the running task never press it again.
TEST_F(TaskRunnerTest, AHiddenStartTakesNoKeyAfterAResume) {
  WriteClipTask();
  runner->SetShownTask(task.Get());
  ASSERT_NE(runner->Last(), nullptr);
  runner->Button(tasklist::tb_Pause)->Click();
  TFrameButton* start = runner->Button(tasklist::tb_Start);
  ASSERT_TRUE(start->IsVisible());
  // A click: the focus, then the click.
  start->TakeFocus();
  start->Click();
  ASSERT_FALSE(start->IsVisible());
  EXPECT_FALSE(start->Focused());
  const size_t encoders = runner->Encoders.size();
  TRef<TClickCounter> counter = MakeRef<TClickCounter>();
  counter->Follow(start);
  for (const auto& [kind, key] : {std::pair{kKeyboardDown, kKeyEnter}, std::pair{kKeyboardUp, kKeyEnter},
                                  std::pair{kKeyboardDown, kKeySpace}, std::pair{kKeyboardUp, kKeySpace}}) {
    auto record = KeyRecord(kind, key);
    DeliverKey(runner->GetRoot(), record.Get());
  }
  EXPECT_EQ(counter->Clicks, 0);
  EXPECT_EQ(runner->Encoders.size(), encoders);
}

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(TaskRunnerTest, RealEncoderPausesResumesToAValidOutputAndCancelSkipsTheTask) {
  TStandInEncoder::RealJobs = true;
  WriteClipTask(4);
  const std::string source = FileBytes(clip);
  runner->SetShownTask(task.Get());
  ASSERT_NE(runner->Encoder(), nullptr);

  const TEncoderParams params = runner->Encoder()->Params();
  ASSERT_TRUE(TickUntil([&] { return Progress() > 10; })) << "the first item never passed 10 %";
  runner->Button(tasklist::tb_Pause)->Click();
  TZylEncoder* job = runner->Encoder()->Job();
  ASSERT_NE(job, nullptr);
  EXPECT_TRUE(job->IsPaused());
  // A frame under way may still land, one step of progress, however late a
  // loaded machine lets it; nothing after it. Time passes on purpose, for
  // frames that must not come.
  const double atPause = job->GetProgress();
  const double oneFrame = 99.9 / (4 * 25);  // four seconds at 25 frames a second
  for (int second = 1; second <= 2; ++second) {
    TickUntil([] { return false; }, std::chrono::seconds(1));
    EXPECT_LE(job->GetProgress(), atPause + oneFrame + 1e-9) << "after " << second << " s";
  }
  EXPECT_LT(job->GetProgress(), 100);
  EXPECT_EQ(Saved("file1/State"), "");

  runner->Button(tasklist::tb_Pause)->Click();
  EXPECT_FALSE(job->IsPaused());
  ASSERT_TRUE(TickUntil([&] { return Saved("file1/State") == "1"; })) << "the resumed item never finished";

  // The second item, started as the first ended: Stop answered Terminate
  // skips it and ends the task. It is watched at once: a loaded machine may
  // encode it whole while anything slower than a tick runs meanwhile.
  ASSERT_TRUE(TickUntil([&] { return Progress() > 10; }))
      << "the second item never passed 10 %: progress " << Progress() << ", state \"" << Saved("file2/State")
      << "\", error \"" << Saved("file2/Error") << "\"";
  runner->Last()->Answer = 0;
  runner->Button(tasklist::tb_Stop)->Click();
  EXPECT_EQ(runner->Last()->Asked, 1);
  EXPECT_EQ(Saved("file2/State"), "2");
  EXPECT_EQ(Saved("file2/Error"), "Cancelled");
  EXPECT_EQ(finishedTasks, std::vector<std::string>{Utf8(kGuid)}) << "the window moves on to the next task";
  EXPECT_TRUE(runner->ActiveGuid().empty());
  TickEncoder();
  EXPECT_EQ(FileBytes(clip), source) << "the source changed";

  // The first item's output, read once nothing encodes.
  const tasklist_run::TProbe probe = tasklist_run::ProbeOutput(Native("a.mp4"));
  ASSERT_FALSE(probe.Codecs.empty()) << "no valid output";
  EXPECT_EQ(probe.Codecs.front(), "h264");
  EXPECT_EQ(probe.Width, params.FrameWidth);
  EXPECT_EQ(probe.Height, params.FrameHeight);
  EXPECT_NEAR(probe.Duration, 4.0, 0.04 + 1e-6) << "within one frame of the slide's time";
}

// What the process's descriptors lead to, in order, but for the file shown:
// its preview opens and closes it on threads of its own.
std::vector<std::string> OpenDescriptors(const std::string& shown) {
  std::vector<std::string> targets;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), error);
    if (error || target != shown) targets.push_back(error ? "?" : target.string());
  }
  std::sort(targets.begin(), targets.end());
  return targets;
}

TEST_F(TaskRunnerTest, NothingAnItemOpensStaysOpenPastIt) {
  // A task of one item sets up whatever stays for good (and shows its
  // output); the same task again with four items must end with just as many
  // descriptors open.
  TStandInEncoder::RealJobs = true;
  const auto runToTheEnd = [&](int items) {
    WriteClipTask(1, items);
    runner->SetShownTask(task.Get());
    ASSERT_NE(runner->Encoder(), nullptr);
    ASSERT_TRUE(TickUntil([&] { return task->GetTaskState() == tasklist::ts_Finished; }))
        << "the task of " << items << " never finished";
    // The retired encoders let their jobs go; a job's last reference may be
    // its own thread's, which ends a moment after the job said so. The
    // output's preview is made once they went.
    ASSERT_TRUE(TickUntil([] { return TCountedJob::Alive == 0; }))
        << TCountedJob::Alive << " jobs of the task of " << items << " stay";
    ASSERT_TRUE(TickUntil([&] { return runner->ResultViewer()->Loaded(); }))
        << "the output of the task of " << items << " is never previewed";
  };
  const std::string shown = Native("a.mp4").string();
  runToTheEnd(1);
  // What stays is what two looks in a row agree on.
  std::vector<std::string> afterOne = OpenDescriptors(shown);
  TickUntil(
      [&] {
        const std::vector<std::string> before = std::exchange(afterOne, OpenDescriptors(shown));
        return before == afterOne;
      },
      std::chrono::seconds(60));
  runToTheEnd(4);
  // The preview of the earlier output lets its file go as it closes. The
  // verdict is the look that ended the wait: the players' threads may open a
  // file for a moment at any time, so a second look could catch one.
  std::vector<std::string> afterFour;
  TickUntil(
      [&] {
        afterFour = OpenDescriptors(shown);
        return afterFour == afterOne;
      },
      std::chrono::seconds(60));
  EXPECT_EQ(afterFour, afterOne);
}

// The finished output's player is made only for a window the user sees,
// once the item's encoder went and a trim round gave its memory back: a
// program that quits as its item ends never makes it.
TEST_F(TaskRunnerTest, AFinishedOutputIsPreviewedOnceTheEncoderWentAndOnlyWhileTheWindowIsSeen) {
  WriteClipTask(1, 1);
  std::filesystem::copy_file(clip, Native("a.mp4"));
  TVCViewerPanel* viewer = runner->ResultViewer();
  const auto finishItem = [&] {
    ASSERT_NE(runner->Encoder(), nullptr);
    runner->Last()->Job->Finish();
    TickEncoder();
    ASSERT_EQ(Saved("file1/State"), "1");
    ASSERT_EQ(runner->Encoder(), nullptr);
  };

  runner->SetShownTask(task.Get());
  finishItem();
  EXPECT_FALSE(viewer->Loaded()) << "made while the encoder went";
  platform.Clock.Advance(tasklist::TTrimSchedule::kIntervalMs - 1);
  runner->FrameTick();
  EXPECT_FALSE(viewer->Loaded()) << "made before the first trim round";
  platform.Clock.Advance(1);
  runner->FrameTick();
  EXPECT_TRUE(viewer->Loaded());
  EXPECT_TRUE(viewer->IsEnabled());
  EXPECT_TRUE(viewer->IsStopped());
  // The view renewed keeps the loaded preview shown.
  runner->SetShownTask(task.Get());
  EXPECT_TRUE(viewer->IsEnabled());

  // Run again while the window is minimised: the preview waits for the
  // window to be seen, however long.
  runner->StartClicked();
  EXPECT_FALSE(viewer->IsEnabled()) << "the encode shows";
  owner->SetMinimized(true);
  finishItem();
  platform.Clock.Advance(60 * tasklist::TTrimSchedule::kIntervalMs);
  runner->FrameTick();
  runner->FrameTick();
  EXPECT_FALSE(viewer->IsEnabled());
  owner->SetMinimized(false);
  runner->FrameTick();
  EXPECT_TRUE(viewer->IsEnabled()) << "the window seen again shows the output";
  EXPECT_TRUE(viewer->Loaded());
}

TEST_F(TaskRunnerTest, AnItemWhoseEncoderCannotStartIsSkippedWithTheReason) {
  WriteClipTask();
  runner->NoEncoder = true;
  runner->SetShownTask(task.Get());
  EXPECT_EQ(runner->Encoder(), nullptr);
  EXPECT_EQ(Saved("file1/State"), "2");
  EXPECT_EQ(Saved("file1/Error"), "The encoder could not start: Too many open files");
  EXPECT_EQ(finishedTasks, std::vector<std::string>{Utf8(kGuid)}) << "the list moves on";
  EXPECT_TRUE(runner->ActiveGuid().empty());
  EXPECT_EQ(Utf8(runner->ReasonCaption()->Text()), "The encoder could not start: Too many open files");
}

// A source that is no video says what is wrong with it, in FFmpeg's words
// where it has some, and never blames a setting; a good clip converts.
TEST_F(TaskRunnerTest, AnUnreadableSourceIsSkippedSayingWhatIsWrongWithIt) {
  TStandInEncoder::RealJobs = true;
  WriteClipTask(1, 1);
  const std::string whole = FileBytes(clip);
  ASSERT_GT(whole.size(), 3000u);
  std::string noise(64 * 1024, '\0');
  uint32_t seed = 12345;
  for (char& byte : noise) byte = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
  MakeFile("noise.mp4", noise + whole);
  // The clip's index comes after its frames: the first bytes have none.
  MakeFile("cut.mp4", whole.substr(0, 3000));
  MakeFile("notes.mp4", "These are notes, not a video.\n");
  MakeFile("empty.mp4", "");
  struct TCase {
    std::string Source;
    const char* State;
    const char* Reason;
  } cases[] = {
      {Native("noise.mp4").string(), "2", "Cannot read the file: moov atom not found"},
      {Native("cut.mp4").string(), "2", "Cannot read the file: moov atom not found"},
      // Named as a video, it is read as its name says.
      {Native("notes.mp4").string(), "2", "Cannot read the file: moov atom not found"},
      {Native("empty.mp4").string(), "2", "The file is empty"},
      {AacFixture(), "2", "The file has no video"},
      {clip, "1", ""},
  };
  const UString params = task->Params();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Source);
    finishedTasks.clear();
    tasklist::TTaskDocument document{.Guid = kGuid, .PresetName = u"Main", .Params = params,
                                     .Items = {{FromFileSystemName(c.Source), nullptr}}, .Outputs = {Path("a.mp4")},
                                     .Times = {1000}};
    ASSERT_TRUE(tasklist::WriteTaskDocument(Path("TaksList"), document));
    task = MakeRef<TTaskData>(kGuid, Path("TaksList"), PlatformProgramFolders().Resources);
    runner->SetShownTask(task.Get());
    ASSERT_TRUE(TickUntil([&] { return !finishedTasks.empty() || Saved("file1/State") == "1"; }));
    EXPECT_EQ(Saved("file1/State"), c.State);
    EXPECT_EQ(Saved("file1/Error"), c.Reason);
    TickUntil([&] { return runner->Encoder() == nullptr; }, std::chrono::seconds(10));
  }
  EXPECT_GT(std::filesystem::file_size(Native("a.mp4")), 0u);
}

// The item's checks open its source as the encode decodes it and hand it to
// the encode, which opens it no more: once from the checks to the encode.
TEST_F(TaskRunnerTest, AnItemsSourceIsOpenedOnceFromItsChecksToItsEncode) {
  TStandInEncoder::RealJobs = true;
  const std::string source = PlainClipAs("opened-once.mp4");
  ASSERT_FALSE(source.empty());
  // Read without the durations (as the early start reads it): nothing has
  // opened the source yet.
  WriteTaskOf(source, 4, 1, UString(), false);
  const int64_t before = VideoOpenCount();
  runner->SetShownTask(task.Get());
  TZylEncoder* job = runner->Encoder() ? runner->Encoder()->Job() : nullptr;
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(VideoOpenCount() - before, 1);
  EXPECT_EQ(job->RenderMonitor()->Transform(), nullptr) << "the clip passes through";
  ASSERT_TRUE(TickUntil([&] { return !Saved("file1/State").empty(); }));
  EXPECT_EQ(Saved("file1/State"), "1");
  EXPECT_EQ(Saved("file1/Error"), "");
  EXPECT_EQ(tasklist_run::ProbeOutput(Native("a.mp4")).Codecs, (std::vector<std::string>{"h264", "aac"}));
}

TEST_F(TaskRunnerTest, ATaskStartingBesideAFinishedOneIsShownWithItsOwnButtons) {
  const std::string finishedGuid = "{E0000000-0000-0000-0000-000000000002}";
  MakeFile("done.mp4", "video");
  std::filesystem::create_directories(Native("TaksList/" + finishedGuid));
  MakeFile("TaksList/" + finishedGuid + "/TaskData",
           "PresetMode=1\r\nitem1=/v/a.mp4\r\noutput1=" + Utf8(Path("done.mp4")) + "\r\n[file1]\r\nState=1\r\n");
  TRef<TTaskData> finished = MakeRef<TTaskData>(Utf8ToUtf16(finishedGuid), Path("TaksList"), Path("resources"));
  runner->SetShownTask(finished.Get());
  ASSERT_TRUE(Shown(tasklist::tb_Play));

  WriteClipTask();
  runner->StartTask(kGuid);
  ASSERT_NE(runner->Encoder(), nullptr);
  EXPECT_EQ(runner->ShownTask(), task.Get());
  EXPECT_TRUE(runner->ContentPanel()->IsEnabled()) << "the encode shows";
  for (tasklist::TTaskButton idle : {tasklist::tb_Play, tasklist::tb_ShowInFolder})
    EXPECT_FALSE(Shown(idle)) << int(idle);
  EXPECT_FALSE(runner->Button(tasklist::tb_Start)->IsVisible());
  EXPECT_TRUE(Shown(tasklist::tb_Stop));
}

TEST_F(TaskRunnerTest, PausedRunnerTakesUpATaskButStartsNoEncoder) {
  WriteClipTask();
  runner->SetPaused(true);
  runner->SetShownTask(task.Get());
  EXPECT_EQ(Utf8(runner->ActiveGuid()), Utf8(kGuid));
  EXPECT_EQ(runner->Encoder(), nullptr);
  runner->StopClicked();  // no encoder: nothing happens
  EXPECT_EQ(Saved("file1/State"), "");
  runner->StartClicked();
  EXPECT_FALSE(runner->IsPaused());
  EXPECT_NE(runner->Encoder(), nullptr);
}

// ---- The early start: the first item opens before the window is made ----

// A stand-in whose opening waits until the test lets it go, noting the
// thread it runs on. Never for good: a start that waited for the opening
// makes the test fail instead of hang.
class TLatchedJob : public TStandInJob {
public:
  bool Encode2(const UString& project, const UString& output, const TEncoderParams& params) override {
    OpeningThread = std::this_thread::get_id();
    Entered = true;
    WaitUntil([this] { return Released.load(); }, std::chrono::seconds(5), std::chrono::milliseconds(1));
    const bool started = TStandInJob::Encode2(project, output, params);
    Returned = true;
    return started;
  }
  bool WaitEntered() {
    return WaitUntil([this] { return Entered.load(); }, std::chrono::seconds(10), std::chrono::milliseconds(1));
  }

  std::atomic<bool> Entered{false};
  std::atomic<bool> Released{false};
  std::atomic<bool> Returned{false};
  std::thread::id OpeningThread;
};

// Holds the opening of one source, on whichever thread opens it, until the
// test lets it go, as a slow disk would. Never for good, as above.
class TSourceOpeningHold {
public:
  explicit TSourceOpeningHold(UString fileName) : fFileName(std::move(fileName)) {
    fNext = InstallHook(FrameSourceFactory, TFrameSourceFactory::Bind<&TSourceOpeningHold::Open>(this));
  }
  ~TSourceOpeningHold() { FrameSourceFactory = fNext; }
  TSourceOpeningHold(const TSourceOpeningHold&) = delete;
  TSourceOpeningHold& operator=(const TSourceOpeningHold&) = delete;

  bool WaitEntered() {
    return WaitUntil([this] { return Entered.load(); }, std::chrono::seconds(10), std::chrono::milliseconds(1));
  }

  std::atomic<bool> Entered{false};
  std::atomic<bool> Released{false};

private:
  TRef<TFrameSource> Open(TStream* stream, bool ownsStream, const UString& fileName, const TVideoExtParams& ext) {
    if (fileName == fFileName) {
      Entered = true;
      WaitUntil([this] { return Released.load(); }, std::chrono::seconds(5), std::chrono::milliseconds(1));
    }
    return fNext(stream, ownsStream, fileName, ext);
  }

  UString fFileName;
  TFrameSourceFactory fNext;
};

// A killed encode leaves its hidden partial file beside the output. The
// window removes it with its task, and at start those of recorded outputs
// no listed task names; a partial file of a listed task, or one the list
// never recorded, stays.
TEST_F(TaskRunnerTest, PartialFilesGoWithTheirTaskAndOnlyThoseTheListRecorded) {
  const UString taskList = ProgramData()->GetTaskListFolder();
  std::filesystem::create_directories(Native("out"));
  const auto output = [&](const std::string& name) { return Path("out/" + name); };
  const auto partial = [](const UString& output) { return PartialOutputPath(output); };
  const auto exists = [&](const UString& output) { return PathIsFile(partial(output)); };
  const UString deletedGuid = u"{E0000000-0000-0000-0000-0000000000D1}";
  const UString keptGuid = u"{E0000000-0000-0000-0000-0000000000D2}";
  // Two skipped tasks (nothing starts) that share one output.
  const auto writeTask = [&](const UString& guid, std::vector<UString> outputs) {
    tasklist::TTaskDocument document{.Guid = guid, .PresetName = u"Main", .GlobalAspect = u"Auto"};
    for (const UString& out : outputs) {
      document.Items.push_back({Path("v/clip.mp4"), nullptr});
      document.Times.push_back(1000);
      document.Outputs.push_back(out);
    }
    ASSERT_TRUE(tasklist::WriteTaskDocument(taskList, document));
    TRef<TIniFile> saved = IniLoadFileObject(tasklist::TaskDocumentPath(taskList, guid));
    for (std::size_t n = 1; n <= outputs.size(); ++n)
      IniWriteSectionString(saved.Get(), u"file" + IntegerToText(static_cast<int32_t>(n)), u"State", u"2");
    ASSERT_TRUE(IniSaveToFile(saved.Get(), tasklist::TaskDocumentPath(taskList, guid)));
  };
  writeTask(deletedGuid, {output("deleted.mp4"), output("shared.mp4")});
  writeTask(keptGuid, {output("kept.mp4"), output("shared.mp4")});
  const std::vector<UString> all = {output("deleted.mp4"), output("shared.mp4"), output("kept.mp4"),
                                    output("gone.mp4"), output("stranger.mp4")};
  for (const UString& out : all) std::ofstream(Utf8(partial(out))) << "left by a killed run";
  // Encodes this list started: a task since gone wrote "gone.mp4".
  for (const UString& out : {output("gone.mp4"), output("kept.mp4"), output("shared.mp4")})
    tasklist::NotePartialOutput(taskList, out);

  TRef<TFormServices> window = CreateFormServicesThemed(0, kWindowKindDefault, false);
  ASSERT_TRUE(window);
  window->SetFreeOnClose(false);
  TRef<tasklist::TMainFrame> frame = tasklist::TMainFrame::Create(window->RootControl());
  window->Show();
  platform.App->Pump();
  ASSERT_EQ(frame->TaskList()->RowCount(), 2);
  EXPECT_EQ(frame->TaskPanel()->Encoder(), nullptr);
  EXPECT_FALSE(exists(output("gone.mp4"))) << "recorded, and no listed task names it";
  for (const UString& out : {output("deleted.mp4"), output("shared.mp4"), output("kept.mp4")})
    EXPECT_TRUE(exists(out)) << Utf8(out) << ": its task is listed";
  EXPECT_TRUE(exists(output("stranger.mp4"))) << "never recorded: not the list's to remove";

  TFrameTaskListItem* deleted = nullptr;
  for (int32_t i = 0; i < frame->TaskList()->RowCount(); ++i)
    if (frame->TaskList()->Row(i)->Guid() == deletedGuid) deleted = frame->TaskList()->Row(i);
  ASSERT_NE(deleted, nullptr);
  deleted->DeleteButton()->Click();
  platform.App->Pump();
  EXPECT_FALSE(std::filesystem::exists(Utf8(taskList + deletedGuid)));
  EXPECT_FALSE(exists(output("deleted.mp4"))) << "the deleted task's partial file goes with it";
  EXPECT_TRUE(exists(output("shared.mp4"))) << "the listed task still names that output";
  EXPECT_TRUE(exists(output("kept.mp4")));
  EXPECT_TRUE(exists(output("stranger.mp4")));
  // What the record still holds: the outputs of the listed task.
  TRef<TIniFile> record = IniLoadFileObject(tasklist::PartialOutputsPath(taskList));
  ASSERT_TRUE(record);
  std::vector<std::string> recorded;
  for (int32_t n = 1; const TIniItem* item = IniFindItemNumbered(record.Get(), u"output", n); ++n)
    recorded.push_back(Utf8(IniGetString(item)));
  EXPECT_EQ(recorded, (std::vector<std::string>{Utf8(output("kept.mp4")), Utf8(output("shared.mp4"))}));

  frame.Reset();
  window.Reset();
  platform.App->Pump();
  std::filesystem::remove_all(Utf8(taskList));
  std::filesystem::remove(Utf8(tasklist::PartialOutputsPath(taskList)));
  std::filesystem::remove(Utf8(tasklist::TaskSettingsPath()));
  ReleaseProgramData();
}

class EarlyStartTest : public TaskRunnerTest {
public:
  TRef<TZylEncoder> NewLatchedJob() {
    TRef<TLatchedJob> job = MakeRef<TLatchedJob>();
    job->StartResult = TStandInEncoder::JobsStart;
    job->Failure = TStandInEncoder::JobFailure;
    jobs.push_back(job);
    return TRef<TZylEncoder>::Share(job.Get());
  }

protected:
  void TearDown() override {
    for (TRef<TLatchedJob>& job : jobs) job->Released = true;
    TaskRunnerTest::TearDown();
  }
  TRef<tasklist::TEarlyItemStart> BeginEarly(const UString& taskListFolder) {
    return tasklist::TEarlyItemStart::Begin(taskListFolder, PlatformProgramFolders().Resources,
                                            tasklist::TEncodeJobFactory::Bind<&EarlyStartTest::NewLatchedJob>(this));
  }
  // The running item's job once its opening returned.
  TStandInJob* OpenedJob(TZylFrameEncoder* encoder) {
    return encoder ? dynamic_cast<TStandInJob*>(encoder->Job()) : nullptr;
  }

  std::vector<TRef<TLatchedJob>> jobs;
};

TEST_F(EarlyStartTest, AnItemOpenedEarlyEndsAsOneTheRunnerStartsItself) {
  struct TCase {
    bool early;
    bool opens;
  };
  for (const TCase c : {TCase{true, true}, TCase{true, false}, TCase{false, true}, TCase{false, false}}) {
    SCOPED_TRACE(std::string(c.early ? "early" : "runner's own") + (c.opens ? ", opens" : ", fails"));
    TStandInEncoder::JobsStart = c.opens;
    TStandInEncoder::JobFailure = c.opens ? UString() : UString(u"No space left on device");
    WriteClipTask(1, 1);
    if (c.early) {
      TRef<tasklist::TEarlyItemStart> early = BeginEarly(Path("TaksList"));
      ASSERT_NE(early, nullptr);
      ASSERT_TRUE(jobs.back()->WaitEntered()) << "the opening never began";
      EXPECT_NE(jobs.back()->OpeningThread, std::this_thread::get_id()) << "the opening runs on a thread of its own";
      runner->OfferEarlyStart(std::move(early));
    }
    runner->SetShownTask(task.Get());
    TZylFrameEncoder* encoder = runner->Encoder();
    ASSERT_NE(encoder, nullptr);
    if (c.early) {
      EXPECT_FALSE(jobs.back()->Returned) << "the item started without waiting for the opening";
      EXPECT_TRUE(encoder->Opening()) << "the runner took the opening over";
      TickEncoder();
      EXPECT_EQ(Saved("file1/State"), "") << "nothing ends while the item opens";
      EXPECT_TRUE(Shown(tasklist::tb_Stop));
      jobs.back()->Released = true;
    }
    TStandInJob* job = OpenedJob(encoder);
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(Utf8(job->Output), Utf8(Path("a.mp4")));
    if (c.opens) job->Finish();
    ASSERT_TRUE(TickUntil([&] { return !Saved("file1/State").empty(); }, std::chrono::seconds(10)));
    EXPECT_EQ(Saved("file1/State"), c.opens ? "1" : "2");
    EXPECT_EQ(Saved("file1/Error"), c.opens ? "" : "No space left on device");
    if (!c.opens) {
      EXPECT_EQ(Utf8(runner->ReasonCaption()->Text()), "No space left on device");
    }
    EXPECT_TRUE(runner->ActiveGuid().empty());
  }
}

TRef<TZylEncoder> NewRealJob() { return MakeRef<TCountedJob>(); }

// Begun early, the item opens its source once too: on the opening's thread,
// from its checks to the encode that thread opens, whose sound opens there
// while the encoder thread starts. Paused and stopped at once, the encode
// waits, then ends without an output.
TEST_F(EarlyStartTest, AnEarlyItemsSourceIsOpenedOnceAndItsEncodePausesAndStopsAtOnce) {
  const std::string source = PlainClipAs("opened-once-early.mp4");
  ASSERT_FALSE(source.empty());
  // Read without the durations (as the early start reads it): nothing has
  // opened the source yet.
  WriteTaskOf(source, 4, 1, UString(), false);
  const int64_t before = VideoOpenCount();
  TRef<tasklist::TEarlyItemStart> early = tasklist::TEarlyItemStart::Begin(
      Path("TaksList"), PlatformProgramFolders().Resources, tasklist::TEncodeJobFactory::Of<&NewRealJob>());
  ASSERT_NE(early, nullptr);
  ASSERT_TRUE(early->StartsItem(task.Get(), 0));
  tasklist::TPreparedItem item = early->TakeItem();
  ASSERT_EQ(Utf8(item.Problem), "");
  EXPECT_EQ(item.Clip, nullptr) << "the encode took the source";
  ASSERT_NE(item.Opening, nullptr);
  bool started = false;
  TRef<TZylEncoder> job = item.Opening->TakeJob(started);
  ASSERT_NE(job, nullptr);
  EXPECT_TRUE(started);
  EXPECT_EQ(VideoOpenCount() - before, 1);
  EXPECT_EQ(job->RenderMonitor()->Transform(), nullptr) << "the clip passes through";
  EXPECT_TRUE(job->HasSound());
  job->SetPaused(true);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // a frame under way ends
  const double progress = job->GetProgress();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  if (!job->IsThreadEnded()) {
    EXPECT_EQ(job->GetProgress(), progress) << "paused at its start, the encode waits";
  }
  job->SetPaused(false);
  StopJobAndWait(*job, started);
  EXPECT_TRUE(job->IsThreadEnded());
  // Stopped before its end (as nearly always), it leaves nothing.
  EXPECT_EQ(std::filesystem::exists(Native("a.mp4")), job->IsDone());
  EXPECT_FALSE(std::filesystem::exists(Native(".a.mp4.part")));
}

TEST_F(EarlyStartTest, AnEarlyStartOfAnEarlierDocumentIsStoppedBeforeTheItemStartsAsEver) {
  WriteClipTask(1, 1);
  TRef<tasklist::TEarlyItemStart> early = BeginEarly(Path("TaksList"));
  ASSERT_NE(early, nullptr);
  ASSERT_TRUE(jobs.back()->WaitEntered());
  jobs.back()->Released = true;
  // A converter rewrites the task meanwhile.
  ASSERT_TRUE(tasklist_run::WaitForALaterFileDate(Native("TaksList/" + Utf8(kGuid) + "/TaskData")));
  WriteClipTask(1, 1);
  runner->OfferEarlyStart(std::move(early));
  runner->SetShownTask(task.Get());

  TLatchedJob& stale = *jobs.front();
  EXPECT_EQ(stale.StopCount, 1) << "the early job was stopped";
  EXPECT_FALSE(PathIsFolder(ExtractFolderPart(stale.Project, false))) << "its project went with it";
  ASSERT_NE(runner->Last(), nullptr);
  ASSERT_NE(runner->Last()->Job, nullptr) << "the runner's own job runs the item";
  EXPECT_EQ(Utf8(runner->Last()->Job->Output), Utf8(Path("a.mp4")));
  EXPECT_NE(runner->Last()->Job->Project, stale.Project);
  EXPECT_EQ(jobs.size(), 1u);
}

// The window lets an early start go untaken (its first item is another, or
// none) while the item is still being prepared, its source slow to open:
// the release waits for the preparation and the opening, then stops the job
// and removes the project, so the opening's thread never touches a start
// that is gone.
TEST_F(EarlyStartTest, AnEarlyStartLetGoWhileItsItemIsPreparedOutlivesThePreparation) {
  WriteClipTask(1, 1);
  TSourceOpeningHold hold(FromFileSystemName(clip));
  TRef<tasklist::TEarlyItemStart> early = BeginEarly(Path("TaksList"));
  ASSERT_NE(early, nullptr);
  ASSERT_TRUE(hold.WaitEntered()) << "the preparation never opened the source";
  TLatchedJob& job = *jobs.back();
  job.Released = true;
  // The source opens once the release is under way: a release that does
  // not wait has let the start go by then.
  std::atomic<bool> releasing{false};
  std::jthread slowDisk([&] {
    WaitUntil([&] { return releasing.load(); }, std::chrono::seconds(10), std::chrono::milliseconds(1));
    hold.Released = true;
  });
  runner->OfferEarlyStart(std::move(early));
  releasing = true;
  runner->OfferEarlyStart(nullptr);  // as the window's Init does

  ASSERT_TRUE(job.Returned) << "the release did not wait for the opening";
  EXPECT_EQ(job.StopCount, 1) << "the untaken job was stopped";
  EXPECT_FALSE(job.Project.empty()) << "the item was prepared and opened";
  EXPECT_FALSE(PathIsFolder(ExtractFolderPart(job.Project, false))) << "its project went with it";
}

// The list read the task, the early start opened its item, and a converter
// rewrote the document before the runner took the item over: the item runs
// the document it was prepared from, so its end must not count in the new
// one, which the rescan has brought in by then.
TEST_F(EarlyStartTest, ARewriteBeforeTheRunnerTakesTheItemOverVoidsItsResult) {
  WriteClipTask(1, 1);
  const TRef<TTaskData> read = task;
  TRef<tasklist::TEarlyItemStart> early = BeginEarly(Path("TaksList"));
  ASSERT_NE(early, nullptr);
  ASSERT_TRUE(jobs.back()->WaitEntered());
  ASSERT_TRUE(tasklist_run::WaitForALaterFileDate(Native("TaksList/" + Utf8(kGuid) + "/TaskData")));
  WriteClipTask(1, 1);
  const TRef<TTaskData> rewritten = task;
  task = read;
  runner->OfferEarlyStart(std::move(early));
  runner->SetShownTask(task.Get());
  jobs.back()->Released = true;
  TStandInJob* job = OpenedJob(runner->Encoder());
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(job, jobs.back().Get()) << "the runner took the early item of the document it read";
  task = rewritten;
  job->Finish();
  ASSERT_TRUE(TickUntil([&] { return runner->ActiveGuid().empty(); }, std::chrono::seconds(10)));
  EXPECT_EQ(Saved("file1/State"), "") << "the old encode's end was recorded in the rewritten document";
}

TEST_F(EarlyStartTest, NothingStartsEarlyForATaskTheListWouldNotStart) {
  struct TCase {
    const char* name;
    std::function<void()> write;
  };
  const std::string taskFolder = "TaksList/" + Utf8(kGuid);
  int editLock = -1;
  const TCase cases[] = {
      {"no task", [] {}},
      {"edited by a converter",
       [&] {
         WriteClipTask(1, 1);
         MakeFile(taskFolder + "/TaskEdit", "test");
         editLock = ::open(Native(taskFolder + "/TaskEdit").c_str(), O_RDWR | O_CLOEXEC);
         ::flock(editLock, LOCK_EX);
       }},
      {"finished", [&] {
         WriteClipTask(1, 1);
         task->SetItemState(0, tasklist::ts_Finished);
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(Native("TaksList"));
    std::filesystem::create_directories(Native("TaksList"));
    c.write();
    EXPECT_EQ(BeginEarly(Path("TaksList")), nullptr);
    EXPECT_TRUE(jobs.empty()) << "no job was made";
    if (editLock >= 0) ::close(std::exchange(editLock, -1));
  }
}

TEST_F(EarlyStartTest, AnEarlyItemThatCannotStartOpensNothingAndTheRunnerSkipsItWithTheReason) {
  WriteClipTask(1, 1);
  std::filesystem::remove(Native("TaksList/" + Utf8(kGuid) + "/TaskData"));
  tasklist::TTaskDocument document{.Guid = kGuid, .PresetName = u"Main", .Params = task->Params(),
                                   .Items = {{Path("gone.mp4"), nullptr}}, .Outputs = {Path("a.mp4")},
                                   .Times = {1000}};
  ASSERT_TRUE(tasklist::WriteTaskDocument(Path("TaksList"), document));
  task = MakeRef<TTaskData>(kGuid, Path("TaksList"), PlatformProgramFolders().Resources);
  TRef<tasklist::TEarlyItemStart> early = BeginEarly(Path("TaksList"));
  ASSERT_NE(early, nullptr) << "the item is prepared on the opening's thread";
  runner->OfferEarlyStart(std::move(early));
  runner->SetShownTask(task.Get());

  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_FALSE(jobs.front()->Entered) << "nothing was opened";
  EXPECT_EQ(Saved("file1/State"), "2");
  EXPECT_EQ(Saved("file1/Error"), "Source file not found: " + Utf8(Path("gone.mp4")));
  EXPECT_EQ(runner->Encoder(), nullptr);
  EXPECT_EQ(finishedTasks, std::vector<std::string>{Utf8(kGuid)});
}

TEST_F(EarlyStartTest, TheListsFirstItemOpensWhileTheWindowIsMadeAndShown) {
  const UString taskList = ProgramData()->GetTaskListFolder();
  const std::string taskFolder = Utf8(taskList) + Utf8(kGuid);
  WriteClipTask(1, 1, taskList);
  TRef<tasklist::TEarlyItemStart> early =
      tasklist::TEarlyItemStart::Begin(taskList, ProgramData()->ResourcesFolder,
                                       tasklist::TEncodeJobFactory::Bind<&EarlyStartTest::NewLatchedJob>(this));
  ASSERT_NE(early, nullptr);
  ASSERT_TRUE(jobs.back()->WaitEntered()) << "the encode opens before the window exists";
  TLatchedJob& job = *jobs.back();

  TRef<TFormServices> window = CreateFormServicesThemed(0, kWindowKindDefault, false);
  ASSERT_TRUE(window);
  window->SetFreeOnClose(false);
  TRef<tasklist::TMainFrame> frame = tasklist::TMainFrame::Create(window->RootControl(), std::move(early));
  window->Show();
  platform.App->Pump();
  EXPECT_TRUE(window->IsVisible());
  EXPECT_FALSE(job.Returned) << "the window was made and shown while the encode opened";
  tasklist::TFrameTaskPanel* panel = frame->TaskPanel();
  ASSERT_NE(panel->Encoder(), nullptr);
  EXPECT_TRUE(panel->Encoder()->Opening());
  EXPECT_EQ(Utf8(panel->ActiveGuid()), Utf8(kGuid));
  ASSERT_EQ(frame->TaskList()->RowCount(), 1);
  EXPECT_EQ(frame->TaskList()->Row(0)->TaskState(), tasklist::ts_Waiting);
  panel->FrameTick();  // never waits for the opening

  job.Released = true;
  EXPECT_EQ(OpenedJob(panel->Encoder()), &job) << "the window runs the job that opened early";
  EXPECT_EQ(Utf8(job.Output), Utf8(Path("a.mp4")));
  job.Finish();
  for (int tick = 0; tick < 50 && frame->TaskList()->Row(0)->TaskState() != tasklist::ts_Finished; ++tick) {
    platform.Clock.Advance(kEmbeddedEncoderTickMs);
    if (TZylFrameEncoder* encoder = panel->Encoder()) encoder->FrameTick();
    panel->FrameTick();
    platform.App->Pump();
  }
  TRef<TIniFile> document = IniLoadFileObject(taskList + kGuid + u"/TaskData");
  EXPECT_EQ(Utf8(IniReadSectionString(document.Get(), u"file1", u"State", UString())), "1");
  frame.Reset();
  window.Reset();
  platform.App->Pump();
  std::filesystem::remove_all(taskFolder);
  std::filesystem::remove(Utf8(tasklist::TaskSettingsPath()));
  ReleaseProgramData();
}

// The settings hide the tasks that finished in earlier runs; an item begun
// early may end before the window has made its list, and its task, finished
// in this run, stays listed.
TEST_F(EarlyStartTest, ATaskWhoseEarlyItemEndedBeforeTheWindowStaysListedOnceFinished) {
  const UString taskList = ProgramData()->GetTaskListFolder();
  const std::string taskFolder = Utf8(taskList) + Utf8(kGuid);
  WriteClipTask(1, 1, taskList);
  TRef<tasklist::TEarlyItemStart> early = BeginEarly(taskList);
  ASSERT_NE(early, nullptr);
  ASSERT_TRUE(jobs.back()->WaitEntered());
  TLatchedJob& job = *jobs.back();
  job.Released = true;
  ASSERT_TRUE(WaitUntil([&] { return job.Returned.load(); }, std::chrono::seconds(10), std::chrono::milliseconds(1)));
  job.Finish();

  TRef<TFormServices> window = CreateFormServicesThemed(0, kWindowKindDefault, false);
  ASSERT_TRUE(window);
  window->SetFreeOnClose(false);
  TRef<tasklist::TMainFrame> frame = tasklist::TMainFrame::Create(window->RootControl(), std::move(early));
  window->Show();
  platform.App->Pump();
  tasklist::TFrameTaskPanel* panel = frame->TaskPanel();
  ASSERT_EQ(frame->TaskList()->RowCount(), 1);
  for (int tick = 0; tick < 50 && frame->TaskList()->Row(0)->TaskState() != tasklist::ts_Finished; ++tick) {
    platform.Clock.Advance(kEmbeddedEncoderTickMs);
    if (TZylFrameEncoder* encoder = panel->Encoder()) encoder->FrameTick();
    panel->FrameTick();
    platform.App->Pump();
  }
  ASSERT_EQ(frame->TaskList()->RowCount(), 1);
  EXPECT_EQ(frame->TaskList()->Row(0)->TaskState(), tasklist::ts_Finished);
  EXPECT_TRUE(frame->TaskList()->Row(0)->IsEnabled()) << "hidden as a task of an earlier run";
  EXPECT_TRUE(frame->TaskList()->Toggle()->ShowFinished());
  frame.Reset();
  window.Reset();
  platform.App->Pump();
  std::filesystem::remove_all(taskFolder);
  std::filesystem::remove(Utf8(tasklist::TaskSettingsPath()));
  ReleaseProgramData();
}

// A task row cuts its file name where its buttons start.
bool ParkedOutOfViewOrTaskName(TFrameControl* control) {
  auto* row = dynamic_cast<TFrameTaskListItem*>(control->Parent());
  return ParkedOutOfView(control) || (row && control == row->NameCaption());
}

// At its least size, in each language and at each scale, the window shows
// every control whole with a running task selected (long times), a finished
// one and a skipped one with a long reason.
using EarlyStartLayoutTest = LayoutCaseTest<EarlyStartTest>;

TEST_P(EarlyStartLayoutTest, EveryControlShowsWholeAtTheLeastSize) {
  const UString taskList = ProgramData()->GetTaskListFolder();
  const UString finishedGuid = u"{E0000000-0000-0000-0000-0000000000F1}";
  const UString skippedGuid = u"{E0000000-0000-0000-0000-0000000000F2}";
  const auto writeEnded = [&](const UString& guid, const UString& state, const UString& error) {
    tasklist::TTaskDocument document{.Guid = guid, .PresetName = u"Main", .GlobalAspect = u"Auto"};
    document.Items.push_back({Path("v/clip.mp4"), nullptr});
    document.Times.push_back(3'600'000);
    document.Outputs.push_back(Path("out/" + Utf8(guid).substr(34, 2) + ".mp4"));
    ASSERT_TRUE(tasklist::WriteTaskDocument(taskList, document));
    TRef<TIniFile> saved = IniLoadFileObject(tasklist::TaskDocumentPath(taskList, guid));
    IniWriteSectionString(saved.Get(), u"file1", u"State", state);
    if (!error.empty()) IniWriteSectionString(saved.Get(), u"file1", u"Error", error);
    IniWriteString(saved.Get(), u"FPS", u"123.45");
    IniWriteString(saved.Get(), u"TimeElapsed", u"36061050");
    ASSERT_TRUE(IniSaveToFile(saved.Get(), tasklist::TaskDocumentPath(taskList, guid)));
  };
  {
    WriteClipTask(1, 1, taskList);
    writeEnded(finishedGuid, u"1", UString());
    writeEnded(skippedGuid, u"2", u"Output folder not found: /a/rather/long/folder/that/was/removed/since");
    TRef<tasklist::TEarlyItemStart> early = BeginEarly(taskList);
    ASSERT_NE(early, nullptr);
    ASSERT_TRUE(jobs.back()->WaitEntered());
    TLatchedJob& job = *jobs.back();
    job.Released = true;

    TRef<TFormServices> window = CreateFormServicesThemed(0, kWindowKindDefault, false);
    ASSERT_TRUE(window);
    window->SetFreeOnClose(false);
    TRef<tasklist::TMainFrame> frame = tasklist::TMainFrame::Create(window->RootControl(), std::move(early));
    window->Show();
    platform.App->Pump();
    ExpectCaseScale(frame.Get());
    const TPoint least = window->MinSize();
    ASSERT_EQ(least.X, frame->ScaleX(800));
    const TRect at = window->GetBounds();
    window->SetBounds({at.Left, at.Top}, {at.Left + least.X, at.Top + least.Y});
    ASSERT_EQ(window->RootControl()->Width(), least.X);
    ASSERT_EQ(window->RootControl()->Height(), least.Y);
    tasklist::TFrameTaskPanel* panel = frame->TaskPanel();
    ASSERT_EQ(OpenedJob(panel->Encoder()), &job);
    job.Duration = 3'600'000;
    job.Progress = 45.3;
    job.Elapsed = 3'723'000;
    for (int tick = 0; tick < 5; ++tick) {
      platform.Clock.Advance(kEmbeddedEncoderTickMs);
      panel->Encoder()->FrameTick();
      panel->FrameTick();
      platform.App->Pump();
    }
    ASSERT_EQ(frame->TaskList()->RowCount(), 3);
    frame->TaskList()->Toggle()->SetShowFinished(true);  // the ended tasks of earlier runs
    for (const auto& [guid, name] : {std::pair{UString(kGuid), "running"}, std::pair{finishedGuid, "finished"},
                                     std::pair{skippedGuid, "skipped"}}) {
      SCOPED_TRACE(name);
      ASSERT_TRUE(frame->TaskList()->FocusTask(guid));
      platform.App->Pump();
      ASSERT_NE(panel->ShownTask(), nullptr);
      ASSERT_EQ(Utf8(panel->ShownTask()->Guid()), Utf8(guid));
      const std::vector<std::string> faults = LayoutFaults(window->RootControl(), ParkedOutOfViewOrTaskName);
      EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
    }
    frame.Reset();
    window.Reset();
    platform.App->Pump();
    for (const UString& guid : {UString(kGuid), finishedGuid, skippedGuid})
      std::filesystem::remove_all(Utf8(taskList + guid));
    std::filesystem::remove(Utf8(tasklist::TaskSettingsPath()));
  }
  ReleaseProgramData();
}

INSTANTIATE_TEST_SUITE_P(LanguagesAndScales, EarlyStartLayoutTest, ::testing::ValuesIn(kLayoutCases), LayoutCaseName);

}  // namespace
}  // namespace tamrel
