/*
 * Gives the standard check box a look drawn from the shared "checkbox" style section.
 * TCheckBoxStyle scales a fixed box side and gap to the window's scale in ReadMetrics, and caches
 * one icon per enabled flag and state column. It also works out where the box and caption go for a
 * control of a given size, mirrored for right to left. TStyledCheckBox takes that shared style in
 * its constructor and makes its caption child on first request. It keeps the caption beside the
 * box through LayoutContent and draws the empty box with the state mark over it. It tracks which
 * part the mouse is over so that a left press and release over the control toggles it.
 */
#include "controls/standard/kxStyledCheckBox.h"

#include <algorithm>

#include "ui/drawing/kxDrawSurface.h"

namespace tamrel {

// Drops all six cached icons so the next GetIcon rebuilds them from the store.
void TCheckBoxStyle::Cleanup() {
  for (auto& row : fIcons)
    for (TRef<TImage>& icon : row) icon.Reset();
  TCustomStyle::Cleanup();
}

// Rounds to nearest with ties to even: at scale 1.5 the side is 13 x 1.5 = 19.5, which gives 20,
// and the gap is 6 x 1.5 = 9.
void TCheckBoxStyle::ReadMetrics() {
  const int32_t side = ScaledMetric(kBoxSide, Scale());
  BoxRect = MakeRect(0, 0, side, side);
  Gap = ScaledMetric(kGap, Scale());
}

UString TCheckBoxStyle::GetImageName(uint8_t state) {
  switch (state) {
    case 1: return u"CheckNet";
    case 2: return u"Check";
    default: return u"CheckBox";
  }
}

TImage* TCheckBoxStyle::GetIcon(uint8_t state, bool enabled) {
  // States above 2 share column 0 with the unchecked icon, which is also the name GetImageName
  // gives them, so the cache index stays within the three columns.
  const int32_t column = state <= 2 ? state : 0;
  TRef<TImage>& icon = fIcons[enabled ? 1 : 0][column];
  // The icon is made at the box's current size, so it takes the size BoxRect had at that first
  // call.
  if (!icon)
    icon = Store()->GetVectorIcon(GetImageName(state), BoxRect.Right - BoxRect.Left, BoxRect.Bottom - BoxRect.Top,
                                  Store()->RampColor(enabled ? 1.0f : 0.5f), 0);
  return icon.Get();
}

// Mirrors the box against the control's width: with BoxRect 0..13 and a width of 100, right to
// left gives 87..100.
TRect TCheckBoxStyle::BoxRectIn(const TPoint& size, bool rightToLeft) const noexcept {
  if (!rightToLeft) return BoxRect;
  return MakeRect(size.X - BoxRect.Right, BoxRect.Top, size.X - BoxRect.Left, BoxRect.Bottom);
}

// Left to right, with box 0..13, gap 6, caption width 50 and control width 60, the caption gets
// 19..60, clipped by min. Right to left, with the box at 87..100, it gets max(0, 87 - 6 - 50) = 31
// up to 81.
TRect TCheckBoxStyle::CaptionRect(const TPoint& size, bool rightToLeft, int32_t captionWidth) const noexcept {
  const TRect box = BoxRectIn(size, rightToLeft);
  if (!rightToLeft)
    return MakeRect(box.Right + Gap, box.Top, std::min(size.X, box.Right + Gap + captionWidth), box.Bottom);
  return MakeRect(std::max(0, box.Left - Gap - captionWidth), box.Top, box.Left - Gap, box.Bottom);
}

// Box, gap and caption side by side, as tall as the box: 13 + 6 + 50 = 69 wide for a 50-pixel
// caption at scale 1.
TPoint TCheckBoxStyle::ContentSize(int32_t captionWidth) const noexcept {
  return TPoint{BoxRect.Right - BoxRect.Left + Gap + captionWidth, BoxRect.Bottom - BoxRect.Top};
}

// Nil when the control has no styles or no "checkbox" section, so each user checks the answer
// before using it.
TCheckBoxStyle* GetCheckBoxStyle(TFrameControl* control) {
  return FindOrMakeStyle<TCheckBoxStyle>(control, u"checkbox");
}

// --- Check box ---

TFrameCaption* NewCheckCaption(TFrameControl* owner) {
  auto* caption = NewFrameCaption(owner->NewChildFrame(), TByteString());
  // The child list holds the caption.
  TRefObject::DropReference(caption);
  // The caption is made with empty text and takes its text later through the owner.
  caption->SetTextFilter(CaptionTextFilterHook);
  caption->SetShowEllipsis(true);
  return caption;
}

// The focus helper's change events reach HandleEvent, so a shown or hidden focus indicator
// repaints the box.
TStyledCheckBox::TStyledCheckBox(TDrawFrame* frame) : TFrameCheckBox(frame) {
  fStyle = GetCheckBoxStyle(this);
  if (FocusHelperHook) fFocusHelper = FocusHelperHook(this);
  if (fFocusHelper) fFocusHelper->Subscribe(kCtlChanged, this);
  // Setting the current size runs it through ConstrainSize, which applies the style's height, and
  // its width under AutoSize.
  SetSize(Width(), Height());
}

TFrameCheckBox* NewStyledCheckBox(TDrawFrame* frame, const TByteString& name) {
  auto* box = new TStyledCheckBox(frame);
  box->SetNameText(name);
  return box;
}

// The caption and focus helper are held by the child list and the root's tag list, so they are
// only unlinked here, not released.
void TStyledCheckBox::Cleanup() {
  TFrameCheckBox::Cleanup();
  fCaption = nullptr;
  fFocusHelper = nullptr;
}

void TStyledCheckBox::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  TFrameCheckBox::HandleEvent(sender, eventId, data);
  if (eventId != kCtlChanged) return;
  // Checking fCaption as well keeps a nil sender from matching a caption that was never made.
  if (sender == fCaption && fCaption) {
    // A caption whose width changed can change the auto-sized width, so the control is resized
    // first and the caption laid out again against the new size.
    SetSize(Width(), Height());
    LayoutContent();
    RequestRedraw();
  } else if (sender == fFocusHelper && fFocusHelper) {
    RequestRedraw();
  }
}

