// The encoder window on the fake platform: a shown window whose root holds
// the window, stand-in jobs scripted by each test, the real message box
// answered by the fake application's modal-loop script, and the recording
// spawner in place of xdg-open.
#include "app/encoder/ZylFrameEncoder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

#include "app/data/vcProgramData.h"
#include "controls/dialogs/kxFrameMessageBox.h"
#include "controls/edit/kxFrameMemo.h"
#include "controls/progress/kxSmallProgress.h"
#include "controls/standard/kxStdFrameControls.h"
#include "core/files/kpFileUtils.h"
#include "core/files/linuxFolders.h"
#include "core/text/kxUTF8.h"
#include "core/threads/kxMonitors.h"
#include "encoder/job/ZylEncoder.h"
#include "formats/local/kxLanguageTexts.h"
#include "formats/local/kxLocal.h"
#include "formats/objtext/kxIni.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/images/SysImage.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "tests/app/LayoutCases.h"
#include "tests/app/LayoutFaults.h"
#include "tests/app/encoder/StandInEncoderJob.h"
#include "tests/core/WaitHelpers.h"
#include "tests/fakeplatform/FakePlatform.h"
#include "tests/fakeplatform/SoftwareDrawer.h"
#include "tests/platform/launch/RecordingSpawner.h"
#include "ui/controls/kxCommFrameControls.h"
#include "ui/controls/kxFrameCaption.h"
#include "ui/controls/kxFrameControlStyles.h"
#include "ui/forms/kxForms.h"
#include "ui/services/kxDrawFormServices.h"

namespace tamrel {
namespace {

// Converts the window's UTF-16 texts so that each check can compare them with plain UTF-8 literals
// and print them on failure.
std::string Utf8(const UString& text) { return Utf16ToUtf8(text); }

// Replaces the window's outside effects with records the tests read: NewJob hands out scripted
// jobs, PreventSleep and RevealFile only log their arguments, and Ask can skip the message box.
// Everything else is the real window.
class TTestEncoderWindow : public TZylFrameEncoder {
public:
  using TZylFrameEncoder::TZylFrameEncoder;

  // Jobs in the order the window made them.
  std::vector<TRef<TStandInJob>> Jobs;
  // Runs on each new job before the window sees it, so a test can set how the job behaves (for
  // example a refused start) before the window first uses it.
  std::function<void(TStandInJob*)> PrepareJob;
  // Each PreventSleep argument in call order: true when the window starts preventing sleep, false
  // when it stops.
  std::vector<bool> SleepCalls;
  // Outlives the window, for the clean-up test.
  std::vector<bool>* SleepLog = nullptr;
  // Paths given to RevealFile, the Show in folder action, in call order.
  std::vector<UString> Revealed;
  // Answers the window's questions without a box when set (a remade window
  // of the fixture runs no modal loop: its first window went).
  std::optional<int32_t> ScriptedAnswer;

  // Null until the window has made a job; a test that dereferences it first asserts it exists, or
  // relies on a job the window made earlier.
  TStandInJob* LastJob() { return Jobs.empty() ? nullptr : Jobs.back().Get(); }

protected:
  // The job is held twice: by Jobs and by the window through the shared reference. A test can
  // therefore still read a job's counters after the window has dropped it or moved on to the next
  // item.
  TRef<TZylEncoder> NewJob() override {
    TRef<TStandInJob> job = MakeRef<TStandInJob>();
    // The hook runs before the push and before the return, so the window never sees the job in an
    // unprepared state.
    if (PrepareJob) PrepareJob(job.Get());
    Jobs.push_back(job);
    // Share takes another reference on the same object rather than a copy, so a field the test
    // sets on a job in Jobs is the field the window reads.
    return TRef<TZylEncoder>::Share(job.Get());
  }
  // SleepCalls dies with the window. SleepLog, when set, points to a vector owned by the test, so
  // it still holds the calls made while the window was being destroyed.
  void PreventSleep(bool on) override {
    SleepCalls.push_back(on);
    if (SleepLog) SleepLog->push_back(on);
  }
  // Records the path and opens nothing, so the Show in folder test can compare the exact path
  // passed.
  void RevealFile(const UString& path) override { Revealed.push_back(path); }
  // With no scripted answer the real box runs and blocks in the fake modal loop, so the test must
  // first install a script with Answer or CountQuestions, or the loop never ends.
  int32_t Ask(const UString& text, const UString& caption, const std::vector<UString>& buttons) override {
    return ScriptedAnswer ? *ScriptedAnswer : TZylFrameEncoder::Ask(text, caption, buttons);
  }
};

// Each test gets a shown owner form whose root holds one encoder window, under the English texts.
// The fake platform, the software surfaces and the references are members, so they are built
// before the window and destroyed after TearDown.
class ZylFrameEncoderTest : public ::testing::Test {
protected:
  // The window shows the shipped English texts.
  void SetUp() override {
    // Loads the English texts from the resources folder. The captions compared below, such as
    // "Cancelled" and "Remaining: …", come from this file.
    TRef<TIniFile> english = IniLoadFileObject(AppResourcesFolder() + u"/English.ini");
    ASSERT_TRUE(english);
    SetCurrentLanguageDocument(english);
    // Keeps the translator that was installed before, so TearDown can put it back and no test
    // leaks its language into the next one.
    fPreviousTranslator = InstallTranslator(TTranslateProc::Of<&LanguageTranslator>());
    // Every test starts with a window at scale 1. Tests that need another scale or a fresh window
    // call MakeWindow again.
    MakeWindow(1.0);
  }

  void TearDown() override {
    // Undoes SetUp in reverse order: the translator first, then the language document it reads
    // from.
    InstallTranslator(fPreviousTranslator);
    SetCurrentLanguageDocument(nullptr);
    // Removes any Answer or CountQuestions script that never found a box. Otherwise it would run
    // in the Pump below and touch a form that is being destroyed.
    platform.App->OnProcessMessages = nullptr;
    // The close sinks in the tests are local structs. Dropping the handler before the window goes
    // means its clean-up cannot call into a sink whose stack frame has already ended.
    if (window) window->OnClose = TEncoderCloseProc();
    window.Reset();
    owner.Reset();
    // Lets the fake application carry out the destruction and messages that the releases above
    // queued, before the shared state is reset.
    platform.App->Pump();
    ClearDefaultFormColor();
    // Clears shared process state that a window can leave behind (default colour, pending
    // handlers, scale, styles), so the next test starts as the first one did.
    ReleasePendingHandlers();
    platform.Screen->Scale = 1.0;
    ResetSharedStyles();
  }

  // Replaces the window and its owner. The old ones are released and pumped away before the scale
  // changes, so no control built at the old scale is still alive when the styles restart.
  void MakeWindow(double scale) {
    window.Reset();
    owner.Reset();
    // Needed before the scale changes: the previous owner's pending messages are processed at the
    // scale they were made for.
    platform.App->Pump();
    platform.Screen->Scale = scale;
    // The theme's shared styles hold the scale of the first window: start
    // them again for a window of another scale.
    ResetSharedStyles();
    // The owner is a themed services form that shows nothing of its own. The encoder window is
    // placed in its root control below, and the owner's size is the window's size.
    owner = CreateFormServicesThemed(0, kWindowKindDefault, false);
    ASSERT_TRUE(owner);
    // Closing hides the owner without freeing it, so tests can check IsVisible afterwards and
    // TearDown still releases the owner itself.
    owner->SetFreeOnClose(false);
    owner->SetBounds({100, 100}, {900, 700});
    owner->Show();
    // Makes the owner the active form of the fake controller, so keys sent through Controller
    // reach it and modal boxes are attached to it as children.
    Controller()->UserActivate();
    // The encoder window is created as a child of the owner's root control and stretched over it.
    // The layout tests compare its width with the root's bounds.
    window = TFormComponent::Create<TTestEncoderWindow>(owner->RootControl(), true, true, false);
  }

  // The fake controller behind the owner's services form: the tests use it to send keys, a close
  // request, and to find the modal child.
  TFakeFormController* Controller() { return TFakeFormController::Of(ServicesForm(owner.Get())); }

  // Runs the step in the first pass of the modal loop that shows a box.
  void Answer(int32_t index) {
    answered = false;
    // The script runs on each pass of the fake application's message loop, including the passes
    // inside a message box's modal loop. So a click that opens a box is answered before the click
    // returns.
    platform.App->OnProcessMessages = [this, index] {
      TFormController* child = Controller()->ModalChild();
      // Between modal loops there is no child, or a child that holds no message box, and the
      // script simply waits for a later pass.
      auto* form = child ? dynamic_cast<TServiceForm*>(child->Form()) : nullptr;
      TFrameControl* root = form ? form->RootControl() : nullptr;
      for (int32_t i = 0; root && i < root->ChildCount(); ++i) {
        if (auto* box = dynamic_cast<TFrameMessageBox*>(root->ChildAt(i))) {
          // Removes itself before clicking. The click ends the modal loop, and any loop it starts
          // must not be answered a second time by this script.
          platform.App->OnProcessMessages = nullptr;
          // Records the captions of every button in order, so a test can check which question was
          // asked and what each index means.
          for (int32_t b = 0; b < box->ButtonCount(); ++b) buttons.push_back(Utf8(box->GetButton(b)->GetCaption()->Text()));
          answered = true;
          // The index counts the box's buttons from the left as GetButton returns them: with
          // Terminate and Continue, 0 is Terminate.
          box->GetButton(index)->Click();
          return;
        }
      }
    };
  }

  // A tick 200 ms after the last.
  void Tick() {
    // Advances the fake clock by the full interval first, so FrameTick sees that enough time has
    // passed and handles the tick instead of skipping it.
    platform.Clock.Advance(kEncoderTickMs);
    window->FrameTick();
  }

