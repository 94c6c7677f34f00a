/*
 * Drives the show clock and the play items from the player thread. The clock base is the held show
 * time while stopped and an offset from the output's time (or the tick) while playing; SwitchClock
 * flips between the two, and Seek resets it to a held time. Each DoStep handles queued messages
 * and extends scheduling to 5000 ms past the clamped show time, which creates sequences and
 * comments whose channels are posted to the loader for opening. It then updates every item, starts
 * the channels queued during those updates with one StartAll call, and drops stopped items. Opened
 * channels come back as messages and are matched to their item by id, and items hand finished
 * channels back to the loader for release.
 */
#include "engine/music/kxZylMusicPlayer2.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/base/kpTime.h"
#include "core/events/kxThreadEventList.h"
#include "core/log/kpLog.h"
#include "core/threads/kpThreads2.h"
#include "media/audio/kxMusicPlayer.h"
#include "project/files/kxZylFileAccessor2.h"
#include "project/layout/kxZylProjectLayout.h"

namespace tamrel {

namespace {

// The value is written with at most three decimals, trimmed.
UString PlayerMsText(double ms) { return FloatToTextTrimmed(ms, 3); }

// Writes the line when the work since start took more than 1 ms.
void LogSlowPlayerStep(const UString& text, int64_t start) {
  if (MillisecondTicks() - start > 1) GetLog()->WriteElapsed(text, start);
}

// Each reader of the show works on its own accessor; a plain accessor that
// cannot be cloned is shared.
TRef<TFileAccessor> CloneShowAccessor(TFileAccessor* accessor) {
  // A cloned accessor gives the player and its loader an accessor separate from the source's.
  if (auto* zyl = dynamic_cast<TZylFileAccessor*>(accessor)) return zyl->Clone();
  return TRef<TFileAccessor>::Share(accessor);
}

// The factory's output, kept only when it has a device.
TRef<TMusicPlayer> OpenMusicOutput() {
  if (!MusicPlayerFactory) return nullptr;
  TRef<TMusicPlayer> output = MusicPlayerFactory();
  // An output without a device is discarded, so the clock falls back on the tick.
  return output && output->HasOutput() ? output : nullptr;
}

}  // namespace

// --- TPlayItem ---

TPlayItem::TPlayItem(TZylMusicPlayer* player) : Player(player), Id(player->NewItemId()) {}

void TPlayItem::Cleanup() {
  // The stop is forced, so even a free-running sequence drops its channels.
  Stop(true);
  TRefObject::Cleanup();
}

TRef<TZylChannel> TPlayItem::NewChannel(const UString& fileName, double fileOffset, double start, double end) {
  TRef<TZylChannel> channel = MakeRef<TZylChannel>(Player->ChannelOperator());
  // The id lets the opened message find this item, and setting it to kCancelled tells the loader
  // to skip the open.
  channel->ItemId = Id;
  channel->FileName = fileName;
  // The offset is rounded to the nearest ms, so 1234.6 becomes 1235.
  channel->FileOffset = static_cast<int32_t>(std::nearbyint(fileOffset));
  channel->StartTime = start;
  channel->EndTime = end;
  // Opening is asynchronous. Audio is set on the loader thread, and Loaded becomes true only when
  // the opened message reaches ChannelReady.
  Player->RequestOpen(channel.Get());
  return channel;
}

void TPlayItem::DropChannel(TRef<TZylChannel> channel, bool logStop) {
  // A playing channel leaves the start queue or is paused. Any other channel is cancelled, so a
  // still-queued open is skipped and its opened message is ignored.
  if (channel->Playing) {
    channel->Stop();
    if (logStop) Log(u"Stop Channel: " + channel->FileName);
  } else {
    // Not opened yet, or never started: the loader leaves it closed.
    channel->ItemId = TZylChannel::kCancelled;
  }
  // The channel's reference moves into the release container.
  Player->ReleaseChannel(std::move(channel));
}

// --- TPlayComment ---

void TPlayComment::Cleanup() {
  // The player keeps only a raw pointer, and it is cleared here so that it does not dangle.
  if (Player->CurrentComment == this) {
    Player->CurrentComment = nullptr;
    Log(u"Clear CurComment !!!!!!!!!!!");
  } else {
    Log(u"Dispose noncurrent channel !!!!!!!!!!!");
  }
  TPlayItem::Cleanup();
}

void TPlayComment::Stop(bool) {
  Stopped = true;
  // Moving the channel out leaves Channel null, so a second Stop does nothing more and Update
  // returns early.
  if (Channel) DropChannel(std::move(Channel), false);
}

void TPlayComment::ChannelReady(TZylChannel* channel) {
  channel->Loaded = true;
  // A comment has a single channel, so its arrival makes the comment ready.
  Ready = true;
}

void TPlayComment::Update(bool playing, double t) {
  if (Stopped || !Ready || !Channel) return;
  // The comment ends 10 ms before EndTime; with EndTime 45000 it stops once t reaches 44990.
  // Stopped is then set, so DoStep removes the item.
  if (t >= Channel->EndTime - 10) {
    Stop(true);
    return;
  }
  if (Channel->Playing) {
    // When the show pauses, the channel is stopped. The next play with t past StartTime calls
    // Start again, which queues it to play once more.
    if (!playing && PauseWithShow) Channel->Stop();
  } else if (playing && t >= Channel->StartTime) {
    // Start does nothing until the channel is loaded, so this is retried on every step.
    Channel->Start();
    Player->CurrentComment = this;
  }
}

// --- TPlaySequence ---

TPlaySequence::TPlaySequence(TZylMusicPlayer* player, TPlayList* tracks, bool freeRunning, bool shuffle)
    : TPlayItem(player), FreeRunning(freeRunning) {
  if (shuffle && tracks) {
    Tracks = MakeRef<TPlayList>(tracks->Loop);
    Tracks->FillShuffled(tracks, tracks->Loop ? 7 : 1);
    // OwnsTracks marks the list as the sequence's private shuffled copy.
    OwnsTracks = true;
  } else {
    Tracks = tracks ? TRef<TPlayList>::Share(tracks) : MakeRef<TPlayList>(false);
  }
  // An empty list is ready at once, because no channel will ever arrive for it.
  Ready = Tracks->Count() == 0;
}

void TPlaySequence::Cleanup() {
  Stop(true);
  if (Player->CurrentSequence == this) {
    Player->CurrentSequence = nullptr;
    Log(u"Clear CurSequence");
  }
  Channels.clear();
  Tracks.Reset();
  Log(u"TPlaySequence.Disposed");
  TPlayItem::Cleanup();
}

void TPlaySequence::Stop(bool force) {
  // A non-forced stop, such as the one a seek sends, leaves a free-running sequence playing.
  if (Stopped || (FreeRunning && !force)) return;
  Stopped = true;
  Log(u"Finally sequence stop " + PlayerMsText(Player->Clock() - StartClock));
  // The vector is moved out first, so Channels is empty while the channels are dropped, and the
  // clear makes that certain.
  std::vector<TRef<TZylChannel>> channels = std::move(Channels);
  Channels.clear();
  for (TRef<TZylChannel>& channel : channels) DropChannel(std::move(channel), true);
}

void TPlaySequence::ChannelReady(TZylChannel* channel) {
  channel->Loaded = true;
  // Ready counts only the channels still held; channels already released are no longer in
  // Channels.
  Ready = std::all_of(Channels.begin(), Channels.end(), [](const TRef<TZylChannel>& c) { return c->Loaded; });
}

void TPlaySequence::Update(bool playing, double t) {
  if (Stopped) return;
  if (Started) {
    // A synced sequence stops its playing channels when the show pauses and restarts through the
    // branch below on the next play. A free-running sequence keeps going.
    if (!playing && !FreeRunning) {
      for (const TRef<TZylChannel>& channel : Channels)
        if (channel->Playing) channel->Stop();
      Started = false;
    }
    if (Started) {
      // A synced sequence's position is t past StartTime plus Offset; with StartTime 10000, Offset
      // 2000 and t 15000 that gives 7000. A free-running one uses the clock since StartClock
      // instead.
      Advance(FreeRunning ? Player->Clock() - StartClock + Offset : t - StartTime + Offset);
      return;
    }
  }
  if (t >= StartTime) {
    if (playing) {
      Started = true;
      // StartClock is set at each start, so after a restart the free-running position begins again
      // at Offset.
      if (FreeRunning) StartClock = Player->Clock();
      Log(u"Sequence started at abs Time " + PlayerMsText(t));
    }
    Advance(FreeRunning ? Offset : t - StartTime + Offset);
    if (Stopped) return;
    // The sequence that becomes current forces the previous current one to stop. A free-running
    // sequence takes over only once the show plays.
    if ((playing || !FreeRunning) && Player->CurrentSequence != this) {
      TPlaySequence* previous = std::exchange(Player->CurrentSequence, this);
      if (previous) previous->Stop(true);
    }
  } else {
    // The first tracks open ahead of the start.
    Advance(Offset);
  }
}

void TPlaySequence::Advance(double position) {
  // A non-looping list ends once the position reaches its total length.
  if (!Tracks->Loop && position >= Tracks->Total) {
    Stop(true);
    return;
  }
  // A looping list without length would repeat its entries at one time.
  if (Tracks->Loop && (Tracks->Count() == 0 || Tracks->Total <= 0)) return;
  int32_t index = NextTrack;
  for (; Tracks->Loop || index < Tracks->Count(); ++index) {
    const TPlayEntry entry = Tracks->EntryAt(index);
    // Entries that start 5000 ms or more past the position wait for later. At position 12000 an
    // entry at 16999 is scheduled and one at 17000 is not.
    if (entry.Start >= position + TZylMusicPlayer::kLookAheadMs) break;
    const double end = entry.Start + entry.Length;
    // An entry that is already over is passed, and since NextTrack moves beyond it, it is never
    // revisited.
    if (position >= end) continue;
    Log(u"Preload " + entry.Name);
    Log(u"Preload to time start " + PlayerMsText(entry.Start));
    // After a seek into a track, the channel starts part-way in. With entry Start 10000 and
    // position 13000, skip is 3000, so the file offset grows by 3000, StartTime is 13000 and the
    // end is unchanged.
    const double skip = std::max(0.0, position - entry.Start);
    if (skip > entry.Length) continue;
    Channels.push_back(NewChannel(entry.Name, entry.FileOffset + skip, entry.Start + skip, end));
  }
  // Later calls resume from NextTrack, so no entry is scheduled twice.
  NextTrack = index;
  if (!Started) return;
  const int64_t watch = MillisecondTicks();
  for (auto it = Channels.begin(); it != Channels.end();) {
    TRef<TZylChannel> channel = *it;
    // EndTime may already have been shortened by the loader to the end of the sound.
    if (position >= channel->EndTime) {
      it = Channels.erase(it);
      if (channel->Playing) {
        channel->Stop();
        Log(u"Stop Channel: " + channel->FileName + u"   IntTime: " + PlayerMsText(position));
      } else {
        // A channel that never played is cancelled, so a still-pending open is skipped.
        channel->ItemId = TZylChannel::kCancelled;
      }
      Log(u"Release Channel Time " + PlayerMsText(position));
      Player->ReleaseChannel(std::move(channel));
      continue;
    }
    // A channel that loads after its StartTime starts when it arrives, from its file offset.
    if (channel->Loaded && !channel->Playing && position >= channel->StartTime) {
      channel->Start();
      Log(u"Start Channel: " + channel->FileName + u"   IntTime: " + PlayerMsText(position));
    }
    ++it;
  }
  LogSlowPlayerStep(u"|||||||||||||||||||||||||| Watch Synch Time ", watch);
}

// --- TZylMusicPlayer ---

TZylMusicPlayer::TZylMusicPlayer(TZylSource* source, bool ownsSource, TMusicTick tick)
    : fClockLock(MakeRef<TSafeCriticalSection>()), fTick(tick) {
  // Not owned, the source is still held for the player's life.
  fSource = ownsSource ? TRef<TZylSource>::Adopt(source) : TRef<TZylSource>::Share(source);
  // Without a source the accessor is null, and the loader then opens no stream.
  fAccessor = CloneShowAccessor(source ? source->Accessor : nullptr);
  fMusicSource = MakeRef<TZylMusicSource>(source);
  // In non-sync mode, NewSequence makes free-running sequences.
  SyncMode = fMusicSource->SyncMode;
  fOutput = OpenMusicOutput();
  fLoader = MakeRef<TMusicLoader>(fAccessor.Get(), fOutput.Get(), Queue());
  fChannelOperator = MakeRef<TChannelOperator>();
  if (fMusicSource->Tracks) CurrentSequence = NewSequence(fMusicSource->Tracks.Get(), 0, 0);
  // There are no items to stop yet; this only schedules the first 5000 ms window.
  Seek(0.0, false);
}

void TZylMusicPlayer::Cleanup() {
  try {
    Stop();
  } catch (...) {
    // The clean-up goes on: the rest must be released either way.
  }
  TZylThread::Cleanup();
  ReleaseItems();
  fLoader.Reset();
  fMusicSource.Reset();
  fAccessor.Reset();
  fChannelOperator.Reset();
  fSource.Reset();
}

bool TZylMusicPlayer::Start() {
  // The loader starts first, so channels posted in the first step find it running.
  fLoader->Start();
  return TZylThread::Start();
}

void TZylMusicPlayer::Stop() {
  // The player thread stops before the loader. Items are released afterwards on the calling
  // thread, where their channels go once the loader refuses the posts.
  TZylThread::Stop();
  if (fLoader) fLoader->Stop();
  ReleaseItems();
  SleepMs(15);
  {
    // The output is reset under the clock lock, so GetTime and GetVolume never read it
    // mid-release. After this the clock runs on the tick.
    TCriticalSectionGuard guard(fClockLock.Get());
    fOutput.Reset();
  }
  SleepMs(15);
}

int32_t TZylMusicPlayer::NewItemId() {
  const int32_t id = fNextItemId;
  // Ids wrap to 0 after INT32_MAX, so no item ever gets -1 (kCancelled).
  fNextItemId = fNextItemId == INT32_MAX ? 0 : fNextItemId + 1;
  return id;
}

void TZylMusicPlayer::AddItem(TRef<TPlayItem> item) { fItems.push_back(std::move(item)); }

TPlaySequence* TZylMusicPlayer::NewSequence(TPlayList* tracks, double startTime, double offset) {
  TRef<TPlaySequence> sequence = MakeRef<TPlaySequence>(this, tracks, !SyncMode, fMusicSource->Shuffle);
  sequence->StartTime = startTime;
  sequence->Offset = offset;
  // The raw pointer stays valid while fItems holds the sequence.
  TPlaySequence* made = sequence.Get();
  AddItem(std::move(sequence));
  return made;
}

void TZylMusicPlayer::ReleaseItems() {
  // Each item leaves the list before its clean-up runs.
  while (!fItems.empty()) {
    // The item's last reference drops at the end of the iteration, after it has already left
    // fItems.
    TRef<TPlayItem> item = std::move(fItems.back());
    fItems.pop_back();
  }
}

void TZylMusicPlayer::RequestOpen(TZylChannel* channel) {
  // The container's shared reference keeps the channel alive while the message is queued.
  if (fLoader) fLoader->PostMessage(kMusicOpenChannel, MakeRef<TChannelContainer>(TRef<TZylChannel>::Share(channel)));
}

void TZylMusicPlayer::ReleaseChannel(TRef<TZylChannel> channel) {
  TRef<TChannelContainer> container = MakeRef<TChannelContainer>(std::move(channel));
  // A stopped loader refuses the post: the channel goes here and now.
  if (fLoader) fLoader->PostMessage(kMusicReleaseChannel, std::move(container));
}

void TZylMusicPlayer::SetPlaying(bool playing) {
  // A request that matches the current one is not posted again.
  if (PlayRequested.load() == playing) return;
  PlayRequested = playing;
  PostMessage(playing ? kMusicPlay : kMusicStop, nullptr);
}

void TZylMusicPlayer::SetTimeData(double time, double limit) {
  // A seek stops the clock, so the engine must ask for play again, and SetPlaying will post it.
  // MusicReady stays false until the next step recomputes it.
  if (time >= 0) PlayRequested = false;
  MusicReady = false;
  if (limit >= 0) LastLimitSent = limit;
  TRef<TTimeData> data = MakeRef<TTimeData>(time, limit);
  // A player whose thread does not run would never answer the send; its
  // state is the caller's alone then.
  if (Running())
    Queue()->SendEvent(kMusicSetTime, data.Get());
  else
    HandleTimeData(data.Get());
}

// The caller holds fClockLock. The result is the output's time when there is an output, else the
// injected tick or MillisecondTicks.
double TZylMusicPlayer::ClockLocked() {
  if (fOutput) return fOutput->GetTime();
  return static_cast<double>(fTick ? fTick() : MillisecondTicks());
}

void TZylMusicPlayer::PrepareOutputClock() {
  if (fOutput) fOutput->PrepareClock();
}

double TZylMusicPlayer::Clock() {
  PrepareOutputClock();
  TCriticalSectionGuard guard(fClockLock.Get());
  return ClockLocked();
}

double TZylMusicPlayer::GetTime() {
  TCriticalSectionGuard guard(fClockLock.Get());
  // For example, stopped at 3000 and switched to playing at clock 50000, the base becomes 47000,
  // and at clock 52000 the time reads 5000.
  const double t = fPlaying ? ClockLocked() - fClockBase : fClockBase;
  return std::min(t, fLimit);
}

double TZylMusicPlayer::Limit() {
  TCriticalSectionGuard guard(fClockLock.Get());
  return fLimit;
}

bool TZylMusicPlayer::Playing() {
  TCriticalSectionGuard guard(fClockLock.Get());
  return fPlaying;
}

float TZylMusicPlayer::GetVolume() {
  TCriticalSectionGuard guard(fClockLock.Get());
  return fOutput ? fOutput->Volume : 0.0f;
}

void TZylMusicPlayer::SetVolume(float volume) {
  TCriticalSectionGuard guard(fClockLock.Get());
  if (fOutput) fOutput->SetVolume(volume);
}

double TZylMusicPlayer::OutputClock() {
  PrepareOutputClock();
  TCriticalSectionGuard guard(fClockLock.Get());
  return fOutput ? fOutput->GetTime() : 0.0;
}

void TZylMusicPlayer::ShiftClock(double ms) {
  TCriticalSectionGuard guard(fClockLock.Get());
  // In both states the show time moves back by ms.
  if (fPlaying)
    fClockBase += ms;
  else
    fClockBase -= ms;
}

void TZylMusicPlayer::SwitchClock(bool playing) {
  PrepareOutputClock();
  TCriticalSectionGuard guard(fClockLock.Get());
  if (fPlaying == playing) return;
  // The same field turns from show time into offset and back, so the time
  // goes on where it stood.
  fClockBase = ClockLocked() - fClockBase;
  fPlaying = playing;
}

void TZylMusicPlayer::HandleMessage(uint32_t code, TRefObject* data) {
  switch (code) {
    case kMusicChannelOpened: {
      auto* container = dynamic_cast<TChannelContainer*>(data);
      if (!container || !container->Channel) return;
      TZylChannel* channel = container->Channel.Get();
      Log(u"Receive Channel: " + channel->FileName);
      const int32_t id = channel->ItemId.load();
      // A cancelled channel is ignored, and its reference goes when the message is done.
      if (id == TZylChannel::kCancelled) return;
      // When no item has the id (its item is already gone), nothing happens.
      for (const TRef<TPlayItem>& item : fItems)
        if (item->Id == id) {
          item->ChannelReady(channel);
          break;
        }
      return;
    }
    case kMusicPlay: SwitchClock(true); return;
    case kMusicStop: SwitchClock(false); return;
    case kMusicSetTime:
      if (auto* timeData = dynamic_cast<TTimeData*>(data)) HandleTimeData(timeData);
      return;
    default: return;
  }
}

void TZylMusicPlayer::HandleTimeData(const TTimeData* data) {
  Log(u"Set Time " + PlayerMsText(data->Time));
  if (data->Limit >= 0) {
    TCriticalSectionGuard guard(fClockLock.Get());
    fLimit = data->Limit;
  }
  // A negative time changes only the limit.
  if (data->Time >= 0) Seek(data->Time, true);
}

void TZylMusicPlayer::Seek(double time, bool stopItems) {
  {
    TCriticalSectionGuard guard(fClockLock.Get());
    // A seek always leaves the clock stopped, and only a later kMusicPlay runs it again.
    fPlaying = false;
    fClockBase = time;
  }
  if (stopItems) {
    // The loop works on a copy of the list, which holds every item for its duration. A non-forced
    // stop leaves free-running sequences playing.
    const std::vector<TRef<TPlayItem>> items = fItems;
    for (const TRef<TPlayItem>& item : items) item->Stop(false);
  }
  // The window from time to time + 5000 is scheduled here, and DoStep extends it from
  // ScheduledUntil.
  ScheduledUntil = time + kLookAheadMs;
  Schedule(true, time, time + kLookAheadMs);
}

void TZylMusicPlayer::DoStep() {
  Queue()->ProcessQueue();
  const double limit = Limit();
  double t = GetTime();
  // The time is held 1 ms short of the limit; a limit of 60000 caps t at 59999.
  if (t >= limit - 1) t = limit - 1;
  const bool playing = Playing();
  int64_t mark = MillisecondTicks();
  if (playing) {
    const double to = t + kLookAheadMs;
    // A clock held back by the limit must not schedule a stretch twice.
    if (to > ScheduledUntil) {
      // Only the new stretch is scheduled, and without initial nothing is looked back at.
      Schedule(false, ScheduledUntil, to);
      ScheduledUntil = to;
    }
    LogSlowPlayerStep(u"+++++++++++++++++++ Main Synch Time ", mark);
  }
  mark = MillisecondTicks();
  const std::vector<TRef<TPlayItem>> items = fItems;
  for (const TRef<TPlayItem>& item : items)
    if (!item->Stopped) item->Update(playing, t);
  LogSlowPlayerStep(u"+++++++++++++++++++ Total Synch Time ", mark);
  // Every channel started during this pass's updates begins here, together.
  fChannelOperator->StartAll();
  mark = MillisecondTicks();
  // Walking backwards keeps erase from shifting unvisited indices. Each item is moved out first,
  // so its clean-up runs after it has left the list.
  for (std::size_t i = fItems.size(); i-- > 0;)
    if (fItems[i]->Stopped) {
      TRef<TPlayItem> item = std::move(fItems[i]);
      fItems.erase(fItems.begin() + static_cast<std::ptrdiff_t>(i));
    }
  // While playing, the music always counts as ready; when paused, it is ready once every remaining
  // item has its channels loaded.
  MusicReady = playing || std::all_of(fItems.begin(), fItems.end(), [](const TRef<TPlayItem>& item) { return item->Ready; });
  LogSlowPlayerStep(u"+++++++++++++++++++ Total Free and Pack Time ", mark);
  SleepMs(kStepSleepMs);
}

// --- Scheduling ---

bool TZylMusicPlayer::Repeats() const {
  return fSource && fSource->RepeatMode == static_cast<uint8_t>(TRepeatMode::Repeat);
}

double TZylMusicPlayer::SlideStart(int32_t position) const {
  const int32_t count = fMusicSource->SlideCount();
  if (count <= 0 || position < 0) return 0;
  // For example, with 4 slides, show length 20000 and slide 1 starting at 5000, position 5 is
  // slide 1 of repetition 1, which starts at 25000.
  return fMusicSource->SlideInfo(position % count)->Timing.Start +
         static_cast<double>(position / count) * fMusicSource->ShowLength();
}

int32_t TZylMusicPlayer::SlideIndexAt(double time) const {
  const int32_t count = fMusicSource->SlideCount();
  if (count <= 0) return 0;
  // Without a length the repetitions all start at 0: stay in the first.
  const bool hasLength = fMusicSource->ShowLength() > 0;
  // The search starts at the current slide index, moves forward, then moves back.
  int32_t index = std::max(SlideIndex, 0);
  while ((hasLength || index + 1 < count) && index < INT32_MAX - 1 && SlideStart(index + 1) <= time) ++index;
  while (index > 0 && SlideStart(index) > time) --index;
  return index;
}

int32_t TZylMusicPlayer::SlideIndexNow() {
  const double t = GetTime();
  const int32_t count = fMusicSource->SlideCount();
  if (count <= 0) return 0;
  int32_t index = 0;
  while ((fMusicSource->ShowLength() > 0 || index + 1 < count) && SlideStart(index + 1) <= t) ++index;
  return index;
}

void TZylMusicPlayer::SeekToSlide(int32_t index) {
  // A negative index is clamped to the first slide.
  if (fMusicSource->SlideCount() > 0) SeekTo(SlideStart(std::max(index, 0)));
}

void TZylMusicPlayer::Schedule(bool initial, double from, double to) {
  if (!fMusicSource->Enabled) return;
  ScheduleSyncedMusic(initial, from, to);
  ScheduleSlideSounds(initial, from, to);
}

void TZylMusicPlayer::ScheduleSyncedMusic(bool initial, double from, double to) {
  if (!SyncMode || !fMusicSource->Tracks) return;
  const double length = fMusicSource->ShowLength();
  if (length <= 0) return;
  // One synchronised sequence per repetition of the show.
  auto k = static_cast<int64_t>(from / length) + (initial ? 0 : 1);
  const int64_t last = Repeats() ? static_cast<int64_t>(to / length) : 0;
  for (; k <= last; ++k) {
    const double repetitionStart = static_cast<double>(k) * length;
    // A seek inside a repetition starts the sequence at from, part-way into the tracks. With from
    // 70000 and length 60000, the offset is 10000.
    if (from >= repetitionStart)
      NewSequence(fMusicSource->Tracks.Get(), from, from - repetitionStart);
    else
      NewSequence(fMusicSource->Tracks.Get(), repetitionStart, 0);
  }
}

void TZylMusicPlayer::ScheduleSlideSounds(bool initial, double from, double to) {
  const int32_t count = fMusicSource->SlideCount();
  if (count <= 0) return;
  SlideIndex = SlideIndexAt(from);
  // A seek looks one show back: an earlier slide's sound may still sound.
  const int32_t first = initial ? std::max(0, SlideIndex - count) : SlideIndex + 1;
  int32_t last = SlideIndexAt(to);
  // Without Repeats, positions stop at the last slide.
  if (!Repeats()) last = std::min(last, count - 1);
  for (int32_t i = first; i <= last; ++i) {
    TSlideMusicInfo* info = fMusicSource->SlideInfo(i % count);
    double start = SlideStart(i);
    if (!info->SoundFile.empty()) {
      Log(u"New Comment begin " + info->SoundFile);
      double skip = 0;
      // For example, a slide starting at 20000 and a seek to 23000 give skip 3000, start 23000,
      // and a file offset 3000 further in.
      if (from > start) {
        skip = from - start;
        start = from;
      }
      // A sound that is already over at from is not scheduled.
      if (skip < info->SoundLength) {
        const double end = start + info->SoundLength - skip;
        Log(u"~~~~~~~~~~~~~~~~~~~~~~~New Comment params " + PlayerMsText(info->SoundOffset + skip) + u" " + PlayerMsText(end));
        TRef<TPlayComment> comment = MakeRef<TPlayComment>(this);
        comment->PauseWithShow = true;
        comment->Channel = comment->NewChannel(info->SoundFile, info->SoundOffset + skip, start, end);
        AddItem(std::move(comment));
      }
    }
    // Slide track sequences are made only for slides at or after the current one, never for the
    // slides looked back at.
    if (i >= SlideIndex && info->SlideTracks) NewSequence(info->SlideTracks.Get(), SlideStart(i), 0);
  }
}

}  // namespace tamrel
