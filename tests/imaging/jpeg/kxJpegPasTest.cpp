/*
 * Checks the JPEG loader against libjpeg-turbo run directly with the loader's settings: header
 * reading, scaled decodes, grey palettes, progressive files, unsupported colour spaces, empty,
 * corrupt, truncated and oversized input, progress reports and ICC profile extraction. Fixtures
 * are encoded at run time by JpegTestFiles.h, and every loader gets ReadHeader before Decode. The
 * progress tests swap the global MillisecondClock for a fake clock that moves by gFakeStep on each
 * read, so a test can suppress or force the running reports; TearDown puts the real clock back.
 * The ICC tests splice APP2 segments after SOI and call ExtractJpegIccProfile directly.
 */
#include "imaging/jpeg/kxJpegPas.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "core/log/kpLog.h"
#include "core/streams/kxStream.h"
#include "core/time/kxClock.h"
#include "imaging/jpeg/kxjconsts.h"
#include "imaging/jpeg/kxjstream.h"
#include "tests/imaging/jpeg/JpegTestFiles.h"
#include "tests/core/StreamTestHelpers.h"

namespace tamrel {
namespace {

using jpegtest::EncodeJpeg;
using jpegtest::PlainDecode;
using jpegtest::TJpegSpec;

TRef<TJpegLoader> LoaderFor(const std::vector<uint8_t>& bytes) {
  auto loader = MakeRef<TJpegLoader>();
  // 2147483647 is the largest int32_t, so the whole buffer is taken. The stream is a temporary
  // released after this line, so the loader must keep its own copy, which Data()->Stream()
  // exposes.
  loader->ReadHeader(StreamOf(bytes).Get(), 2147483647);
  return loader;
}

// The DIB's rows top-down equal the plain decode's, byte for byte.
void ExpectSamePixels(TDibBitmap* bitmap, const jpegtest::TPlainDecode& plain) {
  // Being ASSERTs in a void helper, these end only the helper, not the calling test.
  ASSERT_EQ(bitmap->Width(), plain.Width);
  ASSERT_EQ(bitmap->Height(), plain.Height);
  const std::size_t stride = static_cast<std::size_t>(plain.Width * plain.Components);
  for (int32_t y = 0; y < plain.Height; ++y) {
    // Only Width * Components bytes per row are compared, so padding at a row's end is ignored.
    ASSERT_EQ(std::memcmp(bitmap->Row(y), plain.Pixels.data() + stride * y, stride), 0) << "row " << y;
  }
}

TEST(JStream, SizingSeekingAndReading) {
  TJStream stream;
  stream.SetSize(6);
  std::memcpy(stream.Memory(), "abcdef", 6);
  stream.Seek(4);
  // Growing from 6 to 10 bytes keeps "abcdef" and the position 4.
  stream.SetSize(10);  // grows, keeps contents and position
  EXPECT_EQ(stream.Position(), 4);
  EXPECT_EQ(std::memcmp(stream.Memory(), "abcdef", 6), 0);
  uint8_t out[16];
  // Seek clamps to the range 0 to Size: -3 becomes 0 and 99 becomes 10.
  stream.Seek(-3);
  EXPECT_EQ(stream.Position(), 0);
  stream.Seek(99);
  EXPECT_EQ(stream.Position(), 10);
  // At the end nothing is left, so the count read is 0.
  EXPECT_EQ(stream.Read(out, 4), 0);
  stream.Seek(8);
  // From position 8 of 10 only 2 of the 16 asked-for bytes exist.
  EXPECT_EQ(stream.Read(out, 16), 2);
  stream.SetSize(0);
  EXPECT_EQ(stream.Size(), 0);
}

TEST(JpegConsts, ErrorTextCarriesTheCode) {
  EXPECT_EQ(JpegErrorMessage(42), "JPEG error #42");
  // The given prefix and the code are joined by one space.
  EXPECT_EQ(FormatJpegError("JPEG-Fehler", 7), "JPEG-Fehler 7");
  EXPECT_STREQ(EJpegError(3).what(), "JPEG error #3");
}

TEST(JpegLoader, ScaledSizesAndDepths) {
  // Odd dimensions show the scaled sizes rounding up: 1001 / 2 = 500.5 gives 501, 667 / 4 = 166.75
  // gives 167 and 1001 / 8 = 125.125 gives 126.
  const auto colour = EncodeJpeg({.Width = 1001, .Height = 667});
  auto loader = LoaderFor(colour);
  EXPECT_EQ(loader->GetSize().X, 1001);
  EXPECT_EQ(loader->GetSize().Y, 667);
  EXPECT_FALSE(loader->Data()->Grey);
  EXPECT_FALSE(loader->Data()->Unsupported);
  EXPECT_FALSE(loader->Progressive());
  const struct {
    int Level;
    int32_t Width, Height;
  } cases[] = {{0, 1001, 667}, {1, 501, 334}, {2, 251, 167}, {3, 126, 84}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Level);
    // Decode takes the level as its argument; ScaleLevel is set to 2 each time to show the decode
    // puts it back.
    loader->ScaleLevel = 2;
    TRef<TDibBitmap> bitmap = loader->Decode(c.Level);
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->Width(), c.Width);
    EXPECT_EQ(bitmap->Height(), c.Height);
    // 24 bits per pixel, blue, green and red, as PlainDecode asks of libjpeg for colour.
    EXPECT_EQ(bitmap->Dib()->BitCount(), 24);
    EXPECT_TRUE(bitmap->OwnsDib());
    // Colour decodes use no palette.
    EXPECT_EQ(loader->PaletteCount(), 0);
    EXPECT_EQ(loader->ScaleLevel, 2);  // restored after the decode
    ExpectSamePixels(bitmap.Get(), PlainDecode(colour, c.Level));
  }
}

