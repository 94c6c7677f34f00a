// The thumbnail loader over real files: the pool runs on this (the main)
// thread, pumped by the test, the worker on its own.
#include "controls/lists/kxThreadImageLoader2.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "controls/lists/SlideCtrls2.h"
#include "core/time/kxClock.h"
#include "imaging/icons/kxIconUtils.h"
#include "imaging/images/kxImage.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "tests/controls/lists/ThumbnailFolder.h"
#include "tests/core/ManualClock.h"
#include "tests/fakeplatform/FakeApplication.h"
#include "tests/imaging/thumbs/ThumbTestKit.h"
#include "tests/kits/media/MediaFixtures.h"
#include "tests/controls/standard/StdControlsTestKit.h"

namespace tamrel {
namespace {

// The imaging thumbnails have classes of the same names.
using kxThreadImageLoader2::FitSizeAtLeastOne;
using kxThreadImageLoader2::kFailedThumbnailColor;
using kxThreadImageLoader2::kResultPacingMs;
using kxThreadImageLoader2::NewThumbnailPool;
using kxThreadImageLoader2::TImageTaskPoolEx;
using kxThreadImageLoader2::TTaskDoneProc;
using kxThreadImageLoader2::TThreadImageData;
using kxThreadImageLoader2::TThreadImageLoader;
using thumbfolder::TThumbnailFolder;
using thumbtest::SizeOf;

constexpr TColor kIconColour = 0xFF20A040u;

// Answers every icon with a solid picture of the asked size and counts the
// loads per name. "boom" raises; "hold" waits until the held loader is
// asked to end.
class TProbeIconUtils : public TIconUtils {
public:
  void GetDefaultIconName(UString& name) override { name = u"file"; }
  TRef<TImage> LoadIcon(const UString& name, int32_t width, int32_t height) override {
    {
      std::lock_guard lock(fLock);
      ++fLoads[name];
    }
    if (name == u"boom") throw std::runtime_error("icon service failed");
    if (name == u"hold") {
      Holding = true;
      while (!(Held && Held.load()->TerminateRequested())) std::this_thread::yield();
    }
    return MakeSolidImage({width, height}, kIconColour);
  }
  int32_t Loads(const UString& name) {
    std::lock_guard lock(fLock);
    return fLoads[name];
  }

  std::atomic<bool> Holding{false};
  std::atomic<TThreadImageLoader*> Held{nullptr};

private:
  std::mutex fLock;
  std::map<UString, int32_t> fLoads;
};

struct TDone {
  int32_t Code;
  TRef<TThreadImageData> Task;
  int64_t AtMs;
};

class ThumbnailLoader : public ::testing::Test {
protected:
  void SetUp() override { SetIconUtils(icons); }
  void TearDown() override {
    pool.Reset();
    done.clear();
    app->Pump();
    SetIconUtils(nullptr);
  }

  TImageTaskPoolEx* MakePool() {
    pool = NewThumbnailPool(TTaskDoneProc::Bind<&ThumbnailLoader::OnTaskDone>(this));
    return pool.Get();
  }
  void OnTaskDone(int32_t code, TRef<TThreadImageData>& task) {
    // Taking the task: it stays with the test.
    done.push_back({code, std::move(task), ClockMs()});
  }
  bool PumpUntilDone(std::size_t count) {
    return app->PumpUntil([&] { return done.size() >= count; });
  }
  TThreadImageData* DoneTask(const UString& key) {
    for (TDone& d : done)
      if (d.Task->Key == key) return d.Task.Get();
    return nullptr;
  }
  std::vector<UString> DoneKeys() const {
    std::vector<UString> keys;
    for (const TDone& d : done) keys.push_back(d.Task->Key);
    return keys;
  }
  std::vector<UString> QueuedKeys() const {
    std::vector<UString> keys;
    for (int32_t i = 0; i < pool->Count(); ++i) keys.push_back(pool->QueuedAt(i)->Key);
    return keys;
  }

  TRef<TFakeApplication> app = MakeRef<TFakeApplication>();
  TRef<TProbeIconUtils> icons = MakeRef<TProbeIconUtils>();
  TRef<TImageTaskPoolEx> pool;
  std::vector<TDone> done;
};

bool Near(TColor a, TColor b, int tolerance) {
  for (int shift = 0; shift < 32; shift += 8) {
    const int ca = static_cast<int>((a >> shift) & 0xFF);
    const int cb = static_cast<int>((b >> shift) & 0xFF);
    if (ca - cb > tolerance || cb - ca > tolerance) return false;
  }
  return true;
}

// --- Queue ---

TEST_F(ThumbnailLoader, ASecondAddOfAKeyUpdatesItsQueuedTaskAndToFrontMovesItAhead) {
  MakePool()->SetPaused(true);
  pool->AddTask(u"a", u"/x/a.txt", {32, 32}, true, false);
  pool->AddTask(u"b", u"/x/b.txt", {32, 32}, true, false);
  pool->AddTask(u"c", u"/x/c.txt", {32, 32}, true, false);
  pool->AddTask(u"b", u"icon-b", {48, 40}, false, false);
  EXPECT_EQ(QueuedKeys(), (std::vector<UString>{u"a", u"b", u"c"}));
  TThreadImageData* b = pool->QueuedTask(u"b");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->Source, u"icon-b");
  EXPECT_EQ(b->WantedSize, (TPoint{48, 40}));
  EXPECT_FALSE(b->FromFile);

