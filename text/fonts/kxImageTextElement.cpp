/*
 * Implements the image text element: it keeps its own copy of the run, measures it through
 * FontUtils, and renders it through FontUtils->DrawText into one image per colour. Font size, text
 * size and underline metrics are fetched once and cached, while sub-text widths and carets are
 * measured on each ask. FindColorEntry keeps the colour cache ordered with the last hit first, and
 * GetTextImage renders only when the entry has no image. Without FontUtils, measurements are 0 and
 * no image is made.
 */
#include "text/fonts/kxImageTextElement.h"

#include <algorithm>
#include <utility>

#include "imaging/images/kxImage.h"
#include "text/fonts/kxTextServices.h"

namespace tamrel {

TImageTextElement::TImageTextElement(const UString& text, int32_t start, int32_t len, const TFontParams& params,
                                     TRunDirectionOverride directionOverride)
    : TTextElement(params, directionOverride), fText(TextRun(text, start, len)) {
  // Count is the copied run's length, so later 1-based starts index fText itself.
  SetCount(static_cast<int32_t>(fText.size()));
}

void TImageTextElement::Cleanup() {
  for (TColorEntry& entry : fColorCache) entry.Image.Reset();
  TTextElement::Cleanup();
}

kxTextElement::TFontSize TImageTextElement::GetFontSize() {
  if (!fFontSizeCached) {
    GetFontSizeOrDefault(fFontSizeCache, Font());
    fFontSizeCached = true;
  }
  return fFontSizeCache;
}

TCaretPos TImageTextElement::GetCaretPos(int32_t index) {
  // Right is the width of the first i units and Left that of the first i - 1: for i 3 it measures
  // units 1..3 and 1..2; at index 0 both are the empty width.
  const int32_t i = std::clamp(index, 0, Count());
  TCaretPos caret;
  caret.Right = MeasureSubText(1, i);
  caret.Left = i < 1 ? caret.Right : MeasureSubText(1, i - 1);
  return caret;
}

void TImageTextElement::FetchUnderlineMetrics() {
  // Thickness doubles as the fetched flag; without FontUtils both cache as 0 and are not asked for
  // again.
  if (fUnderlineThickness != kUnfetched) return;
  int32_t position = 0;
  int32_t thickness = 0;
  if (FontUtils) FontUtils->GetUnderlineMetrics(Font(), position, thickness);
  fUnderlinePosition = position;
  fUnderlineThickness = thickness;
}

int32_t TImageTextElement::GetUnderlineThickness() {
  FetchUnderlineMetrics();
  return fUnderlineThickness;
}

int32_t TImageTextElement::GetUnderlinePosition() {
  FetchUnderlineMetrics();
  return fUnderlinePosition;
}

int32_t TImageTextElement::MeasureSubText(int32_t start, int32_t len) {
  return FontUtils ? FontUtils->MeasureText(Font(), fText, start, len) : 0;
}

TTextSize TImageTextElement::GetTextSize() {
  if (!fTextSizeCached) {
    int32_t left = 0;
    int32_t right = 0;
    const int32_t width = FontUtils ? FontUtils->MeasureTextEx(Font(), fText, 1, Count(), left, right) : 0;
    fTextSizeCache.LeftBearing = left;
    // The ink width is what remains of the advance after both overhangs: advance 50, bearing 2 and
    // overhang 3 give 45.
    fTextSizeCache.InkWidth = width - left - right;
    fTextSizeCache.RightBearing = right;
    fTextSizeCache.Advance = width;
    fTextSizeCached = true;
  }
  return fTextSizeCache;
}

TRef<TTextElement> TImageTextElement::CreateSubElement(int32_t start, int32_t len) {
  return MakeRef<TImageTextElement>(fText, start, len, Font(), DirectionOverride());
}

int32_t TImageTextElement::FindColorEntry() {
  const TFontColors& key = Font().Colors;
  for (int32_t i = 0; i < fCacheCount; ++i) {
    if (!SameFontColors(fColorCache[i].Key, key)) continue;
    // Rotating only the first i + 1 entries moves the hit to index 0 and shifts the entries before
    // it down one, leaving the rest in place.
    std::rotate(fColorCache.begin(), fColorCache.begin() + i, fColorCache.begin() + i + 1);
    return 0;
  }
  if (fCacheCount < kColorCacheSize) ++fCacheCount;
  // On a miss the last slot is reused: a new slot while fewer than three exist, otherwise the
  // colour found least recently.
  TColorEntry& last = fColorCache[fCacheCount - 1];
  last.Image.Reset();
  last.Key = key;
  return fCacheCount - 1;
}

TImage* TImageTextElement::GetTextImage(TPoint& offset) {
  if (fText.empty()) return nullptr;
  TColorEntry& entry = fColorCache[FindColorEntry()];
  // One offset field serves all entries and is refreshed on each render.
  if (!entry.Image && FontUtils) entry.Image = FontUtils->DrawText(Font(), fText, 1, Count(), fImageOffset);
  offset = fImageOffset;
  return entry.Image.Get();
}

TRef<TImageTextElement> CreateImageTextElement(const UString& text, int32_t start, int32_t len,
                                               const TFontParams& params, TRunDirectionOverride directionOverride) {
  if (!FontUtils) return nullptr;
  return MakeRef<TImageTextElement>(text, start, len, params, directionOverride);
}

void GetFontSizeOrDefault(kxTextElement::TFontSize& size, const TFontParams& params) {
  if (FontUtils) {
    FontUtils->GetFontSize(size, params);
  } else {
    size = {};
  }
}

}  // namespace tamrel
