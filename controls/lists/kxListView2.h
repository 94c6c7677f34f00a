// The animation family of the virtual list view: helpers that glide a
// control to a new place or the view's scroll bars to target positions on
// the window's frame ticks, linearly in time (ClockMs). Unlike the list
// view's own family they tell nobody: a running helper is a member of the
// view's animation list and leaves it when it stops. One scroll helper per
// view is made at construction and restarted for every scroll; it asks the
// view for its current bars at every step.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <limits>

#include "controls/lists/kxListView3.h"
#include "core/containers/kxLists.h"

namespace tamrel {
namespace kxListView2 {

using kxListView3::TFrameTransparentControl;

// What the scroll helper asks of its view: the bars as they are now (nil
// where the view has none).
class TScrolledView {
public:
  virtual TFrameScrollBar* CurrentHorzScrollBar() = 0;
  virtual TFrameScrollBar* CurrentVertScrollBar() = 0;

protected:
  ~TScrolledView() = default;
};

// An invisible helper named with a new GUID text, a member of the owner's
// animation list (plain pointers; the view owns the list) while it runs.
class TAnimationHelper : public TFrameControl {
public:
  TAnimationHelper(TDrawFrame* frame, TList* animations);
  bool ContainsPoint(int32_t, int32_t) override { return false; }
  TList* Animations() const noexcept { return fAnimations; }

protected:
  void Join();
  // Every occurrence of the helper leaves the list.
  void Leave();

private:
  TList* fAnimations;
};

// Glides its target (the parent) to an end position; kept in the target's
// tag list and reused for every move of that target.
class TMoveHelper : public TAnimationHelper {
public:
  TMoveHelper(TFrameControl* target, TList* animations);
  void Cleanup() override;
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;
  // A target that is not enabled stops the ticking: the move waits until
  // it is started again.
  void FrameTick() override;

  // A move of 0 ms or to where the target stands finishes at once.
  void MoveTo(TPoint position, int32_t ms);
  void Stop();
  // Puts the target at the end position, shown and enabled; stops with stop.
  void Finish(bool stop);
  bool Running() const noexcept { return fDuration != 0; }
  TFrameControl* Target() const noexcept { return fTarget; }

private:
  TPoint fStart = kZeroPoint;
  TPoint fEnd = kZeroPoint;
  uint32_t fStartTime = 0;
  int32_t fDuration = 0;
  TFrameControl* fTarget = nullptr;
};

TMoveHelper* GetOrCreateMoveHelper(TFrameControl* control, TList* animations);
TMoveHelper* GetMoveHelper(TFrameControl* control);

class TScrollHelper : public TAnimationHelper {
public:
  TScrollHelper(TDrawFrame* frame, TList* animations, TScrolledView* view);
  void Cleanup() override;
  void FrameTick() override;

  // Nothing when the targets and the time are those of the last start;
  // ms = 0 puts the bars at the targets at once.
  void Start(int32_t ms, float hPos, float vPos);
  void Stop();
  bool Running() const noexcept { return fStartTime != 0; }

private:
  int32_t fDuration = 0;
  float fStartH = 0;
  float fStartV = 0;
  // No start has been made yet: the first one always runs.
  float fTargetH = std::numeric_limits<float>::quiet_NaN();
  float fTargetV = std::numeric_limits<float>::quiet_NaN();
  uint32_t fStartTime = 0;
  TScrolledView* fView;
};

}  // namespace kxListView2
}  // namespace tamrel
