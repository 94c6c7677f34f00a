// The nine anchors that place a comment on the screen, as the show engine
// reads them: "Position" and "CenterPos" in percent of half the screen
// (-100 the left or top edge, 100 the right or bottom edge).
#pragma once

#include <cstdint>

#include "core/calc/kxFloatTypes.h"

namespace tamrel {

// In the order of the anchor names: Left-Top, Top, Right-Top, Right,
// Right-Bottom, Bottom, Left-Bottom, Left, Center.
enum TAnchor : int32_t {
  anLeftTop = 0,
  anTop = 1,
  anRightTop = 2,
  anRight = 3,
  anRightBottom = 4,
  anBottom = 5,
  anLeftBottom = 6,
  anLeft = 7,
  anCenter = 8
};

struct TAnchorPosition {
  TFloatPoint Position{0, 0};
  TFloatPoint CenterPos{0, 0};
};

// The object's centre sits the margin inside the anchored edges; any value
// other than 0..7 centres it.
TAnchorPosition PositionFromAnchor(int32_t anchor, float margin);

}  // namespace tamrel
