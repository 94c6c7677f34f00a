/*
 * Tests the frame tree: inserting, removing and renumbering child frames; the update pass that
 * clears marks, works out displayed areas and clips and reports invalidated rectangles; the paint
 * walk; frame ticks; and handler release deferred to the end of a dispatch. Each test builds
 * handlers on children of a fresh root through AddHandler. It compares the device's recorded
 * invalidations and the shared notification log as whole sequences. Settle runs one pass and
 * clears what it recorded, so later expectations see only the step under test. Handler and frame
 * lifetimes are linked: releasing a handler releases its frame, and releasing a frame detaches the
 * handlers below it.
 */
#include "ui/frames/kxDrawFrames.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/fakeplatform/RecordingDrawSurface.h"
#include "tests/ui/frames/FrameTestKit.h"

namespace tamrel {
namespace {

// The visible window area handed to every update and paint pass.
constexpr TRect kWindow{0, 0, 100, 100};

// Tells a freed object from one whose release is only deferred, by searching the list of objects
// not yet freed.
bool IsLive(const void* object) {
  const auto objects = LiveObjects();
  return std::find(objects.begin(), objects.end(), object) != objects.end();
}

// A window of 100 x 100 with a handlerless root; the device and the log are
// cleared after the first update pass.
class FrameTreeTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Handlers released by earlier tests outside a dispatch.
    ReleasePendingHandlers();
    // Also run again by the clip loop below; dropping the old root first keeps its frames from
    // outliving their device.
    root.Reset();  // the device outlives the frames of its tree
    device = MakeRef<TTestFrameDevice>();
    root = NewRootFrame(device.Get());
  }
  // The root is laid out at the zero point with kWindow as the visible area.
  void Update() { device->UpdateFrames(root.Get(), kZeroPoint, kWindow); }
  // After the first pass, new frames have shown themselves; clearing here hides those records from
  // the test's own expectations.
  void Settle() {
    Update();
    device->Invalidated.clear();
    device->UpdateRequests = 0;
    log.clear();
  }

  TLines log;
  TRef<TTestFrameDevice> device;
  TRef<TDrawFrame> root;
};

// --- The tree ---

TEST_F(FrameTreeTest, ChildrenAreInsertedRemovedAndRenumbered) {
  TDrawFrame* a = TDrawFrame::InsertChildFrameAt(root.Get(), 0);
  TDrawFrame* c = TDrawFrame::InsertChildFrameAfter(root.Get(), a);
  TDrawFrame* b = TDrawFrame::InsertChildFrameBefore(root.Get(), c);
  // With three children the valid insert indexes are 0 to 3, so 4 and -1 insert nothing.
  EXPECT_EQ(TDrawFrame::InsertChildFrameAt(root.Get(), 4), nullptr);
  EXPECT_EQ(TDrawFrame::InsertChildFrameAt(root.Get(), -1), nullptr);
  ASSERT_EQ(root->ChildCount(), 3);
  EXPECT_EQ(TDrawFrame::ChildFrameAt(root.Get(), 1), b);
  EXPECT_EQ(c->IndexInParent(), 2);
  // A new frame carries only the visible flag, and takes the parent's device.
  EXPECT_EQ(b->Flags(), kFrameVisible);
  EXPECT_EQ(b->Device(), device.Get());
  EXPECT_EQ(TDrawFrame::NextSiblingFrame(a), b);
  EXPECT_EQ(TDrawFrame::PrevSiblingFrame(a), nullptr);
  EXPECT_EQ(TDrawFrame::NextSiblingFrame(c), nullptr);
  EXPECT_EQ(TDrawFrame::LastChildFrame(root.Get()), c);

  // A sibling of another parent: before inserts at 0, after appends.
  TDrawFrame* foreign = TDrawFrame::InsertChildFrameAt(a, 0);
  // foreign's parent is a, not root: Before inserts at index 0 and After appends at the end. Root
  // then has five children, and a moves from 0 to 1.
  EXPECT_EQ(TDrawFrame::InsertChildFrameBefore(root.Get(), foreign)->IndexInParent(), 0);
  EXPECT_EQ(TDrawFrame::InsertChildFrameAfter(root.Get(), foreign)->IndexInParent(), 4);
  EXPECT_EQ(a->IndexInParent(), 1);

  // The returned reference keeps a alive outside the tree, with no parent; b moves down to index
  // 1.
  TRef<TDrawFrame> removed = TDrawFrame::RemoveChildFrameAt(root.Get(), 1);
  EXPECT_EQ(removed.Get(), a);
  EXPECT_EQ(a->Parent(), nullptr);
  EXPECT_EQ(root->ChildCount(), 4);
  EXPECT_EQ(b->IndexInParent(), 1);
  // After the removal root has four children, so index 4 is out of range.
  EXPECT_EQ(TDrawFrame::RemoveChildFrameAt(root.Get(), 4), nullptr);
}