TEST(JpegLoader, GreyDecodesToPaletteIndexes) {
  const auto grey = EncodeJpeg({.Width = 120, .Height = 90, .Input = JCS_GRAYSCALE});
  auto loader = LoaderFor(grey);
  EXPECT_TRUE(loader->Data()->Grey);
  EXPECT_FALSE(loader->Data()->Unsupported);
  for (int level : {0, 2}) {
    TRef<TDibBitmap> bitmap = loader->Decode(level);
    ASSERT_TRUE(bitmap);
    // Grey is quantised, so each pixel is one 8-bit palette index.
    EXPECT_EQ(bitmap->Dib()->BitCount(), 8);
    const auto plain = PlainDecode(grey, level);
    ASSERT_GT(loader->PaletteCount(), 0);
    EXPECT_LE(loader->PaletteCount(), 236);
    // The palette is libjpeg's colour map: as many entries as it produced levels, each a grey with
    // blue, green and red equal to that level.
    ASSERT_EQ(loader->PaletteCount(), static_cast<int32_t>(plain.GreyLevels.size()));
    for (int32_t i = 0; i < loader->PaletteCount(); ++i) {
      const TFColor entry = loader->Palette()[static_cast<std::size_t>(i)];
      EXPECT_EQ(entry.B, plain.GreyLevels[static_cast<std::size_t>(i)]);
      EXPECT_EQ(entry.G, entry.B);
      EXPECT_EQ(entry.R, entry.B);
    }
    ExpectSamePixels(bitmap.Get(), plain);
  }
}

TEST(JpegLoader, ProgressiveDecodesLikeLibjpeg) {
  const auto progressive = EncodeJpeg({.Width = 203, .Height = 97, .Progressive = true});
  auto loader = LoaderFor(progressive);
  EXPECT_TRUE(loader->Progressive());
  // Level 1 halves a 203 x 97 progressive picture.
  ExpectSamePixels(loader->Decode(1).Get(), PlainDecode(progressive, 1));
}

TEST(JpegLoader, CmykAndYcckAreFlaggedUnsupported) {
  // Plain CMYK sets both CMYK and Unsupported; YCCK below sets only Unsupported.
  auto cmyk = LoaderFor(EncodeJpeg({.Width = 32, .Height = 24, .Input = JCS_CMYK}));
  EXPECT_EQ(cmyk->GetSize().X, 32);
  EXPECT_TRUE(cmyk->Data()->CMYK);
  EXPECT_TRUE(cmyk->Data()->Unsupported);
  auto ycck = LoaderFor(EncodeJpeg({.Width = 32, .Height = 24, .Input = JCS_CMYK, .Ycck = true}));
  EXPECT_FALSE(ycck->Data()->CMYK);
  EXPECT_TRUE(ycck->Data()->Unsupported);
  // libjpeg cannot make blue-green-red rows of them: a fatal error, raised.
  EXPECT_THROW(cmyk->Decode(0), EJpegError);
}

