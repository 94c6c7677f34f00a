/*
 * Tests the pull side of audio sources and what builds on it: reads that span blocks, rounding
 * between milliseconds and whole frames, the WAV header reader, opening and measuring sources, and
 * conversion to a wanted format through resamplers. Numbered sources hand out blocks of a set size
 * filled with PatternByte values, so any byte read back can be matched to its offset in the
 * source. Header cases are written as layouts turned into bytes, and a refused header must leave
 * the stream where it started. Reference counts are checked wherever a stream or source is passed
 * in, to show who keeps it.
 */
#include "media/audio/kxAudioSource.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/files/kpFileUtils.h"
#include "tests/kits/media/MediaFixtures.h"
#include "tests/media/audio/AudioTestSources.h"

namespace tamrel {
namespace {

// --- The pull interface ---------------------------------------------------------

TEST(AudioSourceTest, ReadingNothingLeavesThePositionAndAsksForNoBlock) {
  // 10000 bytes in blocks of 1000; Calls counts the blocks asked for.
  TRef<TNumberedSource> source = MakeRef<TNumberedSource>(kCdFormat, 10000, 1000);
  uint8_t byte = 0;
  EXPECT_EQ(source->Read(&byte, 0), 0);
  EXPECT_EQ(source->Position, 0);
  EXPECT_EQ(source->Calls, 0);
}

TEST(AudioSourceTest, ReadsAcrossBlocksDeliverExactlyWhatWasAsked) {
  TRef<TNumberedSource> source = MakeRef<TNumberedSource>(kCdFormat, 10000, 1000);
  std::vector<uint8_t> buffer(2500);
  // The 2500 bytes take the blocks at 0, 1000 and 2000, leaving 500 of the last; the next 1200 use
  // those 500 and 700 of the block at 3000, so four blocks in all.
  ASSERT_EQ(source->Read(buffer.data(), 2500), 2500);
  EXPECT_EQ(source->Position, 2500);
  ASSERT_EQ(source->Read(buffer.data() + 0, 1200), 1200);
  EXPECT_EQ(source->Position, 3700);
  for (int32_t i = 0; i < 1200; ++i) ASSERT_EQ(buffer[i], PatternByte(2500 + i)) << i;
  // Each block producer saw the position of the data it was asked for.
  EXPECT_EQ(source->PositionsSeen, (std::vector<int64_t>{0, 1000, 2000, 3000}));
}

TEST(AudioSourceTest, AnEndedSourceGivesWhatItHadAndIsNotAskedAgain) {
  // 1500 bytes in all: the first block gives 1000, the second only 500.
  TRef<TNumberedSource> source = MakeRef<TNumberedSource>(kCdFormat, 1500, 1000, true);
  std::vector<uint8_t> buffer(4000);
  EXPECT_EQ(source->Read(buffer.data(), 4000), 1500);
  const int32_t calls = source->Calls;
  // After the end, a read returns 0 without asking for another block.
  EXPECT_EQ(source->Read(buffer.data(), 4000), 0);
  EXPECT_EQ(source->Calls, calls);
  EXPECT_EQ(source->Position, 1500);
}

TEST(AudioSourceTest, MillisecondsAndBytesRoundToWholeFramesHalvesToEven) {
  // The CD format has 4 bytes a frame, so 3 bytes are less than a frame and count as 0 ms.
  TRef<TNumberedSource> cd = MakeRef<TNumberedSource>(kCdFormat, 0, 1);
  EXPECT_EQ(cd->MsToBytes(1000), 176400);
  EXPECT_EQ(cd->BytesToMs(3), 0.0);
  EXPECT_DOUBLE_EQ(cd->BytesToMs(176400), 1000.0);
  // 1000 Hz mono: one frame of two bytes per ms.
  TRef<TNumberedSource> slow = MakeRef<TNumberedSource>(PcmFormat(1000, 1), 0, 1);
  // Frames are 2 bytes: 0.5 frame and 2.5 frames round to even (0 and 2), 1.5 rounds to 2, 2.51
  // goes up to 3 and -1.5 to -2, and each frame count is then doubled into bytes.
  const struct {
    double Ms;
    int64_t Bytes;
  } cases[] = {{0.5, 0}, {1.5, 4}, {2.5, 4}, {2.51, 6}, {-1.5, -4}};
  for (const auto& c : cases) EXPECT_EQ(slow->MsToBytes(c.Ms), c.Bytes) << c.Ms;
}

TEST(AudioSourceTest, ACreatedSourceStartsAtItsPositionWithItsLength) {
  // 176400 bytes of CD sound are one second, so halving the length in ms halves the bytes.
  TRef<TNumberedSource> source = MakeRef<TNumberedSource>(kCdFormat, 176400, 1000);
  EXPECT_EQ(source->LengthBytes, 176400);
  EXPECT_DOUBLE_EQ(source->LengthMs, 1000.0);
  source->SetLengthMs(500);
  EXPECT_EQ(source->LengthBytes, 88200);
}

// --- The WAV header ----------------------------------------------------------------

struct TWavCase {
  // Shown by SCOPED_TRACE when a case fails.
  const char* Name;
  TWavLayout Layout;
  // Whether ReadWavHeader must accept the layout as PCM or refuse it.
  bool Opens;
};

// Bytes numbered by PatternByte, so data read back can be matched to its offset.
std::vector<uint8_t> Ramp(int32_t count) {
  std::vector<uint8_t> bytes(static_cast<std::size_t>(count));
  for (int32_t i = 0; i < count; ++i) bytes[i] = PatternByte(i);
  return bytes;
}

// The first three layouts are playable and carry the same 4000 data bytes behind different chunks;
// each later one changes a single field of the plain layout to something the reader must refuse.
std::vector<TWavCase> WavCases() {
  std::vector<TWavCase> cases;
  TWavLayout plain;
  plain.Data = Ramp(4000);
  cases.push_back({"plain", plain, true});
  TWavLayout list = plain;
  // A 26-byte LIST chunk the reader has to skip to reach the data.
  list.ChunksBeforeData = {{"LIST", std::vector<uint8_t>(26, 'x')}};
  cases.push_back({"LIST before data", list, true});
  TWavLayout odd = plain;
  // RIFF pads each chunk to an even length, so the 25-byte and 3-byte chunks are each followed by
  // a pad byte the reader must step over.
  odd.ChunksBeforeData = {{"LIST", std::vector<uint8_t>(25, 'x')}, {"junk", std::vector<uint8_t>(3, 'y')}};
  cases.push_back({"odd-sized chunks with pad bytes", odd, true});
  TWavLayout six = plain;
  six.Channels = 6;
  cases.push_back({"6 channels", six, false});
  TWavLayout zeroBits = plain;
  zeroBits.Bits = 0;
  cases.push_back({"0 bits", zeroBits, false});
  TWavLayout twelveBits = plain;
  twelveBits.Bits = 12;
  cases.push_back({"12 bits", twelveBits, false});
  TWavLayout wideBits = plain;
  wideBits.Bits = 72;
  cases.push_back({"72 bits", wideBits, false});
  TWavLayout noRate = plain;
  noRate.Rate = 0;
  cases.push_back({"rate 0", noRate, false});
  TWavLayout fastRate = plain;
  fastRate.Rate = 800000;
  cases.push_back({"rate 800000", fastRate, false});
  TWavLayout backwards = plain;
  backwards.ChunksBeforeData = {{"LIST", std::vector<uint8_t>(8, 'x')}};
  backwards.ChunkSizeOverride = 0xFFFFFFF8u;  // -8 read as signed: back onto itself
  cases.push_back({"chunk of size -8", backwards, false});
  TWavLayout pastEnd = plain;
  // The data chunk claims 5000 bytes while only 4000 follow.
  pastEnd.DataSizeField = 5000;
  cases.push_back({"data past the end", pastEnd, false});
  TWavLayout listPastEnd = plain;
  listPastEnd.ChunksBeforeData = {{"LIST", std::vector<uint8_t>(8, 'x')}};
  // A LIST size of 100000 runs past the end of the file.
  listPastEnd.ChunkSizeOverride = 100000;
  cases.push_back({"chunk past the end", listPastEnd, false});
  return cases;
}

TEST(WavHeaderTest, TheBuiltInReaderOpensWhatItCanPlayAndRefusesTheRest) {
  for (const TWavCase& c : WavCases()) {
    SCOPED_TRACE(c.Name);
    const std::vector<uint8_t> bytes = WavBytes(c.Layout);
    TRef<TMemoryStream> stream = StreamOf(bytes);
    TWavInfo info;
    // The result is the format tag found, 1 for PCM, or 0 for a refused header.
    const int32_t tag = ReadWavHeader(stream.Get(), info);
    if (!c.Opens) {
      EXPECT_EQ(tag, 0);
      // A refusal rewinds to where the header began.
      EXPECT_EQ(stream->GetPosition(), 0);
      continue;
    }
    ASSERT_EQ(tag, 1);
    EXPECT_EQ(info.DataSize, 4000);
    // An accepted header leaves the stream at the first data byte, and the data runs to the end of
    // the file.
    EXPECT_EQ(stream->GetPosition(), info.DataOffset);
    EXPECT_EQ(info.DataOffset + 4000, static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(info.Format.Channels, 2);
    EXPECT_EQ(info.Format.ChannelSet, kChannelSetStereo);
    EXPECT_EQ(info.Format.SampleRate, 44100);
    // The plain layout's 16-bit samples are signed.
    EXPECT_EQ(info.Format.SampleFlags, kSampleSigned);
    // The source reads the samples themselves, whatever came before them.
    TWithoutAudioHooks builtIn;
    // Passing true hands over the reference Detach gives up, unlike the later case where the
    // source takes a reference of its own.
    TRef<TAudioSource> source = OpenAudioSource(StreamOf(bytes).Detach(), u"test.wav", true, 0);
    ASSERT_TRUE(source);
    EXPECT_EQ(ReadAll(*source), Ramp(4000));
  }
}

TEST(WavHeaderTest, EightBitSamplesAreUnsignedAndMonoHasTheCentre) {
  TWavLayout layout;
  layout.Bits = 8;
  layout.Channels = 1;
  TRef<TMemoryStream> stream = StreamOf(WavBytes(layout));
  TWavInfo info;
  ASSERT_EQ(ReadWavHeader(stream.Get(), info), 1);
  // WAV 8-bit samples are unsigned, so the signed flag is absent.
  EXPECT_EQ(info.Format.SampleFlags, 0);
  EXPECT_EQ(info.Format.ChannelSet, kChannelSetMono);
}

TEST(WavHeaderTest, AHeaderStartsWhereTheStreamStands) {
  TWavLayout layout;
  std::vector<uint8_t> bytes(100, 0xAB);
  const std::vector<uint8_t> wav = WavBytes(layout);
  bytes.insert(bytes.end(), wav.begin(), wav.end());
  TRef<TMemoryStream> stream = StreamOf(bytes);
  stream->SetPosition(100);
  TWavInfo info;
  ASSERT_EQ(ReadWavHeader(stream.Get(), info), 1);
  // DataOffset is absolute in the stream: 100 bytes before, plus the 44-byte header.
  EXPECT_EQ(info.DataOffset, 144);
}

TEST(WavHeaderTest, DamagedHeadersFailWithoutReadingPastTheirChunks) {
  // A format chunk too small for the rate and depth it is read for.
  std::vector<uint8_t> shortFormat = WavBytes(TWavLayout());
  // The format chunk's size field at byte 16 now says 12, fewer bytes than a PCM format chunk
  // holds.
  shortFormat[16] = 12;
  // A file cut inside the header of the chunk after the format chunk.
  std::vector<uint8_t> cutHeader = WavBytes(TWavLayout());
  // Keeps the RIFF header and format chunk (12 + 24 bytes), then adds a chunk header cut off after
  // 6 of its 8 bytes.
  cutHeader.resize(36);
  cutHeader.insert(cutHeader.end(), {'L', 'I', 'S', 'T', 4, 0});
  // In both cases the reader must stop at the damage, with no exception, a zero tag and the
  // position restored.
  for (const std::vector<uint8_t>* bytes : {&shortFormat, &cutHeader}) {
    TRef<TMemoryStream> stream = StreamOf(*bytes);
    TWavInfo info;
    int32_t tag = -1;
    EXPECT_NO_THROW(tag = ReadWavHeader(stream.Get(), info));
    EXPECT_EQ(tag, 0);
    EXPECT_EQ(stream->GetPosition(), 0);
  }
}

TEST(WavHeaderTest, NonPcmIsTaggedButNotOpenedByTheBuiltInReader) {
  TWavLayout layout;
  // Tag 3 is IEEE float in the WAV format.
  layout.Tag = 3;
  layout.Bits = 32;
  TRef<TMemoryStream> stream = StreamOf(WavBytes(layout));
  TWavInfo info;
  // The header reader still reports the tag it found, even though it is not PCM.
  EXPECT_EQ(ReadWavHeader(stream.Get(), info), 3);
  TWithoutAudioHooks builtIn;
  stream->SetPosition(0);
  EXPECT_FALSE(OpenAudioSource(stream.Get(), u"float.wav", false, 0));
  // The stream was not handed over, and the failed open left no reference on it.
  EXPECT_EQ(stream->RefCount(), 1);
}

TEST(StreamMatchesTextTest, ComparesTheBytesThatFollow) {
  TRef<TMemoryStream> stream = StreamOf({'R', 'I', 'F', 'F', 'x'});
  EXPECT_TRUE(StreamMatchesText(stream.Get(), "RIFF"));
  stream->SetPosition(0);
  EXPECT_FALSE(StreamMatchesText(stream.Get(), "RIFX"));
  stream->SetPosition(2);
  // From position 2 only three bytes, "FFx", remain, fewer than the text needs.
  EXPECT_FALSE(StreamMatchesText(stream.Get(), "FFxy"));  // runs out
  EXPECT_FALSE(StreamMatchesText(stream.Get(), std::string(257, 'R')));
}

TEST(OpenAudioSourceTest, TheWavSourceStartsAtTheStartAndRefusesOnePastItsEnd) {
  TWavLayout layout;
  // 176400 bytes of CD sound, one second.
  layout.Data = Ramp(176400);  // one second
  const std::vector<uint8_t> bytes = WavBytes(layout);
  TWithoutAudioHooks builtIn;
  TRef<TAudioSource> source = OpenAudioSource(StreamOf(bytes).Detach(), u"a.wav", true, 250);
  ASSERT_TRUE(source);
  EXPECT_DOUBLE_EQ(source->LengthMs, 1000.0);
  EXPECT_DOUBLE_EQ(source->PositionMs(), 250.0);
  std::vector<uint8_t> first(8);
  ASSERT_EQ(source->Read(first.data(), 8), 8);
  // 250 ms is 250 x 176.4 = 44100 bytes in, so reading starts at that pattern offset.
  for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(first[i], PatternByte(44100 + i));
  // A start equal to the length leaves nothing to play and is refused.
  EXPECT_FALSE(OpenAudioSource(StreamOf(bytes).Detach(), u"a.wav", true, 1000));
}

TEST(OpenAudioSourceTest, AStreamNotHandedOverGetsTheSourcesOwnReference) {
  TRef<TMemoryStream> stream = StreamOf(WavBytes(TWavLayout()));
  TWithoutAudioHooks builtIn;
  TRef<TAudioSource> source = OpenAudioSource(stream.Get(), u"a.wav", false, 0);
  ASSERT_TRUE(source);
  // The caller's reference plus the one the source took.
  EXPECT_EQ(stream->RefCount(), 2);
  source.Reset();
  EXPECT_EQ(stream->RefCount(), 1);
  // A null stream gives no source.
  EXPECT_FALSE(OpenAudioSource(nullptr, u"a.wav", false, 0));
}

TEST(OpenAudioSourceTest, FilesAreMeasuredAndMissingOnesGiveNothing) {
  const std::string path = WavStereo44100Fixture();
  ASSERT_FALSE(path.empty());
  double ms = 0;
  ASSERT_TRUE(GetAudioFileDuration(FromFileSystemName(path), ms));
  EXPECT_NEAR(ms, 3000.0, 1.0);
  EXPECT_FALSE(GetAudioFileDuration(u"/nonexistent/none.wav", ms));
  // A failed measurement also sets the result to 0.
  EXPECT_EQ(ms, 0.0);
  EXPECT_FALSE(OpenAudioFile(u"/nonexistent/none.wav", 0));
  // The stream is left where it stood.
  TRef<TMemoryStream> stream = StreamOf(WavBytes(TWavLayout()));
  stream->SetPosition(0);
  TWithoutAudioHooks builtIn;
  ASSERT_TRUE(GetAudioStreamDuration(stream.Get(), u"a.wav", ms));
  // 4000 data bytes at 176.4 bytes per ms, about 22.68 ms.
  EXPECT_NEAR(ms, 4000.0 / 176.4, 0.01);
  EXPECT_EQ(stream->GetPosition(), 0);
  EXPECT_EQ(stream->RefCount(), 1);
}

// --- Conversion -----------------------------------------------------------------------

TEST(ConvertAudioSourceTest, TheWantedFormatAlreadyGivesTheSameObject) {
  TRef<TAudioSource> source = MakeRef<TNumberedSource>(kCdFormat, 1000, 100);
  TAudioSource* same = source.Get();
  // No conversion is needed, so the same object comes back instead of a wrapper.
  EXPECT_EQ(ConvertAudioSource(std::move(source), kCdFormat).Get(), same);
}

TEST(ConvertAudioSourceTest, MonoAtHalfTheRateBecomesStereoOverTheBuiltInResampler) {
  TWithoutAudioHooks builtIn;
  // 44100 bytes of 16-bit mono at 22050 Hz make 22050 frames, one second.
  TRef<TAudioSource> mono = MakeRef<TNumberedSource>(PcmFormat(22050, 1), 44100, 1000);
  TRef<TAudioSource> converted = ConvertAudioSource(std::move(mono), kCdFormat);
  // Resampling is the inner stage, and the mono-to-stereo step wraps it.
  auto* stereo = dynamic_cast<TMono2StereoResampler*>(converted.Get());
  ASSERT_NE(stereo, nullptr);
  auto* resampler = dynamic_cast<TAudioResampler*>(stereo->Source.Get());
  ASSERT_NE(resampler, nullptr);
  // Blocks of 512 input frames become 1024 output frames, matching the 1:2 rate ratio.
  EXPECT_EQ(resampler->InFrames, 512);
  EXPECT_EQ(resampler->OutFrames, 1024);
  EXPECT_TRUE(SameAudioFormat(converted->Format, kCdFormat));
  EXPECT_DOUBLE_EQ(converted->LengthMs, 1000.0);
  // Both channels carry the same resampled samples.
  const std::vector<uint8_t> all = ReadAll(*converted);
  // One second at 44100 frames of 4 bytes each.
  EXPECT_EQ(all.size(), 4u * 44100);
  for (std::size_t i = 0; i + 4 <= all.size(); i += 4) {
    // In each 4-byte frame, the left sample (bytes i and i+1) must equal the right (bytes i+2 and
    // i+3).
    ASSERT_EQ(all[i], all[i + 2]) << i;
    ASSERT_EQ(all[i + 1], all[i + 3]) << i;
  }
}

TEST(ConvertAudioSourceTest, WhatNoConverterCanDoGivesNothingAndDropsTheSource) {
  TWithoutAudioHooks builtIn;
  // 32-bit samples, which none of the converters used here accepts.
  TRef<TAudioSource> wide = MakeRef<TNumberedSource>(PcmFormat(44100, 2, 32), 1000, 100);
  TAudioSource* raw = wide.Get();
  // An extra reference keeps the object alive, to check that the call dropped the reference moved
  // into it.
  TRefObject::AddReference(raw);
  EXPECT_FALSE(ConvertAudioSource(std::move(wide), kCdFormat));
  // Only the extra reference remains.
  EXPECT_EQ(raw->RefCount(), 1);
  // Gives back the extra reference.
  TRefObject::DropReference(raw);
}

TEST(ConvertAudioSourceTest, EightBitWavReadByTheBuiltInReaderConvertsAsTheToolDoes) {
  const std::string path = Wav8BitFixture();
  ASSERT_FALSE(path.empty());
  TRef<TAudioSource> source;
  {
    TWithoutAudioHooks builtIn;
    // Opened while builtIn is in scope, and the check below confirms the built-in WAV source was
    // chosen.
    source = OpenAudioFile(FromFileSystemName(path), 0);
  }
  ASSERT_TRUE(dynamic_cast<TWavAudioSource*>(source.Get()));
  EXPECT_EQ(source->Format.SampleFlags, 0);
  TRef<TAudioSource> converted = ConvertAudioSource(std::move(source), kCdFormat);
  ASSERT_TRUE(converted);
  const std::vector<uint8_t> ours = ReadAll(*converted);
  // The same file converted by the external tool to 44100 Hz stereo, as raw PCM.
  const std::vector<uint8_t> tools = ToolPcm(path, {"-ar", "44100", "-ac", "2"});
  ASSERT_FALSE(tools.empty());
  // Whole blocks: the tail of the last one is silence.
  ASSERT_GE(ours.size(), tools.size());
  // Ours may run longer, but by less than one block of 1024 stereo frames of 4 bytes.
  ASSERT_LT(ours.size(), tools.size() + 4u * 1024);
  // Every byte the tool gives matches ours from the start.
  EXPECT_TRUE(std::equal(tools.begin(), tools.end(), ours.begin()));
}

// --- Resampling --------------------------------------------------------------------------

TEST(ResampleBlock16Test, InterpolatesInEighthBitStepsTruncatingTowardZero) {
  const int16_t ramp[] = {0, 256, 512};
  int16_t out[5] = {};
  // 3 frames to 5: each output step is (3 - 1) / (5 - 1) = 0.5 input frames, so outputs fall at 0,
  // 0.5, 1, 1.5 and 2.
  ResampleBlock16(ramp, out, 3, 5, 1);
  EXPECT_EQ(std::vector<int16_t>(out, out + 5), (std::vector<int16_t>{0, 128, 256, 384, 512}));
  const int16_t down[] = {0, -3};
  int16_t half[3] = {};
  // 2 frames to 3: the middle output sits halfway, at -1.5.
  ResampleBlock16(down, half, 2, 3, 1);
  EXPECT_EQ(half[1], -1);  // -1.5 truncated, not floored
  EXPECT_EQ(half[2], -3);
  // Channels interpolate apart; first and last frames fall on the input's.
  const int16_t stereo[] = {100, -100, 300, -300, 500, -500, 700, -700};
  int16_t wide[14] = {};
  // 4 frames to 7: the step is 3 / 6 = 0.5, so output frame 1 lies halfway between 100 and 300 on
  // the left and between -100 and -300 on the right.
  ResampleBlock16(stereo, wide, 4, 7, 2);
  EXPECT_EQ(wide[0], 100);
  EXPECT_EQ(wide[1], -100);
  EXPECT_EQ(wide[2], 200);
  EXPECT_EQ(wide[3], -200);
  EXPECT_EQ(wide[12], 700);
  EXPECT_EQ(wide[13], -700);
}

TEST(ResampleBlock16Test, TheLastOutputFrameNeverReadsPastTheInput) {
  // 1029 frames to 1120: single-precision steps round near the end.
  std::vector<int16_t> in(1029 * 2 + 2, 0);
  for (int32_t i = 0; i < 1029 * 2; ++i) in[i] = static_cast<int16_t>(i);
  in[1029 * 2] = in[1029 * 2 + 1] = 32767;  // a frame past the block that must not leak in
  std::vector<int16_t> out(1120 * 2);
  // The step is 1028 / 1119 input frames; the last output must land exactly on input frame 1028
  // and take nothing from the frame after it.
  ResampleBlock16(in.data(), out.data(), 1029, 1120, 2);
  EXPECT_EQ(out[1119 * 2], in[1028 * 2]);
  EXPECT_EQ(out[1119 * 2 + 1], in[1028 * 2 + 1]);
}

TEST(ReduceRatioTest, DividesByTheGreatestCommonDivisor) {
  const struct {
    int32_t A, B, ReducedA, ReducedB;
  } cases[] = {{44100, 48000, 147, 160}, {22050, 44100, 1, 2}, {5, -10, -1, 2}, {7, 1, 7, 1}, {0, 5, 0, 1}, {3, 7, 3, 7}};
  for (const auto& c : cases) {
    int32_t a = c.A, b = c.B;
    // The sign ends up on the first value (5:-10 gives -1:2), and 0:5 reduces to 0:1.
    ReduceRatio(a, b);
    EXPECT_EQ(a, c.ReducedA) << c.A << ":" << c.B;
    EXPECT_EQ(b, c.ReducedB) << c.A << ":" << c.B;
  }
}

TEST(AudioResamplerTest, AShortLastReadGivesAProportionallyShorterBlockRoundedUp) {
  // 44100 to 48000: 1029 frames (4116 bytes) in, 1120 (4480 bytes) out.
  TRef<TAudioSource> source = MakeRef<TNumberedSource>(kCdFormat, 4116 + 400, 100000);
  // One full input block of 4116 bytes plus 400 left over, from a source whose blocks of 100000
  // bytes hold both.
  TRef<TAudioResampler> resampler = MakeRef<TAudioResampler>(source, 48000);
  // 1029:1120 is 147:160, the reduced ratio of the two rates, times 7.
  EXPECT_EQ(resampler->InFrames, 1029);
  EXPECT_EQ(resampler->OutFrames, 1120);
  const uint8_t* data = nullptr;
  EXPECT_EQ(resampler->NextBlock(data), 4480);
  EXPECT_EQ(resampler->NextBlock(data), 436);  // 4480 x 400 / 4116 = 435.4
  // The source is spent.
  EXPECT_EQ(resampler->NextBlock(data), 0);
}

TEST(Mono2StereoResamplerTest, EveryFrameIsWrittenTwiceAPartialOneAsFarAsItGoes) {
  // 7 bytes of 16-bit mono: three whole frames and one byte of a fourth.
  TRef<TAudioSource> mono = MakeRef<TNumberedSource>(PcmFormat(44100, 1), 7, 100);
  TRef<TMono2StereoResampler> stereo = MakeRef<TMono2StereoResampler>(mono);
  EXPECT_EQ(stereo->Format.Channels, 2);
  EXPECT_EQ(stereo->Format.ChannelSet, kChannelSetStereo);
  const uint8_t* data = nullptr;
  // Twice the 7 bytes, since each 2-byte frame is copied to left and right.
  ASSERT_EQ(stereo->NextBlock(data), 14);
  const uint8_t p[] = {PatternByte(0), PatternByte(1), PatternByte(2), PatternByte(3),
                       PatternByte(4), PatternByte(5), PatternByte(6)};
  const std::vector<uint8_t> expected = {p[0], p[1], p[0], p[1], p[2], p[3], p[2], p[3], p[4], p[5], p[4], p[5], p[6]};
  // The partial frame's byte lands at 12 as its left sample; byte 13 is not checked.
  EXPECT_EQ(std::vector<uint8_t>(data, data + 13), expected);
  EXPECT_EQ(data[14], p[6]);  // the partial frame's byte, written again past the block
}

}  // namespace
}  // namespace tamrel
