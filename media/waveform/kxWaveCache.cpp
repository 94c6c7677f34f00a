/*
 * Keeps waveform maps of audio files on disk and builds missing ones on a worker thread. Locate
 * gives each file a TWaveLocator, reusing it while the file's size and write time match, and opens
 * an existing map if one is there. Request names the locator the worker builds next; each build
 * writes a temporary file and renames it into place. While no request is waiting, the worker
 * deletes maps not read for kUnusedDays, one per step. A registry file lists temporary folders, so
 * a later start can remove those whose lock file is free.
 */
#include "media/waveform/kxWaveCache.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <exception>

#include "core/base/BuildOnce.h"
#include "core/base/kpTime.h"
#include "core/containers/kxHashUtils.h"
#include "core/files/kpFileUtils.h"
#include "core/files/kxFileUtils.h"
#include "core/files/kxTempFolders.h"
#include "core/log/kpLog.h"
#include "core/log/kxLog.h"
#include "core/streams/kpFileStream.h"
#include "core/text/kxByteString.h"
#include "core/text/kxUTF8.h"
#include "formats/objtext/kxIni.h"
#include "media/audio/kxAudioSource.h"
#include "media/audio/kxCompositeClasses.h"

namespace tamrel {

namespace {

// The cache root, resolved through ResolveConfigPath before use.
constexpr char16_t kCacheFolder[] = u"%LOCALAPPDATA%/Tamrel-WaveCache/";
constexpr char16_t kRegistryName[] = u"temp_folders.ini";
constexpr char16_t kWaveMapExtension[] = u".WMC";
constexpr int32_t kRegistryRetryMs = 10;
// OpenRegistry tries at 0, 10, ... 500 ms of waiting, 51 attempts, before it gives up.
constexpr int32_t kRegistryPatienceMs = 500;
constexpr int32_t kWaitStepMs = 10;
// With cleanup pending, the idle worker polls in 10 ms steps and after 500 ms without a request
// does one cleanup step.
constexpr int32_t kCleanupWaitMs = 500;
constexpr int32_t kHashModulus = 9973;

// Low 16 bits as four upper-case hex digits, e.g. 0x1A2B3 gives "A2B3".
UString Hex4(uint32_t value) {
  static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  UString text(4, u'0');
  for (int32_t i = 3; i >= 0; --i, value >>= 4) text[static_cast<std::size_t>(i)] = kDigits[value & 15];
  return text;
}

// The name's UTF-8 bytes as big-endian words, a last odd byte as a high byte.
uint32_t XorWord(const std::string& bytes) {
  uint32_t word = 0;
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    // E.g. bytes 41 42 43 give 0x4142 xor 0x4300 = 0x0242.
    uint32_t next = static_cast<uint8_t>(bytes[i]) << 8;
    if (i + 1 < bytes.size()) next |= static_cast<uint8_t>(bytes[i + 1]);
    word ^= next;
  }
  return word;
}

// Size and write time to the millisecond must both match.
bool SameVersion(const TFileParams& a, const TFileParams& b) {
  const TDateTime& x = a.LastWriteTime;
  const TDateTime& y = b.LastWriteTime;
  return a.Size == b.Size && x.Year == y.Year && x.Month == y.Month && x.Day == y.Day && x.Hour == y.Hour &&
         x.Minute == y.Minute && x.Second == y.Second && x.Millisecond == y.Millisecond;
}

// Registry sections keep '[' and ']' as '{' and '}': a section header cannot hold them.
UString SectionNameOf(UString folder) {
  std::replace(folder.begin(), folder.end(), u'[', u'{');
  std::replace(folder.begin(), folder.end(), u']', u'}');
  return folder;
}

UString FolderOfSection(UString name) {
  std::replace(name.begin(), name.end(), u'{', u'[');
  std::replace(name.begin(), name.end(), u'}', u']');
  return name;
}

// The registry opened for reading and writing, retried for a while when
// another process holds it; nil when it stays locked.
TRef<TFileStream> OpenRegistry(const UString& path) {
  for (int32_t waited = 0;; waited += kRegistryRetryMs) {
    try {
      // Denies others reading and writing, so two processes cannot interleave a load and a save;
      // created when absent.
      return TFileStream::CreateOpen(path, am_ReadWrite, dm_DenyReadWrite, om_OpenAlways);
    } catch (const std::exception&) {
      // Patience is checked only after a failure, so the last attempt happens at 500 ms.
      if (waited >= kRegistryPatienceMs) return nullptr;
    }
    SleepMs(kRegistryRetryMs);
  }
}

// A temporary folder's lock file is its path with ".lock", as temporary folders have it.
UString LockFileOf(const UString& folder) { return WithoutTrailingSlash(folder) + u".lock"; }

// Deletes the lock file unless a running process holds it; true when no lock file is left.
bool TakeOverLock(const UString& lockFile) {
  if (!PathIsFile(lockFile)) return true;
  try {
    // Opening with deny read-write fails while the lock file is open elsewhere, and the catch
    // turns that into false.
    TRef<TFileStream> probe = TFileStream::CreateOpen(lockFile, am_Read, dm_DenyReadWrite, om_OpenExisting);
    DeletePath(lockFile);
  } catch (const std::exception&) {
    return false;
  }
  // A delete that did not take effect counts as still locked.
  return !PathIsFile(lockFile);
}

// The process-wide cache, created by GetWaveCache and released by FreeWaveCache; gCacheOnce orders
// the two.
TWaveCache* gCache = nullptr;
TBuildOnce gCacheOnce;

}  // namespace

