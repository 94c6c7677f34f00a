// The task-list process over clips a damaged disk or transfer left with
// noise in their middle, and over an item the encoder refuses: the damaged
// clips convert whole as the ffmpeg tool converts them, and a failed item
// records what failed in the encoder's own words.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/base/SanitizedBuild.h"
#include "tests/app/startup/ProgramRun.h"
#include "tests/app/tasks/TaskListProcess.h"
#include "tests/core/TestFolder.h"
#include "tests/kits/media/MediaFixtures.h"

namespace tamrel {
namespace {

using namespace std::chrono_literals;
using namespace tasklist_run;
namespace fs = std::filesystem;

// A sanitizer build encodes several times slower.
constexpr auto kDamagedItemLimit = 180s * kSanitizerSlowdown;
constexpr double kDamagedClipSeconds = 8;  // KeyedClipFixture's length

class TaskListDamageTest : public TestFolder {
protected:
  void SetUp() override {
    TestFolder::SetUp();
    fs::create_directories(TaskListFolderUnder(fRoot));
    fs::create_directories(fRoot / "src");
    fs::create_directories(fRoot / "out");
  }
  std::string Copy(const std::string& file, const std::string& name) {
    EXPECT_FALSE(file.empty());
    const fs::path copy = fRoot / "src" / name;
    fs::copy_file(file, copy, fs::copy_options::overwrite_existing);
    return copy.string();
  }
  std::string Output(const std::string& name) const { return (fRoot / "out" / name).string(); }
  std::string Item(const std::string& guid, const std::string& key) const {
    return TaskValue(fRoot, guid, "file1/" + key);
  }
};

// Each item is a task of its own; the damaged clips keep their length, the
// picture before the damage and after the next key frame is the clip's at
// its own time, and the item the encoder cannot open is skipped with the
// encoder's reason rather than a bare "The encoder failed".
TEST_F(TaskListDamageTest, DamagedClipsConvertWholeAndARefusedItemSaysWhy) {
  const std::string withSound = KeyedClipFixture(true), silent = KeyedClipFixture(false);
  struct TCase {
    std::string Guid;
    std::string Clip;    // the undamaged original
    std::string Source;  // what the item converts
    std::string Params = EncoderParams("-preset ultrafast");
    std::vector<std::string> Codecs;  // empty: the item is skipped; a clip's silence is a track too
    std::string Reason;               // how its "Error" starts
  };
  const std::vector<TCase> cases = {
      {"{D0000000-0000-0000-0000-000000000001}", withSound,
       Copy(DamagedCopyFixture(withSound, "keyed-8s-tone-damaged.mp4"), "damaged.mp4"),
       EncoderParams("-preset ultrafast"), {"h264", "aac"}, ""},
      {"{D0000000-0000-0000-0000-000000000002}", silent,
       Copy(DamagedCopyFixture(silent, "keyed-8s-damaged.mp4"), "damaged-silent.mp4"),
       EncoderParams("-preset ultrafast"), {"h264", "aac"}, ""},
      // x264 cannot be lossless in the baseline profile.
      {"{D0000000-0000-0000-0000-000000000003}", withSound, Copy(withSound, "whole.mp4"),
       EncoderParams("-preset ultrafast -profile baseline -crf 0"), {},
       "avcodec_open2(video) failed: Invalid argument"},
  };
  for (const TCase& c : cases)
    ASSERT_TRUE(WriteTask(fRoot, {.Guid = c.Guid,
                                  .Sources = {c.Source},
                                  .Outputs = {Output(c.Guid + ".mp4")},
                                  .Times = {static_cast<int32_t>(kDamagedClipSeconds * 1000)},
                                  .Params = c.Params}));

  TProgramRun run(fRoot, {"-TaskListMode"}, "damage");
  ASSERT_TRUE(run.Started());
  EXPECT_TRUE(WaitUntil([&] {
    for (const TCase& c : cases) {
      const std::string state = Item(c.Guid, "State");
      if (state != "1" && state != "2") return false;
    }
    return true;
  }, kDamagedItemLimit)) << run.Output();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Source);
    const std::string output = Output(c.Guid + ".mp4");
    EXPECT_EQ(Item(c.Guid, "State"), c.Codecs.empty() ? "2" : "1");
    const std::string error = Item(c.Guid, "Error");
    EXPECT_EQ(error.substr(0, c.Reason.size()), c.Reason) << error;
    if (c.Codecs.empty()) {
      EXPECT_FALSE(fs::exists(output));
      continue;
    }
    const TProbe probe = ProbeOutput(output);
    EXPECT_EQ(probe.Codecs, c.Codecs);
    EXPECT_NEAR(probe.Duration, kDamagedClipSeconds, 0.1);
    for (const double seconds : {0.5, 1.5, 7.0, 7.6})
      EXPECT_LT(FrameDifference(GreyFrame(output, seconds, 176, 144), GreyFrame(c.Clip, seconds, 176, 144)), 8)
          << "at " << seconds << " s";
  }
  run.Quit();
  EXPECT_TRUE(run.Exited(30s));
  EXPECT_EQ(run.ExitCode(), 0) << run.Output();
}

}  // namespace
}  // namespace tamrel
