// The draw-frame form and its form device on the fake platform with the
// software drawer: painting once per outermost dispatch, frame timing,
// input, modal runs and the extra-draw callbacks.
#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/fakeplatform/FakePlatform.h"
#include "tests/fakeplatform/SoftwareDrawer.h"
#include "tests/ui/frames/FrameTestKit.h"
#include "ui/drawform/kxDrawFrameForm.h"

namespace tamrel {
namespace {

using namespace kxDrawFrameUtils;

// Collects every key code the form's key hook receives. Handles makes the hook mark each key
// handled, which the tests use to check that a handled key is consumed.
struct TKeyLog {
  std::vector<uint16_t> Keys;
  bool Handles = false;
};

// Bound as the form's OnKey through TMethod, with the log as its first argument. It records the
// key, then sets Handled to 1 only when the log asks it to.
void LogKey(TKeyLog* log, TKeyboardData* data) {
  log->Keys.push_back(data->Key);
  if (log->Handles) data->Handled = 1;
}

// A 400 x 300 window at (100, 100) with control a at (10, 10) and b at
// (60, 10), both 30 x 30.
class DrawFrameFormTest : public ::testing::Test {
protected:
  // The drawer is looked up from the shown form and must exist. The two controls are added before
  // an empty dispatch bracket, so each test starts from a painted window with nothing pending and
  // a settled Frames count. The key hook is installed and the log cleared only after that paint,
  // so none of the setup shows up in the logs.
  void SetUp() override {
    form = MakeRef<TDrawFrameForm>(kDrawerAny);
    form->Show();
    drawer = TSoftwareDrawer::Of(form.Get());
    ASSERT_NE(drawer, nullptr);
    a = AddHandler(form->RootFrame(), "a", &log, {10, 10}, {30, 30});
    b = AddHandler(form->RootFrame(), "b", &log, {60, 10}, {30, 30});
    form->BeginDispatch();
    form->EndDispatch();
    form->OnKey = TMethod<void(TKeyboardData*)>::Of<&LogKey>(&keys);
    log.clear();
  }
  // The handlers and the form are dropped before the global depth is checked, so any bracket they
  // left open would show as a nonzero depth. Handlers still pending are released last.
  void TearDown() override {
    a = nullptr;
    b = nullptr;
    form = nullptr;
    // Every bracket of the test was closed.
    EXPECT_EQ(FrameDispatchDepth(), 0);
    ReleasePendingHandlers();
  }
  // One hover poll: the fake clock moves on by one poll interval, then every due timer fires.
  void Poll() {
    platform.Clock.Advance(kHoverPollMs);
    platform.Timers.FireAll();
  }

