/*
 * Caches one generated view per size for each generator and draws the box pictures those views
 * show. A generator keeps its views in fixed buckets chosen by width plus height, each a chain
 * through the views' fNext. The chain holds no references: a view unlinks itself when it goes, and
 * a generator that goes first detaches all its views. A view makes its picture on the first
 * GetImage and keeps it. TBoxGenerator fills a plain bitmap for square corners and a whole frame
 * width, and otherwise rasterises through the one shared raster helper.
 */
#include "ui/styles/kxControlStylesUtils.h"

#include <algorithm>
#include <cmath>

#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/images/SysImage.h"
#include "imaging/images/kxImage.h"
#include "text/paths/kxRasterizerTypes.h"
#include "text/raster/kxRasterizerUtils.h"
#include "ui/drawing/kxDrawSurface.h"

namespace tamrel {

namespace {

TRef<TRasterHelper> gSharedRasterHelper;

// A frame width is whole when its fraction is below 0.01.
bool IsWholeWidth(float width) noexcept { return width - std::trunc(width) < 0.01f; }

// The image takes over the bitmap's reference; nil stays nil.
TRef<TImage> WrapBitmap(TRef<TDirectBitmap> bitmap) {
  if (!bitmap) return nullptr;
  return ImageFromBitmap(bitmap.Detach(), true, UString());
}

}  // namespace

// --- TStageGenerator ---------------------------------------------------------------------

TStageGenerator::TStageGenerator(float scale) : fScale(scale) {}

void TStageGenerator::Cleanup() {
  // Views may outlive the generator. Clearing their back pointers stops them from unlinking from,
  // or generating through, a generator that is gone.
  for (TStageView*& head : fBuckets) {
    for (TStageView* view = head; view;) {
      TStageView* next = view->fNext;
      view->fGenerator = nullptr;
      view->fNext = nullptr;
      view = next;
    }
    head = nullptr;
  }
  TRefObject::Cleanup();
}

int32_t TStageGenerator::BucketOf(int32_t width, int32_t height) noexcept {
  // In 64 bits and never negative, whatever sizes a caller passes.
  const int64_t sum = int64_t{width} + height;
  // C++ % keeps the dividend's sign, so a sum such as -3 gives a negative remainder. Adding
  // kBucketCount and taking % again lands it in 0..kBucketCount-1.
  return static_cast<int32_t>(((sum % kBucketCount) + kBucketCount) % kBucketCount);
}

// A hit returns the cached view with a new reference for the caller. A miss makes one through
// NewView, keys it and pushes it onto the bucket's head. The bucket holds only a raw pointer, so
// the view lives as long as callers hold it.
TRef<TStageView> TStageGenerator::GetView(int32_t width, int32_t height) {
  TStageView*& head = fBuckets[BucketOf(width, height)];
  for (TStageView* view = head; view; view = view->fNext)
    if (view->fKeyWidth == width && view->fKeyHeight == height) return TRef<TStageView>::Share(view);
  TRef<TStageView> view = NewView(width, height);
  if (!view) return nullptr;
  view->fGenerator = this;
  view->fKeyWidth = width;
  view->fKeyHeight = height;
  view->fNext = head;
  head = view.Get();
  return view;
}

TRef<TStageView> TStageGenerator::NewView(int32_t width, int32_t height) {
  auto view = MakeRef<TStageView>();
  view->fRect = TRect{0, 0, width, height};
  return view;
}

// Walks the links of the view's bucket and splices it out; a view not in the chain only loses its
// generator.
void TStageGenerator::Unlink(TStageView* view) noexcept {
  for (TStageView** link = &fBuckets[BucketOf(view->fKeyWidth, view->fKeyHeight)]; *link; link = &(*link)->fNext) {
    if (*link == view) {
      *link = view->fNext;
      break;
    }
  }
  view->fNext = nullptr;
  view->fGenerator = nullptr;
}

// --- TStageView --------------------------------------------------------------------------

void TStageView::Cleanup() {
  if (fGenerator) fGenerator->Unlink(this);
  fPicture.Reset();
  TRefObject::Cleanup();
}

// fGenerated is set before generating, so a nil picture is not asked for again. A view whose
// generator is gone keeps whatever picture it has.
TImage* TStageView::GetImage() {
  if (!fGenerated && fGenerator) {
    fGenerated = true;
    fPicture = fGenerator->Generate(fKeyWidth, fKeyHeight);
  }
  return fPicture.Get();
}

// A point outside the rect misses. Rectangular views, and views with no picture or no direct
// bitmap, hit everywhere inside. Otherwise a pixel hits when its alpha is above 127, and points
// past the bitmap's size miss.
bool TStageView::HitTest(int32_t x, int32_t y) {
  if (!PointInRect(fRect, x, y)) return false;
  if (fRectangular) return true;
  TImage* picture = GetImage();
  if (!picture) return true;
  TDirectBitmap* bitmap = picture->DirectBitmap();
  if (!bitmap) return true;
  const int32_t px = x - fRect.Left, py = y - fRect.Top;
  if (px >= bitmap->Width() || py >= bitmap->Height()) return false;
  const TFColorA* row = bitmap->Row32(py);
  if (!row) return true;  // no alpha: every pixel is opaque
  return row[px].A > 127;
}

// Draws into destination, with the source offset by the point's distance from the view's top-left
// corner.
void TStageView::PaintAt(TDrawSurface* surface, int32_t x, int32_t y, const TRect& destination) {
  TImage* picture = GetImage();
  if (!surface || !picture) return;
  surface->DrawImage(picture, TPoint{destination.Left, destination.Top}, TPoint{destination.Right, destination.Bottom},
                     x - fRect.Left, y - fRect.Top);
}

bool ViewHitTest(TStageView* view, int32_t x, int32_t y) { return view && view->HitTest(x, y); }

// --- TBoxGenerator -----------------------------------------------------------------------

TBoxGenerator::TBoxGenerator(float scale) : TStageGenerator(scale) {}

TRef<TStageView> TBoxGenerator::NewView(int32_t width, int32_t height) {
  TRef<TStageView> view = TStageGenerator::NewView(width, height);
  // Square boxes hit-test by their rect alone.
  view->SetRectangular(Radius == 0);
  return view;
}

TRef<TImage> TBoxGenerator::Generate(int32_t width, int32_t height) {
  // A fully transparent box has no picture, which HitTest then treats as a hit everywhere inside
  // the rect.
  if (ColorAlpha(Background) == 0 && ColorAlpha(FrameColor) == 0) return nullptr;
  if (width <= 0 || height <= 0) return nullptr;
  const float s = Scale();

  // Square corners and a whole frame width draw by rectangles. Example: a frame of 1 at scale 1.5
  // rounds to 2 pixels per band. The bitmap has alpha only when the background is not opaque.
  if (Radius < 0.00001f && IsWholeWidth(FrameWidth)) {
    const auto t = static_cast<int32_t>(std::nearbyint(FrameWidth * s));
    TRef<TDirectBitmap> bitmap = NewWorkBitmap(width, height, ColorAlpha(Background) < 255);
    bitmap->FillRect(bitmap->Bounds(), Background);
    DrawFrameBands(bitmap.Get(), bitmap->Bounds(), t, t, FrameColor);
    return WrapBitmap(std::move(bitmap));
  }

  // The shared helper keeps state between uses, so its transform and gradient are reset first.
  TRasterHelper* helper = SharedRasterHelper();
  helper->ResetTransform();
  helper->SetGradient(nullptr);
  helper->SetColor(FrameColor);
  helper->NewClearBitmap(width, height);
  helper->SetColor(Background);
  const float scaledFrame = FrameWidth * s;
  // The path is inset by half the scaled frame width on each side, so the frame drawn along it
  // stays inside the bitmap.
  const float h = FrameWidth * 0.5f * s;
  const float w = static_cast<float>(width), hh = static_cast<float>(height);
  TPath path;
  if (Radius > 0) {
    // The radius is capped at half the height left after the frame. Example: height 20, frame 2 at
    // scale 1 and radius 30 give 9.
    const float r = std::min(Radius * s, (hh - scaledFrame) * 0.5f);
    AddRoundRectPath(path, h, h, w - 2 * h, hh - 2 * h, r);
    helper->FillPath(path, false);
    if (FrameWidth > 0) {
      helper->SetColor(FrameColor);
      helper->StrokePath(path, scaledFrame, true);
    }
  } else {
    AddRectPath(path, h, h, w - 2 * h, hh - 2 * h);
    helper->FillPath(path, false);
    if (FrameWidth > 0) {
      // Empties the path so it can be reused for the frame outline.
      path.Count = 0;
      AddFrameRectPath(path, h, h, w - 2 * h, hh - 2 * h, h);
      helper->SetColor(FrameColor);
      helper->FillPath(path, false);
    }
  }
  return WrapBitmap(helper->ExtractBitmap());
}

// --- Bitmap operations -------------------------------------------------------------------

TRef<TDirectBitmap> NewWorkBitmap(int32_t width, int32_t height, bool withAlpha) {
  return MakeRef<TDirectBitmap>(width, height, withAlpha ? FormatA8r8g8b8 : FormatR8G8B8);
}

// Alpha 0 draws nothing and alpha 255 fills plainly. Otherwise each covered channel keeps (255 -
// alpha)/256 of itself and adds the premultiplied colour. A fully transparent pixel in a 32-bit
// bitmap takes the premultiplied colour directly. Pixel formats other than the two handled are
// left untouched.
void FillRectBlend(TDirectBitmap* bitmap, const TRect& rect, TColor color) {
  if (!bitmap) return;
  const int32_t alpha = ColorAlpha(color);
  if (alpha == 0) return;
  if (alpha == 255) {
    bitmap->FillRect(rect, color);
    return;
  }
  TRect r;
  if (!IntersectRect(r, rect, bitmap->Bounds())) return;
  const TFColorA p = ColorToFColorA(PremultiplyColor(color));
  const int32_t keep = 255 - alpha;
  auto blend = [keep](uint8_t channel, uint8_t add) { return static_cast<uint8_t>((channel * keep) / 256 + add); };
  if (bitmap->PixelFormat() == FormatR8G8B8) {
    for (int32_t y = r.Top; y < r.Bottom; ++y) {
      TFColor* row = bitmap->Row24(y);
      for (int32_t x = r.Left; x < r.Right; ++x) {
        row[x].B = blend(row[x].B, p.B);
        row[x].G = blend(row[x].G, p.G);
        row[x].R = blend(row[x].R, p.R);
      }
    }
  } else if (bitmap->PixelFormat() == FormatA8r8g8b8) {
    for (int32_t y = r.Top; y < r.Bottom; ++y) {
      TFColorA* row = bitmap->Row32(y);
      for (int32_t x = r.Left; x < r.Right; ++x) {
        TFColorA& q = row[x];
        if (q.A == 0) {
          q = p;
        } else {
          q = TFColorA{blend(q.B, p.B), blend(q.G, p.G), blend(q.R, p.R), blend(q.A, p.A)};
        }
      }
    }
  }
}

namespace {

// The four bands of DrawFrameBands: top, left, right, bottom.
void FrameBands(const TRect& rect, int32_t c, int32_t d, TRect (&bands)[4]) noexcept {
  bands[0] = TRect{rect.Left, rect.Top, rect.Right, rect.Top + d};
  bands[1] = TRect{rect.Left, rect.Top + d, rect.Left + c, rect.Bottom - d};
  bands[2] = TRect{rect.Right - c, rect.Top + d, rect.Right, rect.Bottom - d};
  bands[3] = TRect{rect.Left, rect.Bottom - d, rect.Right, rect.Bottom};
}

}  // namespace

void DrawFrameBands(TDirectBitmap* bitmap, const TRect& rect, int32_t c, int32_t d, TColor color) {
  TRect bands[4];
  FrameBands(rect, c, d, bands);
  for (const TRect& band : bands) FillRectBlend(bitmap, band, color);
}

// Each band is cut to clip before filling; bands outside it are skipped.
void FillFrameClipped(TDrawSurface* target, const TRect& rect, const TRect& clip, int32_t c, int32_t d,
                      TColor color) {
  if (!target) return;
  TRect bands[4];
  FrameBands(rect, c, d, bands);
  for (const TRect& band : bands) {
    TRect part;
    if (IntersectRect(part, band, clip))
      target->FillRect(TPoint{part.Left, part.Top}, TPoint{part.Right, part.Bottom}, color);
  }
}

// One helper, made on first use and kept until FinalizeControlStylesUtils resets it.
TRasterHelper* SharedRasterHelper() {
  if (!gSharedRasterHelper) gSharedRasterHelper = MakeRef<TRasterHelper>();
  return gSharedRasterHelper.Get();
}

void FinalizeControlStylesUtils() { gSharedRasterHelper.Reset(); }

}  // namespace tamrel
