/*
 * TFrameListBox builds one TFrameList on a new child frame of its content panel and subscribes to
 * that list's change, mouse, key-bubble and focus-end events, so HandleEvent can relay out,
 * wheel-scroll, page or select all, and keep the focused row visible. LayoutList derives the
 * content size from the list's height for its width, widening narrow content to the viewport and
 * pinning short content to the top. Scrolling is done only by moving the content panel vertically
 * inside the viewport. TListBoxFrame draws a one-pixel border with a highlight just outside its
 * right and bottom edges, and fits its first child inside the margins.
 */
#include "controls/options/kxFrameListBox.h"

#include <cmath>

#include "ui/controls/kxCommFrameControls.h"
#include "ui/controls/kxFrameControlStyles.h"
#include "ui/drawing/kxDrawSurface.h"

namespace tamrel {

namespace {

// Compared with TKeyboardData::Key in HandleKey; it selects all only together with exactly the
// toggle modifier.
constexpr uint16_t kKeyA = 'A';

}  // namespace

// --- TFrameListBox ---

TFrameListBox::TFrameListBox(TDrawFrame* frame) : TFrameScrollBox(frame) {
  // Without styles the viewport keeps the colour it already had.
  if (TControlStyles* styles = GetStyles()) Viewport()->SetColor(styles->TextBackground);
}

TFrameListBox* NewFrameListBox(TDrawFrame* frame, const TByteString& name) {
  auto* box = new TFrameListBox(frame);
  box->SetNameText(name);
  // The list is built after the name is set, so the box returned here is already usable.
  box->BuildList();
  return box;
}

TFrameList* TFrameListBox::CreateList(TDrawFrame* frame) { return new TFrameList(frame); }

void TFrameListBox::BuildList() {
  // Calling this again does nothing once the list exists; if CreateList returns nil, fList stays
  // nil and a later call tries again.
  if (fList) return;
  fList = CreateList(NewChildFrame());
  if (!fList) return;
  TRefObject::DropReference(fList);  // the content panel holds it
  fList->SetNameText(TByteString::FromText(u"list"));
  fList->SetBackgroundColor(0);
  TEventsWithTags* events = TFrameControl::GetEvents(fList);
  // These four codes reach HandleEvent with the list as sender; no other list events are followed.
  for (int32_t code : {kCtlChanged, kCtlMouseEvent, kCtlKeyBubble, kCtlFocusChangeEnd}) events->Subscribe(code, this);
  LayoutList();
}

void TFrameListBox::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  // The base class sees every event first; only events whose sender is this box's own list get the
  // handling below.
  TFrameScrollBox::HandleEvent(sender, eventId, data);
  if (!fList || sender != static_cast<TRefObject*>(fList)) return;
  switch (eventId) {
    case kCtlChanged:
      LayoutList();
      break;
    case kCtlMouseEvent: {
      auto* mouse = dynamic_cast<kxDrawFrameUtils::TMouseData*>(data);
      if (mouse && mouse->Kind == kxDrawFrameUtils::kMouseWheel) ScrollByWheel(mouse);
      break;
    }
    case kCtlKeyBubble:
      if (auto* key = dynamic_cast<TKeyboardData*>(data)) HandleKey(key);
      break;
    case kCtlFocusChangeEnd:
      ScrollFocusedIntoView();
      break;
    default:
      break;
  }
}

void TFrameListBox::Resized() {
  TFrameScrollBox::Resized();
  LayoutList();
}

