// The start-up and shut-down sequence of the formats library, run after the
// core's. Units whose tables are built on first use are built here at once.
#pragma once

namespace tamrel {

void InitializeFormats();
void FinalizeFormats();

}  // namespace tamrel
