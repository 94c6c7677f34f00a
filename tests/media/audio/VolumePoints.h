// The points of a volume envelope as (time, volume) pairs, for comparing
// envelopes with a table in one expectation.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "media/audio/kxCompositeClasses.h"

namespace tamrel {

using TVolumePoints = std::vector<std::pair<int32_t, int32_t>>;

// Nil gives no points.
inline TVolumePoints VolumePointsOf(const TVolumeParams* envelope) {
  TVolumePoints points;
  if (envelope)
    for (const TRef<TVolumeItem>& point : envelope->Points) points.emplace_back(point->Time, point->Volume);
  return points;
}

}  // namespace tamrel
