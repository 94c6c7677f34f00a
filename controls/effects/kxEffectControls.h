// Two compound controls of the effect-property editors and the small text
// functions of their option texts ("key:value" items split at ';').
//
// TFrameButtonTable is a grid of push buttons (from the button hook), index
// = column + row x columns, whose pictures are tiles cut from a picture
// atlas chosen by display scale. It works as a radio group or, by default,
// as a multi-select group with an optional "all" cell that presses or
// releases every button; every accepted click fires event 1.
//
// TFrameCheckList is a vertical list of check boxes and radio buttons (from
// their hooks) that fires event 1, with itself as data, whenever an item's
// state changes through the user.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/base/SysObj.h"
#include "core/text/kxByteString.h"
#include "core/text/kxByteStringLists.h"
#include "imaging/images/kxImage.h"
#include "ui/controls/kxFrameControls.h"

namespace tamrel {

class TFrameButton;
class TFrameCheckBox;
class TFrameRadioButton;

class TFrameButtonTable : public TFrameControl {
public:
  // No buttons until SetGridSize; cells of 32 pixels scaled, spacing 10,
  // multi-select.
  explicit TFrameButtonTable(TDrawFrame* frame);
  // Releases the atlases.
  void Cleanup() override;
  // Event 13 of its buttons.
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;
  void Resized() override;
  int32_t GetWidth() override;
  int32_t GetHeight() override;

  // Buttons from columns x rows on are released, missing ones made; the
  // others keep their state and pictures.
  void SetGridSize(int32_t columns, int32_t rows);
  // Pixels at a scale of 1.
  void SetSpacing(int32_t pixels);
  // size in pixels; extra is added after scaling.
  void SetCellSize(TPoint size, TPoint extra);
  // Shows the all-cell only in multi-select mode.
  void SetMultiSelect(bool value);
  // A cell outside the grid means none. The all-cell shows no picture.
  void SetAllCell(int32_t column, int32_t row);
  // Takes the atlases (one per scale level 0..3) and a copy of the tile
  // map (tile per button, -1 for none), then shows the tiles of the
  // window's scale level and sizes the cells to them.
  void SetImages(std::vector<TRef<TImage>> atlases, int32_t atlasColumns, int32_t atlasRows,
                 std::span<const int32_t> tileMap);
  // The buttons in index order get the pictures (as many as both have).
  void SetCellImages(std::span<TImage* const> pictures);
  TImage* GetCellImage(int32_t column, int32_t row) const;
  void SetAllDown(bool value);

  // Nil outside the grid.
  TFrameButton* ButtonAt(int32_t index) const noexcept;
  TFrameButton* ButtonAt(int32_t column, int32_t row) const noexcept;
  int32_t ButtonCount() const noexcept { return static_cast<int32_t>(fButtons.size()); }
  // -1 when the control is not one of the table's buttons.
  int32_t IndexOfButton(const TFrameControl* button) const noexcept;
  // (index mod columns, index div columns).
  TPoint CellOf(int32_t index) const noexcept;
  bool IsAllCell(int32_t column, int32_t row) const noexcept;
  TFrameButton* GetAllCellButton() const noexcept { return ButtonAt(fAllCell); }
  int32_t GetSpacing() const noexcept { return fSpacing; }
  int32_t Columns() const noexcept { return fColumns; }
  int32_t Rows() const noexcept { return fRows; }
  int32_t AllCellIndex() const noexcept { return fAllCell; }
  bool MultiSelect() const noexcept { return fMultiSelect != 0; }
  TPoint CellSize() const noexcept { return fCellSize; }
  TPoint CellExtra() const noexcept { return fCellExtra; }
  // The cell and gap in pixels at the window's scale.
  TPoint ScaledCell();
  int32_t ScaledGap();

private:
  void MakeButtons();
  void Layout();
  void ApplyImages();
  void SetButtonPicture(TFrameButton* button, TImage* picture);
  void ButtonClicked(TFrameButton* button);

  int32_t fColumns = 0;
  int32_t fRows = 0;
  // Children: the table's own list holds them.
  std::vector<TFrameButton*> fButtons;
  int32_t fAllCell = -1;
  int32_t fSpacing = 10;
  TPoint fCellSize{32, 32};
  TPoint fCellExtra{0, 0};
  uint8_t fMultiSelect = 0;
  std::vector<TRef<TImage>> fAtlases;
  int32_t fAtlasColumns = 0;
  int32_t fAtlasRows = 0;
  std::vector<int32_t> fTileMap;
};

// A table on the frame, with a reference for the caller.
TFrameButtonTable* NewFrameButtonTable(TDrawFrame* frame);

class TFrameCheckList : public TFrameControl {
public:
  explicit TFrameCheckList(TDrawFrame* frame) : TFrameControl(frame) {}
  void Cleanup() override;
  // Event 1 of its items.
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;
  void Resized() override;
  int32_t GetWidth() override;
  int32_t GetHeight() override;

  // A new item without caption at the end of the list; borrowed (the
  // list's children hold it), nil when the hook made none.
  TFrameCheckBox* AddCheckBox(const TByteString& name);
  TFrameRadioButton* AddRadioButton(const TByteString& name);

  int32_t Count() const noexcept { return static_cast<int32_t>(fItems.size()); }
  // Nil outside the list.
  TFrameControl* ItemAt(int32_t index) const noexcept;
  // False outside the list.
  bool IsChecked(int32_t index) const;
  UString GetCaption(int32_t index) const;
  // Neither fires the list's event 1.
  void SetChecked(int32_t index, bool value);
  void SetCaption(int32_t index, const UString& text);

private:
  void Append(TFrameControl* item);
  void Layout();
  int32_t ItemGap();

  // Children: the list's own list holds them.
  std::vector<TFrameControl*> fItems;
  uint8_t fQuiet = 0;  // item changes made by the list itself
};

TFrameCheckList* NewFrameCheckList(TDrawFrame* frame);

// For each item "key:value[:...]" of the list, the value of the first whose
// key equals key ignoring case; empty when none does.
UString LookupColonValue(const TCommaList& items, const UString& key);
// "id:" + id + ";type:" + type + ";" + rest.
TByteString MakeIdTypeKey(const TByteString& id, const TByteString& type, const TByteString& rest);

}  // namespace tamrel
