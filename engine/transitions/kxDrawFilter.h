// Transition filters: a filter draws the change from one slide to the next
// for a position in time, through the tile controller the drawer hands it
// (the slide rendered into a texture). TDrawFilter is the base; the factory
// turns a transition's parameter set into a filter; TCommonFilter is the
// base of the wipe shapes that grow from a reference point with a soft edge.
// The dissolve, mosaic, slide and push filters live here too.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "core/calc/kxFloatTypes.h"
#include "engine/transitions/kxTriController.h"

namespace tamrel {

class TIniSection;
class TZylEffect;
class TZylFilter;

// Pixel coordinates as the filters' single-precision values.
inline float AsFloat(int32_t v) noexcept { return static_cast<float>(v); }

class TDrawFilter : public TRefObject {
 public:
  // Stores the rectangle (also as OutRect, which the drawer sets again to
  // the same rectangle), the soft edge and the duration; position 0.
  virtual void Init(TPoint topLeft, TPoint bottomRight, float duration, float smooth);
  // Clamped to [0, Duration]; a position that is not a number gives 0.
  virtual void SetPosition(double position);
  // A nil controller draws nothing.
  virtual void Draw(TEffController* controller) = 0;
  // Once after each finished frame of the transition (the root calls it);
  // for filters that keep state across frames.
  virtual void FrameDone() {}

  // t of every filter: 0 at the start, 1 at the end (0 throughout when the
  // duration is 0).
  double Progress() const noexcept { return static_cast<double>(Position) * InvDuration; }

  float Duration = 0;
  double InvDuration = 0;
  float Position = 0;
  // Width of the soft edge in pixels.
  float Smooth = 0;
  // Where the geometry is computed.
  TRect Rect{0, 0, 0, 0};
  // The shape shrinks, and the drawer swaps the roles of the two slides.
  bool Reverse = false;
  // The filter moves slide content sideways: the drawer widens the rendered
  // slide by one pixel at its right and bottom edges.
  bool Moves = false;
  // Where the geometry is mapped.
  TRect OutRect{0, 0, 0, 0};
};

// The filter a transition carrier holds: the carrier keeps it as a plain
// object, since the slide library cannot name the engine's classes.
TDrawFilter* DrawFilterOf(const TZylFilter* carrier) noexcept;

// --- The factory ---

// The filter of a custom transition (kind 12): (the slide object being
// drawn, the effect's definition) → a filter or nil.
using TCustomTransitionHook = TMethod<TRef<TDrawFilter>(TRefObject* target, TIniSection* definition)>;
// Empty unless a module installs one (InstallHook).
extern TCustomTransitionHook CustomTransitionHook;

// The filter of an effect kind, not yet initialised; nil where the kind's
// switches choose no filter (the transition is then a cut). size is the
// output rectangle's (width, height).
TRef<TDrawFilter> CreateFilterForEffect(TPoint size, const TZylEffect* effect, TRefObject* target);
// Nil for a nil effect or where the factory gives none; otherwise the filter
// after Init(topLeft, bottomRight, duration, width × smoothness).
TRef<TDrawFilter> CreateTransitionFilter(TPoint topLeft, TPoint bottomRight, const TZylEffect* effect,
                                         TRefObject* target, double duration, double smoothness);

// A point of the geometry computed over rect, mapped onto outRect about the
// reference point (refX, refY) given relative to each rectangle. Nothing
// moves while the two rectangles are the same.
TValuePoint MapAboutReference(const TRect& rect, const TRect& outRect, float refX, float refY,
                              const TValuePoint& point) noexcept;

// --- Wipe shapes ---

namespace kxDrawFilter {

// The soft edge's two tables: positions i × 255 / 14 and their alphas on
// the S-curve, i = 0 .. 14.
struct TEdgeTables {
  std::array<float, 15> Position;
  std::array<float, 15> Alpha;
};
const TEdgeTables& EdgeTables();
// The S-curve: v² / 128 below 127.5, 255 − (255 − v)² / 128 above.
float EdgeCurve(float v) noexcept;

// The base of the shapes that grow from a reference point (relative to Rect:
// 0 the left or top edge, 1 the right or bottom edge). The GPU library has
// its own TCommonFilter (CommonFilter::TCommonFilter).
class TCommonFilter : public TDrawFilter {
 public:
  TCommonFilter(float centerX, float centerY) noexcept : CenterX(centerX), CenterY(centerY) {}

