/*
 * Keeps a device-independent bitmap in memory: a zero-filled pixel block, a row table holding one
 * pointer per memory row, and a BMP-style info record whose header and colour table (a palette, or
 * channel masks) describe the layout. SetSizeEx checks the requested size in 64 bits, derives the
 * channel shifts that the pixel get and set calls use, reallocates the block, rebuilds the row
 * table and then calls UpdateImage and OnResize; SetSize, SetSizeBitFields and SetSizeIndirect all
 * go through it. Loading parses the BMP headers, sizes the DIB through SetSizeIndirect, and then
 * reads or RLE-decodes the pixels straight into the block; saving writes the record and the block
 * back out. TDibBitmap presents a DIB as a TSysBitmap whose rows are in picture order.
 * InitializeFastDIB and FinalizeFastDIB install and restore an allocation hook that creates such
 * bitmaps.
 */
#include "imaging/dib/FastDIB.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "core/files/kpFileUtils.h"
#include "core/streams/kpFileStream.h"
#include "core/streams/kxStream.h"

namespace tamrel {

namespace {

// 2^bits - 1, for widths clamped to 0..32.
uint32_t LowBits(int32_t bits) {
  // Zero or negative widths give an empty mask, and widths of 32 or more give all ones, because
  // shifting by 32 is undefined. For example, 5 gives 0x1F.
  if (bits <= 0) return 0;
  return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
}

// This is how far to shift an 8-bit channel right to keep only its top `bits` bits. For 5 the
// shift is 3, so 0xFF becomes 0x1F; widths of 8 or more need no shift.
uint8_t ShiftDown(int32_t bits) { return static_cast<uint8_t>(bits < 8 ? 8 - bits : 0); }

// Writes a 32-bit mask over the four bytes of a colour-table entry. BI_BITFIELDS masks take the
// first three entries.
void StoreMask(TRGBQuad& entry, uint32_t mask) { std::memcpy(&entry, &mask, 4); }

// Bytes of one row of w pixels, padded to 4, and the bytes of it that hold
// no pixels.
void RowLayout(int64_t w, int32_t bits, int64_t& stride, int64_t& padding) {
  switch (bits) {
    case 1:
    case 4: {
      // Rounds the row's bit count up to a whole byte. For example, five 4-bit pixels are 20 bits,
      // which rounds to 24.
      const int64_t w8 = ((bits == 1 ? w : 4 * w) + 7) & ~int64_t(7);
      // Rounds the bit count up to 32 bits and converts it to bytes. For 24 bits that gives 4
      // bytes, with padding 4 - 3 = 1.
      stride = ((w8 + 31) & ~int64_t(31)) / 8;
      padding = stride - w8 / 8;
      return;
    }
    case 32:
      // A 32-bit row is already a multiple of 4 bytes, so it needs no padding.
      stride = 4 * w;
      padding = 0;
      return;
    default: {
      // 8, 16 and 24 bits; any other depth is given whole bytes per pixel,
      // so that its rows never overlap or pass the block.
      const int64_t pixelBits = (bits == 8 || bits == 16 || bits == 24) ? bits : 8 * ((bits - 1) / 8 + 1);
      // Three 24-bit pixels are 72 bits, which rounds to 96 bits, so the stride is 12 bytes and
      // the padding is 3.
      stride = ((w * pixelBits + 31) & ~int64_t(31)) / 8;
      padding = stride - w * pixelBits / 8;
      return;
    }
  }
}

}  // namespace

// Sets only the header fields that stay the same for every layout. No pixel block exists until
// SetSizeEx runs.
TFastDIB::TFastDIB() {
  fInfo.Header.Size = sizeof(TBMInfoHeader);
  fInfo.Header.Planes = 1;
}

// Reads an entry back as a raw 32-bit mask, the inverse of StoreMask. For BI_BITFIELDS, indexes 0,
// 1 and 2 hold the red, green and blue masks.
uint32_t TFastDIB::ColorMask(int index) const noexcept {
  uint32_t mask;
  std::memcpy(&mask, &fInfo.Colors[index], 4);
  return mask;
}

// Zero channel widths select BI_RGB, with default widths of 5-5-5 for 16 bits and 8-8-8 for 32
// bits.
void TFastDIB::SetSize(int32_t width, int32_t height, int32_t bitsPerPixel) {
  SetSizeEx(nullptr, width, height, bitsPerPixel, 0, 0, 0);
}

void TFastDIB::SetSizeEx(const void* device, int32_t width, int32_t height, int32_t bitsPerPixel, int32_t redBits,
                         int32_t greenBits, int32_t blueBits) {
  // Sizes come from files: the whole layout is computed in 64 bits and
  // checked before anything changes.
  const int64_t rows = height < 0 ? -static_cast<int64_t>(height) : height;
  int64_t stride = 0, padding = 0;
  RowLayout(width, bitsPerPixel, stride, padding);
  // The row table counts too: a zero-width DIB of a billion rows would
  // take its memory there.
  if (width < 0 || stride < 0 || stride >= kMaxBitmapBytes || stride * rows >= kMaxBitmapBytes ||
      rows * static_cast<int64_t>(sizeof(uint8_t*)) >= kMaxBitmapBytes)
    throw EBitmapSizeError("Bitmap size out of range");

  TBMInfoHeader& header = fInfo.Header;
  // Any non-zero channel width selects BI_BITFIELDS. Otherwise the 16-bit and 32-bit depths get
  // default widths, so the shift fields below always have values to work from.
  if (redBits != 0 || greenBits != 0 || blueBits != 0) {
    header.Compression = kBiBitFields;
  } else {
    header.Compression = kBiRgb;
    if (bitsPerPixel == 16) redBits = greenBits = blueBits = 5;
    if (bitsPerPixel == 32) redBits = greenBits = blueBits = 8;
  }
  // Masks are packed from bit 0, blue lowest. For 5-6-5 this gives blue 0x001F, green 0x07E0 and
  // red 0xF800. The masks are written for BI_RGB as well.
  if (bitsPerPixel == 16 || bitsPerPixel == 32) {
    const uint32_t blue = LowBits(blueBits);
    const uint32_t green = LowBits(blueBits + greenBits) & ~blue;
    const uint32_t red = LowBits(blueBits + greenBits + redBits) & ~(blue | green);
    StoreMask(fInfo.Colors[0], red);
    StoreMask(fInfo.Colors[1], green);
    StoreMask(fInfo.Colors[2], blue);
  }
  // If the geometry and channels are unchanged, the old block and its pixels are kept rather than
  // cleared. Passing a device forces reallocation.
  if (!device && width == header.Width && height == header.Height && bitsPerPixel == header.BitCount &&
      redBits == fRedBits && greenBits == fGreenBits && blueBits == fBlueBits)
    return;

  header.Width = width;
  header.Height = height;
  header.BitCount = static_cast<uint16_t>(bitsPerPixel);
  fRowCount = static_cast<int32_t>(rows);
  fRedBits = static_cast<uint8_t>(redBits);
  fGreenBits = static_cast<uint8_t>(greenBits);
  fBlueBits = static_cast<uint8_t>(blueBits);
  // Green sits just above blue and red above both. For 5-6-5 the left shifts are 5 and 11, and the
  // right shifts are 3, 2 and 3 for blue, green and red.
  fGreenShl = fBlueBits;
  fRedShl = static_cast<uint8_t>(fBlueBits + fGreenBits);
  fBlueShr = ShiftDown(blueBits);
  fGreenShr = ShiftDown(greenBits);
  fRedShr = ShiftDown(redBits);
  fRowStride = static_cast<int32_t>(stride);
  fRowPadding = static_cast<int32_t>(padding);

  // This cannot overflow size_t or SizeImage, because stride * rows was checked against
  // kMaxBitmapBytes above.
  const size_t bytes = static_cast<size_t>(stride * rows);
  header.SizeImage = static_cast<uint32_t>(bytes);
  // calloc leaves every pixel at index 0 or black. An empty image still gets a one-byte block, so
  // a non-null fPixelData always means an allocated block.
  uint8_t* memory = static_cast<uint8_t*>(std::calloc(bytes ? bytes : 1, 1));
  if (!memory) throw std::bad_alloc();
  // The old block is released only after the new allocation has succeeded.
  ReleasePixels();
  fPixelData = memory;
  fOwnsPixelData = true;
  // Row 0 starts the block. In a bottom-up DIB, memory row 0 is the picture's bottom row.
  fRowTable.resize(fRowCount);
  for (int32_t i = 0; i < fRowCount; ++i) fRowTable[i] = fPixelData + static_cast<size_t>(i) * fRowStride;

  // Listeners are told only after the row table matches the new block.
  UpdateImage();
  if (OnResize) OnResize(this);
}

// Each RowsN accessor returns the row table typed for its depth, or null when the depth differs.
// Rows8 covers 1, 4 and 8 bits, whose rows are packed bytes.
uint8_t* const* TFastDIB::Rows8() const noexcept {
  return BitCount() <= 8 && BitCount() > 0 ? fRowTable.data() : nullptr;
}

uint16_t* const* TFastDIB::Rows16() const noexcept {
  return BitCount() == 16 ? reinterpret_cast<uint16_t* const*>(fRowTable.data()) : nullptr;
}

TFColor* const* TFastDIB::Rows24() const noexcept {
  return BitCount() == 24 ? reinterpret_cast<TFColor* const*>(fRowTable.data()) : nullptr;
}

TFColorA* const* TFastDIB::Rows32() const noexcept {
  return BitCount() == 32 ? reinterpret_cast<TFColorA* const*>(fRowTable.data()) : nullptr;
}

// Only an owned block is freed. A borrowed one is just forgotten, because the pointer is cleared
// either way.
void TFastDIB::ReleasePixels() {
  if (fOwnsPixelData) std::free(fPixelData);
  fPixelData = nullptr;
}

// Releases the image first, then the row-table memory and the pixels, and calls the base class's
// cleanup last.
void TFastDIB::Cleanup() {
  ReleaseImage();
  fRowTable.clear();
  fRowTable.shrink_to_fit();
  ReleasePixels();
  TRefObject::Cleanup();
}

// --- Further operations ---

namespace {

// The letters "BM" read as a little-endian 16-bit value.
constexpr uint16_t kBmpType = 0x4D42;  // "BM"
constexpr int32_t kDibFileHeaderSize = 14;
constexpr int32_t kDibInfoHeaderSize = 40;
constexpr int32_t kCoreHeaderSize = 12;
// File header, information header and a full colour table.
constexpr int32_t kHeaderBlockSize = kDibFileHeaderSize + kDibInfoHeaderSize + 1024;

// Counts every set bit, so a mask whose bits are not contiguous still gets a width.
int32_t PopCount(uint32_t mask) { return __builtin_popcount(mask); }

// Channel widths come from files and may add up past 32 bits.
uint32_t ShiftUp(uint32_t value, int32_t shift) { return shift >= 32 ? 0 : value << shift; }

// Picks one byte out of a 0xRRGGBB colour: shift 16 gives red, 8 gives green and 0 gives blue.
uint8_t ChannelOf(int32_t color, int shift) { return static_cast<uint8_t>(static_cast<uint32_t>(color) >> shift); }

// Ignores the entry's Reserved byte.
int32_t ColorOfQuad(const TRGBQuad& q) { return MakeColorRGB(q.Red, q.Green, q.Blue); }

// A picture row (0 at the top) as a memory row.
int32_t MemoryRowOf(const TFastDIB* dib, int32_t pictureRow) {
  // In a bottom-up DIB with 10 rows, picture row 0 is memory row 9; a top-down DIB needs no
  // conversion.
  return dib->Height() > 0 ? dib->RowCount() - 1 - pictureRow : pictureRow;
}

// Reads the BMP headers from the first bytes of a file into a zeroed
// TBMInfo; the pixel offset, or -1 when the bytes are no BMP header.
int64_t ParseBmpHeader(const uint8_t* bytes, int32_t count, TBMInfo& info) {
  // Zeroing first means fields the file lacks read as zero. That covers Compression for core
  // headers and any table entries that were not read; on a -1 return the record is also left
  // zeroed.
  std::memset(&info, 0, sizeof info);
  // The 14-byte file header and the info header's 4-byte size field must both be present.
  if (count < kDibFileHeaderSize + 4) return -1;
  TBitmapFileHeader file;
  std::memcpy(&file, bytes, sizeof file);
  if (file.Type != kBmpType) return -1;
  uint32_t headerSize;
  std::memcpy(&headerSize, bytes + kDibFileHeaderSize, 4);
  // Copies the 40-byte header together with as much of the colour table as was read, but no more
  // than the record holds.
  if (headerSize == kDibInfoHeaderSize && count >= kDibFileHeaderSize + kDibInfoHeaderSize) {
    std::memcpy(&info, bytes + kDibFileHeaderSize, std::min<size_t>(count - kDibFileHeaderSize, sizeof info));
  } else if (headerSize == kCoreHeaderSize && count >= kDibFileHeaderSize + kCoreHeaderSize) {
    TBitmapCoreHeader core;
    std::memcpy(&core, bytes + kDibFileHeaderSize, sizeof core);
    info.Header.Size = kDibInfoHeaderSize;
    info.Header.Width = core.Width;
    info.Header.Height = core.Height;
    info.Header.Planes = 1;
    info.Header.BitCount = core.BitCount;
    if (core.BitCount <= 8) {
      const uint8_t* triples = bytes + kDibFileHeaderSize + kCoreHeaderSize;
      // At most 2^depth entries, and only whole triples that were read. An 8-bit file with 100
      // bytes after the headers yields 33 entries.
      const int32_t entries = std::min<int32_t>(1 << core.BitCount, (count - kDibFileHeaderSize - kCoreHeaderSize) / 3);
      for (int32_t i = 0; i < entries; ++i)
        info.Colors[i] = {triples[3 * i], triples[3 * i + 1], triples[3 * i + 2], 0};
    }
  } else {
    return -1;
  }
  // The offset is measured from the start of the BMP data; ReadBmp adds the stream position where
  // the data began.
  return file.OffBits;
}

// Decodes RLE8 (nibbles false) or RLE4 data into the rows of a palette DIB,
// memory row 0 first. Every position comes from the file, so each
// write is checked against the row and the row count.
void DecodeRle(TFastDIB* dib, const uint8_t* data, size_t size, bool nibbles) {
  // y counts memory rows from 0, the order in which RLE data is stored.
  const int32_t width = dib->Width(), rows = dib->RowCount();
  int64_t x = 0, y = 0;
  size_t at = 0;
  // x and y are 64-bit, so deltas read from the file cannot overflow them. put drops pixels that
  // fall outside the DIB but still advances x.
  auto put = [&](uint8_t index) {
    // Pixel indexes by depth: the compression need not match the depth.
    if (x < width && y < rows) dib->SetPixelIndex(static_cast<int32_t>(y), static_cast<int32_t>(x), index);
    ++x;
  };
  // Decoding stops when fewer than two bytes remain or when every row has been filled.
  while (at + 1 < size && y < rows) {
    const uint8_t count = data[at], value = data[at + 1];
    at += 2;
    // In an RLE4 run of 5 with value 0x12, the nibbles alternate high then low, giving indexes 1,
    // 2, 1, 2, 1.
    if (count > 0) {
      // An encoded run; runs past the row's end are cut there.
      for (int32_t i = 0; i < count && x < width; ++i)
        put(nibbles ? static_cast<uint8_t>(i % 2 == 0 ? value >> 4 : value & 15) : value);
      continue;
    }
    switch (value) {
      case 0:  // end of line
        x = 0;
        ++y;
        break;
      case 1:  // end of picture
        return;
      case 2:  // delta
        // A delta needs two more bytes. Its offsets are unsigned, so it moves only right and
        // toward higher memory rows.
        if (at + 1 >= size) return;
        x += data[at];
        y += data[at + 1];
        at += 2;
        break;
      default: {  // absolute run, padded to 16 bits
        // An absolute run of n pixels takes n bytes, or ceil(n/2) bytes for RLE4, rounded up to an
        // even count. An RLE4 run of 5 takes 3 bytes and consumes 4.
        const size_t bytes = nibbles ? (value + 1) / 2 : value;
        const size_t padded = (bytes + 1) & ~size_t{1};
        // A truncated absolute run ends decoding instead of reading past the data.
        if (at + bytes > size) return;
        for (int32_t i = 0; i < value && x < width; ++i)
          put(nibbles ? static_cast<uint8_t>(i % 2 == 0 ? data[at + i / 2] >> 4 : data[at + i / 2] & 15)
                      : data[at + i]);
        at += padded;
        break;
      }
    }
  }
}

}  // namespace

// Non-zero widths force BI_BITFIELDS; all zeros behave like SetSize.
void TFastDIB::SetSizeBitFields(int32_t width, int32_t height, int32_t bitsPerPixel, int32_t redBits,
                                int32_t greenBits, int32_t blueBits) {
  SetSizeEx(nullptr, width, height, bitsPerPixel, redBits, greenBits, blueBits);
}

void TFastDIB::SetSizeIndirect(const TBMInfo& info, const void* device) {
  TBMInfo given = info;  // info may be this DIB's own record
  const TBMInfoHeader& h = given.Header;
  uint32_t compression = h.Compression;
  // RLE describes only the file, because the DIB holds decoded pixels. The compression is mapped
  // to BI_BITFIELDS if any of the first three entries has a non-zero byte, and otherwise to
  // BI_RGB. Here it affects only the mask test below.
  if (compression == kBiRle8 || compression == kBiRle4) {
    const bool masks = ColorOfQuad(given.Colors[0]) != 0 || ColorOfQuad(given.Colors[1]) != 0 ||
                       ColorOfQuad(given.Colors[2]) != 0 || given.Colors[0].Reserved || given.Colors[1].Reserved ||
                       given.Colors[2].Reserved;
    compression = masks ? kBiBitFields : kBiRgb;
  }
  int32_t red = 0, green = 0, blue = 0;
  // Only the bit counts of file masks survive, because SetSizeEx rebuilds packed masks from them.
  // For example, masks 0x7C00, 0x3E0 and 0x1F become widths of 5-5-5.
  if ((h.BitCount == 16 || h.BitCount == 32) && compression == kBiBitFields) {
    uint32_t masks[3];
    std::memcpy(masks, given.Colors, sizeof masks);
    BitFieldCounts(masks[0], masks[1], masks[2], red, green, blue);
  }
  // The palette goes into this record before sizing; SetSizeEx writes masks only at 16 and 32
  // bits, so the palette stays in place.
  if (h.BitCount <= 8) std::memcpy(fInfo.Colors, given.Colors, sizeof fInfo.Colors);
  SetSizeEx(device, h.Width, h.Height, h.BitCount, red, green, blue);
}

// Takes the source's layout, then copies bytes up to the smaller ImageSize. With copyPixels false
// and an unchanged layout, this DIB's old pixels remain.
void TFastDIB::CopyFrom(TFastDIB* source, bool copyPixels) {
  if (!source || source == this) return;
  SetSizeIndirect(source->fInfo);
  if (copyPixels && fPixelData && source->fPixelData)
    std::memcpy(fPixelData, source->fPixelData, static_cast<size_t>(std::min(ImageSize(), source->ImageSize())));
}

// Moves the block, the row table and the layout from other, then frees other. Ownership is copied
// with the block, so a borrowed block stays borrowed.
void TFastDIB::TakeOver(TFastDIB* other) {
  if (!other || other == this) return;
  ReleasePixels();
  fRowStride = other->fRowStride;
  fRowCount = other->fRowCount;
  fRowPadding = other->fRowPadding;
  // other's pointer is nulled before other is freed, so its cleanup cannot release the block this
  // DIB now uses.
  fPixelData = std::exchange(other->fPixelData, nullptr);
  fOwnsPixelData = other->fOwnsPixelData;
  fInfo = other->fInfo;
  fBlueBits = other->fBlueBits;
  fGreenBits = other->fGreenBits;
  fRedBits = other->fRedBits;
  fBlueShr = other->fBlueShr;
  fGreenShr = other->fGreenShr;
  fRedShr = other->fRedShr;
  fGreenShl = other->fGreenShl;
  fRedShl = other->fRedShl;
  fRowTable = std::move(other->fRowTable);
  // A moved-from vector is only valid but unspecified, so it is cleared explicitly.
  other->fRowTable.clear();
  other->fRowCount = 0;
  TRefObject::Free(other);
  UpdateImage();
}

// row is a memory row. At 1 bit the pixels run from the most significant bit down, so position 10
// is byte 1, mask 0x20. At 4 bits, even positions take the high nibble.
void TFastDIB::SetPixelIndex(int32_t row, int32_t position, uint8_t index) {
  if (!InsideRow(row, position)) return;
  uint8_t* bytes = fRowTable[row];
  switch (BitCount()) {
    case 1: {
      const uint8_t bit = static_cast<uint8_t>(0x80 >> (position % 8));
      bytes[position / 8] = static_cast<uint8_t>((bytes[position / 8] & ~bit) | ((index & 1) ? bit : 0));
      break;
    }
    case 4: {
      uint8_t& b = bytes[position / 2];
      b = position % 2 == 0 ? static_cast<uint8_t>((b & 0x0F) | (index << 4)) : static_cast<uint8_t>((b & 0xF0) | (index & 15));
      break;
    }
    case 8: bytes[position] = index; break;
    // Depths above 8 bits have no index, so nothing is written.
    default: break;
  }
}

// Out-of-row positions and depths above 8 both return 0, which cannot be told apart from index 0.
uint8_t TFastDIB::GetPixelIndex(int32_t row, int32_t position) const {
  if (!InsideRow(row, position)) return 0;
  const uint8_t* bytes = fRowTable[row];
  switch (BitCount()) {
    case 1: return (bytes[position / 8] >> (7 - position % 8)) & 1;
    case 4: return position % 2 == 0 ? bytes[position / 2] >> 4 : bytes[position / 2] & 15;
    case 8: return bytes[position];
    default: return 0;
  }
}

// Turns 0xRRGGBB into a raw pixel value. Palette depths use the nearest entry, and 16-bit and
// 32-bit bitfields pack the channels with the shifts. For 5-6-5, 0xFF8040 packs to 0xF800 | 0x400
// | 0x8 = 0xFC08.
uint32_t TFastDIB::ValueOfColor(int32_t color) const {
  const uint32_t r = ChannelOf(color, 16), g = ChannelOf(color, 8), b = ChannelOf(color, 0);
  const int32_t bits = BitCount();
  // Only the first 2^bits entries are searched; at 1 bit, (1 << 1) - 1 = 1 means entries 0 and 1.
  if (bits <= 8) return static_cast<uint32_t>(NearestPaletteIndex(fInfo.Colors, (1 << bits) - 1, color));
  if (bits == 16 || (bits == 32 && fInfo.Header.Compression == kBiBitFields))
    return ShiftUp(r >> fRedShr, fRedShl) | ShiftUp(g >> fGreenShr, fGreenShl) | (b >> fBlueShr);
  // For 24-bit and BI_RGB 32-bit, the colour itself is the value; its little-endian bytes are B,
  // G, R.
  return static_cast<uint32_t>(color);
}

void TFastDIB::SetPixel(int32_t row, int32_t column, int32_t color) {
  if (!InsideRow(row, column)) return;
  const uint32_t value = ValueOfColor(color);
  uint8_t* bytes = fRowTable[row];
  switch (BitCount()) {
    case 1:
    case 4:
    case 8: SetPixelIndex(row, column, static_cast<uint8_t>(value)); break;
    case 16: {
      const auto word = static_cast<uint16_t>(value);
      std::memcpy(bytes + 2 * column, &word, 2);
      break;
    }
    case 24: std::memcpy(bytes + 3 * column, &value, 3); break;
    case 32:
      // Bitfield pixels take all four bytes, including any bits above the red field.
      if (fInfo.Header.Compression == kBiBitFields) std::memcpy(bytes + 4 * column, &value, 4);
      else std::memcpy(bytes + 4 * column, &value, 3);  // alpha untouched
      break;
    default: break;
  }
}

// row is a memory row. Out-of-row positions return black.
int32_t TFastDIB::GetPixel(int32_t row, int32_t column) const {
  if (!InsideRow(row, column)) return 0;
  const uint8_t* bytes = fRowTable[row];
  const int32_t bits = BitCount();
  if (bits <= 8) return ColorOfQuad(fInfo.Colors[GetPixelIndex(row, column)]);
  // Each field is widened to 8 bits with ScaleChannel, so a 5-bit 31 reads back as 255.
  if (bits == 16 || (bits == 32 && fInfo.Header.Compression == kBiBitFields)) {
    uint32_t value = 0;
    std::memcpy(&value, bytes + (bits / 8) * column, static_cast<size_t>(bits / 8));
    auto field = [&](int32_t shift, int32_t width) {
      return ScaleChannel(shift >= 32 ? 0 : (value >> shift) & LowBits(width), width);
    };
    return MakeColorRGB(field(fRedShl, fRedBits), field(fGreenShl, fGreenBits), field(0, fBlueBits));
  }
  // BI_RGB pixels are read as bytes B, G, R; the alpha byte is ignored.
  const uint8_t* p = bytes + (bits / 8) * column;
  return MakeColorRGB(p[2], p[1], p[0]);
}

void TFastDIB::Clear(int32_t color) { FillValue(ValueOfColor(color)); }

// Writes the raw value over the whole block, padding included.
void TFastDIB::FillValue(uint32_t value) {
  if (!fPixelData) return;
  const size_t size = static_cast<size_t>(ImageSize());
  const int32_t bits = BitCount();
  if (bits <= 8) {
    // At 1 bit, index 1 becomes 15, and the next line duplicates the nibble to 0xFF so every bit
    // is set. A 4-bit index 3 becomes 0x33.
    if (bits == 1 && value == 1) value = 15;
    if (bits <= 4) value = (value & 15) | (value & 15) << 4;
    std::memset(fPixelData, static_cast<uint8_t>(value), size);
  } else if (bits == 16) {
    for (size_t i = 0; i + 1 < size; i += 2) std::memcpy(fPixelData + i, &value, 2);
  } else if (bits == 24) {
    // 24-bit pixels cross 4-byte boundaries, so the first row is built and then copied, padding
    // and all, into every other row.
    if (fRowCount == 0) return;
    for (int32_t x = 0; x < Width(); ++x) std::memcpy(fRowTable[0] + 3 * x, &value, 3);
    for (int32_t y = 1; y < fRowCount; ++y) std::memcpy(fRowTable[y], fRowTable[0], static_cast<size_t>(fRowStride));
  } else if (bits == 32) {
    for (size_t i = 0; i + 3 < size; i += 4) std::memcpy(fPixelData + i, &value, 4);
  }
}

// y and srcY are picture rows, with 0 at the top. When ClipCopyRects returns false, nothing is
// copied.
void TFastDIB::CopyRect(TFastDIB* source, int32_t x, int32_t y, int32_t width, int32_t height, int32_t srcX,
                        int32_t srcY) {
  if (!source || !fPixelData || !source->fPixelData) return;
  if (!ClipCopyRects(x, y, width, height, srcX, srcY, {Width(), fRowCount}, {source->Width(), source->fRowCount}))
    return;
  const int32_t bits = BitCount();
  // At 8 bits or more with equal depths, whole spans move with memmove, which also handles overlap
  // within the same DIB. Otherwise each pixel goes through a colour conversion, for example from
  // palette to 24-bit.
  const bool spans = bits >= 8 && bits == source->BitCount();
  for (int32_t i = 0; i < height; ++i) {
    const int32_t dstRow = MemoryRowOf(this, y + i), srcRow = MemoryRowOf(source, srcY + i);
    if (spans) {
      const size_t bpp = static_cast<size_t>(bits / 8);
      std::memmove(fRowTable[dstRow] + bpp * x, source->fRowTable[srcRow] + bpp * srcX, bpp * width);
    } else {
      for (int32_t j = 0; j < width; ++j) SetPixel(dstRow, x + j, source->GetPixel(srcRow, srcX + j));
    }
  }
  UpdateImage();
}

// Fills entries first through end from count + 1 key colours; step is the distance between entries
// in 16.16 fixed-point key positions. With first 0, end 4 and count 2, step is 0x8000: entry 0 is
// key 0, entry 1 is a half-way mix, entry 2 is key 1, entry 3 is a mix, and entry 4 is key 2.
void TFastDIB::MakeGradientPalette(int32_t first, int32_t end, std::span<const int32_t> colors, int32_t count) {
  first = std::max(first, 0);
  end = std::min(end, 255);
  if (end <= first || count < 1 || colors.size() < static_cast<size_t>(count) + 1) return;
  const int64_t step = (int64_t{count} << 16) / (end - first);
  int64_t position = 0;
  for (int32_t entry = first; entry < end; ++entry, position += step) {
    const int64_t index = std::min<int64_t>(position >> 16, count);
    const int64_t fraction = position & 0xFFFF;
    int32_t color;
    // Within half a step of a key, the key colour is used unmixed.
    if (fraction < step / 2 || index == count) {
      color = colors[static_cast<size_t>(index)];
    } else if (0x10000 - fraction < step / 2) {
      color = colors[static_cast<size_t>(index) + 1];
    } else {
      const int32_t a = colors[static_cast<size_t>(index)], b = colors[static_cast<size_t>(index) + 1];
      auto mix = [&](int shift) {
        return static_cast<uint8_t>((ChannelOf(a, shift) * (0x10000 - fraction) + ChannelOf(b, shift) * fraction) >> 16);
      };
      color = MakeColorRGB(mix(16), mix(8), mix(0));
    }
    // Entries are stored blue first, matching the table's byte order.
    fInfo.Colors[entry] = {ChannelOf(color, 0), ChannelOf(color, 8), ChannelOf(color, 16), 0};
  }
  const int32_t last = colors[static_cast<size_t>(count)];
  fInfo.Colors[end] = {ChannelOf(last, 0), ChannelOf(last, 8), ChannelOf(last, 16), 0};
}

// Rotates entries [first, end) right by count: with first 0, end 4 and count 1, A B C D becomes D
// A B C. Counts of 0 or of the range's size or more do nothing.
void TFastDIB::RotatePalette(int32_t first, int32_t end, int32_t count) {
  first = std::max(first, 0);
  end = std::min(end, 256);
  const int32_t range = end - first;
  if (count <= 0 || count >= range) return;
  std::rotate(fInfo.Colors + first, fInfo.Colors + end - count, fInfo.Colors + end);
}

// Needs a 32-bit DIB and an 8-bit mask of the same size. Each mask byte becomes the fourth byte of
// the matching pixel, in memory row order.
void TFastDIB::CopyAlphaFrom8(TFastDIB* mask) {
  if (!mask || BitCount() != 32 || mask->BitCount() != 8 || mask->Width() != Width() ||
      mask->fRowCount != fRowCount)
    return;
  for (int32_t y = 0; y < fRowCount; ++y)
    for (int32_t x = 0; x < Width(); ++x) fRowTable[y][4 * x + 3] = mask->fRowTable[y][x];
}

// Opaque pixels are skipped. Others are scaled by A / 256, so A = 128 and B = 200 gives 100.
void TFastDIB::Premultiply() {
  if (BitCount() != 32) return;
  for (TFColorA* p = reinterpret_cast<TFColorA*>(fPixelData), *e = p + ImageSize() / 4; p < e; ++p) {
    if (p->A == 255) continue;
    p->B = static_cast<uint8_t>((p->A * p->B) >> 8);
    p->G = static_cast<uint8_t>((p->A * p->G) >> 8);
    p->R = static_cast<uint8_t>((p->A * p->R) >> 8);
  }
}

void TFastDIB::SwapRedBlue() {
  const int32_t bits = BitCount();
  if (bits != 24 && bits != 32) return;
  const int32_t bpp = bits / 8;
  for (int32_t y = 0; y < fRowCount; ++y)
    for (uint8_t *p = fRowTable[y], *e = p + bpp * Width(); p < e; p += bpp) std::swap(p[0], p[2]);
}

// Makes a 32-bit image opaque only when every alpha byte is zero. Any non-zero alpha leaves all
// pixels untouched.
void TFastDIB::FixAlpha() {
  if (BitCount() != 32 || !fPixelData) return;
  const int64_t size = ImageSize();
  for (int64_t i = 3; i < size; i += 4)
    if (fPixelData[i] != 0) return;
  for (int64_t i = 3; i < size; i += 4) fPixelData[i] = 255;
}

// Builds a packed DIB: the info header, then the table, then the pixels, with no file header. An
// 8-bit DIB gets a 1024-byte table, bitfields get 40 + 12 = 52 header bytes, and the other depths
// get just the 40-byte header.
std::vector<uint8_t> TFastDIB::PackDib() const {
  const int32_t bits = BitCount();
  size_t headerBytes = kDibInfoHeaderSize;
  if (bits <= 8) headerBytes += 4u << bits;
  else if ((bits == 16 || bits == 32) && fInfo.Header.Compression == kBiBitFields) headerBytes = 52;
  std::vector<uint8_t> block(headerBytes + static_cast<size_t>(ImageSize()));
  std::memcpy(block.data(), &fInfo, headerBytes);
  if (fPixelData) std::memcpy(block.data() + headerBytes, fPixelData, static_cast<size_t>(ImageSize()));
  return block;
}

// Counts distinct pixel values, not distinct palette colours.
int64_t TFastDIB::CountColors() const {
  const int32_t bits = BitCount(), width = Width();
  if (!fPixelData || width == 0 || fRowCount == 0) return 0;
  switch (bits) {
    case 1: {
      const uint8_t first = fRowTable[0][0];
      // A first byte that is neither all zeros nor all ones already holds both values.
      if (first != 0 && first != 255) return 2;
      for (int32_t y = 0; y < fRowCount; ++y)
        for (int32_t i = 0; i < width / 8; ++i)
          if (fRowTable[y][i] != first) return 2;
      return 1;
    }
    case 4:
    case 8: {
      bool seen[256] = {};
      int32_t distinct = 0;
      const int32_t limit = 1 << bits;
      for (int32_t y = 0; y < fRowCount; ++y)
        for (int32_t x = 0; x < width; ++x) {
          const uint8_t v = GetPixelIndex(y, x);
          if (!seen[v]) {
            seen[v] = true;
            // Stops early once all 2^bits values have been seen.
            if (++distinct == limit) return distinct;
          }
        }
      return distinct;
    }
    case 16: {
      std::vector<bool> seen(65536);
      int64_t distinct = 0;
      for (int32_t y = 0; y < fRowCount; ++y)
        for (int32_t x = 0; x < width; ++x) {
          uint16_t v;
          std::memcpy(&v, fRowTable[y] + 2 * x, 2);
          if (!seen[v]) seen[v] = true, ++distinct;
        }
      return distinct;
    }
    case 24:
    case 32: {
      // One bit per 24-bit colour: 2 MiB.
      std::vector<bool> seen(size_t{1} << 24);
      int64_t distinct = 0;
      const int32_t bpp = bits / 8;
      for (int32_t y = 0; y < fRowCount; ++y)
        for (const uint8_t *p = fRowTable[y], *e = p + bpp * width; p < e; p += bpp) {
          const uint32_t v = p[0] | p[1] << 8 | p[2] << 16;
          if (!seen[v]) seen[v] = true, ++distinct;
        }
      return distinct;
    }
    default: return 0;
  }
}

// On an exception, the DIB is reset to an empty 24-bit image and the message is appended to any
// text ReadBmp has already left in fLastError.
bool TFastDIB::LoadFromStream(TStream* stream, bool fixAlpha) {
  fLastError.clear();
  if (!stream) return false;
  try {
    return ReadBmp(stream, fixAlpha);
  } catch (const std::exception& error) {
    const std::string what = error.what();
    // The message is widened byte by byte.
    const UString message(what.begin(), what.end());
    try {
      // The inner try keeps a failure during the reset from escaping.
      SetSize(0, 0, 24);
    } catch (const std::exception&) {
    }
    if (fLastError.empty()) fLastError = message;
    else fLastError += u", " + message;
    return false;
  }
}

bool TFastDIB::ReadBmp(TStream* stream, bool fixAlpha) {
  const int64_t start = stream->GetPosition();
  // Reads at most 1078 bytes, the largest header block; shorter streams give fewer bytes.
  uint8_t head[kHeaderBlockSize];
  const int32_t headBytes =
      stream->Read(std::span<uint8_t>(head), static_cast<int32_t>(std::min<int64_t>(stream->Remaining(), sizeof head)));
  TBMInfo info;
  const int64_t offset = ParseBmpHeader(head, headBytes, info);
  const int32_t bits = info.Header.BitCount;
  if (offset < 0 || (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)) {
    fLastError = u"Not a BMP file";
    return false;
  }
  const uint32_t compression = info.Header.Compression;
  TBitmapFileHeader file;
  std::memcpy(&file, head, sizeof file);
  // Raises EBitmapSizeError for sizes beyond the bitmap limit.
  SetSizeIndirect(info);
  // The offset is relative to where the BMP begins, so data embedded at any position in a stream
  // loads correctly.
  stream->SetPosition(start + offset);
  const int64_t left = std::max<int64_t>(stream->GetSize() - (start + offset), 0);
  if (compression == kBiRle8 || compression == kBiRle4) {
    // The RLE data length is the file header's total size minus the offset, capped at what the
    // stream holds.
    const int64_t size = std::min<int64_t>(std::max<int64_t>(int64_t{file.Size} - offset, 0), left);
    std::vector<uint8_t> data(static_cast<size_t>(size));
    const int32_t got = stream->Read(data, static_cast<int32_t>(size));
    DecodeRle(this, data.data(), static_cast<size_t>(got), compression == kBiRle4);
  } else {
    // The read position starts the diagnostic text; the text stays set even when the read
    // succeeds.
    fLastError = Int64ToText(stream->GetPosition());
    const int64_t wanted = ImageSize();
    const int64_t count = std::min(wanted, left);
    const int32_t got =
        count > 0 ? stream->Read(std::span<uint8_t>(fPixelData, static_cast<size_t>(count)), static_cast<int32_t>(count))
                  : 0;
    // Short pixel data fails the load; the block keeps its zeros past the bytes read.
    if (got < wanted) {
      fLastError += u", read size " + Int64ToText(got) + u" of " + Int64ToText(wanted) + u", cur pos = " +
                    Int64ToText(stream->GetPosition());
      return false;
    }
  }
  if (bits == 32 && fixAlpha) FixAlpha();
  UpdateImage();
  return true;
}

// An open failure's message goes straight into fLastError. Read errors are handled by
// LoadFromStream.
bool TFastDIB::LoadFromFile(const UString& path, bool fixAlpha) {
  TRef<TFileStream> file;
  try {
    file = TFileStream::CreateOpen(path, am_Read, dm_DenyNone, om_OpenExisting);
  } catch (const std::exception& error) {
    const std::string what = error.what();
    fLastError.assign(what.begin(), what.end());
    return false;
  }
  return LoadFromStream(file.Get(), fixAlpha);
}

// The table size is ClrUsed entries, or else 12 mask bytes for bitfields, or else a full 2^bits
// table. An 8-bit DIB with ClrUsed 0 writes 1024 bytes, and OffBits is 14 + 40 + 1024 = 1078.
void TFastDIB::SaveToStream(TStream* stream) {
  const TBMInfoHeader& h = fInfo.Header;
  uint32_t extra = 0;
  if (h.ClrUsed != 0) extra = h.ClrUsed * 4;
  else if (h.Compression == kBiBitFields) extra = 12;
  else if (h.BitCount <= 8) extra = 4u << h.BitCount;
  // The record holds no more than 256 table entries.
  extra = std::min<uint32_t>(extra, sizeof fInfo.Colors);
  const uint32_t imageSize = static_cast<uint32_t>(ImageSize());
  const TBitmapFileHeader file = {kBmpType, kDibFileHeaderSize + kDibInfoHeaderSize + extra + imageSize, 0, 0,
                                  kDibFileHeaderSize + kDibInfoHeaderSize + extra};
  // Any short write throws, so a partial file is never reported as written.
  const auto write = [stream](const void* bytes, size_t count) {
    const int32_t n = static_cast<int32_t>(count);
    if (n > 0 && stream->Write(std::span<const uint8_t>(static_cast<const uint8_t*>(bytes), count), n) != n)
      throw EStreamWriteError("Stream write error");
  };
  write(&file, sizeof file);
  // The header and table are written as one span from the record.
  write(&fInfo, kDibInfoHeaderSize + extra);
  if (fPixelData) write(fPixelData, imageSize);
}

// om_CreateAlways replaces any existing file at path.
void TFastDIB::SaveToFile(const UString& path) {
  TRef<TFileStream> file = TFileStream::CreateOpen(path, am_Write, dm_DenyNone, om_CreateAlways);
  SaveToStream(file.Get());
  file->Close();
}

// Reallocates only when something differs. Height is compared with its sign, so a change in
// orientation also resizes; otherwise the existing pixels are kept.
void EnsureDib(TRef<TFastDIB>& dib, int32_t width, int32_t height, int32_t bitsPerPixel) {
  if (!dib) dib = MakeRef<TFastDIB>();
  if (dib->Width() != width || dib->Height() != height || dib->BitCount() != bitsPerPixel)
    dib->SetSize(width, height, bitsPerPixel);
}

TRef<TFastDIB> MakeDibCopy(TFastDIB* source) {
  TRef<TFastDIB> dib = MakeRef<TFastDIB>();
  dib->CopyFrom(source, true);
  return dib;
}

// Uses Manhattan distance over the three channels. Ties go to the lower index, and an exact match
// stops the search. An entry only replaces index 0 if it is closer than 765, the largest possible
// distance.
int32_t NearestPaletteIndex(const TRGBQuad* palette, int32_t lastIndex, int32_t color) {
  const int32_t r = ChannelOf(color, 16), g = ChannelOf(color, 8), b = ChannelOf(color, 0);
  int32_t best = 0, bestDistance = 765;
  for (int32_t i = 0; i <= std::min(lastIndex, 255); ++i) {
    const TRGBQuad& q = palette[i];
    const int32_t distance = std::abs(q.Red - r) + std::abs(q.Green - g) + std::abs(q.Blue - b);
    if (distance < bestDistance) {
      best = i;
      bestDistance = distance;
      if (distance == 0) break;
    }
  }
  return best;
}

// Packs the masks from bit 0 in the same order SetSizeEx uses.
void BitFieldMasks(int32_t redBits, int32_t greenBits, int32_t blueBits, uint32_t& redMask, uint32_t& greenMask,
                   uint32_t& blueMask) {
  blueMask = LowBits(blueBits);
  greenMask = LowBits(blueBits + greenBits) & ~blueMask;
  redMask = LowBits(blueBits + greenBits + redBits) & ~(blueMask | greenMask);
}

void BitFieldCounts(uint32_t redMask, uint32_t greenMask, uint32_t blueMask, int32_t& redBits, int32_t& greenBits,
                    int32_t& blueBits) {
  redBits = PopCount(redMask);
  greenBits = PopCount(greenMask);
  blueBits = PopCount(blueMask);
}

// Packs as 0x00RRGGBB, so (1, 2, 3) gives 0x010203.
int32_t MakeColorRGB(uint8_t red, uint8_t green, uint8_t blue) { return blue | green << 8 | red << 16; }

// Alpha goes into bits 24 to 31, shifted as unsigned so the top bit never hits a signed shift.
int32_t MakeColorRGBA(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha) {
  return static_cast<int32_t>(static_cast<uint32_t>(MakeColorRGB(red, green, blue)) | uint32_t{alpha} << 24);
}

// Swaps the red and blue bytes and drops the top byte; SwapColorRBA keeps it.
int32_t SwapColorRB(int32_t color) { return MakeColorRGB(ChannelOf(color, 0), ChannelOf(color, 8), ChannelOf(color, 16)); }

int32_t SwapColorRBA(int32_t color) {
  return MakeColorRGBA(ChannelOf(color, 0), ChannelOf(color, 8), ChannelOf(color, 16), ChannelOf(color, 24));
}

uint32_t SwapBytes32(uint32_t value) { return __builtin_bswap32(value); }

// Repeats the bits to fill 8, so 0 maps to 0 and the maximum maps to 255. For example, a 5-bit 31
// gives 248 | 7 = 255, and a 3-bit 5 gives 160 | 20 | 2 = 182. Widths of 8 or more keep the low
// byte.
uint8_t ScaleChannel(uint32_t v, int32_t bits) {
  switch (bits) {
    case 1: return v ? 255 : 0;
    case 2: return static_cast<uint8_t>(v << 6 | v << 4 | v << 2 | v);
    case 3: return static_cast<uint8_t>(v << 5 | v << 2 | v >> 1);
    case 4: return static_cast<uint8_t>(v << 4 | v);
    case 5: return static_cast<uint8_t>(v << 3 | v >> 2);
    case 6: return static_cast<uint8_t>(v << 2 | v >> 4);
    case 7: return static_cast<uint8_t>(v << 1 | v >> 6);
    default: return static_cast<uint8_t>(v);
  }
}

// --- TDibBitmap ---

namespace {

// Holds the hook that was installed before this one. It is called for classes this code does not
// serve and is put back by FinalizeFastDIB.
TAllocBitmapFunc gSavedDibAllocBitmap;

// Bitmap row i is the picture's row i: the last row in memory first for a
// bottom-up DIB (positive height), memory order for a top-down one.
TScanLines PictureRows(const TFastDIB* dib) {
  // Reverses the row pointers of a bottom-up DIB so that index 0 is the top row.
  const TScanLines& memory = dib->RowTable();
  if (dib->Height() < 0) return memory;
  return TScanLines(memory.rbegin(), memory.rend());
}

// The depth a DIB is laid out in for a pixel format's bit count: whole
// bytes per pixel, as the bitmap addresses them (15-bit pixels take 16-bit
// words like every 2-byte format).
int32_t DibDepthOfBits(int32_t bits) {
  // Depths of 1 and 4 bits map to 8.
  if (bits == 15) return 16;
  return bits < 8 ? 8 : bits;
}

// If the TDibBitmap constructor throws, the DIB is still held by the TRef; it is detached only
// after the bitmap has taken it.
TRef<TDibBitmap> NewDibBitmap(int32_t width, int32_t height, int32_t bits, TPixelFormat* format) {
  if (!format) return nullptr;
  TRef<TFastDIB> dib = MakeRef<TFastDIB>();
  dib->SetSize(width, height, DibDepthOfBits(bits));
  TRef<TDibBitmap> bitmap = MakeRef<TDibBitmap>(dib.Get(), true, format);
  dib.Detach();  // the bitmap owns it now
  return bitmap;
}

}  // namespace

// The stride is negative for a bottom-up DIB, because picture row 0 is last in memory.
TDibBitmap::TDibBitmap(TFastDIB* dib, bool owns, TPixelFormat* format)
    : TSysBitmap({dib->Width(), dib->RowCount()}, format, PictureRows(dib),
                 dib->Height() < 0 ? dib->RowStride() : -dib->RowStride()),
      fDib(dib),
      fOwnsDib(false) {
  // Rows of the format's pixels must fit in the DIB's rows.
  if (static_cast<int64_t>(Width()) * BytesPerPixel() > dib->RowStride())
    throw EBitmapError("Pixel format does not fit the DIB");
  // Ownership is recorded only after the fit check has passed.
  fOwnsDib = owns;
}

// UpdateImage runs after the base class writes the pixels, so the DIB's image reflects them.
void TDibBitmap::CopyRect(const TRect& dstRect, TBitmap* source, TPoint srcPos, int32_t premultiplyMode) {
  TSysBitmap::CopyRect(dstRect, source, srcPos, premultiplyMode);
  fDib->UpdateImage();
}

// The DIB is freed only when owned, and fDib is cleared either way.
void TDibBitmap::Cleanup() {
  if (fOwnsDib) TRefObject::Free(std::exchange(fDib, nullptr));
  TSysBitmap::Cleanup();
}

// Depths without a format, such as 1 and 4 bits, give null, so WrapDib refuses those DIBs.
TPixelFormat* DibPixelFormat(int32_t depth) {
  switch (depth) {
    case 8: return FormatY8;
    case 15: return FormatB5G5R5X1;
    case 16: return FormatB5G6R5;
    case 24: return FormatR8G8B8;
    case 32: return FormatA8R8G8B8;
    default: return nullptr;
  }
}

TRef<TDibBitmap> WrapDib(TFastDIB* dib, bool owns) {
  TPixelFormat* format = dib ? DibPixelFormat(dib->BitCount()) : nullptr;
  if (!format) return nullptr;
  return MakeRef<TDibBitmap>(dib, owns, format);
}

// A depth of 15 gives a 16-bit DIB with the 5-5-5 format.
TRef<TDibBitmap> CreateDibBitmap(int32_t width, int32_t height, int32_t bitsPerPixel) {
  return NewDibBitmap(width, height, bitsPerPixel, DibPixelFormat(bitsPerPixel));
}

TRef<TDibBitmap> CreateDibBitmapOfFormat(int32_t width, int32_t height, TPixelFormat* format) {
  return format ? NewDibBitmap(width, height, format->BitsPerPixel(), format) : nullptr;
}

// Serves requests whose class TDibBitmap can satisfy. Anything else, including a null class, goes
// to the previously installed hook, or returns null if there is none.
TRef<TBitmap> AllocDibBitmap(int32_t width, int32_t height, TPixelFormat* format, TBitmapClass cls, TBitmap* src,
                             TOnBitmapProgress onProgress) {
  if (cls && LinkServes(BitmapClassOf<TDibBitmap>(), cls))
    return FinishNewBitmap(CreateDibBitmapOfFormat(width, height, format), src, onProgress);
  if (gSavedDibAllocBitmap) return gSavedDibAllocBitmap(width, height, format, cls, src, onProgress);
  return nullptr;
}

// FinalizeFastDIB puts back the hook saved here, so the two calls must be paired.
void InitializeFastDIB() { gSavedDibAllocBitmap = InstallHook(AllocBitmapHook, TAllocBitmapFunc::Of<&AllocDibBitmap>()); }

void FinalizeFastDIB() {
  AllocBitmapHook = gSavedDibAllocBitmap;
  gSavedDibAllocBitmap = {};
}

}  // namespace tamrel
