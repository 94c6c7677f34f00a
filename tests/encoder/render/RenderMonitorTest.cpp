// The render monitor with its render thread on real OpenGL: projects written
// to files, opened, rendered into the pool and taken out frame by frame.
#include "encoder/render/RenderMonitor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/base/SanitizedBuild.h"
#include "core/files/kpFileUtils.h"
#include "encoder/render/RenderPool.h"
#include "encoder/render/RenderTiming.h"
#include "encoder/render/ZylVideoTransform.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "media/ffmpeg/FFMpegVideoSource2.h"
#include "project/layout/kxZylProjectLayout.h"
#include "tests/encoder/render/ShowFixtures.h"
#include "tests/kits/gl/GLHarness.h"
#include "tests/kits/media/LogRecorder.h"
#include "tests/kits/media/MediaFixtures.h"

namespace tamrel {
namespace {

using projectfiles::TMediaKind;
using projectfiles::TProjectWriter;
using projectfiles::TSlide;

// The output size every test uses unless it sets its own; in it, a 4:3 show is scaled to 48 by 36.
constexpr int32_t kMonitorWidth = 64, kMonitorHeight = 36;
// How long a render thread may take to end: generous, for a loaded machine.
constexpr int32_t kRenderThreadEndMs = 60000 * kSanitizerSlowdown;

// Fitting scales the show to lie inside the output and centres it in DestRect; filling scales it
// to cover the output and shifts the Viewport so the overflow is cropped evenly. For 1440x1080
// fitted into 1920x1080, scale 1 leaves bars of 240 on each side. Filled, the scale 1920/1440
// gives 1920x1440 and a Viewport top of (1080 - 1440) / 2 = -180.
TEST(RenderGeometryTest, FitsOrFillsTheShowIntoTheFrame) {
  const struct {
    TPoint Show, Output;
    bool Fill;
    TPoint RenderSize;
    TRect DestRect;
    TFloatRect Viewport;
  } cases[] = {
      {{1920, 1080}, {1280, 720}, false, {1280, 720}, {0, 0, 1280, 720}, {0, 0, 1280, 720}},
      {{1920, 1080}, {1280, 720}, true, {1280, 720}, {0, 0, 1280, 720}, {0, 0, 1280, 720}},
      {{1440, 1080}, {1920, 1080}, false, {1440, 1080}, {240, 0, 1680, 1080}, {0, 0, 1440, 1080}},
      {{1440, 1080}, {1920, 1080}, true, {1920, 1440}, {0, 0, 1920, 1080}, {0, -180, 1920, 1260}},
      // Wider than the frame: bars above and below, or cropped at the sides.
      {{1920, 800}, {1280, 720}, false, {1280, 533}, {0, 94, 1280, 626}, {0, 0, 1280, 533}},
      {{1920, 800}, {1280, 720}, true, {1728, 720}, {0, 0, 1280, 720}, {-224, 0, 1504, 720}},
  };
  for (const auto& c : cases) {
    // For 1920x800 filled into 1280x720, the scale 720/800 = 0.9 gives 1728x720 and a Viewport
    // left of (1280 - 1728) / 2 = -224.
    const TRenderGeometry g = RenderGeometryOf(c.Show, c.Output, c.Fill);
    // The trace names the show size and the mode, since the cases carry no names.
    SCOPED_TRACE(testing::Message() << c.Show.X << "x" << c.Show.Y << (c.Fill ? " filled" : " fitted"));
    EXPECT_EQ(g.RenderSize.X, c.RenderSize.X);
    EXPECT_EQ(g.RenderSize.Y, c.RenderSize.Y);
    EXPECT_EQ(g.DestRect.Left, c.DestRect.Left);
    EXPECT_EQ(g.DestRect.Top, c.DestRect.Top);
    EXPECT_EQ(g.DestRect.Right, c.DestRect.Right);
    EXPECT_EQ(g.DestRect.Bottom, c.DestRect.Bottom);
    EXPECT_FLOAT_EQ(g.Viewport.Left, c.Viewport.Left);
    EXPECT_FLOAT_EQ(g.Viewport.Top, c.Viewport.Top);
    EXPECT_FLOAT_EQ(g.Viewport.Right, c.Viewport.Right);
    EXPECT_FLOAT_EQ(g.Viewport.Bottom, c.Viewport.Bottom);
  }
}

// A monitor whose frames always fail, or whose drawing throws.
class TFailingMonitor : public TRenderMonitor {
 public:
  explicit TFailingMonitor(bool throws) : fThrows(throws) {}
  // Atomic because the render thread increments it while the test thread reads it.
  std::atomic<int32_t> Calls{0};

