// The task-list process end to end: tasks written by the converter's
// writer, "-TaskListMode" started over them in a test folder, the states
// read back from "TaskData" and the outputs probed with ffprobe.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <utility>
#include <string>
#include <vector>

#include "app/converter/vcTaskCreation.h"
#include "app/data/vcProgramData.h"
#include "app/presets/kxVideoPreset.h"
#include "core/text/kxStrings.h"
#include "tests/app/startup/ProgramRun.h"
#include "tests/app/tasks/TaskListProcess.h"
#include "tests/core/FileSizeLimit.h"
#include "tests/core/TestFolder.h"
#include "tests/kits/files/UnwritableFolder.h"
#include "tests/kits/media/MediaFixtures.h"

namespace tamrel {
namespace {

using namespace std::chrono_literals;
using namespace tasklist_run;
namespace fs = std::filesystem;

constexpr double kFrameSeconds = 1.0 / 25;
// A sanitizer build encodes several times slower.
constexpr auto kEncodeLimit = 180s * kSanitizerSlowdown;

// A clip with picture and sound, made once per build.
std::string Clip(int width, int height, double seconds) {
  const std::string name = "tasklist-" + std::to_string(width) + "x" + std::to_string(height) + "-" +
                           std::to_string(static_cast<int>(seconds * 10)) + ".mp4";
  return PatternWithToneFixture(name, width, height, seconds, "ultrafast");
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
    return Source(name, Clip(width, height, seconds));
  }
  std::string Source(const std::string& name, const std::string& clip) {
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
    EXPECT_TRUE(run.Exited(kProgramEndLimit));
    EXPECT_EQ(run.ExitCode(), 0) << run.Output();
  }

  std::map<std::string, std::string> fSourceBytes;
};

TEST_F(TaskListProcessTest, WrittenTasksAreConvertedOneAfterAnother) {
  // A '|' in a source's name must not split the encoder's parameter string.
  const std::string a = Source("a.mp4"), b = Source("b|c.mp4"), c = Source("c.mp4"), d = Source("d.mp4");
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
  // The clip itself is rendered: a frame in the middle is the source's.
  EXPECT_LT(FrameDifference(GreyFrame(Output("a.mp4"), 1.5, 176, 144), GreyFrame(a, 1.5, 176, 144)), 8);
  // Fitted into full HD the second clip shows between black bars.
  EXPECT_GT(FrameDifference(GreyFrame(Output("cd.mp4"), 4.5, 176, 144), std::string(176 * 144, '\0')), 20);
  // One output for all files takes the builder's full-HD size for "Auto".
  ExpectVideo(Output("cd.mp4"), 1920, 1080, 6);
  ExpectSourcesUntouched();
  Quit(run);
  EXPECT_FALSE(fs::exists(VersionFolderUnder(fRoot) / "task.run"));
  EXPECT_TRUE(fs::exists(VersionFolderUnder(fRoot) / "TaskSettings.ini"));
}

// A clip of one colour, H.264, with a tone in AAC or without sound, stored
// upright or marked to be shown a quarter turned (as a phone held upright
// records); made once per build.
struct TColourClip {
  const char* Colour;
  uint8_t Rgb[3];
  int Width, Height, Rate;
  double Seconds;
  int Tone;  // Hz; 0 for a clip without sound
  bool Turned = false;

  // The picture's size as shown.
  int ShownWidth() const { return Turned ? Height : Width; }
  int ShownHeight() const { return Turned ? Width : Height; }

