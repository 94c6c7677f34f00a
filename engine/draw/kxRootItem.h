// TRootItem: the root of one frame's draw tree. For a moment of the show it
// picks from the slide cache's containers the current slide and, while a
// transition runs, the leaving slide and the transition; drawn, it paints
// them with the overlay, optionally sharpened and motion-blurred over
// several sub-frames. Its IsChanged is exact: the encoder redraws a frame
// only when it answers true.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "gpu/proxy/ShowServices.h"

namespace tamrel {

class T3DDrawer;
class TDrawContainer;
class TZylFilter;

class TRootItem : public TCustomRootItem {
 public:
  // The device kind that draws sharpening and motion blur.
  static constexpr int32_t kCapableDeviceKind = 2;

  // One sub-frame of a motion-blurred frame: its show-time offset and the
  // factors it is accumulated with.
  struct TSubFrame {
    double Time;
    double Weight;
    double Scale;
  };

  explicit TRootItem(int32_t fillBorder) noexcept : FillBorder(fillBorder) {}
  // Releases both lists.
  void Cleanup() override;

  // The proxy's entry: the entries that are slide containers and the
  // overlay when it is a draw item.
  bool SelectSlides(std::span<TRefObject* const> containers, TRefObject* overlay) override;
  // Containers in ascending Index order; overlay may be nil. False when no
  // slide has started (then there are no children).
  bool SelectSlides(std::span<TDrawContainer* const> containers, TDrawItem* overlay);

  // Its own flags, then each child's.
  bool IsChanged() override;
  // Each child's, then the running transition filter's.
  void FrameDone() override;
  // Sharpening and motion blur only on a capable device.
  void Draw(TCustom3DDrawer* drawer) override;
  // One (sub-)frame: the transition or the slide, the overlay or the border.
  void DrawFrame(T3DDrawer* drawer, bool sharpening);
  // FrameState; a slide's logical size is its own and it is centred in the
  // viewport.
  TDrawState GetChildState(TDrawItem* child) const;
  // The viewport's area outside the view rectangle in HiderColor, reaching
  // one pixel past the viewport on every side; nothing unless FillBorder.
  void BorderFill(T3DDrawer* drawer);
  int32_t ChildCount() const noexcept { return static_cast<int32_t>(Children.size()); }

  // SubFrames sub-frames spread evenly over Exposure: each weighted
  // 1 / SubFrameScale, the last also scales the sum by SubFrameScale /
  // SubFrames, so the result is their mean.
  std::vector<TSubFrame> SubFramePlan() const;
  // The smallest power of two that is at least subFrames (1 below 2).
  static double SubFrameScaleFor(int32_t subFrames) noexcept;

  // The frame's children: (slide) or (leaving slide, current slide), then
  // the overlay slot, which may be nil. Not owned: the slide cache keeps
  // their containers.
  std::vector<TDrawItem*> Children;
  std::vector<TDrawItem*> PreviousChildren;
  // When set and no overlay is present, the border around the show area is
  // filled with HiderColor.
  int32_t FillBorder;
  // The current slide's transition carrier while a transition is drawn.
  TZylFilter* Effect = nullptr;
  // Effect's Progress at the last selection, 0 without effect.
  double LastProgress = 0;
  // The time given to the current slide at the last selection.
  double Time = 0;
  bool InTransition = false;
  // 0xRRGGBB.
  uint32_t HiderColor = 0;
  // Above 0 the frame except the overlay is sharpened.
  float UnsharpAmount = 0;
  // 2 or more turn motion blur on.
  int32_t SubFrames = 0;
  double SubFrameScale = 0;
  // The show time, in ms, that the sub-frames of one frame cover.
  int32_t Exposure = 0;
  // Added to the clock's time before selection.
  double TimeOffset = 0;

 private:
  // The child at the next position, marking a change against the previous
  // selection.
  void AddChild(TDrawItem* item);
  // Marks a change when the progress moved since the last selection.
  void SetEffect(TZylFilter* effect);
  // Moves the transition and the slides s ms past the selected moment.
  void SetSubTime(double s, double baseProgress);
  TDrawState ChildStateFor(TDrawItem* child, bool rebased) const;
  // The transition or the slide, every child but the overlay slot; rebased
  // onto the sharpening capture's target.
  void DrawSlides(T3DDrawer* drawer, bool rebased);

  // The containers of the slide children, in their order.
  std::vector<TDrawContainer*> fSlideContainers;
};

// What InitializeEngine installs as the proxy's RootItemFactoryHook: a root
// that fills the border when flag 1 is given.
TRef<TCustomRootItem> MakeRootItem(uint8_t flags);

}  // namespace tamrel
