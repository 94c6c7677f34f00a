// The look of dialog parts: TSplitterPanel, the thin splitter bar windows
// place between panes (a one-pixel line at one edge, an optional
// background, a widened mouse area), and TGroupListItemHelper, the group
// header decoration of option lists (a coloured caption and a line from
// after it to the item's right edge).
//
// Main thread only.
#pragma once

#include <cstdint>

#include "core/events/kxEvents.h"
#include "ui/controls/kxCommFrameControls.h"
#include "ui/layout/kxFrameSplitUtils.h"

namespace tamrel {

class TFrameListItem;

class TSplitterPanel : public TFrameControl {
public:
  // The line starts at the left (orientation 0) or top (1) edge.
  TSplitterPanel(TDrawFrame* frame, uint8_t orientation);

  void Resized() override;
  void Paint(TDrawSurface* surface) override;
  // The panel's rectangle widened by the hit margins.
  bool ContainsPoint(int32_t x, int32_t y) override;

  void SetBackColor(TColor color);
  uint8_t Orientation() const noexcept { return fOrientation; }
  TSplitHelper_* Helper() const noexcept { return fHelper; }
  TFramePanel* Line() const noexcept { return fLine; }
  TColor BackColor() const noexcept { return fBackColor; }
  // Set: the line lies at the left or top edge; clear: at the right or
  // bottom edge (from the next resize).
  bool LineAtStart = true;
  // Negative left or top and positive right or bottom widen the mouse area.
  TRect HitMargins = {0, 0, 0, 0};

private:
  uint8_t fOrientation;
  TSplitHelper_* fHelper;  // in the tag list
  TFramePanel* fLine;      // a child
  TColor fBackColor = 0;
};

TSplitterPanel* NewSplitterPanel(TDrawFrame* frame, uint8_t orientation);

class TGroupListItemHelper : public TEventHandler {
public:
  // Joins the item's tag list.
  explicit TGroupListItemHelper(TFrameListItem* item);
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;

  TColor GetLineColor() const;
  TFramePanel* Line() const noexcept { return fLine; }
  void Layout();

  static constexpr TColor kLineColor = 0xFFD5DFE5u;
  static constexpr TColor kCaptionColor = 0x2567AAu;

private:
  void Colorize();

  TFrameListItem* fItem;  // forgotten when destroyed
  TFramePanel* fLine;     // a child of the item
};

// The spacing of dialog layouts in 96-DPI units; dialogs scale it.
inline int32_t DialogMargin = 10;

// (outer height - inner height) div 2, or 0 when that is 0 or below; nil
// controls count as 0 high.
int32_t VerticalCentreOffset(const TFrameControl* outer, const TFrameControl* inner) noexcept;

}  // namespace tamrel
