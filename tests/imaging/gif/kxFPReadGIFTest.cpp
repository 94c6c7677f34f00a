/*
 * Exercises the GIF reader end to end. Each test builds a file with the giftest encoder from a
 * TGifSpec of frames, reads it back through TFPReaderGif over a memory stream, and checks bitmaps,
 * pixel words and the reader's per-frame state. TRead carries the usual order of calls:
 * ReadFirstFrame once from its constructor, then ReadNextFrame or SkipFrame on the same stream,
 * with the descriptor, graphic control and loop facts read between calls. Failures show up three
 * ways: a blank bitmap, a null bitmap or a thrown stream error, and Logged captures any warnings
 * the reader writes to the global log. The last test covers TFPPalette's counting on its own.
 */
#include "imaging/gif/kxFPReadGIF.h"

#include <gtest/gtest.h>

#include "core/log/kpLog.h"
#include "core/streams/kxStream.h"
#include "tests/imaging/gif/GifTestFiles.h"
#include "tests/core/StreamTestHelpers.h"

namespace tamrel {
namespace {

using giftest::EncodeGif;
using giftest::TGifFrame;
using giftest::TGifSpec;

// Collects every line written to the log so tests can compare warnings exactly; it is installed
// and removed only through Logged.
class TGifRecordingLog : public TLog {
public:
  void WriteLine(const UString& line) override { Lines.push_back(line); }
  std::vector<UString> Lines;
};

// The log lines written while fn runs.
template <class F>
std::vector<UString> Logged(F fn) {
  auto log = MakeRef<TGifRecordingLog>();
  // The log is global, so it is swapped in just for fn and cleared afterwards; an ASSERT inside fn
  // only returns from the lambda, so the reset still runs.
  SetLog(log);
  fn();
  SetLog(nullptr);
  return log->Lines;
}

// Reads the 32-bit word at (x, y) straight from row memory, so tests compare whole
// alpha-and-colour words such as 0xFF000000 | colour.
uint32_t RawPixel(TDirectBitmap* bitmap, int32_t x, int32_t y) {
  return reinterpret_cast<const uint32_t*>(bitmap->Row32(y))[x];
}

// True when every pixel word is zero, meaning alpha and colour are all cleared; frames the reader
// could not decode come back this way.
bool IsBlank(TDirectBitmap* bitmap) {
  for (int32_t y = 0; y < bitmap->Height(); ++y) {
    for (int32_t x = 0; x < bitmap->Width(); ++x) {
      if (RawPixel(bitmap, x, y) != 0) return false;
    }
  }
  return true;
}

// A w x h frame whose indexes count 0, 1, 2, ... modulo the colours.
TGifFrame Counting(int32_t w, int32_t h, int32_t colors = 2) {
  TGifFrame frame{.Width = w, .Height = h};
  // Example: Counting(3, 1, 4) gives indexes 0, 1, 2, and in Counting(2, 2, 4) pixel (1, 1) holds
  // index 3.
  for (int32_t i = 0; i < w * h; ++i) frame.Indexes.push_back(static_cast<uint8_t>(i % colors));
  return frame;
}

// Gives distinct colours for table entries: entry i is 0x010203 * i + 0x100000, so entry 1 is
// 0x110203 and entry 2 is 0x120406.
std::vector<uint32_t> Rainbow(int32_t count) {
  std::vector<uint32_t> colors;
  for (int32_t i = 0; i < count; ++i) colors.push_back(0x010203u * static_cast<uint32_t>(i) + 0x100000u);
  return colors;
}

// Opens a file and reads its first frame at once into Bitmap; Next then asks for each later frame
// on the same stream and reader, and returns null once none is left.
struct TRead {
  TRef<TFPReaderGif> Reader = MakeRef<TFPReaderGif>();
  TRef<TMemoryStream> Stream;
  TRef<TDirectBitmap> Bitmap;
  explicit TRead(const std::vector<uint8_t>& file) : Stream(StreamOf(file)) {
    Reader->ReadFirstFrame(Stream.Get(), Bitmap);
  }
  TRef<TDirectBitmap> Next() {
    TRef<TDirectBitmap> next;
    Reader->ReadNextFrame(Stream.Get(), next);
    return next;
  }
};

TEST(GifReader, Signature) {
  auto reader = MakeRef<TFPReaderGif>();
  for (const char* version : {"87a", "89a"}) {
    auto stream = StreamOf(EncodeGif({.Version = version, .Frames = {Counting(1, 1)}}));
    // The position is reset here and checked again after the call, so CheckSignature must look at
    // the bytes without consuming them.
    stream->SetPosition(0);
    EXPECT_TRUE(reader->CheckSignature(stream.Get())) << version;
    EXPECT_EQ(stream->GetPosition(), 0);
  }
  // Only 87a and 89a are accepted.
  EXPECT_FALSE(reader->CheckSignature(StreamOf(EncodeGif({.Version = "88a"})).Get()));
  // Six bytes of a valid signature with nothing after them are refused too.
  EXPECT_FALSE(reader->CheckSignature(StreamOf({'G', 'I', 'F', '8', '9', 'a'}).Get()));
}

TEST(GifReader, LoopCounts) {
  struct TCase {
    std::optional<int32_t> Loops;
    bool Animated;
    int32_t Count;
  };
  // Without a loop extension the file counts as a still image played once. Loop values 0 and 65535
  // both report 0, while 5 reports 5. A single frame gives no second one.
  for (const TCase c : {TCase{std::nullopt, false, 1}, TCase{0, true, 0}, TCase{65535, true, 0}, TCase{5, true, 5}}) {
    SCOPED_TRACE(c.Loops.value_or(-1));
    TRead read(EncodeGif({.Loops = c.Loops, .Frames = {Counting(1, 1)}}));
    ASSERT_TRUE(read.Bitmap);
    EXPECT_EQ(read.Reader->Animated(), c.Animated);
    EXPECT_EQ(read.Reader->LoopCount(), c.Count);
    EXPECT_FALSE(read.Next());
  }
}

TEST(GifReader, SecondFrameMakesItAnimatedAndKeepsItsExtension) {
  TGifFrame first = Counting(2, 2, 4);
  first.ControlPacked = 4 << 2;  // disposal 1... kept as given
  first.Delay = 10;
  TGifFrame second = Counting(3, 1, 4);
  second.Delay = 20;
  TGifFrame third = Counting(1, 1, 4);
  third.ControlPacked = 1;  // transparent index 2
  third.Delay = 30;
  third.TransparentIndex = 2;
  third.Indexes = {2};
  const auto file = EncodeGif({.ScreenWidth = 4, .ScreenHeight = 4, .GlobalColors = Rainbow(4),
                               .Frames = {first, second, third}});
  TRead read(file);
  ASSERT_TRUE(read.Bitmap);
  // Animated turns true because reading the first frame looks ahead and finds a second image.
  EXPECT_TRUE(read.Reader->Animated());
  // No loop extension is written, so the count is 1 even though further frames follow.
  EXPECT_EQ(read.Reader->LoopCount(), 1);
  // Left on the second frame's image separator, the first frame's facts current.
  EXPECT_EQ(file[static_cast<std::size_t>(read.Stream->GetPosition())], ',');
  EXPECT_TRUE(read.Reader->HasGraphicControl());
  EXPECT_EQ(read.Reader->GraphicControl().Delay, 10);
  EXPECT_EQ(read.Reader->DisposalMethod(), 4);
  EXPECT_EQ(read.Reader->ScreenWidth(), 4);
  EXPECT_EQ(read.Bitmap->Width(), 2);
  // Pixel (1, 1) of the 2 x 2 counting frame holds index 3 and is opaque.
  EXPECT_EQ(RawPixel(read.Bitmap.Get(), 1, 1), 0xFF000000u | Rainbow(4)[3]);

  auto second2 = read.Next();
  ASSERT_TRUE(second2);
  EXPECT_EQ(second2->Width(), 3);
  // The second frame has no control extension of its own, and the first frame's one is not carried
  // over to it.
  EXPECT_FALSE(read.Reader->HasGraphicControl());
  auto third2 = read.Next();
  ASSERT_TRUE(third2);
  EXPECT_EQ(read.Reader->GraphicControl().Delay, 30);
  EXPECT_EQ(RawPixel(third2.Get(), 0, 0), Rainbow(4)[2]);  // colour kept, alpha 0
  // After the last frame, further calls keep returning null.
  EXPECT_FALSE(read.Next());
  EXPECT_FALSE(read.Next());
}

TEST(GifReader, TransparencyComesOnlyFromTheExtension) {
  // Only a control extension with its transparency bit set clears alpha. The screen's background
  // index, or an index given with the bit clear, leaves every pixel opaque, in 87a and 89a files
  // alike.
  TGifFrame plain = Counting(8, 1, 8);
  TGifFrame clearBit = plain;
  clearBit.ControlPacked = 0;
  clearBit.TransparentIndex = 5;
  TGifFrame setBit = plain;
  setBit.ControlPacked = 1;
  setBit.TransparentIndex = 3;
  const auto colors = Rainbow(8);
  struct TCase {
    const char* Name;
    TGifFrame Frame;
    int32_t ClearIndex;  // -1: none
  };
  for (const auto& c : {TCase{"background 5, no extension", plain, -1}, TCase{"bit clear", clearBit, -1},
                        TCase{"bit set", setBit, 3}}) {
    SCOPED_TRACE(c.Name);
    for (const char* version : {"87a", "89a"}) {
      TRead read(EncodeGif({.Version = version, .ScreenWidth = 8, .GlobalColors = colors, .Background = 5,
                            .Frames = {c.Frame}}));
      ASSERT_TRUE(read.Bitmap);
      for (int32_t x = 0; x < 8; ++x) {
        // Example: in the bit-set case, x = 3 expects colour 3 with alpha 0, and every other x
        // expects its colour under 0xFF000000.
        const uint32_t alpha = x == c.ClearIndex ? 0 : 0xFF000000u;
        EXPECT_EQ(RawPixel(read.Bitmap.Get(), x, 0), alpha | colors[static_cast<std::size_t>(x)]) << x;
      }
    }
  }
}

TEST(GifReader, TransparentColourIsPutBackForTheNextFrame) {
  // The first frame leaves entry 2 with alpha 0. The second frame has no extension and must see
  // that entry opaque again, so the reader has to restore the alpha it cleared.
  TGifFrame first = Counting(4, 1, 4);
  first.ControlPacked = 1;
  first.TransparentIndex = 2;
  TRead read(EncodeGif({.GlobalColors = Rainbow(4), .Frames = {first, Counting(4, 1, 4)}}));
  EXPECT_EQ(RawPixel(read.Bitmap.Get(), 2, 0), Rainbow(4)[2]);
  auto next = read.Next();
  ASSERT_TRUE(next);
  EXPECT_EQ(RawPixel(next.Get(), 2, 0), 0xFF000000u | Rainbow(4)[2]);
}

TEST(GifReader, InterlacedRowsAndLocalTables) {
  // Stored row k holds the number of the row it belongs to.
  TGifFrame frame{.Width = 1, .Height = 10, .Interlaced = true, .Indexes = {0, 8, 4, 2, 6, 1, 3, 5, 7, 9},
                  .LocalColors = Rainbow(10)};
  // GIF interlacing stores rows in four passes: 0 and 8, then 4, then 2 and 6, then the odd rows.
  // Each stored index equals its target row, so row y must show local colour y.
  TRead read(EncodeGif({.ScreenHeight = 10, .Frames = {frame}}));
  ASSERT_TRUE(read.Bitmap);
  for (int32_t y = 0; y < 10; ++y) EXPECT_EQ(RawPixel(read.Bitmap.Get(), 0, y), 0xFF000000u | Rainbow(10)[static_cast<std::size_t>(y)]) << y;
}

TEST(GifReader, FrameKeepsItsOwnSizeAndOffsets) {
  // A 100 x 100 frame at (20, 30) on a 200 x 200 screen comes back at its own size, not composited
  // onto the screen.
  TGifFrame frame = Counting(100, 100);
  frame.Left = 20;
  frame.Top = 30;
  TRead read(EncodeGif({.ScreenWidth = 200, .ScreenHeight = 200, .Frames = {frame}}));
  ASSERT_TRUE(read.Bitmap);
  EXPECT_EQ(read.Bitmap->Width(), 100);
  EXPECT_EQ(read.Bitmap->Height(), 100);
  // The descriptor is a packed record: its fields are compared as values
  // (unary +), as a reference to one may be misaligned.
  EXPECT_EQ(+read.Reader->Descriptor().Left, 20);
  EXPECT_EQ(+read.Reader->Descriptor().Top, 30);
  EXPECT_EQ(read.Reader->ScreenHeight(), 200);
}

TEST(GifReader, LzwAcrossCodeSizesClearsAndTinySubBlocks) {
  // Noise that fills the dictionary several times, in 1- to 255-byte sub-blocks.
  uint32_t seed = 12345;
  TGifFrame frame{.Width = 301, .Height = 207};
  for (int32_t i = 0; i < 301 * 207; ++i) {
    // A fixed seed makes the noise the same on each run. Blocks of 5000 pixels alternate between
    // all 256 indexes and only 3, so the dictionary fills with noise and also builds long repeats.
    seed = seed * 1103515245u + 12345u;
    frame.Indexes.push_back(static_cast<uint8_t>((seed >> 16) % ((i / 5000) % 2 ? 3 : 256)));
  }
  // Sub-blocks of 1 and 2 bytes make codes span many sub-block boundaries; 255 is the largest
  // length a sub-block's length byte allows.
  for (std::size_t blockSize : {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{255}}) {
    SCOPED_TRACE(blockSize);
    frame.SubBlockSize = blockSize;
    TRead read(EncodeGif({.ScreenWidth = 301, .ScreenHeight = 207, .GlobalColors = Rainbow(256), .Frames = {frame}}));
    ASSERT_TRUE(read.Bitmap);
    // ASSERT stops at the first wrong pixel of the 62307 instead of reporting thousands.
    for (int32_t i = 0; i < 301 * 207; ++i) {
      ASSERT_EQ(RawPixel(read.Bitmap.Get(), i % 301, i / 301), 0xFF000000u | Rainbow(256)[frame.Indexes[static_cast<std::size_t>(i)]])
          << i;
    }
  }
}

TEST(GifReader, SkipFrameWalksEveryFrame) {
  TGifFrame big = Counting(200, 150, 256);  // more than one read-ahead buffer of data
  big.Lzw.NoDictionary = true;
  TGifFrame local = Counting(5, 5, 4);
  local.LocalColors = Rainbow(4);
  local.Left = 7;
  TGifFrame last = Counting(2, 2);
  last.ControlPacked = 1;
  last.Delay = 77;
  const auto file = EncodeGif({.ScreenWidth = 200, .ScreenHeight = 150, .GlobalColors = Rainbow(256),
                               .Frames = {Counting(1, 1), big, local, big, last}});
  TRead read(file);
  ASSERT_TRUE(read.Bitmap);
  // SkipFrame returns false when no frame remains. It is called until then, and each call records
  // the width from the descriptor it leaves behind.
  std::vector<int32_t> widths;
  while (read.Reader->SkipFrame(read.Stream.Get())) widths.push_back(read.Reader->Descriptor().Width);
  EXPECT_EQ(widths, (std::vector<int32_t>{200, 5, 200, 2}));
  // The skipped frames' extensions are still parsed: the last frame's delay of 77 ends up current,
  // and the stream stops on the trailer.
  EXPECT_EQ(read.Reader->GraphicControl().Delay, 77);
  EXPECT_EQ(file[static_cast<std::size_t>(read.Stream->GetPosition())], ';');

  // Skipping and decoding mix: the frame after a skipped one decodes.
  TRead mixed(file);
  // This skips the big second frame, so Next decodes the third: the 5 x 5 frame at left 7, whose
  // pixel (3, 0) holds index 3 of its local table.
  ASSERT_TRUE(mixed.Reader->SkipFrame(mixed.Stream.Get()));
  auto third = mixed.Next();
  ASSERT_TRUE(third);
  EXPECT_EQ(third->Width(), 5);
  EXPECT_EQ(+mixed.Reader->Descriptor().Left, 7);
  EXPECT_EQ(RawPixel(third.Get(), 3, 0), 0xFF000000u | Rainbow(4)[3]);

  // Data that ends inside a frame.
  std::vector<uint8_t> cut(file.begin(), file.begin() + 2000);
  TRead truncated(cut);
  EXPECT_FALSE(truncated.Reader->SkipFrame(truncated.Stream.Get()));
}

TEST(GifReader, DataEndingEarlyGivesABlankFrame) {
  // Ends with an end code before the last pixel.
  TGifFrame early = Counting(4, 4);
  // Ten codes for sixteen pixels, then an end code: the frame is left blank, yet reading stops
  // quietly with no log line.
  early.Codes = giftest::LzwEncode(std::vector<uint8_t>(10, 1));
  const auto lines1 = Logged([&] {
    TRead read(EncodeGif({.Frames = {early, Counting(3, 1)}}));
    ASSERT_TRUE(read.Bitmap);
    EXPECT_EQ(read.Bitmap->Width(), 4);
    EXPECT_TRUE(IsBlank(read.Bitmap.Get()));
    EXPECT_FALSE(read.Reader->Animated());  // reading stopped at the failed frame
    auto next = read.Next();                // the next frame still reads
    ASSERT_TRUE(next);
    EXPECT_EQ(RawPixel(next.Get(), 1, 0), 0xFFFFFFFFu);
  });
  EXPECT_TRUE(lines1.empty());

  // Codes of 8 bits that stop on a byte, and so on a code boundary.
  TGifFrame boundary{.Width = 4, .Height = 4, .Lzw = {.MinCodeSize = 7}};
  // Again ten codes for sixteen pixels, but without an end code, so the reader runs out of bits
  // and warns once.
  boundary.Codes = giftest::LzwEncode(std::vector<uint8_t>(10, 1), {.MinCodeSize = 7, .WriteEnd = false, .NoDictionary = true});
  const auto lines2 = Logged([&] {
    TRead read(EncodeGif({.Frames = {boundary}}));
    ASSERT_TRUE(read.Bitmap);
    EXPECT_TRUE(IsBlank(read.Bitmap.Get()));
  });
  EXPECT_EQ(lines2, std::vector<UString>{u"GIFWarning: DecodeTooFewBits! "});

  // A sub-block longer than the file.
  auto file = EncodeGif({.Frames = {Counting(30, 30)}});
  file.resize(file.size() - 5);
  const auto lines3 = Logged([&] {
    TRead read(file);
    ASSERT_TRUE(read.Bitmap);
    EXPECT_TRUE(IsBlank(read.Bitmap.Get()));
  });
  // The first warning logged must be OutOfData; others may follow it.
  ASSERT_FALSE(lines3.empty());
  EXPECT_EQ(lines3[0], u"GIFWarning: OutOfData! ");
}

TEST(GifReader, DataAfterTheLastPixelIsNeverTakenForBlocks) {
  // Bytes after the last code that look like a trailer, an image separator
  // and an extension introducer.
  TGifFrame padded = Counting(2, 2);
  // Each extra sub-block is passed over as data by its length byte, so the second frame is still
  // found.
  padded.ExtraSubBlocks = {{';'}, {',', 0, 0}, {'!', 0xF9}};
  TRead read(EncodeGif({.Frames = {padded, Counting(3, 1)}}));
  ASSERT_TRUE(read.Bitmap);
  // Animated is true, so the look-ahead after the first frame passed over the padding and found
  // the 3 x 1 frame.
  EXPECT_TRUE(read.Reader->Animated());
  auto next = read.Next();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->Width(), 3);
  EXPECT_FALSE(read.Next());
}

TEST(GifReader, BadFramesAreBlankOrNil) {
  TGifFrame wideCodes = Counting(4, 4);
  wideCodes.Lzw.MinCodeSize = 12;
  wideCodes.Codes = std::vector<uint8_t>(20, 0xFF);
  TGifFrame beyond = Counting(4, 4);
  {
    giftest::TBitWriter bits;
    // A clear code, one literal, then 300, which lies past the entries defined right after a clear
    // at 9 bits.
    bits.Put(256, 9);
    bits.Put(1, 9);
    bits.Put(300, 9);  // the table holds 258 codes
    beyond.Codes = bits.Bytes;
  }
  struct TCase {
    const char* Name;
    TGifSpec Spec;
  };
  const std::vector<TCase> cases = {
      {"minimum code size 12", {.Frames = {wideCodes}}},
      {"code beyond the table", {.Frames = {beyond}}},
      {"no colour table", {.GlobalTable = false, .Frames = {Counting(4, 4)}}},
  };
  // Each bad case still yields a bitmap of the frame's 4 x 4 size, left all zero.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TRead read(EncodeGif(c.Spec));
    ASSERT_TRUE(read.Bitmap);
    EXPECT_EQ(read.Bitmap->Width(), 4);
    EXPECT_TRUE(IsBlank(read.Bitmap.Get()));
  }

