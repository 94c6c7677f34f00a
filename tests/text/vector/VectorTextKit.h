// Shared by the vector text suites: fonts, texts made through the real
// vectorizer, and pixel access to the pictures the producer makes.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/images/kxImage.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "text/raster/kxRasterizerUtils.h"
#include "text/vector/kxTextProducer2.h"

namespace tamrel::vectortext {

inline TFontParams Font(const UString& name, float size, TFontStyleSet style = 0) {
  TFontParams font;
  font.Name = name;
  font.Size = size;
  font.Style = style;
  return font;
}

inline TColor PixelAt(const TDirectBitmap* bitmap, int32_t x, int32_t y) {
  return FColorAToColor(bitmap->Row32(y)[x]);
}

inline TDirectBitmap* BitmapOf(TImage* image) { return image ? image->DirectBitmap() : nullptr; }

// The picture a producer would make of the text, drawn glyph by glyph at the
// places the layout rules give (left-aligned, offset (0, 0)).
inline TRef<TDirectBitmap> ReferencePicture(TVectorText* text, double scale, float lineSpacing, TColor color) {
  TTextLayout layout;
  text->Layout(scale, lineSpacing, layout);
  const TPoint size = LayoutPictureSize(layout, text->FontMetrics, scale);
  auto helper = MakeRef<TRasterHelper>();
  helper->SetColor(color);
  helper->NewClearBitmap(size.X, size.Y);
  for (int32_t i = 0; i < text->LineCount(); ++i) {
    const TFloatPoint o = layout.LineOrigins[static_cast<std::size_t>(i)];
    for (int32_t j = 0; j < text->GetGlyphCount(i); ++j) {
      const TGlyphInfoEx* glyph = text->GetGlyph(i, j);
      const float x = static_cast<float>(1 + o.X + layout.Left + glyph->Info.CaretX * scale);
      const float y = 1 + o.Y + layout.Top;
      const auto s = static_cast<float>(scale);
      helper->SetTransform(MakeMatrix(s, 0, 0, s, x, y));
      helper->FillPath(glyph->Path, false);
    }
  }
  return helper->ExtractBitmap();
}

inline bool SamePixels(const TDirectBitmap* a, const TDirectBitmap* b) {
  if (!a || !b || a->Width() != b->Width() || a->Height() != b->Height()) return false;
  for (int32_t y = 0; y < a->Height(); ++y)
    for (int32_t x = 0; x < a->Width(); ++x)
      if (PixelAt(a, x, y) != PixelAt(b, x, y)) return false;
  return true;
}

// Whether any pixel of the rows [top, bottom) has ink.
inline bool RowsHaveInk(const TDirectBitmap* bitmap, int32_t top, int32_t bottom) {
  for (int32_t y = std::max(top, 0); y < std::min(bottom, bitmap->Height()); ++y)
    for (int32_t x = 0; x < bitmap->Width(); ++x)
      if (ColorAlpha(PixelAt(bitmap, x, y)) != 0) return true;
  return false;
}

}  // namespace tamrel::vectortext
