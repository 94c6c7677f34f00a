// The soft, coloured shadow of a short text that tool-bar captions draw
// under their text: the text is rendered through FontUtils, its coverage
// recoloured in one colour and blurred by repeated two-tap averaging. The
// record renders again when its text changes, and when its font, colour or
// heaviness changes while it holds a text.
#pragma once

#include <cstdint>

#include "core/base/kpTypes.h"
#include "imaging/pixels/kxColorTypes.h"
#include "text/elements/kxTextElement.h"

namespace tamrel {

class TDirectBitmap;
class TImage;

struct TTextShadow {
  UString Text;
  TFontParams Font;
  TFColor ShadowColor{};
  // Blurred twice as often and shifted one pixel further.
  bool Heavy = false;
  // Of Font; all zero when reset or without FontUtils.
  kxTextElement::TFontSize FontSize{};
  // MeasureText of the whole text (0 until rendered).
  int32_t TextWidth = 0;
  TRef<TImage> Image;
  // Where the image's top-left corner lies relative to the text's pen origin.
  TPoint Offset{0, 0};

  // An empty text, and FontSize all zero.
  void Reset();
  void SetText(const UString& value);
  void SetFont(const TFontParams& params);
  void SetHeavy(bool value);
  void SetColor(const TFColor& value);
  // Where to draw Image so that the text is centred in rect.
  TPoint GetDrawPos(const TRect& rect) const;

  // One pass of the blur over 32-bit pixels: each pixel of a row averaged
  // with its right neighbour (the last column kept), then each row from the
  // bottom up with the row above it (the top row kept); all four bytes,
  // truncating.
  static void BlurOnce(TDirectBitmap* bitmap);

private:
  void RenderAgain();
  void Render();
};

}  // namespace tamrel
