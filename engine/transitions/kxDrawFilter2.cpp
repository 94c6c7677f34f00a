/*
 * Draws the 3D and swept transitions: the overturn folds the picture about a centre line, the
 * two-slides effect carries both slides along an arc in depth, the clock and the broom sweep a
 * generator's triangles into the multi-tile, and the roll wraps the slide round a roller. Each
 * Draw reads Progress() for its pose and paints the controller's tiles. The clock, broom and roll
 * build their generator on the first Draw from Rect or the controller's bounds, keep it across
 * frames and drop it in Cleanup. A generator hands back triangles through PutTriangle, which only
 * draws while Draw holds the sink (Tile or Controller) set.
 */
#include "engine/transitions/kxDrawFilter2.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tamrel {

namespace {

constexpr uint32_t kTileBlack = 0xFF000000u;
constexpr long double kExtendedPi = std::numbers::pi_v<long double>;

// Every tile painted opaque black, untextured.
void PaintBlack(TEffController* controller) {
  // Paints whole tiles, not just OutRect, so every part the shrinking quad uncovers shows black.
  static constexpr std::array<uint32_t, 3> kBlack{kTileBlack, kTileBlack, kTileBlack};
  for (int32_t column = 0; column < controller->Columns(); ++column)
    for (int32_t row = 0; row < controller->Rows(); ++row) {
      TEffTile* tile = controller->GetTile(column, row);
      if (!tile) continue;
      const TRect r = tile->Rect();
      const TValuePoint a{AsFloat(r.Left), AsFloat(r.Top), 0}, b{AsFloat(r.Left), AsFloat(r.Bottom), 0};
      const TValuePoint c{AsFloat(r.Right), AsFloat(r.Top), 0}, d{AsFloat(r.Right), AsFloat(r.Bottom), 0};
      tile->BeginDraw(false, false);
      tile->DrawColourTriangle(std::array<TValuePoint, 3>{a, c, b}, kBlack);
      tile->DrawColourTriangle(std::array<TValuePoint, 3>{b, c, d}, kBlack);
      tile->EndDraw();
    }
}

// The corner's place in the area as fractions (divided in double).
TFloatPoint AreaFraction(TFloatPoint corner, const TRect& area) noexcept {
  // Worked value: x = 150 in an area 100 .. 300 gives 0.25; callers reach this only for a
  // non-empty area, as the divisors are its width and height.
  return {static_cast<float>((static_cast<double>(corner.X) - area.Left) / (area.Right - area.Left)),
          static_cast<float>((static_cast<double>(corner.Y) - area.Top) / (area.Bottom - area.Top))};
}

}  // namespace

// Quadratic ease in and out, equal to 0.5 at t = 0.5 from both sides: t = 0.25 gives 0.125, t =
// 0.75 gives 1 − 2 × 0.0625 = 0.875.
float EaseInOut(float t) noexcept {
  if (t < 0.5f) return 2 * t * t;
  const float rest = 1 - t;
  return 1 - 2 * rest * rest;
}

// --- TOverturnEffect ---

float TOverturnEffect::Angle() const noexcept {
  // A half turn over the transition: 0 at t = 0, π at t = 1; with Nonlinear, t = 0.25 gives π ×
  // 0.125.
  const double t = Progress();
  const long double turn = Nonlinear ? static_cast<long double>(EaseInOut(static_cast<float>(t))) : t;
  return static_cast<float>(kExtendedPi * turn);
}

// The factor f turns −1 from 90 degrees on, so the edge at o travels from Right to the centre and
// back again and the picture is never mirrored. Worked for Left 0, Right 200, angle π/3: g 100, h
// 100, l 50, o 150, z ≈ 86.6 × Volume. A spin puts the two edges at −z and z about the plane.
// Otherwise near and far keep both depths at 0 or above: the o edge stays at 0 and the other
// recedes by 2z. Past 90 degrees z is negative and the roles swap. A negative angle swaps them as
// well.
TFlipQuad TOverturnEffect::FlipQuadH(const TRect& area, bool spin, float angle) const noexcept {
  const long double f = std::fabs(angle) >= kExtendedPi / 2 ? -1.0L : 1.0L;
  const float left = AsFloat(area.Left), right = AsFloat(area.Right);
  const float top = AsFloat(area.Top), bottom = AsFloat(area.Bottom);
  const float g = (left + right) * 0.5f, h = (right - left) * 0.5f;
  const auto l = static_cast<float>(std::cos(static_cast<long double>(angle)) * h * f);
  const float o = g + l;
  const auto z = static_cast<float>(f * (h * std::sin(static_cast<long double>(angle)) * Volume));
  if (spin) return {T3DPoint{o, top, -z}, {o, bottom, -z}, {g - l, top, z}, {g - l, bottom, z}};
  const float near = std::fabs(z) - z, far = std::fabs(z) + z;
  return {T3DPoint{o, top, near}, {o, bottom, near}, {g - l, top, far}, {g - l, bottom, far}};
}

