// The parts of the start-up that run inside one process: the mode names,
// task folders, the exit watchdog (in forked children, which it ends) and
// the end of the process with its lock release and relaunch.
#include "app/startup/ZYLVideoConverter.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/data/vcProgramData.h"
#include "core/base/kpTime.h"
#include "core/files/kpFileUtils.h"
#include "core/streams/kpFileStream.h"
#include "formats/objtext/kxIni.h"
#include "platform/launch/ProcessSpawner.h"
#include "tests/core/PumpApplication.h"
#include "tests/core/TestFolder.h"

namespace tamrel {
namespace {

// True when another open of the file can take the exclusive lock now.
bool LockIsFree(const std::string& path) {
  // flock locks belong to the open file description, so this fresh open conflicts even with a lock
  // this same process holds through another open; a file that cannot be opened, a missing one
  // included, counts as free.
  const int handle = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (handle < 0) return true;
  const bool free = ::flock(handle, LOCK_EX | LOCK_NB) == 0;
  ::close(handle);
  return free;
}

// Only the exact, case-sensitive names pick a mode: a trailing space, other letters, an empty
// argument or a task id all fall back to the converter.
TEST(ProgramModes, NamesCompareExactly) {
  struct TCase {
    const char16_t* argument;
    TProgramMode mode;
  };
  const TCase cases[] = {
      {u"-TaskListMode", TProgramMode::TaskList}, {u"-encoder", TProgramMode::Encoder},
      {u"", TProgramMode::Converter},             {u"-tasklistmode", TProgramMode::Converter},
      {u"-TaskListMode ", TProgramMode::Converter}, {u"-Encoder", TProgramMode::Converter},
      {u"{0A1B}", TProgramMode::Converter},
  };
  for (const TCase& c : cases) EXPECT_EQ(ProgramModeOf(c.argument), c.mode) << ToFileSystemName(c.argument);
}

TEST(ProgramModes, DarkModeSetting) {
  struct TCase {
    const char* value;  // nil: no key
    uint8_t theme;
  };
  // Only the exact value "0" gives the light theme (0); a missing key, an empty value, "yes" or
  // "00" give 1, as do absent settings.
  const TCase cases[] = {{nullptr, 1}, {"1", 1}, {"0", 0}, {"", 1}, {"yes", 1}, {"00", 1}};
  for (const TCase& c : cases) {
    const TRef<TIniFile> settings = MakeRef<TIniFile>();
    if (c.value) IniWriteSectionString(settings.Get(), u"Main", u"DarkMode", FromFileSystemName(c.value));
    EXPECT_EQ(ThemeKindOf(settings.Get()), c.theme) << (c.value ? c.value : "missing");
  }
  EXPECT_EQ(ThemeKindOf(nullptr), 1);
}

class StartUpTest : public TestFolder {
protected:
  // StartUp and the program data are process-wide state, so the locks, the lock path and the
  // program data are dropped here before the base teardown; otherwise the next test would find
  // them held.
  void TearDown() override {
    StartUp.TaskListLock.Reset();
    StartUp.TaskEditLock.Reset();
    StartUp.LockFilePath.clear();
    ReleaseProgramData();
    TestFolder::TearDown();
  }
};

TEST_F(StartUpTest, TaskFoldersLieInsideTheTaskListFolder) {
  const UString taskList = ProgramData()->GetTaskListFolder();
  EXPECT_EQ(TaskFolderOfId(u"{6F9619FF-8B86-D011-B42D-00C04FC964FF}"),
            taskList + u"{6F9619FF-8B86-D011-B42D-00C04FC964FF}/");
  EXPECT_EQ(TaskFolderOfId(u"-tasklistmode"), taskList + u"-tasklistmode/");
  // A plain single name is joined to the task-list folder with a trailing slash; an empty id, a
  // dot name, any slash, an absolute path or an embedded NUL (the three-character string) yields
  // an empty folder instead.
  for (const UString& id : {UString(), UString(u"."), UString(u".."), UString(u"../x"), UString(u"a/b"),
                            UString(u"/etc"), UString(u"x/"), UString(u"a\0b", 3)})
    EXPECT_EQ(TaskFolderOfId(id), u"") << ToFileSystemName(id);
}

// While one lock is held a second take throws, and after the release the file holds only "test",
// so the older, longer contents were cut off rather than overwritten in part.
TEST_F(StartUpTest, LockFileIsExclusiveAndHoldsTest) {
  const UString path = Path("task.run");
  MakeFile("task.run", "older and longer contents");
  {
    const TRef<TFileStream> lock = TakeLockFile(path);
    EXPECT_FALSE(LockIsFree(Native("task.run")));
    EXPECT_THROW(TakeLockFile(path), EFileOpenError);
  }
  EXPECT_TRUE(LockIsFree(Native("task.run")));
  EXPECT_EQ(ReadFile("task.run"), "test");
}

// Records the starts and whether the lock file was free at that moment.
class TLockProbeSpawner {
public:
  // The previous hook is kept and put back by the destructor; copying is deleted because the
  // installed hook is bound to this object.
  explicit TLockProbeSpawner(std::string lockPath) : fLockPath(std::move(lockPath)) {
    fPrevious = InstallHook(ProcessSpawner, TSpawnProc::Bind<&TLockProbeSpawner::Spawn>(this));
  }
  ~TLockProbeSpawner() { ProcessSpawner = fPrevious; }
  TLockProbeSpawner(const TLockProbeSpawner&) = delete;
  TLockProbeSpawner& operator=(const TLockProbeSpawner&) = delete;

