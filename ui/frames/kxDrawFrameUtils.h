// What the frame tree shares with its users: the shared clip rectangles that
// displayed frames point at, the rectangle helpers of the update pass, and
// the two records that travel through the control tree, the mouse record
// and the key record.
#pragma once

#include <cstdint>

#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "ui/input/kxInputTypes.h"

namespace tamrel {

inline constexpr TRect kZeroRect = {0, 0, 0, 0};
inline constexpr TPoint kZeroPoint = {0, 0};

inline void SetZeroRect(TRect& rect) noexcept { rect = kZeroRect; }
// Makes rect cover other too: an empty other changes nothing, an empty rect
// becomes other, otherwise the union.
void ExtendRect(TRect& rect, const TRect& other) noexcept;

// A clip area shared by every displayed frame that sees the same part of the
// window. Its count is its own (not a TRefObject): a new one starts at 0 and
// every holder adds one, so that equal layouts reuse the same object instead
// of allocating anew. Rect is in window client coordinates.
struct TClipRef {
  int32_t RefCount = 0;
  TRect Rect = kZeroRect;
};

// Drops one holder's count; the object is freed at 0 or below. Nil allowed.
void ReleaseClipRef(TClipRef* ref) noexcept;
// Stores ref in the slot when it is another object, adds one to it and lets
// the old value go; answers the old value while it is still alive, else nil.
TClipRef* AssignClipRef(TClipRef*& slot, TClipRef* ref) noexcept;
// A new clip for a non-empty rectangle, nil for an empty one, assigned as
// AssignClipRef does.
TClipRef* SetClipRefRect(TClipRef*& slot, const TRect& rect);
// False for nil; true when the rectangles match (equal or both empty).
bool ClipRefEquals(const TClipRef* ref, const TRect& rect) noexcept;

namespace kxDrawFrameUtils {

// Mouse event kinds of the frame tree (the window's record has no wheel kind).
inline constexpr uint8_t kMouseMove = 0;
inline constexpr uint8_t kMouseDown = 1;
inline constexpr uint8_t kMouseUp = 2;
inline constexpr uint8_t kMouseDoubleClick = 3;
inline constexpr uint8_t kMouseWheel = 4;

// The mouse record a frame handler receives. The window's own record of the
// same name lives in kxForms.
class TMouseData : public TRefObject {
public:
  uint8_t Kind = kMouseMove;
  // Modifier bits 0-3, held buttons 0x10 left, 0x20 right, 0x40 middle.
  uint8_t Shift = 0;
  // 0 for moves and wheel events, else kMouseButtonLeft/Right/Middle.
  int32_t Button = 0;
  TMouseWheelRecord Wheel;
  // In the coordinates of the frame that receives the record.
  TPoint Pos = kZeroPoint;
  TPoint ScreenPos = kZeroPoint;
  // The receiving handler's non-zero MouseHitTest answer; 0 when nothing was hit.
  int32_t HitResult = 0;
  // A button is held and the events go to the capturing frame.
  uint8_t Captured = 0;
  int32_t CaptureButton = 0;
  int32_t CaptureHitResult = 0;
  // The cursor code the window shows after the event; set by the receiver.
  int32_t Result = 0;
};

}  // namespace kxDrawFrameUtils

// Copies every field except Pos; a nil source or target copies nothing.
void CopyMouseData(kxDrawFrameUtils::TMouseData* target, const kxDrawFrameUtils::TMouseData* source) noexcept;
inline uint8_t MouseButtonsOf(const kxDrawFrameUtils::TMouseData& mouse) noexcept {
  return MouseButtonBits(mouse.Shift);
}
inline uint8_t MouseShiftBits(const kxDrawFrameUtils::TMouseData& mouse) noexcept { return ShiftBitsOf(mouse.Shift); }

// Key event kinds of the key record.
inline constexpr uint8_t kKeyboardUp = 0;
inline constexpr uint8_t kKeyboardDown = 1;
inline constexpr uint8_t kKeyboardChar = 2;

// The key record routed through the control tree; the window owns one and
// refills it for every key event.
class TKeyboardData : public TRefObject {
public:
  // A key code for key events, the character code for character events.
  uint16_t Key = 0;
  uint8_t Shift = 0;
  uint8_t Kind = kKeyboardUp;
  // Set by the first control that consumes the event; routing stops there.
  uint8_t Handled = 0;
};

}  // namespace tamrel
