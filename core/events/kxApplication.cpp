#include "core/events/kxApplication.h"

namespace tamrel {

std::atomic<TApplication*> Application{nullptr};

namespace {
std::atomic<int64_t> gApplicationSerial{0};
}  // namespace

TApplication::TApplication() : TPostEventListEx(1024, 1), fSerial(gApplicationSerial.fetch_add(1) + 1) {
  Application.store(this);
}

TApplication::~TApplication() = default;

bool TApplication::Terminated() const { return fTerminated.load(); }

void TApplication::Terminate() { fTerminated.store(true); }

void TApplication::Cleanup() {
  TApplication* self = this;
  Application.compare_exchange_strong(self, nullptr);
  try {
    Dispatch(this, kMainLoopEndedEventId, nullptr);
  } catch (...) {
    // Clean-up goes on; the queue is released in any case.
  }
  TPostEventListEx::Cleanup();
}

}  // namespace tamrel
