/*
 * Turns edits and speed buttons into number combos whose pop-up holds a slider. A TScrollHelper
 * registers the controls through its base, reads their text as a number in [Minimum, Maximum], and
 * on opening builds or reuses a pop-up form with a media tracker or a vertical scroll bar. It maps
 * the tracker position to fValue and, when Live, writes it back to the current control. Unshifted
 * Up and Down step the value without opening. Text typed into a control is normalised once focus
 * leaves it, and the fWriting, fValidating and fMovingSlider flags stop the helper's own writes
 * from feeding back into its handlers.
 */
#include "controls/popup/kxFrameSliderCombobox.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "controls/edit/kxFrameEdit.h"
#include "controls/edit/kxStdFrameEdit.h"
#include "controls/media/kxFrameMediaControls.h"
#include "controls/standard/kxStdFrameControls.h"
#include "core/base/kpTypes.h"
#include "core/text/kxStringUtils.h"
#include "core/time/kxClock.h"
#include "formats/local/kxLocal.h"
#include "ui/controls/kxFrameControlStyles.h"
#include "ui/controls/kxFrameScrollBar.h"
#include "ui/input/kxInputTypes.h"

namespace tamrel {

namespace kxFrameSliderCombobox {

namespace {

// Clock milliseconds cut to 32 bits; the unsigned subtraction in the reopen guard still gives the
// right gap across a wrap.
uint32_t TickNow() { return static_cast<uint32_t>(ClockMs()); }

// A text of the strict float syntax, with '.' as its point.
bool ParseNumber(const UString& text, double& value) { return TryTextToFloat(text, value) == 0; }

// Climbs to the top-most ancestor, used as the owner when none is given; null gives null.
TFrameControl* RootOf(TFrameControl* control) {
  while (control && control->Parent()) control = control->Parent();
  return control;
}

// Horizontal style scale, 1.0 when the control or its styles are missing; it multiplies the
// slider's margin and length.
double SliderScaleOf(TFrameControl* control) {
  TControlStyles* styles = control ? control->GetStyles() : nullptr;
  return styles ? styles->ScaleX : 1.0;
}

// Sets a flag for a scope and back, also when a callback raises.
class TFlagGuard {
public:
  // std::exchange saves the old value and sets true in one step; the destructor restores the saved
  // value rather than false, so nested guards leave the flag set until the outermost one ends.
  explicit TFlagGuard(bool& flag) noexcept : fFlag(flag), fSaved(std::exchange(flag, true)) {}
  ~TFlagGuard() { fFlag = fSaved; }
  TFlagGuard(const TFlagGuard&) = delete;
  TFlagGuard& operator=(const TFlagGuard&) = delete;

private:
  bool& fFlag;
  bool fSaved;
};

}  // namespace

// A zero locale separator falls back to '.'.
TScrollHelper::TScrollHelper() : DecimalSeparator(tamrel::DecimalSeparator()) {
  if (DecimalSeparator == 0) DecimalSeparator = u'.';
}

// The slider is unsubscribed first so its clean-up no longer reaches this helper. OnClosed is
// cleared before FreeWindow so PopupClosed does not run during clean-up, and fForm is already
// empty while the form is freed.
void TScrollHelper::Cleanup() {
  if (fSlider) TFrameControl::GetEvents(fSlider)->UnsubscribeAll(this);
  fSlider = nullptr;
  fFocusWatched.clear();
  if (TRef<TPopupForm> form = std::move(fForm)) {
    form->OnClosed = TPopupFormClosedProc();
    form->FreeWindow();
  }
  fOpen = false;
  TPopupHelper::Cleanup();
}

// With an inverted range Minimum wins, e.g. Minimum 10, Maximum 5, value 7: min(7,5)=5, then
// max(10,5)=10.
double TScrollHelper::Clamped(double value) const noexcept {
  // Not std::clamp: an inverted range must not be undefined behaviour.
  return std::max(Minimum, std::min(value, Maximum));
}

// --- Values ---

double TScrollHelper::ReadValue(TComboData* data) {
  // Without data or a reader the cached fValue stands. Unparsable text reads as Minimum, and
  // out-of-range values are clamped.
  if (!data || !data->GetText) return fValue;
  double value = 0;
  if (!ParseNumber(ReplaceFirstChar(data->ReadText(), DecimalSeparator, u'.'), value)) return Minimum;
  if (value > Maximum) return Maximum;
  if (value < Minimum) return Minimum;
  // Rounds by formatting to fDecimals digits and parsing back, e.g. 3.14159 with 2 decimals
  // becomes 3.14.
  if (RoundOnRead && fDecimals > 0) ParseNumber(FloatToTextTrimmed(value, fDecimals), value);
  return value;
}

// Pads the trimmed text back to fDecimals digits after a '.' point, e.g. with 2 decimals "3"
// becomes "3." then "3.00", and "3.5" becomes "3.50".
UString TScrollHelper::FormatValue(double value) const {
  UString text = FloatToTextTrimmed(value, fDecimals);
  if (fDecimals <= 0) return text;
  size_t point = text.find(u'.');
  if (point == UString::npos) {
    point = text.size();
    text.push_back(u'.');
  }
  const size_t digits = text.size() - point - 1;
  if (digits < static_cast<size_t>(fDecimals)) text.append(static_cast<size_t>(fDecimals) - digits, u'0');
  return text;
}

// fWriting is set for the call so the display's change notification is recognised as the helper's
// own; the guard restores it even if SetText raises.
void TScrollHelper::WriteText(TComboData* data, const UString& text) {
  if (!data || !data->SetText) return;
  TFlagGuard writing(fWriting);
  data->SetText(data->Control, data->Display, text, true);
}

// Clamps, formats with trimmed decimals and puts the local separator in place of every '.'.
void TScrollHelper::WriteValue(TComboData* data, double value) {
  UString text = FloatToTextTrimmed(Clamped(value), fDecimals);
  std::replace(text.begin(), text.end(), u'.', DecimalSeparator);
  WriteText(data, text);
}

// Returns true when the text is already in normal form, else replaces it. With 2 decimals and ','
// as separator, "1,5" becomes "1.5", then "1.50", then "1,50", and the result is false. With 0
// decimals, "7.9" becomes "7" and ".5" becomes "0". Empty text becomes "0", which is also a
// change.
bool TScrollHelper::NormalizeText(UString& text) {
  UString t = ReplaceFirstChar(text.empty() ? UString(u"0") : text, DecimalSeparator, u'.');
  size_t point = t.find(u'.');
  if (fDecimals > 0) {
    if (point == UString::npos) {
      point = t.size();
      t.push_back(u'.');
    }
    if (point == 0) {
      t.insert(t.begin(), u'0');
      point = 1;
    }
    // Longer fractions are cut, not rounded: "1.239" with 2 decimals becomes "1.23".
    const size_t wanted = point + 1 + static_cast<size_t>(fDecimals);
    if (t.size() < wanted)
      t.append(wanted - t.size(), u'0');
    else
      t.resize(wanted);
  } else if (point != UString::npos) {
    t.resize(point);
    if (t.empty()) t = u"0";
  }
  t = ReplaceFirstChar(std::move(t), u'.', DecimalSeparator);
  const bool unchanged = t == text;
  if (!unchanged) text = std::move(t);
  return unchanged;
}

void TScrollHelper::ValidateText(TComboData* data) {
  if (!data || !data->GetText || !data->SetText) return;
  // The guard is set before the early returns, and the kCtlChanged raised by the write below is
  // then skipped by HandleEvent. Text already in normal form is kept even when out of range; other
  // text is replaced by the clamped, rounded value.
  TFlagGuard validating(fValidating);
  if (!(Minimum < Maximum) || !Validate) return;
  UString text = data->ReadText();
  if (NormalizeText(text)) return;
  WriteText(data, FormatValue(ReadValue(data)));
}

// UpdateSlider moves only a tracker, so a scroll bar is unaffected.
void TScrollHelper::SetDecimals(int32_t decimals) {
  fDecimals = decimals;
  UpdateSlider();
}

void TScrollHelper::SetValue(double value) {
  fValue = Clamped(value);
  UpdateSlider();
}

// The first registered control's value, or fValue when none is registered.
double TScrollHelper::GetValue() { return ReadValue(fData.empty() ? nullptr : fData.front().get()); }

// A tracker counts only while dragged; a scroll bar counts whenever the pop-up is open with one.
bool TScrollHelper::IsTracking() {
  if (!fOpen || !fSlider) return false;
  if (auto* tracker = dynamic_cast<TFrameMediaTracker*>(fSlider)) return tracker->Dragging();
  return dynamic_cast<TFrameScrollBar*>(fSlider) != nullptr;
}

// --- Registration, keys and events ---

TComboData* TScrollHelper::AddControl(TFrameControl* control, TFrameControl* display, TComboGetText getText,
                                      TComboSetText setText, TComboSetDown setDown, bool takeFocus) {
  // The base returns nil for a control already registered, so each control is subscribed to
  // kCtlChanged once.
  TComboData* data = TPopupHelper::AddControl(control, display, getText, setText, setDown, takeFocus);
  if (data) TFrameControl::GetEvents(control)->Subscribe(kCtlChanged, this);
  return data;
}

// Only unmodified Up and Down are taken. Both press and release are marked handled, but only the
// press steps, e.g. 2.5 with Step 0.5 and Up writes 3 after clamping.
void TScrollHelper::KeyBubble(TFrameControl* control, TKeyboardData* key) {
  TComboData* data = DataOf(control);
  if (!data || !key || key->Handled || ShiftBitsOf(key->Shift) != 0) return;
  if (key->Key != kKeyUp && key->Key != kKeyDown) return;
  key->Handled = 1;
  if (key->Kind != kKeyboardDown) return;
  const double value = ReadValue(data);
  WriteValue(data, key->Key == kKeyUp ? value + Step : value - Step);
}

// Keeps fFocusWatched and the kCtlFocusState subscription in step; a call matching the current
// state does nothing, so nothing is subscribed twice.
void TScrollHelper::WatchFocus(TFrameControl* control, bool watch) {
  const auto it = std::find(fFocusWatched.begin(), fFocusWatched.end(), control);
  if (watch == (it != fFocusWatched.end())) return;
  if (watch) {
    fFocusWatched.push_back(control);
    TFrameControl::GetEvents(control)->Subscribe(kCtlFocusState, this);
  } else {
    fFocusWatched.erase(it);
    TFrameControl::GetEvents(control)->Unsubscribe(kCtlFocusState, this);
  }
}

void TScrollHelper::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* eventData) {
  // The reference keeps the helper alive while callbacks below may release its last one.
  TRef<TScrollHelper> hold = TRef<TScrollHelper>::Share(this);
  if (fSlider && sender == static_cast<TRefObject*>(fSlider)) {
    if (eventId == kCtlCleanup)
      fSlider = nullptr;
    else if (eventId == kCtlChanged)
      SliderMoved();
    return;
  }
  auto* control = dynamic_cast<TFrameControl*>(sender);
  // A control being destroyed leaves the focus list and, if its pop-up is open, closes it before
  // the base drops its registration.
  if (control && eventId == kCtlCleanup) {
    std::erase(fFocusWatched, control);
    if (control == fCurrentControl && fForm) fForm->Close();
  }
  TPopupHelper::HandleEvent(sender, eventId, eventData);
  TComboData* data = control ? DataOf(control) : nullptr;
  if (!data) return;
  if (eventId == kCtlChanged && !fValidating) {
    // A control being typed into is checked once its focus leaves.
    if (control->Focused())
      WatchFocus(control, true);
    else
      ValidateText(data);
  } else if (eventId == kCtlFocusState && !control->Focused()) {
    WatchFocus(control, false);
    ValidateText(data);
  }
}

// --- The pop-up ---

void TScrollHelper::BuildPopup(TFrameControl* control) {
  if (!fForm) {
    fForm = TPopupForm::CreatePopup(pdm_Default);
    if (!fForm) return;
    fForm->OnClosed = TPopupFormClosedProc::Bind<&TScrollHelper::PopupClosed>(this);
  }
  // The slider is found by name. A child of the wrong kind for SliderKind is unsubscribed, taken
  // out of the form and released, so a changed SliderKind gets a new slider.
  const TByteString name = TByteString::FromText(kSliderControlName);
  TFrameControl* existing = FindControlByName(fForm.Get(), name);
  const bool fits = (SliderKind == kSliderPosition && dynamic_cast<TFrameMediaTracker*>(existing)) ||
                    (SliderKind == kSliderScrollBar && dynamic_cast<TFrameScrollBar*>(existing));
  if (existing && !fits) {
    TFrameControl::GetEvents(existing)->UnsubscribeAll(this);
    if (existing == fSlider) fSlider = nullptr;
    if (TFrameControl* parent = existing->Parent()) parent->RemoveChildAt(existing->IndexInParent()).Reset();
    existing = nullptr;
  }
  const double scale = SliderScaleOf(control);
  const auto margin = static_cast<int32_t>(kSliderMargin * scale);
  const auto length = static_cast<int32_t>(kSliderLength * scale);
  // A SliderKind past kSliderScrollBar makes no slider, so fSlider is null and the form is sized 0
  // by 0.
  if (!existing && SliderKind <= kSliderScrollBar) {
    TFrameControl* slider = nullptr;
    if (SliderKind == kSliderPosition) {
      TFrameMediaTracker* tracker = NewFrameMediaTracker(fForm->NewChildFrame(), 1, 1);
      tracker->SetNameText(name);
      tracker->SetBoundsRect(MakeRect(margin, margin, margin + length, margin + tracker->GetHeight()));
      slider = tracker;
    } else {
      TFrameScrollBar* bar = NewVerticalScrollBar(fForm->NewChildFrame(), name);
      if (bar) bar->SetBoundsRect(MakeRect(margin, margin, margin + bar->GetWidth(), margin + length));
      slider = bar;
    }
    if (slider) {
      // The pop-up's child list holds the slider.
      TRefObject::DropReference(slider);
      // kCtlChanged drives SliderMoved, and kCtlCleanup clears fSlider.
      static constexpr int32_t kFollowed[] = {kCtlChanged, kCtlCleanup};
      TFrameControl::GetEvents(slider)->SubscribeTags(kFollowed, this);
    }
    existing = slider;
  }
  fSlider = existing;
  UpdateSlider();
  // The form is the slider plus a margin on each side, and the bevel is resized to match.
  const TPoint size = fSlider ? TPoint{fSlider->Width() + 2 * margin, fSlider->Height() + 2 * margin} : TPoint{0, 0};
  fForm->SetSize(size.X, size.Y);
  if (TFrameControl* bevel = FindControlByName(fForm.Get(), TByteString::FromText(u"bevel")))
    bevel->SetSize(size.X, size.Y);
}

void TScrollHelper::UpdateSlider() {
  auto* tracker = dynamic_cast<TFrameMediaTracker*>(fSlider);
  if (!tracker || !(Minimum < Maximum)) return;
  TFlagGuard moving(fMovingSlider);
  // The value becomes a fraction of the range, e.g. 50 in 0 to 200 gives 0.25. fMovingSlider keeps
  // the tracker's own change event from coming back through SliderMoved.
  tracker->SetPosition(false, static_cast<float>((fValue - Minimum) / (Maximum - Minimum)));
}

void TScrollHelper::SliderMoved() {
  auto* tracker = dynamic_cast<TFrameMediaTracker*>(fSlider);
  if (fMovingSlider || !tracker || !(Maximum - Minimum > 0)) return;
  // The inverse mapping: position 0.25 in 0 to 200 gives 50. Only Live pushes text, and OnChange,
  // with final false, takes precedence over writing into the control.
  fValue = Minimum + tracker->Position() * (Maximum - Minimum);
  if (!Live || !fCurrentControl) return;
  const UString text = FormatValue(fValue);
  if (OnChange) {
    OnChange(this, fCurrentControl, text, false);
  } else {
    WriteText(DataOf(fCurrentControl), text);
  }
}

void TScrollHelper::OpenPopup(TComboData* data) {
  if (!data) return;
  // A call while open toggles the pop-up closed.
  if (fOpen) {
    if (fForm) fForm->Close();
    return;
  }
  // The press that closed the pop-up from outside ends in this click.
  if (fHasClosed && TickNow() - fClosedTick < kComboReopenGuardMs) return;
  TFrameControl* control = data->Control;
  BuildPopup(control);
  if (!fForm) return;
  if (data->SetDown) data->SetDown(control, true);
  fCurrentControl = control;
  if (BeforeOpen) BeforeOpen(control);
  if (data->GetText) {
    double value = 0;
    // Unparsable text opens the slider at Minimum.
    if (!ParseNumber(ReplaceFirstChar(data->ReadText(), DecimalSeparator, u'.'), value)) value = Minimum;
    SetValue(value);
  }
  // fOpen is set before focus moves and the form shows, so events raised meanwhile see the pop-up
  // as open.
  fOpen = true;
  if (data->Display && !data->Display->Focused()) data->Display->TakeFocus();
  if (!fForm->PopupAtControl(control, false, true)) {
    // Nothing was shown: undo the opening.
    fOpen = false;
    fCurrentControl = nullptr;
    if (data->SetDown) data->SetDown(control, false);
  }
}

void TScrollHelper::PopupClosed(TPopupForm*, int32_t) {
  TRef<TScrollHelper> hold = TRef<TScrollHelper>::Share(this);
  // fCurrentControl is cleared before the SetDown callback runs, and the close time starts the
  // reopen guard.
  TFrameControl* control = std::exchange(fCurrentControl, nullptr);
  if (TComboData* data = DataOf(control))
    if (data->SetDown) data->SetDown(control, false);
  fOpen = false;
  fHasClosed = true;
  fClosedTick = TickNow();
}

}  // namespace kxFrameSliderCombobox

