#include "gpu/proxy/Yuv420Planes.h"

#include <algorithm>
#include <cstring>

#include "imaging/pixels/kxPixelFormat.h"

namespace tamrel {

namespace {

constexpr uint8_t kBlackLuma = 16, kNeutralChroma = 128;
// Bytes of one pixel of an "R8G8B8" picture in memory order: V, U, Y.
constexpr int32_t kCr = 0, kCb = 1, kY = 2, kPixelBytes = 3;

}  // namespace

TPoint Yuv420BitmapSize(TPoint frame) noexcept {
  if (frame.X <= 0 || frame.Y <= 0) return {0, 0};
  const int32_t chromaWidth = (frame.X + 1) / 2, chromaHeight = (frame.Y + 1) / 2;
  return {2 * chromaWidth, 3 * chromaHeight};
}

TRef<TSysBitmap> NewYuv420Bitmap(TPoint frame) {
  const TPoint size = Yuv420BitmapSize(frame);
  if (size.X <= 0) return nullptr;
  TRef<TSysBitmap> planes = NewSysDirectWrapper(size.X, size.Y, FormatY8);
  FillYuv420VideoBlack(*planes);
  return planes;
}

void FillYuv420VideoBlack(TSysBitmap& planes) {
  const TYuv420Rows rows(planes);
  const auto width = static_cast<std::size_t>(planes.Width());
  for (int32_t y = 0; y < planes.Height(); ++y)
    std::memset(planes.Row(y), y < rows.LumaRows() ? kBlackLuma : kNeutralChroma, width);
}

TYuv420Rows::TYuv420Rows(const TSysBitmap& planes) noexcept
    : fPlanes(planes), fLumaRows(planes.Height() / 3 * 2), fChromaWidth(planes.Width() / 2) {}

void SpreadYuv420(const TSysBitmap& planes, TSysBitmap& picture) {
  if (picture.PixelFormat() != FormatR8G8B8) return;
  const TYuv420Rows rows(planes);
  const int32_t width = std::min(picture.Width(), planes.Width());
  const int32_t height = std::min(picture.Height(), rows.LumaRows());
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* luma = rows.Luma(y);
    const uint8_t* cb = rows.Cb(y / 2);
    const uint8_t* cr = rows.Cr(y / 2);
    uint8_t* out = picture.Row(y);
    for (int32_t x = 0; x < width; ++x, out += kPixelBytes) {
      out[kY] = luma[x];
      out[kCb] = cb[x / 2];
      out[kCr] = cr[x / 2];
    }
  }
}

}  // namespace tamrel
