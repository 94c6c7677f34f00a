/*
 * Logs each drawing call as a text line and also draws fills and images into an A8R8G8B8 bitmap,
 * so tests can check both the calls and the resulting pixels. Local coordinates are shifted by
 * Origin and then cut to ClipRect and to the bitmap before any pixel is touched. Text elements and
 * images are kept as pointers for inspection, and tiled drawing and float fills are handed to the
 * base surface after logging.
 */
#include "tests/fakeplatform/RecordingDrawSurface.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/images/kxImage.h"
#include "imaging/pixels/kxPixelFormat.h"

namespace tamrel {
namespace {

std::string Pt(const TPoint& p) { return std::to_string(p.X) + "," + std::to_string(p.Y); }

std::string Hex(TColor c) {
  char buffer[16];
  // Colours print as eight uppercase hex digits: 0xFF0000FF prints as "#FF0000FF".
  std::snprintf(buffer, sizeof buffer, "#%08X", c);
  return buffer;
}

std::string Num(float v) {
  char buffer[32];
  // %g drops trailing zeros, so 1.5 prints "1.5" and 2.0 prints "2".
  std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(v));
  return buffer;
}

std::string PtF(const TFloatPoint& p) { return Num(p.X) + "," + Num(p.Y); }

TRect Intersect(const TRect& a, const TRect& b) {
  // The result can be empty or inverted; callers test it, or loop with <, so an inverted rectangle
  // touches no pixels.
  return TRect{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
               std::min(a.Bottom, b.Bottom)};
}

}  // namespace

TRecordingDrawSurface::TRecordingDrawSurface(int32_t width, int32_t height)
    : fTarget(TRef<TDirectBitmap>::Adopt(new TDirectBitmap(width, height, FormatA8R8G8B8))) {
  // The clip starts as the whole bitmap.
  ClipRect = TRect{0, 0, width, height};
}

void TRecordingDrawSurface::Cleanup() {
  // The bitmap is released before the base surface cleans up.
  fTarget.Reset();
  TDrawSurfaceEx::Cleanup();
}

TRect TRecordingDrawSurface::ToTarget(const TPoint& topLeft, const TPoint& bottomRight) const {
  // Shifts the local rectangle by Origin, then clips it: with Origin (10, 0), the rectangle (0,
  // 0)-(5, 5) becomes (10, 0)-(15, 5).
  const TRect local{topLeft.X + Origin.X, topLeft.Y + Origin.Y, bottomRight.X + Origin.X, bottomRight.Y + Origin.Y};
  return Intersect(Intersect(local, ClipRect), TRect{0, 0, fTarget->Width(), fTarget->Height()});
}

void TRecordingDrawSurface::BlendPixel(int32_t x, int32_t y, TColor color) {
  // There is no bounds check here, so callers pass only points inside a ToTarget result.
  BlendColorOntoPixel(fTarget->Row32(y)[x], color);
}

TColor TRecordingDrawSurface::Pixel(int32_t x, int32_t y) const {
  // Points outside the bitmap read as 0.
  if (x < 0 || y < 0 || x >= fTarget->Width() || y >= fTarget->Height()) return 0;
  return FColorAToColor(fTarget->Row32(y)[x]);
}

std::vector<std::string> TRecordingDrawSurface::CallsOf(const std::string& kind) const {
  std::vector<std::string> result;
  for (const std::string& line : Calls)
    if (line.compare(0, kind.size() + 1, kind + " ") == 0) result.push_back(line);
  return result;
}

bool TRecordingDrawSurface::IsRectVisible(const TPoint& topLeft, const TPoint& bottomRight) {
  Log("IsRectVisible " + Pt(topLeft) + " " + Pt(bottomRight));
  const TRect r = ToTarget(topLeft, bottomRight);
  // The rectangle is visible only if some part with positive area remains after clipping.
  return r.Left < r.Right && r.Top < r.Bottom;
}

void TRecordingDrawSurface::FillRect(const TPoint& topLeft, const TPoint& bottomRight, TColor color) {
  Log("FillRect " + Pt(topLeft) + " " + Pt(bottomRight) + " " + Hex(color));
  const TRect r = ToTarget(topLeft, bottomRight);
  // The right and bottom edges are exclusive, and each pixel is blended with the colour rather
  // than overwritten.
  for (int32_t y = r.Top; y < r.Bottom; ++y)
    for (int32_t x = r.Left; x < r.Right; ++x) BlendPixel(x, y, color);
}

void TRecordingDrawSurface::DrawTiled(const TPoint& topLeft, const TPoint& bottomRight, TImage* image,
                                      const TPoint& origin) {
  Log("DrawTiled " + Pt(topLeft) + " " + Pt(bottomRight) + " origin " + Pt(origin));
  TDrawSurfaceEx::DrawTiled(topLeft, bottomRight, image, origin);
}

