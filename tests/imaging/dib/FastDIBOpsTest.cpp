// The DIB's pixel, palette, copy and BMP file operations.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/streams/kxStream.h"
#include "imaging/dib/FastDIB.h"
#include "tests/core/StreamTestHelpers.h"

namespace tamrel {
namespace {

using TBytes = std::vector<uint8_t>;

// Serialises a DIB to a memory stream and returns the whole BMP file as bytes, headers included.
TBytes Saved(TFastDIB* dib) {
  auto stream = MakeRef<TMemoryStream>();
  dib->SaveToStream(stream.Get());
  return TBytes(stream->Memory(), stream->Memory() + stream->GetSize());
}

// Reads a little-endian 32-bit BMP header field at a byte offset; this memcpy reads in host order,
// so it matches the file only on a little-endian host.
uint32_t Le32(const TBytes& bytes, size_t at) {
  uint32_t v;
  std::memcpy(&v, bytes.data() + at, 4);
  return v;
}

void Put32(TBytes& bytes, size_t at, uint32_t v) { std::memcpy(bytes.data() + at, &v, 4); }

// A palette DIB whose rows hold a pattern with runs and single pixels;
// every index stays below 2^bits.
TRef<TFastDIB> PatternDib(int32_t bits, int32_t width, int32_t height) {
  TRef<TFastDIB> dib = MakeRef<TFastDIB>();
  dib->SetSize(width, height, bits);
  // Fills all 2^bits palette entries with distinct colours, so an index can be read back from its
  // colour.
  for (int32_t i = 0; i < (1 << bits); ++i)
    dib->Palette()[i] = {static_cast<uint8_t>(i * 3), static_cast<uint8_t>(i * 5), static_cast<uint8_t>(i * 7), 0};
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x)
      dib->SetPixelIndex(y, x, static_cast<uint8_t>((x < 4 ? y + 1 : x * 7 + y) % (1 << bits)));
  return dib;
}

// RLE data for the rows of a palette DIB: runs of two or more as encoded
// runs, three or more single pixels as an absolute run, end of line after
// each row, end of picture.
TBytes EncodeRle(TFastDIB* dib, bool nibbles) {
  // Encodes each row as BMP RLE8 or RLE4 commands; the caller wraps the result in a file with
  // RleFile.
  TBytes out;
  const int32_t width = dib->Width();
  for (int32_t y = 0; y < dib->RowCount(); ++y) {
    int32_t x = 0;
    while (x < width) {
      // Counts equal pixels from x, capped at 255 because the count must fit in one byte.
      int32_t run = 1;
      while (x + run < width && run < 255 && dib->GetPixelIndex(y, x + run) == dib->GetPixelIndex(y, x)) ++run;
      int32_t literal = 0;
      // Counts pixels that each differ from their right neighbour; the last pixel in the row
      // always counts.
      while (x + literal < width && literal < 254 &&
             (x + literal + 1 >= width || dib->GetPixelIndex(y, x + literal + 1) != dib->GetPixelIndex(y, x + literal)))
        ++literal;
      // Absolute mode needs at least three pixels, because a zero byte followed by 0, 1 or 2 means
      // end of line, end of picture or a move. One or two unequal pixels are therefore written as
      // runs of length 1.
      if (run >= 2 || literal < 3) {
        const uint8_t v = dib->GetPixelIndex(y, x);
        out.push_back(static_cast<uint8_t>(run));
        // In RLE4 a run's byte holds two nibbles that alternate along the run, so the same index
        // goes in both halves.
        out.push_back(nibbles ? static_cast<uint8_t>(v << 4 | v) : v);
        x += run;
      } else {
        out.push_back(0);
        out.push_back(static_cast<uint8_t>(literal));
        TBytes data;
        for (int32_t i = 0; i < literal; ++i) {
          const uint8_t v = dib->GetPixelIndex(y, x + i);
          // In RLE4, even-numbered pixels open a new byte in its high nibble and odd ones fill its
          // low nibble.
          if (!nibbles) data.push_back(v);
          else if (i % 2 == 0) data.push_back(static_cast<uint8_t>(v << 4));
          else data.back() |= v;
        }
        // Absolute data must end on a 16-bit boundary, so an odd byte count gets one byte of
        // padding.
        if (data.size() % 2) data.push_back(0);
        out.insert(out.end(), data.begin(), data.end());
        x += literal;
      }
    }
    // A zero pair ends each row, and the pair 0, 1 after the last row ends the picture.
    out.push_back(0);
    out.push_back(0);
  }
  out.push_back(0);
  out.push_back(1);
  return out;
}

// The uncompressed file of a DIB with its pixels replaced by RLE data.
TBytes RleFile(TFastDIB* dib, bool nibbles, const TBytes& rle) {
  // Keeps the saved file's headers and palette, cuts it at the pixel offset stored at byte 10, and
  // appends the RLE data.
  TBytes file = Saved(dib);
  const uint32_t offset = Le32(file, 10);
  file.resize(offset);
  file.insert(file.end(), rle.begin(), rle.end());
  // Byte 2 holds the file size, and 14 + 16 is the compression field of the info header that
  // follows the 14-byte file header. The image-size field is left as saved.
  Put32(file, 2, static_cast<uint32_t>(file.size()));
  Put32(file, 14 + 16, nibbles ? kBiRle4 : kBiRle8);
  return file;
}

TRef<TFastDIB> Loaded(const TBytes& bytes, bool expectOk = true) {
  TRef<TFastDIB> dib = MakeRef<TFastDIB>();
  // The load's result must match expectOk; the DIB is returned either way so tests can inspect
  // LastError and sizes.
  EXPECT_EQ(dib->LoadFromStream(StreamOf(bytes).Get(), false), expectOk);
  return dib;
}

bool SamePixels(TFastDIB* a, TFastDIB* b) {
  // Two DIBs match only if their width, row count and depth agree and every pixel's colour
  // matches.
  if (a->Width() != b->Width() || a->RowCount() != b->RowCount() || a->BitCount() != b->BitCount()) return false;
  for (int32_t y = 0; y < a->RowCount(); ++y)
    for (int32_t x = 0; x < a->Width(); ++x)
      if (a->GetPixel(y, x) != b->GetPixel(y, x)) return false;
  return true;
}

TEST(FastDIBOps, ScaleChannelAndColourValues) {
  struct TCase {
    uint32_t Value;
    int32_t Bits;
    uint8_t Result;
  };
  // Zero maps to 0 and a full field to 255 at any width. Middle values match v x 255 / (2^bits -
  // 1) rounded, so 4 of 3 bits gives 145.7, rounded to 146, and 32 of 6 bits gives 129.5, rounded
  // to 130.
  for (const TCase& c : {TCase{31, 5, 255}, TCase{1, 1, 255}, TCase{0, 1, 0}, TCase{2, 2, 170}, TCase{7, 3, 255},
                         TCase{4, 3, 146}, TCase{15, 4, 255}, TCase{32, 6, 130}, TCase{200, 8, 200}})
    EXPECT_EQ(ScaleChannel(c.Value, c.Bits), c.Result) << c.Value << " of " << c.Bits;
  EXPECT_EQ(MakeColorRGB(1, 2, 3), 0x010203);
  EXPECT_EQ(static_cast<uint32_t>(MakeColorRGBA(1, 2, 3, 0xF0)), 0xF0010203u);
  // SwapColorRB drops the alpha byte while exchanging red and blue; SwapColorRBA keeps it.
  EXPECT_EQ(SwapColorRB(static_cast<int32_t>(0xF0010203)), 0x030201);
  EXPECT_EQ(static_cast<uint32_t>(SwapColorRBA(static_cast<int32_t>(0xF0010203))), 0xF0030201u);
  EXPECT_EQ(SwapBytes32(0x01020304), 0x04030201u);
  uint32_t r, g, b;
  // A 5-6-5 layout puts red in the top five bits of the word and blue in the bottom five.
  BitFieldMasks(5, 6, 5, r, g, b);
  EXPECT_EQ(r, 0xF800u);
  EXPECT_EQ(g, 0x07E0u);
  EXPECT_EQ(b, 0x001Fu);
  int32_t rb, gb, bb;
  BitFieldCounts(r, g, b, rb, gb, bb);
  EXPECT_EQ(gb, 6);
}

TEST(FastDIBOps, NearestPaletteIndex) {
  TRGBQuad palette[4] = {{0, 0, 0, 0}, {10, 20, 30, 0}, {10, 20, 30, 0}, {12, 20, 30, 0}};
  // Entry 1 matches exactly and its duplicate at 2 does not replace it, so ties keep the earlier
  // index.
  EXPECT_EQ(NearestPaletteIndex(palette, 3, MakeColorRGB(30, 20, 10)), 1);
  // The count argument is the last index searched: with 3, entry 3 can win. It is one step from
  // blue 13, where entry 1 is three steps away.
  EXPECT_EQ(NearestPaletteIndex(palette, 3, MakeColorRGB(30, 20, 13)), 3);
  EXPECT_EQ(NearestPaletteIndex(palette, 0, MakeColorRGB(30, 20, 13)), 0);
  // Nothing nearer than 765: index 0 stays.
  TRGBQuad white[2] = {{255, 255, 255, 0}, {255, 255, 255, 0}};
  // Black to white differs by the full 3 x 255 = 765, and only a strictly nearer entry replaces
  // index 0.
  EXPECT_EQ(NearestPaletteIndex(white, 1, 0), 0);
}

TEST(FastDIBOps, PixelIndexesAndPixels) {
  TRef<TFastDIB> mono = MakeRef<TFastDIB>();
  mono->SetSize(16, 1, 1);
  mono->SetPixelIndex(0, 0, 1);
  mono->SetPixelIndex(0, 9, 1);
  // One-bit rows pack pixels from the high bit down: pixel 0 is 0x80 of byte 0, and pixel 9 is
  // 0x40 of byte 1.
  EXPECT_EQ(mono->RowTable()[0][0], 0x80);
  EXPECT_EQ(mono->RowTable()[0][1], 0x40);
  EXPECT_EQ(mono->GetPixelIndex(0, 9), 1);
  mono->SetPixelIndex(0, 16, 1);  // outside: ignored
  EXPECT_EQ(mono->RowTable()[0][2], 0);

  TRef<TFastDIB> nibbles = MakeRef<TFastDIB>();
  nibbles->SetSize(3, 1, 4);
  nibbles->SetPixelIndex(0, 0, 0xA);
  nibbles->SetPixelIndex(0, 1, 0x5);
  // In four-bit rows the first pixel takes the high nibble.
  EXPECT_EQ(nibbles->RowTable()[0][0], 0xA5);
  EXPECT_EQ(nibbles->GetPixelIndex(0, 1), 5);

  TRef<TFastDIB> hi = MakeRef<TFastDIB>();
  hi->SetSize(2, 1, 16);  // 5-5-5
  hi->SetPixel(0, 1, MakeColorRGB(0xF8, 0x08, 0x80));
  uint16_t word;
  std::memcpy(&word, hi->RowTable()[0] + 2, 2);
  // Each channel keeps its top five bits: 0xF8 becomes 31, 0x08 becomes 1, and 0x80 becomes 16.
  EXPECT_EQ(word, (31 << 10) | (1 << 5) | 16);
  // Reading back scales the fields to 8 bits: 1 of 31 gives 8.2, read as 8, and 16 of 31 gives
  // 131.6, read as 132.
  EXPECT_EQ(hi->GetPixel(0, 1), MakeColorRGB(255, 8, 132));

  TRef<TFastDIB> fields = MakeRef<TFastDIB>();
  fields->SetSizeBitFields(1, 1, 16, 5, 6, 5);
  fields->SetPixel(0, 0, MakeColorRGB(255, 255, 255));
  EXPECT_EQ(fields->GetPixel(0, 0), 0xFFFFFF);

  TRef<TFastDIB> argb = MakeRef<TFastDIB>();
  argb->SetSize(1, 1, 32);
  argb->RowTable()[0][3] = 77;
  argb->SetPixel(0, 0, static_cast<int32_t>(0xFF102030));
  EXPECT_EQ(argb->RowTable()[0][3], 77);  // alpha untouched
  EXPECT_EQ(argb->GetPixel(0, 0), 0x102030);

  TRef<TFastDIB> indexed = PatternDib(8, 4, 1);
  indexed->SetPixel(0, 0, MakeColorRGB(7 * 9, 5 * 9, 3 * 9));
  // Palette entry 9 holds exactly this colour, so SetPixel on an indexed DIB stores the nearest
  // index, 9.
  EXPECT_EQ(indexed->GetPixelIndex(0, 0), 9);
  EXPECT_EQ(indexed->GetPixel(0, 0), MakeColorRGB(63, 45, 27));
}

TEST(FastDIBOps, FillValueAndClearByDepth) {
  TRef<TFastDIB> mono = MakeRef<TFastDIB>();
  mono->SetSize(8, 2, 1);
  mono->FillValue(1);
  // Filling one-bit rows with value 1 sets all eight bits of each byte.
  EXPECT_EQ(mono->RowTable()[1][0], 0xFF);
  TRef<TFastDIB> nibbles = MakeRef<TFastDIB>();
  nibbles->SetSize(2, 1, 4);
  nibbles->FillValue(3);
  EXPECT_EQ(nibbles->RowTable()[0][0], 0x33);
  TRef<TFastDIB> rgb = MakeRef<TFastDIB>();
  rgb->SetSize(3, 3, 24);
  rgb->Clear(MakeColorRGB(1, 2, 3));
  EXPECT_EQ(rgb->GetPixel(2, 2), MakeColorRGB(1, 2, 3));
  // The row's first byte is 3, so 24-bit pixels store blue first.
  EXPECT_EQ(rgb->RowTable()[2][0], 3);
  TRef<TFastDIB> words = MakeRef<TFastDIB>();
  words->SetSize(3, 1, 16);
  words->Clear(0xFFFFFF);
  // White goes in as 31 per 5-bit field and reads back as 255 per channel.
  EXPECT_EQ(words->GetPixel(0, 2), 0xFFFFFF);
}

TEST(FastDIBOps, CopyRectCountsRowsFromTheTop) {
  TRef<TFastDIB> source = MakeRef<TFastDIB>();
  source->SetSize(4, 4, 24);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 4; ++x) source->SetPixel(3 - y, x, MakeColorRGB(0, static_cast<uint8_t>(y), static_cast<uint8_t>(x)));
  TRef<TFastDIB> target = MakeRef<TFastDIB>();
  target->SetSize(3, 3, 24);
  // Picture row 1, columns 2 and 3 of the source to the target's top-left;
  // the rectangle runs past both DIBs and is cut.
  target->CopyRect(source.Get(), -1, 0, 5, 5, 1, 1);
  EXPECT_EQ(target->GetPixel(2, 0), MakeColorRGB(0, 1, 2));
  EXPECT_EQ(target->GetPixel(2, 1), MakeColorRGB(0, 1, 3));
  EXPECT_EQ(target->GetPixel(1, 0), MakeColorRGB(0, 2, 2));
  EXPECT_EQ(target->GetPixel(2, 2), 0);
  // Other depths go pixel by pixel through the colours.
  TRef<TFastDIB> hi = MakeRef<TFastDIB>();
  hi->SetSize(2, 2, 16);
  hi->CopyRect(source.Get(), 0, 0, 2, 2, 0, 3);
  // The copied colours have green 3 and blue 0 or 1, all below 8, so the 5-bit fields keep none of
  // them and the pixels read as black.
  EXPECT_EQ(hi->GetPixel(1, 1), MakeColorRGB(0, 0, 0));
  EXPECT_EQ(hi->GetPixel(1, 0), 0);
}