 protected:
  // Every frame either fails or throws, so no frame ever reaches the pool.
  bool DrawFrame(int32_t, double, double) override {
    ++Calls;
    if (fThrows) throw std::runtime_error("device lost");
    return false;
  }

 private:
  bool fThrows;
};

class RenderMonitorTest : public GLTest {
 protected:
  // Stops any open monitor before the GL harness is torn down, so no render thread is left running
  // against it.
  void TearDown() override {
    Stop();
    GLTest::TearDown();
  }

  // The project saved into the test's folder.
  UString Save(const TProjectWriter& writer, const std::string& name = "show.zyl") {
    const std::string path = fFolder.File(name);
    EXPECT_TRUE(writer.SaveTo(FromFileSystemName(path)));
    return FromFileSystemName(path);
  }

  // A width of 0 means no size was given, so the default monitor size is filled in. A monitor
  // passed in lets a test use a subclass with its own DrawFrame. Any monitor already in fMonitor
  // is replaced without Stop, so callers stop it first.
  TRenderMonitor* Open(const TProjectWriter& writer, TRenderOptions options = {}, TRef<TRenderMonitor> monitor = {}) {
    if (options.Width == 0) {
      options.Width = kMonitorWidth;
      options.Height = kMonitorHeight;
    }
    fMonitor = monitor ? monitor : MakeRef<TRenderMonitor>();
    EXPECT_TRUE(fMonitor->Open(Save(writer), options));
    return fMonitor.Get();
  }

  // As the encode job stops a monitor.
  void Stop() {
    // Returns at once when no monitor is open, so TearDown after an explicit Stop does nothing.
    if (!fMonitor) return;
    // Terminate asks the thread to end and WaitForThread blocks until it has; only after that are
    // the monitor's resources released and the reference dropped.
    fMonitor->Terminate();
    fMonitor->WaitForThread();
    fMonitor->ReleaseResources();
    fMonitor.Reset();
  }

  TRef<TSysDirectWrapper> Frame(int32_t width = kMonitorWidth, int32_t height = kMonitorHeight) {
    // A host-memory frame in FormatR8G8B8 that GetFrame fills.
    return NewSysDirectWrapper(width, height, FormatR8G8B8);
  }

