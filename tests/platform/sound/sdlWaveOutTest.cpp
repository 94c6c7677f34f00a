/*
 * Tests the SDL wave output against a hand-driven device seam that replaces SDL, so each test
 * decides when a device's callback runs and how many bytes it pulls. A test makes a buffer through
 * the output and gives it a fill callback: either a fixed list of blocks or endless silence. It
 * then fills the buffer's ring, starts it, plays bytes from the device, and checks what came out
 * and how the position moved. The fixture installs the seam and forgets the chosen playback rate
 * before and after each test, because that rate is otherwise kept for the process. A second
 * fixture runs the real SDL path on the dummy driver.
 */
#include "platform/sound/sdlWaveOut.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <vector>

#include "platform/sound/SDLAudioDevice.h"
#include "tests/core/ManualClock.h"
#include "tests/core/WaitHelpers.h"

namespace tamrel {
namespace {

using testing::ElapsedMs;
using testing::GiveOtherThreadsTime;
using testing::WaitUntil;

// Devices driven by hand: a device plays (calls its callback) only when the
// test pulls bytes from it and it is not paused, as a real one would.
class TManualAudioDevices : public TAudioDeviceSeam {
public:
  // One opened device: the spec it was opened with, which carries the callback and its user data,
  // plus its paused and closed states. A new device starts paused.
  struct TDevice {
    TAudioDeviceSpec Spec;
    bool Paused = true;
    bool Closed = false;
  };
  // A device handle is its 1-based position in this list. Entries are never removed, so a closed
  // device keeps its handle and its spec.
  std::vector<TDevice> Devices;
  // When set, Open answers handle 0 and adds no device.
  bool FailOpen = false;
  // When set, QuerySampleRate still writes Rate but reports failure.
  bool QueryFails = false;
  int32_t Rate = 44100;

  uint32_t Open(const TAudioDeviceSpec& spec) override {
    if (FailOpen) return 0;
    // The handle is the list size after the push, so the first device is 1 and maps back through
    // device - 1.
    Devices.push_back({spec});
    return static_cast<uint32_t>(Devices.size());
  }
  void Pause(uint32_t device, bool paused) override { Devices.at(device - 1).Paused = paused; }
  void Close(uint32_t device) override { Devices.at(device - 1).Closed = true; }
  bool QuerySampleRate(int32_t& rate) override {
    rate = Rate;
    return !QueryFails;
  }
  std::string ErrorText() override { return "no device"; }

  // Plays count bytes in callbacks of the device's period; answers them.
  std::vector<uint8_t> Play(uint32_t device, int32_t count) {
    TDevice& entry = Devices.at(device - 1);
    std::vector<uint8_t> played;
    // A paused or closed device plays nothing: the callback is not run and the vector comes back
    // empty.
    if (entry.Paused || entry.Closed) return played;
    // Bytes per callback: frames times channels times bytes per sample. For example, 1024 frames
    // of stereo 16-bit would give 1024 * 2 * 16 / 8 = 4096.
    const int32_t period = entry.Spec.Frames * entry.Spec.Channels * entry.Spec.BitsPerSample / 8;
    while (count > 0) {
      // The last callback is shorter than a period when count is not a multiple of it.
      const int32_t length = std::min(period, count);
      // Pre-filled, so that bytes the callback leaves unwritten show up as neither data nor
      // silence.
      std::vector<uint8_t> chunk(static_cast<std::size_t>(length), 0xEE);
      entry.Spec.Callback(entry.Spec.UserData, chunk.data(), length);
      played.insert(played.end(), chunk.begin(), chunk.end());
      count -= length;
    }
    return played;
  }
};

// Signed, interleaved, 16-bit stereo at the given rate. Tests pass 0 to reach the output's default
// rate.
TAudioFormat Stereo16(int32_t rate = 44100) {
  TAudioFormat format;
  format.SampleRate = rate;
  format.BitsPerSample = 16;
  format.SampleFlags = kSampleSigned;
  format.Channels = 2;
  format.ChannelSet = kChannelSetStereo;
  return format;
}

// A producer that hands out a fixed list of byte blocks, one per fill.
struct TBlocks {
  std::vector<std::vector<uint8_t>> Pending;
  // Each call hands out the front block only. It copies at most count bytes and at most highIndex
  // + 1, and drops the rest of a longer block. With nothing pending it answers 0, which the
  // buffer's Fill reports as false.
  int32_t Deliver(uint8_t* buffer, int32_t highIndex, int32_t count) {
    if (Pending.empty()) return 0;
    std::vector<uint8_t> block = std::move(Pending.front());
    Pending.erase(Pending.begin());
    const int32_t n = std::min({static_cast<int32_t>(block.size()), count, highIndex + 1});
    std::memcpy(buffer, block.data(), static_cast<std::size_t>(n));
    return n;
  }
};

// Endless silence, as a channel past the end of its source gives.
int32_t Silence(uint8_t* buffer, int32_t, int32_t count) {
  std::memset(buffer, 0, static_cast<std::size_t>(count));
  return count;
}

class WaveOutTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Installs the manual devices as the seam and keeps the previous seam for TearDown. Forgetting
    // the rate makes the next query reach this seam.
    fPrevious = SetAudioDeviceSeam(fDevices);
    ForgetPlaybackSampleRate();
  }
  void TearDown() override {
    SetAudioDeviceSeam(fPrevious);
    ForgetPlaybackSampleRate();
  }