void TRecordingDrawSurface::FillRectF(TColor color, const TFloatPoint& topLeft, const TFloatPoint& bottomRight) {
  Log("FillRectF " + PtF(topLeft) + " " + PtF(bottomRight) + " " + Hex(color));
  TDrawSurfaceEx::FillRectF(color, topLeft, bottomRight);
}

void TRecordingDrawSurface::DrawTextElement(TTextElement* element, const TPoint& position,
                                            const TPoint& boundsTopLeft, const TPoint& boundsBottomRight) {
  Log("DrawTextElement " + Pt(position) + " bounds " + Pt(boundsTopLeft) + " " + Pt(boundsBottomRight));
  // Text is not drawn into the bitmap; only the element pointer is kept.
  Elements.push_back(element);
}

void TRecordingDrawSurface::DrawImage(TImage* image, const TPoint& clipTopLeft, const TPoint& clipBottomRight,
                                      int32_t x, int32_t y) {
  Log("DrawImage " + Pt(clipTopLeft) + " " + Pt(clipBottomRight) + " at " + Pt(TPoint{x, y}));
  Images.push_back(image);
  TDrawTransform params;
  params.Offset = TFloatPoint{static_cast<float>(x), static_cast<float>(y)};
  // The x, y position becomes the transform offset, in local coordinates.
  RenderImage(image, ToTarget(clipTopLeft, clipBottomRight), params);
}

void TRecordingDrawSurface::DrawImageEx(TImage* image, const TPoint& boundsTopLeft, const TPoint& boundsBottomRight,
                                        const TDrawTransform& params) {
  const TDrawMatrix& m = params.Matrix;
  Log("DrawImageEx " + Pt(boundsTopLeft) + " " + Pt(boundsBottomRight) + " kind " + std::to_string(params.Kind) +
      " offset " + PtF(params.Offset) + " matrix " + Num(m.M11) + "," + Num(m.M12) + "," + Num(m.M21) + "," +
      Num(m.M22) + " opacity " + Num(params.Opacity));
  Images.push_back(image);
  // General transforms are logged and their images kept, but they are not drawn into the bitmap.
  if (params.Kind != dtk_General) RenderImage(image, ToTarget(boundsTopLeft, boundsBottomRight), params);
}

// Each target pixel takes the image pixel under its centre (nearest
// sample), the opacity scaling its alpha.
void TRecordingDrawSurface::RenderImage(TImage* image, const TRect& clip, const TDrawTransform& params) {
  if (!image || params.Kind == dtk_General) return;
  TDirectBitmap* source = image->DirectBitmap();
  // A near-zero scale would be a divisor below, so nothing is drawn.
  if (!source || IsNearZero(params.Matrix.M11) || IsNearZero(params.Matrix.M22)) return;
  // Four-byte sources are read with their alpha; any other source is read as 24-bit and taken as
  // opaque.
  const bool alpha = source->BytesPerPixel() == 4;
  const float opacity = std::clamp(params.Opacity, 0.0f, 1.0f);
  for (int32_t y = clip.Top; y < clip.Bottom; ++y) {
    // Maps the target pixel's centre back to the source: subtract the offset, then divide by the
    // scale. With M22 2 and offset 0, target rows 0 and 1 read source row 0, and rows 2 and 3 read
    // row 1. M12 and M21 are not used.
    const float v = (static_cast<float>(y - Origin.Y) + 0.5f - params.Offset.Y) / params.Matrix.M22;
    const auto sy = static_cast<int32_t>(std::floor(v));
    // Target rows that fall outside the source are left untouched, and so are columns, checked
    // below.
    if (sy < 0 || sy >= source->Height()) continue;
    for (int32_t x = clip.Left; x < clip.Right; ++x) {
      const float u = (static_cast<float>(x - Origin.X) + 0.5f - params.Offset.X) / params.Matrix.M11;
      const auto sx = static_cast<int32_t>(std::floor(u));
      if (sx < 0 || sx >= source->Width()) continue;
      TColor c = 0;
      if (alpha) {
        c = FColorAToColor(source->Row32(sy)[sx]);
      } else {
        const TFColor p = source->Row24(sy)[sx];
        c = MakeColor(p.R, p.G, p.B, 255);
      }
      // The opacity scales the alpha, which is then rounded: alpha 255 at opacity 0.5 gives 127.5,
      // which rounds to 128 under the default rounding mode.
      const auto a = static_cast<int32_t>(std::nearbyint(ColorAlpha(c) * opacity));
      BlendPixel(x, y, SetColorAlpha(c, a));
    }
  }
}

}  // namespace tamrel