  // Parameters of a small encode; projects and outputs joined by '?'.
  static UString ParamsOf(const std::string& projects, const std::string& outputs, int32_t maxLength = 0) {
    // Fields are split by '|'. Field 0 holds the projects, 1 the kind, 2 the outputs, 9 and 10 the
    // frame size of 320 x 180, 18 maxLength, and 19 the flags. A maxLength above 0 turns the run
    // into a preview encode.
    return Utf8ToUtf16(projects + "|0|" + outputs + "|0|0|||||320|180|aac|libx264|1000|25|1|128|44100|" +
                       std::to_string(maxLength) + "|0|||test");
  }

  static std::string CaptionText(TFrameCaption* caption) { return Utf8(caption->Text()); }

  TFakePlatform platform;
  TSoftwareSurfaces surfaces;
  TRef<TFormServices> owner;
  TRef<TTestEncoderWindow> window;
  bool answered = false;
  std::vector<std::string> buttons;

private:
  TTranslateProc fPreviousTranslator;
};

// --- Texts and geometry ---

TEST(EncoderTextsTest, TimesSpeedsAndRemainingTime) {
  // Times are whole seconds, truncated: 999 ms still reads 00:00:00. 3725000 ms is 3725 s, that is
  // 1 h 2 min 5 s. Hours are not limited to two digits (360000000 ms reads 100:00:00), and
  // negative times read as zero.
  const std::vector<std::pair<int64_t, std::string>> times = {
      {0, "00:00:00"}, {999, "00:00:00"}, {3725000, "01:02:05"}, {360000000, "100:00:00"}, {-5, "00:00:00"}};
  for (const auto& [ms, text] : times) EXPECT_EQ(Utf8(EncoderTimeText(ms)), text) << ms;

  // Speeds are rounded to two decimals with trailing zeros dropped: 7.256 gives 7.26, 12.5 stays
  // 12.5, and 99.999 rounds up to 100.
  const std::vector<std::pair<double, std::string>> speeds = {
      {0, "0"}, {25, "25"}, {12.5, "12.5"}, {7.256, "7.26"}, {0.05, "0.05"}, {99.999, "100"}};
  for (const auto& [fps, text] : speeds) EXPECT_EQ(Utf8(EncoderSpeedText(fps)), text) << fps;

  // With progress 0 the total time cannot be estimated, so the remaining time is 0 rather than a
  // division by zero. A progress as tiny as 0.0000005 % is treated the same way.
  EXPECT_EQ(EncoderRemainingMs(0, 5000), 0);
  EXPECT_EQ(EncoderRemainingMs(0.0000005, 5000), 0);
  // 25 % done after 1000 ms gives 4000 ms in all, so 3000 ms remain. At 100 % nothing remains.
  EXPECT_EQ(EncoderRemainingMs(25, 1000), 3000);
  EXPECT_EQ(EncoderRemainingMs(100, 1000), 0);
}

TEST(EncoderTextsTest, FittingKeepsTheAspectAndCentres) {
  struct Case {
    TPoint Image, Area;
    TRect Expected;
  };
  // 1920 x 1080 in 800 x 500: the width limits, so the height is 1080 × 800 / 1920 = 450, and the
  // top is (500 − 450) / 2 = 25. 100 x 200 in 800 x 400: the height limits, the width is 200, and
  // the left is (800 − 200) / 2 = 300.
  const std::vector<Case> cases = {
      {{1920, 1080}, {800, 500}, {0, 25, 800, 475}},   // wider: full width
      {{100, 200}, {800, 400}, {300, 0, 500, 400}},    // taller: full height
      {{160, 90}, {320, 180}, {0, 0, 320, 180}},       // same aspect
      {{0, 90}, {320, 180}, {0, 0, 0, 0}},             // empty image
  };
  for (const Case& c : cases) {
    // A zero dimension in the image gives an empty rectangle at the origin instead of a division
    // by zero.
    const TRect r = FitRectKeepingAspect(c.Image, c.Area);
    EXPECT_EQ(r.Left, c.Expected.Left);
    EXPECT_EQ(r.Top, c.Expected.Top);
    EXPECT_EQ(r.Right, c.Expected.Right);
    EXPECT_EQ(r.Bottom, c.Expected.Bottom);
  }
}

// --- Ticks ---

TEST_F(ZylFrameEncoderTest, TicksFollowTheJobAtMostEvery200Ms) {
  // SetParams starts the first item at once: the job already holds the first project and output
  // before any tick.
  window->SetParams(ParamsOf("/p/a.zyl", "/o/a.mp4"));
  TStandInJob* job = window->LastJob();
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(Utf8(job->Project), "/p/a.zyl");
  EXPECT_EQ(Utf8(job->Output), "/o/a.mp4");
  // The total row appears only when there is more than one project. Here there is one, so both the
  // caption and the bar stay hidden.
  EXPECT_FALSE(window->TotalProgressCaption()->IsVisible()) << "one project hides the total row";
  EXPECT_FALSE(window->TotalBar()->IsVisible());
  EXPECT_EQ(CaptionText(window->OutputCaption()), "/o/a.mp4");

  // Progress 0: the remaining time stays 00:00:00.
  job->Elapsed = 1500;
  // Elapsed 1500 ms reads 00:00:01, since the seconds are truncated. The remaining time stays at
  // zero because progress is 0.
  Tick();
  EXPECT_EQ(CaptionText(window->TimeRemainingCaption()), "Remaining: 00:00:00");
  EXPECT_EQ(CaptionText(window->TimeElapsedCaption()), "Elapsed: 00:00:01");

  job->Progress = 25;
  job->Elapsed = 3000;
  Tick();
  EXPECT_FLOAT_EQ(window->ItemBar()->Percent(), 25);
  EXPECT_DOUBLE_EQ(window->IndicatorValue(), 0.25);
  // 25 % in 3000 ms gives 12000 ms in all, so 9000 ms remain, which reads 00:00:09.
  EXPECT_EQ(CaptionText(window->TimeRemainingCaption()), "Remaining: 00:00:09");
  // 0.01 x 10000 ms x 25 fps x 25 % / 3000 ms.
  EXPECT_DOUBLE_EQ(window->GetFps(), 0.01 * 10000 * 25 * 25 / 3000);
  // The computed speed is 20.8333…, shown with two decimals.
  EXPECT_EQ(CaptionText(window->FpsCaption()), "20.83 FPS");
  EXPECT_EQ(window->GetElapsedMs(), 3000);

  // Within 200 ms of the last handled tick nothing changes.
  job->Progress = 50;
  job->Elapsed = 6000;
  // Only 150 ms have passed since the handled tick, so the window ignores the new progress and
  // elapsed time completely.
  platform.Clock.Advance(150);
  window->FrameTick();
  EXPECT_FLOAT_EQ(window->ItemBar()->Percent(), 25);
  EXPECT_EQ(window->GetElapsedMs(), 3000);

  // Labels change at most once a second of encode time.
  platform.Clock.Advance(50);
  job->Elapsed = 3500;
  window->FrameTick();
  EXPECT_FLOAT_EQ(window->ItemBar()->Percent(), 50);
  EXPECT_EQ(window->GetElapsedMs(), 3000);

  // While the job reports its pre-pass, the progress label shows the analysing text instead of the
  // encoding status.
  job->PrePass = true;
  Tick();
  EXPECT_EQ(CaptionText(window->ProgressLabel()), "Analysing");
}

TEST_F(ZylFrameEncoderTest, AnEndedItemIsTakenAtTheNextTickWithoutWaitingForTheInterval) {
  // Two projects separated by '?' and two outputs paired with them by position.
  window->SetParams(ParamsOf("/p/a.zyl?/p/b.zyl", "/o/a.mp4?/o/b.mp4"));
  Tick();
  window->LastJob()->Finish();
  // Only 16 ms after the previous tick, far below the interval, yet the ended job is noticed and
  // the second item starts.
  platform.Clock.Advance(16);
  window->FrameTick();
  ASSERT_EQ(window->Jobs.size(), 2u) << "the second item starts at once";

  // The running second item is polled at the interval again.
  window->LastJob()->Progress = 40;
  platform.Clock.Advance(16);
  window->FrameTick();
  EXPECT_FLOAT_EQ(window->ItemBar()->Percent(), 0);

  // The end of the last item is also taken at once. The run finishes with success because both
  // jobs finished.
  window->LastJob()->Finish();
  platform.Clock.Advance(16);
  window->FrameTick();
  EXPECT_TRUE(window->Finished());
  EXPECT_TRUE(window->Success());
}

TEST_F(ZylFrameEncoderTest, ThePreviewIsFittedIntoTheBlackArea) {
  window->SetParams(ParamsOf("/p/a.zyl", "/o/a.mp4"));
  TStandInJob* job = window->LastJob();
  // A 320 x 90 frame is wider than a usual preview area, so it is fitted to the full width and
  // centred in height.
  TRef<TSysBitmap> frame = NewSysDirectWrapper(320, 90, FormatR8G8B8);
  job->Preview = ImageFromBitmap(frame.Detach(), true, u"EncoderPreview");
  job->Elapsed = 600;
  Tick();
  ASSERT_NE(window->PreviewImage()->Image(), nullptr);
  EXPECT_EQ(Utf8(window->PreviewImage()->Image()->Params().Name), "EncoderPreview");
  const TPoint area = window->PreviewArea();
  const TRect shown = window->PreviewImage()->GetBounds();
  EXPECT_EQ(RectWidth(shown), area.X);
  // The height follows the aspect: for an area 640 wide, 90 × 640 / 320 = 180.
  EXPECT_EQ(RectHeight(shown), 90 * area.X / 320);
  // Centred vertically in the black area, using integer division as the fitting does.
  EXPECT_EQ(shown.Top, (area.Y - RectHeight(shown)) / 2);
}

// The encoder makes its preview at the size the window shows it (the frame
// reduced into the preview area, or the frame itself when smaller): one
// larger than the area is drawn pixel for pixel, never scaled again.
TEST_F(ZylFrameEncoderTest, APreviewMadeForTheAreaIsShownPixelForPixel) {
  window->SetParams(ParamsOf("/p/a.zyl", "/o/a.mp4"));
  TStandInJob* job = window->LastJob();
  const TPoint area = window->PreviewArea();
  ASSERT_GT(area.X, 0);
  ASSERT_GT(area.Y, 0);
  // The frames cover wide, 4:3, portrait, very wide, and one pixel larger than the area in each
  // direction, so every branch of the size reduction is used.
  const TPoint frames[] = {{1920, 1080}, {1440, 1080}, {1080, 1920}, {4096, 1024}, {area.X + 1, area.Y + 1}};
  int32_t elapsed = 0;
  for (const TPoint& frame : frames) {
    SCOPED_TRACE(std::to_string(frame.X) + " x " + std::to_string(frame.Y));
    // The bitmap is made at the size PreviewSizeFor gives, the same size the encoder would
    // deliver, and the window must show it at exactly that size.
    const TPoint size = PreviewSizeFor(frame, area);
    TRef<TSysBitmap> bitmap = NewSysDirectWrapper(size.X, size.Y, FormatR8G8B8);
    job->Preview = ImageFromBitmap(bitmap.Detach(), true, u"EncoderPreview");
    job->Elapsed = elapsed += 600;
    Tick();
    const TRect shown = window->PreviewImage()->GetBounds();
    EXPECT_EQ(RectWidth(shown), size.X);
    EXPECT_EQ(RectHeight(shown), size.Y);
    // Unit diagonal entries in the draw matrix mean no scaling is applied when the preview is
    // painted.
    const TDrawMatrix& matrix = window->PreviewImage()->Params().Matrix;
    EXPECT_EQ(matrix.M11, 1.0f);
    EXPECT_EQ(matrix.M22, 1.0f);
  }
}

// The captions change every second and lay the rows out again; the preview
// is painted again only when a new one arrives.
TEST_F(ZylFrameEncoderTest, OnlyANewPreviewRepaintsThePreview) {
  window->SetParams(ParamsOf("/p/a.zyl", "/o/a.mp4"));
  TStandInJob* job = window->LastJob();
  // Each call makes a new image object, so the window sees a new preview even though the pixels
  // are the same.
  const auto preview = [] {
    TRef<TSysBitmap> frame = NewSysDirectWrapper(320, 90, FormatR8G8B8);
    return ImageFromBitmap(frame.Detach(), true, u"EncoderPreview");
  };
  job->Preview = preview();
  job->Elapsed = 600;
  Tick();
  TDrawFrame* frame = window->PreviewImage()->Frame();
  ASSERT_NE(frame, nullptr);
  // A full paint clears the dirty flags, so any flag set later comes from a tick.
  ServicesForm(owner.Get())->Paint();
  ASSERT_FALSE(frame->HasFlag(kFrameDirty));
  // 1100 ms after the last labels, so the elapsed caption changes and the rows are laid out again,
  // but no new preview has arrived.
  job->Elapsed = 1700;
  Tick();
  EXPECT_NE(CaptionText(window->TimeElapsedCaption()), "");
  EXPECT_FALSE(frame->HasFlag(kFrameDirty)) << "repainted without a new preview";
  // A new image object marks the preview frame dirty, even with equal contents.
  job->Preview = preview();
  job->Elapsed = 2400;
  Tick();
  EXPECT_TRUE(frame->HasFlag(kFrameDirty));
}

// The area a control's frame covers in the window, as the last update
// pass placed it.
TRect ShownArea(TFrameControl* control) {
  // The paint rectangle is relative to the frame. Shifting it by the frame's origin gives window
  // coordinates comparable with the drawer's presented rectangle.
  TDrawFrame* frame = control->Frame();
  TRect area = frame->PaintRect();
  OffsetRect(area, frame->Origin().X, frame->Origin().Y);
  return area;
}

// Each tick repaints what it changed and nothing else: an idle tick paints
// no frame, a new preview its own rectangle, a second of encoding the
// elapsed time (whose text changed) but not the remaining time and the
// speed (whose texts did not).
TEST_F(ZylFrameEncoderTest, ATickRepaintsOnlyWhatChanged) {
  // The software drawer counts the frames it presents and keeps the last presented rectangle.
  // Those two values are how this test sees what a tick repainted.
  TServiceForm* form = ServicesForm(owner.Get());
  TSoftwareDrawer* drawer = TSoftwareDrawer::Of(form);
  ASSERT_NE(drawer, nullptr);
  // A tick as the frame timer runs it: inside a dispatch, whose end paints.
  const auto tickInDispatch = [&] {
    // Paint happens at the end of a dispatch. Outside a dispatch the tick would only mark frames
    // dirty and the drawer would count nothing.
    form->BeginDispatch();
    Tick();
    form->EndDispatch();
  };
  const auto preview = [] {
    TRef<TSysBitmap> frame = NewSysDirectWrapper(320, 90, FormatR8G8B8);
    return ImageFromBitmap(frame.Detach(), true, u"EncoderPreview");
  };
  window->SetParams(ParamsOf("/p/a.zyl", "/o/a.mp4"));
  TStandInJob* job = window->LastJob();
  job->Preview = preview();
  job->Elapsed = 1500;
  tickInDispatch();
  ASSERT_EQ(CaptionText(window->TimeElapsedCaption()), "Elapsed: 00:00:01");

  // After the first tick nothing changes on the job, so three more ticks must present no frame.
  int32_t frames = drawer->Frames;
  for (int i = 0; i < 3; ++i) tickInDispatch();
  EXPECT_EQ(drawer->Frames, frames) << "an idle tick painted";

  job->Preview = preview();
  // 600 ms after the labels' 1500 ms: a new preview is taken, while the labels stay because less
  // than a second of encoding has passed.
  job->Elapsed = 2100;  // past the preview's interval, within the labels' second
  tickInDispatch();
  ASSERT_EQ(drawer->Frames, frames + 1);
  const TRect previewArea = ShownArea(window->PreviewImage());
  // The presented area matches the preview's own rectangle exactly, compared through its text
  // form, so nothing around the preview was repainted.
  EXPECT_EQ(DrawerRectText(drawer->LastPresented), DrawerRectText(previewArea));

  frames = drawer->Frames;
  // 1100 ms after the last labels: elapsed turns to 00:00:02. With progress still 0, the remaining
  // time and the speed texts do not change.
  job->Elapsed = 2600;
  tickInDispatch();
  ASSERT_EQ(CaptionText(window->TimeElapsedCaption()), "Elapsed: 00:00:02");
  ASSERT_EQ(drawer->Frames, frames + 1);
  // The presented area must overlap the elapsed caption and none of the controls whose content
  // stayed the same.
  const TRect painted = drawer->LastPresented;
  TRect common;
  EXPECT_TRUE(IntersectRect(common, painted, ShownArea(window->TimeElapsedCaption())));
  // IntersectRect fills common as a by-product; only its result matters in these checks.
  const std::pair<const char*, TFrameControl*> unchanged[] = {{"remaining time", window->TimeRemainingCaption()},
                                                              {"speed", window->FpsCaption()},
                                                              {"preview", window->PreviewImage()},
                                                              {"item bar", window->ItemBar()}};
  for (const auto& [name, control] : unchanged)
    EXPECT_FALSE(IntersectRect(common, painted, ShownArea(control))) << name << " repainted unchanged";
}

TEST_F(ZylFrameEncoderTest, TwoProjectsRunOneAfterTheOtherAndFinishWithPlay) {
  window->SetParams(ParamsOf("/p/a.zyl?/p/b.zyl", "/o/a.mp4?/o/b.mp4"));
  EXPECT_TRUE(window->TotalProgressCaption()->IsVisible());
  EXPECT_TRUE(window->TotalBar()->IsVisible());
  // Sleep prevention starts once for the whole run, not once per item.
  ASSERT_EQ(window->SleepCalls, std::vector<bool>{true});

  window->LastJob()->Progress = 50;
  window->LastJob()->Elapsed = 2000;
  Tick();
  // The total bar counts finished items plus the current progress: (0 + 0.5) / 2 gives 25 %.
  EXPECT_FLOAT_EQ(window->TotalBar()->Percent(), 25);

  window->LastJob()->Finish();
  Tick();
  ASSERT_EQ(window->Jobs.size(), 2u);
  EXPECT_EQ(window->ItemIndex(), 1);
  EXPECT_EQ(Utf8(window->LastJob()->Project), "/p/b.zyl");
  EXPECT_EQ(Utf8(window->LastJob()->Output), "/o/b.mp4");
  EXPECT_EQ(CaptionText(window->OutputCaption()), "/o/b.mp4");
  EXPECT_FLOAT_EQ(window->ItemBar()->Percent(), 0);
  // One of two items done and the new one at 0 % gives 50 %.
  EXPECT_FLOAT_EQ(window->TotalBar()->Percent(), 50);
  EXPECT_FALSE(window->Finished());

  window->LastJob()->Finish();
  Tick();
  EXPECT_TRUE(window->Finished());
  EXPECT_TRUE(window->Success());
  EXPECT_FLOAT_EQ(window->TotalBar()->Percent(), 100);
  EXPECT_FLOAT_EQ(window->ItemBar()->Percent(), 100);
  EXPECT_DOUBLE_EQ(window->IndicatorValue(), 1);
  EXPECT_TRUE(window->PlayButton()->IsVisible());
  EXPECT_TRUE(window->ShowInFolderButton()->IsVisible());
  EXPECT_TRUE(window->CloseButton()->IsVisible());
  EXPECT_FALSE(window->CancelButton()->IsVisible());
  EXPECT_FALSE(window->PauseButton()->IsVisible());
  EXPECT_FALSE(window->TimeRemainingCaption()->IsVisible());
  // The ready check sits on the preview's centre.
  const TRect check = window->ReadyCheckImage()->GetBounds();
  // The check mark is centred on the preview area, using integer halves on both axes.
  EXPECT_EQ(check.Left + RectWidth(check) / 2, window->PreviewArea().X / 2);
  EXPECT_EQ(check.Top + RectHeight(check) / 2, window->PreviewArea().Y / 2);
  // Sleep prevention ends with the window's work.
  EXPECT_EQ(window->SleepCalls, (std::vector<bool>{true, false}));

  // Play and Show in folder act on the first output.
  TRecordingSpawner spawner;
  window->PlayButton()->Click();
  ASSERT_EQ(spawner.Started.size(), 1u);
  EXPECT_EQ(spawner.Started[0].Executable, "xdg-open");
  EXPECT_EQ(spawner.Started[0].Arguments, std::vector<std::string>{"/o/a.mp4"});
  window->ShowInFolderButton()->Click();
  EXPECT_EQ(window->Revealed, std::vector<UString>{u"/o/a.mp4"});
}

TEST_F(ZylFrameEncoderTest, AJobThatCannotStartEndsItsItemFailed) {
  // Every job made from now on refuses to start.
  window->PrepareJob = [](TStandInJob* job) { job->StartResult = false; };
  // Made by the constructor before the preparation: refuse it too.
  window->LastJob()->StartResult = false;
  // One output for two projects: the second project is paired with an empty output.
  window->SetParams(ParamsOf("/p/a.zyl?/p/b.zyl", "/o/a.mp4"));
  Tick();
  EXPECT_EQ(window->ItemIndex(), 1) << "the window goes on with the next project";
  // Refusing to start counts as the end of the item, so one tick is enough to move on to the
  // second project.
  EXPECT_EQ(window->LastJob()->Output, UString()) << "the second project has no output";
  Tick();
  EXPECT_TRUE(window->Finished());
  EXPECT_FALSE(window->Success());
  EXPECT_FALSE(window->PlayButton()->IsVisible());
  EXPECT_FALSE(window->ShowInFolderButton()->IsVisible());
  EXPECT_TRUE(window->CloseButton()->IsVisible());
  EXPECT_EQ(window->SleepCalls, (std::vector<bool>{true, false}));
}

TEST_F(ZylFrameEncoderTest, AStringWithoutProjectFinishesWithoutSuccess) {
  // An empty parameter text gives no project. The window ends on the first tick without success,
  // and makes no job that could run.
  window->SetParams(u"");
  Tick();
  EXPECT_TRUE(window->Finished());
  EXPECT_FALSE(window->Success());
}

TEST_F(ZylFrameEncoderTest, APreviewEncodeOpensItsFileOnce) {
  TRecordingSpawner spawner;
  // maxLength 5 marks a preview encode. The output name contains a blank and double quotes, to
  // check how the argument is passed to the opener.
  window->SetParams(ParamsOf("/p/a.zyl", "/tmp/my \"clip\".mp4", 5));
  EXPECT_TRUE(window->PreviewEncode());
  EXPECT_FALSE(window->OutputCaption()->IsVisible());
  window->LastJob()->Finish();
  // Two ticks after the end: the file is opened on the end of the run, and the second tick must
  // not open it again.
  Tick();
  Tick();
  EXPECT_FALSE(window->ShowInFolderButton()->IsVisible());
  EXPECT_TRUE(window->PlayButton()->IsVisible());
  // A preview encode opens its file by itself and offers no Show in folder; Play stays visible to
  // open it again.
  ASSERT_EQ(spawner.Started.size(), 1u);
  EXPECT_EQ(spawner.Started[0].Executable, "xdg-open");
  EXPECT_EQ(spawner.Started[0].Arguments, std::vector<std::string>{"/tmp/my \"clip\".mp4"})
      << "a quote or blank in the name stays part of the one argument";
}

// --- Buttons ---

TEST_F(ZylFrameEncoderTest, CancelAnsweredContinueChangesNothingTerminateStops) {
  window->SetParams(ParamsOf("/p/a.zyl", "/o/a.mp4"));
  TStandInJob* job = window->LastJob();
  // Index 1 is Continue: the job is not stopped and every control stays as it was.
  Answer(1);
  window->CancelButton()->Click();
  EXPECT_TRUE(answered);
  // The cancel question lists Terminate first and Continue second; the Answer indices depend on
  // this order.
  EXPECT_EQ(buttons, (std::vector<std::string>{"Terminate", "Continue"}));
  EXPECT_EQ(job->StopCount, 0);
  EXPECT_TRUE(window->ItemBar()->IsVisible());
  EXPECT_FALSE(window->Cancelled());

  // The second question is raised by calling CancelClicked directly, which asks the same question
  // as a button click.
  Answer(0);
  window->CancelClicked();
  EXPECT_TRUE(answered);
  EXPECT_EQ(job->StopCount, 1);
  EXPECT_TRUE(window->Cancelled());
  for (TFrameControl* hidden : std::initializer_list<TFrameControl*>{
           window->ItemBar(), window->TotalBar(), window->TimeElapsedCaption(), window->TimeRemainingCaption(),
           window->FpsCaption(), window->CancelButton(), window->PauseButton()})
    EXPECT_FALSE(hidden->IsVisible()) << Utf8(hidden->Name().ToText());
  EXPECT_TRUE(window->CloseButton()->IsVisible());
  // After a stop, Close takes over as the cancel button, so Escape presses it.
  EXPECT_TRUE(window->CloseButton()->IsCancel());
  // The status says what happened, in the task list's words.
  EXPECT_TRUE(window->ProgressLabel()->IsVisible());
  EXPECT_EQ(CaptionText(window->ProgressLabel()), "Cancelled");

  // The stopped item counts as ended, unsuccessful, and still says so.
  Tick();
  EXPECT_TRUE(window->Finished());
  EXPECT_FALSE(window->Success());
  EXPECT_TRUE(window->ProgressLabel()->IsVisible());
  EXPECT_EQ(CaptionText(window->ProgressLabel()), "Cancelled");
}

// A Russian user reads the stop in Russian.
TEST_F(ZylFrameEncoderTest, AStoppedRunSaysCancelledInTheUsersLanguage) {
  // Switches the texts to the Russian file for this test only; the expected label is that file's
  // translation.
  TScopedLanguage russian(u"Russian");
  window->SetParams(ParamsOf("/p/a.zyl", "/o/a.mp4"));
  Answer(0);
  window->CancelClicked();
  ASSERT_TRUE(window->Cancelled());
  EXPECT_EQ(CaptionText(window->ProgressLabel()), "Отменено");
}

TEST_F(ZylFrameEncoderTest, PauseTogglesTheJobAndItsCaption) {
  window->SetParams(ParamsOf("/p/a.zyl", "/o/a.mp4"));
  // The caption swaps between Pause and Resume to match the job's paused state after each click.
  window->PauseButton()->Click();
  EXPECT_TRUE(window->LastJob()->Paused);
  EXPECT_EQ(CaptionText(window->PauseButton()->GetCaption()), "Resume");
  window->PauseButton()->Click();
  EXPECT_FALSE(window->LastJob()->Paused);
  EXPECT_EQ(CaptionText(window->PauseButton()->GetCaption()), "Pause");
}

TEST_F(ZylFrameEncoderTest, CloseDuringAnEncodeAsksAndNoKeepsEncoding) {
  window->SetParams(ParamsOf("/p/a.zyl", "/o/a.mp4"));
  TStandInJob* job = window->LastJob();
  // Starts as true so that the check after the close proves the handler set it to false.
  int32_t closes = 0;
  bool closedWithSuccess = true;
  struct TCloseSink {
    int32_t* Count;
    bool* Success;
    void Closed(bool success) {
      ++*Count;
      *Success = success;
    }
  } sink{&closes, &closedWithSuccess};
  // The handler reports a close once the run has ended after a requested close; the sink stores
  // the success flag it receives.
  window->OnClose = TEncoderCloseProc::Bind<&TCloseSink::Closed>(&sink);

  // The window's close request: No refuses it.
  Answer(1);
  // OnCloseQuery returns false in both cases: after No the window stays; after Yes the close is
  // put off until the stopped item has ended.
  EXPECT_FALSE(owner->OnCloseQuery(owner.Get()));
  EXPECT_TRUE(answered);
  EXPECT_EQ(buttons, (std::vector<std::string>{"Yes", "No"}));
  EXPECT_EQ(job->StopCount, 0);
  EXPECT_FALSE(window->CloseRequested());
  Tick();
  EXPECT_FALSE(window->Finished());

  // Yes stops the job; the close waits for the tick that ends the item.
  Answer(0);
  // Yes stops the job and records the close request; the owner form is told later by OnClose, from
  // the tick that ends the item.
  EXPECT_FALSE(owner->OnCloseQuery(owner.Get()));
  EXPECT_TRUE(window->CloseRequested());
  EXPECT_EQ(job->StopCount, 1);
  EXPECT_EQ(closes, 0);
  Tick();
  EXPECT_TRUE(window->Finished());
  EXPECT_EQ(closes, 1);
  EXPECT_FALSE(closedWithSuccess);
}

// A stop ends the run, not only its item: the next project never starts.
class StopOfTwoProjectsTest : public ZylFrameEncoderTest {
protected:
  // Both ways of stopping (Terminate, or Yes to the close question) must leave the second project
  // unstarted and show the cancelled label.
  void ExpectTheStopEndsTheRun(const std::function<void()>& stop) {
    window->SetParams(ParamsOf("/p/a.zyl?/p/b.zyl", "/o/a.mp4?/o/b.mp4"));
    TStandInJob* first = window->LastJob();
    Answer(0);
    stop();
    EXPECT_TRUE(answered);
    EXPECT_EQ(first->StopCount, 1);
    Tick();
    // One job means the window never asked for the second project's job after the stop.
    EXPECT_EQ(window->Jobs.size(), 1u) << "the second project started after the stop";
    EXPECT_TRUE(window->Finished());
    EXPECT_FALSE(window->Success());
    EXPECT_TRUE(window->ProgressLabel()->IsVisible());
    EXPECT_EQ(CaptionText(window->ProgressLabel()), "Cancelled");
  }
};

TEST_F(StopOfTwoProjectsTest, Terminate) {
  ExpectTheStopEndsTheRun([this] { window->CancelClicked(); });
}

TEST_F(StopOfTwoProjectsTest, YesToTheCloseQuestion) {
  ExpectTheStopEndsTheRun([this] { EXPECT_FALSE(owner->OnCloseQuery(owner.Get())); });
}

// Once a stop was answered the window shows Close in place of Cancel, and
// the keys press Close: Return (the window's default button and the
// focused one), Space on the focused Close, and Escape close the window
// without a question. Cancel was clicked first, so it held the focus when
// it was hidden. One window per case: a closed window's program is over.
struct TKeyAfterAStop {
  const char* Name;
  uint16_t Key;
  bool ByTheCloseQuestion;  // else Terminate
};
// Lets gtest print a case by its name instead of dumping its bytes.
void PrintTo(const TKeyAfterAStop& c, std::ostream* out) { *out << c.Name; }

class KeysAfterAStopTest : public ZylFrameEncoderTest, public ::testing::WithParamInterface<TKeyAfterAStop> {
protected:
  // What a click on a push button does: it takes the focus, then clicks.
  static void ClickAsAUser(TFrameButton* button) {
    // The focus moves first, as it does for a mouse click, so the Cancel button holds the focus
    // when the stop hides it. The test then checks that the focus moved on to Close.
    button->TakeFocus();
    button->Click();
  }
  // Counts the questions that show from here on, each answered with its
  // second button (Continue, No) so that none stops anything.
  void CountQuestions() {
    // Unlike Answer, this script stays installed and answers every box with its second button. If
    // a key wrongly asks a question, the count shows it and nothing is stopped.
    platform.App->OnProcessMessages = [this] {
      TFormController* child = Controller()->ModalChild();
      auto* form = child ? dynamic_cast<TServiceForm*>(child->Form()) : nullptr;
      TFrameControl* root = form ? form->RootControl() : nullptr;
      for (int32_t i = 0; root && i < root->ChildCount(); ++i)
        if (auto* box = dynamic_cast<TFrameMessageBox*>(root->ChildAt(i))) {
          ++questions;
          box->GetButton(1)->Click();
          return;
        }
    };
  }
  int32_t questions = 0;
};

TEST_P(KeysAfterAStopTest, TheKeyPressesCloseWithoutAQuestion) {
  const TKeyAfterAStop& c = GetParam();
  window->SetParams(ParamsOf("/p/a.zyl", "/o/a.mp4"));
  TStandInJob* job = window->LastJob();
  // Without the close question the Terminate answer (0) stops the job. With it, Continue (1) keeps
  // the job running and the window's close question stops it.
  Answer(c.ByTheCloseQuestion ? 1 : 0);
  ClickAsAUser(window->CancelButton());
  ASSERT_TRUE(answered);
  if (c.ByTheCloseQuestion) {
    // Continue, then the window's close answered Yes.
    ASSERT_TRUE(window->CancelButton()->Focused());
    Answer(0);
    Controller()->CloseRequest();
    ASSERT_TRUE(answered);
  }
  ASSERT_EQ(job->StopCount, 1);
  EXPECT_EQ(CaptionText(window->ProgressLabel()), "Cancelled");
  EXPECT_FALSE(window->CancelButton()->IsVisible());
  ASSERT_TRUE(window->CloseButton()->IsVisible());
  EXPECT_TRUE(window->CloseButton()->Focused());
  EXPECT_TRUE(window->CloseButton()->IsDefault());
  EXPECT_TRUE(window->CloseButton()->IsCancel());

  CountQuestions();
  // A down and an up are both sent; a push button may act on either edge, and Space acts when the
  // key is released.
  Controller()->Key(0, c.Key, kKeyboardDown);
  Controller()->Key(0, c.Key, kKeyboardUp);
  // The close goes through the message loop, so the owner hides only after the pump.
  platform.App->Pump();
  EXPECT_EQ(questions, 0);
  EXPECT_FALSE(owner->IsVisible()) << "the window is still open";
}

// Escape is tested only after Terminate; the four other cases cover both paths into the stopped
// state.
INSTANTIATE_TEST_SUITE_P(Keys, KeysAfterAStopTest,
                         ::testing::Values(TKeyAfterAStop{"ReturnAfterTerminate", kKeyEnter, false},
                                           TKeyAfterAStop{"SpaceAfterTerminate", kKeySpace, false},
                                           TKeyAfterAStop{"EscapeAfterTerminate", kKeyEscape, false},
                                           TKeyAfterAStop{"ReturnAfterYes", kKeyEnter, true},
                                           TKeyAfterAStop{"SpaceAfterYes", kKeySpace, true}),
                         [](const ::testing::TestParamInfo<TKeyAfterAStop>& info) { return info.param.Name; });

TEST_F(ZylFrameEncoderTest, CloseAfterTheEndClosesTheWindowWithoutAsking) {
  window->SetParams(ParamsOf("/p/a.zyl", "/o/a.mp4"));
  // After success, Close needs no question: Answer was never installed, so answered stays false.
  window->LastJob()->Finish();
  Tick();
  ASSERT_TRUE(window->CloseButton()->IsVisible());
  ASSERT_TRUE(owner->IsVisible());
  // The window asks its owner to close. The owner was made with free-on-close off, so after the
  // pump it is hidden but still alive for the check.
  window->CloseButton()->Click();
  platform.App->Pump();
  EXPECT_FALSE(answered);
  EXPECT_FALSE(owner->IsVisible());
}

TEST_F(ZylFrameEncoderTest, EmbeddedHidesTheWindowButtonsAndNeverAsks) {
  struct TSink {
    int32_t Count = 0;
    void Closed(bool) { ++Count; }
  } sink;
  window->OnClose = TEncoderCloseProc::Bind<&TSink::Closed>(&sink);
  // Embedded must be set before SetParams: the buttons are laid out without the window's own
  // button row.
  window->SetEmbedded();
  window->SetParams(ParamsOf("/p/a.zyl", "/o/a.mp4"));
  for (TFrameControl* button : std::initializer_list<TFrameControl*>{
           window->PauseButton(), window->PlayButton(), window->CancelButton(), window->CloseButton(),
           window->ShowInFolderButton()})
    EXPECT_FALSE(button->IsVisible());
  // An embedded window stops its job and tells the owner at once, without a question and without
  // waiting for the job to end.
  window->CloseClicked();
  EXPECT_FALSE(answered);
  EXPECT_TRUE(window->Cancelled());
  EXPECT_EQ(sink.Count, 1) << "the owner is told at once";
  // Done alone, without Finish, is enough for the tick to treat the item as ended.
  window->LastJob()->Done = true;
  Tick();
  EXPECT_TRUE(window->Finished());
  EXPECT_FALSE(window->PlayButton()->IsVisible());
  EXPECT_FALSE(window->CloseButton()->IsVisible());
}

TEST_F(ZylFrameEncoderTest, UploadReportsMoveTheBarAndShowTheLink) {
  // Kind 3 adds an upload stage after the encode. Fields 3 and 4 carry the two t values and the
  // last field is the upload's name.
  window->SetParams(Utf8ToUtf16("/p/a.zyl|3|/o/a.mp4|t1|t2|||||320|180|aac|libx264|1000|25|1|128|44100|0|0|||up"));
  window->LastJob()->Finish();
  Tick();
  EXPECT_TRUE(window->Finished());
  EXPECT_EQ(CaptionText(window->ProgressLabel()), "Uploading");
  EXPECT_TRUE(window->SleepPrevented()) << "the upload stage still works";

  // 250 of 3000 reported; the return value, false here, lets the reporter know whether to go on.
  EXPECT_FALSE(window->ReportUploadProgress(250, 3000));
  Tick();
  // The bar shows the upload's share, 25 %. The time labels show the upload's own elapsed and
  // remaining time, not the encode's.
  EXPECT_FLOAT_EQ(window->ItemBar()->Percent(), 25);
  EXPECT_EQ(CaptionText(window->TimeElapsedCaption()), "Elapsed: 00:00:01");
  EXPECT_EQ(CaptionText(window->TimeRemainingCaption()), "Remaining: 00:00:03");

  // The text given here is shown in the link caption, which replaces the output caption, and sleep
  // prevention ends with the upload.
  window->ReportUploadDone(u"https://example.org/v/1");
  Tick();
  EXPECT_TRUE(window->LinkCaption()->IsVisible());
  EXPECT_FALSE(window->OutputCaption()->IsVisible());
  EXPECT_EQ(CaptionText(window->LinkCaption()), "https://example.org/v/1");
  EXPECT_FALSE(window->SleepPrevented());
}

// --- Layout ---

TEST_F(ZylFrameEncoderTest, LayoutAtTwoScales) {
  // Scale 1.5 checks that each distance is a scaled point value and not a fixed pixel count.
  for (double scale : {1.0, 1.5}) {
    MakeWindow(scale);
    // 800 x 600 points: the rows fit on their lines.
    owner->SetBounds({100, 100}, {100 + window->ScaleX(800), 100 + window->ScaleY(600)});
    window->SetParams(ParamsOf("/p/a.zyl?/p/b.zyl", "/o/a.mp4?/o/b.mp4"));
    // The styles carry the scale the window was built with; a mismatch would mean MakeWindow did
    // not restart the shared styles.
    const double s = window->GetStyles() ? window->GetStyles()->ScaleX : 1.0;
    ASSERT_DOUBLE_EQ(s, scale);
    auto S = [&](double v) { return window->ScaleX(v); };
    const int32_t W = window->Width();
    const int32_t H = window->Height();
    ASSERT_EQ(W, RectWidth(owner->RootControl()->GetBounds()));
    const int32_t B = window->CancelButton()->Height();
    SCOPED_TRACE(scale);

    EXPECT_EQ(window->PreviewArea().X, W);
    // The preview area takes the whole height except the lower panel: 88 points for the rows, 16
    // for the margins around the buttons, and the button height.
    EXPECT_EQ(window->PreviewArea().Y, H - S(88) - S(16) - B);
    EXPECT_EQ(window->PreviewPanel()->Height(), window->PreviewArea().Y);
    EXPECT_EQ(window->Separator()->GetBounds().Top, window->PreviewArea().Y);
    EXPECT_EQ(window->Separator()->Height(), 1);
    EXPECT_EQ(window->MainPanel()->Height(), H - S(16) - B);

    const TRect cancel = window->CancelButton()->GetBounds();
    EXPECT_EQ(cancel.Right, W - S(8));
    EXPECT_EQ(cancel.Top, H - S(7) - B);
    EXPECT_EQ(window->PauseButton()->Width(), S(100));
    EXPECT_EQ(window->PauseButton()->GetBounds().Right, cancel.Left - S(8));
    EXPECT_EQ(window->ShowInFolderButton()->GetBounds().Left, S(8));

    const TRect output = window->OutputCaption()->GetBounds();
    EXPECT_EQ(output.Left, S(8));
    EXPECT_EQ(output.Top, window->PreviewArea().Y + S(8));
    EXPECT_EQ(output.Right, W - S(8));
    const TRect bar = window->ItemBar()->GetBounds();
    // Bar, label and time captions share one row: the bar starts 11 points right of the label, and
    // the captions follow the bar.
    EXPECT_EQ(bar.Top, output.Bottom + S(11));
    EXPECT_EQ(RectWidth(bar), S(200));
    EXPECT_EQ(RectHeight(bar), S(20));
    EXPECT_EQ(bar.Left, window->ProgressLabel()->GetBounds().Right + S(11));
    const TRect total = window->TotalBar()->GetBounds();
    EXPECT_EQ(total.Left, bar.Left);
    EXPECT_EQ(total.Top, bar.Bottom + S(8));
    // The total row lies inside the main panel, above the buttons.
    EXPECT_LE(total.Bottom, window->MainPanel()->Height());
    EXPECT_LT(total.Bottom, cancel.Top);
    EXPECT_EQ(window->TimeElapsedCaption()->GetBounds().Left, bar.Right + S(11));
    EXPECT_EQ(window->TimeRemainingCaption()->GetBounds().Left,
              window->TimeElapsedCaption()->GetBounds().Right + S(16));
    EXPECT_EQ(window->FpsCaption()->GetBounds().Left, window->TimeRemainingCaption()->GetBounds().Right + S(16));

    // The black dummy is stretched over the whole area.
    EXPECT_EQ(window->PreviewImage()->Width(), W);
    EXPECT_EQ(window->PreviewImage()->Height(), window->PreviewArea().Y);
  }
}

// At its least size, in each language and at each scale, the window shows
// every control whole in each of its states: one item or two running (long
// times and a speed with decimals), finished, cancelled. Its rows wrap where
// they do not fit on one line beside the bar.
using ZylFrameEncoderLayoutTest = LayoutCaseTest<ZylFrameEncoderTest>;

TEST_P(ZylFrameEncoderLayoutTest, EveryControlShowsWholeAtTheLeastSize) {
  enum class TState { OneRunning, TwoRunning, Finished, Cancelled };
  const std::pair<TState, const char*> states[] = {{TState::OneRunning, "one item running"},
                                                   {TState::TwoRunning, "two items running"},
                                                   {TState::Finished, "finished"},
                                                   {TState::Cancelled, "cancelled"}};
  for (const auto& [state, name] : states) {
    SCOPED_TRACE(name);
    MakeWindow(GetParam().Scale);
    ExpectCaseScale(window.Get());
    // 400 points, wider where the buttons' texts need it.
    const TPoint least = owner->MinSize();
    // Other languages may need more width for longer button texts, so only the lower bound is
    // checked for them.
    if (GetParam().Language == std::u16string_view(u"English")) {
      ASSERT_EQ(least.X, window->ScaleX(400));
    }
    ASSERT_GE(least.X, window->ScaleX(400));
    const TRect at = owner->GetBounds();
    owner->SetBounds({at.Left, at.Top}, {at.Left + least.X, at.Top + least.Y});
    ASSERT_EQ(window->Width(), least.X);
    ASSERT_EQ(window->Height(), least.Y);
    window->SetParams(state == TState::TwoRunning ? ParamsOf("/p/a.zyl?/p/b.zyl", "/o/a.mp4?/o/b.mp4")
                                                  : ParamsOf("/p/a.zyl", "/o/a.mp4"));
    TStandInJob* job = window->LastJob();
    // One hour of encode, 45.3 % done, after 3723 s. The speed is 0.01 × 3600000 × 25 × 45.3 /
    // 3723000, about 10.95, so the caption carries a long speed and long times.
    job->Duration = 3'600'000;
    job->Progress = 45.3;
    job->Elapsed = 3'723'000;
    Tick();
    // Only the start is compared, because the unit after the number is translated.
    ASSERT_TRUE(CaptionText(window->FpsCaption()).starts_with("10.95 "));
    if (state == TState::Finished) {
      job->Finish();
      Tick();
      ASSERT_TRUE(window->PlayButton()->IsVisible());
      ASSERT_TRUE(window->ShowInFolderButton()->IsVisible());
    } else if (state == TState::Cancelled) {
      // This window was remade after the first one went, so there is no modal loop for Answer to
      // run in; the scripted answer 0 stands for Terminate.
      window->ScriptedAnswer = 0;
      window->CancelClicked();
      ASSERT_TRUE(window->Cancelled());
    }
    // Lists the controls that are clipped, overlap or fall outside the window. Controls parked out
    // of view on purpose are allowed.
    const std::vector<std::string> faults = LayoutFaults(owner->RootControl(), ParkedOutOfView);
    EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
    // The rows lie between the preview and the buttons' line, one below
    // the other.
    const int32_t buttonsTop = window->CloseButton()->GetBounds().Top;
    std::vector<TRect> rows;
    for (TFrameControl* row : std::initializer_list<TFrameControl*>{
             window->ProgressLabel(), window->ItemBar(), window->TimeElapsedCaption(),
             window->TimeRemainingCaption(), window->FpsCaption(), window->TotalBar()})
      if (row->IsVisible()) {
        // Each shown row lies below the preview, above the buttons, and overlaps no row taken
        // before it, so wrapped rows stack without colliding.
        EXPECT_LT(row->GetBounds().Bottom, buttonsTop) << DescribeControl(row);
        EXPECT_GT(row->GetBounds().Top, window->PreviewArea().Y) << DescribeControl(row);
        for (const TRect& other : rows) EXPECT_FALSE(RectsIntersect(other, row->GetBounds())) << DescribeControl(row);
        rows.push_back(row->GetBounds());
      }
  }
}

INSTANTIATE_TEST_SUITE_P(LanguagesAndScales, ZylFrameEncoderLayoutTest, ::testing::ValuesIn(kLayoutCases),
                         LayoutCaseName);

// --- Placement and clean-up ---

TEST_F(ZylFrameEncoderTest, PlacementIsSavedAndABadTextGivesTheDefaultSize) {
  // The placement file lives in the user's settings folder; its parent folders are created so the
  // test can write a file there.
  const UString file = window->PlacementFile();
  ASSERT_FALSE(file.empty());
  CreateFolderPath(ExtractFolderPart(file, false));
  {
    std::ofstream out(ToFileSystemName(file));
    // A placement text that cannot be parsed must not move or resize the owner to nonsense:
    // restoring it gives the default size.
    out << "[EncoderProgress]\r\nFormPlacement=not,a,placement\r\n";
  }
  window->RestorePlacement();
  const TRect bounds = owner->GetBounds();
  EXPECT_EQ(RectWidth(bounds), kEncoderDefaultWidth);
  EXPECT_EQ(RectHeight(bounds), kEncoderDefaultHeight);

  // Saving writes the owner's current placement in the same section and key that RestorePlacement
  // read.
  window->SavePlacement();
  TRef<TIniFile> saved = IniLoadFileObject(file);
  ASSERT_TRUE(saved);
  // The expected text is the placement the helper gives for the owner with zero offsets; any
  // difference in format or section fails here.
  EXPECT_EQ(IniReadSectionString(saved.Get(), u"EncoderProgress", u"FormPlacement", UString()),
            FormPlacementToText(owner.Get(), kZeroPoint, kZeroPoint));
}

TEST_F(ZylFrameEncoderTest, CleanUpEndsSleepPreventionAndDeletesTemporaryFiles) {
  // Files inside the application's temporary folder belong to the window and are removed by its
  // clean-up.
  const std::string temp = Utf16ToUtf8(TempFolder(true, false));
  const std::string project = temp + "encoder-window-test.zyl";
  const std::string output = temp + "encoder-window-test.mp4";
  // Each file holds one byte, so it exists on disk before the window starts.
  for (const std::string& path : {project, output}) std::ofstream(path) << "x";
  // A folder outside the application's temporary folder, for an output that the clean-up must
  // leave alone.
  const std::string kept = (std::filesystem::temp_directory_path() / "encoder-window-kept").string();
  std::filesystem::create_directories(kept);
  const std::string keptOutput = kept + "/out.mp4";
  std::ofstream(keptOutput) << "x";

  std::vector<bool> sleepLog;
  window->SleepLog = &sleepLog;
  window->SetParams(ParamsOf(project + "?/p/b.zyl", output + "?" + keptOutput));
  // A second reference keeps the job alive after the window releases its own, so its StopCount can
  // still be read.
  TRef<TStandInJob> job = TRef<TStandInJob>::Share(window->LastJob());
  // The window goes while its job runs: its parent lets it go, and so do we.
  TFrameControl* root = owner->RootControl();
  // The index is read before the test's reference is dropped; RemoveChildAt returns the parent's
  // reference, and resetting it destroys the window.
  const int32_t index = window->IndexInParent();
  window.Reset();
  root->RemoveChildAt(index).Reset();
  // PreventSleep(true) ran while the window was created, before SleepLog was set, so the log holds
  // only the false from the clean-up.
  EXPECT_EQ(sleepLog, std::vector<bool>{false}) << "begun at creation, ended at clean-up";
  EXPECT_EQ(job->StopCount, 1);
  EXPECT_FALSE(std::filesystem::exists(project)) << "a project in the temporary folder is the window's";
  EXPECT_FALSE(std::filesystem::exists(output));
  EXPECT_TRUE(std::filesystem::exists(keptOutput)) << "outputs elsewhere stay";
  std::filesystem::remove_all(kept);
}

// --- The stages after the last item: the HTML5 page and the disc muxer ---

// A folder of its own that is also the temporary folder, so the muxer's
// description file is the test's alone.
class EncoderStageTest : public ZylFrameEncoderTest {
protected:
  void SetUp() override {
    ZylFrameEncoderTest::SetUp();
    // The process id and the test's name keep the folder apart from other runs and other tests
    // running in parallel.
    folder = std::filesystem::temp_directory_path() /
             ("encoder-stage-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "tmp");
    // The previous TMPDIR is kept, together with whether it was set at all, so TearDown can
    // restore it or remove it.
    const char* old = std::getenv("TMPDIR");
    if (old) oldTmpDir = old;
    hadTmpDir = old != nullptr;
    ::setenv("TMPDIR", (folder / "tmp").c_str(), 1);
  }
  void TearDown() override {
    window.Reset();
    platform.App->Pump();
    // Clears the muxer program so a stub from this test does not reach a window made by a later
    // test.
    SetDiscMuxerProgram(UString());
    // The window is reset before TMPDIR is restored, so its clean-up deletes inside this folder
    // and not in the real temporary folder.
    if (hadTmpDir)
      ::setenv("TMPDIR", oldTmpDir.c_str(), 1);
    else
      ::unsetenv("TMPDIR");
    ZylFrameEncoderTest::TearDown();
    std::filesystem::remove_all(folder);
  }

  // kind 4 or 5, page 640 x 360, frame 1280 x 720.
  static UString KindParams(int32_t kind, const std::string& outputs, int32_t flags) {
    // A second project is added only when the outputs contain '?', so the numbers of projects and
    // outputs match.
    return Utf8ToUtf16("/p/a.zyl" + std::string(outputs.find('?') != std::string::npos ? "?/p/b.zyl" : "") + "|" +
                       std::to_string(kind) + "|" + outputs + "|640|360|||||1280|720|aac|libx264|1000|25|1|128|44100|0|" +
                       std::to_string(flags) + "|||test");
  }

  // Finishes every item of the window with success.
  void FinishAllItems() {
    // One Finish and one Tick per project: each tick ends the current item and starts the next, so
    // LastJob is always the running one.
    for (std::size_t i = 0; i < window->Items().Projects.size(); ++i) {
      window->LastJob()->Finish();
      Tick();
    }
  }

  static std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // A muxer that records its arguments and the description it was given,
  // then sleeps and exits as its folder's files say.
  std::string WriteStubMuxer(int32_t exitCode, int32_t sleepSeconds = 0) {
    const std::filesystem::path script = folder / "stub-muxer.sh";
    // The script writes its argument count and then each argument on its own line into args.txt,
    // and copies the file named by its first argument into meta.txt.
    std::ofstream(script) << "#!/bin/sh\n"
                          << "here=$(dirname \"$0\")\n"
                          << "printf '%s\\n' \"$#\" \"$@\" > \"$here/args.txt\"\n"
                          << "cp \"$1\" \"$here/meta.txt\"\n"
                          << "sleep " << sleepSeconds << "\n"
                          << "exit " << exitCode << "\n";
    // Makes the script executable for its owner, so the window can start it as a program.
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    return script.string();
  }

  // Pumps the main thread until the disc stage ended.
  void WaitForMuxer() {
    // At most 1000 rounds of 10 ms, about ten seconds. Each pump lets the main thread receive the
    // worker's report that ends the stage.
    for (int32_t i = 0; i < 1000 && window->DiscMuxing(); ++i) {
      platform.App->Pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  std::filesystem::path folder;
  std::string oldTmpDir;
  bool hadTmpDir = false;
};

TEST_F(EncoderStageTest, ThePageSectionsFollowFlagBits7To9) {
  struct Case {
    int32_t Flags;
    bool Controls, Auto, Loop;
  };
  // Bit 7 (128) adds controls, bit 8 (256) autoplay, bit 9 (512) loop; 896 is all three.
  for (const Case& c : std::vector<Case>{{0, false, false, false},
                                         {128, true, false, false},
                                         {256, false, true, false},
                                         {512, false, false, true},
                                         {896, true, true, true}}) {
    MakeWindow(1.0);
    // The video must exist: a missing video writes no page, as the next test shows.
    const std::string video = (folder / "x.mp4").string();
    std::ofstream(video) << "v";
    window->SetParams(KindParams(eok_HTML5, video, c.Flags));
    FinishAllItems();
    ASSERT_TRUE(window->Finished());
    const std::string page = ReadFile(folder / "x.html");
    ASSERT_FALSE(page.empty()) << "the page lies beside the video with its name";
    // Each attribute is looked up with its leading blank, so it matches only as an attribute of
    // the video element.
    EXPECT_EQ(page.find(" controls") != std::string::npos, c.Controls) << c.Flags;
    EXPECT_EQ(page.find(" autoplay") != std::string::npos, c.Auto) << c.Flags;
    EXPECT_EQ(page.find(" loop") != std::string::npos, c.Loop) << c.Flags;
    std::filesystem::remove(folder / "x.html");
  }
}

TEST_F(EncoderStageTest, ThePageCarriesTheValuesAndTheMemoTheVideoElement) {
  // The name holds &, < and >, so the test can check that the page escapes them exactly once.
  const std::string video = (folder / "a&b<c>.mp4").string();
  std::ofstream(video) << "v";
  window->SetParams(KindParams(eok_HTML5, video, 128));
  FinishAllItems();
  const std::string page = ReadFile(folder / "a&b<c>.html");
  ASSERT_FALSE(page.empty());
  // The title is the video's name without its extension, HTML-escaped.
  EXPECT_NE(page.find("<title>a&amp;b&lt;c&gt;</title>"), std::string::npos) << "escaped once: " << page;
  EXPECT_NE(page.find("src=\"a&amp;b&lt;c&gt;.mp4\""), std::string::npos);
  EXPECT_NE(page.find("width=\"640\" height=\"360\""), std::string::npos) << "fields 3 and 4";
  EXPECT_NE(page.find("data-resolution=\"1280x720\""), std::string::npos) << "fields 9 and 10";
  EXPECT_EQ(page.find("{{"), std::string::npos);

  const std::size_t start = page.find("<video");
  const std::size_t end = page.find("</video>");
  ASSERT_NE(end, std::string::npos);
  // The memo shows the video element alone, from "<video" up to and including its closing tag; 8
  // is the length of "</video>".
  EXPECT_EQ(Utf8(window->HtmlMemo()->GetText()), page.substr(start, end + 8 - start));
  const TRect memo = window->HtmlMemo()->GetBounds();
  // The memo is 600 pixels wide here, with the window at scale 1.
  EXPECT_EQ(RectWidth(memo), 600);
  EXPECT_EQ(memo.Left, (window->PreviewArea().X - 600) / 2) << "centred on the preview";
  EXPECT_EQ(window->HtmlHelpPanel()->GetBounds().Bottom, memo.Top) << "the help right above the memo";
  EXPECT_TRUE(window->PlayButton()->IsVisible());
}

TEST_F(EncoderStageTest, AFailedOrMissingVideoWritesNoPage) {
  // The file is never created, so the page stage finds no video.
  const std::string video = (folder / "gone.mp4").string();
  window->SetParams(KindParams(eok_HTML5, video, 0));
  FinishAllItems();
  EXPECT_TRUE(window->Finished());
  EXPECT_FALSE(std::filesystem::exists(folder / "gone.html"));
  // With no page there is no element to show, and the memo stays empty.
  EXPECT_TRUE(Utf8(window->HtmlMemo()->GetText()).empty());
}

TEST(DiscMuxerDescriptionTest, TwoOutputsByteForByte) {
  // The first path contains a blank, so each path is quoted and the paths are joined by '+'.
  const std::vector<UString> files = {u"/o/a b.m2ts", u"/o/b.m2ts"};
  const std::string list = "\"/o/a b.m2ts\"+\"/o/b.m2ts\"";
  const std::string tail = " --vbr  --insertBlankPL --auto-chapters=5 --vbv-len=500\n"
                           "V_MPEG4/ISO/AVC, " + list + ", insertSEI, contSPS, track=256\n"
                           "A_AAC, " + list + ", timeshift=-22ms, track=257";
  // The description is optional: a value when every path can be written between quotes, none
  // otherwise.
  ASSERT_TRUE(DiscMuxerDescription(files, true));
  EXPECT_EQ(Utf16ToUtf8(*DiscMuxerDescription(files, true)),
            "MUXOPT --no-pcr-on-video-pid --new-audio-pes --blu-ray" + tail);
  EXPECT_EQ(Utf16ToUtf8(*DiscMuxerDescription(files, false)),
            "MUXOPT --no-pcr-on-video-pid --new-audio-pes --avchd" + tail);
  // A double quote, a line feed or a carriage return in any path makes the whole description
  // impossible, and no value is returned.
  for (const UString& bad : {UString(u"/o/a\"b.m2ts"), UString(u"/o/a\nb.m2ts"), UString(u"/o/a\rb.m2ts")})
    EXPECT_FALSE(DiscMuxerDescription({u"/o/ok.m2ts", bad}, true)) << Utf16ToUtf8(bad);
}

TEST_F(EncoderStageTest, TheMuxerGetsThreeArgumentsAndItsEndShowsPlay) {
  // The stub exits with 0 right away, so the stage succeeds once its worker has reported.
  SetDiscMuxerProgram(Utf8ToUtf16(WriteStubMuxer(0)));
  const std::string a = (folder / "out dir" / "a.m2ts").string();
  const std::string b = (folder / "out dir" / "b.m2ts").string();
  std::filesystem::create_directories(folder / "out dir");
  // Both outputs lie in a folder whose name contains a blank; the muxer is given that folder as
  // its output folder.
  window->SetParams(KindParams(eok_Disc, a + "?" + b, 0));
  FinishAllItems();
  EXPECT_TRUE(window->DiscMuxing());
  EXPECT_EQ(CaptionText(window->ProgressLabel()), "Writing the disc");
  EXPECT_FALSE(window->PlayButton()->IsVisible()) << "the window waits for the muxer";
  // The ready check counts as placed only when the image matches ReadyCheckRect in position and
  // width.
  const auto readyPlaced = [&] {
    const TRect placed = window->ReadyCheckImage()->GetBounds();
    const TRect wanted = window->ReadyCheckRect();
    return placed.Left == wanted.Left && placed.Top == wanted.Top && RectWidth(placed) == RectWidth(wanted);
  };
  // Fitting the preview again while the muxer runs must not bring up the ready check before the
  // muxer has ended.
  window->FitPreview();
  EXPECT_FALSE(readyPlaced()) << "no ready check before the muxer ended";
  WaitForMuxer();
  EXPECT_TRUE(readyPlaced());
  ASSERT_FALSE(window->DiscMuxing());

  // The description file is named .meta and is written into the redirected temporary folder.
  const std::string meta = (folder / "tmp" / ".meta").string();
  // The first line is the stub's $#. After it come the description file and the folder of the
  // outputs.
  EXPECT_EQ(ReadFile(folder / "args.txt"), "2\n" + meta + "\n" + (folder / "out dir").string() + "\n");
  const std::string list = "\"" + a + "\"+\"" + b + "\"";
  EXPECT_EQ(ReadFile(folder / "meta.txt"),
            "MUXOPT --no-pcr-on-video-pid --new-audio-pes --avchd --vbr  --insertBlankPL --auto-chapters=5 "
            "--vbv-len=500\nV_MPEG4/ISO/AVC, " + list + ", insertSEI, contSPS, track=256\nA_AAC, " + list +
                ", timeshift=-22ms, track=257");
  EXPECT_TRUE(window->Success());
  EXPECT_TRUE(window->CloseButton()->IsVisible());
  EXPECT_TRUE(window->PlayButton()->IsVisible());
  EXPECT_FLOAT_EQ(window->ItemBar()->Percent(), 100);
  EXPECT_DOUBLE_EQ(window->IndicatorValue(), 1.0);
}

TEST_F(EncoderStageTest, AFailingMuxerEndsTheStageWithoutSuccess) {
  SetDiscMuxerProgram(Utf8ToUtf16(WriteStubMuxer(1)));
  // Flags 128 makes the disc a blu-ray: the description below carries --blu-ray instead of
  // --avchd.
  window->SetParams(KindParams(eok_Disc, (folder / "a.m2ts").string(), 128));
  window->LastJob()->Progress = 50;
  window->LastJob()->Elapsed = 1000;
  Tick();
  // Done and ThreadEnded without Finish: the item ends without the job reporting a finished
  // result.
  window->LastJob()->Done = true;
  window->LastJob()->ThreadEnded = true;
  Tick();
  WaitForMuxer();
  ASSERT_FALSE(window->DiscMuxing());
  // The stub copied the description before exiting with 1, so the file shows the format that was
  // chosen.
  EXPECT_NE(ReadFile(folder / "meta.txt").find("--blu-ray"), std::string::npos);
  EXPECT_FALSE(window->Success());
  EXPECT_TRUE(window->CloseButton()->IsVisible());
  EXPECT_FALSE(window->PlayButton()->IsVisible());
  EXPECT_LT(window->ItemBar()->Percent(), 100);
}

TEST_F(EncoderStageTest, WithoutAMuxerOrWithAnUndescribablePathTheStageFails) {
  // No program set: the stage ends at once.
  window->SetParams(KindParams(eok_Disc, (folder / "a.m2ts").string(), 0));
  FinishAllItems();
  EXPECT_FALSE(window->DiscMuxing());
  EXPECT_TRUE(window->Finished());
  EXPECT_FALSE(window->Success());
  EXPECT_FALSE(window->PlayButton()->IsVisible());

  // A new window, so the first run's failed state does not carry over.
  MakeWindow(1.0);
  SetDiscMuxerProgram(Utf8ToUtf16(WriteStubMuxer(0)));
  // A double quote in the path gives no description, so the muxer is never started and no .meta
  // file is written.
  window->SetParams(KindParams(eok_Disc, (folder / "a\"b.m2ts").string(), 0));
  FinishAllItems();
  EXPECT_FALSE(window->DiscMuxing());
  EXPECT_FALSE(window->Success());
  // The stub writes args.txt first thing, so the missing file proves it was never started.
  EXPECT_FALSE(std::filesystem::exists(folder / "args.txt")) << "the muxer never ran";
  EXPECT_FALSE(std::filesystem::exists(folder / "tmp" / ".meta"));
}

// The disc stage puts its own label up as the items end: a stopped run
// still says that it was cancelled.
TEST_F(EncoderStageTest, AStoppedDiscRunSaysCancelled) {
  SetDiscMuxerProgram(Utf8ToUtf16(WriteStubMuxer(0)));
  // A single disc item is stopped before it ends: the run ends cancelled, and the disc stage must
  // not start.
  window->SetParams(KindParams(eok_Disc, (folder / "a.m2ts").string(), 0));
  Answer(0);
  window->CancelClicked();
  // The tick ends the stopped item. Since the stage is not started, the cancelled label that the
  // stop put up remains.
  Tick();
  ASSERT_TRUE(window->Finished());
  EXPECT_FALSE(window->DiscMuxing());
  EXPECT_TRUE(window->ProgressLabel()->IsVisible());
  EXPECT_EQ(CaptionText(window->ProgressLabel()), "Cancelled");
}

// Beyond any stall of a loaded machine: the stub muxer sleeps one second.
constexpr int kWorkerEndMs = 60000;

TEST_F(EncoderStageTest, AWindowCleanedUpWhileTheMuxerRunsGetsNoCompletion) {
  SetDiscMuxerProgram(Utf8ToUtf16(WriteStubMuxer(0, 1)));
  // The number of workers already running before this test, so the wait below only looks for the
  // muxer's own worker to end.
  const int32_t workers = StartedWorkerCount();
  int32_t finished = 0;
  struct TSink {
    int32_t* Count;
    void Finished(TZylFrameEncoder*) { ++*Count; }
  } sink{&finished};
  window->SetParams(KindParams(eok_Disc, (folder / "a.m2ts").string(), 0));
  // The sink counts completion reports; any report after the window is gone would reach it and
  // fail the final check.
  window->OnFinished = TEncoderFinishedProc::Bind<&TSink::Finished>(&sink);
  FinishAllItems();
  ASSERT_TRUE(window->DiscMuxing());
  TFrameControl* root = owner->RootControl();
  const int32_t index = window->IndexInParent();
  // The window is destroyed while its worker still waits on the one-second stub.
  window.Reset();
  root->RemoveChildAt(index).Reset();
  // The stub ends after its second; the muxer's worker reports that and
  // ends in turn. The report must reach nobody.
  EXPECT_TRUE(testing::WaitUntil([&] { return StartedWorkerCount() <= workers; }, kWorkerEndMs))
      << "the muxer's worker did not end";
  EXPECT_TRUE(std::filesystem::exists(folder / "args.txt")) << "the muxer ran";
  // Handles any report the worker posted on its way out; the count must stay at zero.
  platform.App->Pump();
  EXPECT_EQ(finished, 0);
}

}  // namespace
}  // namespace tamrel