TEST(JpegLoader, EmptyStreamStaysZeroSized) {
  // An empty buffer reads without an exception; the size stays 0 x 0 and the loader still has its
  // data object.
  auto loader = LoaderFor({});
  ASSERT_NE(loader->Data(), nullptr);
  EXPECT_EQ(loader->GetSize().X, 0);
  EXPECT_EQ(loader->GetSize().Y, 0);
  EXPECT_EQ(loader->Data()->Stream().Size(), 0);
  // Nothing to decode is libjpeg's fatal error, not a crash.
  EXPECT_THROW(loader->Decode(0), EJpegError);
}

TEST(JpegLoader, ReadsFromTheStreamPositionUpToMaxBytes) {
  auto bytes = EncodeJpeg({.Width = 40, .Height = 30});
  std::vector<uint8_t> prefixed = {1, 2, 3};
  prefixed.insert(prefixed.end(), bytes.begin(), bytes.end());
  auto stream = StreamOf(prefixed);
  // The three prefix bytes are skipped by starting at position 3.
  stream->SetPosition(3);
  auto loader = MakeRef<TJpegLoader>();
  // 20 bytes fewer than the JPEG, so the copy must stop at the limit even though the stream holds
  // more.
  const auto kept = static_cast<int32_t>(bytes.size() - 20);
  loader->ReadHeader(stream.Get(), kept);
  EXPECT_EQ(loader->Data()->Stream().Size(), kept);
  // The copy starts at the stream position: its first bytes are the JPEG's, not the prefix.
  EXPECT_EQ(std::memcmp(loader->Data()->Stream().Memory(), bytes.data(), 20), 0);
  // The header lies near the start, so the shortened copy still gives the width.
  EXPECT_EQ(loader->GetSize().X, 40);
}

TEST(JpegLoader, CorruptHeaderRaisesTheJpegError) {
  auto bytes = EncodeJpeg({.Width = 40, .Height = 30});
  // Keeps only the two SOI bytes, then adds bytes that are no valid marker, so libjpeg fails
  // fatally while reading the header.
  bytes.resize(2);
  bytes.insert(bytes.end(), {0x12, 0x34, 0x56, 0x78, 0x9A});
  auto loader = MakeRef<TJpegLoader>();
  try {
    loader->ReadHeader(StreamOf(bytes).Get(), 2147483647);
    FAIL() << "no error";
  } catch (const EJpegError& e) {
    // The message has the same "JPEG error #" form as JpegErrorMessage, built from the code the
    // exception carries.
    EXPECT_EQ(std::string(e.what()), "JPEG error #" + std::to_string(e.Code()));
    EXPECT_NE(e.Code(), 0);
  }
  // The loader stays usable.
  loader->ReadHeader(StreamOf(EncodeJpeg({.Width = 8, .Height = 8})).Get(), 2147483647);
  // After the failed header a new ReadHeader on the same loader decodes normally.
  EXPECT_EQ(loader->Decode(0)->Width(), 8);
}

TEST(JpegLoader, TruncatedFileDecodesToFullSize) {
  auto bytes = EncodeJpeg({.Width = 300, .Height = 200});
  // Half the compressed data is missing, yet the decode still yields every row at full size rather
  // than failing.
  bytes.resize(bytes.size() / 2);
  auto loader = LoaderFor(bytes);
  TRef<TDibBitmap> bitmap = loader->Decode(0);
  ASSERT_TRUE(bitmap);
  EXPECT_EQ(bitmap->Width(), 300);
  EXPECT_EQ(bitmap->Height(), 200);
}

