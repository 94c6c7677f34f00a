// Drop-shadow masks: the alpha of a bitmap, padded by a margin, blurred by
// shrinking it with the B-spline filter and enlarging it again, optionally
// reshaped by a tone curve (the shadow's spread).
//
// The blur is a separable two-pass resampler over one-channel 8-bit bitmaps
// with a table of classic reconstruction filters.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "imaging/pixels/kxColorTypes.h"

namespace tamrel {

class TBitmap;
class TDirectBitmap;
class TCurvesData;

// Called with the calling object and a stop flag the callback may set; the
// shadow code passes no meaningful progress fraction.
using TShadowProgress = TMethod<void(TRefObject* sender, bool& stop, double progress)>;

// A reconstruction filter: the weight at a distance x in source pixels.
using TResampleFilterProc = float (*)(float x);

struct TResampleFilter {
  const char16_t* Name;
  TResampleFilterProc Filter;
  float Support;
};

float BoxFilter(float x);
float TriangleFilter(float x);
float HermiteFilter(float x);
float BellFilter(float x);
// The cubic B-spline; drop shadows always use it.
float SplineFilter(float x);
float Lanczos3Filter(float x);
// Mitchell-Netravali with B = C = 1/3.
float MitchellFilter(float x);
// 1 at 0, else sin(pi x) / (pi x).
float Sinc(float x);

// "Box", "Triangle", "Hermite", "Bell", "B-Spline", "Lanczos3", "Mitchell".
extern const std::array<TResampleFilter, 7> ResampleFilters;

// A source index outside 0..count-1 reflected at the edge: -1 gives 1 and
// count gives count - 1. Indices beyond one reflection stay at the edges.
int32_t MirrorIndex(int32_t index, int32_t count) noexcept;

// Resamples the one-channel 8-bit source into the destination, whose size the
// caller chose, with one scale for both directions (destination pixels per
// source pixel). With a table of 4096 entries the result goes through it.
// False, and the destination untouched, when the bitmaps are not 8-bit or
// the scale is not a finite positive value small enough to allocate for; a
// stop request ends the resampling where it is.
bool ResampleA8(TBitmap* source, TBitmap* destination, TResampleFilterProc filter, TRefObject* sender,
                std::span<const uint8_t> table, float support, float scale, TShadowProgress progress);

class TDropShadow : public TRefObject {
public:
  // Padded and reduced masks of more pixels than this (128 MiB each) are
  // not made: the shadow is then transparent, of the source's size.
  static constexpr int64_t kMaxMaskPixels = int64_t(1) << 27;

  explicit TDropShadow(TShadowProgress progress = {});
  ~TDropShadow() override;

  double GetRadius() const noexcept { return fBlurFactor - 1.0; }
  void SetRadius(double radius) noexcept { fBlurFactor = radius + 1.0; }
  double BlurFactor() const noexcept { return fBlurFactor; }
  // The margin on every side of the last result mask: the source's (x, y)
  // is at (x + Margin, y + Margin); 0 for a transparent mask of the source's
  // size.
  int32_t Margin() const noexcept { return fMargin; }
  TCurvesData* Curves() const noexcept { return fCurves.get(); }

  // Computes the result mask of a bitmap: an "A8" bitmap larger than the
  // source by the margin on every side, the source's (x, y) at
  // (x + margin, y + margin). Without a source there are no masks.
  void MakeMask(TBitmap* source);
  TBitmap* ReducedMask() const noexcept { return fReducedMask.Get(); }
  TBitmap* ResultMask() const noexcept { return fResultMask.Get(); }

  void Cleanup() override;

private:
  void CopyAlpha(TBitmap* source, TDirectBitmap* padded, int32_t margin);
  bool ReportProgress();

  TRef<TBitmap> fReducedMask;
  double fBlurFactor = 3.0;
  std::unique_ptr<TCurvesData> fCurves;
  TRef<TBitmap> fResultMask;
  TShadowProgress fProgress;
  int32_t fMargin = 0;
};

// The parameters of a shadow preset of the drop-shadow dialog. Angle and
// distance are carried for the dialog; nothing here uses them.
class TDropShadowWrapper : public TRefObject {
public:
  explicit TDropShadowWrapper(TShadowProgress progress = {});

  // Black with alpha 191, 45 degrees, 5 pixels, radius 2, identity curve.
  void Reset();
  // Copies colour, angle, distance, radius and the tone curve; nil resets.
  void Assign(const TDropShadowWrapper* other);

  TDropShadow* DropShadow() const noexcept { return fDropShadow.Get(); }
  TColor Color = 0;
  double Angle = 0.0;
  double Distance = 0.0;

  void Cleanup() override;

private:
  TRef<TDropShadow> fDropShadow;
};

}  // namespace tamrel
