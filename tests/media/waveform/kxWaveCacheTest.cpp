// The waveform cache: locators per file version, map names, extraction on
// request with cancellation, main-thread reports, the removal of unused maps
// and of registered temporary folders that no process holds.
#include "media/waveform/kxWaveCache.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <filesystem>
#include <fstream>

#include "core/base/kpTime.h"
#include "core/containers/kxHashUtils.h"
#include "core/files/kxTempFolders.h"
#include "core/text/kxUTF8.h"
#include "tests/core/PumpApplication.h"
#include "tests/core/ScopedEnvironment.h"
#include "tests/kits/media/MediaFixtures.h"

namespace tamrel {
namespace {

namespace fs = std::filesystem;

// Paths in the shared temporary root that a test made, removed at its end.
struct TRemoveAfter {
  std::vector<std::string> Paths;
  ~TRemoveAfter() {
    // Errors are ignored, so paths that are already gone do not throw from the destructor.
    std::error_code ignored;
    for (const std::string& path : Paths) std::filesystem::remove_all(path, ignored);
  }
};

class WaveCache : public ::testing::Test {
protected:
  void SetUp() override {
    // Named by process id and test name, so tests and parallel test processes never share a
    // folder.
    fRoot = fs::temp_directory_path() /
            ("wave-cache-" + std::to_string(getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(fRoot);
  }
  void TearDown() override {
    if (fCache) {
      // The worker is told to stop and joined before the reference is dropped and the folder
      // removed, so no extraction writes into a folder being deleted.
      fCache->Terminate();
      fCache->WaitForThread();
      fCache.Reset();
    }
    fs::remove_all(fRoot);
  }

  UString Path(const std::string& name) const { return Utf8ToUtf16((fRoot / name).string()); }
  UString CacheFolder() const { return Path("cache/"); }

  UString Write(const std::string& name, const std::string& bytes) const {
    // Parent folders are made first, so nested names such as "cache/0001/..." can be written.
    fs::create_directories((fRoot / name).parent_path());
    std::ofstream(fRoot / name, std::ios::binary) << bytes;
    return Path(name);
  }

  // A copy of a fixture under the test's folder.
  UString Copy(const std::string& fixture, const std::string& name) const {
    fs::copy_file(fixture, fRoot / name, fs::copy_options::overwrite_existing);
    return Path(name);
  }

  static void SetTimes(const UString& path, std::time_t access, std::time_t modification) {
    // Whole seconds, access then modification, as utimensat takes them; tests use this to fix a
    // file's version and age.
    const timespec times[2] = {{access, 0}, {modification, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, Utf16ToUtf8(path).c_str(), times, 0), 0);
  }

  fs::path fRoot;
  TRef<TWaveCache> fCache;
};

TEST(WaveMapNames, HashFolderXorWordAndModificationTime) {
  const fs::path root = fs::temp_directory_path() / ("wave-names-" + std::to_string(getpid()));
  TFileParams facts;
  // The expected name below writes this time as day, month, year, hour, minute, second: 07 03 2024
  // 09 05 04.
  facts.LastWriteTime = {2024, 3, 0, 7, 9, 5, 4, 0};
  for (const auto& [name, word] : {std::pair<std::u16string, std::u16string>{u"/ab", u"4D61"},  // 0x2F61 ^ 0x6200
                                   {u"/abc", u"4D02"}}) {                                    // 0x2F61 ^ 0x6263
    const UString folder = Utf8ToUtf16(root.string()) + u"/";
    const UString path = MakeWaveFileName(folder, name, facts);
    char expected[5];
    // The folder name is the hash of the path modulo 9973, as four upper-case hex digits.
    std::snprintf(expected, sizeof(expected), "%04X", ElfHashUtf8OfWideMod(name, 9973));
    EXPECT_EQ(Utf16ToUtf8(path), root.string() + "/" + expected + "/" + Utf16ToUtf8(word) + "07032024090504.WMC");
    // MakeWaveFileName creates the hash folder as a side effect.
    EXPECT_TRUE(fs::is_directory(root / expected));
  }
  fs::remove_all(root);
}

TEST_F(WaveCache, LocatorsFollowTheFileVersion) {
  const UString sound = Copy(WavStereo44100Fixture(), "a.wav");
  // Fixed times keep the map name stable, so a second cache can find this map later.
  SetTimes(sound, 1700000000, 1700000000);
  fCache = MakeRef<TWaveCache>(CacheFolder());
  TRef<TWaveLocator> first = fCache->Locate(sound);
  // A file version already located gives back the same locator.
  EXPECT_EQ(fCache->Locate(sound), first);
  EXPECT_FALSE(first->Ready);
  EXPECT_TRUE(first->ExtractNow());
  EXPECT_TRUE(first->Ready);
  EXPECT_FALSE(first->Failed);
  TWaveMapper mapper;
  EXPECT_TRUE(mapper.Open(first->MapPath));
  // Three seconds fill 30 blocks, i.e. 10 blocks per second of sound.
  EXPECT_EQ(mapper.DataSize(), 30 * kWaveMapBlockBytes);  // the 3 s of the sound
  EXPECT_GT(first->DurationMs, 2900);

  // Rewritten: a new locator and a new map name.
  SetTimes(sound, 1700000000, 1700003600);
  TRef<TWaveLocator> second = fCache->Locate(sound);
  EXPECT_NE(second, first);
  EXPECT_NE(second->MapPath, first->MapPath);
  EXPECT_FALSE(second->Ready);

  // Another cache finds the map that exists and opens it at once.
  SetTimes(sound, 1700000000, 1700000000);
  auto other = MakeRef<TWaveCache>(CacheFolder());
  TRef<TWaveLocator> again = other->Locate(sound);
  EXPECT_EQ(again->MapPath, first->MapPath);
  // A map already on disk makes the new locator ready without extraction.
  EXPECT_TRUE(again->Ready);

  // A file that does not exist fails without a map.
  TRef<TWaveLocator> missing = fCache->Locate(Path("missing.wav"));
  EXPECT_FALSE(missing->ExtractNow());
  EXPECT_TRUE(missing->Failed);
  EXPECT_TRUE(missing->IsDone());
}

TEST_F(WaveCache, AnExistingMapStaysAndTheTemporaryFileGoes) {
  const UString sound = Copy(WavStereo44100Fixture(), "a.wav");
  fCache = MakeRef<TWaveCache>(CacheFolder());
  TRef<TWaveLocator> locator = fCache->Locate(sound);
  // Another process finished the same map meanwhile.
  const std::string existing = "another process's map";
  // A map written at MapPath before extraction stands for another process finishing first.
  std::ofstream(Utf16ToUtf8(locator->MapPath), std::ios::binary) << existing;
  EXPECT_TRUE(locator->ExtractNow());
  const fs::path folder = fs::path(Utf16ToUtf8(locator->MapPath)).parent_path();
  // Only the existing map remains: extraction's temporary file was removed and did not replace it.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
  EXPECT_EQ(FileBytes(Utf16ToUtf8(locator->MapPath)), std::vector<uint8_t>(existing.begin(), existing.end()));
}

struct TReports {
  // Events in arrival order; the bool is true for a done report.
  std::vector<std::pair<TWaveLocator*, bool>> Events;  // locator, done
  std::function<void(TWaveLocator*)> OnFirstChange;

  static void Change(TReports* reports, TWaveCache*, TWaveLocator* locator) {
    // Change reports must arrive on the main thread, delivered as the application pumps.
    EXPECT_TRUE(IsMainThread());
    reports->Events.push_back({locator, false});
    // std::exchange clears the hook before running it, so it runs once even if it triggers further
    // changes.
    if (reports->OnFirstChange) std::exchange(reports->OnFirstChange, nullptr)(locator);
  }
  static void Done(TReports* reports, TWaveCache*, TWaveLocator* locator) {
    reports->Events.push_back({locator, true});
  }
  bool DoneFor(TWaveLocator* locator) const {
    return std::any_of(Events.begin(), Events.end(), [&](const auto& e) { return e.first == locator && e.second; });
  }
};

TEST_F(WaveCache, RequestingAnotherFileCancelsTheExtractionInWork) {
  // A 600 s tone takes long enough that its extraction is still running when its first change
  // arrives.
  const std::string longTone = MediaFixture("sine-600s.mp3", {"-f", "lavfi", "-i", "sine=frequency=440:duration=600",
                                                               "-ac", "2", "-ar", "44100", "-c:a", "libmp3lame"});
  ASSERT_FALSE(longTone.empty());
  TRef<TPumpApplication> app = MakeRef<TPumpApplication>();
  fCache = MakeRef<TWaveCache>(CacheFolder());
  TReports reports;
  fCache->OnChange = TWaveCacheEvent::Of<&TReports::Change>(&reports);
  fCache->OnDone = TWaveCacheEvent::Of<&TReports::Done>(&reports);
  ASSERT_TRUE(fCache->Start());

  TRef<TWaveLocator> a = fCache->Locate(Copy(longTone, "long.mp3"));
  TRef<TWaveLocator> b = fCache->Locate(Copy(WavStereo44100Fixture(), "b.wav"));
  // On the first change of A, B is requested while A is still being extracted.
  reports.OnFirstChange = [&](TWaveLocator* locator) {
    EXPECT_EQ(locator, a.Get());
    fCache->Request(b.Get());
  };
  fCache->Request(a.Get());
  // Pumping the application is what delivers the reports; it stops once B is done.
  ASSERT_TRUE(app->PumpUntil([&] { return reports.DoneFor(b.Get()); }));
  EXPECT_TRUE(b->Ready);
  // A was cancelled: new again, no map, no done report.
  EXPECT_FALSE(a->Ready);
  EXPECT_FALSE(a->Failed);
  EXPECT_FALSE(reports.DoneFor(a.Get()));
  // The cancelled extraction leaves neither a map nor a temporary file in its folder.
  EXPECT_FALSE(fs::exists(Utf16ToUtf8(a->MapPath)));
  EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(Utf16ToUtf8(a->MapPath)).parent_path()),
                          fs::directory_iterator()),
            0);
  // B reported changes before it was done.
  const auto firstOfB = std::find_if(reports.Events.begin(), reports.Events.end(),
                                     [&](const auto& e) { return e.first == b.Get(); });
  ASSERT_NE(firstOfB, reports.Events.end());
  EXPECT_FALSE(firstOfB->second);
  // A finished extraction reports progress 1000.
  EXPECT_EQ(b->Progress, 1000);
  app->Terminate();
}

TEST_F(WaveCache, UnusedMapsGoAfterThirtyDays) {
  const std::time_t now = std::time(nullptr);
  const UString old = Write("cache/0001/AAAA01012020000000.WMC", "old");
  const UString recent = Write("cache/0001/BBBB01012020000000.WMC", "recent");
  const UString other = Write("cache/0001/notes.txt", "kept");
  fs::create_directories(fRoot / "cache/0002");
  // Both maps were last modified 400 days ago, so their access times, 40 and 10 days back, decide
  // which is removed.
  SetTimes(old, now - 40 * 86400, now - 400 * 86400);
  SetTimes(recent, now - 10 * 86400, now - 400 * 86400);
  fCache = MakeRef<TWaveCache>(CacheFolder());
  ASSERT_TRUE(fCache->Start());
  // Old maps are removed in the background after Start, so the test polls for up to 20 s.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (fs::exists(Utf16ToUtf8(old)) && std::chrono::steady_clock::now() < deadline) SleepMs(10);
  EXPECT_FALSE(fs::exists(Utf16ToUtf8(old)));
  EXPECT_TRUE(fs::exists(Utf16ToUtf8(recent)));
  // Only map files are removed; the text file stays, while the empty folder 0002 is removed.
  EXPECT_TRUE(fs::exists(Utf16ToUtf8(other)));
  EXPECT_FALSE(fs::exists(fRoot / "cache/0002"));
}

TEST_F(WaveCache, OpeningAMapRecordsItsAccessTime) {
  const UString sound = Copy(WavStereo44100Fixture(), "a.wav");
  fCache = MakeRef<TWaveCache>(CacheFolder());
  TRef<TWaveLocator> locator = fCache->Locate(sound);
  ASSERT_TRUE(locator->ExtractNow());
  const std::time_t now = std::time(nullptr);
  // Both times are set 40 days back, beyond the 30-day limit.
  SetTimes(locator->MapPath, now - 40 * 86400, now - 40 * 86400);
  ASSERT_TRUE(locator->OpenMap());
  struct stat facts {};
  ASSERT_EQ(::stat(Utf16ToUtf8(locator->MapPath).c_str(), &facts), 0);
  // OpenMap must have set the access time to the present, within 5 s of `now`.
  EXPECT_GE(facts.st_atime, now - 5);
  // With the access time renewed, the map no longer counts as old.
  EXPECT_TRUE(ListOldWaveFiles(CacheFolder(), 30).empty());
}

TEST_F(WaveCache, TheRegistryAddsAndRemovesSections) {
  const UString registry = Path("temp_folders.ini");
  const UString folder = Path("tmp/[ABC]/");
  EXPECT_TRUE(UpdateFolderRegistry(registry, folder, false));
  // Adding a folder already registered returns false.
  EXPECT_FALSE(UpdateFolderRegistry(registry, folder, false));
  EXPECT_TRUE(UpdateFolderRegistry(registry, Path("tmp/other"), false));
  const std::vector<uint8_t> bytes = FileBytes(Utf16ToUtf8(registry));
  ASSERT_GE(bytes.size(), 3u);
  // The registry starts with the UTF-8 byte order mark EF BB BF.
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 3), (std::vector<uint8_t>{0xEF, 0xBB, 0xBF}));
  const std::string text(bytes.begin(), bytes.end());
  // Brackets in a folder name are stored as braces, yet RegisteredFolders gives back the original
  // name.
  EXPECT_NE(text.find("{ABC}"), std::string::npos);
  EXPECT_EQ(RegisteredFolders(registry), (std::vector<UString>{folder, Path("tmp/other")}));
  EXPECT_TRUE(UpdateFolderRegistry(registry, folder, true));
  // Removing a folder that is not registered returns false as well.
  EXPECT_FALSE(UpdateFolderRegistry(registry, folder, true));
  EXPECT_EQ(RegisteredFolders(registry), std::vector<UString>{Path("tmp/other")});

  // A registry another holder keeps locked is left as it is.
  const int held = ::open(Utf16ToUtf8(registry).c_str(), O_RDWR);
  ASSERT_GE(held, 0);
  // An exclusive lock on a second descriptor stands for another holder; with it held, the update
  // fails and the file is left as it was.
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  EXPECT_FALSE(UpdateFolderRegistry(registry, Path("tmp/third"), false));
  ::close(held);
  EXPECT_EQ(RegisteredFolders(registry), std::vector<UString>{Path("tmp/other")});
}

