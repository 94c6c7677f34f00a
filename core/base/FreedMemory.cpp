#include "core/base/FreedMemory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tamrel {

void ReturnFreedMemory() {
#if defined(__GLIBC__)
  ::malloc_trim(0);
#endif
}

void LimitAllocatorArenas(int count) {
#if defined(__GLIBC__)
  ::mallopt(M_ARENA_MAX, count);
#else
  (void)count;
#endif
}

}  // namespace tamrel
