/*
 * Tests a folder-backed file cache through TUpperCache, whose CreateCachedData turns a source file
 * into upper-case bytes and counts each call. GetCachedFile maps a key to a file in the cache
 * folder, records it in the ZylCache.ini index and returns its path. A key is a source path,
 * optionally followed by '|' and a qualifier. Close saves the index, trims old or surplus files
 * and removes the LockedZylCache.plf lock. The FileCacheTest fixture gives each test a fresh cache
 * folder and helpers that list its files and read back the index keys.
 */
#include "formats/cache/CacheFiles.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "core/time/kpDateTime.h"
#include "core/streams/kpFileStream.h"
#include "core/streams/kxStream.h"
#include "formats/services/ProjectServices.h"
#include "formats/objtext/kxIni.h"
#include "tests/core/TestFolder.h"

namespace tamrel {
namespace {

namespace fs = std::filesystem;

// A cache whose cached file holds the source's text in capitals and the key.
class TUpperCache : public TFilesCache {
public:
  // Cached names become the source name plus Suffix and Extension, so a.txt gives a.txt_c_.up;
  // both size limits are high enough that no test trims unless it lowers them.
  explicit TUpperCache(const UString& folder) : TFilesCache(folder) {
    Extension = u".up";
    Suffix = u"_c_";
    MaxSize = 1000000;
    TargetSize = 1000000;
  }
  // Returning nullptr when the source cannot be read makes GetCachedFile return an empty path and
  // write no file, as NoDataNoFile checks.
  TRef<TStream> CreateCachedData(const UString& key) override {
    ++Made;
    std::vector<uint8_t> bytes;
    if (!LoadFileBytes(KeySourcePart(key), bytes)) return nullptr;
    std::string text(bytes.begin(), bytes.end());
    // The cast to unsigned char keeps std::toupper away from negative values, which it does not
    // accept for bytes above 127.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return MakeRef<TStringStream>(text);
  }

  // Counts calls of CreateCachedData, so tests can tell a newly made entry from one found in the
  // index.
  int Made = 0;
};

class FileCacheTest : public TestFolder {
protected:
  void SetUp() override {
    TestFolder::SetUp();
    // The folder must exist before the first request, because a cache over a missing folder
    // throws, as AMissingFolderRaises shows.
    fs::create_directory(Native("cache"));
    cache = MakeRef<TUpperCache>(Path("cache"));
  }
  // Sets a file's modification time, seconds away from now.
  void Touch(const std::string& relative, int seconds) {
    // A positive offset makes a source newer than the date its cache entry recorded, which marks
    // the entry stale.
    fs::last_write_time(Native(relative), fs::file_time_type::clock::now() + std::chrono::seconds(seconds));
  }
  std::vector<std::string> CacheFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Native("cache"))) names.push_back(entry.path().filename());
    // Sorted so comparisons do not depend on directory iteration order.
    std::sort(names.begin(), names.end());
    return names;
  }
  // The index items of the main section, decoded.
  std::vector<std::string> IndexKeys(TIniFile* index) const {
    std::vector<std::string> keys;
    // A missing section leaves main null, so the loop does not run and the result is empty.
    TIniList* main = IniFindSection(index, u"main");
    for (int32_t i = 0; main && i < main->Count(); ++i) {
      const UString key = DecodeCacheText(IniGetKey(main->ItemAt(i)));
      // Only the text after the last '/' is kept, turning full paths into names such as
      // a.txt_Date?; with no '/', rfind gives npos and npos + 1 wraps to 0, keeping the whole key.
      if (!key.empty()) keys.push_back(ToFileSystemName(key.substr(key.rfind(u'/') + 1)));
    }
    std::sort(keys.begin(), keys.end());
    return keys;
  }

  TRef<TUpperCache> cache;
};

