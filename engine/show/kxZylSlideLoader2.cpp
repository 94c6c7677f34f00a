/*
 * Keeps a show's slides prepared ahead of the loader time on a worker thread and delivers
 * snapshots of the prepared set to the main thread. The constructor wires a slide producer and a
 * slide cache to the source, sharing one timing record as the producer's clock, and starts the
 * worker. On each pass the worker refreshes the screen size and moves the cache window to the
 * current time. Cache changes are turned into snapshots that are chained newest first under the
 * monitor, and the first one of a batch posts a single message. HandleMessage takes the whole
 * chain, reverses it and calls the ready event oldest first, unless StopReporting has been called.
 */
#include "engine/show/kxZylSlideLoader2.h"

#include <algorithm>
#include <atomic>

#include "core/base/kpTime.h"
#include "formats/objtext/kxIni.h"
#include "engine/show/kxZylEngineUtils2.h"
#include "project/source/kxZylSource.h"

namespace tamrel {

namespace {

// Each loader's constructor increments this, so ids start at 1; NextLoaderId only reads it and
// reserves nothing.
std::atomic<int32_t> gLoaderSerial{0};

}  // namespace

// --- TSlidesCache ---

void TSlidesCache::Cleanup() {
  // Next is released first, so releasing the head of a chain also releases every older snapshot.
  Next.Reset();
  ReleaseAll();
  TRefObject::Cleanup();
}

void TSlidesCache::Assign(TDrawContainer* const* containers, int32_t count, bool addReferences) {
  // Any earlier items are forgotten without being released. For example, with five containers
  // where index 1 is nil, the items taken are indexes 0, 2 and 3.
  Detach();
  for (int32_t i = 0; i < count && fCount < kCapacity; ++i) {
    TDrawContainer* container = containers[i];
    if (!container) continue;
    if (addReferences) TRefObject::AddReference(container);
    fItems[fCount++] = container;
  }
}

void TSlidesCache::CopyFrom(const TSlidesCache& other, bool addReferences) {
  Assign(other.fItems.data(), other.fCount, addReferences);
}

void TSlidesCache::Detach() noexcept {
  fItems.fill(nullptr);
  fCount = 0;
}

void TSlidesCache::ReleaseAll() {
  while (fCount > 0) {
    // The count is lowered before each release, so the list never holds an item that has already
    // been dropped.
    TDrawContainer* item = fItems[--fCount];
    fItems[fCount] = nullptr;
    TRefObject::DropReference(item);
  }
}

TDrawContainer* TSlidesCache::ItemAt(int32_t index) const noexcept {
  return index >= 0 && index < fCount ? fItems[index] : nullptr;
}

bool TSlidesCache::CoversTime(double t) const {
  int32_t inTransition = 0;
  for (int32_t i = 0; i < fCount; ++i) {
    const kxDrawTree::TSlideTiming& timing = fItems[i]->Timing;
    // One container covering t outside its transitions is enough; otherwise containers whose whole
    // span from Start to EndTime holds t are counted.
    if (timing.InEnd() <= t && t <= timing.OwnEnd) return true;
    if (timing.Start <= t && t <= timing.EndTime()) ++inTransition;
  }
  // Two slides that both hold t: t lies in the transition between them.
  return inTransition >= 2;
}

// --- TZylSlideLoader ---

int32_t TZylSlideLoader::NextLoaderId() noexcept { return gLoaderSerial.load() + 1; }

TZylSlideLoader::TZylSlideLoader(TZylSource* source, bool ownsSource, TZylDrawController* drawController,
                                 int32_t depth, double startTime, TSlidePreparedEvent onSlidePrepared,
                                 TSlidesReadyEvent onSlidesReady)
    : fDrawController(drawController),
      fOnSlidePrepared(onSlidePrepared),
      fOnSlidesReady(onSlidesReady),
      fLoaderId(++gLoaderSerial),
      fCaption(u"ZylShow"),
      fTiming(MakeRef<TTiming>()) {
  fTiming->Time = startTime;
  // With ownsSource the caller's reference is adopted; otherwise a new reference is added.
  fSource = ownsSource ? TRef<TZylSource>::Adopt(source) : TRef<TZylSource>::Share(source);
  fDocument = source->Document;
  fProducer = MakeRef<TSlideProducer>(source, false);
  // The producer reads time from the same record that Time and SetTime access, so the window
  // follows the engine's play time.
  fProducer->Clock = fTiming.Get();
  fCache = MakeRef<TSlideCache>(fProducer.Get(), true, depth);
  // These events run on the worker, so the cache must be created after the timing record, and both
  // event handlers must be bound before Start.
  fCache->OnCreate = TSlideCache::TCreateEvent::Bind<&TZylSlideLoader::SlideCreated>(this);
  fCache->OnChanged = TSlideCache::TChangedEvent::Bind<&TZylSlideLoader::CacheChanged>(this);
  fCacheDepth = fCache->Depth();
  // Sets the producer's screen before the worker starts.
  UpdateScreenSize();
  ReadCaptionOptions();
  Start();
}

void TZylSlideLoader::ReadCaptionOptions() {
  TIniList* main = fSource->MainSection;
  fFullScreen = IniGetInteger(IniFindItem(main, u"opt_scr_full"), 1);
  // A border is used only outside full screen, when opt_withoutborder is 0; full screen defaults
  // to 1.
  fHasBorder = fFullScreen == 0 && IniGetInteger(IniFindItem(main, u"opt_withoutborder"), 1) == 0;
  const UString projectName = IniReadString(main, u"projectname", UString());
  if (!projectName.empty()) fCaption = projectName;
  // With a border, opt_scr_caption overrides the caption and otherwise falls back to the project
  // name or "ZylShow".
  if (fHasBorder) fCaption = IniReadString(main, u"opt_scr_caption", fCaption);
}

void TZylSlideLoader::Cleanup() {
  // The worker has ended (the kill thread waits for it), or never ran.
  {
    TMonitorGuard guard(*this);
    // Pending snapshots are dropped under the monitor, since CacheChanged also changes the chain
    // while holding it.
    fPending.Reset();
  }
  if (fCache) {
    // The cache's events are unbound before it is released, so the cache no longer calls back into
    // this loader.
    fCache->OnChanged = {};
    fCache->OnCreate = {};
  }
  fCache.Reset();
  fProducer.Reset();
  fSource.Reset();
  fTiming.Reset();
  TAppPostMonitor::Cleanup();
}

double TZylSlideLoader::Time() const noexcept {
  // Relaxed atomic access is enough for a single value that one thread writes and the other reads,
  // with no ordering to other data.
  return std::atomic_ref<double>(fTiming->Time).load(std::memory_order_relaxed);
}

void TZylSlideLoader::SetTime(double t) noexcept {
  std::atomic_ref<double>(fTiming->Time).store(t, std::memory_order_relaxed);
}

void TZylSlideLoader::UpdateScreenSize() {
  // Without a controller the viewport is empty, so each side is clamped to 10.
  const TRect viewport = fDrawController ? fDrawController->GetViewport() : TRect{0, 0, 0, 0};
  const TPoint size{std::max(viewport.Right - viewport.Left, kMinScreenSide),
                    std::max(viewport.Bottom - viewport.Top, kMinScreenSide)};
  TMonitorGuard guard(*this);
  // When size and fill mode are unchanged, SetScreen is skipped.
  if (size.X == fProducer->TargetSize.X && size.Y == fProducer->TargetSize.Y &&
      fProducer->FillMode == fScreenFlag)
    return;
  fProducer->SetScreen(size, fScreenFlag, 100.0f, 100.0f);
}

TPoint TZylSlideLoader::ScreenSize() {
  TMonitorGuard guard(*this);
  return fProducer->TargetSize;
}

TRect TZylSlideLoader::ShowRect(TPoint viewportSize) {
  TMonitorGuard guard(*this);
  return fProducer->GetShowRect(viewportSize);
}

bool TZylSlideLoader::UseAcceleration() const {
  return IniGetInteger(IniFindItem(fSource->MainSection, u"opt_scr_acceleration"), 1) != 0;
}

void TZylSlideLoader::Execute() {
  while (!TerminateRequested()) {
    UpdateScreenSize();
    // Termination is checked again after the screen update, so a loader that is stopping does not
    // move the window once more.
    if (TerminateRequested()) break;
    fCache->UpdateWindow(Time());
    PauseMs(kWorkerPauseMs);
  }
}

void TZylSlideLoader::SlideCreated(TSlideCache*, TDrawContainer* container) {
  if (fOnSlidePrepared) fOnSlidePrepared(container);
}

void TZylSlideLoader::CacheChanged(TSlideCache*, TDrawContainer* const* containers, int32_t count) {
  if (!fOnSlidesReady) return;
  // The snapshot is built outside the monitor and takes its own references, so it does not depend
  // on the cache's list once this returns.
  auto snapshot = MakeRef<TSlidesCache>();
  snapshot->Owner = this;
  snapshot->Assign(containers, count, true);
  bool first;
  {
    TMonitorGuard guard(*this);
    // After StopReporting the new snapshot is dropped when it goes out of scope, which releases
    // its references.
    if (!fReporting) return;
    first = !fPending;
    snapshot->Next = std::move(fPending);
    fPending = std::move(snapshot);
  }
  // One message per batch: later snapshots join the chain it will take.
  if (first && Box()) Box()->Post(kSlidesMessage, {});
}

int32_t TZylSlideLoader::PendingCount() {
  TMonitorGuard guard(*this);
  int32_t count = 0;
  for (TSlidesCache* s = fPending.Get(); s; s = s->Next.Get()) ++count;
  return count;
}

void TZylSlideLoader::StopReporting() {
  TMonitorGuard guard(*this);
  fReporting = false;
  fPending.Reset();
}

void TZylSlideLoader::HandleMessage(int32_t code, TRefObject*) {
  if (code != kSlidesMessage) return;
  TRef<TSlidesCache> chain;
  {
    TMonitorGuard guard(*this);
    // The chain is taken even when reporting has stopped, so its snapshots are released here and
    // not delivered.
    chain = std::move(fPending);
    if (!fReporting) return;
  }
  // The chain is newest first: reverse it so the oldest is delivered first.
  TRef<TSlidesCache> oldestFirst;
  // For example, a chain C → B → A, newest first, becomes A → B → C.
  while (chain) {
    TRef<TSlidesCache> next = std::move(chain->Next);
    chain->Next = std::move(oldestFirst);
    oldestFirst = std::move(chain);
    chain = std::move(next);
  }
  while (oldestFirst) {
    TRef<TSlidesCache> snapshot = std::move(oldestFirst);
    oldestFirst = std::move(snapshot->Next);
    // The handler may detach the snapshot's items; otherwise they are released along with the
    // snapshot.
    if (fOnSlidesReady) fOnSlidesReady(snapshot.Get());
  }
}

}  // namespace tamrel
