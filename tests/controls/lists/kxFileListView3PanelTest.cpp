// The file panel over real folders: listings from the asynchronous browser
// and changes from the inotify monitor, pumped on the fake application with
// a time-out; rename failures answered through a scripted message box.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "controls/dialogs/kxFrameMessageBox.h"
#include "controls/edit/kxFrameEdit.h"
#include "controls/lists/kxAsyncFileBrowser2.h"
#include "controls/lists/kxFileListView3Panel.h"
#include "controls/lists/kxFolderTree3.h"
#include "controls/options/kxFrameListBox.h"
#include "controls/standard/kxStdFrameControls.h"
#include "core/files/kxFolderMonitor.h"
#include "core/text/kxStrings.h"
#include "core/text/kxUTF8.h"
#include "platform/monitor/linuxFolderMonitor.h"
#include "tests/controls/popup/PopupTestKit.h"
#include "tests/fakeplatform/FakeFormController.h"
#include "ui/controls/kxFrameList.h"
#include "ui/services/kxDrawFormServices.h"
#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/images/SysImage.h"
#include "imaging/images/kxImage.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "core/files/kpFileUtils.h"
#include <map>
#include <unistd.h>
#include <cerrno>

namespace tamrel {
namespace {

namespace fs = std::filesystem;
using kxDrawFrameUtils::TMouseData;

// Converts UTF-8 test text into the panel's UString form, such as folder paths from
// std::filesystem; Utf8 below goes the other way so that names can be compared as std::string and
// printed in failure messages.
UString U(const std::string& text) { return Utf8ToUtf16(TUTF8String(text)); }
std::string Utf8(const UString& text) { return Utf16ToUtf8(text); }

// Counts the panel's events by code.
class TEventCounter : public TEventHandler {
public:
  // Counts[eventId] default-inserts zero, so a code that never fired reads as 0 and callers can
  // take a count before any event arrives.
  void HandleEvent(TRefObject*, int32_t eventId, TRefObject*) override { ++Counts[eventId]; }
  std::map<int32_t, int> Counts;
};

// Each test gets a fresh folder from mkdtemp and a panel that is a child frame of the owner's root
// control. A counter is subscribed to four event codes. The folder monitor factory hook is pointed
// at the inotify factory, and TearDown restores the saved hook.
class FilePanel : public PopupWindowTest {
public:
  // A browse callback that records nothing and lists nothing, so that OpenFolder only sets the
  // request and tests can hand in listings themselves through ListingArrived.
  void IgnoreBrowse(TFrameFileListHelper_*, const UString&) {}

protected:
  void SetUp() override {
    PopupWindowTest::SetUp();
    // Saved before the hook is replaced, so that TearDown can put back whatever factory other
    // tests rely on.
    savedMonitors = FolderMonitorFactoryHook;
    FolderMonitorFactoryHook = TFolderMonitorFactory::Of<&FolderMonitorFactory>();
    // mkdtemp rewrites the six X's in place inside the string's own buffer, and the ASSERT stops
    // SetUp if no folder could be made.
    std::string pattern = (fs::temp_directory_path() / "tamrel-panel-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder = pattern;
    // Kept with a trailing slash, the form in which the panel reports CurrentFolder and the Path
    // of a ".." entry.
    folderPath = U(folder.string()) + u"/";
    panel = new TFrameFileListHelper_(owner->RootControl()->NewChildFrame());
    // After this the root's child list holds the only reference, and TearDown releases the panel
    // with Free.
    TRefObject::DropReference(panel);  // the root's child list keeps it
    panel->SetBoundsRect(MakeRect(0, 0, 480, 360));
    // kCtlChanged is cast so that every element of the initializer list has type int32_t. The
    // change count is what Open and the other waits poll for a finished listing.
    for (int32_t code : {int32_t(kCtlChanged), kFilePanelSelectionChanged, kFilePanelOpen, kFilePanelItemSize})
      TFrameControl::GetEvents(panel)->Subscribe(code, counter.Get());
  }
  void TearDown() override {
    // Cleared first, so the message-box answerer, which captures this fixture, cannot run during
    // the final pump.
    platform.App->OnProcessMessages = nullptr;
    TFrameControl::GetEvents(panel)->UnsubscribeAll(counter.Get());
    TRefObject::Free(panel);
    // The pump drains messages left by the freed panel while the monitor hook and the folder still
    // exist; both are removed only afterwards.
    platform.App->Pump();
    FolderMonitorFactoryHook = savedMonitors;
    std::error_code ignored;
    // The error_code overload turns a failed removal into a silent no-op instead of an exception
    // during teardown.
    fs::remove_all(folder, ignored);
    PopupWindowTest::TearDown();
  }

  // Writes `bytes` copies of 'x'. The temporary stream is flushed and closed at the end of the
  // statement, so the file has its full size before the next line, and the tests use that size as
  // the value that sizes and sorts entries.
  void Write(const std::string& name, size_t bytes) { std::ofstream(folder / name) << std::string(bytes, 'x'); }
  void MakeFolder(const std::string& name) { fs::create_directories(folder / name); }

  // Pumps the fake application until `done` holds or the 20000 time-out passes. It returns false
  // on time-out, so each ASSERT_TRUE around it fails instead of hanging.
  bool PumpUntil(const std::function<bool()>& done) { return platform.App->PumpUntil(done, 20000); }
  // Opens the folder and waits for its listing.
  void Open(const UString& path) {
    // The count is taken before OpenFolder because the listing arrives asynchronously; the folder
    // counts as listed only once kCtlChanged has grown past this value.
    const int listed = counter->Counts[kCtlChanged];
    panel->OpenFolder(path);
    ASSERT_TRUE(PumpUntil([&] { return counter->Counts[kCtlChanged] > listed; })) << Utf8(path);
  }
  // Gives the names in display order, so sorting, filtering and the ".." entry can be checked with
  // a single vector comparison.
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (int32_t i = 0; i < panel->VisibleCount(); ++i) names.push_back(Utf8(panel->VisibleItemData(i)->Name));
    return names;
  }
  // Linear scan over the visible entries; it returns the first match, or -1 when the name is not
  // shown.
  int32_t IndexOf(const std::string& name) {
    for (int32_t i = 0; i < panel->VisibleCount(); ++i)
      if (Utf8(panel->VisibleItemData(i)->Name) == name) return i;
    return -1;
  }
  // Sends a keyboard record through the panel's KeyBubble, the way a key pressed in one of its
  // views would reach it. The shift argument defaults to no modifiers.
  void Key(uint16_t key, uint8_t kind, uint8_t shift = 0) {
    TRef<TKeyboardData> data = MakeRef<TKeyboardData>();
    data->Key = key;
    data->Kind = kind;
    data->Shift = shift;
    panel->KeyBubble(data.Get());
  }
  // A character-kind key: the tests use code 8 for Backspace and 13 for Return.
  void Char(char16_t c) { Key(c, kKeyboardChar); }
  void Focus(const std::string& name) {
    const int32_t index = IndexOf(name);
    ASSERT_GE(index, 0) << name;
    // The entry's control must be a TFrameListItem for the list to focus it; a missing name or
    // another kind of row fails the test here.
    auto* row = dynamic_cast<TFrameListItem*>(panel->VisibleItemData(index)->Control());
    ASSERT_NE(row, nullptr);
    panel->ListBox()->List()->FocusItem(row);
  }
  std::string FocusedName() {
    TFileItemData* entry = panel->FocusedItemData();
    // An empty string stands for "nothing focused", which keeps the EXPECT_EQ comparisons simple.
    return entry ? Utf8(entry->Name) : std::string();
  }
  // Builds a wheel record of `steps` notches with the given modifiers and sends it to the panel as
  // a mouse event from `sender`, so a test chooses which view the wheel seems to turn over.
  void Wheel(TRefObject* sender, int32_t steps, uint8_t shift) {
    TRef<TMouseData> mouse = MakeRef<TMouseData>();
    mouse->Kind = kxDrawFrameUtils::kMouseWheel;
    mouse->Shift = shift;
    InitWheelRecord(mouse->Wheel, steps, 0, nullptr);
    panel->HandleEvent(sender, kCtlMouseEvent, mouse.Get());
  }

