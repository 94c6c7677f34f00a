/*
 * Tests FFmpeg-based audio: opening files as sources, converting them to CD format and matching
 * the ffmpeg tool's own decode, starting at an offset, and handling cut, damaged and soundless
 * files. It also checks the converter's block sizes and the maps between this library's sample and
 * channel descriptions and FFmpeg's. Each fixture's path is fetched by calling a function when the
 * test runs. Where no rate change happens, the bytes must equal the tool's; otherwise Align finds
 * the shift at which the two streams differ least, and the test bounds that shift and the largest
 * difference.
 */
#include "media/audio/FFMpegAudioSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/files/kpFileUtils.h"
#include "media/ffmpeg/FFMpegAudio.h"
#include "media/ffmpeg/FFmpegApi.h"
#include "tests/kits/media/LogRecorder.h"
#include "tests/kits/media/MediaFixtures.h"
#include "tests/media/audio/AudioTestSources.h"

namespace tamrel {
namespace {

// Reads the bytes as 16-bit samples in the machine's order; an odd last byte is dropped.
std::vector<int16_t> Samples(const std::vector<uint8_t>& bytes) {
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

struct TAlignment {
  int32_t ShiftFrames = 0;  // ours lags the tool's by this many frames
  int32_t MaxDiff = 0;
};

// Stereo 16-bit streams compared at the shift (within maxShift frames) that
// fits best: resamplers differ in their delay, not in the sound.
TAlignment Align(const std::vector<uint8_t>& ours, const std::vector<uint8_t>& tools, int32_t maxShift) {
  // Subtracting 2 * maxShift keeps a[2 * (i + shift)] inside the shorter stream for every shift.
  // With maxShift 64 and 100000 common frames, i runs from 64 to 99871, so i + shift stays within
  // 0 to 99935.
  const std::vector<int16_t> a = Samples(ours), b = Samples(tools);
  const int64_t frames = static_cast<int64_t>(std::min(a.size(), b.size()) / 2) - 2 * maxShift;
  TAlignment best;
  double bestError = -1;
  for (int32_t shift = -maxShift; shift <= maxShift; ++shift) {
    double error = 0;
    int32_t maxDiff = 0;
    for (int64_t i = maxShift; i < frames; ++i)
      for (int64_t c = 0; c < 2; ++c) {
        const int32_t d = std::abs(a[2 * (i + shift) + c] - b[2 * i + c]);
        error += d;
        maxDiff = std::max(maxDiff, d);
      }
    // The smallest summed difference wins, and a tie keeps the earlier, more negative shift.
    // MaxDiff is that shift's largest difference, which is not minimised on its own.
    if (bestError < 0 || error < bestError) {
      bestError = error;
      best = {shift, maxDiff};
    }
  }
  return best;
}

// One fixture: its name for the trace, a function giving its path, whether the match must be
// exact, and the tool options that produce the expected PCM.
struct TFixtureCase {
  const char* Name;
  std::string (*Path)();
  bool Exact;  // no rate change on the way: the very bytes of the tool
  // By default the tool resamples to 44100 Hz stereo, the CD format the source is converted to.
  std::vector<std::string> ToolOptions = {"-ar", "44100", "-ac", "2"};
};

// Mono becomes stereo by copying the channel, not at -3 dB as the tool's
// default upmix does.
const TFixtureCase kFixtures[] = {
    {"WAV mono 22050", WavMono22050Fixture, false, {"-ar", "44100", "-af", "pan=stereo|c0=c0|c1=c0"}},
    {"WAV stereo 44100", WavStereo44100Fixture, true},
    {"WAV 8-bit", Wav8BitFixture, true},
    {"WAV 6 channels", Wav6ChannelFixture, true},
    {"AAC 48000", AacFixture, false},
    {"MP3", Mp3Fixture, true},
    {"MP2", Mp2Fixture, true},
    {"Vorbis", VorbisFixture, true},
};

TEST(FFMpegAudioSourceTest, EveryFixtureConvertsToCdAudioAsTheToolDecodesIt) {
  for (const TFixtureCase& c : kFixtures) {
    SCOPED_TRACE(c.Name);
    const std::string path = c.Path();
    ASSERT_FALSE(path.empty());
    TRef<TAudioSource> source = OpenAudioFile(FromFileSystemName(path), 0);
    ASSERT_TRUE(dynamic_cast<TFFMpegAudioSource*>(source.Get()));
    EXPECT_NEAR(source->LengthMs, 3000.0, 50.0);  // MP3's is estimated from the bit rate
    TRef<TAudioSource> converted = ConvertAudioSource(std::move(source), kCdFormat);
    ASSERT_TRUE(converted);
    ASSERT_TRUE(SameAudioFormat(converted->Format, kCdFormat));
    const std::vector<uint8_t> ours = ReadAll(*converted);
    const std::vector<uint8_t> tools = ToolPcm(path, c.ToolOptions);
    ASSERT_FALSE(tools.empty());
    // Exact cases must match in length and in every byte.
    if (c.Exact) {
      EXPECT_EQ(ours.size(), tools.size());
      EXPECT_TRUE(ours == tools);
      continue;
    }
    // Whole converter blocks, less what the resampler still holds at the end.
    EXPECT_NEAR(static_cast<double>(ours.size()), static_cast<double>(tools.size()), 2 * 1120 * 4);
    // The search spans 64 frames each way, while the test allows at most 48.
    const TAlignment alignment = Align(ours, tools, 64);
    EXPECT_LE(std::abs(alignment.ShiftFrames), 48);
    EXPECT_LE(alignment.MaxDiff, 48);  // of a tone of amplitude 8192
  }
}

TEST(FFMpegAudioSourceTest, OpeningAtTwoSecondsDeliversTheAudioAfterTheSeek) {
  // kFixtures[1] and kFixtures[4] are the stereo WAV at 44100 Hz and the AAC at 48000 Hz.
  for (const TFixtureCase& c : {kFixtures[1], kFixtures[4]}) {
    SCOPED_TRACE(c.Name);
    const std::string path = c.Path();
    TRef<TAudioSource> source = OpenAudioFile(FromFileSystemName(path), 2000);
    ASSERT_TRUE(source);
    // The source reports the requested start, not the start of the block it decoded from.
    EXPECT_DOUBLE_EQ(source->PositionMs(), 2000.0);
    const int32_t rate = source->Format.SampleRate;
    std::vector<uint8_t> first(4096);
    // 4096 bytes are 1024 stereo 16-bit frames.
    ASSERT_EQ(source->Read(first.data(), 4096), 4096);
    // Without -ar the tool keeps the file's own rate, which is the rate used in the search.
    const std::vector<uint8_t> tools = ToolPcm(path, {"-ac", "2"});
    // The block that reaches 2 s is passed over: the data starts within
    // two decoded blocks after it. A decoder that starts afresh after the
    // seek may differ from the tool's run-through in the last bit.
    const std::vector<int16_t> ours = Samples(first), whole = Samples(tools);
    int64_t foundAt = -1;
    // Only frames from 2 s onward are searched; foundAt stays -1, failing the check, if the data
    // matches nowhere within the next 4096 frames.
    for (int64_t frame = 2 * rate; frame < 2 * rate + 4096 && foundAt < 0; ++frame) {
      bool same = true;
      for (std::size_t i = 0; i < ours.size() && same; ++i) same = std::abs(ours[i] - whole[2 * frame + i]) <= 1;
      if (same) foundAt = frame;
    }
    EXPECT_GE(foundAt, 2 * rate);
  }
}

TEST(FFMpegAudioSourceTest, AStartAtOrPastTheEndGivesNothing) {
  // kFixtures[5] is the MP3, whose length is estimated.
  for (const TFixtureCase& c : {kFixtures[1], kFixtures[4], kFixtures[5]}) {
    SCOPED_TRACE(c.Name);
    const UString path = FromFileSystemName(c.Path());
    // The clips last 3 s: a start 100 ms past the end or far past it opens nothing, while one 100
    // ms short of the end still opens.
    EXPECT_FALSE(OpenAudioFile(path, 3100));
    EXPECT_FALSE(OpenAudioFile(path, 60000));
    EXPECT_TRUE(OpenAudioFile(path, 2900));
  }
}

TEST(FFMpegAudioSourceTest, ATruncatedFileGivesItsAudioUpToTheCut) {
  const std::string path = WavStereo44100Fixture();
  std::vector<uint8_t> bytes = FileBytes(path);
  ASSERT_GT(bytes.size(), 200000u);
  // The odd length cuts the file inside a sample.
  bytes.resize(200001);
  TRef<TAudioSource> source = OpenAudioSource(StreamOf(bytes).Detach(), u"cut.wav", true, 0);
  ASSERT_TRUE(source);
  const std::vector<uint8_t> ours = ReadAll(*source);
  const std::vector<uint8_t> tools = ToolPcm(path, {"-ac", "2"});
  // The cut file may give at most 200000 bytes and may lose no more than 1000 of them to the cut.
  EXPECT_GT(ours.size(), 199000u);
  EXPECT_LE(ours.size(), 200000u);
  // What it gives must be the start of the intact file's decode, byte for byte.
  EXPECT_TRUE(std::equal(ours.begin(), ours.end(), tools.begin()));
}

// The mean absolute difference of two stretches of 16-bit samples, given
// as fractions of the shorter stream.
double MeanDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, double from, double to) {
  const std::vector<int16_t> x = Samples(a), y = Samples(b);
  const size_t frames = std::min(x.size(), y.size()) / 2;
  // Fractions of the common frame count are doubled to sample indexes, so each stretch begins on a
  // left sample. For example, 0.85 and 0.97 over 100000 frames compare samples 170000 to 193999.
  const size_t first = static_cast<size_t>(from * static_cast<double>(frames)) * 2;
  const size_t last = static_cast<size_t>(to * static_cast<double>(frames)) * 2;
  double sum = 0;
  for (size_t i = first; i < last; ++i) sum += std::abs(x[i] - y[i]);
  // An empty stretch answers 1e9, so it can never pass a less-than check.
  return last > first ? sum / static_cast<double>(last - first) : 1e9;
}

// Noise over the middle third of a clip: the sound keeps its length, the
// packets the decoder refuses become silence of their length, and the
// sound before and after the damage is the clip's at its own time (a
// shift of one sample would show as a difference in the hundreds).
TEST(FFMpegAudioSourceTest, ADamagedClipKeepsItsLengthAndItsTimeline) {
  const std::string clip = KeyedClipFixture(true);
  const std::string damaged = DamagedCopyFixture(clip, "keyed-8s-tone-damaged.mp4");
  ASSERT_FALSE(damaged.empty());
  // The recorder starts before the sources, so it catches what opening and reading log.
  TLogRecorder log;
  TRef<TAudioSource> whole = OpenAudioFile(FromFileSystemName(clip), 0);
  TRef<TAudioSource> broken = OpenAudioFile(FromFileSystemName(damaged), 0);
  ASSERT_TRUE(whole && broken);
  const std::vector<uint8_t> expected = ReadAll(*whole), ours = ReadAll(*broken);
  ASSERT_GT(expected.size(), 0u);
  // The damaged clip's length must stay within 2% of the intact one's.
  const double share = static_cast<double>(ours.size()) / static_cast<double>(expected.size());
  EXPECT_GE(share, 0.98);
  EXPECT_LE(share, 1.02);
  // The first quarter lies before the damage and must match exactly.
  EXPECT_EQ(MeanDifference(ours, expected, 0, 0.25), 0) << "before the damage";
  EXPECT_LT(MeanDifference(ours, expected, 0.85, 0.97), 20) << "after the damage";
  // At least one line must start with the damage message; more may appear.
  const auto damageLine = [](const std::string& line) { return line.find("ffmpeg: Damaged data passed over") == 0; };
  EXPECT_GE(std::count_if(log.Lines().begin(), log.Lines().end(), damageLine), 1);
}

TEST(FFMpegAudioSourceTest, AVideoWithoutSoundSaysSoOnceAndDeliversNothing) {
  const std::string path = H264Fixture();
  ASSERT_FALSE(path.empty());
  TLogRecorder log;
  TRef<TAudioSource> source = OpenAudioFile(FromFileSystemName(path), 0);
  ASSERT_TRUE(source);
  // Opening succeeds without logging the missing stream.
  EXPECT_FALSE(log.Saw("No audio stream."));
  std::vector<uint8_t> buffer(4096);
  EXPECT_EQ(source->Read(buffer.data(), 4096), 0);
  EXPECT_EQ(source->Read(buffer.data(), 4096), 0);
  // Across both empty reads, the message appears exactly once.
  EXPECT_EQ(std::count(log.Lines().begin(), log.Lines().end(), "ffmpeg: No audio stream."), 1);
}

TEST(FFMpegAudioConverterTest, FortyEightKilohertzBecomesWholeBlocksOf1029Frames) {
  TRef<TAudioSource> source = OpenAudioFile(FromFileSystemName(AacFixture()), 0);
  ASSERT_TRUE(source);
  // The converter's numbers below depend on this rate.
  ASSERT_EQ(source->Format.SampleRate, 48000);
  TRef<TAudioSource> converter = FFmpegConverterHook(source, kCdFormat);
  auto* ffmpeg = dynamic_cast<TFFMpegAudioConverter*>(converter.Get());
  ASSERT_NE(ffmpeg, nullptr);
  // 48000:44100 reduced is 160:147. The blocks are seven times that, 1120 frames in and 1029 out,
  // at 4 bytes per stereo 16-bit frame.
  EXPECT_EQ(ffmpeg->InRate, 160);
  EXPECT_EQ(ffmpeg->OutRate, 147);
  EXPECT_EQ(ffmpeg->InBytes, 1120 * 4);
  EXPECT_EQ(ffmpeg->OutBytes, 1029 * 4);
  EXPECT_EQ(ffmpeg->Position, 0);
  const uint8_t* data = nullptr;
  // 1029 * 4 = 4116 bytes per output block.
  for (int32_t block = 0; block < 5; ++block) EXPECT_EQ(ffmpeg->NextBlock(data), 4116);
  // Five output blocks drew exactly five input blocks of 4480 bytes, so the converter reads no
  // further ahead.
  EXPECT_EQ(source->Position, 5 * 1120 * 4);
}

TEST(FFMpegAudioConverterTest, PlanarOrNamelessFormatsAreLeftToOthers) {
  TRef<TAudioSource> source = MakeRef<TNumberedSource>(kCdFormat, 1000, 100);
  TAudioFormat planar = kCdFormat;
  planar.SampleFlags |= kSamplePlanar;
  // Planar output is refused even though S16P has an FFmpeg name; the 24-bit format has none.
  EXPECT_FALSE(FFmpegConverterHook(source, planar));
  EXPECT_FALSE(FFmpegConverterHook(source, PcmFormat(44100, 2, 24)));
  // A null source gives no converter.
  EXPECT_FALSE(FFmpegConverterHook(nullptr, kCdFormat));
  // 32-bit signed at 22050 Hz has a name, so it is accepted.
  EXPECT_TRUE(FFmpegConverterHook(source, PcmFormat(22050, 2, 32)));
}

TEST(SampleFormatTest, FormatsMapBothWays) {
  const struct {
    int32_t Bits;
    uint8_t Flags;
    int32_t AVFormat;
  } cases[] = {
      {8, 0, AV_SAMPLE_FMT_U8},
      {16, kSampleSigned, AV_SAMPLE_FMT_S16},
      {32, kSampleSigned, AV_SAMPLE_FMT_S32},
      {32, kSampleSigned | kSampleFloat, AV_SAMPLE_FMT_FLT},
      {64, kSampleSigned | kSampleFloat, AV_SAMPLE_FMT_DBL},
      {8, kSamplePlanar, AV_SAMPLE_FMT_U8P},
      {16, kSampleSigned | kSamplePlanar, AV_SAMPLE_FMT_S16P},
      {32, kSampleSigned | kSamplePlanar, AV_SAMPLE_FMT_S32P},
      {32, kSampleSigned | kSampleFloat | kSamplePlanar, AV_SAMPLE_FMT_FLTP},
      {64, kSampleSigned | kSampleFloat | kSamplePlanar, AV_SAMPLE_FMT_DBLP},
      {64, kSampleSigned, AV_SAMPLE_FMT_S64},
      {64, kSampleSigned | kSamplePlanar, AV_SAMPLE_FMT_S64P},
  };
  for (const auto& c : cases) {
    TAudioFormat format = kCdFormat;
    format.BitsPerSample = c.Bits;
    format.SampleFlags = c.Flags;
    EXPECT_EQ(AVSampleFormatOf(format), c.AVFormat);
    // Both outputs start at values no case expects, so the test sees that each one is written.
    int32_t bits = -1;
    uint8_t flags = 0xFF;
    SampleTypeOfAVFormat(c.AVFormat, bits, flags);
    EXPECT_EQ(bits, c.Bits);
    EXPECT_EQ(flags, c.Flags);
  }
  TAudioFormat odd = kCdFormat;
  odd.BitsPerSample = 24;
  EXPECT_EQ(AVSampleFormatOf(odd), -1);
  odd.BitsPerSample = 16;
  odd.SampleFlags = 0;  // unsigned 16-bit has no name
  EXPECT_EQ(AVSampleFormatOf(odd), -1);
  int32_t bits = -1;
  uint8_t flags = 0xFF;
  // A format number outside the table gives 0 bits and no flags.
  SampleTypeOfAVFormat(12, bits, flags);
  EXPECT_EQ(bits, 0);
  EXPECT_EQ(flags, 0);
}

TEST(ChannelMaskTest, PositionsAreMaskBitsWithTheHighOnesMoved) {
  // Stereo is mask 3 and mono is 4. Position bit 18 lands on mask bit 29 and 24 on 35, each moved
  // up by 11.
  EXPECT_EQ(ChannelMaskOf(2, kChannelSetStereo), 3u);
  EXPECT_EQ(ChannelMaskOf(1, kChannelSetMono), 4u);
  EXPECT_EQ(ChannelMaskOf(1, 1 << 18), uint64_t{1} << 29);
  EXPECT_EQ(ChannelMaskOf(1, 1 << 24), uint64_t{1} << 35);
  int32_t channels = 0, set = 0;
  // 5.1 maps to 6 channels and comes back to the same mask.
  ChannelSetOfMask(AV_CH_LAYOUT_5POINT1, channels, set);
  EXPECT_EQ(channels, 6);
  EXPECT_EQ(ChannelMaskOf(channels, set), static_cast<uint64_t>(AV_CH_LAYOUT_5POINT1));
  ChannelSetOfMask((uint64_t{1} << 29) | (uint64_t{1} << 20), channels, set);  // bit 20 has no position
  EXPECT_EQ(channels, 1);
  // Only bit 29 becomes a channel, at position 18.
  EXPECT_EQ(set, 1 << 18);
}

TEST(FormatOfDecoderTest, OnlyMonoAndStereoHaveAChannelSet) {
  TRef<TFFMpegAudio> decoder = MakeRef<TFFMpegAudio>();
  TAudioFormat format = FormatOfDecoder(*decoder);
  // A freshly made decoder describes CD format.
  EXPECT_TRUE(SameAudioFormat(format, kCdFormat));
  EXPECT_EQ(format.Channels, 2);
  decoder->OutChannels = 1;
  EXPECT_EQ(FormatOfDecoder(*decoder).ChannelSet, kChannelSetMono);
  decoder->OutChannels = 6;
  format = FormatOfDecoder(*decoder);
  // With six channels, the format gets neither a channel count nor a set.
  EXPECT_EQ(format.Channels, 0);
  EXPECT_EQ(format.ChannelSet, 0);
}

}  // namespace
}  // namespace tamrel