void TFrameListBox::LayoutList() {
  if (!fList) return;
  TFramePanel* content = Content();
  TFramePanel* viewport = Viewport();
  int32_t width = fList->GetWidth();
  // The height is measured for the list's current width; it stays that value even when FitWidth
  // later narrows the width.
  const int32_t height = fList->GetHeightForWidth(width);
  content->SetSize(width, height);
  const TPoint at = content->GetPosition();
  // Example: with the list 200 wide and the viewport 300, the content becomes 300 wide and goes
  // back to x 0. With the list 400 wide and FitWidth set, the content shrinks to 300 and the list
  // is sized to 300 as well.
  if (content->Width() < viewport->Width()) {
    content->SetSize(viewport->Width(), height);
    content->SetPosition(0, at.Y);
  } else if (FitWidth && content->Width() > viewport->Width()) {
    content->SetSize(viewport->Width(), height);
    content->SetPosition(0, at.Y);
    width = viewport->Width();
  }
  // Content that fits vertically cannot stay scrolled, so its top goes back to 0.
  if (content->Height() <= viewport->Height()) content->SetPosition(content->GetPosition().X, 0);
  if (Fill) {
    fList->SetSize(content->Width(), content->Height());
  } else {
    fList->SetSize(width, height);
  }
  // Runs after the list was sized, so only the content panel is narrowed and the list keeps its
  // wider width.
  if (CapWidth && viewport->Width() < width) content->SetSize(viewport->Width(), height);
  // The count check avoids a division by zero. Example: 500 units of content over 20 rows gives a
  // line step of 25, and the page step is the viewport height.
  if ((Options & kListBoxStepsFromItems) && fList->Count() > 0)
    SetVertSteps(content->Height() / fList->Count(), viewport->Height());
}

int32_t TFrameListBox::GetWidth() {
  // Width() minus the viewport width is the room around the viewport. Example: with the box 220
  // wide and the viewport 204, a list that wants 180 reports 196.
  return (fList ? fList->GetWidth() : 0) + (Width() - Viewport()->Width());
}

bool TFrameListBox::ContainsPoint(int32_t x, int32_t y) {
  return ClickFocuses && TFrameControl::ContainsPoint(x, y);
}

void TFrameListBox::MouseEvent(kxDrawFrameUtils::TMouseData* mouse) {
  // A fresh, uncaptured press focuses a tab-stop list before the scroll box handles the press.
  if (ClickFocuses && fList && mouse && mouse->Kind == kxDrawFrameUtils::kMouseDown && !mouse->Captured &&
      fList->GetTabStop())
    fList->TakeFocus();
  TFrameScrollBox::MouseEvent(mouse);
}

// --- Scrolling ---

void TFrameListBox::ScrollRectIntoView(const TPoint& topLeft, const TPoint& bottomRight) {
  TFramePanel* content = Content();
  // at.Y is the content's offset, zero or negative while scrolled. A row above the window gets its
  // top aligned to 0; otherwise a row reaching the bottom gets its bottom aligned to the
  // viewport's bottom. Example: with a viewport 100 high, a row at 180..200 and at.Y 0, the
  // content moves to -100 and the row shows at 80..100.
  const TPoint at = content->GetPosition();
  if (topLeft.Y + at.Y < 0) {
    content->SetPosition(at.X, -topLeft.Y);
  } else if (bottomRight.Y + at.Y >= Viewport()->Height()) {
    content->SetPosition(at.X, Viewport()->Height() - bottomRight.Y);
  }
}

void TFrameListBox::ScrollControlIntoView(TFrameControl* control) {
  if (!control || !fList) return;
  const TPoint at = TFrameControl::LocalToForm(control, 0, 0);
  const TPoint origin = TFrameControl::LocalToForm(fList, 0, 0);
  // Both points are taken in form coordinates, so their difference places the control in list
  // coordinates whatever lies between them.
  const TPoint topLeft{at.X - origin.X, at.Y - origin.Y};
  ScrollRectIntoView(topLeft, {topLeft.X + control->Width(), topLeft.Y + control->Height()});
}

void TFrameListBox::ScrollFocusedIntoView() {
  if (fList) ScrollControlIntoView(fList->FocusedItem());
}

