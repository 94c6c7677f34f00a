// The grid of preset colour cells with its focus caret, and the panel that
// compares the new colour with the old one (a click on the old colour takes
// it back). Cells keep sRGB colours and show them converted to the output
// profile when colour-managed.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "controls/color/kxFrameColorPanel.h"
#include "ui/controls/kxCommFrameControls.h"
#include "ui/controls/kxFrameCaption.h"

namespace tamrel {

class TFrameBevel;

// One cell of the grid.
class TColorPanel : public TFramePanel {
public:
  using TFramePanel::TFramePanel;
  TColor CellColor = 0;  // 24 bits
};

// A one-pixel outline over the focused cell.
class TFrameColorSamplePanelCaret : public TFrameControl {
public:
  using TFrameControl::TFrameControl;
  void Paint(TDrawSurface* surface) override;
  bool ContainsPoint(int32_t, int32_t) override { return false; }
};

class TFrameColorSamplePanel : public TFrameControl {
public:
  // 8 x 6 cells of 22 x 20 with spacing 11 (scaled); a tab stop.
  explicit TFrameColorSamplePanel(TDrawFrame* frame);
  void Cleanup() override;
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;
  void Resized() override;
  void FocusChangeEnd() override;
  void KeyToFocused(TKeyboardData* key) override;

  void SetColumns(int32_t count);
  void SetRows(int32_t count);
  // Index column + row * columns; ignored outside the grid.
  void SetCellColor(int32_t column, int32_t row, TColor color);
  // Black without a cell.
  TColor GetCellColor(int32_t column, int32_t row) const;
  // False and black when no cell has the focus.
  bool GetFocusedColor(TColor& color) const;
  int32_t FocusedIndex() const;
  void FocusCell(int32_t index);
  void SetColorManaged(bool value);

  int32_t Columns() const noexcept { return fColumns; }
  int32_t Rows() const noexcept { return fRows; }
  TColorPanel* Cell(int32_t index) const noexcept;
  TFrameColorSamplePanelCaret* Caret() const noexcept { return fCaret; }

private:
  void ShowCellColor(TColorPanel* cell);
  void LayoutCells();
  void RebuildCaret();
  // Moves the focus by a navigation key; false for other keys.
  bool NavigateByKey(uint16_t key);

  int32_t fCellWidth;
  int32_t fCellHeight;
  int32_t fSpacing;
  int32_t fRows = 6;
  int32_t fColumns = 8;
  TFrameColorSamplePanelCaret* fCaret = nullptr;  // a child, only while a cell has the focus
  std::vector<TColorPanel*> fCells;              // children; nil where no cell was set
  uint8_t fColorManaged = 0;
};

// "New color:" over "Old color:", each beside its swatch in one bevel.
class TColorSamplePanel : public TFrameControl {
public:
  TColorSamplePanel(TDrawFrame* frame, TColor color, TFrameColorPanelReg* registry);
  void Cleanup() override;
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;
  void Resized() override;
  // The least width that shows both captions whole beside the narrowest
  // swatches.
  int32_t GetWidth() override;
  int32_t GetHeight() override;

  void SetNewColor(TColor color);
  void SetOldColor(TColor color);
  TColor GetOldColor() const;
  TColor GetNewColor() const;
  // Captions from section "ColorForm", keys "curcolor" and "oldcolor".
  void Translate();

  TFrameColorPanel* NewSwatch() const noexcept { return fNewSwatch; }
  TFrameColorPanel* OldSwatch() const noexcept { return fOldSwatch; }
  TFrameCaption* NewCaption() const noexcept { return fNewCaption; }
  TFrameCaption* OldCaption() const noexcept { return fOldCaption; }

private:
  TFrameCaption* fNewCaption = nullptr;
  TFrameCaption* fOldCaption = nullptr;
  TFrameColorPanel* fNewSwatch = nullptr;
  TFrameColorPanel* fOldSwatch = nullptr;
  TFrameBevel* fBevel = nullptr;
};

}  // namespace tamrel
