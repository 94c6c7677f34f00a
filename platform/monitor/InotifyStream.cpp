/*
 * Runs the inotify side of a folder watch. Start opens an inotify descriptor and a wake eventfd,
 * watches the root and starts a reader thread on Run. Run first watches the tree below the root,
 * then polls both descriptors. ReadEvents drains the queue, forgets ended watches and watches new
 * sub-folders. Run calls the batch handler once the latency window after a batch's first event has
 * passed; fFolders belongs to the reader while it runs.
 */
#include "platform/monitor/InotifyStream.h"

#include <dirent.h>
#include <errno.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include "core/threads/SysLock.h"

namespace tamrel {

namespace {

// Everything that changes a listing, an entry's size, date or mode, or the
// folder itself.
constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO |
                                IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// True only for "." and "..", which would send the tree walk back onto itself or its parent.
bool IsDotName(const char* name) { return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)); }

// A filled-in d_type is used as it stands; only DT_UNKNOWN costs an lstat, which, like a DT_LNK
// entry, never counts a link to a folder as a folder.
bool IsFolderEntry(const std::string& parent, const dirent* entry) {
  if (entry->d_type == DT_DIR) return true;
  if (entry->d_type != DT_UNKNOWN) return false;
  struct stat status {};
  return lstat((parent + '/' + entry->d_name).c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

bool TInotifyStream::Start(const std::string& folder, int32_t latencyMs, TBatchHandler onBatch) {
  // A second Start first drops the previous reader and descriptors.
  Stop();
  fInotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  fWake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  const int root = (fInotify >= 0 && fWake >= 0) ? inotify_add_watch(fInotify, folder.c_str(), kWatchMask) : -1;
  if (root < 0) {
    Stop();
    return false;
  }
  // The root is the only entry when the reader starts, so Run finds it as fFolders.begin().
  fFolders[root] = folder;
  fLatencyMs = latencyMs;
  fOnBatch = onBatch;
  try {
    fReader = std::thread(&TInotifyStream::Run, this);
  } catch (...) {
    Stop();
    return false;
  }
  return true;
}

void TInotifyStream::Stop() {
  if (fReader.joinable()) {
    const uint64_t one = 1;
    // Makes the eventfd readable for Run's poll on fds[0]; a write cut short by a signal is
    // retried, otherwise the join would wait on a poll with no timeout.
    while (write(fWake, &one, sizeof one) < 0 && errno == EINTR) {
    }
    fReader.join();
  }
  if (fInotify >= 0) close(fInotify);
  if (fWake >= 0) close(fWake);
  fInotify = -1;
  fWake = -1;
  fFolders.clear();
}

void TInotifyStream::WatchTree(const std::string& folder, bool watched) {
  std::vector<std::string> pending{folder};
  while (!pending.empty()) {
    const std::string path = std::move(pending.back());
    pending.pop_back();
    if (!watched) {
      const int watch = inotify_add_watch(fInotify, path.c_str(), kWatchMask | IN_DONT_FOLLOW);
      if (watch < 0) continue;  // gone already, or out of watches: the parent still reports
      fFolders[watch] = path;
    }
    // Only the first path can be watched already; each folder found below it gets its own watch.
    watched = false;
    DIR* directory = opendir(path.c_str());
    if (!directory) continue;
    while (const dirent* entry = readdir(directory)) {
      if (!IsDotName(entry->d_name) && IsFolderEntry(path, entry)) pending.push_back(path + '/' + entry->d_name);
    }
    closedir(directory);
  }
}

bool TInotifyStream::ReadEvents() {
  bool counted = false;
  alignas(inotify_event) char buffer[16384];
  for (;;) {
    const ssize_t length = read(fInotify, buffer, sizeof buffer);
    if (length < 0 && errno == EINTR) continue;
    if (length <= 0) return counted;
    for (ssize_t offset = 0; offset < length;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
      offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      // The kernel ended this watch, so its path is forgotten; such an event does not open a
      // batch.
      if (event->mask & IN_IGNORED) {
        fFolders.erase(event->wd);
        continue;
      }
      counted = true;
      // A folder created or moved in needs watches on itself and on everything already inside it,
      // since entries may appear there before its watch exists.
      if ((event->mask & IN_ISDIR) && (event->mask & (IN_CREATE | IN_MOVED_TO)) && event->len > 0) {
        const auto parent = fFolders.find(event->wd);
        if (parent != fFolders.end()) WatchTree(parent->second + '/' + event->name, false);
      }
    }
  }
}

void TInotifyStream::Run() {
  using Clock = std::chrono::steady_clock;
  MaskFloatExceptions();
  WatchTree(fFolders.begin()->second, true);
  bool pending = false;
  Clock::time_point deadline;
  pollfd fds[2] = {{fWake, POLLIN, 0}, {fInotify, POLLIN, 0}};
  for (;;) {
    int timeout = -1;
    // While a batch is open the poll waits only until its deadline, or not at all once it has
    // passed.
    if (pending) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      timeout = static_cast<int>(left > 0 ? left : 0);
    }
    const int ready = poll(fds, 2, timeout);
    if (ready < 0 && errno != EINTR) return;
    if (fds[0].revents) return;
    // Only the first event sets the deadline: with 100 ms latency, events at 0 ms and 60 ms give
    // one call at 100 ms, and an event at 120 ms opens the next batch.
    if (ready > 0 && (fds[1].revents & POLLIN) && ReadEvents() && !pending) {
      pending = true;
      deadline = Clock::now() + std::chrono::milliseconds(fLatencyMs);
    }
    if (pending && Clock::now() >= deadline) {
      pending = false;
      if (fOnBatch) fOnBatch();
    }
  }
}

}  // namespace tamrel
