/*
 * Rolls a rectangle onto a cylinder of Radius that moves with Position along one of eight
 * directions, either flat or with depth when Use3D is set. SetPosition caps MaxAngle, then walks
 * strips across the rectangle along the roll axis. Each pair of chords yields two triangles with a
 * light value from the roll angle and a flag for the part past the silhouette, sent to OnTriangle.
 * The walks set AxisSign, CornerC1, CornerC2 and LineC before the chord and silhouette code reads
 * them. MapPoint gives a flat point's rolled position through Wrap, adding depth and a turn about
 * the start line in 3D.
 */
#include "engine/transitions/RollTriangles3.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tamrel {

namespace {

constexpr float kFloatPi = std::numbers::pi_v<float>;
constexpr float kDiagonal = 0.70710677f;
constexpr float kSqrt2 = 1.41421356f;
// Below this a reciprocal is taken as infinite.
constexpr double kTiny = 2.9411764705882355e-39;
// Strip width on the flat parts.
constexpr float kFlatStep = 50;

// Zero maps to zero, so a zero component adds no offset.
float Sign(float v) noexcept { return v > 0 ? 1.0f : v < 0 ? -1.0f : 0.0f; }

}  // namespace

float SilhouetteAngle(float r, float d, float x) noexcept {
  // The two candidates are the roots of (2r−d)t² + 2xt + d = 0. A negative discriminant, meaning
  // no real root, gives π/2.
  const double disc = static_cast<double>(x) * x - 2.0 * d * (r - d / 2.0);
  if (disc < 0) return kFloatPi / 2;
  const double root = std::sqrt(disc), denominator = 2.0 * r - d;
  auto angle = [](double t) {
    // A near-zero t gives π/2 instead of dividing by it.
    return std::fabs(t) < kTiny ? std::numbers::pi / 2 : std::numbers::pi - 2 * std::atan(1 / t);
  };
  return static_cast<float>(std::min(angle((root - x) / denominator), angle((-x - root) / denominator)));
}

TRoller3::TRoller3(int32_t direction, bool use3D, float left, float top, float right, float bottom,
                   float depthFactor) noexcept
    : Use3D(use3D && depthFactor != 0), DepthFactor(depthFactor) {
  static constexpr float kDirections[8][2] = {{1, 0},  {-1, 0}, {0, -1}, {0, 1}, {kDiagonal, kDiagonal},
                                              {kDiagonal, -kDiagonal}, {-kDiagonal, kDiagonal},
                                              {-kDiagonal, -kDiagonal}};
  // A direction outside 1 to 8 leaves DirX and DirY unchanged.
  if (direction >= 1 && direction <= 8) {
    DirX = kDirections[direction - 1][0];
    DirY = kDirections[direction - 1][1];
  }
  Width = right - left;
  Height = bottom - top;
  // A zero component counts as positive, so the start is the left side for x and the top side for
  // y.
  StartX = DirX >= 0 ? left : right;
  EndX = DirX >= 0 ? right : left;
  StartY = DirY >= 0 ? top : bottom;
  EndY = DirY >= 0 ? bottom : top;
}

void TRoller3::GetRange(float& startPos, float& endPos) const noexcept {
  // With Radius 40, DirX = 1, left 0 and right 800, the range is −40 to 800 when flat. In 3D it is
  // about −62.8 to 800, because the start is pulled back by Radius·π/2.
  const float f = Use3D ? kFloatPi / 2 : 1.0f;
  const float sx = Sign(DirX), sy = Sign(DirY);
  if (DirX == 0) {
    startPos = StartY - sy * Radius * f;
    endPos = EndY;
  } else if (DirY == 0) {
    startPos = StartX - sx * Radius * f;
    endPos = EndX;
  } else {
    startPos = StartX - sx * ((Height - Width) * 0.5f + Radius * f / kSqrt2);
    endPos = EndX;
  }
}

float TRoller3::Clamp(float theta) const noexcept { return std::clamp(theta, 0.0f, MaxAngle); }