// The same fold about the horizontal centre line; here h is the centre y and l the half-height,
// and the quad's corners run (left, r), (left, h − m), (right, r), (right, h − m).
TFlipQuad TOverturnEffect::FlipQuadV(const TRect& area, bool spin, float angle) const noexcept {
  const long double f = std::fabs(angle) >= kExtendedPi / 2 ? -1.0L : 1.0L;
  const float left = AsFloat(area.Left), right = AsFloat(area.Right);
  const float top = AsFloat(area.Top), bottom = AsFloat(area.Bottom);
  const float h = (bottom + top) * 0.5f, l = (bottom - top) * 0.5f;
  const auto m = static_cast<float>(std::cos(static_cast<long double>(angle)) * l * f);
  const float r = h + m;
  const auto z = static_cast<float>(f * (l * std::sin(static_cast<long double>(angle)) * Volume));
  if (spin) return {T3DPoint{left, r, -z}, {left, h - m, z}, {right, r, -z}, {right, h - m, z}};
  const float near = std::fabs(z) - z, far = std::fabs(z) + z;
  return {T3DPoint{left, r, near}, {left, h - m, far}, {right, r, near}, {right, h - m, far}};
}

T3DPoint MapCellH(const TFlipQuad& q, TFloatPoint corner, const TRect& area) noexcept {
  const TFloatPoint f = AreaFraction(corner, area);
  return {q[2].X + (q[0].X - q[2].X) * f.X, q[0].Y + (q[1].Y - q[0].Y) * f.Y, q[2].Z + (q[0].Z - q[2].Z) * f.X};
}

// y and depth run from the q[1] edge (fraction 0, the top at angle 0) to the q[0] edge; x runs
// from Left to Right.
T3DPoint MapCellV(const TFlipQuad& q, TFloatPoint corner, const TRect& area) noexcept {
  const TFloatPoint f = AreaFraction(corner, area);
  return {q[0].X + (q[2].X - q[0].X) * f.X, q[1].Y + (q[0].Y - q[1].Y) * f.Y, q[1].Z + (q[0].Z - q[1].Z) * f.Y};
}

void TOverturnEffect::Draw(TEffController* controller) {
  if (!controller) return;
  const float theta = Angle();
  const TRect area = controller->GetArea();
  // The black is laid before the empty-area return, so an empty area still leaves the tiles black.
  PaintBlack(controller);
  if (IsRectEmpty(area)) return;
  // Modes 1, 2, 5, 6 turn about the vertical centre line, 3, 4, 7, 8 about
  // the horizontal one; odd modes turn the other way; 5 .. 8 spin.
  const bool horizontal = Mode == 1 || Mode == 2 || Mode == 5 || Mode == 6;
  const bool spin = Mode >= 5;
  const float signedTheta = (Mode % 2 != 0) ? -theta : theta;
  const TFlipQuad quad = horizontal ? FlipQuadH(area, spin, signedTheta) : FlipQuadV(area, spin, signedTheta);
  // A whole number 255 when flat (0 or π) falling to 100 edge-on (π/2), given to every vertex.
  const auto shade =
      static_cast<float>(std::nearbyint(std::fabs(std::cos(static_cast<long double>(theta))) * 155 + 100));
  auto map = [&](const TValuePoint& p) {
    return horizontal ? MapCellH(quad, {p.X, p.Y}, area) : MapCellV(quad, {p.X, p.Y}, area);
  };
  for (int32_t column = 0; column < controller->Columns(); ++column)
    for (int32_t row = 0; row < controller->Rows(); ++row) {
      TEffTile* tile = controller->GetTile(column, row);
      TRect c;
      // Vertices are clipped to OutRect but mapped by their fraction of the controller's area.
      if (!tile || !IntersectRect(c, tile->Rect(), OutRect)) continue;
      const TValuePoint a{AsFloat(c.Left), AsFloat(c.Top), shade}, b{AsFloat(c.Left), AsFloat(c.Bottom), shade};
      const TValuePoint cc{AsFloat(c.Right), AsFloat(c.Top), shade}, d{AsFloat(c.Right), AsFloat(c.Bottom), shade};
      tile->BeginDraw(true, true);
      // The clipped cell is split along its a–d diagonal into two triangles.
      tile->DrawTexTriangle3D(std::array<TValuePoint, 3>{cc, d, a}, std::array<T3DPoint, 3>{map(cc), map(d), map(a)});
      tile->DrawTexTriangle3D(std::array<TValuePoint, 3>{a, d, b}, std::array<T3DPoint, 3>{map(a), map(d), map(b)});
      tile->EndDraw();
    }
}

