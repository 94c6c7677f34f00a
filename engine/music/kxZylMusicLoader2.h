// The music player never opens sound files itself. Each piece of sound it
// schedules is a channel (a sound, where to start in it, and the times at
// which it starts and ends); the music loader opens channels on the music
// output on a thread of its own and hands them back, and it drops the last
// reference of channels the player is done with, so files close there too.
// Channels due in one player pass are collected and started together.
//
// Ownership travels with the container of each message: a channel is made
// and scheduled on the player thread, opened on the loader thread, marked
// loaded and started on the player thread, and freed on the loader thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "core/containers/kxLists.h"
#include "engine/show/kxZylThreads.h"

namespace tamrel {

class TChannel;
class TChannelOperator;
class TFileAccessor;
class TMusicPlayer;
class TSafeCriticalSection;
class TStream;
class TThreadEventList;

// The messages between player and loader, and the player's own.
inline constexpr uint32_t kMusicOpenChannel = 1;      // to the loader: open the container's channel
inline constexpr uint32_t kMusicChannelOpened = 2;    // to the player: the channel was handled
inline constexpr uint32_t kMusicReleaseChannel = 3;   // to the loader: drop the channel
inline constexpr uint32_t kMusicPlay = 10;
inline constexpr uint32_t kMusicStop = 11;
inline constexpr uint32_t kMusicSetTime = 12;

// The stop argument of an audio channel: let playback reach the buffer's
// stop position before pausing.
inline constexpr int32_t kChannelStopArgument = 10;

// The name prefix of a sound read as a plain file rather than a resource.
inline constexpr char16_t kLoadFromDiskName[] = u"LoadFromDisk:";

class TZylChannel : public TRefObject {
public:
  static constexpr int32_t kCancelled = -1;

  explicit TZylChannel(TChannelOperator* channelOperator) : Operator(channelOperator) {}
  // Stops a sounding audio channel and lets it go.
  void Cleanup() override;

  // Loaded and not playing: playing, and queued to start with this pass.
  void Start();
  // Playing: no longer; a channel whose audio already started is stopped.
  void Stop();

  TChannelOperator* Operator;
  TRef<TChannel> Audio;  // set by the loader; nil without output or when it failed
  bool Stopped = false;
  // The owning play item; kCancelled tells the loader not to open it.
  std::atomic<int32_t> ItemId{0};
  bool Loaded = false;
  bool Playing = false;
  UString FileName;  // a file name or a composition text
  int32_t FileOffset = 0;  // ms into the sound
  double StartTime = 0;    // ms, show or sequence time of the owning item
  // The loader shortens it to the sound's end while the player may read it.
  std::atomic<double> EndTime{0};
};

// The data of the messages between player and loader: one channel and a
// reference to it while the message is queued.
class TChannelContainer : public TRefObject {
public:
  explicit TChannelContainer(TRef<TZylChannel> channel) : Channel(std::move(channel)) {}
  void Cleanup() override;

  TRef<TZylChannel> Channel;
};

// The channels to be started in the current player pass (not counted).
class TChannelOperator : public TList {
public:
  // Every listed channel with audio starts playing; then the list is empty.
  void StartAll();
};

class TMusicLoader : public TZylThread {
public:
  // The output may be nil (no channel is ever opened then); when there is
  // one, its stream hook opens names through this loader.
  TMusicLoader(TFileAccessor* accessor, TMusicPlayer* output, TThreadEventList* playerQueue);
  void Cleanup() override;

  // A "LoadFromDisk:" name is the plain file after the prefix (looked up
  // through the accessor's file search); any other name a resource of the
  // show. Nil when it cannot be opened.
  TRef<TStream> OpenStream(const UString& name);

  TMusicPlayer* Output() const noexcept { return fOutput.Get(); }

protected:
  void HandleMessage(uint32_t code, TRefObject* data) override;
  // Handles the queue, then sleeps 10 ms.
  void DoStep() override;

private:
  TRef<TStream> OpenForOutput(TMusicPlayer* output, const UString& name);
  void OpenChannel(TZylChannel* channel);

  TRef<TSafeCriticalSection> fLock;  // serialises the opening of streams
  TRef<TMusicPlayer> fOutput;
  TRef<TThreadEventList> fPlayerQueue;
  TRef<TFileAccessor> fAccessor;
};

}  // namespace tamrel