  pool->AddTask(u"c", u"/x/c2.txt", {32, 32}, true, true);
  EXPECT_EQ(QueuedKeys(), (std::vector<UString>{u"c", u"a", u"b"}));
  pool->AddTask(u"d", u"/x/d.txt", {32, 32}, true, true);
  EXPECT_TRUE(pool->MoveToFront(u"b"));
  EXPECT_EQ(QueuedKeys(), (std::vector<UString>{u"b", u"d", u"c", u"a"}));

  EXPECT_FALSE(pool->Cancel(u"none"));
  EXPECT_FALSE(pool->MoveToFront(u"none"));
  EXPECT_EQ(pool->Count(), 4);
  EXPECT_TRUE(pool->Cancel(u"d"));
  EXPECT_FALSE(pool->Cancel(u"d"));
  EXPECT_EQ(pool->QueuedTask(u"d"), nullptr);
  EXPECT_EQ(QueuedKeys(), (std::vector<UString>{u"b", u"c", u"a"}));

  // Unpaused, the queue runs in its order, one task at a time.
  pool->SetPaused(false);
  ASSERT_TRUE(PumpUntilDone(3));
  EXPECT_EQ(DoneKeys(), (std::vector<UString>{u"b", u"c", u"a"}));
  EXPECT_EQ(SizeOf(DoneTask(u"b")->Result.Get()), (TPoint{40, 40}));
  EXPECT_EQ(icons->Loads(u"icon-b"), 1);
}

TEST_F(ThumbnailLoader, ACancelledTaskAlreadyHandedOverStillDeliversAndTheItemRefusesItWhenItNoLongerFits) {
  MakePool()->AddTask(u"clip", u"/x/in-flight.txt", {120, 90}, true, false);
  // Handed to the worker at once: no longer queued, so not withdrawn.
  EXPECT_EQ(pool->Count(), 0);
  EXPECT_FALSE(pool->Cancel(u"clip"));
  ASSERT_TRUE(PumpUntilDone(1));
  TRef<TImage> image = done[0].Task->Result;
  ASSERT_TRUE(image);

  TControlWindow window;
  window.Root->SetSize(800, 600);
  auto* item = new TFrameSlideItem(nullptr, window.Root->NewChildFrame());
  TRefObject::DropReference(item);
  item->Theme()->ShowCaption = false;
  // The item grew after asking: its picture area is now larger than 120 x 90.
  item->SetSizePoint({320, 260});
  EXPECT_FALSE(item->SetThumbnail(image, done[0].Task->WantedSize, done[0].Task->SourceSize, false));
  EXPECT_TRUE(image);
  EXPECT_EQ(item->Thumbnail(), nullptr);
}

// --- Results ---

TEST_F(ThumbnailLoader, EachKindOfFileGivesItsPicture) {
  const TThumbnailFolder folder(H264Fixture(), WavMono22050Fixture());
  ASSERT_FALSE(folder.Root.empty());
  struct TCase {
    const char* Name;
    TPoint Wanted;
    TPoint ResultSize;
    TPoint SourceSize;  // (-1, -1): any non-empty size
    TColor Pixel;       // at the middle; 0: not the icon, not the failure grey
  };
  const TCase cases[] = {
      {"big.jpg", {160, 160}, {160, 120}, {4000, 3000}, thumbfolder::kJpegColour},
      {"alpha.png", {90, 90}, {90, 60}, {300, 200}, 0},
      {"clip.mp4", {160, 160}, {160, 120}, {-1, -1}, 0},
      {"tone.wav", {64, 64}, {64, 64}, {-1, -1}, 0},
      // No loader here: the icon of its kind at min(w, h).
      {"image.tif", {160, 120}, {120, 120}, {0, 0}, kIconColour},
      {"notes.xyz", {80, 100}, {80, 80}, {0, 0}, kIconColour},
      {"zero.jpg", {48, 48}, {48, 48}, {0, 0}, kIconColour},
      {"garbage.png", {48, 48}, {48, 48}, {0, 0}, kIconColour},
      {"truncated.png", {48, 48}, {48, 48}, {0, 0}, kIconColour},
  };
  MakePool()->SetPaused(true);
  for (const TCase& c : cases) pool->AddTask(Utf8ToUtf16(c.Name), folder.PathText(c.Name), c.Wanted, true, false);
  pool->SetPaused(false);
  ASSERT_TRUE(PumpUntilDone(std::size(cases)));

  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TThreadImageData* task = DoneTask(Utf8ToUtf16(c.Name));
    ASSERT_NE(task, nullptr);
    ASSERT_TRUE(task->Result);
    EXPECT_EQ(SizeOf(task->Result.Get()), c.ResultSize);
    if (c.SourceSize.X < 0)
      EXPECT_TRUE(task->SourceSize.X > 0 && task->SourceSize.Y > 0);
    else
      EXPECT_EQ(task->SourceSize, c.SourceSize);
    const TColor middle = thumbtest::PixelOf(task->Result.Get(), c.ResultSize.X / 2, c.ResultSize.Y / 2);
    if (c.Pixel)
      EXPECT_TRUE(Near(middle, c.Pixel, 6)) << std::hex << middle;
    else
      EXPECT_TRUE(middle != kIconColour && middle != kFailedThumbnailColor) << std::hex << middle;
  }
  // The picture with alpha keeps it; the opaque JPEG is made without.
  TImage* alpha = DoneTask(u"alpha.png")->Result.Get();
  EXPECT_TRUE(alpha->Params().PixelFormat->HasAlpha());
  EXPECT_EQ(thumbtest::PixelOf(alpha, 45, 30) >> 24, 0x80u);
  EXPECT_FALSE(DoneTask(u"big.jpg")->Result->Params().PixelFormat->HasAlpha());
}

