// The frame extractor: frame selection with the bias, the pool's choices,
// the frame-exact walk of a real clip into GPU frame images on llvmpipe,
// lost textures, Stop during a decode, and waiting Seeks that end when the
// worker cannot deliver.
#include "media/video/SysVideoExtractor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/files/kpFileUtils.h"
#include "core/streams/kpFileStream.h"
#include "gpu/device/Device3D.h"
#include "gpu/screen/Screen3D.h"
#include "gpu/textures/Dev3DYUV.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "tests/kits/gl/OffscreenScreenTest.h"
#include "tests/kits/media/MediaFixtures.h"
#include "tests/media/MediaTestHelpers.h"

namespace tamrel {
namespace {

using namespace std::chrono_literals;
using TBytes = std::vector<uint8_t>;

// Polls a condition for up to ten seconds: a watchdog, not a timing assertion.
template <class Condition>
bool Eventually(Condition condition) {
  for (int i = 0; i < 1000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return condition();
}

// A frame source whose frames are scripted: GetFrame fails, raises or
// succeeds as told, and a copy can be held at a gate until the test opens it.
class TScriptedSource : public TFrameSource {
public:
  enum TMode { kDeliver, kFail, kRaise };

  TScriptedSource(double rate, int32_t count) {
    Params.FrameRate = rate;
    Params.FrameCount = count;
    Params.Size = {64, 48};
  }
  void Cleanup() override {
    if (CleanedUp) CleanedUp->store(true);
    TFrameSource::Cleanup();
  }
  bool SeekFrame(int64_t index) override {
    Seeks.push_back(index);  // the worker's thread only
    ++SeekCount;
    if (Mode == kRaise) throw std::runtime_error("decoder gone");
    return Mode == kDeliver;
  }
  bool CopyToYUVImage(TYUVImage*) override {
    ++Copies;
    CopyEntered = true;
    while (HoldCopy) std::this_thread::sleep_for(1ms);
    return true;
  }
  bool CopyToBitmap(TBitmap*) override { return false; }

  std::atomic<TMode> Mode{kDeliver};
  std::atomic<int32_t> SeekCount{0}, Copies{0};
  std::atomic<bool> HoldCopy{false}, CopyEntered{false};
  std::atomic<bool>* CleanedUp = nullptr;
  std::vector<int64_t> Seeks;
};

TRef<TVideoItem> ItemHolding(int32_t index, TRef<T3DYUV> texture = nullptr) {
  auto item = MakeRef<TVideoItem>(std::move(texture));
  item->Info.Index = index;
  return item;
}

TEST(VideoExtractorFrameIndex, BiasMovesATimeJustBeforeAFrameOntoIt) {
  auto source = MakeRef<TScriptedSource>(25, 250);
  auto extractor = MakeRef<TVideoExtractor>(source, false);
  extractor->Bias = 270;
  EXPECT_EQ(extractor->FrameIndexFor(39.9), 1);
  extractor->Bias = 0;
  EXPECT_EQ(extractor->FrameIndexFor(39.9), 0);
  EXPECT_EQ(extractor->FrameIndexFor(40), 1);
  extractor->Stop();
}

TEST(VideoExtractorFrameIndex, EveryOutputFrameStartOfNtscSelectsItsFrameWithTheBias) {
  auto source = MakeRef<TScriptedSource>(30000.0 / 1001, 600);
  auto extractor = MakeRef<TVideoExtractor>(source, false);
  extractor->Bias = 270;
  int32_t shortWithoutBias = 0;
  for (int32_t i = 0; i < 600; ++i) {
    const double t = std::nearbyint(i * 1001.0 / 30);  // frame i of the output is drawn at round(i / fps * 1000)
    EXPECT_EQ(extractor->FrameIndexFor(t), i) << "frame " << i;
    extractor->Bias = 0;
    if (extractor->FrameIndexFor(t) != i) ++shortWithoutBias;
    extractor->Bias = 270;
  }
  EXPECT_GT(shortWithoutBias, 0);  // truncation alone falls one frame short
  extractor->Stop();
}

TEST(VideoExtractorFrameIndex, ASourceWithoutRateIgnoresTheBias) {
  auto extractor = MakeRef<TVideoExtractor>(MakeRef<TScriptedSource>(0, 0), false);
  extractor->Bias = 270;
  EXPECT_EQ(extractor->FrameIndexFor(5000), 0);
  extractor->Stop();
}

// The pool of a source that fails every frame: the worker changes nothing,
// so the consumer's choices and requests can be read as they are.
class ExtractorPoolTest : public ::testing::Test {
protected:
  void Start(double rate, bool backwards, const std::vector<int32_t>& frames) {
    fSource = MakeRef<TScriptedSource>(rate, 1000);
    fSource->Mode = TScriptedSource::kFail;
    fExtractor = MakeRef<TVideoExtractor>(fSource, backwards);
    for (int32_t index : frames) {
      TRef<TVideoItem> item = ItemHolding(index);
      item->Info.Time = index * 1000.0 / rate;
      item->Info.NextTime = (index + 1) * 1000.0 / rate;
      fItems.push_back(item);
      fExtractor->Release(item);
    }
  }
  void TearDown() override {
    if (fExtractor) fExtractor->Stop();
  }
  double TimeOf(int32_t index) const { return index * 1000.0 / fSource->Params.FrameRate; }

  TRef<TScriptedSource> fSource;
  TRef<TVideoExtractor> fExtractor;
  std::vector<TRef<TVideoItem>> fItems;
};

TEST_F(ExtractorPoolTest, TakeFrameGivesTheNearestFramePreferringTheOneBefore) {
  struct Case {
    int32_t Wanted, Taken;
  } cases[] = {{5, 4}, {7, 6}, {3, 2}, {4, 4}, {0, 2}, {100, 8}};
  for (const Case& c : cases) {
    Start(25, false, {6, 2, 4, 8});
    TRef<TVideoItem> item = fExtractor->TakeFrame(TimeOf(c.Wanted) + 1, 0);
    ASSERT_TRUE(item) << c.Wanted;
    EXPECT_EQ(item->Info.Index, c.Taken) << "wanted " << c.Wanted;
    EXPECT_EQ(item->RequestedIndex, c.Wanted);
    EXPECT_EQ(fExtractor->PoolCount(), 3);
    fExtractor->Release(item);
    EXPECT_FALSE(item);
    EXPECT_EQ(fExtractor->PoolCount(), 4);
    fExtractor->Stop();
    fItems.clear();
  }
}

TEST_F(ExtractorPoolTest, TakeFrameAsksOneStepAheadUnlessThatFrameIsThere) {
  Start(25, false, {3, 10, 11});
  TRef<TVideoItem> item = fExtractor->TakeFrame(TimeOf(5) + 1, 0);
  EXPECT_EQ(item->Info.Index, 3);  // the wanted frame itself is a Seek's to ask for
  EXPECT_EQ(fExtractor->Requested(), 6);
  fExtractor->Release(item);
  fExtractor->Seek(false, 0);  // another request, then a take whose next frame is in the pool
  item = fExtractor->TakeFrame(TimeOf(10) + 1, 0);
  EXPECT_EQ(item->Info.Index, 10);
  EXPECT_EQ(fExtractor->Requested(), 0);
  fExtractor->Release(item);
  item = fExtractor->TakeFrame(TimeOf(11) + 1, 0);  // taken item is frame 11, next is 12
  EXPECT_EQ(fExtractor->Requested(), 12);
  fExtractor->Release(item);
}

TEST_F(ExtractorPoolTest, TheStepAheadFollowsTheRendererRate) {
  Start(30, false, {0});
  // 60 renderer frames per second over a 30 fps source: the step of
  // 16.7 ms stays inside frame 3 from its start, so the next frame is asked.
  TRef<TVideoItem> item = fExtractor->TakeFrame(TimeOf(3), 60);
  EXPECT_EQ(fExtractor->Requested(), 4);
  fExtractor->Release(item);
  item = fExtractor->TakeFrame(TimeOf(3) + 20, 60);  // 20 + 16.7 ms reaches frame 4
  EXPECT_EQ(fExtractor->Requested(), 4);
  fExtractor->Release(item);
  item = fExtractor->TakeFrame(TimeOf(3) + 20, 10);  // 100 ms ahead: frame 6
  EXPECT_EQ(fExtractor->Requested(), 6);
  fExtractor->Release(item);
}

TEST_F(ExtractorPoolTest, BackwardsLooksAheadToTheFrameBefore) {
  Start(30, true, {50});
  // 60 renderer frames per second over 30 source frames: 16.7 ms back.
  TRef<TVideoItem> item = fExtractor->TakeFrame(TimeOf(100) + 1, 60);
  EXPECT_EQ(fExtractor->Requested(), 99);
  fExtractor->Release(item);
  item = fExtractor->TakeFrame(TimeOf(100) + 1, 0);
  EXPECT_EQ(fExtractor->Requested(), 99);
  fExtractor->Release(item);
}

TEST_F(ExtractorPoolTest, AnEmptyPoolAnswersNil) {
  Start(25, false, {});
  EXPECT_FALSE(fExtractor->TakeFrame(1000, 60));
  double time = 7, next = 8;
  fExtractor->PoolItemTimes(0, time, next);
  EXPECT_EQ(time, 7);
  EXPECT_EQ(next, 8);
}

TEST_F(ExtractorPoolTest, SeekAsksOnlyForAFrameThePoolDoesNotHold) {
  Start(25, false, {4, 9});
  fExtractor->Seek(false, TimeOf(9) + 1);
  EXPECT_EQ(fExtractor->Requested(), -2);
  fExtractor->Seek(false, TimeOf(12) + 1);
  EXPECT_EQ(fExtractor->Requested(), 12);
  EXPECT_TRUE(Eventually([&] { return fSource->SeekCount.load() > 0; }));
  EXPECT_EQ(fExtractor->PoolCount(), 2);  // a failed frame takes no item
}

TEST_F(ExtractorPoolTest, StopDropsThePoolAndLeavesHeldItemsWithTheirHolders) {
  Start(25, false, {1, 2, 3});
  TRef<TVideoItem> held = fExtractor->TakeFrame(TimeOf(2) + 1, 0);
  fExtractor->Stop();
  EXPECT_EQ(fExtractor->PoolCount(), 0);
  ASSERT_TRUE(held);
  EXPECT_EQ(held->Info.Index, 2);
  fExtractor->Release(held);  // a stopped extractor keeps nothing
  EXPECT_FALSE(held);
  EXPECT_EQ(fExtractor->PoolCount(), 0);
}

// Seeks with wait must come back when the worker cannot deliver; a Seek
// still blocked after the watchdog's time is stopped so the test ends.
void CountRelease(int32_t* count, T3DYUV*) { ++*count; }

void ExpectWaitingSeekReturns(TVideoExtractor& extractor, double ms) {
  auto seek = std::async(std::launch::async, [&] { extractor.Seek(true, ms); });
  const bool returned = seek.wait_for(30s) == std::future_status::ready;
  if (!returned) extractor.Stop();
  seek.wait();
  EXPECT_TRUE(returned) << "the waiting Seek did not return";
}

TEST_F(ExtractorPoolTest, AWaitingSeekEndsAfterThreeFailuresOfItsFrame) {
  Start(25, false, {0});
  ExpectWaitingSeekReturns(*fExtractor, TimeOf(20));
  EXPECT_GE(fSource->SeekCount.load(), TVideoExtractor::kSeekAttempts);
  EXPECT_EQ(fExtractor->Requested(), 20);  // the request stands: the worker goes on trying
}

TEST_F(ExtractorPoolTest, AWaitingSeekEndsWhenTheWorkerRaised) {
  Start(25, false, {0});
  fSource->Mode = TScriptedSource::kRaise;
  ExpectWaitingSeekReturns(*fExtractor, TimeOf(20));
  EXPECT_TRUE(Eventually([&] { return fExtractor->State() == as_Closed; }));
  ExpectWaitingSeekReturns(*fExtractor, TimeOf(30));  // and every later one at once
  EXPECT_EQ(fSource->SeekCount.load(), 1);
}

TEST_F(ExtractorPoolTest, AWaitingSeekWithoutAnyItemEndsAtOnce) {
  Start(25, false, {});
  fSource->Mode = TScriptedSource::kDeliver;
  ExpectWaitingSeekReturns(*fExtractor, TimeOf(3));
  EXPECT_EQ(fSource->SeekCount.load(), 0);
}

// --- On GPU frame images ---------------------------------------------------------------

class ExtractorGpuTest : public DrawingScreenTest {
protected:
  void TearDown() override {
    if (fExtractor) fExtractor->Stop();
    fExtractor.Reset();
    DrawingScreenTest::TearDown();
  }
  TRef<T3DYUV> NewFrameImage(TPoint size) { return MakeRef<T3DYUV>(fScreen.Get(), size.X, size.Y, false, false); }
  // Five items with frame images of the source's size, as the clip's owner adds them.
  void AddItems(int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
      TRef<TVideoItem> item = MakeRef<TVideoItem>(NewFrameImage(fExtractor->Source()->Params.Size));
      fExtractor->Release(item);
    }
  }
  // The luma plane as the GPU holds it, read back on the drawing thread.
  TBytes Luma(T3DYUV* image) {
    TRef<TSysBitmap> plane = NewSysBitmap(image->Width, image->Height, FormatY8);
    T3DTexture* device = image->PlaneTexture(fc_y)->GetDeviceTexture();
    if (!device || !device->GetSurface(0)->ReadPixels(plane.Get())) return {};
    TBytes bytes;
    for (int32_t y = 0; y < plane->Height(); ++y) bytes.insert(bytes.end(), plane->Row(y), plane->Row(y) + plane->Width());
    return bytes;
  }

  TRef<TVideoExtractor> fExtractor;
};

TEST_F(ExtractorGpuTest, AFrameExactWalkDrawsEveryFrameOfTheClip) {
  const std::string clip = H264Fixture();
  ASSERT_FALSE(clip.empty());
  const TBytes tool = ToolFrames(clip);
  TRef<TFrameSource> source = OpenClip(clip);
  ASSERT_TRUE(source);
  const TPoint size = source->Params.Size;
  const double fps = source->Params.FrameRate;
  const std::size_t lumaBytes = static_cast<std::size_t>(size.X) * size.Y;
  const std::size_t frameBytes = lumaBytes * 3 / 2;
  const auto frames = static_cast<int32_t>(tool.size() / frameBytes);
  ASSERT_EQ(frames, 50);
  fExtractor = MakeRef<TVideoExtractor>(source, false);
  AddItems(5);
  for (int32_t i = 0; i < frames; ++i) {
    fExtractor->Bias = 270;
    const double t = std::nearbyint(i * 1000 / fps);
    fExtractor->Seek(true, t);
    TRef<TVideoItem> item = fExtractor->TakeFrame(t, 60);
    ASSERT_TRUE(item) << i;
    EXPECT_EQ(item->Info.Index, source->TimeToFrame(t + 270 / fps)) << i;
    EXPECT_EQ(item->Info.Index, i);
    EXPECT_EQ(item->RequestedIndex, i);
    EXPECT_EQ(item->Info.Time, i * 1000 / fps);
    const TBytes expected(tool.begin() + static_cast<std::ptrdiff_t>(i * frameBytes),
                          tool.begin() + static_cast<std::ptrdiff_t>(i * frameBytes + lumaBytes));
    EXPECT_TRUE(Luma(item->Texture.Get()) == expected) << "luma of frame " << i;
    fExtractor->Release(item);
  }
}

TEST_F(ExtractorGpuTest, TheFarthestItemIsReusedAndAHeldFrameIsNotUploadedAgain) {
  auto source = MakeRef<TScriptedSource>(25, 250);
  fExtractor = MakeRef<TVideoExtractor>(source, false);
  std::vector<TRef<TVideoItem>> items;
  for (int32_t index : {10, 2, 14, 2}) {
    items.push_back(ItemHolding(index, NewFrameImage({64, 48})));
    TRef<TVideoItem> item = items.back();
    fExtractor->Release(item);
  }
  fExtractor->Seek(true, 12 * 40);  // farthest from 12: the first frame 2
  EXPECT_EQ(items[1]->Info.Index, 12);
  EXPECT_EQ(items[3]->Info.Index, 2);
  EXPECT_EQ(source->Copies.load(), 1);
  fExtractor->Seek(true, 12 * 40);  // held: nothing asked, nothing copied
  EXPECT_EQ(fExtractor->Requested(), -2);
  EXPECT_EQ(source->Copies.load(), 1);
  fExtractor->Seek(true, 13 * 40);  // farthest from 13: the other frame 2
  EXPECT_EQ(items[3]->Info.Index, 13);
  EXPECT_EQ(source->Copies.load(), 2);
  EXPECT_EQ(source->Seeks, (std::vector<int64_t>{12, 13}));
}

TEST_F(ExtractorGpuTest, SeekRequestsAFrameWhoseTextureLostItsContents) {
  auto source = MakeRef<TScriptedSource>(25, 250);
  fExtractor = MakeRef<TVideoExtractor>(source, false);
  TRef<TVideoItem> item = ItemHolding(-2, NewFrameImage({64, 48}));
  TRef<TVideoItem> kept = item;
  fExtractor->Release(item);
  fExtractor->Seek(true, 5 * 40);
  ASSERT_EQ(kept->Info.Index, 5);
  EXPECT_FALSE(kept->Texture->Lost);
  kept->Texture->Lost = true;  // the device dropped the texture
  fExtractor->Seek(true, 5 * 40);
  EXPECT_EQ(kept->Info.Index, 5);
  EXPECT_FALSE(kept->Texture->Lost);
  EXPECT_EQ(source->Copies.load(), 2);
  EXPECT_EQ(source->Seeks, (std::vector<int64_t>{5, 5}));
  kept->Texture->Lost = true;  // without waiting, the lost frame is marked and asked for
  source->Mode = TScriptedSource::kFail;
  fExtractor->Seek(false, 5 * 40);
  EXPECT_EQ(fExtractor->Requested(), 5);
}

TEST_F(ExtractorGpuTest, StopDuringADecodeLeavesTheItemToTheDrawingThreadAndFreesTheExtractorAfterItsWorker) {
  std::atomic<bool> sourceGone{false};
  auto source = MakeRef<TScriptedSource>(25, 250);
  source->CleanedUp = &sourceGone;
  source->HoldCopy = true;
  fExtractor = MakeRef<TVideoExtractor>(source, false);
  source.Reset();
  int32_t released = 0;
  {
    TRef<T3DYUV> image = NewFrameImage({64, 48});
    image->OnRelease = T3DYUV::TReleaseNotification::Of<&CountRelease>(&released);
    TRef<TVideoItem> item = ItemHolding(-2, image);
    fExtractor->Release(item);
  }
  fExtractor->Seek(false, 3 * 40);
  auto* raw = static_cast<TScriptedSource*>(fExtractor->Source());
  ASSERT_TRUE(Eventually([&] { return raw->CopyEntered.load(); }));
  fExtractor->Stop();
  EXPECT_EQ(fExtractor->PoolCount(), 0);
  fExtractor.Reset();  // the worker's reference keeps it alive
  EXPECT_FALSE(sourceGone.load());
  raw->HoldCopy = false;
  ASSERT_TRUE(Eventually([&] { return sourceGone.load(); }));
  // The frame image waits for the drawing thread instead of going on the worker.
  EXPECT_EQ(released, 0);
  EXPECT_EQ(fScreen->PendingReleaseCount(), 1);
  fScreen->EndDraw(false);
  fScreen->BeginDraw();
  EXPECT_EQ(fScreen->PendingReleaseCount(), 0);
  EXPECT_EQ(released, 1);
}

}  // namespace
}  // namespace tamrel
