// The sound output on SDL2 audio. Every buffer owns one audio device in its
// stream's format; the producer appends to a byte ring and the device's
// callback takes from it, applies the gain in software and pads with
// silence when the ring runs short (a callback must never wait). The
// position is what the device has played, so it stands still while the
// device is paused. A buffer released soon after a pause keeps its device
// for 100 ms, held by the output.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/audio/kxWaveOut.h"

namespace tamrel {

class TAudioDeviceSeam;

// The ring between the producer and the device, and the device itself. It
// outlives its buffer while retired.
class TQueueBuffer : public TRefObject {
public:
  TQueueBuffer(const TAudioFormat& format, int32_t capacity);
  // Closes the device.
  void Cleanup() override;

  // Opens the device (paused) through the seam; false on failure.
  bool Open(TRef<TAudioDeviceSeam> seam, int32_t sampleRate);
  bool HasDevice() const noexcept { return fDevice != 0; }
  uint32_t Device() const noexcept { return fDevice; }
  TAudioDeviceSeam* Seam() const noexcept { return fSeam.Get(); }

  int32_t Capacity() const noexcept { return static_cast<int32_t>(fRing.size()); }
  int32_t FreeBytes();
  int32_t FillCount();
  // Appends at most the free bytes.
  void Append(const uint8_t* data, int32_t count);
  // From now on the device plays silence.
  void Terminate() { fTerminated.store(true); }

  void SetGain(float gain) { fGain.store(gain); }
  int64_t PlayedBytes() const noexcept { return fPlayed.load(); }
  void MarkPaused(uint32_t stopTime);
  // Paused at least once, and when.
  bool WasPaused() const noexcept { return fPaused.load(); }
  uint32_t StopTime() const noexcept { return fStopTime.load(); }

  // The device callback.
  static void DeviceCallback(void* userData, uint8_t* stream, int32_t length);

private:
  void Play(uint8_t* stream, int32_t length);

  TAudioFormat fFormat;
  TRef<TAudioDeviceSeam> fSeam;
  uint32_t fDevice = 0;
  std::mutex fLock;  // the ring and its counts
  std::vector<uint8_t> fRing;
  int32_t fHead = 0;   // first waiting byte
  int32_t fCount = 0;  // waiting bytes
  std::atomic<float> fGain{1.0f};
  std::atomic<int64_t> fPlayed{0};
  std::atomic<bool> fTerminated{false};
  std::atomic<bool> fPaused{false};
  std::atomic<uint32_t> fStopTime{0};
};

class TSDLWaveOut;

class TSDLWaveOutBuf : public TWaveOutBuf {
public:
  TSDLWaveOutBuf(TSDLWaveOut* owner, const TAudioFormat& format, int32_t bufferSize);
  // Opens the device; false when it cannot be opened.
  bool Open();
  void Cleanup() override;

  float GetVolume() override;
  void SetVolume(float volume) override;
  bool Fill() override;
  void Start() override;
  void Pause() override;
  int64_t GetPosition() override;

  bool Started() const noexcept { return fStarted.load(); }
  // How often a new gain reached the device.
  int32_t GainChanges() const noexcept { return fGainChanges.load(); }
  TQueueBuffer* Queue() const noexcept { return fQueue.Get(); }

private:
  std::atomic<float> fGain{1.0f};
  std::atomic<bool> fStarted{false};
  std::atomic<int32_t> fGainChanges{0};
  TRef<TQueueBuffer> fQueue;
  std::vector<uint8_t> fStaging;  // producer thread
  uint32_t fStartTime = 0;
};

class TSDLWaveOut : public TWaveOut {
public:
  // Releases the retired devices, waiting 100 ms for those paused lately.
  void Cleanup() override;

  // The base's format at the playback rate.
  void GetFormat(TAudioFormat& format) override;
  TRef<TWaveOutBuf> CreateBuffer(const TAudioFormat& format, int32_t bufferSize) override;

  // Keeps a device paused less than 100 ms ago until that age; releases any
  // other at once. Sweeps the retired list.
  void RetireBuffer(TRef<TQueueBuffer> queue);
  // Releases the retired devices paused at least 100 ms ago (all when
  // forced); answers how many remain.
  int32_t ReleaseRetired(bool force);
  int32_t RetiredCount();

private:
  std::mutex fLock;  // the retired list
  std::vector<TRef<TQueueBuffer>> fRetired;
};

// 48000 when the system rate is at least 48000 and a multiple of it, else
// 44100 (also for 0, an unknown rate).
int32_t ChoosePlaybackSampleRate(int32_t systemRate);
// The default device's rate through the seam, or the default when it
// cannot be told.
int32_t QuerySystemSampleRate(int32_t defaultRate = 0);
// Chosen on first use, then kept for the process.
int32_t PlaybackSampleRate();
// Asks the device again on the next use (after the seam changed).
void ForgetPlaybackSampleRate();

// "SDL audio error: <step> err:<SDL's text>" on standard output unless ok;
// answers ok.
bool CheckAudioStatus(bool ok, const char* step);

// Installs a TSDLWaveOut as the process's output; the finalisation removes
// it and shuts SDL audio down.
void InitializeSDLWaveOut();
void FinalizeSDLWaveOut();

}  // namespace tamrel