float TRoller3::LightOf(float theta) const noexcept {
  return LightMin + (LightMax - LightMin) * std::fabs(std::cos(theta));
}

float TRoller3::SilhouetteTheta() const noexcept {
  // Flat rolls use π/2, the angle at which the strip faces edge-on.
  if (!Use3D) return kFloatPi / 2;
  const float R = Radius, P = Position;
  float cx, cz, X;
  if (Straight()) {
    const bool horizontal = DirY == 0;
    const float s = horizontal ? DirX : DirY;
    const float S = horizontal ? StartX : StartY, E = horizontal ? EndX : EndY;
    const float d0 = (S - P) * s;
    // d0 > 0 means Position has not yet reached the start line. The cylinder centre is then placed
    // at angle d0/R about the start line instead of at Position.
    if (d0 > 0) {
      const float theta0 = d0 / R;
      cx = S - std::sin(theta0) * s * R;
      cz = std::cos(theta0) * R;
    } else {
      cx = P;
      cz = R;
    }
    X = (cx - (S + E) / 2) * s;
  } else {
    const float cb = StartX - (Height - Width) * Sign(DirX) * 0.5f;
    const float d0 = (cb - P) / DirX;
    if (d0 > 0) {
      const float theta0 = d0 / R;
      cx = (cb + StartX) / 2 - std::sin(theta0) * DirX * R;
      cz = std::cos(theta0) * R;
    } else {
      cx = LineC;
      cz = R;
    }
    X = (cx - CornerC1) / DirX;
  }
  const float D = std::fabs(Height) / DepthFactor + R - cz;
  return SilhouetteAngle(R, D, X);
}

void TRoller3::SetPosition(float position) {
  Position = position;
  if (DirX == 0 && DirY == 0) return;
  // MaxAngle can only be lowered here, never raised. A zero direction emits nothing.
  MaxAngle = std::min(MaxAngle, 1.5f * kFloatPi);
  if (Straight())
    StraightWalk();
  else
    DiagonalWalk();
}

void TRoller3::Emit(bool back, const TRollVertex& a, const TRollVertex& b, const TRollVertex& c) const {
  if (OnTriangle) OnTriangle(back, a, b, c);
}

TRoller3::TChord TRoller3::StraightChord(float c) const noexcept {
  // The angle is the distance past Position over Radius, clamped to [0, MaxAngle]. Light is
  // LightMax at 0 and π and LightMin at π/2.
  const float theta = Clamp((c - Position) * AxisSign / Radius);
  const float light = LightOf(theta);
  if (DirY == 0) return {{c, StartY, light}, {c, EndY, light}};
  return {{StartX, c, light}, {EndX, c, light}};
}

TRoller3::TChord TRoller3::DiagonalChord(float c) const noexcept {
  const float sx = Sign(DirX), sy = Sign(DirY);
  const float theta = Clamp((c - LineC) / DirX / Radius);
  const float light = LightOf(theta);
  TChord chord{};
  // The chord at c runs between two points on the rectangle's border. Each end switches to another
  // side once c passes CornerC2 or CornerC1.
  if ((c - CornerC2) * DirX > 0)
    chord.A = {StartX + 2 * sx * std::fabs(c - CornerC2), EndY, light};
  else
    chord.A = {StartX, StartY + 2 * sy * std::fabs(c - StartX), light};
  if ((c - CornerC1) * DirX >= 0)
    chord.B = {EndX, StartY + 2 * sy * std::fabs(c - CornerC1), light};
  else
    chord.B = {StartX + 2 * sx * std::fabs(c - StartX), StartY, light};
  return chord;
}