TEST_F(WaveCache, StartUpRemovesRegisteredFoldersThatNoProcessHolds) {
  // In the program's temporary root (the test's caches folder unless the
  // process made the root before), named as its folders are.
  TScopedEnvironment environment;
  // Points the program's temporary root into the test folder, unless this process already made the
  // root.
  environment.Set("XDG_CACHE_HOME", (fRoot / "caches").c_str());
  const std::string root = Utf16ToUtf8(TempRoot());
  // Bracketed: the registry keeps '[' and ']' as '{' and '}'.
  const std::string heldName = root + "[11111111-2222-3333-4444-555555555555]";
  const std::string freeName = root + "[AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE]";
  // The root may lie outside fRoot, so these paths are removed on their own at the end.
  const TRemoveAfter removeAfter{{heldName, heldName + ".lock", freeName, freeName + ".lock"}};
  const UString registry = CacheFolder() + u"temp_folders.ini";
  fs::create_directories(fRoot / "cache");
  const UString held = Utf8ToUtf16(heldName), free = Utf8ToUtf16(freeName), gone = Path("gone");
  for (const std::string& folder : {heldName, freeName}) {
    fs::create_directories(folder);
    std::ofstream(folder + "/data.bin") << "x";
    std::ofstream(folder + ".lock");
  }
  // "gone" does not exist; it is registered only to see it dropped.
  for (const UString& folder : {held, free, gone}) ASSERT_TRUE(UpdateFolderRegistry(registry, folder, false));

  // A child process holds the first folder's lock.
  int ready[2];
  // The pipe lets the parent wait until the child really holds the lock.
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int lock = ::open(Utf16ToUtf8(held + u".lock").c_str(), O_RDWR);
    ::flock(lock, LOCK_EX);
    const char byte = 1;
    // Sent only after flock returns, so the lock is held from here on.
    [[maybe_unused]] const auto sent = ::write(ready[1], &byte, 1);
    ::pause();
    ::_exit(0);
  }
  char byte = 0;
  // The parent blocks until the child's byte arrives.
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  // The constructor does the start-up cleanup while the child still holds the lock.
  fCache = MakeRef<TWaveCache>(CacheFolder());
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);

  // The held folder and its lock file stay; the free folder and its lock are removed, and only the
  // held folder stays registered.
  EXPECT_TRUE(fs::exists(heldName + "/data.bin"));
  EXPECT_TRUE(fs::exists(heldName + ".lock"));
  EXPECT_FALSE(fs::exists(freeName));
  EXPECT_FALSE(fs::exists(freeName + ".lock"));
  EXPECT_EQ(RegisteredFolders(registry), std::vector<UString>{held});
}