  std::string File() const {
    const std::string size = std::to_string(Width) + "x" + std::to_string(Height);
    const std::string seconds = std::to_string(Seconds);
    std::vector<std::string> args = {"-f", "lavfi", "-i",
                                     std::string("color=c=") + Colour + ":size=" + size + ":rate=" +
                                         std::to_string(Rate) + ":duration=" + seconds};
    if (Tone > 0)
      args.insert(args.end(), {"-f", "lavfi", "-i",
                               "sine=frequency=" + std::to_string(Tone) + ":sample_rate=44100:duration=" + seconds,
                               "-c:a", "aac", "-shortest"});
    args.insert(args.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    const std::string name =
        std::string("tasklist-") + Colour + "-" + size + "-" + std::to_string(Rate) + "-" + std::to_string(Tone);
    const std::string upright = MediaFixture(name + ".mp4", args);
    // The tool marks the turn only on streams it copies.
    if (!Turned || upright.empty()) return upright;
    return MediaFixture(name + "-turned.mp4", {"-i", upright, "-c", "copy", "-metadata:s:v:0", "rotate=90"});
  }
};

int Loudest(const std::vector<int16_t>& samples) {
  int loudest = 0;
  for (int16_t sample : samples) loudest = std::max(loudest, std::abs(static_cast<int>(sample)));
  return loudest;
}

// Where a frame of the size shows a clip fitted whole into it, centred, as
// the preview draws it: the picture's edges in pixels.
struct TFitRect {
  double Left, Top, Right, Bottom;
};

TFitRect FitRect(const TColourClip& clip, int frameWidth, int frameHeight) {
  const double width = clip.ShownWidth(), height = clip.ShownHeight();
  const double scale = std::min(frameWidth / width, frameHeight / height);
  const double left = (frameWidth - width * scale) / 2, top = (frameHeight - height * scale) / 2;
  return {left, top, frameWidth - left, frameHeight - top};
}

// Where the output frame of a size shows a clip fitted whole into it,
// centred: +1 well inside the picture, -1 well outside it, 0 near its edge.
int PlaceInFit(const TColourClip& clip, int frameWidth, int frameHeight, double x, double y, double margin) {
  const TFitRect fit = FitRect(clip, frameWidth, frameHeight);
  const double dx = std::fabs(x - frameWidth / 2.0), dy = std::fabs(y - frameHeight / 2.0);
  const double halfWidth = frameWidth / 2.0 - fit.Left, halfHeight = frameHeight / 2.0 - fit.Top;
  if (dx < halfWidth - margin && dy < halfHeight - margin) return 1;
  if (dx > halfWidth + margin || dy > halfHeight + margin) return -1;
  return 0;
}

// Files joined into one output: clips of other shapes, rates, colours and
// tones (one of them silent, one shown turned), each shown fitted in its
// own slot and heard there, in their order; the output lasts as long as
// they do together.
TEST_F(TaskListProcessTest, JoinedFilesShowAndPlayEachClipInItsOwnSlot) {
  const TColourClip clips[] = {{"red", {255, 0, 0}, 160, 90, 25, 2, 400},
                               {"lime", {0, 255, 0}, 128, 96, 25, 3, 700},
                               {"yellow", {255, 255, 0}, 200, 100, 24, 1, 0},
                               {"blue", {0, 0, 255}, 90, 120, 30, 4, 1100},
                               {"magenta", {255, 0, 255}, 192, 108, 30, 2, 900, true}};
  std::vector<std::string> sources;
  std::vector<int32_t> lengths;  // ms
  double total = 0;
  for (const TColourClip& clip : clips) {
    const std::string file = clip.File();
    ASSERT_FALSE(file.empty()) << clip.Colour;
    sources.push_back(Source(std::string(clip.Colour) + ".mp4", file));
    lengths.push_back(static_cast<int32_t>(clip.Seconds * 1000));
    total += clip.Seconds;
  }
  const std::string guid = "{F0000000-0000-0000-0000-000000000001}";
  ASSERT_TRUE(WriteTask(fRoot, {.Guid = guid, .Mode = tasklist::tpm_OneOutput, .Sources = sources,
                                .Outputs = {Output("joined.mp4")}, .Times = lengths}));
  TProgramRun run(fRoot, {"-TaskListMode"}, "join");
  ASSERT_TRUE(WaitUntil([&] { return AllItemsDone(guid, 1); }, kEncodeLimit)) << run.Output();
  ASSERT_EQ(State(guid, 1), "1") << TaskValue(fRoot, guid, "file1/Error");
  ExpectVideo(Output("joined.mp4"), 1920, 1080, total);

  // A quarter, a half and three quarters into each clip's slot.
  std::vector<double> times;
  double begin = 0;
  for (const TColourClip& clip : clips) {
    for (const double share : {0.25, 0.5, 0.75}) times.push_back(begin + clip.Seconds * share);
    begin += clip.Seconds;
  }
  // The frames there in blocks of 40 x 40 output pixels, and the sound.
  constexpr int kBlock = 40, kColumns = 1920 / kBlock, kRows = 1080 / kBlock;
  const std::vector<std::string> frames = DecodedFrames(Output("joined.mp4"), times, kColumns, kRows, "rgb24", 3);
  ASSERT_EQ(frames.size(), times.size());
  constexpr int kSoundRate = 8000;
  const std::vector<int16_t> sound = DecodedSound(Output("joined.mp4"), 0, total, kSoundRate);
  for (size_t i = 0; i < times.size(); ++i) {
    const TColourClip& clip = clips[i / 3];
    SCOPED_TRACE(std::string(clip.Colour) + " at " + std::to_string(times[i]) + " s");
    int wrong = 0, inside = 0;
    for (int row = 0; row < kRows; ++row)
      for (int column = 0; column < kColumns; ++column) {
        const int place = PlaceInFit(clip, 1920, 1080, (column + 0.5) * kBlock, (row + 0.5) * kBlock, kBlock);
        if (place == 0) continue;
        inside += place > 0;
        for (int channel = 0; channel < 3; ++channel) {
          const int value = static_cast<uint8_t>(frames[i][(row * kColumns + column) * 3 + channel]);
          const int want = place > 0 ? clip.Rgb[channel] : 0;
          if (std::abs(value - want) > 40) {
            ++wrong;
            break;
          }
        }
      }
    EXPECT_GT(inside, 0);
    EXPECT_EQ(wrong, 0) << "blocks not of the clip's colour inside its picture or not black around it";
    // A fifth of a second around the time.
    const auto from = static_cast<size_t>((times[i] - 0.1) * kSoundRate);
    ASSERT_LE(from + kSoundRate / 5, sound.size());
    const std::vector<int16_t> stretch(sound.begin() + static_cast<std::ptrdiff_t>(from),
                                       sound.begin() + static_cast<std::ptrdiff_t>(from + kSoundRate / 5));
    if (clip.Tone > 0)
      EXPECT_NEAR(DominantFrequency(stretch, kSoundRate), clip.Tone, 10);
    else
      EXPECT_LT(Loudest(stretch), 300);
  }
  ExpectSourcesUntouched();
  Quit(run);
}

// A join at the frame size chosen in the converter, as the converter writes
// its task: the output has the size the preview shows, and each clip's
// picture lies where the preview draws it, between bars of the background.
struct TJoinSize {
  const char* Name;
  const char* Resolution;  // the converter's choice as its task holds it
  int Width, Height;       // the preview's frame
};

void PrintTo(const TJoinSize& size, std::ostream* out) { *out << size.Name; }

class JoinSizeTest : public TaskListProcessTest, public ::testing::WithParamInterface<TJoinSize> {};

// The first and the one past the last of count grey levels from start, step
// apart, that are above the level: where a line crosses the picture.
std::pair<int, int> BrightSpan(const std::string& frame, size_t start, size_t step, int count, int level) {
  int first = -1, last = -1;
  for (int i = 0; i < count; ++i)
    if (static_cast<uint8_t>(frame[start + i * step]) > level) {
      if (first < 0) first = i;
      last = i;
    }
  return {first, last + 1};
}

TEST_P(JoinSizeTest, TheOutputHasTheChosenSizeAndEachClipLiesWhereThePreviewPlacesIt) {
  const TJoinSize& size = GetParam();
  // A 4:3 clip and a 16:9 one, both bright over the black bars.
  const TColourClip clips[] = {{"white", {255, 255, 255}, 160, 120, 25, 1, 500},
                               {"yellow", {255, 255, 0}, 160, 90, 25, 1, 800}};
  std::vector<std::string> sources;
  for (const TColourClip& clip : clips) {
    const std::string file = clip.File();
    ASSERT_FALSE(file.empty()) << clip.Colour;
    sources.push_back(Source(std::string(clip.Colour) + ".mp4", file));
  }
  const std::string guid = "{F0000000-0000-0000-0000-000000000002}";
  ASSERT_TRUE(WriteTask(fRoot, {.Guid = guid, .Mode = tasklist::tpm_OneOutput, .Sources = sources,
                                .Outputs = {Output("joined.mp4")}, .Times = {1000, 1000},
                                .Resolution = size.Resolution}));
  TProgramRun run(fRoot, {"-TaskListMode"}, "joinsize");
  ASSERT_TRUE(WaitUntil([&] { return AllItemsDone(guid, 1); }, kEncodeLimit)) << run.Output();
  ASSERT_EQ(State(guid, 1), "1") << TaskValue(fRoot, guid, "file1/Error");
  ExpectVideo(Output("joined.mp4"), size.Width, size.Height, 2);

  // The middle of each clip's slot at the output's own size.
  const std::vector<std::string> frames =
      DecodedFrames(Output("joined.mp4"), {0.5, 1.5}, size.Width, size.Height, "gray", 1);
  ASSERT_EQ(frames.size(), 2u);
  for (size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(clips[i].Colour);
    const TFitRect fit = FitRect(clips[i], size.Width, size.Height);
    const auto [left, right] = BrightSpan(frames[i], static_cast<size_t>(size.Height / 2) * size.Width, 1,
                                          size.Width, 128);
    const auto [top, bottom] =
        BrightSpan(frames[i], static_cast<size_t>(size.Width / 2), static_cast<size_t>(size.Width), size.Height, 128);
    EXPECT_NEAR(left, fit.Left, 1);
    EXPECT_NEAR(right, fit.Right, 1);
    EXPECT_NEAR(top, fit.Top, 1);
    EXPECT_NEAR(bottom, fit.Bottom, 1);
  }
  Quit(run);
}

INSTANTIATE_TEST_SUITE_P(Sizes, JoinSizeTest,
                         ::testing::Values(TJoinSize{"Chosen1280x720", "1280x720", 1280, 720},
                                           TJoinSize{"Chosen1024x768", "1024x768", 1024, 768},
                                           TJoinSize{"Custom800x600", "800x600", 800, 600},
                                           TJoinSize{"Auto", "Auto", 1920, 1080}),
                         [](const ::testing::TestParamInfo<TJoinSize>& info) { return std::string(info.param.Name); });

// An open, exclusively locked "TaskEdit", as a converter editing the task
// holds it; the release deletes it, as the converter's end does.
class TTaskEditHolder {
public:
  explicit TTaskEditHolder(fs::path path) : fPath(std::move(path)) {
    fs::create_directories(fPath.parent_path());
    fHandle = ::open(fPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    fHeld = fHandle >= 0 && ::flock(fHandle, LOCK_EX | LOCK_NB) == 0;
  }
  ~TTaskEditHolder() { Release(); }
  bool Held() const { return fHeld; }
  void Release() {
    if (fHandle < 0) return;
    ::close(fHandle);
    fHandle = -1;
    fs::remove(fPath);
  }

private:
  fs::path fPath;
  int fHandle = -1;
  bool fHeld = false;
};

TEST_F(TaskListProcessTest, TheRunningListPicksUpNewTasksAndWaitsForAnEditedOne) {
  const std::string edited = "{B0000000-0000-0000-0000-000000000001}";
  const std::string added = "{B0000000-0000-0000-0000-000000000002}";
  TProgramRun first(fRoot, {"-TaskListMode"}, "first");
  std::string what;
  ASSERT_TRUE(first.WaitForWindow(what)) << first.Output();

  // A second list ends at once and leaves the first one's lock.
  TProgramRun second(fRoot, {"-TaskListMode"}, "second");
  ASSERT_TRUE(second.Exited(kProgramEndLimit));
  EXPECT_EQ(second.ExitCode(), 0);
  EXPECT_TRUE(LockIsHeld(VersionFolderUnder(fRoot) / "task.run"));

  // A converter still edits this one: it must wait.
  TTaskEditHolder edit(TaskListFolderUnder(fRoot) / edited / "TaskEdit");
  ASSERT_TRUE(edit.Held());
  ASSERT_TRUE(WriteTask(fRoot, {.Guid = edited, .Sources = {Source("e.mp4")}, .Outputs = {Output("e.mp4")},
                                .Times = {3000}}));
  ASSERT_TRUE(WriteTask(fRoot, {.Guid = added, .Sources = {Source("n.mp4")}, .Outputs = {Output("n.mp4")},
                                .Times = {3000}}));
  EXPECT_TRUE(WaitUntil([&] { return State(added, 1) == "1"; }, kEncodeLimit)) << first.Output();
  EXPECT_EQ(State(edited, 1), "");
  EXPECT_FALSE(fs::exists(Output("e.mp4")));

  // The converter ends: the rescan starts the task.
  edit.Release();
  EXPECT_TRUE(WaitUntil([&] { return State(edited, 1) == "1"; }, kEncodeLimit)) << first.Output();
  ExpectVideo(Output("e.mp4"), 176, 144, 3);
  ExpectVideo(Output("n.mp4"), 176, 144, 3);
  Quit(first);
}

// Bad input never stops the list: each task ends with its state and the
// reason in its item's "Error", the good task after them finishes, and no
// source changes.
TEST_F(TaskListProcessTest, BadInputSkipsItsTaskWithTheReasonAndTheNextOneRuns) {
  const std::string video = Source("good.mp4");
  const fs::path notVideo = fRoot / "src" / "notes.mp4";
  std::ofstream(notVideo) << "these are notes, not a video\n";
  fSourceBytes[notVideo.string()] = ReadAllBytes(notVideo);
  // Half of a clip: the rest of its frames and its index are gone.
  const fs::path cut = fRoot / "src" / "cut.mp4";
  {
    const std::string whole = ReadAllBytes(Source("whole.mp4"));
    std::ofstream(cut, std::ios::binary) << whole.substr(0, whole.size() / 2);
    fSourceBytes[cut.string()] = ReadAllBytes(cut);
  }
  const fs::path full = fRoot / "out" / "full.mp4";
  fs::create_symlink("/dev/full", full);

  struct Case {
    std::string Guid;
    std::string Source;
    std::string Output;
    std::string State;
    std::string Reason;  // the start of "Error"
    std::string Preset = "Main";
    uint8_t Mode = tasklist::tpm_OutputPerFile;
  };
  const std::vector<Case> cases = {
      {"{C0000000-0000-0000-0000-000000000001}", notVideo.string(), Output("notes.mp4"), "2", ""},
      {"{C0000000-0000-0000-0000-000000000002}", video, (fRoot / "gone" / "x.mp4").string(), "2",
       "Output folder not found: " + (fRoot / "gone").string()},
      // A link to a device is replaced by the finished file; nothing reaches the device.
      {"{C0000000-0000-0000-0000-000000000003}", video, full.string(), "1", ""},
      {"{C0000000-0000-0000-0000-000000000004}", cut.string(), Output("cut.mp4"), "2", ""},
      {"{C0000000-0000-0000-0000-000000000005}", (fRoot / "src" / "missing.mp4").string(), Output("m.mp4"), "2",
       "Source file not found: "},
      {"{C0000000-0000-0000-0000-000000000007}", video, Output("p.mp4"), "2", "Preset not found: NoSuchPreset",
       "NoSuchPreset"},
      {"{C0000000-0000-0000-0000-000000000008}", "", Output("none.mp4"), "2", "No source file", "Main",
       tasklist::tpm_OneOutput},
      {"{C0000000-0000-0000-0000-000000000006}", video, Output("good.mp4"), "1", ""},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(WriteTask(fRoot, {.Guid = c.Guid, .Mode = c.Mode, .Sources = {c.Source}, .Outputs = {c.Output},
                                  .Times = {3000}, .Preset = c.Preset}));
    // Older documents run first: keep the order of the table.
    ASSERT_TRUE(WaitForALaterFileDate(TaskDocument(fRoot, c.Guid)));
  }
  TProgramRun run(fRoot, {"-TaskListMode"}, "bad");
  EXPECT_TRUE(WaitUntil([&] {
    for (const Case& c : cases)
      if (!AllItemsDone(c.Guid, 1)) return false;
    return true;
  }, kEncodeLimit)) << run.Output();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Source + " -> " + c.Output);
    EXPECT_EQ(State(c.Guid, 1), c.State);
    const std::string error = TaskValue(fRoot, c.Guid, "file1/Error");
    if (c.State == "2") {
      EXPECT_FALSE(error.empty());
    }
    EXPECT_EQ(error.substr(0, c.Reason.size()), c.Reason);
  }
  ExpectVideo(Output("good.mp4"), 176, 144, 3);
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(full)));
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
  EXPECT_FALSE(fs::exists(fRoot / "gone"));
  ExpectSourcesUntouched();
  Quit(run);

  // The reasons stay across a restart, and nothing runs again: time passes
  // on purpose, for a run that must not start.
  TProgramRun again(fRoot, {"-TaskListMode"}, "again");
  std::string what;
  ASSERT_TRUE(again.WaitForWindow(what));
  std::this_thread::sleep_for(1s);
  for (const Case& c : cases) EXPECT_EQ(State(c.Guid, 1), c.State) << c.Guid;
  EXPECT_EQ(TaskValue(fRoot, cases[1].Guid, "file1/Error"), cases[1].Reason);
  Quit(again);
}

