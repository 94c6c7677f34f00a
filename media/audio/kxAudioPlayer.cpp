/*
 * Plays files through the wave output and keeps the show's play clock. Each TAudioChannel
 * registers with its player under the channel lock, opens a source through the player and wraps it
 * in a TWaveOutChannel. A pause or seek closes that output and opens a new one at the position.
 * The player's clock is a channel playing TDumbSource silence, started once on first use. GetTime
 * reads the tick, nudges it toward the clock channel's played time, and never goes backwards.
 */
#include "media/audio/kxAudioPlayer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/audio/kxWaveOut.h"
#include "core/base/kpTime.h"
#include "core/streams/kxStream.h"
#include "core/threads/kpThreads2.h"
#include "media/audio/kxCompositeClasses.h"

namespace tamrel {

namespace {

TMusicPlayerFactory gPreviousMusicPlayerFactory;

// The clock's stop: the silent channel need not play out.
constexpr int32_t kClockStopArgument = 1;

// Adapts the player's OpenSource to the composite's open method, truncating the start to whole
// milliseconds.
TRef<TAudioSource> OpenItem(TAudioPlayer* player, const UString& fileName, double startMs) {
  return player->OpenSource(fileName, static_cast<int32_t>(startMs));
}

}  // namespace

// --- TDumbSource ---

TDumbSource::TDumbSource(const TAudioFormat& format)
    : TAudioSource(static_cast<double>(std::numeric_limits<int32_t>::max()), 0, format) {}

// Every read succeeds with zeros, so a channel over this source never runs dry; its length is the
// largest int32_t in milliseconds.
int32_t TDumbSource::ReadData(uint8_t* buffer, int32_t count) {
  if (count <= 0) return 0;
  std::memset(buffer, 0, static_cast<std::size_t>(count));
  return count;
}

// --- TAudioPlayer ---

TAudioPlayer::TAudioPlayer(int32_t sampleRate, TTickSource tick)
    : fOutput(GetWaveOut()), fTick(tick), fChannelLock(MakeRef<TCriticalSection>()) {
  // 44100 Hz is the fallback when there is no output; an output overwrites it with its own format,
  // and a positive rate given replaces only the rate.
  fFormat = CompositeFormat(44100);
  if (fOutput) fOutput->GetFormat(fFormat);
  if (sampleRate > 0) fFormat.SampleRate = sampleRate;
}

void TAudioPlayer::Cleanup() {
  // The clock stops before the output it plays on is released.
  TWaveOutChannel::Stop(fClock.Get(), kClockStopArgument);
  fClock.Reset();
  fOutput.Reset();
  fChannelLock.Reset();
  TMusicPlayer::Cleanup();
}

// An injected tick takes the place of the system millisecond counter; either is read as a 32-bit
// value.
uint32_t TAudioPlayer::Tick() const { return fTick ? fTick() : TickCount32(); }

int32_t TAudioPlayer::ChannelCount() {
  TCriticalSectionGuard guard(fChannelLock.Get());
  return static_cast<int32_t>(fChannels.size());
}

void TAudioPlayer::AddChannel(TAudioChannel* channel) {
  TCriticalSectionGuard guard(fChannelLock.Get());
  fChannels.push_back(channel);
}

void TAudioPlayer::RemoveChannel(TAudioChannel* channel) {
  TCriticalSectionGuard guard(fChannelLock.Get());
  // std::erase removes every occurrence, so a channel added twice leaves entirely.
  std::erase(fChannels, channel);
}

// Each channel multiplies its own volume by this one, so all live outputs are updated under the
// lock.
void TAudioPlayer::SetVolume(float volume) {
  if (volume == Volume) return;
  Volume = volume;
  TCriticalSectionGuard guard(fChannelLock.Get());
  for (TAudioChannel* channel : fChannels) channel->ApplyVolume();
}

TRef<TChannel> TAudioPlayer::CreateChannel(const UString& fileName, int32_t startMs) {
  // Without a wave output no channel can play, so callers get nil.
  if (!fOutput) return nullptr;
  return MakeRef<TAudioChannel>(this, fileName, startMs);
}

TRef<TAudioSource> TAudioPlayer::OpenSource(const UString& fileName, int32_t startMs) {
  // Items of a composition open as the player opens files, so they are read
  // through the show's file access too.
  if (IsCompositionText(fileName))
    return CreateCompositionSource(fileName, fFormat.SampleRate, TOpenSourceMethod::Of<&OpenItem>(this), startMs);
  // Detach passes the reference to OpenAudioSource with handOver set, so this function no longer
  // owns it.
  TRef<TStream> stream = OpenStream(fileName);
  if (!stream) return nullptr;
  return OpenAudioSource(stream.Detach(), fileName, true, startMs);
}

void TAudioPlayer::StartClock() {
  if (!fOutput) {
    fClockState = -1;
    return;
  }
  // The clock is an output channel fed endless silence in the player's format; its played time is
  // what GetTime steers towards.
  fClock = TWaveOutChannel::Create(fOutput.Get(), fFormat, MakeRef<TDumbSource>(fFormat), fTick);
  fClock->WaitReady();
  fClock->SetPlaying(true);
  // fStartTick is taken only once the clock is playing, so tick time and played time start
  // together.
  fStartTick = Tick();
  fClockState = 1;
}

void TAudioPlayer::PrepareClock() { std::call_once(fClockPrepared, &TAudioPlayer::StartClock, this); }

void TAudioPlayer::Synchronise(double t) {
  // fDifference records how far played time is ahead of tick time t; later readings subtract it so
  // the two can be compared.
  fDifference = fClock->PlayedMs() - t;
  fLast = t;
}

double TAudioPlayer::GetTime() {
  PrepareClock();
  // Unsigned subtraction first, so elapsed time stays right across the 32-bit tick wrapping; e.g.
  // a start of 0xFFFFFF00 and a tick of 0x100 give 512 ms.
  double t = static_cast<double>(static_cast<uint32_t>(Tick() - fStartTick));
  // Without an output, the raw elapsed tick is the time.
  if (fClockState == -1) return t;
  if (fClockState == 1) {
    // For the first kClockWarmUpMs the tick is used as it is; the first reading past that fixes
    // the difference and moves the clock to running.
    if (t > kClockWarmUpMs) {
      Synchronise(t);
      fClockState = 2;
    }
  } else {
    // Past kClockWrapMs of elapsed tick time, the start moves ahead by that much and fOffset
    // carries it, keeping t small without losing the total.
    if (t > kClockWrapMs) {
      fStartTick += static_cast<uint32_t>(kClockWrapMs);
      t -= kClockWrapMs;
      fOffset += kClockWrapMs;
    }
    // fOffset holds both the wrapped-off spans and the drift corrections.
    t += fOffset;
    if (fLast + 1000 <= t) {
      // No reading for a second or more: drifting 1 ms per reading would
      // take too long to catch up.
      Synchronise(t);
    } else {
      // Played time is put on the tick's scale. A gap of 10 ms or more shifts the offset 1 ms per
      // reading toward it; e.g. t 5000 and played 4980 lower fOffset by 1.
      const double played = fClock->PlayedMs() - fDifference;
      if (std::fabs(t - played) >= 10) fOffset += played < t ? -1 : 1;
    }
  }
  // Time never goes back: a reading below the last one returns the last one.
  if (t < fLast) return fLast;
  fLast = t;
  return t;
}

// --- TAudioChannel ---

TAudioChannel::TAudioChannel(TAudioPlayer* player, const UString& fileName, int32_t startMs)
    : fPlayer(TRef<TAudioPlayer>::Share(player)), fFileName(fileName) {
  // Registering first lets the player's SetVolume reach this channel; the uncounted pointer leaves
  // the list in Cleanup.
  if (fPlayer) fPlayer->AddChannel(this);
  OpenAt(startMs);
  if (fOutput) fOutput->WaitReady();
}

void TAudioChannel::Cleanup() {
  // The channel leaves the player's list before its player reference goes, so the list holds no
  // pointer to a cleaned channel.
  if (fPlayer) fPlayer->RemoveChannel(this);
  fPlayer.Reset();
  CloseOutput(TAudioPlayer::kCloseStopArgument);
  TChannel::Cleanup();
}

// Whether the output was playing is read before it is stopped and dropped.
bool TAudioChannel::CloseOutput(int32_t stopArgument) {
  if (!fOutput) return false;
  const bool wasPlaying = fOutput->IsPlaying();
  TWaveOutChannel::Stop(fOutput.Get(), stopArgument);
  fOutput.Reset();
  return wasPlaying;
}

bool TAudioChannel::OpenAt(int32_t ms) {
  // Every open replaces the output. fStart is set even when opening fails, so GetPosition then
  // reports ms.
  CloseOutput(TAudioPlayer::kCloseStopArgument);
  fStart = ms;
  if (!fPlayer) return false;
  TRef<TAudioSource> source = fPlayer->OpenSource(fFileName, ms);
  if (!source) return false;
  // Pause compares positions against this length.
  fDuration = static_cast<int32_t>(source->LengthMs);
  fOutput = TWaveOutChannel::Create(fPlayer->Output(), fPlayer->Format(), std::move(source), fPlayer->TickSource());
  // A fresh output has its own volume, so the product of channel and player volume is set again.
  ApplyVolume();
  return fOutput != nullptr;
}

void TAudioChannel::ApplyVolume() {
  if (fOutput && fPlayer) fOutput->SetVolume(fVolume * fPlayer->Volume);
}

void TAudioChannel::SetVolume(float volume) {
  if (volume == fVolume) return;
  fVolume = volume;
  ApplyVolume();
}

// Outputs count played time from their own start, so the open offset fStart is added; e.g. opened
// at 3000 ms with 1200 ms played gives 4200.
int32_t TAudioChannel::GetPosition() { return fStart + (fOutput ? fOutput->PlayedMs() : 0); }

bool TAudioChannel::IsPlaying() { return fOutput && fOutput->IsPlaying(); }

bool TAudioChannel::Play() {
  // False with no output or when already playing.
  if (!fOutput || fOutput->IsPlaying()) return false;
  fOutput->WaitReady();
  fOutput->SetPlaying(true);
  return true;
}

bool TAudioChannel::Pause(int32_t stopArgument) {
  if (!IsPlaying()) return false;
  // Each output only plays forward from where it was made, so pausing reopens a paused output at
  // the current position. At or past the end only fStart moves, and no output is left.
  const int32_t position = GetPosition();
  CloseOutput(stopArgument);
  if (position < fDuration) {
    OpenAt(position);
  } else {
    fStart = position;
  }
  return true;
}

bool TAudioChannel::SetPosition(int32_t ms) {
  // Seeking rebuilds the output. A channel that was playing plays on, and the result is then
  // Play's rather than the open's.
  const bool wasPlaying = IsPlaying();
  const bool opened = OpenAt(ms);
  return wasPlaying ? Play() : opened;
}

// --- Factory ---

TRef<TMusicPlayer> CreateMusicPlayer() { return MakeRef<TAudioPlayer>(0); }

void InitializeAudioPlayer() {
  // InstallHook returns the factory it replaces, which is kept so that FinalizeAudioPlayer can put
  // it back.
  gPreviousMusicPlayerFactory = InstallHook(MusicPlayerFactory, TMusicPlayerFactory::Of<&CreateMusicPlayer>());
}

void FinalizeAudioPlayer() { MusicPlayerFactory = gPreviousMusicPlayerFactory; }

}  // namespace tamrel
