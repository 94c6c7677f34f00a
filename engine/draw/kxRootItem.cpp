#include "engine/draw/kxRootItem.h"

#include <algorithm>
#include <cmath>

#include "engine/draw/kx3DDrawer.h"
#include "engine/draw/kxDrawTree.h"
#include "engine/transitions/kxDrawFilter.h"
#include "gpu/screen/Screen3D.h"
#include "slides/objects/kxZylObjects4.h"

namespace tamrel {

namespace {

// The moment of the container's clock, shifted by the root's offset.
double MomentOf(const TDrawContainer* container, double offset) {
  ITiming* clock = container->Clock();
  return (clock ? clock->GetTime() : 0) + offset;
}

}  // namespace

void TRootItem::Cleanup() {
  Children.clear();
  PreviousChildren.clear();
  fSlideContainers.clear();
  Effect = nullptr;
  TCustomRootItem::Cleanup();
}

bool TRootItem::SelectSlides(std::span<TRefObject* const> containers, TRefObject* overlay) {
  std::vector<TDrawContainer*> slides;
  slides.reserve(containers.size());
  for (TRefObject* entry : containers)
    if (auto* container = dynamic_cast<TDrawContainer*>(entry)) slides.push_back(container);
  return SelectSlides(std::span<TDrawContainer* const>(slides), dynamic_cast<TDrawItem*>(overlay));
}

bool TRootItem::SelectSlides(std::span<TDrawContainer* const> containers, TDrawItem* overlay) {
  PreviousChildren = Children;
  Children.clear();
  fSlideContainers.clear();
  Effect = nullptr;
  Changed = false;
  Dirty = false;
  InTransition = false;
  if (containers.empty()) {
    SetEffect(nullptr);
    return false;
  }

  // The last container that has started (a start equal to t counts).
  std::size_t current = containers.size();
  for (std::size_t i = containers.size(); i-- > 0;) {
    if (containers[i]->Timing.Start <= MomentOf(containers[i], TimeOffset)) {
      current = i;
      break;
    }
  }
  if (current == containers.size()) return false;
  TDrawContainer* now = containers[current];

  // The one before it is still leaving while its end has not passed. After
  // a plain cut within one pass of the show its end is already the new
  // slide's: a frame at that moment is the new slide's first. The end of a
  // pass still shows its last slide.
  TDrawContainer* leaving = nullptr;
  if (current > 0 && now->Filter) {
    TDrawContainer* before = containers[current - 1];
    const double t = MomentOf(before, TimeOffset);
    const double end = before->Timing.EndTime();
    const bool cutInPass = !now->Filter->Effect && now->LoopOffset == before->LoopOffset;
    if (before->Timing.Start <= t && (cutInPass ? t < end : t <= end)) leaving = before;
  }

  if (leaving) leaving->SetTime(MomentOf(leaving, TimeOffset));
  Time = std::min(MomentOf(now, TimeOffset), now->Timing.EndTime());
  now->SetTime(Time);

  if (leaving && now->Filter->Effect) {
    AddChild(leaving->Slide());
    AddChild(now->Slide());
    fSlideContainers = {leaving, now};
    SetEffect(now->Filter);
    InTransition = true;
  } else if (leaving) {
    // A plain cut: the new slide shows once the leaving one has ended.
    AddChild(leaving->Slide());
    fSlideContainers = {leaving};
    SetEffect(nullptr);
  } else {
    AddChild(now->Slide());
    fSlideContainers = {now};
    SetEffect(nullptr);
  }
  AddChild(overlay);
  // Fewer children than before is a change the positions do not show.
  if (Children.size() != PreviousChildren.size()) Changed = true;
  return true;
}

void TRootItem::AddChild(TDrawItem* item) {
  const std::size_t position = Children.size();
  if (position >= PreviousChildren.size() || PreviousChildren[position] != item) Changed = true;
  Children.push_back(item);
}

void TRootItem::SetEffect(TZylFilter* effect) {
  const double progress = effect ? effect->Progress : 0;
  if (progress != LastProgress) Changed = true;
  Effect = effect;
  LastProgress = progress;
}

bool TRootItem::IsChanged() {
  if (Changed || Dirty) return true;
  for (TDrawItem* child : Children)
    if (child && child->IsChanged()) return true;
  return false;
}

void TRootItem::FrameDone() {
  for (TDrawItem* child : Children)
    if (child) child->FrameDone();
  if (TDrawFilter* filter = DrawFilterOf(Effect)) filter->FrameDone();
}

TDrawState TRootItem::GetChildState(TDrawItem* child) const { return ChildStateFor(child, false); }

TDrawState TRootItem::ChildStateFor(TDrawItem* child, bool rebased) const {
  TDrawState state = FrameState;
  if (auto* slide = dynamic_cast<TZylSlide*>(child)) {
    const TRect& viewport = FrameState.Viewport;
    state.ViewSize = slide->Size;
    state.PixelOrigin = {(static_cast<float>(RectWidth(viewport)) - slide->Size.Width) / 2 +
                             static_cast<float>(viewport.Left),
                         (static_cast<float>(RectHeight(viewport)) - slide->Size.Height) / 2 +
                             static_cast<float>(viewport.Top)};
  }
  return rebased ? T3DDrawer::RebaseState(state) : state;
}

void TRootItem::Draw(TCustom3DDrawer* base) {
  auto* drawer = dynamic_cast<T3DDrawer*>(base);
  if (!drawer) return;
  const bool capable = drawer->GetDeviceKind() == kCapableDeviceKind;
  const bool sharpening = UnsharpAmount > 0 && capable;
  if (SubFrames < 2 || !capable) {
    DrawFrame(drawer, sharpening);
    return;
  }
  const double baseProgress = Effect ? Effect->Progress : 0;
  drawer->BeginAccumulation();
  // An open accumulation would be summed into by the next frame.
  try {
    for (const TSubFrame& sub : SubFramePlan()) {
      SetSubTime(sub.Time, baseProgress);
      DrawFrame(drawer, sharpening);
      drawer->Accumulate(sub.Weight, sub.Scale);
    }
  } catch (...) {
    drawer->FinishAccumulation();
    throw;
  }
  drawer->FinishAccumulation();
}

std::vector<TRootItem::TSubFrame> TRootItem::SubFramePlan() const {
  std::vector<TSubFrame> plan;
  if (SubFrames < 2) return plan;
  const double scale = SubFrameScale > 0 ? SubFrameScale : SubFrameScaleFor(SubFrames);
  const double weight = 1 / scale;
  const double step = static_cast<double>(Exposure) / SubFrames;
  // Counted by index: stepping a double towards Exposure − step could add
  // a sub-frame where the rounding of the sum falls short.
  plan.reserve(static_cast<std::size_t>(SubFrames));
  for (int32_t i = 0; i + 1 < SubFrames; ++i) plan.push_back({i * step, weight, 1.0});
  plan.push_back({(SubFrames - 1) * step, weight, scale / SubFrames});
  return plan;
}

double TRootItem::SubFrameScaleFor(int32_t subFrames) noexcept {
  double scale = 1;
  while (scale < subFrames) scale *= 2;
  return scale;
}

void TRootItem::SetSubTime(double s, double baseProgress) {
  if (Effect && Children.size() >= 2) Effect->Progress = baseProgress + s;
  for (TDrawContainer* container : fSlideContainers) {
    TZylSlide* slide = container->Slide();
    if (!slide) continue;
    // Show time as the container gives it to its slide: less the loops.
    const double t = std::min(Time + s, container->Timing.EndTime());
    slide->SetTime(true, t - container->LoopOffset);
  }
}

void TRootItem::DrawFrame(T3DDrawer* drawer, bool sharpening) {
  if (Children.empty()) return;
  if (sharpening) {
    drawer->BeginCapture();
    // The capture's target must not stay pushed when a slide throws.
    try {
      DrawSlides(drawer, true);
    } catch (...) {
      drawer->EndUnsharp(UnsharpAmount);
      throw;
    }
    drawer->EndUnsharp(UnsharpAmount);
  } else {
    DrawSlides(drawer, false);
  }
  // The overlay is never sharpened.
  if (TDrawItem* overlay = Children.back())
    drawer->DrawItem(overlay, GetChildState(overlay));
  else
    BorderFill(drawer);
}

void TRootItem::DrawSlides(T3DDrawer* drawer, bool rebased) {
  std::size_t next = 0;
  if (Effect && Children.size() >= 2) {
    auto* current = dynamic_cast<TZylSlide*>(Children[1]);
    const TFloatSize size = current ? current->Size : FrameState.ViewSize;
    drawer->DrawTransition(Children[0], Children[1], Effect, ChildStateFor(Children[0], rebased), size);
    next = 2;
  }
  for (; next + 1 < Children.size(); ++next)
    if (Children[next]) drawer->DrawItem(Children[next], ChildStateFor(Children[next], rebased));
}

void TRootItem::BorderFill(T3DDrawer* drawer) {
  if (!FillBorder || !drawer || !drawer->Screen()) return;
  T3DScreen* screen = drawer->Screen();
  const TRect view = drawer->GetViewRect();
  const TDrawState saved = screen->GetDrawState();
  const TRect& port = saved.Viewport;
  // The renderer clips a clear to the viewport, and the bands reach past
  // it: they are cleared under a viewport over the whole target.
  TDrawState whole = saved;
  const TRect bounds = screen->GetTargetBounds();
  const TPoint origin = screen->TargetOrigin();
  whole.Viewport = {bounds.Left - origin.X, bounds.Top - origin.Y, bounds.Right - origin.X, bounds.Bottom - origin.Y};
  screen->SetDrawState(whole);
  const uint32_t colour = 0xFF000000u | (HiderColor & 0x00FFFFFFu);
  auto fill = [&](int32_t left, int32_t top, int32_t right, int32_t bottom) {
    if (left < right && top < bottom) drawer->ClearRect(colour, {left, top}, {right, bottom});
  };
  fill(port.Left - 1, port.Top - 1, port.Right + 1, port.Top + view.Top);
  fill(port.Left - 1, port.Top + view.Top, port.Left + view.Left, port.Top + view.Bottom);
  fill(port.Left + view.Right, port.Top + view.Top, port.Right + 1, port.Top + view.Bottom);
  fill(port.Left - 1, port.Top + view.Bottom, port.Right + 1, port.Bottom + 1);
  screen->SetDrawState(saved);
}

TRef<TCustomRootItem> MakeRootItem(uint8_t flags) { return MakeRef<TRootItem>(flags); }

}  // namespace tamrel