  // Asks for 352800 bytes of ring: two seconds at 44100 Hz of stereo 16-bit, which is 176400 bytes
  // each. The result is shared as the SDL type so tests can reach its queue and device.
  TRef<TSDLWaveOutBuf> NewBuffer(const TAudioFormat& format = Stereo16()) {
    TRef<TWaveOutBuf> buffer = fOutput->CreateBuffer(format, 352800);
    return TRef<TSDLWaveOutBuf>::Share(static_cast<TSDLWaveOutBuf*>(buffer.Get()));
  }
  uint32_t DeviceOf(const TRef<TSDLWaveOutBuf>& buffer) { return buffer->Queue()->Device(); }

  TRef<TManualAudioDevices> fDevices = MakeRef<TManualAudioDevices>();
  TRef<TAudioDeviceSeam> fPrevious;
  TRef<TSDLWaveOut> fOutput = MakeRef<TSDLWaveOut>();
};

// Only multiples of 48000 at or above 48000 choose 48000. Everything else chooses 44100, including
// 88200, 0 and negatives.
TEST(PlaybackRate, MultiplesOf48000FromItUpGive48000EverythingElse44100) {
  const struct {
    int32_t System, Chosen;
  } cases[] = {{96000, 48000}, {48000, 48000}, {192000, 48000}, {44100, 44100},
               {88200, 44100}, {32000, 44100}, {0, 44100},      {-48000, 44100}};
  for (const auto& entry : cases) EXPECT_EQ(ChoosePlaybackSampleRate(entry.System), entry.Chosen) << entry.System;
}

// The first GetFormat queries the device once, prints the system rate and the rate chosen from it,
// and builds stereo 16-bit at that rate.
TEST_F(WaveOutTest, TheFormatUsesTheRateChosenOnceFromTheDevice) {
  fDevices->Rate = 96000;
  ::testing::internal::CaptureStdout();
  TAudioFormat format;
  fOutput->GetFormat(format);
  const std::string lines = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(format.SampleRate, 48000);
  EXPECT_EQ(format.BitsPerSample, 16);
  EXPECT_EQ(format.Channels, 2);
  EXPECT_EQ(lines, "System SampleRate 96000\nSystem Sample Rate 96000\nTamrel Sample Rate 48000\n");

  fDevices->Rate = 44100;  // kept for the process
  fOutput->GetFormat(format);
  // Still 48000, because the rate is not queried again until ForgetPlaybackSampleRate.
  EXPECT_EQ(format.SampleRate, 48000);

  ForgetPlaybackSampleRate();
  fDevices->QueryFails = true;
  ::testing::internal::CaptureStdout();
  // A failed query prints a system rate of 0 and falls back to 44100.
  EXPECT_EQ(PlaybackSampleRate(), 44100);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "System Sample Rate 0\nTamrel Sample Rate 44100\n");
}

TEST_F(WaveOutTest, GainIsClampedAndSetOnlyWhenItChanges) {
  TRef<TSDLWaveOutBuf> buffer = NewBuffer();
  ASSERT_TRUE(buffer);
  EXPECT_EQ(buffer->GetVolume(), 1.0f);
  // Below 0 clamps to 0, and above 1 clamps to 1.
  buffer->SetVolume(-0.5f);
  EXPECT_EQ(buffer->GetVolume(), 0.0f);
  buffer->SetVolume(2.0f);
  EXPECT_EQ(buffer->GetVolume(), 1.0f);
  // Two changes so far: 1 to 0, then 0 to 1.
  EXPECT_EQ(buffer->GainChanges(), 2);
  buffer->SetVolume(0.5f);
  buffer->SetVolume(0.5f);
  // Setting 0.5 a second time leaves the value unchanged, so no third change is counted.
  EXPECT_EQ(buffer->GainChanges(), 3);
}

