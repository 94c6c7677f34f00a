#include "engine/draw/kxDrawTree.h"

#include <utility>

#include "engine/transitions/kxDrawFilter.h"
#include "slides/objects/kxZylObjects4.h"

namespace tamrel {

void TEffectItem::Draw(TCustom3DDrawer* /*drawer*/) {
  if (Filter) Filter->Draw(Controller);
}

TDrawContainer::TDrawContainer(ITiming* clock)
    : fClockObject(clock ? TRef<TRefObject>::Share(clock->TimingObject()) : nullptr), fClock(clock) {}

void TDrawContainer::Cleanup() {
  Filter = nullptr;
  fSlide.Reset();
  TRefObject::Cleanup();
}

void TDrawContainer::SetSlide(TRef<TZylSlide> slide) {
  fSlide = std::move(slide);
  Size = fSlide ? fSlide->Size : TFloatSize{0, 0};
  Filter = fSlide ? fSlide->Filter.Get() : nullptr;
}

void TDrawContainer::SetTime(double t) {
  if (fSlide) fSlide->SetTime(true, t - LoopOffset);
  if (Filter) Filter->Progress = t - Timing.Start;
}

}  // namespace tamrel