// ---- TWaveLocator ----

void TWaveLocator::Cleanup() {
  MapFile.Reset();
  fListeners.Reset();
  TRefObject::Cleanup();
}

TList& TWaveLocator::Listeners() {
  if (!fListeners) fListeners = MakeRef<TList>();
  return *fListeners;
}

// Clearing both flags lets Extract run again, because it returns early once Ready or Failed is
// set.
void TWaveLocator::Reset() {
  MapFile.Reset();
  Ready = false;
  Failed = false;
}

bool TWaveLocator::OpenMap() {
  MapFile = OpenFileForReading(MapPath);
  // Ready only says whether the map file could be opened.
  Ready = static_cast<bool>(MapFile);
  // Mounts with noatime never record reads: the unused-map removal goes by
  // access times, so opening a map records its own.
  if (Ready) ::utimensat(AT_FDCWD, ToFileSystemName(MapPath).c_str(), nullptr, 0);
  return Ready;
}

bool TWaveLocator::ExtractNow() { return Extract({}); }

bool TWaveLocator::Extract(TWaveScanProgress progress) {
  // A locator is built at most once until Reset; a finished or failed one just reports its state.
  if (Ready || Failed) return Ready;
  // A file whose facts could not be read is not built and ends up failed.
  if (!Facts.Name.empty()) {
    try {
      int64_t mark = 0;
      LogTimerStart(mark);
      double ms = 0;
      // Rounded to whole ms, or 0 when unreadable; it feeds a one-item composition starting at 0,
      // whose text the mapper builds from.
      DurationMs = GetAudioFileDuration(FileName, ms) ? static_cast<int32_t>(std::nearbyint(ms)) : 0;
      auto params = MakeRef<TCompositeParams>();
      params->AddItem(FileName, 0)->Duration = DurationMs;
      params->Duration = DurationMs;
      const UString composition = params->ToText();
      GetLog()->WriteElapsed(u"Get Duration \"" + FileName + u"\" ", mark);

      // The temporary file goes into the map's own folder, so the rename stays within that folder.
      const UString temporary = ExtractFolderPart(MapPath, true) + GUIDToText(NewGUID());
      const bool built = TWaveMapper::Build(composition, temporary, progress);
      // The temporary file is discarded in four cases: the build failed, ScanProgress cancelled it
      // (Failed), a map already exists, or the rename failed. OpenMap runs in every case and picks
      // up whatever map is present.
      if (!built || Failed || PathIsFile(MapPath) || !RenamePath(temporary, MapPath)) DeletePath(temporary);
      OpenMap();
      GetLog()->WriteElapsed(u"Total \"" + FileName + u"\" ", mark);
    } catch (const std::exception&) {
      // An exception leaves the locator not ready, and so failed below.
      Ready = false;
    }
  }
  // Failed ends as the opposite of Ready, so a cancelled scan that still finds a map counts as
  // ready.
  Failed = !Ready;
  return Ready;
}

