/*
 * Plays a show: it opens a source into a slide loader, a music player and an overlay, and draws
 * passes from them. Open and seek requests are merged in fPendingRequest and are handled at once,
 * or on the next pass when one is already being handled. Each pass, Paint or Idle, runs MainLoop
 * under fLock. MainLoop decides whether playing is active and then calls DrawPass. DrawPass moves
 * the loader's time, stops or loops at barriers, runs run-app actions, draws the cached slides and
 * posts position events. Loader workers deliver prepared slides and cache snapshots through
 * OnSlidePrepared and OnSlidesReady, and retired loaders and players are handed to the kill
 * thread.
 */
#include "engine/show/kxZylEngine2.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <span>
#include <utility>

#include "core/base/kpTime.h"
#include "core/log/kpLog.h"
#include "core/log/kxLog.h"
#include "core/events/kxApplication.h"
#include "core/events/kxThreadEventList.h"
#include "core/screen/kxScreen.h"
#include "core/text/kxUTF8.h"
#include "core/threads/kpThreads2.h"
#include "engine/draw/kx3DDrawer.h"
#include "engine/draw/kxRootItem.h"
#include "engine/overlay/ZylThirdSlide3.h"
#include "engine/producer/kxSlideProducer.h"
#include "engine/show/kxFrameInterpolation.h"
#include "engine/show/kxZylEngineUtils2.h"
#include "engine/show/kxZylThreads.h"
#include "formats/objtext/kxIni.h"
#include "imaging/images/kxImage.h"
#include "media/audio/kxMusicPlayer.h"
#include "project/files/kxZylFileAccessor2.h"
#include "project/layout/kxZylProjectLayout.h"
#include "project/source/kxZylSource.h"
#include "slides/objects/ZylPointerRouting.h"
#include "slides/objects/kxZylObjects4.h"

