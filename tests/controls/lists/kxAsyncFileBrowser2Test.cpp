/*
 * Tests an asynchronous folder browser that lists folders on a worker thread and posts results
 * back through a pumped application. The `Browser` fixture makes a temporary root and swaps in an
 * icon utility that names icons after the path asked about. It records each posted code with its
 * file list, and on teardown it stops the monitor, pumps, restores the icons and removes the tree.
 * A request carries a tag and a folder and is queued at the front or the back. The answer is
 * `kBrowserFolderListed` with a list or `kBrowserFolderUnavailable` without one.
 */
#include "controls/lists/kxAsyncFileBrowser2.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "controls/lists/kxFolderTree3.h"
#include "core/text/kxUTF8.h"
#include "imaging/icons/kxIconUtils.h"
#include "tests/core/PumpApplication.h"
#include "tests/kits/files/UnwritableFolder.h"
#include "tests/kits/files/UserFilePermissions.h"

namespace tamrel {
namespace {

namespace fs = std::filesystem;

// Names icons after the path asked about, so that tests see which rule
// picked them.
class TPathIconUtils : public TIconUtils {
public:
  // A "path:" prefix marks icons chosen by path or extension, and "item:" marks icons from the
  // per-item lookup. Returning true with an empty display name reports the lookup as done.
  void GetIconNameForPath(const UString& path, UString& name) override { name = u"path:" + path; }
  bool GetIconAndDisplayName(const UString& path, UString& name, UString& displayName) override {
    name = u"item:" + path;
    displayName.clear();
    return true;
  }
};

struct TReceived {
  int32_t Code;
  TRef<TThreadFileList> List;
};

struct Browser : ::testing::Test {
  TRef<TPumpApplication> app = MakeRef<TPumpApplication>();
  // The icon utility is process-wide, so the one in place is kept and put back in `TearDown`.
  TRef<TIconUtils> savedIcons = IconUtilsRef();
  fs::path root;
  UString rootText;
  std::vector<TReceived> received;
  TRef<TAsyncFileBrowser> browser;

