// The slide producer turns the slides of one show into draw containers
// (object tree, timing, loop offset) and owns the show's screen geometry;
// the slide cache keeps the few containers that cover a moment: exactly
// the slides of a frame for the encoder, a forward window filled one
// container per call for the show engine's slide loader.
#pragma once

#include <array>
#include <cstdint>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "core/calc/kxFloatTypes.h"
#include "core/threads/kxMonitors.h"
#include "engine/draw/kxDrawTree.h"

namespace tamrel {

class ITiming;
class TFileAccessor;
class TIniList;
class TStream;
class TZylDialog;
class TZylSlide;
class TZylSlideHost;
class TZylSource;

// Size fitting: the size scaled to lie inside the target, never larger than
// itself, and scaled to cover the target (halves to even).
TPoint FitSizeInside(TPoint size, TPoint target);
TPoint FitSizeNoUpscale(TPoint size, TPoint target);
TPoint FitSizeCover(TPoint size, TPoint target);

class TSlideProducer : public TRefObject {
 public:
  // Times that lie before any real show time: the lead-in slide starts at
  // kLeadInStart, the sentinel below it ends there.
  static constexpr double kLeadInStart = -1073741823;
  static constexpr double kSentinelStart = -2147483647;
  // The size a slide takes when the show area is too narrow to draw in.
  static constexpr float kMinSlideWidth = 32;

  // Without a host the producer makes its own over the source's file
  // accessor, with the draw size and the document's sections as callbacks.
  TSlideProducer(TZylSource* source, bool ownsSource, TZylSlideHost* host = nullptr);
  void Cleanup() override;

  // Called before the first container and whenever the target changes.
  void SetScreen(TPoint target, bool fill, float scaleX, float scaleY);
  // The show area inside the target, clipped to it.
  TRect GetDrawRect() const;
  // The show area for another target size (unclipped in fill mode).
  TRect GetShowRect(TPoint size) const;
  bool IsFillMode() const noexcept { return FillMode; }
  // The logical size of a slide; false (and a fallback size) when the show
  // area is narrower than kMinSlideWidth.
  bool GetSlideSize(TFloatSize& size) const;

  // The indexes of the slides visible at show time t (first = -1 while the
  // show opens with the transition from the lead-in slide).
  void FindSlides(double t, int32_t& first, int32_t& last);
  // -1 is the lead-in slide, -2 and below the sentinel; indexes past the
  // last slide lie in later loops of the show.
  kxDrawTree::TSlideTiming GetTiming(int32_t index) const;
  // Nil for a missing section or a slide that fails to load.
  TRef<TZylSlide> CreateSlide(int32_t index, int32_t loops);
  TRef<TDrawContainer> CreateContainer(int32_t index);
  // "help" or a named dialog of the show; nil when there is none.
  TRef<TZylDialog> CreateDialog(const UString& name);
  // A one-slide preview of a custom effect's object block; nil without one.
  TRef<TZylSlide> CreateEffectPreviewSlide(TIniList* definition);
  // Stores the show size in the producer and its host.
  void SetShowSize(TPoint size);

  int32_t SlideCount() const noexcept;
  // The last sync point: how far one pass of the show moves later loops.
  double LoopLength() const noexcept;
  // Whether the show starts again after its last slide.
  bool Repeats() const;
  TZylSlideHost* Host() const noexcept { return fHost.Get(); }
  TZylSource* Source() const noexcept { return fSource.Get(); }

  TPoint ShowSize{1920, 1080};
  bool FullFixedSize = false;
  // The encoder allows pictures to be enlarged to fit a fixed-size show.
  bool AllowUpscale = false;
  TPoint TargetSize{0, 0};
  float ScaleX = 100;
  float ScaleY = 100;
  double Aspect = 0;
  bool FillMode = false;
  TFloatPoint Centre{0, 0};
  TPoint DrawSize{0, 0};
  int32_t Cursor = 0;
  // Set by the owner; every container holds it. Not owned here.
  ITiming* Clock = nullptr;

