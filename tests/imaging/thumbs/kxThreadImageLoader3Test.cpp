// The thumbnail task pool and its worker, driven by the test's pump: the
// pool runs on this (the main) thread, the worker on its own.
#include "imaging/thumbs/kxThreadImageLoader3.h"

#include <gtest/gtest.h>

#include <map>

#include "core/events/kxApplication.h"
#include "tests/core/PumpApplication.h"
#include "tests/core/WaitHelpers.h"
#include "tests/imaging/thumbs/ThumbTestKit.h"

namespace tamrel {
namespace {

using namespace thumbtest;

// One delivered result, copied inside the callback so the checks can run after delivery.
// PoolTasksThen is the pool's task count at that moment, or -1 once the fixture has released the
// pool.
struct TDelivered {
  int32_t Code;
  UString Key, Name;
  bool IsFile;
  TPoint Size, ImageSize;
  TColor Pixel;
  int32_t PoolTasksThen;
};

// Installs a solid-colour icon service for each test. TearDown releases the pool before it unsets
// the service.
class ThumbnailPoolTest : public ::testing::Test {
protected:
  void SetUp() override { SetIconUtils(icons); }
  void TearDown() override {
    pool.Reset();
    SetIconUtils(nullptr);
  }

  // Keeps the pool in the fixture, so OnResults can read its task count while results arrive.
  TRef<TImageTaskPoolEx> MakePool() {
    pool = NewThumbnailPool(TThumbnailResultProc::Bind<&ThumbnailPoolTest::OnResults>(this));
    return pool;
  }
  // The pool's result callback, run by the pump on the main thread. It adds one entry per result
  // in the batch, and every entry carries the batch's code.
  void OnResults(int32_t code, TThumbnailResults& results) {
    for (const TRef<TThreadImageData>& r : results)
      delivered.push_back({code, r->Key, r->Name, r->IsFile, r->Size, SizeOf(r->Image.Get()),
                           r->Image ? PixelOf(r->Image.Get(), 0, 0) : 0, pool ? pool->TaskCount() : -1});
  }
  // Pumps the application's queue until at least count results have arrived, and returns whatever
  // PumpUntil reports.
  bool PumpUntilDelivered(std::size_t count) {
    return app->PumpUntil([&] { return delivered.size() >= count; });
  }
  std::vector<UString> DeliveredKeys() const {
    std::vector<UString> keys;
    for (const TDelivered& d : delivered) keys.push_back(d.Key);
    return keys;
  }
  // Counts how often the solid icon service was asked for a picture, which shows whether a request
  // went past the cache.
  int32_t IconLoads() { return static_cast<int32_t>(icons->Asked().size()); }

