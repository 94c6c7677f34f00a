// Start-up of the application's own units, after every library: the
// converter's translator, the message captions of the project model and
// the audio export's options dialog and progress panel.
#pragma once

namespace tamrel {

void InitializeApp();
// Restores the translator, releases the program data and its documents.
void FinalizeApp();

}  // namespace tamrel
