// Property cells for effect and object parameters in the options list:
// number edits with spin buttons or a slider popup, percentages, button
// tables that pick positions or directions, a check list and an index
// combo. Value texts follow the effect parameters: times in integer
// milliseconds, fractions where the editor shows percent, button states as
// strings of "0" and "1". Malformed or empty texts never raise: they count
// as 0 (1 for the combo index).
//
// Main thread only.
#pragma once

#include <cstdint>

#include "controls/options/kxFrameOptionsList.h"
#include "core/base/kpTypes.h"

namespace tamrel {

class TFrameButtonTable;
class TFrameControl;

// The seconds property's class.
class TOptionsPropProxy_ : public TOptionsPropProxy {
public:
  using TOptionsPropProxy::TOptionsPropProxy;
};

// The caption "1" on a button table hides its select-all cell.
class TOptionsPropProxyEx : public TOptionsPropProxy {
public:
  using TOptionsPropProxy::TOptionsPropProxy;
  void SetCaption(const UString& text) override;
};

// Every ',' becomes '.'; empty and malformed texts are 0.
double ParseLooseFloat(const UString& text);

// "col:3;row:3;used:111121111;icons:0-1-2-3--4-5-6-7": grid size, which
// cells show ('0' hidden, '1' shown, '2' the select-all cell) and the icon
// of each cell in the position strips (empty or 24 and above: none). False
// for an empty descriptor.
bool ApplyButtonTableDescriptor(TFrameButtonTable* table, const UString& descriptor);

// The value accessors (out value, editor, new text, write).
void SecondsValueAccessor(UString& value, TFrameControl* control, const UString& newText, bool write);
void IntegerValueAccessor(UString& value, TFrameControl* control, const UString& newText, bool write);
void FloatValueAccessor(UString& value, TFrameControl* control, const UString& newText, bool write);
void SliderValueAccessor(UString& value, TFrameControl* control, const UString& newText, bool write);
void PercentValueAccessor(UString& value, TFrameControl* control, const UString& newText, bool write);
void ButtonBitsValueAccessor(UString& value, TFrameControl* control, const UString& newText, bool write);
void ButtonBitsReversedValueAccessor(UString& value, TFrameControl* control, const UString& newText, bool write);
void CrossValueAccessor(UString& value, TFrameControl* control, const UString& newText, bool write);
void CheckListValueAccessor(UString& value, TFrameControl* control, const UString& newText, bool write);
void ComboIndexValueAccessor(UString& value, TFrameControl* control, const UString& newText, bool write);

// The factories.
TOptionsProp* NewSecondsEditProp(TDrawFrame* frame);
TOptionsProp* NewIntegerEditProp(TDrawFrame* frame);
TOptionsProp* NewSliderValueProp(TDrawFrame* frame);
TOptionsProp* NewPercentProp(TDrawFrame* frame);
TOptionsProp* NewScalePercentProp(TDrawFrame* frame);
TOptionsProp* NewCheckListProp(TDrawFrame* frame);
TOptionsProp* NewButtonTableProp(TDrawFrame* frame);
// Icon tables of 2 x 1, 3 x 3 (recoloured for a dark style sheet) and 3 x 1
// cells, their icons at the display's scale.
TOptionsProp* NewTwoButtonTableProp(TDrawFrame* frame);
TOptionsProp* NewNineButtonTableProp(TDrawFrame* frame);
TOptionsProp* NewThreeButtonTableProp(TDrawFrame* frame);
TOptionsProp* NewEightPositionProp(TDrawFrame* frame);
TOptionsProp* NewNinePositionProp(TDrawFrame* frame);
TOptionsProp* NewNinePositionMirroredProp(TDrawFrame* frame);
TOptionsProp* NewCrossPositionProp(TDrawFrame* frame);
TOptionsProp* NewComboIndexProp(TDrawFrame* frame);

}  // namespace tamrel
