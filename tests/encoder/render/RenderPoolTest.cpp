// TRenderPool through TThreadRenderPool: the block layout, the order of
// puts and gets, seeks with their log lines, closing, the pool without a
// block, and a producer and a consumer thread with random seeks.
#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

#include "encoder/render/RenderPool.h"
#include "gpu/proxy/Yuv420Planes.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "tests/kits/media/LogRecorder.h"

namespace tamrel {
namespace {

constexpr int32_t kPoolWidth = 5;
constexpr int32_t kPoolHeight = 3;

// A frame whose every pixel carries its frame number in its 24 bits.
TRef<TSysBitmap> StampedFrame(int32_t frame, int32_t width = kPoolWidth, int32_t height = kPoolHeight) {
  TRef<TSysBitmap> bitmap = NewSysDirectWrapper(width, height, FormatR8G8B8);
  bitmap->FillRect(bitmap->Bounds(), static_cast<TColor>(0xFF000000u | static_cast<uint32_t>(frame)));
  return bitmap;
}

int32_t PixelStamp(const TSysBitmap* bitmap, int32_t x, int32_t y) {
  const TFColor pixel = bitmap->Row24(y)[x];
  return pixel.R << 16 | pixel.G << 8 | pixel.B;
}

// The stamp when every pixel carries the same one, else -1.
int32_t FrameStamp(const TSysBitmap* bitmap) {
  const int32_t stamp = PixelStamp(bitmap, 0, 0);
  for (int32_t y = 0; y < bitmap->Height(); ++y)
    for (int32_t x = 0; x < bitmap->Width(); ++x)
      if (PixelStamp(bitmap, x, y) != stamp) return -1;
  return stamp;
}

int32_t HeaderInt(const TRenderPool& pool, int32_t offset) {
  const uint8_t* p = pool.Block() + offset;
  return static_cast<int32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24);
}

int32_t SlotFrame(const TRenderPool& pool, int32_t slot) {
  return HeaderInt(pool, TRenderPool::kSlotFrameOffset + 4 * slot);
}

TRef<TThreadRenderPool> NewPool(int32_t slots = 3) {
  TRef<TThreadRenderPool> pool = TThreadRenderPool::Create(kPoolWidth, kPoolHeight, slots);
  EXPECT_TRUE(pool);
  return pool;
}

bool Put(TRenderPool& pool, int32_t frame) {
  TRef<TSysBitmap> source = StampedFrame(frame);
  return pool.PutFrame(source.Get(), source->Bounds());
}

TEST(RenderPool, StrideIsThreeBytesAPixelRoundedUpToFour) {
  const struct {
    int32_t Width, Stride;
  } cases[] = {{1, 4}, {2, 8}, {3, 12}, {4, 12}, {5, 16}, {1920, 5760}, {854, 2564}};
  for (const auto& c : cases) EXPECT_EQ(TRenderPool::StrideOf(c.Width), c.Stride) << c.Width;
}

TEST(RenderPool, SlotCountIsClampedAndTheBlockHoldsHeaderAndSlots) {
  const struct {
    int32_t Asked, Slots;
  } cases[] = {{-2, 1}, {0, 1}, {1, 1}, {2, 2}, {3, 3}, {4, 3}, {100, 3}};
  for (const auto& c : cases) {
    TRef<TThreadRenderPool> pool = NewPool(c.Asked);
    ASSERT_TRUE(pool);
    EXPECT_EQ(pool->SlotCount(), c.Slots) << c.Asked;
    EXPECT_EQ(pool->BlockSize(), static_cast<uint32_t>(17 + c.Slots * kPoolHeight * 16)) << c.Asked;
    for (int32_t i = 0; i < TRenderPool::kMaxSlots; ++i) EXPECT_EQ(pool->Slot(i) != nullptr, i < c.Slots);
  }
}

TEST(RenderPool, ANewPoolIsOpenWithoutSeekAndItsSlotsAreFreeAndVideoBlack) {
  TRef<TThreadRenderPool> pool = NewPool();
  EXPECT_EQ(pool->Block()[TRenderPool::kClosedOffset], 0);
  EXPECT_FALSE(pool->IsClosed());
  EXPECT_EQ(HeaderInt(*pool, TRenderPool::kSeekRequestOffset), -1);
  for (int32_t slot = 0; slot < 3; ++slot) {
    EXPECT_EQ(SlotFrame(*pool, slot), -1);
    // Y 16, U 128, V 128 in the red, green and blue bytes.
    EXPECT_EQ(FrameStamp(pool->Slot(slot)), 0x108080) << slot;
  }
}

TEST(RenderPool, SlotsLieRowByRowInTheBlockAfterTheHeader) {
  TRef<TThreadRenderPool> pool = NewPool();
  for (int32_t slot = 0; slot < 3; ++slot) {
    const TSysBitmap* bitmap = pool->Slot(slot);
    EXPECT_EQ(bitmap->PixelFormat(), FormatR8G8B8);
    for (int32_t y = 0; y < kPoolHeight; ++y)
      EXPECT_EQ(bitmap->Row(y), pool->Block() + 17 + slot * kPoolHeight * 16 + y * 16) << slot << ", " << y;
  }
}

// 4:2:0 slots: a 5 x 3 frame is a bitmap of 6 x 6 bytes (sides rounded up
// to even; Y rows, then Cb and Cr side by side), rows padded to 8 bytes. A
// new slot is video black; GetFrame spreads the planes into 4:4:4.
TEST(RenderPool, PlanarSlotsHoldTheFrameRoundedUpToEvenSidesAndSpreadIntoAPicture) {
  TRef<TThreadRenderPool> pool = TThreadRenderPool::Create(kPoolWidth, kPoolHeight, 2, TFrameLayout::Yuv420);
  ASSERT_TRUE(pool);
  EXPECT_EQ(pool->BlockSize(), static_cast<uint32_t>(17 + 2 * 6 * 8));
  TSysBitmap* slot = pool->Slot(1);
  EXPECT_EQ(slot->PixelFormat(), FormatY8);
  EXPECT_EQ(slot->Width(), 6);
  EXPECT_EQ(slot->Height(), 6);
  EXPECT_EQ(slot->Row(5), pool->Block() + 17 + 6 * 8 + 5 * 8);
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 6; ++x) EXPECT_EQ(slot->Row(y)[x], y < 4 ? 16 : 128) << x << ", " << y;