  void SetUp() override {
    SetIconUtils(MakeRef<TPathIconUtils>());
    char pattern[] = "/tmp/browser-XXXXXX";
    // `mkdtemp` rewrites the X's in place, which is why the pattern is a writable array and not a
    // literal.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    // The trailing '/' lets entry paths be built as `rootText` plus a name, as the tests expect.
    rootText = Utf8ToUtf16(root.string()) + u'/';
  }
  void TearDown() override {
    // The monitor is stopped before pumping, so any message it already posted is delivered here
    // rather than after the fixture is gone.
    if (browser) StopMonitor(std::move(browser));
    app->Pump();
    received.clear();
    SetIconUtils(savedIcons);
    RemoveTestTree(root);
  }
  void Folder(const std::string& relative) { fs::create_directories(root / relative); }
  void File(const std::string& relative) { std::ofstream(root / relative) << "x"; }
  void Start(const UString& rootPath, TProbeFilter filter = nullptr) {
    browser = MakeRef<TAsyncFileBrowser>(rootPath, TPostHandler::Of<&Browser::Receive>(this), filter);
  }
  static void Receive(Browser* self, int32_t code, TRefObject* data) {
    // An unavailable post carries no list, so the cast yields null. `Share` adds the test's own
    // reference, which keeps the list alive after the post.
    self->received.push_back({code, TRef<TThreadFileList>::Share(dynamic_cast<TThreadFileList*>(data))});
  }
  bool PumpUntilReceived(size_t count) {
    // The result tells whether the count was reached within the pump's wait; the ASSERTs depend on
    // it.
    return app->PumpUntil([&] { return received.size() >= count; });
  }
  // Lets a wrongly posted message show up.
  void Settle() { app->PumpUntil([] { return false; }, 200); }
  static std::vector<UString> Names(const TThreadFileList& list) {
    std::vector<UString> names;
    for (int32_t i = 0; i < list.Count(); ++i) names.push_back(list.EntryAt(i)->Params.Name);
    return names;
  }
};

TEST_F(Browser, AnEmptyFolderFieldListsTheRootFoldersFirstInNaturalOrder) {
  Folder("b10");
  Folder("b2");
  Folder(".hidden");
  File("a10.txt");
  File("a2.txt");
  File("A1.txt");
  Start(rootText);
  EXPECT_EQ(browser->GetRootPath(), rootText);
  browser->SetFoldersOnly(false);
  // An empty folder field lists the root itself.
  browser->AddRequest(u"tag", u"", false);
  ASSERT_TRUE(PumpUntilReceived(1));
  ASSERT_EQ(received[0].Code, kBrowserFolderListed);
  const TThreadFileList& list = *received[0].List;
  EXPECT_EQ(list.RootPath, rootText);
  EXPECT_EQ(list.Folder, u"");
  EXPECT_EQ(list.Tag, u"tag");
  // Folders come before files, the dot-named folder is listed, and order is natural and ignores
  // case: b2 before b10, and A1, a2, a10.
  EXPECT_EQ(Names(list), (std::vector<UString>{u".hidden", u"b2", u"b10", u"A1.txt", u"a2.txt", u"a10.txt"}));
  EXPECT_EQ(list.EntryAt(1)->FullPath, rootText + u"b2");
  // Bit 2 of the attributes is set for the dot-named entry.
  EXPECT_EQ(list.EntryAt(0)->Params.Attributes & 2, 2);
}

TEST_F(Browser, FoldersOnlyOfAFolderWithFilesPostsAnEmptyList) {
  Folder("files");
  File("files/one.txt");
  Start(rootText);
  // Folders-only is on by default, so a folder holding only files still answers "listed" with an
  // empty list rather than "unavailable".
  browser->AddRequest(u"", u"files", false);
  ASSERT_TRUE(PumpUntilReceived(1));
  EXPECT_EQ(received[0].Code, kBrowserFolderListed);
  ASSERT_NE(received[0].List, nullptr);
  EXPECT_EQ(received[0].List->Count(), 0);
  EXPECT_EQ(received[0].List->Folder, u"files");
}

TEST_F(Browser, IconsFollowTheEntryKind) {
  Folder("sub");
  File("README");
  File("tool.EXE");
  File("saver.scr");
  File("notes.txt");
  // With an empty root path, the folder field must be a full path.
  Start(u"");
  browser->SetFoldersOnly(false);
  browser->AddRequest(u"", rootText, false);
  ASSERT_TRUE(PumpUntilReceived(1));
  ASSERT_EQ(received[0].Code, kBrowserFolderListed);
  const TThreadFileList& list = *received[0].List;
  // Folders get the per-item icon for their full path, and .txt files the icon for their
  // extension. README asks for the empty extension. The .scr and .EXE files, in either case, are
  // looked up by full path.
  ASSERT_EQ(Names(list), (std::vector<UString>{u"sub", u"notes.txt", u"README", u"saver.scr", u"tool.EXE"}));
  EXPECT_EQ(list.EntryAt(0)->IconName, u"item:" + rootText + u"sub");
  EXPECT_EQ(list.EntryAt(1)->IconName, u"path:.txt");
  EXPECT_EQ(list.EntryAt(2)->IconName, u"path:");  // the empty extension's icon
  EXPECT_EQ(list.EntryAt(3)->IconName, u"path:" + rootText + u"saver.scr");
  EXPECT_EQ(list.EntryAt(4)->IconName, u"path:" + rootText + u"tool.EXE");
}

TEST_F(Browser, TheProbeFindsSubFoldersUnlessFilteredOut) {
  Folder("deep/inner");
  Folder("dotted/.inner");
  Folder("flat");
  File("flat/file.txt");
  Folder("skipped/inner");
  // The special-folder registry is global, so a fresh one is swapped in for the request and put
  // back once the answer has come.
  TSpecialFolderManager* saved = SpecialFolders;
  TRef<TSpecialFolderManager> registry = MakeRef<TSpecialFolderManager>();
  SpecialFolders = registry.Get();
  RegisterNoProbeFolders(u"skipped");
  Start(rootText, &SpecialFolderProbeFilter);
  browser->AddRequest(u"", u"", false);
  ASSERT_TRUE(PumpUntilReceived(1));
  SpecialFolders = saved;
  const TThreadFileList& list = *received[0].List;
  // "deep" holds a subfolder, and "dotted" holds only a hidden one, which still counts. "flat"
  // holds only a file, so it has no subfolders. "skipped" is never probed, so it is not marked as
  // lacking them.
  ASSERT_EQ(Names(list), (std::vector<UString>{u"deep", u"dotted", u"flat", u"skipped"}));
  EXPECT_FALSE(list.EntryAt(0)->HasNoSubFolders);
  EXPECT_FALSE(list.EntryAt(1)->HasNoSubFolders);  // hidden folders count
  EXPECT_TRUE(list.EntryAt(2)->HasNoSubFolders);
  EXPECT_FALSE(list.EntryAt(3)->ProbeSubFolders);
  EXPECT_FALSE(list.EntryAt(3)->HasNoSubFolders);
  EXPECT_TRUE(list.EntryAt(0)->ProbeSubFolders);
}

TEST_F(Browser, MissingFoldersPost611AndAnEmptyPathNothing) {
  File("plain.txt");
  Folder("ok");
  Start(u"");
  // The empty path is expected to post nothing, which `Settle` then confirms by finding exactly
  // three posts.
  browser->AddRequest(u"", u"", false);                     // empty path: nothing
  browser->AddRequest(u"", rootText + u"missing", false);   // does not exist
  browser->AddRequest(u"", rootText + u"plain.txt", false);  // not a folder
  browser->AddRequest(u"", rootText + u"ok", false);
  ASSERT_TRUE(PumpUntilReceived(3));
  Settle();
  ASSERT_EQ(received.size(), 3u);
  EXPECT_EQ(received[0].Code, kBrowserFolderUnavailable);
  EXPECT_EQ(received[0].List, nullptr);
  EXPECT_EQ(received[1].Code, kBrowserFolderUnavailable);
  EXPECT_EQ(received[2].Code, kBrowserFolderListed);
}

TEST_F(Browser, AFolderDeniedToTheProcessPosts611) {
  // Mode 0 denies the folder only if permission checks apply to the process, which `Active`
  // asserts.
  const TUserFilePermissions asUser;
  ASSERT_TRUE(asUser.Active());
  Folder("locked");
  ASSERT_EQ(chmod((root / "locked").c_str(), 0), 0);
  Start(rootText);
  browser->AddRequest(u"", u"locked", false);
  ASSERT_TRUE(PumpUntilReceived(1));
  EXPECT_EQ(received[0].Code, kBrowserFolderUnavailable);
}

// Trace of the queue: 1a and 2b are appended, 3c and then 4d go to the front, and "a,,e" puts 5a
// and then 5e at the front, skipping the empty name. Promoting (2, "B") moves 2b to the front,
// since the folder matches regardless of case. The unknown key is added at the front, leaving
// seven requests in the order served below.
TEST_F(Browser, FrontRequestsAreServedNewestFirstAppendedOnesOldestFirst) {
  for (const char* name : {"a", "b", "c", "d", "e"}) Folder(name);
  Start(rootText);
  {
    // The worker takes nothing while the queue is being filled.
    TMonitorGuard hold(*browser);
    browser->AddRequest(u"1", u"a", false);
    browser->AddRequest(u"2", u"b", false);
    browser->AddRequest(u"3", u"c", true);
    browser->AddRequest(u"4", u"d", true);
    browser->AddRequests(u"5", u"a,,e", true);
    browser->PromoteRequest(TAsyncFileBrowser::RequestKey(u"2", u"B"));
    browser->PromoteRequest(TAsyncFileBrowser::RequestKey(u"6", u"missing"));
    EXPECT_EQ(browser->PendingRequests(), 7);
  }
  ASSERT_TRUE(PumpUntilReceived(7));
  std::vector<std::string> served;
  for (const TReceived& r : received)
    served.push_back(r.List ? Utf16ToUtf8(r.List->Tag + u"|" + r.List->Folder) : std::to_string(r.Code));
  // The promoted key keeps its queued spelling; an unknown key is queued
  // at the front (its folder is missing: 611).
  EXPECT_EQ(served, (std::vector<std::string>{"611", "2|b", "5|e", "5|a", "4|d", "3|c", "1|a"}));
}

TEST_F(Browser, TerminatingWhileWaitingServesNothingAndReleasesPendingData) {
  Folder("a");
  TRef<TRefObject> data = MakeRef<TRefObject>();
  Start(rootText);
  {
    TMonitorGuard hold(*browser);
    browser->AddRequest(u"", u"a", false, data.Get());
    browser->AddRequest(u"", u"a", true, data.Get());
    // One reference is held by the test and one by each queued request.
    EXPECT_EQ(data->RefCount(), 3);
    // Terminating while the guard is held means the worker is stopped before it can take either
    // request.
    browser->Terminate();
  }
  browser->WaitForThread();
  Settle();
  EXPECT_TRUE(received.empty());
  browser.Reset();
  // Dropping the browser releases the data held by the two requests that were never served.
  EXPECT_EQ(data->RefCount(), 1);
}

TEST_F(Browser, EveryPostedListIsReleasedOnceAndServedDataIsDropped) {
  Folder("a/x");
  Folder("b");
  TRef<TRefObject> data = MakeRef<TRefObject>();
  Start(rootText);
  browser->AddRequest(u"", u"a", false, data.Get());
  browser->AddRequest(u"", u"b", false, data.Get());
  browser->AddRequest(u"", u"a", false);
  ASSERT_TRUE(PumpUntilReceived(3));
  Settle();
  for (const TReceived& r : received) {
    ASSERT_NE(r.List, nullptr);
    // Once a list has been posted, the browser keeps no reference to it or to its entries.
    EXPECT_EQ(r.List->RefCount(), 1);  // the test's own reference only
    for (int32_t i = 0; i < r.List->Count(); ++i) EXPECT_EQ(r.List->EntryAt(i)->RefCount(), 1);
  }
  EXPECT_EQ(data->RefCount(), 1);
  browser->AddRequest(u"", u"a", false, data.Get());
  // Clearing the queue releases the data held by the unserved request.
  browser->ClearRequests();
  EXPECT_EQ(data->RefCount(), 1);
}

TEST_F(Browser, IconSizesMustBePositive) {
  Start(rootText);
  // A zero or negative width or height is refused and the size stays at its default of 16.
  EXPECT_FALSE(browser->SetIconSize(0, 16));
  EXPECT_FALSE(browser->SetIconSize(16, -1));
  EXPECT_EQ(browser->GetIconSize().X, 16);
  EXPECT_TRUE(browser->SetIconSize(32, 24));
  EXPECT_EQ(browser->GetIconSize().Y, 24);
  // The default icon comes from the per-item lookup of an empty path.
  EXPECT_EQ(browser->GetDefaultIconName(), u"item:");
  EXPECT_TRUE(browser->GetCheckSubFolders());
  EXPECT_TRUE(browser->GetFoldersOnly());
}

}  // namespace
}  // namespace tamrel
