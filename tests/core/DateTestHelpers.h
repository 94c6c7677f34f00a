// Date records and a fixed time zone for the date and file-time tests.
#pragma once

#include <stdlib.h>
#include <time.h>

#include <cstdint>
#include <optional>
#include <string>

#include "core/base/kpTypes.h"

namespace tamrel {

inline TDateTime MakeDateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                              int ms = 0) {
  TDateTime value{};
  value.Year = static_cast<uint16_t>(year);
  value.Month = static_cast<uint16_t>(month);
  value.Day = static_cast<uint16_t>(day);
  value.Hour = static_cast<uint16_t>(hour);
  value.Minute = static_cast<uint16_t>(minute);
  value.Second = static_cast<uint16_t>(second);
  value.Millisecond = static_cast<uint16_t>(ms);
  return value;
}

// Sets the process's time zone (TZ) while it lives and puts the previous one
// back afterwards; Use switches to another zone meanwhile.
class TScopedTimeZone {
public:
  explicit TScopedTimeZone(const char* zone = nullptr) {
    if (const char* previous = ::getenv("TZ")) fPrevious = previous;
    if (zone) Use(zone);
  }
  ~TScopedTimeZone() {
    if (fPrevious)
      ::setenv("TZ", fPrevious->c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }
  TScopedTimeZone(const TScopedTimeZone&) = delete;
  TScopedTimeZone& operator=(const TScopedTimeZone&) = delete;

  void Use(const char* zone) {
    ::setenv("TZ", zone, 1);
    ::tzset();
  }

private:
  std::optional<std::string> fPrevious;
};

}  // namespace tamrel
