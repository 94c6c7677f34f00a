#include "platform/app/SDLApplication.h"

#include <SDL2/SDL.h>
#include <sys/prctl.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <mutex>
#include <cstring>
#include <string>
#include <thread>

#include "core/text/macStringUtils.h"
#include "core/threads/kpThreads2.h"
#include "platform/windows/SDLFormManager.h"
#include "platform/windows/SDLVideo.h"

namespace tamrel {

TClipboardCheck ClipboardChangeCheck;
TClipboardCheck ClipboardUpdateNotify;
std::atomic<bool> QuitClosesMarked{false};
std::atomic<bool> QuitInProgress{false};

namespace {

// Makes the terminated test and the push of a wake token one step, so no
// wake token follows the exit token.
std::mutex gPostGuard;

TRef<TSDLApplication> gInstance;

int32_t gSystemPanels = 0;    // live TSystemPanelScope objects
bool gQuitHeld = false;       // a quit request came while a panel ran

// What the user does to a window, held back while a system panel runs.
bool IsUserInput(const SDL_Event& event) {
  switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
    case SDL_TEXTEDITING:
    case SDL_TEXTINPUT:
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
    case SDL_FINGERDOWN:
    case SDL_FINGERUP:
    case SDL_FINGERMOTION:
    case SDL_DROPBEGIN:
    case SDL_DROPFILE:
    case SDL_DROPTEXT:
    case SDL_DROPCOMPLETE:
      return true;
    case SDL_WINDOWEVENT:
      return event.window.event == SDL_WINDOWEVENT_CLOSE;
    default:
      return false;
  }
}
TApplicationFactory gPreviousFactory;

// A loop that cannot wait (SDL failed) or that lost a wake token looks
// again after this long.
constexpr Uint32 kRetryMs = 10;
// The longest wait for an event. X11 wakes a waiting loop for an event
// pushed by another thread through the display connection, and a thread
// reading that connection meanwhile (GL) can take the wake-up: the pushed
// event would then wait for the next window event, which an idle window may
// never get.
constexpr Uint32 kWaitLimitMs = 100;

// The kernel keeps 15 bytes of a process name; cut at a character boundary.
std::string ProcessNameBytes(const UString& text) {
  std::string bytes = TextToAnsi(text);
  constexpr std::size_t kLimit = 15;
  if (bytes.size() <= kLimit) return bytes;
  std::size_t cut = kLimit;
  while (cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80) --cut;
  bytes.resize(cut);
  return bytes;
}

void PrintHandlerFailure(const char* message) {
  if (message)
    std::printf("exception with message \"%s\"\n", message);
  else
    std::printf("unknown exception!!!\n");
  std::fflush(stdout);
}

}  // namespace

bool VideoDriverPollsForEvents(const char* driverName) {
  if (!driverName) return true;
  for (const char* polling : {"offscreen", "dummy"})
    if (std::strcmp(driverName, polling) == 0) return true;
  return false;
}

TSDLApplication::TSDLApplication() = default;

bool TSDLApplication::PushToken(int32_t code, int32_t sequence) {
  SDL_Event event{};
  event.type = fTokenType;
  event.user.code = code;
  event.user.data1 = reinterpret_cast<void*>(static_cast<intptr_t>(sequence));
  const bool pushed = SDL_PushEvent(&event) == 1;
  // After the push: a loop woken by the gate finds the token queued.
  fWakes.Open();
  return pushed;
}