using kxFrameSliderCombobox::TScrollHelper;

// --- TEditNumChecker ---

TEditNumChecker::TEditNumChecker(TScrollHelper* helper, TFrameEdit* edit) : fHelper(helper) {
  // The edit's first text is kept as last good only if it is numeric, else "0" is.
  const UString text = edit->GetText();
  fLastGood = IsNumberText(text) ? text : UString(u"0");
  static constexpr int32_t kFollowed[] = {kCtlChanged, kCtlFocusState};
  TFrameControl::GetEvents(edit)->SubscribeTags(kFollowed, this);
}

// Each numeric text is remembered; on any focus change, gained or lost, a non-number is replaced
// by the last good text.
void TEditNumChecker::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject*) {
  auto* edit = dynamic_cast<TFrameEdit*>(sender);
  if (!edit) return;
  const UString text = edit->GetText();
  if (eventId == kCtlChanged) {
    if (IsNumberText(text)) fLastGood = text;
  } else if (eventId == kCtlFocusState && !IsNumberText(text)) {
    edit->SetText(fLastGood);
  }
}

// --- Attaching ---

namespace {

TScrollHelper* NewTaggedScrollHelper(TFrameControl* owner, TFrameControl* control) {
  auto* helper = new TScrollHelper();
  // The owner defaults to the control's root.
  helper->OwnerControl = owner ? owner : kxFrameSliderCombobox::RootOf(control);
  // The tag list takes the birth reference.
  control->GetTagList()->Append(static_cast<TRefObject*>(helper));
  return helper;
}

}  // namespace