TEST(JpegLoader, PictureTooLargeToHoldRaisesBeforeDecoding) {
  // The frame header claims 60000 x 60000 pixels: about 10 GB of rows.
  auto bytes = EncodeJpeg({.Width = 16, .Height = 16});
  // Finds the baseline frame marker FF C0 after SOI. Its segment holds a two-byte length and a
  // one-byte precision, so height and width are the big-endian pairs at sof + 5 and sof + 7.
  std::size_t sof = 2;
  while (sof + 8 < bytes.size() && !(bytes[sof] == 0xFF && bytes[sof + 1] == 0xC0)) ++sof;
  ASSERT_LT(sof + 8, bytes.size());
  for (std::size_t at : {sof + 5, sof + 7}) {
    // 60000 is 0xEA60: high byte first, then low byte.
    bytes[at] = 60000 >> 8;
    bytes[at + 1] = 60000 & 0xFF;
  }
  auto loader = LoaderFor(bytes);
  EXPECT_EQ(loader->GetSize().X, 60000);
  // 60000 x 60000 pixels at 3 bytes each is 10.8 billion bytes, so the size check throws before
  // libjpeg decodes anything.
  EXPECT_THROW(loader->Decode(0), EBitmapSizeError);
}

// --- Progress ---

struct TProgressRecord {
  uint8_t Stage;
  uint8_t Percent;
  bool Redraw;
  TRect Rect;
};

struct TJpegProgressLog {
  std::vector<TProgressRecord> Records;
  bool ThrowWhenRunning = false;
  void OnProgress(TJpegLoader*, uint8_t stage, uint8_t percent, bool redraw, const UString& message,
                  const TRect& rect) {
    EXPECT_TRUE(message.empty());
    Records.push_back({stage, percent, redraw, rect});
    // Throws on the first running report, to test leaving libjpeg from inside the callback.
    if (ThrowWhenRunning && stage == kJpegProgressRunning) throw std::runtime_error("stop");
  }
};

int64_t gFakeNow = 0;
int64_t gFakeStep = 0;
// Each read moves the time by gFakeStep: a step of 0 freezes it, and 600 makes every read 600 ms
// later than the one before.
int64_t FakeClock() { return gFakeNow += gFakeStep; }

class JpegProgress : public ::testing::Test {
protected:
  void SetUp() override {
    // The clock is global, so it is saved here and restored in TearDown for later tests.
    fSavedClock = MillisecondClock;
    gFakeNow = 1000;
    gFakeStep = 0;
    MillisecondClock = TMillisecondClock::Of<&FakeClock>();
  }
  void TearDown() override { MillisecondClock = fSavedClock; }

  TRef<TJpegLoader> Watched(const std::vector<uint8_t>& bytes) {
    auto loader = LoaderFor(bytes);
    // The callback goes to this fixture's fLog, which lives as long as the test.
    loader->OnProgress = TJpegProgress::Bind<&TJpegProgressLog::OnProgress>(&fLog);
    return loader;
  }

  TJpegProgressLog fLog;
  TMillisecondClock fSavedClock;
};

TEST_F(JpegProgress, FastDecodeReportsStartAndEndOnly) {
  auto loader = Watched(EncodeJpeg({.Width = 200, .Height = 150}));
  // With time frozen no interval ever passes, so only the start and end reports are made.
  loader->Decode(0);
  ASSERT_EQ(fLog.Records.size(), 2u);
  EXPECT_EQ(fLog.Records[0].Stage, kJpegProgressStart);
  EXPECT_EQ(fLog.Records[0].Percent, 0);
  EXPECT_EQ(fLog.Records[1].Stage, kJpegProgressEnd);
  EXPECT_EQ(fLog.Records[1].Percent, 100);
  EXPECT_FALSE(fLog.Records[1].Redraw);
}

TEST_F(JpegProgress, SlowDecodeReportsRisingPercentages) {
  gFakeStep = 600;  // every look at the clock is past the interval
  // 400 rows give many chances to report while the clock keeps jumping.
  auto loader = Watched(EncodeJpeg({.Width = 64, .Height = 400}));
  loader->Decode(0);
  ASSERT_GT(fLog.Records.size(), 3u);
  EXPECT_EQ(fLog.Records.front().Stage, kJpegProgressStart);
  EXPECT_EQ(fLog.Records.back().Stage, kJpegProgressEnd);
  int last = -1;
  // Records between the first and last are running reports: percentages strictly rise and stay at
  // or below 100, and the rectangle spans the full 64-pixel width. Redraw is set exactly when the
  // rectangle covers at least 4 rows.
  for (std::size_t i = 1; i + 1 < fLog.Records.size(); ++i) {
    const TProgressRecord& r = fLog.Records[i];
    EXPECT_EQ(r.Stage, kJpegProgressRunning);
    EXPECT_GT(r.Percent, last);
    EXPECT_LE(r.Percent, 100);
    EXPECT_EQ(r.Rect.Left, 0);
    EXPECT_EQ(r.Rect.Right, 64);
    EXPECT_LE(r.Rect.Top, r.Rect.Bottom);
    EXPECT_EQ(r.Redraw, r.Rect.Bottom - r.Rect.Top >= 4);
    last = r.Percent;
  }
}

