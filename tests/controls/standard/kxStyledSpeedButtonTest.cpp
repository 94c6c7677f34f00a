/*
 * Checks the styled speed button's size rules, the state names it reports when flat or framed, and
 * how its drop-down part hit-tests, clicks and paints. MakeSpeed builds each button through the
 * standard-control factory, and each test asserts the result is non-null before using it. Mouse
 * input goes through a driver on the test window, so hover, press and release take the same path
 * as real input. Painting goes to a recording surface, and the tests count the logged draw calls
 * instead of comparing pixels.
 */
#include "controls/standard/kxStyledSpeedButton.h"

#include <gtest/gtest.h>

#include "tests/controls/standard/StdControlsTestKit.h"
#include "tests/fakeplatform/RecordingDrawSurface.h"

namespace tamrel {
namespace {

// Creates a speed button under the window's root with the NewSpeedButton factory and casts it to
// the styled type. The cast yields null when the factory makes another type, so the position is
// set only on success and callers can assert on the returned pointer.
TStyledSpeedButton* MakeSpeed(TControlWindow& window, const char* name, int32_t x, int32_t y) {
  auto* button =
      dynamic_cast<TStyledSpeedButton*>(MakeStd<TFrameSpeedButton>(NewSpeedButton, window.Root.Get(), name));
  if (button) button->SetPosition(x, y);
  return button;
}

TEST(StyledSpeedButton, SizeRules) {
  TControlWindow window;
  TStyledSpeedButton* button = MakeSpeed(window, "speed", 0, 0);
  ASSERT_NE(button, nullptr);
  EXPECT_FALSE(button->TabStop());
  // The default is 29 by 27; turning on the drop-down part adds 16 to the width (29 to 45) and
  // leaves the height alone.
  EXPECT_EQ(button->Width(), 29);
  EXPECT_EQ(button->Height(), 27);
  button->SetDropDown(true);
  EXPECT_EQ(button->Width(), 45);
  EXPECT_EQ(button->Height(), 27);
  button->SetSize(100, 40);
  EXPECT_EQ(button->Width(), 100);

  // AutoWidth takes effect at the next change of size or caption only.
  TFrameCaption* caption = button->GetCaption();
  caption->SetText(u"A wide tool button caption");
  // The expected auto width is the caption width plus 20 for the two 10-pixel margins and 16 for
  // the drop-down part. The caption text is set first, so the value is known before AutoWidth is
  // turned on.
  const int32_t wanted = caption->GetWidth() + 20 + 16;
  button->SetAutoWidth(true);
  EXPECT_EQ(button->Width(), 100);
  // The requested width of 10 is replaced by the caption-derived width, because this is the first
  // size change since AutoWidth was turned on.
  button->SetSize(10, 40);
  EXPECT_EQ(button->Width(), wanted);
  caption->SetText(u"Short");
  EXPECT_EQ(button->Width(), caption->GetWidth() + 20 + 16);
  caption->SetText(u"");
  EXPECT_EQ(button->Width(), 45);  // the minimum with the drop-down part
  // The caption keeps its "&" and sits inside the margins, left of the drop-down part.
  caption->SetText(u"&Tools and more");
  EXPECT_EQ(Utf8Of(caption->Text()), "&Tools and more");
  // AutoWidth is still on here, so for a button width W the caption's right edge is W - 10 - 16,
  // that is W - 26.
  EXPECT_EQ(caption->GetBounds().Right, button->Width() - 10 - 16);

  // With FreeSize nothing but negatives is corrected.
  button->SetAutoWidth(false);
  button->SetFreeSize(true);
  // 5 by 6 is below the 29 by 27 default, yet the size is kept exactly.
  button->SetSize(5, 6);
  EXPECT_EQ(button->Width(), 5);
  EXPECT_EQ(button->Height(), 6);
}

// A flat button reports an empty state name and no current state while at rest or disabled, and
// shows hot or down only from the mouse or SetDown. The framed button reports def and disabled.
TEST(StyledSpeedButton, StatesOfFlatAndFramedButtons) {
  TControlWindow window;
  TStyledSpeedButton* flat = MakeSpeed(window, "flat", 0, 0);
  TStyledSpeedButton* framed = MakeSpeed(window, "framed", 0, 40);
  ASSERT_TRUE(flat && framed);
  // Only the second button is switched to framed; the untouched one reports an empty state name,
  // which shows that buttons start flat.
  framed->SetFlat(false);
  EXPECT_EQ(Utf8Of(flat->StateName()), "");
  EXPECT_EQ(flat->CurrentState(), nullptr);
  EXPECT_EQ(Utf8Of(framed->StateName()), "def");
  flat->SetEnabled(false);
  framed->SetEnabled(false);
  EXPECT_EQ(Utf8Of(flat->StateName()), "");
  EXPECT_EQ(Utf8Of(framed->StateName()), "disabled");
  // Only the flat button is re-enabled, so the mouse steps below act on it alone; the framed one
  // stays disabled until just before its paint check.
  flat->SetEnabled(true);

  TMouseDriver mouse{window};
  // The point 5,5 lies on the flat button at 0,0 and not on the framed one placed at y 40.
  mouse.Move(5, 5);
  EXPECT_EQ(Utf8Of(flat->StateName()), "hot");
  mouse.Press(5, 5);
  EXPECT_EQ(Utf8Of(flat->StateName()), "down");
  mouse.Release(5, 5);
  EXPECT_EQ(Utf8Of(flat->StateName()), "hot");
  // Moving to 200,200 leaves the button, so the hot state drops back to the empty rest name.
  mouse.Move(200, 200);
  EXPECT_EQ(Utf8Of(flat->StateName()), "");
  // SetDown shows the down state with no mouse press at all.
  flat->SetDown(true);
  EXPECT_EQ(Utf8Of(flat->StateName()), "down");

  // A flat button at rest paints nothing; a framed one its box.
  flat->SetDown(false);
  // The same surface records both paints, so the framed button's one DrawImage is counted on a log
  // that the flat button left empty.
  auto surface = MakeRef<TRecordingDrawSurface>(60, 40);
  TRect rect = MakeRect(0, 0, 0, 0);
  flat->GetPaintRect(rect);
  flat->Paint(surface.Get());
  EXPECT_TRUE(surface->Calls.empty());
  // Re-enabling takes the framed button out of the disabled state before it paints.
  framed->SetEnabled(true);
  framed->GetPaintRect(rect);
  framed->Paint(surface.Get());
  EXPECT_EQ(surface->CallsOf("DrawImage").size(), 1u);
}

// With the drop-down part on, that part reports its click on the press, the main part reports on
// the release, and neither part leaves a toggle button down. With the drop-down part off, a main
// click flips the toggle.
TEST(StyledSpeedButton, TheDropDownPartClicksAtOnceAndNeverToggles) {
  TControlWindow window;
  TStyledSpeedButton* button = MakeSpeed(window, "speed", 0, 0);
  ASSERT_NE(button, nullptr);
  button->SetDropDown(true);
  // Toggle is set so that the later checks of Down test real toggle behaviour.
  button->Toggle = 1;
  TRef<TClickCounter> counter = MakeRef<TClickCounter>();
  counter->Follow(button);
  // The button is 45 wide with the drop-down part on, so x 5 hits the main part, x 40 falls in the
  // last 16 pixels (29 to 45) of the drop-down part, and x 60 lies outside and gives 0.
  EXPECT_EQ(button->PartAt(5, 5), kSpeedPartMain);
  EXPECT_EQ(button->PartAt(40, 5), kSpeedPartDropDown);
  EXPECT_EQ(button->PartAt(60, 5), 0);

  TMouseDriver mouse{window};
  mouse.Move(40, 10);
  mouse.Press(40, 10);
  // The drop-down part is recorded on the press, before any release.
  EXPECT_EQ(counter->Parts, std::vector<int32_t>{kSpeedPartDropDown});
  mouse.Release(40, 10);
  // After the release the drop-down click has been counted exactly once.
  EXPECT_EQ(counter->Clicks, 1);
  EXPECT_FALSE(button->Down());

  mouse.Move(5, 10);
  mouse.Press(5, 10);
  // Pressing the main part does not click; its part is recorded only after the release.
  EXPECT_EQ(counter->Clicks, 1);
  mouse.Release(5, 10);
  EXPECT_EQ(counter->Parts, (std::vector<int32_t>{kSpeedPartDropDown, kSpeedPartMain}));
  EXPECT_FALSE(button->Down());

  // Without the drop-down part a toggle button flips on the click.
  button->SetDropDown(false);
  // With the drop-down part off, the same main-part click now flips the toggle to down.
  mouse.Move(5, 10);
  mouse.Press(5, 10);
  mouse.Release(5, 10);
  EXPECT_TRUE(button->Down());

  // Hot shows the separator beside the arrow.
  button->SetDropDown(true);
  // The mouse still rests at 5,10 from the last click, so the button is hot for this paint.
  auto surface = MakeRef<TRecordingDrawSurface>(60, 40);
  TRect rect = MakeRect(0, 0, 0, 0);
  button->GetPaintRect(rect);
  button->Paint(surface.Get());
  EXPECT_EQ(surface->CallsOf("DrawImage").size(), 3u);  // box, arrow, separator
}

}  // namespace
}  // namespace tamrel
