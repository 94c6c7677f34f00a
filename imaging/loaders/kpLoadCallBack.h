// The process-wide preload callback: long loads (tiled texture preloading,
// the show engine's loading, file accessors) call PreloadCallBack between
// steps, which yields the processor as the current mode asks and answers
// false once loading should stop.
#pragma once

#include <atomic>
#include <cstdint>

namespace tamrel {

class TObject;

enum TPreloadMode : int32_t { pm_Realtime = 0, pm_Normal = 1, pm_High = 2, pm_Abort = 3 };

// False asks the caller to stop; the sender is not looked at.
using TPreloadCallBack = bool (*)(const void* sender);

// The callbacks of the four modes.
struct TDefCallBack {
  // Answers true.
  static bool Continue(const void* sender);
  // More than 5 ms since the last pause: yield the thread; true.
  static bool YieldEvery5ms(const void* sender);
  // More than 5 ms since the last pause: sleep 1 ms; true.
  static bool SleepEvery5ms(const void* sender);
  // Answers false.
  static bool Abort(const void* sender);
};

// Read by any thread without locking; changed by SetPreloadMode on the main
// thread.
extern std::atomic<TPreloadCallBack> PreloadCallBackProc;
extern std::atomic<TPreloadMode> PreloadMode;

bool PreloadCallBack(const void* sender = nullptr);
// Nothing for the current mode or a value outside the enumeration; else the
// pause timer restarts and the mode's callback takes over.
void SetPreloadMode(TPreloadMode mode);

// The millisecond clock of the pause timer, replaceable by tests.
using TPreloadTicksFunc = uint32_t (*)();
extern TPreloadTicksFunc PreloadTicks;
// The time of the last pause (32-bit milliseconds).
uint32_t LastPreloadPause();

// Realtime mode.
void InitializeKpLoadCallBack();

}  // namespace tamrel
