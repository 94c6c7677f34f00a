// TSpinEditHelper turns a styled edit into a numeric spin field: up/down side
// buttons, the Up and Down keys and the wheel step the number, and leaving
// the field (or Return) rewrites the text as a valid number in range. It is
// an event handler living in the edit's tag list, not a control: an owner
// attaches it with GetSpinEditHelper and then sets its fields.
//
// Texts that do not parse never raise: reading falls back to the value the
// edit held when the helper was attached, stepping leaves such a text
// alone, and a forced validation replaces it by the formatted fallback.
// A minimum not below the maximum switches range clamping off.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "core/base/kpTypes.h"
#include "core/events/kxEvents.h"

namespace tamrel {

class TFrameEdit;
class TKeyboardData;

inline constexpr uint8_t kSpinInteger = 0;
inline constexpr uint8_t kSpinDecimal = 1;

// Step directions (also the side-button parts of the edit).
inline constexpr int32_t kSpinNone = 0;
inline constexpr int32_t kSpinDown = 1;
inline constexpr int32_t kSpinUp = 2;

inline constexpr int32_t kSpinRepeatFirstDelayMs = 300;
inline constexpr int32_t kSpinRepeatIntervalMs = 50;

class TSpinEditHelper : public TEventHandler {
public:
  // Reads the fallback value from the edit's text and subscribes to the
  // edit and its inner text control.
  explicit TSpinEditHelper(TFrameEdit* edit);
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;

  void SetRange(double minimum, double maximum) noexcept {
    Minimum = minimum;
    Maximum = maximum;
  }
  // Rewrites a valid text in the new kind; an invalid one becomes empty.
  void SetNumberKind(uint8_t kind);
  bool IsValidNumber(const UString& text) const;
  int32_t GetIntValue() const;
  double GetFloatValue() const;
  // kSpinDown, kSpinUp; nothing while the text is read-only or invalid.
  void Step(int32_t direction);
  // Formats the value (clamped when asked); without always an invalid text
  // stays as it is.
  void Validate(bool clamp, bool always);

  TFrameEdit* Edit() const noexcept { return fEdit; }
  bool ClampsToRange() const noexcept { return Minimum < Maximum; }

  // Set by the owner right after attaching.
  uint8_t NumberKind = kSpinInteger;
  double StepSize = 1.0;
  double Minimum = -2147483647.0;
  double Maximum = 2147483647.0;
  // The fewest digits after the separator (0 for integers).
  int32_t Decimals = 2;
  // The number the edit held when the helper was attached.
  double FallbackValue = 0.0;
  char16_t Separator;
  // The most digits kept after the separator, unless Decimals is larger.
  int32_t KeptDigits = 3;
  // Validates while the user types.
  bool Live = false;

private:
  UString Text() const;
  // The edit's text without this helper reacting to the change.
  void ReplaceText(const UString& text);
  bool TextReadOnly() const;
  UString FormatValue(double value) const;
  void KeyBubbled(TKeyboardData* key);

  UString fLastText;
  TFrameEdit* fEdit;  // the helper lives in its tag list
  bool fReplacing = false;
};

// The helper in the edit's tag list, or a new one (the edit then gets spin
// buttons); nil for a nil edit.
TSpinEditHelper* GetSpinEditHelper(TFrameEdit* edit);

}  // namespace tamrel
