// What the draw tree is built from besides the draw items of the slides: the
// effect item that shows one step of a transition, and the container of one
// prepared slide with its times, which the slide producer makes, the slide
// cache holds and the root item picks the slides of a moment from.
#pragma once

#include <cstdint>

#include "core/base/SysObj.h"
#include "core/calc/kxFloatTypes.h"
#include "gpu/proxy/DrawTree.h"

namespace tamrel {

class TDrawFilter;
class TEffController;
class TZylFilter;
class TZylSlide;

// Shows one step of a transition: draws the filter through the controller
// of the texture the slide was rendered into. Lives for one step; holds
// neither (the filter belongs to the slide's transition carrier, the
// controller to the effecter).
class TEffectItem : public TDrawItem {
 public:
  TEffectItem(TDrawFilter* filter, TEffController* controller) noexcept : Filter(filter), Controller(controller) {}

  // The drawer is not handed on: the filter draws through the controller.
  void Draw(TCustom3DDrawer* drawer) override;

  TDrawFilter* Filter;
  TEffController* Controller;
};

// A slide's times in ms of show time. (The key frames have a TSlideTiming
// of their own: kxZylKeyFrames::TSlideTiming.)
namespace kxDrawTree {
struct TSlideTiming {
  // The transition into the slide begins (the previous slide's sync point).
  double Start = 0;
  // The slide's own sync point, where the transition to the next begins.
  double OwnEnd = 0;
  // At most OwnEnd − Start.
  double InDuration = 0;
  // The next slide's InDuration before clamping.
  double OutDuration = 0;

  // The slide is gone.
  double EndTime() const noexcept { return OwnEnd + OutDuration; }
  // The incoming transition is over.
  double InEnd() const noexcept { return Start + InDuration; }
  // Moves Start only (a later loop of the show).
  void Shift(double x) noexcept { Start += x; }
};
}  // namespace kxDrawTree

// One prepared slide. Handed over complete from the thread that built it.
class TDrawContainer : public TRefObject {
 public:
  // Takes a reference to the clock's object, shared by the containers of
  // one cache; a nil clock is allowed.
  explicit TDrawContainer(ITiming* clock);
  // Releases the slide.
  void Cleanup() override;

  // The slide at t − LoopOffset, and the transition's progress measured
  // from the shifted Start. A container without a slide changes nothing.
  void SetTime(double t);
  void SetTimeAtStart() { SetTime(Timing.Start); }
  // Holds the slide; Size and Filter are taken from it.
  void SetSlide(TRef<TZylSlide> slide);

  ITiming* Clock() const noexcept { return fClock; }
  TZylSlide* Slide() const noexcept { return fSlide.Get(); }

  // The slide's logical size when the container was made.
  TFloatSize Size{0, 0};
  kxDrawTree::TSlideTiming Timing;
  // Completed loops × the loop length.
  double LoopOffset = 0;
  // The slide's incoming transition carrier (owned by the slide); nil
  // without a slide.
  TZylFilter* Filter = nullptr;
  // As asked for, before wrapping (may exceed the slide count; −1 for the
  // lead-in slide).
  int32_t Index = 0;

 private:
  TRef<TRefObject> fClockObject;
  ITiming* fClock = nullptr;
  TRef<TZylSlide> fSlide;
};

}  // namespace tamrel
