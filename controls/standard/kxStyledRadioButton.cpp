/*
 * Builds the standard radio button from the check box style's metrics and a round box. The box is
 * a child TStyledThumb styled by the "radiobtn" section; it clicks on the press, and its click
 * selects the button. While the button is checked, the box shows the style's check icon as a
 * stretched overlay. The caption sits beside the box, and a left press on it also selects. Layout,
 * sizing and caption handling follow the styled check box.
 */
#include "controls/standard/kxStyledRadioButton.h"

namespace tamrel {

// Every state gets the same "CheckOpt" icon, though GetIcon still caches it separately for each
// state column and enabled flag.
UString TRadioButtonStyle::GetImageName(uint8_t) { return u"CheckOpt"; }

TRadioButtonStyle* GetRadioButtonStyle(TFrameControl* control) {
  return FindOrMakeStyle<TRadioButtonStyle>(control, u"radiobtn");
}

// The style is passed to the thumb as its TCustomStyle, so the box's "def", "hot", "press" and
// other states come from the "radiobtn" section.
TStyledRadioButton::TStyledRadioButton(TDrawFrame* frame) : TFrameRadioButton(frame) {
  fStyle = GetRadioButtonStyle(this);
  if (FocusHelperHook) fFocusHelper = FocusHelperHook(this);
  if (fFocusHelper) fFocusHelper->Subscribe(kCtlChanged, this);
  fBox = new TStyledThumb(NewChildFrame(), fStyle);
  // The child list holds the box.
  TRefObject::DropReference(fBox);
  fBox->ClickMode = kThumbClickOnPress;
  GetEvents(fBox)->Subscribe(kCtlClick, this);
  // SetSize applies the style's height, and LayoutContent then places the box, which exists from
  // here on even without a caption.
  SetSize(Width(), Height());
  LayoutContent();
}

TFrameRadioButton* NewStyledRadioButton(TDrawFrame* frame, const TByteString& name) {
  auto* radio = new TStyledRadioButton(frame);
  radio->SetNameText(name);
  return radio;
}

// The box, caption and focus helper are held by child and tag lists, so they are only unlinked
// here.
void TStyledRadioButton::Cleanup() {
  TFrameRadioButton::Cleanup();
  fBox = nullptr;
  fCaption = nullptr;
  fFocusHelper = nullptr;
}

void TStyledRadioButton::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  TFrameRadioButton::HandleEvent(sender, eventId, data);
  // Returning on a nil sender keeps it from matching a box, caption or focus helper link that is
  // nil.
  if (sender == nullptr) return;
  if (eventId == kCtlClick && sender == fBox) {
    Select();
  } else if (eventId == kCtlChanged && sender == fCaption) {
    SetSize(Width(), Height());
    LayoutContent();
    RequestRedraw();
  } else if (eventId == kCtlChanged && sender == fFocusHelper) {
    RequestRedraw();
  }
}

// ContainsPoint covers only the caption, so these presses are presses on the caption; the box
// handles its own.
void TStyledRadioButton::MouseEvent(kxDrawFrameUtils::TMouseData* mouse) {
  TFrameRadioButton::MouseEvent(mouse);
  // The box clicks on its own; a press on the caption selects as well.
  if (mouse && IsEnabled() && mouse->Kind == kxDrawFrameUtils::kMouseDown && mouse->Button == kMouseButtonLeft)
    Select();
}

// The mark's icon is chosen by the enabled flag, so enabling or disabling swaps the overlay.
void TStyledRadioButton::EnabledChanged() {
  TFrameRadioButton::EnabledChanged();
  // The mark follows the enabled colour.
  UpdateMark();
}

void TStyledRadioButton::ConstrainSize(int32_t& width, int32_t& height) {
  TFrameRadioButton::ConstrainSize(width, height);
  if (!fStyle) return;
  const TPoint content = fStyle->ContentSize(fCaption ? fCaption->GetWidth() : 0);
  height = content.Y;
  if (AutoSize()) width = content.X;
}

// Only the caption counts. The box is a child thumb tested against its own "hittest" shape.
bool TStyledRadioButton::ContainsPoint(int32_t x, int32_t y) {
  if (!fCaption) return false;
  const TRect r = fCaption->GetBounds();
  return x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom;
}

TFrameCaption* TStyledRadioButton::GetCaption() {
  if (!fCaption) {
    fCaption = NewCheckCaption(this);
    LayoutContent();
  }
  return fCaption;
}

// The caption and the box are laid out independently: a missing caption still leaves the box
// placed.
void TStyledRadioButton::LayoutContent() {
  if (!fStyle) return;
  const TPoint size{Width(), Height()};
  if (fCaption) fCaption->SetBoundsRect(fStyle->CaptionRect(size, RightToLeft != 0, fCaption->GetWidth()));
  if (fBox) fBox->SetBoundsRect(fStyle->BoxRectIn(size, RightToLeft != 0));
}

void TStyledRadioButton::UpdateMark() {
  // An unchecked button clears the overlay. A checked one shows the check icon at the enabled or
  // half-ramp colour, stretched to the box.
  if (fBox && fStyle) fBox->SetOverlay(Checked() ? fStyle->GetIcon(kCheckChecked, IsEnabled()) : nullptr);
}

void TStyledRadioButton::StateChanged() {
  UpdateMark();
  TFrameRadioButton::StateChanged();
}

// Once this runs, the radio button factory hook builds styled radio buttons;
// FinalizeStyledRadioButton clears the hook again.
void InitializeStyledRadioButton() { RadioButtonFactoryHook = TRadioButtonFactory::Of<&NewStyledRadioButton>(); }
void FinalizeStyledRadioButton() { RadioButtonFactoryHook = {}; }

}  // namespace tamrel
