// The event source of a watched folder: one inotify descriptor with a watch
// on the folder and on every sub-folder below it (added as they appear), and
// a reader thread that gathers the events of one batch window and then
// reports the batch once. What changed is not reported: the folder's users
// list it again.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <thread>

#include "core/base/Hooks.h"

namespace tamrel {

class TInotifyStream {
public:
  // Called on the reader thread, once per batch; must not block.
  using TBatchHandler = TMethod<void()>;

  TInotifyStream() = default;
  ~TInotifyStream() { Stop(); }
  TInotifyStream(const TInotifyStream&) = delete;
  TInotifyStream& operator=(const TInotifyStream&) = delete;

  // Watches the folder and starts the reader; false, with nothing left
  // open, when the folder cannot be watched. The batch window is latencyMs
  // from the first event of a batch.
  bool Start(const std::string& folder, int32_t latencyMs, TBatchHandler onBatch);
  // Ends the reader thread and closes the descriptors; a second call does
  // nothing.
  void Stop();
  bool Running() const noexcept { return fInotify >= 0; }

private:
  void Run();
  // Reads what is queued; true when an event belongs to a batch.
  bool ReadEvents();
  // Watches every folder below the folder, and the folder itself unless it
  // is watched already; links are not followed.
  void WatchTree(const std::string& folder, bool watched);

  int fInotify = -1;
  int fWake = -1;  // eventfd that ends the reader
  int32_t fLatencyMs = 100;
  TBatchHandler fOnBatch;
  std::thread fReader;
  std::map<int, std::string> fFolders;  // by watch descriptor; reader thread after Start
};

}  // namespace tamrel
