// The column header of the file list's details mode: a strip of column
// cells, each with a caption, whose widths the user changes by dragging the
// 6-pixel grips at the column borders; cells light up under the mouse, look
// pressed while the left button holds them and report a click (event 13).
// Every width change, insertion or deletion fires Changed (event 1).
//
// THeaderTheme draws the look into one picture per size and state, which
// the header caches until its size, widths, hot or pressed column change;
// the themes are kept in the sheet's "HeaderTheme" style item, one per
// window styles (scale) of that sheet. Headers are made through FrameHeaderFactory (NewFrameHeader once
// the unit is initialised).
//
// Main thread only.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/base/Hooks.h"
#include "core/base/kpTypes.h"
#include "imaging/images/kxImage.h"
#include "imaging/pixels/kxColorTypes.h"
#include "ui/controls/kxFrameControls.h"

namespace tamrel {

class TControlStyles;
class TDirectBitmap;
class TFrameCaption;
class TStyleItem;

// The width of the grip at each column's right border, in pixels.
inline constexpr int32_t HeaderGripWidth = 6;

// Each 8-bit channel c + k x (d - c) / n, the division truncating toward 0.
TColor BlendColor(TColor c, TColor d, int32_t k, int32_t n) noexcept;

class THeaderTheme : public TRefObject {
public:
  // Appends itself to item's attached list, which keeps it.
  THeaderTheme(TControlStyles* styles, TStyleItem* item);

  // 100 x 20 at 96 DPI, scaled by the frame's device (96 without a frame).
  virtual TPoint GetDefaultSize(TDrawFrame* frame);
  // Where a column's caption goes; pressed moves it by one pixel.
  virtual TRect GetTextRect(TDrawFrame* frame, int32_t left, int32_t right, bool hot, bool pressed);
  // The header's picture: the columns from offset on, filler cells left of
  // a negative offset and right of the last column.
  virtual TRef<TImage> BuildImage(std::span<const int32_t> widths, int32_t pressed, int32_t hot, int32_t offset,
                                  int32_t width, int32_t height);

  TControlStyles* Styles() const noexcept { return fStyles.Get(); }
  TStyleItem* StyleItem() const noexcept { return fStyleItem; }
  TColor Background() const;
  TColor HiLight() const;
  TColor Shadow() const;

private:
  void DrawCell(TDirectBitmap* bitmap, int32_t x, int32_t w, int32_t height, bool hot, bool pressed,
                bool separator) const;

  // Held: a sheet's item outlives the windows that made its themes.
  TRef<TControlStyles> fStyles;
  TStyleItem* fStyleItem;  // its attached list keeps the theme
};

// Where a point of the header falls.
struct THeaderHit {
  int32_t Column = -1;
  bool OnGrip = false;
};

class TFrameHeader : public TFrameControl {
public:
  TFrameHeader(TDrawFrame* frame, TControlStyles* styles, THeaderTheme* theme);
  void Cleanup() override;
  void Paint(TDrawSurface* surface) override;
  void MouseEvent(kxDrawFrameUtils::TMouseData* mouse) override;
  void MouseLeave() override;
  // Keeps the width; the height is the theme's.
  void ConstrainSize(int32_t& width, int32_t& height) override;
  void Resized() override;

  // A new column at index with its caption (for the caller to fill); nil
  // and nothing changed outside 0..Count.
  TFrameCaption* InsertColumn(int32_t index, int32_t width);
  TFrameCaption* AddColumn(int32_t width) { return InsertColumn(Count(), width); }
  bool DeleteColumn(int32_t index);
  // Nil (0) outside 0..Count - 1.
  TFrameCaption* GetColumnCaption(int32_t index) const noexcept;
  int32_t GetColumnWidth(int32_t index) const noexcept;
  // Ignored outside the columns or when unchanged; never below 0.
  void SetColumnWidth(int32_t index, int32_t width);
  std::vector<int32_t> GetWidths() const { return fWidths; }
  // The first Count widths are taken.
  void SetWidths(std::span<const int32_t> widths);
  // The first min(n, Count) columns.
  int32_t ColumnsWidth(int32_t n) const noexcept;
  // The last column's hit area reaches HeaderGripWidth past its right
  // edge; a column's left border belongs to the previous one's grip.
  THeaderHit HitColumn(int32_t x, int32_t y) const noexcept;

  int32_t Count() const noexcept { return static_cast<int32_t>(fWidths.size()); }
  THeaderTheme* Theme() const noexcept { return fTheme; }
  TImage* Picture() const noexcept { return fPicture.Get(); }
  int32_t PressedColumn() const noexcept { return fPressedColumn; }
  int32_t HotColumn() const noexcept { return fHotColumn; }
  bool Resizing() const noexcept { return fResizing != 0; }

  int32_t GripCursor = 1;  // the left-right resize cursor

private:
  void RebuildImage();
  void Relayout();

  THeaderTheme* fTheme;     // kept by the style item
  std::vector<int32_t> fWidths;
  std::vector<TFrameCaption*> fCaptions;  // children: the child list holds them
  TRef<TImage> fPicture;
  int32_t fPressedColumn = -1;
  int32_t fHotColumn = -1;
  uint8_t fResizing = 0;
  int32_t fResizeOffset = 0;
};

// (parent frame) -> a header with its birth reference.
using TFrameHeaderFactory = TMethod<TFrameHeader*(TDrawFrame* parent)>;
extern TFrameHeaderFactory FrameHeaderFactory;

// A header with the theme of the styles of the nearest control above the
// frame.
TFrameHeader* NewFrameHeader(TDrawFrame* parent);

void InitializeFrameHeader();
void FinalizeFrameHeader();

}  // namespace tamrel
