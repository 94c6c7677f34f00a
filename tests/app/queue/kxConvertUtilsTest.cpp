/*
 * Tests the converter queue helpers: the folder layout under the preferences folder, the lookup
 * texts, CreateConverterTask (which probes a source and writes a task folder), the SyncTaskFolder
 * and QueueFiles pair that skip queued sources and restart finished ones, and DeleteTasks. The
 * fixture wipes ConverterFolder(0) before and after each test, so only that test's tasks are seen.
 * It also chains frame source hooks in front of the installed readers, so files ending in .norate
 * open as a stub without a usable frame rate. TearDown puts the previous hooks back.
 */
#include "app/queue/kxConvertUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "core/files/kpFileUtils.h"
#include "core/files/linuxFolders.h"
#include "core/text/kxUTF8.h"
#include "media/video/kxVideoSource.h"
#include "tests/core/TestFolder.h"
#include "tests/kits/media/MediaFixtures.h"

namespace tamrel::taskqueue {
namespace {

// A video whose frame rate cannot be used: its parameters come from a stub
// source, the other files go on to the installed readers.
class TNoRateSource : public TFrameSource {
public:
  TNoRateSource() {
    Params.Size = {64, 48};
    // A zero rate makes CreateConverterTask record only mindec, as the test for that case checks.
    Params.FrameRate = 0;
  }
  bool SeekFrame(int64_t) override { return false; }
  bool CopyToYUVImage(TYUVImage*) override { return false; }
  bool CopyToBitmap(TBitmap*) override { return false; }
};

// The previous hooks as returned by InstallHook; the hooks below forward to them, and TearDown
// restores them.
TFrameSourceFactory gNextFactory;
TFrameSourceFileFilter gNextFilter;

// Only .norate names get the stub; any other name goes to the previous factory unchanged.
TRef<TFrameSource> NoRateFactory(TStream* stream, bool ownsStream, const UString& name, const TVideoExtParams& ext) {
  if (!name.ends_with(u".norate")) return gNextFactory(stream, ownsStream, name, ext);
  // The stub never reads the stream, so an owned stream is released here; otherwise its reference
  // would never be dropped.
  if (ownsStream) TRefObject::DropReference(stream);
  return MakeRef<TNoRateSource>();
}
// The filter must also accept .norate, or the file would be turned away before the factory is
// reached.
bool NoRateFilter(const UString& name) { return name.ends_with(u".norate") || gNextFilter(name); }

std::filesystem::path NativePath(const UString& path) { return std::filesystem::path(Utf16ToUtf8(path)); }

class ConvertQueueTest : public TestFolder {
protected:
  void SetUp() override {
    TestFolder::SetUp();
    // Removing the whole converter tree makes TaskFolders list only the tasks this test created.
    std::filesystem::remove_all(NativePath(ConverterFolder(0)));
    gNextFactory = InstallHook(FrameSourceFactory, TFrameSourceFactory::Of<&NoRateFactory>());
    gNextFilter = InstallHook(FrameSourceFileFilter, TFrameSourceFileFilter::Of<&NoRateFilter>());
  }
  void TearDown() override {
    FrameSourceFactory = gNextFactory;
    FrameSourceFileFilter = gNextFilter;
    std::filesystem::remove_all(NativePath(ConverterFolder(0)));
    TestFolder::TearDown();
  }
  // Copies the H264Fixture clip under the given name into the test folder and returns its path.
  UString Clip(const std::string& name) {
    std::filesystem::copy_file(H264Fixture(), Native(name));
    return Path(name);
  }
  // Opens the task without a post box, so no watcher runs, and reads its values once; the caller
  // frees it with FreeTask.
  static TRef<TTask> ReadTask(const UString& folder) {
    auto task = MakeRef<TTask>(nullptr, 0, folder);
    EXPECT_TRUE(task->ReadOnce(1000));
    return task;
  }
  static std::vector<UString> TaskFolders() {
    std::vector<UString> folders;
    for (const auto& entry : std::filesystem::directory_iterator(NativePath(ConverterFolder(2))))
      folders.push_back(FromFileSystemName(entry.path().string()));
    return folders;
  }
};

// ConverterFolder keeps backslashes as literal characters, index 3 builds the log path with
// forward slashes only, and an index past 3 gives an empty string.
TEST_F(ConvertQueueTest, FoldersKeepTheirLiteralBackslashes) {
  const UString config = ConverterFolder(0);
  EXPECT_EQ(config, PreferencesFolder(1, false) + u"\\Tamrel\\/");
  EXPECT_EQ(ConverterFolder(1), config + u"VideoConverter\\");
  EXPECT_EQ(ConverterFolder(2), config + u"VideoConverter\\Tasks\\");
  // The log's path reads the backslashes as separators.
  const UString log = ConverterFolder(3);
  EXPECT_TRUE(log.starts_with(PreferencesFolder(1, false) + u"/Tamrel/"));
  EXPECT_TRUE(log.ends_with(u"/VideoConverter/converted.log"));
  EXPECT_EQ(log.find(u'\\'), UString::npos);
  EXPECT_EQ(ConverterFolder(4), u"");
}

// Each lookup falls back to its first entry for any index outside its list, negative ones
// included; status 4 still lies inside the list.
TEST_F(ConvertQueueTest, TextsOutsideTheirListsGiveTheFirst) {
  EXPECT_EQ(TaskStatusText(6), TaskStatusText(0));
  EXPECT_EQ(TaskStatusText(-1), TaskStatusText(0));
  EXPECT_NE(TaskStatusText(4), TaskStatusText(0));
  EXPECT_EQ(InterlaceText(9), InterlaceText(0));
  EXPECT_EQ(QualityText(3), QualityText(0));
  const UString filter = AllVideoFilesFilterText();
  EXPECT_NE(filter.find(u" (*.avi, *.mov, *.mp4, *.mpg, e.t.c)|*.avi;*.mpg;*.mpeg;"), UString::npos);
  EXPECT_TRUE(filter.ends_with(u";*.m2ts"));
  EXPECT_TRUE(AviFilterText().ends_with(u"|*.avi"));
}

// With no output given, the output goes beside the source as name.converted.avi, and the task
// starts in state 2 with the probed size of 320 by 240.
TEST_F(ConvertQueueTest, AQueuedVideoRecordsItsSizeFramesAndLength) {
  const UString clip = Clip("clip.mp4");
  const UString folder = CreateConverterTask(ConverterFolder(2), clip, UString(), true);
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(ExtractNamePart(folder).size(), 38u);  // {GUID}
  TRef<TTask> task = ReadTask(folder);
  EXPECT_EQ(task->GetText("in"), clip);
  EXPECT_EQ(task->GetText("out"), Path("clip.converted.avi"));
  EXPECT_EQ(task->GetInt("state"), 2);
  EXPECT_EQ(task->GetInt("cx"), 320);
  EXPECT_EQ(task->GetInt("cy"), 240);
  TVideoParams params;
  GetVideoParams(params, clip);
  // frames truncates duration times rate over 1000, and len turns frames back into milliseconds,
  // rounded: at 25 fps and 2000.0 ms that is 50 frames and 2000 ms.
  const auto frames = static_cast<int64_t>(std::trunc(VideoDurationMsExact(params) * params.FrameRate * 0.001));
  EXPECT_EQ(task->GetInt("frames"), frames);
  EXPECT_EQ(task->GetInt("len"), std::llround(frames * 1000 / params.FrameRate));
  EXPECT_EQ(task->GetValue("mindec"), "");
  FreeTask(task);
}

// A source without a frame rate is still queued, but in state 0 with mindec 1 and no size, aspect,
// frame count or length.
TEST_F(ConvertQueueTest, AVideoWithoutAFrameRateGetsMindecOnly) {
  MakeFile("still.norate");
  const UString folder = CreateConverterTask(ConverterFolder(2), Path("still.norate"), u"", false);
  ASSERT_FALSE(folder.empty());
  TRef<TTask> task = ReadTask(folder);
  EXPECT_EQ(task->GetInt("mindec"), 1);
  EXPECT_EQ(task->GetInt("state"), 0);
  for (const char* key : {"cx", "cy", "aspect", "frames", "len"}) EXPECT_EQ(task->GetValue(key), "") << key;
  FreeTask(task);

  // Files that are no videos, or missing, are not queued.
  MakeFile("notes.txt", "text");
  EXPECT_TRUE(CreateConverterTask(ConverterFolder(2), Path("notes.txt"), u"", false).empty());
  EXPECT_TRUE(CreateConverterTask(ConverterFolder(2), Path("gone.mp4"), u"", false).empty());
}

// An output path whose folder does not exist is replaced by the same file name in the documents
// folder.
TEST_F(ConvertQueueTest, AnOutputFolderThatTakesNoFileSendsTheOutputToDocuments) {
  const UString clip = Clip("clip.mp4");
  const UString folder = CreateConverterTask(ConverterFolder(2), clip, Path("no/such/folder/out.avi"), false);
  ASSERT_FALSE(folder.empty());
  TRef<TTask> task = ReadTask(folder);
  EXPECT_EQ(task->GetText("out"), DocumentsFolder(false, true) + u"out.avi");
  FreeTask(task);

  // An existing output is probed beside it, never touched.
  MakeFile("kept.avi", "keep");
  // An output file that already exists stays the task's output name, and its content is left as
  // written.
  const UString second = CreateConverterTask(ConverterFolder(2), clip, Path("kept.avi"), false);
  TRef<TTask> kept = ReadTask(second);
  EXPECT_EQ(kept->GetText("out"), Path("kept.avi"));
  EXPECT_EQ(ReadFile("kept.avi"), "keep");
  int files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(Native(""))) ++files;
  EXPECT_EQ(files, 2);  // clip.mp4 and kept.avi: the probe left nothing
  FreeTask(kept);
}

// SyncTaskFolder returns how many sources it queued and empties the output name of each source it
// skips.
TEST_F(ConvertQueueTest, SyncQueuesEachSourceOnceAndRestartsTasksWhoseOutputWent) {
  const UString clip = Clip("clip.mp4");
  std::vector<UString> outNames{u"", u""};
  // The same file twice in one list is queued once.
  const UString sameClip = clip;
  EXPECT_EQ(SyncTaskFolder({clip, sameClip}, outNames, false, false), 1);
  EXPECT_EQ(outNames[1], u"");
  ASSERT_EQ(TaskFolders().size(), 1u);

  // Queued already: count 0 and the output name emptied.
  std::vector<UString> again{u"/elsewhere/out.avi"};
  EXPECT_EQ(SyncTaskFolder({clip}, again, false, false), 0);
  EXPECT_EQ(again[0], u"");
  EXPECT_EQ(QueueFiles({clip}, false, false), 0);

  // A completed task whose output has gone runs again.
  const UString folder = TaskFolders()[0];
  {
    // Marks the task finished with state 3, while its output clip.converted.avi was never written.
    auto task = MakeRef<TTask>(nullptr, 0, folder);
    ASSERT_TRUE(task->LockForWrite(1000));
    task->SetInt("state", 3);
    task->Close();
    FreeTask(task);
  }
  // With no sources and the first flag set, QueueFiles puts the task back to state 2 because its
  // output is missing, and counts it.
  EXPECT_EQ(QueueFiles({}, true, false), 1);
  TRef<TTask> task = ReadTask(folder);
  EXPECT_EQ(task->GetInt("state"), 2);
  FreeTask(task);
}

// DeleteTasks removes an idle folder even though it holds a task.lock file, and removes a task
// marked running with run set to 1.
TEST_F(ConvertQueueTest, DeleteTasksStopsARunningTaskAndRemovesItLater) {
  const UString clip = Clip("clip.mp4");
  const UString idle = CreateConverterTask(ConverterFolder(2), clip, u"", false);
  const UString running = CreateConverterTask(ConverterFolder(2), Clip("other.mp4"), u"", false);
  {
    auto task = MakeRef<TTask>(nullptr, 0, running);
    ASSERT_TRUE(task->LockForWrite(1000));
    task->SetValue("run", "1");
    task->Close();
    FreeTask(task);
  }
  std::ofstream(NativePath(JoinPath(idle, u"task.lock"))) << "x";

  TTaskList tasks;
  tasks.Add(ReadTask(idle));
  tasks.Add(ReadTask(running));
  // After two adds, Items has eight slots while Count holds the two in use, so the frees below go
  // by Count.
  EXPECT_EQ(tasks.Items.size(), 8u);
  DeleteTasks(tasks);
  EXPECT_FALSE(std::filesystem::exists(NativePath(idle)));
  EXPECT_FALSE(std::filesystem::exists(NativePath(running)));
  for (int32_t i = 0; i < tasks.Count; ++i) FreeTask(tasks.Items[i]);

  EXPECT_TRUE(DeleteTaskLock(Path("")));  // no lock at all
}

}  // namespace
}  // namespace tamrel::taskqueue
