// Page "groups" of the controls window: the sections of an options dialog
// under group panels, with an info icon beside a check box.
#pragma once

namespace tamrel {

class TFrameControl;

// False when a part could not be made.
bool BuildGroupsPage(TFrameControl* content);

}  // namespace tamrel
