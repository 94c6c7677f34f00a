#include "engine/transitions/ArrowGenerator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "engine/transitions/EaseTable.h"

namespace tamrel {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kAngleTolerance = 1e-6;
constexpr int32_t kSlices = 10;
// Sample points per boundary line of a junction strip, less one.
constexpr int32_t kStripQuads = 20;

// The value of slice line k (0 on a band's 255-edge .. 10 on its 0-edge).
float SliceLineValue(int32_t k) noexcept { return EaseAt((kSlices - k) * 25.5); }

}  // namespace

TArrow::TArrow(float top, float height, float left, float width, float centerX, float centerY, float bandWidth) noexcept
    : Top(top), Height(height), Left(left), Width(width), CenterX(centerX), CenterY(centerY),
      BandWidth(bandWidth == 0 ? 0.001f : bandWidth) {}

TArrow::TPlace TArrow::PlaceOf(double x, double y) const noexcept {
  const double b = BandWidth / 2.0;
  // Across the hand band: the distance from its 255-edge, which lies ahead
  // of the hand in the turning direction (cos θ, sin θ).
  const double ahead = (x - CenterX) * fCos + (y - CenterY) * fSin;
  return {(x - (CenterX - b)) / BandWidth, (b - ahead) / BandWidth};
}

TValuePoint TArrow::At(TPlace p, float value) const noexcept {
  const double b = BandWidth / 2.0;
  const double x = CenterX - b + p.U * BandWidth;
  // On the hand-parallel line at distance b − w·B ahead of the centre.
  const double y = CenterY + ((b - p.W * BandWidth) - (x - CenterX) * fCos) / fSin;
  return {static_cast<float>(x), static_cast<float>(y), value};
}

float TArrow::JunctionValue(float x, float y) const noexcept {
  const TPlace p = PlaceOf(x, y);
  const double m = EaseAt(255 * p.U), a = EaseAt(255 * p.W);
  const double low = std::min(m, a), high = std::max(m, a);
  const double theta = Angle;
  double n;
  if (theta < 0.9 * kPi) {
    // A narrow sector: a point must lie on the swept side of both bands.
    const double k = (0.9 * kPi - theta) / (0.9 * kPi);
    n = k * k * (high - 255) + low;
  } else if (theta < kPi) {
    n = low;
  } else if (theta <= 1.1 * kPi) {
    n = high;
  } else {
    // A wide sector: either band's swept side suffices.
    const double k = (theta - 1.1 * kPi) / (0.9 * kPi);
    n = k * k * low + high;
  }
  return static_cast<float>(255 - std::clamp(n, 0.0, 255.0));
}

void TArrow::SetAngle(float angle) {
  Angle = angle;
  // Nothing swept yet (a negative or undefined angle counts as none).
  if (!(angle >= kAngleTolerance)) return;
  const float left = Left, top = Top, right = Left + Width, bottom = Top + Height;
  if (angle > 2 * kPi - kAngleTolerance) {
    if (OnTriangle) {
      OnTriangle({left, top, 0}, {left, bottom, 0}, {right, top, 0});
      OnTriangle({right, top, 0}, {left, bottom, 0}, {right, bottom, 0});
    }
    return;
  }
  // At π the hand band would run along the start band.
  if (std::fabs(angle - kPi) < kAngleTolerance) Angle = static_cast<float>(kPi - kAngleTolerance);
  const double theta = Angle;
  fCos = std::cos(theta);
  fSin = std::sin(theta);
  TanAngle = static_cast<float>(std::tan(theta));
  const double b = BandWidth / 2.0;
  const double edge1 = CenterX + b * fCos - ((bottom - CenterY) - b * fSin) * std::tan(theta);
  const double edge2 = edge1 - BandWidth / fCos;
  const bool exchanged = theta >= kPi / 2 && theta <= 1.5 * kPi;
  HandEdge1 = static_cast<float>(exchanged ? edge2 : edge1);
  HandEdge2 = static_cast<float>(exchanged ? edge1 : edge2);
  if (OnTriangle) EmitCovering();
}

void TArrow::EmitQuad(const TValuePoint& p0, const TValuePoint& p1, const TValuePoint& p2, const TValuePoint& p3) const {
  OnTriangle(p0, p1, p3);
  OnTriangle(p1, p2, p3);
}

