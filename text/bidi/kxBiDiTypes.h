// The direction a run of text is laid out in, as decided by the
// bidirectional resolution: it is the paragraph mode of the resolution and
// travels with every text element made for a run.
#pragma once

#include <cstdint>

namespace tamrel {

enum TRunDirectionOverride : uint8_t {
  rdoNone = 0,  // no forced direction
  rdeL2R = 1,   // left-to-right embedding
  rdeR2L = 2,   // right-to-left embedding
  rdoL2R = 3,   // left-to-right override
  rdoR2L = 4,   // right-to-left override
};

}  // namespace tamrel
