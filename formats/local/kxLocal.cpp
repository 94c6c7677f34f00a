/*
 * Holds the program's locale settings in one file-level record: the installed translator, the
 * language name, the decimal separator, and the long and short date converters. It formats
 * numbers, byte sizes and dates with these settings. Texts pass through Translate, which answers
 * the default while no translator is installed. TranslateSpec lets a packed "section:key:default"
 * string stand for a lookup, as the byte-size units do. InitializeKxLocal and FinalizeKxLocal both
 * put the record back to its defaults.
 */
#include "formats/local/kxLocal.h"

#include <algorithm>
#include <array>

#include "core/text/kxByteStringLists.h"
#include "core/time/kxDateTimeUtils.h"
#include "core/text/kxStringUtils.h"
#include "core/text/kxUTF8.h"

namespace tamrel {

namespace {

constexpr char16_t kDefaultLanguageName[] = u"English";

// Section, key and default of each byte-size unit.
constexpr char16_t kSizeByteSpec[] = u"Common:Size_Byte:byte";
constexpr char16_t kSizeKBSpec[] = u"Common:Size_KB:KB";
constexpr char16_t kSizeMBSpec[] = u"Common:Size_MB:MB";
constexpr char16_t kSizeGBSpec[] = u"Common:Size_GB:GB";

struct TLocalState {
  TTranslateProc Translator;
  UString LanguageName = kDefaultLanguageName;
  char16_t DecimalSeparator = u'.';
  TRef<TDateConverter> LongDates;
  TRef<TDateConverter> ShortDates;
};

TLocalState gLocal;

template <std::size_t N>
void ReplaceNames(std::array<UString, N>& table, const std::vector<std::string>& names) {
  // A list of any other length than the table's is ignored as a whole, so a table is never partly
  // replaced by a short list.
  if (names.size() != N) return;
  // The names are UTF-8; one that does not decode keeps the name it had.
  for (std::size_t i = 0; i < N; ++i) {
    const UString name = Utf8ToUtf16(names[i]);
    if (!name.empty()) table[i] = name;
  }
}

}  // namespace

// --- Translation ---

TTranslateProc InstallTranslator(TTranslateProc translator) { return InstallHook(gLocal.Translator, translator); }

UString Translate(const UString& section, const UString& key, const UString& defaultText) {
  if (!gLocal.Translator) return defaultText;
  UString result;
  gLocal.Translator(result, section, key, defaultText);
  return result;
}

UString TranslateWithMarker(const UString& section, const UString& key) {
  UString result = Translate(section, key, kNoTranslation);
  // A missing key shows as "?key@section", for example "?Size_KB@Common", so untranslated texts
  // stand out.
  if (result == kNoTranslation) result = u'?' + key + u'@' + section;
  return result;
}

UString TranslateSpec(const UString& spec) {
  TCommaList fields;
  fields.SplitText(spec, u':');
  // Splitting "Common:Size_KB:KB" gives three fields and a lookup with the default "KB". Two
  // fields look up without a default and may show the marker. Any other count returns the spec
  // unchanged.
  switch (fields.Count()) {
    case 2:
      return TranslateWithMarker(fields.ItemText(0), fields.ItemText(1));
    case 3:
      return Translate(fields.ItemText(0), fields.ItemText(1), fields.ItemText(2));
    default:
      return spec;
  }
}

// --- Language name ---

const UString& LanguageName() { return gLocal.LanguageName; }

void SetLanguageName(const UString& name) { gLocal.LanguageName = name; }

UString LanguageBaseName() {
  const UString& name = gLocal.LanguageName;
  const std::size_t parenthesis = name.find(u'(');
  if (parenthesis == UString::npos) return name;
  std::size_t end = parenthesis;
  while (end > 0 && name[end - 1] < 33) --end;
  return name.substr(0, end);
}

UString LanguageQualifier() {
  const UString& name = gLocal.LanguageName;
  const std::size_t parenthesis = name.find(u'(');
  if (parenthesis == UString::npos) return UString();
  UString qualifier = name.substr(parenthesis + 1);
  if (!qualifier.empty() && qualifier.back() == u')') qualifier.pop_back();
  return qualifier;
}

// --- Numbers ---

char16_t DecimalSeparator() { return gLocal.DecimalSeparator; }

void SetDecimalSeparator(char16_t separator) { gLocal.DecimalSeparator = separator; }

UString FloatToTextSep(int32_t decimals, char16_t separator, double value) {
  UString text = FloatToTextTrimmed(value, decimals);
  // A zero separator means the current decimal separator.
  std::replace(text.begin(), text.end(), u'.', separator ? separator : gLocal.DecimalSeparator);
  return text;
}

bool TextToFloatAnySep(const UString& text, double& value) {
  UString dotted = text;
  std::replace(dotted.begin(), dotted.end(), u',', u'.');
  // Commas become dots first, so "3,5" and "3.5" both read as 3.5; TryTextToFloat answers 0 on
  // success.
  return TryTextToFloat(dotted, value) == 0;
}

UString FormatSizeValue(const UString& unit, float value) {
  // The value gets fewer decimals as it grows: 1.5 gets two, 15.5 gets one and 155 gets none.
  const int32_t decimals = value < 10 ? 2 : value < 100 ? 1 : 0;
  return FloatToTextSep(decimals, 0, value) + u' ' + unit;
}

UString FormatByteSize(int64_t byteCount) {
  const char16_t* unitSpec = kSizeByteSpec;
  float value = static_cast<float>(byteCount);
  // Counts under 1024, negative ones included, stay in bytes. Counts up to 0xFFFFF are shown in
  // KB, counts above 0x3FFFFFFF in GB, and the rest in MB. For example, 1536 bytes give 1.5 in KB.
  if (byteCount < 1024) {
    // bytes as they are
  } else if (byteCount <= 0xFFFFF) {
    unitSpec = kSizeKBSpec;
    value /= 1024.0f;
  } else if (byteCount > 0x3FFFFFFF) {
    unitSpec = kSizeGBSpec;
    value /= 1073741824.0f;
  } else {
    unitSpec = kSizeMBSpec;
    value /= 1048576.0f;
  }
  return FormatSizeValue(TranslateSpec(unitSpec), value);
}

// --- Dates ---

UString TDateConverter::FormatDateStyle(const TDateTime& date, const UString& style) { return FormatDate(date, style); }

UString DateToText(TDateConverter* converter, const TDateTime& date) {
  // Without a converter, the date is formatted by FormatDate with an empty style.
  if (!converter) return FormatDate(date, UString());
  return converter->FormatDateStyle(date, converter->Style());
}

UString DateToTextStyle(const TDateTime& date, bool longStyle) {
  return DateToText(longStyle ? gLocal.LongDates.Get() : gLocal.ShortDates.Get(), date);
}

void SetDateConverters(TRef<TDateConverter> longConverter, TRef<TDateConverter> shortConverter) {
  gLocal.LongDates = std::move(longConverter);
  gLocal.ShortDates = std::move(shortConverter);
}

void SetLocalNames(int32_t kind, const std::vector<std::string>& names) {
  switch (kind) {
    case lnk_MonthShort:
      return ReplaceNames(MonthShortNames, names);
    case lnk_MonthLong:
      return ReplaceNames(MonthLongNames, names);
    case lnk_DayShort:
      return ReplaceNames(DayShortNames, names);
    case lnk_DayLong:
      return ReplaceNames(DayLongNames, names);
    default:
      return;
  }
}

// --- Start-up ---

void InitializeKxLocal() { gLocal = TLocalState(); }

void FinalizeKxLocal() { gLocal = TLocalState(); }

}  // namespace tamrel
