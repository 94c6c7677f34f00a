/*
 * Tests TTask, which keeps a task's values in task.info inside its folder, and TTaskMonitor, which
 * watches a folder of task folders. A TTask opens read-only with ReadOnce or Reload, or for
 * writing with LockForWrite until Close. Given a post box, a watcher posts a notice carrying the
 * task's code when the file changes, and no further notice comes until that version is read.
 * TPumpApplication delivers the posts, and tasks are released with FreeTask after their watchers
 * stop.
 */
#include "app/queue/kxTaskMonitor.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/events/kxAppPostman.h"
#include "core/text/kxUTF8.h"
#include "tests/core/PumpApplication.h"
#include "tests/core/TestFolder.h"

namespace tamrel::taskqueue {
namespace {

class QueueTaskTest : public TestFolder {
protected:
  // Creates the folder, since a TTask cannot open a missing one.
  UString TaskFolder(const std::string& name) {
    std::filesystem::create_directories(Native(name));
    return Path(name);
  }
  // Saves values the way another process would: lock, set, close.
  static void SaveValues(const UString& folder, const std::vector<std::pair<std::string, std::string>>& values) {
    auto writer = MakeRef<TTask>(nullptr, 0, folder);
    ASSERT_TRUE(writer->LockForWrite(1000));
    for (const auto& [key, value] : values) writer->SetValue(key, value);
    writer->Close();
    FreeTask(writer);
  }
};

TEST_F(QueueTaskTest, ValuesSurviveASaveAndAShorterSaveLeavesNoTail) {
  const UString folder = TaskFolder("t1");
  SaveValues(folder, {{"in", "/videos/a long source name.mov"}, {"state", "3"}});

  auto reader = MakeRef<TTask>(nullptr, 0, folder);
  ASSERT_TRUE(reader->ReadOnce(1000));
  EXPECT_EQ(reader->GetText("in"), u"/videos/a long source name.mov");
  EXPECT_EQ(reader->GetInt("state"), 3);
  EXPECT_EQ(reader->GetInt("in"), 0);  // not a whole number

  // Saving in as empty drops the key from the file. Reload then reports the change once, and a
  // second Reload with nothing new reports none.
  SaveValues(folder, {{"in", ""}});
  bool changed = false;
  ASSERT_TRUE(reader->Reload(1000, changed));
  EXPECT_TRUE(changed);
  EXPECT_EQ(reader->GetValue("in"), "");
  EXPECT_EQ(std::filesystem::file_size(Native("t1/task.info")), 16u + 2 + 5 + 1);  // stamp, "state" = "3"
  ASSERT_TRUE(reader->Reload(1000, changed));
  EXPECT_FALSE(changed);
  FreeTask(reader);
}

// A value set before any open is kept in memory: the read-only open leaves task.info at zero
// bytes, and only the writing open followed by Close puts the value in the file.
TEST_F(QueueTaskTest, ValuesSetWhileOpenForReadingWaitForAWritingOpen) {
  const UString folder = TaskFolder("t2");
  auto task = MakeRef<TTask>(nullptr, 0, folder);
  task->SetInt("state", 2);
  ASSERT_TRUE(task->ReadOnce(1000));  // a read-only open cannot take the change
  EXPECT_EQ(std::filesystem::file_size(Native("t2/task.info")), 0u);
  ASSERT_TRUE(task->LockForWrite(1000));
  task->Close();
  auto reader = MakeRef<TTask>(nullptr, 0, folder);
  ASSERT_TRUE(reader->ReadOnce(1000));
  EXPECT_EQ(reader->GetInt("state"), 2);
  FreeTask(task);
  FreeTask(reader);
}

// A missing folder makes Open fail without creating it, and no watcher starts, so WatcherDone is
// true at once. A null post box likewise starts none and leaves the state at as_NotStarted.
TEST_F(QueueTaskTest, AMissingFolderCannotBeOpenedAndNoWatcherStarts) {
  TRef<TAppPostBox> box = Postman->CreatePostBox(TPostHandler());
  auto missing = MakeRef<TTask>(TRef<TPostBox>(box), 1, Path("absent"));
  EXPECT_TRUE(missing->WatcherDone());
  EXPECT_FALSE(missing->Open(50, true));
  EXPECT_FALSE(std::filesystem::exists(Native("absent")));

  auto unwatched = MakeRef<TTask>(nullptr, 1, TaskFolder("t3"));
  EXPECT_TRUE(unwatched->WatcherDone());
  EXPECT_EQ(unwatched->State(), as_NotStarted);
  FreeTask(missing);
  FreeTask(unwatched);
}

TEST_F(QueueTaskTest, TheWriteLockExcludesAnotherProcessUntilClose) {
  const UString folder = TaskFolder("t4");
  int toChild[2];
  int toParent[2];
  ASSERT_EQ(pipe(toChild), 0);
  ASSERT_EQ(pipe(toParent), 0);
  // A child process holds the lock so that exclusion is tested across processes, with one pipe per
  // direction to order the steps.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child holds the lock until the parent says so.
    auto holder = MakeRef<TTask>(nullptr, 0, folder);
    // L reports the lock taken and F a failure; the parent stops unless it reads L.
    char signal = holder->LockForWrite(1000) ? 'L' : 'F';
    if (write(toParent[1], &signal, 1) != 1 || read(toChild[0], &signal, 1) != 1) _exit(2);
    holder->SetValue("owner", "child");
    holder->Close();
    signal = 'C';
    // _exit ends the child without running the test framework's teardown; codes 2 and 3 mark a
    // pipe failure before and after the save.
    _exit(write(toParent[1], &signal, 1) == 1 ? 0 : 3);
  }
  char signal = 0;
  ASSERT_EQ(read(toParent[0], &signal, 1), 1);
  ASSERT_EQ(signal, 'L');

