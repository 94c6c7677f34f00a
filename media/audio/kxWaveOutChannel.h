// One sound playing on the process's wave output: a worker that pulls the
// source (converted to the output's format) into its own platform buffer
// and reports how far playback has got. The platform mixes the channels.
// A channel is born paused; SetPlaying toggles it; Stop ends it for good.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/audio/kxAudioFormat.h"
#include "core/base/Hooks.h"
#include "core/base/kpTypes.h"
#include "core/threads/kxMonitors.h"
#include "media/audio/kxAudioSource.h"

namespace tamrel {

class TEventMPSemaphore;
class TWaveOut;
class TWaveOutBuf;

// A 32-bit millisecond tick; TickCount32 unless injected.
using TTickSource = TMethod<uint32_t()>;

class TWaveOutChannel : public TActiveMonitor {
public:
  // The platform never gets a gain of 0: some outputs treat it as "unset".
  static constexpr float kVolumeFloor = 0.00001f;
  static constexpr int32_t kReportWaitMs = 100;

  // Converts the source to the format and, with a buffer of two seconds
  // from the output, starts the worker. Without an output, a buffer or a
  // thread the channel stays silent and not started.
  static TRef<TWaveOutChannel> Create(TWaveOut* output, const TAudioFormat& format, TRef<TAudioSource> source,
                                      TTickSource tick = {});
  void Cleanup() override;

  // Returns once the worker waits for play (or has ended); at once for a
  // channel that is not started.
  void WaitReady();
  void SetPlaying(bool playing);
  bool IsPlaying();
  // Applied by the worker on its next pass.
  void SetVolume(float volume);
  float GetVolume();
  // Lets playback reach the buffer's stop position for the argument, then
  // ends the worker. Nothing for nil.
  static void Stop(TWaveOutChannel* channel, int32_t stopArgument);
  void Terminate() override;
  // The last reported position, extrapolated with the tick while playing.
  int32_t PlayedMs();

  bool Started() const noexcept { return fStarted; }
  int32_t BufferSize() const noexcept { return fBufferSize; }
  // How often a change set the wake-up event.
  int32_t WakeCount() const noexcept { return fWakeCount.load(); }

  const UString Name;

private:
  TWaveOutChannel(TWaveOut* output, const TAudioFormat& format, TRef<TAudioSource> source, TTickSource tick);
  void Start();
  void Execute();
  void PlayUntilPaused(float& applied);
  int32_t FillFromSource(uint8_t* buffer, int32_t highIndex, int32_t count);
  void Wake();
  uint32_t Tick() const;

  TRef<TEventMPSemaphore> fWakeUp;
  TWaveOut* fOutput;  // not counted: the owner keeps it
  TAudioFormat fFormat;
  TRef<TAudioSource> fSource;
  int32_t fBufferSize = 0;
  TRef<TWaveOutBuf> fBuffer;
  TTickSource fTick;
  // Guarded by the monitor.
  float fVolume = 1.0f;
  bool fStarted = false;
  bool fReady = false;
  bool fPlaying = false;
  int64_t fReportBytes = 0;
  uint32_t fReportTick = 0;
  bool fReportValid = false;
  int32_t fStopArgument = 0;
  std::atomic<int32_t> fWakeCount{0};
};

}  // namespace tamrel