// The first tag of this class on the control, or nil.
TScrollHelper* GetScrollHelper(TFrameControl* control) {
  return control ? control->FindTagOfClass<TScrollHelper>() : nullptr;
}

TScrollHelper* AttachEditSlider(TFrameControl* owner, TFrameEdit* edit) {
  if (!edit) return nullptr;
  if (TScrollHelper* helper = GetScrollHelper(edit)) return helper;
  // The drop-down button kind is set first, since the edit may open only while its side button is
  // the drop-down one. A number checker is tagged on as well.
  edit->SetButtonKind(kEditButtonDropDown);
  TScrollHelper* helper = NewTaggedScrollHelper(owner, edit);
  if (TComboData* data = helper->AddControl(edit, edit->Text(), TComboGetText::Of<&ReadEditText>(),
                                            TComboSetText::Of<&WriteEditText>(), TComboSetDown(), true))
    data->MayOpen = TComboMayOpen::Of<&EditMayOpen>();
  edit->GetTagList()->Append(static_cast<TRefObject*>(new TEditNumChecker(helper, edit)));
  return helper;
}

TScrollHelper* AttachSpeedButtonSlider(TFrameControl* owner, TFrameSpeedButton* button) {
  if (!button) return nullptr;
  if (TScrollHelper* helper = GetScrollHelper(button)) return helper;
  TScrollHelper* helper = NewTaggedScrollHelper(owner, button);
  // The caption is the display; the button takes no focus, and SetDown keeps it pressed while
  // open.
  helper->AddControl(button, button->GetCaption(), TComboGetText::Of<&ReadCaptionText>(),
                     TComboSetText::Of<&WriteCaptionText>(), TComboSetDown::Of<&SetSpeedButtonDown>(), false);
  return helper;
}

bool IsNumberText(const UString& text) {
  double value = 0;
  // Accepts either separator, unlike the strict '.' syntax ParseNumber reads.
  return TextToFloatAnySep(text, value);
}

}  // namespace tamrel
