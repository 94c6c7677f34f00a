// Page "buttonpresets" of the controls window: theme files of three
// built-in and two user styles are written to a temporary folder that the
// page makes the theme folders; once shown, the button wizard runs over the
// window with its preset popup open and the user's presets beside it.
#pragma once

namespace tamrel {

class TFrameControl;

// False when a part could not be made.
bool BuildButtonPresetsPage(TFrameControl* content);
// Posts the wizard's run.
void OpenButtonPresetsPageDialog();

}  // namespace tamrel
