/*
 * Exercises TFrameControl inside a TControlWindow from the test kit: size clamping and change
 * events, inheritance of the enabled state, child order against frame order, release order on
 * removal, hit testing, wheel routing, coordinate conversion, DPI scaling and moving a subtree to
 * another frame. The second half builds small trees and drives keyboard focus through DeliverKey,
 * covering Tab and arrow navigation, the events along the focus chain, and how hiding or disabling
 * a focused control hands the focus on. TEventLogger writes a "name: code" line for each followed
 * event, so an expected log fixes both which events fire and their order.
 */
#include "ui/controls/kxFrameControls.h"

#include <gtest/gtest.h>

#include "tests/ui/controls/ControlTestKit.h"

namespace tamrel {
namespace {

using kxDrawFrameUtils::kMouseWheel;

TEST(FrameControlTest, NegativeSizeStoresZeroAndRepeatsFireNothing) {
  TControlWindow window;
  TLines log;
  auto* box = window.Add(window.Root.Get(), "box");
  auto logger = MakeRef<TEventLogger>(&log);
  logger->Follow(box, {kCtlBeforeResize, kCtlResized});
  // A negative width is stored as 0, and this first change logs one entry for each of the two
  // followed events.
  box->SetSize(-5, 10);
  EXPECT_EQ(box->Width(), 0);
  EXPECT_EQ(box->Height(), 10);
  EXPECT_EQ(log, (TLines{"box: 7", "box: 8"}));
  // Both calls leave the stored size at 0 by 10, so neither fires anything, whether the width is
  // given as -5 or as 0.
  box->SetSize(-5, 10);
  box->SetSize(0, 10);
  EXPECT_EQ(log.size(), 2u);
}

TEST(FrameControlTest, DisablingAParentReachesOnlyInheritingChildren) {
  TControlWindow window;
  TLines log;
  auto* parent = window.Add(window.Root.Get(), "parent");
  auto* follower = window.Add(parent, "follower");
  auto* own = window.Add(parent, "own");
  auto* grandchild = window.Add(follower, "grandchild");
  // Marked explicitly on, this child no longer follows its parent's enabled state.
  own->SetEnabledState(kEnabledOn);
  auto logger = MakeRef<TEventLogger>(&log);
  for (TFrameControl* c : std::initializer_list<TFrameControl*>{parent, follower, own, grandchild})
    logger->Follow(c, {kCtlEnabledChanged});

  // The entries come parent first, then the inheriting descendants; the explicitly enabled child
  // logs nothing because its state never changes.
  parent->SetEnabled(false);
  EXPECT_EQ(parent->EnabledState(), kEnabledOff);
  EXPECT_FALSE(follower->IsEnabled());
  EXPECT_FALSE(grandchild->IsEnabled());
  EXPECT_TRUE(own->IsEnabled());
  EXPECT_EQ(log, (TLines{"parent: 6", "follower: 6", "grandchild: 6"}));

  log.clear();
  // Enabling does not set kEnabledOn; the parent returns to inheriting from its own parent.
  parent->SetEnabled(true);
  EXPECT_EQ(parent->EnabledState(), kEnabledInherit);
  EXPECT_TRUE(grandchild->IsEnabled());
  EXPECT_EQ(log, (TLines{"parent: 6", "follower: 6", "grandchild: 6"}));

  // Explicitly on under an enabled root changes nothing visible: no event.
  log.clear();
  parent->SetEnabledState(kEnabledOn);
  parent->SetEnabled(true);
  EXPECT_TRUE(log.empty());
}

TEST(FrameControlTest, ChildListFollowsFrameOrder) {
  TControlWindow window;
  auto* first = window.Add(window.Root.Get(), "first");
  auto* last = window.Add(window.Root.Get(), "last");
  // The new frame is placed before last's frame, and because the child list follows frame order,
  // the control built on it becomes index 1.
  TDrawFrame* frame = TDrawFrame::InsertChildFrameBefore(window.Root->Frame(), last->Frame());
  auto* middle = new TGroupControl(frame);
  // Drops the construction reference; the control stays reachable through its parent, as the
  // lookups below show.
  TRefObject::DropReference(middle);
  EXPECT_EQ(window.Root->ChildAt(0), first);
  EXPECT_EQ(window.Root->ChildAt(1), middle);
  EXPECT_EQ(window.Root->ChildAt(2), last);
  EXPECT_EQ(last->IndexInParent(), 2);
  EXPECT_EQ(middle->PrevSibling(), first);
  EXPECT_EQ(middle->NextSibling(), last);
  EXPECT_EQ(last->NextSibling(), nullptr);

  // SetChildIndex renumbers and leaves the frames alone.
  first->SetChildIndex(2);
  EXPECT_EQ(window.Root->ChildAt(0), middle);
  EXPECT_EQ(window.Root->ChildAt(2), first);
  EXPECT_EQ(first->IndexInParent(), 2);
  // The frame keeps position 0 while the control list says 2, so the two orders may now disagree.
  EXPECT_EQ(first->Frame()->IndexInParent(), 0);
  // Indices past the end or below zero are ignored and leave the position at 2.
  first->SetChildIndex(7);
  first->SetChildIndex(-1);
  EXPECT_EQ(first->IndexInParent(), 2);
}

TEST(FrameControlTest, ReleasingAParentFiresEventZeroParentFirst) {
  TControlWindow window;
  TLines log;
  auto* parent = window.Add(window.Root.Get(), "parent");
  auto* a = window.Add(parent, "a");
  auto* b = window.Add(parent, "b");
  auto logger = MakeRef<TEventLogger>(&log);
  logger->Follow(parent, {kCtlCleanup, kCtlChildRemoved});
  logger->Follow(a, {kCtlCleanup});
  logger->Follow(b, {kCtlCleanup});
  auto rootLogger = MakeRef<TEventLogger>(&log);
  rootLogger->Follow(window.Root.Get(), {kCtlChildRemoved});

  // RemoveChildAt clears the parent link at once and returns the only owning reference; the
  // release events wait for that reference to go.
  TRef<TFrameControl> taken = window.Root->RemoveChildAt(parent->IndexInParent());
  EXPECT_EQ(taken->Parent(), nullptr);
  EXPECT_EQ(window.Root->ChildCount(), 0);
  const int32_t framesBefore = window.Root->Frame()->ChildCount();
  // The parent logs first, then each child in order, each preceded by an entry on the parent; the
  // root's followed event never appears.
  taken.Reset();
  EXPECT_EQ(log, (TLines{"parent: 0", "parent: 17", "a: 0", "parent: 17", "b: 0"}));
  // The released control took its frame out of the tree.
  EXPECT_EQ(window.Root->Frame()->ChildCount(), framesBefore - 1);
  ReleasePendingHandlers();
}

TEST(FrameControlTest, TagsAreReleasedAfterTheirListWasEmptied) {
  TControlWindow window;
  auto* box = window.Add(window.Root.Get(), "box");
  struct TTag : TRefObject {
    TFrameControl* Owner = nullptr;
    int32_t* SeenCount = nullptr;
    void Cleanup() override {
      *SeenCount = Owner->GetTagList() ? Owner->GetTagList()->Count() : -1;
      TRefObject::Cleanup();
    }
  };
  int32_t seen = -2;
  auto* tag = new TTag;
  tag->Owner = box;
  tag->SeenCount = &seen;
  box->GetTagList()->Append(tag);
  EXPECT_EQ(box->FindTagOfClass<TTag>(), tag);
  // Dropping the returned reference releases the box; the recorded 0 shows the list was emptied
  // before its tags were cleaned up.
  window.Root->RemoveChildAt(0).Reset();
  EXPECT_EQ(seen, 0);
}

TEST(FrameControlTest, ContainsPointExcludesTheFarEdgeAndNegatives) {
  TControlWindow window;
  // Bounds of 0, 0, 10, 5 give a half-open area: x from 0 to 9 and y from 0 to 4.
  auto* box = window.Add(window.Root.Get(), "box", false, {0, 0, 10, 5});
  EXPECT_TRUE(box->ContainsPoint(0, 0));
  EXPECT_TRUE(box->ContainsPoint(9, 4));
  EXPECT_FALSE(box->ContainsPoint(10, 0));
  EXPECT_FALSE(box->ContainsPoint(0, 5));
  EXPECT_FALSE(box->ContainsPoint(-1, 0));
  EXPECT_FALSE(box->ContainsPoint(0, -1));
}

TEST(FrameControlTest, WheelPassesOverControlsBuiltWithoutWheel) {
  TControlWindow window;
  TLines log;
  auto* below = window.Add(window.Root.Get(), "below", false, {0, 0, 50, 50});
  // The default counter is read when a control is built, so lowering it for this one construction
  // alone fixes thumb without wheel; it is raised again at once.
  --DefaultAcceptsWheel;
  // Added later and covering the same area, thumb lies on top of below.
  auto* thumb = window.Add(window.Root.Get(), "thumb", false, {0, 0, 50, 50});
  ++DefaultAcceptsWheel;
  EXPECT_FALSE(thumb->AcceptsWheel());
  auto logger = MakeRef<TEventLogger>(&log);
  logger->Follow(below, {kCtlMouseEvent});
  logger->Follow(thumb, {kCtlMouseEvent});

  TFrameDispatchScope scope;
  // Frames are laid out before dispatch so that hit testing sees the bounds.
  window.Device->UpdateFrames(window.Root->Frame(), {0, 0}, {0, 0, 400, 300});
  window.Device->DispatchMouse(window.Root->Frame(), {5, 5}, {5, 5}, 0, kxDrawFrameUtils::kMouseMove, 0, true);
  TMouseWheelRecord wheel{};
  window.Device->DispatchWheel(window.Root->Frame(), 0, wheel);
  // The move reaches thumb, the top control, but the wheel passes over it to below because thumb
  // does not accept wheel events.
  EXPECT_EQ(log, (TLines{"thumb: 11", "below: 11"}));
}

TEST(FrameControlTest, LookupsAndGeometry) {
  TControlWindow window;
  window.Device->ScreenOrigin = {100, 50};
  auto* panel = window.Add(window.Root.Get(), "panel", false, {10, 20, 110, 120});
  auto* field = window.Add(panel, "field", false, {5, 6, 25, 16});
  // The twin shares the name, but the lookup returns field, the earlier match in the walk; names
  // compare case-sensitively.
  auto* twin = window.Add(window.Root.Get(), "field");
  EXPECT_EQ(FindControlByName(window.Root.Get(), NameOf("field")), field);
  EXPECT_NE(FindControlByName(window.Root.Get(), NameOf("field")), twin);
  EXPECT_EQ(FindControlByName(window.Root.Get(), NameOf("Field")), nullptr);
  EXPECT_EQ(FindControlByName(nullptr, NameOf("field")), nullptr);
  EXPECT_EQ(RootControlOf(field), window.Root.Get());
  EXPECT_EQ(RootControlOf(nullptr), nullptr);
  EXPECT_TRUE(TFrameControl::GetNameText(nullptr).IsEmpty());

  window.Device->UpdateFrames(window.Root->Frame(), {0, 0}, {0, 0, 400, 300});
  EXPECT_EQ(field->GetBounds().Right, 25);
  // Adds the screen origin and each ancestor's position: 100 + 10 + 5 + 1 = 116 for x and 50 + 20
  // + 6 + 2 = 78 for y.
  const TPoint screen = TFrameControl::LocalToForm(field, 1, 2);
  EXPECT_EQ(screen.X, 100 + 10 + 5 + 1);
  EXPECT_EQ(screen.Y, 50 + 20 + 6 + 2);
  EXPECT_EQ(field->FormToLocalPoint(screen).X, 1);
  // The inverse conversion: 150 - 100 - 10 = 40 and 100 - 50 - 20 = 30 in parent coordinates.
  field->SetScreenPosition(100 + 10 + 40, 50 + 20 + 30);
  EXPECT_EQ(field->GetPosition().X, 40);
  EXPECT_EQ(field->GetPosition().Y, 30);
  // A null control converts to 0 instead of failing.
  EXPECT_EQ(TFrameControl::LocalToForm(nullptr, 1, 1).X, 0);
}

TEST(FrameControlTest, ScalingRoundsHalfToEven) {
  // At 144 DPI every scale factor is 1.5.
  TControlWindow window(144);
  auto* box = window.Add(window.Root.Get(), "box");
  EXPECT_EQ(box->ScaleX(1), 2);   // 1.5
  EXPECT_EQ(box->ScaleX(3), 4);   // 4.5
  EXPECT_EQ(box->ScaleY(5), 8);   // 7.5
  // 10 times 1.5 is exactly 15, so no rounding applies.
  EXPECT_EQ(box->ScaleWidth(10), 15);
}

TEST(FrameControlTest, MoveToFrameCarriesTheSubtree) {
  TControlWindow window;
  auto* holder = window.Add(window.Root.Get(), "holder");
  auto* panel = window.Add(window.Root.Get(), "panel", false, {7, 8, 30, 30});
  auto* inner = window.Add(panel, "inner", false, {1, 2, 5, 5});
  // MoveToFrame returns the old frame; it ends up empty because the inner control's frame moves
  // along with panel's and keeps its place under it.
  TRef<TDrawFrame> old = panel->MoveToFrame(holder->NewChildFrame());
  EXPECT_EQ(panel->Frame()->Parent(), holder->Frame());
  EXPECT_EQ(panel->GetPosition().X, 7);
  EXPECT_EQ(inner->Frame()->Parent(), panel->Frame());
  EXPECT_EQ(inner->GetPosition().Y, 2);
  EXPECT_EQ(old->ChildCount(), 0);
}

// --- Focus and keys ---

struct TFocusTree {
  // Fields initialise in declaration order, so each Add finds its parent already made: root holds
  // left (a, b) and right (c, d), and the four leaves, passed true, are the ones Tab reaches in
  // these tests.
  TControlWindow Window;
  TFrameControl* Root = Window.Root.Get();
  TFrameControl* Left = Window.Add(Root, "left");
  TFrameControl* A = Window.Add(Left, "a", true);
  TFrameControl* B = Window.Add(Left, "b", true);
  TFrameControl* Right = Window.Add(Root, "right");
  TFrameControl* C = Window.Add(Right, "c", true);
  TFrameControl* D = Window.Add(Right, "d", true);
};

// Delivers one key through the root and checks whether any control marked it handled; most callers
// expect it to be handled.
void Press(TFrameControl* root, uint8_t kind, uint16_t key, uint8_t shift, bool expectHandled = true) {
  auto record = KeyRecord(kind, key, shift);
  DeliverKey(root, record.Get());
  EXPECT_EQ(record->Handled != 0, expectHandled);
}

TEST(FocusTest, TabWrapsBothWays) {
  TFocusTree t;
  t.D->TakeFocus();
  // Tab from the last eligible control, D, wraps round to the first, A.
  Press(t.Root, kKeyboardChar, kKeyTab, 0);
  EXPECT_EQ(FocusEnd(t.Root), t.A);
  EXPECT_TRUE(t.A->Focused());
  EXPECT_FALSE(t.D->Focused());
  // Shift state 2 moves backwards, so from A it wraps round to D.
  Press(t.Root, kKeyboardChar, kKeyTab, 2);
  EXPECT_EQ(FocusEnd(t.Root), t.D);
  // From D, two Tabs give A and then B.
  Press(t.Root, kKeyboardChar, kKeyTab, 0);
  Press(t.Root, kKeyboardChar, kKeyTab, 0);
  EXPECT_EQ(FocusEnd(t.Root), t.B);
  // Nothing focused yet: Tab takes the first, Shift+Tab the last.
  TFocusTree fresh;
  Press(fresh.Root, kKeyboardChar, kKeyTab, 0);
  EXPECT_EQ(FocusEnd(fresh.Root), fresh.A);
  TFocusTree fresh2;
  Press(fresh2.Root, kKeyboardChar, kKeyTab, 2);
  EXPECT_EQ(FocusEnd(fresh2.Root), fresh2.D);
}

TEST(FocusTest, OnlyEligibleControlKeepsTheFocus) {
  TControlWindow window;
  auto* only = window.Add(window.Root.Get(), "only", true);
  auto* inner = window.Add(only, "inner");
  only->TakeFocus();
  TLines log;
  auto logger = MakeRef<TEventLogger>(&log);
  logger->Follow(only, {kCtlFocusEnter, kCtlFocusLeave, kCtlFocusState});
  // With one eligible control Shift+Tab stays put, and because nothing changes no focus event is
  // logged.
  Press(window.Root.Get(), kKeyboardChar, kKeyTab, 2);
  EXPECT_EQ(FocusEnd(window.Root.Get()), only);
  EXPECT_TRUE(log.empty());
  // inner is not a tab stop, but TakeFocus still gives it the focus directly.
  inner->TakeFocus();
  ASSERT_EQ(only->FocusedChild(), inner);
  // Tab from the ineligible inner returns the focus to only and takes it away from inner.
  Press(window.Root.Get(), kKeyboardChar, kKeyTab, 0);
  EXPECT_EQ(FocusEnd(window.Root.Get()), only);
  EXPECT_TRUE(only->Focused());
  EXPECT_FALSE(inner->Focused());
}

TEST(FocusTest, ModifiedTabIsNotNavigation) {
  TFocusTree t;
  t.A->TakeFocus();
  Press(t.Root, kKeyboardChar, kKeyTab, 8, false);  // Ctrl
  Press(t.Root, kKeyboardChar, kKeyTab, 4, false);  // Alt
  Press(t.Root, kKeyboardDown, kKeyTab, 0, false);  // Tab arrives as a character
  Press(t.Root, kKeyboardChar, 'x', 0, false);
  EXPECT_EQ(FocusEnd(t.Root), t.A);
}

TEST(FocusTest, HiddenOrDisabledContainersHideTheirChildren) {
  TFocusTree t;
  t.A->TakeFocus();
  // With right disabled, C and D are skipped: the two Tabs go from A to B and back to A.
  t.Right->SetEnabled(false);
  Press(t.Root, kKeyboardChar, kKeyTab, 0);
  Press(t.Root, kKeyboardChar, kKeyTab, 0);
  EXPECT_EQ(FocusEnd(t.Root), t.A);
  t.Right->SetEnabled(true);
  t.Right->SetVisible(false);
  // A hidden container hides its children from the arrows as well: Down twice goes from A to B and
  // back to A.
  Press(t.Root, kKeyboardDown, kKeyDown, 0);
  Press(t.Root, kKeyboardDown, kKeyDown, 0);
  EXPECT_EQ(FocusEnd(t.Root), t.A);
}

TEST(FocusTest, ArrowsMoveAndSkipTabOnlyControls) {
  class TTabOnly : public TGroupControl {
  public:
    using TGroupControl::TGroupControl;
    // Reporting only Tab navigation makes the arrows skip this control while Tab still stops on
    // it.
    int32_t NavigationKinds() override { return kNavigateTab; }
  };
  TControlWindow window;
  auto* a = window.Add(window.Root.Get(), "a", true);
  auto* tabOnly = window.Add<TTabOnly>(window.Root.Get(), "tabOnly", true);
  auto* c = window.Add(window.Root.Get(), "c", true);
  a->TakeFocus();
  // Right skips tabOnly and goes straight to c, and Up goes back to a.
  Press(window.Root.Get(), kKeyboardDown, kKeyRight, 0);
  EXPECT_EQ(FocusEnd(window.Root.Get()), c);
  Press(window.Root.Get(), kKeyboardDown, kKeyUp, 0);
  EXPECT_EQ(FocusEnd(window.Root.Get()), a);
  Press(window.Root.Get(), kKeyboardChar, kKeyTab, 0);
  EXPECT_EQ(FocusEnd(window.Root.Get()), tabOnly);
}

TEST(FocusTest, AControlThatConsumesAnArrowStopsNavigation) {
  class TArrowEater : public TGroupControl {
  public:
    using TGroupControl::TGroupControl;
    void KeyToFocused(TKeyboardData* key) override {
      TGroupControl::KeyToFocused(key);
      // Marks Right as handled after the base handling, so the key does not bubble and navigation
      // never sees it.
      if (key->Key == kKeyRight) key->Handled = 1;
    }
  };
  TControlWindow window;
  auto* eater = window.Add<TArrowEater>(window.Root.Get(), "eater", true);
  window.Add(window.Root.Get(), "next", true);
  eater->TakeFocus();
  TLines log;
  auto logger = MakeRef<TEventLogger>(&log);
  logger->Follow(eater, {kCtlKeyToFocused, kCtlKeyBubble});
  logger->Follow(window.Root.Get(), {kCtlKeyBubble});
  Press(window.Root.Get(), kKeyboardDown, kKeyRight, 0);
  EXPECT_EQ(FocusEnd(window.Root.Get()), eater);
  // Only the delivery to the focused control is logged: the root, which follows only the bubble,
  // stays silent.
  EXPECT_EQ(log, (TLines{"eater: 14"}));
  log.clear();
  Press(window.Root.Get(), kKeyboardDown, kKeyDown, 0);
  // An unhandled Down goes to eater and then bubbles through eater and root, and navigation moves
  // the focus to the next control.
  EXPECT_EQ(log, (TLines{"eater: 14", "eater: 15", "root: 15"}));
  EXPECT_EQ(FocusEnd(window.Root.Get())->Name().ToAnsi(), "next");
}

TEST(FocusTest, FocusMovesOutOfTheOldChainThenIntoTheNewFromTheRoot) {
  TFocusTree t;
  t.A->TakeFocus();
  TLines log;
  auto logger = MakeRef<TEventLogger>(&log);
  for (TFrameControl* c : {t.Root, t.Left, t.A, t.B, t.Right, t.C, t.D})
    logger->Follow(c, {kCtlFocusEnter, kCtlFocusLeave, kCtlFocusState});
  t.C->TakeFocus();
  // The old chain, left and a, is left before the new chain, right and c, is entered; root, shared
  // by both, logs nothing.
  EXPECT_EQ(log, (TLines{"c: 3", "left: 4", "left: 5", "a: 5", "right: 3", "right: 5", "c: 5"}));
  EXPECT_EQ(t.Left->FocusedChild(), t.A);  // remembered for a return
  EXPECT_FALSE(t.A->Focused());
  EXPECT_TRUE(t.C->Focused());
}

TEST(FocusTest, RemovingTheFocusedChildClearsTheLink) {
  TFocusTree t;
  t.B->TakeFocus();
  // Removing the focused child clears its parent's link, and the focus ends at the parent itself.
  t.Left->RemoveChildAt(t.B->IndexInParent()).Reset();
  EXPECT_EQ(t.Left->FocusedChild(), nullptr);
  EXPECT_EQ(FocusEnd(t.Root), t.Left);
  ReleasePendingHandlers();
}

// A focused control that is hidden or disabled, itself or through its
// container, hands the focus on as Tab would; one off the chain keeps it.
TEST(FocusTest, AHiddenOrDisabledFocusedControlHandsTheFocusOn) {
  enum TChange { kHide, kDisable };
  struct TCase {
    const char* focus;
    const char* changed;
    TChange change;
    const char* focusAfter;
  };
  const TCase cases[] = {
      {"b", "b", kHide, "c"},         // the next one, in the next container
      {"b", "b", kDisable, "c"},
      {"a", "a", kHide, "b"},         // a sibling
      {"d", "d", kHide, "a"},         // from the last to the first
      {"a", "left", kHide, "c"},      // a hidden container lets go of its inner focus
      {"c", "right", kDisable, "a"},  // ... a disabled one too, wrapping round
      {"a", "b", kHide, "a"},         // not on the chain: nothing moves
      {"a", "c", kDisable, "a"},
  };
  // Each case builds a fresh tree so the earlier cases leave no trace.
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.focus) + (c.change == kHide ? " hide " : " disable ") + c.changed);
    TFocusTree t;
    TFrameControl* focused = FindControlByName(t.Root, NameOf(c.focus));
    TFrameControl* changed = FindControlByName(t.Root, NameOf(c.changed));
    focused->TakeFocus();
    if (c.change == kHide)
      changed->SetVisible(false);
    else
      changed->SetEnabled(false);
    TFrameControl* end = FocusEnd(t.Root);
    EXPECT_EQ(end->Name().ToAnsi(), c.focusAfter);
    EXPECT_TRUE(end->Focused());
    // The first control keeps the focus only when it is still the end of the chain.
    EXPECT_EQ(focused->Focused(), focused == end);
  }
}