TEST(FastDIBOps, Palettes) {
  TRef<TFastDIB> dib = MakeRef<TFastDIB>();
  dib->SetSize(1, 1, 8);
  const int32_t colors[] = {MakeColorRGB(0, 0, 0), MakeColorRGB(200, 100, 0)};
  // Entries 0 to 4 blend from black to (200, 100, 0); entry 2 is halfway, at (100, 50, 0).
  dib->MakeGradientPalette(0, 4, colors, 1);
  EXPECT_EQ(dib->Palette()[0].Red, 0);
  EXPECT_EQ(dib->Palette()[2].Red, 100);
  EXPECT_EQ(dib->Palette()[2].Green, 50);
  EXPECT_EQ(dib->Palette()[4].Red, 200);
  for (int i = 0; i < 5; ++i) dib->Palette()[i].Blue = static_cast<uint8_t>(i);
  // Rotating five entries by 2 moves each up two places with wrap-around: entry 0 takes the old
  // entry 3 and entry 2 takes the old entry 0.
  dib->RotatePalette(0, 5, 2);
  EXPECT_EQ(dib->Palette()[0].Blue, 3);
  EXPECT_EQ(dib->Palette()[2].Blue, 0);
  dib->RotatePalette(0, 5, 5);  // the whole range: nothing
  EXPECT_EQ(dib->Palette()[0].Blue, 3);
}

