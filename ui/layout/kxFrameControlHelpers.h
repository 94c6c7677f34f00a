// Small event handlers that attach behaviour to controls without
// subclassing them. TFrameAnchor keeps one control at fixed distances from
// the edges of another (any two controls of one window, compared in the
// coordinates of the window's root), TControlHelper attaches to one control,
// and TDragHelper lets the user move its control with the mouse.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "core/base/Hooks.h"
#include "core/base/kpTypes.h"
#include "core/events/kxEvents.h"

namespace tamrel {

class TFrameControl;

// Side bits of a frame anchor.
inline constexpr uint8_t kSideLeft = 1;
inline constexpr uint8_t kSideTop = 2;
inline constexpr uint8_t kSideRight = 4;
inline constexpr uint8_t kSideBottom = 8;

// --- Root coordinates: the sum of the positions of every frame from the
// control's up to the root's. ---
TPoint PositionInRoot(const TFrameControl* control) noexcept;
TRect RectInRoot(const TFrameControl* control) noexcept;
// Places the control so that its rectangle in root coordinates is the one given.
void SetRectInRoot(TFrameControl* control, const TPoint& topLeft, const TPoint& bottomRight);

class TFrameAnchor : public TEventHandler {
public:
  TFrameAnchor(TFrameControl* reference, TFrameControl* anchored, uint8_t sides);
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;

  void SetSides(uint8_t sides);
  // Stores the distances and applies them at once.
  void SetMargins(int32_t left, int32_t top, int32_t right, int32_t bottom);
  // With all four sides the anchored control then covers the reference.
  void ClearMargins() { SetMargins(0, 0, 0, 0); }
  // The distances from the controls' current rectangles.
  void RecordDistances();
  void Apply();

  TFrameControl* Reference() const noexcept { return fReference; }
  TFrameControl* Anchored() const noexcept { return fAnchored; }
  uint8_t Sides() const noexcept { return fSides; }
  // Left minus left, top minus top, the reference's right minus the
  // anchored right, its bottom minus the anchored bottom.
  TRect Distances() const noexcept { return fDistances; }

private:
  TFrameControl* fReference;  // not owned; forgotten when destroyed
  TFrameControl* fAnchored;   // not owned; forgotten when destroyed
  uint8_t fSides;
  TRect fDistances = {0, 0, 0, 0};
  bool fApplying = false;
};

// The caller holds the anchor's reference.
TRef<TFrameAnchor> NewFrameAnchor(TFrameControl* reference, TFrameControl* anchored, uint8_t sides);

class TControlHelper : public TEventHandler {
public:
  // Joins the control's tag list, which holds it from then on.
  explicit TControlHelper(TFrameControl* control);
  void Cleanup() override;
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;
  TFrameControl* Control() const noexcept { return fControl; }

protected:
  // Only after the control went: its events and tags are gone with it.
  TFrameControl* fControl;
};

class TDragHelper;
// May change the new position before the control is moved there.
using TDragPositionProc = TMethod<void(TDragHelper* helper, int32_t& x, int32_t& y)>;

class TDragHelper : public TControlHelper {
public:
  explicit TDragHelper(TFrameControl* control);
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;

  bool Dragging() const noexcept { return fDragging; }
  TDragPositionProc OnPosition;

private:
  bool fDragging = false;
  // The control's position minus the mouse position in the parent's
  // coordinates at the press.
  TPoint fGrab = {0, 0};
};

}  // namespace tamrel
