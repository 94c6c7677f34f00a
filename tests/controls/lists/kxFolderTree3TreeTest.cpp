// The folder tree with its items and rows. Most tests feed listings to the
// tree themselves and record the listing requests of their roots; the
// watching tests run real browsers and the inotify monitor over a folder
// tree in the test folder, awaited through the pumped post boxes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "controls/lists/kxFolderTree3.h"
#include "controls/options/kxFrameListBox.h"
#include "core/files/kxFolderMonitor.h"
#include "core/text/kxUTF8.h"
#include "imaging/icons/kxIconUtils.h"
#include "imaging/images/kxImage.h"
#include "platform/monitor/linuxFolderMonitor.h"
#include "tests/controls/standard/StdControlsTestKit.h"
#include "tests/core/ManualClock.h"
#include "tests/fakeplatform/FakeApplication.h"
#include "ui/controls/kxFrameCaption.h"
#include "ui/controls/kxFrameList.h"

namespace tamrel {
namespace {

namespace fs = std::filesystem;

// One listing request as seen by Record: the folder relative to its root, whether it was asked for
// at the front, and the data object passed along.
struct TRequest {
  UString Folder;
  bool ToFront;
  TRefObject* Data;
};

// Entries default to a folder that has subfolders; setting NoSubFolders makes the tree show it as
// a leaf.
struct TEntry {
  const char16_t* Name;
  bool Folder = true;
  bool NoSubFolders = false;
};

// Watches that record what they were told instead of watching.
class TRecordingMonitor : public TFolderChangeMonitor {
public:
  using TFolderChangeMonitor::TFolderChangeMonitor;
  // Logs the path and marks it watched, then reports success without touching the disk.
  bool Start(const UString& path, uint32_t) override {
    Log->push_back(u"start " + path);
    SetWatched(path, true);
    return true;
  }
  // Logs only while active, so a repeated Stop adds nothing to the log.
  void Stop() override {
    if (Active()) Log->push_back(u"stop " + Path());
    SetActive(false);
  }
  // Points at the fixture's watchLog once MakeMonitor sets it; null until then.
  std::vector<UString>* Log = nullptr;
};

class FolderTree : public ::testing::Test {
protected:
  void SetUp() override {
    SpecialFolders = fresh.Get();
    window.Root->SetSize(600, 600);
    tree = new TFrameFolderTree(window.Root->NewChildFrame());
    TRefObject::DropReference(tree);  // the root's child list keeps it
    tree->SetBoundsRect(MakeRect(0, 0, 300, 400));
  }
  // The tree is freed and posted work is pumped while the test's registry and monitor factory are
  // still installed; only then are the program's globals restored.
  void TearDown() override {
    TRefObject::Free(tree);
    app->Pump();
    SpecialFolders = saved;
    FolderMonitorFactoryHook = savedMonitors;
  }

  void Record(const UString&, const UString& folder, bool toFront, TRefObject* data) {
    requests.push_back({folder, toFront, data});
  }
  // Roots made with this proc send their listing requests to Record, and the tests supply the
  // listings themselves through Merge.
  TFolderListProc Recorder() { return TFolderListProc::Bind<&FolderTree::Record>(this); }
  TFolderTreeItem* AddRoot(const UString& path, const UString& kind = u"places", const UString& caption = {}) {
    // An empty caption falls back to the path itself.
    return tree->AddRoot(nullptr, path, caption.empty() ? path : caption, kind, Recorder());
  }

  // Merges a listing of folder (relative to root) made of the entries.
  void Merge(const UString& root, const UString& folder, std::initializer_list<TEntry> entries) {
    // Builds the same kind of list a browser hands over; RootPath and Folder pick the item it is
    // merged into.
    TRef<TThreadFileList> list = MakeRef<TThreadFileList>();
    list->RootPath = root;
    list->Folder = folder;
    for (const TEntry& e : entries) {
      TRef<TFileInfoEx> info = MakeRef<TFileInfoEx>();
      info->Params.Name = e.Name;
      info->Params.Folder = e.Folder;
      // Dot-named entries also carry Attributes 2; LeavesExpandedChildrenAndHiddenFolders shows
      // them kept out until ShowFlags includes kShowDotFolders.
      if (e.Name[0] == u'.') info->Params.Attributes = 2;
      info->HasNoSubFolders = e.NoSubFolders;
      info->IconName = tree->DefaultIconName;
      // Detach hands the info's reference to the list, so the list owns each entry.
      list->Append(static_cast<TRefObject*>(info.Detach()));
    }
    tree->MergeListing(list.Get());
  }

