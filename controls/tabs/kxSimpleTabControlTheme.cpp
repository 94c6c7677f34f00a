/*
 * Draws the plain tab control look without a style sheet. Lines and fills go into transparent
 * A8R8G8B8 bitmaps, coloured from the control's styles, else the theme's colour styles, else a
 * fixed palette. Keys built by GetImageKey carry 'b' for tabs at the bottom, 's' for the active
 * tab or a pressed arrow, and 'h' for hot, and the Make functions read these letters back to
 * choose shape and colours. Layout methods give fixed page insets and a strip height taken from
 * the font metrics. Start-up installs the class as TabThemeClass.
 */
#include "controls/tabs/kxSimpleTabControlTheme.h"

#include <algorithm>

#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/images/SysImage.h"
#include "imaging/images/kxImage.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "text/elements/kxTextElement.h"
#include "ui/controls/kxFrameControlStyles.h"
#include "ui/controls/kxFrameControls.h"
#include "ui/frames/kxDrawFrames.h"

namespace tamrel {

namespace {

bool KeyHas(const UString& key, char16_t flag) noexcept { return key.find(flag) != UString::npos; }

// Keeps the colour's channels but forces full alpha.
TColor Opaque(const TFColor& c) noexcept { return MakeColor(c.R, c.G, c.B, 255); }

// A transparent picture to draw the theme's lines into.
TRef<TDirectBitmap> NewCanvas(TPoint size) {
  auto bitmap = MakeRef<TDirectBitmap>(size.X, size.Y, FormatA8R8G8B8);
  // Undrawn areas stay transparent so the control shows through.
  bitmap->FillRect(bitmap->Bounds(), kTransparentColor);
  return bitmap;
}

// Detach hands the bitmap's reference over to the image.
TRef<TImage> PictureOf(TRef<TDirectBitmap> bitmap) { return ImageFromBitmap(bitmap.Detach(), true, UString()); }

// The colours of one picture.
struct TPalette {
  TColor Background;
  TColor Text;
  TColor Light;
  TColor HiLight;
  TColor Shadow;
  TColor DkShadow;
};

TPalette PaletteOf(const TColorStyles* colors) {
  // Without colour styles, fixed values are used in the struct's field order.
  if (!colors) return {0xFFF0F0F0u, 0xFF000000u, 0xFFE3E3E3u, 0xFFFFFFFFu, 0xFFA0A0A0u, 0xFF696969u};
  return {colors->DefaultBackground, Opaque(colors->DefaultFont.Colors.Color1), colors->Light3D,
          colors->HiLight3D,         colors->Shadow3D,                         colors->DkShadow3D};
}

// Fills rectangles of a picture drawn top-down; for tabs at the bottom the
// rows are mirrored.
struct TTabPainter {
  TDirectBitmap* Bitmap;
  bool Mirrored;
  void Fill(int32_t left, int32_t top, int32_t right, int32_t bottom, TColor color) const {
    if (left >= right || top >= bottom) return;
    const int32_t height = Bitmap->Bounds().Bottom;
    if (Mirrored) {
      // Rows are flipped. Example: height 30, rows 0..1 become 29..30.
      const int32_t flippedTop = height - bottom;
      bottom = height - top;
      top = flippedTop;
    }
    Bitmap->FillRect({left, top, right, bottom}, color);
  }
};

}  // namespace

TColorStyles* TSimpleTabControlTheme::Colors() const {
  if (Styles()) return Styles();
  return GetThemeColorStyles();
}

TFontParams TSimpleTabControlTheme::GetFont() {
  TColorStyles* colors = Colors();
  return colors ? colors->DefaultFont : TFontParams{};
}

int32_t TSimpleTabControlTheme::GetTabHeight(TDrawFrame* frame) {
  if (!frame || !frame->Device()) return kDefaultTabHeight;
  kxTextElement::TFontSize size{};
  TDrawFrame::GetFontMetrics(frame, size, GetFont());
  // The font height plus the caption margin above and below; without a frame or device, the fixed
  // default.
  return size.Height + 2 * kTabCaptionMarginY;
}

TRect TSimpleTabControlTheme::GetCaptionRect(TPoint tabSize) {
  return {kTabCaptionMarginX, kTabCaptionMarginY, tabSize.X - kTabCaptionMarginX, tabSize.Y};
}

TPoint TSimpleTabControlTheme::GetCaptionOffset(uint8_t flags) {
  // The caption of the active tab moves up with its raised picture.
  return (flags & kTabActive) ? TPoint{0, -kActiveTabGrowth} : TPoint{0, 0};
}

TRect TSimpleTabControlTheme::GetPageRect(TPoint size, bool atBottom) {
  // Fixed insets; the larger gap is on the strip's side.
  if (atBottom) return {6, 4, size.X - 6, size.Y - 28};
  return {6, 26, size.X - 6, size.Y - 6};
}

TRect TSimpleTabControlTheme::GetTabStripRect(TDrawFrame* frame, TPoint size, bool arrowsShown, bool atBottom) {
  const int32_t stripHeight = GetTabHeight(frame) + kTabStripExtra;
  TRect strip = atBottom ? TRect{0, size.Y - stripHeight, size.X, size.Y} : TRect{0, 0, size.X, stripHeight};
  // With arrows shown, two squares of the tab height are kept free at the right. Example: tab
  // height 20 ends the strip 40 pixels before the right edge.
  if (arrowsShown) strip.Right = size.X - 2 * (stripHeight - kTabStripExtra);
  return strip;
}

TRect TSimpleTabControlTheme::GetArrowRect(TDrawFrame* frame, TPoint size, int32_t index, bool atBottom) {
  const TRect strip = GetTabStripRect(frame, size, true, atBottom);
  // g is the tab height. Index 1 is the left square; any other index is the rightmost one.
  const int32_t g = RectHeight(strip) - kTabStripExtra;
  if (index == 1) return {size.X - 2 * g, strip.Top, size.X - g, strip.Top + g};
  return {size.X - g, strip.Top, size.X, strip.Top + g};
}

UString TSimpleTabControlTheme::GetImageKey(uint8_t flags, bool atBottom) {
  UString key;
  if (atBottom) key += u'b';
  if (flags & kTabActive) key += u's';
  if (flags & kTabHot) key += u'h';
  return key;
}

TRef<TImage> TSimpleTabControlTheme::MakeBackgroundImage(const UString& key, int32_t stripHeight, TPoint size) {
  if (size.X < 1 || size.Y < 1) return nullptr;
  const TPalette colors = PaletteOf(Colors());
  TRef<TDirectBitmap> canvas = NewCanvas(size);
  // The strip stays transparent.
  const TPoint topLeft{0, KeyHas(key, u'b') ? 0 : stripHeight};
  // Example: size 200x100 with stripHeight 24 frames rows 24..100 for top tabs and rows 0..76 for
  // tabs at the bottom.
  const TPoint bottomRight{size.X, KeyHas(key, u'b') ? size.Y - stripHeight : size.Y};
  // A strip as tall as the picture leaves no frame to draw.
  if (topLeft.Y < bottomRight.Y) {
    DrawEdge(canvas.Get(), topLeft, bottomRight, colors.HiLight, colors.Text);
    DrawEdgesAndFill(canvas.Get(), {topLeft.X + 1, topLeft.Y + 1}, {bottomRight.X - 1, bottomRight.Y - 1}, colors.Light,
                     colors.Shadow, colors.Background, 1);
  }
  return PictureOf(std::move(canvas));
}

TRef<TImage> TSimpleTabControlTheme::MakeArrowImage(const UString& key, int32_t index, TPoint size) {
  const int32_t w = size.X;
  const int32_t h = size.Y;
  if (w < 1 || h < 1) return nullptr;
  const TPalette colors = PaletteOf(Colors());
  TRef<TDirectBitmap> canvas = NewCanvas(size);
  // For arrows, 's' means pressed, which swaps the raised edges for sunken ones.
  const bool pressed = KeyHas(key, u's');
  canvas->FillRect(canvas->Bounds(), colors.Background);
  if (pressed) {
    DrawEdge(canvas.Get(), {0, 0}, {w, h}, colors.Shadow, colors.HiLight);
    DrawEdge(canvas.Get(), {1, 1}, {w - 1, h - 1}, colors.DkShadow, colors.Background);
  } else {
    DrawEdge(canvas.Get(), {0, 0}, {w, h}, colors.Background, colors.DkShadow);
    DrawEdge(canvas.Get(), {1, 1}, {w - 1, h - 1}, colors.HiLight, colors.Shadow);
  }
  // A triangle c high and c / 2 wide: index 0 points right, index 1 left.
  const int32_t c = h / 2;
  const int32_t columns = c / 2;
  const int32_t shift = pressed ? 1 : 0;
  // Pressing shifts the triangle one pixel right and down.
  const int32_t left = w / 2 - w / 8 - (index == 1 ? 1 : 0) + shift;
  const int32_t top = h / 4 + shift;
  constexpr TColor kArrowColor = 0xFF000000u;
  for (int32_t i = 0; i < columns; ++i) {
    const int32_t x = index == 1 ? left + columns - 1 - i : left + i;
    // Column i fills rows top+i up to top+c-i. Example: h 20 gives c 10 and 5 columns, shrinking
    // from 10 rows to 2 towards the tip.
    canvas->FillRect({x, top + i, x + 1, top + c - i}, kArrowColor);
  }
  return PictureOf(std::move(canvas));
}

TRef<TImage> TSimpleTabControlTheme::MakeTabImage(const UString& key, uint8_t edgeKind, uint8_t cutFlags, TPoint size,
                                                   TPoint& offset) {
  offset = {0, 0};
  if (size.X < 1 || size.Y < 1) return nullptr;
  const bool active = KeyHas(key, u's');
  TPoint pictureSize = size;
  int32_t shapeBottom = size.Y;
  if (active) {
    // The active tab stands out by two pixels on each side, except at the
    // left when it is the first tab touching the strip's start.
    const bool firstAtStart = edgeKind == kTabEdgeFirstAtEnd;
    // Example: size 80x20 with a growth of 2 gives an 84x24 picture, offset (-2,-2) and
    // shapeBottom 22.
    pictureSize = {firstAtStart ? size.X : size.X + 2 * kActiveTabGrowth, size.Y + 2 * kActiveTabGrowth};
    offset = {firstAtStart ? 0 : -kActiveTabGrowth, -kActiveTabGrowth};
    shapeBottom = pictureSize.Y - kActiveTabGrowth;
  }
  const TPalette colors = PaletteOf(Colors());
  TRef<TDirectBitmap> canvas = NewCanvas(pictureSize);
  const TTabPainter paint{canvas.Get(), KeyHas(key, u'b')};
  const int32_t w = pictureSize.X;
  // A cut side gets no border line, and the fill runs to that edge of the picture.
  const bool leftSide = (cutFlags & kTabCutLeft) == 0;
  const bool rightSide = (cutFlags & kTabCutRight) == 0;
  const int32_t lineLeft = leftSide ? 2 : 0;
  const int32_t lineRight = rightSide ? w - 2 : w;
  paint.Fill(lineLeft, 1, lineRight, shapeBottom, colors.Background);
  paint.Fill(lineLeft, 0, lineRight, 1, colors.HiLight);
  if (leftSide) {
    paint.Fill(0, 2, 1, shapeBottom, colors.HiLight);
    // A single pixel rounds the top-left corner between the two highlight lines.
    paint.Fill(1, 1, 2, 2, colors.HiLight);
    paint.Fill(1, 2, 2, shapeBottom, colors.Background);
  }
  if (rightSide) {
    // The right side is darkest outside and dark shadow inside, the counterpart of the highlight
    // on the left.
    paint.Fill(w - 1, 2, w, shapeBottom, colors.Text);
    paint.Fill(w - 2, 1, w - 1, 2, colors.Text);
    paint.Fill(w - 2, 2, w - 1, shapeBottom, colors.DkShadow);
  }
  return PictureOf(std::move(canvas));
}

// Finalize resets the class set here.
void InitializeSimpleTabControlTheme() { TabThemeClass = TabThemeClassOf<TSimpleTabControlTheme>(); }

void FinalizeSimpleTabControlTheme() { TabThemeClass = {}; }

}  // namespace tamrel
