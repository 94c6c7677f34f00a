// The trim bar, its helper with the time edits and the frame preview, and
// the frame loader's worker.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/presets/kxVCPropHelper.h"
#include "controls/options/kxFrameSegmentEditor.h"
#include "controls/options/kxZylTimeEdit.h"
#include "core/base/kpTime.h"
#include "core/events/kxAppPostman.h"
#include "core/text/kxUTF8.h"
#include "core/threads/kxMonitors.h"
#include "imaging/images/kxImage.h"
#include "tests/core/ManualClock.h"
#include "tests/core/PumpApplication.h"
#include "tests/kits/media/MediaFixtures.h"
#include "tests/ui/controls/ControlTestKit.h"
#include "ui/controls/kxCommFrameControls.h"
#include "ui/input/kxInputTypes.h"

namespace tamrel {
namespace {

// Appends H.264 encoding options (libx264, ultrafast preset, yuv420p pixels) to the 160x120
// test-pattern arguments and lets MediaFixture produce the clip. Callers treat an empty path as a
// failure to make the clip and stop there.
std::string TrimClipPath(const char* name) {
  std::vector<std::string> args = TestPattern(160, 120, 4);
  for (const char* option : {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"}) args.push_back(option);
  return MediaFixture(name, args);
}

// Counts the change events of the controls it follows.
class TChangeCounter : public TEventHandler {
public:
  // Only kCtlChanged raises the count. Every other event id that reaches the handler is ignored.
  void HandleEvent(TRefObject*, int32_t eventId, TRefObject*) override {
    if (eventId == kCtlChanged) ++Count;
  }
  // Every followed control adds to the same Count, so the tests read a total across all followed
  // edits, not a count per edit.
  void Follow(TFrameControl* control) { TFrameControl::GetEvents(control)->Subscribe(kCtlChanged, this); }
  int32_t Count = 0;
};

// The host panel spans x 20 to 380 and y 200 to 225, so it is 360 wide and 25 high. The preview
// test relies on those edges: the preview's bottom is at y 200, and its right edge is at 380.
struct TrimBarTest : ::testing::Test {
  TManualClock Clock{1000};
  TControlWindow Window;
  TFramePanel* Host = nullptr;
  TRef<TTrimHelper> Helper;

  void SetUp() override { Host = Window.Add<TFramePanel>(Window.Root.Get(), "host", false, {20, 200, 380, 225}); }
  // The helper is released here, while the window and its host panel still exist.
  void TearDown() override { Helper.Reset(); }

  // `a`, `d` and `b` are the start, duration and end edits, in the order LeavingAnEditMovesTheBar
  // uses them. Times are in milliseconds. An edit passed as nullptr is simply not linked to the
  // bar.
  void Make(int32_t start, int32_t duration, int32_t length, TFrameTimeEdit* a = nullptr, TFrameTimeEdit* d = nullptr,
            TFrameTimeEdit* b = nullptr) {
    Helper = MakeRef<TTrimHelper>(nullptr, Host, nullptr, a, d, b, start, duration, length);
  }
  TFrameTrimControl* Bar() const { return Helper->TrimControl(); }
  // Sends a handle-move notification with the pointer at x in the bar's own coordinates, with y
  // fixed at 5. Moved(0) is the bar's left end, and Moved(360) is its right end.
  void Moved(int32_t x) {
    auto mouse = MakeRef<kxDrawFrameUtils::TMouseData>();
    mouse->Pos = TPoint{x, 5};
    Bar()->NotifyEvent(kTrimHandleMoved, mouse.Get());
  }
};

// The bar first shows 9000+1000, so each case starts from a different state. Traced: 8000+5000 in
// a 10000 clip ends at 13000 and is cut to 8000+2000. A start of 12000 is past the length, so it
// becomes 10000 with a duration of 0.
TEST_F(TrimBarTest, SetTimesGivesTheSameSegmentWhateverTheBarShowedBefore) {
  struct TCase {
    int32_t start, duration, length, wantStart, wantDuration;
  };
  const TCase cases[] = {
      {2000, 3000, 10000, 2000, 3000},
      {8000, 5000, 10000, 8000, 2000},  // the end is cut at the length
      {0, 10000, 10000, 0, 10000},
      {12000, 1000, 10000, 10000, 0},
  };
  Make(9000, 1000, 10000);
  EXPECT_EQ(Bar()->GetStartTime(), 9000);
  EXPECT_EQ(Bar()->GetDuration(), 1000);
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + "+" + std::to_string(c.duration));
    Helper->SetTimes(c.start, c.duration, c.length);
    EXPECT_EQ(Bar()->GetStartTime(), c.wantStart);
    EXPECT_EQ(Bar()->GetDuration(), c.wantDuration);
    EXPECT_EQ(Bar()->GetLength(), c.length);
  }
}

// Shrinking the length to 6000 cuts 2000..8000 to 2000..6000, which is a duration of 4000. A
// length of 1000 pulls the start down to 1000 with nothing left. With the segment at 2000..5000, a
// start of 9000 stops at the segment's end, 5000. A negative duration becomes 0.
TEST_F(TrimBarTest, LengthStartAndDurationKeepTheSegmentInside) {
  Make(2000, 6000, 10000);
  Helper->SetLength(6000);
  EXPECT_EQ(Bar()->GetStartTime(), 2000);
  EXPECT_EQ(Bar()->GetDuration(), 4000);
  Helper->SetLength(1000);
  EXPECT_EQ(Bar()->GetStartTime(), 1000);
  EXPECT_EQ(Bar()->GetDuration(), 0);

  Helper->SetTimes(2000, 3000, 10000);
  Bar()->SetStartTime(9000);
  EXPECT_EQ(Bar()->GetStartTime(), 5000) << "a start past the end leaves an empty segment there";
  EXPECT_EQ(Bar()->GetDuration(), 0);

  Helper->SetTimes(2000, 3000, 10000);
  Bar()->SetDuration(-5);
  EXPECT_EQ(Bar()->GetStartTime(), 2000);
  EXPECT_EQ(Bar()->GetDuration(), 0);
}

// The host's height of 25 comes from its rectangle, 225 − 200. After the host is resized, both the
// bar and its editor take the new width of 200.
TEST_F(TrimBarTest, TheBarHasItsHostsWidthAndItsPreferredHeight) {
  Make(0, 1000, 1000);
  EXPECT_EQ(Bar()->Width(), Host->Width());
  EXPECT_EQ(Host->Height(), 25);
  Host->SetSize(200, 40);
  EXPECT_EQ(Bar()->Width(), 200);
  EXPECT_EQ(Bar()->Editor()->Width(), 200);
}

// Each edit keeps only a raw pointer here after this test drops its own reference. The first move
// writes start 2000, duration 3000 and end 5000 (2000+3000). Repeating the same move must fire
// nothing. Moving the end to 7000 then gives a duration of 5000.
TEST_F(TrimBarTest, HandleMovesFillTheEditsAndFireTheirChangesOnlyWhenSomethingChanged) {
  TFrameTimeEdit* edits[3];
  for (int32_t i = 0; i < 3; ++i) {
    edits[i] = NewFrameTimeEdit(Window.Root->NewChildFrame(), NameOf("time"));
    TRefObject::DropReference(edits[i]);
  }
  TRef<TChangeCounter> counter = MakeRef<TChangeCounter>();
  for (TFrameTimeEdit* edit : edits) counter->Follow(edit);
  Make(2000, 3000, 10000, edits[0], edits[1], edits[2]);

  Moved(10);
  EXPECT_EQ(edits[0]->GetTime(), 2000);
  EXPECT_EQ(edits[1]->GetTime(), 3000);
  EXPECT_EQ(edits[2]->GetTime(), 5000);
  EXPECT_GE(counter->Count, 3);

  counter->Count = 0;
  Moved(10);
  EXPECT_EQ(counter->Count, 0) << "a drag without a change of the segment";

  Bar()->Editor()->SetEnd(7000);
  Moved(10);
  EXPECT_EQ(edits[1]->GetTime(), 5000);
  EXPECT_EQ(edits[2]->GetTime(), 7000);
  EXPECT_GE(counter->Count, 3);
}

// Once the start edit is removed from the window, the helper reports no start edit. A later handle
// move must neither touch the removed edit nor change the bar's start.
TEST_F(TrimBarTest, ADestroyedEditIsForgotten) {
  TFrameTimeEdit* start = NewFrameTimeEdit(Window.Root->NewChildFrame(), NameOf("start"));
  TRefObject::DropReference(start);
  Make(2000, 3000, 10000, start);
  ASSERT_EQ(Helper->StartEdit(), start);
  Window.Root->RemoveChildAt(start->IndexInParent()).Reset();
  EXPECT_EQ(Helper->StartEdit(), nullptr);
  Moved(10);
  EXPECT_EQ(Bar()->GetStartTime(), 2000);
}

// A pump application is needed so that the loader's posts reach the helper. The preview is
// 160x120. At the left end it is kept one pixel inside the window, and at the right end it stops
// at the bar's end, 380. Frame 50 is 2000 ms × 25 frames a second / 1000. Releasing the handle
// drops the preview and resets the frame index to −1. The final pump delivers posts left after the
// helper is released.
TEST_F(TrimBarTest, PreviewSitsOnTheCellKeptInsideTheWindowAndTheBarAndShowsTheDecodedFrame) {
  TRef<TPumpApplication> app = MakeRef<TPumpApplication>();
  const std::string clip = TrimClipPath("trimbar-160x120.mp4");
  ASSERT_FALSE(clip.empty());
  Make(2000, 1000, 4000);
  Helper->SetFileName(Utf8ToUtf16(clip));

  Moved(0);
  TTrimVideoFrame* preview = Helper->Preview();
  ASSERT_NE(preview, nullptr);
  EXPECT_EQ(preview->Width(), 160);
  EXPECT_EQ(preview->Height(), 120);
  EXPECT_EQ(preview->GetPosition().X, 1) << "one scaled pixel from the window's left edge";
  EXPECT_EQ(preview->GetPosition().Y, 200 - 120) << "on the top edge of the cell";

  Moved(360);
  EXPECT_EQ(preview->GetPosition().X + preview->Width(), 380) << "ending at the bar's right end";

  ASSERT_TRUE(app->PumpUntil([&] { return Helper->LastFrameIndex() >= 0; }, 20000));
  EXPECT_EQ(Helper->LastFrameIndex(), 50);  // 2000 ms at 25 frames a second
  ASSERT_NE(preview->ScaledImage(), nullptr);
  EXPECT_EQ(preview->ScaledImage()->Params().Size.X, 158);
  EXPECT_EQ(preview->TimeText(), u"2:000");

  Bar()->NotifyEvent(kTrimHandleReleased, nullptr);
  EXPECT_EQ(Helper->Preview(), nullptr);
  EXPECT_EQ(Helper->LastFrameIndex(), -1);
  Helper.Reset();
  app->Pump();
}

// The empty file gives the loader no frame size, so no preview appears. The start edit still takes
// 1500 from the editor.
TEST_F(TrimBarTest, AFileWithoutAFrameSizeShowsNoPreviewAndTheHandlesStillMove) {
  const auto path = std::filesystem::temp_directory_path() / "tamrel-trim-not-a-video.mp4";
  { std::FILE* file = std::fopen(path.c_str(), "wb"); if (file) std::fclose(file); }
  TFrameTimeEdit* start = NewFrameTimeEdit(Window.Root->NewChildFrame(), NameOf("start"));
  TRefObject::DropReference(start);
  Make(2000, 1000, 4000, start);
  Helper->SetFileName(Utf8ToUtf16(path.string()));
  Bar()->Editor()->SetStart(1500);
  Moved(50);
  EXPECT_EQ(Helper->Preview(), nullptr);
  EXPECT_EQ(start->GetTime(), 1500);
  std::filesystem::remove(path);
}

// Losing focus is signalled to each edit's text control and copies the edit's time into the bar.
// The end edit sets the duration as end minus start: 9000 − 1000 = 8000.
TEST_F(TrimBarTest, LeavingAnEditMovesTheBar) {
  TFrameTimeEdit* edits[3];
  for (int32_t i = 0; i < 3; ++i) {
    edits[i] = NewFrameTimeEdit(Window.Root->NewChildFrame(), NameOf("time"));
    TRefObject::DropReference(edits[i]);
  }
  Make(2000, 3000, 10000, edits[0], edits[1], edits[2]);
  edits[0]->SetTime(1000);
  edits[0]->Text()->NotifyEvent(kCtlFocusState, nullptr);
  EXPECT_EQ(Bar()->GetStartTime(), 1000);
  edits[1]->SetTime(4000);
  edits[1]->Text()->NotifyEvent(kCtlFocusState, nullptr);
  EXPECT_EQ(Bar()->GetDuration(), 4000);
  edits[2]->SetTime(9000);
  edits[2]->Text()->NotifyEvent(kCtlFocusState, nullptr);
  EXPECT_EQ(Bar()->GetDuration(), 8000) << "the end less the start edit's time";
}

// The mode 1 cases fit a span from 7 − 2·row to 8; for example, row 1 gives {5, 8}. The mode 2
// cases end at row + 1. Mode 0 gives an empty span, and the tracker is disabled.
TEST(FrameTracker, RowsFormAWedgeAndADragKeepsItNearItsParent) {
  struct TCase {
    int32_t mode, row;
    std::pair<int32_t, int32_t> span;
  };
  // 8 wide, 4 high.
  const TCase cases[] = {
      {0, 0, {0, 0}}, {1, 0, {7, 8}}, {1, 1, {5, 8}}, {1, 3, {1, 8}}, {2, 0, {0, 1}}, {2, 3, {0, 4}},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(TFrameTracker::RowSpan(c.mode, c.row, 8, 4), c.span) << c.mode << "/" << c.row;

  TControlWindow window;
  auto* tracker = window.Add<TFrameTracker>(window.Root.Get(), "tracker", false, {100, 10, 110, 20});
  EXPECT_FALSE(tracker->IsEnabled()) << "mode 0";
  tracker->SetMode(1);
  EXPECT_TRUE(tracker->IsEnabled());
  // Positions are converted to the tracker's coordinates. Moves carry no button, and while the
  // button is held, Shift carries the left-button bit.
  auto mouse = [&](uint8_t kind, int32_t x, bool held) {
    auto data = MakeRef<kxDrawFrameUtils::TMouseData>();
    data->Kind = kind;
    data->Button = kind == kxDrawFrameUtils::kMouseMove ? 0 : kMouseButtonLeft;
    data->Shift = held ? kMouseLeftBit : 0;
    data->Pos = TPoint{x - tracker->GetPosition().X, 5};
    tracker->MouseEvent(data.Get());
  };
  // The press lands 3 pixels inside the tracker at x 100. The move to 153 puts the tracker at 150,
  // keeping that offset. Far moves are clamped between −10 (minus its own width of 10) and 410
  // (the parent's 400 plus 10).
  mouse(kxDrawFrameUtils::kMouseDown, 103, true);
  mouse(kxDrawFrameUtils::kMouseMove, 153, true);
  EXPECT_EQ(tracker->GetPosition().X, 150);
  mouse(kxDrawFrameUtils::kMouseMove, 1000, true);
  EXPECT_EQ(tracker->GetPosition().X, 400 + 10) << "the parent's width plus its own";
  mouse(kxDrawFrameUtils::kMouseMove, -1000, true);
  EXPECT_EQ(tracker->GetPosition().X, -10);
  mouse(kxDrawFrameUtils::kMouseUp, -1000, false);
  mouse(kxDrawFrameUtils::kMouseMove, 200, false);
  EXPECT_EQ(tracker->GetPosition().X, -10) << "no drag once released";
}

// The leading field is not padded. For example, 65007 ms is 1 min, 5 s and 7 ms, so it becomes
// "1:05:007". 3723456 ms is 1 h, 2 min, 3 s and 456 ms, giving "1:02:03:456".
TEST(TrimFrameTime, TextHasThreeMillisecondDigitsAndTwoDigitInnerFields) {
  struct TCase {
    int64_t ms;
    const char16_t* text;
  };
  const TCase cases[] = {
      {0, u"0:000"},       {5, u"0:005"},       {65007, u"1:05:007"},
      {59999, u"59:999"},  {600000, u"10:00:000"}, {3723456, u"1:02:03:456"},
  };
  for (const TCase& c : cases) EXPECT_EQ(TrimFrameTimeText(c.ms), c.text) << c.ms;
}

// --- The loader ---------------------------------------------------------------------

struct FrameLoaderTest : ::testing::Test {
  // kCode is the code the loader posts with, and Posted checks that every post carries it with no
  // data.
  static constexpr int32_t kCode = 0;
  TRef<TPumpApplication> App = MakeRef<TPumpApplication>();
  TRef<TVideoFrameLoader> Loader;
  int32_t Posts = 0;

  void SetUp() override {
    Loader = MakeRef<TVideoFrameLoader>(kCode, TPostHandler::Of<&FrameLoaderTest::Posted>(this));
  }
  // Stops the loader only if the test has not already done so, then pumps to deliver posts still
  // queued from the worker.
  void TearDown() override {
    if (Loader) Stop();
    App->Pump();
  }
  static void Posted(FrameLoaderTest* self, int32_t code, TRefObject* data) {
    EXPECT_EQ(code, kCode);
    EXPECT_EQ(data, nullptr);
    ++self->Posts;
  }
  // Terminate asks the thread to end, and WaitForThread blocks until it has. Only after that can
  // the test check that the decoded source was released with the thread.
  void Stop() {
    Loader->Terminate();
    Loader->WaitForThread();
    EXPECT_FALSE(Loader->HoldsSource()) << "the source goes with the thread";
    Loader.Reset();
  }
};

// With no file set, Request returns an empty id. Pumping for 100 ms must produce no post and no
// stored result.
TEST_F(FrameLoaderTest, ARequestWithoutAFileGivesAnEmptyIdAndLoadsNothing) {
  EXPECT_TRUE(Loader->Request(100).empty());
  App->PumpUntil([] { return false; }, 100);
  EXPECT_EQ(Posts, 0);
  EXPECT_FALSE(Loader->TakeResult());
}

// The copy is made read-only with mode 0444 to show that loading needs only read access. Frame 25
// is 1000 ms at 25 frames a second. Permissions are restored before removal so the file can be
// deleted.
TEST_F(FrameLoaderTest, AReadOnlyClipIsPreviewed) {
  const std::string source = TrimClipPath("trimbar-160x120.mp4");
  ASSERT_FALSE(source.empty());
  const auto copy = std::filesystem::temp_directory_path() / "tamrel-trim-readonly.mp4";
  std::filesystem::remove(copy);
  std::filesystem::copy_file(source, copy);
  ASSERT_EQ(::chmod(copy.c_str(), 0444), 0);
  Loader->SetFileName(Utf8ToUtf16(copy.string()));
  const UString id = Loader->Request(1000);
  EXPECT_FALSE(id.empty());
  ASSERT_TRUE(App->PumpUntil([&] { return Posts > 0; }, 20000));
  TRef<TVideoFrameData> result = Loader->TakeResult();
  ASSERT_TRUE(result);
  ASSERT_TRUE(result->Image);
  EXPECT_EQ(result->Image->Params().Size.X, 160);
  EXPECT_EQ(result->Image->Params().Size.Y, 120);
  EXPECT_EQ(result->FrameIndex, 25);
  EXPECT_EQ(result->Time, 1000);
  EXPECT_EQ(result->RequestId, id);
  EXPECT_FALSE(Loader->TakeResult()) << "the slot is empty once taken";
  std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
  std::filesystem::remove(copy);
}

// The ten requests ask for 0, 300, … up to 9 × 300 = 2700 ms, faster than the worker can decode.
// At most two posts arrive: one for a load already running and one for the newest request. Only
// the newest request's result is kept.
TEST_F(FrameLoaderTest, RequestsMadeDuringALoadCollapseIntoTheNewestResult) {
  const std::string clip = TrimClipPath("trimbar-160x120.mp4");
  ASSERT_FALSE(clip.empty());
  Loader->SetFileName(Utf8ToUtf16(clip));
  UString last;
  for (int32_t i = 0; i < 10; ++i) last = Loader->Request(i * 300);
  ASSERT_TRUE(App->PumpUntil([&] { return Posts > 0; }, 20000));
  // Whatever was still loading ends; only the newest request waits after it.
  App->PumpUntil([] { return false; }, 500);
  EXPECT_LE(Posts, 2);
  TRef<TVideoFrameData> result = Loader->TakeResult();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->RequestId, last);
  EXPECT_EQ(result->Time, 2700);
  EXPECT_EQ(Loader->SourcesOpened(), 1) << "the source stays open across requests";
}

// Each request waits for its own post before the next one is made. The gaps are measured from the
// worker's tick, and the subtraction is on unsigned tick values.
TEST_F(FrameLoaderTest, ResultsArriveAtLeastAHundredMillisecondsApart) {
  const std::string clip = TrimClipPath("trimbar-160x120.mp4");
  ASSERT_FALSE(clip.empty());
  Loader->SetFileName(Utf8ToUtf16(clip));
  std::vector<uint32_t> arrivals;
  for (int32_t i = 0; i < 3; ++i) {
    Loader->Request(i * 1000);
    ASSERT_TRUE(App->PumpUntil([&] { return Posts > i; }, 20000));
    arrivals.push_back(Loader->LastPostTick());
  }
  // Decoding a frame of this clip takes far less. The worker's posting
  // times are compared: the main thread's delivery may lag behind by any
  // amount on a busy machine.
  for (size_t i = 1; i < arrivals.size(); ++i) EXPECT_GE(arrivals[i] - arrivals[i - 1], 100u);
}

// The 200 requests alternate between two clips at times (i × 37) mod 4000. A pump every 20 rounds
// lets some posts through mid-run. Stop is then called right after one more request, so the thread
// may be ending mid-load. Afterwards, no more workers are running than before the test.
TEST_F(FrameLoaderTest, PathChangesDuringLoadsAndAClean_upDuringALoadEndCleanly) {
  const UString clips[] = {Utf8ToUtf16(TrimClipPath("trimbar-160x120.mp4")),
                           Utf8ToUtf16(TrimClipPath("trimbar-b-160x120.mp4"))};
  const int32_t workers = StartedWorkerCount();
  for (int32_t i = 0; i < 200; ++i) {
    Loader->SetFileName(clips[i % 2]);
    Loader->Request((i * 37) % 4000);
    if (i % 20 == 0) App->Pump();
  }
  ASSERT_TRUE(App->PumpUntil([&] { return Posts > 0; }, 20000));
  EXPECT_GE(Loader->SourcesOpened(), 1);
  // A clean-up while a load may be running.
  Loader->Request(3900);
  Stop();
  App->Pump();
  EXPECT_EQ(WaitForWorkers(0) <= workers, true);
}

// A shared reference keeps the loader alive past the helper's release. That lets the test check
// that releasing the helper alone has already closed the thread and dropped the source. Five
// rounds request different times so the release can land at different points of a load.
TEST(TrimHelperCleanUp, DuringALoadWaitsForTheLoadersThread) {
  TManualClock clock{1000};
  TRef<TPumpApplication> app = MakeRef<TPumpApplication>();
  TControlWindow window;
  TFramePanel* host = window.Add<TFramePanel>(window.Root.Get(), "host", false, {0, 200, 300, 225});
  const int32_t workers = StartedWorkerCount();
  for (int32_t round = 0; round < 5; ++round) {
    auto helper = MakeRef<TTrimHelper>(nullptr, host, nullptr, nullptr, nullptr, nullptr, 0, 1000, 4000);
    helper->SetFileName(Utf8ToUtf16(TrimClipPath("trimbar-160x120.mp4")));
    helper->Loader()->Request(round * 500);
    TVideoFrameLoader* loader = helper->Loader();
    TRef<TVideoFrameLoader> held = TRef<TVideoFrameLoader>::Share(loader);
    helper.Reset();
    EXPECT_EQ(held->State(), as_Closed) << "the thread has ended with the helper's clean-up";
    EXPECT_FALSE(held->HoldsSource());
  }
  app->Pump();
  EXPECT_LE(WaitForWorkers(1000), workers);
}

}  // namespace
}  // namespace tamrel