// Every static call takes a nil frame: queries give nil, false or zero, and commands do nothing.
TEST_F(FrameTreeTest, NilFramesAnswerNilFalseAndZeros) {
  TDrawFrame* none = nullptr;
  EXPECT_EQ(TDrawFrame::InsertChildFrameAt(none, 0), nullptr);
  EXPECT_EQ(TDrawFrame::InsertChildFrameAfter(none, nullptr), nullptr);
  EXPECT_EQ(TDrawFrame::RemoveChildFrameAt(none, 0), nullptr);
  EXPECT_EQ(TDrawFrame::FirstChildFrame(none), nullptr);
  EXPECT_EQ(TDrawFrame::NextSiblingFrame(none), nullptr);
  EXPECT_FALSE(TDrawFrame::IsVisible(none));
  EXPECT_FALSE(TDrawFrame::IsClipped(none));
  TDrawFrame::SetPosition(none, 1, 1);
  TDrawFrame::SetVisible(none, false);
  TDrawFrame::SetClip(none, kWindow, true);
  TDrawFrame::Invalidate(none);
  TDrawFrame::UpdateTree(none, kZeroPoint, kWindow);
  TDrawFrame::HideSubtree(none);
  TDrawFrame::BroadcastStyleChanged(none);
  EXPECT_EQ(TDrawFrame::GetScreenOrigin(none).X, 0);
  EXPECT_EQ(TDrawFrame::RefreshMouse(none), 0);
  EXPECT_FALSE(TDrawFrame::CreateTextElement(none, u"abc", 0, 3, TFontParams{}, 0));
  // Filled with non-zero values to show that a nil frame clears them.
  kxTextElement::TFontSize size{5, 5, 10, {}};
  TDrawFrame::GetScaledFontMetrics(none, size, TFontParams{}, 2);
  EXPECT_EQ(size.Height, 0);
  TDrawFrame* target = nullptr;
  EXPECT_EQ(HitTestFrame(none, device->Mouse(), target), 0);
  EXPECT_FALSE(TFrameHandler::TryRequestFrameTick(nullptr));
  EXPECT_FALSE(device->RegisterTick(nullptr));
  // A handler without a frame.
  auto loose = MakeRef<TTestHandler>("loose", &log, kWindow);
  // Without a frame there is nothing to attach to, tick or redraw, and nothing is logged.
  EXPECT_EQ(loose->NewChildFrame(), nullptr);
  EXPECT_FALSE(loose->RequestFrameTick());
  loose->RequestRedraw();
  EXPECT_EQ(loose->SetFrame(nullptr), nullptr);
  EXPECT_TRUE(log.empty());
}

TEST_F(FrameTreeTest, MarkingForUpdateWalksUpAndAsksTheDeviceOnce) {
  Settle();
  TDrawFrame* a = TDrawFrame::InsertChildFrameAt(root.Get(), 0);
  TDrawFrame* b = TDrawFrame::InsertChildFrameAt(a, 0);
  // The device counts an empty invalidated rectangle as an update request; none has come yet.
  EXPECT_EQ(device->UpdateRequests, 0);  // new frames are not marked
  // b is marked, and the walk marks each ancestor pending up to the root, which asks the device
  // once.
  TDrawFrame::Invalidate(b);
  EXPECT_EQ(device->UpdateRequests, 1);
  EXPECT_TRUE(root->HasFlag(kFrameUpdatePending));
  EXPECT_TRUE(a->HasFlag(kFrameUpdatePending));
  // Marked already: the walk stops at once.
  TDrawFrame* c = TDrawFrame::InsertChildFrameAt(a, 1);
  // a is already pending, so c's walk stops there and asks nothing more.
  TDrawFrame::Invalidate(c);
  EXPECT_EQ(device->UpdateRequests, 1);
  Update();
  // The pass clears the pending, dirty and moved marks it handled.
  EXPECT_EQ(root->Flags() & (kFrameUpdatePending | kFrameDirty | kFrameMoved), 0);
  EXPECT_EQ(b->Flags() & (kFrameUpdatePending | kFrameDirty), 0);
}

// --- The update pass ---

TEST_F(FrameTreeTest, MovingADisplayedFrameInvalidatesItsOldAndNewArea) {
  auto a = AddHandler(root.Get(), "a", &log, {10, 10}, {20, 20});
  Update();
  EXPECT_EQ(log, TLines({"a: Displayed"}));
  // A first display invalidates the frame's area in window coordinates: position 10,10 plus size
  // 20 gives 10,10,30,30.
  EXPECT_EQ(device->Invalidated, TLines({"10,10,30,30"}));
  EXPECT_TRUE(a->Frame()->HasFlag(kFrameDisplayed));
  Settle();

  TDrawFrame::SetPosition(a->Frame(), 50, 40);
  // A move asks for an update at once, but the areas are only worked out during the pass.
  EXPECT_EQ(device->UpdateRequests, 1);
  EXPECT_TRUE(device->Invalidated.empty());  // nothing before the pass
  Update();
  // The old area comes first, then the new one: 50 + 20 = 70 and 40 + 20 = 60.
  EXPECT_EQ(device->Invalidated, TLines({"10,10,30,30", "50,40,70,60"}));
  // BeforeMove gets the new position before the frame moves, and Moved follows.
  EXPECT_EQ(log, TLines({"a: BeforeMove 50,40", "a: Moved"}));
  EXPECT_EQ(a->Frame()->Origin().X, 50);
}