TEST(FileCacheTexts, EncodingAndDates) {
  // The space, '%', ';', '=', '[' and ']' are written as '%' and two upper-case hex digits, so
  // keys cannot clash with the index's own separators.
  EXPECT_EQ(EncodeCacheText(u"a b%c;d=e[f]g"), u"a%20b%25c%3Bd%3De%5Bf%5Dg");
  EXPECT_EQ(DecodeCacheText(u"a%20b%25c%3Bd%3De%5Bf%5Dg"), u"a b%c;d=e[f]g");
  // Only '%' with two hexadecimal digits is decoded.
  EXPECT_EQ(DecodeCacheText(u"100% %zz %4 %4a%"), u"100% %zz %4 J%");

  // The third field, the day of the week, is written as 0, so the 3 given here comes back as 0.
  EXPECT_EQ(CacheDateText(TDateTime{2024, 6, 3, 15, 12, 30, 10, 5}), u"2024,6,0,15,12,30,10,5");
  // Missing trailing fields read as zero, while the day of the week is still read into DayOfWeek.
  const TDateTime partial = CacheTextDate(u"2024,6,4,15");
  EXPECT_EQ(CacheDateText(partial), u"2024,6,0,15,0,0,0,0");
  EXPECT_EQ(partial.DayOfWeek, 4);
  // A file that cannot be found gives the all-zero date.
  EXPECT_EQ(CacheDateText(CacheFileDate(u"/nonexistent/file")), u"0,0,0,0,0,0,0,0");
}

// Midnight of a day; the day of the week is not read.
constexpr TDateTime MidnightOf(uint16_t year, uint16_t month, uint16_t day) {
  // Field order is year, month, day of week and day, then the four time fields, as CacheDateText
  // writes them.
  return {year, month, 0, day, 0, 0, 0, 0};
}

TEST(FileCacheTexts, MonthOldEntries) {
  struct TCase {
    TDateTime LastAccess;
    TDateTime Today;
    bool Old;
  };
  // An entry is month old once today reaches the same day of the following month; where that month
  // lacks the day, the cases expect it to count as old from the very next day.
  const TCase cases[] = {
      {MidnightOf(2024, 3, 15), MidnightOf(2024, 4, 15), true},    // the same day of the next month
      {MidnightOf(2024, 3, 15), MidnightOf(2024, 4, 14), false},   // a day short
      {MidnightOf(2024, 12, 10), MidnightOf(2025, 1, 10), true},   // across the year
      {MidnightOf(2024, 12, 10), MidnightOf(2024, 12, 31), false},
      {MidnightOf(2024, 1, 31), MidnightOf(2024, 2, 1), true},     // February has no 31st
      {MidnightOf(2024, 1, 29), MidnightOf(2024, 2, 28), false},   // 2024 has a 29th of February
      {MidnightOf(2023, 1, 29), MidnightOf(2023, 1, 30), true},    // 2023 has none
  };
  // Both dates are printed with a failure so the failing case can be told apart.
  for (const TCase& c : cases)
    EXPECT_EQ(CacheEntryIsMonthOld(c.LastAccess, c.Today), c.Old)
        << ToFileSystemName(CacheDateText(c.LastAccess)) << " / " << ToFileSystemName(CacheDateText(c.Today));
}

TEST_F(FileCacheTest, SecondRequestHandsOutTheSameFile) {
  MakeFile("a.txt", "abc");
  // The first request makes the cached file under the plain name and adds it to the index.
  const UString first = cache->GetCachedFile(Path("a.txt"));
  EXPECT_EQ(first, Path("cache/a.txt_c_.up"));
  EXPECT_EQ(ReadFile("cache/a.txt_c_.up"), "ABC");
  EXPECT_EQ(cache->GetCachedFile(Path("a.txt")), first);
  EXPECT_EQ(cache->Made, 1);
  // Closing writes the index and removes the lock file, leaving just the index and the one cached
  // file.
  cache->Close();
  EXPECT_EQ(CacheFiles(), (std::vector<std::string>{"ZylCache.ini", "a.txt_c_.up"}));

  // Another cache object finds it through the saved index.
  auto other = MakeRef<TUpperCache>(Path("cache"));
  EXPECT_EQ(other->GetCachedFile(Path("a.txt")), first);
  // Made stays 0 because the entry is reused without calling CreateCachedData.
  EXPECT_EQ(other->Made, 0);
}

