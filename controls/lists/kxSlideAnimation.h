// Smooth moves of list items and the routine that draws a picture scaled
// into a thumbnail.
//
// A move helper is an invisible control on a child frame of the item it
// moves, kept in the item's tag list; on each of the window's frame ticks
// it puts the item on the straight line from where the move began to its
// target, linearly in time (ClockMs), and with FreeWhenDone releases itself
// when it arrives. A new target starts from wherever the item is, so a move
// can be redirected mid-way; ReturnHome sends the item back where it
// belongs. Callers that move many items during a drag keep the helpers
// (FreeWhenDone false) and send them home when the drag ends.
//
// The thumbnail routines pick the deepest mip level of the picture that is
// still at least as large as the target (halving while the source is at
// least twice the target in both dimensions) and stretch it bilinearly.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "controls/lists/SlideCtrls2.h"
#include "core/base/kpTypes.h"
#include "ui/controls/kxFrameControls.h"

namespace tamrel {

class TBitmap;
class TImage;

namespace kxSlideAnimation {

// Runs an animation of its item (the control it was made for) on frame
// ticks; the subclass says what a progress from 0 to 1 means.
class TItemAnimationHelper : public TFrameControl {
public:
  // Made on a new child frame of control; the control's tag list takes the
  // birth reference, its child list holds another.
  explicit TItemAnimationHelper(TFrameControl* control);
  void Cleanup() override;
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;
  bool ContainsPoint(int32_t, int32_t) override { return false; }
  // Applies the progress for now; asks for the next tick below 1, else
  // with FreeWhenDone releases the helper.
  void FrameTick() override;

  // The state when the helper is made.
  virtual void Init() = 0;
  // The end state at once.
  virtual void Snap() = 0;
  virtual void Apply(double progress) = 0;
  void Finish() { Snap(); }
  // Runs again for as long as the animation has run so far.
  virtual void Restart(bool freeWhenDone);
  // A duration of 0 or less applies the end state within the call.
  void StartAnimation(int32_t duration, bool freeWhenDone);

  TFrameControl* Control() const noexcept { return fControl; }
  uint32_t StartTick() const noexcept { return fStartTick; }
  int32_t Duration() const noexcept { return fDuration; }
  bool FreeWhenDone() const noexcept { return fFreeWhenDone; }

protected:
  // Leaves the item's tag list and its child list: the last references.
  void ReleaseSelf();

private:
  void ForgetControl();

  TFrameControl* fControl;
  uint32_t fStartTick = 0;
  int32_t fDuration = 0;
  bool fFreeWhenDone = false;
};

class TItemMoveHelper : public TItemAnimationHelper {
public:
  // Home and Target start at the item's position.
  explicit TItemMoveHelper(TFrameControl* control);
  void Init() override;
  // Puts the item at Home.
  void Snap() override;
  // Only while the item is shown; the animation runs on regardless.
  void Apply(double progress) override;

  // From where the item is now to target; the same target again is
  // ignored. True.
  bool MoveTo(int32_t duration, bool freeWhenDone, TPoint target);
  // To Home; a duration of -1 takes as long as the current move has run.
  bool ReturnHome(bool freeWhenDone, int32_t duration);
  void SetStartPosition(TPoint point) { fStart = point; }

  TPoint Home() const noexcept { return fHome; }
  TPoint Start() const noexcept { return fStart; }
  TPoint Target() const noexcept { return fTarget; }

private:
  TPoint fHome{};
  TPoint fStart{};
  TPoint fTarget{};
};

// The item's move helper, made on first use.
TItemMoveHelper* GetMoveHelper(TFrameControl* item);
// Nil when the item has none.
TItemMoveHelper* FindMoveHelper(TFrameControl* item);

// One implementation with the slide items'.
using SlideCtrls2::FitSize;
// The box is at least the image in both dimensions and equal in one.
bool IsExactFit(TPoint imageSize, TPoint box);

// The source rectangle of the image (level-0 pixels) stretched into the
// target rectangle of a 32-bit (24-bit) system or direct bitmap, from the
// deepest mip level still as large as the target when useMipLevels is set.
// False when nothing could be drawn.
bool DrawThumbnailImage(TBitmap* target, TImage* image, const TRect& targetRect, const TRect& sourceRect,
                        bool useMipLevels);
bool DrawThumbnailImage24(TBitmap* target, TImage* image, const TRect& targetRect, const TRect& sourceRect,
                          bool useMipLevels);

// The image fitted into width x height (never enlarged with noEnlarging), a
// new picture named name; an exact fit answers the image itself when it is
// handed over, else a clone. Nil for no image or a size below 1; the
// image's reference is released in every case.
TRef<TImage> MakeThumbnail(TRef<TImage> image, bool handOver, int32_t width, int32_t height, bool noEnlarging,
                           const UString& name);

}  // namespace kxSlideAnimation

}  // namespace tamrel
