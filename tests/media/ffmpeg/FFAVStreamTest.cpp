/*
 * Exercises the stream-backed input TFFAVStream over real fixtures: opening from a file stream and
 * from a memory stream, draining every packet through TTestDecoder, seeking, the AVIO seek
 * callback, container tags, and inputs that are empty, not media, cut short or raise while read.
 * Each fixture test loads FFmpeg in SetUp and works on a fresh TFFAVStream. The order the tests
 * keep is Open, then a TTestDecoder that opens its stream, then ReadPacket or DecodeAll, Seek and
 * Close; before a decoder is opened ReadPacket answers false. A last suite checks an input's
 * answers when the libraries are not loaded at all.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/streams/kpFileStream.h"
#include "core/streams/kxStream.h"
#include "media/ffmpeg/FFMpegDll2.h"
#include "media/ffmpeg/FFmpegApi.h"
#include "tests/kits/media/FFmpegTestDecoder.h"
#include "tests/kits/media/LogRecorder.h"
#include "tests/kits/media/MediaFixtures.h"
#include "tests/media/MediaTestHelpers.h"

namespace tamrel {
namespace {

// A stream that raises once it has handed out a given number of bytes.
class TFailingStream : public TMemoryStream {
public:
  // Absolute byte position past which reads raise; 0 makes the very first read raise.
  int64_t FailAfter = 0;
  int32_t ReadData(std::span<uint8_t> buffer, int32_t offset, int32_t count) override {
    // The test is on the end of the requested span, so a read whose last byte would lie past
    // FailAfter raises even when it starts before the limit.
    if (GetPosition() + count > FailAfter) throw EStreamReadError();
    return TMemoryStream::ReadData(buffer, offset, count);
  }
};

// fInput is built as the fixture is constructed, so it already exists when SetUp asserts that
// FFmpeg loads.
class FFAVStreamTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(LoadFFmpeg(0)); }
  TRef<TFFAVStream> fInput = MakeRef<TFFAVStream>();
};

// --- Every codec, from a file and from memory -------------------------------------

struct TSourceCase {
  const char* Name;
  // Makes or finds the fixture and answers its path; the test fails on an empty path.
  std::string (*Fixture)();
  // True reads the whole file into a memory stream first, false opens it as a file stream, so each
  // codec is demuxed from both kinds of TStream.
  bool InMemory;
};
// Gives gtest the case's name in failure messages instead of a dump of the struct's bytes.
void PrintTo(const TSourceCase& c, std::ostream* out) { *out << c.Name; }


class DecodeAllTest : public FFAVStreamTest, public ::testing::WithParamInterface<TSourceCase> {};

TEST_P(DecodeAllTest, EveryFrameThenTheEndForGood) {
  const std::string path = GetParam().Fixture();
  ASSERT_FALSE(path.empty());
  TRef<TStream> stream = GetParam().InMemory ? MemoryStreamOf(FileBytes(path)) : FileStreamOf(path);
  ASSERT_TRUE(fInput->Open(stream.Get(), u"clip")) << Utf16ToUtf8(fInput->ErrorText);
  EXPECT_TRUE(fInput->IsOpen());
  TTestDecoder decoder(*fInput);
  ASSERT_TRUE(decoder.OpenStream());
  int32_t width = 0;
  // Every fixture holds 50 frames 320 pixels wide; width keeps the width of the last frame
  // delivered.
  EXPECT_EQ(decoder.DecodeAll([&](const AVFrame& frame) { width = frame.width; }), 50);
  EXPECT_EQ(width, 320);
  // The decoder is drained: the next read meets the end a second time.
  fInput->DropPacket(fInput->Packets);
  EXPECT_FALSE(fInput->ReadPacket(fInput->Packets));
  EXPECT_TRUE(fInput->EndOfFile);
  // A second read after the end answers false again; it does not start the input over.
  EXPECT_FALSE(fInput->ReadPacket(fInput->Packets));
  fInput->Close();
  EXPECT_FALSE(fInput->IsOpen());
  // Close also clears EndOfFile, so the closed input does not report an end it no longer has.
  EXPECT_FALSE(fInput->EndOfFile);
}

INSTANTIATE_TEST_SUITE_P(Codecs, DecodeAllTest,
                         ::testing::Values(TSourceCase{"H264File", H264Fixture, false},
                                           TSourceCase{"H264Memory", H264Fixture, true},
                                           TSourceCase{"Mpeg4File", Mpeg4Fixture, false},
                                           TSourceCase{"Mpeg4Memory", Mpeg4Fixture, true},
                                           TSourceCase{"Vp9File", Vp9Fixture, false},
                                           TSourceCase{"Vp9Memory", Vp9Fixture, true}),
                         [](const auto& info) { return std::string(info.param.Name); });

// The video sits in stream 1 and its B-frames hold frames back, so all 50 arrive only when the
// drain at the end reaches the decoder of that stream.
TEST_F(FFAVStreamTest, DrainReachesTheDecoderOfVideoInStreamOne) {
  TRef<TStream> stream = FileStreamOf(VideoSecondFixture());
  ASSERT_TRUE(fInput->Open(stream.Get(), u"video-second.mkv"));
  TTestDecoder decoder(*fInput);
  ASSERT_TRUE(decoder.OpenStream());
  ASSERT_EQ(decoder.StreamIndex(), 1);
  // B-frames keep frames back in the decoder until it is drained.
  ASSERT_GT(decoder.Context()->has_b_frames, 0);
  EXPECT_EQ(decoder.DecodeAll(), 50);
}

TEST_F(FFAVStreamTest, SeekLandsOnTheKeyFrameAtOrBeforeTheTime) {
  TRef<TStream> stream = FileStreamOf(H264Fixture());
  ASSERT_TRUE(fInput->Open(stream.Get(), u"h264.mp4"));
  fInput->StreamType = avsVideo;
  TTestDecoder decoder(*fInput);
  ASSERT_TRUE(decoder.OpenStream());
  EXPECT_EQ(decoder.DecodeAll(), 50);
  // Runs the input to its end first, so the seek below must also clear EndOfFile and leave no read
  // error behind.
  fInput->DropPacket(fInput->Packets);
  EXPECT_FALSE(fInput->ReadPacket(fInput->Packets));
  ASSERT_TRUE(fInput->EndOfFile);

  // Key frames every second: 1.5 s goes back to 1.0 s and the rest decodes.
  ASSERT_TRUE(fInput->Seek(decoder.Context(), decoder.StreamIndex(), 1500000, 0));
  EXPECT_FALSE(fInput->EndOfFile);
  EXPECT_FALSE(fInput->ReadErrorSeen);
  AVFrame* frame = nullptr;
  ASSERT_TRUE(decoder.NextFrame(frame));
  const AVRational timeBase = fInput->FormatContext()->streams[decoder.StreamIndex()]->time_base;
  // best_effort_timestamp is in units of the stream's time base; av_q2d turns it into seconds, and
  // the frame must lie at 1.0 s within 1 ms.
  EXPECT_NEAR(frame->best_effort_timestamp * av_q2d(timeBase), 1.0, 0.001);
  // The frame already taken plus the rest make 25: the frames from 1.0 s to the end of the clip.
  EXPECT_EQ(decoder.DecodeAll() + 1, 25);
}

// A failed seek, before Open or for a stream index the container lacks, answers false and leaves
// an open input open.
TEST_F(FFAVStreamTest, BadSeeksAnswerFalse) {
  EXPECT_FALSE(fInput->Seek(nullptr, 0, 0, 0));  // not open
  TRef<TStream> stream = FileStreamOf(H264Fixture());
  ASSERT_TRUE(fInput->Open(stream.Get(), u"h264.mp4"));
  EXPECT_FALSE(fInput->Seek(nullptr, 5, 0, 0));  // no such stream
  EXPECT_TRUE(fInput->IsOpen());
}

// Calls the AVIO seek callback that Open installs: AVSEEK_SIZE answers the byte count, SEEK_END
// moves to the end and answers 0, SEEK_SET then SEEK_CUR move to 10 and on by 5 to 15, and an
// unknown whence of -1 answers 0 and leaves the position at 15.
TEST_F(FFAVStreamTest, SeekCallbackAnswersSizeAndZero) {
  const std::vector<uint8_t> bytes = FileBytes(Mpeg4Fixture());
  TRef<TStream> stream = MemoryStreamOf(bytes);
  ASSERT_TRUE(fInput->Open(stream.Get(), u"mpeg4.avi"));
  AVIOContext* io = fInput->FormatContext()->pb;
  EXPECT_EQ(io->seek(io->opaque, 0, AVSEEK_SIZE), static_cast<int64_t>(bytes.size()));
  EXPECT_EQ(io->seek(io->opaque, 0, SEEK_END), 0);
  EXPECT_EQ(stream->GetPosition(), static_cast<int64_t>(bytes.size()));
  EXPECT_EQ(io->seek(io->opaque, 10, SEEK_SET), 0);
  EXPECT_EQ(io->seek(io->opaque, 5, SEEK_CUR), 0);
  EXPECT_EQ(stream->GetPosition(), 15);
  EXPECT_EQ(io->seek(io->opaque, 99, -1), 0);
  EXPECT_EQ(stream->GetPosition(), 15);
}

// A closed input reports AV_NOPTS_VALUE and -1; on the tagged fixture Duration is in microseconds,
// about 1 s within 50 ms, and the container's tags fill the text fields.
TEST_F(FFAVStreamTest, FileInfoFromTheContainer) {
  TFileStreamInfo info;
  fInput->GetFileInfo(info);  // closed
  EXPECT_EQ(info.StartTime, AV_NOPTS_VALUE);
  EXPECT_EQ(info.Duration, -1);

  TRef<TStream> stream = FileStreamOf(TaggedFixture());
  ASSERT_TRUE(fInput->Open(stream.Get(), u"tagged.mkv"));
  fInput->GetFileInfo(info);
  EXPECT_EQ(info.StartTime, 0);
  EXPECT_NEAR(static_cast<double>(info.Duration), 1000000.0, 50000.0);
  EXPECT_GT(info.BitRate, 0);
  EXPECT_EQ(info.Year, 2021);
  EXPECT_EQ(info.Track, 7);
  EXPECT_EQ(info.Title, u"Test Pattern");
  EXPECT_EQ(info.Author, u"Tamrel");
  EXPECT_EQ(info.Copyright, u"none");
  EXPECT_EQ(info.Comment, u"made by lavfi");
  EXPECT_EQ(info.Album, u"Fixtures");
  EXPECT_EQ(info.Genre, u"Noise");
}

// --- Inputs that are not media ------------------------------------------------------

TEST_F(FFAVStreamTest, EmptyTextAndTruncatedInputsFailWithTheirText) {
  const std::vector<uint8_t> mp4 = FileBytes(H264Fixture());
  const std::string text = "This is a plain text file, not a video.\n";
  // Three inputs that fail at different stages: nothing to read, bytes no demuxer recognises, and
  // an MP4 cut in half.
  const std::vector<std::pair<const char16_t*, std::vector<uint8_t>>> cases = {
      {u"empty.mp4", {}},
      {u"notes.txt", std::vector<uint8_t>(text.begin(), text.end())},
      // The index of this file comes after its media data.
      {u"cut.mp4", std::vector<uint8_t>(mp4.begin(), mp4.begin() + mp4.size() / 2)},
  };
  for (const auto& [name, bytes] : cases) {
    // A recorder per case, so each case must itself send a line through the ffmpeg log prefix.
    TLogRecorder log;
    TRef<TStream> stream = MemoryStreamOf(bytes);
    EXPECT_FALSE(fInput->Open(stream.Get(), name)) << Utf16ToUtf8(name);
    EXPECT_FALSE(fInput->IsOpen());
    const UString& error = fInput->ErrorText;
    EXPECT_TRUE(error.starts_with(UString(name) + u": ") || error == u"Could not find codec parameters: " + UString(name))
        << Utf16ToUtf8(error);
    EXPECT_TRUE(log.Saw("ffmpeg: ")) << Utf16ToUtf8(name);
    // OpenFailure holds the demuxer's words taken from its log, and ErrorText must be the source
    // name, a colon and those words.
    EXPECT_FALSE(fInput->OpenFailure.empty()) << Utf16ToUtf8(name);
    EXPECT_EQ(error, UString(name) + u": " + fInput->OpenFailure);
  }
  // The demuxer's own words, which only its log gives, not the code's text.
  EXPECT_EQ(fInput->OpenFailure, u"moov atom not found");
  // After the loop both fields hold the last case, the cut MP4.
  EXPECT_EQ(fInput->ErrorText, u"cut.mp4: moov atom not found");
}

// Each test runs in a process of its own under CTest, where nothing has
// loaded FFmpeg yet; run with the others in one process it has nothing to show.
TEST(FFAVStreamWithoutFFmpegTest, OpenAnswersFalse) {
  // Skips rather than fails when the demux libraries are already bound in this process.
  if (FFmpegBound(kDemuxLibraries)) GTEST_SKIP() << "FFmpeg was loaded by an earlier test of this process";
  // Clears LibAVFolder for the test and keeps the old value; only EXPECT checks follow, so the
  // last line always puts it back.
  const UString folder = std::exchange(LibAVFolder, UString());
  TRef<TFFAVStream> input = MakeRef<TFFAVStream>();
  TRef<TStream> stream = MemoryStreamOf(FileBytes(Mpeg4Fixture()));
  EXPECT_FALSE(input->Open(stream.Get(), u"mpeg4.avi"));
  EXPECT_EQ(input->ErrorText, u"mpeg4.avi: the FFmpeg libraries are not loaded");
  EXPECT_FALSE(input->ReadPacket(input->Packets));
  EXPECT_FALSE(input->Seek(nullptr, 0, 0, 0));
  LibAVFolder = folder;
}

// A null stream fails the open and still leaves an error text.
TEST_F(FFAVStreamTest, NoStreamFails) {
  EXPECT_FALSE(fInput->Open(nullptr, u"nothing"));
  EXPECT_FALSE(fInput->ErrorText.empty());
}

// FailAfter 0 makes the first read raise, during probing; the raise must come out as a failed Open
// rather than an exception out of it.
TEST_F(FFAVStreamTest, StreamRaisingWhileProbedFailsTheOpen) {
  TRef<TFailingStream> stream = MakeRef<TFailingStream>();
  const std::vector<uint8_t> bytes = FileBytes(H264Fixture());
  stream->WriteData(bytes, 0, static_cast<int32_t>(bytes.size()));
  stream->SetPosition(0);
  stream->FailAfter = 0;
  EXPECT_FALSE(fInput->Open(stream.Get(), u"raising.mp4"));
  EXPECT_FALSE(fInput->IsOpen());
}

TEST_F(FFAVStreamTest, StreamRaisingWhileReadEndsTheInput) {
  TRef<TFailingStream> stream = MakeRef<TFailingStream>();
  const std::vector<uint8_t> bytes = FileBytes(Mpeg4Fixture());
  stream->WriteData(bytes, 0, static_cast<int32_t>(bytes.size()));
  stream->SetPosition(0);
  // The whole file may be read while opening; only after Open does the limit drop to half, so
  // decoding meets the raise partway through.
  stream->FailAfter = static_cast<int64_t>(bytes.size());
  ASSERT_TRUE(fInput->Open(stream.Get(), u"raising.avi"));
  stream->FailAfter = static_cast<int64_t>(bytes.size()) / 2;
  TTestDecoder decoder(*fInput);
  ASSERT_TRUE(decoder.OpenStream());
  const int32_t frames = decoder.DecodeAll();
  // Some frames but not all 50 arrive, and the input stays ended: the next read answers false.
  EXPECT_GT(frames, 0);
  EXPECT_LT(frames, 50);
  EXPECT_FALSE(fInput->ReadPacket(fInput->Packets));
}

// Open alone opens no decoder: ReadPacket answers false and leaves no packet pending.
TEST_F(FFAVStreamTest, ReadingWithoutADecoderAnswersFalse) {
  TRef<TStream> stream = FileStreamOf(Mpeg4Fixture());
  ASSERT_TRUE(fInput->Open(stream.Get(), u"mpeg4.avi"));
  EXPECT_FALSE(fInput->ReadPacket(fInput->Packets));
  EXPECT_FALSE(fInput->Packets.PacketPending);
}

}  // namespace
}  // namespace tamrel
