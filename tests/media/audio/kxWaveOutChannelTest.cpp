/*
 * Drives TWaveOutChannel against a fake wave output and a fake tick, and once against the real SDL
 * output on SDL's dummy driver. Because the channel fills and starts its buffer on its own worker
 * thread, the tests observe it through the fake buffer's queued bytes, its Starts and Pauses
 * counters and its gains, polling with WaitUntil. Played time comes from the buffer's position
 * reports, extrapolated with the tick between reports. Every channel made through the fixture is
 * kept so TearDown can stop it and join its thread before the output forgets its buffers.
 */
#include "media/audio/kxWaveOutChannel.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/sound/SDLAudioDevice.h"
#include "platform/sound/sdlWaveOut.h"
#include "tests/media/audio/AudioTestSources.h"
#include "tests/media/audio/FakeWaveOut.h"

namespace tamrel {
namespace {

// Half a second of CD-format audio in bytes: 176400 bytes per second divided by two.
constexpr int64_t kHalfSecond = 88200;

class WaveOutChannelTest : public ::testing::Test {
protected:
  // A fixed tick at the start makes PlayedMs extrapolation repeatable; the tests then move the
  // tick by hand.
  void SetUp() override { gFakeTick.store(10000); }
  // Channels are stopped and their threads joined first, and only then does the output forget its
  // buffers.
  void TearDown() override {
    for (const TRef<TWaveOutChannel>& channel : fChannels) {
      TWaveOutChannel::Stop(channel.Get(), 1);
      channel->WaitForThread();
    }
    fChannels.clear();
    fOutput->Forget();
  }

  TRef<TWaveOutChannel> Channel(TRef<TAudioSource> source, TWaveOut* output) {
    // The fake tick is bound here, so PlayedMs follows gFakeTick; the channel is kept for
    // TearDown.
    TRef<TWaveOutChannel> channel =
        TWaveOutChannel::Create(output, kCdFormat, std::move(source), TTickSource::Of<&FakeTick>());
    fChannels.push_back(channel);
    return channel;
  }
  TRef<TWaveOutChannel> HalfSecond() {
    return Channel(MakeRef<TNumberedSource>(kCdFormat, kHalfSecond, 4096, true), fOutput.Get());
  }

