// The application object on SDL: the program's one event loop. The main
// thread sleeps in SDL_WaitEvent; any thread that posts into the
// application's queue wakes it with an SDL user event carrying the item's
// sequence number (SDL's queue is first in, first out, so wake-ups keep the
// order of the posts). Under a video driver that cannot sleep (offscreen,
// dummy: SDL would poll every millisecond) the loop sleeps on its own wake
// gate instead, which every pushed token opens. The loop hands window events to RouteWindowEvent
// and turns SDL_QUIT (SIGINT, SIGTERM) into a quit request.
//
// Posted items are dispatched by their number, so an item is handled once
// whether its wake-up or an explicit pass (ProcessAllEvents) reaches it
// first.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/base/Hooks.h"
#include "core/events/kxApplication.h"
#include "core/events/kxTimer2.h"
#include "platform/app/WakeGate.h"

union SDL_Event;

namespace tamrel {

// Codes of the application's SDL user events.
inline constexpr int32_t kWakeTokenCode = 1;      // data1: the item's sequence number
inline constexpr int32_t kExitLoopTokenCode = 668;  // ends the loop
inline constexpr int32_t kStartMarkerCode = 669;  // the first event of Initialize

// How often the application asks the clipboard whether it changed.
inline constexpr int32_t kClipboardCheckMs = 1000;

// The clipboard's change check, installed by the clipboard unit; unset,
// the application's timer calls nothing.
using TClipboardCheck = TMethod<void()>;
extern TClipboardCheck ClipboardChangeCheck;
// Called at SDL_CLIPBOARDUPDATE (the clipboard's content may have changed);
// installed by the clipboard unit.
extern TClipboardCheck ClipboardUpdateNotify;

// Whether SDL's wait under the named video driver would poll (the driver
// has no wait of its own), so that the loop sleeps on its wake gate.
bool VideoDriverPollsForEvents(const char* driverName);

// When set, a quit request marks every window it closes as closing for
// quit (TViewWrapper::ClosingForQuit), so modal runs pass the close on to
// their callers. Nothing in the program sets it.
extern std::atomic<bool> QuitClosesMarked;
// True while a quit request closes the windows: close handlers that would
// ask the user let the window go instead, since nobody may be there to
// answer (a signal, the end of the session).
extern std::atomic<bool> QuitInProgress;

// While one lives, a system panel (a file chooser) runs modal over every
// window of the program: the user's input to them is dropped and a quit
// request waits until the last scope ends. Painting, posted calls and
// timers go on. Main thread only.
class TSystemPanelScope {
public:
  TSystemPanelScope() noexcept;
  ~TSystemPanelScope();
  TSystemPanelScope(const TSystemPanelScope&) = delete;
  TSystemPanelScope& operator=(const TSystemPanelScope&) = delete;
};
bool SystemPanelRunning() noexcept;

class TSDLApplication : public TApplication {
public:
  TSDLApplication();

  // Starts SDL's video and events, then pumps until the start marker came
  // back, and starts the clipboard check. A second call does nothing.
  void Initialize() override;
  // The loop: until the exit token arrives. An exception that escapes a
  // window's handler prints one line and the loop goes on; afterwards the
  // loop's end is announced and the exit drain runs, also when the loop
  // itself failed (that exception then passes on).
  void Run() override;
  // Main thread, any time: the pending events without waiting; once the loop
  // has been left, the queued posted items instead.
  void ProcessMessages() override;
  // The first call fires OnTerminate; then RequestLoopEnd.
  void Terminate() override;
  // Ends the loop once: from now on wake-ups are refused (posts dropped) and
  // one exit token is pushed. Later calls do nothing.
  void RequestLoopEnd();
  // The system's quit request (SDL_QUIT): each window's close handler, from
  // the last window made to the first, then Terminate.
  void QuitRequested();
  bool Terminated() const override { return fTerminated.load(); }
  void WaitForWorkers() override { DrainWorkers(); }
  // The process name (the kernel keeps at most 15 bytes of it).
  UString GetTitle() override;
  void SetTitle(const UString& text) override;

  bool Initialized() const noexcept { return fInited.load(); }
  // The loop has been left: the exit token was handled.
  bool LoopLeft() const noexcept { return fExitLoop.load(); }
  bool HasWorkers() { return WorkerCount() > 0; }
  // SDL's event type of the wake, exit and start tokens; 0 before Initialize.
  uint32_t TokenEventType() const noexcept { return fTokenType; }
  // The loop sleeps on its wake gate rather than in SDL (set by Initialize).
  bool SleepsOnWakeGate() const noexcept { return fOwnWait; }
  // How often a pushed token opened the loop's wake gate.
  uint64_t WakeGateOpenings() const { return fWakes.Count(); }
  // How often the loop's sleep on its gate ended unopened: at its limit, or
  // by a signal (SDL notes a quit request then, which the next look finds).
  uint64_t UnwokenSleeps() const noexcept { return fUnwokenSleeps.load(); }

  void Cleanup() override;

protected:
  // True when a wake token was pushed; false while terminating or before
  // Initialize.
  bool WakeDispatcher(int32_t sequence) override;

private:
  // Handles events until none is pending (wait false) or until the loop is
  // left (wait true).
  void PumpEvents(bool wait);
  void HandleEvent(const SDL_Event& event);
  void HandleToken(int32_t code, int32_t sequence);
  bool PushToken(int32_t code, int32_t sequence);
  void ClipboardTick(TTimerEvent* event);

  std::atomic<bool> fInstalled{false};  // Initialize has run; under the post guard
  std::atomic<bool> fInited{false};     // the start marker came back
  std::atomic<bool> fTerminated{false};  // under the post guard
  std::atomic<bool> fExitLoop{false};
  // A wake token could not be pushed (SDL's queue was full): the next token
  // makes a full pass, and the loop looks again soon instead of sleeping.
  std::atomic<bool> fWakeLost{false};
  uint32_t fTokenType = 0;
  bool fOwnWait = false;
  // Opened after every pushed token: the loop's sleep when fOwnWait.
  TWakeGate fWakes;
  std::atomic<uint64_t> fUnwokenSleeps{0};
  TTimerHelper fClipboardTimer;
};

// The application factory: unless this unit's application exists, frees
// the current application, makes a TSDLApplication and initialises it.
void CreateSDLApplication();
// The unit's application; nil before CreateSDLApplication.
TSDLApplication* SDLApplication();

// The workspace commands: minimise every window of the program; hiding and
// showing other programs is not offered on Linux and does nothing.
void HideApplication();
void HideOtherApplications();
void UnhideAllApplications();

// The file the system asked the program to open; always empty on Linux,
// which sends no such request.
const UString& LastOpenedFile();

// Installs the application factory; the finalisation frees the unit's
// application and puts the previous factory back.
void InitializeSDLApplication();
void FinalizeSDLApplication();

}  // namespace tamrel
