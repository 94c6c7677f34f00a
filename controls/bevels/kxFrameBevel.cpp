/*
 * Implements the bevel's tracking of its framed child and the border's painting. A bevel
 * subscribes to its first child's resize, move and cleanup events. A child resize makes the bevel
 * take OuterSize, while a resize of the bevel itself lays the child out into ContentRect. The
 * guard counters and fFollowingFramed keep these two paths from triggering each other in a loop.
 * The builders get bevels only from BevelFactoryHook, which InitializeFrameBevel fills and
 * FinalizeFrameBevel empties.
 */
#include "controls/bevels/kxFrameBevel.h"

#include "ui/controls/kxFrameControlStyles.h"
#include "ui/drawing/kxDrawSurface.h"

namespace tamrel {

// Stays empty until InitializeFrameBevel runs; CreateBevel checks it before each call.
TBevelFactory BevelFactoryHook;

namespace {

// Raises a counter for a scope, lowered also when a handler raises.
class TGuard {
public:
  // A counter rather than a flag, so nested guards on the same field stay raised until the
  // outermost scope ends.
  explicit TGuard(int32_t& counter) noexcept : fCounter(counter) { ++fCounter; }
  ~TGuard() { --fCounter; }
  TGuard(const TGuard&) = delete;
  TGuard& operator=(const TGuard&) = delete;

private:
  int32_t& fCounter;
};

TPoint SizeOf(const TFrameControl* control) noexcept { return TPoint{control->Width(), control->Height()}; }

// The control's own styles are used when it has them; otherwise the theme's shared colour styles
// are used.
TColorStyles* ColorStylesOf(TFrameControl* control) {
  if (TControlStyles* styles = control->GetStyles()) return styles;
  return GetThemeColorStyles();
}

TFrameBevel* NewDefFrameBevel(TDrawFrame* frame) { return new TDefFrameBevel(frame); }

}  // namespace

// --- Bevel ---

void TFrameBevel::Cleanup() {
  // Cleared before the base cleanup, so the bevel keeps no link to a child that is going away with
  // it.
  fFramed = nullptr;
  TFrameControl::Cleanup();
}

void TFrameBevel::ChildAdded(TFrameControl* child) {
  TFrameControl::ChildAdded(child);
  // Only the first non-null child is framed; later children are added but not tracked. A new child
  // can be framed only after the first one sends kCtlCleanup and clears the link.
  if (fFramed || !child) return;
  fFramed = child;
  TEventsWithTags* events = GetEvents(child);
  events->Subscribe(kCtlResized, this);
  events->Subscribe(kCtlCleanup, this);
  events->Subscribe(kCtlMoved, this);
}

void TFrameBevel::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  TFrameControl::HandleEvent(sender, eventId, data);
  // Events from any sender other than the framed child, or arriving once the link is cleared, get
  // only the base handling.
  if (!fFramed || sender != fFramed) return;
  switch (eventId) {
    case kCtlCleanup: fFramed = nullptr; break;
    case kCtlResized: FramedResized(); break;
    case kCtlMoved: FramedMoved(); break;
    default: break;
  }
}

void TFrameBevel::FramedResized() {
  // fOwnResizeGuard is raised while Resized itself sizes the child, so the child's resulting
  // resize does not set the bevel's size again. With the default bevel, an 80 x 20 child makes the
  // bevel 80 x 20.
  if (!fAutoSize || fOwnResizeGuard) return;
  const TPoint outer = OuterSize(SizeOf(fFramed));
  // Tells Resized that this size change comes from the child, so it only clears the flag instead
  // of laying the child out again. The catch clears it before rethrowing so the flag cannot stay
  // set.
  fFollowingFramed = 1;
  // Cleared here too: an unchanged size runs no Resized.
  try {
    SetSize(outer.X, outer.Y);
  } catch (...) {
    fFollowingFramed = 0;
    throw;
  }
  fFollowingFramed = 0;
}

void TFrameBevel::FramedMoved() {
  // Moves caused by the bevel's own layout (fMoveGuard), and moves made while following a resize,
  // are ignored.
  if (!fFollowMoves || fFollowingFramed || fMoveGuard) return;
  TGuard guard(fMoveGuard);
  // With the default bevel the content rectangle starts at 0,0. A child moved to (30,40) therefore
  // moves the bevel to (30,40) and puts the child back at (0,0) inside it.
  const TRect content = ContentRect(SizeOf(this));
  const TPoint at = fFramed->GetPosition();
  // The caller placed the control as if it stood in the bevel's parent.
  SetPosition(at.X - content.Left, at.Y - content.Top);
  // Checked again because a kCtlCleanup may have cleared fFramed by the time the bevel's
  // SetPosition returns.
  if (fFramed) fFramed->SetPosition(content.Left, content.Top);
}