  static std::vector<UString> ChildNames(TFolderTreeItem* item) {
    std::vector<UString> names;
    for (int32_t i = 0; i < item->GetChildCount(); ++i) names.push_back(item->ChildAt(i)->FolderName);
    return names;
  }
  // The rows in list order, by their items' names.
  std::vector<UString> RowNames() {
    std::vector<UString> names;
    TFrameList* list = tree->ListBox()->List();
    // Rows without a tree item are skipped, so only folder rows are named.
    for (int32_t i = 0; i < list->Count(); ++i)
      if (auto* row = dynamic_cast<TFrameFolderItem*>(list->ItemAt(i)); row && row->TreeItem)
        names.push_back(row->TreeItem->FolderName);
    return names;
  }
  TFolderTreeItem* Focused() { return tree->GetSelectedItem(); }
  // Delivers the key to the list the way a key to the focused row arrives; the default kind is a
  // key press.
  void Key(uint16_t code, uint8_t kind = kKeyboardDown, uint8_t shift = 0) {
    TRef<TKeyboardData> key = MakeRef<TKeyboardData>();
    key->Key = code;
    key->Kind = kind;
    key->Shift = shift;
    tree->ListBox()->List()->NotifyEvent(kCtlKeyToFocused, key.Get());
  }
  void UseRecordingMonitors() {
    // Every monitor the tree makes from now on comes from MakeMonitor; TearDown restores the
    // previous hook.
    FolderMonitorFactoryHook = TFolderMonitorFactory::Bind<&FolderTree::MakeMonitor>(this);
  }
  TRef<TFolderChangeMonitor> MakeMonitor(TRefObject* owner) {
    auto monitor = MakeRef<TRecordingMonitor>(owner);
    monitor->Log = &watchLog;
    ++monitorsMade;
    return monitor;
  }