void TSDLApplication::Initialize() {
  if (fInstalled.load()) return;
  EnsureSDLVideo();
  const Uint32 type = SDL_RegisterEvents(1);
  if (type == static_cast<Uint32>(-1)) throw ESDLError("SDL has no user event type left");
  fTokenType = type;
  fOwnWait = VideoDriverPollsForEvents(SDL_GetCurrentVideoDriver());
  {
    std::lock_guard guard(gPostGuard);
    fInstalled.store(true);
  }
  // The marker goes behind whatever SDL already queued; Initialize returns
  // once the loop has seen it.
  if (!PushToken(kStartMarkerCode, 0)) fInited.store(true);
  // A loop already left (terminated before it started) pumps nothing.
  while (!fInited.load() && !fExitLoop.load()) {
    PumpEvents(false);
    std::this_thread::yield();
  }
  fClipboardTimer.SetHandler(TTimerProc::Bind<&TSDLApplication::ClipboardTick>(this));
  fClipboardTimer.SetInterval(kClipboardCheckMs);
  fClipboardTimer.SetEnabled(true);
}

void TSDLApplication::ClipboardTick(TTimerEvent*) {
  if (ClipboardChangeCheck) ClipboardChangeCheck();
}

bool TSDLApplication::WakeDispatcher(int32_t sequence) {
  std::lock_guard guard(gPostGuard);
  if (!fInstalled.load() || fTerminated.load()) return false;
  // A full SDL queue must not lose the item: it stays queued and the next
  // token, or the loop's next look, handles it.
  if (!PushToken(kWakeTokenCode, sequence)) fWakeLost.store(true);
  return true;
}

void TSDLApplication::Terminate() {
  TApplication::Terminate();
  RequestLoopEnd();
}

void TSDLApplication::RequestLoopEnd() {
  std::lock_guard guard(gPostGuard);
  if (fTerminated.exchange(true)) return;
  if (!fInstalled.load() || !PushToken(kExitLoopTokenCode, 0)) fExitLoop.store(true);
}

void TSDLApplication::HandleToken(int32_t code, int32_t sequence) {
  switch (code) {
    case kExitLoopTokenCode:
      fExitLoop.store(true);
      return;
    case kStartMarkerCode:
      fInited.store(true);
      break;
    default:
      break;
  }
  if (fWakeLost.exchange(false))
    ProcessAllEvents();
  else
    ProcessEvent(sequence);
}

void TSDLApplication::HandleEvent(const SDL_Event& event) {
  if (fTokenType != 0 && event.type == fTokenType) {
    HandleToken(event.user.code, static_cast<int32_t>(reinterpret_cast<intptr_t>(event.user.data1)));
    return;
  }
  if (event.type == SDL_QUIT) {
    // Closing windows under a running panel would pull its owner away.
    if (SystemPanelRunning())
      gQuitHeld = true;
    else
      QuitRequested();
    return;
  }
  if (event.type == SDL_CLIPBOARDUPDATE) {
    if (ClipboardUpdateNotify) ClipboardUpdateNotify();
    return;
  }
  // A dropped name belongs to the receiver of the event, whether a window
  // took it or not, and also when its handler fails.
  struct TDroppedName {
    const SDL_Event& Event;
    ~TDroppedName() {
      if (Event.type == SDL_DROPFILE || Event.type == SDL_DROPTEXT) SDL_free(Event.drop.file);
    }
  } droppedName{event};
  if (SystemPanelRunning() && IsUserInput(event)) return;
  RouteWindowEvent(event);
}

void TSDLApplication::PumpEvents(bool wait) {
  SDL_Event event;
  while (!fExitLoop.load()) {
    int got;
    const Uint32 limit = fWakeLost.load() ? kRetryMs : kWaitLimitMs;
    const Uint64 started = SDL_GetTicks64();
    // Noted before the look: a token pushed after it cuts the sleep short.
    const uint64_t seen = fWakes.Count();
    // SDL's poll answers none at the marker its pump queued last, also when
    // events were pushed behind it meanwhile (a token a handler just posted,
    // a post from a thread while the handler ran): the loop sleeps only
    // when none is queued.
    if (!wait || fOwnWait)
      got = SDL_PollEvent(&event);
    else
      got = SDL_WaitEventTimeout(&event, static_cast<int>(limit));
    if (!got) {
      if (!wait) return;
      if (fWakeLost.exchange(false))
        ProcessAllEvents();
      else if (fOwnWait) {
        if (!SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) && !fWakes.WaitPast(seen, std::chrono::milliseconds(limit)))
          ++fUnwokenSleeps;
      } else if (SDL_GetTicks64() - started < limit)
        SDL_Delay(kRetryMs);  // SDL could not wait; never spin
      continue;
    }
    HandleEvent(event);
  }
}

