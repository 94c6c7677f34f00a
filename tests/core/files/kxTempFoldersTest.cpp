#include "core/files/kxTempFolders.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <utility>

#include "core/streams/kpFileStream.h"
#include "core/files/kpFileUtils.h"
#include "core/files/linuxFolders.h"
#include "tests/core/ScopedEnv.h"
#include "tests/core/TestFolder.h"
#include "tests/core/TextHelpers.h"

namespace tamrel {
namespace {

// Runs once, just before the next flock(2) call of this process, with the
// descriptor and operation; see the flock below.
std::function<void(int, int)> gBeforeNextFlock;

}  // namespace
}  // namespace tamrel

// This test program's flock: the system call itself, preceded by a test's
// one-off action. It lets a test put another process's step exactly between
// two steps of the code under test (a lock file opened but not yet locked, a
// lock about to end), which no timing could hit reliably. flock locks belong
// to an open file description, so a second open in this process stands for
// another process faithfully.
extern "C" int flock(int descriptor, int operation) noexcept {
  if (tamrel::gBeforeNextFlock) std::exchange(tamrel::gBeforeNextFlock, nullptr)(descriptor, operation);
  return static_cast<int>(::syscall(SYS_flock, descriptor, operation));
}

namespace tamrel {
namespace {

namespace fs = std::filesystem;

// Another process of the application, forked from the test before this one
// ever asked for a temporary folder, so that its first request is a first
// use. It runs its task, writes the answer as one line to a pipe, and then
// waits to be killed or ends (removing its folders as at a normal exit, or
// not). The test process itself never asks for a temporary folder.
class TChildProcess {
public:
  enum TEnd { WaitForKill, ExitNormally };

  TChildProcess(std::function<std::string()> task, TEnd end) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    fPid = ::fork();
    if (fPid == 0) {
      ::close(fds[0]);
      std::string answer;
      try {
        answer = task();
      } catch (const std::exception& e) {
        answer = std::string("exception: ") + e.what();
      }
      answer += '\n';
      [[maybe_unused]] const ssize_t written = ::write(fds[1], answer.data(), answer.size());
      if (end == ExitNormally) {
        FinalizeKxTempFolders();
        ::_exit(0);
      }
      for (;;) ::pause();
    }
    ::close(fds[1]);
    fPipe = fds[0];
  }
  ~TChildProcess() {
    if (fPid > 0) Kill();
    if (fPipe >= 0) ::close(fPipe);
  }

