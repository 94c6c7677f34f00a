// The task-list process end to end: tasks written by the converter's
// writer, "-TaskListMode" started over them in a test folder, the states
// read back from "TaskData" and the outputs probed with ffprobe.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/app/startup/ProgramRun.h"
#include "tests/app/tasks/TaskListProcess.h"
#include "tests/core/TestFolder.h"
#include "tests/kits/media/MediaFixtures.h"

namespace tamrel {
namespace {

using namespace std::chrono_literals;
using namespace tasklist_run;
namespace fs = std::filesystem;

constexpr double kFrameSeconds = 1.0 / 25;
constexpr auto kEncodeLimit = 180s;

// A clip with picture and sound, made once per build.
std::string Clip(int width, int height, double seconds) {
  const std::string name = "tasklist-" + std::to_string(width) + "x" + std::to_string(height) + "-" +
                           std::to_string(static_cast<int>(seconds * 10)) + ".mp4";
  std::vector<std::string> args = TestPattern(width, height, seconds);
  for (const std::string& option : SineTone(seconds)) args.push_back(option);
  for (const char* option : {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac",
                             "-shortest"})
    args.push_back(option);
  return MediaFixture(name, args);
}

class TaskListProcessTest : public TestFolder {
protected:
  void SetUp() override {
    TestFolder::SetUp();
    fs::create_directories(TaskListFolderUnder(fRoot));
    fs::create_directories(fRoot / "src");
    fs::create_directories(fRoot / "out");
  }

  // A private copy of a clip: the test checks that it stays untouched.
  std::string Source(const std::string& name, int width = 176, int height = 144, double seconds = 3) {
    const std::string clip = Clip(width, height, seconds);
    EXPECT_FALSE(clip.empty());
    const fs::path copy = fRoot / "src" / name;
    fs::copy_file(clip, copy, fs::copy_options::overwrite_existing);
    fSourceBytes[copy.string()] = ReadAllBytes(copy);
    return copy.string();
  }
  std::string Output(const std::string& name) const { return (fRoot / "out" / name).string(); }

  std::string State(const std::string& guid, int item) const {
    return TaskValue(fRoot, guid, "file" + std::to_string(item) + "/State");
  }
  bool AllItemsDone(const std::string& guid, int count) const {
    for (int item = 1; item <= count; ++item) {
      const std::string state = State(guid, item);
      if (state != "1" && state != "2") return false;
    }
    return true;
  }
  void ExpectSourcesUntouched() const {
    for (const auto& [path, bytes] : fSourceBytes) EXPECT_TRUE(ReadAllBytes(path) == bytes) << path << " changed";
  }
  static void ExpectVideo(const std::string& output, int width, int height, double seconds) {
    const TProbe probe = ProbeOutput(output);
    EXPECT_EQ(probe.Codecs, (std::vector<std::string>{"h264", "aac"})) << output;
    EXPECT_EQ(probe.Width, width) << output;
    EXPECT_EQ(probe.Height, height) << output;
    EXPECT_LE(std::fabs(probe.Duration - seconds), kFrameSeconds + 1e-6) << output << ": " << probe.Duration;
  }
  void Quit(TProgramRun& run) {
    run.Quit();
    EXPECT_TRUE(run.Exited(30s));
    EXPECT_EQ(run.ExitCode(), 0) << run.Output();
  }

  std::map<std::string, std::string> fSourceBytes;
};

TEST_F(TaskListProcessTest, WrittenTasksAreConvertedOneAfterAnother) {
  const std::string a = Source("a.mp4"), b = Source("b.mp4"), c = Source("c.mp4"), d = Source("d.mp4");
  ASSERT_TRUE(WriteTask(fRoot, {.Guid = "{A0000000-0000-0000-0000-000000000001}",
                                .Mode = tasklist::tpm_OutputPerFile,
                                .Sources = {a, b},
                                .Outputs = {Output("a.mp4"), Output("b.mp4")},
                                .Times = {3000, 3000}}));
  ASSERT_TRUE(WriteTask(fRoot, {.Guid = "{A0000000-0000-0000-0000-000000000002}",
                                .Mode = tasklist::tpm_OneOutput,
                                .Sources = {c, d},
                                .Outputs = {Output("cd.mp4")},
                                .Times = {3000, 3000}}));

  TProgramRun run(fRoot, {"-TaskListMode"}, "run");
  ASSERT_TRUE(run.Started());
  EXPECT_TRUE(WaitUntil([&] { return AllItemsDone("{A0000000-0000-0000-0000-000000000001}", 2) &&
                                     AllItemsDone("{A0000000-0000-0000-0000-000000000002}", 1); },
                        kEncodeLimit))
      << run.Output();
  for (const char* item : {"file1/State", "file2/State"})
    EXPECT_EQ(TaskValue(fRoot, "{A0000000-0000-0000-0000-000000000001}", item), "1") << item;
  EXPECT_EQ(State("{A0000000-0000-0000-0000-000000000002}", 1), "1");
  for (const char* guid : {"{A0000000-0000-0000-0000-000000000001}", "{A0000000-0000-0000-0000-000000000002}"}) {
    EXPECT_GT(std::strtod(TaskValue(fRoot, guid, "FPS").c_str(), nullptr), 0) << guid;
    EXPECT_GT(std::atoi(TaskValue(fRoot, guid, "TimeElapsed").c_str()), 0) << guid;
  }
  ExpectVideo(Output("a.mp4"), 176, 144, 3);
  ExpectVideo(Output("b.mp4"), 176, 144, 3);
  // One output for all files takes the builder's full-HD size for "Auto".
  ExpectVideo(Output("cd.mp4"), 1920, 1080, 6);
  ExpectSourcesUntouched();
  Quit(run);
  EXPECT_FALSE(fs::exists(VersionFolderUnder(fRoot) / "task.run"));
  EXPECT_TRUE(fs::exists(VersionFolderUnder(fRoot) / "TaskSettings.ini"));
}

}  // namespace
}  // namespace tamrel
