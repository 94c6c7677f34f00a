// Volume options of a soundtrack: items, each giving the volume over one
// stretch of time as a function, that the music-options reader samples
// into one extra volume envelope of the composition it builds.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"

namespace tamrel {

class TVolumeParams;

// The volume at a time (ms) as a factor, 1.0 = full volume; the context is
// the item's own, handed through unchanged.
using TVolumeFunction = TMethod<double(int32_t time, void* context)>;

class TMusicVolumeItem : public TRefObject {
public:
  // Start and end are given relative to the base time.
  TMusicVolumeItem(TVolumeFunction function, int32_t startTime, int32_t endTime, int32_t baseTime, void* context);

  // Appends a point every 100 ms from the start while below end - 1, then
  // the end point; volumes in thousandths, halves to even. The envelope is
  // neither sorted nor cleared, and the function is called once per point.
  void AddSamples(TVolumeParams* envelope) const;

  TVolumeFunction VolumeFunction;
  int32_t StartTime;
  int32_t EndTime;
  void* Context;
};

class TMusicVolumeOptions : public TRefObject {
public:
  // Releases the items in list order.
  void Cleanup() override;

  // Owned; sampled in this order.
  std::vector<TRef<TMusicVolumeItem>> Items;
};

}  // namespace tamrel