TEST(FastDIBOps, AlphaAndChannelOrder) {
  TRef<TFastDIB> dib = MakeRef<TFastDIB>();
  dib->SetSize(2, 1, 32);
  TFColorA* p = dib->Rows32()[0];
  p[0] = {200, 100, 50, 0};
  p[1] = {200, 100, 50, 0};
  dib->FixAlpha();
  // Both pixels started with alpha 0, and FixAlpha left alpha 255.
  EXPECT_EQ(p[1].A, 255);
  TRef<TFastDIB> mask = MakeRef<TFastDIB>();
  mask->SetSize(2, 1, 8);
  mask->RowTable()[0][0] = 0;
  mask->RowTable()[0][1] = 128;
  // The 8-bit mask sets alpha 0 on the first pixel and 128 on the second.
  dib->CopyAlphaFrom8(mask.Get());
  dib->Premultiply();
  EXPECT_EQ(p[0].B, 0);
  // Premultiplying scales by alpha / 255: 200 x 128 / 255 = 100.4, giving 100, and 50 x 128 / 255
  // = 25.1, giving 25; alpha 0 clears the first pixel.
  EXPECT_EQ(p[1].B, 100);
  EXPECT_EQ(p[1].R, 25);
  dib->SwapRedBlue();
  EXPECT_EQ(p[1].B, 25);
  EXPECT_EQ(dib->CountColors(), 2);
  // The packed DIB is the 40-byte info header plus two 4-byte pixels, with no palette.
  EXPECT_EQ(dib->PackDib().size(), 40u + 8u);
  TRef<TFastDIB> indexed = PatternDib(4, 6, 2);
  // Sixteen 4-byte palette entries give 64 bytes. Two rows of six nibbles take 3 bytes each,
  // padded to 4, giving 8 bytes.
  EXPECT_EQ(indexed->PackDib().size(), 40u + 64u + 8u);
  EXPECT_EQ(indexed->CountColors(), 6);  // 1, 12, 3 and 2, 13, 4
  TRef<TFastDIB> mono = MakeRef<TFastDIB>();
  mono->SetSize(16, 2, 1);
  // A blank one-bit DIB holds a single colour, and setting one bit adds the second.
  EXPECT_EQ(mono->CountColors(), 1);
  mono->SetPixelIndex(1, 3, 1);
  EXPECT_EQ(mono->CountColors(), 2);
}