  // Y counts the pixels; Cb and Cr number the blocks.
  TRef<TSysBitmap> planes = NewYuv420Bitmap({kPoolWidth, kPoolHeight});
  const TYuv420Rows rows(*planes);
  for (int32_t y = 0; y < rows.LumaRows(); ++y)
    for (int32_t x = 0; x < planes->Width(); ++x) rows.Luma(y)[x] = static_cast<uint8_t>(y * 10 + x);
  for (int32_t r = 0; r < rows.ChromaHeight(); ++r)
    for (int32_t c = 0; c < rows.ChromaWidth(); ++c) {
      rows.Cb(r)[c] = static_cast<uint8_t>(100 + r * 10 + c);
      rows.Cr(r)[c] = static_cast<uint8_t>(200 + r * 10 + c);
    }
  ASSERT_TRUE(pool->PutFrame(planes.Get(), planes->Bounds()));
  TRef<TSysBitmap> picture = StampedFrame(0);
  ASSERT_TRUE(pool->GetFrame(0, picture.Get()));
  for (int32_t y = 0; y < kPoolHeight; ++y)
    for (int32_t x = 0; x < kPoolWidth; ++x) {
      const uint8_t* pixel = picture->Row(y) + x * 3;  // V, U, Y in memory
      EXPECT_EQ(pixel[2], y * 10 + x);
      EXPECT_EQ(pixel[1], 100 + y / 2 * 10 + x / 2);
      EXPECT_EQ(pixel[0], 200 + y / 2 * 10 + x / 2);
    }
}

TEST(RenderPool, ThreePutsThenGetsInOrderCopyEachFrameAndFreeEverySlotWithoutLogging) {
  TLogRecorder log;
  TRef<TThreadRenderPool> pool = NewPool();
  for (int32_t frame = 0; frame < 3; ++frame) ASSERT_TRUE(Put(*pool, 100 + frame));
  EXPECT_EQ(pool->PutIndex(), 3);
  for (int32_t slot = 0; slot < 3; ++slot) EXPECT_EQ(SlotFrame(*pool, slot), slot);

  TRef<TSysBitmap> target = StampedFrame(0);
  for (int32_t frame = 0; frame < 3; ++frame) {
    ASSERT_TRUE(pool->GetFrame(frame, target.Get()));
    EXPECT_EQ(FrameStamp(target.Get()), 100 + frame);
    EXPECT_EQ(SlotFrame(*pool, frame), -1);
  }
  EXPECT_EQ(pool->GetIndex(), 3);
  EXPECT_EQ(HeaderInt(*pool, TRenderPool::kSeekRequestOffset), -1);
  EXPECT_TRUE(log.Lines().empty());
}

