// TZylEngine plays one show in real time on the viewer's 3D screen. The
// host drives it from its paint and idle handlers on the main thread
// (MainLoop under the engine lock); its own thread is never started. A slide
// loader keeps the slides of the play time prepared, the music player's
// clock moves the time, and the host hears of the first frame, position and
// end, actions and the show's size through posted numbered events.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
// The music and event headers hold references to these classes inline.
#include "core/events/kxApplication.h"
#include "formats/objtext/kxIni.h"
#include "gpu/screen/ScreenDrawing.h"
#include "media/audio/kxMusicPlayer.h"
#include "engine/music/kxZylMusicPlayer2.h"
#include "engine/show/kxZylEngineTypes.h"
#include "engine/show/kxZylSlideLoader2.h"
#include "project/files/kxZylFileAccessor2.h"
#include "slides/objects/ZylActionTypes.h"

namespace tamrel {

class T3DScreen;
class TFileAccessor;
class TImage;
class TZylObject;
class TFrameInterpolator;
class TIniFile;
class TKillThread;
class TLog;
class TRootItem;
class TSafeCriticalSection;
class TThirdSlide;
class TZylDrawController;
class TZylSource;

// An asynchronous request: with a Document an open, else a position.
class TOpenParams : public TRefObject {
 public:
  bool Paused = false;
  int32_t RequestNumber = 0;
  TRef<TFileAccessor> Accessor;
  TRef<TIniFile> Document;
  int32_t PositionMs = 0;
};

// The text of an action event (event 12).
class TStrValue : public TRefObject {
 public:
  explicit TStrValue(UString text) : Text(std::move(text)) {}
  UString Text;
};

// The viewer's mouse in viewport pixels. Kind is the pointer event (0 move,
// 1 press, 2 release), Buttons the button of a press or release or held
// during a move (1 main, 2 second); Release 1 marks an event after which
// the hover is evaluated again.
struct TZylMouse {
  uint8_t Kind = 0;
  int32_t X = 0, Y = 0;
  int32_t Buttons = 0;
  uint8_t Release = 0;
};

class TZylEngine : public TCustomZylEngine {
 public:
  static constexpr int32_t kShowOpenedEvent = 17;
  static constexpr int32_t kActionEvent = 12;
  static constexpr int32_t kSnapshotEvent = 14;
  // Messages of the engine's own queue.
  static constexpr uint32_t kSnapshotMessage = 13;
  static constexpr uint32_t kCloseDialogMessage = 15;
  static constexpr uint32_t kHelpMessage = 16;
  static constexpr int32_t kNoReport = -2147483647;
  static constexpr int32_t kNoIndex = 2147483646;
  static constexpr double kNoTime = 3.4E38f;
  static constexpr int32_t kLoaderDepth = 3;
  static constexpr int32_t kKillWaitMs = 1000;
  // The position event waits for a move of more than this.
  static constexpr double kPositionStepMs = 20;

  struct TBarrier {
    bool Active = false;
    int32_t SlideIndex = kNoIndex;
    double Time = kNoTime;
    double LoopStep = 0;
  };
  struct TNextAction {
    int32_t SlideIndex = 0;
    double Time = -1.0;
    UString Text;
  };

  // overlayFlag is handed to the overlay as its "no extras" switch: set, the
  // show gets no navigation panel (the viewer's preview sets it).
  TZylEngine(TRef<T3DScreen> screen, bool paused, bool overlayFlag);
  // Stops (loaders and player go to the kill thread), ends the kill thread
  // and waits for it, then releases what the workers read.
  void Cleanup() override;
  // The inherited stop, then the loaders and the player go.
  void Stop() override;

  // Synchronous open: the source always takes over the document (adding a
  // reference first when the caller keeps its own).
  void OpenSource(TFileAccessor* accessor, TIniFile* document, bool ownsAccessor, bool ownsDocument,
                  int32_t positionMs);
  // Nil leaves the engine with nothing to play.
  void Open(TRef<TZylSource> source, bool reopen, int32_t positionMs);
  // Asynchronous requests, processed at once or by the next pass.
  void OpenShow(TRef<TFileAccessor> accessor, TRef<TIniFile> document, int32_t positionMs);
  // Negative positions are ignored.
  void SetPosition(int32_t positionMs);
  void SetPauseEvent(bool paused);

  // Main thread, under the lock; exceptions of the pass are swallowed.
  void Paint(bool force);
  void Idle();
  // One pass; the caller holds the lock.
  void MainLoop(bool noDraw);

  double GetTime();
  void SetActive(bool active);
  bool SlidesReady();
  bool SlidesPrepared(bool requireComplete);
  bool IsMusicReady();
  // A show that does not repeat: once the time reaches its length the time
  // stays there and the end is posted once per arrival (an open or a
  // position request sets out again); true when the time was past it.
  bool CheckShowEnd();
  void FindNextBarrier(double time);
  void FindNextAction(double time);
  bool HasSlidesForTime();
  bool IsPlaying() const noexcept { return !fPaused; }