  TSpecialFolderManager* saved = SpecialFolders;
  TFolderMonitorFactory savedMonitors = FolderMonitorFactoryHook;
  TRef<TSpecialFolderManager> fresh = MakeRef<TSpecialFolderManager>();
  TRef<TFakeApplication> app = MakeRef<TFakeApplication>();
  TControlWindow window;
  TFrameFolderTree* tree = nullptr;
  std::vector<TRequest> requests;
  std::vector<UString> watchLog;
  int32_t monitorsMade = 0;
};

// --- Rows ---

TEST_F(FolderTree, RowsPlaceArrowIconAndCaptionByLevel) {
  // Each row places an arrow box at 3 to 19, an icon at 23 to 39 and its caption padding at 42. b,
  // two levels below the root, sits 16 further right.
  TFolderTreeItem* root = AddRoot(u"/r/");
  Merge(u"/r/", u"", {{u"a"}});
  Merge(u"/r/", u"a/", {{u"b"}});
  TFolderTreeItem* b = root->ChildAt(0)->ChildAt(0);
  ASSERT_NE(b, nullptr);
  root->SetState(ts_Expanded);
  root->ChildAt(0)->SetState(ts_Expanded);
  struct TCase {
    TFolderTreeItem* Item;
    int32_t Shift;
  };
  for (const TCase& c : {TCase{root, 0}, TCase{b, 16}}) {
    TFrameFolderItem* row = c.Item->Row();
    ASSERT_NE(row, nullptr);
    const TRect arrow = row->ArrowBox();
    const TRect icon = row->IconBox();
    EXPECT_EQ(arrow.Left, 3 + c.Shift);
    EXPECT_EQ(arrow.Right, 19 + c.Shift);
    EXPECT_EQ(icon.Left, 23 + c.Shift);
    EXPECT_EQ(icon.Right, 39 + c.Shift);
    EXPECT_EQ(row->GetPadding().Left, 42 + c.Shift);
    const int32_t middle = row->Height() / 2;
    // The right edge of the arrow box is exclusive: x 18 still hits the arrow, x 19 hits the row,
    // and a negative x hits nothing.
    EXPECT_EQ(row->HitCode(3 + c.Shift, middle), TFrameFolderItem::kHitArrow);
    EXPECT_EQ(row->HitCode(18 + c.Shift, middle), TFrameFolderItem::kHitArrow);
    EXPECT_EQ(row->HitCode(19 + c.Shift, middle), TFrameFolderItem::kHitRow);
    EXPECT_EQ(row->HitCode(-1, middle), TFrameFolderItem::kHitNone);
  }
}

TEST_F(FolderTree, APressOnTheArrowTogglesAndTheArrowTracksTheMouse) {
  TFolderTreeItem* root = AddRoot(u"/r/");
  Merge(u"/r/", u"", {{u"a"}});
  TFrameFolderItem* row = root->Row();
  TRef<kxDrawFrameUtils::TMouseData> mouse = MakeRef<kxDrawFrameUtils::TMouseData>();
  auto send = [&](uint8_t kind, int32_t x, int32_t button) {
    mouse->Kind = kind;
    mouse->Button = button;
    mouse->Pos = {x, row->Height() / 2};
    row->MouseEvent(mouse.Get());
  };
  // x 30 lies in the icon box, giving ArrowHot 1; x 10 lies in the arrow box, giving 2, and only
  // then does an arrow image exist.
  send(kxDrawFrameUtils::kMouseMove, 30, 0);
  EXPECT_EQ(root->ArrowHot, 1);
  send(kxDrawFrameUtils::kMouseMove, 10, 0);
  EXPECT_EQ(root->ArrowHot, 2);
  ASSERT_NE(root->ArrowImage.Get(), nullptr);
  // A single press on the arrow toggles at once; the collapsed root has a child, so it expands.
  send(kxDrawFrameUtils::kMouseDown, 10, kMouseButtonLeft);
  EXPECT_EQ(root->State(), ts_Expanded);
  // The double click that follows a second press on the arrow toggles once.
  send(kxDrawFrameUtils::kMouseDown, 10, kMouseButtonLeft);
  send(kxDrawFrameUtils::kMouseDoubleClick, 10, kMouseButtonLeft);
  EXPECT_EQ(root->State(), ts_Collapsed);
  // A double click on the caption toggles; a press there does not.
  send(kxDrawFrameUtils::kMouseDown, 60, kMouseButtonLeft);
  EXPECT_EQ(root->State(), ts_Collapsed);
  send(kxDrawFrameUtils::kMouseDoubleClick, 60, kMouseButtonLeft);
  EXPECT_EQ(root->State(), ts_Expanded);
  row->MouseLeave();
  EXPECT_EQ(root->ArrowHot, 0);
}

// Forty children in a 400-high list push the last rows out of the viewport. Their captions stay
// empty, with CaptionApplied false, until scrolling brings them in.
TEST_F(FolderTree, ARowOutOfViewKeepsAnEmptyCaptionUntilScrolledIn) {
  TFolderTreeItem* root = AddRoot(u"/r/");
  Merge(u"/r/", u"",
        {{u"f01"}, {u"f02"}, {u"f03"}, {u"f04"}, {u"f05"}, {u"f06"}, {u"f07"}, {u"f08"}, {u"f09"}, {u"f10"},
         {u"f11"}, {u"f12"}, {u"f13"}, {u"f14"}, {u"f15"}, {u"f16"}, {u"f17"}, {u"f18"}, {u"f19"}, {u"f20"},
         {u"f21"}, {u"f22"}, {u"f23"}, {u"f24"}, {u"f25"}, {u"f26"}, {u"f27"}, {u"f28"}, {u"f29"}, {u"f30"},
         {u"f31"}, {u"f32"}, {u"f33"}, {u"f34"}, {u"f35"}, {u"f36"}, {u"f37"}, {u"f38"}, {u"f39"}, {u"f40"}});
  root->SetState(ts_Expanded);
  TFrameFolderItem* first = root->ChildAt(0)->Row();
  TFrameFolderItem* last = root->ChildAt(39)->Row();
  ASSERT_TRUE(first && last);
  ASSERT_TRUE(first->IsInViewport());
  ASSERT_FALSE(last->IsInViewport());
  EXPECT_EQ(first->GetCaption()->Text(), u"f01");
  EXPECT_EQ(last->GetCaption()->Text(), u"");
  EXPECT_FALSE(last->CaptionApplied);

  tree->ListBox()->ScrollControlIntoView(last);
  ASSERT_TRUE(last->IsInViewport());
  EXPECT_EQ(last->GetCaption()->Text(), u"f40");
  EXPECT_TRUE(last->CaptionApplied);
}

// A new caption that differs only in letter case leaves the row's text as it was; a real change is
// applied.
TEST_F(FolderTree, ACaptionChangedOnlyInLetterCaseIsNotApplied) {
  TFolderTreeItem* root = AddRoot(u"/r/");
  Merge(u"/r/", u"", {{u"Photos"}});
  TFolderTreeItem* photos = root->ChildAt(0);
  root->SetState(ts_Expanded);
  ASSERT_EQ(photos->Row()->GetCaption()->Text(), u"Photos");
  photos->SetCaption(u"PHOTOS");
  EXPECT_EQ(photos->Row()->GetCaption()->Text(), u"Photos");
  EXPECT_TRUE(photos->Row()->CaptionApplied);
  photos->SetCaption(u"Pictures");
  EXPECT_EQ(photos->Row()->GetCaption()->Text(), u"Pictures");
}

// Expanding the root starts its watch, and expanding a starts a second one. Collapsing a stops its
// watch, and expanding it again restarts the same monitor object, so only two are ever made.
TEST_F(FolderTree, CollapsingStopsTheWatchAndExpandingRestartsTheSameOne) {
  UseRecordingMonitors();
  TFolderTreeItem* root = AddRoot(u"/r/");
  Merge(u"/r/", u"", {{u"a"}});
  TFolderTreeItem* a = root->ChildAt(0);
  root->SetState(ts_Expanded);
  a->SetState(ts_Expanded);
  TFolderChangeMonitor* watch = a->Row()->Watch.Get();
  ASSERT_NE(watch, nullptr);
  a->SetState(ts_Collapsed);
  a->SetState(ts_Expanded);
  EXPECT_EQ(a->Row()->Watch.Get(), watch);
  EXPECT_EQ(watchLog, (std::vector<UString>{u"start /r/", u"start /r/a/", u"stop /r/a/", u"start /r/a/"}));
  EXPECT_EQ(monitorsMade, 2);
  // Expanding asked for listings of both, relative to the root.
  ASSERT_GE(requests.size(), 3u);
  EXPECT_EQ(requests.back().Folder, u"a/");
  EXPECT_FALSE(requests.back().ToFront);
}

TEST_F(FolderTree, AnAliasedFolderShowsItsDisplayNameAndAnEmptyAliasItsOwn) {
  fresh->Register(u"/r/shown", kSpecialFolderAliased, u"Shared Files");
  fresh->Register(u"/r/blank", kSpecialFolderAliased, u"");
  TFolderTreeItem* root = AddRoot(u"/r/");
  // The root must be linked to its registry item before children can find their alias entries
  // under it.
  root->SetSpecialFolder(fresh->Find(u"/r/"));
  Merge(u"/r/", u"", {{u"blank"}, {u"shown"}});
  root->SetState(ts_Expanded);
  // An aliased entry with an empty name keeps its folder name, while "shown" takes the registered
  // DisplayName on both the item and its row.
  EXPECT_EQ(root->ChildAt(0)->GetCaption(), u"blank");
  EXPECT_EQ(root->ChildAt(1)->GetCaption(), u"Shared Files");
  EXPECT_EQ(root->ChildAt(1)->Row()->GetCaption()->Text(), u"Shared Files");
}

// --- Tree ---

TEST_F(FolderTree, AListingReordersTheChildrenAndDeletesTheGoneButKeepsANestedRoot) {
  TFolderTreeItem* root = AddRoot(u"/r/");
  Merge(u"/r/", u"", {{u"B"}, {u"C"}});
  Merge(u"/r/", u"C/", {{u"deep"}});
  // A root nested under another item uses its own path as FolderName and keeps its place after the
  // folder children.
  TFolderTreeItem* nested = tree->AddRoot(root, u"/elsewhere/", u"Nested", u"net", Recorder());
  ASSERT_EQ(nested->Parent, root);
  TFolderTreeItem* b = root->ChildAt(0);
  // The new listing deletes C together with its child and inserts A, but B stays the same object.
  Merge(u"/r/", u"", {{u"A"}, {u"B"}});
  EXPECT_EQ(ChildNames(root), (std::vector<UString>{u"A", u"B", u"/elsewhere/"}));
  EXPECT_EQ(root->ChildAt(1), b);
  EXPECT_EQ(RowNames(), (std::vector<UString>{u"/r/", u"A", u"B", u"/elsewhere/"}));
  EXPECT_EQ(tree->FindItemByPath(u"/r/C/"), nullptr);
  // Listings of an item that is gone, or of a root that never was, are dropped.
  Merge(u"/r/", u"C/", {{u"again"}});
  Merge(u"/none/", u"", {{u"x"}});
  EXPECT_EQ(ChildNames(root), (std::vector<UString>{u"A", u"B", u"/elsewhere/"}));
}

TEST_F(FolderTree, LeavesExpandedChildrenAndHiddenFolders) {
  TFolderTreeItem* root = AddRoot(u"/r/");
  // Files are dropped, and the folder marked NoSubFolders becomes a leaf.
  Merge(u"/r/", u"", {{u"empty", true, true}, {u"full"}, {u".hidden"}, {u"file.txt", false}});
  EXPECT_EQ(ChildNames(root), (std::vector<UString>{u"empty", u"full"}));
  EXPECT_EQ(root->ChildAt(0)->State(), ts_Leaf);
  EXPECT_EQ(root->ChildAt(1)->State(), ts_Collapsed);
  root->ChildAt(1)->SetState(ts_Expanded);
  tree->ShowFlags = kShowDotFolders;
  // An expanded child stays expanded across the new listing.
  Merge(u"/r/", u"", {{u"empty", true, true}, {u"full"}, {u".hidden"}});
  EXPECT_EQ(ChildNames(root), (std::vector<UString>{u"empty", u"full", u".hidden"}));
  EXPECT_EQ(root->ChildAt(1)->State(), ts_Expanded);
  // Folders whose names differ only in letter case stay two items.
  Merge(u"/r/", u"full/", {{u"Photos"}, {u"photos"}});
  // Merging the same listing twice shows that each name keeps its own item rather than folding
  // into one.
  Merge(u"/r/", u"full/", {{u"Photos"}, {u"photos"}});
  EXPECT_EQ(ChildNames(root->ChildAt(1)), (std::vector<UString>{u"Photos", u"photos"}));
  // A child hidden by the registry is never made.
  fresh->Register(u"/r/full/secret", kSpecialFolderHidden);
  // The registry's hidden flag applies only after the item is linked to its registry entry.
  root->ChildAt(1)->SetSpecialFolder(fresh->Find(u"/r/full"));
  Merge(u"/r/", u"full/", {{u"open"}, {u"secret"}});
  EXPECT_EQ(ChildNames(root->ChildAt(1)), (std::vector<UString>{u"open"}));
  // An item whose listing comes back empty becomes a leaf.
  Merge(u"/r/", u"full/", {});
  EXPECT_EQ(root->ChildAt(1)->State(), ts_Leaf);
}

// A listing that differs only in letter case renames the existing item in place. It keeps its
// expanded state, updates its path and caption, restarts its watch under the new path, and asks
// for listings with the new relative folder.
TEST_F(FolderTree, AFolderRenamedInLetterCaseOnlyTakesTheNewName) {
  UseRecordingMonitors();
  TFolderTreeItem* root = AddRoot(u"/r/");
  Merge(u"/r/", u"", {{u"docs"}});
  TFolderTreeItem* docs = root->ChildAt(0);
  root->SetState(ts_Expanded);
  docs->SetState(ts_Expanded);
  Merge(u"/r/", u"", {{u"Docs"}});
  ASSERT_EQ(root->GetChildCount(), 1);
  EXPECT_EQ(root->ChildAt(0), docs);
  EXPECT_EQ(docs->State(), ts_Expanded);
  EXPECT_EQ(docs->GetFullPath(), u"/r/Docs/");
  EXPECT_EQ(docs->Row()->GetCaption()->Text(), u"Docs");
  EXPECT_EQ(watchLog.back(), u"start /r/Docs/");
  requests.clear();
  tree->RequestListing(docs);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Folder, u"Docs/");
}

TEST_F(FolderTree, RootsSortWithinTheirKindAndOthersGoToTheEnd) {
  AddRoot(u"/b/", u"drives", u"Zeta");
  AddRoot(u"/a/", u"drives", u"Omega");
  AddRoot(u"/home/me/", u"places", u"Home");
  AddRoot(u"/c/", u"drives", u"Alpha");
  AddRoot(u"/z/", u"places", u"Zulu");
  std::vector<UString> paths;
  for (int32_t i = 0; i < tree->RootCount(); ++i) paths.push_back(tree->RootPathAt(i));
  // "/c/" sorts after every drive: it goes to the end, after the places.
  EXPECT_EQ(paths, (std::vector<UString>{u"/a/", u"/b/", u"/home/me/", u"/c/", u"/z/"}));
  // An index past the last root gives an empty path.
  EXPECT_EQ(tree->RootPathAt(9), u"");
  // The network node stays the last row.
  EXPECT_EQ(tree->GetNetworkRoot()->Row()->CaptionBytes, u"Network");
  AddRoot(u"/0/", u"drives");
  EXPECT_EQ(RowNames().back(), UString(kNetworkNodeName));
  EXPECT_EQ(RowNames().front(), u"/0/");
  // A second AddRoot of a path updates it.
  TFolderTreeItem* again = AddRoot(u"/A/", u"drives", u"First drive");
  EXPECT_EQ(again, tree->FindRoot(u"/a/", true));
  EXPECT_EQ(again->Caption, u"First drive");
  EXPECT_EQ(tree->RootCount(), 6);
}

// A no-probe root starts collapsed and asks for nothing until it is expanded, and then not at the
// front. An ordinary root asks at once, at the front, and stays a leaf until its listing arrives.
// A "links" root asks for nothing and has no arrow until a listing with a folder makes it
// collapsed.
TEST_F(FolderTree, WhenRootsAreListed) {
  fresh->Register(u"/slow/", kSpecialFolderNoProbe);
  TFolderTreeItem* slow = AddRoot(u"/slow/", u"drives");
  EXPECT_EQ(slow->State(), ts_Collapsed);
  EXPECT_TRUE(requests.empty());
  slow->SetState(ts_Expanded);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Folder, u"");
  EXPECT_FALSE(requests[0].ToFront);

