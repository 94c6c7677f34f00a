/*
 * Formats signed millisecond counts as clock texts, padding minutes and seconds to two digits.
 */
#include "app/media/vcClockTexts.h"

namespace tamrel {

UString TwoDigits(int64_t n) { return n < 10 ? u"0" + Int64ToText(n) : Int64ToText(n); }

UString MsToClockText(int64_t milliseconds) {
  // The magnitude of the most negative value fits once widened.
  const uint64_t magnitude = milliseconds < 0 ? 0 - static_cast<uint64_t>(milliseconds)
                                              : static_cast<uint64_t>(milliseconds);
  // Trace: 3725000 gives 3725 seconds, 62 minutes and 1 hour, so "1:02:05"; the remainders by 60
  // keep minutes and seconds below 60 once hours are shown.
  const auto seconds = static_cast<int64_t>(magnitude / 1000);
  const int64_t minutes = seconds / 60;
  const int64_t hours = minutes / 60;
  const UString clock = hours > 0 ? Int64ToText(hours) + u":" + TwoDigits(minutes % 60) + u":" + TwoDigits(seconds % 60)
                                  : TwoDigits(minutes) + u":" + TwoDigits(seconds % 60);
  return milliseconds < 0 ? u"-" + clock : clock;
}

}  // namespace tamrel
