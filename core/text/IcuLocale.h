// The user's locale on Linux, read through ICU, and the system version: the
// locale each POSIX category follows, language names, the decimal
// separator, month and weekday names, and dates in the four date styles.
// The platform's locale start-up (formats/local/SysLocal) hands these to the
// localisation. Every call reads the environment again.
//
// Locale identifiers are ICU's ("de_DE", "pt_BR"); the C and POSIX locales
// and an unset environment count as "en", the language of the C locale.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <vector>

#include "core/base/kpTypes.h"

namespace tamrel {

// The locale of a category: LC_ALL, then the category's own variable
// ("LC_NUMERIC", "LC_TIME", "LC_MESSAGES"), then LANG; the codeset and
// modifier are dropped ("de_DE.UTF-8@euro" gives "de_DE").
std::string LocaleIdOfCategory(const char* category);
// The user's first preferred language: the first entry of LANGUAGE, else
// the locale of LC_MESSAGES.
std::string PreferredLanguage();
// The name of the locale in the display locale's language, its script and
// region in parentheses ("German (Germany)" in "en_US"); variants and
// keywords are left out. Empty for an empty identifier.
UString LocalizedLocaleName(const std::string& localeId, const std::string& displayLocaleId);
// The English name of the preferred language; zh_TW is named by its
// script: "Chinese (Traditional)".
UString GetUserLanguage();
// The decimal separator of the numeric locale ("," for de_DE); empty when
// ICU cannot give one.
UString GetLocalizedSeparator();
// Month names (January first) or weekday names (Sunday first), long or
// short, of the preferred language; empty when ICU cannot give them all.
std::vector<UString> CalendarSymbols(bool months, bool shortNames);

// Date styles: no date, then short ("05.01.24") to full ("Freitag, 5. Januar
// 2024").
enum TDateStyle : int32_t { ds_None = 0, ds_Short = 1, ds_Medium = 2, ds_Long = 3, ds_Full = 4 };
// The date's day (its time of day is not used) in the time locale and the
// style, on the proleptic Gregorian calendar; another style number counts as
// medium. The day is formatted in UTC, so no time zone moves it to the day
// before or after. Empty for ds_None or when ICU fails.
void GetLocalizedDate(UString& text, const TDateTime& date, int32_t dateStyle);

// Lists by kind: 0 the available locale identifiers, 1 the ISO language
// codes, 2 the ISO country codes; empty for another kind.
std::vector<UString> LocaleCodeList(int32_t kind);
// The Windows locale code (LCID) of the identifier: 0 when there is none,
// -1 for an empty identifier.
int32_t WindowsLocaleCode(const std::string& localeId);
// Seconds from GMT of the local time zone now (TZ read again), east positive.
int32_t TimeZoneOffset();
// Copies each non-empty C string into the entry of the same position (the
// list grows when shorter); an entry whose source is nil or empty keeps its
// text.
void CStringsToStrings(std::span<const char* const> sources, std::vector<UString>& strings);
// Diagnostic lines about the locale, on standard output or the stream.
void LogLocaleInfo();
void LogLocaleInfo(std::ostream& out);

// The running kernel's version from uname: packed as the kernel packs it
// ((major << 16) + (minor << 8) + patch, minor and patch clipped to 255) and its
// three numbers. Zero until ReadSystemVersion ran; nothing reads it.
struct TSystemVersion {
  int32_t Packed = 0;
  int32_t Major = 0;
  int32_t Minor = 0;
  int32_t Patch = 0;
};
extern TSystemVersion SystemVersion;
void ReadSystemVersion();
// The numbers of a release text such as "6.1.0-13-amd64"; missing ones are 0.
TSystemVersion ParseSystemVersion(const std::string& release);

}  // namespace tamrel
