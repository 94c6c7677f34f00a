/*
 * Holds the process-wide FontUtils pointer and the pieces shared by every implementation: the base
 * default font, MeasureText as MeasureTextEx with its overhangs dropped, DrawTextImage that
 * tolerates a missing FontUtils, and TextRun, which cuts a 1-based run out of a text.
 */
#include "text/fonts/kxTextServices.h"

#include <algorithm>

#include "imaging/images/kxImage.h"

namespace tamrel {

TFontUtils* FontUtils = nullptr;

void TFontUtils::GetDefaultFont(TFontParams& params) {
  params.Name = u"Arial";
  params.Size = 9.0f;
  params.Style = 0;
  params.Colors = {kFColorBlack, kFColorWhite, 1};
}

int32_t TFontUtils::MeasureText(const TFontParams& params, const UString& text, int32_t start, int32_t count) {
  int32_t leftBearing = 0;
  int32_t rightOverhang = 0;
  return MeasureTextEx(params, text, start, count, leftBearing, rightOverhang);
}

void InstallFontUtils(TRef<TFontUtils> utils) {
  TFontUtils* previous = FontUtils;
  // The new instance is in place before the old one is released, so code run during the release
  // finds the new pointer.
  FontUtils = utils.Detach();
  TRefObject::Free(previous);
}

TRef<TImage> DrawTextImage(const TFontParams& params, const UString& text, int32_t start, int32_t count,
                           TPoint& offset) {
  if (FontUtils) return FontUtils->DrawText(params, text, start, count, offset);
  offset = {0, 0};
  return nullptr;
}

UString TextRun(const UString& text, int32_t start, int32_t count) {
  const int64_t first = std::max(start, 1);
  const int64_t size = static_cast<int64_t>(text.size());
  if (count <= 0 || first > size) return {};
  // 64-bit arithmetic keeps size - first + 1 from overflowing; for a text of 6 units, start 5 and
  // count 10 give 2 units from index 4.
  const int64_t n = std::min<int64_t>(count, size - first + 1);
  return text.substr(static_cast<std::size_t>(first - 1), static_cast<std::size_t>(n));
}

void FinalizeKxTextServices() { InstallFontUtils(nullptr); }

}  // namespace tamrel
