/*
 * Shares one TFolderWatcher among all monitors of the same path and interval, kept in a
 * main-thread list. Each watcher's inotify stream posts kBatchArrived into the watcher's box from
 * its reader thread. On the main thread HandleMessage then calls the immediate clients at once and
 * wakes the worker thread for the others. The worker lists the folder again, compares it with its
 * snapshot and posts change flags (1 listing, 2 attributes), which HandleMessage turns into client
 * calls. The last monitor to stop ends the stream and the thread and frees the watcher.
 */
#include "platform/monitor/linuxFolderMonitor.h"

#include <atomic>

#include "core/files/kpFileUtils.h"
#include "core/files/kpFileUtilsEx.h"
#include "core/time/kxDateTimeUtils.h"
#include "platform/monitor/InotifyStream.h"

namespace tamrel {

namespace {

// The reader's batch, posted into the watcher's own box beside the
// worker's change codes 1 to 3.
constexpr int32_t kBatchArrived = 0x100;
// Intervals below this are raised to it: 20 becomes 100, 250 stays 250.
constexpr int32_t kMinimumInterval = 100;

// Gives each monitor its own number for DescribeFolderMonitor.
std::atomic<int32_t> gNextSequence{0};
TFolderWatcher* gWatchers = nullptr;  // newest first; main thread only

int32_t WatchInterval(int32_t interval) { return interval < kMinimumInterval ? kMinimumInterval : interval; }

TFileItem ItemOf(const TFileParams& params) {
  TFileItem item;
  item.Name = params.Name;
  item.Size = params.Size;
  item.Day = DayNumberOfDate(params.LastWriteTime);
  const TDateTime& time = params.LastWriteTime;
  // Milliseconds since midnight: 01:02:03.004 gives ((1*60+2)*60+3)*1000+4 = 3723004.
  item.Time = ((time.Hour * 60 + time.Minute) * 60 + time.Second) * 1000 + time.Millisecond;
  item.Attributes = params.Attributes;
  item.Mode = params.Mode;
  return item;
}

bool SameAttributes(const TFileItem& a, const TFileItem& b) { return a.Attributes == b.Attributes && a.Mode == b.Mode; }

}  // namespace

bool SameFileItem(const TFileItem& oldItem, const TFileItem& newItem) {
  if (oldItem.Name != newItem.Name) return false;
  // Folders match on the name alone, so a changed size or date of a folder is no listing change;
  // attributes are compared separately by Rescan.
  if (oldItem.Attributes & kpFileUtilsEx::FileAttributeBit(kpFileUtilsEx::fa_Directory)) return true;
  return oldItem.Size == newItem.Size && oldItem.Day == newItem.Day && oldItem.Time == newItem.Time;
}

// ---- TInotifyFolderMonitor ----

TInotifyFolderMonitor::TInotifyFolderMonitor(TRefObject* owner)
    : TFolderChangeMonitor(owner), fSequence(gNextSequence.fetch_add(1)) {}

bool TInotifyFolderMonitor::Start(const UString& path, uint32_t options) {
  // Leaves any previous watcher first, so a monitor is in at most one client chain.
  Stop();
  fOptions = options;
  TFolderWatcher* watcher = FindFolderWatcher(path, Interval());
  if (!watcher) {
    auto created = MakeRef<TFolderWatcher>(path, WatchInterval(Interval()));
    // A folder that cannot be watched leaves no watcher behind, so a later
    // start (once the folder exists) makes a fresh one.
    if (!created->StartStream()) {
      SetWatched(path, false);
      return false;
    }
    created->fNext = gWatchers;
    // The list takes over the reference; Stop frees it once the last client leaves.
    gWatchers = created.Detach();
    watcher = gWatchers;
  }
  fNextClient = watcher->fFirstClient;
  watcher->fFirstClient = this;
  fWatcher = watcher;
  // Immediate clients need no listing, so only a client that lists starts the worker, and only
  // once per watcher.
  if (!(options & kFolderMonitorImmediate) && watcher->State() == as_NotStarted && watcher->HasStream()) {
    // The first listing is taken before the monitor answers active, not
    // later on the worker: a folder made once the caller sees it active
    // would otherwise be in that first listing and never reported.
    watcher->Rescan();
    watcher->fRescanCount.fetch_add(1);
    watcher->Start();
  }
  SetWatched(path, watcher->HasStream());
  return Active();
}

void TInotifyFolderMonitor::Stop() {
  TFolderWatcher* watcher = fWatcher;
  fWatcher = nullptr;
  SetActive(false);
  if (!watcher) return;
  // Walks the links themselves, so unlinking the first client and a later one is the same step.
  for (TInotifyFolderMonitor** link = &watcher->fFirstClient; *link; link = &(*link)->fNextClient) {
    if (*link == this) {
      *link = fNextClient;
      break;
    }
  }
  fNextClient = nullptr;
  if (watcher->fFirstClient) return;
  // The stream goes first: its reset ends the reader, so no batch is posted into a watcher being
  // torn down.
  watcher->StopStream();
  watcher->Terminate();
  watcher->WaitForThread();
  for (TFolderWatcher** link = &gWatchers; *link; link = &(*link)->fNext) {
    if (*link == watcher) {
      *link = watcher->fNext;
      break;
    }
  }
  TRefObject::Free(watcher);
}

// ---- TFolderWatcher ----

TFolderWatcher::TFolderWatcher(const UString& path, int32_t interval)
    : fPath(path), fInterval(WatchInterval(interval)) {}

void TFolderWatcher::Cleanup() {
  StopStream();
  TAppPostMonitor::Cleanup();
}

bool TFolderWatcher::StartStream() {
  StopStream();
  auto stream = std::make_unique<TInotifyStream>();
  if (!stream->Start(ToFileSystemName(fPath), WatchInterval(fInterval),
                     TInotifyStream::TBatchHandler::Bind<&TFolderWatcher::BatchReady>(this)))
    return false;
  fStream = std::move(stream);
  return true;
}

void TFolderWatcher::StopStream() { fStream.reset(); }

bool TFolderWatcher::HasStream() const noexcept { return fStream != nullptr; }

void TFolderWatcher::BatchReady() {
  // Runs on the reader thread and only posts, keeping the handler from blocking; with no box the
  // batch is dropped.
  if (TAppPostBox* box = Box()) box->Post(kBatchArrived, nullptr);
}

void TFolderWatcher::EventsArrived() {
  // Handlers may stop any monitor, this watcher's included: the clients are
  // taken first and each is called only while it is still ours.
  TRef<TFolderWatcher> self = TRef<TFolderWatcher>::Share(this);
  std::vector<TRef<TInotifyFolderMonitor>> clients;
  bool listing = false;
  for (TInotifyFolderMonitor* client = fFirstClient; client; client = client->fNextClient) {
    if (!client->OnChange) continue;
    if (client->fOptions & kFolderMonitorImmediate)
      clients.push_back(TRef<TInotifyFolderMonitor>::Share(client));
    else
      listing = true;
  }
  for (const auto& client : clients) {
    if (client->fWatcher == this && client->OnChange) client->OnChange(client.Get());
  }
  // However many clients list, one wake of the worker serves them all.
  if (listing) SignalChange();
}

void TFolderWatcher::SignalChange() {
  Lock();  // every lock wakes the waiting worker
  fChanged = true;
  Unlock();
}

void TFolderWatcher::HandleMessage(int32_t code, TRefObject*) {
  if (code == kBatchArrived) {
    EventsArrived();
    return;
  }
  // Codes 1 to 3 are the worker's fChangeFlags; anything else is ignored.
  if (code <= 0 || code > 3) return;
  TRef<TFolderWatcher> self = TRef<TFolderWatcher>::Share(this);
  std::vector<TRef<TInotifyFolderMonitor>> clients;
  for (TInotifyFolderMonitor* client = fFirstClient; client; client = client->fNextClient) {
    if (!client->OnChange || (client->fOptions & kFolderMonitorImmediate)) continue;
    // A listing change reaches every listing client; attributes alone (code 2) reach only clients
    // with kFolderMonitorAttributes, so code 2 skips a plain client and code 3 reaches it.
    if ((code & 1) || (client->fOptions & kFolderMonitorAttributes))
      clients.push_back(TRef<TInotifyFolderMonitor>::Share(client));
  }
  for (const auto& client : clients) {
    if (client->fWatcher == this && client->OnChange) client->OnChange(client.Get());
  }
}

void TFolderWatcher::Execute() {
  for (;;) {
    Lock();
    while (!TerminateRequested() && !fChanged) Wait();
    const bool stop = TerminateRequested();
    // Cleared before the rescan, so a change signalled during it brings another pass.
    fChanged = false;
    Unlock();
    if (stop) return;
    // Nothing is posted when the listing matched or a stop is pending.
    if (Rescan() && !TerminateRequested()) Box()->Post(fChangeFlags, nullptr);
    fRescanCount.fetch_add(1);  // after the post, so that a reader of the count finds it queued
  }
}

bool TFolderWatcher::Rescan() {
  fChangeFlags = 0;
  fScanPosition = 0;
  // The callback has no captures; it reaches the watcher through sender and keeps its place in
  // fScanPosition.
  EnumerateFolder(this, fPath, u"*.*", [](TRefObject* sender, int32_t, TFileParams& params, bool&) {
    auto* self = static_cast<TFolderWatcher*>(sender);
    const TFileItem item = ItemOf(params);
    const auto position = static_cast<std::size_t>(self->fScanPosition);
    // Entries are compared by position: snapshot [a,b,c] against listing [a,c] overwrites position
    // 1 with c, then the count 2 against 3 sets flag 1 and the resize drops the last entry.
    if (position < self->fSnapshot.size() && SameFileItem(self->fSnapshot[position], item)) {
      if (!SameAttributes(self->fSnapshot[position], item)) {
        self->fSnapshot[position].Attributes = item.Attributes;
        self->fSnapshot[position].Mode = item.Mode;
        self->fChangeFlags |= 2;
      }
    } else {
      if (position < self->fSnapshot.size())
        self->fSnapshot[position] = item;
      else
        self->fSnapshot.push_back(item);
      self->fChangeFlags |= 1;
    }
    ++self->fScanPosition;
    return true;
  });
  if (static_cast<std::size_t>(fScanPosition) != fSnapshot.size()) fChangeFlags |= 1;
  fSnapshot.resize(static_cast<std::size_t>(fScanPosition));
  return fChangeFlags != 0;
}

// ---- unit ----

TRef<TFolderChangeMonitor> FolderMonitorFactory(TRefObject* owner) {
  return MakeRef<TInotifyFolderMonitor>(owner);
}

TFolderWatcher* FindFolderWatcher(const UString& path, int32_t interval) {
  // Normalised the same way as the watchers' own intervals, so requests for 50 and 100 share one
  // watcher.
  const int32_t wanted = WatchInterval(interval);
  for (TFolderWatcher* watcher = gWatchers; watcher; watcher = watcher->fNext) {
    if (watcher->fInterval == wanted && watcher->fPath == path) return watcher;
  }
  return nullptr;
}

int32_t FolderWatcherCount() {
  int32_t count = 0;
  for (TFolderWatcher* watcher = gWatchers; watcher; watcher = watcher->fNext) ++count;
  return count;
}

std::string FolderEventFlagNames(uint32_t flags) {
  static constexpr struct {
    const char* Name;
    uint32_t Bit;
  } kNames[] = {{"MustScanSubDirs", 0x1},     {"UserDropped", 0x2},      {"KernelDropped", 0x4},
                {"EventIdsWrapped", 0x8},     {"HistoryDone", 0x10},     {"RootChanged", 0x20},
                {"Mount", 0x40},              {"Unmount", 0x80},         {"ItemChangeOwner", 0x4000},
                {"ItemCreated", 0x100},       {"ItemFinderInfoMod", 0x2000}, {"ItemInodeMetaMod", 0x400},
                {"ItemIsDir", 0x20000},       {"ItemIsFile", 0x10000},   {"ItemIsSymlink", 0x40000},
                {"ItemModified", 0x1000},     {"ItemRemoved", 0x200},    {"ItemRenamed", 0x800},
                {"ItemXattrMod", 0x8000},     {"OwnEvent", 0x80000}};
  std::string text;
  for (const auto& entry : kNames) {
    if (!(flags & entry.Bit)) continue;
    text += text.empty() ? "[" : " ";
    text += entry.Name;
  }
  // Matching names in table order, space-separated in brackets, as in "[ItemCreated ItemIsDir]";
  // empty when no listed bit is set.
  return text.empty() ? text : text + "]";
}

UString DescribeFolderMonitor(const TInotifyFolderMonitor* monitor) {
  if (!monitor) return UString();
  const std::string number = std::to_string(monitor->Sequence());
  // Gives "mon=<sequence>:<path>"; a nil monitor gives an empty string.
  return u"mon=" + UString(number.begin(), number.end()) + u":" + monitor->Path();
}

void InitializeLinuxFolderMonitor() {
  InstallHook(FolderMonitorFactoryHook, TFolderMonitorFactory::Of<&FolderMonitorFactory>());
}

}  // namespace tamrel
