// Convert over real clips and the bundle's "Main" preset package; the
// encoder options dialog is answered by the test (its own tests drive the
// real one), and message boxes by a recording asker.
#include "app/converter/vcTaskCreation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "app/data/vcProgramData.h"
#include "app/presets/kxVideoPreset.h"
#include "app/tasks/vcTaskData.h"
#include "core/files/kpFileUtils.h"
#include "core/files/linuxFolders.h"
#include "core/text/kxStrings.h"
#include "core/text/kxStringUtils.h"
#include "core/text/kxUTF8.h"
#include "formats/objtext/kxIni.h"
#include "tests/kits/media/MediaFixtures.h"

namespace tamrel::converter::task_creation_test {
namespace {

namespace fs = std::filesystem;

std::string Utf8(const UString& text) { return Utf16ToUtf8(text); }

// 1 s and 2 s of 160 x 120 H.264.
std::string ClipFixture(int seconds) {
  std::vector<std::string> args = TestPattern(160, 120, seconds);
  for (const char* option : {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"}) args.push_back(option);
  return MediaFixture("taskcreation-" + std::to_string(seconds) + "s.mp4", args);
}

class TaskCreationTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tamrel-tasks-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    fRoot = pattern;
    for (const char* folder : {"tasks", "version", "a", "b", "out"}) fs::create_directories(fRoot / folder);
    Preset = LoadPresetPackage(u"Main", PlatformProgramFolders().Resources + u"/PresetList");
    ASSERT_TRUE(Preset);
    Files = MakeRef<TStringList>();
    Task.TaskListFolder = Path("tasks");
    Task.VersionFolder = Path("version");
    Task.ResourcesFolder = PlatformProgramFolders().Resources;
    Task.Guid = u"{00000000-0000-0000-0000-000000000001}";
    Task.Preset = Preset.Get();
    Task.GlobalAspect = u"Auto";
    Task.Asker = TTaskAskProc::Bind<&TaskCreationTest::Answer>(this);
    EncoderOptionsRunner = TEncoderOptionsRunner::Bind<&TaskCreationTest::Dialog>(this);
  }
  void TearDown() override {
    EncoderOptionsRunner = {};
    Files->ReleaseItems();
    fs::remove_all(fRoot);
  }

  UString Path(const std::string& relative) const { return FromFileSystemName((fRoot / relative).string()); }
  // A copy of a clip under the name; listed with a clone of the preset.
  void List(const std::string& relative, int seconds = 1) {
    fs::copy_file(ClipFixture(seconds), fRoot / relative, fs::copy_options::overwrite_existing);
    ListPath(Path(relative));
  }
  void ListPath(const UString& path) {
    TRef<TZYLVideoPreset> own = Preset->Clone();
    Owned.push_back(own);
    Files->AppendWithObject(path, own.Get());
    Task.ListedCount = Files->ItemCount();
  }
  TTaskCreationResult Run() { return Task.Run(Files.Get()); }
  TRef<TIniFile> Document() {
    return IniLoadFileObject(tasklist::TaskDocumentPath(Task.TaskListFolder, Task.Guid));
  }
  std::string Key(const std::u16string& key) {
    TRef<TIniFile> document = Document();
    return document ? Utf8(IniReadString(document.Get(), key, u"<none>")) : "<no document>";
  }

  // Another task of the list: one item and output per pair, the item in the
  // state given.
  void ListOtherTask(const std::vector<std::pair<std::string, tasklist::TTaskState>>& outputs,
                     uint8_t mode = tasklist::tpm_OutputPerFile) {
    tasklist::TTaskDocument other;
    other.Guid = u"{00000000-0000-0000-0000-00000000000" + IntegerToText(++fOtherTasks) + u"}";
    other.PresetMode = mode;
    for (const auto& [output, state] : outputs) {
      TRef<TIniList> values = MakeRef<TIniSection>();
      IniWriteString(values.Get(), u"State", IntegerToText(state));
      other.Items.push_back({Path("b/clip.mov"), values});
      other.Outputs.push_back(Path(output));
    }
    ASSERT_TRUE(tasklist::WriteTaskDocument(Task.TaskListFolder, other));
  }

  // The dialog: records the request and the output it would show (the
  // project's output key), answers Output in field 2, or the proposal as
  // it stands when Output is empty (OK pressed on it).
  bool Dialog(const TEncoderOptionsRequest& request, UString& params) {
    Requests.push_back(request);
    SeenProjectFile = PathIsFile(request.ProjectPath);
    Proposal = IniReadSectionString(request.Project, u"Main", u"opt_vidmp4fn", UString());
    ProjectSize = Utf8(IniReadSectionString(request.Project, u"Main", u"opt_scr_width", UString())) + "x" +
                  Utf8(IniReadSectionString(request.Project, u"Main", u"opt_scr_height", UString()));
    if (!Confirm) return false;
    const UString output = Output.empty() ? Proposal : Output;
    params = request.ProjectPath + u"|0|" + output + u"|||||||160|120|aac|libx264|200|auto|auto|256|48000|0|66|-crf||[x]";
    return true;
  }
  int32_t Answer(const UString& text, const UString&, const std::vector<UString>&, int32_t, int32_t, int32_t) {
    Asked.push_back(Utf8(text));
    return AnswerIndex;
  }

  fs::path fRoot;
  TRef<TZYLVideoPreset> Preset;
  std::vector<TRef<TZYLVideoPreset>> Owned;
  TRef<TStringList> Files;
  TTaskCreation Task;
  UString Output;
  UString Proposal;
  std::string ProjectSize;  // of the project the dialog was shown over
  int32_t fOtherTasks = 1;
  bool Confirm = true;
  int32_t AnswerIndex = 0;
  bool SeenProjectFile = false;
  std::vector<TEncoderOptionsRequest> Requests;
  std::vector<std::string> Asked;
};

TEST_F(TaskCreationTest, OutputNamesAreNumberedWithinTheTask) {
  struct TCase {
    std::vector<std::string> Sources;
    std::vector<std::string> Outputs;
  } cases[] = {
      // Same names from two folders.
      {{"a/clip.mov", "b/clip.mov"}, {"out/clip.converted.mp4", "out/clip.converted2.mp4"}},
      // Names that differ only in their extension.
      {{"a/clip.mov", "a/clip.mp4", "b/clip.avi"},
       {"out/clip.converted.mp4", "out/clip.converted2.mp4", "out/clip.converted3.mp4"}},
      {{"a/one.mov", "a/two.mkv"}, {"out/one.converted.mp4", "out/two.converted.mp4"}},
  };
  for (const TCase& c : cases) {
    Files->ReleaseItems();
    for (const std::string& source : c.Sources) List(source);
    Output = Path("out") + u"/";
    ASSERT_EQ(Run(), tcr_Created);
    SCOPED_TRACE(c.Sources.front());
    EXPECT_EQ(Key(u"PresetMode"), "1");
    EXPECT_EQ(Key(u"PresetName"), Utf8(Preset->GetName()));
    for (size_t n = 0; n < c.Sources.size(); ++n) {
      const std::u16string number = IntegerToText(static_cast<int32_t>(n + 1));
      EXPECT_EQ(Key(u"item" + number), Utf8(Path(c.Sources[n])));
      EXPECT_EQ(Key(u"output" + number), Utf8(Path(c.Outputs[n])));
      EXPECT_EQ(Key(u"time" + number), "1000");
    }
    EXPECT_FALSE(Requests.back().SingleOutput) << "several files: the dialog asks for a folder";
  }
}

TEST_F(TaskCreationTest, OutputsAreNumberedPastFilesOnDiskAndOtherTasks) {
  // A result of an earlier conversion, and a waiting task that will write
  // the next number.
  std::ofstream(fRoot / "out" / "clip.converted.mp4") << "first result";
  tasklist::TTaskDocument other;
  other.Guid = u"{00000000-0000-0000-0000-000000000002}";
  other.Items.push_back({Path("a/clip.mov"), nullptr});
  other.Outputs.push_back(Path("out/clip.converted2.mp4"));
  ASSERT_TRUE(tasklist::WriteTaskDocument(Task.TaskListFolder, other));
  List("a/clip.mov");
  List("b/other.mov");
  Output = Path("out") + u"/";
  ASSERT_EQ(Run(), tcr_Created);
  EXPECT_EQ(Key(u"output1"), Utf8(Path("out/clip.converted3.mp4")));
  std::ifstream first(fRoot / "out" / "clip.converted.mp4");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(first), {}), "first result");
}

