/*
 * Gives the standard push button its look from the style sheet's "btn" section. GetButtonStyle
 * makes one TButtonStyle per section, keeps it in the section's attached list, and every
 * TStyledButton of that section shares it, scaling its unscaled metrics per window. A button picks
 * a state name from its enabled, down, hot, pressed and focus flags; UpdateState drops the box
 * picture when state or size changes, and GetPaintRect rebuilds it lazily. Mouse presses and Space
 * set the pressed flags and end in Click, while ConstrainSize, GetWidth and GetHeight combine
 * caption size, margins and the default size through the mode bits.
 */
#include "controls/standard/kxStyledButton.h"

#include <algorithm>
#include <cmath>

#include "formats/objtext/kxIni.h"
#include "ui/controls/kxFrameControlStyles.h"
#include "ui/drawing/kxDrawSurface.h"

namespace tamrel {

namespace {

// Indexes into fMargins, in the order the four "content_marg" numbers are read.
constexpr int32_t kLeft = 0;
constexpr int32_t kTop = 1;
constexpr int32_t kRight = 2;
constexpr int32_t kBottom = 3;

// At-least raises the value to the default, at-most lowers it, and both together give exactly the
// default: value 60, default 85 gives 85 with mode 1; value 120 gives 85 with mode 2; mode 4 alone
// leaves 60.
int32_t ApplySizeFlags(int32_t value, uint8_t mode, int32_t defaultValue) noexcept {
  if (mode & kButtonSizeAtLeastDefault) value = std::max(value, defaultValue);
  if (mode & kButtonSizeAtMostDefault) value = std::min(value, defaultValue);
  return value;
}

}  // namespace

// --- Style ---

TButtonStyle::TButtonStyle(TStyleItem* item)
    : fItem(item), fDefWidth(IniGetInteger(IniFindItem(item->Section(), u"def_w"), kDefaultWidth)) {
  // Each margin that the section does not give falls back to kDefaultMargin.
  for (int32_t i = 0; i < 4; ++i)
    fMargins[i] = static_cast<float>(ReadSectionNumber(item, u"content_marg", i, kDefaultMargin));
}

TStyleState* TButtonStyle::GetState(TFrameControl* control, const UString& name) {
  TControlStyles* styles = control->GetStyles();
  // A control without styles uses scale 1.
  return fItem->GetState(name, styles ? static_cast<float>(styles->ScaleX) : 1.0f);
}

TPoint TButtonStyle::DefaultSize(TFrameControl* control) {
  TControlStyles* styles = control->GetStyles();
  const double scaleY = styles ? styles->ScaleY : 1.0;
  // Zero means not measured yet. If there is no "def" state it stays zero, is tried again on the
  // next call, and the height is the margins alone.
  if (fFontUnit == 0) {
    // Measured once: every window of every scale shares the unscaled unit.
    if (TStyleState* state = fItem->GetState(u"def", static_cast<float>(scaleY))) {
      kxTextElement::TFontSize metrics{};
      TDrawFrame::GetFontMetrics(control->Frame(), metrics, state->Font());
      // Stored unscaled: a 24 px line at scale 1.5 keeps 16.
      fFontUnit = metrics.Height / scaleY;
    }
  }
  // At scale 1 with a 16 px unit and margins 5 and 5, the size is 85 by 26. Unit and margins are
  // scaled separately, so each is rounded on its own.
  return TPoint{control->ScaleX(fDefWidth),
                control->ScaleY(fFontUnit) + control->ScaleY(fMargins[kTop] + fMargins[kBottom])};
}

int32_t TButtonStyle::ContentWidth(TFrameControl* control, int32_t captionWidth) {
  return captionWidth + control->ScaleX(fMargins[kLeft] + fMargins[kRight]);
}

int32_t TButtonStyle::ContentHeight(TFrameControl* control, int32_t captionHeight) {
  return captionHeight + control->ScaleY(fMargins[kTop] + fMargins[kBottom]);
}

TRect TButtonStyle::CaptionRect(TFrameControl* control, const TPoint& size) {
  const int32_t left = control->ScaleX(fMargins[kLeft]);
  const int32_t top = control->ScaleY(fMargins[kTop]);
  const int32_t across = control->ScaleX(fMargins[kLeft] + fMargins[kRight]);
  const int32_t down = control->ScaleY(fMargins[kTop] + fMargins[kBottom]);
  // The right and bottom edges use the summed margins, the same way ContentWidth and ContentHeight
  // do. Width 85 with margins 5 gives a caption from 5 to 80.
  return MakeRect(left, top, size.X - across + left, size.Y - down + top);
}

TRef<TStageView> TButtonStyle::GetHitRegion(TFrameControl* control, const TPoint& size) {
  TStyleState* state = GetState(control, u"hittest");
  // Without a "hittest" state the region is empty, so ContainsPoint answers false and the button
  // never turns hot.
  return state ? state->GetBoxImage(size.X, size.Y) : TRef<TStageView>();
}

TButtonStyle* GetButtonStyle(TFrameControl* control) {
  TControlStyles* styles = control ? control->GetStyles() : nullptr;
  TStyleItem* item = styles ? styles->GetStyleItem(u"btn") : nullptr;
  if (!item) return nullptr;
  TList* attached = item->GetAttachedList();
  int32_t index = 0;
  // A style already attached to this section is reused, so a window gets one style per section.
  if (attached->FindFirstOfClass<TButtonStyle>(index))
    return static_cast<TButtonStyle*>(static_cast<TRefObject*>(attached->ItemAt(index)));
  auto* style = new TButtonStyle(item);
  // The section's list holds the style from now on.
  attached->Append(static_cast<TRefObject*>(style));
  return style;
}

// --- Button ---

TStyledButton::TStyledButton(TDrawFrame* frame) : TFrameButton(frame) {
  // Nil when the window has no "btn" section; sizing, state and layout then do nothing.
  fStyle = GetButtonStyle(this);
  if (FocusHelperHook) fFocusHelper = FocusHelperHook(this);
  // Focus-mark changes arrive in HandleEvent and choose the state again.
  if (fFocusHelper) fFocusHelper->Subscribe(kCtlChanged, this);
  // Re-sets the current size so that ConstrainSize applies the style's size rules.
  ApplySize();
}

TFrameButton* NewStyledButton(TDrawFrame* frame, const TByteString& name) {
  auto* button = new TStyledButton(frame);
  button->SetNameText(name);
  return button;
}

void TStyledButton::Cleanup() {
  TFrameButton::Cleanup();
  fHitRegion.Reset();
  fBoxImage.Reset();
  fCurrentState = nullptr;
  fFocusHelper = nullptr;
}

// Earlier tests win. Disabled beats all; Down, a held Space, or a press still over the button show
// "down"; hover, or a press dragged off, shows "hot"; shown focus or the highlight shows
// "focused".
UString TStyledButton::ChooseStateName() {
  if (!IsEnabled()) return u"disabled";
  if (Down() || fSpaceDown || (fMousePressed && fHot)) return u"down";
  if (fHot || fMousePressed) return u"hot";
  if ((Focused() && fFocusHelper && fFocusHelper->IsFocusShown()) || IsHighlighted()) return u"focused";
  return u"def";
}

void TStyledButton::UpdateState() {
  if (!fStyle) return;
  fStateName = ChooseStateName();
  TStyleState* state = fStyle->GetState(this, fStateName);
  // Nothing to do when the state is the same and the picture already matches the size.
  if (state == fCurrentState && fBoxImage && fBoxImage->KeyWidth() == Width() && fBoxImage->KeyHeight() == Height())
    return;
  fCurrentState = state;
  // The new state is kept even with no size, so GetPaintRect can build its picture later.
  if (!fBoxImage && (Width() <= 0 || Height() <= 0)) return;
  // Dropping the picture makes the next GetPaintRect build one for the new state and size.
  fBoxImage.Reset();
  LayoutCaption();
  RequestRedraw();
}

void TStyledButton::LayoutCaption() {
  TFrameCaption* caption = Caption();
  if (!caption || !fStyle) return;
  const TRect rect = fStyle->CaptionRect(this, TPoint{Width(), Height()});
  // The pressed look comes from the box alone: the caption stays put.
  caption->SetBoundsRect(rect);
  // The caption's baseline is moved into button coordinates; -1 stays -1.
  Baseline = caption->Baseline >= 0 ? caption->Baseline + rect.Top : -1;
}

void TStyledButton::SetHot(bool hot) {
  if (hot == Hot()) return;
  fHot = hot ? 1 : 0;
  UpdateState();
}

void TStyledButton::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  TFrameButton::HandleEvent(sender, eventId, data);
  if (sender == fFocusHelper && eventId == kCtlChanged) UpdateState();
}

