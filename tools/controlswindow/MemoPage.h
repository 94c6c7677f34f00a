// Page "memo" of the controls window: a focused, word-wrapped memo whose
// selection runs over a wrapped line's end and a paragraph break, and a
// read-only memo without wrapping beside it.
#pragma once

namespace tamrel {

class TFrameControl;

// False when a part could not be made.
bool BuildMemoPage(TFrameControl* content);

}  // namespace tamrel
