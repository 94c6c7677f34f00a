// The window that hosts a tree of draw frames (TDrawFrameForm) and its
// frame device (TFormDevice). Platform input enters here and is handed to
// the device's dispatch; changes in the tree come back as invalidated
// rectangles, which accumulate while the window dispatches and are painted
// in one frame when the outermost dispatch ends. A frame timer drives the
// animation ticks, a 50 ms hover poll notices a pointer or button that left
// the window unseen. Main thread only; the frame timer's ticks arrive as
// posted events.
#pragma once

#include <cstdint>

#include "core/base/Hooks.h"
#include "core/events/kxTimer2.h"
#include "ui/drawform/kxDrawForm.h"
#include "ui/frames/kxDrawFrames.h"

namespace tamrel {

class TCustomTimer;
class TDrawFrameForm;
class TEventNotifier;

// Frame timing: the display's rate clamped to 60..1000 per second, and the
// interval trunc(1000 / rate) ms.
int32_t FrameRateFor(int32_t displayRate) noexcept;
int32_t FrameIntervalFor(int32_t displayRate) noexcept;
// Whether the frame ticks are due: twice the time since the last run
// exceeds the interval. The difference of the 32-bit clocks is signed, so a
// clock that went back never makes them due.
bool FrameTickDue(uint32_t now, uint32_t lastTickTime, int32_t interval) noexcept;
// The bit of the device's modifier record that a modifier key sets (16
// Shift, 17 Control, 18 Menu, 91/92 the system keys), -1 for other keys.
int32_t ModifierBitOfKey(uint16_t key) noexcept;

inline constexpr int32_t kHoverPollMs = 50;
// Mouse-button bits of a form's mouse state.
inline constexpr uint8_t kMouseButtonStateMask = 0x70;

class TFormDevice : public TFrameDevice {
public:
  TFormDevice(TDrawFrameForm* form, float dpiX, float dpiY);

  void SetTickTimer(bool active) override;
  // Also shows the cursor of the answer on the form.
  int32_t RefreshMouse(TDrawFrame* root) override;
  TPoint GetScreenOrigin(TDrawFrame* root) override;
  // Collects the rectangle for the next frame (an empty one asks for an
  // update pass); ignored while a paint walk runs.
  void InvalidateRect(const TRect& rect) override;
  TRef<TTextElement> CreateTextElement(const UString& text, int32_t start, int32_t count, const TFontParams& font,
                                       uint32_t flags) override;
  void GetFontMetrics(kxTextElement::TFontSize& size, const TFontParams& font) override;

  TDrawFrameForm* Form = nullptr;  // not owned
  uint8_t UpdatePending = 0;
  uint8_t RepaintPending = 0;
  int32_t PaintDepth = 0;
  uint8_t ModifiersChanged = 0;
};

// The procedure may widen the rectangle (e.g. to a whole area it can only
// draw at once); answering true has the rectangle it leaves repainted.
using TExtraDrawProc = TMethod<bool(TRect& visibleRect)>;

// A procedure asked before every paint walk; one that answers true has the
// (possibly widened) visible area repainted. Links itself at the head of the form's
// list; its clean-up unlinks it.
class TExtraDrawCallback : public TRefObject {
public:
  TExtraDrawCallback(TDrawFrameForm* form, TExtraDrawProc proc);
  void Cleanup() override;

  TExtraDrawCallback* Next = nullptr;
  TDrawFrameForm* Form = nullptr;  // not owned; nil once the form went
  TExtraDrawProc Proc;
};

// The rest of the list after item first, then item's own procedure; true
// when any answered true.
bool RunExtraDrawCallbacks(TExtraDrawCallback* item, TRect& rect);

class TDrawFrameForm : public TDrawForm {
public:
  explicit TDrawFrameForm(uint8_t surfaceKind, TFormControllerFactory controllerFactory = {});

  void BeginDispatch(int32_t count = 1);
  // Ends one level; the outermost runs the due ticks and paints the
  // pending area once. Failures of that flush are swallowed.
  void EndDispatch();
  // Flushes and leaves the depth at 0; answers the depth it had.
  int32_t SuspendDispatch();
  bool MouseInsideWindow(const TPoint& local, const TPoint& screen);

  void KeyEvent(uint8_t shift, uint16_t& key, uint8_t kind) override;
  void MouseEvent(uint8_t state, int32_t x, int32_t y, int32_t button, uint8_t kind) override;
  void MouseWheel(uint8_t state, int32_t x, int32_t y, TMouseWheelRecord& wheel) override;
  // Over a draw-frame owner: flushes it and blocks its input for the run.
  void ShowModal(TKxForm* owner) override;
  void FormMoved() override;
  void ResizeSurface(bool redraw) override;
  void PaintTree(TDevDrawSurface* surface) override;
  void Cleanup() override;

  TFormDevice* Device() const noexcept { return fDevice.Get(); }
  TDrawFrame* RootFrame() const noexcept { return fRootFrame.Get(); }
  int32_t DispatchDepth() const noexcept { return fDispatchDepth; }
  bool TickDue() const noexcept { return fTickDue != 0; }
  uint32_t LastTickTime() const noexcept { return fLastTickTime; }
  TCustomTimer* FrameTimer() const noexcept { return fFrameTimer.Get(); }
  bool HoverPolling() const noexcept { return fHoverTimer.IsRunning(); }
  bool ButtonDownInside() const noexcept { return fButtonDownInside != 0; }
  int32_t DownButton() const noexcept { return fDownButton; }
  TKeyboardData* KeyboardData() const noexcept { return fKeyboardData.Get(); }
  TExtraDrawCallback* ExtraDrawCallbacks() const noexcept { return fExtraDrawCallbacks; }

  // The frame timer's handler: marks the ticks due and flushes.
  void FrameTick();
  // The hover timer's handler.
  void HoverPoll();

  int32_t InputBlock = 0;
  uint8_t InputDisabled = 0;
  TMethod<void()> OnMoved;
  TMethod<void(int32_t width, int32_t height)> OnResize;
  TMethod<void(TKeyboardData* data)> OnKey;
  int32_t CaptureCursor = 0;

private:
  friend class TExtraDrawCallback;
  void FrameTimerTick(TRefObject* sender);
  void HoverTimerTick(TTimerEvent* event);
  void NotifyDispatch(int32_t phase, uint32_t eventId, TRefObject* data);
  // Dispatches one mouse record with BeginDispatch and InputBlock around it.
  int32_t DispatchBlocked(uint8_t kind, int32_t button, bool inside, const TPoint& local, const TPoint& screen);

  TRef<TFormDevice> fDevice;
  TRef<TDrawFrame> fRootFrame;
  int32_t fDispatchDepth = 0;
  uint8_t fTickDue = 0;
  uint32_t fLastTickTime = 0;
  TRef<TCustomTimer> fFrameTimer;
  TTimerHelper fHoverTimer;
  uint8_t fButtonDownInside = 0;
  int32_t fDownButton = 0;
  TRef<TKeyboardData> fKeyboardData;
  TRef<TEventNotifier> fNotifier;
  TExtraDrawCallback* fExtraDrawCallbacks = nullptr;
};

}  // namespace tamrel
