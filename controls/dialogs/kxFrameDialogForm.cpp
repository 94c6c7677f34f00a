/*
 * Lays out a modal dialog as a content panel above a row of buttons, and ends the modal run when
 * one of the two named buttons is clicked. TButtonsPanel places its buttons from its right margin
 * leftwards and derives its own size from theirs. Adding a button calls Changed, whose layout hook
 * runs the form's LayoutPanels, so the buttons panel is stretched to the form's width and pinned
 * to the bottom. Both panels are made on their first Get call, and LayoutPanels places only those
 * that exist. The OK and Cancel buttons report their clicks to the form, whose HandleEvent matches
 * the clicked button's name against the two fixed names.
 */
#include "controls/dialogs/kxFrameDialogForm.h"

#include <algorithm>

#include "controls/standard/kxStdFrameControls.h"
#include "formats/local/kxLocal.h"
#include "ui/controls/kxFrameControlStyles.h"

namespace tamrel {

namespace {

// Unscaled values; the constructor passes them through ScaleX and ScaleY.
constexpr int32_t kMarginX = 10;
constexpr int32_t kMarginY = 13;
constexpr int32_t kButtonSpacing = 8;

// Control names are byte strings, so the UTF-16 names are converted before naming a control or
// comparing with one.
TByteString DialogNameBytes(const char16_t* name) { return TByteString::FromText(name); }

}  // namespace

// --- TButtonsPanel ---

TButtonsPanel::TButtonsPanel(TDrawFrame* frame) : TFramePanel(frame) {
  fButtons.reserve(4);
  // Horizontal margins take the X scale and vertical ones the Y scale, in TRect's left, top,
  // right, bottom order.
  Margins = {ScaleX(kMarginX), ScaleY(kMarginY), ScaleX(kMarginX), ScaleY(kMarginY)};
  Spacing = ScaleX(kButtonSpacing);
}

void TButtonsPanel::Resized() {
  // The buttons are placed against the new size before the inherited handling runs.
  LayoutButtons();
  TFramePanel::Resized();
}

void TButtonsPanel::Changed(TRefObject* data) {
  // The hook runs before the inherited Changed, so the owning form relays out its panels first;
  // without a hook only the inherited handling runs.
  if (LayoutHook) LayoutHook(this);
  TFramePanel::Changed(data);
}

int32_t TButtonsPanel::GetWidth() {
  if (fButtons.empty()) return 0;
  // Example: buttons 75 and 90 wide, side margins 10 and spacing 8 give 10 + 10 + 8 + 75 + 90 =
  // 193.
  int32_t width = Margins.Left + Margins.Right + (ButtonCount() - 1) * Spacing;
  for (TFrameButton* button : fButtons) width += button->Width();
  return width;
}

int32_t TButtonsPanel::GetHeight() {
  if (fButtons.empty()) return 0;
  int32_t tallest = 0;
  // Example: buttons 23 and 25 tall with top and bottom margins of 13 give 25 + 26 = 51.
  for (TFrameButton* button : fButtons) tallest = std::max(tallest, button->Height());
  return tallest + Margins.Top + Margins.Bottom;
}

TFrameButton* TButtonsPanel::AddButton(const UString& caption, const TByteString& name, TEventHandler* handler) {
  TFrameButton* button = NewButton(NewChildFrame(), name);
  // When the factory fails, nothing is added and fButtons is unchanged.
  if (!button) return nullptr;
  // The child list holds the button now.
  TRefObject::DropReference(button);
  button->SetNameText(name);
  // At least the style's width, wider for a caption that needs it: a
  // translated caption is never cut.
  button->SetWidthMode(kButtonSizeAtLeastDefault | kButtonSizeFollowCaption);
  button->GetCaption()->SetText(caption);
  if (handler) TFrameControl::GetEvents(button)->Subscribe(kCtlClick, handler);
  fButtons.push_back(button);
  // Changed lets the owner relayout through the hook; LayoutButtons then places the new button
  // along with the others at the panel's current width.
  Changed(nullptr);
  LayoutButtons();
  return button;
}

TFrameButton* TButtonsPanel::AddOkButton(const TByteString& name, TEventHandler* handler, const UString& caption) {
  TFrameButton* button =
      AddButton(caption.empty() ? Translate(u"Common", u"BtnOk", u"Ok") : caption, name, handler);
  // The default and cancel flags are set only on a button that was made; a nil result passes
  // straight back.
  if (button) button->SetDefault(true);
  return button;
}

TFrameButton* TButtonsPanel::AddCancelButton(const TByteString& name, TEventHandler* handler,
                                             const UString& caption) {
  TFrameButton* button =
      AddButton(caption.empty() ? Translate(u"Common", u"BtnCancel", u"Cancel") : caption, name, handler);
  if (button) button->SetCancel(true);
  return button;
}

TFrameButton* TButtonsPanel::GetButton(int32_t index) const noexcept {
  // A negative or too-large index returns nil without touching the vector.
  return index >= 0 && index < ButtonCount() ? fButtons[static_cast<std::size_t>(index)] : nullptr;
}

void TButtonsPanel::LayoutButtons() {
  // Walks from the last button back, so the last one added ends at the right margin. Example:
  // width 300, right margin 10, buttons 75 and 90, spacing 8: the second goes at 200, the first at
  // 200 - 8 - 75 = 117.
  int32_t x = Width() - Margins.Right;
  for (auto it = fButtons.rbegin(); it != fButtons.rend(); ++it) {
    TFrameButton* button = *it;
    x -= button->Width();
    // Integer division: when the leftover height is odd, the extra pixel falls below the button.
    button->SetPosition(x, (Height() - button->Height()) / 2);
    x -= Spacing;
  }
}

// --- TFrameDialogForm ---

TFrameDialogForm::TFrameDialogForm(TFrameControl* owner, bool followOwner) : TFormComponent(owner, followOwner) {}

void TFrameDialogForm::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  if (eventId == kCtlClick) {
    // Only clicks sent by a button are matched; any other sender goes straight to the inherited
    // handling.
    if (auto* button = dynamic_cast<TFrameButton*>(sender)) {
      TFormServices* services = FormServicesOfControl(this);
      // Cancel is checked before OK. Buttons with other names, and a form without services, leave
      // the modal run going.
      if (services && button->Name() == DialogNameBytes(kDialogCancelName)) services->EndModal(kDialogResultCancel);
      else if (services && button->Name() == DialogNameBytes(kDialogOkName)) services->EndModal(kDialogResultOk);
    }
  }
  // The inherited handling runs for every event, after any EndModal call.
  TFormComponent::HandleEvent(sender, eventId, data);
}

