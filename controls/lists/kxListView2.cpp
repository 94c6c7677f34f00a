#include "controls/lists/kxListView2.h"

#include <utility>

namespace tamrel {
namespace kxListView2 {

using namespace kxListViewAnimation;

TAnimationHelper::TAnimationHelper(TDrawFrame* frame, TList* animations)
    : TFrameControl(frame), fAnimations(animations) {
  PrepareHelper(this);
}

void TAnimationHelper::Join() {
  if (fAnimations) fAnimations->Append(this);
}

void TAnimationHelper::Leave() {
  if (fAnimations)
    while (fAnimations->RemovePointer(this) >= 0) {
    }
}

TMoveHelper::TMoveHelper(TFrameControl* target, TList* animations)
    : TAnimationHelper(target->NewChildFrame(), animations), fTarget(target) {
  // The tag list takes the birth reference; the target's child list holds its own.
  TagOnTarget(this, target);
}

void TMoveHelper::Cleanup() {
  Stop();
  UntagFromTarget(this, std::exchange(fTarget, nullptr));
  TAnimationHelper::Cleanup();
}

void TMoveHelper::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  // Leave the going target's tags, so that its child list holds the last
  // reference and the helper goes while its frame is still in the tree.
  if (eventId == kCtlCleanup && sender == fTarget) {
    Stop();
    UntagFromTarget(this, std::exchange(fTarget, nullptr));
    return;
  }
  TAnimationHelper::HandleEvent(sender, eventId, data);
}

void TMoveHelper::MoveTo(TPoint position, int32_t ms) {
  if (!fTarget) return;
  const TPoint now = fTarget->GetPosition();
  fEnd = position;
  // A zero duration would mean "not running" and never move: finish now.
  if ((now.X == position.X && now.Y == position.Y) || ms <= 0) {
    fDuration = 0;
    Finish(true);
    return;
  }
  Stop();
  fStart = now;
  fStartTime = NowMs();
  fDuration = ms;
  Join();
  RequestFrameTick();
}

void TMoveHelper::FrameTick() {
  TAnimationHelper::FrameTick();
  if (fDuration == 0 || !fTarget || !fTarget->IsEnabled()) return;
  const int64_t elapsed = static_cast<uint32_t>(NowMs() - fStartTime);
  if (elapsed > fDuration) {
    const TPoint at = fTarget->GetPosition();
    const bool arrived = at.X == fEnd.X && at.Y == fEnd.Y;
    PlaceAtEnd(fTarget, fEnd);
    // One more tick after the last step, then the helper stops.
    if (arrived) {
      Stop();
      return;
    }
  } else {
    fTarget->SetPositionPoint(Interpolate(fStart, fEnd, static_cast<double>(elapsed) / fDuration));
  }
  RequestFrameTick();
}

void TMoveHelper::Stop() {
  Leave();
  fDuration = 0;
}

void TMoveHelper::Finish(bool stop) {
  if (fTarget) PlaceAtEnd(fTarget, fEnd);
  if (stop) Stop();
}

TMoveHelper* GetMoveHelper(TFrameControl* control) {
  return control ? control->FindTagOfClass<TMoveHelper>() : nullptr;
}

TMoveHelper* GetOrCreateMoveHelper(TFrameControl* control, TList* animations) {
  if (!control) return nullptr;
  if (TMoveHelper* helper = GetMoveHelper(control)) return helper;
  return new TMoveHelper(control, animations);
}

TScrollHelper::TScrollHelper(TDrawFrame* frame, TList* animations, TScrolledView* view)
    : TAnimationHelper(frame, animations), fView(view) {}

void TScrollHelper::Cleanup() {
  Stop();
  TAnimationHelper::Cleanup();
}

void TScrollHelper::Start(int32_t ms, float hPos, float vPos) {
  if (hPos == fTargetH && vPos == fTargetV && ms == fDuration) return;
  Stop();
  fDuration = ms;
  TFrameScrollBar* hBar = fView ? fView->CurrentHorzScrollBar() : nullptr;
  TFrameScrollBar* vBar = fView ? fView->CurrentVertScrollBar() : nullptr;
  if (ms == 0) {
    if (hBar) hBar->SetParams(true, hPos, hBar->PageSize());
    if (vBar) vBar->SetParams(true, vPos, vBar->PageSize());
    return;
  }
  fStartH = hBar ? static_cast<float>(hBar->Position()) : 0.0f;
  fStartV = vBar ? static_cast<float>(vBar->Position()) : 0.0f;
  fTargetH = hPos;
  fTargetV = vPos;
  // 0 means "not running".
  fStartTime = NowMs();
  if (fStartTime == 0) fStartTime = 1;
  RequestFrameTick();
  Join();
}

void TScrollHelper::FrameTick() {
  TAnimationHelper::FrameTick();
  if (!Running()) return;
  const int64_t elapsed = static_cast<uint32_t>(NowMs() - fStartTime);
  bool partial = false;
  const auto step = [&](TFrameScrollBar* bar, float from, float to) {
    if (!bar || bar->PageSize() >= 1 || bar->Position() == to) return;
    if (elapsed < fDuration) {
      bar->SetParams(true, from + (to - from) * static_cast<double>(elapsed) / fDuration, bar->PageSize());
      partial = true;
    } else {
      bar->SetParams(true, to, bar->PageSize());
    }
  };
  if (fView) {
    step(fView->CurrentHorzScrollBar(), fStartH, fTargetH);
    step(fView->CurrentVertScrollBar(), fStartV, fTargetV);
  }
  if (partial)
    RequestFrameTick();
  else
    Stop();
}

void TScrollHelper::Stop() {
  Leave();
  fStartTime = 0;
}

}  // namespace kxListView2
}  // namespace tamrel
