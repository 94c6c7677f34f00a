// GTK 3 beside SDL: the file dialogs and the clipboard's pictures use GTK,
// which is started once, on the main thread, the first time one of them
// needs it. GTK keeps its hands off the process locale, so numbers keep
// being written with a '.'.
#pragma once

namespace tamrel {

// True once GTK runs; false when it cannot start (no display). The start is
// attempted once per process: after a failure every call answers false.
bool EnsureGtkSession();
// True when GTK has been started; never starts it.
bool EnsureGtkSessionStarted() noexcept;

}  // namespace tamrel