// Run as a user without privileges, under a limit on file sizes that stands
// in for a full disk: names that hold the parameter string's separators
// convert, and every failure says why and leaves the earlier file alone.
TEST_F(TaskListProcessTest, AnyNameConvertsAndFailuresSayWhyLeavingEarlierFilesAlone) {
  // Outputs may hold line breaks too; a project cannot name such a source.
  const std::string odd = "Why? 100% \"a|b\"", oddOutput = odd + "\nnext line";
  fs::create_directories(fRoot / "out" / oddOutput);
  const std::string video = Source(odd + ".mp4");
  const std::string unreadable = Source("unreadable.mp4");
  const std::string broken = Source("two\nlines.mp4");
  fs::create_directories(fRoot / "locked");
  const std::string kept = "precious";
  for (const fs::path& earlier : {fRoot / "locked" / "x.mp4", fRoot / "out" / "full.mp4"})
    std::ofstream(earlier) << kept;
  // It refuses its owner too: the program, whoever runs it, may not write there.
  ASSERT_EQ(MakeUnwritableFolder(fRoot / "locked"), "");
  // What a killed run leaves: the partial file of an output it did not finish.
  std::ofstream(fRoot / "out" / oddOutput / ("." + oddOutput + ".mp4.part")) << "left by a killed run";

  struct Case {
    std::string Guid, Source, Output, State, Reason;
    std::string Params = EncoderParams("-preset ultrafast");
  };
  const std::vector<Case> cases = {
      // 300 kbit/s for 3 s fits the limit.
      {"{E0000000-0000-0000-0000-000000000001}", video, Output(oddOutput + "/" + oddOutput + ".mp4"), "1", "",
       EncoderParams("-preset ultrafast", "300")},
      {"{E0000000-0000-0000-0000-000000000005}", broken, Output("b.mp4"), "2",
       // The reason stays on one line of the document.
       "The source's name holds a line break, which a project cannot carry: " + fRoot.string() + "/src/two lines.mp4"},
      {"{E0000000-0000-0000-0000-000000000002}", unreadable, Output("u.mp4"), "2",
       "The source cannot be read: " + unreadable},
      {"{E0000000-0000-0000-0000-000000000003}", video, (fRoot / "locked" / "x.mp4").string(), "2",
       "Permission denied"},
      // Lossless frames (about 500 kB) outgrow the limit.
      {"{E0000000-0000-0000-0000-000000000004}", video, Output("full.mp4"), "2", ::strerrordesc_np(EFBIG),
       EncoderParams("-preset ultrafast", "1000", "128", "32")},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(WriteTask(fRoot, {.Guid = c.Guid, .Sources = {c.Source}, .Outputs = {c.Output}, .Times = {3000},
                                  .Params = c.Params}));
    ASSERT_TRUE(WaitForALaterFileDate(TaskDocument(fRoot, c.Guid)));
  }
  std::vector<std::string> launcher;
  if (::geteuid() == 0) {
    // The test folder becomes the user's.
    constexpr uid_t kNobody = 65534;
    ASSERT_EQ(::chown(fRoot.c_str(), kNobody, kNobody), 0);
    for (const auto& entry : fs::recursive_directory_iterator(fRoot))
      ASSERT_EQ(::lchown(entry.path().c_str(), kNobody, kNobody), 0) << entry.path();
    launcher = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  }
  fs::permissions(unreadable, fs::perms::none);
  std::optional<TProgramRun> run;
  {
    TFileSizeLimit limit(250000);
    run.emplace(fRoot, std::vector<std::string>{"-TaskListMode"}, "why", launcher);
  }
  ASSERT_TRUE(run->Started());
  EXPECT_TRUE(WaitUntil([&] {
    for (const Case& c : cases)
      if (!AllItemsDone(c.Guid, 1)) return false;
    return true;
  }, kEncodeLimit)) << run->Output();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Source + " -> " + c.Output);
    EXPECT_EQ(State(c.Guid, 1), c.State);
    EXPECT_EQ(TaskValue(fRoot, c.Guid, "file1/Error"), c.Reason);
  }
  ExpectVideo(Output(oddOutput + "/" + oddOutput + ".mp4"), 176, 144, 3);
  // The clip itself is rendered, not black for a source the project could not name.
  EXPECT_LT(FrameDifference(GreyFrame(Output(oddOutput + "/" + oddOutput + ".mp4"), 1.5, 176, 144),
                            GreyFrame(video, 1.5, 176, 144)), 8);
  for (const fs::path& earlier : {fRoot / "locked" / "x.mp4", fRoot / "out" / "full.mp4"})
    EXPECT_TRUE(ReadAllBytes(earlier) == kept) << earlier;
  // No partial file is left anywhere, the killed run's included.
  for (const auto& entry : fs::recursive_directory_iterator(fRoot / "out"))
    EXPECT_EQ(entry.path().extension(), entry.is_directory() ? "" : ".mp4") << entry.path();
  Quit(*run);
}