// Strips are at least a pixel wide, so that a curve step below one still
// ends the walk.
void TRoller3::StraightWalk() {
  const bool horizontal = DirY == 0;
  const float s = AxisSign = horizontal ? DirX : DirY;
  const float S = horizontal ? StartX : StartY, E = horizontal ? EndX : EndY;
  const float P = Position;
  const float cMax = P + s * Radius * MaxAngle, cSil = P + s * Radius * SilhouetteTheta();
  const float curveStep = static_cast<float>(std::max(CurveStep, 1));
  float c = S;
  TChord previous = StraightChord(c);
  while ((c - E) * s < 0) {
    // Flat steps are used while the next step stays before Position or c is already past cMax;
    // otherwise CurveStep is used. With s = 1, P = 300 and cMax near 488, c = 200 steps to 250,
    // and from 250 the curve steps begin.
    const float step = ((c + kFlatStep * s - P) * s < 0 || (c - cMax) * s > 0) ? kFlatStep * s : curveStep * s;
    const bool back = (c - cSil) * s >= 0;
    // Snapping to cSil puts a strip edge exactly on the silhouette, so the back flag changes
    // between strips. Snapping to E ends the last strip on the edge.
    if ((c + step - cSil) * s > 0 && (c - cSil) * s < 0)
      c = cSil;
    else if ((c + step - E) * s > 0)
      c = E;
    else
      c += step;
    const TChord next = StraightChord(c);
    // The vertex order of both triangles is reversed for the other directions.
    if (DirY < 0 || DirX > 0) {
      Emit(back, previous.A, next.A, previous.B);
      Emit(back, next.A, next.B, previous.B);
    } else {
      Emit(back, previous.A, previous.B, next.A);
      Emit(back, next.A, previous.B, next.B);
    }
    previous = next;
  }
}

void TRoller3::DiagonalWalk() {
  const float sx = Sign(DirX);
  // These must be set before SilhouetteTheta and DiagonalChord below read them.
  CornerC1 = StartX + sx * 0.5f * Width;
  CornerC2 = StartX + sx * 0.5f * Height;
  LineC = Position - (std::fabs(Width) - std::fabs(Height)) * sx * 0.5f;
  const float k1 = StartX + sx * std::min(Width, Height) * 0.5f;
  const float k2 = StartX + sx * std::max(Width, Height) * 0.5f;
  const float cE = k1 + k2 - StartX;
  const float cMax = LineC + DirX * Radius * MaxAngle, cSil = LineC + DirX * Radius * SilhouetteTheta();
  const float curveStep = static_cast<float>(std::max(CurveStep, 1));
  float c = StartX;
  TChord previous = DiagonalChord(c);
  while ((c - cE) * DirX < 0) {
    const float step =
        ((c + kFlatStep * sx - LineC) * DirX < 0 || (c - cMax) * DirX > 0) ? kFlatStep * sx : sx * curveStep;
    const bool back = (c - cSil) * DirX >= 0;
    auto within = [&](float x) { return (c + step - x) * DirX > 0 && (c - x) * DirX < 0; };
    // k1 and k2 are the points where a chord end moves to another side. Reaching them exactly
    // takes precedence over the silhouette and the end.
    if (within(k1))
      c = k1;
    else if (within(k2))
      c = k2;
    else if (within(cSil))
      c = cSil;
    else if ((c + step - cE) * DirX > 0)
      c = cE;
    else
      c += step;
    const TChord next = DiagonalChord(c);
    if (DirX * DirY > 0) {
      Emit(back, previous.A, previous.B, next.A);
      Emit(back, next.A, previous.B, next.B);
    } else {
      Emit(back, previous.A, next.A, previous.B);
      Emit(back, next.A, next.B, previous.B);
    }
    previous = next;
  }
}

float TRoller3::Wrap(float pivot, float dir, float d, float& theta) const noexcept {
  // Arc length up to MaxAngle wraps onto the circle, and any remainder runs on along the tangent.
  // With Radius 40 and d = 20, theta is 0.5 and the point lands about 19.18 from the pivot.
  theta = std::min(d / Radius, MaxAngle);
  return pivot + dir * (Radius * std::sin(theta) + (d - theta * Radius) * std::cos(theta));
}