void TFrameListBox::ScrollByWheel(kxDrawFrameUtils::TMouseData* mouse) {
  TFramePanel* content = Content();
  // Content no taller than the viewport is never wheel-scrolled.
  if (content->Height() <= Viewport()->Height()) return;
  int32_t delta;
  if (mouse->Wheel.Precise) {
    TControlStyles* styles = GetStyles();
    const double scale = styles ? styles->ScaleY : 1.0;
    // Precise (pixel) wheel data is scaled by the styles' vertical scale and rounded. Notched data
    // uses whole steps times either the line step or the theme's row height.
    delta = static_cast<int32_t>(std::nearbyint(MouseWheelPixelDeltaY(mouse->Wheel, this) * scale));
  } else if (Options & kListBoxWheelByLineStep) {
    delta = MouseWheelSteps(mouse->Wheel) * VertSteps().Line;
  } else {
    delta = MouseWheelSteps(mouse->Wheel) * TListTheme::GetItemHeight(fList->Theme(), fList->Frame());
  }
  const TPoint at = content->GetPosition();
  content->SetPosition(at.X, at.Y + delta);
}

// --- Keys ---

// The row Page Up (Page Down) moves to: walking from the focused row over
// selectable enabled rows, the farthest whose top (bottom) edge lies in the
// window; when that is the focused row, one window further.
TFrameListItem* TFrameListBox::PageTarget(bool down) {
  TFrameListItem* focused = fList->FocusedItem();
  // Without a focused row, the first selectable row is the target.
  if (!focused) return fList->NextSelectable(nullptr);
  // The focused row is brought into view first, so the window tested below contains it.
  ScrollControlIntoView(focused);
  const int32_t viewHeight = Viewport()->Height();
  auto walk = [&](int32_t windowTop, int32_t windowBottom) {
    TFrameListItem* target = focused;
    const int32_t step = down ? 1 : -1;
    // The walk starts on the focused row itself. Hidden, disabled and unselectable rows are
    // skipped without ending it, and it ends at the first row whose edge leaves the window.
    for (int32_t i = focused->Index(); i >= 0 && i < fList->Count(); i += step) {
      TFrameListItem* item = fList->ItemAt(i);
      if (!item->IsVisible() || !item->IsEnabled() || !item->IsSelectable()) continue;
      const TRect r = item->GetBounds();
      const int32_t edge = down ? r.Bottom : r.Top;
      if (edge < windowTop || edge > windowBottom) break;
      target = item;
    }
    return target;
  };
  // The window in list coordinates is the scroll offset plus the viewport height.
  const int32_t top = -Content()->GetPosition().Y;
  TFrameListItem* target = walk(top, top + viewHeight);
  if (target != focused) return target;
  const TRect r = focused->GetBounds();
  // The second window reaches one viewport from the focused row's top (down) or ends at its bottom
  // (up), so the key always moves when there is a row to move to.
  return down ? walk(r.Top, r.Top + viewHeight) : walk(r.Bottom - viewHeight, r.Bottom);
}

void TFrameListBox::HandleKey(TKeyboardData* key) {
  if (key->Handled || key->Kind != kKeyboardDown || !fList) return;
  const uint8_t modifiers = ShiftBitsOf(key->Shift);
  // A held toggle modifier, even among other modifiers, keeps Page Up and Page Down from being
  // handled here.
  const bool command = (modifiers & kListToggleModifier) != 0;
  if ((key->Key == kKeyPageUp || key->Key == kKeyPageDown) && !command) {
    if (TFrameListItem* target = PageTarget(key->Key == kKeyPageDown)) fList->FocusItem(target);
    // Marking the key handled stops the handlers after this one; a page key is handled even when
    // no target was found.
    key->Handled = 1;
  } else if (key->Key == kKeyA && modifiers == kListToggleModifier && fList->MultiSelect) {
    fList->SelectAll();
    key->Handled = 1;
  }
}

// --- TListBoxFrame ---