  // The child's answer; empty when none came within a generous time.
  std::string ReadLine() {
    std::string line;
    char c;
    pollfd poll{fPipe, POLLIN, 0};
    while (::poll(&poll, 1, 60000) == 1 && ::read(fPipe, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }
  void Kill() {
    ::kill(fPid, SIGKILL);
    Wait();
  }
  // True when the child ended by itself with exit code 0.
  bool Wait() {
    int status = 0;
    const bool waited = ::waitpid(fPid, &status, 0) == fPid;
    fPid = -1;
    return waited && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

private:
  pid_t fPid = -1;
  int fPipe = -1;
};

std::string TakeFolder() { return Utf8(NewTempFolder(true, false)); }

class TempFoldersTest : public TestFolder {
protected:
  void SetUp() override {
    TestFolder::SetUp();
    fCaches.emplace("XDG_CACHE_HOME", Native("cache").string());
    fRootFolder = Native("cache") / Utf8(BundleIdentifier()) / "TAMREL_TEMP_ROOT1";
  }
  void TearDown() override {
    fCaches.reset();
    TestFolder::TearDown();
  }

  static std::string LockFile(const std::string& folder) { return fs::path(folder).parent_path().string() + ".lock"; }
  // Whether any process holds the lock file's exclusive lock.
  static bool Held(const std::string& lockFile) {
    try {
      TFileStream::CreateOpen(FromFileSystemName(lockFile), am_Read, dm_DenyReadWrite, om_OpenExisting);
      return false;
    } catch (const EFileOpenError&) {
      return true;
    }
  }

  std::optional<TScopedEnv> fCaches;
  fs::path fRootFolder;
};

TEST_F(TempFoldersTest, KilledProcessLeavesItsFolderToTheNextRequest) {
  TChildProcess killed(&TakeFolder, TChildProcess::WaitForKill);
  const std::string folder = killed.ReadLine();
  ASSERT_EQ(folder.back(), '/');
  EXPECT_EQ(fs::path(folder).parent_path().parent_path(), fRootFolder);
  ASSERT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(fs::is_regular_file(LockFile(folder)));
  EXPECT_TRUE(Held(LockFile(folder)));
  std::ofstream(folder + "work.dat") << "data";

  killed.Kill();
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_FALSE(Held(LockFile(folder)));

  TChildProcess next(&TakeFolder, TChildProcess::WaitForKill);
  const std::string own = next.ReadLine();
  ASSERT_FALSE(own.empty());
  EXPECT_NE(own, folder);
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_FALSE(fs::exists(LockFile(folder)));
  EXPECT_TRUE(fs::is_directory(own));
  EXPECT_TRUE(Held(LockFile(own)));
}

TEST_F(TempFoldersTest, FoldersOfARunningProcessAreNeverSwept) {
  TChildProcess running(&TakeFolder, TChildProcess::WaitForKill);
  const std::string folder = running.ReadLine();
  ASSERT_TRUE(fs::is_directory(folder));
  // A folder whose lock file was deleted by hand is no sweep's business; a
  // lock file that nobody holds goes even without its folder.
  const fs::path unlocked = fRootFolder / "{00000000-0000-4000-8000-000000000001}";
  const fs::path stray = fRootFolder / "{00000000-0000-4000-8000-000000000002}.lock";
  fs::create_directories(unlocked);
  std::ofstream(stray.string()) << "";

  TChildProcess second(&TakeFolder, TChildProcess::WaitForKill);
  const std::string own = second.ReadLine();
  ASSERT_TRUE(fs::is_directory(own));
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(fs::is_regular_file(LockFile(folder)));
  EXPECT_TRUE(Held(LockFile(folder)));
  EXPECT_TRUE(fs::is_directory(unlocked));
  EXPECT_FALSE(fs::exists(stray));
}

TEST_F(TempFoldersTest, LockFilesNamingTheRootOrItsParentRemoveNoFolder) {
  TChildProcess running(&TakeFolder, TChildProcess::WaitForKill);
  const std::string folder = running.ReadLine();
  ASSERT_TRUE(fs::is_directory(folder));
  // Without ".lock" these names leave nothing, "." and "..": the root itself
  // and the application's caches folder above it.
  const fs::path beside = fRootFolder.parent_path() / "beside.dat";
  std::ofstream(beside.string()) << "kept";
  for (const char* name : {".lock", "..lock", "...lock"}) std::ofstream((fRootFolder / name).string()) << "";

  TChildProcess second(&TakeFolder, TChildProcess::WaitForKill);
  const std::string own = second.ReadLine();
  EXPECT_TRUE(fs::is_directory(own)) << own;
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(Held(LockFile(folder)));
  EXPECT_TRUE(fs::is_regular_file(beside));
  // Nobody held them: they went like any other stale lock file.
  for (const char* name : {".lock", "..lock", "...lock"}) EXPECT_FALSE(fs::exists(fRootFolder / name)) << name;
}

TEST_F(TempFoldersTest, ReleaseAndNormalEndRemoveTheProcessFolders) {
  TChildProcess child(
      [] {
        const UString released = NewTempFolder(true, false);
        const UString kept = NewTempFolder(false, true);
        std::ofstream(Utf8(released) + "sub.dat") << "data";
        std::string answer = Utf8(released) + "|" + Utf8(kept) + "|";
        answer += ReleaseTempFolder(WithoutTrailingSlash(released)) ? "1" : "0";
        answer += ReleaseTempFolder(released) ? "1" : "0";  // no longer registered
        answer += ReleaseTempFolder(u"/not/one/of/ours") ? "1" : "0";
        answer += fs::exists(Utf8(released)) || fs::exists(Utf8(WithoutTrailingSlash(released)) + ".lock") ? "1" : "0";
        return answer;
      },
      TChildProcess::ExitNormally);
  const std::string answer = child.ReadLine();
  ASSERT_TRUE(child.Wait());

  const std::regex form(R"((.*)/(\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\})/\|(.*)/(\[[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\])\|(.*))");
  std::smatch parts;
  ASSERT_TRUE(std::regex_match(answer, parts, form)) << answer;
  EXPECT_EQ(parts[1], fRootFolder.string());
  EXPECT_EQ(parts[4], fRootFolder.string());
  EXPECT_EQ(parts[7], "1000");
  // The bracketed folder went with the process's normal end.
  EXPECT_TRUE(fs::is_directory(fRootFolder));
  EXPECT_TRUE(fs::is_empty(fRootFolder)) << fs::directory_iterator(fRootFolder)->path();
}

TEST_F(TempFoldersTest, RootThatCannotTakeFoldersFailsInsteadOfRetryingForEver) {
  // Root runs tests too, and permission bits do not stop root: a file where
  // the root folder belongs does.
  fs::create_directories(fRootFolder.parent_path());
  std::ofstream(fRootFolder.string()) << "not a folder";

  TChildProcess child([] { return TakeFolder(); }, TChildProcess::ExitNormally);
  EXPECT_EQ(child.ReadLine(), "exception: Cannot create a temporary folder in " + fRootFolder.string() + "/");
  EXPECT_TRUE(child.Wait());
  EXPECT_TRUE(fs::is_regular_file(fRootFolder));
}

// The file a descriptor is open on.
std::string OpenPath(int descriptor) {
  std::error_code error;
  return fs::read_symlink("/proc/self/fd/" + std::to_string(descriptor), error).string();
}

// What the sweep of another process does with a lock file that nobody
// holds: lock it, delete it, remove its folder.
void SweepAsAnotherProcess(const std::string& lockFile) {
  const int descriptor = ::open(lockFile.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0 || ::flock(descriptor, LOCK_EX | LOCK_NB) != 0) return;
  fs::remove(lockFile);
  fs::remove_all(lockFile.substr(0, lockFile.size() - 5));
  ::close(descriptor);
}

TEST_F(TempFoldersTest, FolderSweptBeforeItsLockIsTakenIsGivenUpForANewOne) {
  TChildProcess child(
      [] {
        std::string swept;
        // The first lock file of the fresh root is this request's own: another
        // process's first request sweeps it after it was created and before
        // it is locked.
        gBeforeNextFlock = [&swept](int descriptor, int) {
          swept = OpenPath(descriptor);
          SweepAsAnotherProcess(swept);
        };
        const std::string folder = TakeFolder();
        return swept + "|" + folder;
      },
      TChildProcess::WaitForKill);
  const std::string answer = child.ReadLine();
  const size_t bar = answer.find('|');
  ASSERT_NE(bar, std::string::npos) << answer;
  const std::string swept = answer.substr(0, bar);
  const std::string folder = answer.substr(bar + 1);
  ASSERT_EQ(swept.substr(swept.size() - 5), ".lock") << swept;
  EXPECT_FALSE(fs::exists(swept));
  EXPECT_NE(LockFile(folder), swept);
  EXPECT_TRUE(fs::is_directory(folder)) << folder;
  EXPECT_TRUE(fs::is_regular_file(LockFile(folder)));
  EXPECT_TRUE(Held(LockFile(folder)));
}

TEST_F(TempFoldersTest, LockEndsOnlyWhenNoLockFileIsLeftToSweep) {
  const fs::path folder = Native("{GUID}");
  fs::create_directories(folder);
  const std::string lockFile = folder.string() + ".lock";
  auto lock = TFileStream::CreateOpen(FromFileSystemName(lockFile), am_ReadWrite, dm_DenyReadWrite, om_CreateAlways);
  // A sweep that comes the moment the lock ends must find nothing to take up,
  // or two processes remove one folder at once.
  std::optional<bool> lockFileAtUnlock;
  gBeforeNextFlock = [&](int, int operation) {
    if (operation == LOCK_UN) lockFileAtUnlock = fs::exists(lockFile);
  };
  EXPECT_TRUE(RemoveTempFolder(FromFileSystemName(folder.string()), std::move(lock)));
  gBeforeNextFlock = nullptr;
  ASSERT_TRUE(lockFileAtUnlock.has_value());
  EXPECT_FALSE(*lockFileAtUnlock);
  EXPECT_FALSE(fs::exists(folder));
}

TEST_F(TempFoldersTest, RemoveTempFolderEndsTheLockAndRemovesBoth) {
  const fs::path folder = Native("{GUID}");
  fs::create_directories(folder / "inner");
  std::ofstream((folder / "inner" / "f").string()) << "x";
  const std::string lockFile = folder.string() + ".lock";
  auto lock = TFileStream::CreateOpen(FromFileSystemName(lockFile), am_ReadWrite, dm_DenyReadWrite, om_CreateAlways);
  EXPECT_TRUE(Held(lockFile));  // a second open, even in this process, is refused
  EXPECT_TRUE(RemoveTempFolder(FromFileSystemName(folder.string() + "/"), std::move(lock)));
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_FALSE(fs::exists(lockFile));
  // Nothing left to remove: the folder is gone all the same.
  EXPECT_TRUE(RemoveTempFolder(FromFileSystemName(folder.string()), nullptr));
}

}  // namespace
}  // namespace tamrel
