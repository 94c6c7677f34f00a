// TFrameShowViewer plays a show inside a window: one show engine made on
// first use, its viewport kept on the control's place in the window, its
// passes run from the control's paint, idle and frame-tick handlers, and,
// while playing, a TPlayAnimator that repaints as fast as the display
// allows. The converter's preview panel opens shows, sets the background,
// seeks with a play state and reads Duration.
#pragma once

#include <cstdint>

#include "core/base/Hooks.h"
#include "engine/show/kxZylEngine2.h"
#include "engine/viewer/kxFrame3DPanel.h"

namespace tamrel {

class TExtraDrawCallback;
class TFileAccessor;
class TIniFile;
class TPlayAnimator;

class TFrameShowViewer : public TFrame3DPanel {
 public:
  using TViewerHandler = TMethod<void(TFrameShowViewer* viewer)>;
  using TPositionHandler = TMethod<void(TFrameShowViewer* viewer, int32_t position, int32_t length, bool ended)>;
  using TDocumentHandler = TMethod<void(TFrameShowViewer* viewer, TIniFile* document)>;

  TFrameShowViewer(TFrameControl* owner, bool followOwner);
  void Cleanup() override;

  void EnabledChanged() override;
  void Resized() override;
  void FrameTick() override;
  void Render3D(T3DScreen* screen, const TRect& rect, const TRect& clip) override;
  void ViewportChanged() override;

  // Opens a copy of the document; the process's default accessor is
  // replaced by a fresh one over plain files, any other is cloned.
  void OpenShow(TFileAccessor* accessor, TIniFile* document, int32_t positionMs);
  void EnsureEngine();
  void SetBackColor(uint32_t colour);
  void SetPositionEx(int32_t positionMs, bool paused);
  // Keeps the pause state. The control's own SetPosition(x, y) stays.
  void SetPosition(int32_t positionMs);
  using TFrame3DPanel::SetPosition;
  virtual void SetPaused(bool paused);
  void SetDeterministic(bool flag);
  void SetUnsharpAmount(float value);
  // Paused with slides not yet usable at the play time: one frame tick is
  // asked for and the check runs again there.
  void CheckStill(bool redraw);
  // The draw form's extra-draw procedure: a rectangle that touches the
  // viewport but does not hold it grows to hold it (true).
  bool ClipRedraw(TRect& rect);

  // 24-bit red-green-blue: the dark style's background, else the panel
  // colour mixed mostly towards the style's palette colour 123.
  static uint32_t DefaultBackColor();

  TZylEngine* Engine() const noexcept { return fEngine.Get(); }
  TPlayAnimator* Animator() const noexcept { return fAnimator.Get(); }
  bool Paused() const noexcept { return fPaused; }
  uint32_t BackColor() const noexcept { return fBackColor; }
  bool WaitingForSlides() const noexcept { return fWaitingForSlides; }
  TExtraDrawCallback* ExtraDraw() const noexcept { return fExtraDraw.Get(); }
  // The show's length in ms from the last position event.
  int32_t Duration = 0;

  TViewerHandler OnEngineCreated;
  TPositionHandler OnPosition;
  // Handed to the engine: every engine event but the position.
  TCustomZylEngine::TEventHandler HostHandler;
  TDocumentHandler OnBeforeOpen;

 protected:
  virtual void BeforeOpen(TIniFile* document);

 private:
  void UpdateViewport();
  void IdleStep();
  void RepaintNow();
  void AnimatorTick(TPlayAnimator* animator, bool stopped, double time);
  void EngineChanged(TZylEngine* engine);
  void EngineFrame(TCustomZylEngine* /*engine*/) {}
  void EnginePosition(TCustomZylEngine* engine, int32_t position, int32_t length, bool ended);
  bool ExtraDrawProc(TRect& rect);

  TRef<TZylEngine> fEngine;
  TRef<TPlayAnimator> fAnimator;
  bool fInAnimatorTick = false;
  bool fPaused = true;
  uint32_t fBackColor = 0;
  float fUnsharpAmount = 0;
  bool fDeterministic = false;
  bool fWaitingForSlides = false;
  TRef<TExtraDrawCallback> fExtraDraw;
};

}  // namespace tamrel