// ---- names, registry, old maps ----

UString MakeWaveFileName(const UString& folder, const UString& fileName, const TFileParams& facts) {
  // Maps are spread over sub-folders named by four hex digits of the name's hash modulo
  // kHashModulus; each sub-folder is made on demand.
  const UString subFolder = WithTrailingSlash(folder) + Hex4(ElfHashUtf8OfWideMod(fileName, kHashModulus)) + u"/";
  if (!PathIsFolder(subFolder)) CreateFolderPath(subFolder);
  const TDateTime& t = facts.LastWriteTime;
  // The name is XorWord's hex followed by the write time as day, month, year, hour, minute,
  // second. Milliseconds and size are not part of it.
  return subFolder + Hex4(XorWord(Utf16ToUtf8(fileName))) + IntegerToTextPadded(t.Day, 2, u'0') +
         IntegerToTextPadded(t.Month, 2, u'0') + IntegerToTextPadded(t.Year, 4, u'0') +
         IntegerToTextPadded(t.Hour, 2, u'0') + IntegerToTextPadded(t.Minute, 2, u'0') +
         IntegerToTextPadded(t.Second, 2, u'0') + kWaveMapExtension;
}

std::vector<UString> ListOldWaveFiles(const UString& folder, int32_t days) {
  std::vector<UString> old;
  // Cut-off in seconds since the epoch: 30 days back is now minus 2592000.
  const std::time_t limit = std::time(nullptr) - static_cast<std::time_t>(days) * 24 * 60 * 60;
  auto subFolders = MakeRef<TList>();
  ListFolder(WithTrailingSlash(folder), subFolders.Get());
  for (int32_t i = 0; i < subFolders->Count(); ++i) {
    const auto* entry = static_cast<TFileInfo*>(subFolders->ItemAt(i));
    // Only sub-folders are searched, so files in the root such as the registry are skipped.
    if (!entry->Params.Folder) continue;
    const UString subFolder = WithTrailingSlash(folder) + entry->Params.Name + u"/";
    auto maps = MakeRef<TList>();
    if (ListFolderMasked(subFolder, u"*.WMC", maps.Get()) == 0) {
      // A sub-folder holding no maps is removed, and the loop below then has nothing to check.
      DeleteEmptyFolder(subFolder);
    }
    for (int32_t m = 0; m < maps->Count(); ++m) {
      const UString path = subFolder + static_cast<TFileInfo*>(maps->ItemAt(m))->Params.Name;
      struct stat facts {};
      // Judged by last access time, which OpenMap refreshes; a map stat cannot read is kept.
      if (::stat(ToFileSystemName(path).c_str(), &facts) == 0 && facts.st_atime < limit) old.push_back(path);
    }
    maps->ReleaseAll();
  }
  subFolders->ReleaseAll();
  return old;
}

std::vector<UString> RegisteredFolders(const UString& registryPath) {
  std::vector<UString> folders;
  auto document = MakeRef<TIniFile>();
  // A missing or unreadable registry lists no folders.
  if (!PathIsFile(registryPath) || !IniLoadFromFile(document.Get(), registryPath)) return folders;
  for (int32_t i = 0; i < document->Sections()->Count(); ++i) {
    // Section names turn back into folder paths by swapping the braces for brackets.
    folders.push_back(FolderOfSection(document->Sections()->EntryAt(i)->Key().ToText()));
  }
  return folders;
}

bool UpdateFolderRegistry(const UString& registryPath, const UString& folder, bool remove) {
  TRef<TFileStream> stream = OpenRegistry(registryPath);
  // False when the registry stays locked past the retry period.
  if (!stream) return false;
  auto document = MakeRef<TIniFile>();
  IniLoadFromStream(document.Get(), stream.Get());
  const UString name = SectionNameOf(folder);
  TIniList* section = IniFindSection(document.Get(), name);
  // Removing an absent folder or adding a listed one changes nothing: false, and the file is not
  // rewritten.
  if (remove == (section == nullptr)) return false;
  if (remove) {
    IniDetachItem(section);
  } else {
    IniAddSection(document.Get(), name);
  }
  // Rewritten from the start and cut to the new length, so a shorter document leaves no old tail
  // behind.
  stream->SetPosition(0);
  if (!IniSaveToStream(document.Get(), stream.Get(), true)) return false;
  stream->SetSize(stream->GetPosition());
  return true;
}

