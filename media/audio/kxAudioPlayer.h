// The music player on the process's wave output: every channel plays
// through its own TWaveOutChannel, replaced on every seek and pause, and a
// channel playing silence is the play clock. Without an output the player
// makes no channels and its clock is the millisecond tick.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "core/audio/kxAudioFormat.h"
#include "media/audio/kxAudioSource.h"
#include "media/audio/kxMusicPlayer.h"
#include "media/audio/kxWaveOutChannel.h"

namespace tamrel {

class TAudioChannel;
class TCriticalSection;
class TWaveOut;

// Silence without end: it reports every count asked for, as zero bytes.
class TDumbSource : public TAudioSource {
public:
  explicit TDumbSource(const TAudioFormat& format);
  int32_t ReadData(uint8_t* buffer, int32_t count) override;
};

class TAudioPlayer : public TMusicPlayer {
public:
  static constexpr int32_t kClockWarmUpMs = 2000;
  static constexpr double kClockWrapMs = 1000000000.0;
  static constexpr int32_t kCloseStopArgument = 30;

  // A rate above 0 replaces the output's own. The tick is injectable for
  // the clock's tests; TickCount32 otherwise.
  explicit TAudioPlayer(int32_t sampleRate, TTickSource tick = {});
  void Cleanup() override;

  bool HasOutput() override { return fOutput != nullptr; }
  void SetVolume(float volume) override;
  double GetTime() override;
  void PrepareClock() override;
  TRef<TChannel> CreateChannel(const UString& fileName, int32_t startMs) override;
  // A composition text as a composite, else the file through OpenStream
  // from the start; nil when neither works.
  virtual TRef<TAudioSource> OpenSource(const UString& fileName, int32_t startMs);

  TWaveOut* Output() const noexcept { return fOutput.Get(); }
  const TAudioFormat& Format() const noexcept { return fFormat; }
  TTickSource TickSource() const noexcept { return fTick; }
  TWaveOutChannel* ClockChannel() const noexcept { return fClock.Get(); }
  int32_t ChannelCount();

private:
  friend class TAudioChannel;
  void AddChannel(TAudioChannel* channel);
  void RemoveChannel(TAudioChannel* channel);
  uint32_t Tick() const;
  void StartClock();
  void Synchronise(double t);
  TRef<TAudioSource> OpenItemSource(const UString& fileName, double startMs);

  TRef<TWaveOut> fOutput;
  TAudioFormat fFormat;
  TTickSource fTick;
  TRef<TCriticalSection> fChannelLock;
  std::vector<TAudioChannel*> fChannels;  // not counted: each leaves in its clean-up
  TRef<TWaveOutChannel> fClock;
  int32_t fClockState = 0;  // 0 not started, 1 warming up, 2 running, -1 no output
  // StartClock runs once, whichever threads ask first and at once; every
  // later reading, on any thread, sees the fields above as it left them.
  std::once_flag fClockPrepared;
  uint32_t fStartTick = 0;
  double fOffset = 0;
  double fDifference = 0;  // played time minus tick time at the last synchronisation
  double fLast = 0;
};

class TAudioChannel : public TChannel {
public:
  // Opens the output at the start, paused, and waits until it is ready.
  TAudioChannel(TAudioPlayer* player, const UString& fileName, int32_t startMs);
  void Cleanup() override;

  TMusicPlayer* Player() override { return fPlayer.Get(); }
  UString FileName() override { return fFileName; }
  float GetVolume() override { return fVolume; }
  void SetVolume(float volume) override;
  int32_t Duration() override { return fDuration; }
  int32_t GetPosition() override;
  bool SetPosition(int32_t ms) override;
  bool Play() override;
  bool Pause(int32_t stopArgument) override;
  bool IsPlaying() override;

  // A new paused output from ms; false when the source cannot be opened.
  bool OpenAt(int32_t ms);
  void ApplyVolume();
  // Stops and forgets the output; whether it was playing.
  bool CloseOutput(int32_t stopArgument);
  TWaveOutChannel* Output() const noexcept { return fOutput.Get(); }

private:
  TRef<TAudioPlayer> fPlayer;
  UString fFileName;
  int32_t fStart = 0;
  int32_t fDuration = 0;
  TRef<TWaveOutChannel> fOutput;
  float fVolume = 1.0f;
};

// A player at the output's own rate.
TRef<TMusicPlayer> CreateMusicPlayer();

// Installs CreateMusicPlayer as MusicPlayerFactory.
void InitializeAudioPlayer();
void FinalizeAudioPlayer();

}  // namespace tamrel
