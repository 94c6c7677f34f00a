// The waveform cache: one background worker per process builds the wave map
// of an audio file on request, keeps it as a file in a per-user cache folder
// named after the file's name and modification time, reports progress and
// completion on the main thread, and deletes maps nobody opened for 30 days.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "core/base/Hooks.h"
#include "core/containers/kxHashUtils.h"
#include "core/containers/kxLists.h"
#include "core/events/kxAppPostman.h"
#include "core/files/kpFileUtilsEx.h"
#include "media/waveform/kxWaveMapper.h"

namespace tamrel {

class TFileStream;

// The wave map of one audio file in one version.
class TWaveLocator : public TRefObject {
public:
  void Cleanup() override;

  // Builds the wave map on the calling thread without cancellation.
  bool ExtractNow();
  // Builds the wave map when neither ready nor failed; answers ready.
  bool Extract(TWaveScanProgress progress);
  bool IsDone() const noexcept { return Ready || Failed; }
  // Closes the map and clears both flags: the locator is new again.
  void Reset();
  // Opens the wave map file read-only; ready when that works.
  bool OpenMap();
  TList& Listeners();

  UString FileName;
  TFileParams Facts;  // empty Name when the file did not exist
  TRef<TFileStream> MapFile;
  std::atomic<bool> Ready{false};
  std::atomic<bool> Failed{false};
  UString MapPath;
  std::atomic<int32_t> Progress{0};  // per mille
  int32_t DurationMs = 0;

private:
  TRef<TList> fListeners;
};

// Main-thread notification of a locator's progress or completion.
class TWaveCache;
using TWaveCacheEvent = TMethod<void(TWaveCache* cache, TWaveLocator* locator)>;

class TWaveCache : public TAppPostMonitor {
public:
  static constexpr int32_t kMessageChange = 1;
  static constexpr int32_t kMessageDone = 2;
  static constexpr int32_t kUnusedDays = 30;

  // Clears what earlier processes registered and left behind (only folders
  // of the temporary root, IsTempRootFolder; other entries are dropped from
  // the registry and their folders kept), and makes the folder (with a
  // final '/'); Start runs the worker.
  explicit TWaveCache(const UString& folder);
  void Cleanup() override;

  // The locator of the file's current version (its map opened when it exists).
  TRef<TWaveLocator> Locate(const UString& fileName);
  // Makes the locator the next to extract, cancelling an extraction of another.
  void Request(TWaveLocator* locator);
  virtual TRef<TWaveLocator> CreateLocator();

  const UString& Folder() const noexcept { return fFolder; }
  const UString& RegistryPath() const noexcept { return fRegistryPath; }
  // A temporary folder of this cache (one NewTempFolder made), removed from
  // disk and registry with it.
  void SetOwnTempFolder(const UString& folder);

  TWaveCacheEvent OnChange;
  TWaveCacheEvent OnDone;

protected:
  void HandleMessage(int32_t code, TRefObject* data) override;
  void Execute() override;

private:
  void SweepRegisteredFolders();
  // One step of the removal of unused maps; false when it has nothing to do.
  bool CleanupStep();
  void ScanProgress(int32_t code, int32_t perMille, bool& cancel);

  UString fFolder;
  UString fRegistryPath;
  UString fOwnTempFolder;
  TIntHashList fIndex;  // UTF-8 file name to slot
  std::vector<TRef<TWaveLocator>> fSlots;
  TRef<TWaveLocator> fRequested;
  TRef<TWaveLocator> fInWork;
  // The removal of unused maps: not yet listed, then deleting, then done.
  enum class TCleanup { Unlisted, Deleting, Done } fCleanup = TCleanup::Unlisted;
  std::vector<UString> fOldFiles;
};

// The map's path: the sub-folder of the name's hash (made when missing) and
// the name's XOR word with the modification time.
UString MakeWaveFileName(const UString& folder, const UString& fileName, const TFileParams& facts);
// The "*.WMC" files of every sub-folder last read more than days ago;
// empty sub-folders are deleted on the way.
std::vector<UString> ListOldWaveFiles(const UString& folder, int32_t days);
// Adds (or removes) the folder's section in the registry; false when nothing
// changed or the registry stayed locked for 500 ms.
bool UpdateFolderRegistry(const UString& registryPath, const UString& folder, bool remove);
// The folders the registry names.
std::vector<UString> RegisteredFolders(const UString& registryPath);

// The process's cache, made on first use in the user's cache folder.
TWaveCache* GetWaveCache();
// Ends the worker (waiting for it when asked) and releases the cache.
void FreeWaveCache(bool wait);

void InitializeWaveCache();
void FinalizeWaveCache();

}  // namespace tamrel