void TFrameBevel::Resized() {
  if (fAutoSize && fFramed) {
    // A resize that came from following the child only uses up the flag. Any other resize of the
    // bevel lays the child out into ContentRect.
    if (fFollowingFramed) {
      fFollowingFramed = 0;
    } else {
      const TRect content = ContentRect(SizeOf(this));
      {
        // The guard keeps the child's move event from moving the bevel back.
        TGuard guard(fMoveGuard);
        fFramed->SetPosition(content.Left, content.Top);
      }
      // Checked again because positioning the child may have cleared the link.
      if (fFramed) {
        // The guard blocks FramedResized while the child takes the content size.
        TGuard guard(fOwnResizeGuard);
        fFramed->SetSize(content.Right - content.Left, content.Bottom - content.Top);
      }
    }
  }
  // The base Resized runs in every case, after the child has been laid out.
  TFrameControl::Resized();
}

bool TFrameBevel::ContainsPoint(int32_t x, int32_t y) {
  // The default bevel turns this on, so it reports no point as its own.
  return !fMouseTransparent && TFrameControl::ContainsPoint(x, y);
}

void TFrameBevel::SetAutoSize(bool value) {
  // Turning auto-size off keeps the current size; turning it on fits the bevel to the child at
  // once.
  if (value == AutoSize()) return;
  fAutoSize = value ? 1 : 0;
  if (fAutoSize && fFramed) FramedResized();
}

TDefFrameBevel::TDefFrameBevel(TDrawFrame* frame) : TFrameBevel(frame) { SetMouseTransparent(true); }

TFrameBevel* CreateBevel(TDrawFrame* frame, int32_t style) {
  // Returns nil when no hook is installed or when the hook makes nothing; the style is set only on
  // a bevel that exists.
  if (!BevelFactoryHook) return nullptr;
  TFrameBevel* bevel = BevelFactoryHook(frame);
  if (!bevel) return nullptr;
  // The parent's list holds the bevel.
  TRefObject::DropReference(bevel);
  bevel->SetStyle(style);
  return bevel;
}

TFrameBevel* CreateAutoSizeBevel(TDrawFrame* frame, int32_t style) {
  TFrameBevel* bevel = CreateBevel(frame, style);
  if (bevel) bevel->SetAutoSize(true);
  return bevel;
}

// The bevel is made before the control. The caller builds the control on the returned frame, which
// makes it the bevel's first child and so its framed control.
TDrawFrame* CreateBevelAround(TDrawFrame* frame, int32_t style) {
  TFrameBevel* bevel = CreateAutoSizeBevel(frame, style);
  if (!bevel) return nullptr;
  bevel->SetFollowMoves(true);
  return bevel->NewChildFrame();
}

TFrameBevel* BevelOf(TFrameControl* control) {
  // dynamic_cast gives nil when the parent is not a bevel, and a nil parent gives nil too.
  return control ? dynamic_cast<TFrameBevel*>(control->Parent()) : nullptr;
}

namespace {
TFrameControl* OuterOf(TFrameControl* control) {
  TFrameBevel* bevel = BevelOf(control);
  // The outer box is what gets placed or sized; an auto-sizing bevel then lays its child out in
  // Resized.
  return bevel ? bevel : control;
}
}  // namespace

void SetBoundsThroughBevel(TFrameControl* control, const TPoint& topLeft, const TPoint& bottomRight) {
  if (TFrameControl* target = OuterOf(control))
    target->SetBoundsRect(MakeRect(topLeft.X, topLeft.Y, bottomRight.X, bottomRight.Y));
}

void SetPositionThroughBevel(TFrameControl* control, int32_t x, int32_t y) {
  if (TFrameControl* target = OuterOf(control)) target->SetPosition(x, y);
}

void SetSizeThroughBevel(TFrameControl* control, int32_t width, int32_t height) {
  if (TFrameControl* target = OuterOf(control)) target->SetSize(width, height);
}

// --- Border ---