// Convert of one file onto an existing output the user agreed to replace,
// as the converter writes the task: the name stays the confirmed one (an
// earlier finished task with that output included), a failing encode
// leaves the old file byte for byte, and a finished one replaces it.
class TConfirmedReplace {
public:
  TConfirmedReplace(const fs::path& root, std::string output, std::string params)
      : fOutput(std::move(output)), fParams(std::move(params)) {
    fPreset = LoadPresetPackage(u"Main", PlatformProgramFolders().Resources + u"/PresetList");
    fTask.TaskListFolder = Utf8ToUtf16(TaskListFolderUnder(root).string());
    fTask.VersionFolder = Utf8ToUtf16(VersionFolderUnder(root).string());
    fTask.ResourcesFolder = PlatformProgramFolders().Resources;
    fTask.Preset = fPreset.Get();
    fTask.GlobalAspect = u"Auto";
    converter::EncoderOptionsRunner = converter::TEncoderOptionsRunner::Bind<&TConfirmedReplace::Dialog>(this);
  }
  ~TConfirmedReplace() { converter::EncoderOptionsRunner = {}; }
  TConfirmedReplace(const TConfirmedReplace&) = delete;
  TConfirmedReplace& operator=(const TConfirmedReplace&) = delete;

  // Convert of the source under the GUID; true when the task was written.
  bool Convert(const std::string& guid, const std::string& source) {
    if (!fPreset) return false;
    fTask.Guid = Utf8ToUtf16(guid);
    TRef<TZYLVideoPreset> own = fPreset->Clone();
    TRef<TStringList> files = MakeRef<TStringList>();
    files->AppendWithObject(Utf8ToUtf16(source), own.Get());
    fTask.ListedCount = 1;
    return fTask.Run(files.Get()) == converter::tcr_Created;
  }

private:
  // The dialog after Yes to "replace it?": the confirmed file in field 2.
  bool Dialog(const TEncoderOptionsRequest& request, UString& params) {
    if (!request.SingleOutput) return false;
    std::string text = fParams;
    const size_t second = text.find('|', text.find('|') + 1);
    text.replace(0, text.find('|', second + 1), "/p/src.zyl|0|" + fOutput);
    params = Utf8ToUtf16(text);
    return true;
  }