// --- TTwoSlidesEffect ---

TTwoSlidesEffect::TTwoSlidesEffect(int32_t direction, float depth, float distance, float angleDegrees) noexcept
    : Direction(direction),
      Depth(depth),
      Distance(distance),
      Angle(static_cast<float>(angleDegrees / 180.0L * kExtendedPi)) {
  // Lets the drawer widen the rendered slide by a pixel, as the slides move.
  Moves = true;
}

// The direction picks the axis and sign of the sideways motion; any other direction leaves only
// the depth term. lateral is sin(xπ) × Distance, 0 at both ends and largest at x = 0.5. Worked for
// direction 1, offset (800, 600), x = 0.5 and Distance 0.5: every point shifts 400 pixels right.
// depth uses |offset.Y| for every direction and grows with x, and tilt adds depth in proportion to
// a point's distance from the leading edge.
void TTwoSlidesEffect::Transform(std::span<T3DPoint> targets, std::span<const TValuePoint> points, TFloatPoint offset,
                                 float x) const noexcept {
  const float depth = std::fabs(offset.Y) * Depth;
  float ox = 0, oy = 0;
  switch (Direction) {
    case 1: ox = offset.X; break;
    case 2: ox = -offset.X; break;
    case 3: oy = offset.Y; break;
    case 4: oy = -offset.Y; break;
    default: break;
  }
  const auto lateral = static_cast<float>(std::sin(static_cast<long double>(x) * kExtendedPi) * Distance);
  const auto tilt = static_cast<float>(std::sin(static_cast<long double>(x) * Angle));
  for (std::size_t k = 0; k < points.size() && k < targets.size(); ++k) {
    const float sx = points[k].X, sy = points[k].Y;
    float z = x * depth;
    if (ox > 0) z += (ox - sx) * tilt;
    if (ox < 0) z += sx * tilt;
    if (oy > 0) z += (oy - sy) * tilt;
    if (oy < 0) z += sy * tilt;
    targets[k] = {sx + ox * lateral, sy + oy * lateral, z};
  }
}

void TTwoSlidesEffect::DrawSlide(TEffController* controller, TFloatPoint offset, float x) {
  const float outTop = AsFloat(OutRect.Top), outBottom = AsFloat(OutRect.Bottom);
  // Only horizontal motions get a reflection.
  const bool reflected = Direction == 1 || Direction == 2;
  for (int32_t column = 0; column < controller->Columns(); ++column)
    for (int32_t row = 0; row < controller->Rows(); ++row) {
      TEffTile* tile = controller->GetTile(column, row);
      TRect c;
      if (!tile || !IntersectRect(c, tile->Rect(), OutRect)) continue;
      std::array<TValuePoint, 4> source{TValuePoint{AsFloat(c.Left), AsFloat(c.Top), 255},
                                        {AsFloat(c.Left), AsFloat(c.Bottom), 255},
                                        {AsFloat(c.Right), AsFloat(c.Top), 255},
                                        {AsFloat(c.Right), AsFloat(c.Bottom), 255}};
      std::array<T3DPoint, 4> target{};
      auto emit = [&] {
        tile->DrawTexTriangle3D(std::array<TValuePoint, 3>{source[0], source[2], source[1]},
                                std::array<T3DPoint, 3>{target[0], target[2], target[1]});
        tile->DrawTexTriangle3D(std::array<TValuePoint, 3>{source[1], source[2], source[3]},
                                std::array<T3DPoint, 3>{target[1], target[2], target[3]});
      };
      Transform(target, source, offset, x);
      tile->BeginDraw(true, true);
      emit();
      if (reflected) {
        // The lower two thirds mirrored about the bottom edge, fading from
        // 128 at the mirror line upwards.
        const float mirrorTop = outTop + (outBottom - outTop) * 0.33f;
        for (TValuePoint& p : source) p.Y = std::max(p.Y, mirrorTop);
        Transform(target, source, offset, x);
        for (std::size_t k = 0; k < 4; ++k) {
          target[k].Y = 2 * outBottom - target[k].Y;
          // Kept within a byte: the ramp leaves 0 .. 255 when OutTop is
          // negative, and the tile would wrap it.
          const float ramp = outBottom > 0 ? 192 * source[k].Y / outBottom - 64 : 0.0f;
          source[k].V = std::clamp(ramp, 0.0f, 255.0f);
        }
        emit();
      }
      tile->EndDraw();
    }
}

