// Mouse dispatch and hit testing of the frame device.
#include <gtest/gtest.h>

#include "tests/ui/frames/FrameTestKit.h"
#include "ui/frames/kxDrawFrames.h"

namespace tamrel {
namespace {

using namespace kxDrawFrameUtils;

// One platform event: client position, shift state, kind, button, inside.
struct TMouseStep {
  TPoint Pos;
  // Holds modifier bits and the bits of buttons still held: a move that lacks the held button's
  // bit tells the device the button is already up.
  uint8_t Shift;
  uint8_t Kind;
  int32_t Button;
  bool Inside;
  TLines Expected;  // the log lines this event adds
};

// Two controls side by side in a 100 x 100 window: a at (10, 10) and b at
// (60, 10), both 30 x 30.
class MouseDispatchTest : public ::testing::Test {
protected:
  // Each test gets a new device and root. UpdateFrames places the frames in the 100 x 100 client
  // area before any event, and the log is emptied afterwards.
  void SetUp() override {
    ReleasePendingHandlers();
    device = MakeRef<TTestFrameDevice>();
    root = NewRootFrame(device.Get());
    a = AddHandler(root.Get(), "a", &log, {10, 10}, {30, 30});
    b = AddHandler(root.Get(), "b", &log, {60, 10}, {30, 30});
    device->UpdateFrames(root.Get(), kZeroPoint, {0, 0, 100, 100});
    log.clear();
  }
  // Returns the cursor the dispatch picked. The screen position is the client position plus 1000,
  // so client x 15 becomes ScreenPos.X 1015.
  int32_t Send(const TPoint& pos, uint8_t shift, uint8_t kind, int32_t button, bool inside = true) {
    return device->DispatchMouse(root.Get(), pos, {pos.X + 1000, pos.Y + 1000}, shift, kind, button, inside);
  }
  // The log is emptied before each step, so Expected holds only that event's lines.
  void Run(const std::vector<TMouseStep>& steps) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i));
      log.clear();
      const TMouseStep& step = steps[i];
      Send(step.Pos, step.Shift, step.Kind, step.Button, step.Inside);
      EXPECT_EQ(log, step.Expected);
    }
  }

  // Shared by all handlers. A line gives the handler name, the event kind (0 move, 1 down, 2 up, 4
  // wheel here), a b value and the position in that handler's coordinates: client (15, 15) over a
  // at (10, 10) logs 5,5.
  TLines log;
  TRef<TTestFrameDevice> device;
  TRef<TDrawFrame> root;
  TRef<TTestHandler> a;
  TRef<TTestHandler> b;
};

// After the press, a gets every event, with positions offset by a's origin: (150, -20) becomes
// 140,-30. Only after the release does the hover pass to b, whose origin (60, 10) turns (65, 15)
// into 5,5.
TEST_F(MouseDispatchTest, APressedControlKeepsTheMouseUntilTheRelease) {
  Run({
      {{15, 15}, 0, kMouseMove, 0, true, {"a: MouseEvent 0 b0 5,5"}},
      {{15, 15}, kMouseLeftBit, kMouseDown, kMouseButtonLeft, true, {"a: MouseEvent 1 b1 5,5"}},
      // Dragged out of the window, then over b: still a's, in a's coordinates.
      {{150, -20}, kMouseLeftBit, kMouseMove, 0, false, {"a: MouseEvent 0 b0 140,-30"}},
      {{65, 15}, kMouseLeftBit, kMouseMove, 0, true, {"a: MouseEvent 0 b0 55,5"}},
      // The release goes to a; then the pointer is over b.
      {{65, 15},
       0,
       kMouseUp,
       kMouseButtonLeft,
       true,
       {"a: MouseEvent 2 b1 55,5", "a: MouseLeave", "b: MouseEvent 0 b0 5,5"}},
      {{66, 15}, 0, kMouseMove, 0, true, {"b: MouseEvent 0 b0 6,5"}},
  });
  EXPECT_EQ(device->Mouse()->Captured, 0);
  EXPECT_EQ(device->HoverFrame(), b->Frame());
}