// A reader gets the frame where it lies in its slot, and the slot is free
// for the producer again afterwards, also when the reader raises.
TEST(RenderPool, ReadFrameHandsOverTheSlotItselfAndFreesItAfterwards) {
  TRef<TThreadRenderPool> pool = NewPool(2);
  ASSERT_TRUE(Put(*pool, 100));
  ASSERT_TRUE(Put(*pool, 101));
  const TSysBitmap* seen = nullptr;
  int32_t stamp = -1;
  ASSERT_TRUE(pool->ReadFrame(0, [&](TSysBitmap& frame) {
    seen = &frame;
    stamp = FrameStamp(&frame);
  }));
  EXPECT_EQ(seen, pool->Slot(0));
  EXPECT_EQ(stamp, 100);
  EXPECT_EQ(SlotFrame(*pool, 0), -1);
  EXPECT_THROW(pool->ReadFrame(1, [](TSysBitmap&) { throw std::runtime_error("reader failed"); }), std::runtime_error);
  EXPECT_EQ(SlotFrame(*pool, 1), -1);
  EXPECT_EQ(pool->GetIndex(), 2);
  pool->Close();
  EXPECT_FALSE(pool->ReadFrame(2, [](TSysBitmap&) { ADD_FAILURE() << "a closed pool hands out no frame"; }));
}

TEST(RenderPool, PutFrameCopiesTheSourceFromItsCornerIntoTheDestinationRectangle) {
  TRef<TThreadRenderPool> pool = NewPool(1);
  TRef<TSysBitmap> source = StampedFrame(7, 2, 1);
  ASSERT_TRUE(pool->PutFrame(source.Get(), TRect{2, 1, 4, 2}));
  const TSysBitmap* slot = pool->Slot(0);
  for (int32_t y = 0; y < kPoolHeight; ++y)
    for (int32_t x = 0; x < kPoolWidth; ++x)
      EXPECT_EQ(PixelStamp(slot, x, y), (y == 1 && (x == 2 || x == 3)) ? 7 : 0x108080) << x << ", " << y;
}

TEST(RenderPool, PutFrameConvertsAnotherPixelFormat) {
  TRef<TThreadRenderPool> pool = NewPool(1);
  TRef<TSysBitmap> source = NewSysDirectWrapper(kPoolWidth, kPoolHeight, FormatA8R8G8B8);
  source->FillRect(source->Bounds(), 0xFF204060);
  ASSERT_TRUE(pool->PutFrame(source.Get(), source->Bounds()));
  EXPECT_EQ(FrameStamp(pool->Slot(0)), 0x204060);
}

TEST(RenderPool, ASeekDiscardsTheHeldFramesAndSkipsTheFrameInHand) {
  TLogRecorder log;
  TRef<TThreadRenderPool> pool = NewPool();
  for (int32_t frame = 0; frame < 3; ++frame) ASSERT_TRUE(Put(*pool, frame));

  pool->Seek(5);
  EXPECT_EQ(HeaderInt(*pool, TRenderPool::kSeekRequestOffset), 5);
  EXPECT_EQ(pool->GetIndex(), 5);
  ASSERT_TRUE(Put(*pool, 3));  // the frame in hand is 3: skipped
  EXPECT_EQ(pool->PutIndex(), 5);
  EXPECT_EQ(HeaderInt(*pool, TRenderPool::kSeekRequestOffset), -1);
  for (int32_t slot = 0; slot < 3; ++slot) EXPECT_EQ(SlotFrame(*pool, slot), -1);

  // The render thread notices the jump and renders the sought frame.
  int32_t next = 4;
  EXPECT_FALSE(pool->SyncPutIndex(next));
  EXPECT_EQ(next, 5);
  EXPECT_TRUE(pool->SyncPutIndex(next));
  ASSERT_TRUE(Put(*pool, 5));
  TRef<TSysBitmap> target = StampedFrame(0);
  ASSERT_TRUE(pool->GetFrame(5, target.Get()));
  EXPECT_EQ(FrameStamp(target.Get()), 5);
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"seek idx 5", "Seek found 5", "Skip frame 3"}));
}

