// The music player's clock, seeks and schedule over written shows. Most
// tests step the player by hand on the test's thread (its loader thread
// runs), with a millisecond tick the test moves; the last ones run the
// player's own thread.
#include "engine/music/kxZylMusicPlayer2.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
#include <string_view>
#include <thread>

#include "core/files/linuxFolders.h"
#include "media/audio/kxMusicPlayer.h"
#include "media/ffmpeg/FFMpegDll2.h"
#include "project/files/kxZylFileAccessor2.h"
#include "tests/engine/music/MusicTestOutput.h"
#include "tests/engine/music/MusicTestShows.h"
#include "tests/core/WaitHelpers.h"

namespace tamrel {
namespace {

using musictests::AddSoundComment;
using musictests::Show;
using musictests::TDummyAudioOutput;
using musictests::ToneFile;
using musictests::WaitUntil;
using projectfiles::TProjectWriter;

std::atomic<int64_t> gMusicTick{100000};
int64_t MusicTestTick() { return gMusicTick.load(); }

// A player whose passes the test runs.
class TSteppedPlayer : public TZylMusicPlayer {
public:
  using TZylMusicPlayer::TZylMusicPlayer;
  void Step() { DoStep(); }
  // Steps until the condition holds, at most 400 passes.
  bool StepUntil(const std::function<bool()>& condition) {
    for (int i = 0; i < 400 && !condition(); ++i) Step();
    return condition();
  }
};

template <class T>
std::vector<T*> ItemsOf(const TZylMusicPlayer* player) {
  std::vector<T*> found;
  for (const TRef<TPlayItem>& item : player->Items())
    if (auto* typed = dynamic_cast<T*>(item.Get())) found.push_back(typed);
  return found;
}

bool AllReady(const TZylMusicPlayer* player) {
  for (const TRef<TPlayItem>& item : player->Items())
    if (!item->Ready) return false;
  return true;
}

class MusicPlayerTest : public ::testing::Test {
protected:
  // Two slides of 3000 ms, music of 4000 ms and a sound of 1000 ms on each
  // slide.
  static TProjectWriter MusicShow(const UString& music = u"music.wav", const UString& sound = u"sound.wav") {
    TProjectWriter writer = Show(2);
    writer.MusicTrack({{.FileName = music, .Duration = 4000}});
    AddSoundComment(writer.Document(), 1, sound, 1000);
    AddSoundComment(writer.Document(), 2, sound, 1000);
    return writer;
  }
  TRef<TSteppedPlayer> PlayerOf(const TProjectWriter& writer) {
    TRef<TZylSource> source = MakeRef<TZylSource>(DefaultAccessor(), writer.Document(), false);
    TRef<TSteppedPlayer> player = MakeRef<TSteppedPlayer>(source.Get(), false, TMusicTick::Of<&MusicTestTick>());
    player->Loader()->Start();
    return player;
  }
  static void Advance(int64_t ms) { gMusicTick += ms; }
};

TEST_F(MusicPlayerTest, WithoutOutputTheTickIsTheClockAndTheMusicGetsReady) {
  TProjectWriter writer = MusicShow();
  TRef<TSteppedPlayer> player = PlayerOf(writer);
  EXPECT_EQ(player->Output(), nullptr);
  EXPECT_EQ(player->GetVolume(), 0.0f);
  ASSERT_EQ(ItemsOf<TPlaySequence>(player.Get()).size(), 1u);
  // Both slides' sounds lie within the 5000 ms scheduled ahead.
  ASSERT_EQ(ItemsOf<TPlayComment>(player.Get()).size(), 2u);
  EXPECT_FALSE(player->MusicReady);
  ASSERT_TRUE(player->StepUntil([&] { return player->MusicReady.load(); }));
  EXPECT_TRUE(AllReady(player.Get()));
  for (TPlayComment* comment : ItemsOf<TPlayComment>(player.Get())) EXPECT_FALSE(comment->Channel->Audio);

  Advance(500);
  EXPECT_EQ(player->GetTime(), 0);
  player->SetPlaying(true);
  player->Step();
  Advance(700);
  EXPECT_EQ(player->GetTime(), 700);
  player->SetPlaying(false);
  player->Step();
  Advance(1000);
  EXPECT_EQ(player->GetTime(), 700);
  player->SetPlaying(true);
  player->Step();
  Advance(100);
  EXPECT_EQ(player->GetTime(), 800);
}

TEST_F(MusicPlayerTest, TheClockNeverPassesTheLimit) {
  const struct {
    const char16_t* Repeat;
    double Limit;
  } cases[] = {{u"stop", 6000}, {u"repeat", 7500}};
  for (const auto& c : cases) {
    TProjectWriter writer = MusicShow();
    writer.Option(u"opt_repeat", c.Repeat);
    TRef<TSteppedPlayer> player = PlayerOf(writer);
    player->SetTimeData(0, c.Limit);
    EXPECT_EQ(player->LastLimitSent.load(), c.Limit);
    EXPECT_EQ(player->Limit(), c.Limit);
    player->SetPlaying(true);
    for (int i = 0; i < 12; ++i) {
      player->Step();
      Advance(1000);
      EXPECT_LE(player->GetTime(), c.Limit);
    }
    EXPECT_EQ(player->GetTime(), c.Limit);
    player->SetLimit(20000);
    EXPECT_GT(player->GetTime(), c.Limit);
  }
}

// After a seek while playing the synchronised items stop; the free-running
// show music goes on; the clock stands at the seek until play is asked
// again, and slide 2's sound is scheduled from 500 ms into it.
TEST_F(MusicPlayerTest, ASeekWhilePlayingStopsSynchronisedItemsAndHoldsTheClock) {
  for (const bool syncMode : {false, true}) {
    SCOPED_TRACE(syncMode);
    TProjectWriter writer = MusicShow();
    writer.Option(u"opt_repeat", u"stop");
    if (syncMode) writer.Option(u"opt_syncmode", u"1");
    TRef<TSteppedPlayer> player = PlayerOf(writer);
    ASSERT_TRUE(player->StepUntil([&] { return player->MusicReady.load(); }));
    player->SetPlaying(true);
    player->Step();
    Advance(500);
    player->Step();
    TPlaySequence* music = player->CurrentSequence;
    ASSERT_TRUE(music);
    EXPECT_TRUE(music->Started);
    EXPECT_EQ(music->FreeRunning, !syncMode);
    TPlayComment* first = ItemsOf<TPlayComment>(player.Get()).front();

    player->SeekTo(3500);
    EXPECT_FALSE(player->PlayRequested);
    EXPECT_FALSE(player->MusicReady);
    EXPECT_TRUE(first->Stopped);
    EXPECT_EQ(music->Stopped, syncMode);
    Advance(800);
    EXPECT_EQ(player->GetTime(), 3500);
    player->Step();
    Advance(800);
    EXPECT_EQ(player->GetTime(), 3500);

    const std::vector<TPlayComment*> comments = ItemsOf<TPlayComment>(player.Get());
    ASSERT_EQ(comments.size(), 1u);
    EXPECT_EQ(comments[0]->Channel->StartTime, 3500);
    EXPECT_EQ(comments[0]->Channel->FileOffset, 500);
    EXPECT_EQ(comments[0]->Channel->EndTime.load(), 4000);
    const std::vector<TPlaySequence*> sequences = ItemsOf<TPlaySequence>(player.Get());
    if (!syncMode) {
      ASSERT_EQ(sequences.size(), 1u);
      EXPECT_EQ(sequences[0], music);
    } else {
      // The new synchronised music plays from the seek position.
      ASSERT_FALSE(sequences.empty());
      EXPECT_EQ(sequences.back()->StartTime, 3500);
      EXPECT_EQ(sequences.back()->Offset, 3500);
    }
    player->SetPlaying(true);
    player->Step();
    Advance(300);
    EXPECT_EQ(player->GetTime(), 3800);
  }
}

TEST_F(MusicPlayerTest, ASlideSoundWithNothingLeftAtTheSeekIsNotScheduled) {
  const struct {
    double Seek;
    bool Scheduled;
    int32_t Offset;
  } cases[] = {{0, true, 0}, {600, true, 600}, {999, true, 999}, {1000, false, 0}, {2500, false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Seek);
    TProjectWriter writer = Show(2);
    writer.Option(u"opt_repeat", u"stop");
    AddSoundComment(writer.Document(), 1, u"sound.wav", 1000);
    TRef<TSteppedPlayer> player = PlayerOf(writer);
    player->SeekTo(c.Seek);
    player->Step();
    const std::vector<TPlayComment*> comments = ItemsOf<TPlayComment>(player.Get());
    ASSERT_EQ(comments.size(), c.Scheduled ? 1u : 0u);
    if (c.Scheduled) {
      EXPECT_EQ(comments[0]->Channel->FileOffset, c.Offset);
      EXPECT_EQ(comments[0]->Channel->EndTime.load(), 1000);
    }
  }
}

// Two slides of 3000 ms: in sync mode each repetition of a repeating show
// gets its own music sequence, started at the repetition's start; a show
// that stops has only the first.
TEST_F(MusicPlayerTest, ARepeatingSyncModeShowGetsOneSequencePerRepetition) {
  const struct {
    const char16_t* Repeat;
    std::multiset<double> Starts;
  } cases[] = {{u"repeat", {0, 6000, 12000}}, {u"stop", {0}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.Repeat));
    TProjectWriter writer = MusicShow();
    writer.Option(u"opt_syncmode", u"1").Option(u"opt_repeat", c.Repeat);
    TRef<TSteppedPlayer> player = PlayerOf(writer);
    std::map<int32_t, double> scheduled;  // item id -> start of the sequences the schedule made
    auto collect = [&] {
      for (TPlaySequence* sequence : ItemsOf<TPlaySequence>(player.Get()))
        if (sequence->Id > 0) scheduled.emplace(sequence->Id, sequence->StartTime);
    };
    collect();
    player->SetPlaying(true);
    for (int i = 0; i < 13; ++i) {
      player->Step();
      collect();
      Advance(1000);
    }
    std::multiset<double> starts;
    for (const auto& [id, start] : scheduled) starts.insert(start);
    EXPECT_EQ(starts, c.Starts);
  }
}

TEST_F(MusicPlayerTest, TheShowMusicEndsWithItsTracks) {
  TProjectWriter writer = MusicShow();
  TRef<TSteppedPlayer> player = PlayerOf(writer);
  ASSERT_TRUE(player->StepUntil([&] { return player->MusicReady.load(); }));
  TPlaySequence* music = player->CurrentSequence;
  ASSERT_TRUE(music);
  ASSERT_EQ(music->Channels.size(), 1u);
  EXPECT_EQ(music->Channels[0]->EndTime.load(), 4000);
  player->SetPlaying(true);
  player->Step();
  EXPECT_TRUE(music->Channels[0]->Playing);
  Advance(4100);
  player->Step();
  EXPECT_EQ(player->CurrentSequence, nullptr);
  EXPECT_TRUE(ItemsOf<TPlaySequence>(player.Get()).empty());
}

// The sound of slide 1 comes again in the second pass of a repeating show
// only.
TEST_F(MusicPlayerTest, OnlyARepeatingShowSchedulesSoundsPastItsLastSlide) {
  for (const char16_t* repeat : {u"repeat", u"stop"}) {
    SCOPED_TRACE(Utf16ToUtf8(repeat));
    TProjectWriter writer = Show(2);
    writer.Option(u"opt_repeat", repeat);
    AddSoundComment(writer.Document(), 1, u"sound.wav", 1000);
    TRef<TSteppedPlayer> player = PlayerOf(writer);
    player->SeekTo(4000);
    player->Step();  // releases the items the seek stopped
    const std::vector<TPlayComment*> comments = ItemsOf<TPlayComment>(player.Get());
    if (repeat == std::u16string_view(u"stop")) {
      EXPECT_TRUE(comments.empty());
    } else {
      ASSERT_EQ(comments.size(), 1u);
      EXPECT_EQ(comments[0]->Channel->StartTime, 6000);
      EXPECT_EQ(comments[0]->Channel->FileOffset, 0);
    }
  }
}

TEST_F(MusicPlayerTest, ALoopingListWithoutLengthSchedulesNothing) {
  TProjectWriter writer = Show(1);
  TRef<TSteppedPlayer> player = PlayerOf(writer);
  TRef<TPlayList> tracks = MakeRef<TPlayList>(true);
  tracks->AddTrack(u"silent.wav", 0);
  TRef<TPlaySequence> sequence = MakeRef<TPlaySequence>(player.Get(), tracks.Get(), true, false);
  sequence->Advance(0);
  sequence->Update(true, 100);
  EXPECT_TRUE(sequence->Channels.empty());
  EXPECT_FALSE(sequence->Stopped);
  sequence->Stop(true);
}

TEST_F(MusicPlayerTest, AShuffledSequencePlaysAPrivateCopy) {
  TProjectWriter writer = Show(1);
  TRef<TSteppedPlayer> player = PlayerOf(writer);
  for (const bool loop : {true, false}) {
    TRef<TPlayList> tracks = MakeRef<TPlayList>(loop);
    tracks->AddTrack(u"a.wav", 1000);
    tracks->AddTrack(u"b.wav", 2000);
    TRef<TPlaySequence> sequence = MakeRef<TPlaySequence>(player.Get(), tracks.Get(), true, true);
    EXPECT_TRUE(sequence->OwnsTracks);
    EXPECT_NE(sequence->Tracks.Get(), tracks.Get());
    EXPECT_EQ(sequence->Tracks->Loop, loop);
    EXPECT_EQ(sequence->Tracks->Count(), loop ? 14 : 2);
    EXPECT_EQ(sequence->Tracks->Total, loop ? 21000 : 3000);
    sequence->Stop(true);
  }
}

TEST_F(MusicPlayerTest, TheQueriesWithoutCallersSeekBySlideAndShiftTheClock) {
  TProjectWriter writer = Show(2);
  TRef<TSteppedPlayer> player = PlayerOf(writer);
  EXPECT_EQ(player->OutputClock(), 0);
  player->SeekToSlide(3);  // slide 2 of the second pass
  EXPECT_EQ(player->GetTime(), 9000);
  EXPECT_EQ(player->SlideIndexNow(), 3);
  player->ShiftClock(500);
  EXPECT_EQ(player->GetTime(), 8500);
  EXPECT_EQ(player->SlideIndexNow(), 2);
  player->SetPlaying(true);
  player->Step();
  player->ShiftClock(500);
  EXPECT_EQ(player->GetTime(), 8000);
}

TEST_F(MusicPlayerTest, OnTheDummyDriverChannelsDueInOnePassStartTogether) {
  TDummyAudioOutput device;
  TProjectWriter writer = MusicShow(ToneFile(2), ToneFile(1));
  TRef<TSteppedPlayer> player = PlayerOf(writer);
  ASSERT_TRUE(player->Output());
  EXPECT_EQ(player->GetVolume(), 1.0f);
  player->SetVolume(0.5f);
  EXPECT_EQ(player->GetVolume(), 0.5f);
  ASSERT_TRUE(player->StepUntil([&] { return player->MusicReady.load(); }));
  TPlaySequence* music = player->CurrentSequence;
  ASSERT_TRUE(music);
  ASSERT_EQ(music->Channels.size(), 1u);
  TZylChannel* musicChannel = music->Channels[0].Get();
  TZylChannel* soundChannel = ItemsOf<TPlayComment>(player.Get()).front()->Channel.Get();
  ASSERT_TRUE(musicChannel->Audio);
  ASSERT_TRUE(soundChannel->Audio);
  // Each ends with its composition: the comment's of 1000 ms, the music's
  // of 4000 ms.
  EXPECT_NEAR(soundChannel->EndTime.load(), 1000, 1);
  EXPECT_NEAR(musicChannel->EndTime.load(), 4000, 1);
  EXPECT_FALSE(musicChannel->Audio->IsPlaying());

  player->SetPlaying(true);
  player->Step();
  EXPECT_TRUE(musicChannel->Audio->IsPlaying());
  EXPECT_TRUE(soundChannel->Audio->IsPlaying());
  EXPECT_EQ(player->ChannelOperator()->Count(), 0);
  // Paused, the slide's sound stops with the show.
  player->SetPlaying(false);
  player->Step();
  EXPECT_FALSE(soundChannel->Audio->IsPlaying());
  EXPECT_TRUE(soundChannel->Stopped);
}

// --- The player's own thread ---

TEST(MusicPlayerThreadTest, TheClockRunsSeeksAndStopsAtTheLimit) {
  TProjectWriter writer = Show(2);
  AddSoundComment(writer.Document(), 1, u"sound.wav", 1000);
  TRef<TZylSource> source = MakeRef<TZylSource>(DefaultAccessor(), writer.Document(), false);
  TRef<TZylMusicPlayer> player = MakeRef<TZylMusicPlayer>(source.Get(), false);
  ASSERT_TRUE(player->Start());
  player->SetPlaying(false);
  player->SetTimeData(0, 5000);
  EXPECT_TRUE(WaitUntil([&] { return player->MusicReady.load(); }));
  player->SetPlaying(true);
  EXPECT_TRUE(WaitUntil([&] { return player->GetTime() > 50; }));
  player->SeekTo(4950);
  EXPECT_EQ(player->GetTime(), 4950);
  player->SetPlaying(true);
  EXPECT_TRUE(WaitUntil([&] { return player->GetTime() == 5000; }));
  SleepMs(30);
  EXPECT_EQ(player->GetTime(), 5000);
  player->Stop();
  EXPECT_FALSE(player->Running());
  EXPECT_TRUE(player->Items().empty());
}

// An output whose clock device opens only when the test lets it, as a
// sound device may take long to open (a busy sound server, the sound
// library's device search). Reading the clock opens it when nobody did.
class TSlowClockOutput : public TMusicPlayer {
public:
  bool HasOutput() override { return true; }
  void PrepareClock() override {
    if (Opened.load()) return;
    Opening = true;
    while (!Release.load()) SleepMs(1);
    Opened = true;
  }
  double GetTime() override {
    PrepareClock();
    return static_cast<double>(MillisecondTicks());
  }
  TRef<TChannel> CreateChannel(const UString&, int32_t) override { return nullptr; }

