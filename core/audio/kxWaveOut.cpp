/*
 * Keeps the single process-wide sound output behind a mutex. It also gives each buffer a counted
 * owner reference, its frame size and a stop that does not wait.
 */
#include "core/audio/kxWaveOut.h"

#include <mutex>
#include <utility>

namespace tamrel {

namespace {

std::mutex gWaveOutLock;
TRef<TWaveOut> gWaveOut;

}  // namespace

void TWaveOut::GetFormat(TAudioFormat& format) {
  format = TAudioFormat();
  format.SampleRate = 44100;
  format.BitsPerSample = 16;
  format.SampleFlags = kSampleSigned;
  format.Channels = 2;
  format.ChannelSet = kChannelSetStereo;
}

TWaveOutBuf::TWaveOutBuf(TWaveOut* owner, const TAudioFormat& format, int32_t bufferSize)
    : fOwner(TRef<TWaveOut>::Share(owner)),
      fFormat(format),
      fBufferSize(bufferSize),
      fBlockAlign(FormatBytesPerFrame(format)) {}

void TWaveOutBuf::Cleanup() {
  fOwner.Reset();
  TRefObject::Cleanup();
}

int64_t TWaveOutBuf::StopPosition(int32_t) { return GetPosition(); }

// Answers a counted reference taken under the lock, so it stays valid if another thread installs a
// new output.
TRef<TWaveOut> GetWaveOut() {
  std::lock_guard lock(gWaveOutLock);
  return gWaveOut;
}

void SetWaveOut(TRef<TWaveOut> waveOut) {
  TRef<TWaveOut> previous;
  {
    std::lock_guard lock(gWaveOutLock);
    // The old output moves into previous and is released when the function returns, after the lock
    // is gone.
    previous = std::exchange(gWaveOut, std::move(waveOut));
  }
  // Released outside the lock: a platform output may wait for its devices.
}

void FinalizeKxWaveOut() { SetWaveOut(nullptr); }

}  // namespace tamrel
