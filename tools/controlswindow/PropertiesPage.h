// Page "properties" of the controls window: a grid like the converter's
// preset panel, built from the option property factories (group headers, a
// check box, a number edit with a drop-down slider, a slider, a combo, a
// colour, a memo and a list box); once shown, a posted call opens the
// slider pop-up over the number edit.
#pragma once

namespace tamrel {

class TFrameControl;

// False when a part could not be made.
bool BuildPropertiesPage(TFrameControl* content);
// Posts the opening of the number edit's slider.
void OpenPropertiesPageSlider();

}  // namespace tamrel
