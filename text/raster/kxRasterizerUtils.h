// The rasteriser put to work: TRasterHelper fills or strokes paths with a
// colour or a linear gradient, anti-aliased, into a 32-bit direct bitmap;
// TLinearGradient supplies the colours of a gradient; DrawPathData and
// PathDataToImage fill path-data text into bitmaps and images. A helper, its
// gradient and its bitmap belong to one thread while it draws.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/calc/kxFloatTypes.h"
#include "formats/services/ImagingServices.h"
#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/pixels/kxColorTypes.h"
#include "text/paths/kxRasterizerTypes.h"
#include "text/raster/kxRasterizer.h"

namespace tamrel {

// Stops sorted by position.
struct TGradientList {
  std::vector<TGradientItem> Items;  // its size is the capacity
  int32_t Count = 0;
};

// Colours along the line from a start point (table index 0) to an end point
// (index 1024), looked up from a table built once.
class TLinearGradient : public TRefObject {
public:
  static constexpr int32_t kTableSize = 1025;

  // Keeps the stops sorted; a stop at a position already held goes after it.
  void AddStop(TColor color, float position);
  void ClearStops() noexcept { fStops.Count = 0; }
  void SetDirection(TFloatPoint start, TFloatPoint end) noexcept;
  // Fills the table from the stops, every stop's alpha times opacity.
  void Build(float opacity);
  // The table entry of the point's projection onto the direction.
  TColor ColorAt(float x, float y) const noexcept;

  std::span<const TColor> Table() const noexcept { return fTable; }
  std::span<const TGradientItem> Stops() const noexcept {
    return {fStops.Items.data(), static_cast<std::size_t>(fStops.Count)};
  }

private:
  void SetEntry(int64_t index, TColor color) noexcept;

  TBasis fBasis{};
  TColor fTable[kTableSize]{};
  TGradientList fStops;
};

// Maps every path point before it reaches the outline.
using TTransformFunc = TMethod<TFloatPoint(TRefObject* sender, TFloatPoint p)>;

// Fills and strokes paths into a target bitmap. The pixels accumulate in the
// target from call to call; each call starts from an empty outline.
class TRasterHelper : public TRefObject {
public:
  // Every coordinate is limited to this many pixels either way, so that its
  // 1/16-pixel value fits in 32 bits.
  static constexpr float kCoordinateLimit = 67108864.0f;

  TRasterHelper();
  void Cleanup() override;

  // A new 32-bit target filled with the colour; nothing unless both sizes
  // are positive.
  void NewBitmap(int32_t width, int32_t height, TColor color);
  // NewBitmap with the drawing colour made transparent.
  void NewClearBitmap(int32_t width, int32_t height);
  // Draws into the bitmap from now on (the helper holds a reference).
  void SetContext(TDirectBitmap* bitmap);
  // The target, handed to the caller; the helper keeps none.
  TRef<TDirectBitmap> ExtractBitmap() noexcept;
  TDirectBitmap* Bitmap() const noexcept { return fBitmap.Get(); }

  void ResetTransform() noexcept;
  void SetTransform(const TMatrix& m) noexcept;
  // The new matrix applies after the current one.
  void ConcatTransform(const TMatrix& m) noexcept;
  bool HasMatrix() const noexcept { return fHasMatrix; }
  const TMatrix& Matrix() const noexcept { return fMatrix; }

  TColor Color() const noexcept { return fColor; }
  void SetColor(TColor color) noexcept { fColor = color; }
  // Replaces the colour while set; the caller keeps it alive and clears it.
  TLinearGradient* Gradient() const noexcept { return fGradient; }
  void SetGradient(TLinearGradient* gradient) noexcept { fGradient = gradient; }
  float StrokeWidth() const noexcept { return fStrokeWidth; }
  void SetStrokeWidth(float width) noexcept { fStrokeWidth = width; }
  const TRect& Clip() const noexcept { return fClip; }