TEST(FastDIBOps, CopiesAndTakeOver) {
  TRef<TFastDIB> source = PatternDib(8, 5, 3);
  TRef<TFastDIB> copy = MakeDibCopy(source.Get());
  EXPECT_TRUE(SamePixels(copy.Get(), source.Get()));
  TRef<TFastDIB> taker = MakeRef<TFastDIB>();
  taker->SetSize(1, 1, 24);
  // TakeOver receives the copy's reference through Detach and replaces the 1 x 1 taker's size and
  // pixels with the copy's.
  taker->TakeOver(copy.Detach());
  EXPECT_TRUE(SamePixels(taker.Get(), source.Get()));
  TRef<TFastDIB> ensured;
  EnsureDib(ensured, 3, 2, 24);
  ASSERT_TRUE(ensured);
  // The null reference is given a new 3 x 2 DIB; a 24-bit row of 9 bytes is padded to 12.
  EXPECT_EQ(ensured->RowStride(), 12);
}

TEST(FastDIBOps, SavedFileLayout) {
  TRef<TFastDIB> rgb = MakeRef<TFastDIB>();
  rgb->SetSize(2, 2, 24);
  rgb->SetPixel(0, 1, MakeColorRGB(9, 8, 7));
  const TBytes file = Saved(rgb.Get());
  // The 54-byte file and info headers are followed by two rows of 6 bytes padded to 8, so the file
  // is 54 + 16 = 70 bytes.
  EXPECT_EQ(file.size(), 70u);
  EXPECT_EQ(file[0], 'B');
  EXPECT_EQ(Le32(file, 2), 70u);
  EXPECT_EQ(Le32(file, 10), 54u);
  TRef<TFastDIB> back = Loaded(file);
  EXPECT_TRUE(SamePixels(back.Get(), rgb.Get()));

  TRef<TFastDIB> indexed = PatternDib(8, 2, 2);
  const TBytes eight = Saved(indexed.Get());
  // The 256-entry palette adds 1024 bytes, and two 2-pixel rows padded to 4 bytes take 8, so the
  // file is 54 + 1024 + 8.
  EXPECT_EQ(eight.size(), 70u + 1024u - 8u);  // rows of 4 bytes
  EXPECT_EQ(Le32(eight, 10), 54u + 1024u);
  EXPECT_TRUE(SamePixels(Loaded(eight).Get(), indexed.Get()));

  TRef<TFastDIB> fields = MakeRef<TFastDIB>();
  fields->SetSizeBitFields(3, 1, 16, 5, 6, 5);
  fields->SetPixel(0, 2, MakeColorRGB(255, 0, 255));
  const TBytes masked = Saved(fields.Get());
  // Three 32-bit channel masks follow the headers, so the pixels start at 54 + 12 = 66.
  EXPECT_EQ(Le32(masked, 10), 66u);
  TRef<TFastDIB> fieldsBack = Loaded(masked);
  EXPECT_EQ(fieldsBack->GreenBits(), 6);
  EXPECT_TRUE(SamePixels(fieldsBack.Get(), fields.Get()));
}