void TArrow::EmitRegion(double u0, double u1, double w0, double w1, float v00, float v10, float v11, float v01) const {
  if (!(u1 > u0) || !(w1 > w0)) return;
  EmitQuad(At({u0, w0}, v00), At({u1, w0}, v10), At({u1, w1}, v11), At({u0, w1}, v01));
}

void TArrow::EmitJunctionStrip(TPlace a0, TPlace b0, TPlace a1, TPlace b1) const {
  // The sample k of the line a .. b, taken from the nearer end so that the
  // two halves of the line meet exactly in its middle.
  auto sample = [this](TPlace a, TPlace b, int32_t k) {
    const TPlace from = k <= kStripQuads / 2 ? a : b, to = k <= kStripQuads / 2 ? b : a;
    const double f = (k <= kStripQuads / 2 ? k : kStripQuads - k) / static_cast<double>(kStripQuads);
    const TValuePoint p = At({from.U + (to.U - from.U) * f, from.W + (to.W - from.W) * f}, 0);
    return TValuePoint{p.X, p.Y, JunctionValue(p.X, p.Y)};
  };
  TValuePoint p0 = sample(a0, b0, 0), q0 = sample(a1, b1, 0);
  for (int32_t k = 1; k <= kStripQuads; ++k) {
    const TValuePoint p1 = sample(a0, b0, k), q1 = sample(a1, b1, k);
    EmitQuad(p0, p1, q1, q0);
    p0 = p1;
    q0 = q1;
  }
}

void TArrow::EmitCovering() const {
  const double theta = Angle;
  const bool narrow = theta < kPi;
  // The places of the rectangle's corners bound every region; one pixel
  // more keeps the regions' outer edges clear of the rectangle.
  const double margin = 1.0 / BandWidth;
  double uLow = 0, uHigh = 1, wLow = 0, wHigh = 1;
  for (double x : {static_cast<double>(Left), static_cast<double>(Left) + Width})
    for (double y : {static_cast<double>(Top), static_cast<double>(Top) + Height}) {
      const TPlace p = PlaceOf(x, y);
      uLow = std::min(uLow, p.U - margin), uHigh = std::max(uHigh, p.U + margin);
      wLow = std::min(wLow, p.W - margin), wHigh = std::max(wHigh, p.W + margin);
    }
  // The start band is eased up to the top (on the 0-edge side of the hand
  // band below π, on its 255-edge side above); the hand band out to the
  // side it points to (u beyond 1 below π, below 0 above). Their other
  // parts, behind the centre, lie wholly outside the sector below π and
  // inside it above.
  const float behind = narrow ? 255.0f : 0.0f;
  for (int32_t i = 0; i < kSlices; ++i) {
    const double s0 = i / static_cast<double>(kSlices), s1 = (i + 1) / static_cast<double>(kSlices);
    const float v0 = SliceLineValue(i), v1 = SliceLineValue(i + 1);
    // The junction: the tip half between lines u + w = 1 + s, the other half
    // between lines u + w = s.
    EmitJunctionStrip({s0, 1}, {1, s0}, {s1, 1}, {1, s1});
    EmitJunctionStrip({0, s0}, {s0, 0}, {0, s1}, {s1, 0});
    if (narrow) {
      EmitRegion(s0, s1, 1, wHigh, v0, v1, v1, v0);
      EmitRegion(1, uHigh, s0, s1, v0, v0, v1, v1);
      EmitRegion(s0, s1, wLow, 0, behind, behind, behind, behind);
      EmitRegion(uLow, 0, s0, s1, behind, behind, behind, behind);
    } else {
      EmitRegion(s0, s1, wLow, 0, v0, v1, v1, v0);
      EmitRegion(uLow, 0, s0, s1, v0, v0, v1, v1);
      EmitRegion(s0, s1, 1, wHigh, behind, behind, behind, behind);
      EmitRegion(1, uHigh, s0, s1, behind, behind, behind, behind);
    }
  }
  // Outside both bands: beyond both 0-edges lies the sector; beyond both
  // 255-edges never; beyond one 0-edge and one 255-edge the sector only when
  // it is wider than half a turn.
  auto flat = [this](double u0, double u1, double w0, double w1, float v) { EmitRegion(u0, u1, w0, w1, v, v, v, v); };
  flat(1, uHigh, 1, wHigh, 0);
  flat(uLow, 0, wLow, 0, 255);
  flat(uLow, 0, 1, wHigh, behind);
  flat(1, uHigh, wLow, 0, behind);
}

}  // namespace tamrel
