// TFrameList: the vertical list of item controls every list of the program
// stands on (list boxes, drop-downs, menus, task lists). Its children are
// TFrameListItem rows stacked at the list's full width in the order of the
// item array (the draw frames are never reordered). The list lays its
// items out by their heights, batches layout and change events between
// nestable holds, moves focus and selection with keys and mouse, and
// paints row backgrounds through the list theme of its styles. It never
// scrolls and never sizes itself: a TFrameListBox does both.
//
// Events: 1 after every unheld change (with the layout done), 13 on a left
// double click on an item, 19 and 18 around focus changes.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <exception>
#include <vector>

#include "ui/controls/kxFrameListItem.h"
#include "ui/themes/kxFrameListTheme.h"

namespace tamrel {

// How the next focus change alters the selection.
inline constexpr int32_t kListSelectPlain = 0;
inline constexpr int32_t kListSelectRange = 1;
inline constexpr int32_t kListSelectKeep = 2;
// The range takes the anchor's selected state.
inline constexpr int32_t kListSelectRangeAsAnchor = 3;

// The Ctrl key plays the list's toggle and select-all modifier.
inline constexpr uint8_t kListToggleModifier = kModifierCtrl;

class TFrameList : public TFrameControl {
public:
  explicit TFrameList(TDrawFrame* frame);
  void Cleanup() override;

  void Paint(TDrawSurface* surface) override;
  void Resized() override;
  void FocusStateChanged() override;
  void FocusChangeBegin(TFrameControl* newChild) override;
  void FocusChangeEnd() override;
  void Changed(TRefObject* data) override;
  bool GetTabStop() override { return fTabStopWish != 0; }
  void SetTabStop(bool value) override;
  void KeyToFocused(TKeyboardData* key) override;
  // Only the items are hit, never the list itself.
  bool ContainsPoint(int32_t, int32_t) override { return false; }
  // The widest item, hidden ones included.
  int32_t GetWidth() override;
  int32_t GetHeight() override { return GetHeightForWidth(Width()); }
  // The visible items' heights for the width, summed.
  virtual int32_t GetHeightForWidth(int32_t width);
  virtual void SelectAll();
  virtual void DeselectAll();

  // --- Updates: nestable; what was asked for while held runs once. ---
  void HoldUpdates() noexcept { ++fUpdateLock; }
  void ReleaseUpdates();
  // Holds updates for a scope; the release also runs while an exception
  // passes (a failure of that release is then dropped).
  class TUpdateHold {
  public:
    explicit TUpdateHold(TFrameList* list) noexcept : fList(list), fExceptions(std::uncaught_exceptions()) {
      fList->HoldUpdates();
    }
    ~TUpdateHold() noexcept(false);
    TUpdateHold(const TUpdateHold&) = delete;
    TUpdateHold& operator=(const TUpdateHold&) = delete;

  private:
    TFrameList* fList;
    int fExceptions;
  };

  // --- Items. ---
  int32_t Count() const noexcept { return static_cast<int32_t>(fItems.size()); }
  // Nil outside 0..Count() - 1.
  TFrameListItem* ItemAt(int32_t index) const noexcept;
  // A new item with a caption showing text; nil (nothing made) for an
  // index outside 0..Count().
  TFrameListItem* InsertItem(int32_t index, const UString& text);
  // A spacer (height >= 0) or an etched line (negative); nil outside
  // 0..Count().
  TDivItem* InsertDivider(int32_t index, int32_t height);
  // Takes the item out (the focus moving on to its neighbour) and frees
  // it. Releasing a child through RemoveChildAt drops the focus first.
  void DeleteItem(TFrameListItem* item);
  // Frees every item.
  void Clear();
  // Frees the selected items; answers how many.
  int32_t DeleteSelected();
  TFrameListItem* FocusedItem() const noexcept;
  // Next (previous) selectable enabled item after (before) from; from the
  // first (last) item when from is nil. Visibility is not checked.
  TFrameListItem* NextSelectable(TFrameListItem* from) const noexcept;
  TFrameListItem* PrevSelectable(TFrameListItem* from) const noexcept;
  // The item becomes the focused child under the current selection mode.
  void FocusItem(TFrameListItem* item);
  void SetBackgroundColor(TColor color);
  // Lays every item's children out in columns of the given widths.
  void AlignColumns(const int32_t* widths, int32_t count);
  // Positions and sizes the visible items at the list's width.
  void LayoutItems();
  // Makes every item's size caches stale at once (a style change).
  void AdvanceLayoutGeneration() noexcept { ++fLayoutGeneration; }

  TListTheme* Theme() const noexcept { return fTheme.Get(); }
  TColor BackgroundColor() const noexcept { return fBackgroundColor; }
  int32_t TotalHeight() const noexcept { return fTotalHeight; }
  int32_t LayoutGeneration() const noexcept { return fLayoutGeneration; }
  int32_t UpdateLock() const noexcept { return fUpdateLock; }
  TFrameListItem* Anchor() const noexcept { return fAnchor; }
  void SetAnchor(TFrameListItem* item) noexcept { fAnchor = item; }
  bool HoverFocus() const noexcept { return fHoverFocus != 0; }

  int32_t SelectionMode = kListSelectPlain;
  bool AlwaysActive = false;
  bool Plain = false;
  bool HoverTracking = false;
  bool Wrap = false;
  bool MultiSelect = false;
  bool SelectFollowsFocus = true;

private:
  friend class TFrameListItem;
  // The array's side of placing and removing; false when refused.
  bool Place(TFrameListItem* item, int32_t index);
  void Remove(TFrameListItem* item);
  void Renumber(int32_t from, int32_t to) noexcept;
  void UpdateOwnTabStop();
  bool PaintsActive() const noexcept { return Focused() || AlwaysActive; }
  void HandleKeyDown(TKeyboardData* key);

  TRef<TListTheme> fTheme;
  uint8_t fTabStopWish = 0;
  TColor fBackgroundColor = 0;
  std::vector<TFrameListItem*> fItems;  // children of the list: not owned
  int32_t fUpdateLock = 0;
  uint8_t fChangePending = 0;
  uint8_t fLayoutPending = 0;
  int32_t fTotalHeight = 0;
  int32_t fLayoutGeneration = 0;
  uint8_t fHoverFocus = 0;
  TFrameListItem* fAnchor = nullptr;  // not referenced
};

}  // namespace tamrel
