// A wave output for the channel and player tests: its buffers record what
// the producer queued and the gains it set, and play only as far as the
// test moves their position. The tick the channels read is the test's too.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "core/audio/kxWaveOut.h"

namespace tamrel {

class TFakeWaveBuf : public TWaveOutBuf {
public:
  using TWaveOutBuf::TWaveOutBuf;

  float GetVolume() override { return fVolume.load(); }
  void SetVolume(float volume) override {
    fVolume.store(volume);
    std::lock_guard lock(fLock);
    Gains.push_back(volume);
  }
  // Takes what fits beside the bytes not yet played.
  bool Fill() override {
    std::lock_guard lock(fLock);
    const int64_t queued = static_cast<int64_t>(Queued.size()) - Position.load();
    const auto room = static_cast<int32_t>(BufferSize() - queued);
    if (room <= 0) return false;
    std::vector<uint8_t> chunk(static_cast<std::size_t>(room), 0xAA);
    const int32_t n = FillCallback(chunk.data(), room - 1, room);
    Queued.insert(Queued.end(), chunk.begin(), chunk.begin() + n);
    return n > 0;
  }
  void Start() override { Starts.fetch_add(1); }
  void Pause() override { Pauses.fetch_add(1); }
  int64_t GetPosition() override { return Position.load(); }

  std::vector<uint8_t> QueuedCopy() {
    std::lock_guard lock(fLock);
    return Queued;
  }
  std::vector<float> GainsCopy() {
    std::lock_guard lock(fLock);
    return Gains;
  }

  std::atomic<int64_t> Position{0};
  std::atomic<int32_t> Starts{0};
  std::atomic<int32_t> Pauses{0};

private:
  std::mutex fLock;
  std::vector<uint8_t> Queued;
  std::vector<float> Gains;
  std::atomic<float> fVolume{1.0f};
};

class TFakeWaveOut : public TWaveOut {
public:
  TRef<TWaveOutBuf> CreateBuffer(const TAudioFormat& format, int32_t bufferSize) override {
    if (RefuseBuffers) return nullptr;
    {
      // A held output keeps every opening waiting, as a slow device does.
      std::unique_lock lock(fLock);
      ++fOpening;
      fChanged.notify_all();
      fChanged.wait(lock, [&] { return !fHeld; });
    }
    TRef<TFakeWaveBuf> buffer = MakeRef<TFakeWaveBuf>(this, format, bufferSize);
    std::lock_guard lock(fLock);
    fBuffers.push_back(buffer);
    return buffer;
  }
  void Hold() {
    std::lock_guard lock(fLock);
    fHeld = true;
  }
  void Release() {
    std::lock_guard lock(fLock);
    fHeld = false;
    fChanged.notify_all();
  }
  // Buffers asked for, made or still waiting.
  int32_t Openings() {
    std::lock_guard lock(fLock);
    return fOpening;
  }
  TFakeWaveBuf* Last() {
    std::lock_guard lock(fLock);
    return fBuffers.empty() ? nullptr : fBuffers.back().Get();
  }
  int32_t BufferCount() {
    std::lock_guard lock(fLock);
    return static_cast<int32_t>(fBuffers.size());
  }
  // The buffers hold references to their output: tests let them go at the
  // end.
  void Forget() {
    std::lock_guard lock(fLock);
    fBuffers.clear();
  }

  bool RefuseBuffers = false;

private:
  std::mutex fLock;
  std::condition_variable fChanged;
  bool fHeld = false;
  int32_t fOpening = 0;
  std::vector<TRef<TFakeWaveBuf>> fBuffers;
};

// The tick the tests move by hand.
inline std::atomic<uint32_t> gFakeTick{0};
inline uint32_t FakeTick() { return gFakeTick.load(); }

// Polls the condition for up to two seconds.
inline bool WaitUntil(const std::function<bool()>& condition) {
  for (int i = 0; i < 400; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return condition();
}

}  // namespace tamrel
