// The platform's locale start-up on Linux: the system version, the
// language name, the decimal separator, the long and short date converters
// and the month and day names of the localisation, taken from the user's
// locale through ICU (core/text/IcuLocale).
#pragma once

#include <cstdint>

#include "formats/local/kxLocal.h"

namespace tamrel {

// Formats dates in a named date style of the time locale: "Short", "Medium",
// "Long" and "Full" (compared exactly); any other name is medium.
class TIcuDateConverter : public TDateConverter {
public:
  using TDateConverter::TDateConverter;

  UString FormatDateStyle(const TDateTime& date, const UString& style) override;
};

// The date style (TDateStyle) of a style name.
int32_t DateStyleOfName(const UString& style);

// Run by the platform start-up after InitializeFormats, on the main thread:
// reads the system version; the language name becomes the English name of
// the preferred language (even when there is none); the separator that of
// the numeric locale ('.' without one); installs the "Long" and "Short"
// converters; fills the day tables (Sunday first, the order FormatDate
// reads them in) and the month tables from the preferred language.
void InitializeSysLocal();

}  // namespace tamrel