TEST_F(FileCacheTest, StaleEntryIsRemadeUnderTheFirstFreeName) {
  MakeFile("b.txt", "old");
  MakeFile("cache/b.txt_c_.up", "someone else's");  // takes the plain name
  // The plain name is taken, so the entry gets the first numbered name.
  const UString first = cache->GetCachedFile(Path("b.txt"));
  EXPECT_EQ(first, Path("cache/b.txt_c_0.up"));
  EXPECT_EQ(ReadFile("cache/b.txt_c_0.up"), "OLD");

  MakeFile("b.txt", "new");
  // The later date marks the entry stale on the next request.
  Touch("b.txt", 10);
  // With b.txt_c_0.up still in place, taking _c_1 as well would push a new file to _c_2, so
  // getting _c_0 back shows the deletion came first.
  MakeFile("cache/b.txt_c_1.up", "taken too");
  // The stale file is deleted before the new name is chosen, so its name is free again.
  EXPECT_EQ(cache->GetCachedFile(Path("b.txt")), first);
  EXPECT_EQ(ReadFile("cache/b.txt_c_0.up"), "NEW");
  // Once for the first file and once for the remade one.
  EXPECT_EQ(cache->Made, 2);
}

TEST_F(FileCacheTest, StaleEntryThatCannotBeRemadeNamesTheDeletedFile) {
  MakeFile("c.txt", "c");
  const UString path = cache->GetCachedFile(Path("c.txt"));
  // With its source gone, the entry is stale and cannot be remade.
  fs::remove(Native("c.txt"));
  // The old path still comes back even though the request deletes the file behind it.
  EXPECT_EQ(cache->GetCachedFile(Path("c.txt")), path);
  EXPECT_FALSE(fs::exists(Native("cache/c.txt_c_.up")));
  // Never made at all: empty.
  EXPECT_EQ(cache->GetCachedFile(Path("never.txt")), u"");
  cache->Close();
  // Closing after a deletion drops the items of the entry whose file is gone.
  TRef<TIniFile> index = IniLoadFileObject(Path("cache/ZylCache.ini"));
  EXPECT_EQ(IndexKeys(index.Get()), std::vector<std::string>{});
}

TEST_F(FileCacheTest, QualifiedKeysShareTheSourceDate) {
  MakeFile("a.gif", "gif");
  // The qualified key is asked first and takes the plain name; the plain key then gets _c_0.
  const UString atlas = cache->GetCachedFile(Path("a.gif") + u"|framesatlas");
  const UString plain = cache->GetCachedFile(Path("a.gif"));
  EXPECT_NE(atlas, plain);
  EXPECT_EQ(atlas, Path("cache/a.gif_c_.up"));
  EXPECT_EQ(plain, Path("cache/a.gif_c_0.up"));
  // Only the plain key has a _Date? item; the qualified key keeps just its _LastAccess? item and
  // relies on its source's date.
  EXPECT_EQ(IndexKeys(cache->Index()),
            (std::vector<std::string>{"a.gif", "a.gif_Date?", "a.gif_LastAccess?", "a.gif|framesatlas",
                                      "a.gif|framesatlas_LastAccess?"}));
}

TEST_F(FileCacheTest, KeysWithSeparatorsAreStoredEncoded) {
  MakeFile("x=y;[z] w.txt", "odd");
  const UString key = Path("x=y;[z] w.txt");
  const UString path = cache->GetCachedFile(key);
  // The cached file's name keeps the raw characters; only the index text is encoded.
  EXPECT_EQ(ReadFile("cache/x=y;[z] w.txt_c_.up"), "ODD");
  cache->Close();
  const std::string index = ReadFile("cache/ZylCache.ini");
  EXPECT_NE(index.find("x%3Dy%3B%5Bz%5D%20w.txt_c_.up"), std::string::npos) << index;

  auto other = MakeRef<TUpperCache>(Path("cache"));
  // A second object decodes the stored key and finds the entry without making it.
  EXPECT_EQ(other->GetCachedFile(key), path);
  EXPECT_EQ(other->Made, 0);
}

