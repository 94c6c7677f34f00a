/*
 * Tests tree nodes that bind to rows of a list box: adding and removing children with their
 * reference counts, indent and icon sizes against the horizontal scale, putting rows in tree
 * order, showing only rows whose ancestors are all expanded, sharing captions with the bound row,
 * and mouse handling of the expand arrow and the row. Two helper windows build a small tree in a
 * test window's list box, binding one row per node before any state changes. Freeing a row clears
 * the node's links to it, so a node never keeps a row that is gone.
 */
#include "controls/lists/kxFrameTree2.h"

#include <gtest/gtest.h>

#include <vector>

#include "controls/options/kxFrameListBox.h"
#include "tests/controls/standard/StdControlsTestKit.h"
#include "ui/controls/kxFrameCaption.h"
#include "ui/controls/kxFrameControlStyles.h"
#include "ui/controls/kxFrameList.h"

namespace tamrel {
namespace {

TEST(TreeItem, TheSameChildAddedTwiceKeepsOneEntry) {
  TRef<TTreeItem> root = MakeRef<TTreeItem>(nullptr, u"root");
  // A node without children starts as a leaf; creating children under it turns it collapsed.
  EXPECT_EQ(root->State(), ts_Leaf);
  TRef<TTreeItem> a = MakeRef<TTreeItem>(root.Get(), u"a");
  TRef<TTreeItem> b = MakeRef<TTreeItem>(root.Get(), u"b");
  EXPECT_EQ(root->State(), ts_Collapsed);
  // Adding a child already present returns its current index and adds no entry; a's count of 2 is
  // the test's reference plus the parent's.
  EXPECT_EQ(root->AddChild(a.Get()), 0);
  EXPECT_EQ(root->AddChild(b.Get()), 1);
  EXPECT_EQ(root->GetChildCount(), 2);
  EXPECT_EQ(a->RefCount(), 2);
  EXPECT_EQ(root->FindChild(u"b"), b.Get());
  // Name lookup is case sensitive.
  EXPECT_EQ(root->FindChild(u"B"), nullptr);
  EXPECT_EQ(b->Level(), 1);
  // Moving b to index 0 puts a last.
  b->SetIndex(0);
  EXPECT_EQ(root->FirstChild(), b.Get());
  EXPECT_EQ(root->LastChild(), a.Get());
  // Index 5 is out of range.
  EXPECT_FALSE(root->DeleteChild(5));
  // Removes b, clearing its parent and returning its count to the test's single reference.
  EXPECT_TRUE(root->DeleteChild(0));
  EXPECT_EQ(b->Parent, nullptr);
  EXPECT_EQ(b->RefCount(), 1);
  root->DeleteChildren();
  EXPECT_EQ(root->GetChildCount(), 0);
  EXPECT_EQ(root->State(), ts_Collapsed);  // deleting children keeps the state
}

TEST(TreeItem, SizesFollowTheHorizontalScale) {
  auto styles = MakeRef<TControlStyles>(nullptr, nullptr);
  styles->ScaleX = 2.0;
  // The indent is 8 per level times ScaleX (8 * 3 * 2 = 48, 8 * 2 * 1.5 = 24); the icon is 16
  // times ScaleX (32, then 24).
  EXPECT_EQ(TreeIndent(styles.Get(), 1), 16);
  EXPECT_EQ(TreeIndent(styles.Get(), 3), 48);
  EXPECT_EQ(TreeIconWidth(styles.Get()), 32);
  styles->ScaleX = 1.5;
  EXPECT_EQ(TreeIndent(styles.Get(), 2), 24);
  EXPECT_EQ(TreeIconWidth(styles.Get()), 24);
}

// root > a > (a1, a2 > a21), root > b, each bound to a row of one list.
struct TTreeWindow {
  TControlWindow Window;
  TFrameListBox* Box = nullptr;
  TRef<TTreeItem> Root = MakeRef<TTreeItem>(nullptr, u"root");
  TRef<TTreeItem> A = MakeRef<TTreeItem>(Root.Get(), u"a");
  TRef<TTreeItem> A1 = MakeRef<TTreeItem>(A.Get(), u"a1");
  TRef<TTreeItem> A2 = MakeRef<TTreeItem>(A.Get(), u"a2");
  TRef<TTreeItem> A21 = MakeRef<TTreeItem>(A2.Get(), u"a21");
  TRef<TTreeItem> B = MakeRef<TTreeItem>(Root.Get(), u"b");

