// Page "virtuallist" of the controls window: a virtual list view whose
// coloured contents of mixed widths flow into rows, one wider than the view
// so that both bars show, some items selected and one focused.
#pragma once

namespace tamrel {

class TFrameControl;

// False when a part could not be made.
bool BuildVirtualListPage(TFrameControl* content);

}  // namespace tamrel
