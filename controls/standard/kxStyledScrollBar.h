// The style of the styled scroll bars: the "scroll" section's metrics at
// one scale and its arrow icons; and the scroll bar of every scrolling
// control: TFrameScrollBar with two arrow buttons, a track that pages, a
// draggable styled thumb and auto-repeat while an arrow or the track is
// held. Repeats run on the window's frame ticks against the injectable
// millisecond clock (ClockMs): a step at the press, the next after more
// than 450 ms, then on every tick more than 50 ms after the last step. The
// unit's start-up installs NewStyledScrollBar in ScrollBarFactory.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "controls/standard/kxStyledControls.h"
#include "ui/controls/kxFrameScrollBar.h"

namespace tamrel {

// Arrow directions and colour states.
inline constexpr int32_t kArrowLeft = 0;
inline constexpr int32_t kArrowUp = 1;
inline constexpr int32_t kArrowRight = 2;
inline constexpr int32_t kArrowDown = 3;

class TScrollStyle : public TCustomStyle {
public:
  static constexpr int32_t kThickness = 16;

  using TCustomStyle::TCustomStyle;
  void Cleanup() override;
  void ReadMetrics() override;

  // Borrowed, made on first use per direction (modulo 4) and colour state
  // (0 normal, 1 selected, 2 muted). The side is half the thickness, one
  // more when the parities differ, so the icon centres exactly.
  TImage* GetArrowIcon(int32_t direction, int32_t colorState);
  int32_t ArrowSide() const noexcept;

  // The width of a vertical bar, the height of a horizontal one and the
  // side of its arrow buttons.
  int32_t Thickness = 0;

private:
  TRef<TImage> fArrowIcons[4][3];
};

TScrollStyle* GetScrollStyle(TFrameControl* control);

// Parts of a styled scroll bar.
inline constexpr int32_t kScrollPartNone = 0;
inline constexpr int32_t kScrollPartFirstArrow = 1;
inline constexpr int32_t kScrollPartSecondArrow = 2;
inline constexpr int32_t kScrollPartTrackBefore = 3;
inline constexpr int32_t kScrollPartTrackAfter = 4;

class TStyledScrollBar : public TFrameScrollBar {
public:
  // The thumb is built not to take wheel events, so they pass to the
  // control below.
  TStyledScrollBar(TDrawFrame* frame, int32_t kind);
  void Cleanup() override;
  void Paint(TDrawSurface* surface) override;
  int32_t MouseHitTest(kxDrawFrameUtils::TMouseData* mouse) override;
  void MouseEvent(kxDrawFrameUtils::TMouseData* mouse) override;
  void MouseLeave() override;
  void EnabledChanged() override;
  // A vertical bar is always the style's thickness wide, a horizontal one
  // that high.
  void ConstrainSize(int32_t& width, int32_t& height) override;
  void FrameTick() override;
  bool ContainsPoint(int32_t x, int32_t y) override;

  // The part's rectangle in the bar's coordinates; the track parts reach
  // half a thickness under their neighbours.
  TRect GetPartRect(int32_t part);
  // The first part holding the point, 0 outside or on the thumb.
  int32_t HitPart(int32_t x, int32_t y);
  // The thumb's drag hook: clamps the proposed position to the track and
  // sets the position from it.
  void ThumbDragged(int32_t& x, int32_t& y);

  TScrollStyle* Style() const noexcept { return fStyle; }
  TStyledThumb* Thumb() const noexcept { return fThumb; }
  int32_t PressedPart() const noexcept { return fPressedPart; }
  bool Hot() const noexcept { return fHot != 0; }
  int32_t TickRequests() const noexcept { return fTickRequests; }

protected:
  // Lays the thumb out.
  void LayoutBar() override;

private:
  int32_t Thickness() const noexcept;
  int32_t Length() const noexcept { return Vertical() ? Height() : Width(); }
  TRect AlongRect(int32_t start, int32_t end) const noexcept;
  void StepPressedPart();
  void SetPressedPart(int32_t part);
  void RequestTicks();
  void ReleaseTicks();
  void PaintArrow(TDrawSurface* surface, int32_t part);

  TScrollStyle* fStyle = nullptr;  // owned by its section
  TRef<TStageView> fArrowBoxes[2];
  TStyledThumb* fThumb = nullptr;  // a child: the bar's list holds it
  int32_t fLayoutGuard = 0;
  uint8_t fHot = 0;
  uint8_t fHotPainted = 0;
  uint8_t fEnabledPainted = 0;
  int32_t fPressedPart = kScrollPartNone;
  int32_t fPressedPartPainted = kScrollPartNone;
  TPoint fMousePos{0, 0};
  int64_t fNextStepTime = 0;
  int32_t fTickRequests = 0;
  int32_t fInTick = 0;
};

TFrameScrollBar* NewStyledScrollBar(TDrawFrame* frame, int32_t kind, const TByteString& name);

void InitializeStyledScrollBar();
void FinalizeStyledScrollBar();

}  // namespace tamrel