 private:
  TPoint HostScreenSize();
  TIniList* SectionByName(const UString& name);
  // Scale parameters that map the slide's logical size onto DrawSize.
  void ApplyDrawScale(TZylSlide* slide) const;
  // The section of a dialog name, or nil.
  TIniList* DialogSection(const UString& name);

  TRef<TZylSource> fSource;
  TRef<TZylSlideHost> fHost;
};

class TSlideCache : public TRefObject {
 public:
  static constexpr int32_t kEmptyFirst = -2147483647;
  static constexpr int32_t kMaxContainers = 3;
  // A rebuild after a size change waits this long after the previous one.
  static constexpr uint32_t kRefreshInterval = 100;
  static constexpr uint32_t kRefreshPause = 50;

  using TCreateEvent = TMethod<void(TSlideCache* cache, TDrawContainer* container)>;
  using TChangedEvent = TMethod<void(TSlideCache* cache, TDrawContainer* const* containers, int32_t count)>;
  using TTickSource = TMethod<uint32_t()>;

  // Depth is clamped to 1..3.
  TSlideCache(TSlideProducer* producer, bool ownsProducer, int32_t depth);
  void Cleanup() override;

  // Exactly the slides of moment t (at least Depth); true when the set
  // changed.
  bool Update(double t);
  // The forward window from moment t: at most one container is made per
  // call; true when one was made or replaced.
  bool UpdateWindow(double t);
  void Clear();

  TSlideProducer* Producer() const noexcept { return fProducer.Get(); }
  int32_t First() const noexcept { return fFirst; }
  int32_t Count() const noexcept { return fCount; }
  int32_t Depth() const noexcept { return fDepth; }
  TDrawContainer* Container(int32_t i) const noexcept { return fContainers[i].Get(); }
  // The held containers as the draw proxy takes them.
  std::array<TRefObject*, kMaxContainers> Entries() const noexcept;

  TCreateEvent OnCreate;
  TChangedEvent OnChanged;
  // The tick clock of the rebuild rule; TickCount32 unless a test sets one.
  TTickSource Ticks;
  uint32_t LastRefresh = 0;

 private:
  TRef<TDrawContainer> NewContainer(int32_t index);
  void ReportChanged();
  void RemoveAt(int32_t position);
  void InsertAt(int32_t position, TRef<TDrawContainer> container);
  // Removes the containers outside first..last (walking from the last, while
  // more than keep are held), reporting once.
  bool RemoveOutside(int32_t first, int32_t last, int32_t keep = 0);
  uint32_t Now() const;

  TRef<TSlideProducer> fProducer;
  int32_t fFirst = kEmptyFirst;
  int32_t fCount = 0;
  std::array<TRef<TDrawContainer>, kMaxContainers> fContainers;
  int32_t fDepth;
};

// A producer over a project document read from the stream (through the
// converter chain); nil when it is no readable project.
TRef<TSlideProducer> NewProducerFromStream(TFileAccessor* accessor, TStream* stream);
// The same over a resource of the accessor; nil when it does not open.
TRef<TSlideProducer> NewProducerFromResource(TFileAccessor* accessor, const UString& name);

// A counting semaphore that limits how many slides load at once; closing
// it (Terminate) releases every waiter with false.
class TLoadSemaphore : public TActiveMonitor {
 public:
  explicit TLoadSemaphore(int32_t count);
  bool Acquire();
  void Release();
  int32_t Available() const noexcept { return fAvailable; }
  int32_t InUse() const noexcept { return fInUse; }

 private:
  int32_t fAvailable;
  int32_t fInUse = 0;
};

// The process-wide semaphore (count 1), with a reference for the caller.
TRef<TLoadSemaphore> GetLoadSemaphore();
void FinalizeSlideProducer();

}  // namespace tamrel