  TTempFolder fFolder;
  TRef<TRenderMonitor> fMonitor;
};

TEST_F(RenderMonitorTest, AFittedShowLandsInsideVideoBlackBars) {
  // A 4:3 show in a 16:9 frame: DestRect (8, 0, 56, 36).
  TProjectWriter writer = ColourProject(48, 36, {{"red", 1000}});
  TRenderMonitor* monitor = Open(writer);
  EXPECT_EQ(monitor->DestRect().Left, 8);
  EXPECT_EQ(monitor->DestRect().Right, 56);
  TRef<TSysDirectWrapper> frame = Frame();
  ASSERT_TRUE(monitor->GetFrame(0, frame.Get()));
  // The bars must be exact video black (tolerance 0), while the picture may be 1 off.
  EXPECT_TRUE(AreaNear(frame.Get(), {0, 0, 8, kMonitorHeight}, kVideoBlack, 0));
  EXPECT_TRUE(AreaNear(frame.Get(), {56, 0, kMonitorWidth, kMonitorHeight}, kVideoBlack, 0));
  EXPECT_TRUE(AreaNear(frame.Get(), {8, 0, 56, kMonitorHeight}, VideoYUV(kRed), 1));
}

TEST_F(RenderMonitorTest, AFilledShowCoversTheFrame) {
  TProjectWriter writer = ColourProject(48, 36, {{"blue", 1000}});
  TRenderMonitor* monitor = Open(writer, {.Width = kMonitorWidth, .Height = kMonitorHeight, .FillMode = true});
  TRef<TSysDirectWrapper> frame = Frame();
  ASSERT_TRUE(monitor->GetFrame(0, frame.Get()));
  // With FillMode the 4:3 show is scaled to 64 by 48 and cropped at the top and bottom, so the
  // whole frame is blue.
  EXPECT_TRUE(AreaNear(frame.Get(), {0, 0, kMonitorWidth, kMonitorHeight}, VideoYUV(kBlue), 1));
}

TEST_F(RenderMonitorTest, Rec601AndADissolveReachTheFrames) {
  TProjectWriter writer = ColourProject(kMonitorWidth, kMonitorHeight, {{"red", 1000}, {"blue", 1000}}, 400);
  TRenderMonitor* monitor = Open(writer, {.Width = kMonitorWidth, .Height = kMonitorHeight, .Fps = 25, .Rec601 = true});
  // The expected colours use the same Rec601 switch as the options.
  const TYUV red = VideoYUV(kRed, true), blue = VideoYUV(kBlue, true);
  TRef<TSysDirectWrapper> frame = Frame();
  // Frames at 0, 800, 1200 (the dissolve's middle) and 1800 ms.
  const struct {
    int32_t Index;
    TYUV Expected;
    int32_t Tolerance;
  } cases[] = {{0, red, 1}, {20, red, 1}, {30, Mixed(red, blue), 2}, {45, blue, 1}};
  for (const auto& c : cases) {
    ASSERT_TRUE(monitor->GetFrame(c.Index, frame.Get())) << "frame " << c.Index;
    EXPECT_TRUE(AreaNear(frame.Get(), {0, 0, kMonitorWidth, kMonitorHeight}, c.Expected, c.Tolerance)) << "frame " << c.Index;
  }
}

// At 25 frames per second frame 0 has its fields at 0 and 20 ms: a red
// slide of 10 ms gives one field red and the other blue. In 4:2:0 each
// chroma sample covers a row of both fields: their mean.
TEST_F(RenderMonitorTest, InterlacedFramesWeaveTheirTwoFields) {
  TProjectWriter writer = ColourProject(kMonitorWidth, kMonitorHeight, {{"red", 10}, {"blue", 2000}});
  TRenderMonitor* monitor = Open(writer, {.Width = kMonitorWidth, .Height = kMonitorHeight, .Fps = 25, .Interlaced = true});
  TRef<TSysDirectWrapper> frame = Frame();
  ASSERT_TRUE(monitor->GetFrame(0, frame.Get()));
  const TYUV red = VideoYUV(kRed, true), blue = VideoYUV(kBlue, true), both = Mixed(red, blue);
  // Field order is not assumed: the top row's luma decides whether the even rows should be red.
  const bool evenRed = std::abs(YUVAt(frame.Get(), 0, 0).Y - red.Y) <= 1;
  for (int32_t y = 0; y < kMonitorHeight; ++y) {
    const TYUV field = (y % 2 == 0) == evenRed ? red : blue;
    // Luma follows each row's own field, while chroma is the red-blue mean on every row.
    EXPECT_TRUE(AreaNear(frame.Get(), {0, y, kMonitorWidth, y + 1}, {field.Y, both.U, both.V}, 1)) << "row " << y;
  }
  ASSERT_TRUE(monitor->GetFrame(1, frame.Get()));
  // Frame 1 at 40 ms has both fields past the 10 ms red slide, so it is blue throughout.
  EXPECT_TRUE(AreaNear(frame.Get(), {0, 0, kMonitorWidth, kMonitorHeight}, blue, 1));
}

TEST_F(RenderMonitorTest, EveryFrameArrivesInOrderUpToTheLast) {
  TProjectWriter writer = ColourProject(kMonitorWidth, kMonitorHeight, {{"red", 1000}, {"blue", 1000}});
  // MaxLengthSec 0 leaves the 2000 ms show uncapped.
  TRenderMonitor* monitor = Open(writer, {.Width = kMonitorWidth, .Height = kMonitorHeight, .MaxLengthSec = 0, .Fps = 25});
  EXPECT_EQ(monitor->DurationMs(), 2000);
  const int32_t count = DeliveredFrameCount(monitor->DurationMs(), 25);
  ASSERT_EQ(count, 50);  // 49 counted frames and the closing one at 1960 ms
  TRef<TSysDirectWrapper> frame = Frame();
  for (int32_t i = 0; i < count; ++i) {
    ASSERT_TRUE(monitor->GetFrame(i, frame.Get())) << "frame " << i;
    // The second slide from its start on.
    const TYUV expected = RenderFrameTimeMs(i, 25, 2000) < 1000 ? VideoYUV(kRed) : VideoYUV(kBlue);
    // One centre pixel is enough here; ASSERT stops at the first wrong frame.
    ASSERT_TRUE(YUVNear(frame.Get(), kMonitorWidth / 2, kMonitorHeight / 2, expected, 1)) << "frame " << i;
  }
  // After the last frame the render thread ends on its own, within the time limit.
  EXPECT_TRUE(monitor->WaitForThreadMs(kRenderThreadEndMs));
  EXPECT_FALSE(monitor->Failed());
}

TEST_F(RenderMonitorTest, ASeekRendersOnFromTheSoughtFrame) {
  TProjectWriter writer = ColourProject(kMonitorWidth, kMonitorHeight, {{"red", 1000}, {"blue", 1000}});
  TLogRecorder log;
  TRenderMonitor* monitor = Open(writer);
  TRef<TSysDirectWrapper> frame = Frame();
  ASSERT_TRUE(monitor->GetFrame(0, frame.Get()));
  // Jumping from 0 to 40 (1600 ms) skips the frames in between; the later request for frame 5 goes
  // back to the red slide.
  ASSERT_TRUE(monitor->GetFrame(40, frame.Get()));
  EXPECT_TRUE(YUVNear(frame.Get(), 0, 0, VideoYUV(kBlue), 1));
  ASSERT_TRUE(monitor->GetFrame(41, frame.Get()));
  ASSERT_TRUE(monitor->GetFrame(5, frame.Get()));
  EXPECT_TRUE(YUVNear(frame.Get(), 0, 0, VideoYUV(kRed), 1));
  Stop();
  // Checked after Stop, once the render thread has ended, so its log lines are complete.
  EXPECT_TRUE(log.Saw(" Jump 40, 50"));
}

// Eight slides of 80 ms: at 25 frames per second the odd frames lie in the
// middle of a slide each, so every frame read back names the frame it is.
class TShortSlides {
 public:
  static constexpr int32_t kSlideMs = 80;
  // The colour order matches the slide names in Project(): red, lime, blue, white, yellow, cyan,
  // magenta, black.
  static constexpr TRGB kColours[] = {{255, 0, 0},   {0, 255, 0},   {0, 0, 255},   {255, 255, 255},
                                      {255, 255, 0}, {0, 255, 255}, {255, 0, 255}, {0, 0, 0}};
  static constexpr int32_t kSlides = 8;
  static constexpr int32_t kDurationMs = kSlides * kSlideMs;

