// The platform's locale start-up on Linux: the language name, the decimal
// separator, the long and short date converters and the month and day names
// of the localisation, taken from the user's locale through ICU.
#pragma once

#include <string>

#include "formats/local/kxLocal.h"

namespace tamrel {

// Formats dates in the locale's "Long" or "Short" date style (any other
// style text counts as short).
class TIcuDateConverter : public TDateConverter {
public:
  TIcuDateConverter(UString style, std::string localeId)
      : TDateConverter(std::move(style)), fLocaleId(std::move(localeId)) {}

  UString FormatDateStyle(const TDateTime& date, const UString& style) override;

private:
  std::string fLocaleId;
};

// Run by the platform start-up after InitializeFormats, on the main thread.
// The language comes from LANGUAGE, LC_ALL, LC_MESSAGES or LANG, the
// separator from the numeric locale, dates from the time locale.
void InitializeSysLocal();

}  // namespace tamrel
