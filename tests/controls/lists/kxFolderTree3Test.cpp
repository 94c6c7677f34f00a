/*
 * Tests two pieces the folder tree relies on: the special-folder registry and a list-box helper
 * that refreshes only the rows inside the viewport. The Registry fixture points the global
 * SpecialFolders at a fresh manager for each test, so registrations never leak between tests.
 * TRowsWindow builds a frame list box of counting rows, attaches a TListBoxItemHelper and zeroes
 * the counters. Each test then resizes or scrolls the content and checks, through Updated and
 * VisibleRange, which rows were refreshed.
 */
#include "controls/lists/kxFolderTree3.h"

#include <gtest/gtest.h>

#include <vector>

#include "controls/options/kxFrameListBox.h"
#include "tests/controls/standard/StdControlsTestKit.h"
#include "ui/controls/kxFrameList.h"

namespace tamrel {
namespace {

// --- Registry ---

// A fresh global registry per test, the program's one put back afterwards.
struct Registry : ::testing::Test {
  // Captured when the fixture is built, before SetUp swaps the global, so TearDown can put the
  // program's manager back.
  TSpecialFolderManager* saved = SpecialFolders;
  // The TRef keeps the manager alive for the whole test, because the global holds only the raw
  // pointer.
  TRef<TSpecialFolderManager> fresh = MakeRef<TSpecialFolderManager>();
  void SetUp() override { SpecialFolders = fresh.Get(); }
  void TearDown() override { SpecialFolders = saved; }
};

// Registering a deep path also creates each missing ancestor as an unregistered item with no
// flags, and the parent answers IsChildHidden by the child's bare name.
TEST_F(Registry, ANestedFolderMakesPlainNodesOnTheWay) {
  fresh->Register(u"/Volumes/Disk", kSpecialFolderHidden);
  TSpecialFolderItem* volumes = fresh->Find(u"/Volumes");
  ASSERT_NE(volumes, nullptr);
  EXPECT_FALSE(volumes->IsRegistered());
  EXPECT_EQ(volumes->Flags, 0);
  TSpecialFolderItem* disk = fresh->Find(u"/Volumes/Disk");
  ASSERT_NE(disk, nullptr);
  EXPECT_TRUE(disk->IsHidden());
  EXPECT_EQ(disk->Parent, volumes);
  EXPECT_TRUE(volumes->IsChildHidden(u"Disk"));
  EXPECT_FALSE(volumes->IsChildHidden(u"Other"));
}

// Entries use the form "path|name". A second kind registered on the same path adds its flag to the
// same item, and a later alias entry replaces DisplayName.
TEST_F(Registry, KindsAddUpAndTheAliasKeepsItsName) {
  RegisterAliasedFolders(u"/Users/me/Shared|Common");
  RegisterNoProbeFolders(u"/Users/me/Shared");
  TSpecialFolderItem* item = LookupSpecialFolder(u"/Users/me/Shared");
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(item->IsAliased());
  EXPECT_TRUE(item->IsNoProbe());
  EXPECT_FALSE(item->IsHidden());
  EXPECT_EQ(item->DisplayName, u"Common");
  RegisterAliasedFolders(u"/Users/me/Shared|Renamed");
  EXPECT_EQ(item->DisplayName, u"Renamed");
}

TEST_F(Registry, LookupsMatchTrailingSlashButNotAnotherLetterCase) {
  RegisterHiddenFolders(u"/srv/Data");
  TSpecialFolderItem* item = LookupSpecialFolder(u"/srv/Data");
  ASSERT_NE(item, nullptr);
  struct TCase {
    const char16_t* Path;
    TSpecialFolderItem* Expected;
  };
  // Besides the exact path, a trailing slash also matches. Other letter case, an unregistered
  // child of a registered item, an empty path and an unknown path all give nullptr.
  for (const TCase& c : std::vector<TCase>{{u"/srv/Data/", item},
                                           {u"/srv/data", nullptr},
                                           {u"/SRV/Data", nullptr},
                                           {u"/srv/Data/none", nullptr},
                                           {u"", nullptr},
                                           {u"/never", nullptr}})
    EXPECT_EQ(LookupSpecialFolder(c.Path), c.Expected) << std::string(c.Path, c.Path + std::char_traits<char16_t>::length(c.Path));
}

// Entries are split at commas. "/a|" with an empty name, "/b" with no '|', the empty entry between
// two commas and "/d||" register nothing, while "/c|Shown" does.
TEST_F(Registry, MalformedAliasEntriesAreSkipped) {
  RegisterAliasedFolders(u"/a|,/b,/c|Shown,,/d||");
  EXPECT_EQ(LookupSpecialFolder(u"/a"), nullptr);
  EXPECT_EQ(LookupSpecialFolder(u"/b"), nullptr);
  EXPECT_EQ(LookupSpecialFolder(u"/d"), nullptr);
  ASSERT_NE(LookupSpecialFolder(u"/c"), nullptr);
  EXPECT_EQ(LookupSpecialFolder(u"/c")->DisplayName, u"Shown");
  // Children stay ordered by their exact names.
  RegisterHiddenFolders(u"/B,/a2,/A");
  std::vector<UString> names;
  for (int32_t i = 0; i < fresh->Root()->ChildCount(); ++i) names.push_back(fresh->Root()->ChildAt(i)->Name);
  EXPECT_EQ(names, (std::vector<UString>{u"A", u"B", u"a2", u"c"}));
  // An index past the last child gives nullptr rather than failing.
  EXPECT_EQ(fresh->Root()->ChildAt(4), nullptr);
}

TEST_F(Registry, ALoneSlashMarksTheTop) {
  // The lone "/" resolves to the root item itself, so the flag lands on Root().
  fresh->Register(u"/", kSpecialFolderNoProbe);
  EXPECT_TRUE(fresh->Root()->IsNoProbe());
  EXPECT_EQ(fresh->Find(u"/"), fresh->Root());
}

TEST_F(Registry, TheProbeFilterLooksAmongTheDataChildrenOrFromTheTop) {
  // "Volumes" has no leading slash and is still found from the top when no data object is given.
  RegisterNoProbeFolders(u"Volumes,/mnt/Slow");
  // Without a data object the bare name is a path from the top.
  EXPECT_TRUE(SpecialFolderProbeFilter(nullptr, u"Volumes"));
  EXPECT_FALSE(SpecialFolderProbeFilter(nullptr, u"Slow"));
  TSpecialFolderItem* mnt = LookupSpecialFolder(u"/mnt");
  EXPECT_TRUE(SpecialFolderProbeFilter(mnt, u"Slow"));
  EXPECT_FALSE(SpecialFolderProbeFilter(mnt, u"Volumes"));
  // Another kind of data object is not a registry item.
  TRef<TRefObject> other = MakeRef<TRefObject>();
  EXPECT_TRUE(SpecialFolderProbeFilter(other.Get(), u"Volumes"));
  // A hidden entry is not a no-probe entry, so the filter does not report it.
  RegisterHiddenFolders(u"/mnt/Hidden");
  EXPECT_FALSE(SpecialFolderProbeFilter(mnt, u"Hidden"));
}

// --- Rows filled on sight ---

class TCountingRow : public TFrameListBoxItem {
public:
  // Counts UpdateVisibleContent calls, so a test can see which rows the helper refreshed.
  TCountingRow(TFrameList* list, int32_t index) : TFrameListBoxItem(list, index) {}
  void UpdateVisibleContent() override { ++Updates; }
  int32_t Updates = 0;
};

struct TRowsWindow {
  TControlWindow Window;
  TFrameListBox* Box = nullptr;
  TRef<TListBoxItemHelper> Helper;
  std::vector<TCountingRow*> Rows;