  TTreeWindow() {
    Box = NewFrameListBox(Window.Root->NewChildFrame(), NameOf("box"));
    TRefObject::DropReference(Box);
    Box->SetBoundsRect(MakeRect(0, 0, 200, 300));
    // Rows in reverse, so that the layout has something to do.
    for (TTreeItem* item : All()) {
      TFrameListItem* row = Box->List()->InsertItem(0, u"");
      item->SetCaption(item->Name);
      item->BindControl(row);
    }
  }
  std::vector<TTreeItem*> All() { return {Root.Get(), A.Get(), A1.Get(), A2.Get(), A21.Get(), B.Get()}; }
  // A row that is enabled, selectable and visible counts as shown in the open tree.
  std::vector<UString> Enabled() {
    std::vector<UString> names;
    for (TTreeItem* item : All())
      if (item->ListItem->IsEnabled() && item->ListItem->IsSelectable() && item->ListItem->IsVisible())
        names.push_back(item->Name);
    return names;
  }
};

TEST(TreeItem, LayoutPutsTheRowsInTreeOrderWithTheirCaptions) {
  TTreeWindow w;
  // Laying out from index 0 returns the six rows it placed.
  EXPECT_EQ(w.Root->LayoutIndices(0), 6);
  std::vector<UString> order;
  for (int32_t i = 0; i < w.Box->List()->Count(); ++i) order.push_back(w.Box->List()->ItemAt(i)->GetCaption()->Text());
  EXPECT_EQ(order, (std::vector<UString>{u"root", u"a", u"a1", u"a2", u"a21", u"b"}));
}

void LogState(std::vector<TTreeItem*>* log, TTreeItem* item) { log->push_back(item); }

TEST(TreeItem, CollapsingDisablesTheSubtreeAndExpandingOnlyWhatIsOpen) {
  TTreeWindow w;
  // Root starts collapsed, so only its own row shows.
  EXPECT_EQ(w.Enabled(), (std::vector<UString>{u"root"}));
  std::vector<TTreeItem*> changed;
  w.A->OnStateChanged = TTreeStateProc::Of<&LogState>(&changed);
  w.Root->SetState(ts_Expanded);
  w.A->SetState(ts_Expanded);
  // a2 is still collapsed, so a21 stays hidden.
  EXPECT_EQ(w.Enabled(), (std::vector<UString>{u"root", u"a", u"a1", u"a2", u"b"}));
  w.A2->SetState(ts_Expanded);
  EXPECT_EQ(w.Enabled(), (std::vector<UString>{u"root", u"a", u"a1", u"a2", u"a21", u"b"}));
  // Collapsing root hides every row below it, whatever the children's states.
  w.Root->SetState(ts_Collapsed);
  EXPECT_EQ(w.Enabled(), (std::vector<UString>{u"root"}));
  // a2 stays expanded under a collapsed a: a21 stays hidden.
  w.A->SetState(ts_Collapsed);
  w.Root->SetState(ts_Expanded);
  EXPECT_EQ(w.Enabled(), (std::vector<UString>{u"root", u"a", u"b"}));
  w.A->SetState(ts_Collapsed);  // unchanged: no notice
  // a changed twice: expanded, then its first collapse.
  EXPECT_EQ(changed, (std::vector<TTreeItem*>{w.A.Get(), w.A.Get()}));
}

TEST(TreeItem, ACaptionAlreadyShownBecomesTheNodesAndARowGoneIsForgotten) {
  TControlWindow window;
  TFrameListBox* box = NewFrameListBox(window.Root->NewChildFrame(), NameOf("box"));
  TRefObject::DropReference(box);
  TRef<TTreeItem> node = MakeRef<TTreeItem>(nullptr, u"n");
  TFrameListItem* row = box->List()->InsertItem(0, u"Shown");
  node->BindControl(row);
  // Binding to a row that already shows text takes that text as the node's caption.
  EXPECT_EQ(node->GetCaption(), u"Shown");
  node->SetCaption(u"Renamed");
  EXPECT_EQ(row->GetCaption()->Text(), u"Renamed");
  // TreeItemOf finds a node placed in the row's tag list; the node gets one more reference
  // alongside that entry.
  row->GetTagList()->Append(static_cast<TRefObject*>(node.Get()));
  TRefObject::AddReference(node.Get());
  EXPECT_EQ(TreeItemOf(row), node.Get());
  EXPECT_EQ(TreeItemOf(nullptr), nullptr);
  EXPECT_EQ(node->FindTag<TTreeItem>(), nullptr);
  // Freeing the row clears the node's row and caption links.
  TRefObject::Free(row);
  EXPECT_EQ(node->ListItem, nullptr);
  EXPECT_EQ(node->GetCaptionControl(), nullptr);
}

// A root and its child shown in a window of the given DPI.
struct TIconWindow {
  TControlWindow Window;
  TFrameListBox* Box = nullptr;
  TRef<TTreeItem> Root = MakeRef<TTreeItem>(nullptr, u"root");
  TRef<TTreeItem> Child = MakeRef<TTreeItem>(Root.Get(), u"child");
  TRef<TTreeItem> Leaf = MakeRef<TTreeItem>(Child.Get(), u"leaf");