  TRef<TPumpApplication> app = MakeRef<TPumpApplication>();
  TRef<TSolidIconUtils> icons = MakeRef<TSolidIconUtils>();
  TRef<TImageTaskPoolEx> pool;
  std::vector<TDelivered> delivered;
};

// While suspended, the second add of the key "k,#2C" updates the existing task, so only three
// tasks remain. Its name, size and priority flag replace the first add's, and the priority moves
// it ahead of "a" and "c". The key and name hold commas and hashes so that escaping is exercised
// on the way to the worker.
TEST_F(ThumbnailPoolTest, ASecondTaskOfAKeyUpdatesTheFirstAndPriorityMovesItToTheFront) {
  MakePool()->SetSuspended(1);
  pool->AddTask(u"a", u"/x/a.txt", {32, 32}, true, false);
  pool->AddTask(u"k,#2C", u"/x/b.txt", {32, 32}, true, false);
  pool->AddTask(u"c", u"/x/c.txt", {32, 32}, true, false);
  pool->AddTask(u"k,#2C", u"/x/b,#23.txt", {40, 40}, true, true);
  EXPECT_EQ(pool->TaskCount(), 3);
  pool->SetSuspended(0);
  ASSERT_TRUE(PumpUntilDelivered(3));
  ASSERT_EQ(DeliveredKeys(), (std::vector<UString>{u"k,#2C", u"a", u"c"}));
  EXPECT_EQ(delivered[0].Name, u"/x/b,#23.txt");
  EXPECT_EQ(delivered[0].Size.X, 40);
  EXPECT_EQ(delivered[0].ImageSize.X, 40);
  EXPECT_TRUE(delivered[0].IsFile);
  EXPECT_EQ(delivered[0].Pixel, TSolidIconUtils::kColour);  // the file icon of a text file

  // A task is gone from the pool once it has been delivered, so removing or prioritising it finds
  // nothing.
  EXPECT_FALSE(pool->RemoveTask(u"a"));
  EXPECT_FALSE(pool->PrioritiseTask(u"a"));
}

// Twelve file tasks are queued. On resuming, the worker is handed ten and the pool keeps two.
TEST_F(ThumbnailPoolTest, TheWorkerGetsTenFileTasksAndTheRestWhenItIsIdleAgain) {
  MakePool()->SetSuspended(1);
  for (int i = 0; i < 12; ++i)
    pool->AddTask(u"t" + IntegerToText(i), u"/x/" + IntegerToText(i) + u".txt", {24, 24}, true, false);
  {
    // Held, the worker cannot take anything while the batch is counted.
    TMonitorGuard hold(*pool->Worker());
    pool->SetSuspended(0);
    // The monitor guard stops the worker from taking from its queue, so the count still shows the
    // whole batch.
    EXPECT_EQ(pool->Worker()->QueueCount(), 10);
    EXPECT_EQ(pool->TaskCount(), 2);
  }
  ASSERT_TRUE(PumpUntilDelivered(12));
  std::vector<UString> expected;
  for (int i = 0; i < 12; ++i) expected.push_back(u"t" + IntegerToText(i));
  EXPECT_EQ(DeliveredKeys(), expected);
  // The two waited in the pool until results of the first batch were handled.
  EXPECT_EQ(delivered[0].PoolTasksThen, 2);
  EXPECT_EQ(delivered[0].Code, 0);
}

// Five tasks are queued, with an icon in the third place. The batch takes f1, f2 and the icon and
// then stops, so f3 and f4 stay in the pool.
TEST_F(ThumbnailPoolTest, AnIconTaskEndsABatch) {
  MakePool()->SetSuspended(1);
  pool->AddTask(u"f1", u"/x/1.txt", {24, 24}, true, false);
  pool->AddTask(u"f2", u"/x/2.txt", {24, 24}, true, false);
  pool->AddTask(u"i", u"dlg_error", {24, 24}, false, false);
  pool->AddTask(u"f3", u"/x/3.txt", {24, 24}, true, false);
  pool->AddTask(u"f4", u"/x/4.txt", {24, 24}, true, false);
  {
    TMonitorGuard hold(*pool->Worker());
    pool->SetSuspended(0);
    EXPECT_EQ(pool->Worker()->QueueCount(), 3);
    EXPECT_EQ(pool->TaskCount(), 2);
  }
  ASSERT_TRUE(PumpUntilDelivered(5));
}

// After one 32 x 32 icon load, the cache answers a box with the same width or the same height, and
// misses 48 x 48.
TEST_F(ThumbnailPoolTest, CachedIconsOfTheSameWidthOrHeightAreAnsweredWithoutTheWorker) {
  MakePool();
  pool->AddTask(u"first", u"dlg_info", {32, 32}, false, false);
  ASSERT_TRUE(PumpUntilDelivered(1));
  ASSERT_TRUE(app->PumpUntil([&] { return pool->Worker()->IsIdle(); }));
  EXPECT_EQ(IconLoads(), 1);
  ASSERT_NE(pool->GetImage(u"dlg_info", {32, 50}), nullptr);
  EXPECT_EQ(pool->GetImage(u"dlg_info", {48, 48}), nullptr);

  // Answered inside AddTask, through the callback, with a copy of the cached picture.
  pool->AddTask(u"same width", u"dlg_info", {32, 64}, false, false);
  ASSERT_EQ(delivered.size(), 2u);
  EXPECT_EQ(delivered[1].Key, u"same width");
  EXPECT_EQ(delivered[1].ImageSize.X, 32);
  EXPECT_FALSE(delivered[1].IsFile);
  pool->AddTask(u"same height", u"dlg_info", {20, 32}, false, false);
  ASSERT_EQ(delivered.size(), 3u);
  EXPECT_EQ(IconLoads(), 1);
  EXPECT_EQ(pool->TaskCount(), 0);

  pool->AddTask(u"other size", u"dlg_info", {48, 48}, false, false);
  ASSERT_TRUE(PumpUntilDelivered(4));
  EXPECT_EQ(IconLoads(), 2);
}

// A pump while suspended feeds nothing. SetSuspended(0) feeds the worker inside the call, because
// the count drops before any pump.
TEST_F(ThumbnailPoolTest, SuspendingStopsFeedingAndResumingFeedsAtOnce) {
  MakePool()->SetSuspended(1);
  pool->AddTask(u"a", u"/x/a.txt", {24, 24}, true, false);
  app->Pump();
  EXPECT_EQ(pool->TaskCount(), 1);
  pool->SetSuspended(0);
  EXPECT_EQ(pool->TaskCount(), 0);
  ASSERT_TRUE(PumpUntilDelivered(1));
}

TEST_F(ThumbnailPoolTest, TasksWithoutSizeNeverReachTheWorkerAndDoNotHoldUpOthers) {
  MakePool()->SetSuspended(1);
  // Alternate tasks get boxes of 0 x 32 and 0 x 0. Every one of them lacks a width, and none is
  // delivered. "ok" still gets through and the pool ends empty.
  for (int i = 0; i < 10; ++i) pool->AddTask(u"z" + IntegerToText(i), u"/x/z.txt", {0, 32 - 32 * (i % 2)}, true, false);
  pool->AddTask(u"ok", u"/x/ok.txt", {24, 24}, true, false);
  pool->SetSuspended(0);
  ASSERT_TRUE(PumpUntilDelivered(1));
  EXPECT_EQ(DeliveredKeys(), std::vector<UString>{u"ok"});
  EXPECT_EQ(pool->TaskCount(), 0);
}

// The icon service fails on "boom". The pool then delivers a picture of the asked 24 x 16 box
// filled with the failure colour, and the next task still gets its icon.
TEST_F(ThumbnailPoolTest, AFailingIconServiceGivesTheGreyImageAndTheWorkerGoesOn) {
  MakePool();
  pool->AddTask(u"bad", u"boom", {24, 16}, false, false);
  pool->AddTask(u"good", u"dlg_error", {16, 16}, false, false);
  ASSERT_TRUE(PumpUntilDelivered(2));
  EXPECT_EQ(delivered[0].Key, u"bad");
  EXPECT_EQ(delivered[0].ImageSize.X, 24);
  EXPECT_EQ(delivered[0].ImageSize.Y, 16);
  EXPECT_EQ(delivered[0].Pixel, kThumbnailFailureColor);
  EXPECT_EQ(delivered[1].Key, u"good");
  EXPECT_EQ(delivered[1].Pixel, TSolidIconUtils::kColour);
}

// Clear empties both the worker's queue and the pool while the worker is held. A task added
// afterwards is still processed.
TEST_F(ThumbnailPoolTest, ClearingDropsWhatTheWorkerHadNotStarted) {
  MakePool()->SetSuspended(1);
  for (int i = 0; i < 5; ++i) pool->AddTask(u"t" + IntegerToText(i), u"/x/t.txt", {24, 24}, true, false);
  {
    TMonitorGuard hold(*pool->Worker());
    pool->SetSuspended(0);
    pool->Clear();
    EXPECT_EQ(pool->Worker()->QueueCount(), 0);
    EXPECT_EQ(pool->TaskCount(), 0);
  }
  pool->AddTask(u"after", u"/x/after.txt", {24, 24}, true, false);
  ASSERT_TRUE(PumpUntilDelivered(1));
  EXPECT_EQ(DeliveredKeys(), std::vector<UString>{u"after"});
}

// A notification has already been posted from the worker's side. Releasing the pool before the
// pump runs means that notification delivers nothing.
TEST_F(ThumbnailPoolTest, ResultsPostedBeforeTheCleanUpAreNotDelivered) {
  MakePool();
  pool->AddTask(u"a", u"/x/a.txt", {24, 24}, true, false);
  // The worker has handed the result over; the notification waits in the queue.
  ASSERT_TRUE(testing::WaitUntil([&] { return Postman->PendingCount() > 0; }));
  pool.Reset();
  app->Pump();
  EXPECT_TRUE(delivered.empty());
}

// HoldWorker keeps the icon call from returning, and Started shows the worker is inside it. After
// the release nothing is delivered and nothing remains posted.
TEST_F(ThumbnailPoolTest, AResultFinishedDuringTheCleanUpIsDropped) {
  icons->HoldWorker = true;
  MakePool();
  icons->Worker = pool->Worker();
  pool->AddTask(u"held", u"dlg_error", {24, 24}, false, false);
  ASSERT_TRUE(testing::WaitUntil([&] { return icons->Started.load(); }));
  pool.Reset();  // asks the worker to end, which releases the icon service
  app->Pump();
  EXPECT_TRUE(delivered.empty());
  EXPECT_EQ(Postman->PendingCount(), 0);
}

}  // namespace
}  // namespace tamrel
