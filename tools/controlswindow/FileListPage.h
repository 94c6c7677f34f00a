#pragma once

namespace tamrel {

class TFrameControl;

// False when a part could not be made.
bool BuildFileListPage(TFrameControl* content);

}  // namespace tamrel
