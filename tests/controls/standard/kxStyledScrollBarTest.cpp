#include "controls/standard/kxStyledScrollBar.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/controls/standard/StdControlsTestKit.h"
#include "tests/core/ManualClock.h"
#include "tests/fakeplatform/RecordingDrawSurface.h"

namespace tamrel {
namespace {

// A vertical bar 200 long at the window's origin: T = 16.
struct TBarWindow {
  TManualClock Clock{1000};
  TControlWindow Window;
  TStyledScrollBar* Bar = Make(NewVerticalScrollBar, MakeRect(0, 0, 16, 200));
  TMouseDriver Mouse{Window};
  TLines Log;
  TRef<TEventLogger> Logger = MakeRef<TEventLogger>(&Log);

  TBarWindow() {
    if (Bar) Logger->Follow(Bar, {kCtlChanged});
  }
  TStyledScrollBar* Make(TFrameScrollBar* (*maker)(TDrawFrame*, const TByteString&), TRect bounds) {
    return dynamic_cast<TStyledScrollBar*>(MakeStd<TFrameScrollBar>(maker, Window.Root.Get(), "bar", bounds));
  }
  // One frame tick at the clock's time plus ms.
  void TickAfter(int64_t ms) {
    Clock.Advance(ms);
    Window.Device->RunFrameTicks();
  }
  TRect ThumbBounds() const { return Bar->Thumb()->GetBounds(); }
};

TEST(StyledScrollBar, PartsAndThumbLayout) {
  TBarWindow w;
  ASSERT_NE(w.Bar, nullptr);
  ASSERT_NE(w.Bar->Thumb(), nullptr);
  // The breadth is always the thickness.
  w.Bar->SetSize(40, 200);
  EXPECT_EQ(w.Bar->Width(), 16);
  TStyledScrollBar* across = w.Make(NewHorizontalScrollBar, MakeRect(0, 0, 120, 50));
  ASSERT_NE(across, nullptr);
  EXPECT_EQ(across->Height(), 16);
  EXPECT_EQ(RectText(across->GetPartRect(kScrollPartSecondArrow)), RectText(MakeRect(104, 0, 120, 16)));

  // Page 0: a thumb T long; the track parts reach half a T under the
  // arrows and the thumb.
  EXPECT_EQ(RectText(w.ThumbBounds()), RectText(MakeRect(0, 16, 16, 32)));
  EXPECT_EQ(RectText(w.Bar->GetPartRect(kScrollPartFirstArrow)), RectText(MakeRect(0, 0, 16, 16)));
  EXPECT_EQ(RectText(w.Bar->GetPartRect(kScrollPartSecondArrow)), RectText(MakeRect(0, 184, 16, 200)));
  EXPECT_EQ(RectText(w.Bar->GetPartRect(kScrollPartTrackBefore)), RectText(MakeRect(0, 8, 16, 24)));
  EXPECT_EQ(RectText(w.Bar->GetPartRect(kScrollPartTrackAfter)), RectText(MakeRect(0, 24, 16, 192)));
  w.Bar->SetParams(false, 1, 0);
  EXPECT_EQ(RectText(w.ThumbBounds()), RectText(MakeRect(0, 168, 16, 184)));
  // Page 0.2 of the 168-pixel track.
  w.Bar->SetParams(false, 0.5, 0.2);
  EXPECT_EQ(RectText(w.ThumbBounds()), RectText(MakeRect(0, 83, 16, 117)));

  // Hits: arrows first, nothing on the thumb, the tracks elsewhere.
  struct TCase {
    int32_t Y;
    int32_t Part;
  };
  for (const TCase c : {TCase{2, kScrollPartFirstArrow}, TCase{20, kScrollPartTrackBefore},
                        TCase{90, kScrollPartNone}, TCase{150, kScrollPartTrackAfter},
                        TCase{190, kScrollPartSecondArrow}, TCase{200, kScrollPartNone}}) {
    SCOPED_TRACE(c.Y);
    EXPECT_EQ(w.Bar->HitPart(8, c.Y), c.Part);
  }

  // Page 1 fills the track.
  w.Bar->SetParams(false, 0, 1);
  EXPECT_EQ(RectText(w.ThumbBounds()), RectText(MakeRect(0, 16, 16, 184)));
}

TEST(StyledScrollBar, DraggingTheThumbSetsThePosition) {
  TBarWindow w;
  w.Bar->SetParams(false, 0, 0.2);
  ASSERT_EQ(RectText(w.ThumbBounds()), RectText(MakeRect(0, 16, 16, 50)));
  // The track is 200 - 34 - 32 = 134 pixels.
  w.Mouse.Move(8, 30);
  w.Mouse.Press(8, 30);
  EXPECT_EQ(w.Bar->PressedPart(), kScrollPartNone);
  w.Mouse.Move(10, 97);
  EXPECT_DOUBLE_EQ(w.Bar->Position(), 0.5);
  // The thumb stands where the drag put it, across at 0.
  EXPECT_EQ(RectText(w.ThumbBounds()), RectText(MakeRect(0, 83, 16, 117)));
  w.Mouse.Move(8, 400);
  EXPECT_DOUBLE_EQ(w.Bar->Position(), 1);
  EXPECT_EQ(w.ThumbBounds().Top, 150);
  w.Mouse.Move(8, -100);
  EXPECT_DOUBLE_EQ(w.Bar->Position(), 0);
  w.Mouse.Release(8, -100);
  EXPECT_EQ(w.Log.size(), 3u);
  w.Mouse.Move(8, 60);
  EXPECT_DOUBLE_EQ(w.Bar->Position(), 0);

  // Page 1: the thumb fills the track and dragging keeps position 0.
  w.Bar->SetParams(false, 0, 1);
  w.Mouse.Move(8, 100);
  w.Mouse.Press(8, 100);
  w.Mouse.Move(8, 150);
  w.Mouse.Release(8, 150);
  EXPECT_DOUBLE_EQ(w.Bar->Position(), 0);

  // Shorter than 2T + thumb: no track, position 0.
  w.Bar->SetParams(false, 1, 0);
  w.Bar->SetSize(16, 40);
  int32_t x = 0;
  int32_t y = 20;
  w.Bar->ThumbDragged(x, y);
  EXPECT_DOUBLE_EQ(w.Bar->Position(), 0);
}

TEST(StyledScrollBar, AFailingHandlerLeavesTheLayoutWorking) {
  TBarWindow w;
  w.Bar->SetParams(false, 0, 0.2);
  struct TThrower : TEventHandler {
    void HandleEvent(TRefObject*, int32_t, TRefObject*) override {
      if (Armed) throw std::runtime_error("handler");
    }
    bool Armed = true;
  };
  auto thrower = MakeRef<TThrower>();
  TFrameControl::GetEvents(w.Bar)->Subscribe(kCtlChanged, thrower.Get());
  int32_t x = 0;
  int32_t y = 83;
  EXPECT_THROW(w.Bar->ThumbDragged(x, y), std::runtime_error);
  EXPECT_DOUBLE_EQ(w.Bar->Position(), 0.5);
  // The guard is down again: a new position lays the thumb out.
  thrower->Armed = false;
  w.Bar->SetParams(true, 1, 0.2);
  EXPECT_EQ(w.ThumbBounds().Top, 150);
}

TEST(StyledScrollBar, HeldArrowRepeatsOnFrameTicks) {
  TBarWindow w;
  w.Bar->SetSmallStep(0.25);
  w.Log.clear();
  w.Mouse.Move(8, 195);
  w.Mouse.Press(8, 195);
  // A step at the press.
  EXPECT_EQ(w.Bar->PressedPart(), kScrollPartSecondArrow);
  EXPECT_DOUBLE_EQ(w.Bar->Position(), 0.25);
  EXPECT_EQ(w.Bar->TickRequests(), 1);
  // None until more than 450 ms have passed.
  w.TickAfter(300);
  w.TickAfter(150);
  EXPECT_DOUBLE_EQ(w.Bar->Position(), 0.25);
  w.TickAfter(1);
  EXPECT_DOUBLE_EQ(w.Bar->Position(), 0.5);
  // Then on ticks more than 50 ms after the last step.
  w.TickAfter(30);
  w.TickAfter(20);
  EXPECT_DOUBLE_EQ(w.Bar->Position(), 0.5);
  w.TickAfter(1);
  EXPECT_DOUBLE_EQ(w.Bar->Position(), 0.75);
  w.TickAfter(51);
  EXPECT_DOUBLE_EQ(w.Bar->Position(), 1);
  // At the end event 1 stops.
  w.TickAfter(51);
  w.TickAfter(51);
  EXPECT_EQ(w.Log.size(), 4u);
  EXPECT_EQ(w.Bar->PressedPart(), kScrollPartSecondArrow);

  // Releasing outside the bar stops the repeat.
  w.Mouse.Move(100, 250);
  EXPECT_EQ(w.Bar->PressedPart(), kScrollPartNone);
  w.Mouse.Release(100, 250);
  EXPECT_EQ(w.Bar->PressedPart(), kScrollPartNone);
  EXPECT_EQ(w.Bar->TickRequests(), 0);
  w.Mouse.Move(8, 5);
  w.Mouse.Press(8, 5);
  EXPECT_DOUBLE_EQ(w.Bar->Position(), 0.75);
  w.Mouse.Release(8, 5);
  w.TickAfter(1000);
  EXPECT_DOUBLE_EQ(w.Bar->Position(), 0.75);
  EXPECT_EQ(w.Bar->TickRequests(), 0);
}

TEST(StyledScrollBar, PagingStopsUnderTheMouseUntilItComesBack) {
  TBarWindow w;
  w.Bar->SetParams(false, 0, 0.2);
  w.Bar->SetLargeStep(0.25);
  w.Mouse.Move(8, 140);
  w.Mouse.Press(8, 140);
  EXPECT_DOUBLE_EQ(w.Bar->Position(), 0.25);
  for (int32_t i = 0; i < 10; ++i) w.TickAfter(460);
  // At 0.75 the thumb (116 .. 150) is under the mouse.
  EXPECT_DOUBLE_EQ(w.Bar->Position(), 0.75);
  EXPECT_EQ(w.Bar->PressedPart(), kScrollPartNone);
  EXPECT_EQ(w.Bar->TickRequests(), 0);
  // Moving within the thumb does not restart it; coming back onto the
  // track where the press began does.
  w.Mouse.Move(8, 125);
  EXPECT_EQ(w.Bar->PressedPart(), kScrollPartNone);
  w.Mouse.Move(8, 180);
  EXPECT_DOUBLE_EQ(w.Bar->Position(), 1);
  w.Mouse.Release(8, 180);

  // The track before the thumb pages back; a move onto the other track
  // part does not page there.
  w.Mouse.Move(8, 20);
  w.Mouse.Press(8, 20);
  EXPECT_DOUBLE_EQ(w.Bar->Position(), 0.75);
  w.Mouse.Move(8, 190);
  EXPECT_EQ(w.Bar->PressedPart(), kScrollPartNone);
  w.Mouse.Release(8, 190);
  EXPECT_DOUBLE_EQ(w.Bar->Position(), 0.75);
}

TEST(StyledScrollBar, WheelEventsPassThroughBarAndThumb) {
  TBarWindow w;
  EXPECT_EQ(DefaultAcceptsWheel, 1);
  EXPECT_FALSE(w.Bar->AcceptsWheel());
  EXPECT_FALSE(w.Bar->Thumb()->AcceptsWheel());
  auto wheel = MakeRef<kxDrawFrameUtils::TMouseData>();
  wheel->Kind = kxDrawFrameUtils::kMouseWheel;
  wheel->Pos = {8, 100};
  EXPECT_EQ(w.Bar->MouseHitTest(wheel.Get()), 0);
  wheel->Pos = {8, 20};
  EXPECT_EQ(w.Bar->Thumb()->MouseHitTest(wheel.Get()), 0);
  wheel->Kind = kxDrawFrameUtils::kMouseMove;
  wheel->Pos = {8, 100};
  EXPECT_EQ(w.Bar->MouseHitTest(wheel.Get()), kScrollPartTrackAfter);
}

TEST(StyledScrollBar, ArrowsTakeTheStrongColourWhileHot) {
  TBarWindow w;
  TScrollStyle* style = w.Bar->Style();
  auto rest = MakeRef<TRecordingDrawSurface>(16, 200);
  w.Bar->Paint(rest.Get());
  EXPECT_NE(std::find(rest->Images.begin(), rest->Images.end(), style->GetArrowIcon(kArrowUp, 2)),
            rest->Images.end());
  EXPECT_NE(std::find(rest->Images.begin(), rest->Images.end(), style->GetArrowIcon(kArrowDown, 2)),
            rest->Images.end());
  w.Mouse.Move(8, 4);
  EXPECT_TRUE(w.Bar->Hot());
  auto hot = MakeRef<TRecordingDrawSurface>(16, 200);
  w.Bar->Paint(hot.Get());
  EXPECT_NE(std::find(hot->Images.begin(), hot->Images.end(), style->GetArrowIcon(kArrowUp, 0)), hot->Images.end());
  // The track is filled with the window's background.
  EXPECT_EQ(hot->Pixel(8, 100), w.Window.Root->Styles->DefaultBackground);
  w.Mouse.Move(300, 4);
  EXPECT_FALSE(w.Bar->Hot());
}

}  // namespace
}  // namespace tamrel
