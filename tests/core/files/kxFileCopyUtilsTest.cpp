/*
 * Tests TFileCopier and the free helpers CopyFileWithCopier and CopyFolderTree inside a scratch
 * folder supplied by TestFolder. Each test builds its input with MakeFile and then runs a copy. It
 * checks the result code, the byte and file counts, the progress calls that TProgressRecorder
 * logged, dates and permission bits, and that Entries lists nothing left over. FileCopierTest
 * binds the recorder to OnProgress in SetUp, so every copy through `copier` is recorded.
 * FolderTreeCopyTest removes that binding and builds a four-file tree holding 11 bytes.
 */
#include "core/files/kxFileCopyUtils.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/files/kpFileUtilsEx.h"
#include "tests/core/TestFolder.h"

namespace tamrel {
namespace {

namespace fs = std::filesystem;

// Records every progress call and cancels at the call the test names.
struct TProgressRecorder {
  // Holds one (bytes done, total size) pair per progress call, in the order the calls came.
  std::vector<std::pair<int64_t, int64_t>> Calls;
  // This is a 1-based call number. The default of -1 never matches, because Calls already holds at
  // least one entry when the comparison runs.
  int CancelAtCall = -1;
  bool ThrowAlways = false;
  void Progress(TFileCopier*, const UString&, const UString&, int64_t done, int64_t size, bool& cancel) {
    Calls.emplace_back(done, size);
    // The comparison runs after the call is recorded, so a value of 1 cancels at the very first
    // report.
    if (static_cast<int>(Calls.size()) == CancelAtCall) cancel = true;
    // The throw comes after recording and after setting cancel, so a throwing callback still shows
    // up in Calls.
    if (ThrowAlways) throw std::runtime_error("from the callback");
  }
};

// Gives the same fixed Answer to every confirmation and counts how many were asked.
struct TConfirmRecorder {
  bool Answer = false;
  int Calls = 0;
  bool Confirm(TFileCopier*, const UString&, const UString&) {
    ++Calls;
    return Answer;
  }
};

// Keeps the permission, setuid, setgid and sticky bits and drops the file type. stat follows
// links. Its result is ignored, so a path that cannot be read gives 0 from the zeroed struct.
mode_t ModeOf(const fs::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

class FileCopierTest : public TestFolder {
protected:
  void SetUp() override {
    TestFolder::SetUp();
    copier = MakeRef<TFileCopier>();
    // progress is a fixture member, so the pointer bound here stays valid while copier is used.
    copier->OnProgress = TFileCopyProgress::Bind<&TProgressRecorder::Progress>(&progress);
  }
  // Nothing but the named entries is left in the folder: no staging file.
  std::vector<std::string> Entries(const std::string& folder = "") const {
    std::vector<std::string> names;
    // Names are sorted so they can be compared with the sorted lists the tests expect.
    for (const auto& entry : fs::directory_iterator(Native(folder))) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  TRef<TFileCopier> copier;
  TProgressRecorder progress;
};

TEST_F(FileCopierTest, CopiesDataDatesAndReportsEachBlock) {
  const std::string data(40000, 'd');
  MakeFile("source.bin", data);
  fs::last_write_time(Native("source.bin"), fs::file_time_type::clock::now() - std::chrono::hours(50));
  copier->SetBufferSize(100);  // clipped to the smallest block of 16384

  EXPECT_EQ(copier->CopyFile(Path("source.bin"), Path("copy.bin")), fcr_Ok);
  EXPECT_EQ(ReadFile("copy.bin"), data);
  EXPECT_EQ(copier->BytesCopied(), 40000);
  // 40000 bytes in blocks of 16384 give a report before any data (0), then reports at 16384 and
  // 32768, and a last partial block of 7232 reaching 40000.
  EXPECT_EQ(progress.Calls, (std::vector<std::pair<int64_t, int64_t>>{
                                {0, 40000}, {16384, 40000}, {32768, 40000}, {40000, 40000}}));
  TDateTime created{}, accessed{}, written{}, sourceWritten{};
  ASSERT_TRUE(GetFileDates(Path("copy.bin"), created, accessed, written));
  ASSERT_TRUE(GetFileDates(Path("source.bin"), created, accessed, sourceWritten));
  // The raw bytes of the two write times are compared, so they must be exactly equal, not merely
  // close.
  EXPECT_EQ(std::memcmp(&written, &sourceWritten, sizeof(TDateTime)), 0);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"copy.bin", "source.bin"}));
  EXPECT_FALSE(GetFileDates(Path("missing"), created, accessed, written));
}

TEST_F(FileCopierTest, EmptyFileGivesAnEmptyCopyAndOneReport) {
  MakeFile("empty", "");
  EXPECT_EQ(copier->CopyFile(Path("empty"), Path("empty.copy")), fcr_Ok);
  EXPECT_TRUE(fs::exists(Native("empty.copy")));
  EXPECT_EQ(fs::file_size(Native("empty.copy")), 0u);
  // Even with no data there is exactly one report, {0, 0}.
  EXPECT_EQ(progress.Calls, (std::vector<std::pair<int64_t, int64_t>>{{0, 0}}));
}

TEST_F(FileCopierTest, SourcesThatCannotBeOpened) {
  fs::create_directory(Native("folder"));
  fs::create_symlink(Native("nowhere"), Native("dangling"));
  EXPECT_EQ(copier->CopyFile(Path("folder"), Path("x")), fcr_SrcOpenError);
  EXPECT_EQ(copier->CopyFile(Path("missing"), Path("x")), fcr_SrcOpenError);
  EXPECT_EQ(copier->CopyFile(Path("dangling"), Path("x")), fcr_SrcOpenError);
  // None of the three failed copies leaves a destination behind.
  EXPECT_FALSE(fs::exists(Native("x")));
}

TEST_F(FileCopierTest, ExistingDestinationNeedsPermission) {
  MakeFile("new", "new contents");
  MakeFile("old", "old contents");
  fs::create_directory(Native("folder"));
  TConfirmRecorder confirm;

  // No overwrite, no confirmation: refused, the old file unchanged.
  EXPECT_EQ(copier->CopyFile(Path("new"), Path("old")), fcr_DstCreateError);
  EXPECT_EQ(ReadFile("old"), "old contents");

  copier->OnConfirm = TFileCopyConfirm::Bind<&TConfirmRecorder::Confirm>(&confirm);
  // With a confirm handler bound, a "no" answer gives fcr_Cancel instead of fcr_DstCreateError.
  EXPECT_EQ(copier->CopyFile(Path("new"), Path("old")), fcr_Cancel);
  EXPECT_EQ(ReadFile("old"), "old contents");
  confirm.Answer = true;
  EXPECT_EQ(copier->CopyFile(Path("new"), Path("old")), fcr_Ok);
  EXPECT_EQ(ReadFile("old"), "new contents");
  // Two calls, one for each copy made after binding. The first refusal asked nobody.
  EXPECT_EQ(confirm.Calls, 2);

  MakeFile("newer", "newer contents");
  // The two calls differ only in the last argument, and that argument decides whether the existing
  // "old" is replaced.
  EXPECT_EQ(CopyFileWithCopier(Path("newer"), Path("old"), true, true, false), fcr_DstCreateError);
  EXPECT_EQ(CopyFileWithCopier(Path("newer"), Path("old"), true, true, true), fcr_Ok);
  EXPECT_EQ(ReadFile("old"), "newer contents");

  // A folder is never replaced, whatever the options.
  copier->Overwrite = true;
  EXPECT_EQ(copier->CopyFile(Path("new"), Path("folder")), fcr_DstCreateError);
  EXPECT_TRUE(fs::is_directory(Native("folder")));
}

TEST_F(FileCopierTest, CancelLeavesNoPartialFileAndTheOldFileIntact) {
  const std::string data(100000, 'n');
  MakeFile("source", data);
  MakeFile("kept", "the user's file");
  copier->Overwrite = true;
  copier->SetBufferSize(TFileCopier::kMinBufferSize);

  struct TCase {
    const char* Destination;
    int CancelAtCall;
    int64_t BytesCopied;
  };
  // Cancelled at the first report, in the middle, and at the last one after
  // all data were written.
  for (const TCase& c : {TCase{"kept", 1, 0}, TCase{"kept", 3, 2 * 16384}, TCase{"fresh", 1, 0},
                         TCase{"fresh", 3, 2 * 16384}, TCase{"kept", 8, 100000}}) {
    // Each case gets a new copier so that BytesCopied reflects only that case.
    auto fresh = MakeRef<TFileCopier>();
    fresh->Overwrite = true;
    fresh->SetBufferSize(TFileCopier::kMinBufferSize);
    fresh->OnProgress = TFileCopyProgress::Bind<&TProgressRecorder::Progress>(&progress);
    // Resetting clears Calls, so call numbers start again at 1.
    progress = {};
    progress.CancelAtCall = c.CancelAtCall;
    EXPECT_EQ(fresh->CopyFile(Path("source"), Path(c.Destination)), fcr_Cancel) << c.Destination << c.CancelAtCall;
    // 100000 bytes in blocks of 16384 give 8 reports: 0, 16384, 32768, 49152, 65536, 81920, 98304
    // and 100000. Cancelling at call 3 leaves 32768 copied. Call 8 comes after all data, yet the
    // result is still fcr_Cancel.
    EXPECT_EQ(fresh->BytesCopied(), c.BytesCopied);
    // Neither a partial "fresh" nor a leftover staging file remains.
    EXPECT_EQ(Entries(), (std::vector<std::string>{"kept", "source"}));
    EXPECT_EQ(ReadFile("kept"), "the user's file");
  }
}

TEST_F(FileCopierTest, ThrowingProgressCallbackDoesNotStopTheCopy) {
  MakeFile("source", "payload");
  progress.ThrowAlways = true;
  // fcr_Ok even though every progress call threw.
  EXPECT_EQ(copier->CopyFile(Path("source"), Path("copy")), fcr_Ok);
  EXPECT_EQ(ReadFile("copy"), "payload");
}

TEST_F(FileCopierTest, ReplacedFileKeepsItsPermissions) {
  MakeFile("source.txt", "new");
  MakeFile("private.txt", "old");
  fs::permissions(Native("private.txt"), fs::perms::owner_read | fs::perms::owner_write);
  copier->Overwrite = true;
  EXPECT_EQ(copier->CopyFile(Path("source.txt"), Path("private.txt")), fcr_Ok);
  EXPECT_EQ(ReadFile("private.txt"), "new");
  // The destination keeps its own 0600 instead of taking the source's mode.
  EXPECT_EQ(ModeOf(Native("private.txt")), 0600u);
}

TEST_F(FileCopierTest, ProgramsWithoutExtensionBecomeExecutable) {
  MakeFile("tool.src", "#!/bin/sh\n");
  fs::permissions(Native("tool.src"), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(copier->CopyFile(Path("tool.src"), Path("tool")), fcr_Ok);
  EXPECT_EQ(copier->CopyFile(Path("tool.src"), Path("tool.txt")), fcr_Ok);
  // The source is 0600, yet a destination without an extension gets the owner execute bit.
  // "tool.txt" gets no execute bit at all.
  EXPECT_NE(ModeOf(Native("tool")) & 0100, 0u);
  EXPECT_EQ(ModeOf(Native("tool.txt")) & 0111, 0u);

  // With SetMode off, a name without an extension is left without execute bits.
  copier->SetMode = false;
  EXPECT_EQ(copier->CopyFile(Path("tool.src"), Path("plain")), fcr_Ok);
  EXPECT_EQ(ModeOf(Native("plain")) & 0111, 0u);
}

// Destinations of other kinds: a name as long as names get, a link to the
// file to replace, and write-protected files.
TEST_F(FileCopierTest, DestinationsOfOtherKinds) {
  MakeFile("source", "fresh data");
  copier->Overwrite = true;
  const std::string longName(250, 'n');
  MakeFile("linked.txt", "old");
  fs::create_symlink(Native("linked.txt"), Native("link"));
  MakeFile("protected.txt", "kept");
  fs::permissions(Native("protected.txt"), fs::perms::owner_read);
  MakeFile("tool", "old program");
  fs::permissions(Native("tool"), fs::perms::owner_read | fs::perms::owner_exec);
  // An existing file that cannot be opened for writing is not replaced;
  // root may write anywhere.
  const bool privileged = ::geteuid() == 0;

  struct TCase {
    std::string Destination;
    TFileCopyResult Result;
    std::string Contents;     // of the destination afterwards
    std::string WrittenFile;  // where the data went
  };
  const TCase cases[] = {
      {longName, fcr_Ok, "fresh data", longName},
      {"link", fcr_Ok, "fresh data", "linked.txt"},
      {"protected.txt", privileged ? fcr_Ok : fcr_DstCreateError, privileged ? "fresh data" : "kept",
       "protected.txt"},
      {"tool", fcr_Ok, "fresh data", "tool"},  // a program is made writable first
  };
  for (const TCase& c : cases) {
    // All cases share one copier with Overwrite set.
    EXPECT_EQ(copier->CopyFile(Path("source"), Path(c.Destination)), c.Result) << c.Destination;
    EXPECT_EQ(ReadFile(c.WrittenFile), c.Contents) << c.Destination;
  }
  EXPECT_TRUE(fs::is_symlink(Native("link")));
  // "tool" started as r-x and now carries the owner write bit.
  EXPECT_NE(ModeOf(Native("tool")) & 0200, 0u);
  // Byte order puts the 250 'n' name after "linked.txt" and before "protected.txt".
  EXPECT_EQ(Entries(), (std::vector<std::string>{"link", "linked.txt", longName, "protected.txt", "source", "tool"}));
}

// A hard-linked destination is written in place, so every link shows the
// copy; a FIFO is written, never replaced by a file, and keeps its mode.
TEST_F(FileCopierTest, LinkedAndSpecialDestinationsAreWrittenInPlace) {
  MakeFile("source", "fresh data");
  MakeFile("one", "old text, longer than the copy");
  fs::create_hard_link(Native("one"), Native("two"));
  copier->Overwrite = true;
  EXPECT_EQ(copier->CopyFile(Path("source"), Path("one")), fcr_Ok);
  // The link shows the new text with nothing of the longer old tail, so the shared inode was
  // rewritten and truncated.
  EXPECT_EQ(ReadFile("two"), "fresh data");

  ASSERT_EQ(::mkfifo(Native("pipe").c_str(), 0600), 0);
  EXPECT_EQ(copier->CopyFile(Path("source"), Path("pipe")), fcr_DstCreateError);  // nobody reads
  // O_NONBLOCK lets the reader open without waiting for a writer, so the next copy finds a reader.
  const int reader = ::open(Native("pipe").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(copier->CopyFile(Path("source"), Path("pipe")), fcr_Ok);
  char received[32] = {};
  // 10 is the length of "fresh data".
  EXPECT_EQ(::read(reader, received, sizeof received), 10);
  ::close(reader);
  EXPECT_EQ(std::string(received), "fresh data");
  EXPECT_TRUE(fs::is_fifo(Native("pipe")));
  // The FIFO keeps its type and its 0600 mode.
  EXPECT_EQ(ModeOf(Native("pipe")), 0600u);
}

// --- Trees --------------------------------------------------------------------------------

class FolderTreeCopyTest : public FileCopierTest {
protected:
  void SetUp() override {
    FileCopierTest::SetUp();
    // Progress is unbound so tree copies make no reports.
    copier->OnProgress = {};
    fs::create_directories(Native("src/sub/deeper"));
    fs::create_directories(Native("src/skipped"));
    MakeFile("src/a.txt", "aaa");
    MakeFile("src/sub/b.txt", "bbbbb");
    MakeFile("src/sub/deeper/c.txt", "c");
    // Four files holding 3 + 5 + 1 + 2 = 11 bytes.
    MakeFile("src/skipped/d.txt", "dd");
  }
  // Returns false only for an entry named "skipped". In FilterAndCountOnly this leaves 9 bytes in
  // 3 files.
  static bool SkipNamedSkipped(TFileCopier*, const UString&, TFileInfo* entry) {
    return entry->Params.Name != u"skipped";
  }
};

TEST_F(FolderTreeCopyTest, CopiesEverythingBelowWithCounts) {
  // Baseline for the live-object check after the copy.
  const int32_t live = LiveObjectCount();
  // The date is set 30 hours back, so a copied folder stamped with the current time would fail the
  // check.
  fs::last_write_time(Native("src/sub"), fs::file_time_type::clock::now() - std::chrono::hours(30));
  EXPECT_TRUE(copier->CopyTree(Path("src"), Path("out/nested")));
  EXPECT_EQ(copier->FilesCopied(), 4);
  EXPECT_EQ(copier->BytesCopied(), 11);
  EXPECT_EQ(ReadFile("out/nested/sub/deeper/c.txt"), "c");
  EXPECT_EQ(ReadFile("out/nested/skipped/d.txt"), "dd");
  // Dates travel with millisecond precision.
  EXPECT_LT(std::chrono::abs(fs::last_write_time(Native("src/sub")) - fs::last_write_time(Native("out/nested/sub"))),
            std::chrono::milliseconds(1));
  EXPECT_EQ(LiveObjectCount(), live + 1);  // the work list stays; every listed entry was released

  // A second run starts its counts afresh.
  copier->Overwrite = true;
  // Trailing slashes are accepted.
  EXPECT_TRUE(copier->CopyTree(Path("src/"), Path("out/nested/")));
  // Still 4, not 8, because the second run resets the count.
  EXPECT_EQ(copier->FilesCopied(), 4);
}

TEST_F(FolderTreeCopyTest, FilterAndCountOnly) {
  copier->OnFilter = TFileCopyFilter::Of<&SkipNamedSkipped>();
  copier->CountOnly = true;
  EXPECT_TRUE(copier->CopyTree(Path("src"), Path("out")));
  // CountOnly totals 11 - 2 = 9 bytes without the filtered folder and writes nothing.
  EXPECT_EQ(copier->BytesCopied(), 9);
  EXPECT_FALSE(fs::exists(Native("out")));

  copier->CountOnly = false;
  EXPECT_TRUE(copier->CopyTree(Path("src"), Path("out")));
  EXPECT_EQ(copier->FilesCopied(), 3);
  EXPECT_FALSE(fs::exists(Native("out/skipped")));
}

TEST_F(FolderTreeCopyTest, AFailingEntryDoesNotStopTheRest) {
  fs::create_symlink(Native("nowhere"), Native("src/sub/broken"));
  // The broken link fails and the helper returns false, yet the entries beside it and below it are
  // still copied.
  EXPECT_FALSE(CopyFolderTree(Path("src"), Path("out"), true, true, false));
  EXPECT_EQ(ReadFile("out/sub/b.txt"), "bbbbb");
  EXPECT_EQ(ReadFile("out/sub/deeper/c.txt"), "c");
  EXPECT_FALSE(fs::exists(Native("out/sub/broken")));

  // Existing files without overwrite count as failures too.
  fs::remove(Native("src/sub/broken"));
  // Here the last argument false refuses the files already in "out", and true lets the run
  // succeed.
  EXPECT_FALSE(CopyFolderTree(Path("src"), Path("out"), true, true, false));
  EXPECT_TRUE(CopyFolderTree(Path("src"), Path("out"), true, true, true));
}

TEST_F(FolderTreeCopyTest, DestinationThatCannotBeMade) {
  MakeFile("blocker", "file in the way");
  // A regular file stands where a folder would be needed, so nothing is created or copied.
  EXPECT_FALSE(copier->CopyTree(Path("src"), Path("blocker/out")));
  EXPECT_EQ(copier->FilesCopied(), 0);
}

}  // namespace
}  // namespace tamrel
