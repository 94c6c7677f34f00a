// Giving freed memory back to the system. The allocator keeps what its
// threads' arenas once held: a process that runs one short-lived set of
// worker threads after another (an encode per item of a long queue) would
// otherwise keep the peak of every arena for good.
#pragma once

namespace tamrel {

// Returns the free pages of every arena to the system; a no-op where the
// allocator cannot.
void ReturnFreedMemory();

// Threads allocate from at most this many arenas. Left alone, glibc makes
// up to eight per core as threads meet in the allocator, and every arena
// keeps the pages its live blocks pin, trimmed or not: a process that runs
// one set of worker threads after another keeps adding arenas. Only takes
// effect before a second arena is made (before the process's threads
// allocate); a no-op where the allocator has no arenas.
inline constexpr int kProgramArenas = 4;
void LimitAllocatorArenas(int count);

}  // namespace tamrel
