// The application object: the main thread's posted-event queue, through
// which workers, the postman and the thread timers reach the main thread.
// The UI core extends it and the platform application implements its
// wake-up of the main thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/events/kxEventList.h"

namespace tamrel {

// Dispatched on the application when its main loop has ended: the thread
// timers created on it stop.
inline constexpr uint32_t kMainLoopEndedEventId = 0;

class TApplication : public TPostEventListEx {
public:
  // A queue of 1024 buckets whose identifiers start at 1, stored in
  // Application.
  TApplication();

  // True once the application has begun to terminate; from then on the
  // postman refuses messages.
  virtual bool Terminated() const;
  virtual void Terminate();
  // Tells application objects apart over the process's life (never 0), also
  // when one is allocated where an earlier one was.
  int64_t Serial() const noexcept { return fSerial; }

  // Clears Application and dispatches kMainLoopEndedEventId once more, so
  // nothing keeps posting into a released queue.
  void Cleanup() override;

protected:
  ~TApplication() override;

private:
  std::atomic<bool> fTerminated{false};
  int64_t fSerial;
};

// The one application object; nil before it is created and after its
// clean-up. Read from any thread.
extern std::atomic<TApplication*> Application;

}  // namespace tamrel
