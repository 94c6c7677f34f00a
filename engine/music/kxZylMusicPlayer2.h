// The show's play clock, and the player of its sound. A thread that every
// 5 ms reads the clock, schedules the show music and the slides' sounds up
// to 5000 ms ahead as channels that the music loader opens, starts and stops
// those channels at their times, and tells whether the music is ready to
// play. The engine reads the clock under the clock lock and talks to the
// player only through messages (play, stop, seek and limit).
//
// Play items: a sequence plays a track list one track after another (the
// show music); a comment plays one sound of one slide. The clock is the
// music output's when there is one, else the millisecond tick.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "engine/music/kxZylMusicLoader2.h"
#include "engine/music/kxZylMusicSource2.h"
#include "engine/show/kxZylThreads.h"

namespace tamrel {

class TFileAccessor;
class TMusicPlayer;
class TPlayComment;
class TPlaySequence;
class TSafeCriticalSection;
class TZylMusicPlayer;
class TZylSource;

// The millisecond tick the player's clock falls back on; MillisecondTicks
// unless a test injects one.
using TMusicTick = TMethod<int64_t()>;

// A seek: a negative value leaves its part unchanged.
class TTimeData : public TRefObject {
public:
  TTimeData(double time, double limit) : Time(time), Limit(limit) {}
  double Time;
  double Limit;
};

class TPlayItem : public TRefObject {
public:
  explicit TPlayItem(TZylMusicPlayer* player);
  // Stops the item (forced) and takes it out of the player's items.
  void Cleanup() override;

  virtual void Stop(bool force) = 0;
  virtual void ChannelReady(TZylChannel* channel) = 0;
  virtual void Update(bool playing, double t) = 0;

  TZylMusicPlayer* Player;  // the owner; not counted
  int32_t Id;
  bool Ready = false;
  bool Stopped = false;

  // A channel of this item for the sound, asked to open.
  TRef<TZylChannel> NewChannel(const UString& fileName, double fileOffset, double start, double end);

protected:
  // Stops a playing channel or cancels an unopened one, then hands it to
  // the loader for release.
  void DropChannel(TRef<TZylChannel> channel, bool logStop);
};

// One slide's sound.
class TPlayComment : public TPlayItem {
public:
  using TPlayItem::TPlayItem;
  void Cleanup() override;

  void Stop(bool force) override;
  void ChannelReady(TZylChannel* channel) override;
  void Update(bool playing, double t) override;

  TRef<TZylChannel> Channel;
  bool PauseWithShow = true;
};

// A track list played one track after another, following the show time or,
// free-running, the clock from its own start.
class TPlaySequence : public TPlayItem {
public:
  // With shuffle the sequence plays a private shuffled copy of the tracks
  // (7 rounds when they loop).
  TPlaySequence(TZylMusicPlayer* player, TPlayList* tracks, bool freeRunning, bool shuffle);
  void Cleanup() override;

  // Only a forced stop ends a free-running sequence.
  void Stop(bool force) override;
  void ChannelReady(TZylChannel* channel) override;
  void Update(bool playing, double t) override;
  // Schedules the tracks near the position within the tracks and, once
  // started, starts and ends the channels due there.
  void Advance(double position);

  std::vector<TRef<TZylChannel>> Channels;
  TRef<TPlayList> Tracks;
  bool OwnsTracks = false;
  bool Started = false;
  bool FreeRunning = false;
  double StartClock = 0;  // the clock when a free-running sequence started
  double StartTime = 0;   // the show time at which the sequence begins
  double Offset = 0;      // the position within the tracks at StartTime
  int32_t NextTrack = 0;  // the next track entry to schedule
};

class TZylMusicPlayer : public TZylThread {
public:
  static constexpr double kNoLimit = 2147483647.0;
  static constexpr double kUnchanged = -2147483647.0;
  static constexpr double kLookAheadMs = 5000;
  static constexpr uint32_t kStepSleepMs = 5;

  // With ownsSource the player releases the caller's reference to the
  // source. The output is the music-output factory's product when it has a
  // device; the tick serves the clock without one.
  TZylMusicPlayer(TZylSource* source, bool ownsSource, TMusicTick tick = {});
  void Cleanup() override;

