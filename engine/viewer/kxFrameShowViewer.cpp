/*
 * Wraps one show engine in a 3-D panel. EnsureEngine makes the engine lazily on the form's 3-D
 * screen and pushes the viewer's stored back colour, determinism and viewport into it. The setters
 * for colour, determinism and sharpening store their value and forward it only once an engine
 * exists. Drawing runs from Render3D, which calls the engine's Paint. The animator's ticks force
 * an immediate repaint, and pausing stops the animator. A disabled control drives the engine from
 * idle passes and frame ticks instead, while CheckStill and FrameTick keep re-checking a paused
 * show until its slides can be drawn.
 */
#include "engine/viewer/kxFrameShowViewer.h"

#include "engine/show/kxPlayAnimator.h"
#include "engine/show/kxZylEngineUtils2.h"
#include "formats/objtext/kxIni.h"
#include "imaging/pixels/kxColorTypes.h"
#include "project/files/kxZylFileAccessor2.h"
#include "ui/controls/kxFrameControlStyles.h"
#include "ui/controls/kxFrameControls.h"
#include "ui/drawform/kxDrawFrameForm.h"
#include "ui/services/kxDrawFormServices.h"
#include "ui/styles/kxControlStyles.h"

namespace tamrel {

namespace {

constexpr int32_t kPanelMixWeight = 235;
// The store's 256-entry ramp is its palette; this entry is a mid grey.
constexpr int32_t kPanelMixPaletteIndex = 123;

TDrawFrameForm* DrawFormOf(TFormServices* services) {
  auto* drawServices = dynamic_cast<TDrawFormServices*>(services);
  return drawServices ? drawServices->Form() : nullptr;
}

}  // namespace

uint32_t TFrameShowViewer::DefaultBackColor() {
  TColorStyles* styles = GetThemeColorStyles();
  if (!styles) return 0;
  TColor colour = styles->DefaultBackground;
  if (!styles->IsDarkTheme() && styles->Store())
    colour = MixColorsWithAlpha(colour, styles->Store()->Ramp()[kPanelMixPaletteIndex], kPanelMixWeight);
  // The mask drops the top byte, leaving 24-bit colour.
  return colour & 0xFFFFFFu;
}

TFrameShowViewer::TFrameShowViewer(TFrameControl* owner, bool followOwner) : TFrame3DPanel(owner, followOwner) {
  // The extra-draw callback exists only when the services belong to a draw form.
  if (TDrawFrameForm* form = DrawFormOf(FormServices()))
    fExtraDraw = MakeRef<TExtraDrawCallback>(form, TExtraDrawProc::Bind<&TFrameShowViewer::ExtraDrawProc>(this));
  fBackColor = DefaultBackColor();
  fAnimator = MakeRef<TPlayAnimator>(FormServices());
  // The animator is made even before any engine exists; its ticks only repaint.
  fAnimator->OnTick = TPlayAnimator::TTickHandler::Bind<&TFrameShowViewer::AnimatorTick>(this);
}

void TFrameShowViewer::Cleanup() {
  fExtraDraw.Reset();
  // The extra-draw callback is dropped first, and the animator is stopped before either reference
  // is released.
  if (fAnimator) fAnimator->SetStopped(true);
  fEngine.Reset();
  fAnimator.Reset();
  TFrame3DPanel::Cleanup();
}

// --- Opening ---

void TFrameShowViewer::EnsureEngine() {
  if (fEngine) return;
  // Screen3D answers nil when the form has no 3-D drawer.
  fEngine = MakeRef<TZylEngine>(TRef<T3DScreen>::Share(Screen3D()), true, true);
  fEngine->OnChange = TMethod<void(TZylEngine*)>::Bind<&TFrameShowViewer::EngineChanged>(this);
  fEngine->OnFrame = TCustomZylEngine::TFrameHandler::Bind<&TFrameShowViewer::EngineFrame>(this);
  fEngine->OnPosition = TCustomZylEngine::TPositionHandler::Bind<&TFrameShowViewer::EnginePosition>(this);
  fEngine->OnEvent = HostHandler;
  fEngine->BackColorOverride = true;
  fEngine->Deterministic = fDeterministic;
  // Pushes the stored colour into the new engine, since SetBackColor called before the engine
  // existed only stored it.
  SetBackColor(fBackColor);
  UpdateViewport();
  // Called last, so the handler sees a fully configured engine with its viewport set.
  if (OnEngineCreated) OnEngineCreated(this);
}

void TFrameShowViewer::BeforeOpen(TIniFile* document) {
  if (OnBeforeOpen) OnBeforeOpen(this, document);
}

void TFrameShowViewer::OpenShow(TFileAccessor* accessor, TIniFile* document, int32_t positionMs) {
  EnsureEngine();
  TRef<TFileAccessor> showAccessor;
  // The default accessor is not handed on but replaced by a fresh one. An accessor of the engine's
  // own file kind is cloned, and any other is shared with the caller.
  if (accessor && accessor == DefaultAccessor())
    showAccessor = NewDefaultAccessor();
  else if (auto* zylAccessor = dynamic_cast<TZylFileAccessor*>(accessor))
    showAccessor = zylAccessor->Clone();
  else
    showAccessor = TRef<TFileAccessor>::Share(accessor);
  // The engine plays its own copy: the host may go on editing its document.
  TRef<TIniFile> copy;
  if (document) {
    copy = MakeRef<TIniFile>();
    copy->Assign(document);
  }
  BeforeOpen(copy.Get());
  // Detach passes both references to the engine; a nil document reaches BeforeOpen and the engine
  // as nil.
  fEngine->OpenSource(showAccessor.Detach(), copy.Detach(), true, true, positionMs);
}

// --- State ---

void TFrameShowViewer::SetBackColor(uint32_t colour) {
  fBackColor = colour;
  if (fEngine) fEngine->BackColor = colour;
}

void TFrameShowViewer::SetPositionEx(int32_t positionMs, bool paused) {
  if (!fEngine) return;
  fEngine->SetPosition(positionMs);
  SetPaused(paused);
  // A paused seek whose slides are not ready yet starts waiting on frame ticks.
  CheckStill(false);
}

void TFrameShowViewer::SetPosition(int32_t positionMs) { SetPositionEx(positionMs, fPaused); }

void TFrameShowViewer::SetPaused(bool paused) {
  // Without an engine the call does nothing, not even storing the flag.
  if (paused == fPaused || !fEngine) return;
  fPaused = paused;
  fEngine->SetPauseEvent(paused);
  fAnimator->SetStopped(paused);
  // Pausing lets the engine run one idle pass; resuming restarts the idle passes when the control
  // is disabled.
  if (paused)
    fEngine->Idle();
  else
    IdleStep();
  RequestRedraw();
}

void TFrameShowViewer::SetDeterministic(bool flag) {
  fDeterministic = flag;
  if (fEngine) fEngine->Deterministic = flag;
}

void TFrameShowViewer::SetUnsharpAmount(float value) {
  fUnsharpAmount = value;
  if (!fEngine) return;
  fEngine->UnsharpAmount = value;
  fEngine->UnsharpOverride = 2;
  RequestRedraw();
}

void TFrameShowViewer::CheckStill(bool redraw) {
  // Cleared first, so the flag holds only while the latest check found the slides unready.
  fWaitingForSlides = false;
  if (!fPaused || !fEngine) return;
  if (!fEngine->SlidesPrepared(false)) {
    fWaitingForSlides = true;
    RequestFrameTick();
  } else if (redraw) {
    RequestRedraw();
  }
}

// --- Viewport and redraws ---

void TFrameShowViewer::UpdateViewport() {
  if (fEngine) fEngine->DrawController()->SetViewport(ViewportRect());
}

void TFrameShowViewer::ViewportChanged() { UpdateViewport(); }

void TFrameShowViewer::Resized() {
  UpdateViewport();
  TFrame3DPanel::Resized();
}

bool TFrameShowViewer::ClipRedraw(TRect& rect) {
  if (!fEngine) return false;
  const TRect viewport = fEngine->DrawController()->GetViewport();
  TRect common;
  // No change is made when the rectangle misses the viewport or already holds it. For example, {0,
  // 0, 50, 50} with viewport {20, 20, 120, 80} grows to {0, 0, 120, 80} and answers true.
  if (!IntersectRect(common, rect, viewport) || RectContainsRect(rect, viewport)) return false;
  if (IsRectEmpty(rect))
    rect = viewport;
  else
    UnionRect(rect, rect, viewport);
  return true;
}

bool TFrameShowViewer::ExtraDrawProc(TRect& rect) {
  // The engine draws its whole viewport: the form repaints the widened area.
  return ClipRedraw(rect);
}

void TFrameShowViewer::RepaintNow() {
  RequestRedraw();
  TFormServices* services = FormServices();
  TDrawFrameForm* form = DrawFormOf(services);
  // Outside the form's dispatch, a plain flush paints the pending area.
  if (!form || form->DispatchDepth() == 0) {
    if (services) services->Flush();
    return;
  }
  // The animator's loop runs inside the form's dispatch, whose flush comes
  // only at its end: the pending area is painted here.
  TFormDevice* device = form->Device();
  // Renders at once only when no paint is in progress, a repaint or update is pending, and the
  // form is shown.
  if (device && device->PaintDepth == 0 && (device->RepaintPending || device->UpdatePending) && form->Surface() &&
      form->Visible())
    form->Surface()->Render({0, 0}, {0, 0});
}

// --- Passes ---

void TFrameShowViewer::IdleStep() {
  // Runs only for a disabled, playing control with an engine. Asking for a frame tick first keeps
  // the passes coming, since FrameTick calls back here.
  if (IsEnabled() || fPaused || !fEngine) return;
  RequestFrameTick();
  fEngine->Idle();
}

void TFrameShowViewer::EnabledChanged() {
  TFrame3DPanel::EnabledChanged();
  // Enabling or disabling the control switches between painted passes and idle passes.
  IdleStep();
}

void TFrameShowViewer::FrameTick() {
  TFrame3DPanel::FrameTick();
  IdleStep();
  // A paused show that is waiting for slides re-checks on each tick and redraws once they are
  // ready.
  if (fWaitingForSlides) CheckStill(true);
}

void TFrameShowViewer::Render3D(T3DScreen* screen, const TRect& rect, const TRect& clip) {
  TFrame3DPanel::Render3D(screen, rect, clip);
  // Passes false while inside an animator tick and true for any other paint.
  if (fEngine) fEngine->Paint(!fInAnimatorTick);
}

void TFrameShowViewer::AnimatorTick(TPlayAnimator*, bool, double) {
  fInAnimatorTick = true;
  struct TTickScope {
    bool& Flag;
    ~TTickScope() { Flag = false; }
  } scope{fInAnimatorTick};
  RepaintNow();
}

void TFrameShowViewer::EngineChanged(TZylEngine*) {
  // An enabled control repaints at once, while a disabled one lets the engine run an idle pass.
  if (IsEnabled())
    RepaintNow();
  else if (fEngine)
    fEngine->Idle();
  // New slides may not be drawable yet (a video's first frame still being
  // decoded): nothing else would redraw a paused show once they are.
  CheckStill(false);
}

void TFrameShowViewer::EnginePosition(TCustomZylEngine*, int32_t position, int32_t length, bool ended) {
  // Duration is set before OnPosition runs, so the handler can read it.
  Duration = length;
  if (OnPosition) OnPosition(this, position, length, ended);
}

}  // namespace tamrel
