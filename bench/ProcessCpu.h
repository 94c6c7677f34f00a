// The CPU time this process has spent so far, all its threads (the GL
// rasteriser's and the decoder's included), in ms.
#pragma once

#include <sys/resource.h>

namespace tamrel {

inline double ProcessCpuMs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

}  // namespace tamrel