TRect TStyledCheckBox::BoxRect() const noexcept {
  return fStyle ? fStyle->BoxRectIn(TPoint{Width(), Height()}, RightToLeft != 0) : kZeroRect;
}

void TStyledCheckBox::GetPaintRect(TRect& rect) {
  TFrameCheckBox::GetPaintRect(rect);
  ExtendRect(rect, BoxRect());
  // While the focus indicator shows, the paint area takes in the caption's bounds so that the
  // indicator around it is repainted too.
  if (fCaption && Focused() && fFocusHelper && fFocusHelper->IsFocusShown()) ExtendRect(rect, fCaption->GetBounds());
}

void TStyledCheckBox::Paint(TDrawSurface* surface) {
  if (!fStyle) return;
  const TRect box = BoxRect();
  const bool enabled = IsEnabled();
  // The empty box first, then the mark of the state over it.
  for (TImage* icon : {fStyle->GetIcon(kCheckUnchecked, enabled), fStyle->GetIcon(State(), enabled)}) {
    if (!icon) continue;
    const TPoint size = icon->Params().Size;
    // Centres the icon in the box: an 11-pixel icon in a 13-pixel box sits at offset (13 - 11) / 2
    // = 1.
    const int32_t x = box.Left + (box.Right - box.Left - size.X) / 2;
    const int32_t y = box.Top + (box.Bottom - box.Top - size.Y) / 2;
    surface->DrawImage(icon, {x, y}, {x + size.X, y + size.Y}, x, y);
  }
}

uint8_t TStyledCheckBox::HitPart(int32_t x, int32_t y) {
  // Half-open test: the right and bottom edges are outside.
  const auto inside = [x, y](const TRect& r) { return x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom; };
  const TRect box = BoxRect();
  if (inside(box)) return kCheckPartBox;
  if (!fCaption) return kCheckPartNone;
  const TRect caption = fCaption->GetBounds();
  if (inside(caption)) return kCheckPartCaption;
  // The gap runs from the box's inner edge to the caption's.
  const bool boxFirst = box.Left <= caption.Left;
  const TRect gap = MakeRect(boxFirst ? box.Right : caption.Right, std::min(box.Top, caption.Top),
                             boxFirst ? caption.Left : box.Left, std::max(box.Bottom, caption.Bottom));
  return inside(gap) ? kCheckPartGap : kCheckPartNone;
}