void TTwoSlidesEffect::Draw(TEffController* controller) {
  if (!controller) return;
  ++DrawCount;
  // DrawCount's parity tells the two calls of a frame apart, so every frame needs exactly two
  // Draws, and black is painted only before the first.
  const bool firstOfFrame = DrawCount % 2 != 0;
  const TRect area = controller->GetArea();
  const float t = static_cast<float>(Progress());
  const float e = EaseInOut(t);
  if (firstOfFrame) PaintBlack(controller);
  // The drawer gives the slide behind first: the previous slide always moves
  // with the positive offset and e, the current one with the negative
  // offset and 1 − e.
  const float width = AsFloat(area.Right - area.Left), height = AsFloat(area.Bottom - area.Top);
  // Which motion each call gets swaps at t = 0.5. At t = 0.3 (e = 0.18) the first call moves with
  // (−width, −height) at 1 − e = 0.82, the second with (width, height) at 0.18.
  if ((t >= 0.5f) != firstOfFrame)
    DrawSlide(controller, {-width, -height}, 1 - e);
  else
    DrawSlide(controller, {width, height}, e);
}

// --- TClockEffect ---

void TClockEffect::Cleanup() {
  // Dropping the arrow makes the next Draw build a new one from the current Rect.
  Arrow = nullptr;
  TDrawFilter::Cleanup();
}

namespace {

// Runs one batch of the multi-tile around emit, which must not leave it open:
// a generator's failure is dropped and whatever it emitted is still drawn.
template <class TEmit>
void DrawThroughMultiTile(TEffController* controller, TMultiTile*& tile, TEmit&& emit) {
  // Tile is only set for the duration of emit, so a PutTriangle outside a Draw finds it nil and
  // does nothing.
  tile = controller->GetMultiTile();
  tile->BeginDraw(true, false);
  try {
    emit();
  } catch (...) {
  }
  tile->EndDraw();
  tile = nullptr;
}

}  // namespace

void TClockEffect::Draw(TEffController* controller) {
  if (!controller) return;
  if (!Arrow) {
    // The pivot is the reference point within Rect, cut to whole pixels.
    const auto cx = static_cast<float>(std::trunc(AsFloat(Rect.Left) + AsFloat(Rect.Right - Rect.Left) * CenterX));
    const auto cy = static_cast<float>(std::trunc(AsFloat(Rect.Top) + AsFloat(Rect.Bottom - Rect.Top) * CenterY));
    Arrow = MakeRef<TArrow>(AsFloat(Rect.Top), AsFloat(Rect.Bottom - Rect.Top), AsFloat(Rect.Left),
                            AsFloat(Rect.Right - Rect.Left), cx, cy, Smooth);
    Arrow->OnTriangle = TValueTriangleEvent::Bind<&TClockEffect::PutTriangle>(this);
  }
  // A full turn over the transition: Position 1 of Duration 4 gives π/2.
  const auto angle = static_cast<float>(static_cast<long double>(Position) * 2 * kExtendedPi * InvDuration);
  DrawThroughMultiTile(controller, Tile, [&] { Arrow->SetAngle(angle); });
}

