#include "text/producers/kxZylTextThread.h"

#include <algorithm>
#include <cmath>

namespace tamrel {
namespace {

constexpr float kTiny = 0.001f;
constexpr float kEdgeSlack = 1.01f;

// A side below the tiny size becomes one pixel, grown towards the inside of
// the picture.
void WidenToOnePixel(float& low, float& high, float limit) {
  if (high - low >= kTiny) return;
  if (high >= limit - kEdgeSlack)
    low = high - 1;
  else
    high = low + 1;
}

bool AllFinite(const TFloatRect& r) {
  return std::isfinite(r.Left) && std::isfinite(r.Top) && std::isfinite(r.Right) && std::isfinite(r.Bottom);
}

}  // namespace

bool SameBorderParams(const TBorderParams& a, const TBorderParams& b) noexcept {
  return a.HasBorder == b.HasBorder && a.HasCrop == b.HasCrop && a.FitAspect == b.FitAspect &&
         a.BorderPercent == b.BorderPercent && SameColor(FColorAToColor(a.Color), FColorAToColor(b.Color), false) &&
         a.CropLeft == b.CropLeft && a.CropTop == b.CropTop && a.CropRight == b.CropRight &&
         a.CropBottom == b.CropBottom && a.Aspect == b.Aspect && a.Zoom == b.Zoom && a.Pan.X == b.Pan.X &&
         a.Pan.Y == b.Pan.Y;
}

TFloatRect GetBorderRects(int32_t width, int32_t height, float& borderWidth, float xScale,
                          const TBorderParams& params) {
  if (xScale <= kTiny) xScale = 1;
  const float w = static_cast<float>(width) * xScale;
  const float h = static_cast<float>(height);
  TFloatRect cut{0, 0, w, h};
  float cutWidth = w;
  float cutHeight = h;
  if (params.FitAspect) {
    const float aspect = params.Aspect <= kTiny ? w / h : params.Aspect;
    TFloatRect frame;
    if (w / h >= aspect)
      frame = {(w - h * aspect) / 2, 0, (w + h * aspect) / 2, h};
    else
      frame = {0, (h - w / aspect) / 2, w, (h + w / aspect) / 2};
    const float zoom = params.Zoom < kTiny || params.Zoom > 100 ? 100 : params.Zoom;
    cutWidth = (frame.Right - frame.Left) * zoom / 100;
    cutHeight = (frame.Bottom - frame.Top) * zoom / 100;
    const float centerX = (frame.Left + frame.Right) / 2;
    const float centerY = (frame.Top + frame.Bottom) / 2;
    const float panX = std::clamp(params.Pan.X, -100.0f, 100.0f);
    const float panY = std::clamp(params.Pan.Y, -100.0f, 100.0f);
    const float moveX = (w - cutWidth) / 2 * panX / 100;
    const float moveY = (h - cutHeight) / 2 * panY / 100;
    cut = {centerX - cutWidth / 2 + moveX, centerY - cutHeight / 2 + moveY, centerX + cutWidth / 2 + moveX,
           centerY + cutHeight / 2 + moveY};
  }
  borderWidth = params.HasBorder ? cutHeight * params.BorderPercent / 100 : 0;
  if (params.HasCrop) {
    cut.Left += params.CropLeft * cutWidth / 100;
    cut.Top += params.CropTop * cutHeight / 100;
    cut.Right -= params.CropRight * cutWidth / 100;
    cut.Bottom -= params.CropBottom * cutHeight / 100;
  }
  cut.Left /= xScale;
  cut.Right /= xScale;

  const TFloatRect whole{0, 0, static_cast<float>(width), static_cast<float>(height)};
  // A picture without pixels or parameters that give no number leave the
  // picture as it is.
  if (!AllFinite(cut) || !std::isfinite(borderWidth)) {
    if (!std::isfinite(borderWidth)) borderWidth = 0;
    return whole;
  }
  WidenToOnePixel(cut.Left, cut.Right, whole.Right);
  WidenToOnePixel(cut.Top, cut.Bottom, whole.Bottom);
  const TFloatRect visible{std::max(cut.Left, whole.Left), std::max(cut.Top, whole.Top),
                           std::min(cut.Right, whole.Right), std::min(cut.Bottom, whole.Bottom)};
  if (!(visible.Right > visible.Left && visible.Bottom > visible.Top)) return whole;
  return visible;
}

}  // namespace tamrel