TEST(FastDIBOps, RleFilesDecodeLikeTheirUncompressedTwins) {
  for (bool nibbles : {false, true}) {
    SCOPED_TRACE(nibbles ? "RLE4" : "RLE8");
    TRef<TFastDIB> twin = PatternDib(nibbles ? 4 : 8, 13, 4);
    TRef<TFastDIB> decoded = Loaded(RleFile(twin.Get(), nibbles, EncodeRle(twin.Get(), nibbles)));
    // The decoded DIB reports plain RGB storage, not the RLE compression of the file it came from.
    EXPECT_EQ(decoded->Header().Compression, kBiRgb);
    EXPECT_TRUE(SamePixels(decoded.Get(), twin.Get()));
  }
}

TEST(FastDIBOps, RleRunsAndMovesStayInsideThePicture) {
  TRef<TFastDIB> twin = PatternDib(8, 4, 2);
  // A run longer than the row, a delta past the right edge, an absolute run
  // there, a delta far below the picture, then more runs.
  const TBytes rle = {200, 5, 0, 2, 250, 0, 0, 3, 1, 2, 3, 0, 0, 2, 0, 250, 255, 9, 0, 0, 4, 4};
  TRef<TFastDIB> decoded = Loaded(RleFile(twin.Get(), false, rle));
  for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(decoded->GetPixelIndex(0, x), 5);
  for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(decoded->GetPixelIndex(1, x), 0);
  // Data that ends inside a command stops there.
  TRef<TFastDIB> nibbles = PatternDib(4, 4, 2);
  // The run of three alternates the byte's two nibbles, so pixel 2 takes the high one again. The
  // absolute run that follows asks for five pixels but finds only one byte.
  TRef<TFastDIB> cut = Loaded(RleFile(nibbles.Get(), true, {3, 0x12, 0, 5, 0x12}));
  EXPECT_EQ(cut->GetPixelIndex(0, 2), 1);
  // RLE8 data in a 4-bit file writes nibbles, never whole bytes past the row.
  TRef<TFastDIB> mixed = Loaded(RleFile(nibbles.Get(), false, {200, 7, 0, 1}));
  // The 200-pixel run is cut at the row's four pixels; the end-of-picture command then leaves row
  // 1 at zero.
  EXPECT_EQ(mixed->GetPixelIndex(0, 3), 7);
  EXPECT_EQ(mixed->GetPixelIndex(1, 0), 0);
}

