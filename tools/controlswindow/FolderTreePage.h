#pragma once

namespace tamrel {

class TFrameControl;

// False when a part could not be made.
bool BuildFolderTreePage(TFrameControl* content);

}  // namespace tamrel
