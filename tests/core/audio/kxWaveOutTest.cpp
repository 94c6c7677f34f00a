/*
 * Checks the arithmetic of audio formats, the format a wave output reports by default, the
 * reference a buffer keeps on its output, and how the process-wide output is installed and read.
 * Two minimal subclasses fill in the abstract members, so only the base classes' own behaviour is
 * exercised.
 */
#include "core/audio/kxWaveOut.h"

#include <gtest/gtest.h>

#include "core/audio/kxAudioFormat.h"

namespace tamrel {
namespace {

TEST(AudioFormat, FramesAndDurationsFollowTheFormat) {
  TAudioFormat stereo{44100, 16, kSampleSigned, 2, kChannelSetStereo};
  EXPECT_EQ(FormatBytesPerFrame(stereo), 4);
  // 176400 bytes at 4 bytes per frame are 44100 frames, which is one second at 44100 Hz.
  EXPECT_EQ(FormatBytesToMs(stereo, 176400), 1000.0);
  // 3 bytes are less than one 4-byte frame, so the expected time is 0.
  EXPECT_EQ(FormatBytesToMs(stereo, 3), 0.0);  // whole frames only
  TAudioFormat odd{8000, 12, kSampleSigned, 1, kChannelSetMono};
  // 12 bits round up to 2 bytes per sample, and one channel gives 2 bytes per frame.
  EXPECT_EQ(FormatBytesPerFrame(odd), 2);
  // A default-built format is expected to give 0 ms.
  EXPECT_EQ(FormatBytesToMs(TAudioFormat(), 100), 0.0);

  TAudioFormat counted = stereo;
  counted.Channels = 6;  // the set decides
  EXPECT_TRUE(SameAudioFormat(stereo, counted));
  // Adding the float flag makes the formats differ, so sample flags are part of the comparison.
  counted.SampleFlags = kSampleSigned | kSampleFloat;
  EXPECT_FALSE(SameAudioFormat(stereo, counted));
}

class TSilentOutput : public TWaveOut {
public:
  // No buffer is made, because the tests only use the base class's format and reference handling.
  TRef<TWaveOutBuf> CreateBuffer(const TAudioFormat&, int32_t) override { return nullptr; }
};

class TCountingBuffer : public TWaveOutBuf {
public:
  using TWaveOutBuf::TWaveOutBuf;
  float GetVolume() override { return 1; }
  void SetVolume(float) override {}
  bool Fill() override { return false; }
  void Start() override {}
  void Pause() override {}
  // A fixed position lets the test see that StopPosition returns it directly.
  int64_t GetPosition() override { return 4096; }
};

TEST(WaveOut, TheBaseFormatIs44100Stereo16Bit) {
  TAudioFormat format;
  MakeRef<TSilentOutput>()->GetFormat(format);
  EXPECT_EQ(format.SampleRate, 44100);
  EXPECT_EQ(format.BitsPerSample, 16);
  EXPECT_EQ(format.SampleFlags, kSampleSigned);
  EXPECT_EQ(format.Channels, 2);
  EXPECT_EQ(format.ChannelSet, kChannelSetStereo);
}

TEST(WaveOut, ABufferHoldsItsOwnerUntilItsCleanUp) {
  TRef<TSilentOutput> output = MakeRef<TSilentOutput>();
  TAudioFormat format{48000, 16, kSampleSigned, 2, kChannelSetStereo};
  TRef<TCountingBuffer> buffer = MakeRef<TCountingBuffer>(output.Get(), format, 1000);
  // The two references are the test's own and the one the buffer holds on its owner.
  EXPECT_EQ(output->RefCount(), 2);
  EXPECT_EQ(buffer->BlockAlign(), 4);
  EXPECT_EQ(buffer->BufferSize(), 1000);
  EXPECT_EQ(buffer->StopPosition(30), 4096);  // a stop does not wait
  buffer.Reset();
  // Releasing the buffer gives its reference on the output back.
  EXPECT_EQ(output->RefCount(), 1);
}

TEST(WaveOut, InstallingAnOutputReleasesThePreviousOne) {
  TRef<TWaveOut> saved = GetWaveOut();
  TRef<TSilentOutput> first = MakeRef<TSilentOutput>();
  SetWaveOut(first);
  EXPECT_EQ(GetWaveOut().Get(), first.Get());
  // The output is held both by first and by the installed slot.
  EXPECT_EQ(first->RefCount(), 2);
  SetWaveOut(nullptr);
  EXPECT_EQ(first->RefCount(), 1);
  EXPECT_FALSE(GetWaveOut());
  // Putting back the saved output keeps this test from changing what later tests see.
  SetWaveOut(saved);
}

}  // namespace
}  // namespace tamrel