TEST_F(FrameTreeTest, MovingAFrameThatIsNotDisplayedOnlySetsMoved) {
  auto a = AddHandler(root.Get(), "a", &log, {10, 10}, {20, 20});
  TDrawFrame::SetVisible(a->Frame(), false);
  Settle();
  // A frame that is not displayed only carries the Moved mark; it asks for no pass.
  TDrawFrame::SetPosition(a->Frame(), 30, 30);
  EXPECT_TRUE(a->Frame()->HasFlag(kFrameMoved));
  EXPECT_FALSE(a->Frame()->HasFlag(kFrameUpdatePending));
  EXPECT_EQ(device->UpdateRequests, 0);
  Update();
  EXPECT_TRUE(device->Invalidated.empty());
}

TEST_F(FrameTreeTest, MovingAParentMovesTheDisplayedAreasOfItsChildren) {
  TDrawFrame* group = TDrawFrame::InsertChildFrameAt(root.Get(), 0);
  auto a = AddHandler(group, "a", &log, {5, 5}, {10, 10});
  Settle();
  TDrawFrame::SetPosition(group, 20, 0);
  Update();
  // The child keeps its offset 5,5 inside the group, so its area moves by the group's 20:
  // 5,5,15,15 becomes 25,5,35,15. Origin is in window coordinates.
  EXPECT_EQ(device->Invalidated, TLines({"5,5,15,15", "25,5,35,15"}));
  EXPECT_EQ(a->Frame()->Origin().X, 25);
}

TEST_F(FrameTreeTest, AClipThatIsEmptyOrOutsideHidesTheWholeSubtree) {
  // An empty clip, one wholly below and right of the window, and one wholly left of it.
  const TRect clips[] = {{0, 0, 0, 0}, {200, 200, 250, 250}, {-50, 0, -10, 100}};
  for (const TRect& clip : clips) {
    SCOPED_TRACE(RectText(clip));
    // A fresh device and root for each clip; Settle then clears the log.
    SetUp();
    auto panel = AddHandler(root.Get(), "panel", &log, {10, 10}, {50, 50});
    auto inner = AddHandler(panel->Frame(), "inner", &log, {5, 5}, {10, 10});
    Settle();
    TDrawFrame::SetClip(panel->Frame(), clip, true);
    Update();
    EXPECT_EQ(log, TLines({"panel: Hidden", "inner: Hidden"}));
    // The panel's area 10,10,60,60, then inner at panel offset 5,5: 15,15,25,25.
    EXPECT_EQ(device->Invalidated, TLines({"10,10,60,60", "15,15,25,25"}));
    // Hidden frames hold no clip.
    EXPECT_EQ(panel->Frame()->ClipRef(), nullptr);
    EXPECT_EQ(inner->Frame()->ClipRef(), nullptr);
    EXPECT_FALSE(inner->Frame()->HasFlag(kFrameDisplayed));
    // Showing it again brings both back.
    log.clear();
    // With clipping off, the panel and its child are displayed again in one pass.
    TDrawFrame::SetClipping(panel->Frame(), false);
    Update();
    EXPECT_EQ(log, TLines({"panel: Displayed", "inner: Displayed"}));
  }
}

TEST_F(FrameTreeTest, AFrameCutAwayByItsOwnClipComesBackWhenMovedIntoView) {
  // At x 150 the panel lies outside the 100-wide window, so it is never displayed and holds no
  // clip.
  auto panel = AddHandler(root.Get(), "panel", &log, {150, 10}, {20, 20});
  TDrawFrame::SetClip(panel->Frame(), {0, 0, 20, 20}, true);
  Update();
  EXPECT_EQ(panel->Frame()->ClipRef(), nullptr);
  Settle();
  TDrawFrame::SetPosition(panel->Frame(), 50, 10);
  Update();
  // Displayed follows the move notifications. Only the new area is invalidated, because the old
  // one was never displayed.
  EXPECT_EQ(log, TLines({"panel: BeforeMove 50,10", "panel: Moved", "panel: Displayed"}));
  EXPECT_EQ(device->Invalidated, TLines({"50,10,70,30"}));
}

