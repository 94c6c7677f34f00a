// Pointer events over a slide tree: buttons and texts that carry an action
// show hover and pressed looks, and releasing the main button over the
// object it was pressed on hands that object's action to the caller (the
// show engine or its overlay). Every event first puts all buttons and
// texts back to normal, so the looks follow the pointer without leave
// events.
#pragma once

#include <cstdint>

#include "slides/objects/ZylActionTypes.h"

namespace tamrel {

class TZylObject;

enum : uint8_t { kPointerMove = 0, kPointerPress = 1, kPointerRelease = 2 };
// The Shift value while the main button is held; any other bit routes
// nothing.
inline constexpr uint8_t kShiftMainButtonHeld = 16;
inline constexpr int32_t kMainPointerButton = 1;

// The object under (x, y), or nil; action receives what to carry out (the
// empty record for nothing).
TZylObject* HandlePointerEvent(TZylObject* root, uint8_t shift, float x, float y, int32_t button, uint8_t eventKind,
                               TZylActionInfo& action, bool enabled);
// Every button and text of the tree (exact classes) back to normal.
void ResetPointerStates(TZylObject* object);
// The hit test's filter: objects that are not transparent for clicks.
bool AcceptsClicks(TZylObject* object);

}  // namespace tamrel
