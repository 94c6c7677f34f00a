// Permission tests that must also bind when the suite runs as root: for the
// life of the object this thread, and every thread it starts meanwhile, lose
// the capabilities that let root read, search and write any folder, so the
// file system answers as it would an ordinary user. Threads started before
// keep theirs; the destructor puts this thread's back.
#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>

namespace tamrel {

class TUserFilePermissions {
public:
  TUserFilePermissions() {
    fActive = syscall(SYS_capget, &fHeader, fSaved) == 0;
    if (!fActive) return;
    __user_cap_data_struct lowered[2];
    std::memcpy(lowered, fSaved, sizeof lowered);
    lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    fActive = syscall(SYS_capset, &fHeader, lowered) == 0;
  }
  ~TUserFilePermissions() {
    if (fActive) syscall(SYS_capset, &fHeader, fSaved);
  }
  TUserFilePermissions(const TUserFilePermissions&) = delete;
  TUserFilePermissions& operator=(const TUserFilePermissions&) = delete;

  // False when the capabilities could not be read or lowered.
  bool Active() const noexcept { return fActive; }

private:
  __user_cap_header_struct fHeader{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct fSaved[2]{};
  bool fActive = false;
};

}  // namespace tamrel
