/*
 * Converts between millisecond lengths, hour-minute-second-millisecond records and their text, and
 * builds a spin edit on them. TFrameTimeEdit keeps the time as a record plus a sign in fTime and
 * fNegative, and the last accepted text in fLastText. TextChanged parses each change and, when
 * parsing fails, puts fLastText and its saved selection back. SetTime and SetTimeRec clamp, store
 * and show the time through FormatTimeRec, and StepField finds the field at the caret, steps by
 * that field's unit and selects it again. Keys, the wheel and spin clicks arrive through
 * HandleEvent.
 */
#include "controls/options/kxZylTimeEdit.h"

#include <algorithm>
#include <cstdlib>

#include "ui/input/kxInputTypes.h"

namespace tamrel {

namespace {

// Longer digit groups are malformed: they could not be carried safely.
constexpr std::size_t kMaxGroupDigits = 18;

bool IsDigit(char16_t c) noexcept { return c >= u'0' && c <= u'9'; }
bool IsSeparator(char16_t c) noexcept { return c == u':' || c == u'.'; }

UString Padded(uint32_t value, int32_t width) { return IntegerToTextPadded(static_cast<int32_t>(value), width, u'0'); }

// The fields shown for a time: the always-shown ones, the milliseconds when
// set, and every field from the largest non-zero one down to the seconds.
uint32_t ShownFields(const TTimeRec& time, uint32_t flags) noexcept {
  if (time.Milliseconds != 0) flags |= kTimeFieldMilliseconds;
  // Example: flags 14 with 1:00:00 adds hours, minutes and seconds, so the text reads 1:00:00.000;
  // a zero time with flags 0 adds nothing.
  if (time.Hours != 0) flags |= kTimeFieldHours | kTimeFieldMinutes | kTimeFieldSeconds;
  else if (time.Minutes != 0) flags |= kTimeFieldMinutes | kTimeFieldSeconds;
  else if (time.Seconds != 0) flags |= kTimeFieldSeconds;
  return flags;
}

// The field index and the flag bits of it and of every smaller unit.
uint32_t FieldsFrom(int32_t field) noexcept { return 15u & ~((1u << field) - 1u); }

}  // namespace

int64_t TimeRecLength(const TTimeRec& time) noexcept {
  // Hours are widened before multiplying, because 65535 hours in milliseconds do not fit in 32
  // bits.
  return ((int64_t{time.Hours} * 3600 + int64_t{time.Minutes} * 60 + time.Seconds) * 1000) + time.Milliseconds;
}

TTimeRec TimeRecOf(int64_t ms) noexcept {
  // Clamping keeps each quotient within 16 bits: at most 65535 hours, and every other part below
  // 60 or 1000.
  const int64_t t = std::clamp<int64_t>(ms, 0, kMaxTimeRecMs);
  TTimeRec time;
  time.Hours = static_cast<uint16_t>(t / 3600000);
  time.Minutes = static_cast<uint16_t>(t / 60000 % 60);
  time.Seconds = static_cast<uint16_t>(t / 1000 % 60);
  time.Milliseconds = static_cast<uint16_t>(t % 1000);
  return time;
}

UString FormatTimeRec(const TTimeRec& time, bool negative, uint32_t fieldFlags, bool trimFraction) {
  const uint32_t f = ShownFields(time, fieldFlags);
  UString text;
  // A part is padded and separated only when text stands before it.
  const auto part = [&text](uint32_t value, int32_t width, char16_t separator) {
    // The leading part is not padded, so 5 minutes read 5:00 rather than 05:00.
    if (text.empty()) {
      text = IntegerToText(static_cast<int32_t>(value));
      return;
    }
    text += separator;
    text += Padded(value, width);
  };
  if (f & kTimeFieldHours) part(time.Hours, 1, u':');
  if (f & kTimeFieldMinutes) part(time.Minutes, 2, u':');
  if (f & kTimeFieldSeconds) part(time.Seconds, 2, u':');
  if (f & kTimeFieldMilliseconds) {
    // Bare digits would read back as seconds.
    if (text.empty()) text = u"0";
    part(time.Milliseconds, 3, u'.');
  }
  // Example: 0:05.500 trims to 0:05.5, and 0:05.000 trims to 0:05.0, since a bare dot gets one
  // zero back.
  if (trimFraction && text.find(u'.') != UString::npos) {
    while (!text.empty() && text.back() == u'0') text.pop_back();
    if (!text.empty() && text.back() == u'.') text += u'0';
  }
  if (text.empty()) text = u"0";
  if (negative) text.insert(text.begin(), u'-');
  return text;
}

int32_t ParseTimeText(const UString& text, TTimeRec& time, bool& negative) {
  // A leading minus is stripped and the rest is parsed recursively, with the error position
  // shifted by one for the minus. Each further minus flips the sign again, so --5 reads as 5
  // seconds.
  if (!text.empty() && text.front() == u'-') {
    const int32_t bad = ParseTimeText(text.substr(1), time, negative);
    negative = !negative;
    return bad != 0 ? bad + 1 : 0;
  }
  negative = false;
  time = TTimeRec{};
  const std::size_t dot = text.find(u'.');
  const std::size_t integerEnd = dot == UString::npos ? text.size() : dot;

  uint64_t milliseconds = 0;
  if (dot != UString::npos) {
    const std::size_t digits = text.size() - dot - 1;
    // More than three fraction digits fail at the dot's own 1-based position.
    if (digits > 3) return static_cast<int32_t>(dot) + 1;
    for (std::size_t i = dot + 1; i < text.size(); ++i) {
      if (!IsDigit(text[i])) return static_cast<int32_t>(i) + 1;
      // Digits accumulate left to right: .05 gives 5 here and 50 ms after the padding loop below.
      milliseconds = milliseconds * 10 + (text[i] - u'0');
    }
    // "5" is 500 ms.
    for (std::size_t i = digits; i < 3; ++i) milliseconds *= 10;
  }

  // Groups from the right: seconds, minutes, hours.
  uint64_t values[3] = {0, 0, 0};
  // Kept so that an hours overflow is reported at the hours group; without a third group it stays
  // 0 and the error lands on the first character.
  std::size_t hoursStart = 0;
  std::size_t end = integerEnd;
  // Each pass takes the digits between the nearest ':' left of end and end. An empty group counts
  // as 0, so 5: reads as 5 minutes.
  for (int32_t group = 0;; ++group) {
    std::size_t start = end;
    while (start > 0 && text[start - 1] != u':') --start;
    if (end - start > kMaxGroupDigits) return static_cast<int32_t>(start) + 1;
    uint64_t value = 0;
    for (std::size_t i = start; i < end; ++i) {
      if (!IsDigit(text[i])) return static_cast<int32_t>(i) + 1;
      value = value * 10 + (text[i] - u'0');
    }
    values[group] = value;
    if (group == 2) hoursStart = start;
    if (start == 0) break;
    // A ':' before the hours group.
    if (group == 2) return static_cast<int32_t>(start);
    end = start - 1;
  }

  // Overflowing groups carry upward: 90 reads as 1:30, and 75:00 reads as 1:15:00.
  const uint64_t minutes = values[1] + values[0] / 60;
  const uint64_t hours = values[2] + minutes / 60;
  if (hours > 65535) return static_cast<int32_t>(hoursStart) + 1;
  time.Hours = static_cast<uint16_t>(hours);
  time.Minutes = static_cast<uint16_t>(minutes % 60);
  time.Seconds = static_cast<uint16_t>(values[0] % 60);
  time.Milliseconds = static_cast<uint16_t>(milliseconds);
  return 0;
}

// --- TFrameTimeEdit ---

TFrameTimeEdit::TFrameTimeEdit(TDrawFrame* frame) : TFrameEdit(frame) {
  SetButtonKind(kEditButtonsSpin);
  SetAutoRepeat(this, kRepeatFirstDelayMs, kRepeatIntervalMs);
  // The base follows the text's events 1, 11 and 12 already.
  if (TFrameEditText* text = Text()) {
    text->SetAlignment(kEditAlignCenter);
    TEventsWithTags* events = GetEvents(text);
    // Key events drive stepping, and focus events reformat the text through ShowTime.
    for (int32_t code : {kCtlKeyToFocused, kCtlFocusState}) events->Subscribe(code, this);
  }
  // Clicks on the edit itself come from its spin buttons and go to SpinClick.
  GetEvents(this)->Subscribe(kCtlClick, this);
  // Shows 0 at once (0:00.000 with the default flags), so fLastText holds a parseable text before
  // the first change.
  SetTime(0);
}

TFrameTimeEdit* NewFrameTimeEdit(TDrawFrame* frame, const TByteString& name) {
  auto* edit = new TFrameTimeEdit(frame);
  edit->SetNameText(name);
  return edit;
}

void TFrameTimeEdit::Cleanup() { TFrameEdit::Cleanup(); }

int64_t TFrameTimeEdit::GetTime() const noexcept {
  const int64_t length = TimeRecLength(fTime);
  return fNegative ? -length : length;
}

void TFrameTimeEdit::SetTime(int64_t ms) {
  // Clamped first: the most negative time has no positive counterpart.
  const int64_t t = std::clamp(ms, -kMaxTimeRecMs, kMaxTimeRecMs);
  SetTimeRec(TimeRecOf(t < 0 ? -t : t), t < 0);
}

void TFrameTimeEdit::SetTimeRec(const TTimeRec& time, bool negative) {
  fTime = time;
  fNegative = negative ? 1 : 0;
  if (HasRange()) {
    const int64_t t = GetTime();
    // Example: with a range of 0 to 60000, a time of 90000 ms becomes 60000 and -5000 becomes 0.
    const int64_t bound = t > fMaxTime ? fMaxTime : t < fMinTime ? fMinTime : t;
    // A clamped time takes the bound's sign: a negative time clamped to a
    // positive minimum must not read back negated.
    if (bound != t) {
      fTime = TimeRecOf(std::llabs(bound));
      fNegative = bound < 0 ? 1 : 0;
    }
  } else if (fNegative) {
    fTime = TTimeRec{};
    fNegative = 0;
  }
  // ShowText also records the shown text as the last good one for TextChanged.
  ShowText(FormatTimeRec(fTime, fNegative != 0, FieldFlags, TrimFraction != 0));
}

void TFrameTimeEdit::SetRange(int64_t minMs, int64_t maxMs) {
  // Equal or reversed bounds clear the range, which also stops SetTimeRec from keeping negatives.
  if (minMs < maxMs) {
    fMinTime = minMs;
    fMaxTime = maxMs;
  } else {
    fMinTime = fMaxTime = 0;
  }
}

void TFrameTimeEdit::SetMaxTimeRec(const TTimeRec& time) { fMaxTime = TimeRecLength(time); }

void TFrameTimeEdit::ShowText(const UString& text) {
  // Recorded before SetText, so if SetText raises a change, TextChanged finds the same text and
  // only saves the selection.
  fLastText = text;
  SetText(text);
}

void TFrameTimeEdit::TextChanged() {
  TFrameEditText* edit = Text();
  if (!edit || fRestoring) return;
  const UString text = edit->GetText();
  // An unchanged text still records the selection, which a later failed change restores.
  if (text == fLastText) {
    fSavedAnchor = edit->Anchor();
    fSavedCaret = edit->Caret();
    return;
  }
  TTimeRec time;
  bool negative = false;
  if (ParseTimeText(text, time, negative) == 0) {
    // A typed negative time is kept until the next ShowTime, on Enter or a focus event, which
    // zeroes it when no range is set.
    fTime = time;
    fNegative = negative ? 1 : 0;
    fLastText = text;
    fSavedAnchor = edit->Anchor();
    fSavedCaret = edit->Caret();
    return;
  }
  // Undo the keystroke: the last good text and its selection come back.
  TRef<TFrameTimeEdit> keep = TRef<TFrameTimeEdit>::Share(this);
  const int32_t anchor = fSavedAnchor, caret = fSavedCaret;
  fRestoring = true;
  edit->SetText(fLastText);
  edit->SetSelection(caret, anchor);
  fRestoring = false;
}

int32_t TFrameTimeEdit::FieldAtCaret() {
  TFrameEditText* edit = Text();
  if (!edit) return kTimeIndexSeconds;
  const UString& text = edit->GetText();
  const std::size_t caret = static_cast<std::size_t>(std::clamp(edit->Caret(), 0, edit->TextLength()));
  const std::size_t dot = text.find(u'.');
  if (dot != UString::npos && caret > dot) return kTimeIndexMilliseconds;
  const std::size_t integerEnd = dot == UString::npos ? text.size() : dot;
  // The ':' characters between the caret and the integer end decide the field: none means seconds,
  // one means minutes, two or more mean hours. In 1:02:03 with the caret before 02, one colon
  // follows, so the field is minutes.
  const auto colons = std::count(text.begin() + static_cast<std::ptrdiff_t>(std::min(caret, integerEnd)),
                                 text.begin() + static_cast<std::ptrdiff_t>(integerEnd), u':');
  return std::max<int32_t>(kTimeIndexHours, kTimeIndexSeconds - static_cast<int32_t>(colons));
}

void TFrameTimeEdit::StepField(bool up, int32_t amount) {
  TFrameEditText* edit = Text();
  if (!edit || edit->ReadOnly()) return;
  TRef<TFrameTimeEdit> keep = TRef<TFrameTimeEdit>::Share(this);
  {
    // A selected field ends at its separator: step the field, not the next.
    const UString& text = edit->GetText();
    const int32_t caret = edit->Caret();
    // The selection collapses to just before the separator, so FieldAtCaret counts that separator.
    if (std::abs(caret - edit->Anchor()) >= 2 && caret > 0 && caret <= edit->TextLength() &&
        IsSeparator(text[static_cast<std::size_t>(caret - 1)]))
      edit->SetSelection(caret - 1, caret - 1);
  }
  const int32_t field = FieldAtCaret();
  static constexpr int64_t kFieldSteps[] = {3600000, 60000, 1000};
  // Milliseconds step by amount (100 from the keys and wheel, 500 from spin clicks); every other
  // field steps by one of its own unit.
  const int64_t step = field == kTimeIndexMilliseconds ? std::max(amount, 1) : kFieldSteps[field];
  const uint32_t savedFlags = FieldFlags;
  // The stepped field and every smaller one are forced on for this step, so they stay in the text
  // and can be selected; the caller's flags are restored afterwards.
  FieldFlags |= FieldsFrom(field);
  const int64_t now = GetTime();
  SetTime(up ? std::min(now + step, kMaxTimeRecMs) : std::max(now - step, -kMaxTimeRecMs));
  FieldFlags = savedFlags;

  // Select the stepped field's digits, the caret at their end.
  const UString text = edit->GetText();
  const std::size_t dot = text.find(u'.');
  std::size_t start = 0, end = text.size();
  // For milliseconds the selection starts after the dot, or covers the whole text when there is no
  // dot.
  if (field == kTimeIndexMilliseconds) {
    if (dot != UString::npos) start = dot + 1;
  } else {
    end = dot == UString::npos ? text.size() : dot;
    // Groups counted from the right: seconds, minutes, hours.
    for (int32_t group = kTimeIndexSeconds;; --group) {
      start = end;
      while (start > 0 && text[start - 1] != u':') --start;
      if (group == field || start == 0) break;
      end = start - 1;
    }
    if (start < end && text[start] == u'-') ++start;
  }
  edit->SetSelection(static_cast<int32_t>(end), static_cast<int32_t>(start));
}

void TFrameTimeEdit::KeyDown(TKeyboardData* key) {
  if (key->Kind != kKeyboardDown) return;
  switch (key->Key) {
    // Enter reformats the stored time, so a typed 90 shows as 1:30.000; it is not marked handled.
    case kKeyEnter: ShowTime(); break;
    case kKeyUp:
    case kKeyDown:
      StepField(key->Key == kKeyUp, 100);
      key->Handled = 1;
      break;
    default: break;
  }
}

void TFrameTimeEdit::Wheel(kxDrawFrameUtils::TMouseData* mouse) {
  TFrameEditText* edit = Text();
  if (!edit || !edit->Focused()) return;
  const int32_t steps = MouseWheelSteps(mouse->Wheel);
  if (steps != 0) StepField(steps > 0, 100);
}

void TFrameTimeEdit::SpinClick() {
  const int32_t part = HotPart();
  if (part != kEditPartDown && part != kEditPartUp) return;
  if (TFrameEditText* edit = Text(); edit && !edit->Focused()) edit->TakeFocus();
  StepField(part == kEditPartUp, 500);
}

void TFrameTimeEdit::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  // Events from the edit itself end here and do not reach the base.
  if (sender == this) {
    if (eventId == kCtlClick) SpinClick();
    return;
  }
  if (Text() && sender == Text()) {
    switch (eventId) {
      case kCtlChanged: TextChanged(); break;
      case kCtlKeyToFocused:
        if (auto* key = dynamic_cast<TKeyboardData*>(data)) KeyDown(key);
        break;
      case kCtlFocusState: ShowTime(); break;
      case kCtlMouseEvent:
        if (auto* mouse = dynamic_cast<kxDrawFrameUtils::TMouseData*>(data);
            mouse && mouse->Kind == kxDrawFrameUtils::kMouseWheel)
          Wheel(mouse);
        break;
      default: break;
    }
  }
  TFrameEdit::HandleEvent(sender, eventId, data);
}

void TFrameTimeEdit::MouseEvent(kxDrawFrameUtils::TMouseData* mouse) {
  if (mouse && mouse->Kind == kxDrawFrameUtils::kMouseWheel) Wheel(mouse);
  TFrameEdit::MouseEvent(mouse);
}

}  // namespace tamrel
