// Start-up and shut-down of the text library: InitializeText runs after
// InitializeImaging (the fonts render into its bitmaps) and FinalizeText
// before FinalizeImaging.
#pragma once

namespace tamrel {

void InitializeText();
void FinalizeText();

}  // namespace tamrel