// Half gain, rounding halves to even: 1001 gives 500.5, which becomes 500; -1001 gives -500; 32767
// gives 16383.5, which becomes 16384; -32768 gives -16384 exactly.
TEST_F(WaveOutTest, TheGainScalesSamplesRoundingHalfToEven) {
  TRef<TSDLWaveOutBuf> buffer = NewBuffer();
  const int16_t samples[4] = {1001, -1001, 32767, -32768};
  TBlocks blocks;
  blocks.Pending.emplace_back(reinterpret_cast<const uint8_t*>(samples),
                              reinterpret_cast<const uint8_t*>(samples) + sizeof samples);
  buffer->FillCallback = TWaveFillCallback::Bind<&TBlocks::Deliver>(&blocks);
  ASSERT_TRUE(buffer->Fill());
  // The gain is set after the fill and still scales the output, so it applies when the device
  // pulls bytes, not when they enter the ring.
  buffer->SetVolume(0.5f);
  buffer->Start();
  // Only the first 8 bytes, the four samples, are examined.
  const std::vector<uint8_t> played = fDevices->Play(DeviceOf(buffer), 4096);
  int16_t out[4];
  std::memcpy(out, played.data(), sizeof out);
  EXPECT_EQ(out[0], 500);
  EXPECT_EQ(out[1], -500);
  EXPECT_EQ(out[2], 16384);
  EXPECT_EQ(out[3], -16384);
}

// One second is 44100 frames * 2 channels * 2 bytes = 176400 bytes.
TEST_F(WaveOutTest, OneSecondAt44100StereoIs176400BytesAndPausingHoldsIt) {
  TRef<TSDLWaveOutBuf> buffer = NewBuffer();
  buffer->FillCallback = TWaveFillCallback::Of<&Silence>();
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(buffer->Fill());
  // Filling alone does not move the position, which counts bytes the device has played.
  EXPECT_EQ(buffer->GetPosition(), 0);
  buffer->Start();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), ">>> start music\n");
  EXPECT_TRUE(buffer->Started());
  fDevices->Play(DeviceOf(buffer), 176400);
  EXPECT_EQ(buffer->GetPosition(), 176400);
  buffer->Pause();
  // Pause pauses the device, so the next Play returns nothing and the position holds.
  EXPECT_TRUE(fDevices->Devices[0].Paused);
  fDevices->Play(DeviceOf(buffer), 4096);
  EXPECT_EQ(buffer->GetPosition(), 176400);
  buffer->Start();
  fDevices->Play(DeviceOf(buffer), 4);
  // Resuming continues from the held count: 176400 + 4.
  EXPECT_EQ(buffer->GetPosition(), 176404);
}

// The first fill takes only the 1024-byte block. The device then plays it, followed by 3072 zero
// bytes. The next two fills queue 2000 bytes that play in order.
TEST_F(WaveOutTest, AShortFirstFillPlaysThenSilenceAndLaterBytesFollowInOrder) {
  TRef<TSDLWaveOutBuf> buffer = NewBuffer();
  TBlocks blocks;
  blocks.Pending = {std::vector<uint8_t>(1024, 0x11), std::vector<uint8_t>(1000, 0x22),
                    std::vector<uint8_t>(1000, 0x33)};
  buffer->FillCallback = TWaveFillCallback::Bind<&TBlocks::Deliver>(&blocks);
  ASSERT_TRUE(buffer->Fill());
  buffer->Start();
  std::vector<uint8_t> played = fDevices->Play(DeviceOf(buffer), 4096);
  EXPECT_EQ(std::count(played.begin(), played.begin() + 1024, 0x11), 1024);
  EXPECT_EQ(std::count(played.begin() + 1024, played.end(), 0), 4096 - 1024);
  // The position counts the silent bytes too, giving 4096 rather than 1024.
  EXPECT_EQ(buffer->GetPosition(), 4096);

  ASSERT_TRUE(buffer->Fill());
  ASSERT_TRUE(buffer->Fill());
  // The third fill finds the producer empty and answers false.
  EXPECT_FALSE(buffer->Fill());  // the producer has nothing more
  played = fDevices->Play(DeviceOf(buffer), 4096);
  EXPECT_EQ(std::count(played.begin(), played.begin() + 1000, 0x22), 1000);
  EXPECT_EQ(std::count(played.begin() + 1000, played.begin() + 2000, 0x33), 1000);
  EXPECT_EQ(std::count(played.begin() + 2000, played.end(), 0), 4096 - 2000);
}

