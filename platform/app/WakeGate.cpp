#include "platform/app/WakeGate.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace tamrel {

TWakeGate::TWakeGate() : fEvent(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  if (fEvent < 0) throw std::system_error(errno, std::generic_category(), "wake gate");
}

TWakeGate::~TWakeGate() { ::close(fEvent); }

uint64_t TWakeGate::Count() const { return fCount.load(); }

void TWakeGate::Open() {
  // The count first: a waiter that finds the descriptor readable finds the
  // count moved. A full counter (never reached) is readable already.
  fCount.fetch_add(1);
  const uint64_t one = 1;
  while (::write(fEvent, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

bool TWakeGate::WaitPast(uint64_t seen, std::chrono::milliseconds limit) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + limit;
  while (fCount.load() == seen) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd wake{fEvent, POLLIN, 0};
    const int ready = ::poll(&wake, 1, static_cast<int>(std::min<int64_t>(left.count(), 60'000)));
    // A signal (or a failure) ends the sleep; the caller looks again.
    if (ready < 0) return fCount.load() != seen;
    // Openings before this wait leave the descriptor readable: emptied, the
    // count tells whether one was for this wait.
    uint64_t openings = 0;
    if (ready > 0 && ::read(fEvent, &openings, sizeof openings) < 0 && errno != EAGAIN) return fCount.load() != seen;
  }
  return true;
}

}  // namespace tamrel
