/*
 * Maps an anchor index to a sign per axis and scales those signs into percent of half the screen.
 */
#include "effects/convert/kxAnchorPosition.h"

namespace tamrel {

TAnchorPosition PositionFromAnchor(int32_t anchor, float margin) {
  // -1, 0 or 1 per axis: which edge the anchor holds.
  static constexpr int32_t kSides[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}};
  if (anchor < 0 || anchor > 7) return {};
  // For example, margin 10 and anchor Right give Position (90, 0) and CenterPos (100, 0).
  const auto inset = [margin](int32_t side) { return side == 0 ? 0.0f : side * (100 - margin); };
  const int32_t* side = kSides[anchor];
  return {{inset(side[0]), inset(side[1])},
          {static_cast<float>(side[0] * 100), static_cast<float>(side[1] * 100)}};
}

}  // namespace tamrel
