// Start-up and shut-down of the slide-object library: InitializeSlides runs after
// the libraries below it, FinalizeSlides before theirs.
#pragma once

namespace tamrel {

void InitializeSlides();
void FinalizeSlides();

}  // namespace tamrel
