// The small pictures of the colour chooser, each in four scale variants
// (below 1.25, below 1.5, below 2, from 2 on): the bar's arrow, the field's
// ring caret and the pipette. PNG files built into the program; every call
// decodes a new image for its caller.
#pragma once

#include "imaging/images/kxImage.h"

namespace tamrel {

enum class TColorChooserPicture { BarArrow = 0, BoxCaret = 1, Pipette = 2 };

// Nil when the picture cannot be decoded (outside start-up and shut-down).
TRef<TImage> LoadColorChooserPicture(TColorChooserPicture picture, double scale);

}  // namespace tamrel
