// The folder monitor on inotify. Monitors of one folder and interval share
// one TFolderWatcher: its inotify stream gathers events into batches, which
// reach the main thread through the watcher's post box; there the immediate
// clients are called at once, and, when listing clients exist, the
// watcher's worker lists the folder again and posts back the real
// differences (bit 0 entries, bit 1 attributes only).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/events/kxAppPostman.h"
#include "core/files/kxFolderMonitor.h"

namespace tamrel {

class TFolderWatcher;
class TInotifyStream;

TFolderWatcher* FindFolderWatcher(const UString& path, int32_t interval);
int32_t FolderWatcherCount();

// One entry of a watcher's snapshot. Mode holds the permission bits, which
// are this system's attributes beside the core's flags.
struct TFileItem {
  UString Name;
  int64_t Size = 0;
  int32_t Day = 0;   // day number of the modification date, 1 = 1 January of year 1
  int32_t Time = 0;  // milliseconds of that day
  uint16_t Attributes = 0;  // the core's file flags (bit 3 folder)
  uint32_t Mode = 0;
};

// Same entry: equal names and, unless the old entry is a folder, equal size,
// day and time. Attributes are compared apart.
bool SameFileItem(const TFileItem& oldItem, const TFileItem& newItem);

class TInotifyFolderMonitor : public TFolderChangeMonitor {
public:
  explicit TInotifyFolderMonitor(TRefObject* owner);
  bool Start(const UString& path, uint32_t options) override;
  void Stop() override;

  uint32_t Options() const noexcept { return fOptions; }
  int32_t Sequence() const noexcept { return fSequence; }
  TFolderWatcher* Watcher() const noexcept { return fWatcher; }

private:
  friend class TFolderWatcher;
  TInotifyFolderMonitor* fNextClient = nullptr;
  int32_t fSequence;
  TFolderWatcher* fWatcher = nullptr;  // the watcher list holds it
  uint32_t fOptions = 0;
};

class TFolderWatcher : public TAppPostMonitor {
public:
  TFolderWatcher(const UString& path, int32_t interval);
  void Cleanup() override;

  // Starts the inotify stream; false when the folder cannot be watched.
  bool StartStream();
  void StopStream();
  bool HasStream() const noexcept;

  const UString& Path() const noexcept { return fPath; }
  int32_t Interval() const noexcept { return fInterval; }
  TInotifyFolderMonitor* FirstClient() const noexcept { return fFirstClient; }
  // Listings the worker has finished (and reported) so far, the first one
  // included.
  int32_t RescanCount() const noexcept { return fRescanCount.load(); }

  // Lists the folder and compares it with the snapshot (the worker's; the
  // first listing is taken by the starting monitor before the worker runs);
  // true when a change bit was set.
  bool Rescan();
  uint8_t ChangeFlags() const noexcept { return fChangeFlags; }

protected:
  void HandleMessage(int32_t code, TRefObject* data) override;
  void Execute() override;

private:
  friend class TInotifyFolderMonitor;
  friend TFolderWatcher* FindFolderWatcher(const UString& path, int32_t interval);
  friend int32_t FolderWatcherCount();
  // Main thread: a batch of events came in.
  void EventsArrived();
  void SignalChange();
  // Reader thread.
  void BatchReady();

  TFolderWatcher* fNext = nullptr;  // in the process-wide list
  TInotifyFolderMonitor* fFirstClient = nullptr;
  std::unique_ptr<TInotifyStream> fStream;
  UString fPath;
  int32_t fInterval;
  bool fChanged = false;  // under the monitor's lock
  std::vector<TFileItem> fSnapshot;  // worker thread
  int32_t fScanPosition = 0;
  uint8_t fChangeFlags = 0;
  std::atomic<int32_t> fRescanCount{0};
};

// Both set the owner and the interval 100.
TRef<TFolderChangeMonitor> FolderMonitorFactory(TRefObject* owner);

// The watcher listed for the path and interval (raised to 100), or nil.
TFolderWatcher* FindFolderWatcher(const UString& path, int32_t interval);
int32_t FolderWatcherCount();

// Diagnostics: the names of set folder-event flags, "[Name Name]", or
// empty; and "mon=<sequence>:<path>".
std::string FolderEventFlagNames(uint32_t flags);
UString DescribeFolderMonitor(const TInotifyFolderMonitor* monitor);

// Installs FolderMonitorFactory as the folder-monitor factory.
void InitializeLinuxFolderMonitor();

}  // namespace tamrel
