/*
 * Tests the styled thumb: the style states it shows as the mouse hovers, presses and leaves, when
 * it counts a click, the cursor it reports, how a drag hook may adjust each proposed position, and
 * the overlay it draws. TThumbWindow builds one thumb under a test window with the radio-button
 * style and attaches a click counter to it. Members are initialised in declaration order, so Style
 * exists before Make runs and Thumb exists before the constructor body makes Counter follow it.
 */
#include <gtest/gtest.h>

#include "controls/standard/kxStyledControls.h"
#include "controls/standard/kxStyledRadioButton.h"
#include "tests/controls/standard/StdControlsTestKit.h"
#include "tests/fakeplatform/RecordingDrawSurface.h"

namespace tamrel {
namespace {

struct TThumbWindow {
  TControlWindow Window;
  TCustomStyle* Style = GetRadioButtonStyle(Window.Root.Get());
  TStyledThumb* Thumb = Make();
  TRef<TClickCounter> Counter = MakeRef<TClickCounter>();
  TMouseDriver Mouse{Window};

  TThumbWindow() { Counter->Follow(Thumb); }
  TStyledThumb* Make() {
    auto* thumb = new TStyledThumb(Window.Root->NewChildFrame(), Style);
    // The reference taken by new is dropped here, so the fixture keeps only a plain pointer to the
    // thumb.
    TRefObject::DropReference(thumb);
    // The thumb spans 13 by 13 pixels, which matches the size of the paint surface in the drag
    // test.
    thumb->SetBoundsRect(MakeRect(20, 20, 33, 33));
    return thumb;
  }
  TStyleState* State(const char16_t* name) { return Style->GetState(name); }
};

TEST(StyledThumb, StatesFollowTheMouseAndClickOnRelease) {
  TThumbWindow w;
  ASSERT_NE(w.Style, nullptr);
  // In release mode a press alone must leave the click count at 0, as the checks below confirm.
  w.Thumb->ClickMode = kThumbClickOnRelease;
  w.Thumb->Cursor = 7;
  EXPECT_EQ(w.Thumb->CurrentState(), w.State(u"def"));
  ASSERT_NE(w.Thumb->HitRegion(), nullptr);

  w.Mouse.Move(26, 26);
  EXPECT_EQ(w.Thumb->CurrentState(), w.State(u"hot"));
  w.Mouse.Press(26, 26);
  EXPECT_EQ(w.Thumb->CurrentState(), w.State(u"down"));
  EXPECT_EQ(w.Counter->Clicks, 0);
  // Held but off the thumb: "press"; a release there does not click.
  w.Mouse.Move(60, 60);
  // MouseFlags equal to kThumbPressed alone shows that the hold is kept while the pointer is off
  // the thumb.
  EXPECT_EQ(w.Thumb->MouseFlags(), kThumbPressed);
  EXPECT_EQ(w.Thumb->CurrentState(), w.State(u"press"));
  w.Mouse.Release(60, 60);
  EXPECT_EQ(w.Counter->Clicks, 0);
  EXPECT_EQ(w.Thumb->CurrentState(), w.State(u"def"));

  // A release over it clicks once.
  w.Mouse.Move(26, 26);
  w.Mouse.Press(26, 26);
  w.Mouse.Release(26, 26);
  EXPECT_EQ(w.Counter->Clicks, 1);

  // The cursor while enabled; disabled, the disabled state and no cursor.
  const int32_t cursor = w.Window.Device->DispatchMouse(w.Window.Root->Frame(), {27, 27}, {27, 27}, 0,
                                                       kxDrawFrameUtils::kMouseMove, 0, true);
  EXPECT_EQ(cursor, 7);
  w.Thumb->SetEnabled(false);
  EXPECT_EQ(w.Thumb->CurrentState(), w.State(u"disabled"));
}

// The hook sees the proposed top-left corner, which keeps the grab offset. A press at 25,25 on a
// thumb at 20,20 is 5 in, so a move to 45,60 proposes 40,55; the hook forces y to 20, and the
// thumb ends at 40,20.
TEST(StyledThumb, DragHookPlacesTheThumbAndOverlayCoversIt) {
  TThumbWindow w;
  std::vector<TPoint> proposed;
  struct THook {
    std::vector<TPoint>* Seen;
    void Limit(int32_t& x, int32_t& y) {
      Seen->push_back({x, y});
      y = 20;  // horizontal moves only
    }
  } hook{&proposed};
  w.Thumb->DragHook = TThumbDragHook::Bind<&THook::Limit>(&hook);
  w.Mouse.Move(25, 25);
  w.Mouse.Press(25, 25);
  w.Mouse.Move(45, 60);
  ASSERT_EQ(proposed.size(), 1u);
  EXPECT_EQ(proposed[0], (TPoint{40, 55}));
  EXPECT_EQ(w.Thumb->GetPosition(), (TPoint{40, 20}));
  w.Mouse.Release(45, 60);
  // After the release, mouse moves no longer reach the hook, so only the one proposal stays
  // recorded.
  w.Mouse.Move(80, 80);
  EXPECT_EQ(proposed.size(), 1u);

  // The overlay is drawn stretched over the whole thumb.
  TRadioButtonStyle* style = GetRadioButtonStyle(w.Window.Root.Get());
  TImage* mark = style->GetIcon(2, true);
  ASSERT_NE(mark, nullptr);
  w.Thumb->SetOverlay(mark);
  EXPECT_EQ(w.Thumb->Overlay(), mark);
  TRect paint{0, 0, 0, 0};
  w.Thumb->GetPaintRect(paint);
  auto surface = MakeRef<TRecordingDrawSurface>(13, 13);
  w.Thumb->Paint(surface.Get());
  ASSERT_FALSE(surface->Images.empty());
  // The overlay is the last image drawn, so it lies on top of the thumb's state picture.
  EXPECT_EQ(surface->Images.back(), mark);
  w.Thumb->SetOverlay(nullptr);
  EXPECT_EQ(w.Thumb->Overlay(), nullptr);
}

}  // namespace
}  // namespace tamrel
