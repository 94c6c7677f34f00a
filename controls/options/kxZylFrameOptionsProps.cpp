/*
 * Adapts a time edit to an options-list property whose string value is the edit's time as decimal
 * milliseconds; NewTimeEditProp builds the edit on the property's child frame, and AccessValue
 * reads and writes through it.
 */
#include "controls/options/kxZylFrameOptionsProps.h"

#include "core/text/kxStringUtils.h"

namespace tamrel {

void TTimeEditOptionsProp::Cleanup() {
  // Cleared before the base cleanup, so a later AccessValue answers empty.
  TimeEdit = nullptr;
  TOptionsProp::Cleanup();
}

void TTimeEditOptionsProp::AccessValue(UString& value, const UString& newText, bool write) {
  if (!TimeEdit) {
    value.clear();
    return;
  }
  // Read before any write, so value carries the time as it was before the write.
  value = TimeEdit->GetText().empty() ? UString() : Int64ToText(TimeEdit->GetTime());
  if (!write) return;
  if (newText.empty()) {
    TimeEdit->SetText(UString());
    return;
  }
  int64_t time = 0;
  if (TryTextToInt64(newText, time) == 0 && time != TimeEdit->GetTime()) TimeEdit->SetTime(time);
}

TOptionsProp* NewTimeEditProp(TDrawFrame* frame) {
  auto* prop = new TTimeEditOptionsProp(frame);
  auto* edit = new TFrameTimeEdit(prop->NewChildFrame());
  edit->SetNameText(TByteString::FromText(u"timeedit"));
  // The property's child list holds the edit.
  TRefObject::DropReference(edit);
  edit->FieldFlags = kTimeFieldSeconds | kTimeFieldMilliseconds;
  edit->TrimFraction = 1;
  edit->SetTime(0);
  prop->TimeEdit = edit;
  prop->SetControls(edit, nullptr);
  return prop;
}

}  // namespace tamrel