namespace tamrel {

namespace {

// Both logs of the engine's units discard every line; they exist so the
// lines can be routed somewhere when a run needs them.
TRef<TLog> gEngineLog;
TRef<TLog> gPanelLog;

// These helpers write nothing before InitializeZylEngine or after FinalizeZylEngine, when the
// engine log is nil.
void LogLine(const UString& text) {
  if (gEngineLog) gEngineLog->Write(text);
}
void LogFloat(const UString& text, double value) {
  if (gEngineLog) gEngineLog->WriteFloat(text, value);
}
void LogFlag(const UString& text, bool value) {
  if (gEngineLog) gEngineLog->WriteFlag(text, value);
}

// This is compared with the source's RepeatMode. A repeating show has no end and no last-slide
// limit.
constexpr auto kRepeatShow = static_cast<uint8_t>(TRepeatMode::Repeat);

// The whole ms of a show time, for events.
int32_t TruncMs(double t) { return static_cast<int32_t>(std::trunc(t)); }

// Prepares a container's slide on the drawer and brings it to the local time
// of show time t.
void BringSlideToTime(TDrawContainer* container, T3DDrawer* drawer, double t) {
  TZylSlide* slide = container->Slide();
  if (!slide || !drawer) return;
  slide->PrepareTextures(drawer);
  const double local = t - container->Timing.Start;
  const double span = container->Timing.EndTime() - container->Timing.Start;
  // The first time is clamped to the slide's span and the second is passed raw. For example, with
  // Start 2000 and EndTime 7000, a t of 1500 gives 0 and −500, and a t of 8000 gives 5000 and
  // 6000. A negative span clamps to 0.
  slide->PrepareAtTime(drawer, std::clamp(local, 0.0, std::max(span, 0.0)), local);
}

}  // namespace

// This is nil outside the span between InitializeZylEngine and FinalizeZylEngine.
TLog* EngineLog() { return gEngineLog.Get(); }

void InitializeZylEngine() {
  gEngineLog = MakeRef<TDumpLog>();
  gPanelLog = MakeRef<TLog>();
  gPanelLog->Sink = {};
}

void FinalizeZylEngine() {
  gPanelLog.Reset();
  gEngineLog.Reset();
}

// --- Construction and clean-up ---

TZylEngine::TZylEngine(TRef<T3DScreen> screen, bool paused, bool overlayFlag)
    : fPaused(paused), fOverlayFlag(overlayFlag) {
  // Every helper the passes use is created here, and Cleanup releases all of them.
  fSlides = MakeRef<TSlidesCache>();
  fLock = MakeRef<TSafeCriticalSection>();
  fInterpolator = MakeRef<TFrameInterpolator>();
  fDrawController = MakeRef<TZylDrawController>(std::move(screen));
  fRoot = MakeRef<TRootItem>(1);
  fKillThread = MakeRef<TKillThread>(kKillWaitMs);
}

void TZylEngine::Cleanup() {
  // Loaders and player go to the kill thread first; the kill thread ends
  // only after their workers have, so the draw controller and the hooks they
  // call are released after it.
  try {
    Stop();
  } catch (...) {
    // The clean-up goes on: the kill thread below still frees what it holds.
  }
  if (fKillThread) {
    fKillThread->Terminate();
    fKillThread->WaitForThread();
  }
  fKillThread.Reset();
  // The cache lets its containers go while the root and draw controller that drew them still
  // exist.
  if (fSlides) fSlides->ReleaseAll();
  fPendingRequest.Reset();
  fRoot.Reset();
  fDrawController.Reset();
  fInterpolator.Reset();
  fLock.Reset();
  fSlides.Reset();
  TCustomZylEngine::Cleanup();
}

TZylEngine::~TZylEngine() = default;

void TZylEngine::Stop() {
  TCustomZylEngine::Stop();
  // true also retires the music player.
  ReleaseLoaders(true);
  // The source goes with its loader and player: a later pass or request
  // must not reach it.
  fSource = nullptr;
}

void TZylEngine::DoStep() { PauseMs(1); }

// --- Opening ---

void TZylEngine::OpenSource(TFileAccessor* accessor, TIniFile* document, bool ownsAccessor, bool ownsDocument,
                            int32_t positionMs) {
  // A nil document releases the current loaders and leaves the engine with no source.
  if (!document) {
    Open(nullptr, false, positionMs);
    return;
  }
  // The source is created owning its document, so a borrowed document gets an extra reference.
  if (!ownsDocument) TRefObject::AddReference(document);
  auto source = MakeRef<TZylSource>(accessor, document, true);
  source->Deterministic = Deterministic;
  source->OwnsAccessor = ownsAccessor && accessor;  // a nil accessor has no reference to drop
  // The start is clamped to the show's length. For example, a positionMs of 120000 in a show of
  // 90000 opens at 90000.
  const double position = std::min<double>(positionMs, source->Length);
  Open(std::move(source), false, static_cast<int32_t>(position));
}

void TZylEngine::RetireMusicPlayer() {
  if (!fMusicPlayer) return;
  fMusicPlayer->SetPlaying(false);
  // The running thread holds the player: told to end, it lets go after its
  // current step, and the player's own clean-up stops its loader there.
  fMusicPlayer->Terminate();
  // After the move fMusicPlayer is nil, so the calls above must come first.
  fKillThread->Add(std::move(fMusicPlayer));
}

void TZylEngine::ReleaseLoaders(bool releasePlayer) {
  if (fLoader) {
    // The slides built by this loader go before the loader is told to end. The overlay is reset in
    // every case.
    fSlides->ReleaseAll();
    fLoader->StopReporting();
    fLoader->Terminate();
    if (releasePlayer) RetireMusicPlayer();
    fKillThread->AddCounted(std::move(fLoader));
  } else if (releasePlayer) {
    RetireMusicPlayer();
  }
  fOverlay.Reset();
}

void TZylEngine::NewMusicPlayer() {
  // Callers have set fSource. The player starts its thread but does not play until
  // SetActive(true).
  TRefObject::AddReference(fSource);
  fMusicPlayer = MakeRef<TZylMusicPlayer>(fSource, true, MusicTick);
  fMusicPlayer->Start();
  fMusicPlayer->SetPlaying(false);
}

void TZylEngine::ResetPlayPosition(double position) {
  fBaseTime = position;
  SetLoaderTime(position);
  // kNoReport makes the next PostPosition report whatever the time is.
  fLastReportedMs = kNoReport;
  // A time of −1 keeps FindNextAction from resuming after the old action's slide.
  fNextAction.Time = -1.0;
  // Searching from half a millisecond earlier still finds an action due exactly at the position.
  // For example, at position 5001 a slide starting at 5000 has its action at 5001 > 5000.5, and
  // the action runs on the next active pass.
  FindNextAction(position - 0.5);
  FindNextBarrier(position);
  fStoppedAtBarrier = false;
  // The host learns of every arrival at the end: the last move reported
  // may have fallen within kPositionStepMs of it, and none follows.
  fEndPosted = false;
}

void TZylEngine::Open(TRef<TZylSource> source, bool reopen, int32_t positionMs) {
  const int64_t started = MillisecondTicks();
  // An UnsharpOverride of 2 lasts only until the next open.
  if (UnsharpOverride == 2) UnsharpOverride = 0;
  fEndPosted = false;
  if (gEngineLog) gEngineLog->WriteInt(reopen ? u"Reopen from pos " : u"Open from pos ", positionMs);

  // Only a paused engine releases its player here and gets a new one. A playing engine keeps the
  // old player, and SetActive(false) later replaces it because that player's source differs.
  const bool wasPaused = fPaused;
  TPoint size{0, 0};
  if (fPaused) SetActive(false);
  ReleaseLoaders(wasPaused);
  if (gEngineLog) gEngineLog->WriteElapsed(u"Open time: ", started);

  // This is set before the nil check, so opening nil clears the pointer.
  fSource = source.Get();
  if (!source) return;
  try {
    const TRect viewport = fDrawController->GetViewport();
    size = {viewport.Right - viewport.Left, viewport.Bottom - viewport.Top};
    if (!reopen) {
      const int32_t mode = ReadScreenMode(size);
      const int32_t values[] = {size.X, size.Y, mode};
      PostEvent(kShowOpenedEvent, values, 2);
      // A reopen keeps the drawer set up as it is and announces nothing.
      fDrawController->Init();
    }
    fLoader = MakeRef<TZylSlideLoader>(source.Get(), false, fDrawController.Get(), kLoaderDepth, positionMs,
                                       TZylSlideLoader::TSlidePreparedEvent::Bind<&TZylEngine::OnSlidePrepared>(this),
                                       TZylSlideLoader::TSlidesReadyEvent::Bind<&TZylEngine::OnSlidesReady>(this));
  } catch (...) {
    // The source goes with this call: the engine must not keep its pointer.
    fSource = nullptr;
    throw;
  }
  if (wasPaused) NewMusicPlayer();

  // Without a player the overlay starts at volume 0.
  const float volume = fMusicPlayer ? fMusicPlayer->GetVolume() : 0.0f;
  TNavEngineMethods methods;
  methods.IsPlaying = TMethod<bool()>::Bind<&TZylEngine::IsPlaying>(this);
  methods.SeekTo = TMethod<void(double)>::Bind<&TZylEngine::OverlaySeek>(this);
  methods.SetVolume = TMethod<void(float)>::Bind<&TZylEngine::OverlayVolume>(this);
  methods.TogglePause = TMethod<void()>::Bind<&TZylEngine::OverlayTogglePause>(this);
  fOverlay = CreateShowOverlay(fSource->Accessor, fSource->Document, size, methods, false,
                               std::nearbyint(fSource->Length), volume, fOverlayFlag, fRoot.Get(), nullptr);

  if (wasPaused) {
    // This also clears the barrier stop and the end report.
    ResetPlayPosition(positionMs);
  } else {
    // The old show's end would otherwise stay the clock's limit (a longer
    // show would stop early, a first show at 0).
    FindNextAction(positionMs - 0.5);
    FindNextBarrier(positionMs);
  }
}

int32_t TZylEngine::ReadScreenMode(TPoint& size) {
  TIniList* main = fSource ? fSource->MainSection : nullptr;
  // opt_scr_full defaults to 1, which means full screen: the size becomes the display's pixels and
  // the mode 0. Otherwise the ini's width and height apply, defaulting to the viewport's size, and
  // the mode is 1 when opt_withoutborder is 0 and 2 otherwise.
  if (IniGetInteger(IniFindItem(main, u"opt_scr_full"), 1) == 1) {
    const TRect display = ScreenInstance()->PixelRect();
    size = {display.Right - display.Left, display.Bottom - display.Top};
    return 0;
  }
  size = {IniGetInteger(IniFindItem(main, u"opt_scr_width"), size.X),
          IniGetInteger(IniFindItem(main, u"opt_scr_height"), size.Y)};
  return IniGetInteger(IniFindItem(main, u"opt_withoutborder"), 1) == 0 ? 1 : 2;
}

// --- Requests ---

void TZylEngine::OpenShow(TRef<TFileAccessor> accessor, TRef<TIniFile> document, int32_t positionMs) {
  auto params = MakeRef<TOpenParams>();
  params->RequestNumber = NextRequest();
  params->Accessor = std::move(accessor);
  params->Document = std::move(document);
  params->PositionMs = positionMs;
  RequestAsync(std::move(params));
}

void TZylEngine::SetPosition(int32_t positionMs) {
  // Negative positions are ignored outright.
  if (positionMs < 0) return;
  auto params = MakeRef<TOpenParams>();
  params->RequestNumber = NextRequest();
  params->PositionMs = positionMs;
  RequestAsync(std::move(params));
}

void TZylEngine::RequestAsync(TRef<TOpenParams> params) {
  // The pause state travels with the pending request. A request that replaces another inherits the
  // state set on the old one, not fPaused.
  const bool pauseState = fPendingRequest ? fPendingRequest->Paused : fPaused;
  if (params->Document) {
    // An open replaces anything pending, including a seek.
    fPendingRequest = std::move(params);
    LogLine(u"TZylEngine: OpenShow Async");
  } else {
    if (fPendingRequest) {
      // A pending open stays an open: only where it starts moves.
      fPendingRequest->RequestNumber = params->RequestNumber;
      fPendingRequest->PositionMs = params->PositionMs;
    } else {
      fPendingRequest = std::move(params);
    }
    LogLine(u"TZylEngine: SetPosition Async");
  }
  fPendingRequest->Paused = pauseState;
  LogFlag(u"TZylEngine: Current Pause Status: ", fPaused);
  LogFlag(u"TZylEngine: Async Pause Status: ", pauseState);
  // The request is handled at once, unless this call comes from inside the handling of another.
  ProcessAsyncOpen();
  NotifyChange();
}

void TZylEngine::ProcessAsyncOpen() {
  // A request made from inside the processing of another stays pending: an
  // open nested in an open would release the loader being built.
  if (fProcessingRequest) return;
  // The request is taken out first, so one made during the handling lands in fPendingRequest and
  // is handled by the next MainLoop.
  TRef<TOpenParams> request = std::move(fPendingRequest);
  if (!request) return;
  fProcessingRequest = true;
  struct TProcessingScope {
    bool& Flag;
    // The flag is cleared even when OpenSource throws.
    ~TProcessingScope() { Flag = false; }
  } scope{fProcessingRequest};
  LogLine(u"TZylEngine: Begin ProcessAsyncOpen");
  if (request->Document) {
    LogLine(u"TZylEngine: Process AsyncEvent Open");
    // The source takes over the request's references.
    OpenSource(request->Accessor.Detach(), request->Document.Detach(), true, true, request->PositionMs);
  } else {
    LogLine(u"TZylEngine: Process AsyncEvent SetPosition");
    // The player stops and the interpolator freezes before the position is reset.
    SetActive(false);
    ResetPlayPosition(request->PositionMs);
  }
  fCurrentRequest = request->RequestNumber;
  LogFlag(u"TZylEngine: Process AsyncEvent Curren Pause Status: ", fPaused);
  // Open has already decided from the old fPaused whether to replace the player, and the request's
  // state takes effect only now.
  fPaused = request->Paused;
  LogFlag(u"TZylEngine: Process AsyncEvent New Pause Status: ", fPaused);
}

void TZylEngine::SetPauseEvent(bool paused) {
  // While a request is pending, the pause is stored in it and applies when the request is handled.
  if (fPendingRequest) {
    fPendingRequest->Paused = paused;
    LogFlag(u"TZylEngine: SetPauseEvent Async: ", paused);
    return;
  }
  LogFlag(u"TZylEngine: Before Pause Status: ", fPaused);
  fPaused = paused;
  LogFlag(u"TZylEngine: SetPauseEvent Direct: ", paused);
}

void TZylEngine::NotifyChange() {
  // Only a paused engine tells its host of changes.
  if (fPaused && OnChange) OnChange(this);
}

// --- The pass ---

void TZylEngine::Paint(bool force) {
  // Invalidation happens outside the lock, and the pass under it then redraws.
  if (force) fDrawController->Invalidate();
  TCriticalSectionGuard guard(fLock.Get());
  try {
    MainLoop(false);
  } catch (...) {
    // A failing pass leaves the engine as it was; the next one tries again.
  }
}

void TZylEngine::Idle() {
  TCriticalSectionGuard guard(fLock.Get());
  try {
    MainLoop(true);
  } catch (...) {
    // As in Paint.
  }
}

bool TZylEngine::DialogHaltsShow() const {
  if (!fOverlay) return false;
  const auto& dialogs = fOverlay->Dialogs();
  return std::any_of(dialogs.begin(), dialogs.end(), [](const TRef<TZylDialog>& d) { return d->Visible && d->Paused; });
}

void TZylEngine::MainLoop(bool noDraw) {
  if (fMusicPlayer) {
    const float playerVolume = fMusicPlayer->GetVolume();
    // The player follows Volume. OverlayVolume sets both, so this does not undo it.
    if (playerVolume != Volume || std::isnan(playerVolume)) fMusicPlayer->SetVolume(Volume);
  }
  TThreadEventList* queue = Queue();
  // A closed queue ends the pass before anything else is touched.
  if (!queue || queue->IsClosed()) return;
  queue->ProcessQueue();
  if (fPendingRequest) ProcessAsyncOpen();

  uint32_t state = fDrawController->GetState();
  if (!fDrawnOnce) ++fPassesWithoutDraw;

  bool newActive = !fPaused && !fStoppedAtBarrier && !DialogHaltsShow() && SlidesReady() && IsMusicReady();
  // With PauseWhenInactive set, a screen that is not ready holds the show.
  if (!fSource || (fSource->PauseWhenInactive && !(state & TZylDrawController::kScreenReady))) newActive = false;
  // CheckShowEnd returns true only past the end, so a show that reaches its end exactly stays
  // active that pass.
  if (fActive && CheckShowEnd()) newActive = false;

  if (!newActive) {
    if (fActive) {
      LogLine(u"TZylEngine.MainLoop: SetActive(False) - Stop by not NewActive");
      // The frame where play stopped is drawn again.
      state |= TZylDrawController::kRedrawNeeded;
    }
    SetActive(false);
  }
  // A drawer that is ready after a lost render was set up anew: play stops and the frame event is
  // posted again on the next draw.
  constexpr uint32_t kReinited = TZylDrawController::kDrawerReady | TZylDrawController::kRenderLost;
  if ((state & kReinited) == kReinited) {
    fFrameEventPosted = false;
    newActive = false;
    if (fActive) LogLine(u"TZylEngine.MainLoop: SetActive(False) - Stop by Reinited");
    SetActive(false);
    if (gEngineLog) gEngineLog->WriteInt(u"DrawDevice Reinited (Slides:", fSlides->Count(), u")");
  }
  if (newActive && !fActive) {
    LogLine(u"TZylEngine.MainLoop: SetActive(True) - Start by NewActive");
    SetActive(true);
  }
  if (Terminated()) return;
  DrawPass(state, noDraw);
}

void TZylEngine::DrawPass(uint32_t state, bool noDraw) {
  double t = GetTime();
  if (fOverlay) fOverlay->Update(t);

  if (fActive && fBarrier.Active && t >= fBarrier.Time) {
    LogLine(u"TZylEngine.MainLoop: SetActive(False) - Stop by Barrier");
    SetActive(false);
    // With a LoopStep of 0 the show halts at the barrier until a new position or pause clears
    // fStoppedAtBarrier. Otherwise the time steps back by whole loops. For example, with a barrier
    // Time of 10000, a LoopStep of 4000 and a t of 10030, the time becomes 6030.
    if (fBarrier.LoopStep == 0) {
      fStoppedAtBarrier = true;
      SetLoaderTime(fBarrier.Time);
      FindNextBarrier(fBarrier.Time);
    } else {
      while (fBarrier.LoopStep > 0 && fBarrier.Time <= t) t -= fBarrier.LoopStep;
      SetLoaderTime(t);
    }
    fBaseTime = LoaderTime();
    // The player is moved to the loader's time and bounded by the barrier.
    if (fMusicPlayer) fMusicPlayer->SetTimeData(LoaderTime(), fBarrier.Time);
  } else if (fLoader) {
    SetLoaderTime(t);
  }

  // This clamps the loader at the show's end and reports the end once.
  CheckShowEnd();

  if (fActive && LoaderTime() >= fNextAction.Time) {
    // The text is copied because FindNextAction overwrites fNextAction. An empty text advances the
    // search but runs nothing.
    const UString text = fNextAction.Text;
    FindNextAction(fNextAction.Time);
    if (!text.empty()) DoAction({kActionRunApp, 0, text});
  }

  if (fSlides->Count() > 0) {
    const bool force = (state & (TZylDrawController::kRedrawNeeded | TZylDrawController::kRenderLost)) != 0;
    if (HasSlidesForTime()) {
      if (!noDraw) DrawSlides(force);
      fLastDrawnTime = LoaderTime();
    } else {
      // The next slides are not ready: the previous picture stays.
      fRoot->TimeOffset = fLastDrawnTime - LoaderTime();
      try {
        if (!noDraw) DrawSlides(force);
      } catch (...) {
        fRoot->TimeOffset = 0;
        throw;
      }
      fRoot->TimeOffset = 0;
    }
  }
  PostPosition();
}

void TZylEngine::PostPosition() {
  if (!fLoader) return;
  const double t = LoaderTime();
  // The report is posted only when the time moves more than kPositionStepMs from the last one.
  if (std::abs(t - fLastReportedMs) <= kPositionStepMs) return;
  fLastReportedMs = TruncMs(t);
  // The fourth value is 0 here and 1 in CheckShowEnd's end report.
  const int32_t values[] = {fCurrentRequest, fLastReportedMs, fSource ? TruncMs(fSource->Length) : 0, 0};
  PostEvent(kPositionEvent, values, 3);
}

TDrawState TZylEngine::FrameDrawState() {
  const TRect viewport = fDrawController->GetViewport();
  TDrawState drawState;
  drawState.Viewport = viewport;
  // Without a loader, only the viewport is set.
  if (!fLoader) return drawState;
  const TRect show = fLoader->ShowRect({viewport.Right - viewport.Left, viewport.Bottom - viewport.Top});
  drawState.ViewRect = {static_cast<float>(show.Left), static_cast<float>(show.Top), static_cast<float>(show.Right),
                        static_cast<float>(show.Bottom)};
  return drawState;
}

bool TZylEngine::DrawSlides(bool force) {
  const TDrawState drawState = FrameDrawState();
  fRoot->FrameState = drawState;

  const bool selected =
      fRoot->SelectSlides(std::span<TDrawContainer* const>(fSlides->Items(), fSlides->Count()), fOverlay.Get());
  // When no slide is selected, nothing is drawn and the result is false.
  if (!selected) return false;
  // An unchanged picture is not redrawn unless forced, but this counts as success.
  if (!fRoot->IsChanged() && !force) return true;
  // The hover follows what moved under a still mouse.
  ProcessMouse(fMouse);
  try {
    fRoot->HiderColor = BackColorOverride ? BackColor : fSource->HiderColour;
    // The engine's own amount applies only while UnsharpOverride is 2.
    fRoot->UnsharpAmount = UnsharpOverride == 2 ? UnsharpAmount : fSource->UnsharpAmount;
    if (fDrawController->DrawItem(fRoot.Get(), drawState)) fDrawnOnce = true;
    // The frame event is posted once, until MainLoop sees the drawer set up anew.
    if (!fFrameEventPosted) {
      PostEvent(kFrameEvent, {}, -1);
      fFrameEventPosted = true;
    }
  } catch (...) {
    // A failing draw reports false instead of throwing.
    return false;
  }
  return selected;
}

// --- Play state ---

double TZylEngine::LoaderTime() const noexcept { return fLoader ? fLoader->Time() : 0; }

void TZylEngine::SetLoaderTime(double t) {
  if (fLoader) fLoader->SetTime(t);
}

double TZylEngine::GetTime() {
  // While active, the time is the player's reading minus fBaseTime, passed through the
  // interpolator.
  if (!fActive || !fMusicPlayer) return fBaseTime;
  return fInterpolator->Update(fMusicPlayer->GetTime() - fBaseTime);
}

void TZylEngine::PrepareSlide(TDrawContainer* container, double t) {
  BringSlideToTime(container, fDrawController->Drawer(), t);
}

void TZylEngine::SetActive(bool active) {
  if (active == fActive) return;
  if (!active) {
    // Freezing takes effect at once, so readings pass through unsmoothed until the thaw.
    fInterpolator->Freeze(true);
    fActive = false;
    if (fMusicPlayer) fMusicPlayer->SetPlaying(false);
    // The loader's time becomes the resting time that GetTime returns.
    fBaseTime = LoaderTime();
    if (fSource && (!fMusicPlayer || fMusicPlayer->Source() != fSource)) {
      // The player still plays a replaced show: a fresh one for this show.
      RetireMusicPlayer();
      NewMusicPlayer();
    }
    return;
  }
  if (fDrawController->Drawer()) {
    // Every cached slide is brought to the starting time before play begins.
    for (int32_t i = 0; i < fSlides->Count(); ++i) {
      TDrawContainer* container = fSlides->ItemAt(i);
      LogFloat(u"PreloadEx Time: ", fBaseTime - container->Timing.Start);
      PrepareSlide(container, fBaseTime);
    }
  }
  if (fMusicPlayer) {
    // The player's clock stops at the next barrier.
    if (fMusicPlayer->Limit() != fBarrier.Time) fMusicPlayer->SetLimit(fBarrier.Time);
    fMusicPlayer->SetPlaying(true);
  }
  fActive = true;
  // fActive is already true here, so this reads the player, and the interpolator is still frozen
  // and passes the reading through. The thaw below takes effect after the next Update.
  fBaseTime = GetTime();
  fInterpolator->Freeze(false);
}

bool TZylEngine::SlidesReady() {
  // Once playing, a lagging loader does not stop the show, because DrawPass keeps the previous
  // picture instead.
  if (fActive) return true;
  if (!fLoader) return false;
  const double t = LoaderTime();
  const int32_t count = fSlides->Count();
  // The cache must be filled to the loader's depth. The first slide must have finished its
  // transition in by t, and the last must not have ended before t.
  if (count < fLoader->CacheDepth()) return false;
  if (fSlides->ItemAt(0)->Timing.InEnd() > t) return false;
  if (fSlides->ItemAt(count - 1)->Timing.EndTime() < t) return false;
  return SlidesPrepared(true);
}

bool TZylEngine::SlidesPrepared(bool requireComplete) {
  if (!fLoader) return false;
  T3DDrawer* drawer = fDrawController->Drawer();
  const double t = LoaderTime();
  for (int32_t i = 0; i < fSlides->Count(); ++i) {
    TDrawContainer* container = fSlides->ItemAt(i);
    TZylSlide* slide = container->Slide();
    if (!slide) continue;  // a slide that failed to load shows its background only
    // Slides without a drawer are never ready. A cache holding only nil slides counts as prepared.
    if (!drawer) return false;
    const int32_t readiness = slide->GetReadiness(drawer, t - container->Timing.Start);
    // A complete check needs readiness 2, and a partial one any nonzero value.
    if (requireComplete ? readiness != 2 : readiness == 0) return false;
  }
  return true;
}

bool TZylEngine::IsMusicReady() {
  if (!fMusicPlayer) return false;
  // While inactive, the player is kept at the loader's time and bounded by the barrier, so it
  // starts where the picture is.
  if (!fActive && (fMusicPlayer->GetTime() != LoaderTime() || fMusicPlayer->Limit() != fBarrier.Time))
    fMusicPlayer->SetTimeData(LoaderTime(), fBarrier.Time);
  const bool ready = fMusicPlayer->MusicReady.load();
  if (fActive && !ready) LogLine(u"TZylEngine.IsMusicReady: False");
  return ready;
}

bool TZylEngine::CheckShowEnd() {
  // Repeating shows never end.
  if (!fLoader || !fSource || fSource->RepeatMode == kRepeatShow) return false;
  const double total = fSource->Length;
  const double t = LoaderTime();
  // The player's clock is limited to the show's end, so the time reaches
  // the end and stays there: the end is reported when it is reached.
  if (t < total) return false;
  SetLoaderTime(total);
  if (!fEndPosted) {
    fEndPosted = true;
    const int32_t values[] = {fCurrentRequest, TruncMs(total), TruncMs(total), 1};
    PostEvent(kPositionEvent, values, 3);
  }
  // Exactly at the end the show is reported but stays active. For example, with Length 60000, a t
  // of 60000 returns false and a t of 60016 returns true. Both clamp the loader to 60000.
  return t > total;
}

bool TZylEngine::HasSlidesForTime() { return fLoader && (fActive || fSlides->CoversTime(LoaderTime())); }

// --- Barriers and actions ---

void TZylEngine::FindNextBarrier(double time) {
  int32_t lastIndex = kNoIndex;
  double endTime = kNoTime;
  // For a show that ends, the search stops at its last slide, and the barrier that is found by
  // default is the show's end, inactive.
  if (fSource && fSource->RepeatMode != kRepeatShow) {
    lastIndex = fSource->SlideCount - 1;
    endTime = fSource->Length;
  }
  if (ActionsEnabled && fSource && fSource->SlideCount > 0) {
    const int32_t count = fSource->SlideCount;
    // A search from the current barrier's time resumes at that barrier's slide.
    int32_t i = time == fBarrier.Time ? fBarrier.SlideIndex : fSource->SlideAtTime(time);
    if (i < 0) i = 0;
    // The budget counts only slides that end after time and have no end action, so at most
    // SlideCount of them are examined.
    for (int32_t budget = count; budget > 0 && i <= lastIndex; ++i) {
      TSlideInfo timing;
      fSource->GetSlideTiming(i, timing);
      // Slides that already ended are skipped without spending budget.
      if (timing.End <= time) continue;
      double loopLength = 0;
      if (fSource->GetEndAction(i % count, loopLength)) {
        fBarrier = {true, i, timing.End, loopLength};
        return;
      }
      --budget;
    }
  }
  fBarrier = {false, lastIndex, endTime, 0.0};
}

void TZylEngine::FindNextAction(double time) {
  if (ActionsEnabled && fSource && fSource->SlideCount > 0) {
    const int32_t count = fSource->SlideCount;
    // Called with the action's own time, as from DrawPass, the search resumes at the slide after
    // it. The index wraps over the slide count.
    int32_t i = time == fNextAction.Time ? fNextAction.SlideIndex + 1 : fSource->SlideAtTime(time);
    if (i < 0) i = 0;
    for (int32_t n = 0; n < count; ++n, ++i) {
      UString program;
      if (!fSource->GetRunApp(i % count, program) || program.empty()) continue;
      TSlideInfo timing;
      fSource->GetSlideTiming(i, timing);
      // An action runs 1 ms after its slide starts, and only one still ahead of time is taken.
      if (timing.Start + 1.0 > time) {
        fNextAction = {i, timing.Start + 1.0, program};
        return;
      }
    }
  }
  // With no action, the time is kNoTime and the text is empty.
  fNextAction = {kNoIndex, kNoTime, UString()};
}

// --- Hooks ---

void TZylEngine::OnSlidePrepared(TDrawContainer* container) {
  T3DDrawer* drawer = fDrawController->Drawer();
  if (!drawer) {
    // Without a drawer the slide is left unprepared.
    ConsoleWriteLine(u"?");
    return;
  }
  // The worker reads its own loader's clock: fLoader belongs to the main
  // thread.
  auto* timing = container->Clock() ? dynamic_cast<TTiming*>(container->Clock()->TimingObject()) : nullptr;
  // A container without a timing object is prepared at time 0.
  const double t = timing ? std::atomic_ref<double>(timing->Time).load(std::memory_order_relaxed) : 0;
  BringSlideToTime(container, drawer, t);
}

void TZylEngine::OnSlidesReady(TSlidesCache* snapshot) {
  // Only the current loader's snapshots describe the show being played.
  if (snapshot->Owner != fLoader.Get()) return;
  const double t = LoaderTime();
  // While paused, a snapshot that does not cover the current time is ignored, so the picture on
  // screen stays.
  if (fPaused && !snapshot->CoversTime(t)) return;
  fSlides->ReleaseAll();
  fSlides->CopyFrom(*snapshot, false);
  // The engine's cache now holds the slides, and the snapshot is detached from them.
  snapshot->Detach();
  if (gEngineLog) {
    gEngineLog->Write(u"-----------------");
    UString line = u"Slides";
    for (int32_t i = 0; i < fSlides->Count(); ++i) line += u" " + IntegerToText(fSlides->ItemAt(i)->Index);
    gEngineLog->Write(line);
  }
  if (fPaused && fSlides->CoversTime(t)) NotifyChange();
}

// --- Mouse, actions, snapshot and overlay hooks ---

namespace {

int32_t NearestSlidePixel(double x) { return static_cast<int32_t>(std::nearbyint(x)); }

// Routing wants the held main button as a shift state of moves only.
uint8_t ShiftOf(const TZylMouse& mouse) {
  return mouse.Kind == kPointerMove && mouse.Buttons == kMainPointerButton ? kShiftMainButtonHeld : 0;
}

bool CarriesAction(const TZylObject* object) { return object && !object->Action.empty(); }

UString ClassNameOf(const TZylObject* object) { return Utf8ToUtf16(object->ClassName()); }

// The container shows at t: its transition in has begun and its transition
// out has not ended; a time of exactly 0 counts as just after the start.
bool CoversTime(const TDrawContainer* container, double t) {
  // With a Start of 0, a t of 0 becomes 0.1 and is covered.
  if (t == 0) t = 0.1;
  return container->Timing.Start < t && t <= container->Timing.EndTime();
}

}  // namespace

// --- The mouse ---

void TZylEngine::MouseEvent(int32_t code, const UString& text, const TZylMouse& mouse) {
  fMouse = mouse;
  const bool release = mouse.Release == 1;
  // After a release the overlay may seek to the same time again.
  if (release) fLastOverlaySeek = -1;
  // A code is performed only when the mouse itself triggered no action.
  if (!ProcessMouse(fMouse) && code != kActionNone) DoAction({code, 0, text});
  // After the buttons are cleared, a second pass after a release refreshes the hover as for a
  // plain move.
  fMouse.Buttons = 0;
  fMouse.Release = 0;
  if (release) ProcessMouse(fMouse);
}

TZylObject* TZylEngine::HitSlide(TDrawContainer* container, const TZylMouse& mouse, TZylActionInfo& action) {
  TZylSlide* slide = container->Slide();
  if (!slide) return nullptr;
  const TRect viewport = fDrawController->GetViewport();
  const TPoint view{viewport.Right - viewport.Left, viewport.Bottom - viewport.Top};
  const TPoint size{NearestSlidePixel(slide->Size.Width), NearestSlidePixel(slide->Size.Height)};
  const TPoint fit = FitSizeInside(size, view);
  if (fit.X <= 0 || fit.Y <= 0) return nullptr;
  // The position is moved out of the centred picture's margin and scaled to slide pixels. For
  // example, with a view 800 high, a fit 500 high and a mouse Y of 400, the result is (400 − 150)
  // / 500 × the slide's height.
  const float x = static_cast<float>(NearestSlidePixel((mouse.X - (view.X - fit.X) / 2.0) / fit.X * size.X));
  const float y = static_cast<float>(NearestSlidePixel((mouse.Y - (view.Y - fit.Y) / 2.0) / fit.Y * size.Y));
  return HandlePointerEvent(slide, ShiftOf(mouse), x, y, mouse.Buttons, mouse.Kind, action, true);
}

bool TZylEngine::ProcessMouse(const TZylMouse& mouse) {
  // The hover is worked out afresh on every call.
  HoverOnLink = false;
  HoverLink.clear();
  TZylActionInfo action;
  bool found = false;
  if (fOverlay) {
    TZylObject* hit = nullptr;
    found = fOverlay->MouseEvent(ShiftOf(mouse), mouse.X, mouse.Y, mouse.Buttons, mouse.Kind, action, hit);
    if (found && CarriesAction(hit)) {
      HoverOnLink = true;
      HoverLink = ClassNameOf(hit);
    } else if (fOverlay->NavHoverState() == 2) {
      HoverLink = u"NavPanel";
    }
  }
  const double t = LoaderTime();
  // Slides are tried from the last in the cache down, only while nothing has been found, and after
  // the overlay. Only slides shown at the loader's time take part.
  for (int32_t i = fSlides->Count() - 1; i >= 0 && !found; --i) {
    TDrawContainer* container = fSlides->ItemAt(i);
    if (!CoversTime(container, t)) continue;
    TZylObject* hit = HitSlide(container, mouse, action);
    found = action.HasAction();
    if (CarriesAction(hit)) {
      HoverOnLink = true;
      HoverLink = ClassNameOf(hit);
    }
  }
  // This returns false when no action was hit.
  return DoAction(action);
}

// --- Actions ---

bool TZylEngine::DoAction(const TZylActionInfo& action) {
  const int32_t code = action.Command;
  if (code == kActionNone) return false;
  // Navigation closes every open dialog first.
  if (fOverlay && (code == kActionPrevSlide || code == kActionNextSlide || code == kActionGotoSlide ||
                   code == kActionRunPresentation))
    fOverlay->CloseAllDialogs();
  auto showDialog = [&](const UString& name) {
    if (!fOverlay || !fLoader) return;
    if (TRef<TZylDialog> dialog = fLoader->Producer()->CreateDialog(name)) fOverlay->OpenDialog(std::move(dialog));
  };
  switch (code) {
    case kActionHelp: showDialog(u"help"); break;
    case kActionOpenDialog: showDialog(action.Text); break;
    case kActionCloseDialog:
      // A dialog on screen is closed here, and with none on screen the host receives the command.
      if (IsDialogShown()) {
        fOverlay->CloseDialog(-1);
        break;
      }
      PostAction(action);
      break;
    default: PostAction(action);
  }
  // Every command except kActionNone counts as handled.
  return true;
}

void TZylEngine::PostAction(const TZylActionInfo& action) {
  const int32_t values[] = {action.Command, action.Param};
  // The event receives the detached string reference, and no text is sent when the string is
  // empty.
  TRefObject* text = action.Text.empty() ? nullptr : MakeRef<TStrValue>(action.Text).Detach();
  PostEvent(kActionEvent, values, 1, text, text != nullptr);
}

// --- The engine's queue ---

void TZylEngine::HandleMessage(uint32_t code, TRefObject* data) {
  switch (code) {
    case kSnapshotMessage: {
      TRef<TImage> image = RenderSnapshot(std::span<TDrawContainer* const>(fSlides->Items(), fSlides->Count()));
      if (!image) {
        if (EngineLog()) EngineLog()->Write(u"********************* Image not Assigned");
        return;
      }
      if (EngineLog()) EngineLog()->WriteInt(u"********************* Image ", ++fSnapshotCount);
      // The event takes over the image's reference.
      PostEvent(kSnapshotEvent, {}, -1, image.Detach(), true);
      return;
    }
    case kCloseDialogMessage:
      if (fOverlay) fOverlay->CloseDialog(-1);
      return;
    case kHelpMessage: DoAction({kActionHelp, 0, UString()}); return;
    default: TCustomZylEngine::HandleMessage(code, data);
  }
}

// --- Snapshot ---

TRef<TImage> TZylEngine::RenderSnapshot(std::span<TDrawContainer* const> containers) {
  // The overlay's hidden parts stay out of the picture; its own setting
  // comes back whatever happens.
  struct THideScope {
    TThirdSlide* Overlay;
    bool Previous;
    ~THideScope() {
      if (Overlay) Overlay->HideNav = Previous;
    }
  } hide{fOverlay.Get(), fOverlay && fOverlay->HideNav};
  if (fOverlay) fOverlay->HideNav = true;

  const TDrawState state = FrameDrawState();
  fRoot->FrameState = state;
  T3DDrawer* drawer = fDrawController->Drawer();
  // The early return also restores HideNav through the scope.
  if (!drawer || !fSource || !fRoot->SelectSlides(containers, fOverlay.Get())) return nullptr;
  const bool wasCapturing = drawer->CaptureMode();
  TRef<TImage> image;
  try {
    fRoot->HiderColor = BackColorOverride ? BackColor : fSource->HiderColour;
    fRoot->UnsharpAmount = UnsharpOverride == 2 ? UnsharpAmount : fSource->UnsharpAmount;
    drawer->SetCaptureMode(true);
    if (fDrawController->DrawItem(fRoot.Get(), state)) image = drawer->GrabFrame();
  } catch (...) {
    // A snapshot that fails is no snapshot; the show goes on.
    image.Reset();
  }
  // Capture mode comes back after a failure too.
  drawer->SetCaptureMode(wasCapturing);
  return image;
}

// --- Queries ---

UString TZylEngine::FormatSpan(const TDrawContainer* container) {
  return IntegerToText(static_cast<int64_t>(container->Timing.Start)) + u"-" +
         IntegerToText(static_cast<int64_t>(container->Timing.EndTime()));
}

bool TZylEngine::IsDialogShown() const { return fOverlay && fOverlay->AnyDialogVisible(); }

bool TZylEngine::IsOverlayActive() {
  return fOverlay && (fOverlay->NavHoverState() == 2 || fOverlay->NavOpacity > 0);
}

bool TZylEngine::UpdateOverlay() {
  if (!fOverlay) return false;
  fOverlay->Update(GetTime());
  return fOverlay->IsChanged();
}

void TZylEngine::PrepareAllSlides() {
  const double t = LoaderTime();
  for (int32_t i = 0; i < fSlides->Count(); ++i) PrepareSlide(fSlides->ItemAt(i), t);
}

// --- The overlay's hooks ---

void TZylEngine::OverlaySeek(double ms) {
  // A repeated seek to the same time is ignored until a mouse release resets fLastOverlaySeek.
  if (ms == fLastOverlaySeek) return;
  fLastOverlaySeek = ms;
  SetPosition(NearestSlidePixel(ms));
}

void TZylEngine::OverlayVolume(float volume) {
  if (fMusicPlayer) fMusicPlayer->SetVolume(volume);
  // Volume is stored too, so the next MainLoop does not set the player back to the old value.
  Volume = volume;
}

// The toggle reads fPaused, even while a pending request holds its own pause state.
void TZylEngine::OverlayTogglePause() { SetPauseEvent(!fPaused); }

}  // namespace tamrel
