// SDL keeps state per thread (the thread's current GL window and context,
// its last error text) and frees it by itself only for the threads SDL
// started. Every platform entry that may run on one of the program's own
// threads calls this first.
#pragma once

namespace tamrel {

// Frees the calling thread's SDL state when the thread ends (the main
// thread's at exit). Cheap after the first call on a thread.
void ReleaseSDLThreadStateAtThreadEnd();

}  // namespace tamrel