  requests.clear();
  TFolderTreeItem* fast = AddRoot(u"/fast/", u"drives");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Folder, u"");
  EXPECT_TRUE(requests[0].ToFront);
  EXPECT_EQ(fast->State(), ts_Leaf);

  requests.clear();
  TFolderTreeItem* links = AddRoot(u"/links/", u"links");
  EXPECT_TRUE(requests.empty());
  EXPECT_EQ(links->State(), ts_Leaf);
  EXPECT_EQ(links->ArrowImage.Get(), nullptr);
  Merge(u"/links/", u"", {{u"x"}});
  EXPECT_EQ(links->State(), ts_Collapsed);
}

TEST_F(FolderTree, SelectingAPathMakesExpandsAndFocusesItsItems) {
  TFolderTreeItem* root = AddRoot(u"/r/");
  // None of these items exist yet; selecting the path creates each one, expands every ancestor and
  // focuses the last.
  tree->SetSelectedPath(u"/r/one/two/three/");
  TFolderTreeItem* three = tree->FindItemByPath(u"/r/one/two/three/");
  ASSERT_NE(three, nullptr);
  EXPECT_EQ(Focused(), three);
  EXPECT_EQ(three->GetFullPath(), u"/r/one/two/three/");
  for (TFolderTreeItem* up = three->ParentItem(); up; up = up->ParentItem()) EXPECT_EQ(up->State(), ts_Expanded);
  EXPECT_EQ(RowNames(), (std::vector<UString>{u"/r/", u"one", u"two", u"three"}));
  // Another root after it keeps its rows after the whole chain.
  AddRoot(u"/s/");
  tree->SetSelectedPath(u"/r/one/two/four/");
  EXPECT_EQ(RowNames(), (std::vector<UString>{u"/r/", u"one", u"two", u"three", u"four", u"/s/"}));
  tree->SetSelectedPath(u"/r/one/two/three/");
  const std::size_t asked = requests.size();
  // A second selection of the same path in other letter case finds the existing items, makes no
  // new requests and adds no duplicate children.
  tree->SetSelectedPath(u"/R/ONE/two/THREE/");
  EXPECT_EQ(requests.size(), asked);
  EXPECT_EQ(ChildNames(root), (std::vector<UString>{u"one"}));
  // A hidden folder ends the way at its parent.
  fresh->Register(u"/r/one/secret", kSpecialFolderHidden);
  root->ChildAt(0)->SetSpecialFolder(fresh->Find(u"/r/one"));
  // The way stops at the parent of the hidden folder, so focus stays on "one" and no item is made
  // for "secret".
  tree->SetSelectedPath(u"/r/one/secret/inner/");
  EXPECT_EQ(Focused(), root->ChildAt(0));
  EXPECT_EQ(tree->FindItemByPath(u"/r/one/secret/"), nullptr);
}

