// TFrameScrollBox: a container whose children live on a content panel
// larger than the visible area. The box shows a clipping viewport panel,
// scrolls by moving the content panel inside it, and keeps a horizontal and
// a vertical scroll bar in step with the content's size and position. The
// scroll state is nothing but the content panel's position: scrolling moves
// it, and moving it by code updates the bars. Bars come automatically when
// the content does not fit, or as the caller sets them. An optional fixed
// top panel (TTopPanel) sits above the scrolled area.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "ui/controls/kxCommFrameControls.h"
#include "ui/controls/kxFrameScrollBar.h"

namespace tamrel {

class TFrameScrollBox;

// ScrollBars bits.
inline constexpr int32_t kHorzScrollBar = 1;
inline constexpr int32_t kVertScrollBar = 2;

// Line and page step in pixels.
struct TScrollSteps {
  int32_t Line = 8;
  int32_t Page = 64;
};

// The fixed panel above the scrolled area; always as wide as the viewport.
class TTopPanel : public TFramePanel {
public:
  TTopPanel(TDrawFrame* frame, TFrameScrollBox* owner) : TFramePanel(frame), fOwner(owner) {}
  void ConstrainSize(int32_t& width, int32_t& height) override;
  void Resized() override;
  TFrameScrollBox* Owner() const noexcept { return fOwner; }

private:
  friend class TFrameScrollBox;
  TFrameScrollBox* fOwner;  // the box; cleared when it goes
};

class TFrameScrollBox : public TFrameControl {
public:
  explicit TFrameScrollBox(TDrawFrame* frame);
  void Cleanup() override;

  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;
  void Resized() override;
  void ChildRemoved(TFrameControl* child) override;
  // Children made on the box go to the content panel.
  TDrawFrame* NewChildFrame() override;
  // The box never takes the mouse; its panels and bars do.
  bool ContainsPoint(int32_t, int32_t) override { return false; }
  virtual void UpdateLayout();

  void SetAutoScrollBars(bool on);
  // Ignored while the bars are automatic.
  void SetScrollBars(int32_t bars);
  void SetHorzSteps(int32_t line, int32_t page);
  void SetVertSteps(int32_t line, int32_t page);
  // Made on first use.
  TTopPanel* GetTopPanel();

  bool AutoScrollBars() const noexcept { return fAutoScrollBars != 0; }
  int32_t ScrollBars() const noexcept { return fScrollBars; }
  TFrameScrollBar* HorzBar() const noexcept { return fHorzBar; }
  TFrameScrollBar* VertBar() const noexcept { return fVertBar; }
  TFramePanel* Viewport() const noexcept { return fViewport; }
  TFramePanel* Content() const noexcept { return fContent; }
  TTopPanel* TopPanel() const noexcept { return fTopPanel; }
  TScrollSteps HorzSteps() const noexcept { return fHorzSteps; }
  TScrollSteps VertSteps() const noexcept { return fVertSteps; }
  // The smallest length a bar is given.
  static constexpr int32_t kMinBarLength = 48;

private:
  TFrameScrollBar* MakeBar(int32_t kind);
  void ReleaseBar(TFrameScrollBar*& bar);
  int32_t TopHeight() const noexcept;
  // Clamps the content's offset on one axis and puts the bar in step.
  void SyncAxis(TFrameScrollBar* bar, bool vertical, int32_t viewLength);
  void ScrollFromBar(TFrameScrollBar* bar);

  int32_t fScrollBars = 0;
  // The controls are children of the box (or of the viewport): their
  // parents' lists hold them.
  TFrameScrollBar* fHorzBar = nullptr;
  TFrameScrollBar* fVertBar = nullptr;
  uint8_t fAutoScrollBars = 1;
  uint8_t fUpdating = 0;
  TFramePanel* fViewport = nullptr;
  TFramePanel* fContent = nullptr;
  TTopPanel* fTopPanel = nullptr;
  TScrollSteps fHorzSteps;
  TScrollSteps fVertSteps;
  TScrollBarFactory fBarFactory;
};

TFrameScrollBox* NewFrameScrollBox(TDrawFrame* frame, const TByteString& name);

// The bar's small and large steps as fractions of the range; nothing for a
// nil bar or a range of 0 or less.
void SetBarSteps(TFrameScrollBar* bar, int32_t range, const TScrollSteps& steps);

}  // namespace tamrel