  std::string fOutput;
  std::string fParams;
  TRef<TZYLVideoPreset> fPreset;
  converter::TTaskCreation fTask;
};

TEST_F(TaskListProcessTest, AConfirmedReplaceKeepsTheOldFileUntilAnEncodeFinishes) {
  const std::string source = Source("sd_bars.mp4");
  const std::string output = Output("sd_bars.converted.mp4");
  const std::string earlier = "the earlier conversion";
  std::ofstream(output) << earlier;
  // The earlier conversion's task, finished and still listed.
  const std::string finished = "{F0000000-0000-0000-0000-000000000001}";
  ASSERT_TRUE(WriteTask(fRoot, {.Guid = finished, .Sources = {source}, .Outputs = {output}, .Times = {3000}}));
  {
    TRef<TIniFile> document = IniLoadFileObject(Utf8ToUtf16(TaskDocument(fRoot, finished).string()));
    ASSERT_TRUE(document);
    IniWriteSectionString(document.Get(), u"file1", u"State", u"1");
    ASSERT_TRUE(IniSaveToFile(document.Get(), Utf8ToUtf16(TaskDocument(fRoot, finished).string())));
  }
  const auto expectNoOtherName = [&] {
    for (const auto& entry : fs::directory_iterator(fRoot / "out"))
      EXPECT_EQ(entry.path().filename(), "sd_bars.converted.mp4") << "nothing but the confirmed name";
  };

  // Lossless frames outgrow the limit on file sizes: the encode fails.
  const std::string failing = "{F0000000-0000-0000-0000-000000000002}";
  {
    TConfirmedReplace convert(fRoot, output, EncoderParams("-preset ultrafast", "1000", "128", "32"));
    ASSERT_TRUE(convert.Convert(failing, source));
  }
  EXPECT_EQ(TaskValue(fRoot, failing, "output1"), output);
  EXPECT_EQ(ReadAllBytes(output), earlier) << "Yes and Convert delete nothing";
  std::optional<TProgramRun> run;
  {
    TFileSizeLimit limit(250000);
    run.emplace(fRoot, std::vector<std::string>{"-TaskListMode"}, "replace");
  }
  ASSERT_TRUE(run->Started());
  ASSERT_TRUE(WaitUntil([&] { return AllItemsDone(failing, 1); }, kEncodeLimit)) << run->Output();
  EXPECT_EQ(State(failing, 1), "2");
  EXPECT_EQ(TaskValue(fRoot, failing, "file1/Error"), ::strerrordesc_np(EFBIG));
  EXPECT_EQ(ReadAllBytes(output), earlier) << "a failed encode leaves the old file as it was";
  expectNoOtherName();

  // 300 kbit/s for 3 s fits: the finished encode replaces the file.
  const std::string succeeding = "{F0000000-0000-0000-0000-000000000003}";
  {
    TConfirmedReplace convert(fRoot, output, EncoderParams("-preset ultrafast", "300"));
    ASSERT_TRUE(convert.Convert(succeeding, source));
  }
  EXPECT_EQ(TaskValue(fRoot, succeeding, "output1"), output);
  ASSERT_TRUE(WaitUntil([&] { return AllItemsDone(succeeding, 1); }, kEncodeLimit)) << run->Output();
  EXPECT_EQ(State(succeeding, 1), "1") << TaskValue(fRoot, succeeding, "file1/Error");
  ExpectVideo(output, 176, 144, 3);
  expectNoOtherName();
  ExpectSourcesUntouched();
  Quit(*run);
}