void TClockEffect::PutTriangle(const TValuePoint& v1, const TValuePoint& v2, const TValuePoint& v3) {
  if (!Tile) return;
  // Mirrored about the vertical centre line, which also flips the winding
  // back: the order stays V1, V2, V3.
  const float mirror = AsFloat(Rect.Left + Rect.Right);
  auto place = [&](const TValuePoint& v) {
    // Each vertex's value is inverted (255 − V) before mapping onto OutRect about the pivot.
    const TValuePoint p{Mirrored ? mirror - v.X : v.X, v.Y, 255 - v.V};
    return MapAboutReference(Rect, OutRect, CenterX, CenterY, p);
  };
  const std::array<TValuePoint, 3> triangle =
      Mirrored ? std::array{place(v1), place(v2), place(v3)} : std::array{place(v1), place(v3), place(v2)};
  Tile->AddTriangle(triangle);
}

// --- TBroomEffect ---

TBroomEffect::TBroomEffect(int32_t kind, float margin) noexcept : Margin(margin), BroomKind(kind > 8 ? kind - 8 : kind) {
  Reverse = kind > 8;
}

void TBroomEffect::Cleanup() {
  Broom = nullptr;
  TDrawFilter::Cleanup();
}

TRef<TBroom> TBroomEffect::MakeBroom() const {
  const float top = AsFloat(Rect.Top), height = AsFloat(Rect.Bottom - Rect.Top);
  const float left = AsFloat(Rect.Left), width = AsFloat(Rect.Right - Rect.Left);
  switch (BroomKind) {
    case 1: return MakeRef<TBroomUp>(top, height, left, width, Margin, Smooth);
    case 2: return MakeRef<TBroomRight>(top, height, left, width, Margin, Smooth);
    case 3: return MakeRef<TBroomDown>(top, height, left, width, Margin, Smooth);
    case 4: return MakeRef<TBroomLeft>(top, height, left, width, Margin, Smooth);
    case 5: return MakeRef<TBroomUpRight>(top, height, left, width, Margin, Smooth);
    case 6: return MakeRef<TBroomDownRight>(top, height, left, width, Margin, Smooth);
    case 7: return MakeRef<TBroomDownLeft>(top, height, left, width, Margin, Smooth);
    case 8: return MakeRef<TBroomUpLeft>(top, height, left, width, Margin, Smooth);
    // Kinds outside 1 .. 8 give no broom, and Draw then paints nothing, trying again on each call.
    default: return nullptr;
  }
}

void TBroomEffect::Draw(TEffController* controller) {
  if (!controller) return;
  if (!Broom) {
    Broom = MakeBroom();
    if (!Broom) return;
    Broom->OnTriangle = TValueTriangleEvent::Bind<&TBroomEffect::PutTriangle>(this);
    float start = 0, end = 0;
    Broom->GetRange(start, end);
    StartAngle = start;
    AngleSpan = end - start;
  }
  double t = Progress();
  if (Reverse) t = 1 - t;
  // Swept linearly across the broom's own range: for 0 .. π/2 at t = 0.25 this is π/8, reversed
  // 3π/8.
  const auto angle = static_cast<float>(AngleSpan * t + StartAngle);
  DrawThroughMultiTile(controller, Tile, [&] { Broom->SetAngle(angle); });
}

void TBroomEffect::PutTriangle(const TValuePoint& v1, const TValuePoint& v2, const TValuePoint& v3) {
  if (!Broom || !Tile) return;
  const float refX = Broom->PivotXRatio(), refY = Broom->PivotYRatio();
  auto place = [&](const TValuePoint& v) {
    return MapAboutReference(Rect, OutRect, refX, refY, {v.X, v.Y, 255 - v.V});
  };
  // Mapped about the broom's pivot, values inverted, with v2 and v3 swapped to turn the winding.
  Tile->AddTriangle(std::array{place(v1), place(v3), place(v2)});
}

// --- TRollEffect2 ---

uint32_t ShadedColour(uint32_t colour, float shade) noexcept {
  // The roller's shades stay within 0 .. 255; the clamp keeps a stray one
  // from spilling into the next channel.
  const auto s = static_cast<uint32_t>(std::clamp(std::nearbyint(shade), 0.0f, 256.0f));
  // Each colour channel is scaled by s / 256 and alpha forced opaque: channel 200 at shade 128
  // gives 100, and s = 256 leaves 255 unchanged.
  auto channel = [&](int32_t shift) { return (((colour >> shift) & 0xFFu) * s >> 8) << shift; };
  return 0xFF000000u | channel(16) | channel(8) | channel(0);
}