TEST(RenderPool, GetFrameOfAnotherIndexPostsTheSeekItself) {
  TLogRecorder log;
  TRef<TThreadRenderPool> pool = NewPool();
  ASSERT_TRUE(Put(*pool, 0));
  // The consumer waits for frame 9 until the producer follows the seek.
  auto consumer = std::async(std::launch::async, [&] {
    TRef<TSysBitmap> target = StampedFrame(0);
    return pool->GetFrame(9, target.Get()) ? FrameStamp(target.Get()) : -1;
  });
  // The producer follows its put index: it fills the pool, waits for the
  // seek, skips the frame in hand and then puts frame 9. It stops there: a
  // producer putting on after the consumer has gone would wait for room for
  // ever.
  for (int32_t frame = 1;;) {
    pool->SyncPutIndex(frame);
    ASSERT_TRUE(Put(*pool, frame));
    if (frame == 9) break;
  }
  EXPECT_EQ(consumer.get(), 9);
  EXPECT_TRUE(log.Saw("seek idx 9"));
  EXPECT_TRUE(log.Saw("Seek found 9"));
}

TEST(RenderPool, ASeekToTheFrameInHandStoresIt) {
  TLogRecorder log;
  TRef<TThreadRenderPool> pool = NewPool();
  for (int32_t frame = 0; frame < 3; ++frame) ASSERT_TRUE(Put(*pool, frame));
  TRef<TSysBitmap> target = StampedFrame(0);
  ASSERT_TRUE(pool->GetFrame(0, target.Get()));

  pool->Seek(3);  // the producer holds frame 3 next
  ASSERT_TRUE(Put(*pool, 3));
  EXPECT_EQ(pool->PutIndex(), 4);
  EXPECT_EQ(SlotFrame(*pool, 0), 3);
  EXPECT_EQ(SlotFrame(*pool, 1), -1);
  EXPECT_EQ(SlotFrame(*pool, 2), -1);
  ASSERT_TRUE(pool->GetFrame(3, target.Get()));
  EXPECT_EQ(FrameStamp(target.Get()), 3);
  EXPECT_FALSE(log.Saw("Skip frame"));
}