TEST_F(FileCacheTest, NoDataNoFile) {
  EXPECT_EQ(cache->GetCachedFile(Path("missing.txt")), u"");
  // CreateCachedData ran once and returned nullptr.
  EXPECT_EQ(cache->Made, 1);
  // The cache is still open, so its lock file remains and no index has been saved yet.
  EXPECT_EQ(CacheFiles(), std::vector<std::string>{"LockedZylCache.plf"});
}

TEST_F(FileCacheTest, ExternalIndexChangesAreReadAtTheNextOpening) {
  MakeFile("a.txt", "a");
  cache->GetCachedFile(Path("a.txt"));
  cache->Close();
  // Another process made an entry meanwhile.
  MakeFile("other.txt", "o");
  {
    // The inner block ends other's lifetime before the first cache reopens, with other.txt in the
    // saved index.
    auto other = MakeRef<TUpperCache>(Path("cache"));
    other->GetCachedFile(Path("other.txt"));
  }
  // Moving the index date forward makes the first cache see the file as changed.
  Touch("cache/ZylCache.ini", 5);
  EXPECT_EQ(cache->GetCachedFile(Path("other.txt")), Path("cache/other.txt_c_.up"));
  // Made stays 1 because the entry for other.txt came from the reloaded index.
  EXPECT_EQ(cache->Made, 1);
}

TEST_F(FileCacheTest, IndexSavedByAnotherProcessInTheSameTickIsRead) {
  MakeFile("a.txt", "a");
  cache->GetCachedFile(Path("a.txt"));
  cache->Close();
  const auto savedDate = fs::last_write_time(Native("cache/ZylCache.ini"));
  MakeFile("other.txt", "o");
  {
    auto other = MakeRef<TUpperCache>(Path("cache"));
    other->GetCachedFile(Path("other.txt"));
  }
  // The other save carries the very date of this process's save.
  fs::last_write_time(Native("cache/ZylCache.ini"), savedDate);
  // The test expects the index to be reread even though its date matches the one this cache saved.
  EXPECT_EQ(cache->GetCachedFile(Path("other.txt")), Path("cache/other.txt_c_.up"));
  EXPECT_EQ(cache->Made, 1);
  cache->Close();
  TRef<TIniFile> index = IniLoadFileObject(Path("cache/ZylCache.ini"));
  // Both processes' entries survive, so saving folds this cache's items into the reread index
  // rather than replacing it.
  EXPECT_EQ(IndexKeys(index.Get()), (std::vector<std::string>{"a.txt", "a.txt_Date?", "a.txt_LastAccess?",
                                                              "other.txt", "other.txt_Date?",
                                                              "other.txt_LastAccess?"}));
}

TEST_F(FileCacheTest, KeysThatDifferOnlyInCaseAreEntriesOfTheirOwn) {
  MakeFile("Pic.txt", "first");
  MakeFile("pic.txt", "second");
  // Both sources carry the same date, as files unpacked together do.
  fs::last_write_time(Native("pic.txt"), fs::last_write_time(Native("Pic.txt")));
  // On a case-sensitive file system each spelling gets its own plain name.
  const UString upper = cache->GetCachedFile(Path("Pic.txt"));
  const UString lower = cache->GetCachedFile(Path("pic.txt"));
  EXPECT_EQ(upper, Path("cache/Pic.txt_c_.up"));
  EXPECT_EQ(lower, Path("cache/pic.txt_c_.up"));
  cache->Close();

  auto other = MakeRef<TUpperCache>(Path("cache"));
  // Two passes check that asking for one spelling does not make the other's entry stale.
  for (int pass = 0; pass < 2; ++pass) {
    EXPECT_EQ(other->GetCachedFile(Path("Pic.txt")), upper);
    EXPECT_EQ(other->GetCachedFile(Path("pic.txt")), lower);
  }
  EXPECT_EQ(other->Made, 0);
  EXPECT_EQ(ReadFile("cache/Pic.txt_c_.up"), "FIRST");
  EXPECT_EQ(ReadFile("cache/pic.txt_c_.up"), "SECOND");
}

