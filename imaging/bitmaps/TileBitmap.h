// A read-only view that cuts a source bitmap into a grid of tiles and
// surrounds every tile with a one-pixel border repeating the tile's own edge
// pixels, so that a GPU tile filled from one cell samples no neighbour when
// filtering. Border pixels of formats with alpha are made transparent
// (colour kept); without alpha they are plain copies of the edge. The view
// stores no pixels: every row read goes to the source.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/bitmaps/kxBitmap.h"

namespace tamrel {

class TTileBitmap : public TBitmap {
public:
  static constexpr TBitmapClassInfo kClassInfo{"TTileBitmap", &TBitmap::kClassInfo};
  TBitmapClass BitmapClass() const override { return &kClassInfo; }

  // nx tiles across and ny down (at least 1 each); with ownsSource the view
  // takes over the caller's reference to the source, otherwise the caller
  // keeps the source alive for the view's lifetime. EBitmapError without a
  // source.
  TTileBitmap(TBitmap* source, int32_t nx, int32_t ny, bool ownsSource);
  void Cleanup() override;

  TBitmap* Source() const noexcept { return fSource; }
  int32_t TilesAcross() const noexcept { return fTilesAcross; }
  int32_t TilesDown() const noexcept { return fTilesDown; }
  int32_t TileWidth() const noexcept { return fTileWidth; }
  int32_t TileHeight() const noexcept { return fTileHeight; }
  // The source pixel that a view position shows (clamped to the source).
  TPoint MapPoint(int32_t x, int32_t y) const noexcept;
  bool IsBorderColumn(int32_t x) const noexcept;
  bool IsBorderRow(int32_t y) const noexcept;

  int32_t ReadBytes(std::span<uint8_t> buffer, int32_t bufferPos, int32_t x, int32_t y, int32_t count) override;
  int32_t ReadRow8(std::span<uint8_t> dst, int32_t dstIndex, int32_t x, int32_t y, int32_t count) override;
  int32_t ReadRow16(std::span<uint16_t> dst, int32_t dstIndex, int32_t x, int32_t y, int32_t count) override;
  int32_t ReadRow24(std::span<TFColor> dst, int32_t dstIndex, int32_t x, int32_t y, int32_t count) override;
  int32_t ReadRow32(std::span<TFColorA> dst, int32_t dstIndex, int32_t x, int32_t y, int32_t count) override;
  int32_t ReadRow64(std::span<TFColor16> dst, int32_t dstIndex, int32_t x, int32_t y, int32_t count) override;
  // The view is read-only: EBitmapError.
  void CopyFromBitmap(TBitmap* source) override;

private:
  // Writes count pixels of row y from column x as raw bytes at dst + dstPos,
  // cut to the row and to dstBytes; answers the pixels written.
  int32_t ReadRun(uint8_t* dst, std::size_t dstBytes, std::size_t dstPos, int32_t x, int32_t y, int32_t count);
  // One coordinate of MapPoint: the source index of view index v in cells
  // of inner size t.
  static int32_t MapIndex(int32_t v, int32_t t) noexcept;

  TBitmap* fSource;
  bool fOwnsSource;
  int32_t fTilesAcross, fTilesDown;
  int32_t fTileWidth, fTileHeight;
  std::vector<uint8_t> fBorderColumns;  // 1 for the first and last column of a cell
  std::vector<uint8_t> fRunBuffer;      // the source run of one read
};

}  // namespace tamrel
