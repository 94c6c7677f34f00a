// The filter chain of a mixed item: each node names a treatment of the item's
// sound. Only the reversal is in use, and the mixer carries it out itself
// when it opens the item, so a node passes its source on unchanged.
#pragma once

#include <cstdint>

#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"

namespace tamrel {

class TAudioSource;

// Kind of the filter that plays an item backwards.
inline constexpr int32_t kAudioFilterReverse = 0;

class TAudioFilter : public TRefObject {
public:
  // The node goes in front of next, holding a reference to it.
  TAudioFilter(TAudioFilter* next, int32_t kind, const UString& param);
  void Cleanup() override;
  // The source itself: no kind changes the sound here.
  virtual TAudioSource* Apply(TAudioSource* source);

  TRef<TAudioFilter> Next;  // the filter added before this one
  int32_t Kind = 0;
  UString Param;
};

}  // namespace tamrel
