/*
 * Provides the two drawing operations built on the others, plus the helpers for the image
 * placement record. DrawTiled steps an image over a rectangle through DrawImage. FillRectF splits
 * a fractional rectangle into at most nine integer rectangles, scales each one's alpha by its
 * coverage and draws them through FillRect. The transform functions keep the record's Kind in step
 * with its matrix, so ImageBounds can take the cheap identity and scale paths.
 */
#include "ui/drawing/kxDrawSurface.h"

#include <algorithm>
#include <cmath>

#include "imaging/images/kxImage.h"

namespace tamrel {
namespace {

constexpr float kNearZero = 1e-6f;

// Bounds are clamped to the 32-bit range; NaN counts as 0.
int32_t ClampToInt(double v) noexcept {
  if (std::isnan(v)) return 0;
  // Clamping in double before the cast keeps large values and infinities from an undefined
  // conversion, so 3e9 becomes INT32_MAX.
  return static_cast<int32_t>(std::clamp(v, double{INT32_MIN}, double{INT32_MAX}));
}
int32_t FloorInt(float v) noexcept { return ClampToInt(std::floor(v)); }
int32_t CeilInt(float v) noexcept { return ClampToInt(std::ceil(v)); }

// One axis of a fractional fill: pixels [First, Last) with the coverage of
// the first and of the last pixel (256 is full).
struct TCoverageSpan {
  int32_t First;
  int32_t Last;
  int32_t FirstCoverage;
  int32_t LastCoverage;
};

// Spans are computed in double and kept well inside 32 bits; false when the
// span is empty or not a number.
bool MakeSpan(float a, float b, TCoverageSpan& span) {
  // The ±1e9 limit keeps floor and ceil, and Last - First, inside int32.
  constexpr double kLimit = 1e9;
  if (std::isnan(a) || std::isnan(b)) return false;
  const double da = std::clamp<double>(a, -kLimit, kLimit);
  const double db = std::clamp<double>(b, -kLimit, kLimit);
  span.First = static_cast<int32_t>(std::floor(da));
  span.Last = static_cast<int32_t>(std::ceil(db));
  if (span.First >= span.Last) return false;
  // First coverage is 256 minus the part of the first pixel left of the edge; last coverage is the
  // part of the last pixel left of b. For example a = 2.25 and b = 5.5 give First 2, Last 6,
  // FirstCoverage 192 and LastCoverage 128.
  span.FirstCoverage = 256 - static_cast<int32_t>(std::nearbyint((da - span.First) * 256));
  span.LastCoverage = static_cast<int32_t>(std::nearbyint((db - std::floor(db)) * 256));
  // An edge on a pixel boundary covers its last pixel wholly: b = 5.0 gives Last 5 with coverage
  // 256, not 0.
  if (span.LastCoverage == 0) span.LastCoverage = 256;
  return true;
}

}  // namespace

// Assigning a fresh record resets every field, which also releases the attachment and restores
// opacity 1.
void InitDrawTransform(TDrawTransform& params) { params = TDrawTransform{}; }

void ResetDrawTransformMatrix(TDrawTransform& params) {
  params.Matrix = TDrawMatrix{1, 0, 0, 1};
  params.Kind = dtk_Identity;
}

void ReleaseDrawTransform(TDrawTransform& params) { params.Attachment.Reset(); }

// Any off-diagonal term beyond the tolerance makes the kind General. A diagonal matrix is Identity
// only when both factors are within the tolerance of 1, so axisX (2, 0) with axisY (0, -1) is
// Scale.
void SetDrawTransformMatrix(TDrawTransform& params, TFloatPoint axisX, TFloatPoint axisY) {
  params.Matrix = TDrawMatrix{axisX.X, axisX.Y, axisY.X, axisY.Y};
  if (!IsNearZero(axisX.Y) || !IsNearZero(axisY.X))
    params.Kind = dtk_General;
  else if (IsNearZero(axisX.X - 1) && IsNearZero(axisY.Y - 1))
    params.Kind = dtk_Identity;
  else
    params.Kind = dtk_Scale;
}

// Only the offset moves, so the shift is in destination units and is not scaled or rotated by the
// matrix.
void TranslateDrawTransform(TDrawTransform& params, float dx, float dy) {
  params.Offset.X += dx;
  params.Offset.Y += dy;
}

bool IsNearZero(float value) noexcept { return std::fabs(value) < kNearZero; }

TColor MulAlpha(TColor color, int32_t coverage) noexcept {
  if (coverage >= 256) return color;
  if (coverage <= 0) return SetColorAlpha(color, 0);
  return SetColorAlpha(color, ColorAlpha(color) * coverage / 256);
}

TFloatPoint TransformPointF(const TDrawTransform& params, float x, float y) {
  const TDrawMatrix& m = params.Matrix;
  return TFloatPoint{params.Offset.X + m.M11 * x + m.M21 * y, params.Offset.Y + m.M12 * x + m.M22 * y};
}

TRect ImageBounds(const TDrawTransform& params, int32_t width, int32_t height) {
  const float x = params.Offset.X;
  const float y = params.Offset.Y;
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  const TDrawMatrix& m = params.Matrix;
  switch (params.Kind) {
    case dtk_Identity:
      // Offset (1.5, 2.2) with a 10 x 5 image covers (1, 2, 12, 8).
      return TRect{FloorInt(x), FloorInt(y), CeilInt(x + w), CeilInt(y + h)};
    case dtk_Scale: {
      // A negative factor mirrors the axis, so the low edge is from + extent: from 100, width 40
      // and M11 -1 give 60..100. A factor of exactly 0 also takes this branch and yields an empty
      // span.
      const auto axis = [](float from, float extent, float scale, int32_t& lo, int32_t& hi) {
        lo = FloorInt(scale > 0 ? from : from + extent);
        hi = CeilInt(scale > 0 ? from + extent : from);
      };
      TRect r{};
      axis(x, w * m.M11, m.M11, r.Left, r.Right);
      axis(y, h * m.M22, m.M22, r.Top, r.Bottom);
      return r;
    }
    default: {
      // Any other kind starts at the placed origin and widens by the images of (w, 0), (0, h) and
      // (w, h), the other three corners of the placed parallelogram.
      TRect r{FloorInt(x), FloorInt(y), CeilInt(x), CeilInt(y)};
      const TFloatPoint corners[3] = {{x + w * m.M11, y + w * m.M12},
                                      {x + h * m.M21, y + h * m.M22},
                                      {x + w * m.M11 + h * m.M21, y + w * m.M12 + h * m.M22}};
      for (const TFloatPoint& c : corners) {
        r.Left = std::min(r.Left, FloorInt(c.X));
        r.Top = std::min(r.Top, FloorInt(c.Y));
        r.Right = std::max(r.Right, CeilInt(c.X));
        r.Bottom = std::max(r.Bottom, CeilInt(c.Y));
      }
      return r;
    }
  }
}

// --- TDrawSurface ---

bool TDrawSurface::IsRectVisible(const TPoint&, const TPoint&) { return true; }

void TDrawSurface::DrawTiled(const TPoint& topLeft, const TPoint& bottomRight, TImage* image, const TPoint& origin) {
  if (!image) return;
  // The sizes are widened to 64 bits so that col + w and row + h cannot overflow near the int32
  // limits.
  const int64_t w = image->Params().Size.X;
  const int64_t h = image->Params().Size.Y;
  if (w <= 0 || h <= 0) return;
  // The grid line at or before the rectangle's edge: truncating the
  // division lands after the edge when the origin lies beyond it, which
  // would leave a strip uncovered, so one step back is taken then.
  const auto gridStart = [](int64_t edge, int64_t anchor, int64_t step) {
    // For edge 5, anchor 12 and step 10, (5 - 12) / 10 truncates to 0; the start of 12 lies past
    // the edge and becomes 2.
    int64_t start = anchor + step * ((edge - anchor) / step);
    if (start > edge) start -= step;
    return start;
  };
  // Rows run outer and columns inner. DrawImage clips each tile to the rectangle, which cuts the
  // partial tiles at the edges.
  for (int64_t row = gridStart(topLeft.Y, origin.Y, h); row < bottomRight.Y; row += h)
    for (int64_t col = gridStart(topLeft.X, origin.X, w); col < bottomRight.X; col += w)
      DrawImage(image, topLeft, bottomRight, static_cast<int32_t>(col), static_cast<int32_t>(row));
}

void TDrawSurface::FillRectF(TColor color, const TFloatPoint& topLeft, const TFloatPoint& bottomRight) {
  TCoverageSpan xs{}, ys{};
  if (!MakeSpan(topLeft.X, bottomRight.X, xs) || !MakeSpan(topLeft.Y, bottomRight.Y, ys)) return;
  const bool narrow = xs.Last - xs.First == 1;
  // When both edges fall in one pixel, its coverage is their overlap: 2.25..2.75 gives 192 + 192 -
  // 256 = 128.
  const int32_t narrowCoverage = xs.LastCoverage - (256 - xs.FirstCoverage);
  if (narrow && narrowCoverage <= 0) return;
  const TColor narrowColor = MulAlpha(color, narrowCoverage);
  const TColor firstColor = MulAlpha(color, xs.FirstCoverage);
  const TColor lastColor = MulAlpha(color, xs.LastCoverage);
  const bool partialFirst = xs.FirstCoverage < 256;
  const bool partialLast = xs.LastCoverage <= 255;

  // Each column's colour carries its column coverage and is then scaled by the row coverage c. For
  // a corner pixel at 192 and 128, alpha 255 becomes 191 and then 95, rounding down at each step.
  const auto band = [&](int32_t y0, int32_t y1, int32_t c) {
    if (c <= 0 || y0 >= y1) return;
    const auto fill = [&](int32_t x0, int32_t x1, TColor col) {
      if (x0 < x1) FillRect(TPoint{x0, y0}, TPoint{x1, y1}, MulAlpha(col, c));
    };
    if (narrow) {
      fill(xs.First, xs.Last, narrowColor);
      return;
    }
    if (partialFirst) fill(xs.First, xs.First + 1, firstColor);
    // A partial edge moves the bound of the full-colour interior in by one pixel.
    fill(xs.First + (partialFirst ? 1 : 0), xs.Last - (partialLast ? 1 : 0), color);
    if (partialLast) fill(xs.Last - 1, xs.Last, lastColor);
  };

  // A one-row span combines its two vertical edges the same way as the narrow column.
  if (ys.Last - ys.First == 1) {
    band(ys.First, ys.Last, ys.LastCoverage + ys.FirstCoverage - 256);
    return;
  }
  const bool partialTop = ys.FirstCoverage < 256;
  const bool partialBottom = ys.LastCoverage <= 255;
  if (partialTop) band(ys.First, ys.First + 1, ys.FirstCoverage);
  // This band is empty when the span holds only the two edge rows, and band then skips it.
  band(ys.First + (partialTop ? 1 : 0), ys.Last - (partialBottom ? 1 : 0), 256);
  if (partialBottom) band(ys.Last - 1, ys.Last, ys.LastCoverage);
}

}  // namespace tamrel