  auto task = MakeRef<TTask>(nullptr, 0, folder);
  // While the child holds the lock, this attempt times out after 200 ms and fails.
  EXPECT_FALSE(task->LockForWrite(200));
  // Only the byte g is sent; any byte releases the child.
  ASSERT_EQ(write(toChild[1], "go", 1), 1);
  ASSERT_EQ(read(toParent[0], &signal, 1), 1);
  EXPECT_EQ(signal, 'C');
  // The lock taken after the child's Close also loads the value the child saved.
  ASSERT_TRUE(task->LockForWrite(2000));
  EXPECT_EQ(task->GetValue("owner"), "child");
  task->Close();
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]}) close(fd);
  FreeTask(task);
}

struct Notices {
  std::vector<std::pair<int32_t, TRef<TTask>>> Received;
  // Sharing the reference keeps the task alive in the log; data that is not a TTask is stored as
  // null.
  static void Receive(Notices* self, int32_t code, TRefObject* data) {
    self->Received.emplace_back(code, TRef<TTask>::Share(dynamic_cast<TTask*>(data)));
  }
};

TEST_F(QueueTaskTest, TwoSavesBetweenTwoLooksGiveOneNotice) {
  TRef<TPumpApplication> app = MakeRef<TPumpApplication>();
  const UString folder = TaskFolder("t5");

  // No "task.info" yet: the watcher has nothing to report until the saves,
  // whether it looks between them or after both.
  Notices notices;
  TRef<TAppPostBox> box = Postman->CreatePostBox(TPostHandler::Of<&Notices::Receive>(&notices));
  // Code 7 is the code each notice for this task carries.
  auto watched = MakeRef<TTask>(TRef<TPostBox>(box), 7, folder);

  SaveValues(folder, {{"state", "1"}});
  SaveValues(folder, {{"state", "2"}});
  ASSERT_TRUE(app->PumpUntil([&] { return !notices.Received.empty(); }));
  app->PumpUntil([] { return false; }, 200);  // a second notice would arrive now
  ASSERT_EQ(notices.Received.size(), 1u);
  EXPECT_EQ(notices.Received[0].first, 7);
  EXPECT_EQ(notices.Received[0].second.Get(), watched.Get());

  // Loading the version lets the next save through.
  ASSERT_TRUE(watched->ReadOnce(1000));
  EXPECT_EQ(watched->GetInt("state"), 2);
  SaveValues(folder, {{"state", "3"}});
  EXPECT_TRUE(app->PumpUntil([&] { return notices.Received.size() == 2; }));

  // Clearing the notices drops their task references before the watcher stops and the task is
  // freed. The box is closed last, and a final Pump delivers anything still posted.
  notices.Received.clear();
  watched->StopAndWait();
  EXPECT_TRUE(watched->WatcherDone());
  FreeTask(watched);
  box->Close();
  app->Pump();
}

