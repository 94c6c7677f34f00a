/*
 * Implements the clip-reference counting and the rectangle and mouse-record helpers declared in
 * the header. Whoever drops a clip's count to zero frees it, so AssignClipRef reads the old count
 * before releasing and hands back the old pointer only while another holder still keeps it alive.
 */
#include "ui/frames/kxDrawFrameUtils.h"

namespace tamrel {

void ExtendRect(TRect& rect, const TRect& other) noexcept {
  // The empty checks come first so an empty rectangle never pulls the union toward its corner:
  // {0,0,0,0} extended by {10,10,20,20} becomes {10,10,20,20}, not {0,0,20,20}.
  if (IsRectEmpty(other)) return;
  if (IsRectEmpty(rect)) {
    rect = other;
    return;
  }
  rect = {MinOf(rect.Left, other.Left), MinOf(rect.Top, other.Top), MaxOf(rect.Right, other.Right),
          MaxOf(rect.Bottom, other.Bottom)};
}

void ReleaseClipRef(TClipRef* ref) noexcept {
  if (ref && --ref->RefCount <= 0) delete ref;
}

TClipRef* AssignClipRef(TClipRef*& slot, TClipRef* ref) noexcept {
  TClipRef* old = slot;
  // Same object: no count changes, so putting a slot's own value back into it can never free that
  // value.
  if (old == ref) return nullptr;
  slot = ref;
  if (ref) ++ref->RefCount;
  if (!old) return nullptr;
  // Looked at before the release: after it the object may be gone.
  const bool survives = old->RefCount > 1;
  ReleaseClipRef(old);
  return survives ? old : nullptr;
}

TClipRef* SetClipRefRect(TClipRef*& slot, const TRect& rect) {
  TClipRef* ref = nullptr;
  if (!IsRectEmpty(rect)) {
    // A new clip starts at count 0; the AssignClipRef call below makes the slot its only holder,
    // at count 1.
    ref = new TClipRef;
    ref->Rect = rect;
  }
  return AssignClipRef(slot, ref);
}

bool ClipRefEquals(const TClipRef* ref, const TRect& rect) noexcept { return ref && RectsEqual(ref->Rect, rect); }

void CopyMouseData(kxDrawFrameUtils::TMouseData* target, const kxDrawFrameUtils::TMouseData* source) noexcept {
  if (!target || !source || target == source) return;
  // Pos is kept because it is in the coordinates of the frame that receives the target record, not
  // the source's.
  const TPoint pos = target->Pos;
  target->Kind = source->Kind;
  target->Shift = source->Shift;
  target->Button = source->Button;
  target->Wheel = source->Wheel;
  target->ScreenPos = source->ScreenPos;
  target->HitResult = source->HitResult;
  target->Captured = source->Captured;
  target->CaptureButton = source->CaptureButton;
  target->CaptureHitResult = source->CaptureHitResult;
  target->Result = source->Result;
  target->Pos = pos;
}

}  // namespace tamrel