TEST(RenderPool, AHeldSlotStaysTheConsumersThroughPutsAndSeeksUntilReleased) {
  TLogRecorder log;
  TRef<TThreadRenderPool> pool = NewPool();
  for (int32_t frame = 0; frame < 3; ++frame) ASSERT_TRUE(Put(*pool, frame));
  const int32_t held = pool->HoldFrame(0);
  ASSERT_EQ(held, 0);
  EXPECT_EQ(pool->GetIndex(), 1);  // the consumer moved on at once
  EXPECT_EQ(SlotFrame(*pool, held), -3);

  // A seek to the frame in hand frees the other slots, not the held one:
  // the frame goes into a free slot while the held rows stay as they were.
  pool->Seek(3);
  ASSERT_TRUE(Put(*pool, 3));
  EXPECT_EQ(SlotFrame(*pool, held), -3);
  EXPECT_EQ(FrameStamp(pool->Slot(held)), 0);
  TRef<TSysBitmap> target = StampedFrame(0);
  ASSERT_TRUE(pool->GetFrame(3, target.Get()));
  EXPECT_EQ(FrameStamp(target.Get()), 3);

  // With the other slots full the producer waits for the held one.
  ASSERT_TRUE(Put(*pool, 4));
  ASSERT_TRUE(Put(*pool, 5));
  auto producer = std::async(std::launch::async, [&] { return Put(*pool, 6); });
  EXPECT_EQ(producer.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  EXPECT_EQ(FrameStamp(pool->Slot(held)), 0);
  std::thread([&] { pool->ReleaseHeld(held); }).join();
  ASSERT_TRUE(producer.get());
  EXPECT_EQ(SlotFrame(*pool, held), 6);
  EXPECT_FALSE(log.Saw("Skip frame"));
}

TEST(RenderPool, CloseReleasesAWaitingProducerAndAWaitingConsumer) {
  TRef<TThreadRenderPool> full = NewPool();
  for (int32_t frame = 0; frame < 3; ++frame) ASSERT_TRUE(Put(*full, frame));
  TRef<TThreadRenderPool> empty = NewPool();

  auto producer = std::async(std::launch::async, [&] { return Put(*full, 3); });
  auto consumer = std::async(std::launch::async, [&] {
    TRef<TSysBitmap> target = StampedFrame(0);
    return empty->GetFrame(0, target.Get());
  });
  // Whether they are waiting yet or not, closing makes both give up.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  full->Close();
  empty->Close();
  EXPECT_FALSE(producer.get());
  EXPECT_FALSE(consumer.get());
  EXPECT_TRUE(full->IsClosed());
  EXPECT_EQ(full->Block()[TRenderPool::kClosedOffset], 1);
}

TEST(RenderPool, AfterCloseNeitherSideTouchesTheSlots) {
  TRef<TThreadRenderPool> pool = NewPool();
  ASSERT_TRUE(Put(*pool, 1));
  pool->Close();
  EXPECT_FALSE(Put(*pool, 2));
  TRef<TSysBitmap> target = StampedFrame(42);
  EXPECT_FALSE(pool->GetFrame(0, target.Get()));
  EXPECT_EQ(FrameStamp(target.Get()), 42);
  EXPECT_EQ(SlotFrame(*pool, 0), 0);
  EXPECT_EQ(SlotFrame(*pool, 1), -1);
  EXPECT_EQ(FrameStamp(pool->Slot(0)), 1);
  EXPECT_EQ(FrameStamp(pool->Slot(1)), 0x108080);
}

// A pool whose memory request fails.
class TNoMemoryPool : public TThreadRenderPool {
public:
  TNoMemoryPool() { Build(kPoolWidth, kPoolHeight, 3, true); }

protected:
  uint8_t* AllocateBlock(uint32_t) override { return nullptr; }
};

TEST(RenderPool, APoolWithoutItsBlockFailsAtOnceInsteadOfWaitingForAClose) {
  TRef<TNoMemoryPool> pool = MakeRef<TNoMemoryPool>();
  EXPECT_EQ(pool->SlotCount(), 0);
  EXPECT_EQ(pool->Block(), nullptr);
  EXPECT_TRUE(pool->IsClosed());
  EXPECT_FALSE(Put(*pool, 0));
  TRef<TSysBitmap> target = StampedFrame(0);
  EXPECT_FALSE(pool->GetFrame(0, target.Get()));
  EXPECT_FALSE(pool->GetFrame(4, target.Get()));
  pool->Close();
  for (int32_t i = 0; i < TRenderPool::kMaxSlots; ++i) EXPECT_EQ(pool->Slot(i), nullptr);
}

TEST(RenderPool, CreationFailsWithoutABlock) {
  // Empty frames, and a block beyond 32 bits (70000 x 70000 x 3 bytes).
  EXPECT_FALSE(TThreadRenderPool::Create(0, 10, 3));
  EXPECT_FALSE(TThreadRenderPool::Create(10, 0, 3));
  EXPECT_FALSE(TThreadRenderPool::Create(-1, 10, 3));
  EXPECT_FALSE(TThreadRenderPool::Create(70000, 70000, 3));
}

// The render thread's loop: render frame i, follow a seek, put it.
void RunProducer(TRenderPool& pool) {
  TRef<TSysBitmap> frame = StampedFrame(0);
  int32_t i = 0;
  for (;;) {
    frame->FillRect(frame->Bounds(), static_cast<TColor>(0xFF000000u | static_cast<uint32_t>(i)));
    if (!pool.SyncPutIndex(i)) continue;
    if (!pool.PutFrame(frame.Get(), frame->Bounds())) return;
    ++i;
  }
}

TEST(RenderPool, TwoThreadsPassTwoThousandFramesWithRandomSeeks) {
  TLogRecorder log;
  TRef<TThreadRenderPool> pool = NewPool();
  std::thread producer(RunProducer, std::ref(*pool));

  std::mt19937 random(111);
  TRef<TSysBitmap> target = StampedFrame(0);
  int32_t next = 0, seeks = 0, wrong = 0;
  for (int32_t n = 0; n < 2000; ++n) {
    // About one get in twenty jumps, backwards or forwards.
    if (random() % 20 == 0) {
      next = static_cast<int32_t>(random() % 3000);
      ++seeks;
    }
    if (!pool->GetFrame(next, target.Get())) break;
    if (FrameStamp(target.Get()) != next) ++wrong;
    ++next;
  }
  pool->Close();
  producer.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(seeks, 0);
  EXPECT_TRUE(log.Saw("Seek found "));
}

}  // namespace
}  // namespace tamrel
