// Localisation: every text the user sees is looked up by section, key and
// default text through one process-wide translator; a missing translation
// can show where it is missing ("?Title@Main"). Also the language name, the
// locale's decimal separator with the float conversions that honour it,
// byte sizes with translated units, and dates in the locale's long or short
// style.
//
// The unit owns no language data: the applications install the translator,
// and the platform's locale start-up sets the separator, the date converters
// and the month and day names. All of it is set on the main thread during
// start-up and only read afterwards; a translator must itself be safe for
// the threads that call it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"

namespace tamrel {

// Stores the translation of (section, key) in result, or the default text.
// The converter application and the program settings bind their
// translator's method: InstallTranslator(TTranslateProc::Bind<&TTranslator::Translate>(translator)).
using TTranslateProc = TMethod<void(UString& result, const UString& section, const UString& key,
                                    const UString& defaultText)>;

// The default every lookup with a marker asks for.
inline constexpr char16_t kNoTranslation[] = u"-notranslation-";

// Replaces the translator (an unset one restores the built-in default
// text) and answers the previous one.
TTranslateProc InstallTranslator(TTranslateProc translator);

// The translator's result; the default without a translator.
UString Translate(const UString& section, const UString& key, const UString& defaultText);
// Translate with the default "-notranslation-"; that result becomes
// "?" + key + "@" + section.
UString TranslateWithMarker(const UString& section, const UString& key);
// "section:key" gives TranslateWithMarker, "section:key:default" gives
// Translate; any other number of fields gives the text unchanged.
UString TranslateSpec(const UString& spec);

// The language name, "English" until start-up sets it; it may carry a
// qualifier in parentheses: "Portuguese (Brazil)".
const UString& LanguageName();
void SetLanguageName(const UString& name);
// The name up to its first '(' without trailing blanks and controls.
UString LanguageBaseName();
// What follows the first '(' without one final ')'; empty without '('.
UString LanguageQualifier();

// '.' until start-up sets the locale's separator.
char16_t DecimalSeparator();
void SetDecimalSeparator(char16_t separator);
// FloatToTextTrimmed with the separator in place of '.'; a separator of 0
// means the global one.
UString FloatToTextSep(int32_t decimals, char16_t separator, double value);
// Accepts ',' as well as '.' as the decimal point; true when the whole text
// converted.
bool TextToFloatAnySep(const UString& text, double& value);
// The value with 2 decimals below 10, 1 below 100, none from 100 on
// (trailing zeros dropped), a blank and the unit.
UString FormatSizeValue(const UString& unit, float value);
// "500 byte", "1.5 KB", "5 MB", "1 GB", the units translated.
UString FormatByteSize(int64_t byteCount);

// Turns a date into text in a named style. The base reads the style as a
// FormatDate pattern; the platform's converter knows the locale's "Long"
// and "Short" styles.
class TDateConverter : public TRefObject {
public:
  explicit TDateConverter(UString style) : fStyle(std::move(style)) {}

  const UString& Style() const noexcept { return fStyle; }
  virtual UString FormatDateStyle(const TDateTime& date, const UString& style);

private:
  UString fStyle;
};

// The converter's own style; FormatDate's default pattern without one.
UString DateToText(TDateConverter* converter, const TDateTime& date);
// With the long or the short date converter.
UString DateToTextStyle(const TDateTime& date, bool longStyle);
void SetDateConverters(TRef<TDateConverter> longConverter, TRef<TDateConverter> shortConverter);

// The name tables of the calendar: short and long month names (kinds 0, 1),
// short and long day names, Sunday first (2, 3).
enum TLocalNameKind : int32_t { lnk_MonthShort, lnk_MonthLong, lnk_DayShort, lnk_DayLong };
// Replaces the entries of one table from UTF-8 texts; nothing changes for
// another kind or a count that differs from the table's, and an empty entry
// keeps the table's.
void SetLocalNames(int32_t kind, const std::vector<std::string>& names);

void InitializeKxLocal();
// Releases the date converters and restores the defaults.
void FinalizeKxLocal();

}  // namespace tamrel