  // The inherited Init, then Center and CalcExtent.
  void Init(TPoint topLeft, TPoint bottomRight, float duration, float smooth) override;
  // The outer edge sits at Extent × t (Extent − that when reversed) with the
  // soft edge inside it, drawn in bands through the multi-tile.
  void Draw(TEffController* controller) override;

  // Extent = Smooth + the largest distance from Center to a corner of Rect.
  virtual void CalcExtent();
  // One ring between radii r1 and r2 with the alphas at its two edges;
  // index −1 is the opaque interior, the soft bands count from 0.
  virtual void DrawBand(int32_t index, float r1, float r2, float alpha1, float alpha2) = 0;

  // The opaque interior up to a, then at most 14 bands falling from 255 at a
  // to 0 at b along the S-curve; steps of 2 pixels or less merge into the
  // next band. Nothing when b ≤ 0.
  void DrawBands(float a, float b);

  float CenterX, CenterY;
  TFloatPoint Center{0, 0};
  float Extent = 0;

 protected:
  // Shapes emit geometry in Rect's pixels; it is mapped onto OutRect about
  // the reference point and handed to the multi-tile of the current Draw.
  void EmitTriangle(std::span<const TValuePoint, 3> points);
  // (top left, top right, bottom left) and (top right, bottom right, bottom
  // left) with the four corner alphas.
  void EmitRect(float x1, float y1, float x2, float y2, float alphaTopLeft, float alphaTopRight,
                float alphaBottomRight, float alphaBottomLeft);
  // (p0, p1, p3) and (p1, p2, p3).
  void EmitQuad(const TValuePoint& p0, const TValuePoint& p1, const TValuePoint& p2, const TValuePoint& p3);

 private:
  // The triangle sink of the current Draw.
  TEffTile* fSink = nullptr;
};

}  // namespace kxDrawFilter

// --- The concrete wipe shapes ---
// Each measures its radius from Center in its own distance; the circle, the
// rhomb and the square add an offset (Center's distance from Rect in their
// measure) so that a shape centred outside touches Rect at the start.

class TCircleFilter : public kxDrawFilter::TCommonFilter {
 public:
  TCircleFilter(bool reverse, float centerX, float centerY) noexcept : TCommonFilter(centerX, centerY) {
    Reverse = reverse;
  }
  void CalcExtent() override;
  // The ring as Segments triangles alternating between its two circles; an
  // inner radius of 0 gives a fan of Segments / 2 triangles about Center.
  void DrawBand(int32_t index, float r1, float r2, float alpha1, float alpha2) override;

  // Center's distance from Rect (0 inside).
  float NearDist = 0;
  // The largest distance from Center to a corner of Rect.
  float FarDist = 0;
  // 256 when Center lies outside Rect: the visible arc is then a small part
  // of a large circle.
  int32_t Segments = 128;
};

// A diamond: Manhattan distance.
class TRhombFilter : public kxDrawFilter::TCommonFilter {
 public:
  using TCommonFilter::TCommonFilter;
  void CalcExtent() override;
  void DrawBand(int32_t index, float r1, float r2, float alpha1, float alpha2) override;

  float Offset = 0;
};

// A rectangle of Rect's aspect: max(|dx|, |dy| × W / H).
class TSquareFilter : public kxDrawFilter::TCommonFilter {
 public:
  using TCommonFilter::TCommonFilter;
  // Leaves Aspect at H / W, the half-height per unit of radius.
  void CalcExtent() override;
  void DrawBand(int32_t index, float r1, float r2, float alpha1, float alpha2) override;