TEST(FastDIBOps, BadFilesAnswerFalse) {
  TRef<TFastDIB> rgb = MakeRef<TFastDIB>();
  rgb->SetSize(2, 2, 24);
  TBytes file = Saved(rgb.Get());
  file.resize(64);
  TRef<TFastDIB> cut = Loaded(file, false);
  // The file was cut to 64 bytes. Its pixels start at 54 and need 16 bytes, two rows padded to 8,
  // but only 10 remain, and the message names each of those numbers.
  EXPECT_EQ(cut->LastError(), u"54, read size 10 of 16, cur pos = 64");
  // Not a BMP file, an unknown depth, sizes beyond the limit.
  TBytes text(100, 'x');
  EXPECT_FALSE(Loaded(text, false)->LastError().empty());
  TBytes odd = Saved(rgb.Get());
  // Byte 28 is the bit count in the info header; seven bits per pixel is rejected.
  odd[28] = 7;
  EXPECT_EQ(Loaded(odd, false)->LastError(), u"Not a BMP file");
  TBytes huge = Saved(rgb.Get());
  Put32(huge, 18, 100000);
  Put32(huge, 22, 100000);
  // A 100000 x 100000 picture is refused, leaving no pixels, though the depth read from the header
  // is kept.
  TRef<TFastDIB> big = Loaded(huge, false);
  EXPECT_EQ(big->Width(), 0);
  EXPECT_EQ(big->BitCount(), 24);
  TBytes tall = Saved(rgb.Get());
  Put32(tall, 18, 0);
  // A zero width with a huge height also fails, reports an error and leaves both sizes at zero.
  Put32(tall, 22, 0x7FFFFFFF);
  TRef<TFastDIB> empty = Loaded(tall, false);
  EXPECT_FALSE(empty->LastError().empty());
  EXPECT_EQ(empty->Width(), 0);
  EXPECT_EQ(empty->RowCount(), 0);
  // A null stream makes the load answer false.
  EXPECT_FALSE(Loaded({}, false)->LoadFromStream(nullptr, false));
}