// Releasing over the capturing control adds no MouseLeave and no extra event.
TEST_F(MouseDispatchTest, AReleaseOverThePressedControlEndsTheCaptureQuietly) {
  Run({
      {{15, 15}, kMouseRightBit, kMouseDown, kMouseButtonRight, true, {"a: MouseEvent 1 b4 5,5"}},
      {{20, 15}, 0, kMouseUp, kMouseButtonRight, true, {"a: MouseEvent 2 b4 10,5"}},
      {{21, 15}, 0, kMouseMove, 0, true, {"a: MouseEvent 0 b0 11,5"}},
  });
}

// A move without the held left bit makes the device create the missing release for a at 60,10,
// before leave and enter. The hover left on b explains b's MouseLeave at the middle press.
TEST_F(MouseDispatchTest, ALostButtonUpIsMadeUpFromTheNextEventWithoutTheButton) {
  Run({
      {{15, 15}, kMouseLeftBit, kMouseDown, kMouseButtonLeft, true, {"a: MouseEvent 1 b1 5,5"}},
      // The button went up outside the window; the next move lacks its bit.
      {{70, 20},
       0,
       kMouseMove,
       0,
       true,
       {"a: MouseEvent 2 b1 60,10", "a: MouseLeave", "b: MouseEvent 0 b0 10,10"}},
  });
  // A press of another button whose shift no longer shows the first.
  Run({
      {{15, 15}, kMouseMiddleBit, kMouseDown, kMouseButtonMiddle, true, {"b: MouseLeave", "a: MouseEvent 1 b5 5,5"}},
      {{75, 15},
       kMouseLeftBit,
       kMouseDown,
       kMouseButtonLeft,
       true,
       {"a: MouseEvent 2 b5 65,5", "a: MouseLeave", "b: MouseEvent 1 b1 15,5"}},
  });
  // The new press began no capture: it continued a made-up release.
  EXPECT_EQ(device->Mouse()->Captured, 0);
}

// The press on empty space captures for no frame, so the drag over a delivers nothing and the
// release reaches a as a plain move.
TEST_F(MouseDispatchTest, APressOnNothingCapturesForNobody) {
  Run({
      {{50, 50}, kMouseLeftBit, kMouseDown, kMouseButtonLeft, true, {}},
      {{15, 15}, kMouseLeftBit, kMouseMove, 0, true, {}},
      {{15, 15}, 0, kMouseUp, kMouseButtonLeft, true, {"a: MouseEvent 0 b0 5,5"}},
  });
}

// Resets the hover frame, the inside flag and HitResult.
TEST_F(MouseDispatchTest, LeavingTheWindowSendsMouseLeaveAndDeliversNothing) {
  Send({15, 15}, 0, kMouseMove, 0);
  log.clear();
  device->DispatchMouseMove(root.Get(), {15, 15}, {0, 0});
  EXPECT_EQ(log, TLines({"a: MouseLeave"}));
  EXPECT_EQ(device->HoverFrame(), nullptr);
  EXPECT_FALSE(device->MouseInside());
  EXPECT_EQ(device->Mouse()->HitResult, 0);
}

// Without capture the cursor comes from the frame under the pointer: 3 from a, 0 from b and 0 over
// empty space.
TEST_F(MouseDispatchTest, TheCursorComesFromTheReceiverAndTheCaptureCursorWhileCaptured) {
  a->Cursor = 3;
  EXPECT_EQ(Send({15, 15}, 0, kMouseMove, 0), 3);
  EXPECT_EQ(Send({70, 15}, 0, kMouseMove, 0), 0);
  EXPECT_EQ(Send({50, 50}, 0, kMouseMove, 0), 0);  // nothing hit: the arrow
  Send({15, 15}, kMouseLeftBit, kMouseDown, kMouseButtonLeft);
  // While captured, a receiver that sets nothing keeps the window's cursor.
  a->SetsCursor = false;
  device->CaptureCursor = 7;
  EXPECT_EQ(Send({16, 15}, kMouseLeftBit, kMouseMove, 0), 7);
}