TEST_F(JpegProgress, FailingDecodeReportsTheEndThenRaises) {
  // CMYK cannot be decoded to blue-green-red rows, so the decode fails after reporting its start.
  auto loader = Watched(EncodeJpeg({.Width = 32, .Height = 32, .Input = JCS_CMYK}));
  EXPECT_THROW(loader->Decode(0), EJpegError);
  ASSERT_EQ(fLog.Records.size(), 2u);
  // The end is reported before the exception leaves Decode.
  EXPECT_EQ(fLog.Records[1].Stage, kJpegProgressEnd);
}

TEST_F(JpegProgress, CallbackExceptionLeavesLibjpegCleanly) {
  gFakeStep = 600;
  fLog.ThrowWhenRunning = true;
  auto loader = Watched(EncodeJpeg({.Width = 64, .Height = 400}));
  EXPECT_THROW(loader->Decode(0), std::runtime_error);
  // The end is reported even when the callback itself threw.
  EXPECT_EQ(fLog.Records.back().Stage, kJpegProgressEnd);
  // The loader decodes again afterwards.
  fLog.ThrowWhenRunning = false;
  // Level 3 divides the 400 rows by 8, giving 50.
  EXPECT_EQ(loader->Decode(3)->Height(), 50);
}

// --- ICC profiles ---

std::vector<uint8_t> JpegSegment(uint8_t marker, const std::vector<uint8_t>& payload) {
  // The JPEG length field counts itself and the payload, not the marker bytes.
  const std::size_t length = payload.size() + 2;
  std::vector<uint8_t> bytes = {0xFF, marker, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  return bytes;
}

std::vector<uint8_t> IccChunk(uint8_t sequence, uint8_t count, const std::string& data) {
  // The standard "ICC_PROFILE" identifier with its zero byte, then the chunk's one-based sequence
  // number and the total chunk count.
  std::vector<uint8_t> payload = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, sequence, count};
  payload.insert(payload.end(), data.begin(), data.end());
  // 0xE2 is the APP2 marker.
  return JpegSegment(0xE2, payload);
}

// A JPEG with the given bytes spliced in right after its SOI marker.
std::vector<uint8_t> WithSegments(const std::vector<std::vector<uint8_t>>& segments) {
  std::vector<uint8_t> jpeg = EncodeJpeg({.Width = 16, .Height = 16});
  // The first two bytes are the SOI marker, so the segments come right after it.
  std::vector<uint8_t> result(jpeg.begin(), jpeg.begin() + 2);
  for (const auto& s : segments) result.insert(result.end(), s.begin(), s.end());
  result.insert(result.end(), jpeg.begin() + 2, jpeg.end());
  return result;
}

std::string JpegProfile(const std::vector<uint8_t>& file) {
  // Starts with junk so that cases expecting "" show the output is cleared, not just left alone.
  std::vector<uint8_t> bytes = {9, 9, 9};  // emptied first
  ExtractJpegIccProfile(bytes, StreamOf(file).Get());
  return std::string(bytes.begin(), bytes.end());
}

