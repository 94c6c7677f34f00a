// Page "properties" of the controls window: a grid like the converter's
// preset panel, built from the option property factories (group headers, a
// check box, a number edit with a drop-down slider, a slider, a combo, a
// colour, a memo and a list box); once shown, the slider pop-up over the
// number edit is opened and kept open.
#pragma once

namespace tamrel {

class TFrameControl;

// False when a part could not be made.
bool BuildPropertiesPage(TFrameControl* content);
// Opens the number edit's slider on the program's loop, and again whenever
// it closes.
void OpenPropertiesPageSlider();

}  // namespace tamrel
