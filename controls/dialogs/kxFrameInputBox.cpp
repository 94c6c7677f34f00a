/*
 * Builds a one-field input dialog: a prompt label and an edit in an options list on the content
 * panel, with OK and Cancel buttons. Init makes the controls, and LayoutDialog sizes the window to
 * the list and the buttons. Execute loads the value, can centre the window, runs it modally and
 * copies the text back only on OK. Changes in the edit go to OnChange, and a resize of the list's
 * content realigns the list. InputBox runs the whole sequence and then removes the frame and drops
 * the window.
 */
#include "controls/dialogs/kxFrameInputBox.h"

#include <algorithm>
#include <utility>

#include "controls/edit/kxFrameEdit.h"
#include "controls/edit/kxStdFrameEdit.h"
#include "controls/options/kxFrameOptionsProps.h"
#include "controls/standard/kxStdFrameControls.h"
#include "formats/local/kxLocal.h"
#include "ui/controls/kxFrameCaption.h"

namespace tamrel {

namespace {

constexpr int32_t kInputListMargin = 15;

// The translation section of the default captions.
const UString& CommonSection() {
  // A function-local static, built once on first use.
  static const UString section(u"Common");
  return section;
}

}  // namespace

TInputBoxFrame::TInputBoxFrame(TFrameControl* owner, bool followOwner, UString prompt, UString okCaption,
                               UString cancelCaption, bool password)
    : TFrameDialogForm(owner, followOwner),
      fPrompt(std::move(prompt)),
      fOkCaption(std::move(okCaption)),
      fCancelCaption(std::move(cancelCaption)),
      fPassword(password) {}

void TInputBoxFrame::Init() {
  TFramePanel* client = GetClientPanel();
  fOptionsList = TFormComponent::Create<TFrameOptionsList>(client, true, true, false);
  fOptionsList->MarginLeft = ScaleX(kInputListMargin);
  fOptionsList->MarginTop = ScaleY(kInputListMargin);
  fOptionsList->MarginRight = ScaleX(kInputListMargin);
  fOptionsList->MarginBottom = ScaleY(kInputListMargin);
  // Format 0 has no columns: each property spans its line.
  fOptionsList->AddLine(0)->AddProp(&NewLabelProp, fPrompt);
  // The value line's property, whose control is the edit that Edit returns.
  fValueProp = fOptionsList->AddLine(0)->AddProp(&NewEditProp);
  if (TFrameEdit* edit = Edit()) {
    if (fPassword) edit->Text()->SetPasswordChar(kInputBoxPasswordChar);
    edit->Text()->TakeFocus();
    // Subscribed so that HandleEvent passes edits on to OnChange.
    TFrameControl::GetEvents(edit)->Subscribe(kCtlChanged, this);
  }
  if (TFramePanel* content = fOptionsList->Content())
    TFrameControl::GetEvents(content)->Subscribe(kCtlResized, this);
  // Added after the list, so the buttons panel is made at this point.
  fOkButton = AddOkButton(fOkCaption);
  fCancelButton = AddCancelButton(fCancelCaption);
}

void TInputBoxFrame::Cleanup() {
  // The list reference is dropped and the raw pointers and OnChange are cleared before the
  // inherited cleanup.
  fOptionsList.Reset();
  fValueProp = nullptr;
  fOkButton = nullptr;
  fCancelButton = nullptr;
  OnChange = {};
  TFrameDialogForm::Cleanup();
}

void TInputBoxFrame::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  // The inherited handling comes first, so a click on OK or Cancel has already ended the modal
  // run.
  TFrameDialogForm::HandleEvent(sender, eventId, data);
  if (eventId == kCtlChanged && sender && sender == Edit()) {
    if (OnChange) OnChange(this);
  } else if (eventId == kCtlResized && fOptionsList && sender == fOptionsList->Content()) {
    fOptionsList->Realign(0);
  }
}

TFrameEdit* TInputBoxFrame::Edit() const noexcept {
  return fValueProp ? dynamic_cast<TFrameEdit*>(fValueProp->Control()) : nullptr;
}

UString TInputBoxFrame::GetValue() { return fValueProp ? fValueProp->GetValue() : UString(); }

void TInputBoxFrame::SetValue(const UString& value) {
  if (!fValueProp) return;
  fValueProp->SetValue(value);
  if (TFrameEdit* edit = Edit()) {
    const int32_t end = edit->Text()->TextLength();
    // Puts the caret after the last character, with nothing selected.
    edit->Text()->SetSelection(end, end);
  }
}

