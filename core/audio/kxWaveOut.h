// The abstract sound output. The platform installs one process-wide output
// (GetWaveOut/SetWaveOut); every stream that plays gets its own buffer from
// it, which a producer keeps filled and which reports how far playback has
// got, the clock of the show's music. Volume and gain are the same value.
#pragma once

#include <cstdint>

#include "core/audio/kxAudioFormat.h"
#include "core/base/Hooks.h"
#include "core/base/SysObj.h"

namespace tamrel {

class TWaveOutBuf;

class TWaveOut : public TRefObject {
public:
  // 44100 Hz, 16 bits, signed, stereo; platforms answer their device's rate.
  virtual void GetFormat(TAudioFormat& format);
  // A new buffer for a stream of the format, or nil when none can be made.
  virtual TRef<TWaveOutBuf> CreateBuffer(const TAudioFormat& format, int32_t bufferSize) = 0;
};

// Writes at most count bytes into buffer (whose highest index is given) and
// answers how many it wrote.
using TWaveFillCallback = TMethod<int32_t(uint8_t* buffer, int32_t highIndex, int32_t count)>;

class TWaveOutBuf : public TRefObject {
public:
  // Keeps a counted reference to the owner until the clean-up.
  TWaveOutBuf(TWaveOut* owner, const TAudioFormat& format, int32_t bufferSize);
  void Cleanup() override;

  virtual float GetVolume() = 0;
  // Clamped to 0..1 by the platform.
  virtual void SetVolume(float volume) = 0;
  // Asks FillCallback for what the platform can take now and queues it; true
  // when something was queued.
  virtual bool Fill() = 0;
  virtual void Start() = 0;
  virtual void Pause() = 0;
  // Bytes played since the start; it stands still while paused.
  virtual int64_t GetPosition() = 0;
  // The position a stop lets playback reach before pausing: here the
  // current one, so a stop does not wait.
  virtual int64_t StopPosition(int32_t stopArgument);

  TWaveOut* Owner() const noexcept { return fOwner.Get(); }
  const TAudioFormat& Format() const noexcept { return fFormat; }
  int32_t BufferSize() const noexcept { return fBufferSize; }
  int32_t BlockAlign() const noexcept { return fBlockAlign; }

  // Set by the producer before the first Fill.
  TWaveFillCallback FillCallback;

private:
  TRef<TWaveOut> fOwner;
  TAudioFormat fFormat;
  int32_t fBufferSize;
  int32_t fBlockAlign;
};

// The process's output; nil when none is installed. Any thread.
TRef<TWaveOut> GetWaveOut();
// Installs the output and releases the previous one.
void SetWaveOut(TRef<TWaveOut> waveOut);

// Installs nil.
void FinalizeKxWaveOut();

}  // namespace tamrel
