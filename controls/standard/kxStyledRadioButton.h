// The style of the styled radio buttons: the check box's metrics with the
// "radiobtn" section's single "CheckOpt" icon.
//
// Main thread only.
#pragma once

#include "controls/standard/kxStyledCheckBox.h"

namespace tamrel {

class TRadioButtonStyle : public TCheckBoxStyle {
public:
  using TCheckBoxStyle::TCheckBoxStyle;
  UString GetImageName(uint8_t state) override;
};

TRadioButtonStyle* GetRadioButtonStyle(TFrameControl* control);

}  // namespace tamrel
