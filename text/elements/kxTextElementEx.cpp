/*
 * Builds the style part of a glyph-cache font key from a style set: the names of the styles
 * present, in a fixed order, joined by commas.
 */
#include "text/elements/kxTextElementEx.h"

namespace tamrel {

UString FontKeyStyleWords(TFontStyleSet style) {
  static constexpr struct {
    TFontStyle Style;
    const char16_t* Word;
  } kWords[] = {{fs_Bold, u"Bold"}, {fs_Italic, u"Italic"}, {fs_Underline, u"Underline"}, {fs_StrikeOut, u"StrikeOut"}};
  UString words;
  for (const auto& entry : kWords) {
    if (!(style & FontStyleBit(entry.Style))) continue;
    if (!words.empty()) words += u',';
    words += entry.Word;
  }
  return words;
}

}  // namespace tamrel
