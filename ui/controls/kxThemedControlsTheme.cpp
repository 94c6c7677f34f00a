/*
 * Paints the themed controls' bevels, frames and arrows. Each bevel is built from DrawEdge's four
 * one-pixel fills: DrawEdges nests edges inward, DrawEdgesAndFill also fills the inside, and the
 * raised, sunken and button frames stack an outer edge over a filled inner one in the styles'
 * relief colours. Arrow images are drawn by one shared raster helper into a per-slot cache, and
 * both are made on first use.
 */
#include "ui/controls/kxThemedControlsTheme.h"

#include <vector>

#include "core/calc/kxFloatTypes.h"
#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/images/SysImage.h"
#include "imaging/images/kxImage.h"
#include "text/raster/kxRasterizerUtils.h"
#include "ui/controls/kxFrameControlStyles.h"

namespace tamrel {

// ---- TFrameControlTheme ----

void TFrameControlTheme::SetStyles(TControlStyles* styles, TFrameControl* owner) {
  fStyles = TRef<TControlStyles>::Share(styles);
  fOwner = owner;
}

// Drops the held styles and the owner before the inherited clean-up.
void TFrameControlTheme::Cleanup() {
  fStyles.Reset();
  fOwner = nullptr;
  TRefObject::Cleanup();
}

// ---- bevels ----

namespace {

void Fill(TDirectBitmap* bitmap, int32_t left, int32_t top, int32_t right, int32_t bottom, TColor color) {
  bitmap->FillRect({left, top, right, bottom}, color);
}

TPoint Inset(TPoint p, int32_t by) noexcept { return {p.X + by, p.Y + by}; }

}  // namespace

void DrawEdge(TDirectBitmap* bitmap, TPoint topLeft, TPoint bottomRight, TColor light, TColor dark) {
  if (!bitmap) return;
  const auto [l, t] = topLeft;
  const auto [r, b] = bottomRight;
  // Right and bottom are exclusive, so the dark lines sit at b - 1 and r - 1 and, being drawn
  // last, take the shared corners: for (0,0)-(4,3) dark covers row 2 and column 3.
  Fill(bitmap, l, t, r, t + 1, light);
  Fill(bitmap, l, t, l + 1, b, light);
  Fill(bitmap, l, b - 1, r, b, dark);
  Fill(bitmap, r - 1, t, r, b, dark);
}

void DrawFrame3D(TDirectBitmap* bitmap, TPoint topLeft, TPoint bottomRight, TColor color) {
  DrawEdge(bitmap, topLeft, bottomRight, color, color);
}

void DrawEdges(TDirectBitmap* bitmap, TPoint topLeft, TPoint bottomRight, TColor light, TColor dark, int32_t count) {
  // Edge i runs from topLeft + i to bottomRight - i; with count 2 on (0,0)-(10,10) the edges are
  // (0,0)-(10,10) and (1,1)-(9,9).
  for (int32_t i = 0; i < count; ++i) DrawEdge(bitmap, Inset(topLeft, i), Inset(bottomRight, -i), light, dark);
}

void DrawEdgesAndFill(TDirectBitmap* bitmap, TPoint topLeft, TPoint bottomRight, TColor light, TColor dark,
                      TColor fill, int32_t count) {
  if (!bitmap) return;
  DrawEdges(bitmap, topLeft, bottomRight, light, dark, count);
  // A count of zero or less draws no edge and fills the whole rectangle; count 1 on (0,0)-(10,10)
  // fills (1,1)-(9,9).
  const int32_t inset = count > 0 ? count : 0;
  const TPoint inner = Inset(topLeft, inset), innerEnd = Inset(bottomRight, -inset);
  Fill(bitmap, inner.X, inner.Y, innerEnd.X, innerEnd.Y, fill);
}

void DrawRaisedFrame(TControlStyles* styles, TDirectBitmap* bitmap, TPoint topLeft, TPoint bottomRight, TColor fill) {
  if (!styles) return;
  DrawEdge(bitmap, topLeft, bottomRight, styles->DefaultBackground, styles->DkShadow3D);
  // The inner edge starts one pixel in, so the fill begins two pixels in: (0,0)-(20,10) is filled
  // over (2,2)-(18,8).
  DrawEdgesAndFill(bitmap, Inset(topLeft, 1), Inset(bottomRight, -1), styles->HiLight3D, styles->Shadow3D, fill, 1);
}

void DrawButtonFrame(TControlStyles* styles, TDirectBitmap* bitmap, TPoint topLeft, TPoint bottomRight, bool pressed) {
  if (!styles) return;
  if (!pressed) {
    DrawRaisedFrame(styles, bitmap, topLeft, bottomRight, styles->DefaultBackground);
    return;
  }
  DrawEdge(bitmap, topLeft, bottomRight, styles->DkShadow3D, styles->DkShadow3D);
  DrawEdgesAndFill(bitmap, Inset(topLeft, 1), Inset(bottomRight, -1), styles->Shadow3D, styles->DkShadow3D,
                   styles->DefaultBackground, 1);
}

void DrawSunkenFrame(TControlStyles* styles, TDirectBitmap* bitmap, TPoint topLeft, TPoint bottomRight, TColor fill) {
  if (!styles) return;
  DrawEdge(bitmap, topLeft, bottomRight, styles->DkShadow3D, styles->DefaultBackground);
  DrawEdgesAndFill(bitmap, Inset(topLeft, 1), Inset(bottomRight, -1), styles->Shadow3D, styles->HiLight3D, fill, 1);
}

void DrawBevelBox(TDirectBitmap* bitmap, TColor outerLight, TColor innerLight, TColor outerDark, TColor innerDark,
                  TColor fill) {
  if (!bitmap) return;
  const TPoint end = {bitmap->Width(), bitmap->Height()};
  DrawEdge(bitmap, {0, 0}, end, outerLight, outerDark);
  DrawEdgesAndFill(bitmap, {1, 1}, Inset(end, -1), innerLight, innerDark, fill, 1);
}

// ---- small arrows ----

void DrawSmallArrowH(TDirectBitmap* bitmap, int32_t x, int32_t y, int32_t size, TColor color, bool pointRight) {
  if (!bitmap) return;
  const int32_t depth = size / 2;
  for (int32_t i = 0; i < depth; ++i) {
    // Line i starts i pixels in and is size - 2i long: size 5 gives lines of 5 and 3, and the
    // longer one is at x when pointing right.
    const int32_t column = pointRight ? x + i : x + depth - 1 - i;
    Fill(bitmap, column, y + i, column + 1, y + size - i, color);
  }
}

void DrawSmallArrowV(TDirectBitmap* bitmap, int32_t x, int32_t y, int32_t size, TColor color, bool pointDown) {
  if (!bitmap) return;
  const int32_t depth = size / 2;
  for (int32_t i = 0; i < depth; ++i) {
    const int32_t row = pointDown ? y + i : y + depth - 1 - i;
    Fill(bitmap, x + i, row, x + size - i, row + 1, color);
  }
}

// ---- arrow images ----

namespace {

struct TArrowSlot {
  TRef<TImage> Image;
  int32_t Width = 0;
  int32_t Height = 0;
  TColor Color = 0;
};

std::vector<TArrowSlot> gArrowSlots;
TRef<TRasterHelper> gArrowRaster;

// The triangle of a direction (slot mod 4) on a w x h canvas.
void ArrowTriangle(int32_t direction, float w, float h, TFloatPoint (&points)[3]) {
  // The tip sits 4 pixels from its edge and the base 5 pixels from the opposite edge. The base's
  // half-width is h - 9 for up and down, and its half-height is w - 9 for left and right. For 16 x
  // 16 pointing up: tip (8,4), base (15,11) and (1,11).
  const float cx = w / 2, cy = h / 2, dw = w - 9, dh = h - 9;
  switch (direction) {
    case 0:  // up
      points[0] = {cx, 4};
      points[1] = {cx + dh, h - 5};
      points[2] = {cx - dh, h - 5};
      break;
    case 1:  // down
      points[0] = {cx, h - 4};
      points[1] = {cx - dh, 5};
      points[2] = {cx + dh, 5};
      break;
    case 2:  // left
      points[0] = {4, cy};
      points[1] = {w - 5, cy - dw};
      points[2] = {w - 5, cy + dw};
      break;
    default:  // right
      points[0] = {w - 4, cy};
      points[1] = {5, cy + dw};
      points[2] = {5, cy - dw};
      break;
  }
}

}  // namespace

TImage* GetArrowImage(int32_t width, int32_t height, TColor color, int32_t slot) {
  if (slot < 0 || slot >= kArrowSlots || width < 1 || height < 1) return nullptr;
  if (gArrowSlots.empty()) gArrowSlots.resize(kArrowSlots);
  TArrowSlot& cached = gArrowSlots[static_cast<std::size_t>(slot)];
  // A hit needs the same size and colour; any change redraws the slot and replaces its image, so
  // the slot no longer holds the image it handed out before.
  if (cached.Image && cached.Width == width && cached.Height == height && cached.Color == color)
    return cached.Image.Get();

  if (!gArrowRaster) gArrowRaster = MakeRef<TRasterHelper>();
  TRasterHelper& raster = *gArrowRaster;
  // The helper is shared by all slots, so transform and gradient are reset before each drawing.
  raster.ResetTransform();
  raster.SetGradient(nullptr);
  raster.SetColor(color);
  raster.NewClearBitmap(width, height);
  TFloatPoint points[3];
  ArrowTriangle(slot % 4, static_cast<float>(width), static_cast<float>(height), points);
  raster.FillPolygon(points, false);
  TRef<TDirectBitmap> canvas = raster.ExtractBitmap();
  TRef<TImage> image = canvas ? ImageFromBitmap(canvas.Detach(), true, UString()) : nullptr;
  // When the bitmap or the image cannot be made, nil is returned and the slot keeps its earlier
  // entry.
  if (!image) return nullptr;
  cached = {std::move(image), width, height, color};
  return cached.Image.Get();
}

void FinalizeThemedControlsTheme() {
  // After this, the next GetArrowImage call makes the slot list and the helper again.
  gArrowSlots.clear();
  gArrowRaster.Reset();
}

}  // namespace tamrel