  static TProjectWriter Project() {
    return ColourProject(kMonitorWidth, kMonitorHeight,
                         {{"red", kSlideMs}, {"lime", kSlideMs}, {"blue", kSlideMs}, {"white", kSlideMs},
                          {"yellow", kSlideMs}, {"cyan", kSlideMs}, {"magenta", kSlideMs}, {"black", kSlideMs}});
  }
  // The colour frame index shows; false for a frame on a cut between slides.
  static bool ExpectedAt(int32_t index, TYUV& expected) {
    // For frame 3 the time is 120 ms, which gives slide 1, lime; frame 2 falls at 80 ms, exactly
    // on a cut.
    const double t = RenderFrameTimeMs(index, 25, kDurationMs);
    const auto slide = static_cast<int32_t>(t / kSlideMs);
    // A time exactly on a boundary between slides may show either colour, so that frame is not
    // checked; time 0 and the duration itself are not counted as cuts.
    if (t > 0 && t < kDurationMs && t == slide * kSlideMs) return false;
    // min keeps a time at or past the end of the show on the last slide.
    expected = VideoYUV(kColours[std::min(slide, kSlides - 1)]);
    return true;
  }
  static ::testing::AssertionResult Shows(TSysDirectWrapper* frame, int32_t index) {
    TYUV expected{};
    if (!ExpectedAt(index, expected)) return ::testing::AssertionSuccess();
    // The colours lie far apart; the tool's pictures of some are a step or two off.
    return AreaNear(frame, {0, 0, kMonitorWidth, kMonitorHeight}, expected, 3) << " frame " << index;
  }
};

constexpr TRenderOptions kShortSlidesOptions{.Width = kMonitorWidth, .Height = kMonitorHeight, .Fps = 25};

TEST_F(RenderMonitorTest, FramesDrawnAheadArriveEachOnceInOrderUpToTheLast) {
  TRenderMonitor* monitor = Open(TShortSlides::Project(), kShortSlidesOptions);
  const int32_t count = DeliveredFrameCount(monitor->DurationMs(), 25);
  // There are more frames than can be in flight plus pool slots, so the thread must reuse slots
  // and keep drawing ahead during the test.
  ASSERT_GT(count, TRenderMonitor::kFramesInFlight + TRenderMonitor::kPoolSlots);
  TRef<TSysDirectWrapper> frame = Frame();
  for (int32_t i = 0; i < count; ++i) {
    ASSERT_TRUE(monitor->GetFrame(i, frame.Get())) << "frame " << i;
    EXPECT_TRUE(TShortSlides::Shows(frame.Get(), i));
  }
  EXPECT_TRUE(monitor->WaitForThreadMs(kRenderThreadEndMs));
  EXPECT_FALSE(monitor->Failed());
  // The pool's put index ends equal to the frame count, as each frame was put once.
  EXPECT_EQ(monitor->Pool()->PutIndexLocked(), count);
}

// Seeks forward past the frames in flight and back before them while the
// show is still being drawn (a thread that drew the last frame has ended),
// then every frame on to the last.
TEST_F(RenderMonitorTest, SeeksDropTheFramesInFlightAndGoOnFromTheSoughtFrame) {
  TRenderMonitor* monitor = Open(TShortSlides::Project(), kShortSlidesOptions);
  const int32_t count = DeliveredFrameCount(monitor->DurationMs(), 25);
  TRef<TSysDirectWrapper> frame = Frame();
  // Forward to 5, back to 3 and 1, forward again past them, then every remaining frame in order.
  std::vector<int32_t> order{1, 3, 5, 3, 1, 7, 9};
  for (int32_t i = 10; i < count; ++i) order.push_back(i);
  for (int32_t index : order) {
    ASSERT_TRUE(monitor->GetFrame(index, frame.Get())) << "frame " << index;
    EXPECT_TRUE(TShortSlides::Shows(frame.Get(), index));
  }
}

// Fails frame FailAt Failures times, then draws it.
class TStumblingMonitor : public TRenderMonitor {
 public:
  TStumblingMonitor(int32_t failAt, int32_t failures) : fFailAt(failAt), fFailures(failures) {}

