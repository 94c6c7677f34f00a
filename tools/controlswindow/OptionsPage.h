// Page "options" of the controls window: a property grid with group
// headers, label pairs in a two-column format, a link and, since the lines
// are higher than the grid, a scroll bar.
#pragma once

namespace tamrel {

class TFrameControl;

// False when a part could not be made.
bool BuildOptionsPage(TFrameControl* content);

}  // namespace tamrel