// Only the box, the gap and the caption count as inside the control; space past the caption does
// not.
bool TStyledCheckBox::ContainsPoint(int32_t x, int32_t y) { return HitPart(x, y) != kCheckPartNone; }

int32_t TStyledCheckBox::MouseHitTest(kxDrawFrameUtils::TMouseData* mouse) {
  // A wheel event that the control does not accept reports no hit, so it passes on to other
  // controls.
  if (!mouse || (mouse->Kind == kxDrawFrameUtils::kMouseWheel && !AcceptsWheel())) return 0;
  return HitPart(mouse->Pos.X, mouse->Pos.Y);
}

void TStyledCheckBox::SetHot(uint8_t part) {
  // Repaints only when the part under the mouse actually changes.
  if (part == fHot) return;
  fHot = part;
  RequestRedraw();
}

void TStyledCheckBox::MouseEvent(kxDrawFrameUtils::TMouseData* mouse) {
  TFrameCheckBox::MouseEvent(mouse);
  if (!mouse || !IsEnabled()) return;
  switch (mouse->Kind) {
    case kxDrawFrameUtils::kMouseMove:
      SetHot(HitPart(mouse->Pos.X, mouse->Pos.Y));
      break;
    case kxDrawFrameUtils::kMouseDown:
      if (mouse->Button != kMouseButtonLeft) break;
      // A press without a move before it still finds its part.
      SetHot(HitPart(mouse->Pos.X, mouse->Pos.Y));
      if (!fMousePressed) {
        fMousePressed = 1;
        RequestRedraw();
      }
      // Only a tab-stop check box takes the focus on a click.
      if (TabStop()) TakeFocus();
      break;
    case kxDrawFrameUtils::kMouseUp:
      if (mouse->Button != kMouseButtonLeft || !fMousePressed) break;
      fMousePressed = 0;
      RequestRedraw();
      // Toggles only when the release lands on some part and the last move or press also left fHot
      // on a part. A release outside the box, gap and caption does not toggle.
      if (HitPart(mouse->Pos.X, mouse->Pos.Y) != kCheckPartNone && fHot != kCheckPartNone) Toggle();
      break;
    default:
      break;
  }
}

void TStyledCheckBox::MouseLeave() {
  TFrameCheckBox::MouseLeave();
  // With fHot cleared, a later release does not toggle until a move or press over the control sets
  // it again.
  SetHot(kCheckPartNone);
}

void TStyledCheckBox::ConstrainSize(int32_t& width, int32_t& height) {
  TFrameCheckBox::ConstrainSize(width, height);
  if (!fStyle) return;
  const TPoint content = fStyle->ContentSize(fCaption ? fCaption->GetWidth() : 0);
  // The height is always the box height; the width is set from the content only under AutoSize and
  // otherwise keeps the caller's value.
  height = content.Y;
  if (AutoSize()) width = content.X;
}

TFrameCaption* TStyledCheckBox::GetCaption() {
  if (!fCaption) {
    fCaption = NewCheckCaption(this);
    // A new caption is placed at once, so it never shows at its default bounds.
    LayoutContent();
  }
  return fCaption;
}

void TStyledCheckBox::LayoutContent() {
  // Without a style there is no box to place the caption beside, so the caption keeps its bounds.
  if (!fCaption || !fStyle) return;
  fCaption->SetBoundsRect(fStyle->CaptionRect(TPoint{Width(), Height()}, RightToLeft != 0, fCaption->GetWidth()));
}

// Asks for the repaint before the base class sends out the change.
void TStyledCheckBox::StateChanged() {
  RequestRedraw();
  TFrameCheckBox::StateChanged();
}

// Once this runs, the check box factory hook builds styled check boxes; FinalizeStyledCheckBox
// clears the hook again.
void InitializeStyledCheckBox() { CheckBoxFactoryHook = TCheckBoxFactory::Of<&NewStyledCheckBox>(); }
void FinalizeStyledCheckBox() { CheckBoxFactoryHook = {}; }

}  // namespace tamrel