  std::atomic<bool> Opening{false};
  std::atomic<bool> Release{false};
  std::atomic<bool> Opened{false};
};

TSlowClockOutput* gSlowOutput = nullptr;
TRef<TMusicPlayer> SlowClockOutput() { return TRef<TMusicPlayer>::Share(gSlowOutput); }

// The engine asks for the time and the volume on the main thread while the
// player's thread reads its clock for the first time: those answers must not
// wait for the clock's device to open.
TEST(MusicPlayerThreadTest, TheShowsQueriesDoNotWaitForTheClockDeviceToOpen) {
  TRef<TSlowClockOutput> output = MakeRef<TSlowClockOutput>();
  gSlowOutput = output.Get();
  const TMusicPlayerFactory savedFactory = std::exchange(MusicPlayerFactory, TMusicPlayerFactory::Of<&SlowClockOutput>());
  TProjectWriter writer = Show(2);
  TRef<TZylSource> source = MakeRef<TZylSource>(DefaultAccessor(), writer.Document(), false);
  TRef<TZylMusicPlayer> player = MakeRef<TZylMusicPlayer>(source.Get(), false);
  ASSERT_TRUE(player->Start());
  const bool opening = testing::WaitUntil([&] { return output->Opening.load(); });
  std::atomic<bool> answered{false};
  std::thread engine([&] {
    player->SetVolume(0.5f);
    EXPECT_EQ(player->GetVolume(), 0.5f);
    EXPECT_FALSE(player->Playing());
    EXPECT_EQ(player->GetTime(), 0);
    answered = true;
  });
  const bool answeredWhileOpening = opening && testing::WaitUntil([&] { return answered.load(); });
  output->Release = true;
  engine.join();
  EXPECT_TRUE(opening) << "the player's thread never read its clock";
  EXPECT_TRUE(answeredWhileOpening) << "the queries waited for the device";
  // Opened, the clock runs.
  player->SetTimeData(0, 5000);
  player->SetPlaying(true);
  EXPECT_TRUE(testing::WaitUntil([&] { return player->GetTime() > 0; }));
  player->Stop();
  MusicPlayerFactory = savedFactory;
  gSlowOutput = nullptr;
}

}  // namespace
}  // namespace tamrel