// ---- TWaveCache ----

TWaveCache::TWaveCache(const UString& folder)
    : fFolder(WithTrailingSlash(folder)), fRegistryPath(fFolder + kRegistryName) {
  HashIndexInit(fIndex);
  fSlots.reserve(128);
  // Sweeps only when both the folder and the registry already exist; a fresh cache just creates
  // the folder.
  if (PathIsFolder(fFolder) && PathIsFile(fRegistryPath)) SweepRegisteredFolders();
  if (!PathIsFolder(fFolder)) CreateFolderPath(fFolder);
}

void TWaveCache::SweepRegisteredFolders() {
  for (const UString& registered : RegisteredFolders(fRegistryPath)) {
    // A damaged or edited registry may name any folder: only the program's
    // own temporary folders are ever deleted, any other entry is dropped.
    const bool own = IsTempRootFolder(registered);
    if (!own) {
      if (PathIsFolder(registered)) Log(u"Wave cache: not a temporary folder of the program, kept: " + registered);
      UpdateFolderRegistry(fRegistryPath, registered, true);
    } else if (TakeOverLock(LockFileOf(registered))) {
      RemovePathRecursive(registered);
      UpdateFolderRegistry(fRegistryPath, registered, true);
    }
  }
}

void TWaveCache::SetOwnTempFolder(const UString& folder) {
  TMonitorGuard guard(*this);
  fOwnTempFolder = folder;
  // Registering the folder lets a later start's sweep remove it; an empty folder only clears the
  // field.
  if (!folder.empty()) UpdateFolderRegistry(fRegistryPath, folder, false);
}

void TWaveCache::Cleanup() {
  {
    // Pending and running requests, the locators and their index are dropped under the lock.
    TMonitorGuard guard(*this);
    fRequested.Reset();
    fInWork.Reset();
    fSlots.clear();
    HashIndexInit(fIndex);
  }
  // Done outside the lock: the folder is deleted only if it is a program temporary folder, but
  // unregistered either way.
  if (!fOwnTempFolder.empty()) {
    if (IsTempRootFolder(fOwnTempFolder)) RemovePathRecursive(fOwnTempFolder);
    UpdateFolderRegistry(fRegistryPath, fOwnTempFolder, true);
  }
  TAppPostMonitor::Cleanup();
}

TRef<TWaveLocator> TWaveCache::CreateLocator() { return MakeRef<TWaveLocator>(); }

TRef<TWaveLocator> TWaveCache::Locate(const UString& fileName) {
  TFileParams facts;
  // An unreadable file gets empty facts and still gets a locator.
  if (!GetFileInfo(fileName, facts)) facts = TFileParams();
  const std::string key = Utf16ToUtf8(fileName);
  TMonitorGuard guard(*this);
  const int32_t slot = HashIndexFind(fIndex, key, -1);
  if (slot >= 0) {
    TWaveLocator* found = fSlots[static_cast<std::size_t>(slot)].Get();
    // Reused when it was made for an unknown file, or when size and write time are unchanged;
    // otherwise a new locator is made.
    if (found->Facts.Name.empty() || (!facts.Name.empty() && SameVersion(found->Facts, facts))) {
      return TRef<TWaveLocator>::Share(found);
    }
  }
  TRef<TWaveLocator> locator = CreateLocator();
  locator->FileName = fileName;
  locator->Facts = facts;
  locator->MapPath = MakeWaveFileName(fFolder, fileName, facts);
  // An existing map on disk makes the locator ready without a build.
  if (PathIsFile(locator->MapPath)) locator->OpenMap();
  HashIndexAdd(fIndex, key, static_cast<int32_t>(fSlots.size()));
  fSlots.push_back(locator);
  return locator;
}

void TWaveCache::Request(TWaveLocator* locator) {
  TMonitorGuard guard(*this);
  // Replaces any earlier request; a build still running is cancelled at its next progress report.
  fRequested = TRef<TWaveLocator>::Share(locator);
}