  // --- Actions and the mouse ---
  // Carries out the action found under the mouse, else code (with text)
  // when it is not 0; a release evaluates the hover once more.
  void MouseEvent(int32_t code, const UString& text, const TZylMouse& mouse);
  // The overlay first, then the slides covering the play time; the result
  // is DoAction's for what was hit.
  bool ProcessMouse(const TZylMouse& mouse);
  // Dialogs and "close" on the overlay; every other non-zero code goes to
  // the host as event 12. Nothing here starts programs or opens links.
  bool DoAction(const TZylActionInfo& action);
  void PostAction(const TZylActionInfo& action);
  // The picture of the containers' current moment without the overlay's
  // hidden parts; nil when nothing could be drawn.
  TRef<TImage> RenderSnapshot(std::span<TDrawContainer* const> containers);
  bool IsButtonDown() const noexcept { return fMouse.Buttons == 1 || fMouse.Buttons == 2; }
  static UString FormatSpan(const TDrawContainer* container);
  bool IsDialogShown() const;
  bool HasHoverLink() const noexcept { return !HoverLink.empty(); }
  bool IsOverlayActive();
  // The overlay at the current time; true when it wants a redraw.
  bool UpdateOverlay();
  void PrepareAllSlides();
  const TZylMouse& Mouse() const noexcept { return fMouse; }
  double LastOverlaySeek() const noexcept { return fLastOverlaySeek; }

  // The overlay's hooks, handed to it at each open.
  void OverlaySeek(double ms);
  void OverlayVolume(float volume);
  void OverlayTogglePause();

  bool HoverOnLink = false;
  // The class name of the action object under the mouse, or "NavPanel".
  UString HoverLink;
  void NotifyChange();
  // 0 full screen (size becomes the main display's), 1 window with border,
  // 2 without. A host may answer its own sizes.
  virtual int32_t ReadScreenMode(TPoint& size);

  // The loader time: the play time every part reads; 0 without a loader.
  double LoaderTime() const noexcept;

  TZylSource* Source() const noexcept { return fSource; }
  TZylSlideLoader* Loader() const noexcept { return fLoader.Get(); }
  TZylMusicPlayer* MusicPlayer() const noexcept { return fMusicPlayer.Get(); }
  TThirdSlide* Overlay() const noexcept { return fOverlay.Get(); }
  TRootItem* Root() const noexcept { return fRoot.Get(); }
  TZylDrawController* DrawController() const noexcept { return fDrawController.Get(); }
  TKillThread* KillThread() const noexcept { return fKillThread.Get(); }
  const TSlidesCache& Slides() const noexcept { return *fSlides; }
  TOpenParams* PendingRequest() const noexcept { return fPendingRequest.Get(); }
  bool Paused() const noexcept { return fPaused; }
  bool Active() const noexcept { return fActive; }
  bool DrawnOnce() const noexcept { return fDrawnOnce; }
  int32_t CurrentRequest() const noexcept { return fCurrentRequest; }
  const TBarrier& Barrier() const noexcept { return fBarrier; }
  const TNextAction& NextAction() const noexcept { return fNextAction; }

  float Volume = 1.0f;
  bool BackColorOverride = false;
  uint32_t BackColor = 0;  // red in bits 16..23
  // 2: UnsharpAmount instead of the show's until the next open.
  uint8_t UnsharpOverride = 0;
  float UnsharpAmount = 0;
  bool Deterministic = false;
  bool ActionsEnabled = false;
  // The clock every music player of the engine falls back on without a
  // sound output; empty: the millisecond tick.
  TMusicTick MusicTick;
  // Called when a paused engine has something new to show.
  TMethod<void(TZylEngine* engine)> OnChange;

 protected:
  ~TZylEngine() override;
  void DoStep() override;
  void HandleMessage(uint32_t code, TRefObject* data) override;

 private:
  void RequestAsync(TRef<TOpenParams> params);
  void ProcessAsyncOpen();
  void ReleaseLoaders(bool releasePlayer);
  void NewMusicPlayer();
  // Stops the player and hands it to the kill thread.
  void RetireMusicPlayer();
  void ResetPlayPosition(double position);
  void SetLoaderTime(double t);
  bool DrawSlides(bool force);
  void DrawPass(uint32_t state, bool noDraw);
  void PostPosition();
  bool DialogHaltsShow() const;
  // The frame's draw state for the current viewport and show.
  TDrawState FrameDrawState();
  // The slide's hit test at the viewport point fitted into its size.
  TZylObject* HitSlide(TDrawContainer* container, const TZylMouse& mouse, TZylActionInfo& action);
  // Brings the container's slide to the local time of show time t.
  void PrepareSlide(TDrawContainer* container, double t);

  // The loader's hooks.
  void OnSlidePrepared(TDrawContainer* container);
  void OnSlidesReady(TSlidesCache* snapshot);

  TZylSource* fSource = nullptr;  // held by the current loader
  bool fPaused;
  TRef<TFrameInterpolator> fInterpolator;
  int32_t fCurrentRequest = 0;
  TRef<TOpenParams> fPendingRequest;
  // A request made while another is processed waits for the next pass.
  bool fProcessingRequest = false;
  TRef<TZylDrawController> fDrawController;
  TRef<TRootItem> fRoot;
  bool fActive = false;
  double fBaseTime = 0;
  TRef<TZylMusicPlayer> fMusicPlayer;
  TRef<TThirdSlide> fOverlay;
  bool fOverlayFlag;
  TRef<TZylSlideLoader> fLoader;
  TRef<TKillThread> fKillThread;
  TRef<TSlidesCache> fSlides;
  bool fFrameEventPosted = false;
  int32_t fLastReportedMs = kNoReport;
  TBarrier fBarrier;
  TNextAction fNextAction;
  bool fStoppedAtBarrier = false;
  bool fEndPosted = false;
  TRef<TSafeCriticalSection> fLock;
  double fLastDrawnTime = 0;
  double fLastOverlaySeek = 0;
  TZylMouse fMouse;
  int32_t fSnapshotCount = 0;
  bool fDrawnOnce = false;
  int32_t fPassesWithoutDraw = 0;
};

// The engine's log; it discards every line.
TLog* EngineLog();
void InitializeZylEngine();
void FinalizeZylEngine();

}  // namespace tamrel