TEST_F(FrameTreeTest, AFrameCutByItsClipIsDisplayedClipped) {
  auto panel = AddHandler(root.Get(), "panel", &log, {10, 10}, {50, 50});
  // The clip 0,0,30,30 in panel coordinates is 10,10,40,40 in the window.
  TDrawFrame::SetClip(panel->Frame(), {0, 0, 30, 30}, true);
  // inner covers 30,30,50,50 in the window, partly inside the clip, so it is displayed with the
  // clip flag and holds the clip.
  auto inner = AddHandler(panel->Frame(), "inner", &log, {20, 20}, {20, 20});
  Update();
  EXPECT_TRUE(inner->Frame()->HasFlag(kFrameDisplayed));
  EXPECT_TRUE(inner->Frame()->HasFlag(kFrameClippedDisplay));
  EXPECT_EQ(RectText(inner->Frame()->ClipRef()->Rect), "10,10,40,40");
  Settle();
  // Both the old and the new visible part, 30..50 cut by the clip's 10..40, give 30,30,40,40 each.
  inner->RequestRedraw();
  Update();
  // The old and the new visible part, each cut by the clip.
  EXPECT_EQ(device->Invalidated, TLines({"30,30,40,40", "30,30,40,40"}));
}

TEST_F(FrameTreeTest, HidingAFrameUnderADisplayedParentInvalidatesTheAreaItHeld) {
  auto a = AddHandler(root.Get(), "a", &log, {10, 20}, {30, 5});
  Settle();
  TDrawFrame::SetVisible(a->Frame(), false);
  EXPECT_EQ(device->UpdateRequests, 1);
  Update();
  // 10,20 plus the size 30 x 5 gives 10,20,40,25.
  EXPECT_EQ(device->Invalidated, TLines({"10,20,40,25"}));
  EXPECT_EQ(log, TLines({"a: Hidden"}));
  // Setting it again to the same value asks for nothing.
  TDrawFrame::SetVisible(a->Frame(), false);
  // An unchanged value marks nothing, so the request count stays at 1.
  EXPECT_EQ(device->UpdateRequests, 1);
}

TEST_F(FrameTreeTest, AnUnchangedLayoutMakesNoNewClipAreas) {
  auto panel = AddHandler(root.Get(), "panel", &log, {10, 10}, {50, 50});
  TDrawFrame::SetClip(panel->Frame(), {0, 0, 40, 40}, true);
  auto inner = AddHandler(panel->Frame(), "inner", &log, {5, 5}, {10, 10});
  auto other = AddHandler(root.Get(), "other", &log, {70, 70}, {10, 10});
  Update();
  TClipRef* const panelClip = panel->Frame()->ClipRef();
  // The subtree holds the panel's clip object itself, not a copy.
  EXPECT_EQ(inner->Frame()->ClipRef(), panelClip);  // shared by the subtree
  // A count of clip objects made so far; redraws and a move inside the same clip must add none.
  const int64_t made = ClipRefsMade();
  inner->RequestRedraw();
  other->RequestRedraw();
  Update();
  TDrawFrame::SetPosition(inner->Frame(), 6, 6);
  Update();
  EXPECT_EQ(ClipRefsMade(), made);
  EXPECT_EQ(panel->Frame()->ClipRef(), panelClip);
  EXPECT_EQ(inner->Frame()->ClipRef(), panelClip);
}

TEST_F(FrameTreeTest, AnEmptyWindowHidesEverything) {
  auto a = AddHandler(root.Get(), "a", &log, {0, 0}, {10, 10});
  Settle();
  // A window of width 0 is empty: every frame is hidden and the root gives up its clip.
  device->UpdateFrames(root.Get(), kZeroPoint, {0, 0, 0, 50});
  EXPECT_EQ(log, TLines({"a: Hidden"}));
  EXPECT_EQ(root->ClipRef(), nullptr);
}

TEST_F(FrameTreeTest, DetachingAHandlerResetsItsDisplayedStateAndInvalidatesItsArea) {
  auto a = AddHandler(root.Get(), "a", &log, {10, 10}, {10, 10});
  Settle();
  // Detaching hands back the frame reference the handler held, so the frame lives on without a
  // handler; its paint rect is zeroed.
  TRef<TDrawFrame> frame = a->SetFrame(nullptr);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->Handler(), nullptr);
  EXPECT_EQ(log, TLines({"a: Hidden"}));
  EXPECT_EQ(device->Invalidated, TLines({"10,10,20,20"}));
  EXPECT_EQ(RectText(frame->PaintRect()), "0,0,0,0");
  // Releasing the reference takes the frame out of the tree.
  frame.Reset();
  EXPECT_EQ(root->ChildCount(), 0);
}

