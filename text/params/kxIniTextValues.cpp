/*
 * Converts typed values to and from the text of object-document items, and rescales a text
 * object's key points. The point, 3D point and rectangle readers all go through ReadFields, which
 * splits the value with CommaFields and accepts only the exact field count. Rescaling reads each
 * block's font, spacing and lines with ReadTextBlock and measures them with TextHeight.
 * ScaleKeyPoints then multiplies the key points' scales by the new height over the old one.
 */
#include "text/params/kxIniTextValues.h"

#include <algorithm>
#include <cmath>

#include "core/text/kxByteString.h"
#include "formats/objtext/kxIni.h"
#include "text/vector/kxTextProducer2.h"

namespace tamrel {

namespace {

// The value split at ',' into its fields.
std::vector<UString> CommaFields(const TIniItem* item) {
  // There is always at least one field: an empty value gives one empty field, and "1,,2" gives
  // three.
  std::vector<UString> fields;
  const UString value = IniGetString(item);
  std::size_t from = 0;
  while (true) {
    const std::size_t comma = value.find(u',', from);
    fields.push_back(value.substr(from, comma == UString::npos ? UString::npos : comma - from));
    if (comma == UString::npos) break;
    from = comma + 1;
  }
  return fields;
}

// Each of the n fields as a number, or the default's component. False when
// the item is missing or does not hold exactly n fields.
template <class T, std::size_t N>
bool ReadFields(const TIniItem* item, T (&values)[N]) {
  if (!item) return false;
  const std::vector<UString> fields = CommaFields(item);
  // An item with one field too many or too few keeps the whole default, not just some of its
  // components.
  if (fields.size() != N) return false;
  for (std::size_t i = 0; i < N; ++i) {
    if constexpr (std::is_same_v<T, int32_t>) {
      ParseKeyInt(fields[i], values[i]);
    } else {
      // Only a finite parsed number replaces a component: "1.5,abc" read with the default (0, 7)
      // gives (1.5, 7).
      double d = 0;
      if (ParseKeyDouble(fields[i], d) && std::isfinite(d)) values[i] = static_cast<float>(d);
    }
  }
  return true;
}

// The font, spacing and lines a text object's block describes.
struct TTextBlock {
  TFontParams Font = DefaultFontParams;
  int32_t LineSpacing = 0;
  TTextLines Lines;
};

TTextBlock ReadTextBlock(const TIniList* block) {
  TTextBlock text;
  // A block without FontName uses "Arial", and one without LineSpacing uses 0.
  text.Font.Name = IniReadString(block, u"FontName", u"Arial");
  text.Font.Style = IniItemToFontStyle(IniFindItem(block, u"FontStyle"));
  text.LineSpacing = IniGetInteger(IniFindItem(block, u"LineSpacing"), 0);
  UString raw;
  IniUnescapeText(raw, IniGetRawValue(IniFindItem(block, u"Text")));
  TextToLines(raw, text.Lines);
  return text;
}

// The height of the lines laid out at scale 1; 0 without fonts.
float TextHeight(const TFontParams& font, const TTextLines& lines, int32_t lineSpacing) {
  TRef<TSimpleVectorText> text = NewSimpleVectorText(font, lines);
  // A null text gives height 0. As the old height, that makes Rescale's ratio infinite or NaN,
  // which ScaleKeyPoints then ignores.
  return text ? text->GetTextSize(1.0, static_cast<float>(lineSpacing)).Height : 0;
}

void ScaleKeyPoints(TIniList* block, float ratio) {
  // An old text without height leaves the ratio undefined: nothing changes.
  if (!std::isfinite(ratio)) return;
  for (TIniObject* object = IniFirstObject(block); object; object = IniNextObject(object)) {
    // Only children whose value is "keypoint", in any case, are scaled.
    if (object->Value().CompareTextIgnoreCase(u"keypoint") != 0) continue;
    for (const char16_t* key : {u"ScaleX", u"ScaleY"}) {
      TIniItem* item = IniFindItem(object, key);
      // A missing scale counts as 100 and is added. With ratio 1.5, ScaleX 80 becomes 120 and a
      // missing ScaleY is written as 150.
      const double value = item ? IniGetFloat(item, 100) : 100;
      if (!item) item = IniAddItem(object, key);
      IniSetFloat(item, static_cast<float>(value * ratio));
    }
  }
}

void Rescale(const TTextBlock& before, const TTextBlock& after, TIniList* block) {
  const float oldHeight = TextHeight(before.Font, before.Lines, before.LineSpacing);
  const float newHeight = TextHeight(after.Font, after.Lines, after.LineSpacing);
  ScaleKeyPoints(block, newHeight / oldHeight);
}

}  // namespace

UString BoolToIniStr(bool value) { return value ? u"1" : u"0"; }

bool IniValueIsTrue(const UString& text) { return text == u"1"; }

UString FloatToIniStr(double value) { return KeyFloatStr(value); }

// Copies the text up to the first separator and three units after it, turning every ',' or '.'
// into '.'. So "3,14159" becomes "3.141"; blanks around it are trimmed before parsing.
float IniStrToSingle(const UString& text) {
  UString prefix;
  int32_t counted = -1;  // -1 until the first separator
  for (char16_t c : text) {
    if (counted == 3) {
      prefix += c;
      break;
    }
    if (c == u',' || c == u'.') {
      c = u'.';
      if (counted < 0) counted = 0;
    }
    prefix += c;
    if (counted >= 0) ++counted;
  }
  std::size_t first = prefix.find_first_not_of(u' ');
  std::size_t last = prefix.find_last_not_of(u' ');
  // A blank or empty text gives 0 before any parsing.
  if (first == UString::npos) return 0;
  double value = 0;
  if (!ParseKeyDouble(prefix.substr(first, last - first + 1), value) || !std::isfinite(value)) return 0;
  return static_cast<float>(value);
}

int32_t SplitBarList(const UString& text, std::vector<UString>& list) {
  list.clear();
  // The appended bar ends the last piece, so find always succeeds. Runs of bars are skipped:
  // "a||b|" gives "a" and "b".
  const UString bars = text + u"|";
  std::size_t from = 0;
  while (from < bars.size()) {
    if (bars[from] == u'|') {
      ++from;
      continue;
    }
    const std::size_t bar = bars.find(u'|', from);
    list.push_back(bars.substr(from, bar - from));
    from = bar;
  }
  return static_cast<int32_t>(list.size());
}

// Indexes count only non-empty pieces, so an empty text is never found.
int32_t BarListIndexOf(const UString& text, const UString& barList) {
  std::vector<UString> pieces;
  SplitBarList(barList, pieces);
  const auto found = std::find(pieces.begin(), pieces.end(), text);
  return found == pieces.end() ? -1 : static_cast<int32_t>(found - pieces.begin());
}

UString IntArrayToIniStr(std::span<const int32_t> values, int32_t lastIndex) {
  // The last index is clamped to the span, and trailing equal values are dropped down to element
  // 0. {1, 2, 2, 2} with lastIndex 3 gives "1,2"; an empty span gives an empty text.
  int32_t last = std::min(lastIndex, static_cast<int32_t>(values.size()) - 1);
  while (last > 0 && values[static_cast<std::size_t>(last)] == values[static_cast<std::size_t>(last - 1)]) --last;
  UString text;
  for (int32_t i = 0; i <= last; ++i) {
    if (i > 0) text += u',';
    text += IntegerToText(values[static_cast<std::size_t>(i)]);
  }
  return text;
}

TPoint IniItemToPoint(const TIniItem* item, TPoint defaultValue) {
  int32_t v[2] = {defaultValue.X, defaultValue.Y};
  return ReadFields(item, v) ? TPoint{v[0], v[1]} : defaultValue;
}

TPoint IniReadPoint(const TIniList* list, const UString& key, TPoint defaultValue) {
  return IniItemToPoint(IniFindItem(list, key), defaultValue);
}

TFloatPoint IniReadFloatPoint(const TIniList* list, const UString& key, TFloatPoint defaultValue) {
  float v[2] = {defaultValue.X, defaultValue.Y};
  return ReadFields(IniFindItem(list, key), v) ? TFloatPoint{v[0], v[1]} : defaultValue;
}

T3DPoint IniItemTo3DPoint(const TIniItem* item, T3DPoint defaultValue) {
  float v[3] = {defaultValue.X, defaultValue.Y, defaultValue.Z};
  return ReadFields(item, v) ? T3DPoint{v[0], v[1], v[2]} : defaultValue;
}

TFloatRect IniItemToRectF(const TIniItem* item, TFloatRect defaultValue) {
  float v[4] = {defaultValue.Left, defaultValue.Top, defaultValue.Right, defaultValue.Bottom};
  return ReadFields(item, v) ? TFloatRect{v[0], v[1], v[2], v[3]} : defaultValue;
}

TFColor IniItemToColor(const TIniItem* item, TFColor defaultValue) {
  if (!item) return defaultValue;
  const TColor fallback = MakeColor(defaultValue.R, defaultValue.G, defaultValue.B, 255);
  return ColorToFColor(StrToColor(item->Value(), fallback));
}

TColor IniItemToColorA(const TIniItem* item, TColor defaultValue) {
  return item ? StrToColor(item->Value(), defaultValue) : defaultValue;
}

TFontStyleSet IniItemToFontStyle(const TIniItem* item) {
  return item ? StrToFontStyle(IniGetString(item)) : 0;
}

TFontStyleSet IniReadFsFontStyle(const TIniList* list, const UString& key) {
  static constexpr const char16_t* kNames[4] = {u"fsBold", u"fsItalic", u"fsUnderline", u"fsStrikeOut"};
  const TIniItem* item = IniFindItem(list, key);
  return item ? FontStyleFromNames(IniGetString(item), kNames) : 0;
}

TColor SwapRedBlueBytes(TColor color) { return MakeColor(ColorBlue(color), ColorGreen(color), ColorRed(color), 0); }

UString MakeTextWithSizeName(const UString& text, int32_t width, int32_t height) {
  // ("Hi", 20, 10) gives "TextWithSize:20:10:Hi".
  return u"TextWithSize:" + IntegerToText(width) + u":" + IntegerToText(height) + u":" + text;
}

void ParseTextWithSizeName(const UString& name, int32_t& width, int32_t& height, UString& text) {
  const UString fields = name + u":";
  // Reading starts after the 13 units of "TextWithSize:" without checking them. The appended ':'
  // gives the last number field an end.
  std::size_t from = std::min<std::size_t>(13, fields.size());
  // Each field skips leading blanks and ends at the next ':' or at the end.
  auto nextField = [&]() {
    while (from < fields.size() && fields[from] == u' ') ++from;
    const std::size_t colon = std::min(fields.find(u':', from), fields.size());
    UString field = fields.substr(from, colon - from);
    from = std::min(colon + 1, fields.size());
    return field;
  };
  width = 0;
  height = 0;
  ParseKeyInt(nextField(), width);
  ParseKeyInt(nextField(), height);
  while (from < name.size() && name[from] == u' ') ++from;
  // The text is the rest of the name after the height's ':', with leading blanks skipped and
  // colons kept. "TextWithSize:20:10:a:b" gives 20, 10 and "a:b".
  text = from < name.size() ? name.substr(from) : UString();
}

void RescaleTextKeyPoints(TIniList* block, const TTextLines& newLines) {
  const TTextBlock before = ReadTextBlock(block);
  // Only the lines differ, so the ratio compares the two texts in the block's own font and
  // spacing.
  TTextBlock after = before;
  after.Lines = newLines;
  Rescale(before, after, block);
}

void RescaleTextKeyPointsFrom(const TIniList* oldBlock, TIniList* newBlock) {
  Rescale(ReadTextBlock(oldBlock), ReadTextBlock(newBlock), newBlock);
}

}  // namespace tamrel
