#include "controls/standard/kxStyledRadioButton.h"

namespace tamrel {

UString TRadioButtonStyle::GetImageName(uint8_t) { return u"CheckOpt"; }

TRadioButtonStyle* GetRadioButtonStyle(TFrameControl* control) {
  return FindOrMakeStyle<TRadioButtonStyle>(control, u"radiobtn");
}

}  // namespace tamrel
