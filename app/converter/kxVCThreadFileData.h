// The media-information worker of the converter window: reads the video
// parameters of one file at a time on its own thread and posts them to the
// main thread, where the window shows resolution and duration of the
// focused file. Only the newest request waits; posts leave the worker at
// least 100 ms apart so that quick focus changes never flood the window.
#pragma once

#include <cstdint>

#include "core/base/SysObj.h"
#include "core/events/kxAppPostman.h"
#include "core/threads/kxMonitors.h"
#include "media/video/kxVideoSource.h"

namespace tamrel {

// One request and its answer.
class TVCFileData : public TRefObject {
public:
  explicit TVCFileData(const UString& fileName) : FileName(fileName) {}
  bool IsValid() const noexcept { return Valid != 0; }

  UString FileName;
  uint8_t Valid = 1;  // 0 when the file could not be read
  TVideoParams Params{};
};

class TThreadVCFileInfo : public TActiveMonitor {
public:
  // The pacing clock and the reader; tests replace them.
  struct TClock {
    uint32_t (*Ticks)() noexcept;
    void (*Sleep)(uint32_t ms);
  };
  using TReadProc = void (*)(TVideoParams& params, const UString& fileName);
  static TClock RealClock();

  static constexpr uint32_t kPostSpacingMs = 100;

  // Starts the worker; the handler gets each TVCFileData with the code on
  // the main thread (the box releases it after the handler returns).
  TThreadVCFileInfo(int32_t messageCode, TPostHandler handler, TClock clock = RealClock(),
                    TReadProc read = &GetVideoParams);
  void Cleanup() override;

  // Replaces a request the worker has not taken yet and wakes it.
  void Request(const UString& fileName);
  // Stops the worker and closes the box, so nothing more is delivered.
  void Terminate() override;

  int32_t MessageCode() const noexcept { return fMessageCode; }

private:
  void ThreadProc();
  // Reads without holding the lock; any failure answers valid 0.
  void Read(TVCFileData* request);
  void PostAndThrottle(TRef<TVCFileData> request);

  TRef<TAppPostBox> fBox;
  int32_t fMessageCode;
  TClock fClock;
  TReadProc fRead;
  TRef<TVCFileData> fPending;  // guarded by the monitor
  uint32_t fLastPostTick = 0;
  bool fPosted = false;
};

}  // namespace tamrel
