// The slide loader keeps the show engine's slides prepared ahead of the play
// time: a worker moves the forward window of a slide cache (depth 3) to the
// loader time every 10 ms and, whenever the cache's set changes, hands a
// snapshot of it to the engine on the main thread. TSlidesCache is that
// snapshot, and the list of prepared containers the engine draws from.
#pragma once

#include <array>
#include <cstdint>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "core/events/kxAppPostman.h"
#include "engine/draw/kxDrawTree.h"
#include "engine/producer/kxSlideProducer.h"

namespace tamrel {

class TIniFile;
class TTiming;
class TZylDrawController;
class TZylSlideLoader;
class TZylSource;

// Up to three prepared containers, in the cache's order.
class TSlidesCache : public TRefObject {
 public:
  static constexpr int32_t kCapacity = 3;

  // Releases Next, then every item.
  void Cleanup() override;

  // Empties the list without releasing, then takes the first count
  // containers that are not nil (at most three), adding a reference to each
  // when asked (else the list takes over the caller's references).
  void Assign(TDrawContainer* const* containers, int32_t count, bool addReferences);
  void CopyFrom(const TSlidesCache& other, bool addReferences);
  // Forgets the items without releasing them (their references moved on).
  void Detach() noexcept;
  // Releases the items from the last to the first.
  void ReleaseAll();

  int32_t Count() const noexcept { return fCount; }
  // Nil outside 0 .. Count - 1.
  TDrawContainer* ItemAt(int32_t index) const noexcept;
  TDrawContainer* const* Items() const noexcept { return fItems.data(); }
  // True when one container shows t outside its transitions, or t lies in
  // the transitions of at least two of them.
  bool CoversTime(double t) const;

  TZylSlideLoader* Owner = nullptr;     // not counted
  TRef<TSlidesCache> Next;              // the next older snapshot of a chain

 private:
  std::array<TDrawContainer*, kCapacity> fItems{};
  int32_t fCount = 0;
};

class TZylSlideLoader : public TAppPostMonitor {
 public:
  static constexpr uint32_t kWorkerPauseMs = 10;
  static constexpr int32_t kMinScreenSide = 10;
  static constexpr int32_t kSlidesMessage = 1;

  // Called on the worker for each container the cache builds.
  using TSlidePreparedEvent = TMethod<void(TDrawContainer* container)>;
  // Called on the main thread with each snapshot, older ones first; the
  // handler may take the snapshot's items (Detach).
  using TSlidesReadyEvent = TMethod<void(TSlidesCache* snapshot)>;

  // Builds producer and cache over the source and starts the worker. With
  // ownsSource the loader takes over the caller's reference. The draw
  // controller is borrowed: its owner outlives the loader's worker.
  TZylSlideLoader(TZylSource* source, bool ownsSource, TZylDrawController* drawController, int32_t depth,
                  double startTime, TSlidePreparedEvent onSlidePrepared, TSlidesReadyEvent onSlidesReady);
  void Cleanup() override;

  // The viewport's size (each side at least 10) as the producer's screen,
  // set only when it changed. The worker sets it while the main thread
  // draws: the producer's screen is only touched under the monitor.
  void UpdateScreenSize();
  // The producer's screen size as last set, read under the monitor.
  TPoint ScreenSize();
  // The show's rectangle in a viewport of the size (the producer's
  // GetShowRect), read under the monitor.
  TRect ShowRect(TPoint viewportSize);
  // Option [main] opt_scr_acceleration of the show.
  bool UseAcceleration() const;

  // The loader time (Timing's time), the play time the worker fills the
  // window for. The engine writes it on the main thread; both go through an
  // atomic view of the record, which the slides read on the main thread.
  double Time() const noexcept;
  void SetTime(double t) noexcept;

  TZylSource* Source() const noexcept { return fSource.Get(); }
  TSlideProducer* Producer() const noexcept { return fProducer.Get(); }
  TSlideCache* Cache() const noexcept { return fCache.Get(); }
  TTiming* Timing() const noexcept { return fTiming.Get(); }
  int32_t CacheDepth() const noexcept { return fCacheDepth; }
  int32_t LoaderId() const noexcept { return fLoaderId; }
  int32_t FullScreen() const noexcept { return fFullScreen; }
  bool HasBorder() const noexcept { return fHasBorder; }
  const UString& Caption() const noexcept { return fCaption; }
  // Snapshots waiting for the main thread (tests).
  int32_t PendingCount();
  // Main thread, when the engine lets the loader go: snapshots still queued
  // for the main thread are dropped instead of reaching an engine that may
  // be gone by the time they are delivered.
  void StopReporting();

  // The serial the next loader gets.
  static int32_t NextLoaderId() noexcept;

 protected:
  void HandleMessage(int32_t code, TRefObject* data) override;
  void Execute() override;

 private:
  void CacheChanged(TSlideCache* cache, TDrawContainer* const* containers, int32_t count);
  void SlideCreated(TSlideCache* cache, TDrawContainer* container);
  void ReadCaptionOptions();

  TRef<TZylSource> fSource;
  TZylDrawController* fDrawController;
  TIniFile* fDocument = nullptr;
  TRef<TSlideCache> fCache;
  TRef<TSlideProducer> fProducer;
  TRef<TSlidesCache> fPending;  // newest first; guarded by the monitor
  bool fReporting = true;       // guarded by the monitor
  int32_t fCacheDepth = 0;
  TSlidePreparedEvent fOnSlidePrepared;
  TSlidesReadyEvent fOnSlidesReady;
  int32_t fLoaderId;
  int32_t fFullScreen = 1;
  bool fHasBorder = false;
  UString fCaption;
  bool fScreenFlag = false;
  TRef<TTiming> fTiming;
};

}  // namespace tamrel
