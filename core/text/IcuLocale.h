// The user's locale on Linux, read through ICU: the locale each POSIX
// category follows, the language's English name, the decimal separator,
// the month and day names, and dates in the locale's long and short styles.
// The platform's locale start-up hands these to the localisation.
//
// Locale identifiers are ICU's ("de_DE", "pt_BR"); the C and POSIX locales
// and an unset environment count as "en".
#pragma once

#include <string>

#include "core/base/kpTypes.h"

namespace tamrel {

// The locale of a category: LC_ALL, then the category's own variable
// ("LC_NUMERIC", "LC_TIME", "LC_MESSAGES"), then LANG; the codeset and
// modifier are dropped ("de_DE.UTF-8@euro" gives "de_DE").
std::string LocaleIdOfCategory(const char* category);
// The first entry of LANGUAGE, else the locale of LC_MESSAGES.
std::string PreferredLanguageId();

// The English name of the locale, its script and region in parentheses:
// "German (Germany)", "English".
UString LanguageDisplayName(const std::string& localeId);
// '.' when the locale's separator is not one UTF-16 unit.
char16_t LocaleDecimalSeparator(const std::string& localeId);
// Fills the calendar's month and day name tables with the locale's names.
// False, changing nothing, when ICU cannot give them.
bool LoadLocaleDateNames(const std::string& localeId);
// The date (its time of day is not shown) in the locale's long or short
// date style on the proleptic Gregorian calendar; empty when ICU fails.
UString FormatDateInLocaleStyle(const std::string& localeId, const TDateTime& date, bool longStyle);

}  // namespace tamrel
