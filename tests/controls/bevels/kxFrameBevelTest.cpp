/*
 * Tests frame bevels and borders. A bevel wraps one framed control: with auto-size on, a move or
 * resize of the control becomes a move or resize of the bevel, and the ...ThroughBevel setters go
 * to the bevel when there is one and to the control otherwise. Borders are painted onto a
 * recording surface and checked pixel by pixel against the style colours.
 */
#include "controls/bevels/kxFrameBevel.h"

#include <gtest/gtest.h>

#include "tests/controls/standard/StdControlsTestKit.h"
#include "tests/fakeplatform/RecordingDrawSurface.h"

namespace tamrel {
namespace {

// The returned pointer is not owned by the caller and stays valid only while the parent's child
// list keeps the control.
TGroupControl* FramedOn(TDrawFrame* frame, TRect bounds) {
  auto* control = new TGroupControl(frame);
  // The bevel's list holds the control.
  TRefObject::DropReference(control);
  control->SetBoundsRect(bounds);
  return control;
}

TEST(FrameBevel, AutoSizeAndMovesFollowTheFramedControl) {
  TControlWindow window;
  // CreateBevelAround returns the frame inside the new bevel, not the bevel itself. A bevel made
  // this way starts with auto-size and move-following on.
  TDrawFrame* inner = CreateBevelAround(window.Root->NewChildFrame(), 15);
  ASSERT_NE(inner, nullptr);
  TGroupControl* field = FramedOn(inner, MakeRect(0, 0, 50, 20));
  TFrameBevel* bevel = BevelOf(field);
  ASSERT_NE(bevel, nullptr);
  EXPECT_EQ(bevel->Framed(), field);
  EXPECT_EQ(bevel->GetStyle(), 15);
  EXPECT_TRUE(bevel->AutoSize());
  EXPECT_TRUE(bevel->FollowMoves());
  EXPECT_EQ(RectText(bevel->GetBounds()), RectText(MakeRect(0, 0, 50, 20)));

  // The framed control is placed as if it stood in the bevel's parent.
  field->SetPosition(30, 40);
  // Worked: the field is 50 by 20, so moving it to (30, 40) puts the bevel at (30, 40, 80, 60),
  // while the field stays at (0, 0) inside it.
  EXPECT_EQ(RectText(bevel->GetBounds()), RectText(MakeRect(30, 40, 80, 60)));
  EXPECT_EQ(field->GetPosition(), (TPoint{0, 0}));
  field->SetSize(70, 25);
  EXPECT_EQ(RectText(bevel->GetBounds()), RectText(MakeRect(30, 40, 100, 65)));

  // And back: sizing the bevel sizes the control.
  bevel->SetSize(90, 33);
  EXPECT_EQ(RectText(field->GetBounds()), RectText(MakeRect(0, 0, 90, 33)));
  SetSizeThroughBevel(field, 60, 18);
  EXPECT_EQ(RectText(bevel->GetBounds()), RectText(MakeRect(30, 40, 90, 58)));
  EXPECT_EQ(RectText(field->GetBounds()), RectText(MakeRect(0, 0, 60, 18)));
  SetPositionThroughBevel(field, 5, 6);
  EXPECT_EQ(RectText(bevel->GetBounds()), RectText(MakeRect(5, 6, 65, 24)));
  // The second point is the bottom-right corner, not a size: the bevel gets (1, 2, 41, 22) and the
  // field gets 41 - 1 by 22 - 2, that is 40 by 20.
  SetBoundsThroughBevel(field, {1, 2}, {41, 22});
  EXPECT_EQ(RectText(bevel->GetBounds()), RectText(MakeRect(1, 2, 41, 22)));
  EXPECT_EQ(RectText(field->GetBounds()), RectText(MakeRect(0, 0, 40, 20)));

  // Without a bevel the setters reach the control itself.
  TFrameControl* plain = window.Add(window.Root.Get(), "plain");
  EXPECT_EQ(BevelOf(plain), nullptr);
  SetSizeThroughBevel(plain, 7, 8);
  EXPECT_EQ(RectText(plain->GetBounds()), RectText(MakeRect(0, 0, 7, 8)));

  // A freed framed control clears the link.
  bevel->RemoveChildAt(field->IndexInParent()).Reset();
  EXPECT_EQ(bevel->Framed(), nullptr);
  bevel->SetSize(10, 10);
}

TEST(FrameBevel, TurningAutoSizeOnTakesTheFramedSize) {
  TControlWindow window;
  // A bevel made by CreateBevel starts with auto-size off, so it keeps its own width of 10 until
  // asked.
  TFrameBevel* bevel = CreateBevel(window.Root->NewChildFrame(), 3);
  ASSERT_NE(bevel, nullptr);
  bevel->SetBoundsRect(MakeRect(10, 10, 20, 20));
  TGroupControl* field = FramedOn(bevel->NewChildFrame(), MakeRect(0, 0, 44, 12));
  EXPECT_EQ(bevel->Width(), 10);
  bevel->SetAutoSize(true);
  // Auto-size keeps the position and takes the field's 44 by 12: 10 + 44 = 54 and 10 + 12 = 22.
  EXPECT_EQ(RectText(bevel->GetBounds()), RectText(MakeRect(10, 10, 54, 22)));
  // Moves are not followed unless asked.
  field->SetPosition(3, 3);
  EXPECT_EQ(bevel->GetPosition(), (TPoint{10, 10}));
}

TEST(FrameBevel, MouseTransparentBevelsAreNeverHit) {
  TControlWindow window;
  TFrameBevel* bevel = CreateBevel(window.Root->NewChildFrame(), 15);
  ASSERT_NE(bevel, nullptr);
  bevel->SetNameText(NameOf("bevel"));
  bevel->SetBoundsRect(MakeRect(10, 10, 60, 40));
  // While transparent, the presses at (20, 20) reach no logger on the bevel and ContainsPoint
  // answers false.
  EXPECT_TRUE(bevel->MouseTransparent());
  TLines log;
  auto logger = MakeRef<TEventLogger>(&log);
  logger->Follow(bevel, {kCtlMouseEvent});
  TMouseDriver mouse{window};
  mouse.Press(20, 20);
  mouse.Release(20, 20);
  EXPECT_TRUE(log.empty());
  EXPECT_FALSE(bevel->ContainsPoint(5, 5));

  bevel->SetMouseTransparent(false);
  mouse.Press(20, 20);
  mouse.Release(20, 20);
  EXPECT_FALSE(log.empty());
  EXPECT_TRUE(bevel->ContainsPoint(5, 5));
}

TEST(FrameBorder, EdgesInTheirStyleColours) {
  TControlWindow window;
  TFrameControl* panel = window.Add(window.Root.Get(), "panel", false, MakeRect(0, 0, 20, 10));
  TFrameBorder* border = CreateBorder(panel, kBorderStyleSunken, kBorderEdgeLeft | kBorderEdgeRight, 2);
  ASSERT_NE(border, nullptr);
  EXPECT_EQ(RectText(border->GetBounds()), RectText(MakeRect(0, 0, 20, 10)));
  EXPECT_FALSE(border->ContainsPoint(0, 0));
  TControlStyles* styles = window.Root->Styles.Get();
  ASSERT_NE(styles->Shadow3D, styles->Light3D);

  auto surface = MakeRef<TRecordingDrawSurface>(20, 10);
  border->Paint(surface.Get());
  // Sunken, left and right edges only, width 2: columns 0 and 1 are Shadow3D, 18 and 19 are
  // Light3D, and columns 2 and 17 stay 0. With no top edge, the top row's middle stays 0 too.
  for (int32_t y : {0, 5, 9}) {
    EXPECT_EQ(surface->Pixel(0, y), styles->Shadow3D);
    EXPECT_EQ(surface->Pixel(1, y), styles->Shadow3D);
    EXPECT_EQ(surface->Pixel(2, y), 0u);
    EXPECT_EQ(surface->Pixel(17, y), 0u);
    EXPECT_EQ(surface->Pixel(18, y), styles->Light3D);
    EXPECT_EQ(surface->Pixel(19, y), styles->Light3D);
  }
  EXPECT_EQ(surface->Pixel(10, 0), 0u);

  // Raised swaps the colours; one colour uses the own one on every edge.
  border->SetStyle(kBorderStyleRaised);
  // Raised on all edges at width 1: left and top take Light3D, right and bottom take Shadow3D.
  border->SetEdges(kBorderEdgesAll);
  border->SetEdgeWidth(1);
  auto raised = MakeRef<TRecordingDrawSurface>(20, 10);
  border->Paint(raised.Get());
  EXPECT_EQ(raised->Pixel(0, 5), styles->Light3D);
  EXPECT_EQ(raised->Pixel(10, 0), styles->Light3D);
  EXPECT_EQ(raised->Pixel(19, 5), styles->Shadow3D);
  EXPECT_EQ(raised->Pixel(10, 9), styles->Shadow3D);
  border->SetStyle(kBorderStyleOneColor);
  border->SetColor(0xFF102030u);
  auto single = MakeRef<TRecordingDrawSurface>(20, 10);
  border->Paint(single.Get());
  EXPECT_EQ(single->Pixel(0, 5), 0xFF102030u);
  EXPECT_EQ(single->Pixel(19, 5), 0xFF102030u);
  EXPECT_EQ(single->Pixel(5, 5), 0u);

  // A negative width counts as 0 and draws nothing; so does style 0.
  border->SetEdgeWidth(-3);
  // The width is clamped when set, and painting at width 0 records no draw calls at all.
  EXPECT_EQ(border->EdgeWidth(), 0);
  auto none = MakeRef<TRecordingDrawSurface>(20, 10);
  border->Paint(none.Get());
  EXPECT_TRUE(none->Calls.empty());
  border->SetEdgeWidth(1);
  border->SetStyle(kBorderStyleNone);
  border->Paint(none.Get());
  EXPECT_TRUE(none->Calls.empty());

  // The border follows its parent's size while asked to.
  panel->SetSize(30, 12);
  EXPECT_EQ(RectText(border->GetBounds()), RectText(MakeRect(0, 0, 30, 12)));
  // Turning following back on resizes at once to the parent's current 40, without waiting for
  // another parent resize.
  border->SetFollowParent(false);
  panel->SetSize(40, 12);
  EXPECT_EQ(border->Width(), 30);
  border->SetFollowParent(true);
  EXPECT_EQ(border->Width(), 40);
}

}  // namespace
}  // namespace tamrel
