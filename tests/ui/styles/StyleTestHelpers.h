// Stores over the built-in or a given sheet, and pixel reads of pictures,
// for the style tests.
#pragma once

#include <string>
#include <string_view>

#include "core/streams/kxStream.h"
#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/images/SysImage.h"
#include "imaging/images/kxImage.h"
#include "ui/styles/kxControlStyles.h"
#include "ui/styles/kxStyleSheetData.h"

namespace tamrel {

inline TRef<TStylesStore> StoreOf(std::string_view sheet, int32_t kind) {
  auto stream = MakeRef<TStringStream>(sheet);
  return MakeRef<TStylesStore>(stream.Get(), ColorSectionName(kind));
}

inline TRef<TStylesStore> BuiltInStore(int32_t kind) { return StoreOf(BuiltInStyleSheet(), kind); }

// The pixel as a straight colour value; opaque for pictures without alpha.
inline TColor PixelOf(TImage* image, int32_t x, int32_t y) {
  TDirectBitmap* bitmap = image->DirectBitmap();
  if (const TFColorA* row = bitmap->Row32(y)) return FColorAToColor(row[x]);
  const TFColor& p = bitmap->Row24(y)[x];
  return MakeColor(p.R, p.G, p.B, 255);
}

// A w x h "A8R8G8B8" image filled with one colour.
inline TRef<TImage> FilledImage(int32_t w, int32_t h, TColor color) {
  auto* bitmap = new TDirectBitmap(w, h, FormatA8R8G8B8);
  bitmap->FillRect(bitmap->Bounds(), color);
  return ImageFromBitmap(bitmap, true, UString());
}

}  // namespace tamrel