void TFrameDialogForm::Resized() {
  LayoutPanels();
  TFormComponent::Resized();
}

TFramePanel* TFrameDialogForm::GetClientPanel() {
  if (!fClientPanel) {
    // The factory's reference is dropped because the child list holds the panel; fClientPanel is a
    // plain pointer to it.
    fClientPanel = NewFramePanel(NewChildFrame(), DialogNameBytes(u"client"));
    TRefObject::DropReference(fClientPanel);
    // The background colour is set only when styles are available.
    if (TControlStyles* styles = GetStyles()) fClientPanel->SetColor(styles->DialogBackground);
    LayoutPanels();
  }
  return fClientPanel;
}

TButtonsPanel* TFrameDialogForm::GetButtonsPanel() {
  if (!fButtonsPanel) {
    fButtonsPanel = new TButtonsPanel(NewChildFrame());
    TRefObject::DropReference(fButtonsPanel);
    fButtonsPanel->SetNameText(DialogNameBytes(u"buttons"));
    // Binds this form's ButtonsChanged, so each Changed on the panel relays out the form.
    fButtonsPanel->LayoutHook = TButtonsLayoutHook::Bind<&TFrameDialogForm::ButtonsChanged>(this);
    LayoutPanels();
  }
  return fButtonsPanel;
}

void TFrameDialogForm::SetClientSize(int32_t width, int32_t height) {
  // Example: client 300 x 200 with a buttons panel whose GetHeight is 51 gives a form of 300 x
  // 251; without a buttons panel it stays 300 x 200.
  SetSize(width, height + (fButtonsPanel ? fButtonsPanel->GetHeight() : 0));
}

TFrameButton* TFrameDialogForm::AddOkButton(const UString& caption) {
  return GetButtonsPanel()->AddOkButton(DialogNameBytes(kDialogOkName), this, caption);
}

TFrameButton* TFrameDialogForm::AddCancelButton(const UString& caption) {
  return GetButtonsPanel()->AddCancelButton(DialogNameBytes(kDialogCancelName), this, caption);
}

void TFrameDialogForm::ButtonsChanged(TButtonsPanel*) { LayoutPanels(); }

void TFrameDialogForm::LayoutPanels() {
  int32_t buttonsHeight = 0;
  if (fButtonsPanel) {
    // The width is set before the panel's height is read and its top is computed from it.
    fButtonsPanel->SetWidth(Width());
    buttonsHeight = fButtonsPanel->Height();
    // Pinned to the bottom edge; the client panel gets the rest above it, or the whole form when
    // there is no buttons panel.
    fButtonsPanel->SetPosition(0, Height() - buttonsHeight);
  }
  if (fClientPanel) fClientPanel->SetBoundsRect(MakeRect(0, 0, Width(), Height() - buttonsHeight));
}

}  // namespace tamrel
