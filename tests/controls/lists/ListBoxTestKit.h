// A list box of numbered rows on the control tests' window, with the
// manual clock and mouse input carrying modifier bits. The root sits at the
// screen origin, so window and form coordinates agree.
#pragma once

#include <string>
#include <vector>

#include "controls/options/kxFrameListBox.h"
#include "tests/controls/standard/StdControlsTestKit.h"
#include "tests/core/ManualClock.h"
#include "ui/controls/kxFrameCaption.h"
#include "ui/controls/kxFrameList.h"

namespace tamrel {

inline TPoint Shifted(TPoint p, int32_t dx, int32_t dy) noexcept { return TPoint{p.X + dx, p.Y + dy}; }

struct TListBoxWindow {
  TManualClock Clock{1000};
  TControlWindow Window;
  TFrameListBox* Box = nullptr;
  TFrameList* List = nullptr;
  uint8_t Held = 0;

  TListBoxWindow(int32_t rows, TRect bounds) {
    Window.Root->SetSize(600, 600);
    Box = NewFrameListBox(Window.Root->NewChildFrame(), NameOf("box"));
    TRefObject::DropReference(Box);
    List = Box->List();
    List->MultiSelect = true;
    Box->Fill = true;
    {
      TFrameList::TUpdateHold hold(List);
      for (int32_t i = 0; i < rows; ++i) List->InsertItem(i, u"Row " + Number(i));
    }
    Box->SetBoundsRect(bounds);
  }
  static UString Number(int32_t i) {
    const std::string text = std::to_string(i);
    return UString(text.begin(), text.end());
  }
  TFrameListItem* Row(int32_t i) const { return List->ItemAt(i); }
  int32_t RowHeight() const { return Row(0)->Height(); }
  // The form point at x of row i's vertical centre.
  TPoint RowPoint(int32_t i, int32_t x = 150) const {
    const TPoint p = TFrameControl::LocalToForm(Row(i), 0, 0);
    return TPoint{p.X + x, p.Y + Row(i)->Height() / 2};
  }
  void TickAfter(int64_t ms) {
    Clock.Advance(ms);
    Window.Device->RunFrameTicks();
  }
  // Row captions in list order.
  std::vector<std::string> Order() const {
    std::vector<std::string> order;
    for (int32_t i = 0; i < List->Count(); ++i) order.push_back(Utf8Of(Row(i)->GetCaption()->Text()));
    return order;
  }
  std::vector<int32_t> Selected() const {
    std::vector<int32_t> selected;
    for (int32_t i = 0; i < List->Count(); ++i)
      if (Row(i)->Selected()) selected.push_back(i);
    return selected;
  }
  void Select(std::initializer_list<int32_t> rows) {
    for (int32_t i = 0; i < List->Count(); ++i) Row(i)->SetSelected(false);
    for (int32_t i : rows) Row(i)->SetSelected(true);
  }

  // --- Mouse: the left button's bit follows press and release. ---
  void Send(uint8_t kind, TPoint p, uint8_t modifiers = 0, int32_t button = kMouseButtonLeft) {
    Window.Device->DispatchMouse(Window.Root->Frame(), p, p, static_cast<uint8_t>(Held | modifiers), kind,
                                 kind == kxDrawFrameUtils::kMouseMove ? 0 : button, true);
  }
  void Press(TPoint p, uint8_t modifiers = 0) {
    Held = kMouseLeftBit;
    Send(kxDrawFrameUtils::kMouseDown, p, modifiers);
  }
  void Move(TPoint p, uint8_t modifiers = 0) { Send(kxDrawFrameUtils::kMouseMove, p, modifiers); }
  void Release(TPoint p, uint8_t modifiers = 0) {
    Held = 0;
    Send(kxDrawFrameUtils::kMouseUp, p, modifiers);
  }
  // Escape as the window delivers it: down the focus chain.
  bool Escape() {
    TRef<TKeyboardData> key = KeyRecord(kKeyboardDown, 27);
    DeliverKey(Window.Root.Get(), key.Get());
    return key->Handled;
  }
};

}  // namespace tamrel