// top overlaps a from (20, 20); (25, 25) is in both, and top, added later, takes the press at 5,5.
TEST_F(MouseDispatchTest, TheLaterOfTwoOverlappingChildrenWins) {
  auto top = AddHandler(root.Get(), "top", &log, {20, 20}, {30, 30});
  device->UpdateFrames(root.Get(), kZeroPoint, {0, 0, 100, 100});
  log.clear();
  Send({25, 25}, kMouseLeftBit, kMouseDown, kMouseButtonLeft);
  EXPECT_EQ(log, TLines({"top: MouseEvent 1 b1 5,5"}));
  EXPECT_EQ(device->Mouse()->CaptureHitResult, 1);
}

// top answers 0, so the point falls through to a, which answers 9; Pos is rewritten into a's
// coordinates, 25 - 10 = 15.
TEST_F(MouseDispatchTest, AHandlerAnsweringZeroLetsThePointThroughAndHitResultsTravel) {
  auto top = AddHandler(root.Get(), "top", &log, {20, 20}, {30, 30});
  top->HitAnswer = 0;
  a->HitAnswer = 9;
  log.clear();
  TDrawFrame* target = nullptr;
  TMouseData* mouse = device->Mouse();
  mouse->Pos = {25, 25};
  EXPECT_EQ(HitTestFrame(root.Get(), mouse, target), 9);
  EXPECT_EQ(target, a->Frame());
  EXPECT_EQ(mouse->Pos.X, 15);  // in a's coordinates
  // Nothing hit: the point is given back unchanged.
  mouse->Pos = {55, 5};
  EXPECT_EQ(HitTestFrame(root.Get(), mouse, target), 0);
  EXPECT_EQ(mouse->Pos.X, 55);
  TDrawFrame::SetVisible(a->Frame(), false);
  mouse->Pos = {25, 25};
  target = nullptr;
  EXPECT_EQ(HitTestFrame(root.Get(), mouse, target), 0);
  EXPECT_EQ(target, nullptr);
}

// The clip covers client x 0..20, y 50..70, and inner spans x 10..40, y 60..90; only points in
// both reach inner.
TEST_F(MouseDispatchTest, APointOutsideAClippingParentHitsNeitherItNorItsChild) {
  auto panel = AddHandler(root.Get(), "panel", &log, {0, 50}, {50, 50});
  TDrawFrame::SetClip(panel->Frame(), {0, 0, 20, 20}, true);
  auto inner = AddHandler(panel->Frame(), "inner", &log, {10, 10}, {30, 30});
  TDrawFrame* target = nullptr;
  TMouseData* mouse = device->Mouse();
  mouse->Pos = {30, 80};  // inside inner, outside the panel's clip
  EXPECT_EQ(HitTestFrame(root.Get(), mouse, target), 0);
  EXPECT_EQ(target, nullptr);
  mouse->Pos = {15, 65};  // inside both
  EXPECT_EQ(HitTestFrame(root.Get(), mouse, target), 1);
  EXPECT_EQ(target, inner->Frame());
}

// front covers a but refuses the wheel, so the hover moves from front to a, which claims the
// gesture. Ctrl from the earlier move is lost.
TEST_F(MouseDispatchTest, AWheelPassesAControlThatDoesNotAcceptItAndTheClaimIsStoredBack) {
  auto front = AddHandler(a->Frame(), "front", &log, {0, 0}, {30, 30});
  front->AcceptsWheel = false;
  Send({15, 15}, kMouseLeftBit | kModifierCtrl, kMouseMove, 0);
  log.clear();
  TMouseWheelRecord wheel;
  InitWheelRecord(wheel, -2, 0, nullptr);
  device->DispatchWheel(root.Get(), kModifierShift, wheel);
  EXPECT_EQ(log, TLines({"front: MouseLeave", "a: MouseEvent 4 b0 5,5"}));
  EXPECT_EQ(wheel.Claimant, a.Get());
  // Modifiers from the call, held buttons from the last event.
  EXPECT_EQ(device->Mouse()->Shift, kModifierShift | kMouseLeftBit);
  EXPECT_EQ(device->Mouse()->Wheel.VertSteps, -2);
  // The gesture keeps its owner; a button event clears the working wheel.
  Send({15, 15}, kMouseLeftBit, kMouseDown, kMouseButtonLeft);
  EXPECT_EQ(device->Mouse()->Wheel.VertSteps, 0);
}