  // Above the pixel limit nothing is made; the frame after it still reads.
  TGifFrame huge = Counting(1, 1);
  huge.Width = 65535;
  huge.Height = 65535;
  // 65535 x 65535 pixels exceed the reader's limit, so no bitmap is made, yet the following frame
  // can still be read.
  TRead read(EncodeGif({.Frames = {huge, Counting(2, 1)}}));
  EXPECT_FALSE(read.Bitmap);
  TRef<TDirectBitmap> next;
  read.Reader->ReadNextFrame(read.Stream.Get(), next);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->Width(), 2);

  // No frame at all, or no header.
  EXPECT_FALSE(TRead(EncodeGif({})).Bitmap);
  EXPECT_FALSE(TRead({'G', 'I', 'F'}).Bitmap);
}

TEST(GifReader, ExtensionCutShortRaises) {
  auto file = EncodeGif({.Loops = 3, .Frames = {Counting(1, 1)}});
  // Cut inside the application extension's identifier.
  file.resize(13 + 6 + 3 + 4);
  auto reader = MakeRef<TFPReaderGif>();
  TRef<TDirectBitmap> bitmap;
  EXPECT_THROW(reader->ReadFirstFrame(StreamOf(file).Get(), bitmap), EStreamReadError);
  EXPECT_FALSE(bitmap);
}

