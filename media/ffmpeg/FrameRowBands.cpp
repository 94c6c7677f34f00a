#include "media/ffmpeg/FrameRowBands.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "core/threads/SysLock.h"

namespace tamrel {

namespace {

constexpr int32_t kMostThreads = 8;  // threads, the caller's among them
constexpr int32_t kBandsPerThread = 4;

// One call's bands; lives on the caller's stack. Workers reach it only while
// it is queued or while they run one of its bands, which the caller waits for.
struct TBandJob {
  const std::function<void(int32_t, int32_t)>* Band;
  int32_t Rows, Unit, Count;
  int32_t Next = 0, Done = 0;  // under the pool's lock
};

class TBandPool {
public:
  // Queues the job for every idle worker, first making workers up to
  // `helpers`; false when the pool has been finalised or has no worker.
  bool Post(TBandJob& job, int32_t helpers) {
    std::lock_guard<std::mutex> lock(fMutex);
    if (fStopping) return false;
    try {
      while (static_cast<int32_t>(fWorkers.size()) < helpers) fWorkers.emplace_back([this] { Serve(); });
    } catch (const std::system_error&) {
      // No more threads now: the ones there are (or the caller alone) do the work.
    }
    if (fWorkers.empty()) return false;
    fJobs.push_back(&job);
    fWake.notify_all();
    return true;
  }

  // Runs the job's bands that no worker took, then waits for the others.
  void Finish(TBandJob& job) {
    std::unique_lock<std::mutex> lock(fMutex);
    for (int32_t index; (index = Take(job)) >= 0;) {
      lock.unlock();
      RunBand(job, index);
      lock.lock();
      ++job.Done;
    }
    fDone.wait(lock, [&] { return job.Done == job.Count; });
  }

  void Stop() {
    std::vector<std::thread> workers;
    {
      std::lock_guard<std::mutex> lock(fMutex);
      fStopping = true;
      fWake.notify_all();
      workers.swap(fWorkers);
    }
    for (std::thread& worker : workers) worker.join();
  }

  static void RunBand(const TBandJob& job, int32_t index) {
    // Band sizes in units, spread as evenly as the units allow.
    const int32_t units = (job.Rows + job.Unit - 1) / job.Unit;
    const int32_t first = static_cast<int32_t>(static_cast<int64_t>(units) * index / job.Count) * job.Unit;
    const int32_t last = std::min(job.Rows, static_cast<int32_t>(static_cast<int64_t>(units) * (index + 1) / job.Count) * job.Unit);
    if (last > first) (*job.Band)(first, last - first);
  }

private:
  // The job's next band, or -1 when all are taken (and the job leaves the queue).
  int32_t Take(TBandJob& job) {
    if (job.Next < job.Count) return job.Next++;
    const auto queued = std::find(fJobs.begin(), fJobs.end(), &job);
    if (queued != fJobs.end()) fJobs.erase(queued);
    return -1;
  }

  void Serve() {
    MaskFloatExceptions();
    std::unique_lock<std::mutex> lock(fMutex);
    for (;;) {
      fWake.wait(lock, [this] { return fStopping || !fJobs.empty(); });
      if (fStopping) return;
      TBandJob& job = *fJobs.front();
      const int32_t index = Take(job);
      if (index < 0) continue;
      lock.unlock();
      RunBand(job, index);
      lock.lock();
      if (++job.Done == job.Count) fDone.notify_all();
    }
  }

  std::mutex fMutex;
  std::condition_variable fWake, fDone;
  std::deque<TBandJob*> fJobs;
  std::vector<std::thread> fWorkers;
  bool fStopping = false;
};

// Made on first use and never freed, so that a call during static
// destruction still finds it; once stopped, its callers work alone.
TBandPool& Pool() {
  static TBandPool* const pool = new TBandPool();
  return *pool;
}

}  // namespace

int32_t FrameRowBandsAuto() { return std::clamp(ProcessorCount(), 1, kMostThreads); }

void RunRowBands(int32_t rows, int32_t threads, int32_t unit, const std::function<void(int32_t, int32_t)>& band) {
  if (rows < 1) return;
  unit = std::max(unit, 1);
  const int32_t units = (rows + unit - 1) / unit;
  threads = std::clamp(threads, 1, std::min(units, kMostThreads));
  // Several bands per thread: whoever is scheduled takes the next one, so a
  // preempted worker holds up only a small band.
  TBandJob job{&band, rows, unit, std::min(units, threads * kBandsPerThread)};
  if (threads == 1 || !Pool().Post(job, threads - 1)) {
    band(0, rows);
    return;
  }
  Pool().Finish(job);
}

void FinalizeFrameRowBands() { Pool().Stop(); }

}  // namespace tamrel