  // Fills the path (or strokes it inside StrokePath). False, with nothing
  // drawn, for a path that does not start with a move, has anything but a
  // move after a close or ends inside a curve, and without a 32-bit target.
  bool FillPath(std::span<const TPathItem> items, bool evenOdd);
  bool FillPath(const TPath& path, bool evenOdd) { return FillPath(path.Used(), evenOdd); }
  // Closed: the outer and inner offset lines become two contours (a ring);
  // open: one band around the line with square-cut ends. Bevelled joins.
  // A width below 0.0001 draws nothing and answers true.
  bool StrokePath(std::span<const TPathItem> items, float width, bool closed);
  bool StrokePath(const TPath& path, float width, bool closed) { return StrokePath(path.Used(), width, closed); }
  // Over the whole target; nothing below two points.
  void FillPolygon(std::span<const TFloatPoint> points, bool evenOdd);
  // A line of the width as a filled quadrilateral, with the outline's fill
  // rule; square caps extend both ends by half the width.
  void DrawLine(TFloatPoint p1, TFloatPoint p2, float width, bool squareCaps);
  // The ellipse inscribed in the box p1-p2, non-zero rule.
  void FillEllipse(TFloatPoint p1, TFloatPoint p2);

private:
  enum TStrokeMode : int32_t { smFill = 0, smClosed = 1, smOpen = 2 };

  TFloatPoint IdentityTransform(TRefObject* sender, TFloatPoint p);
  TFloatPoint MatrixTransform(TRefObject* sender, TFloatPoint p);
  // Transform, then the coordinate limit.
  TFloatPoint Place(TFloatPoint p);
  void MoveAction(TFloatPoint p);
  void LineAction(TFloatPoint p);
  // Hands the contour's points on: as edges to the outline, or stroked.
  void EndContour();
  void StrokePolyline();
  bool HasTarget() const noexcept;
  void RasterizeOver(int32_t width, int32_t height);
  void PrefetchTarget(int32_t width, int32_t height) const;
  void WriteSpan(TOutline* sender, int32_t y, int32_t x1, int32_t x2, std::span<const uint16_t> cells);

  TRef<TRasterizer> fRasterizer;
  TRef<TOutline> fOutline;
  TRef<TDirectBitmap> fBitmap;
  TMatrix fMatrix{};
  bool fHasMatrix = false;
  TTransformFunc fTransform;
  TStrokeMode fStrokeMode = smFill;
  // The points of the contour being read, filled or stroked at its end;
  // its size is the capacity.
  std::vector<TFloatPoint> fContourPoints;
  int32_t fContourCount = 0;
  float fStrokeWidth = 0;
  TColor fColor = 0xFFFFFFFF;
  TLinearGradient* fGradient = nullptr;
  TRect fClip{0, 0, INT32_MAX, INT32_MAX};
  // The 32-bit target and the rows and columns the spans may write, fixed
  // for one rasterising.
  struct TSpanTarget {
    TDirectBitmap* Bitmap;
    int32_t Top, Left, Right, Height;
    bool Wide;  // blending on the AVX2 path
  };
  TSpanTarget fSpanTarget{};
};

// Fills path-data text into rect of a 32-bit bitmap, the bounds of the
// path's first contour stretched onto the rectangle. False when the
// rectangle is empty or leaves the bitmap, the text cannot be read whole, or
// the bounds have no area.
bool DrawPathData(TDirectBitmap* bitmap, const UString& text, const TRect& rect, TColor color, int32_t chainRelative);
// A transparent 32-bit image of the size with the path data filled in (still
// transparent when the text cannot be drawn), made through the
// image-from-bitmap hook; nil for a negative size or without the hook.
TRef<TImageRoot> PathDataToImage(const UString& text, int32_t width, int32_t height, TColor color,
                                 int32_t chainRelative);

}  // namespace tamrel
