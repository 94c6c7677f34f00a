#include "encoder/render/RenderTiming.h"

#include <cfloat>
#include <cmath>
#include <limits>

namespace tamrel {

// The counts that outputs are measured by depend on c being 0.001 rounded to
// a 64-bit mantissa; a wider or narrower long double gives other counts.
static_assert(LDBL_MANT_DIG == 64, "the frame count needs the 80-bit extended format");

namespace {

constexpr long double kMillisecond = 0.001L;
// Relative distance within which a frame count counts as whole.
constexpr double kWholeProductTolerance = 1e-12;

int32_t ClampedFrameTime(double position, double fps, int32_t durationMs) {
  double t = std::nearbyint(position / fps * 1000.0);
  if (!(t >= 0)) t = 0;  // also a time without a rate (NaN)
  const double last = static_cast<double>(durationMs) - 1.0;
  if (t > last) t = last;
  return static_cast<int32_t>(t);
}

}  // namespace

int32_t RenderFrameCount(int32_t durationMs, double fps) {
  const double product = static_cast<double>(durationMs) * fps;
  const long double frames = static_cast<long double>(product) * kMillisecond;
  if (!(frames > 0)) return 0;
  if (frames >= static_cast<long double>(std::numeric_limits<int32_t>::max()))
    return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(frames);
}

int32_t DeliveredFrameCount(int32_t durationMs, double fps) {
  const double frames = static_cast<double>(durationMs) * fps / 1000.0;
  if (!(frames > 0)) return 0;
  if (frames >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  // Whole milliseconds at a rate of small integers give a whole product
  // only a few units in the last place away from it: the frame that would
  // start exactly at the end is not the show's.
  const double whole = std::nearbyint(frames);
  if (std::fabs(frames - whole) <= frames * kWholeProductTolerance) return static_cast<int32_t>(whole);
  return static_cast<int32_t>(std::ceil(frames));
}

int32_t RenderFrameTimeMs(int32_t index, double fps, int32_t durationMs) {
  return ClampedFrameTime(static_cast<double>(index), fps, durationMs);
}

int32_t RenderSecondFieldTimeMs(int32_t index, double fps, int32_t durationMs) {
  const float position = static_cast<float>(index) + 0.5f;
  return ClampedFrameTime(static_cast<double>(position), fps, durationMs);
}

}  // namespace tamrel