void TWaveCache::ScanProgress(int32_t, int32_t perMille, bool& cancel) {
  TMonitorGuard guard(*this);
  // Called from the mapper on the worker thread. A changed request or termination cancels the scan
  // and marks the locator failed, which Extract then sees.
  if (fRequested != fInWork || TerminateRequested()) {
    cancel = true;
    fInWork->Failed = true;
    return;
  }
  // A change message is posted only when the per-mille figure moves.
  if (perMille != fInWork->Progress) {
    fInWork->Progress = perMille;
    Box()->Post(kMessageChange, TRef<TRefObject>::Share(fInWork.Get()));
  }
}

bool TWaveCache::CleanupStep() {
  // Three states: list the old maps once, delete one per call, then stop. True means more work
  // remains.
  switch (fCleanup) {
    case TCleanup::Unlisted:
      fOldFiles = ListOldWaveFiles(fFolder, kUnusedDays);
      fCleanup = TCleanup::Deleting;
      return true;
    case TCleanup::Deleting:
      if (fOldFiles.empty()) {
        fCleanup = TCleanup::Done;
        return false;
      }
      // One file per call, so a new request waits for at most one deletion.
      DeletePath(fOldFiles.back());
      fOldFiles.pop_back();
      return true;
    case TCleanup::Done: return false;
  }
  return false;
}

void TWaveCache::Execute() {
  while (!TerminateRequested()) {
    Lock();
    // Taken once per round: with no cleanup pending the worker blocks in Wait until woken,
    // otherwise it polls.
    const bool cleaning = fCleanup != TCleanup::Done;
    for (int32_t waited = 0; !TerminateRequested() && !fRequested;) {
      if (!cleaning) {
        Wait();
      } else if (waited < kCleanupWaitMs) {
        SleepUnlocked(kWaitStepMs);
        waited += kWaitStepMs;
      } else {
        break;
      }
    }
    // Set under the lock so ScanProgress can compare it with fRequested.
    fInWork = fRequested;
    TRef<TWaveLocator> locator = fInWork;
    Unlock();
    if (TerminateRequested()) break;
    if (!locator) {
      try {
        CleanupStep();
      } catch (const std::exception&) {
        // An exception ends cleanup for the rest of the worker's life.
        fCleanup = TCleanup::Done;
      }
      continue;
    }
    // Built outside the lock; ScanProgress takes the lock for each report.
    locator->Extract(TWaveScanProgress::Bind<&TWaveCache::ScanProgress>(this));
    TMonitorGuard guard(*this);
    // Superseded while building: the locator is reset, so a later request builds it afresh.
    if (fRequested != locator) locator->Reset();
    if (locator->IsDone()) Box()->Post(kMessageDone, TRef<TRefObject>::Share(locator.Get()));
    // Cleared only if still this locator; a newer request stays for the next round.
    if (fRequested == locator) fRequested.Reset();
    fInWork.Reset();
  }
}

void TWaveCache::HandleMessage(int32_t code, TRefObject* data) {
  auto* locator = static_cast<TWaveLocator*>(data);
  // A done message fires OnChange as well as OnDone.
  if ((code == kMessageChange || code == kMessageDone) && OnChange) OnChange(this, locator);
  if (code == kMessageDone && OnDone) OnDone(this, locator);
}

TWaveCache* GetWaveCache() {
  // Created and started on the first call; later calls return the same instance until
  // FreeWaveCache.
  gCacheOnce.Ensure([] {
    auto cache = MakeRef<TWaveCache>(ResolveConfigPath(kCacheFolder));
    cache->Start();
    // The global keeps the reference detached from the smart pointer; FreeWaveCache adopts it
    // back.
    gCache = cache.Detach();
  });
  return gCache;
}

void FreeWaveCache(bool wait) {
  gCacheOnce.Reset([wait] {
    // Adopting the global's reference means it is released when this scope ends, after
    // termination.
    TRef<TWaveCache> cache = TRef<TWaveCache>::Adopt(std::exchange(gCache, nullptr));
    cache->Terminate();
    // With wait, returns only after the worker thread has ended.
    if (wait) cache->WaitForThread();
  });
}

// Nothing to set up: GetWaveCache creates the cache on first use.
void InitializeWaveCache() {}

// Finalisation waits for the worker thread.
void FinalizeWaveCache() { FreeWaveCache(true); }

}  // namespace tamrel