TEST(GifReader, ProgressCanStopTheRead) {
  auto reader = MakeRef<TFPReaderGif>();
  std::vector<int> stages;
  struct TStopper {
    std::vector<int>* Stages;
    bool StopAt1;
    // Records each progress stage and, when StopAt1 is set, clears go at stage 1 to cancel the
    // read.
    void Report(TFPCustomImageReader*, uint8_t stage, uint8_t, bool, const TRect&, const UString&, bool& go) {
      Stages->push_back(stage);
      if (StopAt1 && stage == 1) go = false;
    }
  };
  TStopper all{&stages, false};
  reader->OnProgress = TFPImgProgressEvent::Bind<&TStopper::Report>(&all);
  TRef<TDirectBitmap> bitmap;
  reader->ReadFirstFrame(StreamOf(EncodeGif({.Frames = {Counting(2, 2)}})).Get(), bitmap);
  EXPECT_TRUE(bitmap);
  // A full read reports stages 0, 1 and 2.
  EXPECT_EQ(stages, (std::vector<int>{0, 1, 2}));
  stages.clear();
  TStopper stop{&stages, true};
  reader->OnProgress = TFPImgProgressEvent::Bind<&TStopper::Report>(&stop);
  // The same bitmap holder is reused; a cancelled read resets it to null and reports no stage 2.
  reader->ReadFirstFrame(StreamOf(EncodeGif({.Frames = {Counting(2, 2)}})).Get(), bitmap);
  EXPECT_FALSE(bitmap);
  EXPECT_EQ(stages, (std::vector<int>{0, 1}));
}

TEST(GifPalette, GrowsAndPads) {
  auto palette = MakeRef<TFPPalette>();
  // Adding 40 entries grows the palette. Shrinking to 10 and then growing to 12 fills the new
  // entries with 0, and a negative count clamps to 0.
  for (uint32_t i = 0; i < 40; ++i) palette->Add(i + 1);
  EXPECT_EQ(palette->Count(), 40);
  EXPECT_EQ((*palette)[39], 40u);
  palette->SetCount(10);
  palette->SetCount(12);
  EXPECT_EQ((*palette)[11], 0u);
  palette->SetCount(-3);
  EXPECT_EQ(palette->Count(), 0);
  palette->Clear();
  EXPECT_EQ(palette->Count(), 0);
}

}  // namespace
}  // namespace tamrel
