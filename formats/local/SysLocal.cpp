#include "formats/local/SysLocal.h"

#include "core/text/IcuLocale.h"

namespace tamrel {

UString TIcuDateConverter::FormatDateStyle(const TDateTime& date, const UString& style) {
  return FormatDateInLocaleStyle(fLocaleId, date, style == u"Long");
}

void InitializeSysLocal() {
  const std::string language = PreferredLanguageId();
  SetLanguageName(LanguageDisplayName(language));
  SetDecimalSeparator(LocaleDecimalSeparator(LocaleIdOfCategory("LC_NUMERIC")));
  const std::string timeLocale = LocaleIdOfCategory("LC_TIME");
  SetDateConverters(MakeRef<TIcuDateConverter>(u"Long", timeLocale), MakeRef<TIcuDateConverter>(u"Short", timeLocale));
  LoadLocaleDateNames(language);
}

}  // namespace tamrel
