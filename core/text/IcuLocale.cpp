#include "core/text/IcuLocale.h"

#include <unicode/ucal.h>
#include <unicode/udat.h>
#include <unicode/uloc.h>
#include <unicode/unum.h>

#include <array>
#include <cstdlib>
#include <string_view>

#include "core/time/kxDateTimeUtils.h"

namespace tamrel {

namespace {

constexpr char kEnglish[] = "en";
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
  const std::string_view id = posixName.substr(0, posixName.find_first_of(".@"));
  if (id.empty() || id == "C" || id == "POSIX") return kEnglish;
  return std::string(id);
}

// Text that an ICU call writes into a buffer; empty on failure.
template <class Call>
UString IcuText(Call call) {
  std::array<UChar, kTextCapacity> buffer{};
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = call(buffer.data(), kTextCapacity, &status);
  if (U_FAILURE(status) || length <= 0 || length > kTextCapacity) return UString();
  return UString(buffer.data(), static_cast<std::size_t>(length));
}

icu::LocalUDateFormatPointer OpenDateFormat(const std::string& localeId, UDateFormatStyle dateStyle) {
  UErrorCode status = U_ZERO_ERROR;
  icu::LocalUDateFormatPointer format(
      udat_open(UDAT_NONE, dateStyle, localeId.c_str(), u"UTC", -1, nullptr, 0, &status));
  if (U_FAILURE(status)) return icu::LocalUDateFormatPointer();
  return format;
}

template <std::size_t N>
bool ReadSymbols(const UDateFormat* format, UDateFormatSymbolType type, int32_t firstIndex,
                 std::array<UString, N>& names) {
  for (std::size_t i = 0; i < N; ++i) {
    names[i] = IcuText([&](UChar* buffer, int32_t capacity, UErrorCode* status) {
      return udat_getSymbols(format, type, firstIndex + static_cast<int32_t>(i), buffer, capacity, status);
    });
    if (names[i].empty()) return false;
  }
  return true;
}

}  // namespace

std::string LocaleIdOfCategory(const char* category) {
  for (const char* variable : {"LC_ALL", category, "LANG"}) {
    const std::string value = EnvironmentText(variable);
    if (!value.empty()) return NormalizeLocaleId(value);
  }
  return kEnglish;
}

std::string PreferredLanguageId() {
  const std::string priorities = EnvironmentText("LANGUAGE");
  const std::string first = priorities.substr(0, priorities.find(':'));
  if (!first.empty()) return NormalizeLocaleId(first);
  return LocaleIdOfCategory("LC_MESSAGES");
}

UString LanguageDisplayName(const std::string& localeId) {
  // Keywords and variants (such as "@euro" or "POSIX") are not part of a
  // language's name.
  std::array<char, ULOC_FULLNAME_CAPACITY> base{};
  UErrorCode status = U_ZERO_ERROR;
  uloc_getBaseName(localeId.c_str(), base.data(), static_cast<int32_t>(base.size()), &status);
  std::array<char, ULOC_LANG_CAPACITY> language{};
  std::array<char, ULOC_SCRIPT_CAPACITY> script{};
  std::array<char, ULOC_COUNTRY_CAPACITY> country{};
  uloc_getLanguage(base.data(), language.data(), static_cast<int32_t>(language.size()), &status);
  uloc_getScript(base.data(), script.data(), static_cast<int32_t>(script.size()), &status);
  uloc_getCountry(base.data(), country.data(), static_cast<int32_t>(country.size()), &status);
  if (U_FAILURE(status) || language[0] == 0) return u"English";
  std::string id = language.data();
  if (script[0] != 0) id += std::string("_") + script.data();
  if (country[0] != 0) id += std::string("_") + country.data();
  const UString name = IcuText([&](UChar* buffer, int32_t capacity, UErrorCode* error) {
    return uloc_getDisplayName(id.c_str(), kEnglish, buffer, capacity, error);
  });
  return name.empty() ? UString(u"English") : name;
}

char16_t LocaleDecimalSeparator(const std::string& localeId) {
  UErrorCode status = U_ZERO_ERROR;
  icu::LocalUNumberFormatPointer format(unum_open(UNUM_DECIMAL, nullptr, 0, localeId.c_str(), nullptr, &status));
  if (U_FAILURE(status)) return u'.';
  const UString separator = IcuText([&](UChar* buffer, int32_t capacity, UErrorCode* error) {
    return unum_getSymbol(format.getAlias(), UNUM_DECIMAL_SEPARATOR_SYMBOL, buffer, capacity, error);
  });
  return separator.size() == 1 ? separator[0] : u'.';
}

bool LoadLocaleDateNames(const std::string& localeId) {
  const icu::LocalUDateFormatPointer format = OpenDateFormat(localeId, UDAT_LONG);
  if (format.isNull()) return false;
  std::array<UString, 12> monthLong, monthShort;
  std::array<UString, 7> dayLong, dayShort;
  // Weekday symbols are indexed from UCAL_SUNDAY (1).
  const bool complete = ReadSymbols(format.getAlias(), UDAT_MONTHS, 0, monthLong) &&
                        ReadSymbols(format.getAlias(), UDAT_SHORT_MONTHS, 0, monthShort) &&
                        ReadSymbols(format.getAlias(), UDAT_WEEKDAYS, UCAL_SUNDAY, dayLong) &&
                        ReadSymbols(format.getAlias(), UDAT_SHORT_WEEKDAYS, UCAL_SUNDAY, dayShort);
  if (!complete) return false;
  MonthLongNames = monthLong;
  MonthShortNames = monthShort;
  DayLongNames = dayLong;
  DayShortNames = dayShort;
  return true;
}

UString FormatDateInLocaleStyle(const std::string& localeId, const TDateTime& date, bool longStyle) {
  const icu::LocalUDateFormatPointer format = OpenDateFormat(localeId, longStyle ? UDAT_LONG : UDAT_SHORT);
  if (format.isNull()) return UString();
  UErrorCode status = U_ZERO_ERROR;
  icu::LocalUCalendarPointer calendar(ucal_open(u"UTC", -1, localeId.c_str(), UCAL_GREGORIAN, &status));
  ucal_setGregorianChange(calendar.getAlias(), kProlepticGregorianChange, &status);
  if (U_FAILURE(status)) return UString();
  udat_setCalendar(format.getAlias(), calendar.getAlias());
  const int32_t daysSince1970 = DayNumberOfDate(date) - DayNumber(1970, 1, 1);
  const UDate moment = static_cast<UDate>(daysSince1970) * kMillisecondsPerDay;
  return IcuText([&](UChar* buffer, int32_t capacity, UErrorCode* error) {
    return udat_format(format.getAlias(), moment, buffer, capacity, nullptr, error);
  });
}

}  // namespace tamrel