TEST_F(FrameTreeTest, AFrameKeepsOneHandler) {
  auto a = AddHandler(root.Get(), "a", &log, {10, 10}, {10, 10});
  TDrawFrame* frame = a->Frame();
  // Attached again to its own frame: the handler keeps the reference and
  // the frame is repainted.
  Settle();
  // The same frame hands back no reference, but it is still marked dirty for a repaint.
  EXPECT_EQ(a->SetFrame(frame), nullptr);
  EXPECT_EQ(frame->Handler(), a.Get());
  EXPECT_TRUE(frame->HasFlag(kFrameDirty));
  // Another handler takes the frame over: the first lets go of it, so only
  // one of them releases it.
  auto b = MakeRef<TTestHandler>("b", &log, TRect{0, 0, 10, 10});
  // b had no frame, so nothing is handed back; a's link is cut, so a releases nothing.
  EXPECT_EQ(b->SetFrame(frame), nullptr);
  EXPECT_EQ(a->Frame(), nullptr);
  EXPECT_EQ(frame->Handler(), b.Get());
  // a no longer holds the frame, so it stays in the tree until b is released.
  a.Reset();
  EXPECT_EQ(root->ChildCount(), 1);
  b.Reset();
  EXPECT_EQ(root->ChildCount(), 0);
}

TEST_F(FrameTreeTest, ReleasingAFrameDetachesTheHandlersBelowIt) {
  TDrawFrame* group = TDrawFrame::InsertChildFrameAt(root.Get(), 0);
  auto a = AddHandler(group, "a", &log, {10, 10}, {10, 10});
  auto b = AddHandler(a->Frame(), "b", &log, {1, 1}, {2, 2});
  // Registered so the test can check that detaching clears the tick slot.
  b->RequestFrameTick();
  Settle();
  // Dropping the removed group releases it. The handlers below are detached in tree order and
  // hidden, and their areas are invalidated: b at offset 1,1 inside a is 11,11,13,13.
  TDrawFrame::RemoveChildFrameAt(root.Get(), 0).Reset();
  EXPECT_EQ(a->Frame(), nullptr);
  EXPECT_EQ(b->Frame(), nullptr);
  EXPECT_EQ(b->TickSlot(), 0);
  EXPECT_EQ(log, TLines({"a: Hidden", "b: Hidden"}));
  EXPECT_EQ(device->Invalidated, TLines({"10,10,20,20", "11,11,13,13"}));
  // The handlers' own clean-up finds no frame to release.
  a.Reset();
  b.Reset();
  EXPECT_EQ(root->ChildCount(), 0);
}

TEST_F(FrameTreeTest, AHandlerReleasesItsFrameAndTheFrameLeavesTheTree) {
  auto a = AddHandler(root.Get(), "a", &log, {10, 10}, {10, 10});
  auto b = AddHandler(root.Get(), "b", &log, {30, 10}, {10, 10});
  Settle();
  TDrawFrame* frame = a->Frame();
  // The handler held the only reference, so the frame is freed, leaves the tree, and b is
  // renumbered to 0.
  a.Reset();
  EXPECT_FALSE(IsLive(frame));
  EXPECT_EQ(root->ChildCount(), 1);
  EXPECT_EQ(b->Frame()->IndexInParent(), 0);
  EXPECT_EQ(device->Invalidated, TLines({"10,10,20,20"}));
}

// --- Screen origin, text and styles through the device ---

TEST_F(FrameTreeTest, ScreenOriginTextElementsAndFontMetricsComeFromTheDevice) {
  device->ScreenOrigin = {100, 200};
  TDrawFrame::SetPosition(root.Get(), 1, 2);
  auto a = AddHandler(root.Get(), "a", &log, {10, 20}, {5, 5});
  // Device origin 100, root 1 and frame 10 give 111. Y is 200 + 2 + 20 = 222, and adding 4 gives
  // 226.
  EXPECT_EQ(TDrawFrame::GetScreenOrigin(a->Frame()).X, 111);
  EXPECT_EQ(TDrawFrame::FrameToScreen(a->Frame(), {3, 4}).Y, 226);
  const TPoint local = TDrawFrame::ScreenToFrame(a->Frame(), {111, 222});
  EXPECT_EQ(local.X, 0);
  EXPECT_EQ(local.Y, 0);

  // The test device takes start as 1-based, so this is "Hel", three characters.
  TRef<TTextElement> element = TDrawFrame::CreateTextElement(a->Frame(), u"Hello", 1, 3, TFontParams{}, 0);
  ASSERT_TRUE(element);
  EXPECT_EQ(element->Count(), 3);

  TFontParams font;
  font.Size = 10;
  kxTextElement::TFontSize size{};
  TDrawFrame::GetFontMetrics(a->Frame(), size, font);
  EXPECT_EQ(size.Ascent, 10);
  // Asked for 192 on a 96 device, the size 10 doubles, and the test device reports the size as the
  // ascent: 20.
  TDrawFrame::GetScaledFontMetrics(a->Frame(), size, font, 192);
  EXPECT_EQ(size.Ascent, 20);

  // A vertical resolution of 0 gives no scale.
  auto flat = MakeRef<TTestFrameDevice>(96, 0);
  auto flatRoot = NewRootFrame(flat.Get());
  TDrawFrame::GetScaledFontMetrics(flatRoot.Get(), size, font, 192);
  EXPECT_EQ(size.Ascent, 10);  // no resolution: the font unchanged
}