  TFakePlatform platform;
  TSoftwareSurfaces surfaces;
  TRef<TDrawFrameForm> form;
  TSoftwareDrawer* drawer = nullptr;
  TLines log;
  TKeyLog keys;
  TRef<TTestHandler> a;
  TRef<TTestHandler> b;
};

// (5, 5) lies outside both controls and shows the form colour with the top byte forced on. (10,
// 10) is a's first pixel. (89, 39) is b's last pixel, since b covers 60..90 by 10..40.
TEST_F(DrawFrameFormTest, TheTreeIsPaintedOnTheWindowBackground) {
  EXPECT_EQ(drawer->Pixel(5, 5), form->Color() | 0xFF000000u);
  EXPECT_EQ(drawer->Pixel(10, 10), a->Color);
  EXPECT_EQ(drawer->Pixel(89, 39), b->Color);
}

// Two nested brackets: ending the inner one presents nothing. Only the outermost end presents one
// frame, however many times the same areas were invalidated.
TEST_F(DrawFrameFormTest, ManyInvalidationsInOneDispatchArePaintedOnceWhenTheOutermostEnds) {
  const int32_t frames = drawer->Frames;
  form->BeginDispatch();
  form->BeginDispatch();
  for (int i = 0; i < 5; ++i) {
    a->RequestRedraw();
    b->RequestRedraw();
    form->Device()->InvalidateRect({0, 200, 10, 210});
  }
  form->EndDispatch();
  EXPECT_EQ(drawer->Frames, frames);
  EXPECT_EQ(form->DispatchDepth(), 1);
  form->EndDispatch();
  EXPECT_EQ(drawer->Frames, frames + 1);
  // The presented area is the union of a (10,10,40,40), b (60,10,90,40) and the invalidated
  // (0,200,10,210): left 0, top 10, right 90, bottom 210.
  EXPECT_EQ(DrawerRectText(drawer->LastPresented), "0,10,90,210");
  EXPECT_EQ(form->DispatchDepth(), 0);
  EXPECT_FALSE(form->Device()->RepaintPending);
  // Nothing pending: the next dispatch paints nothing.
  form->BeginDispatch();
  form->EndDispatch();
  EXPECT_EQ(drawer->Frames, frames + 1);
}

// Invalidates a 300 x 300 area from inside its own Paint, during the paint walk.
class TInvalidatingHandler : public TTestHandler {
public:
  using TTestHandler::TTestHandler;
  void Paint(TDrawSurface* surface) override {
    Frame()->Device()->InvalidateRect({0, 0, 300, 300});
    TTestHandler::Paint(surface);
  }
};

// After c's first paint, the dirty rectangle is empty and no repaint is pending, and a further
// empty bracket presents no frame. The invalidation made inside Paint therefore scheduled nothing.
TEST_F(DrawFrameFormTest, InvalidatingDuringThePaintWalkIsIgnored) {
  auto c = MakeRef<TInvalidatingHandler>("c", &log, TRect{0, 0, 10, 10});
  c->SetFrame(TDrawFrame::InsertChildFrameAfter(form->RootFrame(), nullptr));
  form->BeginDispatch();
  form->EndDispatch();
  const int32_t frames = drawer->Frames;
  EXPECT_EQ(DrawerRectText(drawer->DirtyRect()), "0,0,0,0");
  EXPECT_FALSE(form->Device()->RepaintPending);
  form->BeginDispatch();
  form->EndDispatch();
  EXPECT_EQ(drawer->Frames, frames);
  c = nullptr;
}

// A zero-sized rectangle sets only UpdatePending. It marks nothing dirty, and the end of the
// outermost bracket clears it.
TEST_F(DrawFrameFormTest, AnEmptyRectangleOnlyAsksForAnUpdatePass) {
  form->BeginDispatch();
  form->Device()->InvalidateRect({0, 0, 0, 0});
  EXPECT_TRUE(form->Device()->UpdatePending);
  EXPECT_FALSE(form->Device()->RepaintPending);
  EXPECT_EQ(DrawerRectText(drawer->DirtyRect()), "0,0,0,0");
  form->EndDispatch();
  EXPECT_FALSE(form->Device()->UpdatePending);
}

// With Fails set, the flush at the end of the bracket fails. EndDispatch must not throw, and both
// the form's depth and the global frame depth still fall to 0.
TEST_F(DrawFrameFormTest, AFailingFlushIsSwallowedAndTheDepthStillFalls) {
  drawer->Fails = true;
  form->BeginDispatch();
  a->RequestRedraw();
  EXPECT_NO_THROW(form->EndDispatch());
  EXPECT_EQ(form->DispatchDepth(), 0);
  EXPECT_EQ(FrameDispatchDepth(), 0);
  drawer->Fails = false;
}

// The cases show the rate clamped into 60..1000 and the interval taken as 1000 / rate, truncated.
// 0 and 59 become 60 and give 16, 144 gives 6 (from 6.94), and 2000 becomes 1000 and gives 1.
TEST(FrameTimingTest, TheRateIsTheDisplaysClampedTo60To1000) {
  struct TCase {
    int32_t Rate, Interval;
  };
  for (const TCase& c : {TCase{0, 16}, TCase{59, 16}, TCase{60, 16}, TCase{120, 8}, TCase{144, 6}, TCase{1000, 1},
                         TCase{2000, 1}})
    EXPECT_EQ(FrameIntervalFor(c.Rate), c.Interval) << c.Rate;
}

// A tick is due when twice the elapsed time exceeds the interval. 8 ms gives 16 > 16, which is
// false; 9 ms gives 18, which is due. From 0xFFFFFFF0 to 5 is a 21 ms step forward across the
// wrap, so it is due. Backward steps, plain or across the wrap, never are.
TEST(FrameTimingTest, TicksAreDueWhenTwiceTheElapsedTimeExceedsTheInterval) {
  struct TCase {
    uint32_t Now, Last;
    bool Due;
  };
  for (const TCase& c : {TCase{1008, 1000, false}, TCase{1009, 1000, true}, TCase{1000, 1000, false},
                         TCase{900, 1000, false},        // the clock went back
                         TCase{5, 0xFFFFFFF0u, true},    // across the 32-bit wrap
                         TCase{0xFFFFFFF0u, 5, false}})  // back across the wrap
    EXPECT_EQ(FrameTickDue(c.Now, c.Last, 16), c.Due) << c.Now << " " << c.Last;
}

// The display rate is read when a form is built. Changing Refresh leaves the form from SetUp at 16
// and affects only the later forms: 2000 clamps to 1 ms, and 0 clamps to the 60 floor, giving 16.
TEST_F(DrawFrameFormTest, TheFrameTimerFollowsTheDisplayRate) {
  EXPECT_EQ(form->FrameTimer()->Interval(), 16);
  platform.Screen->Refresh = 2000;
  auto fast = MakeRef<TDrawFrameForm>(kDrawerAny);
  EXPECT_EQ(fast->FrameTimer()->Interval(), 1);
  platform.Screen->Refresh = 0;
  auto slow = MakeRef<TDrawFrameForm>(kDrawerAny);
  EXPECT_EQ(slow->FrameTimer()->Interval(), 16);
}

// Requesting a tick enables the frame timer. After 8 ms the tick is not due; at 9 ms a runs once,
// and LastTickTime becomes the clock's time cut to 32 bits.
TEST_F(DrawFrameFormTest, FrameTicksRunOnceTheTimerFindsThemDue) {
  ASSERT_TRUE(a->RequestFrameTick());
  EXPECT_TRUE(form->FrameTimer()->Enabled());
  platform.Clock.Advance(8);  // 16 > 16 fails: not yet
  platform.Timers.FireAll();
  EXPECT_EQ(a->Ticks, 0);
  platform.Clock.Advance(1);
  platform.Timers.FireAll();
  EXPECT_EQ(a->Ticks, 1);
  EXPECT_EQ(form->LastTickTime(), static_cast<uint32_t>(platform.Clock.Now()));
  // A clock that went back never makes them due.
  a->RequestFrameTick();
  // Moving back 100 ms makes the elapsed time look negative, so the pending request never becomes
  // due.
  platform.Clock.Advance(-100);
  platform.Timers.FireAll();
  EXPECT_EQ(a->Ticks, 1);
}

// The down at client (20, 20) reaches a at its local (10, 10) and starts hover polling. While the
// fake controller reports the buttons held, polls with the pointer outside stay silent. The first
// poll after release sends the release to a, the control that took the press, and ends both the
// held state and the polling.
TEST_F(DrawFrameFormTest, AButtonReleasedOutsideReachesTheHolderAtTheNextHoverPoll) {
  auto* controller = TFakeFormController::Of(form.Get());
  controller->ButtonsHeld = true;
  form->MouseEvent(0x10, 20, 20, kMouseButtonLeft, kMouseEventDown);
  EXPECT_TRUE(form->ButtonDownInside());
  EXPECT_TRUE(form->HoverPolling());
  EXPECT_EQ(log, (TLines{"a: MouseEvent 1 b1 10,10"}));
  log.clear();
  // Still held: the poll goes on without a word.
  platform.Screen->Pointer = {900, 900};
  Poll();
  EXPECT_TRUE(log.empty());
  controller->ButtonsHeld = false;
  Poll();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front().rfind("a: MouseEvent 2 b1", 0), 0u) << log.front();
  EXPECT_FALSE(form->ButtonDownInside());
  EXPECT_FALSE(form->HoverPolling());
}

// The poll reads the screen pointer. (120, 120) on screen is client (20, 20), still over a. Screen
// (20, 20) is outside the window at (100, 100), so that poll ends the hover and a gets MouseLeave.
TEST_F(DrawFrameFormTest, ThePointerLeavingUnseenEndsTheHoverAtTheNextPoll) {
  form->MouseEvent(0, 20, 20, 0, kMouseEventMove);
  EXPECT_TRUE(form->HoverPolling());
  platform.Screen->Pointer = {120, 120};  // still over a
  Poll();
  EXPECT_TRUE(form->HoverPolling());
  platform.Screen->Pointer = {20, 20};
  Poll();
  EXPECT_FALSE(form->HoverPolling());
  EXPECT_EQ(log.back(), "a: MouseLeave");
}

// Of the buttons 1 to 6, only 1, 4 and 5 set ButtonDownInside and become DownButton. An up clears
// the held state for every one of them.
TEST_F(DrawFrameFormTest, OnlyTheLeftRightAndMiddleButtonsHoldTheMouseInside) {
  for (int32_t button : {1, 2, 3, 4, 5, 6}) {
    form->MouseEvent(0x10, 20, 20, button, kMouseEventDown);
    const bool holds = button == 1 || button == 4 || button == 5;
    EXPECT_EQ(form->ButtonDownInside(), holds) << button;
    if (holds) { EXPECT_EQ(form->DownButton(), button); }
    form->MouseEvent(0, 20, 20, button, kMouseEventUp);
    EXPECT_FALSE(form->ButtonDownInside());
  }
}

// With the pointer over a, a modifier going down sends a a mouse event again at its last point
// with no button. ModifierBitOfKey(16) is 1, so the mask set in Shift is 1 << 1 = 2.
TEST_F(DrawFrameFormTest, PressingAModifierOverAControlDispatchesTheMouseAgain) {
  form->MouseEvent(0, 20, 20, 0, kMouseEventMove);
  log.clear();
  uint16_t key = 16;
  form->KeyEvent(0, key, kKeyEventDown);
  EXPECT_EQ(log, (TLines{"a: MouseEvent 0 b0 10,10"}));
  EXPECT_EQ(form->Device()->Mouse()->Shift & 2, 2);
  log.clear();
  key = 16;
  // A repeat of a modifier already down changes nothing, and a non-modifier key never sends a
  // mouse event. The key up sends one more mouse event and clears the bit, while the hook still
  // sees all four keys.
  form->KeyEvent(0, key, kKeyEventDown);  // held already: no change
  key = 65;
  form->KeyEvent(0, key, kKeyEventDown);
  EXPECT_TRUE(log.empty());
  key = 16;
  form->KeyEvent(0, key, kKeyEventUp);
  EXPECT_EQ(log.size(), 1u);
  EXPECT_EQ(form->Device()->Mouse()->Shift & 2, 0);
  EXPECT_EQ(keys.Keys, (std::vector<uint16_t>{16, 16, 65, 16}));
}

// The result is a bit index into the modifier state. Two keys share bit 0, and -1 marks a key that
// is no modifier.
TEST(ModifierKeysTest, EachModifierKeySetsItsBit) {
  EXPECT_EQ(ModifierBitOfKey(16), 1);
  EXPECT_EQ(ModifierBitOfKey(17), 3);
  EXPECT_EQ(ModifierBitOfKey(18), 2);
  EXPECT_EQ(ModifierBitOfKey(91), 0);
  EXPECT_EQ(ModifierBitOfKey(92), 0);
  EXPECT_EQ(ModifierBitOfKey(65), -1);
}

// A hook that marks the key handled makes KeyEvent zero the caller's key. With the hook cleared,
// key 66 passes through unchanged and is logged nowhere.
TEST_F(DrawFrameFormTest, AHandledKeyIsConsumedAndWithoutAKeyHookKeysAreIgnored) {
  keys.Handles = true;
  uint16_t key = 65;
  form->KeyEvent(0, key, kKeyEventDown);
  EXPECT_EQ(key, 0);
  form->OnKey = {};
  key = 66;
  form->KeyEvent(0, key, kKeyEventDown);
  EXPECT_EQ(key, 66);
  EXPECT_EQ(keys.Keys.size(), 1u);
}

// InputDisabled drops the mouse press and the wheel but still lets keys reach the hook. InputBlock
// drops the mouse and keys alike, so only key 65 is recorded.
TEST_F(DrawFrameFormTest, InputIsDroppedWhileBlockedOrDisabled) {
  form->InputDisabled = 1;
  form->MouseEvent(0x10, 20, 20, 1, kMouseEventDown);
  TMouseWheelRecord wheel{};
  form->MouseWheel(0, 20, 20, wheel);
  uint16_t key = 65;
  form->KeyEvent(0, key, kKeyEventDown);  // keys pass while only disabled
  form->InputDisabled = 0;
  form->InputBlock = 1;
  form->MouseEvent(0x10, 20, 20, 1, kMouseEventDown);
  key = 66;
  form->KeyEvent(0, key, kKeyEventDown);
  form->InputBlock = 0;
  EXPECT_TRUE(log.empty());
  EXPECT_FALSE(form->ButtonDownInside());
  EXPECT_EQ(keys.Keys, (std::vector<uint16_t>{65}));
}

// The owner is two brackets deep with a redraw pending. ShowModal paints that pending work before
// its run. During the run, the owner's InputBlock is 1, so its key and mouse are dropped, and
// hiding the child ends the run. The run leaves the owner's brackets open; closing both brings the
// global depth to 0, and keys flow again.
TEST_F(DrawFrameFormTest, AKeyWhileAModalChildRunsIsDroppedAndTheOwnerIsFlushedFirst) {
  auto child = MakeRef<TDrawFrameForm>(kDrawerAny);
  form->BeginDispatch(2);
  a->RequestRedraw();
  const int32_t frames = drawer->Frames;
  int32_t blockedInRun = -1;
  platform.App->OnProcessMessages = [&] {
    blockedInRun = form->InputBlock;
    uint16_t key = 65;
    form->KeyEvent(0, key, kKeyEventDown);
    form->MouseEvent(0x10, 20, 20, 1, kMouseEventDown);
    child->Hide();
  };
  child->ShowModal(form.Get());
  platform.App->OnProcessMessages = nullptr;
  EXPECT_EQ(blockedInRun, 1);
  EXPECT_EQ(drawer->Frames, frames + 1);  // the owner's pending work was painted before the run
  EXPECT_TRUE(keys.Keys.empty());
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(form->InputBlock, 0);
  EXPECT_EQ(form->DispatchDepth(), 2);
  EXPECT_EQ(FrameDispatchDepth(), 2);
  form->EndDispatch();
  form->EndDispatch();
  EXPECT_EQ(FrameDispatchDepth(), 0);
  uint16_t key = 65;
  form->KeyEvent(0, key, kKeyEventDown);
  EXPECT_EQ(keys.Keys.size(), 1u);
}

// Records each extra-draw call. Answer is the value ExtraA returns.
struct TExtraLog {
  std::vector<std::string> Calls;
  bool Answer = false;
};
// Logs the rectangle it is given and returns Answer. When a callback returns true, the rectangle
// it leaves is what gets presented.
bool ExtraA(TExtraLog* log, TRect& rect) {
  log->Calls.push_back("A " + RectText(rect));
  return log->Answer;
}
// Logs itself and declines, leaving the rectangle alone.
bool ExtraB(TExtraLog* log, TRect&) {
  log->Calls.push_back("B");
  return false;
}

// The list head is the newest callback (second), yet the calls run A before B, oldest first. A
// returns true with the 400 x 300 area it received, so the whole window is presented.
TEST_F(DrawFrameFormTest, ExtraDrawCallbacksRunOldestFirstBeforeEveryPaintWalk) {
  TExtraLog extra;
  auto first = MakeRef<TExtraDrawCallback>(form.Get(), TExtraDrawProc::Of<&ExtraA>(&extra));
  auto second = MakeRef<TExtraDrawCallback>(form.Get(), TExtraDrawProc::Of<&ExtraB>(&extra));
  EXPECT_EQ(form->ExtraDrawCallbacks(), second.Get());
  extra.Answer = true;
  form->BeginDispatch();
  a->RequestRedraw();
  form->EndDispatch();
  EXPECT_EQ(extra.Calls, (std::vector<std::string>{"A 0,0,400,300", "B"}));
  // Asking for a repaint shows the whole window.
  EXPECT_EQ(DrawerRectText(drawer->LastPresented), "0,0,400,300");
  // Releasing first unlinks it, leaving second alone with no Next.
  first = nullptr;
  EXPECT_EQ(form->ExtraDrawCallbacks(), second.Get());
  EXPECT_EQ(second->Next, nullptr);
  form = nullptr;  // the form goes first: the callback forgets it
  EXPECT_EQ(second->Form, nullptr);
}

// Replaces the area with (0,150,50,250) and returns true. That area contains the invalidated
// (0,200,10,210), and it becomes the presented area.
bool WidenTo0_150_50_250(TExtraLog* log, TRect& rect) {
  log->Calls.push_back(RectText(rect));
  rect = {0, 150, 50, 250};
  return true;
}

TEST_F(DrawFrameFormTest, AnExtraDrawCallbackThatWidensTheAreaHasTheWidenedAreaRepainted) {
  TExtraLog extra;
  auto widen = MakeRef<TExtraDrawCallback>(form.Get(), TExtraDrawProc::Of<&WidenTo0_150_50_250>(&extra));
  form->BeginDispatch();
  form->Device()->InvalidateRect({0, 200, 10, 210});
  form->EndDispatch();
  EXPECT_EQ(extra.Calls.size(), 1u);
  EXPECT_EQ(DrawerRectText(drawer->LastPresented), "0,150,50,250");
}

// Holds the last size the resize hook reported.
struct TSizeLog {
  TPoint Size{};
  static void Note(TSizeLog* self, int32_t w, int32_t h) { self->Size = {w, h}; }
};

// For each out-of-sight state, a bracket with a redraw pending presents nothing and keeps
// RepaintPending. Returning to state 0 presents at once, inside SetWindowState, a frame over the
// whole 400 x 300 window.
TEST_F(DrawFrameFormTest, AWindowOutOfSightPaintsNothingAndIsPaintedWholeWhenBack) {
  for (const uint8_t outOfSight : {kWindowMinimized, kWindowUnseen}) {
    form->SetWindowState(outOfSight);
    const int32_t frames = drawer->Frames;
    a->RequestRedraw();
    form->BeginDispatch();
    form->EndDispatch();
    EXPECT_EQ(drawer->Frames, frames) << int(outOfSight);
    EXPECT_TRUE(form->Device()->RepaintPending) << "kept for later";
    form->SetWindowState(0);
    EXPECT_EQ(drawer->Frames, frames + 1) << int(outOfSight);
    EXPECT_EQ(DrawerRectText(drawer->LastPresented), "0,0,400,300");
    EXPECT_EQ(drawer->Pixel(10, 10), a->Color);
  }
}

// A bounds change to 200 x 150 calls OnResize with the new size and presents one frame over the
// whole new 200 x 150 area.
TEST_F(DrawFrameFormTest, ResizingRepaintsTheWholeClientAreaAndTellsTheHook) {
  TSizeLog sizes;
  form->OnResize = TMethod<void(int32_t, int32_t)>::Of<&TSizeLog::Note>(&sizes);
  const int32_t frames = drawer->Frames;
  form->SetBoundsXYWH(100, 100, 200, 150);
  EXPECT_EQ(sizes.Size.X, 200);
  EXPECT_EQ(sizes.Size.Y, 150);
  EXPECT_EQ(drawer->Frames, frames + 1);
  EXPECT_EQ(DrawerRectText(drawer->LastPresented), "0,0,200,150");
}

}  // namespace
}  // namespace tamrel

namespace tamrel {
namespace {

// A posted call that does nothing, so any paint can only come from the dispatch that delivers it.
void DoNothing(TRefObject*, int32_t, TRefObject*) {}

// A redraw outside any bracket is only collected. Pumping the posted call wraps it in a dispatch,
// and the end of that dispatch presents one frame and leaves the depth at 0.
TEST_F(DrawFrameFormTest, PendingWorkIsPaintedAfterEveryPostedEvent) {
  a->RequestRedraw();  // outside a dispatch: only collected
  const int32_t frames = drawer->Frames;
  TRef<TCallHandle> call = platform.App->PostCall(TCallProc::Of<&DoNothing>(), nullptr, 0);
  ASSERT_NE(call, nullptr);
  platform.App->Pump();
  EXPECT_EQ(drawer->Frames, frames + 1);
  EXPECT_EQ(form->DispatchDepth(), 0);
}

}  // namespace
}  // namespace tamrel