void TInputBoxFrame::UpdateOkButton() {
  if (fOkButton) fOkButton->SetEnabled(!GetValue().empty());
}

TOptionsProp* TInputBoxFrame::AddPropLine(TOptionsPropFactory factory) {
  // Returns nil without an options list or without a factory.
  if (!fOptionsList || !factory) return nullptr;
  TOptionsProp* prop = fOptionsList->AddLine(0)->AddProp(factory);
  LayoutDialog();
  return prop;
}

void TInputBoxFrame::LayoutDialog() {
  if (!fOptionsList) return;
  // Wide enough for the buttons' captions and then for every line's.
  int32_t width = std::max(ScaleX(kInputBoxWidth), GetButtonsPanel()->GetWidth());
  // Measure the lines at the final width.
  fOptionsList->SetSize(width, fOptionsList->Height());
  fOptionsList->Realign(0);
  // A caption shortfall of 40 widens the dialog to 340, and the list is resized before its final
  // realign.
  if (const int32_t shortfall = fOptionsList->CaptionShortfall(); shortfall > 0) {
    width += shortfall;
    fOptionsList->SetSize(width, fOptionsList->Height());
  }
  // The final realign returns the list's height, and the buttons panel's height is added to it.
  const int32_t height = fOptionsList->Realign(0) + GetButtonsPanel()->GetHeight();
  // With form services the window's client area is set; otherwise the frame's own size.
  if (TFormServices* services = FormServicesOfControl(this)) services->SetClientSize(width, height);
  else SetSize(width, height);
}

bool TInputBoxFrame::Execute(TFormServices* owner, UString& value, bool centre) {
  TFormServices* window = FormServicesOfControl(this);
  if (!window) return false;
  // When the value is unchanged, SetValue is skipped but OnChange still runs, so a listener always
  // sees the starting value once.
  if (GetValue() != value) SetValue(value);
  else if (OnChange) OnChange(this);
  if (centre) {
    // The window is centred on the owner only when the owner is visible, and otherwise on the
    // screen.
    if (owner && owner->IsVisible()) window->CenterInRect(owner->GetBounds());
    else window->CenterOnScreen();
  }
  // Any result other than OK returns false and leaves value untouched.
  if (window->ExecuteModal(owner) != kDialogResultOk) return false;
  value = GetValue();
  return true;
}

TInputBoxWindow NewInputBox(const UString& title, const UString& prompt, const std::optional<UString>& okCaption,
                            const std::optional<UString>& cancelCaption, bool password) {
  TInputBoxWindow parts;
  parts.Window = CreateFormServices(kWindowKindDialog, true);
  // An empty result when the window or its root is missing; callers test Box.
  if (!parts.Window || !parts.Window->RootControl()) return {};
  const UString ok = okCaption ? *okCaption : Translate(CommonSection(), u"BtnOk", u"Ok");
  const UString cancel = cancelCaption ? *cancelCaption : Translate(CommonSection(), u"BtnCancel", u"Cancel");
  parts.Box =
      TFormComponent::Create<TInputBoxFrame>(parts.Window->RootControl(), true, true, false, prompt, ok, cancel, password);
  parts.Window->SetCaption(title);
  parts.Box->LayoutDialog();
  return parts;
}

bool InputBox(TFormServices* owner, UString& value, const UString& prompt, const UString& title,
              const std::optional<UString>& okCaption, const std::optional<UString>& cancelCaption, bool password) {
  TInputBoxWindow parts = NewInputBox(title, prompt, okCaption, cancelCaption, password);
  if (!parts.Box) return false;
  // The window stays alive after closing, so the value can be read after the modal run and
  // TRelease can release it.
  parts.Window->SetFreeOnClose(false);
  struct TRelease {
    TInputBoxWindow& Parts;
    // Runs when InputBox returns: removes the box from its parent, then drops the box and the
    // window, in that order.
    ~TRelease() {
      if (TInputBoxFrame* box = Parts.Box.Get())
        if (TFrameControl* parent = box->Parent()) parent->RemoveChildAt(box->IndexInParent()).Reset();
      Parts.Box.Reset();
      Parts.Window.Reset();
    }
  } release{parts};
  // The value is read back inside Execute, before TRelease runs.
  return parts.Box->Execute(owner, value, true);
}

}  // namespace tamrel
