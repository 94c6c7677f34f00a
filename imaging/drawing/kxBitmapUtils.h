// Small raster routines with which drawn controls paint into direct bitmaps
// without the GPU: clipped fills and bevel frames, two-colour and multi-stop
// gradients, tiling an image over an area, blending a 32-bit picture onto a
// 24-bit one, lines, a hit test on an image's alpha, rectangle arithmetic;
// and TImageAnimator, which cross-fades two positioned images into one.
// Rectangles are left, top, right, bottom with right and bottom exclusive;
// the empty rectangle is kEmptyResultRect, and IsRectEmpty and
// RectsIntersect are the core's (core/base/kpTypes).
#pragma once

#include <cstdint>
#include <span>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "imaging/pixels/kxColorTypes.h"

namespace tamrel {

class TBitmap;
class TDirectBitmap;
class TImage;
class TSysBitmap;

// r becomes r intersected with s; an empty overlap makes r the empty
// rectangle and answers false.
bool IntersectRectInPlace(TRect& r, const TRect& s);

// Fills rect within clip through TDirectBitmap::FillRect.
void FillRectClipped(TDirectBitmap* bitmap, const TRect& rect, TColor color, const TRect& clip);
// Left column and top row in color1 (each one pixel short of the far
// corner), right column and bottom row in color2.
void DrawBevelFrame(TDirectBitmap* bitmap, const TRect& rect, TColor color1, TColor color2, const TRect& clip);
// Covers rect with copies of the image, on a grid whose phase is given by
// a point: straight 32-bit images are blended onto 24-bit targets, other
// cases copied in the target's format.
void TileImage(TDirectBitmap* target, const TRect& rect, TImage* image, TPoint phase);
// A one-pixel line without blending on a 32-bit bitmap.
void DrawLine32(TDirectBitmap* bitmap, TPoint p1, TPoint p2, TColor color);
// False outside the image; true for a format without alpha; else whether
// the pixel's alpha is not 0.
bool ImageHitTest(TImage* image, int32_t x, int32_t y);

// Linear gradients from color1 at the top (left) edge towards color2 at
// the bottom (right) edge, in 16.16 fixed point: row r of an unclipped
// height h gets color1 + (color2 - color1) r / h, so the last row stops
// short of color2.
void FillGradientV(TDirectBitmap* bitmap, const TRect& rect, const TRect& clip, TColor color1, TColor color2);
void FillGradientH(TDirectBitmap* bitmap, const TRect& rect, const TRect& clip, TColor color1, TColor color2);

// Bands from stop to stop through the two-colour gradient; neighbouring
// bands share their boundary row, which takes the later band's first
// colour. A count of -1 takes every stop.
void FillGradientStopsV(TDirectBitmap* bitmap, const TRect& rect, const TRect& clip,
                        std::span<const TGradientItem> stops, int32_t count = -1);
void FillGradientStopsH(TDirectBitmap* bitmap, const TRect& rect, const TRect& clip,
                        std::span<const TGradientItem> stops, int32_t count = -1);

// The blending units each have a name of the same spelling with other
// operands; these are named by this unit.
namespace kxBitmapUtils {
// The rectangle moved by the point.
TRect OffsetRect(const TRect& rect, TPoint offset);
// BlendBitmap32On24's rule (BitmapBlending) over direct bitmaps: the
// rectangle of the 24-bit target from the source point of the 32-bit
// source, clipped to both. False when nothing remains.
bool BlendBitmap32On24(TDirectBitmap* target, TDirectBitmap* source, const TRect& rect, TPoint srcPos);
// TileImage over the one-pixel outline of rect, each edge within clip, the
// phase at rect's top-left corner.
void TileImageFrame(TDirectBitmap* target, const TRect& rect, TImage* image, const TRect& clip);
}  // namespace kxBitmapUtils

// Cross-fades two positioned images into one "A8R8G8B8" picture. A frame
// may borrow the bitmap of an image it does not keep: the caller then keeps
// that image alive while the animator uses it.
class TImageAnimator : public TRefObject {
public:
  TImageAnimator() = default;
  void Cleanup() override;

  // Index 0 or 1; with keep the frame holds a reference to the image.
  void SetFrame(int32_t index, TImage* image, TPoint position, bool keep);
  // Weights the two frames by progress t (0: frame 0, 1: frame 1) into the
  // work bitmap over the union of both frames, and replaces Result.
  void Render(float t);
  // A new image of a copy of the work bitmap; nil before the first Render.
  TRef<TImage> GetImage();

  // Quadratic ease-in-out, and forward then back once per unit of t.
  bool Ease = false;
  bool Bounce = false;

  TImage* Result() const noexcept { return fResult; }
  TDirectBitmap* WorkBitmap() const noexcept { return fWork; }
  TPoint Origin() const noexcept { return fOrigin; }
  // Frame 1's weight (of 256) for progress t under the option flags.
  int32_t WeightOf(float t) const;

private:
  struct TFrame {
    TImage* Image = nullptr;
    TDirectBitmap* Bitmap = nullptr;
    bool OwnsBitmap = false;
    TPoint Position{};
  };
  void ReleaseFrame(TFrame& frame);

  TFrame fFrames[2];
  TDirectBitmap* fWork = nullptr;
  TImage* fResult = nullptr;
  TPoint fOrigin{};
};

// The process's load-progress callback: long bitmap operations call it with
// the operating object after each processed row; false asks them to stop.
// The start-up installs none or one that pumps pending window messages.
using TLoadProgressCallback = TMethod<bool(TRefObject* sender)>;
extern TLoadProgressCallback LoadProgressCallback;
// The installed callback's answer; true while none is installed.
bool ReportLoadProgress(TRefObject* sender);

// True for a format without alpha and when every pixel's alpha is 255; a
// nil bitmap is not opaque.
bool IsFullyOpaque(TBitmap* bitmap);
// A 32-bit bitmap's alpha from its colour: with hi and lo the largest and
// smallest of red, green and blue and spread = hi - lo, alpha := hi -
// spread div 2 (grey levels become their own alpha; a colour counts by its
// lightness). The colour channels stay. Progress through the bitmap's
// callback after each row; false ends the pass. Other widths: nothing.
void AlphaFromColor(TSysBitmap* bitmap);

}  // namespace tamrel
