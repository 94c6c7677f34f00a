/*
 * Opens music channels on the loader thread and queues started channels so that they begin
 * together. A channel's Start only marks it playing and appends it to its operator. StartAll later
 * plays every queued channel that has audio and then empties the list. Stop either takes a
 * still-queued channel off the list or pauses its audio. The loader takes kMusicOpenChannel
 * messages, creates the channel's audio on the output, clips its end time to the sound and posts
 * the container back as kMusicChannelOpened; on kMusicReleaseChannel it drops the container's
 * reference. Every stream open goes through one lock, whether it comes from the output's hook or
 * from a direct call.
 */
#include "engine/music/kxZylMusicLoader2.h"

#include <algorithm>

#include "core/base/kpTime.h"
#include "core/events/kxThreadEventList.h"
#include "core/log/kpLog.h"
#include "core/streams/kxStream.h"
#include "core/threads/kpThreads2.h"
#include "media/audio/kxMusicPlayer.h"
#include "text/images/kxFileAccessor.h"

namespace tamrel {

namespace {

// The channel log lines carry the ms since the first of them.
int64_t ChannelLogStart() {
  // The static local is initialised once, on the first call, and every later call returns that
  // same tick.
  static const int64_t start = MillisecondTicks();
  return start;
}

void LogChannel(const UString& text, const UString& name, const UString& what) {
  GetLog()->WriteElapsed(text + name + what, ChannelLogStart());
}

}  // namespace

// --- TZylChannel ---

void TZylChannel::Start() {
  // An unloaded channel has no audio to play yet, and an already playing one would be queued a
  // second time.
  if (!Loaded || Playing) return;
  Playing = true;
  // Without an operator the channel is marked playing but never queued, so StartAll never plays
  // it.
  if (Operator) Operator->Append(this);
}

void TZylChannel::Stop() {
  if (!Playing) return;
  Playing = false;
  // Still queued: its audio never started, so leaving the queue is enough.
  if (Operator && Operator->RemovePointer(this) >= 0) return;
  if (Audio) Audio->Pause(kChannelStopArgument);
  LogChannel(u"+++++++++++++++++++ Channel ", FileName, u" Stop Time ");
  // Stopped tells Cleanup that the audio is already paused.
  Stopped = true;
}

void TZylChannel::Cleanup() {
  if (Audio) {
    // The audio is paused only when the channel is marked playing and Stop has not already paused
    // it.
    if (Playing && !Stopped) Audio->Pause(kChannelStopArgument);
    Audio.Reset();
    LogChannel(u"+++++++++++++++++++ Destroy Channel ", FileName, u" Time ");
  }
  TRefObject::Cleanup();
}

// --- TChannelContainer ---

void TChannelContainer::Cleanup() {
  Channel.Reset();
  TRefObject::Cleanup();
}

// --- TChannelOperator ---

void TChannelOperator::StartAll() {
  for (int32_t i = 0; i < Count(); ++i) {
    auto* channel = static_cast<TZylChannel*>(ItemAt(i));
    // Null entries and channels whose audio failed to open are skipped, but RemoveAll still takes
    // them off the list.
    if (!channel || !channel->Audio) continue;
    channel->Audio->Play();
    channel->Stopped = false;
    LogChannel(u"+++++++++++++++++++ Play Channel ", channel->FileName, u" Time ");
  }
  // The list is emptied after each pass, so each Start plays a channel at most once.
  RemoveAll();
}

// --- TMusicLoader ---

TMusicLoader::TMusicLoader(TFileAccessor* accessor, TMusicPlayer* output, TThreadEventList* playerQueue)
    : fOutput(TRef<TMusicPlayer>::Share(output)),
      fPlayerQueue(TRef<TThreadEventList>::Share(playerQueue)),
      fAccessor(TRef<TFileAccessor>::Share(accessor)) {
  // With the hook bound, the output opens sound names through OpenStream.
  if (fOutput) fOutput->StreamHook = TMusicStreamHook::Bind<&TMusicLoader::OpenForOutput>(this);
  fLock = MakeRef<TSafeCriticalSection>();
}

void TMusicLoader::Cleanup() {
  // Channels that outlive the loader must not reach it through the hook.
  if (fOutput && fOutput->StreamHook == TMusicStreamHook::Bind<&TMusicLoader::OpenForOutput>(this))
    fOutput->StreamHook = {};
  TZylThread::Cleanup();
  fOutput.Reset();
  fPlayerQueue.Reset();
  fAccessor.Reset();
  fLock.Reset();
}

TRef<TStream> TMusicLoader::OpenForOutput(TMusicPlayer*, const UString& name) { return OpenStream(name); }

TRef<TStream> TMusicLoader::OpenStream(const UString& name) {
  if (!fAccessor) return nullptr;
  // Channels reopen their sound on whichever thread pauses them.
  TCriticalSectionGuard guard(fLock.Get());
  const std::u16string_view prefix = kLoadFromDiskName;
  // For example, "LoadFromDisk:music/a.mp3" opens the file "music/a.mp3"; a name that is shorter
  // than the prefix or does not start with it opens as a resource.
  if (name.size() >= prefix.size() && std::u16string_view(name).substr(0, prefix.size()) == prefix)
    return fAccessor->OpenFileStream(name.substr(prefix.size()));
  return fAccessor->OpenStream(name);
}

void TMusicLoader::OpenChannel(TZylChannel* channel) {
  // A cancelled channel (ItemId -1) is not opened, and without an output no audio is ever created.
  if (channel->ItemId.load() >= 0 && fOutput) {
    TRef<TChannel> audio = fOutput->CreateChannel(channel->FileName, channel->FileOffset);
    // A channel that holds no sound could not open its file.
    if (audio && audio->Duration() > 0) {
      channel->Audio = std::move(audio);
    } else {
      GetLog()->Write(u"+++++++++++++++++++ Channel Create ERROR");
    }
  }
  if (channel->Audio) {
    // The remaining sound is the duration minus the file offset, counted from StartTime. For
    // example, duration 60000, offset 15000 and StartTime 100000 give 145000, so an EndTime of
    // 200000 becomes 145000.
    const double soundEnd = channel->Audio->Duration() - channel->FileOffset + channel->StartTime;
    channel->EndTime = std::min(channel->EndTime.load(), soundEnd);
  }
}

void TMusicLoader::HandleMessage(uint32_t code, TRefObject* data) {
  auto* container = dynamic_cast<TChannelContainer*>(data);
  if (!container || !container->Channel) return;
  if (code == kMusicOpenChannel) {
    OpenChannel(container->Channel.Get());
    // The container is posted back even when the open was cancelled or failed, so the player
    // always gets an answer. The new container holds a reference to the channel while it is
    // queued.
    if (fPlayerQueue) fPlayerQueue->PostEvent(kMusicChannelOpened, MakeRef<TChannelContainer>(container->Channel));
  } else if (code == kMusicReleaseChannel) {
    // This may be the last reference, and then the channel's clean-up (the pause and the audio
    // release) runs on the loader thread.
    container->Channel.Reset();
  }
}

void TMusicLoader::DoStep() {
  // Messages are handled only here, and the sleep sets the polling rate.
  Queue()->ProcessQueue();
  SleepMs(10);
}

}  // namespace tamrel