  // Every message box shown is counted and closed with its only button.
  void AnswerMessageBoxes() {
    // Runs on every pass of the message loop. It looks for a modal child form of the owner and
    // takes the first TFrameMessageBox on its root that has a button 0. The return after the click
    // answers at most one box per pass, so each box adds one to messageBoxes.
    platform.App->OnProcessMessages = [this] {
      TFormController* child = OwnerController()->ModalChild();
      auto* form = child ? dynamic_cast<TServiceForm*>(child->Form()) : nullptr;
      TFrameControl* root = form ? form->RootControl() : nullptr;
      for (int32_t i = 0; root && i < root->ChildCount(); ++i)
        if (auto* box = dynamic_cast<TFrameMessageBox*>(root->ChildAt(i)); box && box->GetButton(0)) {
          ++messageBoxes;
          box->GetButton(0)->Click();
          return;
        }
    };
  }

  // Holds the factory in place before SetUp, put back in TearDown.
  TFolderMonitorFactory savedMonitors;
  fs::path folder;
  UString folderPath;
  TFrameFileListHelper_* panel = nullptr;
  TRef<TEventCounter> counter = MakeRef<TEventCounter>();
  // Incremented only by the AnswerMessageBoxes hook; the rename tests compare it with the number
  // of refusals they expect.
  int messageBoxes = 0;
};

TEST_F(FilePanel, TheRootHasNoParentEntryAndAnyOtherFolderShowsItFirstNeverSelectedByCtrlA) {
  // "/" has no parent, so its first visible entry is a real name, not "..".
  Open(u"/");
  EXPECT_FALSE(panel->HasParentFolder());
  ASSERT_GT(panel->VisibleCount(), 0);
  EXPECT_NE(Utf8(panel->VisibleItemData(0)->Name), "..");

  Write("a.txt", 1);
  Write(".hidden", 1);
  MakeFolder("sub");
  // The same folder is checked in two view modes. When mode is 0 the folder is opened directly;
  // otherwise the panel first enters "sub" and comes back, so the entries are also checked after a
  // move up.
  for (uint8_t mode : {TFrameFileListHelper_::kViewThumbnails, TFrameFileListHelper_::kViewDetails}) {
    SCOPED_TRACE(mode);
    panel->SetViewMode(mode);
    Open(mode == 0 ? folderPath : folderPath + u"sub/");
    if (mode != 0) Open(folderPath);
    // ".hidden" is missing because the hidden flag is not set, and "sub" comes before "a.txt"
    // because folders are listed first.
    ASSERT_EQ(Names(), (std::vector<std::string>{"..", "sub", "a.txt"}));
    TFileItemData* up = panel->VisibleItemData(0);
    EXPECT_TRUE(up->Folder);
    // The ".." entry points at the parent of the temporary folder, written with a trailing slash.
    EXPECT_EQ(up->Path, WithTrailingSlash(U(folder.parent_path().string())));
    // Ctrl+A (kCommand with 'A' down) selects the two real entries but never index 0, the parent
    // entry.
    Key(u'A', kKeyboardDown, TFrameFileListHelper_::kCommand);
    EXPECT_FALSE(panel->IsSelected(0));
    EXPECT_TRUE(panel->IsSelected(1));
    EXPECT_TRUE(panel->IsSelected(2));
    // A mask never hides the parent entry.
    panel->SetMask(u"*.none");
    EXPECT_EQ(Names(), (std::vector<std::string>{"..", "sub"}));
    panel->SetMask(u"");
  }
}

TEST_F(FilePanel, GoingInFocusesTheParentEntryAndGoingUpSelectsTheFolderLeft) {
  MakeFolder("alpha");
  MakeFolder("beta");
  Write("c.txt", 1);
  panel->SetViewMode(TFrameFileListHelper_::kViewList);
  // Opened without a trailing slash; the ".." entry's Path still equals folderPath, which has one.
  Open(folderPath + u"beta");
  EXPECT_EQ(FocusedName(), "..");
  EXPECT_TRUE(panel->IsSelected(0));
  EXPECT_EQ(panel->VisibleItemData(0)->Path, folderPath);

  // Going up is a new asynchronous listing, so the change count is taken before Backspace and
  // waited on after it.
  const int listed = counter->Counts[kCtlChanged];
  Char(8);  // Backspace
  ASSERT_TRUE(PumpUntil([&] { return counter->Counts[kCtlChanged] > listed; }));
  EXPECT_EQ(panel->CurrentFolder(), folderPath);
  // After going up, the folder just left is focused and is the only selected entry, so Backspace
  // again followed by Return comes back to the same place.
  EXPECT_EQ(FocusedName(), "beta");
  EXPECT_TRUE(panel->IsSelected(IndexOf("beta")));
  EXPECT_EQ(panel->SelectedCount(), 1);

  // Return on a folder goes in; at "/" Backspace does nothing.
  Focus("alpha");
  const int before = counter->Counts[kCtlChanged];
  Char(13);
  ASSERT_TRUE(PumpUntil([&] { return counter->Counts[kCtlChanged] > before; }));
  EXPECT_EQ(panel->CurrentFolder(), folderPath + u"alpha/");
  Open(u"/");
  // Checked at once without pumping: at the root Backspace starts no listing and the folder stays
  // "/".
  Char(8);
  EXPECT_EQ(panel->CurrentFolder(), u"/");
}

TEST_F(FilePanel, SortKindsKeepFoldersFirstInBothDirections) {
  MakeFolder("zeta");
  MakeFolder("Alpha");
  Write("big.bin", 3000);
  Write("small.bin", 10);
  Write("mid.txt", 500);
  Write("file10.txt", 20);
  Write("file9.txt", 20);
  panel->SetViewMode(TFrameFileListHelper_::kViewDetails);
  Open(folderPath);
  // Each case gives a sort kind, a direction and the full expected display order, including ".."
  // at the top.
  struct TCase {
    uint8_t Kind;
    bool Ascending;
    std::vector<std::string> Order;
  };
  // Names compare without regard to case and with numbers in value order: "Alpha" comes before
  // "zeta" and "file9.txt" before "file10.txt". With kSortSize and Ascending true the files run
  // 3000, 500, 20, 20, 10 bytes, and the two 20-byte files keep name order. With Ascending false
  // the folders and the files are each reversed, while ".." stays first.
  const TCase cases[] = {
      {TFrameFileListHelper_::kSortName, true, {"..", "Alpha", "zeta", "big.bin", "file9.txt", "file10.txt", "mid.txt", "small.bin"}},
      {TFrameFileListHelper_::kSortName, false, {"..", "zeta", "Alpha", "small.bin", "mid.txt", "file10.txt", "file9.txt", "big.bin"}},
      {TFrameFileListHelper_::kSortSize, true, {"..", "Alpha", "zeta", "big.bin", "mid.txt", "file9.txt", "file10.txt", "small.bin"}},
      {TFrameFileListHelper_::kSortSize, false, {"..", "zeta", "Alpha", "small.bin", "file10.txt", "file9.txt", "mid.txt", "big.bin"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.Kind) << " ascending " << c.Ascending);
    panel->SetSortKind(c.Kind);
    panel->SetAscending(c.Ascending);
    EXPECT_EQ(Names(), c.Order);
    // The rows follow the display order.
    for (int32_t i = 0; i < panel->VisibleCount(); ++i)
      EXPECT_EQ(panel->ListBox()->List()->ItemAt(i), panel->VisibleItemData(i)->Control());
  }
}

TEST_F(FilePanel, TheMaskAndTheHiddenFlagFilterFilesAndKeepFolders) {
  MakeFolder("pics.d");
  MakeFolder(".config");
  Write("a.jpg", 1);
  Write("b.png", 1);
  Write(".secret.jpg", 1);
  panel->SetViewMode(TFrameFileListHelper_::kViewList);
  Open(folderPath);
  struct TCase {
    const char16_t* Mask;
    uint16_t Flags;
    std::vector<std::string> Names;
  };
  // The mask filters files only: "pics.d" stays under "*.jpg". Names starting with a dot appear
  // only with kShowHidden, and the mask applies to them too, so ".secret.jpg" passes "*.jpg" but
  // not "*.gif". In name order ".config" precedes "pics.d" and ".secret.jpg" precedes "a.jpg", and
  // an empty mask filters nothing.
  const TCase cases[] = {
      {u"", 0, {"..", "pics.d", "a.jpg", "b.png"}},
      {u"*.jpg", 0, {"..", "pics.d", "a.jpg"}},
      {u"*.jpg", TFrameFileListHelper_::kShowHidden, {"..", ".config", "pics.d", ".secret.jpg", "a.jpg"}},
      {u"*.gif", TFrameFileListHelper_::kShowHidden, {"..", ".config", "pics.d"}},
      {u"", TFrameFileListHelper_::kShowHidden, {"..", ".config", "pics.d", ".secret.jpg", "a.jpg", "b.png"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Utf8(c.Mask));
    panel->SetMask(c.Mask);
    panel->SetShowFlags(c.Flags);
    EXPECT_EQ(Names(), c.Names);
    // Rows exist only for shown entries, so the list holds exactly VisibleCount items after every
    // filter change.
    EXPECT_EQ(panel->ListBox()->List()->Count(), panel->VisibleCount());
  }
}

TEST_F(FilePanel, OnlyTheAnswerOfTheNewestRequestIsTakenAndAFailedListingShowsEmpty) {
  std::vector<UString> asked;
  // Records each requested path instead of listing the disk, so the test decides which answers
  // arrive and in what order.
  struct TBrowse {
    std::vector<UString>* Asked;
    void Browse(TFrameFileListHelper_*, const UString& path) { Asked->push_back(path); }
  } browse{&asked};
  panel->OnBrowse = TFilePanelBrowseProc::Bind<&TBrowse::Browse>(&browse);
  panel->SetViewMode(TFrameFileListHelper_::kViewList);
  const auto listing = [](const UString& tag, const std::vector<const char16_t*>& names) {
    auto list = MakeRef<TThreadFileList>();
    // Tag carries the path the listing answers; the panel matches it with RequestId to tell a
    // stale answer from the current one.
    list->Tag = tag;
    for (const char16_t* name : names) {
      auto info = MakeRef<TFileInfoEx>();
      info->Params.Name = name;
      // Detach hands this function's reference to the list.
      list->Append(info.Detach());
    }
    return list;
  };
  panel->OpenFolder(u"/first/");
  panel->OpenFolder(u"/second/");
  // Both requests reach the browser, but only the second one remains the panel's RequestId.
  ASSERT_EQ(asked, (std::vector<UString>{u"/first/", u"/second/"}));
  EXPECT_EQ(panel->RequestId(), u"/second/");

  panel->ListingArrived(kBrowserFolderListed, listing(u"/first/", {u"old.txt"}).Get());
  // The answer for "/first/" no longer matches the request and is dropped, so not even a ".."
  // entry is made.
  EXPECT_EQ(panel->VisibleCount(), 0);
  panel->ListingArrived(kBrowserFolderListed, listing(u"/second/", {u"new.txt"}).Get());
  EXPECT_EQ(Names(), (std::vector<std::string>{"..", "new.txt"}));
  // An entry's Path is built from the listing's tag plus its name, here "/second/" + "new.txt".
  EXPECT_EQ(panel->VisibleItemData(1)->Path, u"/second/new.txt");
  // A failed listing carries no list; the panel still shows its ".." entry and nothing else.
  panel->ListingArrived(kBrowserFolderUnavailable, nullptr);
  EXPECT_EQ(Names(), (std::vector<std::string>{".."}));
}

TEST_F(FilePanel, AnEntryStandingForAHiddenSpecialFolderIsNeverOpened) {
  // The global manager is replaced by a fresh one so that the hidden folder registered here does
  // not reach other tests, and it is put back on the last line.
  TSpecialFolderManager* saved = SpecialFolders;
  TRef<TSpecialFolderManager> fresh = MakeRef<TSpecialFolderManager>();
  SpecialFolders = fresh.Get();
  RegisterHiddenFolders(u"/secret/hidden");
  // With the browse ignored, OpenFolder changes CurrentFolder at once without any listing
  // arriving, which lets the Return presses below be checked without pumping.
  panel->OnBrowse = TFilePanelBrowseProc::Bind<&FilePanel::IgnoreBrowse>(this);
  panel->SetViewMode(TFrameFileListHelper_::kViewList);
  panel->OpenFolder(u"/shown/");
  auto list = MakeRef<TThreadFileList>();
  list->Tag = u"/shown/";
  for (const char16_t* location : {u"/secret/hidden/", u"/open/shown/"}) {
    auto info = MakeRef<TFileInfoEx>();
    info->Params.Name = ExtractNamePart(location) + u"-link";
    info->Params.Folder = true;
    // HasOwnPath with FullPath makes each entry a link to a folder outside "/shown/". The
    // displayed names come out as "hidden-link" and "shown-link", as the assertion below shows.
    info->HasOwnPath = true;
    info->FullPath = location;
    list->Append(info.Detach());
  }
  panel->ListingArrived(kBrowserFolderListed, list.Get());
  ASSERT_EQ(Names(), (std::vector<std::string>{"..", "hidden-link", "shown-link"}));
  Focus("hidden-link");
  // Return on the link into a registered hidden folder leaves the panel in "/shown/".
  Char(13);
  EXPECT_EQ(panel->CurrentFolder(), u"/shown/");
  Focus("shown-link");
  Char(13);
  EXPECT_EQ(panel->CurrentFolder(), u"/open/shown/");
  SpecialFolders = saved;
}

TEST(FilePanelFindByName, ScansNameSortedEntriesFromTheIndexAndStopsAtALargerName) {
  std::vector<TRef<TFileItemData>> entries;
  // The entries are in the panel's name order, in which "a2" comes before "a10" because numbers
  // compare by value.
  for (const char16_t* name : {u"a2", u"a10", u"b", u"d"}) {
    entries.push_back(MakeRef<TFileItemData>(nullptr));
    entries.back()->Name = name;
  }
  struct TCase {
    const char16_t* Name;
    int32_t Start;
    bool Found;
    int32_t Index;
  };
  // The index is moved only on a match. "c" from 0 scans "a2", "a10" and "b", stops at the larger
  // "d", and returns false with the index still 0. "a2" from 1 stops at once because "a10" is
  // larger, and "e" from 3 runs past "d" to the end.
  const TCase cases[] = {{u"a10", 0, true, 1}, {u"d", 2, true, 3}, {u"a2", 1, false, 1}, {u"c", 0, false, 0},
                         {u"e", 3, false, 3}};
  for (const TCase& c : cases) {
    TFileInfoEx record;
    record.Params.Name = c.Name;
    int32_t index = c.Start;
    EXPECT_EQ(TFrameFileListHelper_::FindByName(entries, index, record), c.Found) << Utf8(c.Name);
    EXPECT_EQ(index, c.Index) << Utf8(c.Name);
  }
}

TEST_F(FilePanel, AFolderThatCannotBeListedShowsEmpty) {
  panel->SetViewMode(TFrameFileListHelper_::kViewList);
  // The listing of a missing folder still counts as a change, so Open returns, and the panel shows
  // only its parent entry.
  Open(folderPath + u"missing/");
  EXPECT_EQ(Names(), (std::vector<std::string>{".."}));
}

TEST_F(FilePanel, AReloadKeepsTheControlsOfUnchangedEntriesAndTheMonitorBringsNewFiles) {
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) Write(name, 5);
  MakeFolder("d");
  // Both view modes are checked. Entering "d" and coming back makes sure each pass starts from a
  // fresh listing made in that mode.
  for (uint8_t mode : {TFrameFileListHelper_::kViewThumbnails, TFrameFileListHelper_::kViewDetails}) {
    SCOPED_TRACE(mode);
    panel->SetViewMode(mode);
    Open(folderPath + u"d/");
    Open(folderPath);
    if (mode == TFrameFileListHelper_::kViewThumbnails) {
      // The item holds a picture of the base size and the caption below it.
      TFrameSlideItem* item = SlideItemOfCell(panel->VisibleItemData(1)->Control());
      ASSERT_NE(item, nullptr);
      EXPECT_EQ(item->GetKey(), panel->VisibleItemData(1)->Path);
      EXPECT_GT(item->Height(), panel->GetBaseItemSize().Y);
      EXPECT_GE(RectWidth(item->GetPictureArea()), panel->GetBaseItemSize().X);
    }
    // Controls are remembered by name so that after the reload the same objects can be looked for,
    // whatever index each entry ends up at.
    std::map<std::string, TFrameControl*> controls;
    for (int32_t i = 0; i < panel->VisibleCount(); ++i)
      controls[Utf8(panel->VisibleItemData(i)->Name)] = panel->VisibleItemData(i)->Control();
    // 50 + mode differs in each pass, so b.txt really changes size in the second pass even though
    // the first pass already rewrote it.
    Write("b.txt", 50 + mode);  // a new size
    const int listed = counter->Counts[kCtlChanged];
    panel->Reload();
    ASSERT_TRUE(PumpUntil([&] { return counter->Counts[kCtlChanged] > listed; }));
    // The parent entry is made anew with every listing.
    for (const char* name : {"d", "a.txt", "c.txt"}) {
      const int32_t index = IndexOf(name);
      ASSERT_GE(index, 0) << name;
      EXPECT_EQ(panel->VisibleItemData(index)->Control(), controls[name]) << name;
    }
    TFileItemData* changed = panel->VisibleItemData(IndexOf("b.txt"));
    EXPECT_EQ(changed->Size, 50 + mode);
    EXPECT_NE(changed->Control(), nullptr);
    EXPECT_NE(changed->Control(), controls["b.txt"]);
  }

  // From here the changes come from the folder monitor, not from Open or Reload, so it must
  // already be running for the current folder.
  ASSERT_TRUE(panel->Monitor() && panel->Monitor()->Active());
  Write("made.txt", 1);
  EXPECT_TRUE(PumpUntil([&] { return IndexOf("made.txt") >= 0; }));
  fs::remove(folder / "a.txt");
  EXPECT_TRUE(PumpUntil([&] { return IndexOf("a.txt") < 0; }));
  // A change of the permissions alone lists the folder again.
  const int listed = counter->Counts[kCtlChanged];
  // Only the mode bits change, with no new name or size; the wait is for a new kCtlChanged, which
  // shows the monitor reports permission changes too.
  fs::permissions(folder / "c.txt", fs::perms::owner_exec, fs::perm_options::add);
  EXPECT_TRUE(PumpUntil([&] { return counter->Counts[kCtlChanged] > listed; }));
}

TEST_F(FilePanel, TheThumbnailsInViewAreServedFirstInViewOrderWhereverThePanelStands) {
  // Forty files, f10 to f49, all with two-digit numbers, so their display order matches their
  // number order.
  for (int i = 0; i < 40; ++i) Write("f" + std::to_string(10 + i) + ".txt", 1);
  // Away from the window's origin: the visible range is found in form coordinates.
  panel->SetBoundsRect(MakeRect(10, 120, 490, 380));
  panel->SetZoom(40);
  // Small zoom puts several items in view, and the paused pool keeps the queue untouched while the
  // order is read.
  panel->Pool()->SetPaused(true);
  Open(folderPath);
  std::vector<UString> inView;
  // Collects the keys of the file items in view in display order, skipping folders such as "..".
  for (int32_t i = 0; i < panel->VisibleCount(); ++i)
    if (TFrameSlideItem* item = SlideItemOfCell(panel->VisibleItemData(i)->Control());
        item && item->IsInView() && !panel->VisibleItemData(i)->Folder)
      inView.push_back(item->GetKey());
  ASSERT_GE(inView.size(), 4u);
  ASSERT_GE(panel->Pool()->Count(), static_cast<int32_t>(inView.size()));
  // The first queued thumbnail requests must match the items in view one for one, in the same
  // order.
  for (size_t i = 0; i < inView.size(); ++i)
    EXPECT_EQ(Utf8(panel->Pool()->QueuedAt(static_cast<int32_t>(i))->Key), Utf8(inView[i])) << i;
}

TEST_F(FilePanel, TypeAheadSearchesDisplayNamesWithinHalfASecond) {
  for (const char* name : {"a1.txt", "ab.txt", "abc.txt", "b.txt", "Bz.txt", "1.txt"}) Write(name, 1);
  panel->SetViewMode(TFrameFileListHelper_::kViewList);
  Open(folderPath);
  // Starting from ".." the search runs forward through the display order.
  Focus("..");
  // "a" finds "a1.txt", the first name beginning with "a".
  Char(u'a');
  EXPECT_EQ(FocusedName(), "a1.txt");
  // 400 of the 500 allowed: "b" is appended, the text becomes "ab" and "ab.txt" is focused.
  platform.Clock.Advance(400);
  Char(u'b');
  EXPECT_EQ(FocusedName(), "ab.txt");
  EXPECT_EQ(Utf8(panel->TypeAheadText()), "ab");
  // Ctrl+N searches the text again from the next entry.
  Key(u'N', kKeyboardDown, TFrameFileListHelper_::kCommand);
  EXPECT_EQ(FocusedName(), "abc.txt");
  // After a longer pause a new text starts, without regard to case.
  platform.Clock.Advance(501);
  Char(u'b');
  EXPECT_EQ(FocusedName(), "b.txt");
  Char(u'Z');
  EXPECT_EQ(FocusedName(), "Bz.txt");
  // Digits and other codes up to 64 are not typed ahead.
  Char(u'1');
  EXPECT_EQ(FocusedName(), "Bz.txt");
  EXPECT_EQ(Utf8(panel->TypeAheadText()), "bZ");
}

TEST_F(FilePanel, CtrlWheelZoomsByFourPercentDownToSixtyFourAndSetZoomClamps) {
  ASSERT_NE(panel->ThumbnailView(), nullptr);
  TFrameFileListView* view = panel->ThumbnailView();
  // One Ctrl+wheel notch raises the zoom from 100 to 104. The view holds the same value as a
  // factor, 1.04, and one item-size event fires.
  Wheel(view, 1, TFrameFileListHelper_::kCommand);
  EXPECT_DOUBLE_EQ(panel->Zoom(), 104);
  EXPECT_DOUBLE_EQ(view->Zoom(), 1.04);
  EXPECT_EQ(counter->Counts[kFilePanelItemSize], 1);
  Wheel(view, -1, TFrameFileListHelper_::kCommand);
  EXPECT_NEAR(panel->Zoom(), 100, 1e-9);
  // Other modifiers or none leave the zoom.
  Wheel(view, 3, kModifierShift);
  Wheel(view, 3, 0);
  EXPECT_NEAR(panel->Zoom(), 100, 1e-9);
  // Thirty notches down would go far below 64, but the wheel stops there.
  for (int i = 0; i < 30; ++i) Wheel(view, -1, TFrameFileListHelper_::kCommand);
  EXPECT_DOUBLE_EQ(panel->Zoom(), 64);

  // SetZoom clamps to the range 30 to 450, lower than the wheel's floor: 10 becomes 30 and 999
  // becomes 450.
  const std::pair<double, double> cases[] = {{10, 30}, {30, 30}, {200, 200}, {450, 450}, {999, 450}};
  for (const auto& [asked, stored] : cases) {
    panel->SetZoom(asked);
    EXPECT_DOUBLE_EQ(panel->Zoom(), stored) << asked;
    EXPECT_DOUBLE_EQ(view->Zoom(), stored / 100) << asked;
  }
  const int fired = counter->Counts[kFilePanelItemSize];
  // Setting the value already held, 450, fires no item-size event.
  panel->SetZoom(450);
  EXPECT_EQ(counter->Counts[kFilePanelItemSize], fired);
}

TEST_F(FilePanel, ReturnOnAFileAsksTheOwnerToOpenIt) {
  Write("movie.mp4", 1);
  panel->SetViewMode(TFrameFileListHelper_::kViewList);
  Open(folderPath);
  Focus("movie.mp4");
  Char(13);
  // Return on a file only asks the owner to open it through kFilePanelOpen; the panel stays in its
  // folder.
  EXPECT_EQ(counter->Counts[kFilePanelOpen], 1);
  EXPECT_EQ(panel->CurrentFolder(), folderPath);
}

TEST_F(FilePanel, TheMouseFocusesOnARightPressOpensTheMenuAndOpensByDoubleClick) {
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) Write(name, 1);
  MakeFolder("inner");
  panel->SetViewMode(TFrameFileListHelper_::kViewDetails);
  Open(folderPath);
  struct TMenu {
    std::vector<bool> WithMouse;
    // Records whether each menu request came with mouse data: a right click brings it, the menu
    // key does not.
    void Show(TFrameFileListHelper_*, TMouseData* mouse) { WithMouse.push_back(mouse != nullptr); }
  } menu;
  panel->OnContextMenu = TFilePanelMenuProc::Bind<&TMenu::Show>(&menu);
  // Picks a point 40 pixels into the named row, halfway down, turns it into form coordinates and
  // subtracts the root's form origin, giving the position the fake form controller takes.
  const auto at = [&](const std::string& name) {
    TFrameControl* row = panel->VisibleItemData(IndexOf(name))->Control();
    const TPoint p = TFrameControl::LocalToForm(row, 40, row->Height() / 2);
    const TPoint origin = TFrameControl::LocalToForm(owner->RootControl(), 0, 0);
    return TPoint{p.X - origin.X, p.Y - origin.Y};
  };
  TFakeFormController* form = OwnerController();
  TPoint p = at("b.txt");
  form->Mouse(0, p.X, p.Y, 0, kMouseEventMove);
  // The right press alone focuses and selects the row and gives the list the focus, but the menu
  // waits for the release.
  form->Mouse(kMouseRightBit, p.X, p.Y, kMouseButtonRight, kMouseEventDown);
  EXPECT_EQ(FocusedName(), "b.txt");
  EXPECT_TRUE(panel->IsSelected(IndexOf("b.txt")));
  EXPECT_TRUE(panel->ListBox()->List()->Focused());
  EXPECT_TRUE(menu.WithMouse.empty());
  form->Mouse(0, p.X, p.Y, kMouseButtonRight, kMouseEventUp);
  EXPECT_EQ(menu.WithMouse, (std::vector<bool>{true}));
  // The menu key opens the menu without mouse data, so the second record is false.
  Key(TFrameFileListHelper_::kMenuKey, kKeyboardDown);
  EXPECT_EQ(menu.WithMouse, (std::vector<bool>{true, false}));