TFrameBorder::TFrameBorder(TDrawFrame* frame) : TFrameControl(frame) {
  // Starts with the default frame colour of the control's own styles, or of the theme's styles
  // when the control has none.
  fColor = ColorStylesOf(this)->DefaultFrameColor;
  // Subscribed only here. Turning FollowParent off does not unsubscribe; HandleEvent just ignores
  // the event.
  if (TFrameControl* parent = Parent()) GetEvents(parent)->Subscribe(kCtlResized, this);
  // Covers the parent from 0,0; for example, a 200 x 50 parent gives a 200 x 50 border.
  TakeParentSize();
}

TFrameBorder* CreateBorder(TFrameControl* parent, int32_t style, int32_t edges, int32_t width) {
  // Returns nil for a nil parent; otherwise the border goes on a new child frame of the parent.
  if (!parent) return nullptr;
  auto* border = new TFrameBorder(parent->NewChildFrame());
  // The parent's list holds the border.
  TRefObject::DropReference(border);
  border->SetStyle(style);
  border->SetEdges(edges);
  border->SetEdgeWidth(width);
  return border;
}

void TFrameBorder::TakeParentSize() {
  TFrameControl* parent = Parent();
  if (!parent) return;
  SetPosition(0, 0);
  SetSize(parent->Width(), parent->Height());
}

void TFrameBorder::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  TFrameControl::HandleEvent(sender, eventId, data);
  if (eventId == kCtlResized && sender == Parent() && fFollowParent) TakeParentSize();
}

void TFrameBorder::SetFollowParent(bool value) {
  if (value == FollowParent()) return;
  fFollowParent = value ? 1 : 0;
  if (fFollowParent) TakeParentSize();
}

void TFrameBorder::SetStyle(int32_t style) {
  if (style == fStyle) return;
  fStyle = style;
  RequestRedraw();
}

void TFrameBorder::SetEdges(int32_t edges) {
  if (edges == fEdges) return;
  fEdges = edges;
  RequestRedraw();
}

void TFrameBorder::SetEdgeWidth(int32_t width) {
  // For example, -3 becomes 0, and Paint then draws nothing.
  if (width < 0) width = 0;
  if (width == fEdgeWidth) return;
  fEdgeWidth = width;
  RequestRedraw();
}

void TFrameBorder::SetColor(TColor color) {
  if (color == fColor) return;
  fColor = color;
  RequestRedraw();
}

void TFrameBorder::GetPaintRect(TRect& rect) {
  TFrameControl::GetPaintRect(rect);
  // Widens the base paint rectangle to take in the whole control, so all the edges are repainted.
  ExtendRect(rect, MakeRect(0, 0, Width(), Height()));
}

void TFrameBorder::Paint(TDrawSurface* surface) {
  // Nothing is drawn for style none, for no edge bits or for zero width. An unknown style also
  // draws nothing, as handled below.
  if (fStyle == kBorderStyleNone || (fEdges & kBorderEdgesAll) == 0 || fEdgeWidth <= 0) return;
  TColorStyles* styles = ColorStylesOf(this);
  TColor first = fColor;   // left and top
  TColor second = fColor;  // right and bottom
  // Sunken puts shadow on the left and top and light on the right and bottom; raised swaps them;
  // one-colour uses fColor for every edge.
  if (fStyle == kBorderStyleSunken) {
    first = styles->Shadow3D;
    second = styles->Light3D;
  } else if (fStyle == kBorderStyleRaised) {
    first = styles->Light3D;
    second = styles->Shadow3D;
  } else if (fStyle != kBorderStyleOneColor) {
    return;
  }
  const int32_t w = fEdgeWidth;
  const int32_t width = Width();
  const int32_t height = Height();
  // For a 100 x 20 border of width 2, the left strip is (0,0)-(2,20) and the right strip is
  // (98,0)-(100,20). Where strips overlap at the corners, the right and bottom strips are painted
  // last.
  if (fEdges & kBorderEdgeLeft) surface->FillRect({0, 0}, {w, height}, first);
  if (fEdges & kBorderEdgeTop) surface->FillRect({0, 0}, {width, w}, first);
  if (fEdges & kBorderEdgeRight) surface->FillRect({width - w, 0}, {width, height}, second);
  if (fEdges & kBorderEdgeBottom) surface->FillRect({0, height - w}, {width, height}, second);
}

// Binds the plain function NewDefFrameBevel as the hook's target.
void InitializeFrameBevel() { BevelFactoryHook = TBevelFactory::Of<&NewDefFrameBevel>(); }
void FinalizeFrameBevel() { BevelFactoryHook = {}; }

}  // namespace tamrel
