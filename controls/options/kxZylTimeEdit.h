// TFrameTimeEdit: a spin edit for a signed time in milliseconds, shown as
// m:ss.fff (hours added when needed). The user types freely, but a change
// that does not parse is undone at once; the arrow keys, the wheel and the
// spin buttons step the field under the caret. An optional range clamps
// the time.
//
// The record's fields are 16 bits, so times are limited to
// 65535:59:59.999: longer texts do not parse and longer times clamp.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "controls/edit/kxFrameEdit.h"
#include "controls/edit/kxStdFrameEdit.h"

namespace tamrel {

#pragma pack(push, 1)
struct TTimeRec {
  uint16_t Hours = 0;
  uint16_t Minutes = 0;
  uint16_t Seconds = 0;
  uint16_t Milliseconds = 0;
};
#pragma pack(pop)
static_assert(sizeof(TTimeRec) == 8);

// The longest time a record holds: 65535:59:59.999.
inline constexpr int64_t kMaxTimeRecMs = ((int64_t{65535} * 3600 + 59 * 60 + 59) * 1000) + 999;

// Field flags: which fields are always shown.
inline constexpr uint32_t kTimeFieldHours = 1;
inline constexpr uint32_t kTimeFieldMinutes = 2;
inline constexpr uint32_t kTimeFieldSeconds = 4;
inline constexpr uint32_t kTimeFieldMilliseconds = 8;
inline constexpr uint32_t kDefaultTimeFields = 14;

// Field indexes of StepField.
inline constexpr int32_t kTimeIndexHours = 0;
inline constexpr int32_t kTimeIndexMinutes = 1;
inline constexpr int32_t kTimeIndexSeconds = 2;
inline constexpr int32_t kTimeIndexMilliseconds = 3;

int64_t TimeRecLength(const TTimeRec& time) noexcept;
// Of a non-negative length, clamped to kMaxTimeRecMs (negatives count as 0).
TTimeRec TimeRecOf(int64_t ms) noexcept;
// The text of a record under the field flags (see TFrameTimeEdit).
UString FormatTimeRec(const TTimeRec& time, bool negative, uint32_t fieldFlags, bool trimFraction);
// 0 on success, else the 1-based position of the first bad character.
// Hours that would pass 65535 fail at the hours group.
int32_t ParseTimeText(const UString& text, TTimeRec& time, bool& negative);

class TFrameTimeEdit : public TFrameEdit {
public:
  explicit TFrameTimeEdit(TDrawFrame* frame);
  void Cleanup() override;
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;
  // Wheel turns that reach the edit itself step too.
  void MouseEvent(kxDrawFrameUtils::TMouseData* mouse) override;

  int64_t GetTime() const noexcept;
  void SetTime(int64_t ms);
  // Stores, clamps to the range and shows the time.
  void SetTimeRec(const TTimeRec& time, bool negative);
  // min < max sets the range, else there is none (both 0). The shown time
  // is clamped when it is next set.
  void SetRange(int64_t minMs, int64_t maxMs);
  void SetMaxTimeRec(const TTimeRec& time);
  // Steps the field under the caret and selects it; nothing while the text
  // is read-only. amount is the millisecond step (1 when not positive).
  void StepField(bool up, int32_t amount);
  // The field under the caret (kTimeIndex...).
  int32_t FieldAtCaret();

  const TTimeRec& Time() const noexcept { return fTime; }
  bool Negative() const noexcept { return fNegative != 0; }
  const UString& LastText() const noexcept { return fLastText; }
  int64_t MinTime() const noexcept { return fMinTime; }
  int64_t MaxTime() const noexcept { return fMaxTime; }
  bool HasRange() const noexcept { return fMinTime < fMaxTime; }

  uint32_t FieldFlags = kDefaultTimeFields;
  uint8_t TrimFraction = 0;

private:
  void ShowTime() { SetTimeRec(fTime, fNegative != 0); }
  void TextChanged();
  void KeyDown(TKeyboardData* key);
  void Wheel(kxDrawFrameUtils::TMouseData* mouse);
  void SpinClick();
  void ShowText(const UString& text);

  TTimeRec fTime;
  uint8_t fNegative = 0;
  UString fLastText;
  int32_t fSavedAnchor = 0;
  int32_t fSavedCaret = 0;
  int64_t fMaxTime = 0;
  int64_t fMinTime = 0;
  bool fRestoring = false;
};

// A new named time edit on frame, with its birth reference for the caller.
TFrameTimeEdit* NewFrameTimeEdit(TDrawFrame* frame, const TByteString& name);

// An undo store that keeps nothing: every change is allowed, nothing can be
// undone or redone.
class TGapUndo : public TEditTextUndo {
public:
  using TEditTextUndo::TEditTextUndo;
  bool BeforeReplace(const UString&) override { return true; }
  void SelectionChanging(int32_t, int32_t) override {}
  bool Apply(bool) override { return false; }
  bool CanApply(bool) override { return false; }
};

}  // namespace tamrel