  explicit TIconWindow(float dpi) : Window(dpi) {
    Box = NewFrameListBox(Window.Root->NewChildFrame(), NameOf("box"));
    TRefObject::DropReference(Box);
    Box->SetBoundsRect(MakeRect(0, 0, 200, 200));
    // Rows are appended, so list order matches tree order.
    for (TTreeItem* item : {Root.Get(), Child.Get(), Leaf.Get()}) item->BindControl(Box->List()->InsertItem(Box->List()->Count(), item->Name));
    Leaf->DeleteChildren();
  }
  // Sends the mouse event straight to the control, without position or device dispatch.
  static void Press(TFrameControl* control, uint8_t kind, int32_t button) {
    auto mouse = MakeRef<kxDrawFrameUtils::TMouseData>();
    mouse->Kind = kind;
    mouse->Button = button;
    control->MouseEvent(mouse.Get());
  }
};

TEST(TreeItem, AtScale2TheIndentIs16PerLevelAndTheIconIs32Wide) {
  TIconWindow w(192);
  TFrameTreeIcon* icon = w.Child->FindIcon();
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->Level, 1);
  EXPECT_EQ(icon->Width(), 32);
  ASSERT_NE(icon->Arrow(), nullptr);
  // At 192 DPI the indent is 16 for level 1, plus 8; the leaf at level 2 sits at 32 + 8.
  EXPECT_EQ(icon->Arrow()->GetPosition().X, 16 + 8);
  EXPECT_NE(icon->Arrow()->Image(), nullptr);
  EXPECT_EQ(icon->Arrow()->HitAlpha, 256);
  EXPECT_FALSE(icon->AcceptsWheel());
  EXPECT_EQ(w.Leaf->FindIcon()->Arrow()->GetPosition().X, 32 + 8);
}

TEST(TreeItem, PressesOnTheIconToggleOnceAndALeafShowsNoArrow) {
  TIconWindow w(96);
  TFrameTreeIcon* icon = w.Root->FindIcon();
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(w.Root->State(), ts_Collapsed);
  // A double click on the arrow: the press toggles, the double click not.
  TIconWindow::Press(icon, kxDrawFrameUtils::kMouseDown, kMouseButtonLeft);
  TIconWindow::Press(icon, kxDrawFrameUtils::kMouseDoubleClick, kMouseButtonLeft);
  EXPECT_EQ(w.Root->State(), ts_Expanded);
  EXPECT_EQ(icon->IconState, ts_Expanded);
  // A double click on the row itself toggles.
  TIconWindow::Press(w.Root->ListItem, kxDrawFrameUtils::kMouseDoubleClick, kMouseButtonLeft);
  EXPECT_EQ(w.Root->State(), ts_Collapsed);
  TFrameTreeIcon* leafIcon = w.Leaf->FindIcon();
  ASSERT_NE(leafIcon, nullptr);
  EXPECT_EQ(w.Leaf->State(), ts_Leaf);
  // The leaf shows no arrow image, and pressing its icon leaves it a leaf.
  EXPECT_TRUE(leafIcon->Arrow() == nullptr || leafIcon->Arrow()->Image() == nullptr);
  TIconWindow::Press(leafIcon, kxDrawFrameUtils::kMouseDown, kMouseButtonLeft);
  EXPECT_EQ(w.Leaf->State(), ts_Leaf);
}

void LogContext(std::vector<TTreeItem*>* log, TTreeItem* item, kxDrawFrameUtils::TMouseData*) { log->push_back(item); }

TEST(TreeItem, ARightReleaseReportsAContextClick) {
  TIconWindow w(96);
  std::vector<TTreeItem*> clicked;
  w.Child->OnContextClick = TTreeContextProc::Of<&LogContext>(&clicked);
  // A row hidden under a collapsed parent takes no mouse at all.
  TIconWindow::Press(w.Child->ListItem, kxDrawFrameUtils::kMouseUp, kMouseButtonRight);
  EXPECT_TRUE(clicked.empty());
  w.Root->SetState(ts_Expanded);
  // A right press focuses and selects the row.
  w.Box->List()->SelectFollowsFocus = false;
  TIconWindow::Press(w.Child->ListItem, kxDrawFrameUtils::kMouseDown, kMouseButtonRight);
  EXPECT_TRUE(w.Child->ListItem->IsFocusedItem());
  EXPECT_TRUE(w.Child->ListItem->Selected());
  EXPECT_FALSE(w.Box->List()->SelectFollowsFocus);
  // The right release over the now shown row reports one context click for the child.
  TIconWindow::Press(w.Child->ListItem, kxDrawFrameUtils::kMouseUp, kMouseButtonRight);
  EXPECT_EQ(clicked, (std::vector<TTreeItem*>{w.Child.Get()}));
}

}  // namespace
}  // namespace tamrel
