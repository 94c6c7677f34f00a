/*
 * Reads the user's locale from POSIX environment variables on every call, turns it into ICU
 * identifiers, and asks ICU for display names, the decimal separator, calendar names and formatted
 * dates. LocaleIdOfCategory and PreferredLanguage choose the identifier. Helpers in the anonymous
 * namespace wrap ICU's buffer-filling calls, open date formatters on a UTC proleptic Gregorian
 * calendar, and turn ICU lists into UString vectors. The kernel version is parsed from uname's
 * release text into SystemVersion only when ReadSystemVersion is called.
 */
#include "core/text/IcuLocale.h"

#include <sys/utsname.h>
#include <unicode/ucal.h>
#include <unicode/udat.h>
#include <unicode/uenum.h>
#include <unicode/uloc.h>
#include <unicode/unum.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <string_view>

#include "core/files/kpFileUtils.h"
#include "core/time/kpDateTime.h"
#include "core/time/kxDateTimeUtils.h"

namespace tamrel {

// All zeros until ReadSystemVersion overwrites it.
TSystemVersion SystemVersion;

namespace {

constexpr char kEnglish[] = "en";
// Fixed room for ICU text results; IcuText returns anything longer as empty.
constexpr int32_t kTextCapacity = 256;
// Earlier than any date the system formats: the calendar stays Gregorian
// all the way back instead of switching to Julian in 1582.
constexpr UDate kProlepticGregorianChange = -1.0e17;

std::string EnvironmentText(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

// "de_DE.UTF-8@euro" -> "de_DE"; C and POSIX -> "en".
std::string NormalizeLocaleId(std::string_view posixName) {
  // Cut at the first '.' or '@'; with neither, find_first_of gives npos and substr keeps the whole
  // name.
  const std::string_view id = posixName.substr(0, posixName.find_first_of(".@"));
  // A value that is empty once cut, such as ".UTF-8", also counts as English.
  if (id.empty() || id == "C" || id == "POSIX") return kEnglish;
  return std::string(id);
}

// Text that an ICU call writes into a buffer; empty on failure.
template <class Call>
UString IcuText(Call call) {
  std::array<UChar, kTextCapacity> buffer{};
  UErrorCode status = U_ZERO_ERROR;
  // ICU returns the full length needed even when the buffer is too small, and flags the overflow
  // in status; either check rejects that case. A result of exactly the capacity, unterminated, is
  // still accepted.
  const int32_t length = call(buffer.data(), kTextCapacity, &status);
  if (U_FAILURE(status) || length <= 0 || length > kTextCapacity) return UString();
  return UString(buffer.data(), static_cast<std::size_t>(length));
}

// A formatter of the locale's dates in UTC on the proleptic Gregorian
// calendar; nil when ICU cannot make one.
icu::LocalUDateFormatPointer OpenDateFormat(const std::string& localeId, UDateFormatStyle dateStyle) {
  UErrorCode status = U_ZERO_ERROR;
  icu::LocalUDateFormatPointer format(
      udat_open(UDAT_NONE, dateStyle, localeId.c_str(), u"UTC", -1, nullptr, 0, &status));
  if (U_FAILURE(status)) return icu::LocalUDateFormatPointer();
  icu::LocalUCalendarPointer calendar(ucal_open(u"UTC", -1, localeId.c_str(), UCAL_GREGORIAN, &status));
  // ICU calls do nothing when status already holds a failure, so the one check below catches a
  // failure of either ucal_open or this call.
  ucal_setGregorianChange(calendar.getAlias(), kProlepticGregorianChange, &status);
  if (U_FAILURE(status)) return icu::LocalUDateFormatPointer();
  udat_setCalendar(format.getAlias(), calendar.getAlias());
  return format;
}

// ds_Medium, ds_None and any unknown number all map to UDAT_MEDIUM; GetLocalizedDate returns
// before asking for ds_None.
UDateFormatStyle IcuDateStyle(int32_t dateStyle) {
  switch (dateStyle) {
    case ds_Short:
      return UDAT_SHORT;
    case ds_Long:
      return UDAT_LONG;
    case ds_Full:
      return UDAT_FULL;
    default:
      return UDAT_MEDIUM;
  }
}

// The identifier without variants and keywords: language, script, region.
std::string LanguageScriptRegion(const std::string& localeId) {
  std::array<char, ULOC_FULLNAME_CAPACITY> base{};
  UErrorCode status = U_ZERO_ERROR;
  // The base name drops keywords after '@'. The parts are then read one by one so that variants
  // are dropped too.
  uloc_getBaseName(localeId.c_str(), base.data(), static_cast<int32_t>(base.size()), &status);
  std::array<char, ULOC_LANG_CAPACITY> language{};
  std::array<char, ULOC_SCRIPT_CAPACITY> script{};
  std::array<char, ULOC_COUNTRY_CAPACITY> country{};
  uloc_getLanguage(base.data(), language.data(), static_cast<int32_t>(language.size()), &status);
  uloc_getScript(base.data(), script.data(), static_cast<int32_t>(script.size()), &status);
  uloc_getCountry(base.data(), country.data(), static_cast<int32_t>(country.size()), &status);
  // status carries through all four calls, so any failure empties the result, as does a missing
  // language.
  if (U_FAILURE(status) || language[0] == 0) return {};
  std::string id = language.data();
  if (script[0] != 0) id += std::string("_") + script.data();
  if (country[0] != 0) id += std::string("_") + country.data();
  return id;
}

// Takes the enumeration and closes it on every path, including after an error.
std::vector<UString> CStringList(UEnumeration* list) {
  std::vector<UString> result;
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  while (const char* item = uenum_next(list, &length, &status)) {
    if (U_FAILURE(status)) break;
    result.push_back(FromFileSystemName(std::string_view(item, static_cast<size_t>(length))));
  }
  uenum_close(list);
  return result;
}

std::vector<UString> NullTerminatedList(const char* const* items) {
  std::vector<UString> result;
  // A null list gives an empty result; reading stops at the first null entry.
  for (; items && *items; ++items) result.push_back(FromFileSystemName(*items));
  return result;
}

}  // namespace

std::string LocaleIdOfCategory(const char* category) {
  // An empty variable counts as unset, and the search goes on to the next one.
  for (const char* variable : {"LC_ALL", category, "LANG"}) {
    const std::string value = EnvironmentText(variable);
    if (!value.empty()) return NormalizeLocaleId(value);
  }
  return kEnglish;
}

std::string PreferredLanguage() {
  const std::string priorities = EnvironmentText("LANGUAGE");
  // Only the first colon-separated entry is used: "de:en" gives "de". An empty LANGUAGE, or one
  // starting with ':', falls back to LC_MESSAGES.
  const std::string first = priorities.substr(0, priorities.find(':'));
  if (!first.empty()) return NormalizeLocaleId(first);
  return LocaleIdOfCategory("LC_MESSAGES");
}

UString LocalizedLocaleName(const std::string& localeId, const std::string& displayLocaleId) {
  if (localeId.empty()) return {};
  const std::string id = LanguageScriptRegion(localeId);
  if (id.empty()) return {};
  return IcuText([&](UChar* buffer, int32_t capacity, UErrorCode* error) {
    return uloc_getDisplayName(id.c_str(), displayLocaleId.c_str(), buffer, capacity, error);
  });
}

UString GetUserLanguage() {
  // glibc's Traditional Chinese locale names a region, not the script; the
  // language is listed as the script, as the desktop's language lists do.
  const std::string language = PreferredLanguage();
  // Compared by base parts, so an identifier with a variant after TW also takes the script name.
  if (LanguageScriptRegion(language) == "zh_TW") return LocalizedLocaleName("zh_Hant", "en_US");
  return LocalizedLocaleName(language, "en_US");
}

UString GetLocalizedSeparator() {
  const std::string localeId = LocaleIdOfCategory("LC_NUMERIC");
  UErrorCode status = U_ZERO_ERROR;
  // The numeric category decides the separator; the smart pointer closes the formatter.
  icu::LocalUNumberFormatPointer format(unum_open(UNUM_DECIMAL, nullptr, 0, localeId.c_str(), nullptr, &status));
  if (U_FAILURE(status)) return {};
  return IcuText([&](UChar* buffer, int32_t capacity, UErrorCode* error) {
    return unum_getSymbol(format.getAlias(), UNUM_DECIMAL_SEPARATOR_SYMBOL, buffer, capacity, error);
  });
}

std::vector<UString> CalendarSymbols(bool months, bool shortNames) {
  // Names follow the preferred language (LANGUAGE, then LC_MESSAGES), while GetLocalizedDate
  // follows LC_TIME.
  const icu::LocalUDateFormatPointer format = OpenDateFormat(PreferredLanguage(), UDAT_LONG);
  if (format.isNull()) return {};
  const UDateFormatSymbolType type = months ? (shortNames ? UDAT_SHORT_MONTHS : UDAT_MONTHS)
                                            : (shortNames ? UDAT_SHORT_WEEKDAYS : UDAT_WEEKDAYS);
  // Weekday symbols are indexed from UCAL_SUNDAY (1), months from 0.
  const int32_t first = months ? 0 : UCAL_SUNDAY;
  const int32_t count = months ? 12 : 7;
  std::vector<UString> names;
  for (int32_t i = 0; i < count; ++i) {
    names.push_back(IcuText([&](UChar* buffer, int32_t capacity, UErrorCode* status) {
      return udat_getSymbols(format.getAlias(), type, first + i, buffer, capacity, status);
    }));
    // One missing name empties the whole list, so callers never get fewer than 12 months or 7
    // weekdays.
    if (names.back().empty()) return {};
  }
  return names;
}

void GetLocalizedDate(UString& text, const TDateTime& date, int32_t dateStyle) {
  text.clear();
  if (dateStyle == ds_None) return;
  const icu::LocalUDateFormatPointer format = OpenDateFormat(LocaleIdOfCategory("LC_TIME"), IcuDateStyle(dateStyle));
  if (format.isNull()) return;
  // Midnight UTC of the day, formatted in UTC.
  const int32_t daysSince1970 = DayNumberOfDate(date) - DayNumber(1970, 1, 1);
  // Example: 2 January 1970 is day 1, one day's milliseconds after the epoch. Earlier dates give
  // negative moments, which the proleptic calendar still formats.
  const UDate moment = static_cast<UDate>(daysSince1970) * kMillisecondsPerDay;
  text = IcuText([&](UChar* buffer, int32_t capacity, UErrorCode* error) {
    return udat_format(format.getAlias(), moment, buffer, capacity, nullptr, error);
  });
}

std::vector<UString> LocaleCodeList(int32_t kind) {
  switch (kind) {
    case 0: {
      UErrorCode status = U_ZERO_ERROR;
      UEnumeration* list = uloc_openAvailableByType(ULOC_AVAILABLE_DEFAULT, &status);
      // On failure the enumeration is not passed on, and nothing is closed.
      return U_SUCCESS(status) ? CStringList(list) : std::vector<UString>();
    }
    case 1:
      return NullTerminatedList(uloc_getISOLanguages());
    case 2:
      return NullTerminatedList(uloc_getISOCountries());
    default:
      return {};
  }
}

int32_t WindowsLocaleCode(const std::string& localeId) {
  if (localeId.empty()) return -1;
  return static_cast<int32_t>(uloc_getLCID(localeId.c_str()));
}

int32_t TimeZoneOffset() {
  // tzset reads TZ again, so a changed zone shows in this call.
  tzset();
  return static_cast<int32_t>(LocalTimeZoneOffset());
}

void CStringsToStrings(std::span<const char* const> sources, std::vector<UString>& strings) {
  // The list never shrinks; entries beyond the sources keep their text.
  if (strings.size() < sources.size()) strings.resize(sources.size());
  for (size_t i = 0; i < sources.size(); ++i)
    if (sources[i] && *sources[i]) strings[i] = FromFileSystemName(sources[i]);
}

void LogLocaleInfo() { LogLocaleInfo(std::cout); }

void LogLocaleInfo(std::ostream& out) {
  const std::string id = LocaleIdOfCategory("LC_CTYPE");
  const std::vector<UString> available = LocaleCodeList(0);
  // The available locales of the current locale's language.
  std::array<char, ULOC_LANG_CAPACITY> language{};
  UErrorCode status = U_ZERO_ERROR;
  // A failure leaves the language empty, and then no locale is counted.
  uloc_getLanguage(id.c_str(), language.data(), static_cast<int32_t>(language.size()), &status);
  const UString prefix = FromFileSystemName(language.data());
  int32_t filtered = 0;
  for (const UString& locale : available)
    if (!prefix.empty() && locale.compare(0, prefix.size(), prefix) == 0 &&
        (locale.size() == prefix.size() || locale[prefix.size()] == u'_'))
      ++filtered;
  UString today;
  GetLocalizedDate(today, CurrentLocalTime(), ds_Long);
  out << "id: " << id << '\n'
      << "Totoal Locale Infos Count: " << available.size() << '\n'
      << "Filtered Count: " << filtered << '\n'
      << "GetUserLanguage: " << ToFileSystemName(GetUserLanguage()) << '\n'
      << "GetLocalizedDate: " << ToFileSystemName(today) << '\n'
      << "GetLocalizedSeparator: " << ToFileSystemName(GetLocalizedSeparator()) << '\n';
}

// Example: "6.1.0-13-amd64" reads 6, 1 and 0, then stops at '-'. "5.15" leaves Patch at 0, and
// text starting with a non-digit gives all zeros.
TSystemVersion ParseSystemVersion(const std::string& release) {
  TSystemVersion version;
  int32_t* const fields[] = {&version.Major, &version.Minor, &version.Patch};
  size_t position = 0;
  for (int32_t* field : fields) {
    if (position >= release.size() || release[position] < '0' || release[position] > '9') break;
    int64_t value = 0;
    while (position < release.size() && release[position] >= '0' && release[position] <= '9') {
      // Capped at INT32_MAX, so a long run of digits cannot overflow.
      value = std::min<int64_t>(value * 10 + (release[position] - '0'), INT32_MAX);
      ++position;
    }
    *field = static_cast<int32_t>(value);
    if (position >= release.size() || release[position] != '.') break;
    ++position;
  }
  // Example: 6.1.0 packs to (6 << 16) + (1 << 8) + 0 = 393472; clipping major to 0x7FFF keeps the
  // shifted value within int32.
  version.Packed = (std::min(version.Major, 0x7FFF) << 16) + (std::min(version.Minor, 255) << 8) +
                   std::min(version.Patch, 255);
  return version;
}

void ReadSystemVersion() {
  utsname names{};
  // A failing uname leaves all zeros.
  SystemVersion = ::uname(&names) == 0 ? ParseSystemVersion(names.release) : TSystemVersion();
}

}  // namespace tamrel
