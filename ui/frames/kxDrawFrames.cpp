/*
 * Keeps a tree of draw frames, each optionally driven by one handler, and the device that connects
 * the tree to a window. An update pass walks the frames marked pending, gives each displayed frame
 * a shared clip reference, a window origin and displayed flags, and invalidates the device areas
 * that changed. A separate paint walk sets the surface origin and clip per frame and calls the
 * handlers. The device routes mouse events with hover and button capture, and runs one-shot frame
 * ticks. Handlers released during any of these dispatches keep their memory until the outermost
 * dispatch ends.
 */
#include "ui/frames/kxDrawFrames.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "ui/drawing/kxDrawSurface.h"

namespace tamrel {

namespace {

// Coordinates come from controls and windows; sums saturate instead of
// wrapping, so a far-off frame stays far off.
int32_t AddSat(int32_t a, int32_t b) noexcept {
  // The sum is taken in 64 bits, then clamped: INT32_MAX + 10 gives INT32_MAX instead of wrapping
  // to a large negative value.
  const int64_t sum = int64_t{a} + b;
  return static_cast<int32_t>(
      std::clamp<int64_t>(sum, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}
TPoint AddPoint(const TPoint& a, const TPoint& b) noexcept { return {AddSat(a.X, b.X), AddSat(a.Y, b.Y)}; }
TPoint SubPoint(const TPoint& a, const TPoint& b) noexcept {
  // Differences are clamped the same way, so a far-off screen point stays far off in frame
  // coordinates.
  return {static_cast<int32_t>(std::clamp<int64_t>(int64_t{a.X} - b.X, INT32_MIN, INT32_MAX)),
          static_cast<int32_t>(std::clamp<int64_t>(int64_t{a.Y} - b.Y, INT32_MIN, INT32_MAX))};
}
TRect MoveRect(const TRect& rect, const TPoint& by) noexcept {
  return {AddSat(rect.Left, by.X), AddSat(rect.Top, by.Y), AddSat(rect.Right, by.X), AddSat(rect.Bottom, by.Y)};
}
bool SamePoint(const TPoint& a, const TPoint& b) noexcept { return a.X == b.X && a.Y == b.Y; }

// List storage grows to a first size, then doubles.
template <class T>
void ReserveForOneMore(std::vector<T>& list, std::size_t firstSize) {
  // Grows only when full: with firstSize 4 the capacity goes 4, 8, 16, and so on; a list that
  // already has room is left alone.
  if (list.size() == list.capacity()) list.reserve(list.capacity() ? list.capacity() * 2 : firstSize);
}

// Counts only clips made through NewClipRef; ClipRefsMade reads it.
int64_t gClipRefsMade = 0;

// The count starts at 0: each caller adds one for every holder it creates.
TClipRef* NewClipRef(const TRect& rect) {
  auto* ref = new TClipRef;
  ref->Rect = rect;
  ++gClipRefsMade;
  return ref;
}

// A held mouse button that ends a capture when its bit disappears; other
// codes count as held.
bool IsButtonHeld(int32_t button, uint8_t shift) noexcept {
  switch (button) {
    case kMouseButtonLeft: return (shift & kMouseLeftBit) != 0;
    case kMouseButtonRight: return (shift & kMouseRightBit) != 0;
    case kMouseButtonMiddle: return (shift & kMouseMiddleBit) != 0;
    default: return true;
  }
}
// Only these three buttons start a capture in DispatchMouse.
bool IsCaptureButton(int32_t button) noexcept {
  return button == kMouseButtonLeft || button == kMouseButtonRight || button == kMouseButtonMiddle;
}

// --- Deferred release: process-wide, main thread only. ---
int32_t gDispatchDepth = 0;
// Made on the first deferred release and deleted by FinalizeKxDrawFrames.
std::vector<TFrameHandler*>* gPendingHandlers = nullptr;

}  // namespace

int64_t ClipRefsMade() noexcept { return gClipRefsMade; }

using kxDrawFrameUtils::TMouseData;

// The walks over the tree; they reach into frames, handlers and devices.
struct TFrameTree {
  // What the update pass hands down: the clip area, the parent's origin and
  // whether an ancestor moved.
  struct TUpdateState {
    // Holds one count of its own, released when the pass or a clipping frame hands the state back.
    TClipRef* Clip;
    TPoint Origin;
    bool Moved;
  };

  static void Update(TDrawFrame* frame, TUpdateState& state);
  static void PaintFrame(TDrawFrame* frame, TDrawSurfaceEx* surface);
  static void PaintFrameContent(TDrawFrame* frame, TDrawSurfaceEx* surface, const TPoint& origin);

  // The frame leaves its parent's list; the later children are renumbered.
  static void Unlink(TDrawFrame* frame) {
    // The caller must check that fParent is set. The stored index is tried first; a linear search
    // covers the case where that index is stale.
    TDrawFrame* parent = frame->fParent;
    auto& children = parent->fChildren;
    auto at = children.end();
    const int32_t index = frame->fIndexInParent;
    if (index >= 0 && index < parent->ChildCount() && children[index] == frame) at = children.begin() + index;
    else at = std::find(children.begin(), children.end(), frame);
    if (at != children.end()) {
      const auto from = at - children.begin();
      children.erase(at);
      Renumber(parent, static_cast<int32_t>(from));
    }
    frame->fParent = nullptr;
    frame->fIndexInParent = -1;
  }
  // A visible frame under a displayed parent that has no clip area of its
  // own was cut away by its own clip: a change of its clip or position may
  // bring it back, so it must be looked at again.
  static bool MayBeClippedAway(const TDrawFrame* frame) noexcept {
    return !frame->fClipRef && frame->HasFlag(kFrameVisible) && frame->fParent && frame->fParent->fClipRef;
  }
  static void Renumber(TDrawFrame* parent, int32_t from) {
    // Every child from `from` on gets its position as index, which the sibling and insertion
    // helpers rely on.
    for (int32_t i = from; i < parent->ChildCount(); ++i) parent->fChildren[i]->fIndexInParent = i;
  }
  // The frame leaves its device: a device never keeps the mouse on a frame
  // it can no longer be told about.
  static void ClearDevice(TDrawFrame* frame) noexcept {
    if (frame->fDevice) frame->fDevice->ForgetFrame(frame);
    frame->fDevice = nullptr;
  }
  // The children are taken from the frame, their handlers detached, their
  // own children released the same way, then each is released.
  static void ReleaseChildren(TDrawFrame* frame) {
    // The list is emptied before the children are touched, and each child loses its parent before
    // being freed, so a child's own Cleanup never unlinks itself from the list being walked here.
    std::vector<TDrawFrame*> children;
    children.swap(frame->fChildren);
    for (TDrawFrame* child : children) {
      if (TFrameHandler* handler = child->fHandler) handler->Attach(nullptr);
      ReleaseChildren(child);
      ClearDevice(child);
      child->fParent = nullptr;
      child->fIndexInParent = -1;
      // This ends the hold the parent's list had on the child; RemoveChildFrameAt instead hands
      // that same hold to its caller.
      TRefObject::Free(child);
    }
  }
};

// --- Frames ---

TDrawFrame::TDrawFrame(TFrameDevice* device, TDrawFrame* parent, int32_t index)
    : fDevice(device), fParent(parent), fIndexInParent(index) {}

TRef<TDrawFrame> NewRootFrame(TFrameDevice* device) {
  // Marked pending so the first UpdateTree walks the whole new tree.
  auto root = TRef<TDrawFrame>::Adopt(new TDrawFrame(device, nullptr, -1));
  TDrawFrame::MarkForUpdate(root.Get());
  return root;
}

void TDrawFrame::Cleanup() {
  // The order matters: the handler's displayed area is invalidated while fDevice and fClipRef are
  // still set, because InvalidateDisplayedArea needs both and they are cleared just below.
  if (fDevice) fDevice->ForgetFrame(this);
  if (fParent) TFrameTree::Unlink(this);
  if (TFrameHandler* handler = fHandler) {
    if (fDevice) {
      fDevice->UnregisterTick(handler);
      InvalidateDisplayedArea(this);
    }
    handler->fFrame = nullptr;
    fHandler = nullptr;
    fPaintRect = kZeroRect;
  }
  fDevice = nullptr;
  fFlags = 0;
  ReleaseClipRef(std::exchange(fClipRef, nullptr));
  TFrameTree::ReleaseChildren(this);
  TRefObject::Cleanup();
}

TDrawFrame* TDrawFrame::InsertChildFrameAt(TDrawFrame* parent, int32_t index) {
  // index may equal ChildCount, which appends. The new child shares the parent's device and is
  // owned by the parent's list; the pointer returned is borrowed.
  if (!parent || index < 0 || index > parent->ChildCount()) return nullptr;
  ReserveForOneMore(parent->fChildren, 4);
  auto* child = new TDrawFrame(parent->fDevice, parent, index);
  parent->fChildren.insert(parent->fChildren.begin() + index, child);
  // The child was built with its index already, so renumbering starts at the sibling it pushed
  // along.
  TFrameTree::Renumber(parent, index + 1);
  return child;
}

TDrawFrame* TDrawFrame::InsertChildFrameAfter(TDrawFrame* parent, TDrawFrame* sibling) {
  if (!parent) return nullptr;
  // A nil or foreign sibling appends at the end.
  if (sibling && sibling->fParent == parent) return InsertChildFrameAt(parent, sibling->fIndexInParent + 1);
  return InsertChildFrameAt(parent, parent->ChildCount());
}

TDrawFrame* TDrawFrame::InsertChildFrameBefore(TDrawFrame* parent, TDrawFrame* sibling) {
  if (!parent) return nullptr;
  // A nil or foreign sibling inserts at the front, unlike InsertChildFrameAfter.
  return InsertChildFrameAt(parent, sibling && sibling->fParent == parent ? sibling->fIndexInParent : 0);
}

TRef<TDrawFrame> TDrawFrame::RemoveChildFrameAt(TDrawFrame* parent, int32_t index) {
  TDrawFrame* child = ChildFrameAt(parent, index);
  if (!child) return nullptr;
  // The child keeps its device and handler; the caller receives the list's hold and owns the frame
  // from now on.
  TFrameTree::Unlink(child);
  return TRef<TDrawFrame>::Adopt(child);
}

TDrawFrame* TDrawFrame::ChildFrameAt(const TDrawFrame* frame, int32_t index) noexcept {
  if (!frame || index < 0 || index >= frame->ChildCount()) return nullptr;
  return frame->fChildren[index];
}

TDrawFrame* TDrawFrame::FirstChildFrame(const TDrawFrame* frame) noexcept { return ChildFrameAt(frame, 0); }

TDrawFrame* TDrawFrame::LastChildFrame(const TDrawFrame* frame) noexcept {
  // An empty frame asks for index -1, which answers nil.
  return frame ? ChildFrameAt(frame, frame->ChildCount() - 1) : nullptr;
}

TDrawFrame* TDrawFrame::NextSiblingFrame(const TDrawFrame* frame) noexcept {
  // The root has no parent, so it has no siblings.
  return frame ? ChildFrameAt(frame->fParent, frame->fIndexInParent + 1) : nullptr;
}

TDrawFrame* TDrawFrame::PrevSiblingFrame(const TDrawFrame* frame) noexcept {
  return frame ? ChildFrameAt(frame->fParent, frame->fIndexInParent - 1) : nullptr;
}

void TDrawFrame::SetPosition(TDrawFrame* frame, int32_t x, int32_t y) {
  // BeforeMove sees the old position and Moved the new one. kFrameMoved is always set, but an
  // update is asked for only when the frame is displayed or may be cut away by its own clip.
  if (!frame || (frame->fPosition.X == x && frame->fPosition.Y == y)) return;
  if (frame->fHandler) frame->fHandler->BeforeMove(x, y);
  frame->fPosition = {x, y};
  frame->fFlags |= kFrameMoved;
  // A frame that is not displayed is settled when it is shown.
  if (frame->fClipRef || (frame->HasFlag(kFrameClipping) && TFrameTree::MayBeClippedAway(frame)))
    MarkForUpdate(frame);
  if (frame->fHandler) frame->fHandler->Moved();
}

bool TDrawFrame::IsVisible(const TDrawFrame* frame) noexcept { return frame && frame->HasFlag(kFrameVisible); }

void TDrawFrame::SetVisible(TDrawFrame* frame, bool visible) {
  if (!frame || IsVisible(frame) == visible) return;
  if (visible) frame->fFlags |= kFrameVisible;
  else frame->fFlags &= ~kFrameVisible;
  // Under a parent that is not displayed, the frame is settled when that parent is shown.
  if (!frame->fParent || frame->fParent->fClipRef) MarkForUpdate(frame);
}

bool TDrawFrame::IsClipped(const TDrawFrame* frame) noexcept { return frame && frame->HasFlag(kFrameClipping); }

void TDrawFrame::SetClipping(TDrawFrame* frame, bool on) {
  if (frame && IsClipped(frame) != on) SetClip(frame, frame->fClipRect, on);
}

void TDrawFrame::SetClipRect(TDrawFrame* frame, const TRect& rect) {
  if (frame) SetClip(frame, rect, IsClipped(frame));
}

// Turning clipping on with a new rectangle, or with the same rectangle while it was off, proceeds;
// the same rectangle while already on changes nothing. Turning it off always records the
// rectangle, so SetClip(r, false) on a non-clipping frame just stores r for a later
// SetClipping(true).
void TDrawFrame::SetClip(TDrawFrame* frame, const TRect& rect, bool on) {
  if (!frame) return;
  if (on) {
    if (!RectsEqual(rect, frame->fClipRect)) frame->fClipRect = rect;
    else if (frame->HasFlag(kFrameClipping)) return;
    frame->fFlags |= kFrameClipping;
  } else {
    frame->fClipRect = rect;
    if (!frame->HasFlag(kFrameClipping)) return;
    frame->fFlags &= ~kFrameClipping;
  }
  if (frame->fClipRef || TFrameTree::MayBeClippedAway(frame)) MarkForUpdate(frame);
}

void TDrawFrame::Invalidate(TDrawFrame* frame) {
  // The dirty flag is set once; the update pass clears it.
  if (!frame || frame->HasFlag(kFrameDirty)) return;
  frame->fFlags |= kFrameDirty;
  MarkForUpdate(frame);
}

void TDrawFrame::MarkForUpdate(TDrawFrame* frame) {
  if (!frame) return;
  TFrameDevice* device = frame->fDevice;
  // A pending flag on a frame implies one on every ancestor, so the walk stops at the first frame
  // already pending. The device is told only when the walk reaches the top.
  for (TDrawFrame* f = frame; f; f = f->fParent) {
    // An update is already asked for everything above.
    if (f->HasFlag(kFrameUpdatePending)) return;
    f->fFlags |= kFrameUpdatePending;
  }
  if (device) device->InvalidateRect(kZeroRect);
}

TPoint TDrawFrame::GetScreenOrigin(const TDrawFrame* frame) {
  if (!frame) return kZeroPoint;
  TPoint sum = kZeroPoint;
  const TDrawFrame* top = frame;
  // Positions of the frame and every ancestor, the root included, are summed; the device then adds
  // the root's screen origin. A grandchild at (3,3) under a child at (10,5) under a root at (0,0)
  // sums to (13,8).
  for (;;) {
    sum = AddPoint(sum, top->fPosition);
    if (!top->fParent) break;
    top = top->fParent;
  }
  const TPoint base = top->fDevice ? top->fDevice->GetScreenOrigin(const_cast<TDrawFrame*>(top)) : kZeroPoint;
  return AddPoint(base, sum);
}

TPoint TDrawFrame::FrameToScreen(const TDrawFrame* frame, const TPoint& point) {
  return AddPoint(point, GetScreenOrigin(frame));
}

TPoint TDrawFrame::ScreenToFrame(const TDrawFrame* frame, const TPoint& point) {
  return SubPoint(point, FrameToScreen(frame, kZeroPoint));
}

int32_t TDrawFrame::RefreshMouse(const TDrawFrame* frame) {
  if (!frame || !frame->fDevice) return 0;
  // Any frame may start the refresh; the device always dispatches from the root.
  const TDrawFrame* root = frame;
  while (root->fParent) root = root->fParent;
  return frame->fDevice->RefreshMouse(const_cast<TDrawFrame*>(root));
}

TRef<TTextElement> TDrawFrame::CreateTextElement(const TDrawFrame* frame, const UString& text, int32_t start,
                                                 int32_t count, const TFontParams& font, uint32_t flags) {
  if (!frame || !frame->fDevice) return nullptr;
  return frame->fDevice->CreateTextElement(text, start, count, font, flags);
}

void TDrawFrame::GetFontMetrics(const TDrawFrame* frame, kxTextElement::TFontSize& size, const TFontParams& font) {
  size = {};
  if (frame && frame->fDevice) frame->fDevice->GetFontMetrics(size, font);
}

void TDrawFrame::GetScaledFontMetrics(const TDrawFrame* frame, kxTextElement::TFontSize& size, const TFontParams& font,
                                      float scale) {
  const TFrameDevice* device = frame ? frame->fDevice : nullptr;
  // A DPI that is zero, negative or NaN fails the test and falls back to the unscaled font.
  if (!device || !(device->DpiY() > 0)) {
    GetFontMetrics(frame, size, font);
    return;
  }
  TFontParams scaled = font;
  // Size is converted through the device's vertical DPI: size 12, scale 96 and DpiY 144 give 8.
  scaled.Size = font.Size * scale / device->DpiY();
  GetFontMetrics(frame, size, scaled);
}

void TDrawFrame::BroadcastStyleChanged(const TDrawFrame* frame) {
  if (!frame) return;
  // Depth first: a frame's handler hears the change before its children's handlers do.
  if (frame->fHandler) frame->fHandler->StyleChanged();
  for (int32_t i = 0; i < frame->ChildCount(); ++i) BroadcastStyleChanged(frame->fChildren[i]);
}

// --- The update pass ---

void TDrawFrame::UpdateTree(TDrawFrame* root, const TPoint& origin, const TRect& clipRect) {
  if (!root) return;
  // An equal rectangle reuses the root's clip, so an unchanged layout compares equal by pointer
  // below. Either path gives the state one count of its own, which TRelease drops when the pass
  // ends, also on an exception.
  TClipRef* clip = nullptr;
  if (ClipRefEquals(root->fClipRef, clipRect)) {
    clip = root->fClipRef;
    ++clip->RefCount;
  } else if (!IsRectEmpty(clipRect)) {
    clip = NewClipRef(clipRect);
    clip->RefCount = 1;
  }
  if (!clip) {
    // An empty window clip hides the whole tree.
    HideSubtree(root);
    return;
  }
  TFrameTree::TUpdateState state{clip, origin, true};
  struct TRelease {
    TFrameTree::TUpdateState& State;
    ~TRelease() { ReleaseClipRef(State.Clip); }
  } release{state};
  TFrameTree::Update(root, state);
}

void TFrameTree::Update(TDrawFrame* frame, TUpdateState& state) {
  if (!frame->HasFlag(kFrameVisible)) {
    TDrawFrame::HideSubtree(frame);
    return;
  }
  // The state is handed back as it came, also when a handler fails.
  struct TRestore {
    TUpdateState& State;
    TPoint Origin;
    bool Moved;
    TClipRef* ParentClip = nullptr;
    ~TRestore() {
      if (ParentClip) {
        ReleaseClipRef(State.Clip);
        State.Clip = ParentClip;
      }
      State.Origin = Origin;
      State.Moved = Moved;
    }
  } restore{state, state.Origin, state.Moved};

  // The origin accumulates down the tree; TRestore puts back the parent's origin for the next
  // sibling.
  state.Origin = AddPoint(state.Origin, frame->fPosition);
  if (frame->HasFlag(kFrameClipping)) {
    TRect area;
    // The frame's clip rectangle is in its own coordinates and is moved to window coordinates
    // before being cut by the parent's area. No overlap hides the subtree.
    if (!IntersectRect(area, MoveRect(frame->fClipRect, state.Origin), state.Clip->Rect)) {
      TDrawFrame::HideSubtree(frame);
      return;
    }
    // A clip that does not narrow the area shares the parent's clip, so equal areas keep one
    // object.
    if (!RectsEqual(area, state.Clip->Rect)) {
      // An unchanged layout finds its clip area in the frame.
      TClipRef* own = ClipRefEquals(frame->fClipRef, area) ? frame->fClipRef : NewClipRef(area);
      // This count belongs to the state; TRestore releases it and puts the parent's clip back.
      ++own->RefCount;
      restore.ParentClip = state.Clip;
      state.Clip = own;
    }
  }
  // Moved stays true only if the origin really differs from the stored one: a parent moved by
  // (5,0) and back before the pass counts as unmoved.
  state.Moved = (state.Moved || frame->HasFlag(kFrameMoved)) && !SamePoint(frame->fOrigin, state.Origin);
  const bool needsUpdate =
      state.Moved || (frame->fClipRef != state.Clip && !ClipRefEquals(frame->fClipRef, state.Clip->Rect));

  if (frame->HasFlag(kFrameDirty)) {
    // The old area is invalidated first. The handler then fills a paint rectangle starting from
    // zero, and UpdateDisplayedState invalidates the new area.
    TDrawFrame::InvalidateDisplayedArea(frame);
    frame->fOrigin = state.Origin;
    AssignClipRef(frame->fClipRef, state.Clip);
    if (TFrameHandler* handler = frame->fHandler) {
      frame->fPaintRect = kZeroRect;
      handler->GetPaintRect(frame->fPaintRect);
      TDrawFrame::UpdateDisplayedState(frame);
    }
  } else if (needsUpdate) {
    TDrawFrame::InvalidateDisplayedArea(frame);
    frame->fOrigin = state.Origin;
    AssignClipRef(frame->fClipRef, state.Clip);
    TDrawFrame::UpdateDisplayedState(frame);
  }

  if (needsUpdate) {
    // A new origin or clip may change every child, so all children are walked; otherwise only the
    // pending ones.
    for (int32_t i = 0; i < frame->ChildCount(); ++i) Update(frame->fChildren[i], state);
  } else if (frame->HasFlag(kFrameUpdatePending)) {
    for (int32_t i = 0; i < frame->ChildCount(); ++i)
      if (frame->fChildren[i]->HasFlag(kFrameUpdatePending)) Update(frame->fChildren[i], state);
  }
  frame->fFlags &= ~(kFrameUpdatePending | kFrameDirty | kFrameMoved);
}

void TDrawFrame::InvalidateDisplayedArea(TDrawFrame* frame) {
  // Only a displayed frame has painted anything that needs invalidating.
  if (!frame || !frame->fDevice || !frame->fClipRef || !frame->HasFlag(kFrameDisplayed)) return;
  TRect area = MoveRect(frame->fPaintRect, frame->fOrigin);
  if (frame->HasFlag(kFrameClippedDisplay)) {
    if (IntersectRect(area, area, frame->fClipRef->Rect)) frame->fDevice->InvalidateRect(area);
  } else {
    frame->fDevice->InvalidateRect(area);
  }
}

void TDrawFrame::UpdateDisplayedState(TDrawFrame* frame) {
  if (!frame) return;
  // A frame is displayed when its paint rectangle in window coordinates meets its clip;
  // kFrameClippedDisplay marks one that is partly or fully cut. A paint rectangle (0,0,100,20) at
  // origin (10,10) under clip (0,0,50,50) shows as (10,10,50,30), so it gets both flags.
  uint8_t flags = frame->fFlags & ~(kFrameDisplayed | kFrameClippedDisplay);
  if (frame->fClipRef && !IsRectEmpty(frame->fPaintRect)) {
    const TRect area = MoveRect(frame->fPaintRect, frame->fOrigin);
    TRect visible;
    if (IntersectRect(visible, area, frame->fClipRef->Rect)) {
      if (frame->fDevice) frame->fDevice->InvalidateRect(visible);
      flags |= kFrameDisplayed;
      if (!RectsEqual(visible, area)) flags |= kFrameClippedDisplay;
    } else {
      flags |= kFrameClippedDisplay;
    }
  }
  const bool wasDisplayed = frame->HasFlag(kFrameDisplayed);
  frame->fFlags = flags;
  const bool displayed = frame->HasFlag(kFrameDisplayed);
  // The handler is told only on a change.
  if (displayed != wasDisplayed && frame->fHandler) frame->fHandler->DisplayedChanged(displayed);
}

void TDrawFrame::ResetDisplayedState(TDrawFrame* frame) {
  if (!frame) return;
  // Invalidates nothing itself: Attach invalidates the displayed area before calling this.
  frame->fPaintRect = kZeroRect;
  const bool wasDisplayed = frame->HasFlag(kFrameDisplayed);
  frame->fFlags &= ~(kFrameDisplayed | kFrameClippedDisplay);
  if (wasDisplayed && frame->fHandler) frame->fHandler->DisplayedChanged(false);
}

void TDrawFrame::HideSubtree(TDrawFrame* frame) {
  if (!frame) return;
  if (frame->fClipRef) {
    // Invalidation needs fClipRef, so it runs before the clip is released.
    InvalidateDisplayedArea(frame);
    ReleaseClipRef(std::exchange(frame->fClipRef, nullptr));
  } else if (!frame->HasFlag(kFrameUpdatePending)) {
    // Neither displayed nor waiting: nothing below is either.
    return;
  }
  const bool wasDisplayed = frame->HasFlag(kFrameDisplayed);
  frame->fFlags &= ~(kFrameUpdatePending | kFrameDisplayed | kFrameClippedDisplay);
  if (wasDisplayed && frame->fHandler) frame->fHandler->DisplayedChanged(false);
  for (int32_t i = 0; i < frame->ChildCount(); ++i) HideSubtree(frame->fChildren[i]);
}

// --- The paint walk ---

void TFrameTree::PaintFrame(TDrawFrame* frame, TDrawSurfaceEx* surface) {
  // Invisible frames and empty leaves are skipped along with their subtrees.
  if (!frame->HasFlag(kFrameVisible) || (!frame->fHandler && frame->fChildren.empty())) return;
  const TPoint origin = AddPoint(surface->Origin, frame->fPosition);
  if (!frame->HasFlag(kFrameClipping)) {
    PaintFrameContent(frame, surface, origin);
    return;
  }
  TRect clip;
  // No overlap skips the whole subtree; otherwise the narrowed clip is restored after the
  // children.
  if (!IntersectRect(clip, MoveRect(frame->fClipRect, origin), surface->ClipRect)) return;
  const TRect savedClip = surface->ClipRect;
  surface->ClipRect = clip;
  PaintFrameContent(frame, surface, origin);
  surface->ClipRect = savedClip;
}

void TFrameTree::PaintFrameContent(TDrawFrame* frame, TDrawSurfaceEx* surface, const TPoint& origin) {
  const TPoint savedOrigin = surface->Origin;
  // The handler paints in its own coordinates; the children are painted after it, in index order,
  // so later ones draw on top.
  surface->Origin = origin;
  if (TFrameHandler* handler = frame->fHandler) {
    // Invalidated after the last update pass: the stored rectangle is stale.
    TRect rect = frame->fPaintRect;
    if (frame->HasFlag(kFrameDirty)) {
      rect = kZeroRect;
      handler->GetPaintRect(rect);
    }
    // The rectangle is in frame coordinates, because the surface origin was already moved to the
    // frame.
    if (surface->IsRectVisible({rect.Left, rect.Top}, {rect.Right, rect.Bottom})) handler->Paint(surface);
  }
  for (int32_t i = 0; i < frame->ChildCount(); ++i) PaintFrame(frame->fChildren[i], surface);
  surface->Origin = savedOrigin;
}

// --- Handlers ---

void TFrameHandler::BeforeMove(int32_t, int32_t) {}
void TFrameHandler::DisplayedChanged(bool) {}
void TFrameHandler::GetPaintRect(TRect&) {}
void TFrameHandler::Paint(TDrawSurface*) {}
// 0 means no hit, so HitTestFrame goes on to the frames below.
int32_t TFrameHandler::MouseHitTest(TMouseData*) { return 0; }
void TFrameHandler::MouseEvent(TMouseData*) {}

TDrawFrame* TFrameHandler::Attach(TDrawFrame* frame) {
  TDrawFrame* old = fFrame;
  TFrameDevice* oldDevice = nullptr;
  // The old frame's painted area is invalidated and its displayed state reset before the link is
  // dropped. The old frame is returned with its reference untouched.
  if (old) {
    oldDevice = old->fDevice;
    TDrawFrame::InvalidateDisplayedArea(old);
    TDrawFrame::ResetDisplayedState(old);
    old->fHandler = nullptr;
  }
  // A frame has one handler: one that was still attached lets go, so that
  // two handlers never both release the frame.
  if (frame && frame->fHandler && frame->fHandler != this) frame->fHandler->Attach(nullptr);
  fFrame = frame;
  if (frame) {
    frame->fHandler = this;
    // Dirty, so the next update pass asks this handler for its paint rectangle.
    TDrawFrame::Invalidate(frame);
  }
  TFrameDevice* newDevice = frame ? frame->fDevice : nullptr;
  // A tick registration moves to the new device only if it was registered on the old one.
  if (oldDevice && oldDevice != newDevice && oldDevice->UnregisterTick(this) && newDevice)
    newDevice->RegisterTick(this);
  return old;
}

TRef<TDrawFrame> TFrameHandler::SetFrame(TDrawFrame* frame) {
  TDrawFrame* old = Attach(frame);
  // Attached again to the same frame: the handler keeps its reference.
  if (old == frame) return nullptr;
  // The caller receives the handler's hold on the old frame.
  return TRef<TDrawFrame>::Adopt(old);
}

TDrawFrame* TFrameHandler::NewChildFrame() {
  // A nil sibling appends, so the new frame is the last child.
  return fFrame ? TDrawFrame::InsertChildFrameAfter(fFrame, nullptr) : nullptr;
}

void TFrameHandler::RequestRedraw() { TDrawFrame::Invalidate(fFrame); }

bool TFrameHandler::RequestFrameTick() {
  if (!fFrame || !fFrame->fDevice) return false;
  // Also true when the handler is already registered.
  return fFrame->fDevice->RegisterTick(this);
}

bool TFrameHandler::TryRequestFrameTick(TFrameHandler* handler) { return handler && handler->RequestFrameTick(); }

void TFrameHandler::Cleanup() {
  // The detached frame's hold belongs to the handler, so it is freed here after leaving its
  // device.
  if (TDrawFrame* old = Attach(nullptr)) {
    TFrameTree::ClearDevice(old);
    TRefObject::Free(old);
  }
  TEventHandler::Cleanup();
}

void TFrameHandler::FreeInstance() {
  // The flag keeps a handler from being queued twice. The memory is freed only when
  // ReleasePendingHandlers runs: at an end that leaves the depth at 0, or in FinalizeKxDrawFrames.
  if (fPendingRelease) return;
  fPendingRelease = 1;
  if (!gPendingHandlers) gPendingHandlers = new std::vector<TFrameHandler*>;
  ReserveForOneMore(*gPendingHandlers, 64);
  gPendingHandlers->push_back(this);
}

void TFrameHandler::ReleaseMemory() { TEventHandler::FreeInstance(); }

// --- Deferred release ---

void BeginFrameDispatch(int32_t count) noexcept {
  // Counts of zero or below are ignored.
  if (count > 0) gDispatchDepth += count;
}

void EndFrameDispatch() {
  // An unbalanced end must not make a later nested end look outermost.
  if (gDispatchDepth > 0) --gDispatchDepth;
  // Also runs at an end that found the depth already at 0.
  if (gDispatchDepth == 0) ReleasePendingHandlers();
}

int32_t FrameDispatchDepth() noexcept { return gDispatchDepth; }

void ReleasePendingHandlers() {
  // Destructors of released handlers may queue more.
  while (gPendingHandlers && !gPendingHandlers->empty()) {
    std::vector<TFrameHandler*> batch;
    // New releases made during the batch go to the emptied list and are handled in the next round.
    batch.swap(*gPendingHandlers);
    for (TFrameHandler* handler : batch) handler->ReleaseMemory();
  }
}

int32_t PendingHandlerCount() noexcept {
  return gPendingHandlers ? static_cast<int32_t>(gPendingHandlers->size()) : 0;
}

void FinalizeKxDrawFrames() {
  ReleasePendingHandlers();
  delete std::exchange(gPendingHandlers, nullptr);
  // Leaves the deferred-release state as it was before any dispatch.
  gDispatchDepth = 0;
}

// --- The device ---

TFrameDevice::TFrameDevice(float dpiX, float dpiY) : fMouse(MakeRef<TMouseEx>()), fDpiX(dpiX), fDpiY(dpiY) {}

void TFrameDevice::Cleanup() {
  fHoverFrame = nullptr;
  // A cleared slot makes later UnregisterTick calls from these handlers answer false.
  for (TFrameHandler* handler : fTickList)
    if (handler) handler->fTickSlot = 0;
  fTickList.clear();
  fSpareTickList.clear();
  fMouse.Reset();
  TRefObject::Cleanup();
}

void TFrameDevice::ForgetFrame(const TDrawFrame* frame) noexcept {
  if (fHoverFrame == frame) fHoverFrame = nullptr;
}

bool TFrameDevice::RegisterTick(TFrameHandler* handler) {
  if (!handler) return false;
  const int32_t slot = handler->fTickSlot;
  // fTickSlot is a 1-based index into fTickList, with 0 meaning none; a repeated registration adds
  // nothing. On an empty list the first handler gets slot 1, and the first registration also
  // starts the timer.
  if (slot > 0 && slot <= TickCount() && fTickList[slot - 1] == handler) return true;
  ReserveForOneMore(fTickList, 64);
  fTickList.push_back(handler);
  handler->fTickSlot = TickCount();
  if (!fTickTimerActive) {
    fTickTimerActive = 1;
    SetTickTimer(true);
  }
  return true;
}

bool TFrameDevice::UnregisterTick(TFrameHandler* handler) {
  if (!handler) return false;
  const int32_t slot = handler->fTickSlot;
  if (slot <= 0 || slot > TickCount() || fTickList[slot - 1] != handler) return false;
  // Leaves a nil hole so the other slots stay valid; RunFrameTicks drops the holes.
  fTickList[slot - 1] = nullptr;
  handler->fTickSlot = 0;
  return true;
}

void TFrameDevice::RunFrameTicks() {
  if (!fTickTimerActive) return;
  // Handlers released by a tick keep their memory until the run ends.
  TFrameDispatchScope dispatch;
  // Keeps the device alive if a tick releases its last outside reference.
  TRef<TFrameDevice> self = TRef<TFrameDevice>::Share(this);
  // Registrations made during the ticks go to a fresh list, which reuses
  // the spare storage; a nested run works on its own taken list.
  std::vector<TFrameHandler*> taken = std::move(fTickList);
  fTickList = std::move(fSpareTickList);
  fTickList.clear();
  fSpareTickList = {};
  std::erase(taken, nullptr);
  for (TFrameHandler* handler : taken) handler->fTickSlot = 0;
  for (TFrameHandler* handler : taken) {
    // A handler released by an earlier tick gets no more calls.
    if (handler->StateFlags() & TRefObject::sfCleanedUp) continue;
    try {
      handler->OnFrameTick();
    } catch (...) {
      // One failing animation must not stop the others.
    }
  }
  // The timer stops once a run ends with no new registrations.
  if (fTickTimerActive && fTickList.empty()) {
    fTickTimerActive = 0;
    SetTickTimer(false);
  }
  taken.clear();
  // The larger storage is kept as the spare for the next run.
  if (taken.capacity() > fSpareTickList.capacity()) fSpareTickList = std::move(taken);
}

void TFrameDevice::UpdateFrames(TDrawFrame* root, const TPoint& origin, const TRect& clipRect) {
  // Handlers released by the update pass keep their memory until it ends.
  TFrameDispatchScope dispatch;
  TDrawFrame::UpdateTree(root, origin, clipRect);
}

void TFrameDevice::PaintFrames(TDrawSurfaceEx* surface, TDrawFrame* root, const TPoint& origin,
                               const TRect& clipRect) {
  if (!surface) return;
  const TPoint savedOrigin = surface->Origin;
  const TRect savedClip = surface->ClipRect;
  // The given origin and clip apply only during this paint; the surface gets its own back
  // afterwards.
  surface->Origin = origin;
  surface->ClipRect = clipRect;
  try {
    if (root) TFrameTree::PaintFrame(root, surface);
  } catch (...) {
    // The window paints again at the next invalidation; a failing control
    // must not leave the surface shifted or clipped for the rest.
  }
  surface->Origin = savedOrigin;
  surface->ClipRect = savedClip;
}

// --- The mouse ---

int32_t TFrameDevice::DispatchMouse(TDrawFrame* root, const TPoint& clientPos, const TPoint& screenPos, uint8_t shift,
                                    uint8_t kind, int32_t button, bool inside) {
  if (!fMouse) return 0;
  // Handlers released by the handlers called here keep their memory until
  // the dispatch ends; the record stays while a nested refresh swaps it.
  TFrameDispatchScope dispatch;
  // This local reference keeps the record alive if a nested RefreshMouse swaps fMouse.
  TRef<TMouseEx> record = fMouse;
  TMouseEx& mouse = *record;

  fLastMousePos = clientPos;
  mouse.Pos = clientPos;
  mouse.ScreenPos = screenPos;
  mouse.Kind = kind;
  mouse.Shift = shift;
  // Moves and wheel events carry no button; button events clear any wheel data left over from
  // earlier.
  if (kind == kxDrawFrameUtils::kMouseMove || kind == kxDrawFrameUtils::kMouseWheel) {
    mouse.Button = 0;
  } else {
    mouse.Button = button;
    mouse.Wheel = {};
  }
  bool released = false;

  if (mouse.Captured) {
    // Kept alive while its handler runs, so that its clean-up (which forgets
    // it as the hover frame) comes after the call.
    auto capturing = TRef<TDrawFrame>::Share(fHoverFrame);
    // The client position is moved into the capturing frame's coordinates by subtracting the
    // positions of that frame and each ancestor below the root.
    for (const TDrawFrame* f = capturing.Get(); f && f->fParent; f = f->fParent)
      mouse.Pos = SubPoint(mouse.Pos, f->fPosition);
    if (capturing && capturing->fHandler) mouse.HitResult = capturing->fHandler->MouseHitTest(&mouse);
    uint8_t nextKind = mouse.Kind;
    int32_t nextButton = mouse.Button;
    // The capture ends when the capturing button's bit is gone. A left-button up with the bit
    // clear is delivered as an up and then goes on as a move. A move arriving with the bit already
    // clear sends a made-up up to the capturing frame, then the move goes on.
    if (!IsButtonHeld(mouse.CaptureButton, mouse.Shift)) {
      if (mouse.Kind == kxDrawFrameUtils::kMouseUp && mouse.Button == mouse.CaptureButton) {
        // The release itself: it ends the capture and goes on as a move.
        nextKind = kxDrawFrameUtils::kMouseMove;
        nextButton = 0;
      } else {
        // The window lost the button-up: make it up for the capturing frame.
        mouse.Button = mouse.CaptureButton;
        mouse.Kind = kxDrawFrameUtils::kMouseUp;
      }
      released = true;
    }
    // The capturing handler may change this default cursor.
    mouse.Result = CaptureCursor;
    if (capturing && capturing->fHandler) capturing->fHandler->MouseEvent(&mouse);
    if (released) {
      mouse.Captured = 0;
      mouse.CaptureHitResult = 0;
      mouse.Kind = nextKind;
      mouse.Button = nextButton;
    }
    mouse.Pos = clientPos;
  }

  // Also runs in the same call right after a capture ends, so the frame under the mouse receives
  // the continuing event.
  if (!mouse.Captured) {
    mouse.CaptureButton = 0;
    fMouseInside = inside;
    TDrawFrame* hit = nullptr;
    mouse.HitResult = inside ? HitTestFrame(root, &mouse, hit) : 0;
    auto target = TRef<TDrawFrame>::Share(hit);
    // After a release, the frame that was capturing and is still under the mouse already has the
    // event, so it is not sent again.
    if (!(hit == fHoverFrame && released)) {
      if (hit != fHoverFrame && fHoverFrame && fHoverFrame->fHandler) fHoverFrame->fHandler->MouseLeave();
      // A frame that left the device meanwhile is not kept as the hover.
      fHoverFrame = hit && hit->fDevice == this ? hit : nullptr;
      mouse.Result = 0;
      if (hit && hit->fHandler) hit->fHandler->MouseEvent(&mouse);
      // A button-down that did not just end a capture starts a new one; the hit frame, now the
      // hover frame, becomes the capturing frame.
      if (!released && mouse.Kind == kxDrawFrameUtils::kMouseDown && IsCaptureButton(mouse.Button)) {
        mouse.Captured = 1;
        mouse.CaptureButton = mouse.Button;
        mouse.CaptureHitResult = mouse.HitResult;
      }
    }
    mouse.Pos = clientPos;
  }
  // The cursor code the receiving handler left in the record.
  return mouse.Result;
}

int32_t TFrameDevice::DispatchMouseMove(TDrawFrame* root, const TPoint& clientPos, const TPoint& screenPos) {
  if (!fMouse) return 0;
  // Dispatched as outside, so no frame is hit and the hover frame gets MouseLeave; the current
  // shift bits are kept.
  return DispatchMouse(root, clientPos, screenPos, fMouse->Shift, kxDrawFrameUtils::kMouseMove, 0, false);
}

void TFrameDevice::DispatchWheel(TDrawFrame* root, uint8_t modifiers, TMouseWheelRecord& wheel) {
  if (!fMouse) return;
  TRef<TMouseEx> record = fMouse;
  record->Wheel = wheel;
  // The held-button bits come from the record and the modifier bits from the wheel event.
  record->Shift = ShiftBitsOf(modifiers) | MouseButtonBits(record->Shift);
  DispatchMouse(root, fLastMousePos, record->ScreenPos, record->Shift, kxDrawFrameUtils::kMouseWheel, 0,
                fMouseInside);
  // Later events of the same gesture keep their owner.
  ClaimWheel(wheel, record->Wheel.Claimant);
}

int32_t TFrameDevice::RefreshMouse(TDrawFrame* root) {
  if (!fMouse) return 0;
  // The dispatch runs on a fresh copy of the record, so the live record's kind, button, hit and
  // result are not touched; it is put back afterwards, also on an exception. The capture fields
  // are copied, so a refresh during a capture goes through the capture path.
  TRef<TMouseEx> saved = fMouse;
  auto fresh = MakeRef<TMouseEx>();
  CopyMouseData(fresh.Get(), saved.Get());
  fMouse = fresh;
  struct TRestore {
    TFrameDevice* Device;
    TRef<TMouseEx>& Saved;
    ~TRestore() { Device->fMouse = std::move(Saved); }
  } restore{this, saved};
  return DispatchMouse(root, fLastMousePos, saved->ScreenPos, saved->Shift, kxDrawFrameUtils::kMouseMove, 0,
                       fMouseInside);
}

bool TFrameDevice::SetShiftBit(int32_t bit, bool on) {
  // Bits 0 to 7 only; the answer is true when the bit changed.
  if (!fMouse || bit < 0 || bit > 7) return false;
  const auto mask = static_cast<uint8_t>(1u << bit);
  const uint8_t old = fMouse->Shift;
  fMouse->Shift = on ? (old | mask) : (old & ~mask);
  return fMouse->Shift != old;
}

int32_t HitTestFrame(TDrawFrame* frame, TMouseData* mouse, TDrawFrame*& target) {
  if (!frame || !mouse || !frame->HasFlag(kFrameVisible)) return 0;
  const TPoint saved = mouse->Pos;
  // The position is moved into this frame's coordinates. A child at (10,10) under a root at (0,0)
  // sees the point (15,12) as (5,2).
  mouse->Pos = SubPoint(saved, frame->Position());
  if (frame->HasFlag(kFrameClipping) && !PointInRect(frame->ClipRect(), mouse->Pos)) {
    mouse->Pos = saved;
    return 0;
  }
  // Children are tried from last to first, the reverse of paint order, so the frame drawn on top
  // wins.
  for (int32_t i = frame->ChildCount() - 1; i >= 0; --i) {
    const int32_t result = HitTestFrame(TDrawFrame::ChildFrameAt(frame, i), mouse, target);
    // On a hit, Pos stays in the hit frame's coordinates for its handler; on a miss, each level
    // restores its own.
    if (result != 0) return result;
  }
  TFrameHandler* handler = frame->Handler();
  const int32_t result = handler ? handler->MouseHitTest(mouse) : 0;
  if (result != 0) target = frame;
  else mouse->Pos = saved;
  return result;
}

}  // namespace tamrel