  // The loader's thread starts and stops with the player's. Stop also
  // releases every play item and the output.
  bool Start() override;
  void Stop() override;

  // Main thread: posts play (10) or stop (11) when the state changes.
  void SetPlaying(bool playing);
  // Main thread: a seek (time >= 0) and or a new limit (limit >= 0), sent
  // so that the caller returns once the player has taken it.
  void SetTimeData(double time, double limit);
  void SeekTo(double time) { SetTimeData(time, kUnchanged); }
  void SetLimit(double limit) { SetTimeData(kUnchanged, limit); }
  // The show time in ms; never past Limit.
  double GetTime();
  float GetVolume();
  void SetVolume(float volume);

  // No callers in the program.
  int32_t SlideIndexNow();
  void SeekToSlide(int32_t index);
  double OutputClock();
  void ShiftClock(double ms);

  // Player and loader threads.
  void RequestOpen(TZylChannel* channel);
  void ReleaseChannel(TRef<TZylChannel> channel);

  TZylSource* Source() const noexcept { return fSource.Get(); }
  TZylMusicSource* MusicSource() const noexcept { return fMusicSource.Get(); }
  TMusicPlayer* Output() const noexcept { return fOutput.Get(); }
  TMusicLoader* Loader() const noexcept { return fLoader.Get(); }
  TChannelOperator* ChannelOperator() const noexcept { return fChannelOperator.Get(); }
  // Player thread (or a player whose thread is not running).
  const std::vector<TRef<TPlayItem>>& Items() const noexcept { return fItems; }
  double Limit();
  bool Playing();
  // The clock value behind the show time: the output's or the tick.
  double Clock();

  TPlaySequence* CurrentSequence = nullptr;
  TPlayComment* CurrentComment = nullptr;
  int32_t SlideIndex = 0;
  double ScheduledUntil = 0;
  bool SyncMode = false;
  // Read and set by the engine directly.
  std::atomic<bool> PlayRequested{false};
  std::atomic<bool> MusicReady{false};
  std::atomic<double> LastLimitSent{0};

protected:
  void HandleMessage(uint32_t code, TRefObject* data) override;
  void DoStep() override;

private:
  friend class TPlayItem;
  friend class TPlaySequence;
  friend class TPlayComment;

  int32_t NewItemId();
  void AddItem(TRef<TPlayItem> item);
  void RemoveItem(TPlayItem* item);
  TPlaySequence* NewSequence(TPlayList* tracks, double startTime, double offset);
  void ReleaseItems();
  // The output's clock device opens before the clock lock is taken: the
  // main thread's queries (the engine's time and volume) take that lock and
  // must never wait for a device to open. The output's clock is read only
  // while playing, which SwitchClock starts after this.
  void PrepareOutputClock();
  double ClockLocked();
  void SwitchClock(bool playing);
  void Seek(double time, bool stopItems);
  void Schedule(bool initial, double from, double to);
  void ScheduleSyncedMusic(bool initial, double from, double to);
  void ScheduleSlideSounds(bool initial, double from, double to);
  // Start of slide position i, repetitions continuing the show.
  double SlideStart(int32_t position) const;
  // The last position whose slide has started at the time, searched from
  // the current SlideIndex.
  int32_t SlideIndexAt(double time) const;
  bool Repeats() const;
  void HandleTimeData(const TTimeData* data);

  TRef<TZylSource> fSource;
  TRef<TFileAccessor> fAccessor;
  TRef<TZylMusicSource> fMusicSource;
  TRef<TMusicPlayer> fOutput;
  int32_t fNextItemId = 0;
  TRef<TMusicLoader> fLoader;
  TRef<TChannelOperator> fChannelOperator;
  std::vector<TRef<TPlayItem>> fItems;
  TRef<TSafeCriticalSection> fClockLock;  // guards the three below and the output's clock
  bool fPlaying = false;
  double fClockBase = 0;
  double fLimit = kNoLimit;
  TMusicTick fTick;
};

}  // namespace tamrel
