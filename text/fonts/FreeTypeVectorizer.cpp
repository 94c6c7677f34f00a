#include "text/fonts/FreeTypeVectorizer.h"

#include <cmath>

#include "core/screen/kxScreen.h"
#include "text/fonts/FreeTypeTextServices.h"
#include "text/fonts/kxTextServices.h"

namespace tamrel {

namespace {

// The element that answers outlines by key; its own font plays no part.
// These are the text pictures' default font parameters.
TFontParams OutlineElementFont() {
  TFontParams params;
  params.Name = u"Arial";
  params.Size = 72;
  params.Colors = {kFColorBlack, kFColorWhite, 1};
  return params;
}

// The first window's backing pixels per point (SDL scales both axes
// alike); 1 without a window.
double BackingScale() {
  const double scale = ScreenInstance()->BackingScale();
  return scale > 0 ? scale : 1.0;
}

float PointsOf(float displayPixels, double scale) {
  return static_cast<float>(std::nearbyint(displayPixels) / scale);
}

}  // namespace

void TFreeTypeVectorizer2::Cleanup() {
  fOutlineElement.Reset();
  TVectorizer::Cleanup();
}

TRef<TTextElementEx> TFreeTypeVectorizer2::CreateTextElement(const TFontParams& font, const UString& text) {
  return MakeRef<TTextElement2>(font, text, rdoNone);
}

bool TFreeTypeVectorizer2::GetGlyphOutline(const TGlyphID& glyph, TPath& path) {
  if (!fOutlineElement) fOutlineElement = MakeRef<TTextElement2>(OutlineElementFont(), UString());
  path.Count = 0;
  fOutlineElement->GetGlyphOutline(glyph, path);
  for (int32_t i = 0; i < path.Count; ++i) path.Items[static_cast<std::size_t>(i)].Y *= -1;
  return path.Count > 0;
}

void TFreeTypeVectorizer2::GetFontMetrics(const TFontParams& font, TVectorFontMetrics& metrics) {
  {
    TRef<TTextElement2> element = MakeRef<TTextElement2>(font, UString());
    const kxTextElement::TFontSize size = element->GetFontSize();
    metrics.Ascent = size.Ascent;
    metrics.Descent = size.Descent;
  }
  const double scale = BackingScale();
  int32_t position = 0;
  int32_t thickness = 0;
  if (FontUtils) FontUtils->GetUnderlineMetrics(font, position, thickness);
  metrics.UnderlinePosition = static_cast<float>(position / scale);
  metrics.UnderlineThickness = static_cast<float>(thickness / scale);
  // The font services know no strike-out; the same font at the display's
  // size gives it, rounded and scaled back as the underline is.
  const TFontMetrics display = FontEngine().Metrics(TFreeTypeFontUtils::PlatformFont(font));
  metrics.StrikeOutPosition = PointsOf(display.StrikeOutPosition, scale);
  metrics.StrikeOutThickness = PointsOf(display.StrikeOutThickness, scale);
}

TRef<TVectorizer> VectorizerFactory() { return MakeRef<TFreeTypeVectorizer2>(); }

void InitializeFreeTypeVectorizer() { NewVectorizer = TVectorizerFactory::Of<&VectorizerFactory>(); }

}  // namespace tamrel
