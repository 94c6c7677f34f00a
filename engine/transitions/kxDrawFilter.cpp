/*
 * Builds and draws the slide transitions: each filter keeps its rectangle and a play position
 * clamped to its duration, and is drawn as alpha-carrying triangles into the controller's
 * multi-tile or as shifted texture triangles per tile. CreateFilterForEffect reads an effect's
 * kind, switches and parameters to pick and configure one concrete filter, and
 * CreateTransitionFilter sizes it and calls Init. The TCommonFilter wipes (circle, rhomb, square,
 * lines, diagonal lines) share one path: Draw turns progress into a front position, DrawBands
 * splits the soft edge behind it into bands using the shared edge tables, each subclass's DrawBand
 * builds its shape, and EmitTriangle maps the vertices into OutRect. The sink is set only while
 * Draw runs, so triangles emitted at any other time are dropped.
 */
#include "engine/transitions/kxDrawFilter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "core/base/BuildOnce.h"
#include "core/calc/kxRandom.h"
#include "formats/objtext/kxIni.h"
#include "engine/transitions/kxDrawFilter2.h"
#include "slides/objects/kxZylTypes2.h"

namespace tamrel {

namespace {

// Durations this close to zero have no reciprocal worth the name.
constexpr double kSmallestDuration = 2.9411764705882355e-39;

}  // namespace

// --- TDrawFilter ---

void TDrawFilter::Init(TPoint topLeft, TPoint bottomRight, float duration, float smooth) {
  // OutRect starts equal to Rect, so MapAboutReference leaves points where they are until OutRect
  // is changed.
  Rect = {topLeft.X, topLeft.Y, bottomRight.X, bottomRight.Y};
  OutRect = Rect;
  Smooth = smooth;
  Duration = duration;
  // A duration within kSmallestDuration of zero gets a reciprocal of 0 instead of a huge or
  // infinite value.
  InvDuration = std::fabs(static_cast<double>(duration)) <= kSmallestDuration ? 0.0 : 1.0 / duration;
  // Init always restarts the filter at position 0.
  Position = 0;
}

void TDrawFilter::SetPosition(double position) {
  // NaN fails every comparison, so without the isnan test it would reach the else branch and be
  // stored as the position.
  if (std::isnan(position) || position < 0)
    Position = 0;
  else if (position > Duration)
    Position = Duration;
  else
    Position = static_cast<float>(position);
}

TDrawFilter* DrawFilterOf(const TZylFilter* carrier) noexcept {
  // Gives null both for a null carrier and for a carrier whose DrawFilter is not a TDrawFilter.
  return carrier ? dynamic_cast<TDrawFilter*>(carrier->DrawFilter.Get()) : nullptr;
}

TValuePoint MapAboutReference(const TRect& rect, const TRect& outRect, float refX, float refY,
                              const TValuePoint& point) noexcept {
  // A degenerate rect returns the point unchanged rather than divide by a zero width or height.
  const float width = AsFloat(rect.Right - rect.Left), height = AsFloat(rect.Bottom - rect.Top);
  if (width == 0 || height == 0) return point;
  const float outWidth = AsFloat(outRect.Right - outRect.Left), outHeight = AsFloat(outRect.Bottom - outRect.Top);
  // The reference point (refX, refY as fractions) stays fixed and offsets from it scale by the
  // size ratio: rect 0..100, outRect 0..200, ref 0.5 sends x 75 to 200 × 25 / 100 + 100 = 150. V
  // passes through untouched.
  const float centerX = AsFloat(rect.Left) + width * refX, centerY = AsFloat(rect.Top) + height * refY;
  return {outWidth * (point.X - centerX) / width + (AsFloat(outRect.Left) + outWidth * refX),
          outHeight * (point.Y - centerY) / height + (AsFloat(outRect.Top) + outHeight * refY), point.V};
}

// --- The factory ---

TCustomTransitionHook CustomTransitionHook;

namespace {

// Parameter arrays may be shorter than a kind reads: missing entries are 0
// or off.
bool SwitchOf(const TZylEffect& effect, std::size_t i) noexcept {
  // An index past the array counts as an unset switch.
  return i < effect.Switches.size() && effect.Switches[i];
}
int32_t IntOf(const TZylEffect& effect, std::size_t i) noexcept {
  return i < effect.IntParams.size() ? effect.IntParams[i] : 0;
}
float FloatOf(const TZylEffect& effect, std::size_t i) noexcept {
  return i < effect.FloatParams.size() ? effect.FloatParams[i] : 0.0f;
}

// Push, slide, flip and swap: switches 0 .. 3 give right, bottom, left, top;
// 0 when none is set.
int32_t MoveDirection(const TZylEffect& effect) noexcept {
  static constexpr int32_t kDirections[] = {kFromRight, kFromBottom, kFromLeft, kFromTop};
  // The first set switch wins, in the order right, bottom, left, top.
  for (std::size_t i = 0; i < 4; ++i)
    if (SwitchOf(effect, i)) return kDirections[i];
  return 0;
}

TRef<TDrawFilter> MakeMosaic(const TZylEffect& effect) {
  // Integer parameters 0, 1 and 3 go to the constructor; parameter 2 is read separately as the
  // appearance.
  auto filter = MakeRef<TRandomFilter>(IntOf(effect, 0), IntOf(effect, 1), IntOf(effect, 3));
  const int32_t appearance = IntOf(effect, 2);
  // Values of 100 and more become 1000; Init then spreads cell start times over trunc(Appearance ×
  // 100) steps, so 5 gives 500 and 1000 gives 100000.
  filter->Appearance = appearance < 100 ? static_cast<float>(appearance) : 1000.0f;
  return filter;
}

// The first of switches 0 .. 7 that is set; -1 when none is.
int32_t FirstSwitchOf8(const TZylEffect& effect) noexcept {
  for (int32_t i = 0; i < 8; ++i)
    if (SwitchOf(effect, static_cast<std::size_t>(i))) return i;
  return -1;
}

TRef<TDrawFilter> MakeShape(const TZylEffect& effect) {
  // The centre parameters are percentages: 50 becomes 0.5.
  const auto centerX = static_cast<float>(IntOf(effect, 0) * 0.01), centerY = static_cast<float>(IntOf(effect, 1) * 0.01);
  const bool reverse = SwitchOf(effect, 0);
  TRef<kxDrawFilter::TCommonFilter> shape;
  // The first of switches 2, 3, 4 picks circle, rhomb or square; with none of them set there is no
  // filter.
  if (SwitchOf(effect, 2))
    shape = MakeRef<TCircleFilter>(reverse, centerX, centerY);
  else if (SwitchOf(effect, 3))
    shape = MakeRef<TRhombFilter>(centerX, centerY);
  else if (SwitchOf(effect, 4))
    shape = MakeRef<TSquareFilter>(centerX, centerY);
  else
    return nullptr;
  // Reverse is set on whichever shape was built, including the circle that also got it through its
  // constructor.
  shape->Reverse = reverse;
  return shape;
}

// Builds a lines filter around the given centre fractions and sets its Reverse flag.
template <class TLines>
TRef<TDrawFilter> MakeLines(float centerX, float centerY, bool reverse = false) {
  auto lines = MakeRef<TLines>(centerX, centerY);
  lines->Reverse = reverse;
  return lines;
}

TRef<TDrawFilter> MakeGates(const TZylEffect& effect) {
  // Switches 0 and 4 both give the horizontal-lines type and switches 1 and 5 the vertical one,
  // from the centre; 0 and 1 are reversed, 4 and 5 are not. The rest pick diagonal gate variants.
  switch (FirstSwitchOf8(effect)) {
    case 0: return MakeLines<THLines>(0.5f, 0.5f, true);
    case 1: return MakeLines<TVLines>(0.5f, 0.5f, true);
    case 2: return MakeRef<TDiagLines>(kDiagGates, 1);
    case 3: return MakeRef<TDiagLines>(kDiagGates, 3);
    case 4: return MakeLines<THLines>(0.5f, 0.5f);
    case 5: return MakeLines<TVLines>(0.5f, 0.5f);
    case 6: return MakeRef<TDiagLines>(kDiagGates, 2);
    case 7: return MakeRef<TDiagLines>(kDiagGates, 4);
    default: return nullptr;
  }
}

TRef<TDrawFilter> MakePage(const TZylEffect& effect) {
  // Page wipes put the centre on an edge or corner (0 or 1), so THLines at X 0 or 1 gets an extent
  // of the full width and its band crosses the whole rect from that edge.
  switch (FirstSwitchOf8(effect)) {
    case 0: return MakeRef<TDiagLines>(kDiagPage, 2);
    case 1: return MakeLines<TVLines>(0, 1);
    case 2: return MakeRef<TDiagLines>(kDiagPage, 3);
    case 3: return MakeLines<THLines>(1, 0);
    case 4: return MakeLines<THLines>(0, 0);
    case 5: return MakeRef<TDiagLines>(kDiagPage, 4);
    case 6: return MakeLines<TVLines>(0, 0);
    case 7: return MakeRef<TDiagLines>(kDiagPage, 1);
    default: return nullptr;
  }
}

// The centre cell of the 3 × 3 grid (switch 6) is the clock; a side or
// corner cell is the broom whose pivot lies beyond it, switch 1 running it
// backwards.
TRef<TDrawFilter> MakeHourHand(const TZylEffect& effect, TPoint size) {
  // Switch 6 gives the clock centred in the rect, with switch 1 passed to it.
  if (SwitchOf(effect, 6)) return MakeRef<TClockEffect>(SwitchOf(effect, 1), 0.5f, 0.5f);
  // Pairs of switch index and broom kind; switch 1 adds 8 to the kind.
  static constexpr std::pair<std::size_t, int32_t> kCells[] = {{2, 8}, {3, 1}, {4, 5}, {5, 4},
                                                               {7, 2}, {8, 7}, {9, 3}, {10, 6}};
  for (auto [cell, kind] : kCells)
    if (SwitchOf(effect, cell)) {
      // The margin is half of width plus height times float parameter 0: 800 × 600 with 0.1 gives
      // 70.
      const float margin = AsFloat(size.X + size.Y) * 0.5f * FloatOf(effect, 0);
      return MakeRef<TBroomEffect>(SwitchOf(effect, 1) ? kind + 8 : kind, margin);
    }
  return nullptr;
}

// Switches 2 .. 9 are the eight outer cells of the 3 × 3 grid; the corners
// roll diagonally. Switch 1 reverses the roll.
TRef<TDrawFilter> MakeRoll(const TZylEffect& effect, TPoint size) {
  // Indexed by cell − 2, so switches 2 .. 9 map to direction codes 1 .. 4; with no cell set the
  // direction stays 1.
  static constexpr int32_t kDirections[] = {3, 4, 4, 3, 1, 2, 2, 1};
  const bool diagonal = SwitchOf(effect, 2) || SwitchOf(effect, 4) || SwitchOf(effect, 7) || SwitchOf(effect, 9);
  int32_t direction = 1;
  for (std::size_t cell = 2; cell <= 9; ++cell)
    if (SwitchOf(effect, cell)) {
      direction = kDirections[cell - 2];
      break;
    }
  // Switch 1 moves the code into the 5 .. 8 range.
  if (SwitchOf(effect, 1)) direction += 4;
  // Kind 15 is used for the corner cells, 14 otherwise.
  auto roll = MakeRef<TRollEffect2>(diagonal ? 15 : 14, direction);
  roll->Pipe = IntOf(effect, 0) == 1;
  // The radius is the width times float parameter 0, truncated: width 800 and 0.05 give 40.
  roll->Radius = static_cast<int32_t>(std::trunc(AsFloat(size.X) * FloatOf(effect, 0)));
  roll->UseColour = SwitchOf(effect, 10);
  // Only the low 24 bits of integer parameter 1 are kept as the colour.
  roll->Colour = static_cast<uint32_t>(IntOf(effect, 1)) & 0xFFFFFFu;
  roll->UseVolume = SwitchOf(effect, 11);
  roll->Volume = FloatOf(effect, 1);
  return roll;
}

}  // namespace

// Unknown kinds, and custom effects without a hook, fall back to a dissolve; move-based kinds give
// null when no direction switch is set.
TRef<TDrawFilter> CreateFilterForEffect(TPoint size, const TZylEffect* effect, TRefObject* target) {
  if (!effect) return nullptr;
  const TZylEffect& e = *effect;
  switch (e.Kind) {
    case kEffectDissolve:
      return MakeRef<TAlphaFilter>();
    case kEffectHourHand:
      return MakeHourHand(e, size);
    case kEffectCurling:
      return MakeRoll(e, size);
    case kEffectShapes:
      return MakeShape(e);
    case kEffectGates:
      return MakeGates(e);
    case kEffectPage:
      return MakePage(e);
    case kEffectMosaic:
      return MakeMosaic(e);
    case kEffectPush:
      if (int32_t direction = MoveDirection(e)) return MakeRef<TPushFilter>(direction);
      return nullptr;
    case kEffectSlide:
      if (int32_t direction = MoveDirection(e)) return MakeRef<TSlideFilter>(direction);
      return nullptr;
    case kEffectFlip:
      if (int32_t direction = MoveDirection(e))
        return MakeRef<TOverturnEffect>(direction, SwitchOf(e, 4), SwitchOf(e, 5), FloatOf(e, 0));
      return nullptr;
    case kEffectSwap:
      if (int32_t direction = MoveDirection(e))
        return MakeRef<TTwoSlidesEffect>(direction, FloatOf(e, 0), FloatOf(e, 1), FloatOf(e, 2));
      return nullptr;
    case kEffectCustom:
      // The hook receives the target and the effect's resource and its result is returned as is,
      // null included.
      if (CustomTransitionHook) return CustomTransitionHook(target, e.Resource.Get());
      return MakeRef<TAlphaFilter>();
    default:
      return MakeRef<TAlphaFilter>();
  }
}

TRef<TDrawFilter> CreateTransitionFilter(TPoint topLeft, TPoint bottomRight, const TZylEffect* effect,
                                         TRefObject* target, double duration, double smoothness) {
  if (!effect) return nullptr;
  // The size passed to the factory is the rect's width and height taken from its two corners.
  TRef<TDrawFilter> filter =
      CreateFilterForEffect({bottomRight.X - topLeft.X, bottomRight.Y - topLeft.Y}, effect, target);
  if (filter)
    filter->Init(topLeft, bottomRight, static_cast<float>(duration),
                 static_cast<float>((bottomRight.X - topLeft.X) * smoothness));
  return filter;
}

// --- TCommonFilter ---

namespace kxDrawFilter {

namespace {

// Guards the one-time fill of gEdgeTables.
TBuildOnce gEdgeTablesOnce;
TEdgeTables gEdgeTables;

}  // namespace

// Maps 0 .. 255 onto 0 .. 255 with a quadratic ease in each half: 64 gives 64² / 128 = 32 and 191
// gives 255 − 32 = 223.
float EdgeCurve(float v) noexcept {
  if (v < 127.5f) {
    const float square = v * v;
    return static_cast<float>(square * 0.0078125);
  }
  const float rest = 255.0f - v;
  const float square = rest * rest;
  return static_cast<float>(255.0 - square * 0.0078125);
}

const TEdgeTables& EdgeTables() {
  gEdgeTablesOnce.Ensure([] {
    // 15 evenly spaced positions from 0 to 255 in steps of 255 / 14, each with its curve value.
    const float step = 255.0f / 14.0f;
    for (std::size_t i = 0; i < 15; ++i) {
      gEdgeTables.Position[i] = static_cast<float>(i) * step;
      gEdgeTables.Alpha[i] = EdgeCurve(gEdgeTables.Position[i]);
    }
  });
  return gEdgeTables;
}

void TCommonFilter::Init(TPoint topLeft, TPoint bottomRight, float duration, float smooth) {
  TDrawFilter::Init(topLeft, bottomRight, duration, smooth);
  // Center must be set before CalcExtent, since every extent here except the diagonal lines' is
  // measured from it.
  Center = {AsFloat(Rect.Left) + AsFloat(Rect.Right - Rect.Left) * CenterX,
            AsFloat(Rect.Top) + AsFloat(Rect.Bottom - Rect.Top) * CenterY};
  CalcExtent();
}

void TCommonFilter::CalcExtent() {
  // The extent is the farthest corner's distance plus Smooth, so at full progress the whole soft
  // edge has passed every corner.
  float farthest = 0;
  for (TPoint corner : {TPoint{Rect.Left, Rect.Top}, TPoint{Rect.Right, Rect.Top}, TPoint{Rect.Left, Rect.Bottom},
                        TPoint{Rect.Right, Rect.Bottom}}) {
    const float dx = AsFloat(corner.X) - Center.X, dy = AsFloat(corner.Y) - Center.Y;
    farthest = std::max(farthest, std::sqrt(dx * dx + dy * dy));
  }
  Extent = Smooth + farthest;
}

void TCommonFilter::Draw(TEffController* controller) {
  if (!controller) return;
  TMultiTile* multi = controller->GetMultiTile();
  // fSink is non-null only during Draw; EmitTriangle drops triangles when it is null.
  fSink = multi;
  float x = static_cast<float>(Extent * Progress());
  // With Reverse the front runs from Extent back to 0.
  if (Reverse) x = Extent - x;
  multi->BeginDraw(true, false);
  // The soft edge spans the Smooth pixels behind the front.
  DrawBands(x - Smooth, x);
  multi->EndDraw();
  fSink = nullptr;
}

void TCommonFilter::DrawBands(float a, float b) {
  // A front at or behind 0 has nothing visible yet.
  if (b <= 0) return;
  // Everything from 0 to the edge's start is solid, drawn as band −1 with full alpha on both
  // sides.
  if (a > 0) DrawBand(-1, 0, a, 255, 255);
  const TEdgeTables& tables = EdgeTables();
  float cur = a, c = 0;
  // When the edge starts behind 0, drawing starts at 0 with the curve value at 0's place in the
  // edge: a −20, b 80 gives 51 and EdgeCurve about 20.3.
  if (a < 0) {
    c = EdgeCurve(static_cast<float>(-static_cast<double>(a) * 255.0 / (static_cast<double>(b) - a)));
    cur = 0;
  }
  int32_t band = 0;
  for (std::size_t i = 1; i <= 14; ++i) {
    // The i-th table position placed proportionally between a and b.
    const float e = static_cast<float>(a + (static_cast<double>(b) - a) * tables.Position[i] / 255.0);
    const float f = tables.Alpha[i];
    // Skips band ends at or before 0 and any band starting at or past Extent, and merges slices up
    // to 2 pixels wide into the next one; the last slice always closes at b.
    if (e > 0 && cur < Extent && (i == 14 || e - cur > 2)) {
      // Band indices count only emitted bands, so their parity alternates even after merging;
      // alpha is 255 minus the curve, falling from inner to outer.
      DrawBand(band++, cur, e, 255 - c, 255 - f);
      cur = e;
      c = f;
    }
  }
}

void TCommonFilter::EmitTriangle(std::span<const TValuePoint, 3> points) {
  // Drops the triangle when no draw is running or Rect has no width or height.
  if (!fSink || Rect.Right == Rect.Left || Rect.Bottom == Rect.Top) return;
  std::array<TValuePoint, 3> mapped{};
  for (std::size_t k = 0; k < 3; ++k) mapped[k] = MapAboutReference(Rect, OutRect, CenterX, CenterY, points[k]);
  fSink->AddTriangle(mapped);
}

void TCommonFilter::EmitRect(float x1, float y1, float x2, float y2, float alphaTopLeft, float alphaTopRight,
                             float alphaBottomRight, float alphaBottomLeft) {
  const TValuePoint topLeft{x1, y1, alphaTopLeft}, topRight{x2, y1, alphaTopRight};
  const TValuePoint bottomRight{x2, y2, alphaBottomRight}, bottomLeft{x1, y2, alphaBottomLeft};
  // Splits the rectangle along its top-right to bottom-left diagonal.
  EmitTriangle(std::array<TValuePoint, 3>{topLeft, topRight, bottomLeft});
  EmitTriangle(std::array<TValuePoint, 3>{topRight, bottomRight, bottomLeft});
}

void TCommonFilter::EmitQuad(const TValuePoint& p0, const TValuePoint& p1, const TValuePoint& p2,
                             const TValuePoint& p3) {
  // Corners go around the quad in order; the split runs along the p1–p3 diagonal.
  EmitTriangle(std::array<TValuePoint, 3>{p0, p1, p3});
  EmitTriangle(std::array<TValuePoint, 3>{p1, p2, p3});
}

}  // namespace kxDrawFilter

// --- The concrete wipe shapes ---

namespace {

struct TEdges {
  float L, T, R, B;
};
// The rect's edges as floats.
TEdges EdgesOf(const TRect& r) noexcept { return {AsFloat(r.Left), AsFloat(r.Top), AsFloat(r.Right), AsFloat(r.Bottom)}; }

// How far a coordinate lies outside [low, high] (0 inside).
float OutsideBy(float v, float low, float high) noexcept { return std::max({low - v, v - high, 0.0f}); }

}  // namespace

void TCircleFilter::CalcExtent() {
  const TEdges e = EdgesOf(Rect);
  float farthest = 0;
  for (float cx : {e.L, e.R})
    for (float cy : {e.T, e.B}) {
      const float dx = cx - Center.X, dy = cy - Center.Y;
      farthest = std::max(farthest, dx * dx + dy * dy);
    }
  // FarDist is the distance to the farthest corner.
  FarDist = static_cast<float>(std::sqrt(static_cast<double>(farthest)));
  // Beside Rect the nearest point is on an edge; diagonally off it, a corner.
  const float dx = OutsideBy(Center.X, e.L, e.R), dy = OutsideBy(Center.Y, e.T, e.B);
  // A centre inside the rect gives 0; a centre only beside it gives the per-axis gap; diagonally
  // off it the corner distance is used, e.g. gaps 30 and 40 give 50.
  NearDist = dx > 0 && dy > 0 ? static_cast<float>(std::sqrt(static_cast<double>(dx * dx + dy * dy))) : std::max(dx, dy);
  // Radii count from NearDist, so progress 0 starts at the rect's nearest point rather than at the
  // centre.
  Extent = FarDist - NearDist + Smooth;
  // A centre outside the rect sets the ring to 256 segments.
  if (NearDist > 0) Segments = 256;
}

void TCircleFilter::DrawBand(int32_t index, float r1, float r2, float alpha1, float alpha2) {
  const float inner = r1 + NearDist, outer = r2 + NearDist;
  // Inner and outer points each sit on every other multiple of step, so Segments triangles go
  // round once.
  const double step = static_cast<double>(2 * std::numbers::pi_v<long double> / Segments);
  const bool even = index % 2 == 0;
  // Even bands start inner points at 0 and outer at step, odd bands the other way, so the points
  // of neighbouring rings are staggered.
  const double innerStart = even ? 0 : step, outerStart = even ? step : 0;
  double innerAngle = innerStart, outerAngle = outerStart;
  auto pointAt = [this](float radius, double angle, float alpha) {
    const long double a = angle;
    return TValuePoint{static_cast<float>(Center.X + radius * std::cos(a)),
                       static_cast<float>(Center.Y + radius * std::sin(a)), alpha};
  };
  bool innerStep = even;
  for (int32_t i = 1; i <= Segments; ++i, innerStep = !innerStep) {
    const bool last = i == Segments;
    // The last triangle closes the ring exactly on its first points.
    if (last && innerStep) outerAngle = outerStart;
    if (last && !innerStep) innerAngle = innerStart;
    const TValuePoint p = pointAt(inner, innerAngle, alpha1), q = pointAt(outer, outerAngle, alpha2);
    if (innerStep) {
      // At radius 0 every inner point is the centre, so the inner-step triangles have no area and
      // the outer steps alone form a fan.
      if (inner <= 0) continue;
      innerAngle = last ? innerStart : innerAngle + 2 * step;
      EmitTriangle(std::array<TValuePoint, 3>{p, q, pointAt(inner, innerAngle, alpha1)});
    } else {
      outerAngle = last ? outerStart : outerAngle + 2 * step;
      EmitTriangle(std::array<TValuePoint, 3>{p, q, pointAt(outer, outerAngle, alpha2)});
    }
  }
}

// Distances here are |dx| + |dy|, giving rhomb shapes; Offset is that distance from a centre
// outside the rect to it.
void TRhombFilter::CalcExtent() {
  const TEdges e = EdgesOf(Rect);
  Offset = OutsideBy(Center.X, e.L, e.R) + OutsideBy(Center.Y, e.T, e.B);
  float farthest = 0;
  for (float cx : {e.L, e.R})
    for (float cy : {e.T, e.B}) farthest = std::max(farthest, std::fabs(cx - Center.X) + std::fabs(cy - Center.Y));
  // Extent runs from the rect's nearest point to its farthest corner, plus Smooth.
  Extent = farthest - Offset + Smooth;
}

void TRhombFilter::DrawBand(int32_t, float r1, float r2, float alpha1, float alpha2) {
  const float a = r1 + Offset, b = r2 + Offset, x = Center.X, y = Center.Y;
  // One quad per quadrant between the rhombs of radius a (alpha1) and b (alpha2).
  EmitQuad({x - b, y, alpha2}, {x, y - b, alpha2}, {x, y - a, alpha1}, {x - a, y, alpha1});
  EmitQuad({x, y - b, alpha2}, {x + b, y, alpha2}, {x + a, y, alpha1}, {x, y - a, alpha1});
  EmitQuad({x, y + a, alpha1}, {x + a, y, alpha1}, {x + b, y, alpha2}, {x, y + b, alpha2});
  EmitQuad({x - a, y, alpha1}, {x, y + a, alpha1}, {x, y + b, alpha2}, {x - b, y, alpha2});
}

void TSquareFilter::CalcExtent() {
  const TEdges e = EdgesOf(Rect);
  // Aspect is width over height; the measure scales dy by it so the squares keep the rect's
  // proportions: 800 × 600 turns dy 300 into 400.
  Aspect = static_cast<double>(e.R - e.L) / static_cast<double>(e.B - e.T);
  auto measure = [this](float dx, float dy) {
    return std::max(dx, static_cast<float>(static_cast<double>(dy) * Aspect));
  };
  Offset = measure(OutsideBy(Center.X, e.L, e.R), OutsideBy(Center.Y, e.T, e.B));
  float farthest = 0;
  for (float cx : {e.L, e.R})
    for (float cy : {e.T, e.B})
      farthest = std::max(farthest, measure(std::fabs(cx - Center.X), std::fabs(cy - Center.Y)));
  Extent = farthest - Offset + Smooth;
  // Inverted after use, so DrawBand turns a half-width into a half-height: a × 0.75 for 800 × 600.
  Aspect = 1.0 / Aspect;
}

void TSquareFilter::DrawBand(int32_t, float r1, float r2, float alpha1, float alpha2) {
  const float a = r1 + Offset, b = r2 + Offset, x = Center.X, y = Center.Y;
  const auto ga = static_cast<float>(a * Aspect), gb = static_cast<float>(b * Aspect);
  // Top, bottom, left and right quads fill the frame between the rectangles of half-widths a and
  // b.
  EmitQuad({x - b, y - gb, alpha2}, {x + b, y - gb, alpha2}, {x + a, y - ga, alpha1}, {x - a, y - ga, alpha1});
  EmitQuad({x - a, y + ga, alpha1}, {x + a, y + ga, alpha1}, {x + b, y + gb, alpha2}, {x - b, y + gb, alpha2});
  EmitQuad({x - b, y - gb, alpha2}, {x - a, y - ga, alpha1}, {x - a, y + ga, alpha1}, {x - b, y + gb, alpha2});
  EmitQuad({x + b, y + gb, alpha2}, {x + a, y + ga, alpha1}, {x + a, y - ga, alpha1}, {x + b, y - gb, alpha2});
}

void THLines::CalcExtent() {
  const TEdges e = EdgesOf(Rect);
  // The larger horizontal distance from the centre to a side, plus Smooth.
  Extent = std::max(std::fabs(Center.X - e.L), std::fabs(Center.X - e.R)) + Smooth;
}

void THLines::DrawBand(int32_t, float r1, float r2, float alpha1, float alpha2) {
  const TEdges e = EdgesOf(Rect);
  const float x = Center.X;
  // Two full-height strips at r1 .. r2 either side of the centre, alpha2 on their outer sides.
  EmitRect(x - r2, e.T, x - r1, e.B, alpha2, alpha1, alpha1, alpha2);
  EmitRect(x + r1, e.T, x + r2, e.B, alpha1, alpha2, alpha2, alpha1);
}

void TVLines::CalcExtent() {
  const TEdges e = EdgesOf(Rect);
  // The larger vertical distance from the centre to the top or bottom, plus Smooth.
  Extent = std::max(std::fabs(Center.Y - e.T), std::fabs(Center.Y - e.B)) + Smooth;
}

void TVLines::DrawBand(int32_t, float r1, float r2, float alpha1, float alpha2) {
  const TEdges e = EdgesOf(Rect);
  const float y = Center.Y;
  // Two full-width strips at r1 .. r2 above and below the centre, alpha2 on their outer sides.
  EmitRect(e.L, y - r2, e.R, y - r1, alpha2, alpha2, alpha1, alpha1);
  EmitRect(e.L, y + r1, e.R, y + r2, alpha1, alpha1, alpha2, alpha2);
}

TDiagLines::TDiagLines(int32_t family, int32_t variant) noexcept : TCommonFilter(0, 0) {
  // Variants 3 and 4 mirror the slope.
  Flip = variant > 2;
  if (family == kDiagGates) {
    Mode = kMoveApart;
    // Gates move apart, reversed for variants 1 and 3; page variants 1 and 3 move right, the
    // others left.
    Reverse = variant == 1 || variant == 3;
  } else {
    Mode = variant == 1 || variant == 3 ? kMoveRight : kMoveLeft;
  }
}

void TDiagLines::CalcExtent() {
  const int32_t width = Rect.Right - Rect.Left, height = Rect.Bottom - Rect.Top;
  const int32_t sum = width + height;
  // The line starts at x = top on the top edge and top − height on the bottom edge, a 45° slope.
  // For 800 × 600 (sum 1400): right gives 0 and −600, apart 700 and 100, left 1400 and 800.
  const int32_t top = Mode == kMoveRight ? 0 : Mode == kMoveApart ? sum / 2 : sum;
  TopOffset = AsFloat(top);
  BottomOffset = AsFloat(top - height);
  // A line moving one way must travel the full sum; lines moving apart only the half they start
  // from, plus Smooth.
  Extent = (Mode == kMoveApart ? TopOffset : AsFloat(sum)) + Smooth;
  if (Flip) std::swap(TopOffset, BottomOffset);
}

void TDiagLines::DrawBand(int32_t, float r1, float r2, float alpha1, float alpha2) {
  const TEdges e = EdgesOf(Rect);
  const float top = e.L + TopOffset, bottom = e.L + BottomOffset;
  // The quad right of the line, skipped when moving left; the next one left of it, skipped when
  // moving right; apart draws both.
  if (Mode != kMoveLeft)
    EmitQuad({top + r1, e.T, alpha1}, {top + r2, e.T, alpha2}, {bottom + r2, e.B, alpha2}, {bottom + r1, e.B, alpha1});
  if (Mode != kMoveRight)
    EmitQuad({top - r2, e.T, alpha2}, {top - r1, e.T, alpha1}, {bottom - r1, e.B, alpha1}, {bottom - r2, e.B, alpha2});
}

// --- Dissolve and mosaic ---

namespace {

// Two triangles over the rectangle with one alpha, straight to the tile.
void AddRect(TEffTile* tile, float left, float top, float right, float bottom, float alpha) {
  // No mapping and no sink check: vertices go to the tile as given.
  tile->AddTriangle(std::array<TValuePoint, 3>{{{left, top, alpha}, {right, top, alpha}, {left, bottom, alpha}}});
  tile->AddTriangle(std::array<TValuePoint, 3>{{{right, top, alpha}, {right, bottom, alpha}, {left, bottom, alpha}}});
}

}  // namespace

void TAlphaFilter::Draw(TEffController* controller) {
  if (!controller) return;
  // Alpha follows progress, clamped to 0 .. 255, over the whole OutRect.
  const float alpha = static_cast<float>(std::clamp(255.0 * Progress(), 0.0, 255.0));
  TMultiTile* multi = controller->GetMultiTile();
  const float left = AsFloat(OutRect.Left), top = AsFloat(OutRect.Top);
  const float right = AsFloat(OutRect.Right), bottom = AsFloat(OutRect.Bottom);
  multi->BeginDraw(true, false);
  multi->AddTriangle(std::array<TValuePoint, 3>{{{left, top, alpha}, {right, top, alpha}, {left, bottom, alpha}}});
  multi->AddTriangle(
      std::array<TValuePoint, 3>{{{right, bottom, alpha}, {left, bottom, alpha}, {right, top, alpha}}});
  multi->EndDraw();
}

void TRandomFilter::Init(TPoint topLeft, TPoint bottomRight, float duration, float smooth) {
  TDrawFilter::Init(topLeft, bottomRight, duration, smooth);
  // A grid finer than a pixel shows nothing more, and the project's values
  // would otherwise overflow the cell count or ask for gigabytes.
  Columns = std::clamp(Columns, 0, std::max(0, Rect.Right - Rect.Left));
  Rows = std::clamp(Rows, 0, std::max(0, Rect.Bottom - Rect.Top));
  const int64_t count = static_cast<int64_t>(Columns) * static_cast<int64_t>(Rows);
  // Cell start values fall in [0, spread).
  const auto spread = static_cast<int32_t>(std::trunc(Appearance * 100.0f));
  Cells.assign(static_cast<std::size_t>(count), 0);
  // The global generator is reseeded, so a given seed always yields the same pattern, and other
  // users of the global generator see the new state.
  SetGlobalSeed(static_cast<uint32_t>(Seed));
  for (int32_t& cell : Cells) cell = static_cast<int32_t>(std::trunc(NextGlobalRandomFloat() * static_cast<float>(spread)));
}

void TRandomFilter::Draw(TEffController* controller) {
  if (!controller) return;
  // The threshold runs from −256 at progress 0 to spread at 1: at 0 every cell has d ≥ 256 and is
  // skipped; at 1 every d is negative and fully opaque.
  const double span = static_cast<double>(Appearance) * 100.0 + 256.0;
  const auto threshold = static_cast<int32_t>(std::trunc(static_cast<float>(span * Progress() - 256.0)));
  TMultiTile* multi = controller->GetMultiTile();
  multi->BeginDraw(true, false);
  // Draws cells only when the grid is non-empty and Cells holds exactly Columns × Rows entries.
  if (Columns > 0 && Rows > 0 && Cells.size() == static_cast<std::size_t>(Columns) * static_cast<std::size_t>(Rows)) {
    const float cellWidth = static_cast<float>(static_cast<double>(OutRect.Right - OutRect.Left) / Columns);
    const float cellHeight = static_cast<float>(static_cast<double>(OutRect.Bottom - OutRect.Top) / Rows);
    const float left = AsFloat(OutRect.Left), top = AsFloat(OutRect.Top);
    for (int32_t row = 0; row < Rows; ++row)
      for (int32_t column = 0; column < Columns; ++column) {
        // The subtraction is done in 64 bits so large values cannot overflow.
        const int64_t d = static_cast<int64_t>(Cell(column, row)) - threshold;
        if (d >= 255) continue;  // not begun yet
        // Each cell fades in over 255 threshold steps after its start value.
        const float alpha = d < 0 ? 255.0f : static_cast<float>(255 - d);
        AddRect(multi, left + AsFloat(column) * cellWidth, top + AsFloat(row) * cellHeight,
                left + AsFloat(column + 1) * cellWidth, top + AsFloat(row + 1) * cellHeight, alpha);
      }
  }
  multi->EndDraw();
}

// --- Slide and push ---

namespace {

// Draws every tile's part of the visible area moved by the direction's
// offset at t: one full width or height outside at 0, in place at 1.
void DrawShifted(TEffController* controller, int32_t direction, double t) {
  // Offsets are relative to the controller's bounds; each direction starts one full width or
  // height away and ends at 0.
  const TRect bounds = controller->GetBounds();
  const double width = bounds.Right - bounds.Left, height = bounds.Bottom - bounds.Top;
  double dx = 0, dy = 0;
  if (direction == kFromTop || direction == kFromBottom)
    dy = height * t;
  else
    dx = width * t;
  switch (direction) {
    // Width 800 at t 0.25: from left dx = 200 − 800 = −600, from right 800 − 200 = 600.
    case kFromLeft: dx -= width; break;
    case kFromRight: dx = width - dx; break;
    case kFromTop: dy -= height; break;
    case kFromBottom: dy = height - dy; break;
    default: break;
  }
  const float fx = static_cast<float>(dx), fy = static_cast<float>(dy);
  for (int32_t row = 0; row < controller->Rows(); ++row)
    for (int32_t column = 0; column < controller->Columns(); ++column) {
      TEffTile* tile = controller->GetTile(column, row);
      TRect c;
      // Skips missing tiles and tiles outside the bounds, drawing only the overlap.
      if (!tile || !IntersectRect(c, tile->Rect(), bounds)) continue;
      const float l = AsFloat(c.Left), t0 = AsFloat(c.Top), r = AsFloat(c.Right), b = AsFloat(c.Bottom);
      tile->BeginDraw(true, false);
      const std::array<TValuePoint, 3> first{{{l, t0, 255}, {r, t0, 255}, {l, b, 255}}};
      const std::array<TValuePoint, 3> second{{{r, b, 255}, {l, b, 255}, {r, t0, 255}}};
      // The texture from the overlap's two triangles is drawn onto the same triangles moved by the
      // offset.
      for (const auto& source : {first, second}) {
        std::array<TValuePoint, 3> target = source;
        for (TValuePoint& p : target) {
          p.X += fx;
          p.Y += fy;
        }
        tile->DrawTexTriangle(source, target);
      }
      tile->EndDraw();
    }
}

}  // namespace

void TSlideFilter::Draw(TEffController* controller) {
  // Slide and push draw identically here; they differ only in Invert below.
  if (controller) DrawShifted(controller, Direction, Progress());
}

void TPushFilter::Draw(TEffController* controller) {
  if (controller) DrawShifted(controller, Direction, Progress());
}

void TPushFilter::Invert() noexcept {
  // Mirrors the position and reverses the direction, so the same frames play backwards.
  Position = Duration - Position;
  switch (Direction) {
    case kFromLeft: Direction = kFromRight; break;
    case kFromRight: Direction = kFromLeft; break;
    case kFromTop: Direction = kFromBottom; break;
    case kFromBottom: Direction = kFromTop; break;
    default: break;
  }
}

// Fills the edge tables eagerly instead of on the first draw.
void InitializeKxDrawFilter() { kxDrawFilter::EdgeTables(); }

}  // namespace tamrel