  double Aspect = 1;
  float Offset = 0;
};

// Two vertical strips moving apart from Center's x.
class THLines : public kxDrawFilter::TCommonFilter {
 public:
  using TCommonFilter::TCommonFilter;
  void CalcExtent() override;
  void DrawBand(int32_t index, float r1, float r2, float alpha1, float alpha2) override;
};

// Two horizontal strips moving apart from Center's y.
class TVLines : public kxDrawFilter::TCommonFilter {
 public:
  using TCommonFilter::TCommonFilter;
  void CalcExtent() override;
  void DrawBand(int32_t index, float r1, float r2, float alpha1, float alpha2) override;
};

// Families of the diagonal strips, named after the transitions that use them.
enum : int32_t { kDiagGates = 8, kDiagPage = 10 };

// Strips at 45 degrees. Their start line runs from (Left + TopOffset, Top)
// to (Left + BottomOffset, Bottom).
class TDiagLines : public kxDrawFilter::TCommonFilter {
 public:
  enum : uint8_t { kMoveRight = 0, kMoveApart = 1, kMoveLeft = 2 };

  // family kDiagGates or kDiagPage, variant 1 .. 4.
  TDiagLines(int32_t family, int32_t variant) noexcept;
  void CalcExtent() override;
  void DrawBand(int32_t index, float r1, float r2, float alpha1, float alpha2) override;

  uint8_t Mode = kMoveRight;
  // The diagonal slants the other way (the start corners are mirrored
  // top to bottom).
  bool Flip = false;
  float TopOffset = 0;
  float BottomOffset = 0;
};


// --- Dissolve, mosaic, slide and push ---

// The whole picture fades in ("dissolve", and the factory's fallback).
class TAlphaFilter : public TDrawFilter {
 public:
  void Draw(TEffController* controller) override;
};

// The picture fades in cell by cell in a random order ("mosaic").
class TRandomFilter : public TDrawFilter {
 public:
  TRandomFilter(int32_t columns, int32_t rows, int32_t seed) noexcept
      : Columns(columns), Rows(rows), Seed(seed) {}

  // Limits the grid to one cell per pixel of Rect and fills the cells from
  // the process-wide random sequence reseeded with Seed.
  void Init(TPoint topLeft, TPoint bottomRight, float duration, float smooth) override;
  void Draw(TEffController* controller) override;

  int32_t Cell(int32_t column, int32_t row) const noexcept {
    return Cells[static_cast<std::size_t>(row) * static_cast<std::size_t>(Columns) + static_cast<std::size_t>(column)];
  }

  int32_t Columns;
  int32_t Rows;
  // Row by row, Columns to a row.
  std::vector<int32_t> Cells;
  int32_t Seed;
  // How far apart the cells start: 0 all at once, 1000 spread over the
  // whole transition.
  float Appearance = 0;
};

// Directions of the slide and push filters: the edge the incoming slide
// enters from.
enum : int32_t { kFromLeft = 1, kFromRight = 2, kFromTop = 3, kFromBottom = 4 };

// The current slide moves in over the previous one ("slide").
class TSlideFilter : public TDrawFilter {
 public:
  explicit TSlideFilter(int32_t direction) noexcept : Direction(direction) { Moves = true; }
  void Draw(TEffController* controller) override;

  int32_t Direction;
};

// The current slide moves in while the previous one moves out ("push"); the
// drawer draws the previous slide between two Inverts.
class TPushFilter : public TDrawFilter {
 public:
  explicit TPushFilter(int32_t direction) noexcept : Direction(direction) { Moves = true; }
  void Draw(TEffController* controller) override;
  // Position := Duration − Position and the direction turned round; a second
  // call restores the filter.
  void Invert() noexcept;

  int32_t Direction;
};

void InitializeKxDrawFilter();

}  // namespace tamrel