TEST(FocusTest, TheOnlyFocusedControlHiddenLeavesTheFocusWithItsParent) {
  TControlWindow window;
  auto* panel = window.Add(window.Root.Get(), "panel");
  auto* only = window.Add(panel, "only", true);
  only->TakeFocus();
  // With no other eligible control, the focus falls back to the parent.
  only->SetVisible(false);
  EXPECT_EQ(FocusEnd(window.Root.Get()), panel);
  EXPECT_FALSE(only->Focused());
  // Shown again it takes nothing back by itself; Tab finds it.
  only->SetVisible(true);
  EXPECT_EQ(FocusEnd(window.Root.Get()), panel);
  Press(window.Root.Get(), kKeyboardChar, kKeyTab, 0);
  EXPECT_EQ(FocusEnd(window.Root.Get()), only);
}

// A control given the focus while it cannot take keys (hidden, disabled,
// or inside a hidden container) never sees one: the key bubbles from the
// nearest control above it that can.
TEST(FocusTest, KeysPassOverAFocusedControlThatCannotTakeThem) {
  enum TState { kHidden, kDisabled, kInHiddenContainer };
  for (TState state : {kHidden, kDisabled, kInHiddenContainer}) {
    SCOPED_TRACE(state);
    TFocusTree t;
    if (state == kHidden) t.A->SetVisible(false);
    if (state == kDisabled) t.A->SetEnabled(false);
    if (state == kInHiddenContainer) t.Left->SetVisible(false);
    // TakeFocus succeeds even though the control cannot take keys.
    t.A->TakeFocus();
    ASSERT_EQ(FocusEnd(t.Root), t.A);
    EXPECT_FALSE(t.A->TakesKeys());
    TLines log;
    auto logger = MakeRef<TEventLogger>(&log);
    for (TFrameControl* c : {t.Root, t.Left, t.A}) logger->Follow(c, {kCtlKeyToFocused, kCtlKeyBubble});
    // The key goes unhandled, and no control logs the delivery to the focused one: only bubbles
    // appear, starting at the nearest ancestor that takes keys.
    Press(t.Root, kKeyboardChar, 'q', 0, false);
    if (state == kInHiddenContainer)
      EXPECT_EQ(log, (TLines{"root: 15"}));
    else
      EXPECT_EQ(log, (TLines{"left: 15", "root: 15"}));
  }
  TFocusTree t;
  // In a fresh tree the same control takes keys, so the loop's results come from the state changes
  // alone.
  EXPECT_TRUE(t.A->TakesKeys());
}

TEST(FocusTest, ASmallWindowBuildsLaysOutAndRoutesKeys) {
  TControlWindow window;
  auto* form = window.Add(window.Root.Get(), "form", false, {0, 0, 200, 100});
  auto* name = window.Add(form, "name", true, {10, 10, 190, 30});
  auto* ok = window.Add(form, "ok", true, {10, 60, 90, 90});
  // Layout runs first, so the controls have their bounds and are visible.
  window.Device->UpdateFrames(window.Root->Frame(), {0, 0}, {0, 0, 400, 300});
  EXPECT_TRUE(ok->IsVisible());
  name->TakeFocus();
  TLines log;
  auto logger = MakeRef<TEventLogger>(&log);
  logger->Follow(ok, {kCtlKeyToFocused});
  Press(window.Root.Get(), kKeyboardChar, kKeyTab, 0);
  // After Tab moved to ok, the character is delivered to ok once and stays unhandled.
  Press(window.Root.Get(), kKeyboardChar, 'q', 0, false);
  EXPECT_EQ(log, (TLines{"ok: 14"}));
}

}  // namespace
}  // namespace tamrel
