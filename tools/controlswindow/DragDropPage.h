// Page "dragdrop" of the controls window: a grid of coloured items with a
// rubber band half drawn over it, and items of a strip being dragged: the
// drag picture (the dragged item's colour) floats over a second grid,
// which tints itself while a drag that it would take is over it.
#pragma once

namespace tamrel {

class TFrameControl;

// False when a part could not be made.
bool BuildDragDropPage(TFrameControl* content);
// Draws the band and starts the drag; for after the window is shown, so
// that the picture's window lies above it.
void StartDragDropPageDrag();

}  // namespace tamrel