void TRollEffect2::Cleanup() {
  Roller = nullptr;
  BackSeparator = nullptr;
  SheetSeparator = nullptr;
  TDrawFilter::Cleanup();
}

int32_t TRollEffect2::RollerDirection() const noexcept {
  // A reversed roll uses the opposite direction of its unreversed twin.
  static constexpr int32_t kAxis[8] = {1, 4, 2, 3, 2, 3, 1, 4};
  static constexpr int32_t kDiagonal[8] = {5, 7, 8, 6, 8, 6, 5, 7};
  // Directions outside 1 .. 8, and roll types other than 14 and 15, give roller direction 0; roll
  // type 14 with direction 2 gives 4.
  if (Direction < 1 || Direction > 8) return 0;
  if (RollType == 14) return kAxis[Direction - 1];
  if (RollType == 15) return kDiagonal[Direction - 1];
  return 0;
}

namespace {

// The boundaries of the grid's non-empty spans within lo .. hi, each with
// its index in the grid.
void ClippedSpans(int32_t count, int32_t lo, int32_t hi, auto spanOf, std::vector<float>& bounds,
                  std::vector<int32_t>& map) {
  // bounds ends up one entry longer than map, and a span clipped away leaves its index out of map.
  // Spans 0 .. 100 and 100 .. 200 clipped to 50 .. 150 give bounds 50, 100, 150 and map 0, 1.
  bounds.clear();
  map.clear();
  for (int32_t i = 0; i < count; ++i) {
    auto [first, last] = spanOf(i);
    first = std::max(first, lo);
    last = std::min(last, hi);
    if (last <= first) continue;
    if (bounds.empty()) bounds.push_back(AsFloat(first));
    // Each kept span's start replaces the previous end, so a gap between spans is closed: 0 .. 100
    // then 120 .. 200 give bounds 0, 120, 200.
    bounds.back() = AsFloat(first);
    bounds.push_back(AsFloat(last));
    map.push_back(i);
  }
}

}  // namespace

void TRollEffect2::PrepareSeparators(TEffController* controller) {
  const TRect b = controller->GetBounds();
  std::vector<float> xs, ys;
  ClippedSpans(
      controller->Columns(), b.Left, b.Right,
      [controller](int32_t c) {
        const TRect r = controller->GetTile(c, 0)->Rect();
        return std::pair{r.Left, r.Right};
      },
      xs, ColumnMap);
  ClippedSpans(
      controller->Rows(), b.Top, b.Bottom,
      [controller](int32_t r) {
        const TRect rect = controller->GetTile(0, r)->Rect();
        return std::pair{rect.Top, rect.Bottom};
      },
      ys, RowMap);
  const auto columns = static_cast<int32_t>(ColumnMap.size()), rows = static_cast<int32_t>(RowMap.size());
  // Both separators share one clipped grid, so a cell index means the same tile in each.
  BackSeparator = MakeRef<T2DSeparator>(xs, columns, ys, rows);
  SheetSeparator = MakeRef<T2DSeparator>(xs, columns, ys, rows);
}

void TRollEffect2::EnsureRoller(const TRect& bounds) {
  Roller = MakeRef<TRoller3>(RollerDirection(), UseVolume, AsFloat(bounds.Left), AsFloat(bounds.Top),
                             AsFloat(bounds.Right), AsFloat(bounds.Bottom), Volume);
  // Directions 5 .. 8 run reversed.
  Reverse = Direction > 4;
  Roller->OnTriangle = TRollTriangleEvent::Bind<&TRollEffect2::PutTriangle>(this);
  Roller->MaxAngle = static_cast<float>(Pipe ? 2 * kExtendedPi : kExtendedPi);
  // Radius is raised to at least 2 and kept, and it sets the curve step: 100 or more gives 8, 50
  // gives 5, 20 or less gives 3.
  Radius = std::max(Radius, 2);
  Roller->SetRadius(AsFloat(Radius));
  Roller->LightMax = 255;
  Roller->LightMin = 50;
  Roller->CurveStep = Radius >= 100 ? 8 : std::max(Radius / 10, 3);
  Roller->GetRange(StartPos, EndPos);
  // Swapped so that a reversed roll travels its range from end to start.
  if (Reverse) std::swap(StartPos, EndPos);
}

