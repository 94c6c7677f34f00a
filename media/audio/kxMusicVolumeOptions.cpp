#include "media/audio/kxMusicVolumeOptions.h"

#include <cmath>
#include <limits>

#include "media/audio/kxCompositeClasses.h"

namespace tamrel {
namespace {

constexpr int32_t kSampleStep = 100;  // ms between regular samples

// A factor in thousandths; a function answering no number (or one beyond
// the point's range) must not make an undefined conversion.
int32_t Thousandths(double factor) {
  const double scaled = std::nearbyint(factor * 1000.0);
  if (std::isnan(scaled)) return 0;
  if (scaled <= std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  if (scaled >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(scaled);
}

}  // namespace

TMusicVolumeItem::TMusicVolumeItem(TVolumeFunction function, int32_t startTime, int32_t endTime, int32_t baseTime,
                                   void* context)
    : VolumeFunction(function),
      StartTime(static_cast<int32_t>(int64_t{startTime} - baseTime)),
      EndTime(static_cast<int32_t>(int64_t{endTime} - baseTime)),
      Context(context) {}

void TMusicVolumeItem::AddSamples(TVolumeParams* envelope) const {
  // 64-bit times: a stretch ending near the 32-bit limit must not wrap.
  for (int64_t t = StartTime; t < int64_t{EndTime} - 1; t += kSampleStep) {
    const int32_t time = static_cast<int32_t>(t);
    envelope->AddPoint(time, Thousandths(VolumeFunction(time, Context)));
  }
  envelope->AddPoint(EndTime, Thousandths(VolumeFunction(EndTime, Context)));
}

void TMusicVolumeOptions::Cleanup() {
  for (TRef<TMusicVolumeItem>& item : Items) item.Reset();
  Items.clear();
  TRefObject::Cleanup();
}

}  // namespace tamrel
