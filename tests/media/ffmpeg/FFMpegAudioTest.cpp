#include "media/ffmpeg/FFMpegAudio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/files/kpFileUtils.h"
#include "core/streams/kpFileStream.h"
#include "media/ffmpeg/FFmpegApi.h"
#include "tests/kits/media/LogRecorder.h"
#include "tests/kits/media/MediaFixtures.h"

namespace tamrel {
namespace {

// --- The receive loop -----------------------------------------------------------

TEST(AppendDecodedFramesTest, EveryFrameOfAPacketIsAppendedAtTheNextOffset) {
  // The frame in hand and one more, then the decoder wants a new packet.
  std::vector<int32_t> codes = {0, kAvErrorAgain};
  std::vector<int32_t> offsets;
  const int32_t lengths[] = {4096, 1000};
  std::size_t next = 0;
  // Starts at -1 so the result shows that the loop assigns the total rather than adding to what
  // was there.
  int32_t appended = -1;
  // The frame in hand is appended first at offset 0 (4096 bytes); receive then answers 0, so the
  // next frame goes at 4096 (1000 bytes); kAvErrorAgain ends the loop and is returned, with 4096 +
  // 1000 = 5096 appended.
  const int32_t rc = AppendDecodedFrames([&] { return codes[next++]; },
                                         [&](int32_t offset) {
                                           offsets.push_back(offset);
                                           return lengths[offsets.size() - 1];
                                         },
                                         appended);
  EXPECT_EQ(rc, kAvErrorAgain);
  EXPECT_EQ(offsets, (std::vector<int32_t>{0, 4096}));
  EXPECT_EQ(appended, 5096);
}

TEST(AppendDecodedFramesTest, AFailedAppendEndsTheBlockWithItsCode) {
  int32_t receives = 0;
  int32_t appended = -1;
  // The frame in hand appends 100 bytes, one receive gives another frame, and its append fails
  // with -12: the loop returns that code at once, and the total keeps only the 100 bytes that went
  // in.
  const int32_t rc = AppendDecodedFrames([&] { return ++receives, 0; },
                                         [&](int32_t offset) { return offset == 0 ? 100 : -12; }, appended);
  EXPECT_EQ(rc, -12);
  EXPECT_EQ(receives, 1);
  EXPECT_EQ(appended, 100);
}

// --- Decoding files ---------------------------------------------------------------

struct TOpened {
  // Held beside the decoder so the file stream lives as long as the decoder that reads it.
  TRef<TStream> Stream;
  TRef<TFFMpegAudio> Decoder;
};

TOpened OpenDecoder(const std::string& path, bool keepSourceFormat) {
  TOpened opened;
  opened.Stream = TFileStream::CreateOpen(FromFileSystemName(path), am_Read, dm_DenyNone, om_OpenExisting);
  opened.Decoder = MakeRef<TFFMpegAudio>();
  // EXPECT rather than ASSERT, which cannot be used in a function that returns a value; a failed
  // open still returns the pair.
  EXPECT_TRUE(opened.Decoder->Open(opened.Stream.Get(), FromFileSystemName(path), keepSourceFormat));
  return opened;
}

std::vector<uint8_t> DecodeAll(TFFMpegAudio& decoder) {
  std::vector<uint8_t> all;
  // Each block's bytes are the first LastAppendSize bytes of OutputBuffer, appended in block
  // order.
  while (decoder.DecodeBlock()) {
    EXPECT_GE(decoder.LastAppendSize, 0);
    all.insert(all.end(), decoder.OutputBuffer, decoder.OutputBuffer + decoder.LastAppendSize);
  }
  return all;
}

TEST(FFMpegAudioTest, KeepingTheSourceFormatKeepsItsRateAndMono) {
  const std::string path = WavMono22050Fixture();
  ASSERT_FALSE(path.empty());
  TOpened kept = OpenDecoder(path, true);
  EXPECT_EQ(kept.Decoder->OutChannels, 1);
  EXPECT_EQ(kept.Decoder->OutSampleRate, 22050);
  EXPECT_EQ(kept.Decoder->OutSampleFormat, AV_SAMPLE_FMT_S16);
  // 22050 samples per second, one channel, 2 bytes a sample: 44100 bytes per second.
  EXPECT_EQ(kept.Decoder->BytesPerSecond, 44100);
  TOpened fixed = OpenDecoder(path, false);
  EXPECT_EQ(fixed.Decoder->OutChannels, 2);
  EXPECT_EQ(fixed.Decoder->OutSampleRate, 44100);
  // Resampled to the fixed output: a tone of 3 s at 44100 Hz stereo.
  const std::vector<uint8_t> all = DecodeAll(*fixed.Decoder);
  // 44100 Hz × 2 channels × 2 bytes = 176400 bytes per second, for 3 s; the tolerance is four
  // times 512 bytes either way.
  EXPECT_NEAR(static_cast<double>(all.size()), 3 * 176400.0, 4 * 512.0);
}

// Reopening an instance that has already decoded must take the new file's format: the MP3 comes
// out stereo at 44100 Hz and byte for byte as ToolPcm gives it.
TEST(FFMpegAudioTest, ADecoderOpenedAgainTakesTheNewFilesFormat) {
  const std::string stereo = Mp3Fixture();
  TOpened opened = OpenDecoder(WavMono22050Fixture(), true);
  ASSERT_TRUE(opened.Decoder->DecodeBlock());
  TRef<TStream> stream =
      TFileStream::CreateOpen(FromFileSystemName(stereo), am_Read, dm_DenyNone, om_OpenExisting);
  ASSERT_TRUE(opened.Decoder->Open(stream.Get(), u"tone.mp3", true));
  EXPECT_EQ(opened.Decoder->OutChannels, 2);
  EXPECT_EQ(opened.Decoder->OutSampleRate, 44100);
  EXPECT_TRUE(DecodeAll(*opened.Decoder) == ToolPcm(stereo, {"-ac", "2"}));
}

// A source already in the output's format has no resampler in ResamplerInput, and Data points
// straight at OutputBuffer with the block's size.
TEST(FFMpegAudioTest, SixteenBitStereoIsCopiedWithoutAResampler) {
  TOpened opened = OpenDecoder(WavStereo44100Fixture(), true);
  ASSERT_TRUE(opened.Decoder->DecodeBlock());
  EXPECT_EQ(opened.Decoder->ResamplerInput.Resampler, nullptr);
  EXPECT_EQ(opened.Decoder->ResamplerInput.SampleFormat, AV_SAMPLE_FMT_S16);
  EXPECT_TRUE(opened.Decoder->HasData);
  EXPECT_EQ(opened.Decoder->Data, opened.Decoder->OutputBuffer);
  EXPECT_EQ(opened.Decoder->DataSize, opened.Decoder->LastAppendSize);
  const int64_t expected = static_cast<int64_t>(
      std::nearbyint(opened.Decoder->DataSize * 1000000.0 / (2 * 44100 * 2)));
  EXPECT_EQ(opened.Decoder->DataDurationUs, expected);
  EXPECT_EQ(opened.Decoder->DecodeCount, 1);
}

TEST(FFMpegAudioTest, DecodedBytesAreTheToolsForEveryFixture) {
  const struct {
    const char* Name;
    std::string (*Path)();
    int32_t Channels, Rate;
  } cases[] = {
      {"WAV mono 22050", WavMono22050Fixture, 1, 22050}, {"WAV 8-bit", Wav8BitFixture, 2, 44100},
      {"WAV 6 channels", Wav6ChannelFixture, 2, 44100},  {"AAC", AacFixture, 2, 48000},
      {"MP3", Mp3Fixture, 2, 44100},                     {"MP2", Mp2Fixture, 2, 44100},
      {"Vorbis", VorbisFixture, 2, 44100},
  };
  // The output channel count goes into ToolPcm's -ac option so the reference has the same count;
  // the 6-channel WAV is expected as 2 channels.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string path = c.Path();
    ASSERT_FALSE(path.empty());
    TOpened opened = OpenDecoder(path, true);
    EXPECT_EQ(opened.Decoder->OutChannels, c.Channels);
    EXPECT_EQ(opened.Decoder->OutSampleRate, c.Rate);
    // StreamInfo holds the source's rate, which here equals the output rate since the source
    // format is kept.
    EXPECT_EQ(opened.Decoder->StreamInfo.SampleRate, c.Rate);
    const std::vector<uint8_t> ours = DecodeAll(*opened.Decoder);
    const std::vector<uint8_t> tools = ToolPcm(path, {"-ac", std::to_string(c.Channels)});
    EXPECT_EQ(ours.size(), tools.size());
    EXPECT_TRUE(ours == tools);
  }
}

// Facts of the default audio stream; asking for stream 5 of a one-stream file leaves SampleRate at
// -1 and no codec name.
TEST(FFMpegAudioTest, StreamFactsComeFromTheDefaultAudioStream) {
  TOpened opened = OpenDecoder(AacFixture(), true);
  const TAudioStreamInfo& info = opened.Decoder->StreamInfo;
  EXPECT_EQ(info.CodecName, u"AAC");
  EXPECT_EQ(info.Channels, 2);
  EXPECT_EQ(info.SampleRate, 48000);
  EXPECT_EQ(info.SampleFormat, AV_SAMPLE_FMT_FLTP);
  // DurationUs in microseconds: 3 s within 1%.
  EXPECT_NEAR(static_cast<double>(info.DurationUs), 3000000.0, 30000.0);
  EXPECT_EQ(opened.Decoder->AudioStreamCount, 1);
  EXPECT_EQ(opened.Decoder->FirstAudioStream, 0);
  TAudioStreamInfo none;
  opened.Decoder->GetAudioStreamInfo(none, 5);
  EXPECT_EQ(none.SampleRate, -1);
  EXPECT_TRUE(none.CodecName.empty());
}

// Open succeeds on a video-only file without logging; the missing audio stream is reported by the
// first DecodeBlock, which answers false.
TEST(FFMpegAudioTest, AVideoOnlyFileSaysSoOnTheFirstDecode) {
  TLogRecorder log;
  TOpened opened = OpenDecoder(H264Fixture(), true);
  EXPECT_FALSE(log.Saw("No audio stream."));
  EXPECT_FALSE(opened.Decoder->DecodeBlock());
  EXPECT_TRUE(log.Saw("ffmpeg: No audio stream."));
}

// A seek to 1 s leaves FrameTime at the start of the block that reaches that time, less than 100
// ms past it, for MP2, AAC and WAV alike; the next block lies past 1 s.
TEST(FFMpegAudioTest, SeekingLandsOnTheBlockThatReachesTheTime) {
  for (const auto& path : {Mp2Fixture(), AacFixture(), WavStereo44100Fixture()}) {
    SCOPED_TRACE(path);
    TOpened opened = OpenDecoder(path, true);
    ASSERT_TRUE(opened.Decoder->SeekToTime(1000000));
    EXPECT_GE(opened.Decoder->FrameTime, 1000000);
    EXPECT_LT(opened.Decoder->FrameTime, 1100000);
    ASSERT_TRUE(opened.Decoder->DecodeBlock());
    EXPECT_GT(opened.Decoder->FrameTime, 1000000);
  }
}

// On a fresh decoder a seek to 0 succeeds, and the seek itself leaves DecodeCount at 1.
TEST(FFMpegAudioTest, ASeekToTheStartBeforeAnyDecodeSucceeds) {
  TOpened opened = OpenDecoder(Mp3Fixture(), true);
  EXPECT_TRUE(opened.Decoder->SeekToTime(0));
  EXPECT_EQ(opened.Decoder->DecodeCount, 1);
}

}  // namespace
}  // namespace tamrel
