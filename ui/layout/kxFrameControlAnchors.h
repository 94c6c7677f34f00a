// Two layout behaviours for any control, without subclassing it: a
// TFrameControlAnchor keeps a control at fixed distances from its parent's
// edges or docks it to an edge (left, top, right, bottom) or to the client
// area the other docked siblings leave; a TChildAutoSizer sizes a control
// to enclose its children. Both live in the control's tag list (released
// with it) and follow the numbered control events.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "core/events/kxEvents.h"

namespace tamrel {

class TFrameControl;

// Anchor bits.
inline constexpr uint8_t kAnchorLeft = 1;
inline constexpr uint8_t kAnchorTop = 2;
inline constexpr uint8_t kAnchorRight = 4;
inline constexpr uint8_t kAnchorBottom = 8;

// Align kinds.
inline constexpr uint8_t kAlignNone = 0;  // anchors only
inline constexpr uint8_t kAlignClient = 1;
inline constexpr uint8_t kAlignLeft = 2;
inline constexpr uint8_t kAlignTop = 3;
inline constexpr uint8_t kAlignRight = 4;
inline constexpr uint8_t kAlignBottom = 5;

class TFrameControlAnchor : public TEventHandler {
public:
  // Joins the control's tag list, which owns it; the control has a parent.
  explicit TFrameControlAnchor(TFrameControl* control);
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;

  // The position and the distances to the parent's right and bottom edges.
  void RememberPosition();
  // Lays the parent's children out again for its current size.
  void ParentResized();

  TFrameControl* Control() const noexcept { return fControl; }
  // None until set: an anchor made for the dock layout moves nothing itself.
  uint8_t Anchors = 0;
  uint8_t AlignKind = kAlignNone;
  // A docked control then takes no space.
  bool Collapsed = false;
  int32_t X = 0;
  int32_t Y = 0;
  int32_t RightMargin = 0;
  int32_t BottomMargin = 0;
  // Set while the anchor moves its control, so its own events are no user changes.
  bool Busy = false;

private:
  void AnchorLayout();
  void DockLayout();

  TFrameControl* fControl;
};

// The first anchor in the control's tag list; with create, a new one when
// there is none (nil for nil or a control without a parent).
TFrameControlAnchor* GetControlAnchor(TFrameControl* control, bool create);
// Nothing changes while the anchors stay the same.
void SetControlAnchors(TFrameControl* control, uint8_t anchors, uint8_t alignKind);
// The anchors of the align kind: 3, 15, 11, 7, 14, 13.
uint8_t AnchorsOfAlign(uint8_t alignKind) noexcept;
void SetControlAlign(TFrameControl* control, uint8_t alignKind);

class TChildAutoSizer : public TEventHandler {
public:
  // Joins the control's tag list and sizes the control at once.
  explicit TChildAutoSizer(TFrameControl* control);
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;
  // The largest right and bottom edges of all children, hidden ones too.
  void SizeToChildren();
  TFrameControl* Control() const noexcept { return fControl; }

private:
  TFrameControl* fControl;
};

void SetChildAutoSize(TFrameControl* control, bool on);

}  // namespace tamrel