// The ring's capacity is the requested 352800 bytes.
TEST_F(WaveOutTest, TheRingTakesNoMoreThanItsCapacityAndWrapsAround) {
  TRef<TSDLWaveOutBuf> buffer = NewBuffer();
  const int32_t capacity = buffer->Queue()->Capacity();
  EXPECT_EQ(capacity, 352800);
  TBlocks blocks;
  for (int i = 0; i < 3; ++i) blocks.Pending.emplace_back(capacity, static_cast<uint8_t>(i + 1));
  buffer->FillCallback = TWaveFillCallback::Bind<&TBlocks::Deliver>(&blocks);
  // The first fill takes the whole first block and leaves no free bytes.
  ASSERT_TRUE(buffer->Fill());
  EXPECT_EQ(buffer->Queue()->FreeBytes(), 0);
  EXPECT_FALSE(buffer->Fill());  // full: the producer is not even asked
  // Both remaining blocks are still pending, so the full ring's Fill did not call the producer.
  EXPECT_EQ(blocks.Pending.size(), 2u);
  buffer->Start();
  fDevices->Play(DeviceOf(buffer), 4096);
  // Playing 4096 bytes frees that much. Deliver copies only 4096 bytes of block 2 and drops the
  // rest of it.
  ASSERT_TRUE(buffer->Fill());  // 4096 bytes of block 2 at the ring's start
  std::vector<uint8_t> played = fDevices->Play(DeviceOf(buffer), capacity);
  // 352800 - 4096 - 1 = 348703 is the last byte of block 1; block 2's bytes follow from 348704 to
  // the end.
  EXPECT_EQ(played[capacity - 4096 - 1], 1);
  EXPECT_EQ(played[capacity - 4096], 2);
  EXPECT_EQ(played[capacity - 1], 2);
}

// A failed open prints the requested frequency and the seam's error text, then gives a null
// buffer.
TEST_F(WaveOutTest, ADeviceThatCannotOpenGivesNoBuffer) {
  fDevices->FailOpen = true;
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(fOutput->CreateBuffer(Stereo16(0), 0));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Open AudioQueue Freq: 0\nSDL audio error: SDL_OpenAudioDevice err:no device\n");
  fDevices->FailOpen = false;
  TAudioFormat planar = Stereo16();
  planar.SampleFlags |= kSamplePlanar;
  ::testing::internal::CaptureStdout();
  // A planar format is refused as well.
  EXPECT_FALSE(fOutput->CreateBuffer(planar, 0));
  ::testing::internal::GetCapturedStdout();
  // Empty in both cases: the failed Open adds nothing, and the planar request opened no device.
  EXPECT_TRUE(fDevices->Devices.empty());
}

TEST_F(WaveOutTest, ARateOf0OpensAt44100WithAtLeast64KiBOfRing) {
  ::testing::internal::CaptureStdout();
  TRef<TSDLWaveOutBuf> buffer = NewBuffer(Stereo16(0));
  ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(buffer);
  // A requested rate of 0 opens the device at 44100.
  EXPECT_EQ(fDevices->Devices[0].Spec.SampleRate, 44100);
  TRef<TWaveOutBuf> small = fOutput->CreateBuffer(Stereo16(), 100);
  // A requested ring of 100 bytes is raised to 65536.
  EXPECT_EQ(static_cast<TSDLWaveOutBuf*>(small.Get())->Queue()->Capacity(), 65536);
}

