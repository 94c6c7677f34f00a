// The built program run as a process, its per-user folders in a test
// folder and its windows on SDL's off-screen driver: the mode chosen by the
// first argument, the lock files between processes and the exit codes.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/files/kpFileUtils.h"
#include "formats/objtext/kxIni.h"
#include "tests/core/TestFolder.h"
#include "tests/kits/media/MediaFixtures.h"
#include "tests/projectfiles/ProjectWriter.h"
#include "tests/app/startup/OnePictureShow.h"
#include "tests/app/startup/ProgramRun.h"

extern char** environ;

namespace tamrel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr char kTaskId[] = "{6F9619FF-8B86-D011-B42D-00C04FC964FF}";
class ProgramProcessTest : public TestFolder {
protected:
  fs::path DataFolder() const { return fRoot / "data/com.tamrel.videoconverter"; }
  fs::path VersionFolder() const { return DataFolder() / "Versions/1.0"; }
  fs::path TaskListFolder() const { return VersionFolder() / "TaksList"; }

  // Runs the program until its window is up, then quits it; the window's
  // description.
  std::string WindowOfRun(const std::vector<std::string>& arguments, const std::string& name) {
    TProgramRun run(fRoot, arguments, name);
    EXPECT_TRUE(run.Started());
    std::string what;
    EXPECT_TRUE(run.WaitForWindow(what)) << run.Output();
    run.Quit();
    EXPECT_TRUE(run.Exited(kProgramEndLimit));
    EXPECT_EQ(run.ExitCode(), 0) << run.Output();
    return what;
  }

  // A ten-minute show of one red picture, 160 x 90: long enough to be
  // quit while it encodes.
  static bool WriteRedShow(const fs::path& project) { return WriteOnePictureShow(project, "red", 600000); }
};

TEST_F(ProgramProcessTest, FirstStartMakesTheDataAndVersionFoldersAndTheWindowsSettings) {
  EXPECT_EQ(WindowOfRun({}, "first"), "converter, task \"\"");
  // The converter window keeps its own settings and the language it applied.
  EXPECT_EQ(EntriesBelow(DataFolder()), (std::vector<std::string>{"Versions", "Versions/1.0",
                                                                  "Versions/1.0/MainSettings.ini",
                                                                  "Versions/1.0/ovr.ini"}));
}

// Each mode starts, opens its window and quits on the system's quit request
// (SIGTERM, which asks every window to close) with nothing reported: in a
// sanitizer build a fault on the way out fails the run. Closing the window
// as a user does is tested on an X server (tests/app_x11).
TEST_F(ProgramProcessTest, EachModeOpensItsWindowAndQuitsCleanly) {
  const fs::path project = fRoot / "modes.zyl";
  ASSERT_TRUE(WriteRedShow(project));
  const std::string encoderParams = EncoderParameters(project.string(), (fRoot / "modes.mp4").string());
  struct TModeCase {
    std::vector<std::string> Arguments;
    std::string Window;
  };
  const TModeCase cases[] = {
      {{}, "converter, task \"\""},
      {{"-TaskListMode"}, "task list"},
      {{"-encoder", encoderParams}, "encoder \"" + encoderParams + "\""},
  };
  for (const TModeCase& c : cases) {
    TProgramRun run(fRoot, c.Arguments, "mode");
    std::string what;
    ASSERT_TRUE(run.WaitForWindow(what)) << run.Output();
    EXPECT_EQ(what, c.Window);
    run.Quit();
    EXPECT_TRUE(run.Exited(kProgramEndLimit)) << c.Window;
    EXPECT_EQ(run.ExitCode(), 0) << run.Output();
    EXPECT_EQ(run.Output().find("Sanitizer"), std::string::npos) << run.Output();
    EXPECT_EQ(run.Output().find("runtime error"), std::string::npos) << run.Output();
  }
}

TEST_F(ProgramProcessTest, SecondTaskListEndsQuietlyWhileTheFirstRuns) {
  TProgramRun first(fRoot, {"-TaskListMode"}, "first");
  std::string what;
  ASSERT_TRUE(first.WaitForWindow(what)) << first.Output();
  EXPECT_EQ(what, "task list");
  const fs::path lock = VersionFolder() / "task.run";
  EXPECT_TRUE(LockIsHeld(lock));

  // A program that finds the lock taken ends by itself, without a window.
  TProgramRun second(fRoot, {"-TaskListMode"}, "second");
  ASSERT_TRUE(second.Exited(kProgramEndLimit)) << "the second task list did not end";
  EXPECT_EQ(second.ExitCode(), 0);
  EXPECT_EQ(second.Output().find("window open"), std::string::npos);
  // The first one still runs and holds its lock.
  EXPECT_FALSE(first.Exited(0ms));
  EXPECT_TRUE(LockIsHeld(lock));

  first.Quit();
  ASSERT_TRUE(first.Exited(kProgramEndLimit));
  EXPECT_EQ(first.ExitCode(), 0);
  EXPECT_FALSE(fs::exists(lock));
}

TEST_F(ProgramProcessTest, TaskEditedElsewhereEndsTheConverterQuietly) {
  fs::create_directories(TaskListFolder() / kTaskId);
  const fs::path taskEdit = TaskListFolder() / kTaskId / "TaskEdit";
  const int holder = ::open(taskEdit.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);

  TProgramRun run(fRoot, {kTaskId}, "edited");
  ASSERT_TRUE(run.Exited(kProgramEndLimit));
  EXPECT_EQ(run.ExitCode(), 0);
  EXPECT_EQ(run.Output().find("window open"), std::string::npos);
  EXPECT_TRUE(fs::exists(taskEdit));  // the loser never deletes the lock file
  ::close(holder);
}