TEST(JpegIccProfile, ChunksAreJoinedOnlyWhenComplete) {
  const struct {
    const char* Name;
    std::vector<std::vector<uint8_t>> Segments;
    std::string Expected;
  } cases[] = {
      {"one chunk", {IccChunk(1, 1, "profile")}, "profile"},
      {"three out of order", {IccChunk(2, 3, "BB"), IccChunk(3, 3, "CCC"), IccChunk(1, 3, "A")}, "ABBCCC"},
      {"other APP2 ignored", {JpegSegment(0xE2, {'X', 'Y', 'Z'}), IccChunk(1, 1, "icc")}, "icc"},
      {"non-ICC identifier", {JpegSegment(0xE2, std::vector<uint8_t>(20, 'Q'))}, ""},
      {"short segment skipped", {JpegSegment(0xE2, {'I', 'C', 'C'}), IccChunk(1, 1, "ok")}, "ok"},
      {"incomplete set", {IccChunk(1, 3, "A"), IccChunk(3, 3, "C")}, ""},
      {"duplicate sequence", {IccChunk(1, 2, "A"), IccChunk(1, 2, "B")}, ""},
      {"counts disagree", {IccChunk(1, 2, "A"), IccChunk(2, 3, "B")}, ""},
      {"no APP2", {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Chunks are joined in sequence order whatever their order in the file; a missing, duplicated
    // or inconsistently counted chunk gives an empty profile, while other or too short APP2
    // segments are skipped.
    EXPECT_EQ(JpegProfile(WithSegments(c.Segments)), c.Expected);
  }
}

TEST(JpegIccProfile, ScanningStopsAtTheFirstScan) {
  std::vector<uint8_t> file = WithSegments({});
  // A chunk after the compressed data is never reached.
  const auto chunk = IccChunk(1, 1, "late");
  // Inserted before the final two bytes, the EOI marker, so the chunk lies after the scan.
  file.insert(file.end() - 2, chunk.begin(), chunk.end());
  EXPECT_EQ(JpegProfile(file), "");
  // Two bytes that are not SOI give no profile.
  EXPECT_EQ(JpegProfile({0x00, 0x01}), "");
  EXPECT_EQ(JpegProfile({0xFF, 0xC0, 0, 4, 0xFF, 0xD8}), "");  // must start with SOI
}

// A stream that says it is larger than it is.
class TClaimedSizeStream : public TMemoryStream {
public:
  // Lets a test claim any size without writing that many bytes.
  int64_t GetSize() override { return Claimed; }
  int64_t Claimed = 0;
};

TEST(JpegIccProfile, LargeFilesAreNotSearched) {
  const auto file = WithSegments({IccChunk(1, 1, "icc")});
  auto stream = MakeRef<TClaimedSizeStream>();
  stream->Write(file, static_cast<int32_t>(file.size()));
  std::vector<uint8_t> bytes;
  // A claimed size equal to kMaxIccSearchBytes is still searched; one byte more skips the search
  // and leaves the output empty, clearing "icc" from the previous call.
  stream->Claimed = kMaxIccSearchBytes;
  ExtractJpegIccProfile(bytes, stream.Get());
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "icc");
  stream->Claimed = kMaxIccSearchBytes + 1;
  ExtractJpegIccProfile(bytes, stream.Get());
  EXPECT_TRUE(bytes.empty());
}

class TRecordingLog : public TLog {
public:
  void WriteLine(const UString& line) override { Lines.push_back(line); }
  std::vector<UString> Lines;
};

TEST(JpegIccProfile, IrregularMarkersAreLogged) {
  auto log = MakeRef<TRecordingLog>();
  // The log is global, so it is reset to nullptr before checking what was written.
  SetLog(log);
  // FF FF FF E2: two extra fill bytes before the marker, at offsets 3 and 4.
  std::vector<uint8_t> fill = {0xFF, 0xFF};
  const auto chunk = IccChunk(1, 1, "icc");
  fill.insert(fill.end(), chunk.begin(), chunk.end());
  // The fill lands right after SOI: bytes 2, 3 and 4 are FF and byte 5 is E2, so the two FFs at 3
  // and 4 are reported as duplicates and the chunk is still read.
  EXPECT_EQ(JpegProfile(WithSegments({fill})), "icc");
  // The byte after SOI at offset 2 is 00, not FF, so a marker is reported missing there.
  EXPECT_EQ(JpegProfile({0xFF, 0xD8, 0x00}), "");
  // Data ending right after SOI gives the last message.
  EXPECT_EQ(JpegProfile({0xFF, 0xD8}), "");
  SetLog(nullptr);
  const std::vector<UString> expected = {u"Error: duplicate $FF encountered at 3",
                                         u"Error: duplicate $FF encountered at 4", u"Error: marker expected at 2",
                                         u"Jpeg Marker expected"};
  EXPECT_EQ(log->Lines, expected);
}

}  // namespace
}  // namespace tamrel