void TStyledButton::StyleChanged() {
  TFrameButton::StyleChanged();
  ApplySize();
  UpdateState();
}

void TStyledButton::GetPaintRect(TRect& rect) {
  TFrameButton::GetPaintRect(rect);
  // The box picture is built here, on demand, from the current state.
  if (fCurrentState && !fBoxImage && Width() > 0 && Height() > 0)
    fBoxImage = fCurrentState->GetBoxImage(Width(), Height());
  // The picture may paint beyond the button (a shadow).
  if (fBoxImage) ExtendRect(rect, fBoxImage->Rect());
}

void TStyledButton::Paint(TDrawSurface* surface) {
  if (fBoxImage) fBoxImage->PaintAt(surface, 0, 0, fBoxImage->Rect());
}

void TStyledButton::MouseEvent(kxDrawFrameUtils::TMouseData* mouse) {
  TFrameButton::MouseEvent(mouse);
  if (!mouse || !IsEnabled()) return;
  switch (mouse->Kind) {
    case kxDrawFrameUtils::kMouseMove:
      SetHot(fHitRegion && fHitRegion->HitTest(mouse->Pos.X, mouse->Pos.Y));
      break;
    case kxDrawFrameUtils::kMouseDown:
      // Only an uncaptured left press starts a click.
      if (mouse->Button != kMouseButtonLeft || mouse->Captured) break;
      // A press without a move before it (a touch, a synthetic click)
      // still finds the button under it.
      fHot = fHitRegion && fHitRegion->HitTest(mouse->Pos.X, mouse->Pos.Y) ? 1 : 0;
      if (!fHot) break;
      fMousePressed = 1;
      // Only a button that is a tab stop takes the focus on a press.
      if (TabStop()) TakeFocus();
      UpdateState();
      break;
    case kxDrawFrameUtils::kMouseUp:
      if (mouse->Button != kMouseButtonLeft || !fMousePressed) break;
      fMousePressed = 0;
      UpdateState();
      // The click happens only when the release is still over the hit region, as tracked by the
      // moves.
      if (fHot) Click();
      break;
    default:
      break;
  }
}

