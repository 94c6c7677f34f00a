/*
 * Tests the inotify folder monitor through a pumped test application. Watch gives each client a
 * monitor from the factory, a change handler that counts calls, and a start on a folder under the
 * test directory. Monitors of one folder can share a watcher. The watcher's listing worker rescans
 * the folder and posts changes, but handlers run only when the application is pumped, so each test
 * pumps until its counters move. Immediate clients are expected to hear every event batch, and
 * listing clients only real differences between two listings. Other tests count inotify
 * descriptors in /proc/self/fd and watcher registrations to check that stopping the last client
 * releases both.
 */
#include "platform/monitor/linuxFolderMonitor.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/threads/kxMonitors.h"
#include "tests/core/PumpApplication.h"
#include "tests/core/TestFolder.h"
#include "tests/core/WaitHelpers.h"

namespace tamrel {
namespace {

using testing::GiveOtherThreadsTime;
using testing::WaitUntil;

void CountCall(int* calls, TFolderChangeMonitor*) { ++*calls; }

void CountAndStop(int* calls, TFolderChangeMonitor* sender) {
  ++*calls;
  sender->Stop();
}

// Counts this process's open inotify descriptors, which Linux shows in /proc/self/fd as symbolic
// links to anon_inode:inotify. An entry whose link cannot be read is passed over through the error
// code instead of throwing.
int OpenInotifyDescriptors() {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const auto target = std::filesystem::read_symlink(entry.path(), error);
    if (!error && target.string() == "anon_inode:inotify") ++count;
  }
  return count;
}

// Sets the access and the modification time (the two timespecs, in that order) to the given whole
// seconds, following symbolic links. A failing call marks the test failed through the ASSERT.
void SetModificationTime(const std::filesystem::path& path, time_t seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

class FolderMonitorTest : public TestFolder {
protected:
  // One watching client: its monitor and how many times its change handler ran.
  struct TClient {
    TRef<TFolderChangeMonitor> Monitor;
    int Calls = 0;
  };

  // The monitors are released first, so none is still watching the folder when the base fixture's
  // cleanup runs.
  void TearDown() override {
    for (auto& client : fClients) client->Monitor.Reset();  // stops them
    TestFolder::TearDown();
  }

  // Clients live behind unique_ptr, so the returned reference and the handler's pointer to Calls
  // stay valid as fClients grows. The interval is set before Start, and an empty path watches the
  // test folder itself.
  TClient& Watch(uint32_t options, int32_t interval = 100, const UString& path = UString()) {
    fClients.push_back(std::make_unique<TClient>());
    TClient& client = *fClients.back();
    client.Monitor = FolderMonitorFactory(fApp.Get());
    client.Monitor->SetInterval(interval);
    client.Monitor->OnChange = TFolderChangeHandler::Of<&CountCall>(&client.Calls);
    client.Monitor->Start(path.empty() ? Path("") : path, options);
    return client;
  }
  // Assumes the factory made an inotify monitor. The watcher is null when the start failed, as for
  // a folder that cannot be watched.
  static TFolderWatcher* WatcherOf(const TClient& client) {
    return static_cast<TInotifyFolderMonitor*>(client.Monitor.Get())->Watcher();
  }
  // Waits until the listing worker has finished more listings than before,
  // then delivers what it posted.
  void AwaitRescansAfter(TFolderWatcher* watcher, int32_t before) {
    ASSERT_TRUE(fApp->PumpUntil([&] { return watcher->RescanCount() > before; }));
    fApp->Pump();
  }

  TRef<TPumpApplication> fApp = MakeRef<TPumpApplication>();
  std::vector<std::unique_ptr<TClient>> fClients;
};

// The interval-50 monitor is expected to join the interval-100 watcher, which keeps 100, while
// interval 500 gets a watcher of its own. Two watchers mean two inotify descriptors.
TEST_F(FolderMonitorTest, MonitorsOfOnePathAndIntervalShareOneWatcher) {
  TClient& first = Watch(kFolderMonitorImmediate);
  TClient& second = Watch(0);
  TClient& fifty = Watch(0, 50);
  TClient& slow = Watch(0, 500);
  ASSERT_TRUE(first.Monitor->Active());
  EXPECT_EQ(WatcherOf(first), WatcherOf(second));
  EXPECT_EQ(WatcherOf(first), WatcherOf(fifty));
  EXPECT_EQ(WatcherOf(fifty)->Interval(), 100);
  EXPECT_NE(WatcherOf(first), WatcherOf(slow));
  EXPECT_EQ(WatcherOf(slow)->Interval(), 500);
  EXPECT_EQ(FolderWatcherCount(), 2);
  EXPECT_EQ(OpenInotifyDescriptors(), 2);
}

TEST_F(FolderMonitorTest, ImmediateClientsHearEveryBatchListingClientsOnlyRealDifferences) {
  MakeFile("same.txt", "abc");
  SetModificationTime(Native("same.txt"), 1000000000);
  TClient& immediate = Watch(kFolderMonitorImmediate);
  TClient& listing = Watch(0);
  TFolderWatcher* watcher = WatcherOf(listing);
  AwaitRescansAfter(watcher, 0);

  // Same size, date put back: an event batch, but the listing is the same.
  int32_t rescans = watcher->RescanCount();
  // Rewriting three bytes and resetting the date leaves size and date as listed, so only the
  // immediate client should count this event batch.
  MakeFile("same.txt", "xyz");
  SetModificationTime(Native("same.txt"), 1000000000);
  ASSERT_TRUE(fApp->PumpUntil([&] { return immediate.Calls == 1; }));
  AwaitRescansAfter(watcher, rescans);
  EXPECT_EQ(listing.Calls, 0);
  EXPECT_EQ(immediate.Calls, 1);

  rescans = watcher->RescanCount();
  // A new name is a real difference: the listing client hears it, and the immediate client hears
  // its second batch.
  MakeFile("new.txt");
  ASSERT_TRUE(fApp->PumpUntil([&] { return listing.Calls == 1; }));
  EXPECT_EQ(immediate.Calls, 2);
}

TEST_F(FolderMonitorTest, DateChangesReachEveryListingClientModeChangesOnlyThoseAskingForAttributes) {
  MakeFile("file.txt");
  SetModificationTime(Native("file.txt"), 1000000000);
  TClient& attributes = Watch(kFolderMonitorAttributes);
  TClient& entries = Watch(0);
  TFolderWatcher* watcher = WatcherOf(entries);
  ASSERT_EQ(WatcherOf(attributes), watcher);
  AwaitRescansAfter(watcher, 0);

  int32_t rescans = watcher->RescanCount();
  // A new modification date is a difference that every listing client is expected to see.
  SetModificationTime(Native("file.txt"), 1100000000);
  ASSERT_TRUE(fApp->PumpUntil([&] { return entries.Calls == 1 && attributes.Calls == 1; }));
  EXPECT_EQ(watcher->ChangeFlags(), 1);

  rescans = watcher->RescanCount();
  // A mode change alone should reach only the client started with kFolderMonitorAttributes. The
  // following rescan confirms that the entries client stays at one call.
  ASSERT_EQ(chmod(Native("file.txt").c_str(), 0400), 0);
  ASSERT_TRUE(fApp->PumpUntil([&] { return attributes.Calls == 2; }));
  EXPECT_EQ(watcher->ChangeFlags(), 2);
  AwaitRescansAfter(watcher, rescans);
  EXPECT_EQ(entries.Calls, 1);
}

TEST_F(FolderMonitorTest, AFileMadeAndDeletedBetweenTwoListingsReportsNothing) {
  MakeFile("kept.txt");
  TClient& listing = Watch(0);
  TFolderWatcher* watcher = WatcherOf(listing);
  AwaitRescansAfter(watcher, 0);
  const int32_t rescans = watcher->RescanCount();
  // Made and removed before the next listing, the file is in neither listing, so nothing differs.
  // The extra wait and pump catch any late post.
  MakeFile("brief.txt");
  std::filesystem::remove(Native("brief.txt"));
  AwaitRescansAfter(watcher, rescans);
  GiveOtherThreadsTime();
  fApp->Pump();
  EXPECT_EQ(listing.Calls, 0);
}

TEST_F(FolderMonitorTest, ANewSubFolderIsWatchedSoFilesWrittenInsideReachImmediateClients) {
  TClient& immediate = Watch(kFolderMonitorImmediate);
  // Each new folder counts as one batch for the immediate client and must get its own watch before
  // files written inside it are heard.
  std::filesystem::create_directory(Native("sub"));
  ASSERT_TRUE(fApp->PumpUntil([&] { return immediate.Calls == 1; }));
  MakeFile("sub/inside.txt");
  ASSERT_TRUE(fApp->PumpUntil([&] { return immediate.Calls == 2; }));
  std::filesystem::create_directories(Native("sub/deeper"));
  ASSERT_TRUE(fApp->PumpUntil([&] { return immediate.Calls == 3; }));
  MakeFile("sub/deeper/inside.txt");
  EXPECT_TRUE(fApp->PumpUntil([&] { return immediate.Calls == 4; }));
}

TEST_F(FolderMonitorTest, SubFoldersPresentAtTheStartAreWatchedToo) {
  std::filesystem::create_directories(Native("a/b"));
  TClient& immediate = Watch(kFolderMonitorImmediate);
  // The reader adds the sub-folder watches itself; keep writing until one
  // lands after them.
  int written = 0;
  EXPECT_TRUE(fApp->PumpUntil([&] {
    if (immediate.Calls > 0) return true;
    // Cycles over four names, so the loop rewrites files instead of making a new one on every
    // pump.
    MakeFile("a/b/file" + std::to_string(written++ % 4));
    return false;
  }));
}

TEST_F(FolderMonitorTest, StoppingTheLastClientEndsTheWorkerAndClosesTheDescriptor) {
  const int before = OpenInotifyDescriptors();
  TClient& first = Watch(0);
  TClient& second = Watch(kFolderMonitorImmediate);
  // The shared reference keeps the watcher object alive after its last client lets it go, so its
  // state can still be read.
  TRef<TFolderWatcher> watcher = TRef<TFolderWatcher>::Share(WatcherOf(first));
  EXPECT_EQ(OpenInotifyDescriptors(), before + 1);
  // With the second client still attached, stopping the first must leave the stream open.
  first.Monitor->Stop();
  EXPECT_FALSE(first.Monitor->Active());
  EXPECT_TRUE(watcher->HasStream());
  second.Monitor->Stop();
  EXPECT_EQ(watcher->State(), as_Closed);
  EXPECT_FALSE(watcher->HasStream());
  EXPECT_EQ(OpenInotifyDescriptors(), before);
  EXPECT_EQ(FolderWatcherCount(), 0);

  // A restart after the close makes a new watcher and a new descriptor instead of reviving the old
  // one.
  ASSERT_TRUE(first.Monitor->Start(Path(""), 0));
  EXPECT_NE(WatcherOf(first), watcher.Get());
  EXPECT_EQ(OpenInotifyDescriptors(), before + 1);
}

TEST_F(FolderMonitorTest, AFolderThatCannotBeWatchedStartsNothing) {
  const int32_t workers = StartedWorkerCount();
  // Starting on an absent folder fails before any watcher or worker is made, which the unchanged
  // worker count confirms.
  TClient& client = Watch(0, 100, Path("missing"));
  EXPECT_FALSE(client.Monitor->Active());
  EXPECT_EQ(WatcherOf(client), nullptr);
  EXPECT_EQ(FolderWatcherCount(), 0);
  EXPECT_EQ(StartedWorkerCount(), workers);

  // Once the folder exists a new start watches it.
  std::filesystem::create_directory(Native("missing"));
  EXPECT_TRUE(client.Monitor->Start(Path("missing"), 0));
}

TEST_F(FolderMonitorTest, AVanishedFolderListsEmptyAndReportsOnce) {
  std::filesystem::create_directory(Native("gone"));
  MakeFile("gone/file.txt");
  TClient& listing = Watch(0, 100, Path("gone"));
  TFolderWatcher* watcher = WatcherOf(listing);
  AwaitRescansAfter(watcher, 0);
  // Deleting the watched folder makes the next listing empty, a single difference. Later rescans
  // of the still missing folder must not report it again.
  std::filesystem::remove_all(Native("gone"));
  ASSERT_TRUE(fApp->PumpUntil([&] { return listing.Calls == 1; }));
  GiveOtherThreadsTime();
  fApp->Pump();
  EXPECT_EQ(listing.Calls, 1);
}

TEST_F(FolderMonitorTest, AHandlerMayStopItsOwnMonitor) {
  TClient& client = Watch(kFolderMonitorImmediate);
  // The handler calls Stop on its own sender during delivery. With the only client gone, the
  // watcher count falls to zero.
  client.Monitor->OnChange = TFolderChangeHandler::Of<&CountAndStop>(&client.Calls);
  MakeFile("x");
  ASSERT_TRUE(fApp->PumpUntil([&] { return client.Calls == 1; }));
  EXPECT_EQ(FolderWatcherCount(), 0);
}

TEST(FolderMonitorTexts, FlagNamesFollowTheTableOrder) {
  // Zero names no flag. Set flags come out as one bracketed, space-separated list in the table's
  // order.
  EXPECT_EQ(FolderEventFlagNames(0), "");
  EXPECT_EQ(FolderEventFlagNames(0x1 | 0x100 | 0x4000), "[MustScanSubDirs ItemChangeOwner ItemCreated]");
  EXPECT_EQ(FolderEventFlagNames(0x80000), "[OwnEvent]");
}

TEST(FolderMonitorTexts, FactoryHookMakesInotifyMonitors) {
  const TFolderMonitorFactory previous = FolderMonitorFactoryHook;
  // With the hook cleared, the function hands back a stub that does not start.
  // InitializeLinuxFolderMonitor installs the inotify hook, whose monitors default to interval
  // 100. The previous hook is put back at the end.
  FolderMonitorFactoryHook = {};
  TRef<TFolderChangeMonitor> stub = NewFolderChangeMonitor(nullptr);
  EXPECT_NE(dynamic_cast<TFolderMonitorStub*>(stub.Get()), nullptr);
  EXPECT_FALSE(stub->Start(u"/tmp", 0));
  InitializeLinuxFolderMonitor();
  TRef<TFolderChangeMonitor> made = NewFolderChangeMonitor(nullptr);
  auto* monitor = dynamic_cast<TInotifyFolderMonitor*>(made.Get());
  ASSERT_NE(monitor, nullptr);
  EXPECT_EQ(made->Interval(), 100);
  const std::string number = std::to_string(monitor->Sequence());
  // The description is mon= followed by the monitor's sequence number and a colon.
  EXPECT_EQ(DescribeFolderMonitor(monitor), u"mon=" + UString(number.begin(), number.end()) + u":");
  FolderMonitorFactoryHook = previous;
}

}  // namespace
}  // namespace tamrel