TEST_F(ThumbnailLoader, AFolderShowsUpToTwoOfItsPicturesTiltedBetweenBackAndFront) {
  const TThumbnailFolder folder;
  MakePool()->AddTask(u"pictures", folder.PathText("pictures"), {160, 160}, true, false);
  pool->AddTask(u"empty", folder.PathText("empty"), {160, 160}, true, false);
  ASSERT_TRUE(PumpUntilDone(2));
  TImage* pictures = DoneTask(u"pictures")->Result.Get();
  TImage* empty = DoneTask(u"empty")->Result.Get();
  ASSERT_TRUE(pictures && empty);
  EXPECT_EQ(SizeOf(pictures), (TPoint{160, 160}));
  EXPECT_EQ(SizeOf(empty), (TPoint{160, 160}));

  // The inner box is 128 x 128. The square (larger) picture leans 10
  // degrees and spans the box's width; the 4:3 one, drawn over it, leans 20
  // degrees at three quarters of the width, so only the first reaches
  // x = 110, and at x = 40 the second lies on top.
  const TPoint firstOnly{110, 40};
  const TPoint secondOnTop{40, 50};
  EXPECT_TRUE(Near(thumbtest::PixelOf(pictures, firstOnly.X, firstOnly.Y), thumbfolder::kFirstFolderColour, 12))
      << std::hex << thumbtest::PixelOf(pictures, firstOnly.X, firstOnly.Y);
  EXPECT_TRUE(Near(thumbtest::PixelOf(pictures, secondOnTop.X, secondOnTop.Y), thumbfolder::kSecondFolderColour, 12))
      << std::hex << thumbtest::PixelOf(pictures, secondOnTop.X, secondOnTop.Y);
  // Without pictures the same places show the folder's back.
  for (TPoint at : {firstOnly, secondOnTop}) {
    const TColor back = thumbtest::PixelOf(empty, at.X, at.Y);
    EXPECT_FALSE(Near(back, thumbfolder::kFirstFolderColour, 60)) << std::hex << back;
    EXPECT_FALSE(Near(back, thumbfolder::kSecondFolderColour, 60)) << std::hex << back;
    EXPECT_EQ(back >> 24, 0xFFu);
  }
  // The front covers the bottom of both alike.
  EXPECT_EQ(thumbtest::PixelOf(pictures, 80, 130), thumbtest::PixelOf(empty, 80, 130));
}

