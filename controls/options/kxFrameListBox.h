// TFrameListBox: a scroll box around one TFrameList ("list", on the content
// panel). The box sizes content and list from the list's preferred size,
// scrolls vertically with the wheel, keeps the focused row in view and adds
// Page Up, Page Down and Ctrl+A to the list's keys. Subclasses make their
// own list class by overriding CreateList; the box is usable once
// BuildList has run (NewFrameListBox does it).
//
// TListBoxFrame: a plain bordered frame around its first child.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "ui/controls/kxFrameList.h"
#include "ui/controls/kxFrameScrollBox.h"

namespace tamrel {

// Options bits.
// After each layout the vertical steps come from the rows (line = content
// height div row count, page = viewport height).
inline constexpr uint32_t kListBoxStepsFromItems = 1;
// The wheel scrolls by the vertical line step, not by the theme's row height.
inline constexpr uint32_t kListBoxWheelByLineStep = 2;

class TFrameListBox : public TFrameScrollBox {
public:
  explicit TFrameListBox(TDrawFrame* frame);

  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;
  void MouseEvent(kxDrawFrameUtils::TMouseData* mouse) override;
  void Resized() override;
  // Only with ClickFocuses; otherwise clicks on free space pass through.
  bool ContainsPoint(int32_t x, int32_t y) override;
  // The list's preferred width plus the room of a showing vertical bar.
  int32_t GetWidth() override;
  // The list class of the box, made on frame.
  virtual TFrameList* CreateList(TDrawFrame* frame);

  // Makes the list once and follows it.
  void BuildList();
  // Sizes content and list; runs on every list change and resize.
  void LayoutList();
  // Vertical scrolling only; the points are in list coordinates.
  void ScrollRectIntoView(const TPoint& topLeft, const TPoint& bottomRight);
  void ScrollControlIntoView(TFrameControl* control);
  void ScrollFocusedIntoView();

  TFrameList* List() const noexcept { return fList; }

  uint32_t Options = 0;
  bool ClickFocuses = false;
  bool Fill = false;
  bool FitWidth = false;
  bool CapWidth = false;

private:
  void ScrollByWheel(kxDrawFrameUtils::TMouseData* mouse);
  void HandleKey(TKeyboardData* key);
  TFrameListItem* PageTarget(bool down);

  TFrameList* fList = nullptr;  // a child of the content panel
};

// With its list built.
TFrameListBox* NewFrameListBox(TDrawFrame* frame, const TByteString& name);

class TListBoxFrame : public TFrameControl {
public:
  // theme nil: the list theme of the styles.
  TListBoxFrame(TDrawFrame* frame, TListTheme* theme);
  void StyleChanged() override { RequestRedraw(); }
  void GetPaintRect(TRect& rect) override;
  void Paint(TDrawSurface* surface) override;
  void Resized() override;
  void ChildAdded(TFrameControl* child) override;

  void SetBackgroundColor(TColor color);
  void SetFrameColor(TColor color);

  TColor BackgroundColor() const noexcept { return fBackgroundColor; }
  TColor FrameColor() const noexcept { return fFrameColor; }
  bool CustomFrameColor() const noexcept { return fCustomFrameColor != 0; }
  TRect Margins() const noexcept { return fMargins; }

private:
  void LayoutChild();

  TListTheme* fTheme;  // not referenced: the styles keep it
  TColor fBackgroundColor = 0;
  TColor fFrameColor = 0;
  uint8_t fCustomFrameColor = 0;
  TRect fMargins = kZeroRect;
};

TListBoxFrame* NewListBoxFrame(TDrawFrame* frame, const TByteString& name);

}  // namespace tamrel