TEST(FastDIBOps, CoreHeaderFilesAndFiles) {
  // A 2 x 1 4-bit file with the 12-byte header and 3-byte palette entries.
  TBytes file = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 12, 0, 0, 0, 2, 0, 1, 0, 1, 0, 4, 0};
  // Sixteen 3-byte palette entries follow the 12-byte core header; entry i holds i, 0, 2i, so the
  // expected colour below has red twice its blue.
  for (int i = 0; i < 16; ++i) file.insert(file.end(), {static_cast<uint8_t>(i), 0, static_cast<uint8_t>(2 * i)});
  // The pixel offset at byte 10 is set to the end of the palette, and the file size at byte 2 is
  // set once the one padded pixel row is appended.
  Put32(file, 10, static_cast<uint32_t>(file.size()));
  file.insert(file.end(), {0x3C, 0, 0, 0});
  Put32(file, 2, static_cast<uint32_t>(file.size()));
  TRef<TFastDIB> dib = Loaded(file);
  EXPECT_EQ(dib->Width(), 2);
  EXPECT_EQ(dib->GetPixel(0, 1), MakeColorRGB(24, 0, 12));

  const std::string path = ::testing::TempDir() + "fastdib_ops.bmp";
  const UString name(path.begin(), path.end());
  // The file in the test's temporary directory must load back with the same pixels.
  dib->SaveToFile(name);
  TRef<TFastDIB> back = MakeRef<TFastDIB>();
  EXPECT_TRUE(back->LoadFromFile(name, false));
  EXPECT_TRUE(SamePixels(back.Get(), dib.Get()));
  // A missing file makes the load answer false and leaves an error message.
  EXPECT_FALSE(back->LoadFromFile(name + u".missing", false));
  EXPECT_FALSE(back->LastError().empty());
}

}  // namespace
}  // namespace tamrel