// Data that break off while the cached file is written.
class TBrokenStream : public TStringStream {
public:
  using TStringStream::TStringStream;
  // The first read succeeds, so part of the data reaches the cached file before a later read
  // throws.
  int32_t ReadData(std::span<uint8_t> buffer, int32_t offset, int32_t count) override {
    if (fReads++ > 0) throw EStreamReadError();
    return TStringStream::ReadData(buffer, offset, count);
  }

private:
  // Counts the reads made so far.
  int fReads = 0;
};

class TBrokenCache : public TUpperCache {
public:
  using TUpperCache::TUpperCache;
  TRef<TStream> CreateCachedData(const UString&) override {
    // The test expects a throw, so writing these 100000 bytes takes more than one read.
    return MakeRef<TBrokenStream>(std::string(100000, 'b'));
  }
};

TEST_F(FileCacheTest, CachedFileThatCannotBeWrittenInFullIsNotLeftBehind) {
  MakeFile("a.txt", "a");
  auto broken = MakeRef<TBrokenCache>(Path("cache"));
  // The read error passes out of GetCachedFile rather than being swallowed.
  EXPECT_THROW(broken->GetCachedFile(Path("a.txt")), EStreamReadError);
  broken->Close();
  // Neither the partial file nor its index items are left.
  EXPECT_EQ(CacheFiles(), std::vector<std::string>{"ZylCache.ini"});
  EXPECT_EQ(IndexKeys(broken->Index()), std::vector<std::string>{});
}

TEST_F(FileCacheTest, AMissingFolderRaises) {
  auto lost = MakeRef<TUpperCache>(Path("no/such/folder"));
  // GetCachedFile opens the cache itself, and the open fails on the missing folder.
  EXPECT_THROW(lost->GetCachedFile(Path("a.txt")), EFileOpenError);
  // After the failure the cache is not left open.
  EXPECT_FALSE(lost->Opened());
}

// --- Trimming ---------------------------------------------------------------------------------

TDateTime MonthsAgo(int months) {
  TDateTime date = CurrentUTCTime();
  // Months are subtracted, then wrapped into 1..12 with the year adjusted; for example January
  // minus 2 gives -1, then 11 of the previous year.
  int month = date.Month - months;
  int year = date.Year;
  while (month < 1) {
    month += 12;
    --year;
  }
  date.Year = static_cast<uint16_t>(year);
  date.Month = static_cast<uint16_t>(month);
  // The day is capped at 28 so the date exists in every month.
  date.Day = std::min<uint16_t>(date.Day, 28);
  return date;
}

TEST_F(FileCacheTest, OldEntriesGoAtClosingUnlessRequestedSinceOpening) {
  MakeFile("old.txt", "o");
  MakeFile("kept.txt", "k");
  MakeFile("recent.txt", "r");
  cache->GetCachedFile(Path("old.txt"));
  cache->GetCachedFile(Path("kept.txt"));
  cache->GetCachedFile(Path("recent.txt"));
  cache->Close();

  // Two of them were last requested two months ago.
  TRef<TIniFile> index = IniLoadFileObject(Path("cache/ZylCache.ini"));
  // Only the last-access items are backdated; the keys are encoded as the cache writes them, so
  // these overwrite its own items.
  for (const char* name : {"old.txt", "kept.txt"})
    IniWriteString(IniFindSection(index.Get(), u"main"), EncodeCacheText(Path(name) + u"_LastAccess?"),
                   EncodeCacheText(CacheDateText(MonthsAgo(2))));
  ASSERT_TRUE(IniSaveToFile(index.Get(), Path("cache/ZylCache.ini")));

  // A fresh object reloads the edited index.
  auto next = MakeRef<TUpperCache>(Path("cache"));
  next->MaxSize = 2;  // the three files hold 3 bytes
  // Requesting kept.txt since opening protects it from trimming despite its age.
  next->GetCachedFile(Path("kept.txt"));
  next->Close();
  // Over the limit, only the old entry not requested since opening is deleted; recent.txt still
  // has a current last access.
  EXPECT_EQ(CacheFiles(), (std::vector<std::string>{"ZylCache.ini", "kept.txt_c_.up", "recent.txt_c_.up"}));
  index = IniLoadFileObject(Path("cache/ZylCache.ini"));
  const std::vector<std::string> keys = IndexKeys(index.Get());
  EXPECT_EQ(std::count_if(keys.begin(), keys.end(), [](const std::string& k) { return k.rfind("old.txt", 0) == 0; }),
            0);
  // kept.txt keeps three items: its key, _Date? and _LastAccess?.
  EXPECT_EQ(std::count_if(keys.begin(), keys.end(), [](const std::string& k) { return k.rfind("kept.txt", 0) == 0; }),
            3);

  // Below the limit nothing is deleted, however old.
  MakeFile("old.txt", "o");
  // With the default MaxSize of 1000000 nothing is trimmed, so three cached files plus the index
  // make four.
  auto small = MakeRef<TUpperCache>(Path("cache"));
  small->GetCachedFile(Path("old.txt"));
  small->Close();
  EXPECT_EQ(CacheFiles().size(), 4u);
}

