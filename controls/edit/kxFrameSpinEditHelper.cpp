/*
 * Keeps a TFrameEdit's text a number of the chosen kind and steps it up or down from the spin
 * buttons, the Up and Down arrow keys and the mouse wheel. The constructor subscribes the helper
 * to the edit and to its text control, and HandleEvent sends clicks, bubbled keys, wheel turns and
 * focus changes on to Step and Validate, which write the text through ReplaceText. While
 * ReplaceText runs, fReplacing is set, so the text's change event for the helper's own write is
 * ignored; fLastText holds the last text seen. Once the edit cleans up, fEdit is null and most
 * methods return at once.
 */
#include "controls/edit/kxFrameSpinEditHelper.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "controls/edit/kxFrameEdit.h"
#include "core/text/kxStringUtils.h"
#include "formats/local/kxLocal.h"
#include "ui/controls/kxFrameControls.h"

namespace tamrel {

namespace {

// The text as the number parser wants it: ',' as '.', empty as "0", a
// leading '.' with a "0" in front.
UString NormalisedNumberText(UString text) {
  // A comma becomes a point and a bare leading point gets a zero: ",5" turns into ".5" and then
  // "0.5".
  std::replace(text.begin(), text.end(), u',', u'.');
  if (text.empty()) return u"0";
  if (text.front() == u'.') text.insert(text.begin(), u'0');
  return text;
}

// An empty text fails here before the parser is asked; success is TryTextToFloat answering 0.
bool ParseFloat(const UString& text, double& value) { return !text.empty() && TryTextToFloat(text, value) == 0; }

// The value limited to the 32-bit range, truncated.
int32_t TruncToInt32(double value) {
  constexpr double kLow = std::numeric_limits<int32_t>::min();
  constexpr double kHigh = std::numeric_limits<int32_t>::max();
  // The value is clamped before the cast, so the conversion never gets an out-of-range double: 3e9
  // gives 2147483647, and -1.7 gives -1.
  return static_cast<int32_t>(std::trunc(std::clamp(value, kLow, kHigh)));
}

}  // namespace

TSpinEditHelper::TSpinEditHelper(TFrameEdit* edit) : Separator(DecimalSeparator()), fEdit(edit) {
  if (!fEdit) return;
  double value = 0;
  // FallbackValue is what the value getters answer when the text does not parse; it starts as the
  // edit's first text, or 0.
  FallbackValue = ParseFloat(NormalisedNumberText(Text()), value) ? value : 0.0;
  fLastText = Text();
  SetAutoRepeat(fEdit, kSpinRepeatFirstDelayMs, kSpinRepeatIntervalMs);
  TEventsWithTags* text = TFrameControl::GetEvents(fEdit->Text());
  // The text control's mouse events carry the wheel; its change events drive live validation.
  for (int32_t code : {kCtlChanged, kCtlMouseEvent}) text->Subscribe(code, this);
  TEventsWithTags* events = TFrameControl::GetEvents(fEdit);
  for (int32_t code : {kCtlCleanup, kCtlClick, kCtlKeyBubble, kCtlMouseEvent, kCtlFocusState})
    events->Subscribe(code, this);
}

UString TSpinEditHelper::Text() const { return fEdit ? fEdit->GetText() : UString(); }

bool TSpinEditHelper::TextReadOnly() const { return !fEdit || !fEdit->Text() || fEdit->Text()->ReadOnly(); }

void TSpinEditHelper::ReplaceText(const UString& text) {
  if (!fEdit) return;
  fReplacing = true;
  fEdit->SetText(text);
  fReplacing = false;
  fLastText = text;
}

bool TSpinEditHelper::IsValidNumber(const UString& text) const {
  const UString normalised = NormalisedNumberText(text);
  if (NumberKind == kSpinInteger) {
    int32_t value = 0;
    return TryTextToInt(normalised, value) == 0;
  }
  double value = 0;
  return NumberKind == kSpinDecimal && ParseFloat(normalised, value);
}

double TSpinEditHelper::GetFloatValue() const {
  UString text = Text();
  // Only the first separator is swapped, and the text is not normalised, so an empty text yields
  // FallbackValue.
  if (Separator != u'.') {
    const size_t at = text.find(Separator);
    if (at != UString::npos) text[at] = u'.';
  }
  double value = 0;
  return ParseFloat(text, value) ? value : FallbackValue;
}

int32_t TSpinEditHelper::GetIntValue() const {
  int32_t value = 0;
  // An empty text also falls back, so the value is the fallback truncated.
  return TryTextToInt(Text(), value) == 0 && !Text().empty() ? value : TruncToInt32(FallbackValue);
}

void TSpinEditHelper::SetNumberKind(uint8_t kind) {
  // Valid in the kind it was written in: a decimal text keeps its value.
  const bool valid = IsValidNumber(Text());
  NumberKind = kind;
  if (!fEdit) return;
  const UString text = Text();
  // A text that was not a number of the old kind is cleared rather than converted.
  if (!valid) {
    ReplaceText(UString());
    return;
  }
  if (kind == kSpinInteger) {
    Decimals = 0;
    double value = 0;
    ParseFloat(NormalisedNumberText(text), value);
    // A decimal "2.7" becomes "2": the value is truncated, not rounded.
    ReplaceText(IntegerToText(TruncToInt32(value)));
  } else {
    ReplaceText(FloatToTextSep(Decimals, Separator, GetFloatValue()));
  }
}

void TSpinEditHelper::Step(int32_t direction) {
  if (direction != kSpinDown && direction != kSpinUp) return;
  if (TextReadOnly() || !IsValidNumber(Text())) return;
  const bool up = direction == kSpinUp;
  // An integer step is truncated, and a zero step becomes 1: with StepSize 0.5, an integer field
  // steps by 1.
  double delta = NumberKind == kSpinInteger ? std::trunc(StepSize) : StepSize;
  if (delta == 0) delta = 1;
  if (!up) delta = -delta;
  const bool clamp = ClampsToRange();
  if (NumberKind == kSpinInteger) {
    // In 64 bits, then limited: the sum never wraps around.
    double value = static_cast<double>(static_cast<int64_t>(GetIntValue()) + static_cast<int64_t>(delta));
    // The bounds are truncated too, so an integer field stays within whole-number limits.
    if (clamp) value = std::clamp(value, std::trunc(Minimum), std::trunc(Maximum));
    ReplaceText(IntegerToText(TruncToInt32(value)));
    return;
  }
  double value = GetFloatValue() + delta;
  if (clamp) value = std::clamp(value, Minimum, Maximum);
  ReplaceText(FloatToTextSep(Decimals, Separator, value));
  // Formats the stepped text to the field's decimals, with the clamp already applied.
  Validate(clamp, false);
}

UString TSpinEditHelper::FormatValue(double value) const {
  // An integer field never shows decimals, whatever Decimals says.
  const int32_t decimals = NumberKind == kSpinInteger ? 0 : Decimals;
  const int32_t kept = std::max(KeptDigits, decimals);
  // Without decimals the value is printed with up to 16 digits and cut at the separator. With
  // Decimals 2 and KeptDigits 2, the value 1.5 prints as "1.5" and is padded to "1.50".
  const UString s = FloatToTextTrimmed(value, decimals == 0 ? 16 : kept);
  const size_t found = s.find_first_of(u",.");
  if (decimals == 0) {
    if (found == UString::npos) return s;
    return found == 0 ? UString(u"0") : s.substr(0, found);
  }
  UString t = s;
  size_t point = found;
  if (point == UString::npos) {
    t.push_back(Separator);
    point = t.size() - 1;
  } else if (point == 0) {
    t.insert(t.begin(), u'0');
    point = 1;
  }
  while (static_cast<int32_t>(t.size() - point - 1) < decimals) t.push_back(u'0');
  if (static_cast<int32_t>(t.size() - point - 1) > kept) t.resize(point + 1 + static_cast<size_t>(kept));
  const char16_t other = Separator == u',' ? u'.' : u',';
  const size_t at = t.find(other);
  // Whichever separator the formatter used, the field's own separator is shown.
  if (at != UString::npos) t[at] = Separator;
  return t;
}

void TSpinEditHelper::Validate(bool clamp, bool always) {
  if (!fEdit) return;
  double value = GetFloatValue();
  if (clamp) value = std::clamp(value, Minimum, Maximum);
  // Unless always is set, an invalid text is left as typed.
  if (!always && !IsValidNumber(Text())) return;
  const UString t = FormatValue(value);
  if (t == Text()) return;
  ReplaceText(t);
  // The whole text is selected so the next keystroke replaces the formatted value.
  if (fEdit->Focused() && fEdit->Text()) fEdit->Text()->SelectAll();
}

void TSpinEditHelper::KeyBubbled(TKeyboardData* key) {
  if (!key || (key->Kind != kKeyboardDown && key->Kind != kKeyboardChar)) return;
  if (key->Key == kKeyEnter) {
    Validate(ClampsToRange(), true);
    return;
  }
  // An arrow another helper of the edit took is not stepped twice.
  if (key->Handled || key->Kind != kKeyboardDown || (key->Key != kKeyUp && key->Key != kKeyDown)) return;
  Step(key->Key == kKeyUp ? kSpinUp : kSpinDown);
  key->Handled = 1;
}

void TSpinEditHelper::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  if (!fEdit) return;
  if (sender == fEdit && eventId == kCtlCleanup) {
    fEdit = nullptr;
    return;
  }
  // The shared reference keeps the helper alive until the handler returns.
  TRef<TSpinEditHelper> keep = TRef<TSpinEditHelper>::Share(this);
  TFrameEditText* text = fEdit->Text();
  if (eventId == kCtlMouseEvent) {
    auto* mouse = dynamic_cast<kxDrawFrameUtils::TMouseData*>(data);
    if (!mouse || mouse->Kind != kxDrawFrameUtils::kMouseWheel || !text || !text->Focused()) return;
    const int32_t steps = MouseWheelSteps(mouse->Wheel);
    if (steps != 0) Step(steps > 0 ? kSpinUp : kSpinDown);
    return;
  }
  if (sender == text) {
    if (eventId != kCtlChanged || fReplacing) return;
    // In Live mode, each typed change that alters the text of a focused edit is reformatted at
    // once.
    if (Text() != fLastText && Live && fEdit->Focused()) Validate(ClampsToRange(), true);
    fLastText = Text();
    return;
  }
  if (sender != fEdit) return;
  switch (eventId) {
    case kCtlFocusState:
      // Leaving the field always reformats it, clamped when the range applies.
      if (!fEdit->Focused()) Validate(ClampsToRange(), true);
      break;
    case kCtlClick: {
      const int32_t part = fEdit->PressedPart();
      if (part != kEditPartDown && part != kEditPartUp) break;
      // The pressed button part is passed straight to Step as the direction.
      Step(part);
      if (text && !text->Focused()) text->TakeFocus();
      if (text) text->SelectAll();
      break;
    }
    case kCtlKeyBubble:
      KeyBubbled(dynamic_cast<TKeyboardData*>(data));
      break;
    default:
      break;
  }
}

TSpinEditHelper* GetSpinEditHelper(TFrameEdit* edit) {
  if (!edit) return nullptr;
  // Returns the helper the edit already has, so each edit gets at most one through this function.
  if (auto* helper = edit->FindTagOfClass<TSpinEditHelper>()) return helper;
  edit->SetButtonKind(kEditButtonsSpin);
  auto* helper = new TSpinEditHelper(edit);
  // The tag list takes the birth reference.
  edit->GetTagList()->Append(static_cast<TRefObject*>(helper));
  return helper;
}

}  // namespace tamrel