 protected:
  bool DrawFrame(int32_t index, double timeMs, double secondFieldMs) override {
    // The countdown runs only for the chosen index; later draws of that frame and all other frames
    // go to the real renderer.
    if (index == fFailAt && fFailures > 0) {
      --fFailures;
      return false;
    }
    return TRenderMonitor::DrawFrame(index, timeMs, secondFieldMs);
  }

 private:
  int32_t fFailAt;
  int32_t fFailures;
};

TEST_F(RenderMonitorTest, AFrameThatFailsOnceIsDrawnAgainBehindTheFramesInFlight) {
  TLogRecorder log;
  // One failure fewer than the attempts allowed, so the last attempt draws frame 5 and the show
  // completes.
  auto stumbling = MakeRef<TStumblingMonitor>(5, TRenderMonitor::kFrameAttempts - 1);
  TRenderMonitor* monitor = Open(TShortSlides::Project(), kShortSlidesOptions, stumbling);
  const int32_t count = DeliveredFrameCount(monitor->DurationMs(), 25);
  TRef<TSysDirectWrapper> frame = Frame();
  for (int32_t i = 0; i < count; ++i) {
    ASSERT_TRUE(monitor->GetFrame(i, frame.Get())) << "frame " << i;
    EXPECT_TRUE(TShortSlides::Shows(frame.Get(), i));
  }
  EXPECT_TRUE(log.Saw("Render Fail at Idx 5"));
  EXPECT_FALSE(monitor->Failed());
}

TEST_F(RenderMonitorTest, AFrameThatFailsForGoodAfterOthersWereDrawnAheadClosesThePool) {
  TLogRecorder log;
  // As many failures as attempts: frame 5 never draws and the monitor reports failure.
  auto stumbling = MakeRef<TStumblingMonitor>(5, TRenderMonitor::kFrameAttempts);
  TRenderMonitor* monitor = Open(TShortSlides::Project(), kShortSlidesOptions, stumbling);
  // The frames before it may or may not arrive before the pool closes; none after it does.
  TRef<TSysDirectWrapper> frame = Frame();
  int32_t index = 0;
  // The loop stops at the first frame the closed pool refuses, and frame 5 is never among those
  // read.
  for (; index < 6 && monitor->GetFrame(index, frame.Get()); ++index)
    EXPECT_TRUE(TShortSlides::Shows(frame.Get(), index));
  EXPECT_LE(index, 5);
  EXPECT_TRUE(monitor->WaitForThreadMs(kRenderThreadEndMs));
  EXPECT_TRUE(monitor->Failed());
  EXPECT_TRUE(log.Saw("Render Fail at Idx 5"));
}

TEST_F(RenderMonitorTest, TheMaximumLengthCapsTheDuration) {
  TProjectWriter writer = ColourProject(kMonitorWidth, kMonitorHeight, {{"red", 3000}});
  // A 3000 ms show is capped to 2000 ms by a 2 s limit; a 10 s limit above the show's length
  // leaves it at 3000.
  EXPECT_EQ(Open(writer, {.Width = kMonitorWidth, .Height = kMonitorHeight, .MaxLengthSec = 2})->DurationMs(), 2000);
  // Stop ends the first monitor before Open replaces fMonitor.
  Stop();
  EXPECT_EQ(Open(writer, {.Width = kMonitorWidth, .Height = kMonitorHeight, .MaxLengthSec = 10})->DurationMs(), 3000);
}

TEST_F(RenderMonitorTest, AShowWithoutSlideCountTakesSyncPositionZero) {
  TProjectWriter writer = ColourProject(kMonitorWidth, kMonitorHeight, {{"red", 1000}});
  TIniList* times = TimesSection(writer.Document());
  // Removing the slides-count key from the Times section leaves the show with a duration of 0.
  IniDetachItem(IniFindItem(times, kSlidesCountKey));
  TRenderMonitor* monitor = Open(writer);
  EXPECT_EQ(monitor->DurationMs(), 0);
  // No frame to render: the thread ends on its own.
  EXPECT_TRUE(monitor->WaitForThreadMs(kRenderThreadEndMs));
  EXPECT_FALSE(monitor->Failed());
}

TEST_F(RenderMonitorTest, TerminateEndsAThreadWaitingForAFreeSlot) {
  TProjectWriter writer = ColourProject(kMonitorWidth, kMonitorHeight, {{"red", 5000}});
  TRenderMonitor* monitor = Open(writer);
  // Three frames fill the pool; the thread then waits for the consumer.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60 * kSanitizerSlowdown);
  // Polls until the pool holds kPoolSlots frames, with a deadline scaled for sanitizer builds.
  while (monitor->Pool()->PutIndexLocked() < TRenderMonitor::kPoolSlots && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(monitor->Pool()->PutIndexLocked(), TRenderMonitor::kPoolSlots);
  // Terminate must wake the thread blocked on a full pool; afterwards even a frame not yet drawn
  // is refused.
  monitor->Terminate();
  EXPECT_TRUE(monitor->WaitForThreadMs(kRenderThreadEndMs));
  EXPECT_FALSE(monitor->GetFrame(3, Frame().Get()));
}

TEST_F(RenderMonitorTest, AFrameThatNeverDrawsOrADrawingThatThrowsClosesThePoolAsFailed) {
  TProjectWriter writer = ColourProject(kMonitorWidth, kMonitorHeight, {{"red", 1000}});
  // Both failure modes: a DrawFrame that returns false and one that throws.
  for (bool throws : {false, true}) {
    SCOPED_TRACE(throws ? "throws" : "fails");
    TLogRecorder log;
    auto failing = MakeRef<TFailingMonitor>(throws);
    TRenderMonitor* monitor = Open(writer, {}, failing);
    EXPECT_FALSE(monitor->GetFrame(0, Frame().Get()));
    EXPECT_TRUE(monitor->WaitForThreadMs(kRenderThreadEndMs));
    EXPECT_TRUE(monitor->Failed());
    EXPECT_TRUE(monitor->Pool()->IsClosed());
    // A false return is retried up to kFrameAttempts times, while a throw ends the work after the
    // first call.
    EXPECT_EQ(failing->Calls, throws ? 1 : TRenderMonitor::kFrameAttempts);
    // Only the false-return path writes the render-fail log line.
    EXPECT_EQ(log.Saw("Render Fail at Idx 0"), !throws);
    // Stopped inside the loop so that the next pass opens a new monitor.
    Stop();
  }
}

TEST_F(RenderMonitorTest, AMissingOrNewerProjectFailsToOpenAndStopsCleanly) {
  auto missing = MakeRef<TRenderMonitor>();
  EXPECT_FALSE(missing->Open(FromFileSystemName(fFolder.File("none.zyl")), {.Width = kMonitorWidth, .Height = kMonitorHeight}));
  // A missing project leaves the monitor not started, and the shutdown calls can still be run on
  // it.
  EXPECT_EQ(missing->State(), as_NotStarted);
  missing->Terminate();
  missing->WaitForThread();
  missing->ReleaseResources();

  TProjectWriter writer = ColourProject(kMonitorWidth, kMonitorHeight, {{"red", 1000}});
  // A minor version far above the current one makes Open refuse the project.
  IniWriteSectionString(writer.Document(), u"Main", u"minorversion", u"9999");
  auto newer = MakeRef<TRenderMonitor>();
  EXPECT_FALSE(newer->Open(Save(writer, "newer.zyl"), {.Width = kMonitorWidth, .Height = kMonitorHeight}));
  EXPECT_EQ(newer->State(), as_NotStarted);
  newer->Terminate();
  newer->ReleaseResources();
}

TEST_F(RenderMonitorTest, AnOutputWithoutPixelsGetsNoPoolAndFailsToOpen) {
  TProjectWriter writer = ColourProject(kMonitorWidth, kMonitorHeight, {{"red", 1000}});
  auto monitor = MakeRef<TRenderMonitor>();
  EXPECT_FALSE(monitor->Open(Save(writer), {.Width = 0, .Height = 0}));
  EXPECT_EQ(monitor->State(), as_NotStarted);
  // A 0 by 0 output creates no pool, so Pool() stays null.
  EXPECT_EQ(monitor->Pool(), nullptr);
  monitor->Terminate();
  monitor->ReleaseResources();
}

// A 2 s shaking clip asking for stabilisation: the pre-pass analyses it
// before the first frame, reporting its progress through the hook.
class RenderPrePassTest : public RenderMonitorTest {
 protected:
  TProjectWriter ShakyProject() {
    // ffmpeg's test source is cropped through a window whose offsets follow sines of time, so the
    // picture moves from frame to frame; -g 25 puts a keyframe every second.
    const std::string clip = MediaFixture(
        "render_shaky.mp4", {"-f", "lavfi", "-i",
                             "testsrc2=size=240x180:rate=25:duration=2,"
                             "crop=160:120:'40+30*sin(2*PI*t*1.5)':'30+20*sin(2*PI*t*2)'",
                             "-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "25"});
    fClip = FromFileSystemName(clip);
    TSlide slide;
    slide.Duration = 2000;
    slide.Media.emplace();
    slide.Media->Kind = TMediaKind::Video;
    slide.Media->File = fClip;
    // DoStabilize asks for the stabilisation pre-pass on this clip.
    slide.Media->Keys = {{u"DoStabilize", u"1"}, {u"Duration", u"2000"}};
    TProjectWriter writer(kMonitorWidth, kMonitorHeight);
    writer.Slide(slide);
    return writer;
  }
  UString fClip;
};

struct TProgressLog {
  std::vector<double> Overall;
  TRenderMonitor* TerminateOn = nullptr;
  // Keeps only the overall fraction; with TerminateOn set, it terminates the monitor from inside
  // the first report.
  void Record(TBitmap*, double, double overall) {
    Overall.push_back(overall);
    if (TerminateOn) TerminateOn->Terminate();
  }
};

TEST_F(RenderPrePassTest, AnalysesTheShakyClipBeforeTheFirstFrame) {
  TProjectWriter writer = ShakyProject();
  TProgressLog progress;
  fMonitor = MakeRef<TRenderMonitor>();
  // The hook is bound before Open, so reports from the pre-pass are caught from the start.
  fMonitor->OnProgress = TRenderMonitor::TProgressHook::Bind<&TProgressLog::Record>(&progress);
  ASSERT_TRUE(fMonitor->Open(Save(writer), {.Width = kMonitorWidth, .Height = kMonitorHeight}));
  ASSERT_TRUE(fMonitor->GetFrame(0, Frame().Get()));
  EXPECT_DOUBLE_EQ(fMonitor->PrePassTotalMs(), 4000);
  ASSERT_FALSE(progress.Overall.empty());
  // Progress starts near 0, never goes backwards and stands at about half once the first frame is
  // out.
  EXPECT_GE(progress.Overall.front(), 0);
  EXPECT_LT(progress.Overall.front(), 0.1);
  EXPECT_NEAR(progress.Overall.back(), 0.5, 0.02);  // the clip is half the work, the frames the rest
  EXPECT_TRUE(std::is_sorted(progress.Overall.begin(), progress.Overall.end()));
  // The analysis leaves a file at the path TrfFileName gives for the clip.
  EXPECT_TRUE(PathIsFile(TrfFileName(fClip)));
}

TEST_F(RenderPrePassTest, ATerminateCutsTheAnalysisShort) {
  TProjectWriter writer = ShakyProject();
  TProgressLog progress;
  fMonitor = MakeRef<TRenderMonitor>();
  // The first progress report terminates the monitor.
  progress.TerminateOn = fMonitor.Get();
  fMonitor->OnProgress = TRenderMonitor::TProgressHook::Bind<&TProgressLog::Record>(&progress);
  ASSERT_TRUE(fMonitor->Open(Save(writer), {.Width = kMonitorWidth, .Height = kMonitorHeight}));
  EXPECT_TRUE(fMonitor->WaitForThreadMs(kRenderThreadEndMs));
  // Exactly one report: the analysis stopped after the terminate and reported nothing more.
  EXPECT_EQ(progress.Overall.size(), 1u);
}

}  // namespace
}  // namespace tamrel
