#include "imaging/bitmaps/TileBitmap.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace tamrel {

namespace {

TBitmap* CheckedSource(TBitmap* source) {
  if (!source) throw EBitmapError("A tile bitmap needs a source");
  return source;
}

int32_t AtLeastOne(int32_t n) noexcept { return n < 1 ? 1 : n; }

// The view grows by a border column on each side of every tile.
int32_t ViewExtent(int32_t sourceExtent, int32_t tiles) noexcept {
  return static_cast<int32_t>(std::min<int64_t>(int64_t{sourceExtent} + 2 * int64_t{tiles}, INT32_MAX));
}

}  // namespace

TTileBitmap::TTileBitmap(TBitmap* source, int32_t nx, int32_t ny, bool ownsSource)
    : TBitmap(ViewExtent(CheckedSource(source)->Width(), AtLeastOne(nx)),
              ViewExtent(CheckedSource(source)->Height(), AtLeastOne(ny)), CheckedSource(source)->PixelFormat()),
      fSource(source),
      fOwnsSource(ownsSource),
      fTilesAcross(AtLeastOne(nx)),
      fTilesDown(AtLeastOne(ny)),
      fTileWidth(source->Width() / fTilesAcross),
      fTileHeight(source->Height() / fTilesDown) {
  fBorderColumns.resize(static_cast<std::size_t>(fWidth));
  for (int32_t x = 0; x < fWidth; ++x) fBorderColumns[static_cast<std::size_t>(x)] = IsBorderColumn(x) ? 1 : 0;
}

void TTileBitmap::Cleanup() {
  TBitmap* source = std::exchange(fSource, nullptr);
  if (fOwnsSource && source) TRefObject::DropReference(source);
  TBitmap::Cleanup();
}

void TTileBitmap::CopyFromBitmap(TBitmap*) { throw EBitmapError("A tile bitmap cannot be written"); }

int32_t TTileBitmap::MapIndex(int32_t v, int32_t t) noexcept {
  int32_t q = v / (t + 2), f = v % (t + 2);
  int32_t shift = f == 0 ? 2 * q : f == t + 1 ? 2 * q + 2 : 2 * q + 1;
  return v - shift;
}

bool TTileBitmap::IsBorderColumn(int32_t x) const noexcept {
  int32_t f = x % (fTileWidth + 2);
  return f == 0 || f == fTileWidth + 1;
}

bool TTileBitmap::IsBorderRow(int32_t y) const noexcept {
  int32_t f = y % (fTileHeight + 2);
  return f == 0 || f == fTileHeight + 1;
}

TPoint TTileBitmap::MapPoint(int32_t x, int32_t y) const noexcept {
  // Cells too small for their borders (more tiles than pixels) would map
  // outside the source.
  int32_t sx = std::clamp(MapIndex(x, fTileWidth), 0, std::max(fSource->Width() - 1, 0));
  int32_t sy = std::clamp(MapIndex(y, fTileHeight), 0, std::max(fSource->Height() - 1, 0));
  return {sx, sy};
}

int32_t TTileBitmap::ReadRun(uint8_t* dst, std::size_t dstBytes, std::size_t dstPos, int32_t x, int32_t y,
                             int32_t count) {
  if (!fSource || y < 0 || y >= fHeight || x < 0 || x >= fWidth || count <= 0) return 0;
  if (fSource->Width() <= 0 || fSource->Height() <= 0) return 0;
  const auto bpp = static_cast<std::size_t>(BytesPerPixel());
  count = std::min(count, fWidth - x);
  if (dstPos >= dstBytes) return 0;
  count = static_cast<int32_t>(std::min<std::size_t>(static_cast<std::size_t>(count), (dstBytes - dstPos) / bpp));
  if (count <= 0) return 0;

  const TPoint first = MapPoint(x, y);
  const int32_t lastColumn = fSource->Width() - 1;
  // The source columns of the run: one step to the right except where the
  // run enters or leaves a border column, which repeats the edge pixel.
  int32_t last = first.X;
  for (int32_t i = 1; i < count; ++i)
    if (fBorderColumns[static_cast<std::size_t>(x + i - 1)] == fBorderColumns[static_cast<std::size_t>(x + i)])
      last = std::min(last + 1, lastColumn);
  const int32_t span = last - first.X + 1;
  fRunBuffer.resize(static_cast<std::size_t>(span) * bpp);
  fSource->ReadBytes(fRunBuffer, 0, first.X, first.Y, span);

  const bool borderRow = IsBorderRow(y);
  const bool clearAlpha = HasAlpha() && (bpp == 4 || bpp == 8);
  uint8_t* out = dst + dstPos;
  int32_t column = 0;  // into the run buffer
  for (int32_t i = 0; i < count; ++i) {
    const auto viewX = static_cast<std::size_t>(x + i);
    if (i > 0 && fBorderColumns[viewX - 1] == fBorderColumns[viewX]) column = std::min(column + 1, span - 1);
    uint8_t* pixel = out + static_cast<std::size_t>(i) * bpp;
    std::memcpy(pixel, fRunBuffer.data() + static_cast<std::size_t>(column) * bpp, bpp);
    if (clearAlpha && (borderRow || fBorderColumns[viewX])) {
      // The alpha byte of B, G, R, A; the alpha word of the 16-bit channels.
      if (bpp == 4) pixel[3] = 0;
      else pixel[6] = pixel[7] = 0;
    }
  }
  return count;
}

int32_t TTileBitmap::ReadBytes(std::span<uint8_t> buffer, int32_t bufferPos, int32_t x, int32_t y, int32_t count) {
  if (bufferPos < 0) return 0;
  count = std::min(count, fWidth - x);
  if (count <= 0) return 0;
  return ReadRun(buffer.data(), buffer.size(), static_cast<std::size_t>(bufferPos), x, y, count) * BytesPerPixel();
}

#define TAMREL_READ_ROW(Name, Element)                                                                              \
  int32_t TTileBitmap::Name(std::span<Element> dst, int32_t dstIndex, int32_t x, int32_t y, int32_t count) {       \
    if (dstIndex < 0) return 0;                                                                                     \
    return ReadRun(reinterpret_cast<uint8_t*>(dst.data()), dst.size_bytes(),                                       \
                   static_cast<std::size_t>(dstIndex) * static_cast<std::size_t>(BytesPerPixel()), x, y, count);    \
  }
TAMREL_READ_ROW(ReadRow8, uint8_t)
TAMREL_READ_ROW(ReadRow16, uint16_t)
TAMREL_READ_ROW(ReadRow24, TFColor)
TAMREL_READ_ROW(ReadRow32, TFColorA)
TAMREL_READ_ROW(ReadRow64, TFColor16)
#undef TAMREL_READ_ROW

}  // namespace tamrel
