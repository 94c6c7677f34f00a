#include "imaging/bmp/kxBmpDecoder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <vector>

#include "core/streams/kxStream.h"
#include "formats/services/ImagingServices.h"

namespace tamrel {

namespace {

constexpr uint16_t kBmpSignature = 19778;  // "BM"
constexpr int64_t kFileHeaderSize = 14;
constexpr int64_t kInfoHeaderSize = 40;
// Rows are allocated one by one, so their count is bounded on its own.
constexpr int64_t kMaxBmpRows = int64_t{1} << 24;

enum : uint32_t { kCompressRgb = 0, kCompressRle8 = 1, kCompressRle4 = 2, kCompressBitFields = 3 };

constexpr uint32_t kGreenMask555 = 0x3E0;
constexpr uint32_t kGreenMask565 = 0x7E0;

struct TInfoHeader {
  uint32_t Size = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  uint16_t Planes = 0;
  uint16_t BitCount = 0;
  uint32_t Compression = 0;
  uint32_t ColorsUsed = 0;
};

// The palette as 32-bit values: blue, green, red, reserved from the low byte.
using TPalette = std::array<uint32_t, 256>;

int64_t Remaining(TStream* stream) { return stream->GetSize() - stream->GetPosition(); }

// The first 40 bytes of an info header, checked.
bool ReadInfoHeader(TStream* stream, TInfoHeader& header) {
  if (Remaining(stream) < kInfoHeaderSize) return false;
  header.Size = stream->ReadUInt32();
  header.Width = stream->ReadInt32();
  header.Height = stream->ReadInt32();
  header.Planes = stream->ReadUInt16();
  header.BitCount = stream->ReadUInt16();
  header.Compression = stream->ReadUInt32();
  stream->ReadUInt32();  // image size
  stream->ReadInt32();   // pixels per metre
  stream->ReadInt32();
  header.ColorsUsed = stream->ReadUInt32();
  stream->ReadUInt32();  // important colours
  // The height's magnitude must exist as a positive 32-bit value.
  return header.Width > 0 && header.Height != 0 && header.Height != std::numeric_limits<int32_t>::min() &&
         header.Planes == 1 && header.BitCount != 0 && header.Compression < 6;
}

// Refuses sizes whose pixels or rows could not reasonably be held, before
// anything is allocated.
bool SizeAllowed(int32_t width, int64_t rows) {
  return rows > 0 && rows <= kMaxBmpRows && int64_t{width} * rows <= kMaxBmpPixels;
}

int64_t FileRowLength(int32_t bitCount, int32_t width) { return (int64_t{bitCount} * width + 31) / 32 * 4; }

bool ReadExact(TStream* stream, uint8_t* bytes, int64_t count) {
  return count >= 0 && count <= std::numeric_limits<int32_t>::max() &&
         stream->Read(std::span<uint8_t>(bytes, static_cast<std::size_t>(count)), static_cast<int32_t>(count)) ==
             count;
}

// 2^bits entries, of which colours-used (when non-zero and not above that)
// or all are stored; the rest stay 0.
bool ReadPalette(TStream* stream, int32_t bitCount, uint32_t colorsUsed, TPalette& palette) {
  palette.fill(0);
  const uint32_t entries = 1u << bitCount;
  const uint32_t stored = colorsUsed != 0 && colorsUsed <= entries ? colorsUsed : entries;
  uint8_t bytes[256 * 4];
  if (!ReadExact(stream, bytes, stored * 4)) return false;
  for (uint32_t i = 0; i < stored; ++i) {
    palette[i] = uint32_t{bytes[4 * i]} | uint32_t{bytes[4 * i + 1]} << 8 | uint32_t{bytes[4 * i + 2]} << 16 |
                 uint32_t{bytes[4 * i + 3]} << 24;
  }
  return true;
}

// The green mask of the three bit-field masks (red, green, blue).
bool ReadGreenMask(TStream* stream, uint32_t& green) {
  uint8_t bytes[12];
  if (!ReadExact(stream, bytes, 12)) return false;
  green = uint32_t{bytes[4]} | uint32_t{bytes[5]} << 8 | uint32_t{bytes[6]} << 16 | uint32_t{bytes[7]} << 24;
  return true;
}

// The pixels are kept as stored, so the format names the file's layout: red
// in the high bits, blue in the low ones.
TPixelFormat* SixteenBitFormat(uint32_t compression, uint32_t greenMask) {
  if (compression == kCompressRgb) return FormatX1R5G5B5;
  if (compression != kCompressBitFields) return nullptr;
  if (greenMask == kGreenMask555) return FormatX1R5G5B5;
  if (greenMask == kGreenMask565) return FormatR5G6B5;
  return nullptr;
}

bool IsPaletteDepth(int32_t bits) { return bits == 1 || bits == 4 || bits == 8; }

// One index byte per pixel from a packed row of 1 (bit 7 first), 4 (high
// nibble first) or 8 bits.
void UnpackIndexes(const uint8_t* packed, int32_t bits, int32_t width, uint8_t* indexes) {
  switch (bits) {
    case 1:
      for (int32_t x = 0; x < width; ++x) indexes[x] = (packed[x >> 3] >> (7 - (x & 7))) & 1;
      break;
    case 4:
      for (int32_t x = 0; x < width; ++x) indexes[x] = (x & 1) ? packed[x >> 1] & 0x0F : packed[x >> 1] >> 4;
      break;
    default:
      std::memcpy(indexes, packed, static_cast<std::size_t>(width));
      break;
  }
}

// Reads and unpacks one palette row; false when the stream holds too few
// bytes for it.
bool ReadIndexRow(TStream* stream, int32_t bits, int32_t width, std::vector<uint8_t>& packed,
                  std::vector<uint8_t>& indexes) {
  const int64_t needed = (int64_t{bits} * width + 7) / 8;
  packed.resize(static_cast<std::size_t>(needed));
  if (!ReadExact(stream, packed.data(), needed)) return false;
  indexes.resize(static_cast<std::size_t>(width));
  UnpackIndexes(packed.data(), bits, width, indexes.data());
  return true;
}

// Palette indexes to blue, green, red.
void MapToRgb(const uint8_t* indexes, int32_t width, const TPalette& palette, uint8_t* row) {
  for (int32_t x = 0; x < width; ++x) {
    const uint32_t color = palette[indexes[x]];
    row[3 * x] = static_cast<uint8_t>(color);
    row[3 * x + 1] = static_cast<uint8_t>(color >> 8);
    row[3 * x + 2] = static_cast<uint8_t>(color >> 16);
  }
}

// Palette indexes to the whole 32-bit entry, the reserved byte as alpha.
void MapToColorValue(const uint8_t* indexes, int32_t width, const TPalette& palette, uint8_t* row) {
  for (int32_t x = 0; x < width; ++x) std::memcpy(row + 4 * x, &palette[indexes[x]], 4);
}

bool AllAlphaZero(const TDirectBitmap& bitmap) {
  for (int32_t y = 0; y < bitmap.Height(); ++y) {
    const TFColorA* row = bitmap.Row32(y);
    for (int32_t x = 0; x < bitmap.Width(); ++x)
      if (row[x].A != 0) return false;
  }
  return true;
}

void SetAllAlpha(TDirectBitmap& bitmap, uint8_t alpha) {
  for (int32_t y = 0; y < bitmap.Height(); ++y) {
    TFColorA* row = bitmap.Row32(y);
    for (int32_t x = 0; x < bitmap.Width(); ++x) row[x].A = alpha;
  }
}

// The bitmap row that file row i fills: bottom-up for a positive height.
int32_t TargetRow(int32_t headerHeight, int32_t rows, int32_t i) { return headerHeight > 0 ? rows - 1 - i : i; }

// Reads the stream forwards in blocks, for the run-length data.
class TByteReader {
public:
  explicit TByteReader(TStream* stream) : fStream(stream) {}

