#include "media/video/SysVideoExtractor.h"

#include <sched.h>

#include <cstdlib>
#include <limits>
#include <utility>

#include "gpu/screen/Screen3D.h"
#include "gpu/textures/Dev3DYUV.h"

namespace tamrel {

namespace {

int64_t Distance(int32_t a, int32_t b) { return std::llabs(int64_t{a} - b); }

int32_t ClampToIndex(int64_t index) {
  if (index > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (index < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(index);
}

}  // namespace

TVideoItem::TVideoItem(TRef<T3DYUV> texture) : Texture(std::move(texture)) {}

TVideoExtractor::TVideoExtractor(TRef<TFrameSource> source, bool backwards)
    : fSource(std::move(source)), fBackwards(backwards) {
  StartThread(TWorkProc::Bind<&TVideoExtractor::Work>(this));
}

void TVideoExtractor::Cleanup() {
  Stop();
  fPool.clear();
  fSource.Reset();
  TActiveMonitor::Cleanup();
}

int32_t TVideoExtractor::FrameIndexFor(double ms) { return fSource ? FrameIndexAt(*fSource, ms, Bias) : 0; }

int32_t TVideoExtractor::FrameIndexAt(TFrameSource& source, double ms, int32_t bias) {
  const double rate = source.Params.FrameRate;
  if (rate > 0) return ClampToIndex(source.TimeToFrame(ms + bias / rate));
  return ClampToIndex(source.TimeToFrame(ms));
}

int32_t TVideoExtractor::Requested() {
  TMonitorGuard guard(*this);
  return fRequested;
}

bool TVideoExtractor::PoolHolds(int32_t index) const {
  for (const TRef<TVideoItem>& item : fPool)
    if (item->Info.Index == index) return true;
  return false;
}

TRef<TVideoItem> TVideoExtractor::TakeFrame(double ms, double rate) {
  const int32_t dir = fBackwards ? -1 : 1;
  const int32_t idx = FrameIndexFor(ms);
  TMonitorGuard guard(*this);
  // The nearest frame; on equal distance a later item wins only when its
  // frame is not after the time, so the frame at or before it is preferred.
  std::size_t best = fPool.size();
  int64_t bestDistance = 0;
  for (std::size_t i = 0; i < fPool.size(); ++i) {
    const int32_t index = fPool[i]->Info.Index;
    const int64_t d = Distance(idx, index);
    if (best == fPool.size() || d < bestDistance || (d == bestDistance && index <= idx)) {
      best = i;
      bestDistance = d;
    }
  }
  if (best == fPool.size()) return nullptr;
  TRef<TVideoItem> item = std::move(fPool[best]);
  fPool.erase(fPool.begin() + static_cast<std::ptrdiff_t>(best));
  item->RequestedIndex = idx;

  int32_t next = idx + dir;
  if (rate > 0 && fSource) {
    next = ClampToIndex(fSource->TimeToFrame(ms + dir * 1000 / rate));
    if (next == idx) next = idx + dir;
  }
  if (item->Info.Index != next && !PoolHolds(next)) fRequested = next;
  return item;
}

void TVideoExtractor::Release(TRef<TVideoItem>& item) {
  if (!item) return;
  TRef<TVideoItem> released = std::move(item);
  TMonitorGuard guard(*this);
  // A stopped extractor keeps no pool: the item goes here, on the caller's
  // (drawing) thread, instead of later with the extractor on the worker's.
  if (TerminateRequested()) return;
  released->RequestedIndex = -2;
  fPool.push_back(std::move(released));
}

bool TVideoExtractor::SeekCanEnd(int32_t index) const {
  return TerminateRequested() || fRequested != index || index < 0 || State() != as_Working ||
         (fPool.empty() && !fItemInFlight) || (fFailedIndex == index && fFailures >= kSeekAttempts);
}

void TVideoExtractor::Seek(bool wait, double ms) {
  TMonitorGuard guard(*this);
  for (const TRef<TVideoItem>& item : fPool)
    if (item->Texture && item->Texture->Lost) item->Info.Index = kLostFrame;
  const int32_t idx = FrameIndexFor(ms);
  if (PoolHolds(idx)) return;
  fRequested = idx;
  fFailures = 0;  // every waiting Seek gives the worker its full number of tries
  if (!wait) return;
  while (!SeekCanEnd(idx)) Wait();
}

int32_t TVideoExtractor::PoolCount() {
  TMonitorGuard guard(*this);
  return static_cast<int32_t>(fPool.size());
}

void TVideoExtractor::PoolItemTimes(int32_t index, double& time, double& nextTime) {
  TMonitorGuard guard(*this);
  if (index < 0 || static_cast<std::size_t>(index) >= fPool.size()) return;
  time = fPool[static_cast<std::size_t>(index)]->Info.Time;
  nextTime = fPool[static_cast<std::size_t>(index)]->Info.NextTime;
}

void TVideoExtractor::Stop() {
  std::vector<TRef<TVideoItem>> dropped;
  {
    TMonitorGuard guard(*this);
    Terminate();
    dropped.swap(fPool);
  }
  // Released outside the lock: a frame image's clean-up waits for its writers.
}

TRef<TVideoItem> TVideoExtractor::TakeFarthest(int32_t index) {
  // The farthest frame; on equal distances the first, at distance 0 the last.
  std::size_t best = fPool.size();
  int64_t bestDistance = -1;
  for (std::size_t i = 0; i < fPool.size(); ++i) {
    const int64_t d = Distance(fPool[i]->Info.Index, index);
    if (d > bestDistance || (d == 0 && bestDistance == 0)) {
      best = i;
      bestDistance = d;
    }
  }
  if (best == fPool.size()) return nullptr;
  TRef<TVideoItem> item = std::move(fPool[best]);
  fPool.erase(fPool.begin() + static_cast<std::ptrdiff_t>(best));
  return item;
}

void TVideoExtractor::NoteFailure(int32_t index) {
  TMonitorGuard guard(*this);  // the lock wakes a waiting Seek to count again
  if (fFailedIndex == index) {
    ++fFailures;
  } else {
    fFailedIndex = index;
    fFailures = 1;
  }
}

void TVideoExtractor::LetGoOnDrawingThread(TRef<TVideoItem> item) {
  T3DYUV* image = item->Texture.Get();
  if (!image) return;
  for (TFrameComponent plane : {fc_y, fc_gray, fc_alpha}) {
    if (TYUVLockTexture* anchor = image->PlaneTexture(plane)) {
      TRef<TRefObject> handed = std::move(item);
      if (!T3DScreen::ReleaseOnDrawingThread(anchor, handed)) handed.Reset();  // detached: no GL left to call
      return;
    }
  }
}

void TVideoExtractor::Work() {
  // The worker's own reference: the source outlives any decode under way.
  TRef<TFrameSource> source = fSource;
  if (!source) return;
  for (;;) {
    int32_t idx = 0;
    {
      TMonitorGuard guard(*this);
      while (!TerminateRequested() && (fRequested < 0 || fPool.empty())) Wait();
      sched_yield();  // the only pacing of a source that keeps failing
      if (TerminateRequested()) break;
      idx = fRequested;
    }
    kxVideoSource::TFrameInfo info;
    const bool decoded = source->GetFrame(idx, info);
    if (TerminateRequested()) break;
    if (!decoded) {
      NoteFailure(idx);  // the request stands and is tried again
      continue;
    }
    TRef<TVideoItem> item;
    {
      TMonitorGuard guard(*this);
      fFailures = 0;
      if (PoolHolds(idx)) {
        if (fRequested == idx) fRequested = -2;
        continue;
      }
      item = TakeFarthest(idx);
      if (!item) continue;  // the consumer holds every item: wait for one
      fItemInFlight = true;
    }
    bool copied = true;
    if (item->Texture) {
      try {
        copied = source->CopyToYUVImage(item->Texture.Get());
      } catch (...) {
        LetGoOnDrawingThread(std::move(item));  // the worker ends with the exception
        throw;
      }
      if (copied) item->Texture->Lost = false;
    }
    {
      TMonitorGuard guard(*this);
      fItemInFlight = false;
      if (!TerminateRequested()) {
        // A texture the copy could not fill holds no frame of its own.
        item->Info = info;
        if (!copied) item->Info.Index = kLostFrame;
        fPool.push_back(std::move(item));
        if (fRequested == idx) fRequested = -2;
        continue;
      }
    }
    // Stopped while decoding: the item is not put back.
    LetGoOnDrawingThread(std::move(item));
    break;
  }
}

}  // namespace tamrel
