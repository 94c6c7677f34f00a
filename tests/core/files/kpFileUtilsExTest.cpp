/*
 * Exercises the extended file helpers: reading a path's name, extension position, hidden flag,
 * size, folder flag and local times into TFileParams; writing dates back; listing folders into a
 * TList of TFileInfo objects with or without masks; and walking folders with a callback that can
 * filter and cancel. FileInfoTest builds a scratch folder through TestFolder and, in TearDown,
 * releases whatever its list holds, so each test starts with an empty list. The later tests check
 * default file modes under a fixed umask, the folder exception hierarchy and a few small
 * conversions.
 */
#include "core/files/kpFileUtilsEx.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/core/TestFolder.h"
#include "core/time/kpDateTime.h"
#include "core/time/kxDateTimeUtils.h"
#include "core/files/kxFileMasks.h"
#include "core/containers/kxLists.h"
#include "tests/core/DateTestHelpers.h"
#include "tests/core/TextHelpers.h"

namespace tamrel {
namespace {

namespace fs = std::filesystem;
using kpFileUtilsEx::FileAttributeBit;
using kpFileUtilsEx::fa_Directory;
using kpFileUtilsEx::fa_Hidden;

// Items are appended as TRefObject pointers, as the masked listing test shows, so the cast
// restores that type first and only then moves down to TFileInfo.
TFileInfo* InfoAt(TList* list, int32_t index) {
  return static_cast<TFileInfo*>(static_cast<TRefObject*>(list->ItemAt(index)));
}

// Sorting makes the comparison independent of the order in which the file system returns entries.
std::vector<std::string> SortedNames(TList* list) {
  std::vector<std::string> names;
  for (int32_t i = 0; i < list->Count(); ++i) names.push_back(Narrow(InfoAt(list, i)->Params.Name));
  std::sort(names.begin(), names.end());
  return names;
}



// A test folder and a list whose file objects are released at the end.
class FileInfoTest : public TestFolder {
protected:
  // The list's objects are released before the list itself is dropped, and only after that does
  // the base class remove the scratch folder.
  void TearDown() override {
    if (fList) fList->ReleaseAll();
    fList.Reset();
    TestFolder::TearDown();
  }
  // The list is created on first use, so a test that never lists anything leaves fList null and
  // TearDown skips it.
  TList* List() {
    if (!fList) fList = MakeRef<TList>();
    return fList.Get();
  }

private:
  TRef<TList> fList;
};

TEST_F(FileInfoTest, NamesExtensionsAndHiddenFiles) {
  struct TCase {
    const char* Name;
    int32_t Position;
    const char16_t* Extension;
    bool Hidden;
  };
  // Position is the one-based index of the extension's dot, or the name length plus one when there
  // is none. The dot in notes.txt is the 6th character, and the six-letter README gives 7. For
  // a.tar.gz only the last dot at 6 counts. A trailing dot gives position 9 and the extension ".".
  // A leading dot marks the file hidden and also starts its extension.
  const TCase cases[] = {
      {"notes.txt", 6, u".txt", false},
      {"README", 7, u"", false},
      {".profile", 1, u".profile", true},
      {"a.tar.gz", 6, u".gz", false},
      {"trailing.", 9, u".", false},
  };
  for (const TCase& c : cases) {
    // Every file holds five bytes, which the size check below relies on.
    MakeFile(c.Name, "12345");
    auto info = MakeRef<TFileInfo>();
    ASSERT_TRUE(GetFileInfo(Path(c.Name), info->Params)) << c.Name;
    EXPECT_EQ(Narrow(info->Params.Name), c.Name);
    EXPECT_EQ(info->Params.ExtensionPosition, c.Position) << c.Name;
    EXPECT_EQ(info->GetExtension(), c.Extension) << c.Name;
    EXPECT_EQ((info->Params.Attributes & FileAttributeBit(fa_Hidden)) != 0, c.Hidden) << c.Name;
    EXPECT_FALSE(info->Params.Folder);
    EXPECT_EQ(info->Params.Size, 5);
    // GetFileInfo receives only Params, so Tag keeps the zero a new TFileInfo starts with.
    EXPECT_EQ(info->Tag, 0);
  }
}

TEST_F(FileInfoTest, FoldersAndMissingPaths) {
  fs::create_directory(Native("sub.d"));
  TFileParams params;
  // All bits are preset so that the check proves the attributes are overwritten rather than added
  // to: a folder must end up with exactly the directory bit.
  params.Attributes = 0xFFFF;
  ASSERT_TRUE(GetFileInfo(Path("sub.d"), params));
  EXPECT_TRUE(params.Folder);
  EXPECT_EQ(params.Attributes, FileAttributeBit(fa_Directory));

  // On a missing path, GetFileInfo returns false and leaves every field it was handed unchanged.
  TFileParams untouched;
  untouched.Name = u"kept";
  untouched.Size = 77;
  EXPECT_FALSE(GetFileInfo(Path("missing"), untouched));
  EXPECT_EQ(untouched.Name, u"kept");
  EXPECT_EQ(untouched.Size, 77);

  kpFileUtilsEx::TFileAttributes attributes = 0;
  EXPECT_TRUE(ReadFileAttributes(Path("sub.d"), attributes));
  EXPECT_EQ(attributes, FileAttributeBit(fa_Directory));
  EXPECT_FALSE(ReadFileAttributes(Path("missing"), attributes));
}

TEST_F(FileInfoTest, TimesAreLocalWithMilliseconds) {
  TScopedTimeZone zone("XYZ-02");  // two hours east of Greenwich
  MakeFile("dated");
  // 2024-03-01 00:00:00 UTC and 123.456789 ms.
  const timespec times[2] = {{1709251200, 123456789}, {1709251200 + 86399, 999999999}};
  // Times are written with nanosecond precision. The readback keeps whole milliseconds by
  // truncating, so 123456789 ns reads as 123 ms and 999999999 ns as 999 ms, not as the next
  // second.
  ASSERT_EQ(utimensat(AT_FDCWD, Native("dated").c_str(), times, 0), 0);
  TFileParams params;
  ASSERT_TRUE(GetFileInfo(Path("dated"), params));
  // Midnight UTC read at +02:00 is 02:00. The write time, 86399 seconds later, is 23:59:59 UTC and
  // reads as 01:59:59 on the next local day.
  EXPECT_EQ(CompareDateTimes(params.LastAccessTime, MakeDateTime(2024, 3, 1, 2, 0, 0, 123)), 0);
  EXPECT_EQ(CompareDateTimes(params.LastWriteTime, MakeDateTime(2024, 3, 2, 1, 59, 59, 999)), 0);
}

TEST_F(FileInfoTest, BirthTimeIsWhenTheFileWasMadeNotItsDates) {
  MakeFile("born");
  time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  // Dates set back to 2024 move the modification time, never the birth.
  const timespec times[2] = {{1709251200, 0}, {1709251200, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, Native("born").c_str(), times, 0), 0);
  TDateTime born{};
  ASSERT_TRUE(GetFileBirthTime(Path("born"), born));
  // Only the year and day are compared with the clock, which tolerates the moments between making
  // the file and reading the time.
  EXPECT_EQ(born.Year, local.tm_year + 1900);
  EXPECT_EQ(born.Day, local.tm_mday);
  TDateTime untouched = MakeDateTime(2001, 2, 3, 4, 5, 6, 7);
  // A failed lookup leaves the caller's value untouched.
  EXPECT_FALSE(GetFileBirthTime(Path("missing"), untouched));
  EXPECT_EQ(untouched.Year, 2001);
}

TEST_F(FileInfoTest, SetFileDatesRoundTrips) {
  TScopedTimeZone zone("XYZ-02");  // two hours east of Greenwich
  MakeFile("copy");
  const TDateTime access = MakeDateTime(2023, 12, 31, 23, 30, 15, 250);
  const TDateTime write = MakeDateTime(2024, 2, 29, 1, 0, 0, 7);
  // Only the access and write dates are read back afterwards; the first date argument is never
  // checked.
  ASSERT_TRUE(SetFileDates(Path("copy"), MakeDateTime(2000, 1, 1, 0, 0, 0, 0), access, write));
  struct stat status {};
  ASSERT_EQ(stat(Native("copy").c_str(), &status), 0);
  EXPECT_EQ(status.st_mtim.tv_sec, 1709161200);  // 2024-02-29 01:00 at +02:00 is 02-28 23:00 UTC
  // The 7 ms part is stored as 7000000 ns.
  EXPECT_EQ(status.st_mtim.tv_nsec, 7000000);
  TFileParams params;
  ASSERT_TRUE(GetFileInfo(Path("copy"), params));
  EXPECT_EQ(CompareDateTimes(params.LastAccessTime, access), 0);
  EXPECT_EQ(CompareDateTimes(params.LastWriteTime, write), 0);
  // A missing path makes SetFileDates return false.
  EXPECT_FALSE(SetFileDates(Path("missing"), access, access, write));
}

// A folder with files, a sub-folder, links to both and a dangling link.
class FolderListingTest : public FileInfoTest {
protected:
  // The fixture makes eight entries: four regular files (one of them hidden), a folder, a link to
  // a file, a link to the folder and a link to a path that does not exist.
  void SetUp() override {
    FileInfoTest::SetUp();
    fs::create_directories(Native("list/sub"));
    MakeFile("list/a.JPG", "jpeg");
    MakeFile("list/b.gif");
    MakeFile("list/c.png");
    MakeFile("list/.hidden");
    fs::create_symlink(Native("list/a.JPG"), Native("list/link.jpg"));
    fs::create_directory_symlink(Native("list/sub"), Native("list/sublink"));
    fs::create_symlink(Native("list/nowhere"), Native("list/dangling"));
  }
  // An entry is looked up by its exact name. A missing one throws instead of returning something,
  // so the test fails with that name rather than reading an unrelated entry.
  const TFileParams& Entry(const std::string& name) {
    for (int32_t i = 0; i < List()->Count(); ++i)
      if (Narrow(InfoAt(List(), i)->Params.Name) == name) return InfoAt(List(), i)->Params;
    throw std::runtime_error("no entry " + name);
  }
};

TEST_F(FolderListingTest, ListFolderDescribesEveryEntry) {
  // The result counts the entries added, and the names below show that "." and ".." are not among
  // them.
  EXPECT_EQ(ListFolder(Path("list"), List()), 8);
  EXPECT_EQ(SortedNames(List()), (std::vector<std::string>{".hidden", "a.JPG", "b.gif", "c.png", "dangling",
                                                           "link.jpg", "sub", "sublink"}));
  EXPECT_TRUE(Entry("sub").Folder);
  EXPECT_TRUE(Entry("sublink").Folder);  // links are followed
  // The link reports the size of its target a.JPG, which holds four bytes.
  EXPECT_EQ(Entry("link.jpg").Size, 4);
  EXPECT_FALSE(Entry("link.jpg").Folder);
  EXPECT_NE(Entry(".hidden").Attributes & FileAttributeBit(fa_Hidden), 0);
  // A dangling link has its name and nothing else.
  EXPECT_EQ(Entry("dangling").Size, 0);
  // The extension position is still worked out from the name: "dangling" has eight characters and
  // no dot, which gives 9.
  EXPECT_EQ(Entry("dangling").ExtensionPosition, 9);
  // A year of zero shows that the times were never filled in.
  EXPECT_EQ(Entry("dangling").LastWriteTime.Year, 0);
}

TEST_F(FolderListingTest, EmptyAndMissingFolders) {
  fs::create_directory(Native("empty"));
  // A missing folder is treated like an empty one, adding nothing and returning zero rather than
  // failing.
  EXPECT_EQ(ListFolder(Path("empty"), List()), 0);
  EXPECT_EQ(ListFolder(Path("missing"), List()), 0);
  EXPECT_EQ(List()->Count(), 0);
  EXPECT_EQ(EnumerateFolder(nullptr, Path("missing"), u"*", nullptr), 0);
}

// The masked listing also filters entries that were already in the list. old.txt matches neither
// pattern and is released. kept.PNG stays because matching ignores case, as a.JPG also shows. The
// result is the list's final count of 4, not only the entries added.
TEST_F(FolderListingTest, MaskedListingFiltersEarlierEntriesToo) {
  int releasedOld = 0;
  // Cleanup calls are counted through a pointer so the test can check that the discarded entry was
  // cleaned up exactly once.
  struct TWatchedInfo : TFileInfo {
    int* Released;
    explicit TWatchedInfo(int* released) : Released(released) {}
    void Cleanup() override {
      ++*Released;
      TFileInfo::Cleanup();
    }
  };
  // The raw object is handed to the list, which the fixture's TearDown releases.
  auto* old = new TWatchedInfo(&releasedOld);
  old->Params.Name = u"old.txt";
  List()->Append(static_cast<TRefObject*>(old));
  auto* kept = new TFileInfo();
  kept->Params.Name = u"kept.PNG";
  List()->Append(static_cast<TRefObject*>(kept));

  EXPECT_EQ(ListFolderMasked(Path("list"), u"*.jpg;*.png", List()), 4);
  EXPECT_EQ(SortedNames(List()), (std::vector<std::string>{"a.JPG", "c.png", "kept.PNG", "link.jpg"}));
  EXPECT_EQ(releasedOld, 1);
  // A mask whose first part is empty raises EFileMaskParsing.
  EXPECT_THROW(ListFolderMasked(Path("list"), u";bad", List()), EFileMaskParsing);
}

// This object is passed as the sender, records each callback and steers the walk. CancelAt names
// the zero-based call that sets cancel. AcceptFolders decides whether folders count. Throw makes
// the callback fail. RemoveOnFirstCall is deleted during the first call.
struct TWalkLog : TRefObject {
  std::vector<std::string> Names;
  std::vector<int32_t> Indexes;
  int32_t CancelAt = -1;
  int32_t Calls = 0;
  bool AcceptFolders = true;
  bool Throw = false;
  fs::path RemoveOnFirstCall;
};

// cancel is set on the call whose number equals CancelAt, compared before Calls is incremented, so
// CancelAt 0 stops after the first entry and the default -1 never matches. The return value says
// whether the entry counts as accepted.
bool LogEntry(TRefObject* sender, int32_t index, TFileParams& params, bool& cancel) {
  auto* log = static_cast<TWalkLog*>(sender);
  if (log->Throw) throw std::runtime_error("stop");
  // The removal happens only while Calls is still zero, before the first entry is even logged.
  if (!log->RemoveOnFirstCall.empty() && log->Calls == 0) fs::remove_all(log->RemoveOnFirstCall);
  log->Names.push_back(Narrow(params.Name));
  log->Indexes.push_back(index);
  cancel = log->Calls++ == log->CancelAt;
  return log->AcceptFolders || !params.Folder;
}

TEST_F(FolderListingTest, EnumerateCountsMatchesAndAcceptedEntries) {
  EXPECT_EQ(EnumerateFolder(nullptr, Path("list"), u"*", nullptr), 8);
  // "*.*" matches all eight entries, so it also matches names that have no dot.
  EXPECT_EQ(EnumerateFolder(nullptr, Path("list"), u"*.*", nullptr), 8);
  // Matching ignores case, so *.jpg selects a.JPG and link.jpg; the part after | then drops
  // link.jpg, leaving one.
  EXPECT_EQ(EnumerateFolder(nullptr, Path("list"), u"*.jpg|link*", nullptr), 1);

  auto log = MakeRef<TWalkLog>();
  log->AcceptFolders = false;
  // With an empty mask every one of the eight entries reaches the callback. The two folders, sub
  // and sublink, are refused, so six are accepted.
  EXPECT_EQ(EnumerateFolder(log.Get(), Path("list"), u"", &LogEntry), 6);
  EXPECT_EQ(log->Names.size(), 8u);
  // The index handed over is the count of entries accepted so far.
  EXPECT_EQ(log->Indexes.front(), 0);
  // The last index is at most six because the refused folders can come anywhere in the order.
  EXPECT_LE(log->Indexes.back(), 6);

  auto once = MakeRef<TWalkLog>();
  once->CancelAt = 0;
  // Cancelling on the first call still counts that entry, and no further call follows.
  EXPECT_EQ(EnumerateFolder(once.Get(), Path("list"), u"*", &LogEntry), 1);
  EXPECT_EQ(once->Calls, 1);
}

TEST_F(FolderListingTest, CallbackExceptionsReachTheCaller) {
  auto log = MakeRef<TWalkLog>();
  log->Throw = true;
  EXPECT_THROW(EnumerateFolder(log.Get(), Path("list"), u"*", &LogEntry), std::runtime_error);
  // A mask of only blanks is rejected before any entry reaches the callback, even though Throw is
  // still set, so the mask is parsed before the walk starts.
  EXPECT_THROW(EnumerateFolder(log.Get(), Path("list"), u"   ", &LogEntry), EFileMaskParsing);
}

TEST_F(FolderListingTest, AFolderThatVanishesDuringTheWalkGivesWhatWasRead) {
  // The extra files give the walk more to read after the first callback removes the whole folder.
  for (int i = 0; i < 200; ++i) MakeFile("list/more" + std::to_string(i));
  auto log = MakeRef<TWalkLog>();
  log->RemoveOnFirstCall = Native("list");
  const int32_t accepted = EnumerateFolder(log.Get(), Path("list"), u"*", &LogEntry);
  EXPECT_GE(accepted, 1);
  // The walk ends without an error and returns what it accepted. Folders are accepted by default,
  // so every call counted and the result equals Calls.
  EXPECT_EQ(accepted, log->Calls);
  EXPECT_FALSE(fs::exists(Native("list")));
  EXPECT_EQ(ListFolder(Path("list"), List()), 0);
}

class FileModeTest : public TestFolder {
protected:
  // A fixed umask of 027 is set for each test and the previous one restored afterwards, so the
  // expected modes do not depend on the process.
  void SetUp() override {
    TestFolder::SetUp();
    fPreviousMask = umask(027);
  }
  void TearDown() override {
    umask(fPreviousMask);
    TestFolder::TearDown();
  }
  // Masking with 07777 keeps the permission and special bits and drops the file type; a failed
  // stat leaves zero.
  mode_t ModeOf(const std::string& name) const {
    struct stat status {};
    stat(Native(name).c_str(), &status);
    return status.st_mode & 07777;
  }
  mode_t fPreviousMask = 022;
};

TEST_F(FileModeTest, FilesWithoutExtensionBecomeExecutableButNeverWorldWritable) {
  MakeFile("tool");
  MakeFile("tool.sh");
  fs::create_directory(Native("folder"));
  chmod(Native("tool").c_str(), 0600);
  chmod(Native("tool.sh").c_str(), 0640);
  chmod(Native("folder").c_str(), 0700);
  // A file without an extension gets 0755 filtered by the umask. A file with an extension and a
  // folder keep their modes, and a missing path still returns true.
  EXPECT_TRUE(SetDefaultFileMode(Path("tool")));
  EXPECT_EQ(ModeOf("tool"), 0750u);  // 0755 less the umask 027
  EXPECT_TRUE(SetDefaultFileMode(Path("tool.sh")));
  EXPECT_EQ(ModeOf("tool.sh"), 0640u);
  EXPECT_TRUE(SetDefaultFileMode(Path("folder")));
  EXPECT_EQ(ModeOf("folder"), 0700u);
  EXPECT_TRUE(SetDefaultFileMode(Path("missing")));

  umask(0);
  EXPECT_TRUE(SetDefaultFileMode(Path("tool")));
  // With a zero umask the full 0755 comes through, and it has no world-write bit.
  EXPECT_EQ(ModeOf("tool"), 0755u);
  EXPECT_TRUE(HasNoExtension(Path("tool")));
  EXPECT_FALSE(HasNoExtension(Path("tool.sh")));
}

// The folder errors, like the file errors, are not the system's own
// exceptions: a handler for those must let them pass.
TEST(FileUtilsHelpers, FolderErrorsAreGeneralExceptions) {
  // The inner handler catches TCommonException, where a folder error would give "common". A
  // "folder:" result shows the error passed through to the outer handler, with what() carrying the
  // path.
  const auto caughtAs = [](auto raise) -> std::string {
    try {
      try {
        raise();
      } catch (const TCommonException&) {
        return "common";
      }
    } catch (const EFolderError& error) {
      return std::string("folder: ") + error.what();
    }
    return "none";
  };
  // All three folder exceptions, including the base class itself, must skip the common handler.
  EXPECT_EQ(caughtAs([] { throw EFolderNotFound("/gone"); }), "folder: /gone");
  EXPECT_EQ(caughtAs([] { throw EFolderAccessDenied("/locked"); }), "folder: /locked");
  EXPECT_EQ(caughtAs([] { throw EFolderError("/bad"); }), "folder: /bad");
}

TEST(FileUtilsHelpers, SmallConversions) {
  EXPECT_TRUE(IsDotEntry("."));
  EXPECT_TRUE(IsDotEntry(".."));
  EXPECT_FALSE(IsDotEntry("..."));
  EXPECT_FALSE(IsDotEntry(".a"));
  EXPECT_EQ(AttributesFromNodeFlags(0x10), FileAttributeBit(fa_Directory));
  EXPECT_EQ(AttributesFromNodeFlags(0x01), 0);
  // The short text is day/month/year, then two spaces, then hour:minute:second with no zero
  // padding and the milliseconds dropped.
  EXPECT_EQ(DateTimeToShortText(MakeDateTime(2024, 3, 5, 9, 5, 7, 42)), u"5/3/2024  9:5:7");
  EXPECT_FALSE(UserFolderByKind(1).empty());
  EXPECT_TRUE(UserFolderByKind(2).empty());
}

}  // namespace
}  // namespace tamrel