  bool Next(uint8_t& value) {
    if (fPos == fCount) {
      fCount = fStream->Read(fBuffer, static_cast<int32_t>(fBuffer.size()));
      fPos = 0;
      if (fCount <= 0) {
        fCount = 0;
        return false;
      }
    }
    value = fBuffer[static_cast<std::size_t>(fPos++)];
    return true;
  }

private:
  TStream* fStream;
  std::array<uint8_t, 4096> fBuffer{};
  int32_t fPos = 0;
  int32_t fCount = 0;
};

// Decodes RLE8 or RLE4 runs into rows of stride index bytes. Every write is
// checked against the whole buffer, so no run or delta reaches outside it.
bool DecodeRunLength(TStream* stream, bool rle4, int32_t rows, int64_t stride, std::vector<uint8_t>& indexes) {
  TByteReader reader(stream);
  const int64_t bufferSize = static_cast<int64_t>(indexes.size());
  int64_t row = 0, column = 0;
  while (row < rows) {
    uint8_t count = 0;
    if (!reader.Next(count)) return false;
    if (count != 0) {
      uint8_t value = 0;
      if (!reader.Next(value)) return false;
      const int64_t at = row * stride + column;
      if (at + count > bufferSize) return false;
      for (int32_t i = 0; i < count; ++i)
        indexes[static_cast<std::size_t>(at + i)] = rle4 ? ((i & 1) ? value & 0x0F : value >> 4) : value;
      column += count;
      continue;
    }
    uint8_t escape = 0;
    if (!reader.Next(escape)) return false;
    switch (escape) {
      case 0:
        ++row;
        column = 0;
        break;
      case 1:
        return true;
      case 2: {
        uint8_t dx = 0, dy = 0;
        if (!reader.Next(dx) || !reader.Next(dy)) return false;
        column += dx;
        row += dy;
        break;
      }
      default: {
        const int64_t at = row * stride + column;
        if (at + escape > bufferSize) return false;
        const int32_t bytes = rle4 ? (escape + 1) / 2 : escape;
        for (int32_t i = 0; i < bytes; ++i) {
          uint8_t value = 0;
          if (!reader.Next(value)) return false;
          if (rle4) {
            indexes[static_cast<std::size_t>(at + 2 * i)] = value >> 4;
            if (2 * i + 1 < escape) indexes[static_cast<std::size_t>(at + 2 * i + 1)] = value & 0x0F;
          } else {
            indexes[static_cast<std::size_t>(at + i)] = value;
          }
        }
        uint8_t padding = 0;
        if ((bytes & 1) && !reader.Next(padding)) return false;
        column += escape;
        break;
      }
    }
  }
  return true;
}

// Puts the stream back at the start unless the decode succeeded; an
// exception passes on after that.
template <class Decode>
TRef<TDirectBitmap> DecodeOrRewind(TStream* stream, Decode decode) {
  if (!stream) return nullptr;
  const int64_t start = stream->GetPosition();
  TRef<TDirectBitmap> result;
  try {
    result = decode(start);
  } catch (const EBitmapSizeError&) {
    result = nullptr;  // too large to hold: a declined decode
  } catch (...) {
    try {
      stream->SetPosition(start);
    } catch (...) {
      // The original exception says more than the failed repositioning.
    }
    throw;
  }
  if (!result) stream->SetPosition(start);
  return result;
}

TRef<TDirectBitmap> DecodeBmp(TStream* stream, int64_t start, bool opaqueIfNoAlpha) {
  if (Remaining(stream) < kFileHeaderSize) return nullptr;
  if (stream->ReadUInt16() != kBmpSignature) return nullptr;
  const uint32_t fileSize = stream->ReadUInt32();
  stream->ReadUInt16();
  stream->ReadUInt16();
  const uint32_t pixelOffset = stream->ReadUInt32();
  if (stream->GetSize() - start < int64_t{fileSize}) return nullptr;

  TInfoHeader header;
  if (!ReadInfoHeader(stream, header)) return nullptr;
  // A shorter header is laid out differently; its fields were misread above.
  if (header.Size < kInfoHeaderSize) return nullptr;
  const int32_t bits = header.BitCount;
  const int32_t width = header.Width;
  const int32_t rows = header.Height < 0 ? -header.Height : header.Height;
  if (!SizeAllowed(width, rows)) return nullptr;

  const uint32_t compression = header.Compression;
  const bool rle8 = compression == kCompressRle8;
  const bool rle4 = compression == kCompressRle4;
  if ((rle8 && bits != 8) || (rle4 && bits != 4)) return nullptr;

  stream->SetPosition(start + kFileHeaderSize + header.Size);
  TPalette palette{};
  TPixelFormat* format = nullptr;
  if (IsPaletteDepth(bits)) {
    if (!ReadPalette(stream, bits, header.ColorsUsed, palette)) return nullptr;
    format = FormatR8G8B8;
  } else if (bits == 16) {
    uint32_t green = 0;
    if (compression == kCompressBitFields) {
      // A header long enough to hold the masks carries them itself.
      if (header.Size >= kInfoHeaderSize + 12) stream->SetPosition(start + kFileHeaderSize + kInfoHeaderSize);
      if (!ReadGreenMask(stream, green)) return nullptr;
    }
    format = SixteenBitFormat(compression, green);
  } else if (bits == 24) {
    if (!rle8 && !rle4) format = FormatR8G8B8;
  } else if (bits == 32) {
    if (compression == kCompressRgb || compression == kCompressBitFields) format = FormatA8R8G8B8;
  } else if (bits == 64) {
    if (compression == kCompressRgb || compression == kCompressBitFields) format = FormatA16R16G16B16;
  }
  if (!format) return nullptr;

  const int64_t dataStart = start + int64_t{pixelOffset};
  if (rle8 || rle4) {
    const int64_t stride = (int64_t{width} + 3) / 4 * 4;
    std::vector<uint8_t> indexes(static_cast<std::size_t>(stride * rows), 0);
    stream->SetPosition(dataStart);
    if (!DecodeRunLength(stream, rle4, rows, stride, indexes)) return nullptr;
    auto bitmap = MakeRef<TDirectBitmap>(width, rows, format);
    for (int32_t i = 0; i < rows; ++i) {
      MapToRgb(indexes.data() + stride * i, width, palette, bitmap->RowBytes(TargetRow(header.Height, rows, i)));
    }
    return bitmap;
  }

  auto bitmap = MakeRef<TDirectBitmap>(width, rows, format);
  const int64_t rowLength = FileRowLength(bits, width);
  std::vector<uint8_t> packed, indexes;
  for (int32_t i = 0; i < rows; ++i) {
    stream->SetPosition(dataStart + rowLength * i);
    uint8_t* target = bitmap->RowBytes(TargetRow(header.Height, rows, i));
    if (IsPaletteDepth(bits)) {
      if (!ReadIndexRow(stream, bits, width, packed, indexes)) return nullptr;
      MapToRgb(indexes.data(), width, palette, target);
    } else {
      // A short row keeps the zeros it was made with.
      stream->Read(std::span<uint8_t>(target, static_cast<std::size_t>(bitmap->RowByteCount())),
                   bitmap->RowByteCount());
    }
  }
  if (opaqueIfNoAlpha && format == FormatA8R8G8B8 && AllAlphaZero(*bitmap)) SetAllAlpha(*bitmap, 255);
  return bitmap;
}

// Mask bit 1 makes a pixel transparent, 0 opaque; mask row i belongs to
// bitmap row rows - 1 - i. Missing mask bytes count as opaque.
void ApplyIconMask(TStream* stream, int64_t maskStart, TDirectBitmap& bitmap) {
  const int32_t width = bitmap.Width();
  const int32_t rows = bitmap.Height();
  const int64_t maskRowLength = (int64_t{width} + 31) / 32 * 4;
  std::vector<uint8_t> mask(static_cast<std::size_t>(maskRowLength));
  for (int32_t i = 0; i < rows; ++i) {
    std::fill(mask.begin(), mask.end(), 0);
    stream->SetPosition(maskStart + maskRowLength * i);
    stream->Read(mask, static_cast<int32_t>(maskRowLength));
    TFColorA* row = bitmap.Row32(rows - 1 - i);
    for (int32_t x = 0; x < width; ++x) {
      const bool transparent = (mask[static_cast<std::size_t>(x >> 3)] >> (7 - (x & 7))) & 1;
      row[x].A = transparent ? 0 : 255;
    }
  }
}

TRef<TDirectBitmap> DecodeIconDib(TStream* stream, int64_t start) {
  TInfoHeader header;
  if (!ReadInfoHeader(stream, header)) return nullptr;
  const int32_t bits = header.BitCount;
  const int32_t width = header.Width;
  const int32_t height = header.Height / 2;  // the colour rows; the mask rows follow them
  const int32_t rows = height < 0 ? -height : height;
  if (!SizeAllowed(width, rows)) return nullptr;

  // The palette or masks follow the first 40 bytes whatever the header says.
  stream->SetPosition(start + kInfoHeaderSize);
  TPalette palette{};
  TPixelFormat* format = nullptr;
  if (IsPaletteDepth(bits)) {
    if (!ReadPalette(stream, bits, header.ColorsUsed, palette)) return nullptr;
    format = FormatA8R8G8B8;
  } else if (bits == 16) {
    uint32_t green = 0;
    if (header.Compression == kCompressBitFields && !ReadGreenMask(stream, green)) return nullptr;
    format = SixteenBitFormat(header.Compression, green);
  } else if (bits == 24) {
    format = FormatR8G8B8;
  } else if (bits == 32) {
    if (header.Compression == kCompressRgb || header.Compression == kCompressBitFields) format = FormatA8R8G8B8;
  }
  if (!format) return nullptr;

  const int64_t rowsStart = stream->GetPosition();
  const int64_t rowLength = FileRowLength(bits, width);
  auto bitmap = MakeRef<TDirectBitmap>(width, rows, format);
  std::vector<uint8_t> packed, indexes;
  for (int32_t i = 0; i < rows; ++i) {
    stream->SetPosition(rowsStart + rowLength * i);
    uint8_t* target = bitmap->RowBytes(TargetRow(height, rows, i));
    if (IsPaletteDepth(bits)) {
      if (!ReadIndexRow(stream, bits, width, packed, indexes)) return nullptr;
      MapToColorValue(indexes.data(), width, palette, target);
    } else {
      stream->Read(std::span<uint8_t>(target, static_cast<std::size_t>(bitmap->RowByteCount())),
                   bitmap->RowByteCount());
    }
  }
  if (format != FormatA8R8G8B8) {
    auto converted = MakeRef<TDirectBitmap>(width, rows, FormatA8R8G8B8);
    converted->CopyFromBitmap(bitmap.Get());
    bitmap = converted;
  }
  if (bits < 32 || AllAlphaZero(*bitmap)) ApplyIconMask(stream, rowsStart + rowLength * rows, *bitmap);
  return bitmap;
}

TIconDibReaderHook gPreviousIconDibReader;

TRef<TBitmapRoot> ReadIconDibHook(TStream* stream) { return LoadIconDibBitmap(stream); }

}  // namespace

TRef<TDirectBitmap> LoadBmpBitmap(TStream* stream, bool opaqueIfNoAlpha) {
  return DecodeOrRewind(stream, [&](int64_t start) { return DecodeBmp(stream, start, opaqueIfNoAlpha); });
}

TRef<TDirectBitmap> LoadIconDibBitmap(TStream* stream) {
  return DecodeOrRewind(stream, [&](int64_t start) { return DecodeIconDib(stream, start); });
}

void InitializeBmpDecoder() {
  gPreviousIconDibReader = InstallHook(IconDibReaderHook, TIconDibReaderHook::Of<&ReadIconDibHook>());
}

void FinalizeBmpDecoder() { IconDibReaderHook = gPreviousIconDibReader; }

}  // namespace tamrel
