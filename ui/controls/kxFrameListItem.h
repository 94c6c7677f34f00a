// TFrameListItem: one row of a TFrameList (ui/controls/kxFrameList). An
// item is an ordinary control that may hold any children, usually one
// caption; it knows its index in the list's item array, whether it is
// selected and selectable, and caches its preferred width and its heights
// for the last two widths, so that repeated layouts at one width measure
// no caption again. Items made on a frame of their own (outside a list)
// answer sizes as any control, forward no keys and paint nothing.
//
// TDivItem is a row that is never selectable: a blank spacer of a fixed
// height, or (negative height) an etched line in the sheet's ramp colours.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "ui/controls/kxFrameControls.h"

namespace tamrel {

class TFrameCaption;
class TFrameList;

class TFrameListItem : public TFrameControl {
public:
  // An item outside any list, on a frame the caller made.
  explicit TFrameListItem(TDrawFrame* frame);
  // A new child of the list whose frame sits before the frame of the item
  // now at index; placed at index (a negative index leaves it outside the
  // item array). Selectable.
  TFrameListItem(TFrameList* list, int32_t index);
  void Cleanup() override;

  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;
  void Paint(TDrawSurface* surface) override;
  void MouseEvent(kxDrawFrameUtils::TMouseData* mouse) override;
  void MouseLeave() override;
  void EnabledChanged() override;
  void VisibilityChanged() override;
  void Resized() override;
  void FocusStateChanged() override;
  void ChildAdded(TFrameControl* child) override;
  void ChildRemoved(TFrameControl* child) override;
  void Changed(TRefObject* data) override;
  void KeyToFocused(TKeyboardData* key) override;
  void GetFontParams(TFontParams& font) override;
  // The preferred width (cached per layout generation in a list).
  int32_t GetWidth() override;
  int32_t GetHeight() override { return GetHeightForWidth(Width()); }
  // Cached for the last two widths in a list.
  virtual int32_t GetHeightForWidth(int32_t width);

  // The first caption child, made on first use when the item has a parent.
  virtual TFrameCaption* GetCaption();
  // The first caption child or nil; never makes one.
  TFrameCaption* FindCaption() const;
  // The union of the children that are not captions.
  TRect GetContentBounds() const;
  virtual void SetSelectable(bool value) { fSelectable = value ? 1 : 0; }
  virtual void SetSelected(bool value);
  virtual bool IsSelectable() { return fSelectable != 0; }
  // The theme's item padding at the horizontal scale, ties to even.
  virtual TRect GetPadding();

  // A negative index takes the item out of its list; in a list it moves to
  // min(index, count - 1); outside one it joins a TFrameList parent at
  // min(index, count). False when the array refused the place.
  bool SetIndex(int32_t index);
  bool IsFocusedItem() const noexcept;
  // Sizes and places the children column by column (see TFrameList::
  // AlignColumns); nothing outside a list.
  void AlignColumns(const int32_t* widths, int32_t count);

  TFrameList* List() const noexcept { return fList; }
  int32_t Index() const noexcept { return fIndex; }
  bool Selected() const noexcept { return fSelected != 0; }
  bool DeferredSelect() const noexcept { return fDeferredSelect != 0; }
  // Marks the size caches stale against the list's layout generation.
  void InvalidateSizeCache() noexcept;

protected:
  // The list theme's state bits of this row.
  uint8_t StateBits() const noexcept;

private:
  friend class TFrameList;
  friend class TDivItem;
  void SelectFromMouse(kxDrawFrameUtils::TMouseData* mouse);
  int32_t Generation() const noexcept;

  TFrameList* fList = nullptr;  // the list whose array holds the item
  int32_t fIndex = -1;
  uint8_t fSelected = 0;
  int32_t fCacheMark = -1;
  int32_t fCachedWidth = 0;
  struct TCachedHeight {
    int32_t Width = 0;
    int32_t Height = 0;
  };
  TCachedHeight fHeights[2];
  int32_t fHeightCount = 0;
  uint8_t fSelectable = 0;
  uint8_t fDeferredSelect = 0;
};

class TDivItem : public TFrameListItem {
public:
  // height >= 0: a blank spacer of that height; negative: an etched line.
  TDivItem(TFrameList* list, int32_t index, int32_t height);
  void Paint(TDrawSurface* surface) override;
  int32_t GetHeightForWidth(int32_t width) override;
  // A divider is never selectable or selected.
  void SetSelectable(bool) override {}
  void SetSelected(bool) override {}

  int32_t FixedHeight() const noexcept { return fFixedHeight; }

private:
  int32_t fFixedHeight;
};

}  // namespace tamrel