TEST_F(FrameTreeTest, StyleChangesReachParentsBeforeChildren) {
  auto a = AddHandler(root.Get(), "a", &log, {0, 0}, {5, 5});
  auto a1 = AddHandler(a->Frame(), "a1", &log, {0, 0}, {5, 5});
  auto b = AddHandler(root.Get(), "b", &log, {0, 0}, {5, 5});
  log.clear();
  // Each parent comes before its children, and a's whole subtree before its next sibling b.
  TDrawFrame::BroadcastStyleChanged(root.Get());
  EXPECT_EQ(log, TLines({"a: StyleChanged", "a1: StyleChanged", "b: StyleChanged"}));
}

// --- The paint walk ---

TEST_F(FrameTreeTest, LaterChildrenPaintOverEarlierOnes) {
  auto back = AddHandler(root.Get(), "back", &log, {0, 0}, {20, 20});
  auto front = AddHandler(root.Get(), "front", &log, {10, 10}, {20, 20});
  back->Color = 0xFFFF0000u;
  front->Color = 0xFF00FF00u;
  Update();
  auto surface = MakeRef<TRecordingDrawSurface>(40, 40);
  device->PaintFrames(surface.Get(), root.Get(), kZeroPoint, {0, 0, 40, 40});
  // Each handler fills in its own frame coordinates, 0,0 to 20,20. The surface origin moves per
  // frame, so the later front covers the overlap at 15,15.
  EXPECT_EQ(surface->CallsOf("FillRect"), TLines({"FillRect 0,0 20,20 #FFFF0000", "FillRect 0,0 20,20 #FF00FF00"}));
  EXPECT_EQ(surface->Pixel(5, 5), 0xFFFF0000u);
  EXPECT_EQ(surface->Pixel(15, 15), 0xFF00FF00u);
  EXPECT_EQ(surface->Pixel(25, 25), 0xFF00FF00u);
}

TEST_F(FrameTreeTest, FramesOutsideTheDirtyAreaAreNotPainted) {
  auto hidden = AddHandler(root.Get(), "hidden", &log, {0, 0}, {100, 100});
  TDrawFrame::SetVisible(hidden->Frame(), false);
  auto left = AddHandler(root.Get(), "left", &log, {0, 0}, {20, 20});
  auto right = AddHandler(root.Get(), "right", &log, {60, 0}, {20, 20});
  Update();
  auto surface = MakeRef<TRecordingDrawSurface>(100, 100);
  // The dirty area is the right half of the top. The hidden frame is not even tested; left fails
  // the visibility test and only right is filled.
  device->PaintFrames(surface.Get(), root.Get(), kZeroPoint, {50, 0, 100, 50});
  EXPECT_EQ(surface->Calls, TLines({"IsRectVisible 0,0 20,20", "IsRectVisible 0,0 20,20",
                                    "FillRect 0,0 20,20 #FF0000FF"}));
  EXPECT_EQ(surface->Pixel(65, 5), 0xFF0000FFu);
  EXPECT_EQ(surface->Pixel(5, 5), 0u);
}

TEST_F(FrameTreeTest, AClippingFrameCutsItsOwnAndItsChildrensPainting) {
  auto panel = AddHandler(root.Get(), "panel", &log, {10, 10}, {40, 40});
  panel->Color = 0xFF0000FFu;
  // The clip covers 10,10,30,30 in the window. inner at panel offset 15,15 spans 25..45, so only
  // 25..29 of it is painted.
  TDrawFrame::SetClip(panel->Frame(), {0, 0, 20, 20}, true);
  auto inner = AddHandler(panel->Frame(), "inner", &log, {15, 15}, {20, 20});
  inner->Color = 0xFFFFFFFFu;
  Update();
  auto surface = MakeRef<TRecordingDrawSurface>(100, 100);
  device->PaintFrames(surface.Get(), root.Get(), kZeroPoint, kWindow);
  EXPECT_EQ(surface->Pixel(29, 29), 0xFFFFFFFFu);
  EXPECT_EQ(surface->Pixel(30, 30), 0u);
  EXPECT_EQ(surface->Pixel(24, 24), 0xFF0000FFu);
  // 40,12 is inside the panel but outside its clip, so the panel's own fill is cut there too.
  EXPECT_EQ(surface->Pixel(40, 12), 0u);
}

