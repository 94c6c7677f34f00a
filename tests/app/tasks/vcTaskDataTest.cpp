/*
 * Tests for TTaskData, which reads a task document kept in a GUID-named folder of a task list,
 * lists its items, files, outputs and states, and writes the document back on each state change.
 * The fixture writes raw document text or a TTaskDocument through WriteTaskDocument, opens a fresh
 * TTaskData with Open, and inspects the result on disk with Saved. The tests cover how items are
 * scanned and grouped by preset mode, how task state follows file states, and when a save is
 * skipped or refused. They also check how values are escaped, how item projects are built, and how
 * the per-item encoder parameter string is derived.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iterator>
#include <ostream>
#include <string>

#include "app/data/vcProgramData.h"
#include "app/tasks/vcTaskData.h"
#include "core/base/kpTypes.h"
#include "core/text/kxUTF8.h"
#include "encoder/params/EncoderParams.h"
#include "formats/objtext/kxIni.h"
#include "project/walkers/kxZylUtils.h"
#include "tests/core/FileSizeLimit.h"
#include "tests/core/TestFolder.h"
#include "tests/kits/media/MediaFixtures.h"

namespace tamrel::tasklist {
namespace {

// The GUID handed to TTaskData. kGuidFolder spells the same text, because the document lives at
// TaksList/<guid>/TaskData.
constexpr char16_t kGuid[] = u"{0A1B2C3D-0000-1111-2222-333344445555}";
const std::string kGuidFolder = "{0A1B2C3D-0000-1111-2222-333344445555}";

// Builds or fetches a test-pattern video through MediaFixture, encoded with libx264 in yuv420p,
// and returns its path as UTF-16. The lambda is called at once so that its argument list is the
// fixture's recipe.
UString Clip(const char* name, int width, int height, double seconds) {
  return Utf8ToUtf16(MediaFixture(name, [&] {
    std::vector<std::string> args = TestPattern(width, height, seconds);
    for (const char* option : {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"})
      args.push_back(option);
    return args;
  }()));
}
// Two clips with different sizes and lengths, so a test can tell which file landed where; their 2
// s and 3 s match the 2000 and 3000 ms stored in Times.
UString Clip2() { return Clip("task-2s.mp4", 160, 120, 2); }
UString Clip3() { return Clip("task-3s.mp4", 176, 144, 3); }

// A pipe-separated encoder parameter string: field 0 is the project, field 2 the output, and
// fields 9 and 10 are the width and height (1920, 1080), echoed in the closing bracketed label.
const UString kParams =
    u"/p/src.zyl|0|/out/movie.mp4|||||||1920|1080|aac|libx264|200|auto|auto|256||0|67|-crf||[1920x1080, High]";

class TaskDataTest : public TestFolder {
 protected:
  UString TaskList() const { return Path("TaksList"); }
  std::string DocumentFile() const { return "TaksList/" + kGuidFolder + "/TaskData"; }
  // Creates the GUID folder, then writes the text byte for byte, bypassing WriteTaskDocument so
  // tests can feed malformed or partial documents.
  void WriteDocument(const std::string& text) {
    std::filesystem::create_directories(Native("TaksList/" + kGuidFolder));
    MakeFile(DocumentFile(), text);
  }
  // Each call builds a new TTaskData that reads the document anew; tests reopen to see what a save
  // kept.
  TRef<TTaskData> Open() { return MakeRef<TTaskData>(kGuid, TaskList(), PlatformProgramFolders().Resources); }
  // Loads the document as it stands on disk into a separate INI object, independent of any open
  // TTaskData.
  TRef<TIniFile> Saved() {
    TRef<TIniFile> document = MakeRef<TIniFile>();
    document->LoadFromFile(Path(DocumentFile()));
    return document;
  }
  // Moves the document's date back, so that a rewrite shows by its date.
  void AgeDocument() {
    const auto path = Native(DocumentFile());
    // Ten seconds is larger than the timestamp resolution of common file systems, so a rewrite
    // within the same second still shows a different time.
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) - std::chrono::seconds(10));
  }
  // Three files, the first and third the same clip, each with a Note holding its own path so
  // sections can be matched after a save. tpm_OneOutput gets one output and the other mode one
  // output per file.
  TTaskDocument ThreeFiles(uint8_t mode) {
    TTaskDocument task;
    task.Guid = kGuid;
    task.PresetName = u"Main";
    task.PresetMode = mode;
    task.GlobalAspect = u"Auto";
    task.Params = kParams;
    for (const UString& path : {Clip2(), Clip3(), Clip2()}) {
      TRef<TIniList> values = MakeRef<TIniSection>();
      IniWriteString(values.Get(), u"Note", path);
      task.Items.push_back({path, values});
    }
    task.Outputs = mode == tpm_OneOutput ? std::vector<UString>{u"/out/all.mp4"}
                                         : std::vector<UString>{u"/out/a.mp4", u"/out/b.mp4", u"/out/c.mp4"};
    task.Times = {2000, 3000, 2000};
    return task;
  }
};

// Without a document the task shows defaults, both Save and RefreshFileInfo report failure, and
// not even the task list folder is created.
TEST_F(TaskDataTest, MissingDocumentGivesAnEmptyTaskThatNeverWrites) {
  TRef<TTaskData> task = Open();
  EXPECT_EQ(task->ItemCount(), 0);
  EXPECT_EQ(task->PresetMode(), tpm_OneOutput);
  EXPECT_EQ(task->PresetName(), u"Default");
  EXPECT_FALSE(task->Save());
  EXPECT_FALSE(task->RefreshFileInfo());
  EXPECT_EQ(task->ItemDuration(0), -1);
  EXPECT_FALSE(std::filesystem::exists(Native("TaksList")));
}

// Items 1, 2 and 4 exist; the scan stops at the missing item3, so only two items load. The state
// change saves at once, without a Save call, and the saved document drops item4 and [file4] while
// keeping file2's unrelated x value.
TEST_F(TaskDataTest, ScanStopsAtTheFirstGapAndTheSaveDropsTheRest) {
  WriteDocument(
      "PresetMode=1\r\nitem1=/a.mp4\r\nitem2=/b.mp4\r\nitem4=/d.mp4\r\n"
      "[file1]\r\nx=1\r\n[file2]\r\nx=2\r\n[file4]\r\nx=4\r\n");
  TRef<TTaskData> task = Open();
  ASSERT_EQ(task->ItemCount(), 2);
  EXPECT_EQ(task->ItemPath(1), u"/b.mp4");
  EXPECT_EQ(task->ItemDuration(0), 0);  // unreadable source
  // Indexes past the end and below zero both give -1, unlike the 0 of an unreadable file.
  EXPECT_EQ(task->ItemDuration(2), -1);
  EXPECT_EQ(task->ItemDuration(-1), -1);
  task->SetItemState(0, ts_Finished);
  TRef<TIniFile> saved = Saved();
  EXPECT_EQ(IniFindItem(saved.Get(), u"item4"), nullptr);
  EXPECT_EQ(IniFindSection(saved.Get(), u"file4"), nullptr);
  EXPECT_EQ(IniReadSectionString(saved.Get(), u"file2", u"x", UString()), u"2");
  // ts_Finished is stored as the text "1" in the file's section.
  EXPECT_EQ(IniReadSectionString(saved.Get(), u"file1", u"State", UString()), u"1");
}

// In one-output mode the three files form a single item, yet ItemDuration is indexed by file:
// index 1 reads the second file's stored 3000 ms.
TEST_F(TaskDataTest, ModeZeroTaskOfThreeFilesIsOneItem) {
  ASSERT_TRUE(WriteTaskDocument(TaskList(), ThreeFiles(tpm_OneOutput)));
  TRef<TTaskData> task = Open();
  EXPECT_EQ(task->ItemCount(), 1);
  EXPECT_EQ(task->PathCount(), 3);
  EXPECT_EQ(task->ItemDuration(0), 2000);
  EXPECT_EQ(task->ItemDuration(1), 3000);
  task->SetItemState(0, ts_Skipped);
  EXPECT_EQ(task->GetTaskState(), ts_Skipped);
  TRef<TIniFile> saved = Saved();
  // All three numbered keys and sections survive the save, including the repeated clip, which
  // keeps its own [file3].
  for (int32_t n = 1; n <= 3; ++n) {
    EXPECT_NE(IniFindItemNumbered(saved.Get(), u"item", n), nullptr) << n;
    EXPECT_NE(IniFindSectionNumbered(saved.Get(), u"file", n), nullptr) << n;
  }
  EXPECT_EQ(IniReadSectionString(saved.Get(), u"file3", u"Note", UString()), Clip2());
  EXPECT_EQ(Open()->GetItemState(0), ts_Skipped);
}

TEST_F(TaskDataTest, TaskStateFromItemStates) {
  struct Case {
    std::vector<int> states;
    uint8_t task;
  } cases[] = {{{1, 0, 1}, 0}, {{1, 1, 1}, 1}, {{0, 2, 0}, 2}, {{2, 1}, 2},
               {{5, 1, 1}, 5}, {{1, 7, 1}, 1}, {{1, 7, 0}, 0}};
  for (const Case& c : cases) {
    // Every item needs a numbered key and a matching [fileN] section carrying its State; each case
    // overwrites the same document before reopening.
    std::string keys = "PresetMode=1\r\n", sections;
    for (size_t n = 1; n <= c.states.size(); ++n) {
      keys += "item" + std::to_string(n) + "=/f\r\n";
      sections += "[file" + std::to_string(n) + "]\r\nState=" + std::to_string(c.states[n - 1]) + "\r\n";
    }
    WriteDocument(keys + sections);
    EXPECT_EQ(Open()->GetTaskState(), c.task) << ::testing::PrintToString(c.states);
  }
}

// Non-numeric FPS and TimeElapsed read as 0, and a state that is not a number reads as ts_Waiting;
// 257 is 256 + 1, so its stored state is 1.
TEST_F(TaskDataTest, StateBytesAndMalformedNumbers) {
  WriteDocument(
      "PresetMode=one\r\nFPS=fast\r\nTimeElapsed=long\r\nitem1=/a\r\nitem2=/b\r\n"
      "[file1]\r\nState=257\r\n[file2]\r\nState=done\r\n");
  TRef<TTaskData> task = Open();
  EXPECT_EQ(task->PresetMode(), tpm_OutputPerFile);  // unreadable mode
  EXPECT_EQ(task->Fps, 0);
  EXPECT_EQ(task->ElapsedMs, 0);
  EXPECT_EQ(task->GetItemState(0), 1);  // the low byte
  EXPECT_EQ(task->GetItemState(1), ts_Waiting);
}

// Setting a file to the state it already has writes nothing, so the aged timestamp stays; a real
// change rewrites the file and moves the timestamp.
TEST_F(TaskDataTest, TheSameStateLeavesTheFileAlone) {
  ASSERT_TRUE(WriteTaskDocument(TaskList(), ThreeFiles(tpm_OutputPerFile)));
  AgeDocument();
  const auto before = std::filesystem::last_write_time(Native(DocumentFile()));
  TRef<TTaskData> task = Open();
  task->SetItemState(1, ts_Waiting);
  EXPECT_EQ(std::filesystem::last_write_time(Native(DocumentFile())), before);
  task->SetItemState(1, ts_Finished);
  EXPECT_NE(std::filesystem::last_write_time(Native(DocumentFile())), before);
}

// WriteTaskDocument stores GUID and timeN keys. The first save by TTaskData omits both and writes
// FPS and TimeElapsed as 0, while Params, GlobalAspect, PresetName and the outputs stay as they
// were.
TEST_F(TaskDataTest, FirstStateChangeRewritesTheDocument) {
  ASSERT_TRUE(WriteTaskDocument(TaskList(), ThreeFiles(tpm_OutputPerFile)));
  TRef<TIniFile> written = Saved();
  EXPECT_NE(IniFindItem(written.Get(), u"GUID"), nullptr);
  EXPECT_NE(IniFindItem(written.Get(), u"time1"), nullptr);

  TRef<TTaskData> task = Open();
  task->SetItemState(0, ts_Finished);
  TRef<TIniFile> saved = Saved();
  EXPECT_EQ(IniFindItem(saved.Get(), u"GUID"), nullptr);
  EXPECT_EQ(IniFindItem(saved.Get(), u"time1"), nullptr);
  EXPECT_EQ(IniReadString(saved.Get(), u"FPS", UString()), u"0");
  EXPECT_EQ(IniReadString(saved.Get(), u"TimeElapsed", UString()), u"0");
  EXPECT_EQ(IniReadString(saved.Get(), u"Params", UString()), kParams);
  EXPECT_EQ(IniReadString(saved.Get(), u"GlobalAspect", UString()), u"Auto");
  EXPECT_EQ(IniReadString(saved.Get(), u"PresetName", UString()), u"Main");
  EXPECT_EQ(IniReadString(saved.Get(), u"output3", UString()), u"/out/c.mp4");

  // Root keys come before every section in the text.
  const std::string text = ReadFile(DocumentFile());
  EXPECT_LT(text.find("item3="), text.find("[file1]"));
  // The rewritten document starts with the UTF-8 byte order mark.
  EXPECT_EQ(text.compare(0, 3, "\xEF\xBB\xBF"), 0);

  // Figures of an encode are written with the next state change.
  task->Fps = 29.970000;
  task->ElapsedMs = 83250;
  task->SetItemState(1, ts_Skipped);
  saved = Saved();
  EXPECT_EQ(IniReadString(saved.Get(), u"FPS", UString()), u"29.97");
  EXPECT_EQ(IniReadString(saved.Get(), u"TimeElapsed", UString()), u"83250");
  task->Fps = 30.0;
  task->SetItemState(1, ts_Waiting);
  EXPECT_EQ(IniReadString(Saved().Get(), u"FPS", UString()), u"30");
  EXPECT_DOUBLE_EQ(Open()->Fps, 30);
}

// Control characters at the start or end of outputs and of an error text survive writing and
// reading; the error is read back after the state change has saved the document.
TEST_F(TaskDataTest, ValuesWithControlCharactersAtEitherEndReadBackTheSame) {
  TTaskDocument document = ThreeFiles(tpm_OutputPerFile);
  const UString controlled[] = {u"\x01\x02/out/a.mp4", u"\t/out/b.mp4\x1F", u"\x1B[31m/out/c.mp4"};
  document.Outputs.assign(std::begin(controlled), std::end(controlled));
  ASSERT_TRUE(WriteTaskDocument(TaskList(), document));
  TRef<TTaskData> task = Open();
  const UString reason = u"\x07\x08 the encoder failed\x1F";
  task->SetItemError(0, reason);
  task->SetItemState(0, ts_Skipped);

  TRef<TTaskData> again = Open();
  ASSERT_EQ(again->Outputs().size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(again->Outputs()[i], controlled[i]) << i;
  EXPECT_EQ(again->GetItemError(0), reason);
}

// With no outputN keys stored, the single output comes from field 2 of Params, here
// "/out/movie.mp4".
TEST_F(TaskDataTest, OutputFromTheParamsWhenNoneIsStored) {
  WriteDocument("PresetMode=0\r\nParams=" + Utf16ToUtf8(kParams) + "\r\nitem1=/a.mp4\r\n");
  TRef<TTaskData> task = Open();
  ASSERT_EQ(task->Outputs().size(), 1u);
  EXPECT_EQ(task->Outputs()[0], u"/out/movie.mp4");
}

TEST_F(TaskDataTest, AnyNameSurvivesTheDocumentAndTheItemsParameterString) {
  // The name mixes ?, %, quotes, a pipe, a newline and a backslash, all of which must survive both
  // the document and the pipe-separated parameter string.
  const UString odd = u"/v/Why? 100% \"a|b\" 'c'\nline\\x.mov";
  TTaskDocument task = ThreeFiles(tpm_OutputPerFile);
  task.Items.resize(1);
  task.Items[0].Path = odd;
  task.Outputs = {odd + u".mp4"};
  ASSERT_TRUE(WriteTaskDocument(TaskList(), task));
  TRef<TTaskData> data = Open();
  ASSERT_EQ(data->PathCount(), 1);
  EXPECT_EQ(Utf16ToUtf8(data->ItemPath(0)), Utf16ToUtf8(odd));
  ASSERT_EQ(data->Outputs().size(), 1u);
  EXPECT_EQ(Utf16ToUtf8(data->Outputs()[0]), Utf16ToUtf8(odd + u".mp4"));
  // Written as they are unless the document could not hold them or would misread them.
  const struct {
    UString Path, Value;
  } values[] = {
      {u"/v/100% sure.mov", u"/v/100% sure.mov"},
      {u"/v/a\nb%.mov", u"/v/a%0Ab%25.mov"},
      {u"/v/%0A literally.mov", u"/v/%250A literally.mov"},
  };
  // "100% sure" is kept as is. A newline forces escaping, and then % also becomes %25. A literal
  // "%0A" becomes "%250A", so it is not misread as an escaped newline.
  for (const auto& v : values) {
    EXPECT_EQ(Utf16ToUtf8(TaskPathValue(v.Path)), Utf16ToUtf8(v.Value));
    EXPECT_EQ(Utf16ToUtf8(TaskPathOfValue(v.Value)), Utf16ToUtf8(v.Path));
  }
  // The item's string carries the project and the output escaped.
  TEncoderParams params;
  // The pipe inside the name would split the string at the wrong field unless GetItemParams
  // escapes it; TakeEncodeItems must recover the project and the output whole.
  ParseEncoderParams(data->GetItemParams(odd + u".zyl", 0), params);
  const TEncodeItems items = TakeEncodeItems(params);
  EXPECT_EQ(items.Projects, std::vector<UString>{odd + u".zyl"});
  EXPECT_EQ(items.Outputs, std::vector<UString>{odd + u".mp4"});
}

TEST_F(TaskDataTest, ASaveKeepsTextsThatAreNotWholeUtf8AsTheyReadAndTheParamsOutputUnstored) {
  // A UTF-8 document (its mark first) whose decoding stops at a byte no
  // character starts with, leaving a tab or a blank at the text's end, which
  // a line written anew would lose.
  WriteDocument("\xEF\xBB\xBFPresetMode=1\r\nPresetName=Main \xFF\r\nParams=" + Utf16ToUtf8(kParams) +
                "\r\nitem1=/a.mp4\t\xFF\r\noutput1=/out/a.mp4 \xFE\r\nitem2=/b.mp4\r\n");
  // Each value stops before the first invalid byte, so the trailing tab and blank are part of what
  // was read; after a save and reopen the values must be exactly the same.
  TRef<TTaskData> task = Open();
  const std::vector<UString> read{task->PresetName(), task->ItemPath(0), task->Outputs()[0], task->ItemPath(1)};
  EXPECT_EQ(read, (std::vector<UString>{u"Main ", u"/a.mp4\t", u"/out/a.mp4 ", u"/b.mp4"}));
  task->SetItemState(1, ts_Finished);
  TRef<TTaskData> again = Open();
  EXPECT_EQ(again->GetItemState(1), ts_Finished);
  EXPECT_EQ((std::vector<UString>{again->PresetName(), again->ItemPath(0), again->Outputs()[0], again->ItemPath(1)}),
            read);

  // An output taken from Params is not stored as output1 when saving; reopening derives it from
  // Params again.
  WriteDocument("PresetMode=0\r\nParams=" + Utf16ToUtf8(kParams) + "\r\nitem1=/a.mp4\r\n");
  Open()->SetItemState(0, ts_Finished);
  EXPECT_EQ(IniFindItem(Saved().Get(), u"output1"), nullptr);
  EXPECT_EQ(Open()->Outputs(), std::vector<UString>{u"/out/movie.mp4"});
}

// A missing PresetMode means one output, so the two files make a single item; an unreadable mode
// instead reads as one output per file.
TEST_F(TaskDataTest, MissingPresetModeReadsAsOneOutput) {
  WriteDocument("item1=/a.mp4\r\nitem2=/b.mp4\r\n");
  TRef<TTaskData> task = Open();
  EXPECT_EQ(task->PresetMode(), tpm_OneOutput);
  EXPECT_EQ(task->ItemCount(), 1);
}

// A document removed after loading is not recreated by a state change or by Save, and the new
// state stays in memory only.
TEST_F(TaskDataTest, DeletedDocumentIsNeverBroughtBack) {
  ASSERT_TRUE(WriteTaskDocument(TaskList(), ThreeFiles(tpm_OutputPerFile)));
  TRef<TTaskData> task = Open();
  std::filesystem::remove(Native(DocumentFile()));
  task->SetItemState(0, ts_Finished);
  EXPECT_FALSE(task->Save());
  EXPECT_FALSE(std::filesystem::exists(Native(DocumentFile())));
  EXPECT_EQ(task->GetItemState(0), ts_Finished);  // kept in memory
}

TEST_F(TaskDataTest, DocumentRewrittenAfterTheLoadIsNotOverwritten) {
  ASSERT_TRUE(WriteTaskDocument(TaskList(), ThreeFiles(tpm_OutputPerFile)));
  // Aging before the load lets the later rewrite get a different timestamp, which is how the open
  // task can tell that the document changed under it.
  AgeDocument();
  TRef<TTaskData> task = Open();
  // The converter's edit of the running task.
  TTaskDocument edited = ThreeFiles(tpm_OutputPerFile);
  edited.Params = u"/p/new.zyl|0|/out/new.mp4";
  edited.Items.pop_back();
  ASSERT_TRUE(WriteTaskDocument(TaskList(), edited));
  const std::string text = ReadFile(DocumentFile());

  // Neither the automatic save of the state change nor an explicit Save may replace the edited
  // document, which stays byte for byte the same.
  task->SetItemState(0, ts_Finished);
  EXPECT_FALSE(task->Save());
  EXPECT_EQ(ReadFile(DocumentFile()), text);
}

TEST_F(TaskDataTest, FailedSaveLeavesTheOldDocumentWhole) {
  TTaskDocument big = ThreeFiles(tpm_OutputPerFile);
  // The 3000-character padding makes the document larger than the 1024 bytes the limit allows
  // inside the block, so the save triggered by SetItemState cannot finish writing.
  IniWriteString(big.Items[0].Values.Get(), u"Padding", UString(3000, u'p'));
  ASSERT_TRUE(WriteTaskDocument(TaskList(), big));
  const std::string text = ReadFile(DocumentFile());
  TRef<TTaskData> task = Open();
  {
    TFileSizeLimit limit(1024);
    task->SetItemState(0, ts_Finished);
  }
  EXPECT_EQ(ReadFile(DocumentFile()), text);
}

// In one-output mode the project holds all three files as slides, starting with Clip2; per file,
// item 1 is Clip3 alone. Each mode writes to its own path.
TEST_F(TaskDataTest, ItemProjectsInBothModes) {
  for (uint8_t mode : {tpm_OutputPerFile, tpm_OneOutput}) {
    ASSERT_TRUE(WriteTaskDocument(TaskList(), ThreeFiles(mode)));
    TRef<TTaskData> task = Open();
    const UString project = Path("render/" + std::to_string(mode) + "/item.zyl");
    ASSERT_TRUE(task->WriteItemProject(project, 1)) << int(mode);
    TRef<TIniFile> document = MakeRef<TIniFile>();
    ASSERT_TRUE(document->LoadFromFile(project));
    EXPECT_EQ(IniReadSectionInteger(document.Get(), u"Times", u"opt_slidescount", 0), mode == tpm_OneOutput ? 3 : 1);
    const UString firstFile =
        IniReadString(FindFirstVideoObject(IniFindSection(document.Get(), u"Slide1")), u"FileName", UString());
    EXPECT_EQ(firstFile, mode == tpm_OneOutput ? Clip2() : Clip3());
  }
}

// A joined task as a waiting task holds it on disk: the converter's global
// choice, and each file's values with the "Resolution" the converter gave
// it (an edited task's files keep theirs while the chooser starts at
// "Auto"; the property's own line writes "W:H").
struct TStoredJoin {
  const char* Name;
  const char* GlobalAspect;
  const char* FirstResolution;
  const char* SecondResolution;
  int32_t Width, Height;  // the size the converter's preview showed
};

// Lets gtest print a case by its name instead of the struct's raw bytes.
void PrintTo(const TStoredJoin& join, std::ostream* out) { *out << join.Name; }

class StoredJoinTest : public TaskDataTest, public ::testing::WithParamInterface<TStoredJoin> {
 protected:
  // A null resolution writes a file without the property (older tasks).
  static std::string FileValues(const char* resolution) {
    // Writes the file's values as nested propitem blocks; only the Resolution block varies between
    // cases.
    return (resolution ? std::string("object Resolution: propitem\r\n  Value=") + resolution + "\r\nend\r\n"
                       : std::string()) +
           "object Trimming: propitem\r\n  object StartTime: propitem\r\n    Value=0\r\n  end\r\nend\r\n"
           "object FitMode: propitem\r\n  Value=fit\r\nend\r\n"
           "object Volume: propitem\r\n  Value=100\r\nend\r\n"
           "object Mute: propitem\r\n  Value=0\r\nend\r\n"
           "object BackColor: propitem\r\n  Value=0,0,0,255\r\nend\r\n";
  }
};

// A joined task of two clips in one-output mode, written as raw text so that each file's
// Resolution line and the global choice can be set directly.
TEST_P(StoredJoinTest, TheJoinIsBuiltAtTheSizeTheConverterShowed) {
  const TStoredJoin& join = GetParam();
  WriteDocument("\xEF\xBB\xBFGUID=" + kGuidFolder + "\r\nPresetName=Main\r\nPresetMode=0\r\nGlobalAspect=" +
                join.GlobalAspect + "\r\nitem1=" + Utf16ToUtf8(Clip2()) + "\r\nitem2=" + Utf16ToUtf8(Clip3()) +
                "\r\nParams=" + Utf16ToUtf8(kParams) + "\r\noutput1=/out/all.mp4\r\ntime1=5000\r\n[file1]\r\n" +
                FileValues(join.FirstResolution) + "[file2]\r\n" + FileValues(join.SecondResolution));
  TRef<TTaskData> task = Open();
  ASSERT_EQ(task->ItemCount(), 1);
  const UString project = Path("render/join.zyl");
  ASSERT_TRUE(task->WriteItemProject(project, 0));
  TRef<TIniFile> document = MakeRef<TIniFile>();
  ASSERT_TRUE(document->LoadFromFile(project));
  EXPECT_EQ(IniReadSectionInteger(document.Get(), u"Times", u"opt_slidescount", 0), 2);
  EXPECT_EQ(IniReadSectionInteger(document.Get(), u"Main", u"opt_scr_width", 0), join.Width);
  EXPECT_EQ(IniReadSectionInteger(document.Get(), u"Main", u"opt_scr_height", 0), join.Height);
  // The encoder is given the same size.
  const UString size = u"|" + IntegerToText(join.Width) + u"|" + IntegerToText(join.Height) + u"|";
  EXPECT_NE(task->GetItemParams(project, 0).find(size), UString::npos) << Utf16ToUtf8(size);
}

// Sizes are accepted as "WxH" or "W:H". Files sharing a valid size win over an Auto global choice;
// otherwise a valid global choice decides. With neither, the size is 1920x1080, as when "12x",
// "x720" or "-640x480" appear, and "0x0" counts as no size.
INSTANTIATE_TEST_SUITE_P(
    Sizes, StoredJoinTest,
    ::testing::Values(TStoredJoin{"Chosen1280x720", "1280x720", "1280x720", "1280x720", 1280, 720},
                      TStoredJoin{"Chosen1024x768", "1024x768", "1024x768", "1024x768", 1024, 768},
                      TStoredJoin{"Custom800x600", "800x600", "800x600", "800x600", 800, 600},
                      TStoredJoin{"Auto", "Auto", "Auto", "Auto", 1920, 1080},
                      TStoredJoin{"EditedTaskKeepsItsFilesSize", "Auto", "1280x720", "1280x720", 1280, 720},
                      TStoredJoin{"FilesSizedAlikeByTheirLine", "Auto", "640:480", "640:480", 640, 480},
                      TStoredJoin{"FilesSizedApart", "Auto", "640:480", "Auto", 1920, 1080},
                      // Without a size the files share, the global choice decides.
                      TStoredJoin{"FilesWithoutASizeTakeTheGlobalChoice", "1280x720", nullptr, nullptr, 1280, 720},
                      TStoredJoin{"OneFileWithoutASizeTakesTheGlobalChoice", "1024x768", "640:480", nullptr, 1024, 768},
                      TStoredJoin{"FilesSizedApartTakeTheGlobalChoice", "1024x768", "640:480", "1280x720", 1024, 768},
                      TStoredJoin{"GarbageFileSizesTakeTheGlobalChoice", "800x600", "wide", "0x0", 800, 600},
                      TStoredJoin{"GarbageEverywhereIsFullHD", "12x", "x720", "-640x480", 1920, 1080}),
    [](const ::testing::TestParamInfo<TStoredJoin>& info) { return std::string(info.param.Name); });

// An unknown preset makes WriteItemProject fail without leaving a partial project file behind.
TEST_F(TaskDataTest, MissingPresetPackageFailsTheItem) {
  TTaskDocument document = ThreeFiles(tpm_OutputPerFile);
  document.PresetName = u"NoSuchPreset";
  ASSERT_TRUE(WriteTaskDocument(TaskList(), document));
  EXPECT_FALSE(Open()->WriteItemProject(Path("render/x.zyl"), 0));
  EXPECT_FALSE(std::filesystem::exists(Native("render/x.zyl")));
}

// The item's string is kParams with field 0 replaced by the project, field 2 by the item's own
// output, and the size fields and bracketed label by the project's opt_scr_width and
// opt_scr_height.
TEST_F(TaskDataTest, ItemParamsCarryTheItemsProjectOutputAndSize) {
  ASSERT_TRUE(WriteTaskDocument(TaskList(), ThreeFiles(tpm_OutputPerFile)));
  MakeFile("item.zyl", "[Main]\r\nopt_scr_width=640\r\nopt_scr_height=360\r\n");
  EXPECT_EQ(
      Open()->GetItemParams(Path("item.zyl"), 1),
      Path("item.zyl") + u"|0|/out/b.mp4|||||||640|360|aac|libx264|200|auto|auto|256||0|67|-crf||[640x360, High]");
  // A project without a size: Full HD.
  MakeFile("bare.zyl", "[Main]\r\n");
  // With no size in [Main], the size fields and label fall back to 1920 and 1080.
  EXPECT_EQ(
      Open()->GetItemParams(Path("bare.zyl"), 2),
      Path("bare.zyl") + u"|0|/out/c.mp4|||||||1920|1080|aac|libx264|200|auto|auto|256||0|67|-crf||[1920x1080, High]");
}

}  // namespace
}  // namespace tamrel::tasklist