T3DPoint TRoller3::MapPoint(TFloatPoint point) const noexcept {
  // A zero direction leaves the point flat and in place.
  if (DirX == 0 && DirY == 0) return {point.X, point.Y, 0};
  return Straight() ? MapStraight(point.X, point.Y) : MapDiagonal(point.X, point.Y);
}

namespace {

// (q, z) turned about the base line by φ0 (the sheet still entering): q and
// base along the roll in units of dir (±1 straight, ±1/√2 diagonal), z
// scaled by k.
void TurnAboutBase(float base, float dir, float phi0, float k, float& q, float& z) noexcept {
  const double e = (static_cast<double>(base) - q) / dir, z1 = static_cast<double>(z) / k;
  // The point is taken in polar form about the base, with phi kept in [0, π), then turned by phi0.
  double phi = std::fabs(e) < kTiny ? std::numbers::pi / 2 : std::atan(z1 / e);
  if (phi < 0) phi += std::numbers::pi;
  const double r = std::sqrt(z1 * z1 + e * e);
  q = static_cast<float>(base + dir * r * std::cos(phi + phi0));
  z = static_cast<float>(-r * std::sin(phi + phi0) * k);
}

}  // namespace

T3DPoint TRoller3::MapStraight(float x, float y) const noexcept {
  const bool horizontal = DirY == 0;
  const float s = horizontal ? DirX : DirY;
  const float u = horizontal ? x : y;
  float pivot = Position, s0 = 0, base = 0;
  if (Use3D) {
    base = horizontal ? StartX : StartY;
    // s0 > 0 means Position is still before the start line. The wrap then pivots at the start
    // line, and the result is turned by s0/Radius.
    s0 = (base - Position) * s;
    if (s0 > 0) pivot = base;
  }
  const float d = (u - pivot) * s;
  // Points at or behind the pivot stay flat with z = 0.
  if (std::min(d / Radius, MaxAngle) <= 0) return {x, y, 0};
  float theta = 0;
  float q = Wrap(pivot, s, d, theta);
  float z = 0;
  if (Use3D) {
    // z is 0 at theta 0 and −DepthFactor·Radius at π/2.
    z = -DepthFactor * Radius * (1 - std::cos(theta));
    if (s0 > 0 && z != 0) TurnAboutBase(base, s, s0 / Radius, DepthFactor, q, z);
  }
  return horizontal ? T3DPoint{q, y, z} : T3DPoint{x, q, z};
}

TFloatPoint TRoller3::DiagonalPointOf(float c, float m) const noexcept {
  const float sx = Sign(DirX), sy = Sign(DirY);
  return {c - sx * m, EndY - sy * std::fabs(EndX - c) + sy * m};
}

T3DPoint TRoller3::MapDiagonal(float x, float y) const noexcept {
  const float sx = Sign(DirX);
  const float a = std::fabs(y - EndY), b = std::fabs(x - EndX);
  // c runs along the roll and m across it. For EndX 800, EndY 600, both directions positive and
  // the point (700,550): a = 50 and b = 100, so c = 725 and m = 25, and DiagonalPointOf(725, 25)
  // gives back (700,550).
  const float c = EndX - sx * (a + b) / 2, m = (b - a) / 2;
  float pivot = Position, s0 = 0, cb = 0;
  if (Use3D) {
    cb = StartX - (Height - Width) * sx * 0.5f;
    s0 = (cb - Position) / DirX;
    if (s0 > 0) pivot = cb;
  }
  const float d = (c - pivot) / DirX;
  if (std::min(d / Radius, MaxAngle) <= 0) return {x, y, 0};
  float theta = 0;
  float cMapped = Wrap(pivot, DirX, d, theta);
  float z = 0;
  if (Use3D) {
    z = -DepthFactor * Radius * (1 - std::cos(theta));
    if (s0 > 0 && z != 0) TurnAboutBase(cb, DirX, s0 / Radius, DepthFactor, cMapped, z);
  }
  const TFloatPoint p = DiagonalPointOf(cMapped, m);
  return {p.X, p.Y, z};
}

}  // namespace tamrel