  TRef<TFakeWaveOut> fOutput = MakeRef<TFakeWaveOut>();
  std::vector<TRef<TWaveOutChannel>> fChannels;
};

TEST_F(WaveOutChannelTest, ASourcePlaysThenSilenceWhileThePlayedTimeGrows) {
  TRef<TWaveOutChannel> channel = HalfSecond();
  ASSERT_TRUE(channel->Started());
  // 352800 bytes is two seconds at 176400 bytes per second.
  EXPECT_EQ(channel->BufferSize(), 352800);
  channel->WaitReady();
  TFakeWaveBuf* buffer = fOutput->Last();
  // The pre-fill: two seconds, the source's half second first.
  std::vector<uint8_t> queued = buffer->QueuedCopy();
  ASSERT_EQ(queued.size(), 352800u);
  // Pre-filling does not start the buffer: Starts stays 0 until SetPlaying(true).
  EXPECT_EQ(buffer->Starts.load(), 0);
  EXPECT_EQ(channel->PlayedMs(), 0);

  channel->SetPlaying(true);
  // Once the fake reports one second played, the worker queues one more second, so the queue grows
  // to 352800 + 176400 bytes.
  buffer->Position.store(176400);  // one second played
  ASSERT_TRUE(WaitUntil([&] { return buffer->QueuedCopy().size() == 352800u + 176400u; }));
  ASSERT_TRUE(WaitUntil([&] { return channel->PlayedMs() == 1000; }));
  EXPECT_EQ(buffer->Starts.load(), 1);
  // 40 ms of tick after a report of 1000 ms gives 1040.
  gFakeTick.fetch_add(40);  // extrapolated between reports
  EXPECT_EQ(channel->PlayedMs(), 1040);

  queued = buffer->QueuedCopy();
  bool same = true;
  // The first half second must match the source pattern byte for byte, and everything queued after
  // it must be zero.
  for (int64_t i = 0; i < kHalfSecond; ++i) same = same && queued[i] == PatternByte(i);
  EXPECT_TRUE(same);
  bool silent = true;
  for (std::size_t i = kHalfSecond; i < queued.size(); ++i) silent = silent && queued[i] == 0;
  EXPECT_TRUE(silent);

  // Stopped, the report is no longer valid: the played time stays.
  TWaveOutChannel::Stop(channel.Get(), 30);
  channel->WaitForThread();
  // After Stop the position report no longer counts, so moving the tick by 500 ms leaves the
  // played time where it was.
  const int32_t stopped = channel->PlayedMs();
  gFakeTick.fetch_add(500);
  EXPECT_EQ(channel->PlayedMs(), stopped);
  EXPECT_GE(buffer->Pauses.load(), 1);
}

TEST_F(WaveOutChannelTest, VolumesReachTheBufferWithAFloorAndUnchangedPlayingDoesNotWake) {
  TRef<TWaveOutChannel> channel = HalfSecond();
  // A volume of 0 reaches the buffer as kVolumeFloor, checked once the first gain arrives.
  channel->SetVolume(0);
  channel->WaitReady();
  TFakeWaveBuf* buffer = fOutput->Last();
  // WakeCount rises only when the playing state actually changes: false to false and true to true
  // leave it as it is.
  const int32_t wakes = channel->WakeCount();
  channel->SetPlaying(false);  // unchanged
  EXPECT_EQ(channel->WakeCount(), wakes);
  channel->SetPlaying(true);
  EXPECT_EQ(channel->WakeCount(), wakes + 1);
  channel->SetPlaying(true);
  EXPECT_EQ(channel->WakeCount(), wakes + 1);
  ASSERT_TRUE(WaitUntil([&] { return !buffer->GainsCopy().empty(); }));
  EXPECT_EQ(buffer->GainsCopy().front(), TWaveOutChannel::kVolumeFloor);
  channel->SetVolume(0.25f);
  ASSERT_TRUE(WaitUntil([&] { return buffer->GetVolume() == 0.25f; }));
  // Paused and played again: the worker waits, then starts once more.
  channel->SetPlaying(false);
  // The second pause and the second start prove that the worker waited while paused and then
  // started the buffer again.
  ASSERT_TRUE(WaitUntil([&] { return buffer->Pauses.load() == 2; }));
  channel->SetPlaying(true);
  ASSERT_TRUE(WaitUntil([&] { return buffer->Starts.load() == 2; }));
}

TEST_F(WaveOutChannelTest, WithoutAnOutputOrABufferNothingPlays) {
  // Both a null output and an output that refuses buffers give a channel that never starts:
  // WaitReady returns at once, and PlayedMs stays 0 while the tick moves.
  fOutput->RefuseBuffers = true;
  for (TWaveOut* output : {static_cast<TWaveOut*>(nullptr), static_cast<TWaveOut*>(fOutput.Get())}) {
    TRef<TWaveOutChannel> channel =
        Channel(MakeRef<TNumberedSource>(kCdFormat, kHalfSecond, 4096, true), output);
    EXPECT_FALSE(channel->Started());
    channel->WaitReady();  // returns at once
    channel->SetPlaying(true);
    gFakeTick.fetch_add(100);
    EXPECT_EQ(channel->PlayedMs(), 0);
  }
  // The refusing output ends up holding no buffer.
  EXPECT_EQ(fOutput->BufferCount(), 0);
}

// The real SDL output on SDL's dummy driver.
TEST(WaveOutChannelOnSDLTest, ASourcePlaysOnTheDummyDriver) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  // With the seam cleared, TSDLWaveOut uses the real SDL device; the previous seam is restored at
  // the end.
  TRef<TAudioDeviceSeam> previous = SetAudioDeviceSeam(nullptr);
  {
    // The inner scope releases the output and the channel before the seam is put back.
    TRef<TSDLWaveOut> output = MakeRef<TSDLWaveOut>();
    TAudioFormat format;
    // The format is taken from the output, while the source stays in CD format.
    output->GetFormat(format);
    TRef<TWaveOutChannel> channel =
        TWaveOutChannel::Create(output.Get(), format, MakeRef<TNumberedSource>(kCdFormat, kHalfSecond, 4096, true));
    ASSERT_TRUE(channel->Started());
    channel->WaitReady();
    channel->SetPlaying(true);
    int32_t first = 0;
    // The first wait proves that played time appears at all, and the second that it keeps
    // advancing beyond 50 ms more.
    EXPECT_TRUE(WaitUntil([&] { return (first = channel->PlayedMs()) > 0; }));
    EXPECT_TRUE(WaitUntil([&] { return channel->PlayedMs() > first + 50; }));
    TWaveOutChannel::Stop(channel.Get(), 30);
    channel->WaitForThread();
  }
  SetAudioDeviceSeam(previous);
}

}  // namespace
}  // namespace tamrel
