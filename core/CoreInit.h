// The explicit start-up and shut-down sequence of the core library. Units
// that need initialisation expose Initialize<Unit>/Finalize<Unit> and are
// listed here in dependency order; nothing relies on static initialisers.
#pragma once

namespace tamrel {

// Runs the core units' initialisations in order. The calling thread becomes
// the main thread. Call once, first thing in main() (and in test mains).
void InitializeCore();

// Runs the finalisations in reverse order: waits for background threads and
// workers as the units specify, then prints the leak report when enabled.
void FinalizeCore();

}  // namespace tamrel
