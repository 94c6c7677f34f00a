// Typed values of object documents for the text objects and their
// neighbours: booleans, floats, points, rectangles, colours, font styles,
// '|' lists and integer lists; the "TextWithSize:" placeholder name; and the
// rescaling of a text object's key points when its text changes, so that
// the font keeps its size. Plain functions without state; no operation
// raises on bad input, malformed values give the caller's default.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/base/kpTypes.h"
#include "core/calc/kxFloatTypes.h"
#include "imaging/pixels/kxColorTypes.h"
#include "text/images/kxTextImage.h"

namespace tamrel {

class TIniItem;
class TIniList;

UString BoolToIniStr(bool value);
// Only the exact text "1".
bool IniValueIsTrue(const UString& text);
// 6 fractional digits with '.', trailing zeros and a bare point removed.
UString FloatToIniStr(double value);
// ',' or '.' as the point, at most three fractional digits read; 0 for a
// text that is not a number.
float IniStrToSingle(const UString& text);

// Clears the list and appends the non-empty pieces between '|'; their number.
int32_t SplitBarList(const UString& text, std::vector<UString>& list);
// The piece equal to the text (case-sensitive), or -1.
int32_t BarListIndexOf(const UString& text, const UString& barList);
// Elements 0..lastIndex joined by ',', trailing repetitions dropped; empty
// for lastIndex -1.
UString IntArrayToIniStr(std::span<const int32_t> values, int32_t lastIndex);

// Each reader wants exactly its number of ',' fields, else answers the
// default; a malformed field takes the default's component. A nil item
// gives the default.
TPoint IniItemToPoint(const TIniItem* item, TPoint defaultValue);
TPoint IniReadPoint(const TIniList* list, const UString& key, TPoint defaultValue);
TFloatPoint IniReadFloatPoint(const TIniList* list, const UString& key, TFloatPoint defaultValue);
T3DPoint IniItemTo3DPoint(const TIniItem* item, T3DPoint defaultValue);
TFloatRect IniItemToRectF(const TIniItem* item, TFloatRect defaultValue);
// The colour text with the default (alpha 255) as fallback, alpha dropped.
TFColor IniItemToColor(const TIniItem* item, TFColor defaultValue);
TColor IniItemToColorA(const TIniItem* item, TColor defaultValue);
// "Bold", "Italic", "Underline", "StrikeOut" compared exactly.
TFontStyleSet IniItemToFontStyle(const TIniItem* item);
// The older names "fsBold", "fsItalic", "fsUnderline", "fsStrikeOut".
TFontStyleSet IniReadFsFontStyle(const TIniList* list, const UString& key);
// Red and blue exchanged, alpha 0.
TColor SwapRedBlueBytes(TColor color);

// "TextWithSize:" + width + ":" + height + ":" + text.
UString MakeTextWithSizeName(const UString& text, int32_t width, int32_t height);
// The text may hold ':' itself; a malformed number gives 0.
void ParseTextWithSizeName(const UString& name, int32_t& width, int32_t& height, UString& text);

// Multiplies the ScaleX and ScaleY of every "KeyPoint" child of the text
// object's block by the ratio of the new text's height to the old one's
// (both laid out in the block's font and spacing). Without a finite ratio
// (no fonts, nothing laid out) the key points stay as they are.
void RescaleTextKeyPoints(TIniList* block, const TTextLines& newLines);
// The same with the old text, font and spacing from the old block and the
// new ones from the new block, whose key points are rescaled.
void RescaleTextKeyPointsFrom(const TIniList* oldBlock, TIniList* newBlock);

}  // namespace tamrel
