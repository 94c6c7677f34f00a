/*
 * Tests a worker that reads video parameters for each requested file off the main thread and posts
 * the answer back to the application, where Receive records it. The worker is given a fake clock:
 * FakeTicks reads gTicks, and FakeSleep logs each pause and advances gTicks by it. A gated reader
 * can hold a read open so the tests can queue, replace or terminate requests while it runs. Posted
 * results only arrive while the test pumps the application.
 */
#include "app/converter/kxVCThreadFileData.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "core/events/kxAppPostman.h"
#include "core/text/kxUTF8.h"
#include "tests/core/PumpApplication.h"
#include "tests/kits/media/MediaFixtures.h"

namespace tamrel {
namespace {

// Fake clock shared by the worker, FakeSleep and the gate's read costs; Start resets it to 1000.
std::atomic<uint32_t> gTicks{0};
std::mutex gSleepsLock;
std::vector<uint32_t> gSleeps;

uint32_t FakeTicks() noexcept { return gTicks.load(); }
// A pause costs no real time: its length is logged for the tests to check and added to the clock.
void FakeSleep(uint32_t ms) {
  {
    std::lock_guard lock(gSleepsLock);
    gSleeps.push_back(ms);
  }
  gTicks += ms;
}

// A reader that can be held inside a read and that records what it read.
struct TReaderGate {
  std::mutex Lock;
  std::condition_variable Changed;
  bool Hold = false;
  std::vector<UString> Read;
  std::vector<uint32_t> Costs;  // fake ms each read takes, in order

  // Charges the next listed cost to the clock, records the name and wakes WaitRead, then blocks
  // while Hold is set, which keeps the worker inside this read.
  void OnRead(const UString& name) {
    std::unique_lock lock(Lock);
    if (!Costs.empty()) {
      gTicks += Costs.front();
      Costs.erase(Costs.begin());
    }
    Read.push_back(name);
    Changed.notify_all();
    Changed.wait(lock, [this] { return !Hold; });
  }
  void SetHold(bool hold) {
    std::lock_guard lock(Lock);
    Hold = hold;
    Changed.notify_all();
  }
  // False if fewer than count reads were seen within 30 real seconds, so a stuck worker fails the
  // test instead of hanging it.
  bool WaitRead(std::size_t count) {
    std::unique_lock lock(Lock);
    return Changed.wait_for(lock, std::chrono::seconds(30), [&] { return Read.size() >= count; });
  }
};
// The read procedure is a plain function, so it reaches the fixture's gate through this global;
// SetUp sets it and TearDown clears it.
TReaderGate* gGate = nullptr;

void GatedRead(TVideoParams& params, const UString& fileName) {
  gGate->OnRead(fileName);
  params.Size = {64, 48};
}

struct FileInfoFixture : ::testing::Test {
  static constexpr int32_t kCode = 1;
  TRef<TPumpApplication> app = MakeRef<TPumpApplication>();
  TReaderGate gate;
  std::vector<TRef<TVCFileData>> received;
  std::vector<uint32_t> receivedAt;
  TRef<TThreadVCFileInfo> worker;

  void Start(TThreadVCFileInfo::TReadProc read) {
    gTicks = 1000;
    {
      std::lock_guard lock(gSleepsLock);
      gSleeps.clear();
    }
    worker = MakeRef<TThreadVCFileInfo>(kCode, TPostHandler::Of<&FileInfoFixture::Receive>(this),
                                        TThreadVCFileInfo::TClock{&FakeTicks, &FakeSleep}, read);
  }
  void SetUp() override { gGate = &gate; }
  // The hold is released first so a read still in progress can return before StopMonitor; the pump
  // afterwards drains posts still queued.
  void TearDown() override {
    gate.SetHold(false);
    if (worker) StopMonitor(std::move(worker));
    app->Pump();
    gGate = nullptr;
  }
  // Posts with another code, or data that is not a TVCFileData, are ignored; each result is
  // stamped with the fake time it arrived.
  static void Receive(FileInfoFixture* self, int32_t code, TRefObject* data) {
    auto* info = dynamic_cast<TVCFileData*>(data);
    if (code != kCode || !info) return;
    self->received.push_back(TRef<TVCFileData>::Share(info));
    self->receivedAt.push_back(gTicks.load());
  }
  bool PumpUntilReceived(std::size_t count) {
    return app->PumpUntil([&] { return received.size() >= count; });
  }
};

TEST_F(FileInfoFixture, RequestsMadeDuringAReadLeaveOnlyTheNewestToBeRead) {
  Start(&GatedRead);
  gate.SetHold(true);
  worker->Request(u"/a.mp4");
  ASSERT_TRUE(gate.WaitRead(1));
  // Both requests come while /a.mp4 is held, so /c.mp4 replaces /b.mp4 before the worker looks
  // again.
  worker->Request(u"/b.mp4");
  worker->Request(u"/c.mp4");
  gate.SetHold(false);
  ASSERT_TRUE(PumpUntilReceived(2));
  // Give a wrongly kept older request the time to show up.
  app->PumpUntil([] { return false; }, 300);
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0]->FileName, u"/a.mp4");
  EXPECT_EQ(received[1]->FileName, u"/c.mp4");
  EXPECT_TRUE(received[1]->IsValid());
  EXPECT_EQ(received[1]->Params.Size.X, 64);
  std::lock_guard lock(gate.Lock);
  EXPECT_EQ(gate.Read, (std::vector<UString>{u"/a.mp4", u"/c.mp4"}));
}

