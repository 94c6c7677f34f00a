/*
 * Draws through the form's 3-D screen inside the panel's own rectangle and keeps track of where
 * that rectangle lies. The constructor subscribes the panel to moved events of itself and of every
 * parent, and to cleanup events of every parent. HandleEvent turns a move of any of them into
 * ViewportChanged, and drops the subscriptions when a parent cleans up. Paint finds the screen
 * through the surface's drawer, clips to the surface, and saves the draw state. It then lets
 * Render3D set a one-unit-per-pixel state and call OnRender, and restores the state afterwards.
 */
#include "engine/viewer/kxFrame3DPanel.h"

#include "gpu/drawer/Dev3DDrawer.h"
#include "gpu/screen/Screen3D.h"
#include "ui/controls/kxFrameControls.h"
#include "ui/drawform/kxDrawForm.h"
#include "ui/frames/kxDrawFrameUtils.h"
#include "ui/input/kxInputTypes.h"
#include "ui/services/kxDrawFormServices.h"

namespace tamrel {

TFrame3DPanel::TFrame3DPanel(TFrameControl* owner, bool followOwner) : TFormComponent(owner, followOwner) {
  SubscribeMoves();
}

void TFrame3DPanel::Cleanup() {
  UnsubscribeMoves();
  TFormComponent::Cleanup();
}

void TFrame3DPanel::SubscribeMoves() {
  // Walks from the panel up to the root, so a move of any ancestor reaches HandleEvent.
  for (TFrameControl* control = this; control; control = control->Parent()) {
    TEventsWithTags* events = GetEvents(control);
    events->Subscribe(kCtlMoved, this);
    // A parent that goes first must not be unsubscribed from later.
    if (control != this) events->Subscribe(kCtlCleanup, this);
  }
  fMovesSubscribed = true;
}

void TFrame3DPanel::UnsubscribeMoves() {
  if (!fMovesSubscribed) return;
  fMovesSubscribed = false;
  // Starts at the parent, since only parents carry the cleanup subscription; the flag makes a
  // second call do nothing.
  for (TFrameControl* control = Parent(); control; control = control->Parent()) {
    TEventsWithTags* events = GetEvents(control);
    events->Unsubscribe(kCtlMoved, this);
    events->Unsubscribe(kCtlCleanup, this);
  }
}

void TFrame3DPanel::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  if (eventId == kCtlMoved || eventId == kCtlCleanup) {
    bool fromTree = false;
    // True when the sender is the panel itself or one of its current parents; the loop stops at
    // the first match.
    for (TFrameControl* control = this; control && !fromTree; control = control->Parent())
      fromTree = sender == control;
    if (fromTree && eventId == kCtlMoved) ViewportChanged();
    // The panel's own cleanup is left to Cleanup, which unsubscribes on its own.
    if (fromTree && eventId == kCtlCleanup && sender != this) UnsubscribeMoves();
  }
  // Every event, handled here or not, goes on to the base class.
  TFormComponent::HandleEvent(sender, eventId, data);
}

void TFrame3DPanel::MouseEvent(kxDrawFrameUtils::TMouseData* mouse) {
  TFormComponent::MouseEvent(mouse);
  // A fresh main-button press clicks, as on the other clickable controls;
  // a press that continues a capture does not.
  if (mouse && mouse->Kind == kxDrawFrameUtils::kMouseDown && mouse->Button == kMouseButtonLeft && !mouse->Captured)
    Click();
}

T3DScreen* TFrame3DPanel::Screen3D() {
  // Any of the services, form, surface or drawer may be missing, and any missing link yields nil.
  auto* services = dynamic_cast<TDrawFormServices*>(FormServices());
  TServiceForm* form = services ? services->Form() : nullptr;
  TDevDrawSurface* surface = form ? form->Surface() : nullptr;
  auto* drawer = surface ? dynamic_cast<TDev3DDrawer*>(surface->Drawer()) : nullptr;
  return drawer ? drawer->Screen() : nullptr;
}

TRect TFrame3DPanel::ViewportRect() const {
  const TPoint own = LocalToForm(this, 0, 0);
  const TFrameControl* root = RootControlOf(const_cast<TFrame3DPanel*>(this));
  const TPoint origin = root ? LocalToForm(root, 0, 0) : TPoint{0, 0};
  // Both points are in form coordinates, so their difference places the panel relative to the
  // root. A 200 by 100 panel at (110, 60) under a root at (10, 20) gives {100, 40, 300, 140}.
  const int32_t left = own.X - origin.X, top = own.Y - origin.Y;
  return {left, top, left + Width(), top + Height()};
}

void TFrame3DPanel::Paint(TDrawSurface* surface) {
  auto* devSurface = dynamic_cast<TDevDrawSurface*>(surface);
  auto* drawer = devSurface ? dynamic_cast<TDev3DDrawer*>(devSurface->Drawer()) : nullptr;
  T3DScreen* screen = drawer ? drawer->Screen() : nullptr;
  if (!screen) return;
  // The surface origin is where the panel's top-left lies on the surface; the rectangle keeps the
  // panel's own size.
  const TRect rect{devSurface->Origin.X, devSurface->Origin.Y, devSurface->Origin.X + Width(),
                   devSurface->Origin.Y + Height()};
  TRect clip;
  // Nothing is drawn when the panel lies wholly outside the surface's clip rectangle.
  if (!IntersectRect(clip, rect, devSurface->ClipRect)) return;
  const TDrawState saved = screen->GetDrawState();
  try {
    Render3D(screen, rect, clip);
  } catch (...) {
    // A failing picture leaves the rest of the window to paint.
  }
  // Reached after a throw as well, so the controls painted later find the draw state as it was.
  screen->SetDrawState(saved);
}

void TFrame3DPanel::Render3D(T3DScreen* screen, const TRect& rect, const TRect&) {
  const auto width = static_cast<float>(rect.Right - rect.Left), height = static_cast<float>(rect.Bottom - rect.Top);
  TDrawState state;
  state.Viewport = rect;
  // Logical units run from 0 to the width and the height, one per pixel.
  state.ViewRect = {0, 0, width, height};
  state.ViewSize = {width, height};
  // The viewport already places the panel in the window: no further shift.
  state.PixelOrigin = {0, 0};
  state.TranslationX = 0;
  state.TranslationY = 0;
  screen->SetDrawState(state);
  // The handler receives the corners in window pixels, not the logical ones.
  if (OnRender) OnRender(this, screen, {rect.Left, rect.Top}, {rect.Right, rect.Bottom});
}

void TTest3DPanel::Render3D(T3DScreen* screen, const TRect& rect, const TRect& clip) {
  TFrame3DPanel::Render3D(screen, rect, clip);
  constexpr uint32_t kColours[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF};
  const auto width = static_cast<float>(rect.Right - rect.Left), height = static_cast<float>(rect.Bottom - rect.Top);
  // Nested frames, each inset by a twelfth of the panel.
  for (int32_t i = 0; i < 6; ++i) {
    // Frame i is inset by i twelfths on each side, so on a 240 by 120 panel frame 5 spans (100,
    // 50) to (140, 70). Each later quad covers the middle of the one before, which leaves rings.
    const float x0 = width * i / 12, y0 = height * i / 12, x1 = width - x0, y1 = height - y0;
    const uint32_t c = kColours[i];
    // Corners go top-left, top-right, bottom-left, bottom-right, each with the same colour.
    screen->DrawFilledQuad({c, c, c, c}, {T3DPoint{x0, y0, 0}, {x1, y0, 0}, {x0, y1, 0}, {x1, y1, 0}});
  }
}

}  // namespace tamrel
