// The input box: a prompt over one single-line edit with OK and Cancel,
// run modally in a dialog window of its own. InputBox is the whole run;
// NewInputBox and TInputBoxFrame::Execute are its two halves, for callers
// that place the window in between.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <optional>

#include "controls/dialogs/kxFrameDialogForm.h"
#include "controls/options/kxFrameOptionsList.h"
#include "core/base/Hooks.h"

namespace tamrel {

class TFrameButton;
class TFrameEdit;
class TInputBoxFrame;

// Masks the typed characters of a password box (BLACK CIRCLE).
inline constexpr char16_t kInputBoxPasswordChar = u'\u25CF';
// The client width of the box, in 96-DPI units.
inline constexpr int32_t kInputBoxWidth = 350;

using TInputBoxChangeProc = TMethod<void(TInputBoxFrame* box)>;

class TInputBoxFrame : public TFrameDialogForm {
public:
  TInputBoxFrame(TFrameControl* owner, bool followOwner, UString prompt, UString okCaption, UString cancelCaption,
                 bool password);
  void Cleanup() override;
  // The edit changed: the change callback. The list's area resized: the
  // lines again. Then the dialog's own handling (OK 1, Cancel 0).
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;
  // The options list with the prompt and the edit, and the two buttons.
  void Init() override;

  UString GetValue();
  // The caret goes to the end of the text.
  void SetValue(const UString& value);
  // OK only while the value is not empty.
  void UpdateOkButton();
  // One more line with a property of the factory; nil when none was made.
  TOptionsProp* AddPropLine(TOptionsPropFactory factory);
  // Sizes the dialog: S(350) wide, wider when the buttons or a line's
  // caption (a long prompt) need more, as tall as the lines and the
  // buttons.
  void LayoutDialog();
  // Sets the value first when it differs (else calls the change callback
  // once), centres the window when asked, runs it modally; on OK value
  // takes the box's text and true is answered. A cancelled run leaves value
  // untouched.
  bool Execute(TFormServices* owner, UString& value, bool centre);

  TFrameOptionsList* OptionsList() const noexcept { return fOptionsList.Get(); }
  TOptionsProp* ValueProp() const noexcept { return fValueProp; }
  TFrameEdit* Edit() const noexcept;
  TFrameButton* OkButton() const noexcept { return fOkButton; }
  TFrameButton* CancelButton() const noexcept { return fCancelButton; }

  TInputBoxChangeProc OnChange;

private:
  TRef<TFrameOptionsList> fOptionsList;
  TOptionsProp* fValueProp = nullptr;  // its line holds it
  TFrameButton* fOkButton = nullptr;   // the buttons panel holds them
  TFrameButton* fCancelButton = nullptr;
  UString fPrompt;
  UString fOkCaption;
  UString fCancelCaption;
  bool fPassword;
};

// A box in a new dialog window (kind 3); both empty when no window could
// be made. The caller releases both after Execute.
struct TInputBoxWindow {
  TRef<TFormServices> Window;
  TRef<TInputBoxFrame> Box;
};
// Captions left out are "BtnOk" and "BtnCancel" of "Common".
TInputBoxWindow NewInputBox(const UString& title, const UString& prompt,
                            const std::optional<UString>& okCaption = std::nullopt,
                            const std::optional<UString>& cancelCaption = std::nullopt, bool password = false);
// True when the user confirmed; value then holds the edited text and is
// untouched otherwise.
bool InputBox(TFormServices* owner, UString& value, const UString& prompt, const UString& title,
              const std::optional<UString>& okCaption = std::nullopt,
              const std::optional<UString>& cancelCaption = std::nullopt, bool password = false);

}  // namespace tamrel