TEST_F(FrameTreeTest, AFailingPaintLeavesTheSurfaceOriginAndClipAsTheyWere) {
  auto a = AddHandler(root.Get(), "a", &log, {10, 10}, {10, 10});
  auto panel = AddHandler(root.Get(), "panel", &log, {30, 30}, {20, 20});
  TDrawFrame::SetClip(panel->Frame(), {0, 0, 10, 10}, true);
  auto failing = AddHandler(panel->Frame(), "failing", &log, {2, 2}, {5, 5});
  auto after = AddHandler(root.Get(), "after", &log, {60, 60}, {5, 5});
  failing->PaintFails = true;
  Update();
  auto surface = MakeRef<TRecordingDrawSurface>(100, 100);
  // Non-zero starting values, so the test can check they are put back after the paint throws.
  surface->Origin = {3, 4};
  surface->ClipRect = {1, 2, 90, 91};
  device->PaintFrames(surface.Get(), root.Get(), kZeroPoint, kWindow);
  EXPECT_EQ(surface->Origin.X, 3);
  EXPECT_EQ(surface->Origin.Y, 4);
  EXPECT_EQ(RectText(surface->ClipRect), "1,2,90,91");
  // The walk stopped at the failure.
  EXPECT_EQ(surface->CallsOf("FillRect").size(), 2u);
  EXPECT_EQ(surface->Pixel(65, 65), 0u);
}

// --- Frame ticks ---

TEST_F(FrameTreeTest, AHandlerGetsOneTickPerRegistration) {
  auto a = AddHandler(root.Get(), "a", &log, {0, 0}, {5, 5});
  EXPECT_TRUE(a->RequestFrameTick());
  // A second request while registered succeeds but adds nothing: one entry, in slot 1, and one
  // timer switch on.
  EXPECT_TRUE(a->RequestFrameTick());
  EXPECT_EQ(device->TickCount(), 1);
  EXPECT_EQ(a->TickSlot(), 1);
  EXPECT_EQ(device->TimerSwitches, std::vector<bool>({true}));
  // A run ticks each registered handler once, frees its slot, and turns the timer off when none is
  // left.
  device->RunFrameTicks();
  EXPECT_EQ(a->Ticks, 1);
  EXPECT_EQ(a->TickSlot(), 0);
  EXPECT_EQ(device->TimerSwitches, std::vector<bool>({true, false}));
  device->RunFrameTicks();
  EXPECT_EQ(a->Ticks, 1);
}

TEST_F(FrameTreeTest, RegisteringFromTheTickKeepsTheTimerOnForOneMoreTick) {
  auto a = AddHandler(root.Get(), "a", &log, {0, 0}, {5, 5});
  // The handler registers again from inside its tick, so the first run does not turn the timer
  // off.
  a->TicksAgain = 1;
  a->RequestFrameTick();
  device->RunFrameTicks();
  EXPECT_EQ(a->Ticks, 1);
  EXPECT_EQ(device->TimerSwitches, std::vector<bool>({true}));
  EXPECT_TRUE(device->TickTimerActive());
  device->RunFrameTicks();
  EXPECT_EQ(a->Ticks, 2);
  EXPECT_EQ(device->TimerSwitches, std::vector<bool>({true, false}));
  device->RunFrameTicks();
  EXPECT_EQ(a->Ticks, 2);
}

TEST_F(FrameTreeTest, AFailingTickDoesNotStopTheOthersAndUnregisteredHandlersGetNone) {
  auto a = AddHandler(root.Get(), "a", &log, {0, 0}, {5, 5});
  auto b = AddHandler(root.Get(), "b", &log, {0, 0}, {5, 5});
  auto c = AddHandler(root.Get(), "c", &log, {0, 0}, {5, 5});
  a->TickFails = true;
  a->RequestFrameTick();
  b->RequestFrameTick();
  c->RequestFrameTick();
  // Unregistering succeeds once; the second call finds nothing.
  EXPECT_TRUE(device->UnregisterTick(b.Get()));
  EXPECT_FALSE(device->UnregisterTick(b.Get()));
  log.clear();
  // a's exception does not stop c, and no handler registered again, so the timer ends off.
  device->RunFrameTicks();
  EXPECT_EQ(log, TLines({"a: Tick", "c: Tick"}));
  EXPECT_FALSE(device->TickTimerActive());
}

TEST_F(FrameTreeTest, AHandlerReleasedByAnEarlierTickGetsNoTick) {
  auto first = AddHandler(root.Get(), "first", &log, {0, 0}, {5, 5});
  auto second = AddHandler(root.Get(), "second", &log, {0, 0}, {5, 5});
  first->RequestFrameTick();
  second->RequestFrameTick();
  // Points at the test's own reference, so first's tick releases second partway through the run.
  TRef<TTestHandler>* victim = &second;
  first->OnTick = [victim] { victim->Reset(); };
  log.clear();
  device->RunFrameTicks();
  EXPECT_EQ(log, TLines({"first: Tick"}));
}

