#include "engine/transitions/ArrowGenerator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

#include "engine/transitions/EaseTable.h"

namespace tamrel {

namespace {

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

TArrow::TPoint TArrow::At(TPlace p) const noexcept {
  const double b = BandWidth / 2.0;
  const double x = CenterX - b + p.U * BandWidth;
  // On the hand-parallel line at distance b − w·B ahead of the centre.
  const double y = CenterY + ((b - p.W * BandWidth) - (x - CenterX) * fCos) / fSin;
  return {x, y, 0};
}

float TArrow::JunctionValue(float x, float y) const noexcept { return ValueOf(PlaceOf(x, y)); }

float TArrow::ValueOf(TPlace p) const noexcept {
  const double m = EaseAt(255 * p.U), a = EaseAt(255 * p.W);
  const double low = std::min(m, a), high = std::max(m, a);
  const double theta = Angle;
  double n;
  if (theta < 0.9 * std::numbers::pi) {
    // A narrow sector: a point must lie on the swept side of both bands.
    const double k = (0.9 * std::numbers::pi - theta) / (0.9 * std::numbers::pi);
    n = k * k * (high - 255) + low;
  } else if (theta < std::numbers::pi) {
    n = low;
  } else if (theta <= 1.1 * std::numbers::pi) {
    n = high;
  } else {
    // A wide sector: either band's swept side suffices.
    const double k = (theta - 1.1 * std::numbers::pi) / (0.9 * std::numbers::pi);
    n = k * k * low + high;
  }
  return static_cast<float>(255 - std::clamp(n, 0.0, 255.0));
}

void TArrow::SetAngle(float angle) {
  Angle = angle;
  // Nothing swept yet (a negative or undefined angle counts as none).
  if (!(angle >= kAngleTolerance)) return;
  const float left = Left, top = Top, right = Left + Width, bottom = Top + Height;
  if (angle > 2 * std::numbers::pi - kAngleTolerance) {
    if (OnTriangle) {
      OnTriangle({left, top, 0}, {left, bottom, 0}, {right, top, 0});
      OnTriangle({right, top, 0}, {left, bottom, 0}, {right, bottom, 0});
    }
    return;
  }
  // At π the hand band would run along the start band.
  if (std::fabs(angle - std::numbers::pi) < kAngleTolerance)
    Angle = static_cast<float>(std::numbers::pi - kAngleTolerance);
  const double theta = Angle;
  fCos = std::cos(theta);
  fSin = std::sin(theta);
  TanAngle = static_cast<float>(std::tan(theta));
  const double b = BandWidth / 2.0;
  const double edge1 = CenterX + b * fCos - ((bottom - CenterY) - b * fSin) * std::tan(theta);
  const double edge2 = edge1 - BandWidth / fCos;
  const bool exchanged = theta >= std::numbers::pi / 2 && theta <= 1.5 * std::numbers::pi;
  HandEdge1 = static_cast<float>(exchanged ? edge2 : edge1);
  HandEdge2 = static_cast<float>(exchanged ? edge1 : edge2);
  if (OnTriangle) EmitCovering();
}

namespace {

// The part of a convex polygon where side(point) >= 0, side being linear:
// new corners are interpolated along the cut edges, values included.
template <typename TPolygon, typename TSide>
TPolygon CutBy(const TPolygon& polygon, TSide side) {
  TPolygon kept;
  if (polygon.Count == 0) return kept;
  auto previous = polygon.Points[polygon.Count - 1];
  double previousSide = side(previous);
  for (std::size_t i = 0; i < polygon.Count; ++i) {
    const auto& point = polygon.Points[i];
    const double pointSide = side(point);
    if ((pointSide >= 0) != (previousSide >= 0)) {
      const double t = previousSide / (previousSide - pointSide);
      kept.Add({previous.X + (point.X - previous.X) * t, previous.Y + (point.Y - previous.Y) * t,
                previous.V + (point.V - previous.V) * t});
    }
    if (pointSide >= 0) kept.Add(point);
    previous = point;
    previousSide = pointSide;
  }
  return kept;
}

TValuePoint Single(double x, double y, double v) noexcept {
  return {static_cast<float>(x), static_cast<float>(y), static_cast<float>(v)};
}

}  // namespace

void TArrow::EmitClipped(const TPolygon& piece) const {
  const double left = Left - 1.0, top = Top - 1.0, right = Left + Width + 1.0, bottom = Top + Height + 1.0;
  TPolygon polygon = CutBy(piece, [left](const TPoint& p) { return p.X - left; });
  polygon = CutBy(polygon, [right](const TPoint& p) { return right - p.X; });
  polygon = CutBy(polygon, [top](const TPoint& p) { return p.Y - top; });
  polygon = CutBy(polygon, [bottom](const TPoint& p) { return bottom - p.Y; });
  const auto& p = polygon.Points;
  for (std::size_t i = 2; i < polygon.Count; ++i)
    OnTriangle(Single(p[0].X, p[0].Y, p[0].V), Single(p[i - 1].X, p[i - 1].Y, p[i - 1].V),
               Single(p[i].X, p[i].Y, p[i].V));
}

void TArrow::EmitTriangle(const TPoint& a, const TPoint& b, const TPoint& c) const {
  const double left = Left - 1.0, top = Top - 1.0, right = Left + Width + 1.0, bottom = Top + Height + 1.0;
  auto inside = [&](const TPoint& p) { return p.X >= left && p.X <= right && p.Y >= top && p.Y <= bottom; };
  if (inside(a) && inside(b) && inside(c)) {
    OnTriangle(Single(a.X, a.Y, a.V), Single(b.X, b.Y, b.V), Single(c.X, c.Y, c.V));
    return;
  }
  // Wholly beyond one side: nothing to cut.
  if ((a.X < left && b.X < left && c.X < left) || (a.X > right && b.X > right && c.X > right) ||
      (a.Y < top && b.Y < top && c.Y < top) || (a.Y > bottom && b.Y > bottom && c.Y > bottom))
    return;
  TPolygon triangle;
  triangle.Add(a);
  triangle.Add(b);
  triangle.Add(c);
  EmitClipped(triangle);
}

template <typename TValueFn>
void TArrow::EmitRegion(double u0, double u1, double w0, double w1, TValueFn value) const {
  const double left = Left - 1.0, top = Top - 1.0, right = Left + Width + 1.0, bottom = Top + Height + 1.0;
  TPolygon polygon;
  for (const TPoint& corner : {TPoint{left, top, 0}, TPoint{right, top, 0}, TPoint{right, bottom, 0},
                               TPoint{left, bottom, 0}})
    polygon.Add(corner);
  auto u = [this](const TPoint& p) { return PlaceOf(p.X, p.Y).U; };
  auto w = [this](const TPoint& p) { return PlaceOf(p.X, p.Y).W; };
  if (std::isfinite(u0)) polygon = CutBy(polygon, [&](const TPoint& p) { return u(p) - u0; });
  if (std::isfinite(u1)) polygon = CutBy(polygon, [&](const TPoint& p) { return u1 - u(p); });
  if (std::isfinite(w0)) polygon = CutBy(polygon, [&](const TPoint& p) { return w(p) - w0; });
  if (std::isfinite(w1)) polygon = CutBy(polygon, [&](const TPoint& p) { return w1 - w(p); });
  for (std::size_t i = 0; i < polygon.Count; ++i) {
    TPoint& p = polygon.Points[i];
    p.V = value(PlaceOf(p.X, p.Y));
  }
  EmitClipped(polygon);
}

void TArrow::EmitJunctionStrip(TPlace a0, TPlace b0, TPlace a1, TPlace b1) const {
  // The sample k of the line a .. b, taken from the nearer end so that the
  // two halves of the line meet exactly in its middle.
  auto sample = [this](TPlace a, TPlace b, int32_t k) {
    const TPlace from = k <= kStripQuads / 2 ? a : b, to = k <= kStripQuads / 2 ? b : a;
    const double f = (k <= kStripQuads / 2 ? k : kStripQuads - k) / static_cast<double>(kStripQuads);
    const TPlace place{from.U + (to.U - from.U) * f, from.W + (to.W - from.W) * f};
    TPoint p = At(place);
    p.V = ValueOf(place);
    return p;
  };
  TPoint p0 = sample(a0, b0, 0), q0 = sample(a1, b1, 0);
  for (int32_t k = 1; k <= kStripQuads; ++k) {
    const TPoint p1 = sample(a0, b0, k), q1 = sample(a1, b1, k);
    EmitTriangle(p0, p1, q0);
    EmitTriangle(p1, q1, q0);
    p0 = p1;
    q0 = q1;
  }
}

void TArrow::EmitCovering() const {
  const double theta = Angle;
  const bool narrow = theta < std::numbers::pi;
  constexpr double kOpen = std::numeric_limits<double>::infinity();
  // The start band is eased up to the top (on the 0-edge side of the hand
  // band below π, on its 255-edge side above); the hand band out to the
  // side it points to (u beyond 1 below π, below 0 above). Their other
  // parts, behind the centre, lie wholly outside the sector below π and
  // inside it above.
  const float behind = narrow ? 255.0f : 0.0f;
  auto flat = [](float v) { return [v](TPlace) { return v; }; };
  for (int32_t i = 0; i < kSlices; ++i) {
    const double s0 = i / static_cast<double>(kSlices), s1 = (i + 1) / static_cast<double>(kSlices);
    const float v0 = SliceLineValue(i), v1 = SliceLineValue(i + 1);
    // Straight between the slice's two lines.
    auto rampU = [=](TPlace p) { return static_cast<double>(v0) + (v1 - v0) * std::clamp((p.U - s0) * kSlices, 0.0, 1.0); };
    auto rampW = [=](TPlace p) { return static_cast<double>(v0) + (v1 - v0) * std::clamp((p.W - s0) * kSlices, 0.0, 1.0); };
    // The junction: the tip half between lines u + w = 1 + s, the other half
    // between lines u + w = s.
    EmitJunctionStrip({s0, 1}, {1, s0}, {s1, 1}, {1, s1});
    EmitJunctionStrip({0, s0}, {s0, 0}, {0, s1}, {s1, 0});
    if (narrow) {
      EmitRegion(s0, s1, 1, kOpen, rampU);
      EmitRegion(1, kOpen, s0, s1, rampW);
      EmitRegion(s0, s1, -kOpen, 0, flat(behind));
      EmitRegion(-kOpen, 0, s0, s1, flat(behind));
    } else {
      EmitRegion(s0, s1, -kOpen, 0, rampU);
      EmitRegion(-kOpen, 0, s0, s1, rampW);
      EmitRegion(s0, s1, 1, kOpen, flat(behind));
      EmitRegion(1, kOpen, s0, s1, flat(behind));
    }
  }
  // Outside both bands: beyond both 0-edges lies the sector; beyond both
  // 255-edges never; beyond one 0-edge and one 255-edge the sector only when
  // it is wider than half a turn.
  EmitRegion(1, kOpen, 1, kOpen, flat(0));
  EmitRegion(-kOpen, 0, -kOpen, 0, flat(255));
  EmitRegion(-kOpen, 0, 1, kOpen, flat(behind));
  EmitRegion(1, kOpen, -kOpen, 0, flat(behind));
}

}  // namespace tamrel