void TStyledButton::MouseLeave() {
  TFrameButton::MouseLeave();
  SetHot(false);
}

void TStyledButton::EnabledChanged() {
  if (!IsEnabled()) {
    // A press in progress cannot end in a click any more.
    fMousePressed = 0;
    fSpaceDown = 0;
  }
  TFrameButton::EnabledChanged();
  // Children see the look change before the state is chosen again.
  BroadcastStyleChange();
  UpdateState();
}

void TStyledButton::ConstrainSize(int32_t& width, int32_t& height) {
  TFrameButton::ConstrainSize(width, height);
  if (!fStyle) return;
  const TPoint size = fStyle->DefaultSize(this);
  // GetCaption makes the caption if it is missing. Follow-caption swaps the asked width for
  // caption plus margins, then the flags clamp it.
  if (WidthMode() & kButtonSizeFollowCaption) width = fStyle->ContentWidth(this, GetCaption()->GetWidth());
  width = ApplySizeFlags(width, WidthMode(), size.X);
  if (HeightMode() & kButtonSizeFollowCaption) height = fStyle->ContentHeight(this, GetCaption()->GetHeight());
  height = ApplySizeFlags(height, HeightMode(), size.Y);
}

void TStyledButton::Resized() {
  // The hit region is rebuilt first so later hot tests use the new shape.
  if (fStyle) fHitRegion = fStyle->GetHitRegion(this, TPoint{Width(), Height()});
  UpdateState();
  TFrameButton::Resized();
}

