// What a window laid out at some size fails to show: a shown control that
// reaches outside the window's client area, a shown caption that does not
// hold its whole text (its measured width exceeds its width, or it is cut
// with an ellipsis; a drop-down list's entry may be cut), a drop-down's
// text whose box reaches under its arrow, a shown scroll bar (the window
// does not show all it holds), or a shown control that covers the text of
// a shown sibling (a caption, or the caption of a button, a check box, a
// group header). A caption drawn on its own control is that control's
// child, not its sibling; panels are containers whose text lies in their
// children.
// Controls inside a clipping control (scrolled rows, list items, page tabs)
// may lie scrolled out of its view and are arranged by it: they are not
// held to the client area nor checked for covering each other, but their
// captions and scroll bars are checked as well.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <typeinfo>
#include <string>
#include <vector>

#include "controls/popup/kxFrameComboBox.h"
#include "core/text/kxUTF8.h"
#include "ui/controls/kxCommFrameControls.h"
#include "ui/controls/kxFrameCaption.h"
#include "ui/controls/kxFrameControls.h"
#include "ui/controls/kxFrameScrollBar.h"
#include "ui/frames/kxDrawFrames.h"

namespace tamrel {

// Controls the check passes over with all they hold (a caption that cuts a
// long path by design, a control parked out of view, the scroll bar of a
// list that scrolls by design).
using TLayoutSkip = std::function<bool(TFrameControl*)>;

// A control parked out of view until its stage comes.
inline bool ParkedOutOfView(TFrameControl* control) { return control->GetPosition().X <= -1000; }

enum class TScrollAxis : uint8_t { Any, Vertical };

// The scroll bars of container (along the axis), which scrolls what it
// holds by design.
inline TLayoutSkip ScrollBarsOf(TFrameControl* container, TScrollAxis axis = TScrollAxis::Any) {
  return [container, axis](TFrameControl* control) {
    auto* bar = dynamic_cast<TFrameScrollBar*>(control);
    return bar && control->Parent() == container && (axis == TScrollAxis::Any || bar->Vertical());
  };
}

inline std::string DescribeControl(TFrameControl* control) {
  std::string text = Utf16ToUtf8(control->Name().ToText());
  if (auto* caption = dynamic_cast<TFrameCaption*>(control)) text += " \"" + Utf16ToUtf8(caption->Text()) + "\"";
  else if (text.empty()) text = typeid(*control).name();
  return text;
}

// A drop-down list shows its current entry cut with an ellipsis where the
// entry is longer than the list is wide; the opened list shows it whole.
inline bool CutByDesign(TFrameCaption* caption) {
  return caption->LayoutMode() == kCaptionEllipsis && GetComboHelper(caption->Parent()) != nullptr;
}

// The drop-down arrow kept at the right edge of the caption's control, nil
// when it shows none.
inline TFrameControl* DropDownArrow(TFrameCaption* caption) {
  TFrameControl* control = caption->Parent();
  for (int32_t i = 0; control && i < control->ChildCount(); ++i) {
    TFrameControl* child = control->ChildAt(i);
    if (!child->IsVisible()) continue;
    if (auto* anchor = child->FindTagOfClass<TIconAnchorHelper>(); anchor && anchor->Control() == control) return child;
  }
  return nullptr;
}

// The part of a caption's box its text takes, by its alignment, in its
// parent's coordinates (a header's caption spans the header, its text only
// the start); empty without text.
inline TRect CaptionTextArea(TFrameCaption* caption) {
  if (caption->Text().empty()) return TRect{};
  TRect area = caption->GetBounds();
  const int32_t spare = std::max(0, caption->Width() - caption->GetWidth());
  uint8_t alignment = caption->Alignment();
  if (alignment == kCaptionAlignReading) alignment = caption->RightToLeft() ? kCaptionAlignRight : kCaptionAlignLeft;
  if (alignment == kCaptionAlignCentre) area.Left += spare / 2;
  else if (alignment == kCaptionAlignRight) area.Left += spare;
  area.Right = area.Left + caption->Width() - spare;
  return area;
}

// Where control shows text, in its parent's coordinates: a caption's text,
// or the text of the captions of another control (not a container panel),
// its direct children. Empty when it shows none.
inline TRect TextArea(TFrameControl* control) {
  if (auto* caption = dynamic_cast<TFrameCaption*>(control)) return CaptionTextArea(caption);
  TRect area{};
  if (dynamic_cast<TFramePanel*>(control)) return area;
  const TPoint at = control->GetPosition();
  for (int32_t i = 0; i < control->ChildCount(); ++i)
    if (auto* caption = dynamic_cast<TFrameCaption*>(control->ChildAt(i)); caption && caption->IsVisible()) {
      TRect text = CaptionTextArea(caption);
      OffsetRect(text, at.X, at.Y);
      UnionRect(area, area, text);
    }
  return area;
}

// Siblings whose text another sibling covers. A control that covers its
// whole parent (a border along its edges, a backdrop) lies under or over all
// of them by design and is passed over.
inline void CollectOverlaps(TFrameControl* parent, const std::vector<TFrameControl*>& shown,
                            std::vector<std::string>& faults) {
  const TRect whole{0, 0, parent->Width(), parent->Height()};
  std::vector<TFrameControl*> placed;
  for (TFrameControl* control : shown)
    if (!RectsEqual(control->GetBounds(), whole)) placed.push_back(control);
  for (size_t i = 0; i < placed.size(); ++i)
    for (size_t j = i + 1; j < placed.size(); ++j)
      if (RectsIntersect(TextArea(placed[i]), placed[j]->GetBounds()) ||
          RectsIntersect(TextArea(placed[j]), placed[i]->GetBounds()))
        faults.push_back(DescribeControl(placed[i]) + " overlaps " + DescribeControl(placed[j]));
}

// The faults of a shown caption: cut, or its box under its drop-down arrow.
inline void CollectCaptionFaults(TFrameCaption* caption, const std::string& name, std::vector<std::string>& faults) {
  if (caption->Text().empty()) return;
  if (TFrameControl* arrow = DropDownArrow(caption); arrow && caption->GetBounds().Right > arrow->GetBounds().Left)
    faults.push_back(name + " reaches under its drop-down arrow");
  if (CutByDesign(caption)) return;
  if (caption->GetWidth() > caption->Width())
    faults.push_back(name + " needs " + std::to_string(caption->GetWidth()) + " pixels, has " +
                     std::to_string(caption->Width()));
  else if (caption->LayoutMode() != kCaptionWholeText)
    faults.push_back(name + " is cut");
}

// client: the client area in form coordinates; none below a clipping
// control.
inline void CollectLayoutFaults(TFrameControl* control, const std::optional<TRect>& client, const TLayoutSkip& skip,
                                std::vector<std::string>& faults) {
  std::vector<TFrameControl*> shown;
  for (int32_t i = 0; i < control->ChildCount(); ++i) {
    TFrameControl* child = control->ChildAt(i);
    if (!child->IsVisible() || (skip && skip(child))) continue;
    const bool hasArea = child->Width() > 0 && child->Height() > 0;
    if (hasArea) shown.push_back(child);
    const std::string name = DescribeControl(child);
    if (hasArea && client) {
      const TPoint at = TFrameControl::LocalToForm(child, 0, 0);
      const TRect bounds{at.X, at.Y, at.X + child->Width(), at.Y + child->Height()};
      if (bounds.Left < client->Left || bounds.Top < client->Top || bounds.Right > client->Right ||
          bounds.Bottom > client->Bottom)
        faults.push_back(name + " lies outside the client area");
    }
    if (auto* bar = dynamic_cast<TFrameScrollBar*>(child); bar && hasArea)
      faults.push_back(DescribeControl(control) + " shows a " + (bar->Vertical() ? "vertical" : "horizontal") +
                       " scroll bar");
    if (auto* caption = dynamic_cast<TFrameCaption*>(child)) CollectCaptionFaults(caption, name, faults);
    CollectLayoutFaults(child, TDrawFrame::IsClipped(child->Frame()) ? std::nullopt : client, skip, faults);
  }
  // A control with its own caption arranges its parts (a picture under
  // its text) itself.
  if (client && IsRectEmpty(TextArea(control))) CollectOverlaps(control, shown, faults);
}

// The faults below root, whose own rectangle is the client area.
inline std::vector<std::string> LayoutFaults(TFrameControl* root, const TLayoutSkip& skip = {}) {
  std::vector<std::string> faults;
  const TPoint at = TFrameControl::LocalToForm(root, 0, 0);
  CollectLayoutFaults(root, TRect{at.X, at.Y, at.X + root->Width(), at.Y + root->Height()}, skip, faults);
  return faults;
}

}  // namespace tamrel
