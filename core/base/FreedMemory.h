// Giving freed memory back to the system. The allocator keeps what its
// threads' arenas once held: a process that runs one short-lived set of
// worker threads after another (an encode per item of a long queue) would
// otherwise keep the peak of every arena for good.
#pragma once

namespace tamrel {

// Returns the free pages of every arena to the system; a no-op where the
// allocator cannot.
void ReturnFreedMemory();

}  // namespace tamrel
