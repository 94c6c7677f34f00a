/*
 * Covers the rectangle with a fan of triangles from a pivot that sits a margin beyond one of its
 * corners or edge middles. Each ray carries a value: 0 once the broom angle has passed it, 255
 * before the angle reaches it, and eased in between across BandAngle. Each constructor places the
 * pivot, turns the band width into BandAngle, and then sets StartAngle and EndAngle from it, so
 * the band must be set first. SetAngle samples the rays for one angle and hands the fan to
 * OnTriangle.
 */
#include "engine/transitions/BroomGenerator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "engine/transitions/EaseTable.h"

namespace tamrel {

namespace {

// The full turn in rays 2π / 1000 apart; coarse steps span 10 of them.
constexpr int32_t kRays = 1000;
constexpr int32_t kCoarseStep = 10;
constexpr double kRayStep = 2 * std::numbers::pi / kRays;

// The angles of a corner class: the band, and how far inside the corner's
// quadrant the rectangle's first and last corners lie as seen from the pivot.
struct TCornerAngles {
  float Width, Height;  // aW, aH
};
// For a pivot a margin beyond a corner, these are the angles by which the two nearer corners lie
// inside the pivot's quadrant. Example: width 300, height 200, margin 20 gives Width =
// atan(20/320) ≈ 0.062 and Height = atan(20/220) ≈ 0.091.
TCornerAngles CornerAngles(float width, float height, float margin) noexcept {
  return {static_cast<float>(std::atan(static_cast<double>(margin) / (static_cast<double>(width) + margin))),
          static_cast<float>(std::atan(static_cast<double>(margin) / (static_cast<double>(height) + margin)))};
}
// aW2 and aH2 of an edge class.
float EdgeAngle(float side, float margin) noexcept {
  // A pivot a margin off the middle of a side sees each end of that side atan(margin / (side/2))
  // away from the side's own direction. Example: side 200, margin 20 gives ≈ 0.197.
  return static_cast<float>(std::atan(2.0 * margin / side));
}

}  // namespace

void TBroom::SetCornerBand(float bandWidth) noexcept {
  // The band width becomes the angle it spans at the rectangle's centre, seen from the corner
  // pivot. Example: 100×100 with margin 0 gives toCentre ≈ 70.7; band 10 then gives 2·atan(5/70.7)
  // ≈ 0.141.
  const double toCentre = std::hypot(Width / 2.0 + Margin, Height / 2.0 + Margin);
  BandAngle = static_cast<float>(2 * std::atan(bandWidth / 2.0 / toCentre));
}

void TBroom::SetEdgeBand(float bandWidth, float halfSide) noexcept {
  // The same angle, measured at the rectangle's middle, halfSide + Margin from the edge pivot.
  BandAngle = static_cast<float>(2 * std::atan(bandWidth / 2.0 / (static_cast<double>(halfSide) + Margin)));
}

void TBroom::SetAngle(float angle) {
  Angle = angle;
  const double phi = angle, band = BandAngle;
  auto rayAngle = [this](int32_t i) {
    const double a = i * kRayStep;
    // With fWraps, rays below π count one turn later, so a sweep through 0 compares in one rising
    // range. Example: ray 100 (0.628) becomes 6.911.
    return fWraps && a < std::numbers::pi ? a + 2 * std::numbers::pi : a;
  };
  std::array<float, kRays + 1> values;
  for (int32_t i = 0; i <= kRays; ++i) {
    const double a = rayAngle(i);
    float& v = values[static_cast<std::size_t>(i)];
    if (a < phi)
      v = 0;
    else if (a < phi + band)
      v = EaseAt((a - phi) * 255 / band);
    else
      v = 255;
  }
  if (!OnTriangle) return;
  // Long enough to leave the rectangle from a pivot Margin away from it.
  const double reach = static_cast<double>(Width) + Height + Margin;
  // The position uses the unwrapped angle; sine and cosine are the same for both.
  auto rayEnd = [&](int32_t i) {
    const double a = i * kRayStep;
    return TValuePoint{static_cast<float>(PivotX + reach * std::sin(a)), static_cast<float>(PivotY - reach * std::cos(a)),
                       values[static_cast<std::size_t>(i)]};
  };
  for (int32_t i = 0; i < kRays;) {
    const double a = rayAngle(i);
    // From one coarse step before phi up to the band's end, the rays are taken one at a time so
    // that the eased values are fine-grained; elsewhere they are taken ten at a time.
    const bool nearBand = a + kCoarseStep * kRayStep >= phi && a <= phi + band;
    // The min keeps j at most kRays, within the 1001 sampled values.
    const int32_t j = i + std::min(nearBand ? 1 : kCoarseStep, kRays - i);
    const float vi = values[static_cast<std::size_t>(i)], vj = values[static_cast<std::size_t>(j)];
    // The pivot takes the mean of the two ray values. Example: 0 and 255 give 127.5; a step with
    // equal ends is flat.
    OnTriangle(TValuePoint{PivotX, PivotY, (vi + vj) / 2}, rayEnd(j), rayEnd(i));
    i = j;
  }
}

TBroomDownRight::TBroomDownRight(float top, float height, float left, float width, float margin,
                                 float bandWidth) noexcept
    : TBroom(top, height, left, width, margin) {
  SetCornerBand(bandWidth);
  const TCornerAngles a = CornerAngles(width, height, margin);
  PivotX = Right() + margin, PivotY = Bottom() + margin;
  // The first corner, bottom-left, lies at 1.5π + aW, and the last, top-right, at 2π − aH.
  // Starting one band early leaves the whole rectangle at 255; ending at the last corner leaves it
  // at 0.
  StartAngle = static_cast<float>(a.Width + 1.5 * std::numbers::pi - BandAngle);
  EndAngle = static_cast<float>(2 * std::numbers::pi - a.Height);
}

TBroomDownLeft::TBroomDownLeft(float top, float height, float left, float width, float margin,
                               float bandWidth) noexcept
    : TBroom(top, height, left, width, margin) {
  SetCornerBand(bandWidth);
  const TCornerAngles a = CornerAngles(width, height, margin);
  PivotX = Left - margin, PivotY = Bottom() + margin;
  // The sweep runs from the top-left corner at aH to the bottom-right at π/2 − aW.
  StartAngle = a.Height - BandAngle;
  EndAngle = static_cast<float>(0.5 * std::numbers::pi - a.Width);
}

TBroomUpRight::TBroomUpRight(float top, float height, float left, float width, float margin, float bandWidth) noexcept
    : TBroom(top, height, left, width, margin) {
  SetCornerBand(bandWidth);
  const TCornerAngles a = CornerAngles(width, height, margin);
  PivotX = Right() + margin, PivotY = Top - margin;
  // The sweep runs from the bottom-left corner at π + aH to the top-left at 1.5π − aW.
  StartAngle = static_cast<float>(a.Height + std::numbers::pi - BandAngle);
  EndAngle = static_cast<float>(1.5 * std::numbers::pi - a.Width);
}

TBroomUpLeft::TBroomUpLeft(float top, float height, float left, float width, float margin, float bandWidth) noexcept
    : TBroom(top, height, left, width, margin) {
  SetCornerBand(bandWidth);
  const TCornerAngles a = CornerAngles(width, height, margin);
  PivotX = Left - margin, PivotY = Top - margin;
  // The sweep runs from the top-right corner at π/2 + aW to the bottom-left at π − aH.
  StartAngle = static_cast<float>(a.Width + 0.5 * std::numbers::pi - BandAngle);
  EndAngle = static_cast<float>(std::numbers::pi - a.Height);
}

TBroomRight::TBroomRight(float top, float height, float left, float width, float margin, float bandWidth) noexcept
    : TBroom(top, height, left, width, margin) {
  SetEdgeBand(bandWidth, width / 2);
  const float aH2 = EdgeAngle(height, margin);
  PivotX = Right() + margin, PivotY = top + height / 2;
  // The sweep runs from the bottom-right corner at π + aH2 to the top-right at 2π − aH2.
  StartAngle = static_cast<float>(aH2 + std::numbers::pi - BandAngle);
  EndAngle = static_cast<float>(2 * std::numbers::pi - aH2);
}

TBroomLeft::TBroomLeft(float top, float height, float left, float width, float margin, float bandWidth) noexcept
    : TBroom(top, height, left, width, margin) {
  SetEdgeBand(bandWidth, width / 2);
  const float aH2 = EdgeAngle(height, margin);
  PivotX = left - margin, PivotY = top + height / 2;
  StartAngle = aH2 - BandAngle;
  EndAngle = static_cast<float>(std::numbers::pi - aH2);
}

TBroomUp::TBroomUp(float top, float height, float left, float width, float margin, float bandWidth) noexcept
    : TBroom(top, height, left, width, margin) {
  SetEdgeBand(bandWidth, height / 2);
  const float aW2 = EdgeAngle(width, margin);
  PivotX = left + width / 2, PivotY = top - margin;
  StartAngle = static_cast<float>(aW2 + 0.5 * std::numbers::pi - BandAngle);
  EndAngle = static_cast<float>(1.5 * std::numbers::pi - aW2);
}

TBroomDown::TBroomDown(float top, float height, float left, float width, float margin, float bandWidth) noexcept
    : TBroom(top, height, left, width, margin) {
  SetEdgeBand(bandWidth, height / 2);
  const float aW2 = EdgeAngle(width, margin);
  PivotX = left + width / 2, PivotY = Bottom() + margin;
  StartAngle = static_cast<float>(aW2 + 1.5 * std::numbers::pi - BandAngle);
  EndAngle = static_cast<float>(2.5 * std::numbers::pi - aW2);
  // The sweep crosses 2π on its way to 2.5π − aW2.
  fWraps = true;
}

}  // namespace tamrel
