// Splitters and edge helpers. TSplitHelper_ makes any control a draggable
// splitter between two panes of its parent: it limits the drag by minimum
// pane sizes, lays the panes out on each move, and, when a shrinking parent
// pushed the splitter aside, returns it to the user's position once the
// parent grows again. TSplitHelper is the older variant that resizes lists
// of controls before the splitter and moves those after it; TAnchorHelper
// keeps a control at its parent's edges, scaled by a factor. All of them
// live in their control's tag list and follow the numbered control events.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "core/base/kpTypes.h"
#include "core/events/kxEvents.h"
#include "ui/frames/kxDrawFrameUtils.h"

namespace tamrel {

class TFrameControl;

// Splitter orientations.
inline constexpr uint8_t kSplitMovesX = 0;  // the splitter moves left and right
inline constexpr uint8_t kSplitMovesY = 1;  // the splitter moves up and down

// Cursor codes of the splitter's mouse record.
inline constexpr int32_t kCursorResizeX = 1;
inline constexpr int32_t kCursorResizeY = 2;

class TSplitHelper_ : public TEventHandler {
public:
  TSplitHelper_(TFrameControl* splitter, uint8_t orientation, TFrameControl* firstPane, TFrameControl* secondPane);
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;

  // Negative sizes become 0; lays out.
  void SetMinSizes(int32_t before, int32_t after);
  // Stores the position and moves the splitter there.
  void SetSplitPosition(const TPoint& position);
  // Fits the panes to the splitter.
  void Layout();

  TFrameControl* Splitter() const noexcept { return fSplitter; }
  uint8_t Orientation() const noexcept { return fOrientation; }
  TPoint StoredPosition() const noexcept { return fStored; }
  bool Dragging() const noexcept { return fDragging; }
  TFrameControl* FirstPane() const noexcept { return fFirst; }
  TFrameControl* SecondPane() const noexcept { return fSecond; }
  int32_t MinBefore() const noexcept { return fMinBefore; }
  int32_t MinAfter() const noexcept { return fMinAfter; }

private:
  // The coordinate along the axis kept within the minimum sizes.
  int32_t Limit(int32_t along) const;
  TPoint Limited(const TPoint& position) const;
  int32_t Along(const TPoint& p) const noexcept { return fOrientation == kSplitMovesX ? p.X : p.Y; }
  void MouseEvent(kxDrawFrameUtils::TMouseData* mouse);
  void ParentResized();

  TFrameControl* fSplitter;
  uint8_t fOrientation;
  TPoint fStored = {0, 0};
  TPoint fGrab = {0, 0};
  bool fDragging = false;
  int32_t fMinBefore = 0;
  int32_t fMinAfter = 0;
  TFrameControl* fFirst;   // not owned; forgotten when destroyed
  TFrameControl* fSecond;  // not owned; forgotten when destroyed
  int32_t fBusy = 0;
};

// The control's first split helper of that orientation, else a new one
// (without panes) in its tag list.
TSplitHelper_* SplitHelperX(TFrameControl* control, TFrameControl* firstPane, TFrameControl* secondPane);
TSplitHelper_* SplitHelperY(TFrameControl* control, TFrameControl* firstPane, TFrameControl* secondPane);

// Parent-resize modes of TSplitHelper.
inline constexpr uint8_t kSplitRelayout = 0;
inline constexpr uint8_t kSplitKeepFarDistance = 1;

class TSplitHelper : public TEventHandler {
public:
  // Joins the splitter's tag list.
  TSplitHelper(TFrameControl* splitter, uint8_t orientation = kSplitMovesX);
  void Cleanup() override;
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;

  // Controls resized with the splitter (before it) or moved with it and
  // stretched to the parent's far edges (after it); nil and the splitter
  // itself are skipped.
  void AddBefore(std::initializer_list<TFrameControl*> controls);
  void AddAfter(std::initializer_list<TFrameControl*> controls);
  void RemoveControls(std::initializer_list<TFrameControl*> controls);
  void SetMinSizes(int32_t before, int32_t after);

  uint8_t ResizeMode = kSplitRelayout;
  TFrameControl* Splitter() const noexcept { return fSplitter; }
  const std::vector<TFrameControl*>& Before() const noexcept { return fBefore; }
  const std::vector<TFrameControl*>& After() const noexcept { return fAfter; }

private:
  void Add(std::vector<TFrameControl*>& list, std::initializer_list<TFrameControl*> controls);
  void Forget(TFrameControl* control);
  void Moved();
  int32_t ParentExtent() const;
  int32_t Along(const TPoint& p) const noexcept { return fOrientation == kSplitMovesX ? p.X : p.Y; }

  TFrameControl* fSplitter;
  TFrameControl* fParent;
  uint8_t fOrientation;
  TPoint fLast = {0, 0};  // the splitter's position at the last layout
  TPoint fParentSize = {0, 0};
  bool fDragging = false;
  int32_t fGrab = 0;
  int32_t fMinBefore = 0;
  int32_t fMinAfter = 0;
  std::vector<TFrameControl*> fBefore;
  std::vector<TFrameControl*> fAfter;
};

class TAnchorHelper : public TEventHandler {
public:
  // Joins the control's tag list and records the current bounds.
  explicit TAnchorHelper(TFrameControl* control);
  void Cleanup() override;
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;
  void Record();

  // kSideLeft .. kSideBottom bits of the frame anchors.
  uint8_t Sides = 0;
  TRect Margins = {0, 0, 0, 0};
  TPoint MinSize = {0, 0};
  TPoint MaxSize = {2147483647, 2147483647};
  double Factor = 1.0;
  TFrameControl* Control() const noexcept { return fControl; }

private:
  void FollowParent();
  void Subscribe(bool on);

  TFrameControl* fControl;
  TFrameControl* fParent;
  TRect fBounds = {0, 0, 0, 0};
  TPoint fParentSize = {0, 0};
};

// The control's anchor helper (made when missing) with the sides and factor set.
TAnchorHelper* AnchorHelperOf(TFrameControl* control, uint8_t sides, double factor);

}  // namespace tamrel