TEST_F(FrameTreeTest, AHandlerMovedToAnotherWindowKeepsItsTickOnTheNewDevice) {
  auto a = AddHandler(root.Get(), "a", &log, {0, 0}, {5, 5});
  a->RequestFrameTick();
  auto otherDevice = MakeRef<TTestFrameDevice>();
  auto otherRoot = NewRootFrame(otherDevice.Get());
  // The handler moves to a frame in the other tree. Dropping the old frame removes it from the
  // first root, and the tick moves to the new device, which switches its timer on.
  TRef<TDrawFrame> oldFrame = a->SetFrame(TDrawFrame::InsertChildFrameAt(otherRoot.Get(), 0));
  oldFrame.Reset();
  EXPECT_EQ(root->ChildCount(), 0);
  EXPECT_EQ(otherDevice->TimerSwitches, std::vector<bool>({true}));
  device->RunFrameTicks();
  EXPECT_EQ(a->Ticks, 0);
  otherDevice->RunFrameTicks();
  EXPECT_EQ(a->Ticks, 1);
  // A handler that had no tick registers none on the new device.
  auto b = AddHandler(root.Get(), "b", &log, {0, 0}, {5, 5});
  // b had no tick, so the new device gets no registration.
  b->SetFrame(TDrawFrame::InsertChildFrameAt(otherRoot.Get(), 0)).Reset();
  EXPECT_EQ(otherDevice->TickCount(), 0);
}

// --- Deferred release ---

TEST_F(FrameTreeTest, AHandlerReleasedDuringADispatchStaysReadableUntilItEnds) {
  auto a = AddHandler(root.Get(), "a", &log, {10, 10}, {10, 10});
  Settle();
  TTestHandler* raw = a.Get();
  BeginFrameDispatch();
  // Two nested dispatch levels.
  BeginFrameDispatch();
  // Inside a dispatch the release only detaches the frame and queues the handler; its fields stay
  // readable.
  a.Reset();
  EXPECT_TRUE(raw->PendingRelease());
  EXPECT_EQ(raw->Frame(), nullptr);
  EXPECT_EQ(raw->Name, "a");
  EXPECT_TRUE(IsLive(raw));
  EndFrameDispatch();  // an inner level: still kept
  EXPECT_EQ(raw->Bounds.Right, 10);
  EXPECT_TRUE(IsLive(raw));
  // Ending the outer level frees the queued handler and empties the queue.
  EndFrameDispatch();
  EXPECT_FALSE(IsLive(raw));
  EXPECT_EQ(PendingHandlerCount(), 0);
  EXPECT_EQ(FrameDispatchDepth(), 0);
}

TEST_F(FrameTreeTest, AControlThatReleasesItselfOnAClickIsReadableAfterTheDispatch) {
  auto button = AddHandler(root.Get(), "button", &log, {10, 10}, {10, 10});
  Settle();
  TTestHandler* raw = button.Get();
  TRef<TTestHandler>* owner = &button;
  raw->OnMouse = [owner](kxDrawFrameUtils::TMouseData*) { owner->Reset(); };
  {
    // The scope opens a dispatch level and closes it at the closing brace.
    TFrameDispatchScope window;
    // A left-button press at 15,15 lands inside the button, whose handler releases its own owner
    // during the event.
    device->DispatchMouse(root.Get(), {15, 15}, {15, 15}, kMouseLeftBit, kxDrawFrameUtils::kMouseDown,
                          kMouseButtonLeft, true);
    // The window still looks at the control it dispatched to.
    EXPECT_EQ(raw->Name, "button");
    EXPECT_TRUE(raw->PendingRelease());
    // The hover is dropped because the hovered handler is waiting for release.
    EXPECT_EQ(device->HoverFrame(), nullptr);
  }
  // The scope has ended, so the queued button is freed.
  EXPECT_FALSE(IsLive(raw));
  // The capture that began on it goes nowhere and ends with the button.
  device->DispatchMouse(root.Get(), {15, 15}, {15, 15}, 0, kxDrawFrameUtils::kMouseUp, kMouseButtonLeft, true);
  // The capture the press started ends with no target.
  EXPECT_EQ(device->Mouse()->Captured, 0);
}

TEST_F(FrameTreeTest, HandlersReleasedOutsideADispatchWaitForTheNextOne) {
  auto a = MakeRef<TTestHandler>("a", &log, kWindow);
  TTestHandler* raw = a.Get();
  a.Reset();
  // With no dispatch open, the release waits in the queue.
  EXPECT_TRUE(IsLive(raw));
  EXPECT_EQ(PendingHandlerCount(), 1);
  // An unbalanced end releases the queue and leaves the depth at 0.
  EndFrameDispatch();
  EXPECT_FALSE(IsLive(raw));
  EXPECT_EQ(FrameDispatchDepth(), 0);
  BeginFrameDispatch();
  BeginFrameDispatch();
  EndFrameDispatch();
  // Depth counts nesting: two begins and one end leave 1.
  EXPECT_EQ(FrameDispatchDepth(), 1);
  // Closes the last level, so later tests start with no dispatch open.
  EndFrameDispatch();
}

}  // namespace
}  // namespace tamrel