TEST_F(ProgramProcessTest, ConverterLocksAnExistingTaskAndDeletesItsLockAtTheEnd) {
  fs::create_directories(TaskListFolder() / kTaskId);
  const fs::path taskEdit = TaskListFolder() / kTaskId / "TaskEdit";
  TProgramRun run(fRoot, {kTaskId}, "edit");
  std::string what;
  ASSERT_TRUE(run.WaitForWindow(what)) << run.Output();
  EXPECT_EQ(what, std::string("converter, task \"") + kTaskId + "\"");
  EXPECT_TRUE(LockIsHeld(taskEdit));
  run.Quit();
  ASSERT_TRUE(run.Exited(kProgramEndLimit));
  EXPECT_EQ(run.ExitCode(), 0);
  EXPECT_FALSE(fs::exists(taskEdit));
}

TEST_F(ProgramProcessTest, ModeNamesInOtherLettersAreTaskIds) {
  EXPECT_EQ(WindowOfRun({"-tasklistmode"}, "lower"), "converter, task \"\"");
  EXPECT_FALSE(fs::exists(VersionFolder() / "task.run"));
  EXPECT_EQ(WindowOfRun({"-encoder"}, "encoder"), "encoder \"\"");
  EXPECT_EQ(WindowOfRun({"-encoder", "1,0,1280,720"}, "encoder-params"), "encoder \"1,0,1280,720\"");
}

TEST_F(ProgramProcessTest, IdsThatAreNoTaskFolderClearTheTask) {
  // Folders that an unchecked id would reach from the task-list folder.
  fs::create_directories(TaskListFolder() / "a/b");
  fs::create_directories(VersionFolder() / "x");
  for (const char* id : {"{00000000-0000-0000-0000-000000000000}", "..", "../x", "a/b", "."}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(WindowOfRun({id}, "id"), "converter, task \"\"");
  }
  for (const auto& entry : fs::recursive_directory_iterator(fRoot))
    EXPECT_NE(entry.path().filename(), "TaskEdit") << entry.path();
}

TEST_F(ProgramProcessTest, LightThemeSettingStarts) {
  fs::create_directories(VersionFolder());
  std::ofstream(VersionFolder() / "ovr.ini") << "[Main]\r\nDarkMode=0\r\n[Options]\r\nCurrentLanguage=Russian\r\n";
  EXPECT_EQ(WindowOfRun({}, "light"), "converter, task \"\"");
  // The converter window writes back the language it applied; the values
  // stay what they were.
  std::ifstream file(VersionFolder() / "ovr.ini");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}),
            "\xEF\xBB\xBF[Main]\r\nDarkMode=0\r\n[Options]\r\nCurrentLanguage=Russian\r\n");
}

// "<streams> <frames of the first video stream>" by ffprobe.
std::string ProbeStreamsAndFrames(const fs::path& file) {
  const std::string command = "ffprobe -v error -count_frames -show_entries stream=codec_type,nb_read_frames -of csv=p=0 '" +
                              file.string() + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return {};
  std::string text;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe)) text += buffer;
  ::pclose(pipe);
  return text;
}

TEST_F(ProgramProcessTest, EncoderModeRendersEveryProjectOfItsString) {
  auto project = [&](const std::string& colour, int32_t durationMs, const std::string& name) {
    const fs::path path = fRoot / name;
    EXPECT_TRUE(WriteOnePictureShow(path, colour, durationMs));
    return path.string();
  };
  const std::string first = project("red", 400, "first.zyl");
  const std::string second = project("blue", 1000, "second.zyl");
  const fs::path firstOut = fRoot / "first out.mp4";
  const fs::path secondOut = fRoot / "second.mp4";
  const std::string params = EncoderParameters(first + "?" + second, firstOut.string() + "?" + secondOut.string());

  TProgramRun run(fRoot, {"-encoder", params}, "encode");
  ASSERT_TRUE(run.Started());
  EXPECT_TRUE(run.WaitForOutput("encoder finished: success", 180s)) << run.Output();
  run.Quit();
  EXPECT_TRUE(run.Exited(kProgramEndLimit));
  EXPECT_EQ(run.ExitCode(), 0) << run.Output();

  // Silent shows: one video stream each, with the frames that start inside
  // 400 ms and 1000 ms at 25 frames per second.
  EXPECT_EQ(ProbeStreamsAndFrames(firstOut), "video,10\n");
  EXPECT_EQ(ProbeStreamsAndFrames(secondOut), "video,25\n");
}

TEST_F(ProgramProcessTest, QuittingDuringAnEncodeEndsTheProgram) {
  const fs::path project = fRoot / "long.zyl";
  ASSERT_TRUE(WriteRedShow(project));
  const std::string params = EncoderParameters(project.string(), (fRoot / "long.mp4").string());

  TProgramRun run(fRoot, {"-encoder", params}, "quit-encode");
  std::string what;
  ASSERT_TRUE(run.WaitForWindow(what)) << run.Output();
  // The encode is under way once it writes beside its output (ten minutes
  // of show: it never ends by itself meanwhile).
  const fs::path partial = fRoot / ".long.mp4.part";
  const auto deadline = Clock::now() + 120s;
  while (!fs::exists(partial) && Clock::now() < deadline && !run.Exited(0ms)) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(fs::exists(partial)) << run.Output();
  run.Quit();
  EXPECT_TRUE(run.Exited(kProgramEndLimit));
  EXPECT_EQ(run.ExitCode(), 0) << run.Output();
  EXPECT_EQ(run.Output().find("encoder finished"), std::string::npos) << run.Output();
}

}  // namespace
}  // namespace tamrel
