// Page "lists" of the controls window: a focused list box of 60 rows with
// etched dividers and a multi-selection, scrolled by its styled bar, and a
// short list box that does not scroll, with a spacer and a disabled row.
#pragma once

namespace tamrel {

class TFrameControl;

// False when a part could not be made.
bool BuildListsPage(TFrameControl* content);

}  // namespace tamrel
