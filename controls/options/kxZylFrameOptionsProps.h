// Option properties of the converter's own panels: TTimeEditOptionsProp
// puts a time edit into an options list, its value the time as a decimal
// number of milliseconds.
//
// Main thread only.
#pragma once

#include "controls/options/kxFrameOptionsList.h"
#include "controls/options/kxZylTimeEdit.h"

namespace tamrel {

class TTimeEditOptionsProp : public TOptionsProp {
public:
  using TOptionsProp::TOptionsProp;
  void Cleanup() override;
  // "" for an empty edit, else GetTime in decimal. Writing "" empties the
  // edit; a number that differs from the time sets it; other texts are
  // ignored.
  void AccessValue(UString& value, const UString& newText, bool write) override;
  bool HasValue() override { return true; }

  TFrameTimeEdit* TimeEdit = nullptr;  // a child: its parent's list holds it
};

// The factory: seconds and milliseconds always shown, the fraction
// trimmed, starting at 0.
TOptionsProp* NewTimeEditProp(TDrawFrame* frame);

}  // namespace tamrel