// Changes by others while an item encodes: a converter's rewrite voids the
// running encode and the task runs again with the new document; a deleted
// document is not written again and the next task still runs.
TEST_F(TaskListProcessTest, DocumentsChangedDuringTheEncodeAreRespected) {
  const std::string rewritten = "{D0000000-0000-0000-0000-000000000001}";
  const std::string deleted = "{D0000000-0000-0000-0000-000000000002}";
  const std::string last = "{D0000000-0000-0000-0000-000000000003}";
  const std::string longClip = Source("long.mp4", 320, 180, 20);
  ASSERT_TRUE(WriteTask(fRoot, {.Guid = rewritten, .Sources = {longClip}, .Outputs = {Output("old.mp4")},
                                .Times = {20000}}));
  ASSERT_TRUE(WaitForALaterFileDate(TaskDocument(fRoot, rewritten)));
  ASSERT_TRUE(WriteTask(fRoot, {.Guid = deleted, .Sources = {longClip}, .Outputs = {Output("deleted.mp4")},
                                .Times = {20000}}));
  ASSERT_TRUE(WaitForALaterFileDate(TaskDocument(fRoot, deleted)));
  ASSERT_TRUE(WriteTask(fRoot, {.Guid = last, .Sources = {Source("last.mp4")}, .Outputs = {Output("last.mp4")},
                                .Times = {3000}}));

  TProgramRun run(fRoot, {"-TaskListMode"}, "changes");
  // The encode writes beside its output until it has finished.
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(Output(".old.mp4.part")); }, 60s, 5ms)) << run.Output();
  const std::string newParams = EncoderParams("-preset ultrafast", "800");
  ASSERT_TRUE(WriteTask(fRoot, {.Guid = rewritten, .Sources = {Source("short.mp4")}, .Outputs = {Output("new.mp4")},
                                .Times = {3000}, .Params = newParams}));
  EXPECT_TRUE(WaitUntil([&] { return State(rewritten, 1) == "1"; }, kEncodeLimit)) << run.Output();
  EXPECT_EQ(TaskValue(fRoot, rewritten, "Params"), newParams);
  ExpectVideo(Output("new.mp4"), 176, 144, 3);

  // Deleted while it encodes, or just after when it ends between two looks.
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(Output(".deleted.mp4.part")) || fs::exists(Output("deleted.mp4")); },
                        kEncodeLimit, 5ms))
      << run.Output();
  fs::remove(TaskDocument(fRoot, deleted));
  EXPECT_TRUE(WaitUntil([&] { return State(last, 1) == "1"; }, kEncodeLimit)) << run.Output();
  EXPECT_FALSE(fs::exists(TaskDocument(fRoot, deleted)));
  ExpectSourcesUntouched();
  Quit(run);
}

}  // namespace
}  // namespace tamrel