// A second Convert of a source while its first task is listed: the dialog
// proposes a name no listed task writes, and confirming it keeps both
// results. An item that finished or was skipped writes nothing more: its
// output counts only as the file it left.
TEST_F(TaskCreationTest, TheProposalStepsPastTheOutputsOfListedTasksAndFilesOnDisk) {
  using tasklist::ts_Finished;
  using tasklist::ts_Skipped;
  using tasklist::ts_Waiting;
  struct TCase {
    const char* Name;
    std::vector<std::pair<std::string, tasklist::TTaskState>> Other;
    uint8_t OtherMode;
    bool FirstResultOnDisk;
    const char* Proposed;
  } cases[] = {
      {"waiting (or running, or paused)", {{"a/clip.converted.mp4", ts_Waiting}}, tasklist::tpm_OutputPerFile, false,
       "a/clip.converted2.mp4"},
      {"a waiting joined task", {{"a/clip.converted.mp4", ts_Waiting}}, tasklist::tpm_OneOutput, false,
       "a/clip.converted2.mp4"},
      {"the waiting second item of a task under way",
       {{"a/other.converted.mp4", ts_Finished}, {"a/clip.converted.mp4", ts_Waiting}},
       tasklist::tpm_OutputPerFile, false, "a/clip.converted2.mp4"},
      {"two listed, one already numbered",
       {{"a/clip.converted.mp4", ts_Waiting}, {"a/clip.converted2.mp4", ts_Waiting}}, tasklist::tpm_OutputPerFile,
       false, "a/clip.converted3.mp4"},
      {"finished, its file moved away", {{"a/clip.converted.mp4", ts_Finished}}, tasklist::tpm_OutputPerFile, false,
       "a/clip.converted.mp4"},
      {"finished, its file in place", {{"a/clip.converted.mp4", ts_Finished}}, tasklist::tpm_OutputPerFile, true,
       "a/clip.converted2.mp4"},
      {"skipped", {{"a/clip.converted.mp4", ts_Skipped}}, tasklist::tpm_OutputPerFile, false, "a/clip.converted.mp4"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Files->ReleaseItems();
    fs::remove_all(fRoot / "tasks");
    fs::remove(fRoot / "a" / "clip.converted.mp4");
    if (c.FirstResultOnDisk) std::ofstream(fRoot / "a" / "clip.converted.mp4") << "first result";
    ListOtherTask(c.Other, c.OtherMode);
    List("a/clip.mov");
    Output.clear();  // the proposal confirmed
    ASSERT_EQ(Run(), tcr_Created);
    EXPECT_EQ(Utf8(Proposal), Utf8(Path(c.Proposed)));
    EXPECT_EQ(Key(u"output1"), Utf8(Path(c.Proposed)));
  }

  // Joined files are proposed past the listed outputs too.
  Files->ReleaseItems();
  fs::remove_all(fRoot / "tasks");
  ListOtherTask({{"a/clip.converted.mp4", ts_Waiting}});
  List("a/clip.mov");
  List("b/clip.mov");
  Task.PresetMode = tasklist::tpm_OneOutput;
  ASSERT_EQ(Run(), tcr_Created);
  EXPECT_EQ(Key(u"output1"), Utf8(Path("a/clip.converted2.mp4")));
}

// Files converted into a folder step past the listed outputs and each
// other; a finished task's output that is no longer on disk is free again.
TEST_F(TaskCreationTest, FilesConvertedIntoAFolderStepPastListedOutputsOnly) {
  ListOtherTask({{"out/clip.converted.mp4", tasklist::ts_Waiting}, {"out/one.converted.mp4", tasklist::ts_Finished}});
  List("a/clip.mov");
  List("b/clip.mov");
  List("a/one.mov");
  Output = Path("out") + u"/";
  ASSERT_EQ(Run(), tcr_Created);
  EXPECT_EQ(Key(u"output1"), Utf8(Path("out/clip.converted2.mp4")));
  EXPECT_EQ(Key(u"output2"), Utf8(Path("out/clip.converted3.mp4")));
  EXPECT_EQ(Key(u"output3"), Utf8(Path("out/one.converted.mp4")));
}

TEST_F(TaskCreationTest, OneFileKeepsTheChosenOutputAndJoinedTasksSumTheirSlides) {
  List("a/clip.mov", 1);
  Output = Path("out/Holiday.mp4");
  ASSERT_EQ(Run(), tcr_Created);
  EXPECT_TRUE(Requests.back().SingleOutput);
  EXPECT_EQ(Key(u"output1"), Utf8(Output)) << "no \".converted\" for a chosen file";
  EXPECT_TRUE(Requests.back().ApplicationFolder.empty()) << "per-file tasks pass none";

  // Joined: "output1" is field 2 whole, "time1" the project's length.
  Files->ReleaseItems();
  fs::remove_all(fRoot / "tasks");
  List("a/clip.mov", 1);
  List("b/clip.mov", 2);
  Task.PresetMode = tasklist::tpm_OneOutput;
  Task.ApplicationFolder = Path("app");
  Output = Path("out/joined.mp4");
  ASSERT_EQ(Run(), tcr_Created);
  EXPECT_TRUE(Requests.back().SingleOutput);
  EXPECT_EQ(Utf8(Requests.back().ApplicationFolder), Utf8(Path("app")));
  EXPECT_EQ(Key(u"PresetMode"), "0");
  EXPECT_EQ(Key(u"output1"), Utf8(Output));
  EXPECT_EQ(Key(u"output2"), "<none>");
  EXPECT_EQ(Key(u"time1"), "3000");
  EXPECT_EQ(Key(u"item2"), Utf8(Path("b/clip.mov")));
  EXPECT_EQ(Key(u"GlobalAspect"), "Auto");
  EXPECT_EQ(Utf8(Task.Params()), Key(u"Params"));
  // The dialog saw the saved project; it is gone afterwards.
  EXPECT_TRUE(SeenProjectFile);
  EXPECT_FALSE(fs::exists(fRoot / "tasks" / Utf8(Task.Guid) / "src.zyl"));
  EXPECT_EQ(Requests.back().Sources.size(), 2u);
}

// Joined files at the size the user chose: the converter's project (built
// as its preview is, over the current preset) and the project the task list
// renders from the written task have that size.
TEST_F(TaskCreationTest, AJoinedTaskIsRenderedAtTheSizeItWasConvertedAt) {
  struct TCase {
    const char16_t* GlobalAspect;
    const char* Size;
  } cases[] = {{u"1280x720", "1280x720"},
               {u"1024x768", "1024x768"},
               {u"1000x500", "1000x500"},  // "Custom": the typed width and height
               {u"Auto", "1920x1080"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(Utf8(c.GlobalAspect));
    Files->ReleaseItems();
    fs::remove_all(fRoot / "tasks");
    List("a/clip.mov", 1);
    List("b/clip.mov", 2);
    // As the window applies its choice: to the current preset and to every
    // listed file's.
    Task.GlobalAspect = c.GlobalAspect;
    Preset->FindProp(u"Resolution")->SetValue(c.GlobalAspect);
    for (const TRef<TZYLVideoPreset>& own : Owned) own->FindProp(u"Resolution")->SetValue(c.GlobalAspect);
    Task.PresetMode = tasklist::tpm_OneOutput;
    Output = Path("out/joined.mp4");
    ASSERT_EQ(Run(), tcr_Created);
    EXPECT_EQ(ProjectSize, c.Size);

    TRef<tasklist::TTaskData> task =
        MakeRef<tasklist::TTaskData>(Task.Guid, Task.TaskListFolder, Task.ResourcesFolder, false);
    const UString rendered = Path("render.zyl");
    ASSERT_TRUE(task->WriteItemProject(rendered, 0));
    TRef<TIniFile> project = IniLoadFileObject(rendered);
    ASSERT_TRUE(project);
    EXPECT_EQ(Utf8(IniReadSectionString(project.Get(), u"Main", u"opt_scr_width", UString())) + "x" +
                  Utf8(IniReadSectionString(project.Get(), u"Main", u"opt_scr_height", UString())),
              c.Size);
  }
}

// The name the user chose (and, for an existing file, agreed to replace)
// is the one written: numbering it would leave the task writing a file
// nobody asked for while the old one stays or, worse, is gone.
TEST_F(TaskCreationTest, ANameTheUserChoseIsWrittenAsItStandsEvenWhenTaken) {
  struct TCase {
    const char* Name;
    bool OnDisk;
    bool OtherTaskWritesIt;
  } cases[] = {{"an earlier result on disk", true, false},
               {"the output of another task", false, true},
               {"both", true, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Files->ReleaseItems();
    fs::remove_all(fRoot / "tasks");
    fs::remove(fRoot / "out" / "clip.converted.mp4");
    Output = Path("out/clip.converted.mp4");
    if (c.OnDisk) std::ofstream(fRoot / "out" / "clip.converted.mp4") << "earlier result";
    if (c.OtherTaskWritesIt) {
      tasklist::TTaskDocument other;
      other.Guid = u"{00000000-0000-0000-0000-000000000002}";
      other.Items.push_back({Path("b/clip.mov"), nullptr});
      other.Outputs.push_back(Output);
      ASSERT_TRUE(tasklist::WriteTaskDocument(Task.TaskListFolder, other));
    }
    List("a/clip.mov");
    ASSERT_EQ(Run(), tcr_Created);
    EXPECT_TRUE(Requests.back().SingleOutput);
    EXPECT_EQ(Key(u"output1"), Utf8(Output)) << "no number after a name the user chose";
    EXPECT_NE(Key(u"Params").find(Utf8(Output)), std::string::npos);
    if (c.OnDisk) {
      std::ifstream earlier(fRoot / "out" / "clip.converted.mp4");
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(earlier), {}), "earlier result")
          << "only the finished encode replaces it";
    }
  }
}

TEST_F(TaskCreationTest, CancelRemovesANewFolderButKeepsAnEditedTask) {
  List("a/clip.mov");
  Confirm = false;
  EXPECT_EQ(Run(), tcr_Cancelled);
  EXPECT_FALSE(fs::exists(fRoot / "tasks" / Utf8(Task.Guid)));

  // A task the window was opened on keeps its folder and document.
  tasklist::TTaskDocument edited;
  edited.Guid = Task.Guid;
  edited.PresetName = u"Main";
  edited.Items.push_back({Path("a/clip.mov"), nullptr});
  edited.Outputs.push_back(Path("out/old.mp4"));
  ASSERT_TRUE(tasklist::WriteTaskDocument(Task.TaskListFolder, edited));
  const std::string before = Key(u"output1");
  Task.EditsTask = true;
  EXPECT_EQ(Run(), tcr_Cancelled);
  EXPECT_EQ(Key(u"output1"), before);

  // A folder that existed without the edit flag (a document naming no
  // preset) is kept too: this Convert did not make it.
  Task.EditsTask = false;
  EXPECT_EQ(Run(), tcr_Cancelled);
  EXPECT_TRUE(fs::exists(fRoot / "tasks" / Utf8(Task.Guid) / "TaskData"));
}

TEST_F(TaskCreationTest, UnreadableSourcesAreNamedAndLeftOutOnContinue) {
  std::ofstream(fRoot / "a" / "broken.mov") << "not a video";
  ListPath(Path("a/broken.mov"));
  List("b/clip.mov");
  Output = Path("out") + u"/";
  AnswerIndex = 1;  // Cancel
  EXPECT_EQ(Run(), tcr_Nothing);
  ASSERT_EQ(Asked.size(), 1u);
  EXPECT_NE(Asked[0].find(Utf8(Path("a/broken.mov"))), std::string::npos) << Asked[0];
  EXPECT_TRUE(Requests.empty());
  EXPECT_FALSE(fs::exists(fRoot / "tasks" / Utf8(Task.Guid)));

  AnswerIndex = 0;  // Continue
  ASSERT_EQ(Run(), tcr_Created);
  EXPECT_EQ(Key(u"item1"), Utf8(Path("b/clip.mov")));
  EXPECT_EQ(Key(u"item2"), "<none>");
  EXPECT_EQ(Key(u"output1"), Utf8(Path("out/clip.converted.mp4")));
}

TEST_F(TaskCreationTest, NoPresetOrAnUnwritableTaskListIsReportedAndWritesNothing) {
  List("a/clip.mov");
  Task.Preset = nullptr;
  EXPECT_EQ(Run(), tcr_Nothing);
  EXPECT_EQ(Asked.size(), 1u);
  EXPECT_TRUE(Requests.empty());

  Task.Preset = Preset.Get();
  Asked.clear();
  // The task-list folder is a file: nothing can be made inside it.
  fs::remove_all(fRoot / "tasks");
  std::ofstream(fRoot / "tasks") << "in the way";
  EXPECT_EQ(Run(), tcr_Failed);
  ASSERT_EQ(Asked.size(), 1u);
  EXPECT_NE(Asked[0].find(Utf8(Task.Guid)), std::string::npos) << Asked[0];
}

TEST(ConvertedOutputNameTest, KeepsTheSourcesExtensionBeforeMp4) {
  struct TCase {
    const char16_t* Source;
    const char16_t* Name;
  } cases[] = {
      {u"/v/clip.mov", u"clip.converted.mp4"},
      {u"/v/clip.mp4", u"clip.converted.mp4"},
      {u"/v/archive.tar.mkv", u"archive.tar.converted.mp4"},
      // Without an extension ".converted" itself is the one replaced.
      {u"/v/noext", u"noext.mp4"},
      // The parameter string escapes every character: the name stays as it is.
      {u"/v/a|b?c%.mov", u"a|b?c%.converted.mp4"},
  };
  for (const TCase& c : cases) EXPECT_EQ(Utf8(ConvertedOutputName(c.Source)), Utf8(c.Name)) << Utf8(c.Source);
}

}  // namespace
}  // namespace tamrel::converter::task_creation_test
