// The SDL seam's devices on SDL's dummy driver (no sound card needed) while
// the subsystem shuts down on another thread: the players close their
// devices on their own threads, whenever their owners let them go.
#include "platform/sound/SDLAudioDevice.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "tests/core/WaitHelpers.h"

namespace tamrel {
namespace {

using testing::GiveOtherThreadsTime;
using testing::WaitUntil;

// A device callback that can be held: while the device's thread is held in
// it, SDL's close of the device waits.
class THeldCallback {
public:
  static void Play(void* self, uint8_t* stream, int32_t length) {
    std::memset(stream, 0, static_cast<std::size_t>(length));
    auto* callback = static_cast<THeldCallback*>(self);
    std::unique_lock lock(callback->fLock);
    callback->fHolding = callback->fHold;
    callback->fChanged.notify_all();
    callback->fChanged.wait(lock, [&] { return !callback->fHold; });
    callback->fHolding = false;
  }
  bool Holding() {
    std::lock_guard lock(fLock);
    return fHolding;
  }
  void Release() {
    std::lock_guard lock(fLock);
    fHold = false;
    fChanged.notify_all();
  }

private:
  std::mutex fLock;
  std::condition_variable fChanged;
  bool fHold = true;
  bool fHolding = false;
};

TAudioDeviceSpec HeldSpec(THeldCallback* callback) {
  TAudioDeviceSpec spec;
  spec.SampleRate = 44100;
  spec.Channels = 2;
  spec.BitsPerSample = 16;
  spec.Frames = 1024;
  spec.Callback = &THeldCallback::Play;
  spec.UserData = callback;
  return spec;
}

class SDLAudioDeviceTest : public ::testing::Test {
protected:
  void SetUp() override {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    fPrevious = SetAudioDeviceSeam(nullptr);
  }
  void TearDown() override {
    InitializeSDLAudioDevice();
    SetAudioDeviceSeam(fPrevious);
  }
  TRef<TAudioDeviceSeam> fPrevious;
};

// The owner's close is held inside SDL (its device's thread is in the
// callback) when the shut-down comes: the device is closed once, and both
// end. Closed twice, SDL would wait a second time for the device's thread,
// which has gone: the shut-down would never end.
TEST_F(SDLAudioDeviceTest, AShutDownDuringAnOwnersCloseClosesTheDeviceOnceAndBothEnd) {
  const TRef<TAudioDeviceSeam> seam = AudioDeviceSeam();
  THeldCallback callback;
  const TAudioDeviceSpec spec = HeldSpec(&callback);
  const uint32_t device = seam->Open(spec);
  ASSERT_NE(device, 0u) << seam->ErrorText();
  seam->Pause(device, false);
  ASSERT_TRUE(WaitUntil([&] { return callback.Holding(); }));

  std::atomic<bool> closed{false}, shutDown{false};
  std::thread owner([&] {
    seam->Close(device);
    closed = true;
  });
  GiveOtherThreadsTime();
  std::thread shutdown([&] {
    FinalizeSDLAudioDevice();
    shutDown = true;
  });
  GiveOtherThreadsTime();
  callback.Release();
  const bool ended = WaitUntil([&] { return closed && shutDown; });
  if (!ended) {
    // Hung in SDL: the threads cannot be joined.
    owner.detach();
    shutdown.detach();
    FAIL() << "the close " << (closed ? "ended" : "hangs") << ", the shut-down " << (shutDown ? "ended" : "hangs");
  }
  owner.join();
  shutdown.join();

  // Shut down, nothing opens until the next initialisation; a late close
  // or pause of the old device does nothing.
  EXPECT_EQ(seam->Open(spec), 0u);
  seam->Pause(device, true);
  seam->Close(device);
  InitializeSDLAudioDevice();
  const uint32_t again = seam->Open(spec);
  EXPECT_NE(again, 0u) << seam->ErrorText();
  seam->Close(again);
}

}  // namespace
}  // namespace tamrel
