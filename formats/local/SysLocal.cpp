#include "formats/local/SysLocal.h"

#include <array>
#include <vector>

#include "core/text/IcuLocale.h"
#include "core/time/kxDateTimeUtils.h"

namespace tamrel {

namespace {

// Copies the names into the table when ICU gave all of them.
template <std::size_t N>
void FillNameTable(std::array<UString, N>& table, const std::vector<UString>& names) {
  if (names.size() != N) return;
  for (std::size_t i = 0; i < N; ++i) table[i] = names[i];
}

}  // namespace

int32_t DateStyleOfName(const UString& style) {
  if (style == u"Short") return ds_Short;
  if (style == u"Medium") return ds_Medium;
  if (style == u"Long") return ds_Long;
  if (style == u"Full") return ds_Full;
  return ds_Medium;
}

UString TIcuDateConverter::FormatDateStyle(const TDateTime& date, const UString& style) {
  UString text;
  GetLocalizedDate(text, date, DateStyleOfName(style));
  return text;
}

void InitializeSysLocal() {
  ReadSystemVersion();
  SetLanguageName(GetUserLanguage());
  const UString separator = GetLocalizedSeparator();
  SetDecimalSeparator(separator.empty() ? u'.' : separator.front());
  SetDateConverters(MakeRef<TIcuDateConverter>(u"Long"), MakeRef<TIcuDateConverter>(u"Short"));
  // The core's day tables begin with Sunday, as ICU's weekday names do.
  FillNameTable(DayLongNames, CalendarSymbols(false, false));
  FillNameTable(DayShortNames, CalendarSymbols(false, true));
  FillNameTable(MonthLongNames, CalendarSymbols(true, false));
  FillNameTable(MonthShortNames, CalendarSymbols(true, true));
}

}  // namespace tamrel