void TStyledButton::FocusStateChanged() {
  if (!Focused() && (fMousePressed || fSpaceDown)) {
    // Losing the focus cancels the press: no click follows.
    fMousePressed = 0;
    fSpaceDown = 0;
  }
  TFrameButton::FocusStateChanged();
  UpdateState();
}

void TStyledButton::KeyToFocused(TKeyboardData* key) {
  TFrameButton::KeyToFocused(key);
  // Only an unhandled Space on an enabled button counts; other keys stay with the base.
  if (!key || key->Handled || key->Key != kKeySpace || !IsEnabled()) return;
  if (key->Kind == kKeyboardDown) {
    key->Handled = 1;
    // Repeated key-downs while Space is held change nothing, but they are still marked handled.
    if (!fSpaceDown) {
      fSpaceDown = 1;
      UpdateState();
    }
  } else if (key->Kind == kKeyboardUp && fSpaceDown) {
    key->Handled = 1;
    fSpaceDown = 0;
    UpdateState();
    // The click follows the release, after the look returns from "down".
    Click();
  }
}

void TStyledButton::GetFontParams(TFontParams& font) {
  TFrameButton::GetFontParams(font);
  ApplyDisabledTextColor(this, font);
}

bool TStyledButton::ContainsPoint(int32_t x, int32_t y) {
  // The mouse passes through the transparent corners of a rounded box.
  return fHitRegion && fHitRegion->HitTest(x, y);
}

int32_t TStyledButton::GetWidth() {
  if (!fStyle) return Width();
  const int32_t wanted = fStyle->ContentWidth(this, GetCaption()->GetWidth());
  return ApplySizeFlags(wanted, WidthMode(), fStyle->DefaultSize(this).X);
}

int32_t TStyledButton::GetHeight() {
  if (!fStyle) return Height();
  const int32_t defaultHeight = fStyle->DefaultSize(this).Y;
  constexpr uint8_t kExact = kButtonSizeAtLeastDefault | kButtonSizeAtMostDefault;
  // Exact mode gives the default height without measuring the caption.
  if ((HeightMode() & kExact) == kExact) return defaultHeight;
  const int32_t wanted = fStyle->ContentHeight(this, GetCaption()->GetHeight());
  return ApplySizeFlags(wanted, HeightMode(), defaultHeight);
}

void TStyledButton::CaptionChanged() {
  TFrameButton::CaptionChanged();
  // The size is applied again because the follow-caption modes depend on the caption's size.
  ApplySize();
  LayoutCaption();
}

void TStyledButton::HighlightChanged() { UpdateState(); }
void TStyledButton::DownChanged() { UpdateState(); }

void TStyledButton::SetWidthMode(uint8_t mode) {
  TFrameButton::SetWidthMode(mode);
  ApplySize();
}

void TStyledButton::SetHeightMode(uint8_t mode) {
  TFrameButton::SetHeightMode(mode);
  ApplySize();
}

// Makes NewStyledButton the one NewButton calls.
void InitializeStyledButton() { ButtonFactoryHook = TButtonFactory::Of<&NewStyledButton>(); }
void FinalizeStyledButton() { ButtonFactoryHook = {}; }

}  // namespace tamrel