TEST_F(FileCacheTest, SizeLimitDeletesUntilTheTargetIsReached) {
  // Five fillers of 100 bytes plus the 100-byte cached file make 600 bytes of .up files.
  for (int i = 0; i < 5; ++i) MakeFile("cache/filler" + std::to_string(i) + ".up", std::string(100, 'f'));
  MakeFile("cache/other.dat", std::string(1000, 'o'));  // not a cached file: neither counted nor deleted
  MakeFile("used.txt", std::string(100, 'u'));
  // A MaxSize of 0 forces trimming; TargetSize is where deleting stops.
  cache->MaxSize = 0;
  cache->TargetSize = 250;
  cache->GetCachedFile(Path("used.txt"));
  cache->Close();
  // 600 bytes: deleting stops at 200 of them, and the file in use stays.
  std::vector<std::string> files = CacheFiles();
  // Deleting four files of 100 bytes brings 600 down to 200, the first total at or below 250,
  // which leaves two .up files.
  EXPECT_EQ(std::count_if(files.begin(), files.end(), [](const std::string& f) { return f.ends_with(".up"); }), 2);
  EXPECT_TRUE(fs::exists(Native("cache/used.txt_c_.up")));
  EXPECT_TRUE(fs::exists(Native("cache/other.dat")));
}

// --- The lock ---------------------------------------------------------------------------------

TEST_F(FileCacheTest, StaleLockFileDoesNotBlock) {
  // A lock file that no running cache holds.
  MakeFile("cache/LockedZylCache.plf", "left behind");
  cache->Open();
  EXPECT_TRUE(cache->Opened());
  cache->Close();
  // Close removes the leftover lock file.
  EXPECT_FALSE(fs::exists(Native("cache/LockedZylCache.plf")));
}

TEST_F(FileCacheTest, SecondProcessWaitsForTheFirstToClose) {
  MakeFile("a.txt", "a");
  int ready[2];
  // The pipe lets the child tell the parent it holds the cache before the parent tries to open it.
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    // The child reports only through its exit status and ends with _exit, which skips the exit
    // handlers it would otherwise run on the parent's inherited test state.
    int status = 0;
    {
      auto holder = MakeRef<TUpperCache>(Path("cache"));
      holder->GetCachedFile(Path("a.txt"));
      // Writing the byte signals that the lock is held; a failed write becomes exit status 1.
      if (::write(ready[1], "L", 1) != 1) status = 1;
      ::usleep(800 * 1000);
      // The marker is written while the lock is still held.
      MakeFile("released", "");
      holder->Close();
    }
    ::_exit(status);
  }
  ::close(ready[1]);
  char signal = 0;
  // Blocks until the child holds the cache.
  ASSERT_EQ(::read(ready[0], &signal, 1), 1);
  ::close(ready[0]);

  // The child holds the cache now: opening waits for its close.
  cache->Open();
  // The marker is written before the child's Close, so its presence proves Open waited.
  EXPECT_TRUE(fs::exists(Native("released")));
  // The child's entry is in the index this process now reads.
  EXPECT_EQ(cache->GetCachedFile(Path("a.txt")), Path("cache/a.txt_c_.up"));
  EXPECT_EQ(cache->Made, 0);
  cache->Close();
  int status = -1;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The child must have exited normally with status 0, meaning its pipe write succeeded.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace tamrel
