#pragma once

namespace tamrel {

class TFrameControl;

// False when a part could not be made.
bool BuildFilePanelPage(TFrameControl* content);
// Runs the window's messages until the folder is listed with its icons (at
// most 30 s), then selects one row.
void WaitForFilePanelPage();

}  // namespace tamrel