void TRollEffect2::Draw(TEffController* controller) {
  if (!controller || controller->Columns() <= 0 || controller->Rows() <= 0) return;
  if (!BackSeparator) PrepareSeparators(controller);
  if (!Roller) EnsureRoller(controller->GetBounds());
  Controller = controller;
  // The separators are reset on every frame and the roller is then moved; the sheet's cells are
  // drawn before the back's. Controller is only set during this Draw, for the cell callbacks.
  BackSeparator->ResetAll();
  SheetSeparator->ResetAll();
  // Start 0, End 1000 at t = 0.4 gives 400.
  Roller->SetPosition(static_cast<float>((EndPos - StartPos) * Progress() + StartPos));
  Roller->ForEachCell([this](int32_t i, int32_t j) { DrawSheetCell(i, j); }, SheetSeparator->Columns(),
                      SheetSeparator->RowCount());
  Roller->ForEachCell([this](int32_t i, int32_t j) { DrawBackCell(i, j); }, BackSeparator->Columns(),
                      BackSeparator->RowCount());
  Controller = nullptr;
}

void TRollEffect2::PutTriangle(bool back, const TRollVertex& v1, const TRollVertex& v2, const TRollVertex& v3) {
  // Back triangles have their winding turned (v2 and v3 swapped); sheet triangles keep theirs.
  if (back)
    BackSeparator->AddTriangle(std::array{v1, v3, v2});
  else
    SheetSeparator->AddTriangle(std::array{v1, v2, v3});
}

void TRollEffect2::DrawSheetCell(int32_t i, int32_t j) {
  // A separator cell's indices are turned back into tile indices through the maps: with ColumnMap
  // {1, 2}, cell column 0 is tile column 1.
  TEffTile* tile = Controller->GetTile(ColumnMap[static_cast<std::size_t>(i)], RowMap[static_cast<std::size_t>(j)]);
  if (!tile) return;
  tile->BeginDraw(true, true);
  FanPolygons(SheetSeparator->GetCell(i, j),
              [&](std::span<const TValuePoint, 3> triangle) { DrawMappedTriangle(tile, triangle); });
  tile->EndDraw();
}

void TRollEffect2::DrawBackCell(int32_t i, int32_t j) {
  TEffTile* tile = Controller->GetTile(ColumnMap[static_cast<std::size_t>(i)], RowMap[static_cast<std::size_t>(j)]);
  if (!tile) return;
  // With UseColour the back is drawn untextured in Colour, shaded per vertex.
  tile->BeginDraw(!UseColour, !UseColour);
  FanPolygons(BackSeparator->GetCell(i, j), [&](std::span<const TValuePoint, 3> triangle) {
    if (UseColour)
      DrawColouredTriangle(tile, triangle);
    else
      DrawMappedTriangle(tile, triangle);
  });
  tile->EndDraw();
}

void TRollEffect2::DrawMappedTriangle(TEffTile* tile, std::span<const TValuePoint, 3> triangle) const {
  const std::array<T3DPoint, 3> targets{Roller->MapPoint({triangle[0].X, triangle[0].Y}),
                                        Roller->MapPoint({triangle[1].X, triangle[1].Y}),
                                        Roller->MapPoint({triangle[2].X, triangle[2].Y})};
  // The vertex's own position is its texture coordinate; the roller gives where it lands in 3D.
  tile->DrawTexTriangle3D(triangle, targets);
}

void TRollEffect2::DrawColouredTriangle(TEffTile* tile, std::span<const TValuePoint, 3> triangle) const {
  std::array<T3DPoint, 3> targets{};
  std::array<uint32_t, 3> colours{};
  for (std::size_t k = 0; k < 3; ++k) {
    targets[k] = Roller->MapPoint({triangle[k].X, triangle[k].Y});
    // The vertex's value is its shade of Colour.
    colours[k] = ShadedColour(Colour, triangle[k].V);
  }
  tile->DrawColourTriangle3D(targets, colours);
}

}  // namespace tamrel
