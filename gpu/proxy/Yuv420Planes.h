// A 4:2:0 frame in one 8-bit bitmap ("FormatY8"), the form in which the
// conversion wrapper reads frames back and the encoder takes them: the Y
// rows first, then one row per chroma row with Cb in its first half and Cr
// in its second. The frame's sides are rounded up to even, so every 2 x 2
// block is whole: a W x H frame is a bitmap of W' x (H' + H' / 2), W' and
// H' the sides rounded up. Chroma lies where an untagged H.264 stream puts
// it, on the left column of its block halfway down its rows, each sample
// filtered at that site (gpu/shaders/include/PlanesPass.glsl); video black
// is (16, 128, 128).
#pragma once

#include <cstdint>

#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "imaging/bitmaps/SysBitmap.h"

namespace tamrel {

// The bitmap's size for a frame of the size; (0, 0) for an empty frame.
TPoint Yuv420BitmapSize(TPoint frame) noexcept;
// A new frame bitmap of video black.
TRef<TSysBitmap> NewYuv420Bitmap(TPoint frame);
void FillYuv420VideoBlack(TSysBitmap& planes);

// The rows of the three planes of a frame bitmap.
class TYuv420Rows {
 public:
  explicit TYuv420Rows(const TSysBitmap& planes) noexcept;

  uint8_t* Luma(int32_t y) const noexcept { return fPlanes.Row(y); }
  uint8_t* Cb(int32_t row) const noexcept { return fPlanes.Row(fLumaRows + row); }
  uint8_t* Cr(int32_t row) const noexcept { return fPlanes.Row(fLumaRows + row) + fChromaWidth; }
  // Even: the frame's rows rounded up.
  int32_t LumaRows() const noexcept { return fLumaRows; }
  int32_t ChromaWidth() const noexcept { return fChromaWidth; }
  int32_t ChromaHeight() const noexcept { return fLumaRows / 2; }

 private:
  const TSysBitmap& fPlanes;
  int32_t fLumaRows;
  int32_t fChromaWidth;
};

// The frame as a picture of Y, U and V in the red, green and blue bytes of
// an "R8G8B8" bitmap, each chroma sample over its block; the target's
// top-left part that both share.
void SpreadYuv420(const TSysBitmap& planes, TSysBitmap& picture);

}  // namespace tamrel
