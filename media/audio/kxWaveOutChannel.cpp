/*
 * Each channel runs Create, then Start, then the worker's Execute. The worker fills its platform
 * buffer once, then waits for fPlaying, starts the buffer and reports its position every
 * kReportWaitMs or on a wake-up. When it is paused or terminated, it first drains to the stop
 * position. Callers change the guarded fields under the monitor and set the wake-up event, and
 * PlayedMs reads the worker's last report.
 */
#include "media/audio/kxWaveOutChannel.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "core/audio/kxWaveOut.h"
#include "core/base/kpTime.h"
#include "core/threads/kpThreads2.h"

namespace tamrel {

namespace {

std::atomic<int32_t> gChannelCounter{0};

// Names run "1", "2" and so on in creation order, and the atomic counter keeps them unique across
// threads.
UString NextChannelName() { return IntegerToText(gChannelCounter.fetch_add(1) + 1); }

float PlatformGain(float volume) { return std::max(volume, TWaveOutChannel::kVolumeFloor); }

}  // namespace

TWaveOutChannel::TWaveOutChannel(TWaveOut* output, const TAudioFormat& format, TRef<TAudioSource> source,
                                 TTickSource tick)
    : Name(NextChannelName()),
      fWakeUp(MakeRef<TEventMPSemaphore>()),
      fOutput(output),
      fFormat(format),
      fTick(tick) {
  if (!output) return;
  if (source) fSource = ConvertAudioSource(std::move(source), format);
  // Two seconds of sound.
  fBufferSize = format.SampleRate * 2 * format.BitsPerSample * format.Channels / 8;
}

TRef<TWaveOutChannel> TWaveOutChannel::Create(TWaveOut* output, const TAudioFormat& format, TRef<TAudioSource> source,
                                              TTickSource tick) {
  TRef<TWaveOutChannel> channel = TRef<TWaveOutChannel>::Adopt(new TWaveOutChannel(output, format, std::move(source), tick));
  channel->Start();
  return channel;
}

void TWaveOutChannel::Start() {
  if (!fOutput || fBufferSize <= 0) return;
  fBuffer = fOutput->CreateBuffer(fFormat, fBufferSize);
  if (!fBuffer) return;
  // The fill callback is bound before the thread starts, because the worker's first Fill pulls
  // through it.
  fBuffer->FillCallback = TWaveFillCallback::Bind<&TWaveOutChannel::FillFromSource>(this);
  TMonitorGuard guard(*this);
  fStarted = StartThread(TWorkProc::Bind<&TWaveOutChannel::Execute>(this));
  // A failed thread drops the buffer, which leaves a silent channel whose WaitReady returns at
  // once because fStarted is false.
  if (!fStarted) fBuffer.Reset();
}

void TWaveOutChannel::Cleanup() {
  // The worker holds a reference while it runs: it has ended here.
  fWakeUp.Reset();
  fBuffer.Reset();
  fSource.Reset();
  TActiveMonitor::Cleanup();
}

uint32_t TWaveOutChannel::Tick() const { return fTick ? fTick() : TickCount32(); }

void TWaveOutChannel::Wake() {
  fWakeCount.fetch_add(1);
  fWakeUp->SetEvent();
}

void TWaveOutChannel::WaitReady() {
  TMonitorGuard guard(*this);
  while (fStarted && !fReady && State() != as_Closed) Wait();
}

void TWaveOutChannel::SetPlaying(bool playing) {
  TMonitorGuard guard(*this);
  // Setting the state the channel already has neither wakes the worker nor adds to WakeCount.
  if (fPlaying == playing) return;
  fPlaying = playing;
  Wake();
}

bool TWaveOutChannel::IsPlaying() {
  TMonitorGuard guard(*this);
  return fPlaying;
}

void TWaveOutChannel::SetVolume(float volume) {
  TMonitorGuard guard(*this);
  fVolume = volume;
}

float TWaveOutChannel::GetVolume() {
  TMonitorGuard guard(*this);
  return fVolume;
}

void TWaveOutChannel::Stop(TWaveOutChannel* channel, int32_t stopArgument) {
  if (!channel) return;
  TMonitorGuard guard(*channel);
  channel->fStopArgument = stopArgument;
  // Clearing fPlaying makes PlayUntilPaused return on its next pass; the worker then drains to the
  // stop position for fStopArgument and leaves its loop on the termination request.
  channel->fPlaying = false;
  channel->Terminate();
}

void TWaveOutChannel::Terminate() {
  TMonitorGuard guard(*this);
  TActiveMonitor::Terminate();
  Wake();
}

int32_t TWaveOutChannel::PlayedMs() {
  TMonitorGuard guard(*this);
  // At 44100 Hz, 16 bits and 2 channels the rate is 1411200 bits/s, so 352800 reported bytes give
  // 352800*8000/1411200 = 2000 ms.
  const int64_t bitsPerSecond = static_cast<int64_t>(fFormat.SampleRate) * fFormat.BitsPerSample * fFormat.Channels;
  if (bitsPerSecond <= 0) return 0;
  int64_t ms = fReportBytes * 8000 / bitsPerSecond;
  // While the worker's report is valid, the ms since it was taken are added; the unsigned
  // difference stays right across a wrap of the 32-bit tick.
  if (fReportValid) ms += static_cast<int32_t>(Tick() - fReportTick);
  return static_cast<int32_t>(ms);
}

int32_t TWaveOutChannel::FillFromSource(uint8_t* buffer, int32_t, int32_t count) {
  int32_t done = 0;
  while (fSource && done < count) {
    const int32_t got = fSource->Read(buffer + done, count - done);
    if (got <= 0) break;
    done += got;
  }
  // A finished source plays silence until the channel is stopped.
  std::memset(buffer + done, 0, static_cast<std::size_t>(count - done));
  return count;
}

void TWaveOutChannel::Execute() {
  float applied = GetVolume();
  if (fBuffer->GetVolume() != applied) fBuffer->SetVolume(PlatformGain(applied));
  fBuffer->Fill();
  while (!TerminateRequested()) {
    {
      TMonitorGuard guard(*this);
      // fReady tells WaitReady that the buffer has been filled once and that the worker is about
      // to wait for play.
      fReady = true;
      while (!fPlaying && !TerminateRequested()) Wait();
      if (TerminateRequested()) break;
    }
    fBuffer->Start();
    PlayUntilPaused(applied);
    // Once paused or stopped, the worker polls every 10 ms until playback reaches the position the
    // buffer gives for fStopArgument, so sound already queued plays out to there.
    const int64_t stopPosition = fBuffer->StopPosition(fStopArgument);
    while (fBuffer->GetPosition() < stopPosition) PauseMs(10);
    fBuffer->Pause();
    {
      TMonitorGuard guard(*this);
      fReportValid = false;
    }
    fBuffer->Pause();
  }
  {
    TMonitorGuard guard(*this);
    fReportValid = false;
  }
  fSource.Reset();
  fBuffer.Reset();
}

void TWaveOutChannel::PlayUntilPaused(float& applied) {
  for (;;) {
    fBuffer->Fill();
    const int64_t position = fBuffer->GetPosition();
    const uint32_t tick = Tick();
    float volume;
    bool playing;
    {
      TMonitorGuard guard(*this);
      volume = fVolume;
      // Position and tick are stored together under the monitor, so PlayedMs extrapolates from a
      // matching pair.
      fReportBytes = position;
      fReportTick = tick;
      fReportValid = true;
      // The event is reset before fPlaying is read under the same lock, so a SetPlaying or
      // Terminate that comes after this read still sets it and cuts the wait short.
      fWakeUp->ResetEvent();
      playing = fPlaying && !TerminateRequested();
    }
    if (volume != applied) {
      applied = volume;
      fBuffer->SetVolume(PlatformGain(volume));
    }
    if (!playing) return;
    fWakeUp->WaitFor(kReportWaitMs);
  }
}

}  // namespace tamrel