void TSDLApplication::Run() {
  std::exception_ptr failure;
  try {
    while (!fExitLoop.load()) {
      try {
        PumpEvents(true);
      } catch (const std::exception& error) {
        PrintHandlerFailure(error.what());
      } catch (...) {
        PrintHandlerFailure(nullptr);
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }
  AnnounceMainLoopEnded();
  WaitForWorkers();
  if (failure) std::rethrow_exception(failure);
}

TSystemPanelScope::TSystemPanelScope() noexcept { ++gSystemPanels; }

TSystemPanelScope::~TSystemPanelScope() {
  if (--gSystemPanels > 0 || !gQuitHeld) return;
  gQuitHeld = false;
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
}

bool SystemPanelRunning() noexcept { return gSystemPanels > 0; }

void TSDLApplication::ProcessMessages() {
  if (!fInstalled.load()) return;
  if (fExitLoop.load()) {
    ProcessAllEvents();
    return;
  }
  PumpEvents(false);
}

void TSDLApplication::QuitRequested() {
  // Windows made by a handler meanwhile are not asked; every wrapper stays
  // in the list, so the indexes stay valid.
  const auto& wrappers = ViewWrapperList();
  struct TQuitScope {
    TQuitScope() { QuitInProgress = true; }
    ~TQuitScope() { QuitInProgress = false; }
  } quitScope;
  try {
    for (std::size_t index = wrappers.size(); index-- > 0;) {
      if (index >= wrappers.size()) continue;
      TRef<TViewWrapper> wrapper = wrappers[index];
      if (!wrapper->DoClose) continue;
      if (QuitClosesMarked.load()) wrapper->ClosingForQuit = 1;
      wrapper->DoClose();
    }
  } catch (...) {
    // A signal ends the program even when a close handler fails.
    Terminate();
    throw;
  }
  Terminate();
}

UString TSDLApplication::GetTitle() {
  char name[17] = {};
  if (prctl(PR_GET_NAME, name, 0, 0, 0) != 0) return {};
  return AnsiToText(name);
}

void TSDLApplication::SetTitle(const UString& text) {
  const std::string name = ProcessNameBytes(text);
  prctl(PR_SET_NAME, name.c_str(), 0, 0, 0);
}

void TSDLApplication::Cleanup() {
  fClipboardTimer.Stop();
  {
    std::lock_guard guard(gPostGuard);
    fInstalled.store(false);
  }
  // Tokens still queued belong to this application only.
  if (fTokenType != 0 && SDLVideoStarted() && IsMainThread()) SDL_FlushEvent(fTokenType);
  TApplication::Cleanup();
}

// ---- the factory and the workspace commands ----

void CreateSDLApplication() {
  if (gInstance) return;
  if (TApplication* current = Application.exchange(nullptr)) TRefObject::Free(current);
  gInstance = MakeRef<TSDLApplication>();
  gInstance->Initialize();
}

TSDLApplication* SDLApplication() { return gInstance.Get(); }

void HideApplication() {
  for (const TRef<TViewWrapper>& wrapper : ViewWrapperList())
    if (wrapper->Window()) SDL_MinimizeWindow(wrapper->Window());
}

void HideOtherApplications() {}
void UnhideAllApplications() {}

const UString& LastOpenedFile() {
  static const UString kNone;
  return kNone;
}

void InitializeSDLApplication() {
  gPreviousFactory = InstallHook(ApplicationFactory, TApplicationFactory::Of<&CreateSDLApplication>());
}

void FinalizeSDLApplication() {
  gInstance.Reset();
  ApplicationFactory = gPreviousFactory;
  gPreviousFactory = {};
}

}  // namespace tamrel