TEST_F(WaveCache, StartUpNeverRemovesAFolderOutsideTheTemporaryRoot) {
  TScopedEnvironment environment;
  environment.Set("XDG_CACHE_HOME", (fRoot / "caches").c_str());
  const std::string root = Utf16ToUtf8(TempRoot());
  const std::string guid = "[11111111-2222-3333-4444-555555555555]";
  fs::create_directories(fRoot / "cache");
  // A registry naming a home folder, a folder named like a temporary one
  // elsewhere, one in the root without its lock file, and a link in the
  // root that leads out of it: each unheld, none removed.
  fs::create_directories(fRoot / "home" / "user");
  fs::create_directories(fRoot / "elsewhere" / guid);
  fs::create_directories(root + "[AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE]");
  const std::string link = root + "[99999999-2222-3333-4444-555555555555]";
  // A link inside the root that leads to the home folder, with a lock file, so only its target
  // lies outside.
  fs::create_symlink(fRoot / "home" / "user", link);
  std::ofstream(link + ".lock");
  const TRemoveAfter removeAfter{{link, link + ".lock", root + "[AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE]"}};
  const std::vector<std::string> kept = {(fRoot / "home" / "user").string(), (fRoot / "elsewhere" / guid).string(),
                                         root + "[AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE]", link};
  for (const std::string& folder : kept) {
    std::ofstream(folder + "/data.bin") << "x";
    ASSERT_TRUE(UpdateFolderRegistry(CacheFolder() + u"temp_folders.ini", Utf8ToUtf16(folder), false));
  }
  std::ofstream((fRoot / "home" / "user.lock").string());
  std::ofstream((fRoot / "elsewhere" / (guid + ".lock")).string());
  fCache = MakeRef<TWaveCache>(CacheFolder());
  for (const std::string& folder : kept) EXPECT_TRUE(fs::exists(folder + "/data.bin")) << folder;
  // Although nothing is removed, all of these entries leave the registry.
  EXPECT_TRUE(RegisteredFolders(CacheFolder() + u"temp_folders.ini").empty()) << "the bad entries are dropped";
}

TEST_F(WaveCache, GetWaveCacheMakesOneCacheUntilFreed) {
  // The process's cache lies in the user's folders: here they are the test's.
  TScopedEnvironment environment;
  // All three user folders point into the test folder, so the process's cache is made there.
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
    environment.Set(name, (fRoot / name).c_str());
  TWaveCache* cache = GetWaveCache();
  ASSERT_NE(cache, nullptr);
  // A second call gives the same cache.
  EXPECT_EQ(GetWaveCache(), cache);
  const std::string folder = Utf16ToUtf8(cache->Folder());
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(folder.rfind(fRoot.string(), 0), 0u) << folder;
  // Frees the process's cache; the next GetWaveCache makes a new one.
  FreeWaveCache(true);
  TWaveCache* again = GetWaveCache();
  ASSERT_NE(again, nullptr);
  FreeWaveCache(true);
}

}  // namespace
}  // namespace tamrel