TListBoxFrame::TListBoxFrame(TDrawFrame* frame, TListTheme* theme) : TFrameControl(frame), fTheme(theme) {
  if (!fTheme) fTheme = ListThemeOf(GetStyles());
  // Two scaled units on every side, e.g. a 100 x 50 frame puts its child at (2, 2), sized 96 x 46.
  fMargins = {ScaleX(2), ScaleY(2), ScaleX(2), ScaleY(2)};
}

TListBoxFrame* NewListBoxFrame(TDrawFrame* frame, const TByteString& name) {
  auto* control = new TListBoxFrame(frame, nullptr);
  control->SetNameText(name);
  return control;
}

void TListBoxFrame::LayoutChild() {
  TFrameControl* child = FirstChild();
  if (!child) return;
  child->SetPosition(fMargins.Left, fMargins.Top);
  child->SetSize(Width() - fMargins.Left - fMargins.Right, Height() - fMargins.Top - fMargins.Bottom);
}

void TListBoxFrame::ChildAdded(TFrameControl* child) {
  TFrameControl::ChildAdded(child);
  LayoutChild();
}

void TListBoxFrame::Resized() {
  // The child is laid out before the base handles the resize.
  LayoutChild();
  TFrameControl::Resized();
}

void TListBoxFrame::GetPaintRect(TRect& rect) {
  const int32_t w = Width(), h = Height();
  // An opaque or partly opaque background repaints the whole control, including the highlight
  // column and row past w and h.
  if (ColorAlpha(fBackgroundColor) != 0) {
    ExtendRect(rect, MakeRect(0, 0, w + 1, h + 1));
    return;
  }
  // Only the border strips (and the highlight just outside them).
  ExtendRect(rect, MakeRect(0, 0, w + 1, 2));
  ExtendRect(rect, MakeRect(0, h - 1, w + 1, h + 1));
  ExtendRect(rect, MakeRect(0, 0, 1, h + 1));
  ExtendRect(rect, MakeRect(w - 1, 0, w + 1, h + 1));
}

void TListBoxFrame::Paint(TDrawSurface* surface) {
  if (!surface) return;
  const int32_t w = Width(), h = Height();
  if (ColorAlpha(fBackgroundColor) != 0) surface->FillRect({0, 0}, {w, h}, fBackgroundColor);
  // A custom frame colour wins over the theme's line colour, and the colour is forced opaque; with
  // neither, the border is drawn in 0.
  const TColor line = SetColorAlpha(fCustomFrameColor ? fFrameColor : (fTheme ? fTheme->LineColor : 0), 255);
  surface->FillRect({0, 0}, {w, 1}, line);
  surface->FillRect({0, 1}, {1, h - 1}, line);
  surface->FillRect({w - 1, 1}, {w, h - 1}, line);
  surface->FillRect({0, h - 1}, {w, h}, line);
  // The highlight lines outside the right and bottom edges are drawn only with the theme frame and
  // with styles present.
  if (fCustomFrameColor) return;
  TControlStyles* styles = GetStyles();
  if (!styles) return;
  const TColor light = SetColorAlpha(styles->HiLight3D, 255);
  surface->FillRect({w, 0}, {w + 1, h}, light);
  surface->FillRect({0, h}, {w + 1, h + 1}, light);
}

void TListBoxFrame::SetBackgroundColor(TColor color) {
  if (color == fBackgroundColor) return;
  fBackgroundColor = color;
  RequestRedraw();
}

void TListBoxFrame::SetFrameColor(TColor color) {
  const TColor old = fFrameColor;
  fFrameColor = color;
  // Any call marks the colour custom, even when it equals the old one.
  fCustomFrameColor = 1;
  const bool sameRgb = StripColorAlpha(old) == StripColorAlpha(color);
  const bool bothClear = ColorAlpha(old) == 0 && ColorAlpha(color) == 0;
  // The redraw is skipped when only the alpha changed, or when both colours are fully transparent.
  if (!sameRgb && !bothClear) RequestRedraw();
}

}  // namespace tamrel