TEST_F(FileInfoFixture, AReadEndingSoonAfterThePreviousPostIsPostedAndThenPaused) {
  Start(&GatedRead);
  // The second read ends 30 ms after the first post, the third 250 ms
  // after the second's pause: only the second is followed by a pause.
  gate.Costs = {0, 30, 250};
  // The reads end at ticks 1000, 1030 and 1350, and the second is followed by the only pause, 70
  // ms, which moves the clock to 1100; the 250 ms read draws none.
  for (std::size_t n = 1; n <= 3; ++n) {
    worker->Request(u"/clip" + Utf8ToUtf16(std::to_string(n)) + u".mp4");
    ASSERT_TRUE(PumpUntilReceived(n));
  }
  StopMonitor(std::move(worker));
  std::lock_guard lock(gSleepsLock);
  EXPECT_EQ(gSleeps, std::vector<uint32_t>{70});
}

TEST_F(FileInfoFixture, RealClipIsReadAndAnUnreadableFileAnswersValidZero) {
  const UString clip = Utf8ToUtf16(MediaFixture("vcfileinfo-2s.mp4", [] {
    std::vector<std::string> args = TestPattern(160, 120, 2);
    for (const char* option : {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"})
      args.push_back(option);
    return args;
  }()));
  Start(&GetVideoParams);
  worker->Request(clip);
  ASSERT_TRUE(PumpUntilReceived(1));
  // An unreadable path still gets a post, one marked invalid.
  worker->Request(u"/no/such/folder/missing.mp4");
  ASSERT_TRUE(PumpUntilReceived(2));
  EXPECT_TRUE(received[0]->IsValid());
  EXPECT_EQ(received[0]->Params.Size.X, 160);
  EXPECT_EQ(received[0]->Params.Size.Y, 120);
  EXPECT_GT(received[0]->Params.FrameCount, 0);
  EXPECT_FALSE(received[1]->IsValid());
  EXPECT_EQ(received[1]->Params.Size.X, 0);
}

void RaisingRead(TVideoParams& params, const UString&) {
  // Size is set before the throw, so the zero size checked later shows that partial results are
  // dropped.
  params.Size = {10, 10};
  throw std::runtime_error("unreadable");
}

TEST_F(FileInfoFixture, AReadThatRaisesAnswersValidZeroWithZeroedParameters) {
  Start(&RaisingRead);
  worker->Request(u"/broken.mp4");
  ASSERT_TRUE(PumpUntilReceived(1));
  EXPECT_FALSE(received[0]->IsValid());
  EXPECT_EQ(received[0]->Params.Size.X, 0);
}

TEST_F(FileInfoFixture, NothingArrivesOnceTerminatedDuringARead) {
  Start(&GatedRead);
  gate.SetHold(true);
  worker->Request(u"/a.mp4");
  ASSERT_TRUE(gate.WaitRead(1));
  // Terminate comes while the read is held; once released, its result must not be posted, and
  // Postman must have nothing queued.
  worker->Terminate();
  gate.SetHold(false);
  ASSERT_TRUE(worker->WaitForThreadMs(30000));
  app->PumpUntil([] { return false; }, 200);
  EXPECT_TRUE(received.empty());
  EXPECT_EQ(Postman->PendingCount(), 0);
}

}  // namespace
}  // namespace tamrel
