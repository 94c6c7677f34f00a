// A limit on the size of files this process writes, for one scope: a write
// beyond it fails with EFBIG as a write onto a full disk fails (the signal
// that would end the process is ignored meanwhile).
#pragma once

#include <signal.h>
#include <sys/resource.h>

namespace tamrel {

class TFileSizeLimit {
public:
  explicit TFileSizeLimit(rlim_t bytes) {
    fPreviousHandler = ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &fPrevious);
    const struct rlimit limit = {bytes, fPrevious.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  TFileSizeLimit(const TFileSizeLimit&) = delete;
  TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;
  ~TFileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &fPrevious);
    ::signal(SIGXFSZ, fPreviousHandler);
  }

private:
  struct rlimit fPrevious {};
  sighandler_t fPreviousHandler;
};

}  // namespace tamrel
