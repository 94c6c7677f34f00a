// Key-frame editing: the operations of TZylObjectProps and TZylKeyFrame
// (declared with them) that write into the project document: new and
// inserted key frames and children, values, groups, times and origins,
// delta times and editor state, and the "KeyPoint" blocks put back in time
// order with consecutive names. The parsed state and the blocks stay in
// step.
#pragma once

#include <cstdint>

#include "core/base/kpTypes.h"
#include "slides/keyframes/kxZylKeyFrames.h"

namespace tamrel {

// The "Origin" texts by origin ("SlideBegin" ...).
UString KeyFrameOriginName(uint8_t origin);
// Kinds that carry no animated values (splitters, mask stencils and
// contents) are never edited.
bool KindTakesValues(uint8_t kind);

}  // namespace tamrel