  std::vector<TChildProcess> Started;
  std::vector<bool> LockFreeAtStart;
  std::vector<bool> LockFileAtStart;

private:
  // Each start is recorded with the lock's state at that very moment, and success is reported
  // without running anything.
  bool Spawn(const TChildProcess& process, int32_t&) {
    Started.push_back(process);
    LockFreeAtStart.push_back(LockIsFree(fLockPath));
    LockFileAtStart.push_back(::access(fLockPath.c_str(), F_OK) == 0);
    return true;
  }

  std::string fLockPath;
  TSpawnProc fPrevious;
};

// readlink neither ends the text with NUL nor succeeds always, so the buffer is cut to the
// returned length, or to nothing on failure.
std::string OwnExecutable() {
  std::string path(4096, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
  path.resize(length > 0 ? static_cast<size_t>(length) : 0);
  return path;
}

// Whichever lock the process holds, the relaunch must start this executable once, detached and
// unwaited, with only the first argument (an empty one or "-encoder" passed as it is), and only
// after the lock was released and its file deleted.
TEST_F(StartUpTest, RelaunchStartsOurExecutableAfterTheLocksAreGone) {
  struct TCase {
    const char16_t* firstArgument;
    bool taskList;  // else a converter editing a task
  };
  const TCase cases[] = {{u"-TaskListMode", true}, {u"{7C3A}", false}, {u"", false}, {u"-encoder", false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(ToFileSystemName(c.firstArgument));
    TLockProbeSpawner spawner(Native("lock").string());
    StartUp.LockFilePath = Path("lock");
    (c.taskList ? StartUp.TaskListLock : StartUp.TaskEditLock) = TakeLockFile(StartUp.LockFilePath);
    ProgramData()->RestartOnExit = true;
    ReleaseLocksAndRelaunch(c.firstArgument);
    ASSERT_EQ(spawner.Started.size(), 1u);
    EXPECT_EQ(spawner.Started[0].Executable, OwnExecutable());
    EXPECT_TRUE(spawner.Started[0].Detached);
    EXPECT_FALSE(spawner.Started[0].Wait);
    EXPECT_EQ(spawner.Started[0].Arguments, std::vector<std::string>{ToFileSystemName(c.firstArgument)});
    EXPECT_TRUE(spawner.LockFreeAtStart[0]);
    EXPECT_FALSE(spawner.LockFileAtStart[0]);
    EXPECT_FALSE(StartUp.TaskListLock || StartUp.TaskEditLock);
  }
}

// Without RestartOnExit nothing starts, yet the lock file is still deleted; the command line
// quotes the bundle path and the argument, so an empty argument stays a visible "".
TEST_F(StartUpTest, NoRelaunchUnlessAskedFor) {
  TLockProbeSpawner spawner(Native("lock").string());
  StartUp.LockFilePath = Path("lock");
  StartUp.TaskListLock = TakeLockFile(StartUp.LockFilePath);
  ReleaseLocksAndRelaunch(u"-TaskListMode");
  EXPECT_TRUE(spawner.Started.empty());
  EXPECT_FALSE(std::filesystem::exists(Native("lock")));
  EXPECT_EQ(RelaunchCommandLine(u""), u"\"" + BundlePath + u"\" \"\"");
}

// The watchdog ends the process it runs in, so each case runs in a forked
// child that then blocks.
using Clock = std::chrono::steady_clock;
// The watchdog (200 ms) ended the child, not its ten-second sleep; a forked
// child of a sanitizer build takes over a second to start and end.
constexpr auto kWatchdogEnded = std::chrono::seconds(5);

// The block runs in a forked child: exit code 3 means the watchdog started before the
// notification, 4 that it never started, 0 that the sleep ran out; only code 1 shows the watchdog
// ended it.
TEST(TerminateHelper, TerminateNotificationStartsTheWatchdog) {
  const auto start = Clock::now();
  EXPECT_EXIT(
      {
        const TRef<TPumpApplication> application = MakeRef<TPumpApplication>();
        const TRef<TTerminateHelper> helper = MakeRef<TTerminateHelper>(200);
        if (helper->WatchdogStarted()) std::_Exit(3);
        application->Terminate();
        if (!helper->WatchdogStarted()) std::_Exit(4);
        SleepMs(10000);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(1), "");
  // The bound shows the 200 ms watchdog, not the ten-second sleep, ended the child.
  EXPECT_LT(Clock::now() - start, kWatchdogEnded);
}

// Dropping the last reference starts the watchdog by itself; the later Terminate must not reach
// the released helper, or the child would crash instead of exiting with 1.
TEST(TerminateHelper, ReleaseStartsTheWatchdogWithoutNotification) {
  const auto start = Clock::now();
  EXPECT_EXIT(
      {
        const TRef<TPumpApplication> application = MakeRef<TPumpApplication>();
        TRef<TTerminateHelper> helper = MakeRef<TTerminateHelper>(200);
        helper.Reset();
        // A later notification finds no helper to call.
        application->Terminate();
        SleepMs(10000);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_LT(Clock::now() - start, kWatchdogEnded);
}

}  // namespace
}  // namespace tamrel