  p = at("inner");
  const int listed = counter->Counts[kCtlChanged];
  // A full platform-style sequence of move, press, release, double-click and release; the
  // double-click on a folder starts a listing of it.
  form->Mouse(0, p.X, p.Y, 0, kMouseEventMove);
  form->Mouse(kMouseLeftBit, p.X, p.Y, kMouseButtonLeft, kMouseEventDown);
  form->Mouse(0, p.X, p.Y, kMouseButtonLeft, kMouseEventUp);
  form->Mouse(kMouseLeftBit, p.X, p.Y, kMouseButtonLeft, kMouseEventDoubleClick);
  form->Mouse(0, p.X, p.Y, kMouseButtonLeft, kMouseEventUp);
  ASSERT_TRUE(PumpUntil([&] { return counter->Counts[kCtlChanged] > listed; }));
  EXPECT_EQ(panel->CurrentFolder(), folderPath + u"inner/");
}

TEST_F(FilePanel, TheWheelWithoutModifiersScrollsALongListByLines) {
  for (int i = 0; i < 60; ++i) Write("f" + std::to_string(i) + ".txt", 1);
  // Only 100 pixels high, so the sixty rows make the content taller than the viewport.
  panel->SetBoundsRect(MakeRect(0, 0, 480, 100));
  panel->SetViewMode(TFrameFileListHelper_::kViewList);
  Open(folderPath);
  TFrameControl* content = panel->ListBox()->Content();
  ASSERT_GT(content->Height(), panel->ListBox()->Viewport()->Height());
  const int32_t top = content->GetPosition().Y;
  const int32_t line = panel->ListBox()->List()->ItemAt(0)->Height();
  // Two notches down with no modifier move the content up by two row heights.
  Wheel(panel->ListBox()->Viewport(), -2, 0);
  EXPECT_EQ(content->GetPosition().Y, top - 2 * line);
  // With Alt the wheel neither scrolls nor zooms: the position and the zoom of 100 both stay.
  Wheel(panel->ListBox()->Viewport(), -2, kModifierAlt);
  EXPECT_EQ(content->GetPosition().Y, top - 2 * line);
  EXPECT_DOUBLE_EQ(panel->Zoom(), 100);
}

class FilePanelRename : public FilePanel {
protected:
  void SetUp() override {
    FilePanel::SetUp();
    // Three files of 10, 20 and 30 bytes; their contents show later that no refused rename
    // overwrote or moved any of them.
    Write("photo.jpg", 10);
    Write("other.jpg", 20);
    Write("notes", 30);
    panel->SetViewMode(TFrameFileListHelper_::kViewList);
    Open(folderPath);
    // Installed after the listing, so every message box shown during a rename is answered and
    // counted.
    AnswerMessageBoxes();
  }
  // Focuses the view and starts renaming the named entry; the test stops if no edit appears.
  void StartOn(const std::string& name) {
    panel->FocusView();
    panel->StartRename(IndexOf(name));
    ASSERT_TRUE(panel->IsRenaming());
    ASSERT_NE(panel->RenameEdit(), nullptr);
  }
  // Sends a key-down as if it bubbled up from the rename edit, the path Escape and Return take to
  // end the rename.
  void EditKey(uint16_t key) {
    TRef<TKeyboardData> data = MakeRef<TKeyboardData>();
    data->Key = key;
    data->Kind = kKeyboardDown;
    panel->HandleEvent(panel->RenameEdit(), kCtlKeyBubble, data.Get());
  }
  std::string Contents(const std::string& name) {
    std::ifstream in(folder / name);
    // Reads the whole file; a missing file gives an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool Exists(const std::string& name) { return fs::exists(folder / name); }
};

TEST_F(FilePanelRename, TheEditShowsTheNameWithoutExtensionAndEscapeLeavesTheFile) {
  StartOn("photo.jpg");
  // The edit holds the name without ".jpg", so the extension is kept apart from what the user
  // types.
  EXPECT_EQ(panel->RenameEdit()->GetText(), u"photo");
  panel->RenameEdit()->SetText(u"changed");
  // Escape (27) drops the typed text: the file keeps its name and no message is shown.
  EditKey(27);
  platform.App->Pump();
  EXPECT_FALSE(panel->IsRenaming());
  EXPECT_TRUE(Exists("photo.jpg"));
  EXPECT_FALSE(Exists("changed.jpg"));
  EXPECT_EQ(messageBoxes, 0);
  // ".." cannot be renamed.
  panel->StartRename(0);
  EXPECT_FALSE(panel->IsRenaming());
}

TEST_F(FilePanelRename, ReturnOrTheFocusLeavingCommitsOnceWithoutAMessage) {
  StartOn("photo.jpg");
  panel->RenameEdit()->SetText(u"holiday");
  // Return (13) commits, and the kept extension is added back, so "holiday" becomes "holiday.jpg"
  // both on disk and in the panel's entry.
  EditKey(13);
  platform.App->Pump();
  EXPECT_FALSE(panel->IsRenaming());
  EXPECT_TRUE(Exists("holiday.jpg"));
  EXPECT_FALSE(Exists("photo.jpg"));
  EXPECT_EQ(panel->FindItemByPath(folderPath + u"holiday.jpg")->Name, u"holiday.jpg");

  // A click elsewhere: the focus leaves the edit and the new name is kept.
  StartOn("other.jpg");
  panel->RenameEdit()->SetText(u"another");
  // Moving the focus to the list commits the typed name just as Return does.
  panel->ListBox()->List()->TakeFocus();
  platform.App->Pump();
  EXPECT_FALSE(panel->IsRenaming());
  EXPECT_TRUE(Exists("another.jpg"));

  // An untouched name renames nothing and says nothing.
  StartOn("another.jpg");
  EditKey(13);
  platform.App->Pump();
  EXPECT_TRUE(Exists("another.jpg"));
  EXPECT_EQ(messageBoxes, 0);
}

TEST_F(FilePanelRename, RefusedNamesLeaveEveryFileAndShowTheReason) {
  fs::create_directories(folder / "a");
  struct TCase {
    const char* Entry;
    const char16_t* Text;
  };
  // "notes" has no extension, so "." and ".." reach the file system as they are.
  const TCase cases[] = {{"photo.jpg", u"a/b"}, {"notes", u".."}, {"notes", u"."}, {"notes", u"a/../x"},
                         {"photo.jpg", u""},    {"photo.jpg", u"other"}};
  int shown = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(Utf8(c.Text));
    StartOn(c.Entry);
    panel->RenameEdit()->SetText(c.Text);
    EditKey(13);
    platform.App->Pump();
    // Exactly one message per refusal: the running count `shown` must match the hook's total after
    // every case.
    EXPECT_EQ(messageBoxes, ++shown);
    EXPECT_EQ(Contents("photo.jpg"), std::string(10, 'x'));
    EXPECT_EQ(Contents("other.jpg"), std::string(20, 'x'));
    EXPECT_EQ(Contents("notes"), std::string(30, 'x'));
    EXPECT_FALSE(Exists("a/b.jpg"));
    EXPECT_FALSE(Exists(".jpg"));
    // The entry keeps its name and the rename is over, so the next case can start on the same
    // entry.
    EXPECT_EQ(panel->FindItemByPath(folderPath + U(c.Entry))->Name, U(c.Entry));
    EXPECT_FALSE(panel->IsRenaming());
  }
}

TEST(FileRename, NoReplaceRefusesAnExistingTargetAndRenamesOtherwise) {
  // The process id makes the folder name distinct for concurrent runs of the tests.
  const fs::path dir = fs::temp_directory_path() / ("tamrel-rename-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "a") << "a";
  std::ofstream(dir / "b") << "b";
  // Results come back as errno values: EEXIST when the target exists, 0 on success, and ENOENT
  // when the source is missing.
  EXPECT_EQ(RenamePathNoReplace(U((dir / "a").string()), U((dir / "b").string())), EEXIST);
  EXPECT_EQ(RenamePathNoReplace(U((dir / "a").string()), U((dir / "c").string())), 0);
  EXPECT_TRUE(fs::exists(dir / "c"));
  EXPECT_EQ(RenamePathNoReplace(U((dir / "gone").string()), U((dir / "d").string())), ENOENT);
  fs::remove_all(dir);
  // "", ".", "..", a name with a slash, and below a name with an embedded NUL each get a non-empty
  // refusal text. The length 3 keeps the NUL in the UString.
  for (const char16_t* name : {u"", u".", u"..", u"x/y"}) EXPECT_FALSE(RenameRefusal(name).empty()) << Utf8(name);
  EXPECT_FALSE(RenameRefusal(UString(u"a\0b", 3)).empty());
  // Leading dots alone are not refused; only the whole names "." and ".." are.
  EXPECT_TRUE(RenameRefusal(u"...name").empty());
}

TEST_F(FilePanel, AssignFromCopiesEntriesSelectionAndFocusAndGivesEveryCopyAThumbnailItem) {
  MakeFolder("sub");
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) Write(name, 3);
  Open(folderPath);
  const int32_t b = IndexOf("b.txt");
  ASSERT_GE(b, 0);
  // Exactly one selected and focused entry, "b.txt", is set through the thumbnail view so the copy
  // can be checked against it.
  panel->ThumbnailView()->DeselectAll();
  panel->ThumbnailView()->SetFocusedIndex(b);
  panel->ThumbnailView()->SelectItem(b, true);

  // Both values of the rebuild argument must give the same entries, selection, focus and thumbnail
  // items.
  for (bool rebuild : {false, true}) {
    SCOPED_TRACE(rebuild);
    auto* copy = new TFrameFileListHelper_(owner->RootControl()->NewChildFrame());
    TRefObject::DropReference(copy);  // the root's child list keeps it
    copy->SetBoundsRect(MakeRect(0, 0, 480, 360));
    // The copy needs no listing of its own: its entries come from `panel` at once.
    copy->AssignFrom(panel, true, rebuild);
    ASSERT_EQ(copy->VisibleCount(), panel->VisibleCount());
    ASSERT_EQ(copy->ThumbnailView()->GetCount(), panel->VisibleCount());
    for (int32_t i = 0; i < copy->VisibleCount(); ++i) {
      TFileItemData* entry = copy->VisibleItemData(i);
      EXPECT_EQ(Utf8(entry->Path), Utf8(panel->VisibleItemData(i)->Path));
      TFrameSlideItem* item = SlideItemOfCell(entry->Control());
      ASSERT_NE(item, nullptr) << i;
      EXPECT_EQ(Utf8(item->GetKey()), Utf8(entry->Path));
      // Only index b is selected in the copy, just as in the source.
      EXPECT_EQ(copy->IsSelected(i), i == b) << i;
    }
    EXPECT_EQ(copy->FocusedIndex(), b);
    // IndexOf searches the source panel; this works because the copy was just shown to hold the
    // same entries in the same order.
    EXPECT_EQ(copy->FindItemByPath(folderPath + u"c.txt"), copy->VisibleItemData(IndexOf("c.txt")));
    TRefObject::Free(copy);
  }
}

TEST_F(FilePanel, AListDragOfFoldersOnlyCarriesNoFileList) {
  MakeFolder("f1");
  MakeFolder("f2");
  Write("clip.mp4", 1);
  panel->SetViewMode(TFrameFileListHelper_::kViewList);
  Open(folderPath);
  struct TText {
    // Records each text the panel asks to draw and returns a small 40 by 12 image, so the drag
    // picture can be built without real fonts.
    TRef<TImage> Make(const TFontParams&, const UString& text) {
      Texts.push_back(text);
      auto bitmap = MakeRef<TDirectBitmap>(40, 12, FormatA8R8G8B8);
      return ImageFromBitmap(bitmap.Detach(), true, UString());
    }
    std::vector<UString> Texts;
  } texts;
  panel->OnTextImage = TTextImageProc::Bind<&TText::Make>(&texts);
  const auto dragWith = [&](std::vector<std::string> selected) {
    // Clears every row's selection first, so each drag carries exactly the named entries.
    for (int32_t i = 0; i < panel->VisibleCount(); ++i)
      static_cast<TFrameListItem*>(panel->VisibleItemData(i)->Control())->SetSelected(false);
    for (const std::string& name : selected)
      static_cast<TFrameListItem*>(panel->VisibleItemData(IndexOf(name))->Control())->SetSelected(true);
    TRef<TDragDropData> data = MakeRef<TDragDropData>();
    TRef<TMouseData> mouse = MakeRef<TMouseData>();
    TFrameControl* row = panel->VisibleItemData(IndexOf(selected.front()))->Control();
    // The drag starts 5 pixels into the first named row, in form coordinates.
    mouse->ScreenPos = TFrameControl::LocalToForm(row, 5, 5);
    panel->FillListDragData(data.Get(), mouse.Get());
    return data;
  };
  TRef<TDragDropData> folders = dragWith({"f1", "f2"});
  // With only folders selected, the drag data gets no file-list format.
  EXPECT_EQ(folders->IndexOfFormat(DragDropFileListFormat(), 1), -1);

  TRef<TDragDropData> mixed = dragWith({"f1", "clip.mp4"});
  const int32_t item = mixed->IndexOfFormat(DragDropFileListFormat(), 1);
  ASSERT_GE(item, 0);
  TStringList paths;
  // The stream is rewound before reading, so the list is read from its start.
  mixed->Stream(item)->SetPosition(0);
  ReadStringList(mixed->Stream(item), &paths);
  // The file list holds only "clip.mp4"; the selected folder is left out of it.
  ASSERT_EQ(paths.ItemCount(), 1);
  EXPECT_EQ(paths.TextAt(0), folderPath + u"clip.mp4");
  ASSERT_FALSE(texts.Texts.empty());
  // The drag text is the count of all selected entries, folder included: " 2 ".
  EXPECT_EQ(texts.Texts.back(), u" 2 ");
  EXPECT_NE(mixed->DragImage(), nullptr);
}

}  // namespace
}  // namespace tamrel