TEST(ThumbnailSizes, FittingNeverAnswersZero) {
  struct TCase {
    TPoint Image, Box, Fitted;
  };
  const TCase cases[] = {
      {{4000, 3000}, {160, 160}, {160, 120}},
      {{4000, 10}, {160, 160}, {160, 1}},
      {{10, 4000}, {160, 160}, {1, 160}},
      {{100, 100}, {0, 50}, {1, 1}},
      {{0, 0}, {50, 50}, {1, 1}},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(FitSizeAtLeastOne(c.Image.X, c.Image.Y, c.Box.X, c.Box.Y), c.Fitted)
        << c.Image.X << "x" << c.Image.Y << " in " << c.Box.X << "x" << c.Box.Y;
}

TEST_F(ThumbnailLoader, EveryTaskIsAnsweredAndAFailureNeverStopsTheWorker) {
  MakePool()->SetPaused(true);
  pool->AddTask(u"raises", u"boom", {40, 30}, false, false);
  pool->AddTask(u"missing", u"/no/such/folder/picture.jpg", {40, 30}, true, false);
  pool->AddTask(u"after", u"/x/after.txt", {24, 24}, true, false);
  pool->SetPaused(false);
  ASSERT_TRUE(PumpUntilDone(3));
  TImage* failed = DoneTask(u"raises")->Result.Get();
  ASSERT_TRUE(failed);
  EXPECT_EQ(SizeOf(failed), (TPoint{40, 30}));
  EXPECT_EQ(thumbtest::PixelOf(failed, 0, 0), kFailedThumbnailColor);
  EXPECT_EQ(thumbtest::PixelOf(failed, 39, 29), kFailedThumbnailColor);
  EXPECT_TRUE(DoneTask(u"raises")->Failed);
  EXPECT_FALSE(DoneTask(u"after")->Failed);
  EXPECT_EQ(thumbtest::PixelOf(DoneTask(u"missing")->Result.Get(), 5, 5), kIconColour);
  EXPECT_EQ(thumbtest::PixelOf(DoneTask(u"after")->Result.Get(), 5, 5), kIconColour);
}

// --- Threads ---

// Moves the manual clock by every pause of the worker instead of sleeping.
class TClockSleep {
public:
  explicit TClockSleep(TManualClock& clock) : fClock(clock) {
    fPrevious = InstallHook(MillisecondSleep, TMillisecondSleep::Bind<&TClockSleep::Sleep>(this));
  }
  ~TClockSleep() { MillisecondSleep = fPrevious; }

private:
  void Sleep(int32_t ms) { fClock.Advance(ms); }
  TManualClock& fClock;
  TMillisecondSleep fPrevious;
};

TEST_F(ThumbnailLoader, ResultsArriveAtLeastAPacingApartOnTheClockSeam) {
  TManualClock clock;
  TClockSleep sleep(clock);
  MakePool()->SetPaused(true);
  for (int i = 0; i < 10; ++i)
    pool->AddTask(u"t" + IntegerToText(i), u"/x/" + IntegerToText(i) + u".txt", {16, 16}, true, false);
  pool->SetPaused(false);
  ASSERT_TRUE(PumpUntilDone(10));
  // A result is taken before the next task is handed over, so the clock
  // read then is the moment of the post.
  for (std::size_t i = 1; i < done.size(); ++i)
    EXPECT_GE(done[i].AtMs - done[i - 1].AtMs, kResultPacingMs) << "result " << i;
  EXPECT_EQ(done.back().AtMs - done.front().AtMs, 9 * kResultPacingMs);
}

TEST_F(ThumbnailLoader, ReleasingThePoolWithATaskInFlightEndsTheWorkerAndDeliversNothing) {
  MakePool();
  TRef<TThreadImageLoader> loader = TRef<TThreadImageLoader>::Share(pool->Loader());
  icons->Held = loader.Get();
  pool->AddTask(u"held", u"hold", {32, 32}, false, false);
  ASSERT_TRUE(app->PumpUntil([&] { return icons->Holding.load(); }));
  pool.Reset();
  EXPECT_EQ(loader->State(), as_Closed);
  app->PumpUntil([] { return false; }, 150);
  EXPECT_TRUE(done.empty());
}

// --- Icons ---

TEST_F(ThumbnailLoader, RepeatedIconTasksOfOneNameAndSizeReachTheWorkerOnce) {
  MakePool();
  for (const char16_t* key : {u"i1", u"i2", u"i3"}) pool->AddTask(key, u"dlg_info", {32, 32}, false, false);
  ASSERT_TRUE(PumpUntilDone(3));
  EXPECT_EQ(icons->Loads(u"dlg_info"), 1);
  EXPECT_EQ(DoneKeys(), (std::vector<UString>{u"i1", u"i2", u"i3"}));
  // Served from the cache: the same picture, with code 0.
  EXPECT_EQ(done[1].Task->Result.Get(), done[2].Task->Result.Get());
  EXPECT_EQ(done[2].Code, 0);

  // One side equal is enough; another size is loaded anew.
  pool->AddTask(u"i4", u"dlg_info", {32, 64}, false, false);
  ASSERT_EQ(done.size(), 4u);
  pool->AddTask(u"i5", u"dlg_info", {48, 48}, false, false);
  ASSERT_TRUE(PumpUntilDone(5));
  EXPECT_EQ(icons->Loads(u"dlg_info"), 2);
}

}  // namespace
}  // namespace tamrel