// Paused at 5000 ms and released at 5020 ms, the first buffer's device stays open as a retired
// one. The other two close at once. The retired device closes only when retired devices are
// released 100 ms after the pause.
TEST_F(WaveOutTest, ABufferPausedLatelyKeepsItsDeviceFor100Ms) {
  TManualClock clock(5000);
  TRef<TSDLWaveOutBuf> paused = NewBuffer();
  TRef<TSDLWaveOutBuf> playing = NewBuffer();
  TRef<TSDLWaveOutBuf> never = NewBuffer();
  paused->Start();
  paused->Pause();
  clock.Advance(20);
  paused.Reset();
  EXPECT_FALSE(fDevices->Devices[0].Closed);
  EXPECT_EQ(fOutput->RetiredCount(), 1);

  // Released while playing, or never paused: closed at once.
  playing->Start();
  playing.Reset();
  EXPECT_TRUE(fDevices->Devices[1].Closed);
  clock.Advance(79);  // 99 ms after the pause
  never.Reset();
  EXPECT_TRUE(fDevices->Devices[2].Closed);
  EXPECT_FALSE(fDevices->Devices[0].Closed);

  clock.Advance(1);
  // At exactly 100 ms after the pause, releasing the retired devices closes this one and answers
  // 0.
  EXPECT_EQ(fOutput->ReleaseRetired(false), 0);
  EXPECT_TRUE(fDevices->Devices[0].Closed);
}

TEST_F(WaveOutTest, ReleasingTheOutputWaitsForLatelyPausedDevices) {
  TManualClock clock(5000);
  TRef<TSDLWaveOutBuf> buffer = NewBuffer();
  buffer->Start();
  buffer->Pause();
  clock.Advance(20);
  buffer.Reset();
  ASSERT_FALSE(fDevices->Devices[0].Closed);
  // Measured in real time: releasing the output blocks for at least 100 ms before the lately
  // paused device is closed.
  const long long waited = ElapsedMs([&] { fOutput.Reset(); });
  EXPECT_GE(waited, 100);
  EXPECT_TRUE(fDevices->Devices[0].Closed);
}

// InitializeSDLWaveOut installs an SDL output for the process. Putting the previous output back
// drops exactly one reference to it.
TEST_F(WaveOutTest, TheProcessOutputIsReplacedAndTheOldOneReleased) {
  TRef<TWaveOut> previous = GetWaveOut();
  InitializeSDLWaveOut();
  TRef<TWaveOut> installed = GetWaveOut();
  EXPECT_NE(dynamic_cast<TSDLWaveOut*>(installed.Get()), nullptr);
  const int32_t references = installed->RefCount();
  SetWaveOut(previous);
  EXPECT_EQ(installed->RefCount(), references - 1);
}

// The real SDL path, on SDL's dummy driver: no sound card is needed.
class SDLDummyWaveOutTest : public ::testing::Test {
protected:
  void SetUp() override {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // A null seam makes the output use SDL itself.
    fPrevious = SetAudioDeviceSeam(nullptr);
  }
  void TearDown() override { SetAudioDeviceSeam(fPrevious); }
  TRef<TAudioDeviceSeam> fPrevious;
};

TEST_F(SDLDummyWaveOutTest, ThePositionGrowsWhilePlayingAndHoldsWhilePaused) {
  TRef<TSDLWaveOut> output = MakeRef<TSDLWaveOut>();
  ::testing::internal::CaptureStdout();
  TRef<TWaveOutBuf> buffer = output->CreateBuffer(Stereo16(), 352800);
  ASSERT_TRUE(buffer) << ::testing::internal::GetCapturedStdout();
  buffer->FillCallback = TWaveFillCallback::Of<&Silence>();
  EXPECT_TRUE(buffer->Fill());
  buffer->Start();
  ::testing::internal::GetCapturedStdout();
  // Polls until the dummy driver has played at least 8192 bytes. The position then stays a whole
  // number of 4-byte frames.
  EXPECT_TRUE(WaitUntil([&] { return buffer->GetPosition() >= 8192; }));
  EXPECT_EQ(buffer->GetPosition() % 4, 0);
  buffer->Pause();
  const int64_t held = buffer->GetPosition();
  // Other threads get time to run; the paused device's audio thread must not move the position
  // meanwhile.
  GiveOtherThreadsTime();
  EXPECT_EQ(buffer->GetPosition(), held);
  buffer.Reset();
  output.Reset();
}

TEST_F(SDLDummyWaveOutTest, AFormatSDLCannotTakeGivesNoBuffer) {
  TRef<TSDLWaveOut> output = MakeRef<TSDLWaveOut>();
  TAudioFormat format = Stereo16();
  format.BitsPerSample = 24;
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(output->CreateBuffer(format, 0));
  const std::string lines = ::testing::internal::GetCapturedStdout();
  // The error comes from SDL's own open, through the same message prefix the seam path prints.
  EXPECT_NE(lines.find("SDL audio error: SDL_OpenAudioDevice err:unsupported sample format"), std::string::npos)
      << lines;
}

}  // namespace
}  // namespace tamrel