  TRowsWindow(int32_t rows, int32_t viewportHeight) {
    Window.Root->SetSize(400, 400);
    Box = NewFrameListBox(Window.Root->NewChildFrame(), NameOf("box"));
    // Box is used through a raw pointer from here on.
    TRefObject::DropReference(Box);
    Box->SetBoundsRect(MakeRect(0, 0, 200, 100));
    TFrameList* list = Box->List();
    {
      // Rows are added under the hold, each at the list's current Count, so they take indices 0 to
      // rows-1 in order.
      TFrameList::TUpdateHold hold(list);
      for (int32_t i = 0; i < rows; ++i) {
        auto* row = new TCountingRow(list, list->Count());
        row->GetCaption()->SetText(u"Row");
        Rows.push_back(row);
      }
    }
    // The helper is attached before the final resize. Reset then zeroes whatever that resize
    // refreshed, so each test counts only its own events.
    Helper = MakeRef<TListBoxItemHelper>(Box);
    Box->SetBoundsRect(MakeRect(0, 0, 200, viewportHeight));
    Reset();
  }
  // Needs at least one row, and relies on every row having the same height.
  int32_t RowHeight() const { return Rows[0]->Height(); }
  void Reset() {
    for (TCountingRow* row : Rows) row->Updates = 0;
  }
  // Gives the indices, in ascending order, of rows refreshed at least once since the last Reset.
  std::vector<int32_t> Updated() const {
    std::vector<int32_t> updated;
    for (size_t i = 0; i < Rows.size(); ++i)
      if (Rows[i]->Updates > 0) updated.push_back(static_cast<int32_t>(i));
    return updated;
  }
  // Scrolling down moves the content up. ScrollContentTo(30) places the content at y = -30.
  void ScrollContentTo(int32_t y) { Box->Content()->SetPosition(0, -y); }
};

TEST(ListBoxRows, AllRowsRefreshWhenTheContentFits) {
  TRowsWindow w(4, 300);
  ASSERT_LT(w.Box->Content()->Height(), w.Box->Viewport()->Height());
  w.Helper->RefreshVisibleRows(w.Box->Content());
  EXPECT_EQ(w.Updated(), (std::vector<int32_t>{0, 1, 2, 3}));
  // Only the content panel's events count.
  w.Reset();
  // The list box itself as sender refreshes nothing; only the content panel's events count.
  w.Helper->RefreshVisibleRows(w.Box);
  EXPECT_TRUE(w.Updated().empty());
}

TEST(ListBoxRows, ResizingAndScrollingRefreshOnlyTheRowsInTheViewport) {
  // Built only to measure the row height; its own counters are never read.
  TRowsWindow probe(40, 100);
  const int32_t rowHeight = probe.RowHeight();
  ASSERT_GT(rowHeight, 0);
  // A viewport one row high at the top shows the first row only.
  TRowsWindow w(40, rowHeight);
  // Growing the content by one pixel is the event that makes the helper refresh; with a viewport
  // one row tall at the top, only row 0 qualifies.
  w.Box->Content()->SetSize(w.Box->Content()->Width(), w.Box->Content()->Height() + 1);
  EXPECT_EQ(w.Updated(), (std::vector<int32_t>{0}));
  int32_t first = 0;
  int32_t last = 0;
  // Gives the first and last visible rows, both inclusive.
  ASSERT_TRUE(w.Helper->VisibleRange(first, last));
  EXPECT_EQ(first, 0);
  EXPECT_EQ(last, 0);
  // Scrolled by half a row, two rows share the viewport; the halving
  // search must find them anywhere in the list.
  for (int32_t row : {1, 7, 20, 38}) {
    w.Reset();
    // With a row height of 20 and row 7, the offset is 150. The viewport spans 150 to 170, which
    // overlaps row 7 (140 to 160) and row 8 (160 to 180).
    w.ScrollContentTo(row * rowHeight + rowHeight / 2);
    EXPECT_EQ(w.Updated(), (std::vector<int32_t>{row, row + 1})) << row;
  }
  // Scrolled into free content below every row: nothing.
  w.Box->Content()->SetSize(w.Box->Content()->Width(), 100 * rowHeight);
  w.Reset();
  w.ScrollContentTo(60 * rowHeight);
  // Checks that the scroll was not clamped, so the empty result comes from there being no rows at
  // that offset.
  ASSERT_EQ(w.Box->Content()->GetPosition().Y, -60 * rowHeight);
  EXPECT_TRUE(w.Updated().empty());
  EXPECT_FALSE(w.Helper->VisibleRange(first, last));
  // When no row is visible, both outputs are set to kNoRow.
  EXPECT_EQ(first, TListBoxItemHelper::kNoRow);
  EXPECT_EQ(last, TListBoxItemHelper::kNoRow);
}

TEST(ListBoxRows, EventsAfterTheListBoxIsGoneDoNothing) {
  auto w = std::make_unique<TRowsWindow>(3, 300);
  TRef<TListBoxItemHelper> helper = w->Helper;
  // Share takes an extra reference, so the content panel outlives the destroyed window and can
  // still be passed as the sender.
  TRef<TFramePanel> content = TRef<TFramePanel>::Share(w->Box->Content());
  w.reset();
  // The helper is still held here, but it reports no list box once the box is gone.
  EXPECT_EQ(helper->ListBox(), nullptr);
  helper->HandleEvent(content.Get(), kCtlMoved, nullptr);
  int32_t first = 0;
  int32_t last = 0;
  EXPECT_FALSE(helper->VisibleRange(first, last));
}

}  // namespace
}  // namespace tamrel
