// Linked into every program of an AddressSanitizer build folder (tools/dev
// sanitize): libraries stay loaded until the process ends.
//
// LeakSanitizer checks at exit. A library unloaded before then (libEGL and
// its Mesa driver when SDL or EGL let go of them, libGL, the X extensions)
// takes its globals with it, so what they pointed at reads as leaked, and
// its code, so the allocation stacks show "<unknown module>" that no
// suppression can name. Defined in the executable, this dlclose comes before
// the C library's (and the sanitizer's own) in every lookup, keeping each
// library's globals and symbols for the leak check; handles stay valid, as
// the calls are never undone.
#include <dlfcn.h>

extern "C" int dlclose(void* /*handle*/) noexcept { return 0; }
