#include "media/audio/kxAudioPlayer.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/audio/kxWaveOut.h"
#include "media/audio/kxCompositeClasses.h"
#include "tests/media/audio/CompositeTestFiles.h"
#include "tests/core/WaitHelpers.h"
#include "tests/media/audio/FakeWaveOut.h"

namespace tamrel {
namespace {

int64_t MsBytes(int32_t ms) { return int64_t{ms} * 176400 / 1000; }

class AudioPlayerTest : public ::testing::Test {
protected:
  void SetUp() override {
    fPrevious = GetWaveOut();
    SetWaveOut(fOutput);
    gFakeTick.store(50000);
  }
  void TearDown() override {
    fPlayer.Reset();
    SetWaveOut(fPrevious);
    fOutput->Forget();
  }

  void MakePlayer() { fPlayer = MakeRef<TAudioPlayer>(0, TTickSource::Of<&FakeTick>()); }
  // Moves the tick to start + t and lets the clock channel report the
  // played time.
  void At(uint32_t t, int32_t playedMs) {
    gFakeTick.store(50000 + t);
    if (TWaveOutChannel* clock = fPlayer->ClockChannel()) {
      ClockBuffer()->Position.store(MsBytes(playedMs));
      ASSERT_TRUE(WaitUntil([&] { return clock->PlayedMs() == playedMs; }));
    }
  }
  TFakeWaveBuf* ClockBuffer() { return fOutput->Last(); }
  TRef<TAudioChannel> Channel(const UString& file, int32_t startMs) {
    TRef<TChannel> channel = fPlayer->CreateChannel(file, startMs);
    return TRef<TAudioChannel>::Share(static_cast<TAudioChannel*>(channel.Get()));
  }
  // Lets the channel's buffer report ms played.
  void Played(TAudioChannel* channel, int32_t ms) {
    fOutput->Last()->Position.store(MsBytes(ms));
    ASSERT_TRUE(WaitUntil([&] { return channel->Output()->PlayedMs() == ms; }));
  }

