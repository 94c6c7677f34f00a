/*
 * Renders the shadow image for TTextShadow. Render draws the text black on white through FontUtils
 * and copies it into a larger 32-bit bitmap with a 4-pixel border. It then paints every pixel's
 * colour channels with the shadow colour, so only alpha keeps the shape, and blurs it two or four
 * times. The setters decide when that runs again, and Offset, set by DrawText and then shifted,
 * places the blurred image against the text's pen origin.
 */
#include "text/fonts/kxTextShadow.h"

#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/images/SysImage.h"
#include "imaging/images/kxImage.h"
#include "text/fonts/kxTextServices.h"

namespace tamrel {

namespace {

// The shadow's image sits 4 pixels inside a border that the blur spreads
// into.
constexpr int32_t kBorder = 4;

// The sum is taken in int, so (200 + 101) >> 1 is 150 without wrapping.
uint8_t Average(uint8_t a, uint8_t b) { return static_cast<uint8_t>((a + b) >> 1); }

void AveragePixel(TFColorA& target, const TFColorA& other) {
  target = {Average(target.B, other.B), Average(target.G, other.G), Average(target.R, other.R),
            Average(target.A, other.A)};
}

}  // namespace

void TTextShadow::Reset() {
  SetText(UString());
  FontSize = {};
}

void TTextShadow::SetText(const UString& value) {
  // Setting the same text keeps the rendered image and width.
  if (value == Text) return;
  Text = value;
  TextWidth = 0;
  Image.Reset();
  if (FontUtils && !Text.empty()) Render();
}

void TTextShadow::SetFont(const TFontParams& params) {
  Font = params;
  if (FontUtils) {
    FontUtils->GetFontSize(FontSize, Font);
    RenderAgain();
  } else {
    FontSize = {};
  }
}

void TTextShadow::SetHeavy(bool value) {
  if (value == Heavy) return;
  Heavy = value;
  RenderAgain();
}

void TTextShadow::SetColor(const TFColor& value) {
  // Only red, green and blue are compared; nothing else in the colour causes a render.
  if (value.R == ShadowColor.R && value.G == ShadowColor.G && value.B == ShadowColor.B) return;
  ShadowColor = value;
  RenderAgain();
}

TPoint TTextShadow::GetDrawPos(const TRect& rect) const {
  // For a rect 100 wide and a text 40 wide, x is Left + 30 plus Offset.X; y centres
  // FontSize.Height the same way.
  return {Offset.X + rect.Left + ((rect.Right - rect.Left) - TextWidth) / 2,
          Offset.Y + rect.Top + ((rect.Bottom - rect.Top) - FontSize.Height) / 2};
}

void TTextShadow::RenderAgain() {
  if (Text.empty()) return;
  Image.Reset();
  if (FontUtils) Render();
}

void TTextShadow::Render() {
  TFontParams params = Font;
  params.Colors.Color1 = kFColorBlack;
  params.Colors.Color2 = kFColorWhite;
  const auto length = static_cast<int32_t>(Text.size());
  TRef<TImage> text = FontUtils->DrawText(params, Text, 1, length, Offset);
  // A failed render leaves Image nil and TextWidth 0.
  if (!text) return;
  TextWidth = FontUtils->MeasureText(params, Text, 1, length);

  TBitmap* source = text->GetBitmap();
  if (!source) return;
  // The blur works on 4-byte pixels whatever the rendering gave.
  TPixelFormat* format = source->BytesPerPixel() == 4 ? source->PixelFormat() : FormatA8R8G8B8;
  TRef<TDirectBitmap> shadow =
      MakeRef<TDirectBitmap>(source->Width() + 2 * kBorder, source->Height() + 2 * kBorder, format);
  shadow->CopyRect({kBorder, kBorder, source->Width() + kBorder, source->Height() + kBorder}, source, {0, 0});
  // The rendered image is released once its pixels are copied; source points into it and is not
  // used after this.
  text.Reset();

  for (int32_t y = 0; y < shadow->Height(); ++y) {
    TFColorA* row = shadow->Row32(y);
    for (int32_t x = 0; x < shadow->Width(); ++x) {
      row[x].B = ShadowColor.B;
      row[x].G = ShadowColor.G;
      row[x].R = ShadowColor.R;
    }
  }
  // Each pass moves the coverage half a pixel left and down; the offsets
  // below leave the blurred shadow centred under the text.
  BlurOnce(shadow.Get());
  BlurOnce(shadow.Get());
  if (Heavy) {
    BlurOnce(shadow.Get());
    BlurOnce(shadow.Get());
    // Two extra passes move the coverage a further pixel left and down, which this one-pixel shift
    // right and up offsets.
    Offset.X += 1;
    Offset.Y -= 1;
  }
  Image = ImageFromBitmap(shadow.Detach(), true, UString());
  Offset.X -= 3;
  Offset.Y -= 5;
}

void TTextShadow::BlurOnce(TDirectBitmap* bitmap) {
  const int32_t width = bitmap->Width();
  const int32_t height = bitmap->Height();
  if (bitmap->BytesPerPixel() != 4) return;
  // In the horizontal pass each pixel meets its right neighbour before that neighbour changes,
  // since x runs upward.
  for (int32_t y = 0; y < height; ++y) {
    TFColorA* row = bitmap->Row32(y);
    for (int32_t x = 0; x + 1 < width; ++x) AveragePixel(row[x], row[x + 1]);
  }
  // Running bottom-up, each row is averaged with the row above while that row is still unchanged.
  for (int32_t y = height - 2; y >= 0; --y) {
    TFColorA* below = bitmap->Row32(y + 1);
    const TFColorA* above = bitmap->Row32(y);
    for (int32_t x = 0; x < width; ++x) AveragePixel(below[x], above[x]);
  }
}

}  // namespace tamrel
