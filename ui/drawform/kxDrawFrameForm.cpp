/*
 * Hosts a tree of draw frames in a window and decides when it repaints. Input handlers, timer
 * ticks and each posted event (through TEventNotifier) open a dispatch level with BeginDispatch
 * and close it with EndDispatch. While levels are open, TFormDevice only records invalidated
 * rectangles and sets pending flags. When the outermost level closes, due animation ticks run and
 * one Render paints everything pending, through PaintTree: an update pass, then the paint walk.
 * Mouse handling tracks a button pressed inside the window, and a hover poll catches releases and
 * exits the window never saw. ShowModal suspends a draw-frame owner's dispatch and input, and
 * restores its saved depth afterwards.
 */
#include "ui/drawform/kxDrawFrameForm.h"

#include <algorithm>
#include <cmath>

#include "core/events/kxApplication.h"
#include "core/events/kxEventUtils.h"
#include "core/events/kxThreadTimer.h"
#include "core/screen/kxScreen.h"
#include "core/time/kxClock.h"
#include "text/fonts/kxImageTextElement.h"

namespace tamrel {

// Example: 30 gives 60, 144 stays 144, and 2000 gives 1000.
int32_t FrameRateFor(int32_t displayRate) noexcept { return std::clamp(displayRate, 60, 1000); }

int32_t FrameIntervalFor(int32_t displayRate) noexcept {
  // Example: 60 gives 16 ms, and 144 gives trunc(6.94) = 6 ms.
  return static_cast<int32_t>(std::trunc(1000.0 / FrameRateFor(displayRate)));
}

bool FrameTickDue(uint32_t now, uint32_t lastTickTime, int32_t interval) noexcept {
  // Example: now 1000, last 990, interval 16 gives elapsed 10, and 20 > 16, so the ticks are due.
  // If now is 5 and last is 0xFFFFFFFB, the unsigned difference is still 10; the doubling is done
  // in 64 bits.
  const auto elapsed = static_cast<int32_t>(now - lastTickTime);
  return 2 * int64_t{elapsed} > interval;
}

int32_t ModifierBitOfKey(uint16_t key) noexcept {
  switch (key) {
    case 16: return 1;  // Shift
    case 17: return 3;  // Control
    case 18: return 2;  // Menu (Alt)
    case 91:
    // Both system keys share bit 0.
    case 92: return 0;  // the system keys
    default: return -1;
  }
}

namespace {

// Cut to 32 bits, so it wraps; the signed difference in FrameTickDue keeps working across the
// wrap.
uint32_t NowMs() { return static_cast<uint32_t>(ClockMs()); }

// Ends one dispatch level also when the bracketed work fails.
class TDispatchScope {
public:
  // The held reference keeps the form alive until the destructor's EndDispatch, even on an
  // exception.
  explicit TDispatchScope(TDrawFrameForm* form) : fForm(TRef<TDrawFrameForm>::Share(form)) { fForm->BeginDispatch(1); }
  ~TDispatchScope() { fForm->EndDispatch(); }
  TDispatchScope(const TDispatchScope&) = delete;
  TDispatchScope& operator=(const TDispatchScope&) = delete;

private:
  TRef<TDrawFrameForm> fForm;
};

// Input arriving meanwhile is dropped: a nested dispatch must not re-enter
// the tree.
class TInputBlockScope {
public:
  // The counter goes back down on every exit path, including a throw.
  explicit TInputBlockScope(int32_t& block) noexcept : fBlock(block) { ++fBlock; }
  ~TInputBlockScope() { --fBlock; }
  TInputBlockScope(const TInputBlockScope&) = delete;
  TInputBlockScope& operator=(const TInputBlockScope&) = delete;

private:
  int32_t& fBlock;
};

}  // namespace

// ---- TFormDevice ----

TFormDevice::TFormDevice(TDrawFrameForm* form, float dpiX, float dpiY) : TFrameDevice(dpiX, dpiY), Form(form) {}

void TFormDevice::SetTickTimer(bool active) {
  // Does nothing once the form's Cleanup has cleared Form.
  if (Form && Form->FrameTimer()) Form->FrameTimer()->SetEnabled(active);
}

int32_t TFormDevice::RefreshMouse(TDrawFrame* root) {
  // Cleared before the base refresh, so a modifier change is handled by one refresh only.
  ModifiersChanged = 0;
  const int32_t cursor = TFrameDevice::RefreshMouse(root);
  if (Form) Form->SetCursor(cursor);
  return cursor;
}

// Gives the screen position of the client origin, or (0,0) once the form is gone.
TPoint TFormDevice::GetScreenOrigin(TDrawFrame*) { return Form ? Form->LocalToScreen({0, 0}) : TPoint{0, 0}; }

void TFormDevice::InvalidateRect(const TRect& rect) {
  TDevDrawSurface* surface = Form ? Form->Surface() : nullptr;
  // Skipped while PaintDepth > 0, so invalidations raised by the paint walk itself are ignored.
  if (!surface || PaintDepth > 0) return;
  if (IsRectEmpty(rect)) {
    // An empty rectangle asks only for an update pass and adds no dirty area.
    UpdatePending = 1;
    return;
  }
  surface->Origin = {0, 0};
  surface->Invalidate({rect.Left, rect.Top}, {rect.Right, rect.Bottom});
  RepaintPending = 1;
}

TRef<TTextElement> TFormDevice::CreateTextElement(const UString& text, int32_t start, int32_t count,
                                                  const TFontParams& font, uint32_t flags) {
  // The flags are narrowed to 8 bits before the cast.
  return CreateImageTextElement(text, start, count, font,
                                static_cast<TRunDirectionOverride>(static_cast<uint8_t>(flags)));
}

void TFormDevice::GetFontMetrics(kxTextElement::TFontSize& size, const TFontParams& font) {
  GetFontSizeOrDefault(size, font);
}

// ---- TExtraDrawCallback ----

TExtraDrawCallback::TExtraDrawCallback(TDrawFrameForm* form, TExtraDrawProc proc) : Form(form), Proc(proc) {
  // A callback without a form stays unlinked.
  if (Form) {
    Next = Form->fExtraDrawCallbacks;
    Form->fExtraDrawCallbacks = this;
  }
}

void TExtraDrawCallback::Cleanup() {
  if (Form) {
    // Walking by link address unlinks the head and an inner item the same way; an item not found
    // leaves the list as it was.
    for (TExtraDrawCallback** link = &Form->fExtraDrawCallbacks; *link; link = &(*link)->Next) {
      if (*link == this) {
        *link = Next;
        break;
      }
    }
  }
  Form = nullptr;
  Next = nullptr;
  TRefObject::Cleanup();
}

bool RunExtraDrawCallbacks(TExtraDrawCallback* item, TRect& rect) {
  if (!item) return false;
  // Recursion on the tail comes first, so the earliest-linked item runs first and the head runs
  // last; every procedure runs and sees the rectangle as widened by those before it.
  bool any = RunExtraDrawCallbacks(item->Next, rect);
  if (item->Proc && item->Proc(rect)) any = true;
  return any;
}

// ---- TDrawFrameForm ----

TDrawFrameForm::TDrawFrameForm(uint8_t surfaceKind, TFormControllerFactory controllerFactory)
    : TDrawForm(surfaceKind, controllerFactory) {
  // Created once and reused by every KeyEvent.
  fKeyboardData = MakeRef<TKeyboardData>();
  // Through the timer hook: the platform's thread timer posting to the
  // application, or the test platform's timer.
  if (TimerFactory) fFrameTimer = TimerFactory();
  else if (Application.load()) fFrameTimer = CreateApplicationTimer();
  // Example: a 60 Hz display gives a 16 ms interval.
  if (fFrameTimer) {
    fFrameTimer->SetInterval(FrameIntervalFor(ScreenInstance()->RefreshRate()));
    fFrameTimer->SetHandler(TTimerHandler::Bind<&TDrawFrameForm::FrameTimerTick>(this));
  }
  // The hover timer is only configured here; MouseEvent starts it.
  fHoverTimer.SetInterval(kHoverPollMs);
  fHoverTimer.SetHandler(TTimerProc::Bind<&TDrawFrameForm::HoverTimerTick>(this));
  const TPoint dpi = DisplayDpi();
  fDevice = MakeRef<TFormDevice>(this, static_cast<float>(dpi.X), static_cast<float>(dpi.Y));
  fRootFrame = NewRootFrame(fDevice.Get());
  CaptureCursor = 0;
  // Without an application there is no notifier, and only input and timer handlers open dispatch
  // levels.
  if (TApplication* application = Application.load()) {
    fNotifier = MakeRef<TEventNotifier>(application);
    fNotifier->SetCallback(TNotifyProc::Bind<&TDrawFrameForm::NotifyDispatch>(this));
  }
}

void TDrawFrameForm::NotifyDispatch(int32_t phase, uint32_t, TRefObject*) {
  // Pending repaints are flushed after every posted event.
  if (phase == kNotifyBefore) BeginDispatch(1);
  else EndDispatch();
}

void TDrawFrameForm::BeginDispatch(int32_t count) {
  // Raises the form's own depth and the process-wide count by the same amount.
  fDispatchDepth += count;
  BeginFrameDispatch(count);
}

void TDrawFrameForm::EndDispatch() {
  // An EndDispatch without a matching BeginDispatch is ignored.
  if (fDispatchDepth <= 0) return;
  if (fDispatchDepth == 1) {
    // Ticks or painting could release the form, so it is held until the flush ends.
    TRef<TDrawFrameForm> keep = TRef<TDrawFrameForm>::Share(this);
    try {
      TFormDevice* device = fDevice.Get();
      // Ticks run when anything is pending or the timer marked them due, and the tick time is
      // recorded afterwards.
      if (device && (device->RepaintPending || device->UpdatePending || fTickDue)) {
        device->RunFrameTicks();
        fLastTickTime = NowMs();
        fTickDue = 0;
      }
      // A window out of sight paints nothing; what is pending is painted
      // when the system shows it again (its state change repaints it whole).
      if (device && (device->RepaintPending || device->UpdatePending) && Surface() && InSight())
        Surface()->Render({0, 0}, {0, 0});
    } catch (...) {
      // A failed flush must not break the event that caused it; the next
      // dispatch paints again.
    }
  }
  // Runs even after a swallowed failure, so the depth always falls.
  EndFrameDispatch();
  --fDispatchDepth;
}

int32_t TDrawFrameForm::SuspendDispatch() {
  const int32_t saved = fDispatchDepth;
  if (saved > 0) {
    // The process-wide depth falls with the form's, or the handlers
    // released meanwhile would never give their memory back.
    for (int32_t level = 1; level < saved; ++level) EndFrameDispatch();
    fDispatchDepth = 1;
    EndDispatch();
  }
  return saved;
}

bool TDrawFrameForm::MouseInsideWindow(const TPoint& local, const TPoint& screen) {
  // The point must be non-negative, inside the client rectangle, and on a screen point the window
  // owns.
  return local.X >= 0 && local.Y >= 0 && PointInRect(ClientRect(), local) && ContainsScreenPoint(screen.X, screen.Y);
}

void TDrawFrameForm::FrameTimerTick(TRefObject*) { FrameTick(); }

void TDrawFrameForm::FrameTick() {
  TDispatchScope dispatch(this);
  // Without a timer, the interval for a 60 Hz display is used (16 ms).
  const int32_t interval = fFrameTimer ? fFrameTimer->Interval() : FrameIntervalFor(0);
  // The dispatch scope's end flushes at once, if it is the outermost level.
  if (FrameTickDue(NowMs(), fLastTickTime, interval)) fTickDue = 1;
}

void TDrawFrameForm::HoverTimerTick(TTimerEvent*) { HoverPoll(); }

int32_t TDrawFrameForm::DispatchBlocked(uint8_t kind, int32_t button, bool inside, const TPoint& local,
                                        const TPoint& screen) {
  TDispatchScope dispatch(this);
  TInputBlockScope block(InputBlock);
  // A move outside the window goes through the move dispatch; anything else goes through the full
  // mouse dispatch with an empty state.
  if (kind == kxDrawFrameUtils::kMouseMove && !inside)
    return fDevice->DispatchMouseMove(fRootFrame.Get(), local, screen);
  return fDevice->DispatchMouse(fRootFrame.Get(), local, screen, 0, kind, button, inside);
}

void TDrawFrameForm::HoverPoll() {
  // Skipped polls leave the timer running, so polling resumes once input is unblocked.
  if (InputDisabled || InputBlock > 0 || !fDevice) return;
  const TPoint screen = ScreenInstance()->PointerPosition();
  const TPoint origin = fDevice->GetScreenOrigin(fRootFrame.Get());
  const TPoint local = {screen.X - origin.X, screen.Y - origin.Y};
  const bool inside = MouseInsideWindow(local, screen);
  if (fButtonDownInside && !MouseButtonsDown()) {
    // Released where the window did not see it: the holder gets its
    // button-up now.
    fButtonDownInside = 0;
    SetCursor(DispatchBlocked(kxDrawFrameUtils::kMouseUp, fDownButton, inside, local, screen));
  }
  // Polling goes on while a button is held inside or the pointer is inside; otherwise it stops
  // after one final outside move, so hover can leave.
  if (fButtonDownInside || inside) return;
  fHoverTimer.Stop();
  DispatchBlocked(kxDrawFrameUtils::kMouseMove, 0, false, local, screen);
}

void TDrawFrameForm::MouseEvent(uint8_t state, int32_t x, int32_t y, int32_t button, uint8_t kind) {
  // Blocked input is dropped whole; the base form does not see it either.
  if (InputDisabled || InputBlock > 0) return;
  TDispatchScope dispatch(this);
  TInputBlockScope block(InputBlock);
  const TPoint origin = fDevice->GetScreenOrigin(fRootFrame.Get());
  const TPoint local = {x, y};
  const TPoint screen = {origin.X + x, origin.Y + y};
  const bool wasDown = fButtonDownInside != 0;
  // Tracking ends when the state shows no button bits (mask 0x70).
  if (fButtonDownInside && (state & kMouseButtonStateMask) == 0) fButtonDownInside = 0;
  // Only buttons 1, 4 and 5 start tracking, and only when pressed inside the window.
  if (!fButtonDownInside && kind == kMouseEventDown && (button == 1 || button == 4 || button == 5)) {
    fButtonDownInside = MouseInsideWindow(local, screen) ? 1 : 0;
    fDownButton = button;
  }
  const bool inside = MouseInsideWindow(local, screen);
  // wasDown lets the release that ends tracking still reach the tree when it happens outside the
  // window.
  if (fButtonDownInside || inside || wasDown) {
    fDevice->CaptureCursor = CaptureCursor;
    SetCursor(fDevice->DispatchMouse(fRootFrame.Get(), local, screen, state, kind, button, inside));
    // The hover timer starts when the pointer or a held button is inside; HoverPoll stops it.
    if ((fButtonDownInside || inside) && !fHoverTimer.IsRunning()) fHoverTimer.SetEnabled(true);
  }
  // The base form always receives the event after the tree.
  TDrawForm::MouseEvent(state, x, y, button, kind);
}

void TDrawFrameForm::MouseWheel(uint8_t state, int32_t x, int32_t y, TMouseWheelRecord& wheel) {
  if (InputDisabled || InputBlock > 0) return;
  TDispatchScope dispatch(this);
  fDevice->DispatchWheel(fRootFrame.Get(), state, wheel);
  TDrawForm::MouseWheel(state, x, y, wheel);
}

void TDrawFrameForm::KeyEvent(uint8_t shift, uint16_t& key, uint8_t kind) {
  // With no OnKey handler, even the modifier tracking is skipped.
  if (InputBlock > 0 || !OnKey) return;
  TDispatchScope dispatch(this);
  // Declared after the dispatch scope, so it is destroyed first, and the refresh joins that
  // scope's flush; a destructor cannot throw, so its failures are swallowed.
  struct TRefreshAfter {
    TDrawFrameForm* Form;
    ~TRefreshAfter() {
      // Hover and cursor follow the new modifiers.
      if (Form->fDevice && Form->fDevice->ModifiersChanged) {
        try {
          Form->fDevice->RefreshMouse(Form->fRootFrame.Get());
        } catch (...) {
        }
      }
    }
  } refresh{this};
  if (kind == kKeyEventUp || kind == kKeyEventDown) {
    const int32_t bit = ModifierBitOfKey(key);
    // The refresh is requested only when SetShiftBit reports a change.
    if (bit >= 0 && fDevice->SetShiftBit(bit, kind == kKeyEventDown)) fDevice->ModifiersChanged = 1;
  }
  // The local reference keeps the record alive through the callback.
  TRef<TKeyboardData> data = fKeyboardData;
  data->Key = key;
  data->Shift = shift;
  data->Kind = kind;
  // Handled is reset for every event; a handled key is zeroed for the caller.
  data->Handled = 0;
  OnKey(data.Get());
  if (data->Handled) key = 0;
}

void TDrawFrameForm::ShowModal(TKxForm* owner) {
  auto* frameOwner = dynamic_cast<TDrawFrameForm*>(owner);
  // An owner that is not a draw-frame form gets the plain modal run.
  if (!frameOwner) {
    TDrawForm::ShowModal(owner);
    return;
  }
  TRef<TDrawFrameForm> keep = TRef<TDrawFrameForm>::Share(frameOwner);
  // The owner's pending work is flushed and its depth dropped to 0 for the modal run; TRestore
  // gives the depth back and lifts the input block on return or throw.
  const int32_t saved = frameOwner->SuspendDispatch();
  ++frameOwner->InputBlock;
  struct TRestore {
    TDrawFrameForm* Owner;
    int32_t Saved;
    ~TRestore() {
      --Owner->InputBlock;
      Owner->BeginDispatch(Saved);
    }
  } restore{frameOwner, saved};
  TDrawForm::ShowModal(owner);
}

void TDrawFrameForm::FormMoved() {
  // With no OnMoved, no dispatch level is opened.
  if (!OnMoved) return;
  TDispatchScope dispatch(this);
  OnMoved();
}

void TDrawFrameForm::ResizeSurface(bool) {
  TDispatchScope dispatch(this);
  // The redraw argument is ignored: the surface is only sized, the whole client area is
  // invalidated with an update pass, and painting waits for the outermost flush.
  TDrawForm::ResizeSurface(false);
  const TPoint client = ClientSize();
  if (fDevice) {
    fDevice->InvalidateRect({0, 0, client.X, client.Y});
    fDevice->UpdatePending = 1;
  }
  // Runs inside the dispatch, so its invalidations join the same flush.
  if (OnResize) OnResize(client.X, client.Y);
}

void TDrawFrameForm::PaintTree(TDevDrawSurface* surface) {
  TFormDevice* device = fDevice.Get();
  if (!device || !surface) return;
  TRect visible;
  bool hasVisible = surface->GetVisibleRect(visible);
  // Any visible area counts as repaint work, so a Render from Paint or ResizeSurface paints even
  // with nothing invalidated.
  if (hasVisible) device->RepaintPending = 1;
  // The update pass covers the whole viewport before any painting.
  if (device->UpdatePending && surface->Drawer())
    device->UpdateFrames(fRootFrame.Get(), {0, 0}, surface->Drawer()->Viewport());
  if (device->RepaintPending && hasVisible) {
    // The widened rectangle goes to the drawer's dirty area, and visible is then read back from
    // the surface.
    if (fExtraDrawCallbacks && RunExtraDrawCallbacks(fExtraDrawCallbacks, visible)) {
      device->InvalidateRect(visible);
      hasVisible = surface->GetVisibleRect(visible);
    }
    // The window background is opaque whatever alpha the colour carries.
    surface->FillRect({0, 0}, {Width(), Height()}, Color() | 0xFF000000u);
    // Invalidations raised during the walk are ignored; the depth is restored on a throw.
    ++device->PaintDepth;
    try {
      device->PaintFrames(surface, fRootFrame.Get(), {0, 0}, visible);
    } catch (...) {
      --device->PaintDepth;
      throw;
    }
    --device->PaintDepth;
  }
  // Both flags are cleared even when nothing was visible to paint.
  device->UpdatePending = 0;
  device->RepaintPending = 0;
}

void TDrawFrameForm::Cleanup() {
  if (fNotifier) {
    // Clearing the callback first stops posted events from opening levels on a form being torn
    // down.
    fNotifier->SetCallback({});
    fNotifier = nullptr;
  }
  // Each callback is unlinked and loses its form, so its own Cleanup skips the list walk; the
  // objects are not released here.
  while (fExtraDrawCallbacks) {
    TExtraDrawCallback* item = fExtraDrawCallbacks;
    fExtraDrawCallbacks = item->Next;
    item->Next = nullptr;
    item->Form = nullptr;
  }
  if (fFrameTimer) {
    // The timer is stopped before it is released.
    fFrameTimer->SetEnabled(false);
    fFrameTimer = nullptr;
  }
  fHoverTimer.Stop();
  fRootFrame = nullptr;
  // The device may be held elsewhere; with Form cleared, its form calls do nothing.
  if (fDevice) fDevice->Form = nullptr;
  fDevice = nullptr;
  // The base clean-up detaches the surface and may terminate the application; the keyboard record
  // is released after it.
  TDrawForm::Cleanup();
  fKeyboardData = nullptr;
}

}  // namespace tamrel