TEST_F(FolderTree, TypeAheadExtendsRestartsWrapsAndRepeats) {
  // Time is driven by TManualClock starting at 10000, so the gaps below are exact.
  TManualClock clock(10000);
  TFolderTreeItem* root = AddRoot(u"/r/");
  Merge(u"/r/", u"", {{u"alpha"}, {u"beta"}, {u"bingo"}, {u"gamma"}});
  root->SetState(ts_Expanded);
  tree->SetSelectedPath(u"/r/");
  Key(u'b', kKeyboardChar);
  EXPECT_EQ(Focused()->FolderName, u"beta");
  clock.Advance(300);
  Key(u'i', kKeyboardChar);
  // Typed text is kept in capitals; 'i' arrives 300 after 'b' and extends the text to "BI".
  EXPECT_EQ(tree->TypeAheadText, u"BI");
  EXPECT_EQ(Focused()->FolderName, u"bingo");
  // F3 repeats the same text and wraps to the first row that matches.
  clock.Advance(300);
  Key(114);
  // Repeating "BI" from bingo finds only bingo again.
  EXPECT_EQ(Focused()->FolderName, u"bingo");
  tree->TypeAheadText = u"B";
  // Repeating "B" from bingo finds no later match, so the search wraps around to beta.
  Key(114);
  EXPECT_EQ(Focused()->FolderName, u"beta");
  // After a pause a new text starts.
  clock.Advance(501);
  Key(u'g', kKeyboardChar);
  EXPECT_EQ(tree->TypeAheadText, u"G");
  EXPECT_EQ(Focused()->FolderName, u"gamma");
  clock.Advance(100);
  Key(u'a', kKeyboardChar);
  EXPECT_EQ(tree->TypeAheadText, u"GA");
  // Switched off, characters pass.
  tree->TypeAheadEnabled = false;
  clock.Advance(600);
  Key(u'a', kKeyboardChar);
  EXPECT_EQ(Focused()->FolderName, u"gamma");
}

