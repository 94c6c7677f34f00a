/*
 * Implements the SDL sound output: each TSDLWaveOutBuf owns a TQueueBuffer, which holds a byte
 * ring and an audio device opened through the seam with DeviceCallback as its callback. On the
 * producer's side, Fill asks FillCallback for bytes in a staging vector and appends them to the
 * ring under the queue's lock. On the device's thread, Play takes bytes from the same ring under
 * that lock, pads the rest with silence and scales by the gain. A released buffer's queue is
 * terminated and passed to TSDLWaveOut::RetireBuffer, which holds devices paused lately in a list
 * until 100 ms after their pause and drops its reference to any other at once. The playback rate
 * is queried once through the seam and cached for the process.
 */
#include "platform/sound/sdlWaveOut.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <type_traits>

#include "core/base/kpTime.h"
#include "core/time/kxClock.h"
#include "platform/sound/SDLAudioDevice.h"

namespace tamrel {

namespace {

// The ring never holds fewer bytes than this, however small the buffer size asked for.
constexpr int32_t kMinimumRing = 65536;
constexpr int32_t kDeviceFrames = 1024;  // 4096 bytes of 16-bit stereo per callback
// Ages are unsigned differences of 32-bit ticks, so a wrap of the tick still gives the right age.
constexpr uint32_t kRetireAgeMs = 100;

// Taken only on the first choice of the rate; 0 in gPlaybackRate means not chosen yet.
std::mutex gRateLock;
std::atomic<int32_t> gPlaybackRate{0};

void ConsoleLine(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

uint32_t Tick32() { return static_cast<uint32_t>(ClockMs()); }

template <class Sample>
void ScaleSamples(uint8_t* data, int32_t length, float gain) {
  // Trailing bytes that do not fill a whole sample stay unscaled: 4097 bytes of 16-bit give 2048
  // samples and one untouched byte.
  const int32_t count = length / static_cast<int32_t>(sizeof(Sample));
  for (int32_t i = 0; i < count; ++i) {
    Sample sample;
    // Copying through memcpy reads samples from the byte stream at any alignment.
    std::memcpy(&sample, data + i * sizeof(Sample), sizeof(Sample));
    if constexpr (std::is_floating_point_v<Sample>) {
      sample = static_cast<Sample>(sample * gain);
    } else {
      // Rounded and clamped to the type's range so a gain above 1 saturates instead of wrapping:
      // 30000 at gain 1.5 gives 45000, clamped to 32767.
      const double scaled = std::nearbyint(static_cast<double>(sample) * gain);
      sample = static_cast<Sample>(std::clamp(scaled, static_cast<double>(std::numeric_limits<Sample>::min()),
                                              static_cast<double>(std::numeric_limits<Sample>::max())));
    }
    std::memcpy(data + i * sizeof(Sample), &sample, sizeof(Sample));
  }
}

// 8-bit samples are unsigned around 128.
void ScaleUnsigned8(uint8_t* data, int32_t length, float gain) {
  for (int32_t i = 0; i < length; ++i) {
    // Scaled around the midpoint: byte 0 at gain 0.5 gives 128 + (-64) = 64.
    const double scaled = 128.0 + std::nearbyint((static_cast<double>(data[i]) - 128.0) * gain);
    data[i] = static_cast<uint8_t>(std::clamp(scaled, 0.0, 255.0));
  }
}

void ApplyGain(const TAudioFormat& format, uint8_t* data, int32_t length, float gain) {
  // Widths other than 8, 16 and 32 bits pass through unscaled.
  switch (format.BitsPerSample) {
    case 8: ScaleUnsigned8(data, length, gain); break;
    case 16: ScaleSamples<int16_t>(data, length, gain); break;
    case 32:
      if (format.SampleFlags & kSampleFloat)
        ScaleSamples<float>(data, length, gain);
      else
        ScaleSamples<int32_t>(data, length, gain);
      break;
    default: break;
  }
}

}  // namespace

// ---- TQueueBuffer ----

TQueueBuffer::TQueueBuffer(const TAudioFormat& format, int32_t capacity)
    : fFormat(format), fRing(static_cast<std::size_t>(capacity)) {}

void TQueueBuffer::Cleanup() {
  // A failed Open leaves fDevice 0 and no seam, so nothing is closed.
  if (fDevice != 0 && fSeam) fSeam->Close(fDevice);
  fDevice = 0;
  fSeam.Reset();
  TRefObject::Cleanup();
}

bool TQueueBuffer::Open(TRef<TAudioDeviceSeam> seam, int32_t sampleRate) {
  if (!seam) return false;
  TAudioDeviceSpec spec;
  spec.SampleRate = sampleRate;
  spec.Channels = fFormat.Channels;
  spec.BitsPerSample = fFormat.BitsPerSample;
  spec.Float = (fFormat.SampleFlags & kSampleFloat) != 0;
  spec.Frames = kDeviceFrames;
  spec.Callback = &TQueueBuffer::DeviceCallback;
  spec.UserData = this;
  // Planar data cannot be handed to an interleaved device.
  if (fFormat.SampleFlags & kSamplePlanar) {
    ConsoleLine("SDL audio error: SDL_OpenAudioDevice err:planar samples are not supported");
    return false;
  }
  const uint32_t device = seam->Open(spec);
  if (!CheckAudioStatus(device != 0, "SDL_OpenAudioDevice")) return false;
  // The seam is kept only on success, so Cleanup closes the device through the seam that opened
  // it.
  fSeam = std::move(seam);
  fDevice = device;
  return true;
}

int32_t TQueueBuffer::FreeBytes() {
  std::lock_guard lock(fLock);
  return Capacity() - fCount;
}

int32_t TQueueBuffer::FillCount() {
  std::lock_guard lock(fLock);
  return fCount;
}

void TQueueBuffer::Append(const uint8_t* data, int32_t count) {
  std::lock_guard lock(fLock);
  const int32_t capacity = Capacity();
  count = std::min(count, capacity - fCount);
  // max(capacity, 1) avoids a modulo by zero; an empty ring has already cut count to at most 0, so
  // the loop does not run. With capacity 8, head 6, count 1, tail is 7, and 4 bytes go in as
  // pieces of 1 and then 3 from index 0.
  int32_t tail = (fHead + fCount) % std::max(capacity, 1);
  for (int32_t done = 0; done < count;) {
    const int32_t piece = std::min(count - done, capacity - tail);
    std::memcpy(fRing.data() + tail, data + done, static_cast<std::size_t>(piece));
    done += piece;
    tail = (tail + piece) % capacity;
  }
  // A negative count leaves fCount unchanged.
  fCount += std::max(count, 0);
}

void TQueueBuffer::MarkPaused(uint32_t stopTime) {
  fStopTime.store(stopTime);
  fPaused.store(true);
}

void TQueueBuffer::DeviceCallback(void* userData, uint8_t* stream, int32_t length) {
  static_cast<TQueueBuffer*>(userData)->Play(stream, length);
}

void TQueueBuffer::Play(uint8_t* stream, int32_t length) {
  int32_t taken = 0;
  // Once terminated, taken stays 0 and the whole stream becomes silence.
  if (!fTerminated.load()) {
    std::lock_guard lock(fLock);
    const int32_t capacity = Capacity();
    taken = std::min(length, fCount);
    for (int32_t done = 0; done < taken;) {
      const int32_t piece = std::min(taken - done, capacity - fHead);
      std::memcpy(stream + done, fRing.data() + fHead, static_cast<std::size_t>(piece));
      done += piece;
      fHead = (fHead + piece) % capacity;
    }
    fCount -= taken;
  }
  // An underrun plays silence: the device never waits for the producer.
  std::memset(stream + taken, fFormat.BitsPerSample == 8 ? 0x80 : 0, static_cast<std::size_t>(length - taken));
  const float gain = fGain.load();
  // Only the ring's bytes are scaled; the padding is already silence.
  if (gain != 1.0f) ApplyGain(fFormat, stream, taken, gain);
  // Counts the padding too, so the position advances by every callback's full length, even on an
  // underrun.
  fPlayed.fetch_add(length);
}

// ---- TSDLWaveOutBuf ----

TSDLWaveOutBuf::TSDLWaveOutBuf(TSDLWaveOut* owner, const TAudioFormat& format, int32_t bufferSize)
    : TWaveOutBuf(owner, format, bufferSize) {}

bool TSDLWaveOutBuf::Open() {
  if (!Owner()) return false;
  int32_t rate = Format().SampleRate;
  ConsoleLine("Open AudioQueue Freq: " + std::to_string(rate));
  // The log shows the rate asked for; the device opens at 44100 when none was given.
  if (rate == 0) rate = 44100;
  const int32_t capacity = std::max(BufferSize(), kMinimumRing);
  auto queue = MakeRef<TQueueBuffer>(Format(), capacity);
  if (!queue->Open(AudioDeviceSeam(), rate)) return false;
  // The staging vector matches the ring's capacity, so one fill can never exceed it.
  fStaging.assign(static_cast<std::size_t>(capacity), 0);
  fQueue = std::move(queue);
  return true;
}

void TSDLWaveOutBuf::Cleanup() {
  if (Owner() && fQueue) {
    fQueue->Terminate();
    // Terminated first, so a device kept while retired plays silence rather than leftover bytes.
    static_cast<TSDLWaveOut*>(Owner())->RetireBuffer(std::move(fQueue));
  }
  fQueue.Reset();
  TWaveOutBuf::Cleanup();
}

float TSDLWaveOutBuf::GetVolume() { return fGain.load(); }

void TSDLWaveOutBuf::SetVolume(float volume) {
  // Written so that a NaN becomes 0.
  const float gain = volume > 1.0f ? 1.0f : (volume >= 0.0f ? volume : 0.0f);
  // An unchanged gain neither reaches the queue nor counts as a change.
  if (gain == fGain.load()) return;
  fGain.store(gain);
  if (!fQueue) return;
  fQueue->SetGain(gain);
  fGainChanges.fetch_add(1);
}

bool TSDLWaveOutBuf::Fill() {
  if (!fQueue || !FillCallback) return false;
  const int32_t free = fQueue->FreeBytes();
  if (free <= 0) return false;
  // The callback gets the staging buffer, its size less one and the ring's free bytes; the result
  // is clamped to the free bytes again before appending.
  const int32_t written = FillCallback(fStaging.data(), static_cast<int32_t>(fStaging.size()) - 1, free);
  if (written <= 0) return false;
  fQueue->Append(fStaging.data(), std::min(written, free));
  return true;
}

void TSDLWaveOutBuf::Start() {
  // A second Start, or one before a successful Open, does nothing.
  if (fStarted.load() || !fQueue) return;
  fQueue->Seam()->Pause(fQueue->Device(), false);
  fStartTime = Tick32();
  ConsoleLine(">>> start music");
  fStarted.store(true);
}

void TSDLWaveOutBuf::Pause() {
  // exchange makes a repeated Pause a no-op; MarkPaused stores the tick that retirement ages from.
  if (!fStarted.exchange(false) || !fQueue) return;
  fQueue->Seam()->Pause(fQueue->Device(), true);
  fQueue->MarkPaused(Tick32());
}

int64_t TSDLWaveOutBuf::GetPosition() { return fQueue ? fQueue->PlayedBytes() : 0; }

// ---- TSDLWaveOut ----

void TSDLWaveOut::Cleanup() {
  // When devices remain after a sweep, waits the full age once and then releases them all.
  if (ReleaseRetired(false) > 0) {
    PauseMs(static_cast<int32_t>(kRetireAgeMs));
    ReleaseRetired(true);
  }
  TWaveOut::Cleanup();
}

void TSDLWaveOut::GetFormat(TAudioFormat& format) {
  TWaveOut::GetFormat(format);
  format.SampleRate = PlaybackSampleRate();
}

TRef<TWaveOutBuf> TSDLWaveOut::CreateBuffer(const TAudioFormat& format, int32_t bufferSize) {
  auto buffer = MakeRef<TSDLWaveOutBuf>(this, format, bufferSize);
  if (!buffer->Open()) return nullptr;
  return buffer;
}

void TSDLWaveOut::RetireBuffer(TRef<TQueueBuffer> queue) {
  if (!queue) return;
  // Paused at tick 1000 and retired at 1040, the age is 40 < 100, so it is kept until a sweep at
  // tick 1100 or later.
  if (queue->HasDevice() && queue->WasPaused() && Tick32() - queue->StopTime() < kRetireAgeMs) {
    std::lock_guard lock(fLock);
    fRetired.push_back(std::move(queue));
  }
  queue.Reset();  // any other closes its device at once
  ReleaseRetired(false);
}

int32_t TSDLWaveOut::ReleaseRetired(bool force) {
  std::vector<TRef<TQueueBuffer>> due;
  int32_t remaining;
  {
    std::lock_guard lock(fLock);
    const uint32_t now = Tick32();
    // Compacts the list in place, keeping the order of the entries that stay.
    auto kept = fRetired.begin();
    for (auto& entry : fRetired) {
      if (force || now - entry->StopTime() >= kRetireAgeMs)
        due.push_back(std::move(entry));
      else
        *kept++ = std::move(entry);
    }
    fRetired.erase(kept, fRetired.end());
    remaining = static_cast<int32_t>(fRetired.size());
  }
  // Dropping the references after the lock is released keeps device closes out of the list's lock.
  due.clear();  // closes the devices outside the lock
  return remaining;
}

int32_t TSDLWaveOut::RetiredCount() {
  std::lock_guard lock(fLock);
  return static_cast<int32_t>(fRetired.size());
}

// ---- unit ----

int32_t ChoosePlaybackSampleRate(int32_t systemRate) {
  // 96000 gives 48000; 44100, 88200 and 0 give 44100.
  return systemRate >= 48000 && systemRate % 48000 == 0 ? 48000 : 44100;
}

int32_t QuerySystemSampleRate(int32_t defaultRate) {
  int32_t rate = 0;
  // On failure the default (0 unless given) is returned, which ChoosePlaybackSampleRate turns into
  // 44100.
  if (!AudioDeviceSeam()->QuerySampleRate(rate)) return defaultRate;
  ConsoleLine("System SampleRate " + std::to_string(rate));
  return rate;
}

int32_t PlaybackSampleRate() {
  if (const int32_t rate = gPlaybackRate.load()) return rate;
  std::lock_guard lock(gRateLock);
  // Checked again under the lock, so only one thread queries the device and logs.
  if (const int32_t rate = gPlaybackRate.load()) return rate;
  const int32_t systemRate = QuerySystemSampleRate();
  ConsoleLine("System Sample Rate " + std::to_string(systemRate));
  const int32_t rate = ChoosePlaybackSampleRate(systemRate);
  ConsoleLine("Tamrel Sample Rate " + std::to_string(rate));
  gPlaybackRate.store(rate);
  return rate;
}

void ForgetPlaybackSampleRate() { gPlaybackRate.store(0); }

bool CheckAudioStatus(bool ok, const char* step) {
  // The text comes from the seam in use at the time of the call.
  if (!ok) ConsoleLine(std::string("SDL audio error: ") + step + " err:" + AudioDeviceSeam()->ErrorText());
  return ok;
}

void InitializeSDLWaveOut() {
  // The device layer is made ready before the output exists, so the output's first buffer can open
  // a device.
  InitializeSDLAudioDevice();
  SetWaveOut(MakeRef<TSDLWaveOut>());
}

void FinalizeSDLWaveOut() {
  SetWaveOut(nullptr);
  FinalizeSDLAudioDevice();
}

}  // namespace tamrel
