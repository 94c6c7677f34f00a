// A drop-down slider for a numeric edit or a speed button: the control's
// drop-down button opens a small pop-up window with a position slider named
// "ID_Scroller"; dragging it writes the value into the control, Up and Down
// step the value, and typed text is checked against a number format and a
// range. TEditNumChecker keeps an edit's text a number: a text that is none
// when the edit's focus changes is replaced by the last good one.
//
// Formatted values always carry '.'; stepped values and normalised texts
// carry the helper's decimal separator (the locale's at creation). Reading
// accepts the separator at its first place and gives the minimum for a text
// that is no number.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "controls/popup/kxFrameComboBox.h"
#include "controls/popup/kxPopupForm.h"
#include "core/base/Hooks.h"
#include "core/events/kxEvents.h"
#include "core/text/kxStrings.h"

namespace tamrel {

class TFrameEdit;
class TFrameSpeedButton;

// Slider kinds of the pop-up; any other value shows none.
inline constexpr uint8_t kSliderPosition = 0;
inline constexpr uint8_t kSliderScrollBar = 1;

// Design sizes at 96 DPI: the slider's length and the pop-up's margin.
inline constexpr int32_t kSliderLength = 125;
inline constexpr int32_t kSliderMargin = 5;

// The pop-up's slider control.
inline constexpr char16_t kSliderControlName[] = u"ID_Scroller";

namespace kxFrameSliderCombobox {

class TScrollHelper;

// (helper, control, text, final): receives dragged values in place of the
// control's set-text callback.
using TSliderChangeProc =
    TMethod<void(TScrollHelper* helper, TFrameControl* control, const UString& text, bool final)>;
using TSliderBeforeOpen = TMethod<void(TFrameControl* control)>;

class TScrollHelper : public TPopupHelper {
public:
  TScrollHelper();
  void Cleanup() override;
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;
  // Up and Down without modifiers step the value; Alt+Down opens nothing.
  void KeyBubble(TFrameControl* control, TKeyboardData* key) override;
  // Opens the slider pop-up, or closes it when it shows.
  void OpenPopup(TComboData* data) override;
  // Also follows the control's changes for validation.
  TComboData* AddControl(TFrameControl* control, TFrameControl* display, TComboGetText getText,
                         TComboSetText setText, TComboSetDown setDown, bool takeFocus) override;
  // Brings a typed text into the number format of Decimals; answers
  // whether it was unchanged.
  virtual bool NormalizeText(UString& text);

  // The control's number, clamped (the minimum for a text that is none);
  // without a text reader the stored value.
  double ReadValue(TComboData* data);
  // The value with exactly Decimals digits after a '.'.
  UString FormatValue(double value) const;
  // Clamped, trimmed, with the decimal separator, through the control's
  // set-text callback.
  void WriteValue(TComboData* data, double value);
  // Re-formats a text that left the number format (with Validate).
  void ValidateText(TComboData* data);

  void SetDecimals(int32_t decimals);
  int32_t Decimals() const noexcept { return fDecimals; }
  // Clamped to Minimum..Maximum; moves the slider.
  void SetValue(double value);
  // The first registered control's number; the stored value without one.
  double GetValue();
  double Value() const noexcept { return fValue; }
  // The pop-up shows and its slider is dragged (always for a scroll bar).
  bool IsTracking();
  bool IsOpen() const noexcept { return fOpen; }
  TPopupForm* Form() const noexcept { return fForm.Get(); }
  TFrameControl* Slider() const noexcept { return fSlider; }

  uint8_t SliderKind = kSliderPosition;
  // Dragging writes the value at once.
  bool Live = true;
  char16_t DecimalSeparator;
  double Minimum = 0;
  double Maximum = 100;
  double Step = 1;
  // Typed text that leaves the number format is re-formatted.
  bool Validate = false;
  // A value read from the text is rounded to the decimals.
  bool RoundOnRead = false;
  TSliderChangeProc OnChange;
  TSliderBeforeOpen BeforeOpen;

private:
  void BuildPopup(TFrameControl* control);
  void UpdateSlider();
  void SliderMoved();
  void PopupClosed(TPopupForm* popup, int32_t reason);
  void WriteText(TComboData* data, const UString& text);
  void WatchFocus(TFrameControl* control, bool watch);
  double Clamped(double value) const noexcept;

  double fValue = 0;
  int32_t fDecimals = 0;
  bool fOpen = false;
  bool fValidating = false;
  bool fMovingSlider = false;
  uint32_t fClosedTick = 0;
  bool fHasClosed = false;
  TRef<TPopupForm> fForm;
  TFrameControl* fSlider = nullptr;  // a child of the pop-up, followed
  // Changed while focused: validated when their focus leaves.
  std::vector<TFrameControl*> fFocusWatched;
};

}  // namespace kxFrameSliderCombobox

// Keeps an edit's text a number: lives in the edit's tag list.
class TEditNumChecker : public TEventHandler {
public:
  TEditNumChecker(kxFrameSliderCombobox::TScrollHelper* helper, TFrameEdit* edit);
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;

  const UString& LastGoodText() const noexcept { return fLastGood; }
  kxFrameSliderCombobox::TScrollHelper* Helper() const noexcept { return fHelper; }

private:
  kxFrameSliderCombobox::TScrollHelper* fHelper;  // a neighbour in the tag list
  UString fLastGood;
};

// The helper tagged on the control, else a new one (owner: the given
// control or the control's root). The edit gets a drop-down side button
// and a number checker.
kxFrameSliderCombobox::TScrollHelper* AttachEditSlider(TFrameControl* owner, TFrameEdit* edit);
kxFrameSliderCombobox::TScrollHelper* AttachSpeedButtonSlider(TFrameControl* owner, TFrameSpeedButton* button);
// Nil for a nil control or one without a helper.
kxFrameSliderCombobox::TScrollHelper* GetScrollHelper(TFrameControl* control);

// True when the text, every ',' read as '.', is one whole number.
bool IsNumberText(const UString& text);

}  // namespace tamrel
