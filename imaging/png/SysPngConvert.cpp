/*
 * Copies a decoded TPNGObject into a TSysBitmap, and reads an ICC profile directly from a PNG
 * stream. ConvertPngToBitmap checks the bitmap's size and format against PngPixelFormat and then
 * picks a converter by colour type. Packed grey is expanded to levels, key-alpha grey and
 * grey-alpha rows become 32-bit pixels, BGR rows are copied or widened, and palette indexes are
 * looked up in a gamma-corrected colour table. ExtractPngIccProfile walks the chunk headers after
 * the signature until iCCP, ReadIccpChunk inflates that chunk with PngInflate, and the stream
 * position is restored.
 */
#include "imaging/png/SysPngConvert.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/streams/kxStream.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/png/PngImage.h"

namespace tamrel {

namespace {

// Sample x of a row packed most significant bits first at bits (1, 2, 4, 8).
inline uint8_t PackedSample(const uint8_t* row, int32_t x, int32_t bits) noexcept {
  if (bits == 8) return row[x];
  const int32_t perByte = 8 / bits;
  // The leftmost pixel sits in the high bits; with bits 2 and x 5, perByte is 4, the byte is 1,
  // the shift is 8 - 2 x 2 = 4 and the mask is 3.
  const int32_t shift = 8 - bits * (x % perByte + 1);
  return static_cast<uint8_t>((row[x / perByte] >> shift) & ((1 << bits) - 1));
}

void ConvertGrey(const TPNGObject& png, TSysBitmap& bitmap, bool to32) {
  const int32_t bits = png.SampleBits();
  std::array<uint8_t, 256> levels{};
  const int32_t count = 1 << bits;
  // Levels are spread so the top one is 255; 2 bits give 0, 85, 170 and 255, and 8 bits give
  // identity.
  for (int32_t i = 0; i < count; ++i) levels[static_cast<std::size_t>(i)] = static_cast<uint8_t>(i * 255 / (count - 1));
  for (int32_t y = 0; y < png.Height(); ++y) {
    const uint8_t* src = png.Scanline(y);
    uint8_t* dst = bitmap.Row(y);
    for (int32_t x = 0; x < png.Width(); ++x) {
      const uint8_t grey = levels[PackedSample(src, x, bits)];
      *dst++ = grey;
      *dst++ = grey;
      *dst++ = grey;
      // Grey is written as blue, green and red, and 32-bit output also gets opaque alpha.
      if (to32) *dst++ = 255;
    }
  }
}

// Key-alpha grey rows share this two-byte layout, because SampleBits is 8 for them.
void ConvertGreyAlpha(const TPNGObject& png, TSysBitmap& bitmap) {
  for (int32_t y = 0; y < png.Height(); ++y) {
    const uint8_t* src = png.Scanline(y);
    TFColorA* dst = bitmap.Row32(y);
    for (int32_t x = 0; x < png.Width(); ++x, src += 2) dst[x] = {src[0], src[0], src[0], src[1]};
  }
}

// Rows of blue, green, red with or without a fourth byte, into 24 or 32 bits;
// a missing fourth byte becomes 255.
void ConvertColor(const TPNGObject& png, TSysBitmap& bitmap, bool from32, bool to32) {
  const std::size_t rowBytes = static_cast<std::size_t>(png.Width()) * (to32 ? 4 : 3);
  for (int32_t y = 0; y < png.Height(); ++y) {
    const uint8_t* src = png.Scanline(y);
    uint8_t* dst = bitmap.Row(y);
    // When the layouts match, the row is copied whole; this covers RGBA into 32 bits, keyed RGB
    // into 32 bits and plain RGB into 24 bits.
    if (from32 == to32) {
      std::memcpy(dst, src, rowBytes);
      continue;
    }
    for (int32_t x = 0; x < png.Width(); ++x) {
      dst[0] = src[0];
      dst[1] = src[1];
      dst[2] = src[2];
      if (to32) dst[3] = 255;
      src += from32 ? 4 : 3;
      dst += to32 ? 4 : 3;
    }
  }
}

bool ConvertPalette(const TPNGObject& png, TSysBitmap& bitmap) {
  const auto& palette = png.Palette();
  const auto& alphas = png.PaletteAlpha();
  const auto& gamma = png.GammaTable();
  std::array<TFColorA, 256> colors{};
  const std::size_t count = std::min<std::size_t>(palette.size(), 256);
  for (std::size_t i = 0; i < count; ++i) {
    // Entries beyond the tRNS alphas are opaque.
    const uint8_t alpha = i < alphas.size() ? alphas[i] : 255;
    colors[i] = {gamma[palette[i].Blue], gamma[palette[i].Green], gamma[palette[i].Red], alpha};
  }
  // The last fully transparent entry is the picture's transparent index.
  for (std::size_t i = std::min(alphas.size(), count); i-- > 0;) {
    if (alphas[i] == 0) {
      // The colours are zeroed too, so only this entry becomes transparent black; other entries of
      // alpha 0 keep their colours.
      colors[i] = {0, 0, 0, 0};
      break;
    }
  }
  const int32_t bits = png.SampleBits();
  for (int32_t y = 0; y < png.Height(); ++y) {
    const uint8_t* src = png.Scanline(y);
    TFColorA* dst = bitmap.Row32(y);
    for (int32_t x = 0; x < png.Width(); ++x) {
      const uint8_t index = PackedSample(src, x, bits);
      // Earlier rows stay written; with 256 palette entries no 8-bit index can fail.
      if (index >= count) return false;  // there is no such palette entry
      dst[x] = colors[index];
    }
  }
  return true;
}

}  // namespace

TPixelFormat* PngPixelFormat(const TPNGObject* png, bool want32) {
  if (!png || png->Width() <= 0 || png->Height() <= 0) return nullptr;
  // A tRNS colour key makes its pixels transparent, which needs alpha.
  if (png->RowsHaveKeyAlpha()) return FormatA8R8G8B8;
  switch (png->ColorType()) {
    case TPngColorType::Grey:
    case TPngColorType::RGB: return want32 ? FormatA8R8G8B8 : FormatR8G8B8;
    default: return FormatA8R8G8B8;
  }
}

bool ConvertPngToBitmap(const TPNGObject* png, TSysBitmap* bitmap) {
  if (!png || !bitmap || !bitmap->PixelFormat()) return false;
  if (bitmap->Width() != png->Width() || bitmap->Height() != png->Height()) return false;
  // The bitmap's depth stands in for want32, so a 24-bit bitmap matches only pictures without
  // alpha.
  const bool to32 = bitmap->PixelFormat()->BitsPerPixel() == 32;
  TPixelFormat* format = PngPixelFormat(png, to32);
  // Formats are compared as pointers, so the bitmap must hold the very object that PngPixelFormat
  // returns.
  if (!format || format != bitmap->PixelFormat()) return false;
  switch (png->ColorType()) {
    case TPngColorType::Grey:
      if (png->RowsHaveKeyAlpha())
        ConvertGreyAlpha(*png, *bitmap);
      else
        ConvertGrey(*png, *bitmap, to32);
      return true;
    case TPngColorType::GreyAlpha: ConvertGreyAlpha(*png, *bitmap); return true;
    case TPngColorType::RGB: ConvertColor(*png, *bitmap, png->RowsHaveKeyAlpha(), to32); return true;
    case TPngColorType::RGBA: ConvertColor(*png, *bitmap, true, true); return true;
    case TPngColorType::Palette: return ConvertPalette(*png, *bitmap);
  }
  // This is reached only for a colour type outside the enum's values.
  return false;
}

namespace {

constexpr uint8_t kPngFileSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
// The profile name (at most 79 bytes), its zero and the method byte.
constexpr int32_t kIccpHeadBytes = 81;

// The profile of an iCCP chunk whose data starts at the stream's position,
// trying each zero byte of the head as the end of the name; empty when none
// gives one.
void ReadIccpChunk(std::vector<uint8_t>& bytes, TStream* stream, int64_t chunkLength) {
  const int64_t dataStart = stream->GetPosition();
  uint8_t head[kIccpHeadBytes];
  // A chunk shorter than the head reads only its own bytes.
  const int32_t got = stream->Read(head, static_cast<int32_t>(std::min<int64_t>(kIccpHeadBytes, chunkLength)));
  // A name's zero and the method byte need at least two bytes.
  if (got < 2) return;
  // Only method 0 is accepted; a 2-byte name puts its zero at 2, the method at 3 and the
  // compressed data at 4.
  for (int32_t zero = 0; zero + 1 < got; ++zero) {
    if (head[zero] != 0) continue;
    const uint8_t method = head[zero + 1];
    if (method != 0) continue;
    stream->SetPosition(dataStart + zero + 2);
    // The chunk cannot claim more than the file still holds.
    const int64_t length = std::min(chunkLength - (zero + 2), stream->GetSize() - stream->GetPosition());
    if (length <= 0) continue;
    std::vector<uint8_t> compressed(static_cast<std::size_t>(length));
    if (stream->Read(compressed, static_cast<int32_t>(length)) != length) continue;
    // A failed inflate leaves bytes empty, and the next zero is tried.
    if (PngInflate(compressed, bytes, kMaxPngIccProfileBytes)) return;
  }
  bytes.clear();
}

}  // namespace

void ExtractPngIccProfile(std::vector<uint8_t>& bytes, TStream* stream) {
  bytes.clear();
  if (!stream) return;
  const int64_t start = stream->GetPosition();
  uint8_t signature[8];
  if (stream->Read(signature, 8) == 8 && std::memcmp(signature, kPngFileSignature, 8) == 0) {
    // Twelve bytes is the length, type and CRC of the smallest chunk.
    while (stream->GetSize() - stream->GetPosition() >= 12) {
      // The top bit is masked so the length stays within the chunk format's 31-bit range.
      const int64_t length = stream->ReadUInt32BE() & 0x7FFFFFFF;
      uint8_t type[4];
      if (stream->Read(type, 4) != 4) break;
      if (std::memcmp(type, "iCCP", 4) == 0) {
        ReadIccpChunk(bytes, stream, length);
        // Only the first iCCP is tried, even when its profile cannot be read.
        break;
      }
      // This skips the chunk data and its 4-byte CRC to reach the next chunk's length.
      stream->SetPosition(stream->GetPosition() + length + 4);
    }
  }
  // The position is restored on every path that does not raise.
  stream->SetPosition(start);
}

}  // namespace tamrel