TEST_F(FolderTree, ArrowKeysCollapseExpandAndMoveToTheParent) {
  TFolderTreeItem* root = AddRoot(u"/r/");
  Merge(u"/r/", u"", {{u"a"}, {u"leaf", true, true}});
  // Selecting a also expands it, as the next assert requires.
  tree->SetSelectedPath(u"/r/a/");
  TFolderTreeItem* a = root->ChildAt(0);
  ASSERT_EQ(Focused(), a);
  ASSERT_EQ(a->State(), ts_Expanded);
  // Key 37 collapses an expanded item and keeps the focus; pressed on a collapsed item it moves
  // the focus to the parent.
  Key(37);
  EXPECT_EQ(a->State(), ts_Collapsed);
  EXPECT_EQ(Focused(), a);
  Key(37);
  EXPECT_EQ(Focused(), root);
  Key(37);
  EXPECT_EQ(root->State(), ts_Collapsed);
  // Key 39 expands a collapsed item and, on an expanded one, moves the focus to its first child; a
  // leaf stays focused and unchanged.
  Key(39);
  EXPECT_EQ(root->State(), ts_Expanded);
  Key(39);
  EXPECT_EQ(Focused(), a);
  tree->SetSelectedPath(u"/r/leaf/");
  ASSERT_EQ(Focused()->FolderName, u"leaf");
  Key(39);
  EXPECT_EQ(Focused()->FolderName, u"leaf");
  EXPECT_EQ(Focused()->State(), ts_Leaf);
}