struct MonitorEvents {
  std::vector<std::string> Log;
  // The handler calls Rescan on each folder change, and the test relies on that for the added and
  // removed callbacks.
  static void Changed(MonitorEvents* self, TTaskMonitor* monitor) {
    self->Log.push_back("change");
    monitor->Rescan();
  }
  static void Added(MonitorEvents* self, TTaskMonitor*, TTask* task) {
    // Folder ends in a separator, so for .../tasks/one/ parent_path gives .../tasks/one and
    // filename gives one.
    self->Log.push_back("added " + std::filesystem::path(Utf16ToUtf8(task->Folder())).parent_path().filename().string());
  }
  static void TaskChanged(MonitorEvents* self, TTaskMonitor*, TTask* task) {
    // The notice carries no values, so the task is read before its state is logged.
    task->ReadOnce(1000);
    self->Log.push_back("changed " + task->GetValue("state"));
  }
  static void Removed(MonitorEvents* self, TTaskMonitor*, TTask*) { self->Log.push_back("removed"); }
  bool Has(const std::string& line) const { return std::find(Log.begin(), Log.end(), line) != Log.end(); }
};

TEST_F(QueueTaskTest, TheMonitorReportsTasksThatComeChangeAndGo) {
  TRef<TPumpApplication> app = MakeRef<TPumpApplication>();
  MonitorEvents events;
  auto monitor = MakeRef<TTaskMonitor>(Path("queue/tasks"));
  EXPECT_TRUE(std::filesystem::is_directory(Native("queue/tasks")));
  monitor->OnChange = TOnTaskMonitorChange::Of<&MonitorEvents::Changed>(&events);
  monitor->OnTaskAdded = TOnTaskEvent::Of<&MonitorEvents::Added>(&events);
  monitor->OnTaskChanged = TOnTaskEvent::Of<&MonitorEvents::TaskChanged>(&events);
  monitor->OnTaskRemoved = TOnTaskEvent::Of<&MonitorEvents::Removed>(&events);

  // A hidden folder and a plain file sit beside the task folder and are not counted as tasks.
  std::filesystem::create_directories(Native("queue/tasks/.hidden"));
  MakeFile("queue/tasks/plain-file");
  const UString task = TaskFolder("queue/tasks/one");
  ASSERT_TRUE(app->PumpUntil([&] { return events.Has("added one"); }));
  EXPECT_EQ(monitor->Count(), 1);
  EXPECT_EQ(monitor->TaskAt(0)->Folder(), task + u"/");
  // An index past the last task gives nil.
  EXPECT_FALSE(monitor->TaskAt(1));

  SaveValues(task, {{"state", "4"}});
  ASSERT_TRUE(app->PumpUntil([&] { return events.Has("changed 4"); }));

  // A task opened by name is not reported when it changes.
  TRef<TTask> opened = monitor->OpenTask(u"one");
  ASSERT_TRUE(opened);
  // A name that is a file rather than a folder gives no task.
  EXPECT_FALSE(monitor->OpenTask(u"plain-file"));

  std::filesystem::remove_all(Native("queue/tasks/one"));
  ASSERT_TRUE(app->PumpUntil([&] { return events.Has("removed"); }));
  EXPECT_EQ(monitor->Count(), 0);

  // The opened task is freed before StopMonitor; then the monitor is dropped and queued posts are
  // pumped.
  FreeTask(opened);
  StopMonitor(monitor);
  monitor.Reset();
  app->Pump();
}

}  // namespace
}  // namespace tamrel::taskqueue