// Moving b under the pointer makes the resend reach b and return its cursor. The working record,
// its Result and its screen position survive, even when b's handler throws.
TEST_F(MouseDispatchTest, RefreshResendsTheLastPositionAndRestoresTheRecordAlsoOnFailure) {
  Send({15, 15}, kMouseLeftBit, kMouseMove, 0);
  TMouseEx* working = device->Mouse();
  working->Result = 42;
  log.clear();
  // The layout changed under the pointer: b is now there.
  TDrawFrame::SetPosition(b->Frame(), 10, 10);
  device->UpdateFrames(root.Get(), kZeroPoint, {0, 0, 100, 100});
  log.clear();
  b->Cursor = 5;
  EXPECT_EQ(TDrawFrame::RefreshMouse(a->Frame()), 5);
  EXPECT_EQ(log, TLines({"a: MouseLeave", "b: MouseEvent 0 b0 5,5"}));
  EXPECT_EQ(device->Mouse(), working);
  EXPECT_EQ(working->Result, 42);
  EXPECT_EQ(working->ScreenPos.X, 1015);

  b->OnMouse = [](TMouseData*) { throw std::runtime_error("mouse"); };
  EXPECT_THROW(device->RefreshMouse(root.Get()), std::runtime_error);
  EXPECT_EQ(device->Mouse(), working);
  EXPECT_EQ(working->Result, 42);
}

// Index 1 is Shift. The call returns true only when the bit changes; 8 and -1 change nothing.
TEST_F(MouseDispatchTest, ShiftBitsChangeTheWorkingRecord) {
  EXPECT_TRUE(device->SetShiftBit(1, true));
  EXPECT_FALSE(device->SetShiftBit(1, true));
  EXPECT_EQ(device->Mouse()->Shift, kModifierShift);
  EXPECT_TRUE(device->SetShiftBit(1, false));
  EXPECT_FALSE(device->SetShiftBit(8, true));
  EXPECT_FALSE(device->SetShiftBit(-1, true));
}

// The hover clears on release even inside an open dispatch scope, so the later move logs no
// MouseLeave for a.
TEST_F(MouseDispatchTest, AHoveredControlThatIsReleasedIsForgotten) {
  Send({15, 15}, 0, kMouseMove, 0);
  ASSERT_EQ(device->HoverFrame(), a->Frame());
  {
    TFrameDispatchScope window;
    a.Reset();
    EXPECT_EQ(device->HoverFrame(), nullptr);
  }
  log.clear();
  Send({70, 15}, 0, kMouseMove, 0);
  EXPECT_EQ(log, TLines({"b: MouseEvent 0 b0 10,5"}));
}

// Releasing a also nulls its child inner's frame and drops the hover on inner.
TEST_F(MouseDispatchTest, ReleasingTheParentOfTheHoveredFrameForgetsIt) {
  auto inner = AddHandler(a->Frame(), "inner", &log, {0, 0}, {10, 10});
  Send({15, 15}, 0, kMouseMove, 0);
  ASSERT_EQ(device->HoverFrame(), inner->Frame());
  a.Reset();
  EXPECT_EQ(device->HoverFrame(), nullptr);
  EXPECT_EQ(inner->Frame(), nullptr);
  log.clear();
  Send({70, 15}, 0, kMouseMove, 0);
  EXPECT_EQ(log, TLines({"b: MouseEvent 0 b0 10,5"}));
}

}  // namespace
}  // namespace tamrel
