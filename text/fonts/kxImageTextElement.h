// The text element of the user interface's windows: measured through
// FontUtils and drawn as an image, rendered once per text colour. The
// images of the three colours used last are kept, so that a caption that
// changes colour on hover or focus does not render again. One thread (the
// user interface's).
#pragma once

#include <array>
#include <cstdint>

#include "core/base/kpTypes.h"
#include "text/elements/kxTextElement.h"

namespace tamrel {

class TImage;

class TImageTextElement : public TTextElement {
public:
  // The element of len characters of text from the 1-based start (cut to
  // the text).
  TImageTextElement(const UString& text, int32_t start, int32_t len, const TFontParams& params,
                    TRunDirectionOverride directionOverride);
  void Cleanup() override;

  kxTextElement::TFontSize GetFontSize() override;
  // Index cut to 0 .. Count; each call measures afresh.
  TCaretPos GetCaretPos(int32_t index) override;
  bool ReservedQuery() override { return false; }
  int32_t GetUnderlineThickness() override;
  int32_t GetUnderlinePosition() override;
  int32_t MeasureSubText(int32_t start, int32_t len) override;
  TTextSize GetTextSize() override;
  TRef<TTextElement> CreateSubElement(int32_t start, int32_t len) override;

  bool HasText() const noexcept { return !fText.empty(); }
  const UString& Text() const noexcept { return fText; }
  // The text in the colours of Font().Colors, rendered on the first ask per
  // colour; nil for an empty text. The image stays the element's: callers
  // that keep it take a reference of their own. offset: where the image's
  // top-left corner lies relative to the pen origin.
  TImage* GetTextImage(TPoint& offset);

  static constexpr int32_t kColorCacheSize = 3;
  // Entries in use; entry 0 is the colour most recently found again.
  int32_t CacheCount() const noexcept { return fCacheCount; }
  const TFontColors& CacheKey(int32_t index) const noexcept { return fColorCache[index].Key; }

private:
  struct TColorEntry {
    TRef<TImage> Image;
    TFontColors Key{};
  };
  // The entry of the current colours: a hit moves to the front, a miss
  // takes the last place (growing the cache up to three).
  int32_t FindColorEntry();
  void FetchUnderlineMetrics();

  static constexpr int32_t kUnfetched = 2147483647;

  UString fText;
  std::array<TColorEntry, kColorCacheSize> fColorCache;
  int32_t fCacheCount = 0;
  TPoint fImageOffset{0, 0};
  int32_t fUnderlinePosition = 0;
  int32_t fUnderlineThickness = kUnfetched;
  kxTextElement::TFontSize fFontSizeCache{};
  TTextSize fTextSizeCache{};
  bool fFontSizeCached = false;
  bool fTextSizeCached = false;
};

// A new element when FontUtils exists, else nil. The draw surfaces make
// their text elements through it.
TRef<TImageTextElement> CreateImageTextElement(const UString& text, int32_t start, int32_t len,
                                               const TFontParams& params, TRunDirectionOverride directionOverride);
// FontUtils->GetFontSize when FontUtils exists, else all zero.
void GetFontSizeOrDefault(kxTextElement::TFontSize& size, const TFontParams& params);

}  // namespace tamrel