TEST_F(FolderTree, ContextMenusFromTheKeyTheListAndTheTree) {
  int32_t menus = 0;
  struct TCounter {
    int32_t* Count;
    void Menu(TFrameFolderTree*, kxDrawFrameUtils::TMouseData*) { ++*Count; }
  } counter{&menus};
  tree->OnContextMenu = TFolderTreeMenuProc::Bind<&TCounter::Menu>(&counter);
  TRef<kxDrawFrameUtils::TMouseData> mouse = MakeRef<kxDrawFrameUtils::TMouseData>();
  mouse->Kind = kxDrawFrameUtils::kMouseUp;
  mouse->Button = kMouseButtonRight;
  mouse->Shift = 1;  // a modifier key
  // A right-button release with a modifier held opens no menu when sent to the tree itself, but
  // does when it comes through the list's mouse event.
  tree->MouseEvent(mouse.Get());
  EXPECT_EQ(menus, 0);
  tree->ListBox()->List()->NotifyEvent(kCtlMouseEvent, mouse.Get());
  EXPECT_EQ(menus, 1);
  mouse->Shift = 0;
  tree->MouseEvent(mouse.Get());
  EXPECT_EQ(menus, 2);
  // Key 93 also opens the menu.
  Key(93);
  EXPECT_EQ(menus, 3);
}

TEST_F(FolderTree, TheAddRootLinkTakesRoomUnderTheList) {
  const int32_t full = tree->ListBox()->Height();
  // Showing the link creates its caption and a one-pixel separator at x 299, the tree's right
  // edge, and takes height from the list; hiding it removes the caption and gives the height back.
  tree->SetAddRootVisible(true);
  ASSERT_NE(tree->AddRootCaption(), nullptr);
  EXPECT_EQ(tree->AddRootCaption()->Text(), u"Add Folder Root?");
  EXPECT_LT(tree->ListBox()->Height(), full);
  EXPECT_EQ(tree->Separator()->Width(), 1);
  EXPECT_EQ(tree->Separator()->GetPosition().X, 299);
  tree->SetAddRootVisible(false);
  EXPECT_EQ(tree->AddRootCaption(), nullptr);
  EXPECT_EQ(tree->ListBox()->Height(), full);
}

// Names the icon of a path after its last folder; "broken" fails to load.
class TNamedIconUtils : public TIconUtils {
public:
  bool GetIconAndDisplayName(const UString& path, UString& name, UString& displayName) override {
    // For "/disk/", find('/', 1) gives 5, so substr(1, 4) is "disk"; an empty path is named
    // "folder".
    name = path.empty() ? u"folder" : path.substr(1, path.find(u'/', 1) - 1);
    displayName.clear();
    return true;
  }
  TRef<TImage> LoadIcon(const UString& name, int32_t width, int32_t height) override {
    if (name == u"broken") return nullptr;
    return MakeSolidImage({width, height}, name == u"folder" ? 0xFF0000FFu : 0xFF00FF00u);
  }
};

TEST_F(FolderTree, RootIconsComeFromTheLoaderAndAFailedOneLeavesNone) {
  TRef<TIconUtils> savedIcons = IconUtilsRef();
  SetIconUtils(MakeRef<TNamedIconUtils>());
  // Built after SetIconUtils, so its default icon name is the new loader's answer for an empty
  // path.
  auto* own = new TFrameFolderTree(window.Root->NewChildFrame());
  TRefObject::DropReference(own);
  own->SetBoundsRect(MakeRect(300, 0, 600, 400));
  TFolderTreeItem* good = own->AddRoot(nullptr, u"/disk/", u"Disk", u"drives", Recorder());
  TFolderTreeItem* broken = own->AddRoot(nullptr, u"/broken/", u"Broken", u"drives", Recorder());
  TFolderTreeItem* plain = own->AddRoot(nullptr, u"/folder/", u"Plain", u"drives", Recorder());
  EXPECT_EQ(own->DefaultIconName, u"folder");
  // Until the loader answers, every item shows the default folder icon.
  ASSERT_NE(broken->Icon.Get(), nullptr);
  // Waits until the failed load has cleared broken's icon and good's loaded icon has replaced the
  // shared default; plain's name maps to "folder", so it keeps the default image.
  const bool arrived = app->PumpUntil([&] { return broken->Icon == nullptr && good->Icon && good->Icon.Get() != plain->Icon.Get(); });
  EXPECT_TRUE(arrived);
  ASSERT_NE(good->Icon.Get(), nullptr);
  EXPECT_EQ(good->Icon->Params().Size, (TPoint{16, 16}));
  EXPECT_EQ(broken->Icon.Get(), nullptr);
  EXPECT_EQ(good->FolderIconName, u"disk");
  TRefObject::Free(own);
  // Restores the program's icon loader for later tests.
  SetIconUtils(savedIcons);
}

