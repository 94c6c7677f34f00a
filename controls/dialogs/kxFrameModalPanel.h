// TModalFormHelper gives a panel of a modal dialog its OK and Cancel
// buttons: right-aligned, with the shared captions, Enter pressing OK and
// Escape reporting Cancel, and one callback that says which ended the
// dialog. It owns no window: the dialog decides what a result does.
// Subclasses add their own controls through UpdateCaptions and Realign,
// calling the inherited version first.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "core/base/Hooks.h"
#include "core/events/kxEvents.h"
#include "core/base/kpTypes.h"

namespace tamrel {

class TFrameButton;
class TFrameControl;
class TModalFormHelper;

// Button sets and results.
inline constexpr uint8_t kModalButtonOk = 1;
inline constexpr uint8_t kModalButtonCancel = 2;
inline constexpr uint8_t kModalButtonsBoth = kModalButtonOk | kModalButtonCancel;
inline constexpr int32_t kModalResultOk = 1;
inline constexpr int32_t kModalResultCancel = 2;

using TModalResultProc = TMethod<void(TModalFormHelper* helper, int32_t result)>;
// Supplies a caption in place of the translation lookup.
using TModalTextProc = TMethod<void(UString& text, const UString& key, const UString& defaultText)>;

// trunc(DialogMargin x the control's ScaleX): dialogs truncate their
// margins, where ScaleX rounds.
int32_t TruncatedDialogMargin(TFrameControl* control);
// trunc(value x the control's ScaleX); the value itself without styles.
int32_t TruncatedScaleX(TFrameControl* control, double value);

class TModalFormHelper : public TEventHandler {
public:
  // Makes the buttons of the set on the host panel, then UpdateCaptions and
  // Realign. The text callback (when given) is asked from the start.
  TModalFormHelper(TFrameControl* host, uint8_t buttons, TModalTextProc textProc = {});
  void Cleanup() override;

  // Host resized: Realign. OK or Cancel clicked, or Escape passed up
  // unhandled to the root: the result callback.
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;
  virtual void UpdateCaptions();
  // Cancel stands m from the host's right edge and OK m to its left, both
  // centred vertically (m = TruncatedDialogMargin).
  virtual void Realign();

  // The text callback's answer, else the "Common" translation.
  UString GetText(const UString& key, const UString& defaultText);
  // The taller button plus twice the margin.
  int32_t GetPreferredHeight();
  // The buttons side by side with the margin before, between and after.
  int32_t GetPreferredWidth();

  TFrameControl* Host() const noexcept { return fHost; }
  TFrameButton* OkButton() const noexcept { return fOkButton; }
  TFrameButton* CancelButton() const noexcept { return fCancelButton; }

  TModalResultProc OnResult;
  TModalTextProc OnText;

protected:
  void Report(int32_t result);

private:
  TFrameButton* MakeButton();
  void Forget();

  // Plain links: the buttons are the host's children and go with it; the
  // host's and the root's clean-ups clear them.
  TFrameControl* fHost;
  TFrameControl* fRoot = nullptr;
  TFrameButton* fOkButton = nullptr;
  TFrameButton* fCancelButton = nullptr;
};

}  // namespace tamrel