  TRef<TWaveOut> fPrevious;
  TRef<TFakeWaveOut> fOutput = MakeRef<TFakeWaveOut>();
  TRef<TAudioPlayer> fPlayer;
  TTestWavFolder fFiles{"audio-player-test"};
  UString fSong = fFiles.Constant("song.wav", 3, 500);
  UString fShort = fFiles.Constant("short.wav", 0.5, 500);
};

TEST_F(AudioPlayerTest, TheClockIsTheTickForTwoSecondsThenFollowsTheSilentChannel) {
  MakePlayer();
  EXPECT_EQ(fPlayer->GetTime(), 0);
  ASSERT_TRUE(fPlayer->ClockChannel());
  EXPECT_TRUE(fPlayer->ClockChannel()->IsPlaying());
  At(1500, 0);
  EXPECT_EQ(fPlayer->GetTime(), 1500);
  At(2000, 0);
  EXPECT_EQ(fPlayer->GetTime(), 2000);
  At(2500, 2400);  // synchronised: played time is 100 ms behind
  EXPECT_EQ(fPlayer->GetTime(), 2500);
  At(2600, 2400);  // 100 ms apart: the offset moves 1 ms towards the played time
  EXPECT_EQ(fPlayer->GetTime(), 2600);
  At(2700, 2400);
  EXPECT_EQ(fPlayer->GetTime(), 2699);
  // Readings at a standing tick lower the offset, but never the clock.
  EXPECT_EQ(fPlayer->GetTime(), 2699);
  EXPECT_EQ(fPlayer->GetTime(), 2699);
  // After a gap of more than a second it synchronises at once: the next
  // reading, with the played time in step, does not drift.
  At(6000, 2400);
  const double afterGap = fPlayer->GetTime();
  EXPECT_EQ(afterGap, 6000 - 4);
  At(6100, 2500);
  EXPECT_EQ(fPlayer->GetTime(), afterGap + 100);
}

// Two threads prepare the clock at once while its device is slow to open:
// the clock starts once, and both return with it running.
TEST_F(AudioPlayerTest, TheClockStartsOnceWhateverThreadsPrepareItAtOnce) {
  MakePlayer();
  fOutput->Hold();
  std::thread first([&] { fPlayer->PrepareClock(); });
  ASSERT_TRUE(testing::WaitUntil([&] { return fOutput->Openings() == 1; }));
  std::thread second([&] { fPlayer->PrepareClock(); });
  // A second start would ask for a second device meanwhile.
  testing::GiveOtherThreadsTime();
  EXPECT_EQ(fOutput->Openings(), 1);
  fOutput->Release();
  first.join();
  second.join();
  EXPECT_EQ(fOutput->BufferCount(), 1);
  ASSERT_TRUE(fPlayer->ClockChannel());
  EXPECT_TRUE(fPlayer->ClockChannel()->IsPlaying());
  fPlayer->PrepareClock();
  EXPECT_EQ(fOutput->BufferCount(), 1);
}

TEST_F(AudioPlayerTest, WithoutAnOutputThereAreNoChannelsAndTheClockIsTheTick) {
  SetWaveOut(nullptr);
  MakePlayer();
  EXPECT_FALSE(fPlayer->HasOutput());
  EXPECT_FALSE(fPlayer->CreateChannel(fSong, 0));
  EXPECT_EQ(fPlayer->GetTime(), 50000);
  gFakeTick.store(50123);
  EXPECT_EQ(fPlayer->GetTime(), 50123);
  EXPECT_FALSE(fPlayer->ClockChannel());
}

TEST_F(AudioPlayerTest, TheMasterVolumeScalesEveryChannel) {
  MakePlayer();
  TRef<TAudioChannel> channel = Channel(fSong, 0);
  ASSERT_TRUE(channel);
  EXPECT_EQ(fPlayer->ChannelCount(), 1);
  channel->SetVolume(0.8f);
  fPlayer->SetVolume(0.5f);
  EXPECT_FLOAT_EQ(channel->Output()->GetVolume(), 0.4f);
  channel.Reset();
  EXPECT_EQ(fPlayer->ChannelCount(), 0);
}

TEST_F(AudioPlayerTest, SeekingKeepsPausedOrPlayingAndPauseAtTheEndKeepsTheEnd) {
  MakePlayer();
  TRef<TAudioChannel> channel = Channel(fSong, 500);
  EXPECT_EQ(channel->Duration(), 3000);  // the file's: positions are in the file
  EXPECT_FALSE(channel->IsPlaying());
  EXPECT_EQ(channel->GetPosition(), 500);

  EXPECT_TRUE(channel->SetPosition(1000));
  EXPECT_FALSE(channel->IsPlaying());
  EXPECT_EQ(channel->GetPosition(), 1000);
  EXPECT_TRUE(channel->Play());
  EXPECT_FALSE(channel->Play());  // already playing
  EXPECT_TRUE(channel->SetPosition(2000));
  EXPECT_TRUE(channel->IsPlaying());
  Played(channel.Get(), 300);
  EXPECT_EQ(channel->GetPosition(), 2300);

  // Paused inside: a new paused output at the position.
  EXPECT_TRUE(channel->Pause(30));
  EXPECT_FALSE(channel->IsPlaying());
  EXPECT_TRUE(channel->Output());
  EXPECT_EQ(channel->GetPosition(), 2300);
  EXPECT_FALSE(channel->Pause(30));

  // Paused past the end: no output, the end kept.
  TRef<TAudioChannel> shortOne = Channel(fShort, 0);
  EXPECT_EQ(shortOne->Duration(), 500);
  shortOne->Play();
  Played(shortOne.Get(), 600);
  EXPECT_TRUE(shortOne->Pause(30));
  EXPECT_FALSE(shortOne->Output());
  EXPECT_EQ(shortOne->GetPosition(), 600);
  EXPECT_FALSE(shortOne->Play());
}

TEST_F(AudioPlayerTest, WhatCannotBeOpenedGivesAChannelThatNeverPlays) {
  MakePlayer();
  TRef<TCompositeParams> composition = MakeRef<TCompositeParams>();
  composition->AddItem(fSong, 0)->Duration = 3000;
  composition->Duration = 10000;
  const UString text = composition->ToText();
  EXPECT_TRUE(fPlayer->OpenSource(text, 9000));
  EXPECT_FALSE(fPlayer->OpenSource(text, 12000));
  for (const UString& name : {text, fFiles.PathOf("missing.wav")}) {
    TRef<TAudioChannel> channel = Channel(name, 12000);
    ASSERT_TRUE(channel);
    EXPECT_FALSE(channel->Output());
    EXPECT_EQ(channel->Duration(), 0);
    EXPECT_FALSE(channel->Play());
    EXPECT_EQ(channel->GetPosition(), 12000);
  }
  // A name read from disk opens the file after its prefix.
  EXPECT_TRUE(fPlayer->OpenSource(u"LoadFromDisk:" + fSong, 0));
}

TEST_F(AudioPlayerTest, TheFactoryMakesAPlayerAtTheOutputsRate) {
  ASSERT_TRUE(MusicPlayerFactory);
  TRef<TMusicPlayer> player = MusicPlayerFactory();
  ASSERT_TRUE(player);
  EXPECT_TRUE(player->HasOutput());
  EXPECT_EQ(static_cast<TAudioPlayer*>(player.Get())->Format().SampleRate, 44100);
}

}  // namespace
}  // namespace tamrel
