/*
 * Gives a dialog's host panel right-aligned OK and Cancel buttons and turns their clicks, and an
 * unhandled Escape reaching the root, into one result callback. The constructor subscribes to the
 * host's resize and clean-up, the root's key bubbling and clean-up, and each button's click.
 * HandleEvent dispatches these: resizes relayout, and a clean-up of host or root unsubscribes from
 * the other and clears all links through Forget. Captions come from the text callback when set,
 * else from the "Common" translations.
 */
#include "controls/dialogs/kxFrameModalPanel.h"

#include <algorithm>
#include <cmath>

#include "controls/standard/kxStdFrameControls.h"
#include "formats/local/kxLocal.h"
#include "ui/controls/kxFrameControlStyles.h"
#include "ui/controls/kxFrameControls.h"
#include "ui/frames/kxDrawFrameUtils.h"
#include "ui/input/kxInputTypes.h"
#include "ui/themes/kxZYLDialogTheme.h"

namespace tamrel {

// Truncates rather than rounds: 10 at ScaleX 1.25 gives 12.5 → 12. Without a control or styles the
// value itself is truncated.
int32_t TruncatedScaleX(TFrameControl* control, double value) {
  TControlStyles* styles = control ? control->GetStyles() : nullptr;
  return static_cast<int32_t>(std::trunc(value * (styles ? styles->ScaleX : 1.0)));
}

int32_t TruncatedDialogMargin(TFrameControl* control) { return TruncatedScaleX(control, DialogMargin); }

TModalFormHelper::TModalFormHelper(TFrameControl* host, uint8_t buttons, TModalTextProc textProc)
    : OnText(textProc), fHost(host) {
  // Without a host nothing is made or subscribed, and every link stays null.
  if (!fHost) return;
  if (buttons & kModalButtonOk) {
    fOkButton = MakeButton();
    if (fOkButton) fOkButton->SetDefault(true);
  }
  if (buttons & kModalButtonCancel) {
    fCancelButton = MakeButton();
    if (fCancelButton) fCancelButton->SetCancel(true);
  }
  TEventsWithTags* hostEvents = TFrameControl::GetEvents(fHost);
  hostEvents->Subscribe(kCtlResized, this);
  hostEvents->Subscribe(kCtlCleanup, this);
  fRoot = fHost->GetRoot();
  if (fRoot) {
    TEventsWithTags* rootEvents = TFrameControl::GetEvents(fRoot);
    rootEvents->Subscribe(kCtlKeyBubble, this);
    // When the host is itself the root, its clean-up subscription already exists and is not added
    // twice.
    if (fRoot != fHost) rootEvents->Subscribe(kCtlCleanup, this);
  }
  for (TFrameButton* button : {fOkButton, fCancelButton})
    if (button) TFrameControl::GetEvents(button)->Subscribe(kCtlClick, this);
  // Virtual calls reach only this class here; subclasses repeat them once
  // their own controls exist.
  TModalFormHelper::UpdateCaptions();
  TModalFormHelper::Realign();
}

TFrameButton* TModalFormHelper::MakeButton() {
  TFrameButton* button = NewButton(fHost->NewChildFrame(), TByteString());
  if (!button) return nullptr;
  // The host's child list holds the button.
  TRefObject::DropReference(button);
  button->SetWidthMode(kButtonSizeAtLeastDefault | kButtonSizeFollowCaption);
  return button;
}

void TModalFormHelper::Forget() {
  fHost = nullptr;
  fRoot = nullptr;
  fOkButton = nullptr;
  fCancelButton = nullptr;
}

void TModalFormHelper::Cleanup() {
  Forget();
  TEventHandler::Cleanup();
}

void TModalFormHelper::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  TEventHandler::HandleEvent(sender, eventId, data);
  switch (eventId) {
    case kCtlCleanup:
      // Clean-ups from other senders are ignored; only the host or the root ends the helper's
      // links.
      if (sender == fHost || sender == fRoot) {
        // The other table may stay: leave it before the links go.
        TFrameControl* other = sender == fHost ? fRoot : fHost;
        if (other && other != sender) TFrameControl::GetEvents(other)->UnsubscribeAll(this);
        Forget();
      }
      break;
    case kCtlResized:
      if (sender == fHost) Realign();
      break;
    case kCtlClick:
      if (fOkButton && sender == fOkButton) Report(kModalResultOk);
      else if (fCancelButton && sender == fCancelButton) Report(kModalResultCancel);
      break;
    case kCtlKeyBubble: {
      // Subscribed after the window's button helper, so this runs first and
      // the handled key keeps the helper from clicking Cancel once more.
      auto* key = dynamic_cast<TKeyboardData*>(data);
      // Without a callback the key travels on untouched.
      if (!key || key->Handled || key->Kind != kKeyboardDown || key->Key != kKeyEscape || !OnResult) break;
      key->Handled = 1;
      Report(kModalResultCancel);
      break;
    }
    default:
      break;
  }
}

void TModalFormHelper::Report(int32_t result) {
  if (OnResult) OnResult(this, result);
}

UString TModalFormHelper::GetText(const UString& key, const UString& defaultText) {
  if (OnText) {
    // The callback gets the default preset in text, so a callback that leaves text alone yields
    // the default.
    UString text = defaultText;
    OnText(text, key, defaultText);
    return text;
  }
  return Translate(u"Common", key, defaultText);
}

void TModalFormHelper::UpdateCaptions() {
  if (fOkButton) fOkButton->GetCaption()->SetText(GetText(u"BtnOK_nohotkey", u"Ok"));
  if (fCancelButton) fCancelButton->GetCaption()->SetText(GetText(u"BtnCancel_nohotkey", u"Cancel"));
}

void TModalFormHelper::Realign() {
  if (!fHost) return;
  const int32_t m = TruncatedDialogMargin(fHost);
  // Host width 400, m 8 and two 75-wide buttons: Cancel at x 317, then x drops by 8 to 309 and OK
  // goes to 234.
  int32_t x = fHost->Width() - m;
  const auto place = [&](TFrameButton* button) {
    x -= button->Width();
    // A button taller than the host is placed at y 0 rather than above it.
    button->SetPosition(x, std::max(0, (fHost->Height() - button->Height()) / 2));
  };
  if (fCancelButton) {
    place(fCancelButton);
    x -= m;
  }
  if (fOkButton) place(fOkButton);
}

int32_t TModalFormHelper::GetPreferredHeight() {
  int32_t height = 0;
  for (TFrameButton* button : {fOkButton, fCancelButton})
    if (button) height = std::max(height, button->Height());
  // Buttons 23 high with m 8 give 23 + 16 = 39; with no buttons, just 16.
  return height + 2 * TruncatedDialogMargin(fHost);
}

int32_t TModalFormHelper::GetPreferredWidth() {
  const int32_t m = TruncatedDialogMargin(fHost);
  // m 8 and two 75-wide buttons give 8 + 83 + 83 = 174.
  int32_t width = m;
  for (TFrameButton* button : {fOkButton, fCancelButton})
    if (button) width += button->Width() + m;
  return width;
}

}  // namespace tamrel