TEST(FolderTreeHelpers, FileHashIgnoresCaseAndSortedSearchFindsThePlace) {
  // Hashes ignore letter case, so "Photos" and "PHOTOS" hash alike and lookups match either form.
  TRef<THashFileList> list = MakeRef<THashFileList>(251);
  EXPECT_EQ(list->Hash(u"Photos"), list->Hash(u"PHOTOS"));
  EXPECT_NE(list->Hash(u"Photos"), list->Hash(u"Photo"));
  list->FindOrAdd(u"Photos");
  TKeyItem* found = nullptr;
  EXPECT_TRUE(list->Find(u"photos", found));

  std::vector<TRef<TFolderTreeItem>> owned;
  std::vector<TFolderTreeItem*> items;
  for (const char16_t* name : {u"alpha", u"Beta", u"delta"}) {
    owned.push_back(MakeRef<TFolderTreeItem>(nullptr, name, false));
    items.push_back(owned.back().Get());
  }
  int32_t index = -1;
  // The search ignores case and starts at the given index. A miss gives the insertion point: "c"
  // goes between Beta and delta at 2, and "zeta" searched from 2 goes to the end at 3.
  EXPECT_TRUE(FindInSortedItems(items, 0, u"BETA", index));
  EXPECT_EQ(index, 1);
  EXPECT_FALSE(FindInSortedItems(items, 0, u"c", index));
  EXPECT_EQ(index, 2);
  EXPECT_FALSE(FindInSortedItems(items, 2, u"zeta", index));
  EXPECT_EQ(index, 3);
}

// --- Watching, with real browsers ---

class FolderTreeOnDisk : public FolderTree {
protected:
  void SetUp() override {
    FolderTree::SetUp();
    char pattern[] = "/tmp/foldertree-XXXXXX";
    // mkdtemp replaces the Xs in place, giving each test its own folder under /tmp.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    rootPath = Utf8ToUtf16(folder.string()) + u"/";
    // These tests use the real monitor factory rather than recording monitors.
    FolderMonitorFactoryHook = TFolderMonitorFactory::Of<&FolderMonitorFactory>();
  }
  // The base TearDown frees the tree first, so nothing is listing or watching the folder when it
  // is removed.
  void TearDown() override {
    FolderTree::TearDown();
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
  bool PumpUntil(const std::function<bool()>& done) { return app->PumpUntil(done, 20000); }

  fs::path folder;
  UString rootPath;
};

TEST_F(FolderTreeOnDisk, AFolderMadeInsideAnExpandedItemAppearsAfterTheMonitorsBatch) {
  fs::create_directories(folder / "a" / "inner");
  // With no listing proc given, the tree lists the root itself, and the pump loop waits for that
  // listing.
  TFolderTreeItem* root = tree->AddRoot(nullptr, rootPath, u"Test", u"places");
  ASSERT_NE(root, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return root->GetChildCount() == 1; }));
  TFolderTreeItem* a = root->ChildAt(0);
  root->SetState(ts_Expanded);
  a->SetState(ts_Expanded);
  ASSERT_TRUE(PumpUntil([&] { return a->GetChildCount() == 1; }));
  // The watch must be active before the folder is made, or the change would not be reported.
  ASSERT_TRUE(a->Row()->Watch && a->Row()->Watch->Active());
  fs::create_directory(folder / "a" / "made");
  EXPECT_TRUE(PumpUntil([&] { return a->GetChildCount() == 2; }));
  EXPECT_EQ(ChildNames(a), (std::vector<UString>{u"inner", u"made"}));
}

TEST_F(FolderTreeOnDisk, RemovingARootWaitsForItsBrowserAndDropsTheLateListing) {
  for (int i = 0; i < 200; ++i) fs::create_directory(folder / ("d" + std::to_string(i)));
  TFolderTreeItem* root = tree->AddRoot(nullptr, rootPath, u"Test", u"places");
  ASSERT_NE(root, nullptr);
  ASSERT_EQ(tree->Browsers().size(), 1u);
  TAsyncFileBrowser* browser = tree->Browsers()[0].Get();
  // RemoveRoot closes the root's browser before it returns; a second removal of the same path
  // returns false.
  EXPECT_TRUE(tree->RemoveRoot(rootPath));
  EXPECT_EQ(browser->State(), as_Closed);
  EXPECT_EQ(tree->RootCount(), 0);
  EXPECT_FALSE(tree->RemoveRoot(rootPath));
  // The condition never holds, so this only pumps until the 200 limit, giving any late listing
  // time to arrive; it must add no rows.
  app->PumpUntil([] { return false; }, 200);
  EXPECT_TRUE(RowNames().empty());
}

}  // namespace
}  // namespace tamrel
