// The pictures of style states: a stage generator renders a picture of any
// size at one display scale and caches it per size as a stage view, which
// styled controls hold, hit-test against the picture's shape and paint. The
// box generator draws a state's box (background, frame, rounded corners):
// pixel-exact boxes with rectangle fills, rounded or fractional ones with
// the shared raster helper. Main thread only; nothing here is locked.
#pragma once

#include <cstdint>

#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "imaging/pixels/kxColorTypes.h"

namespace tamrel {

class TDirectBitmap;
class TDrawSurface;
class TImage;
class TRasterHelper;
class TStageView;

class TStageGenerator : public TRefObject {
public:
  static constexpr int32_t kBucketCount = 64;

  // scale: the display scale (0 = unscaled).
  explicit TStageGenerator(float scale);
  // Detaches the views still alive: they keep their pictures and no longer
  // reach this generator.
  void Cleanup() override;

  float Scale() const noexcept { return fScale; }
  // The view of that size with a reference for the caller: the cached one
  // when a view of the size is alive, else a new one at the head of its
  // bucket ((width + height) mod 64). The cache holds no reference.
  TRef<TStageView> GetView(int32_t width, int32_t height);

  // A new view of the size, not yet linked.
  virtual TRef<TStageView> NewView(int32_t width, int32_t height);
  // The picture of that size, or nil.
  virtual TRef<TImage> Generate(int32_t width, int32_t height) = 0;

private:
  friend class TStageView;
  static int32_t BucketOf(int32_t width, int32_t height) noexcept;
  void Unlink(TStageView* view) noexcept;

  float fScale;
  TStageView* fBuckets[kBucketCount] = {};
};

class TStageView : public TRefObject {
public:
  TStageView() = default;
  // Unlinks the view from its generator's bucket.
  void Cleanup() override;

  TStageGenerator* Generator() const noexcept { return fGenerator; }
  int32_t KeyWidth() const noexcept { return fKeyWidth; }
  int32_t KeyHeight() const noexcept { return fKeyHeight; }
  const TRect& Rect() const noexcept { return fRect; }
  bool Rectangular() const noexcept { return fRectangular; }
  void SetRectangular(bool value) noexcept { fRectangular = value; }

  // The picture, generated on the first call and kept; nil when the
  // generator gives none (or the view was detached before it was made).
  TImage* GetImage();
  // Inside the rectangle (left and top inclusive); then a rectangular view,
  // or one without a picture, answers true, any other the picture's alpha
  // at the point above 127.
  bool HitTest(int32_t x, int32_t y);
  // Draws the picture unscaled at (x - left, y - top), limited to the
  // destination rectangle.
  void PaintAt(TDrawSurface* surface, int32_t x, int32_t y, const TRect& destination);

private:
  friend class TStageGenerator;

  TStageGenerator* fGenerator = nullptr;  // not owned
  TStageView* fNext = nullptr;
  int32_t fKeyWidth = 0;
  int32_t fKeyHeight = 0;
  TRect fRect{};
  TRef<TImage> fPicture;
  bool fGenerated = false;
  bool fRectangular = false;
};

// Nil-safe TStageView::HitTest: false for a nil view.
bool ViewHitTest(TStageView* view, int32_t x, int32_t y);

// A state's box in 96-DPI pixels, drawn at the generator's scale.
class TBoxGenerator : public TStageGenerator {
public:
  explicit TBoxGenerator(float scale);

  TColor Background = 0;
  TColor FrameColor = 0;
  float FrameWidth = 0;
  float Radius = 0;

  // Marked rectangular when the radius is exactly 0.
  TRef<TStageView> NewView(int32_t width, int32_t height) override;
  // Nil when both colours are transparent or a size is not positive.
  TRef<TImage> Generate(int32_t width, int32_t height) override;
};

// "A8r8g8b8" (premultiplied) with alpha, else "R8G8B8"; zeroed.
TRef<TDirectBitmap> NewWorkBitmap(int32_t width, int32_t height, bool withAlpha);
// Blends the colour over the clipped rectangle: (channel x (255 - alpha))
// div 256 plus the premultiplied colour, for "R8G8B8" and "A8r8g8b8"
// bitmaps (a transparent pixel of the latter becomes the colour); alpha 255
// fills, alpha 0 and other formats leave the bitmap as it is.
void FillRectBlend(TDirectBitmap* bitmap, const TRect& rect, TColor color);
// The four bands of a frame inside the rectangle: top and bottom d high,
// left and right c wide between them.
void DrawFrameBands(TDirectBitmap* bitmap, const TRect& rect, int32_t c, int32_t d, TColor color);
// The same four bands, each clipped to the clip rectangle and filled on the
// surface when anything of it remains.
void FillFrameClipped(TDrawSurface* target, const TRect& rect, const TRect& clip, int32_t c, int32_t d,
                      TColor color);
// One helper for the whole process, made on first use; released by
// FinalizeControlStylesUtils. Callers set every property they rely on.
TRasterHelper* SharedRasterHelper();

void FinalizeControlStylesUtils();

}  // namespace tamrel
