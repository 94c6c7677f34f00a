// What a window laid out at some size fails to show: a shown control that
// reaches outside the window's client area, or a shown caption that does not
// hold its whole text (its measured width exceeds its width, or it is cut
// with an ellipsis). Controls inside a clipping control (scrolled rows, list
// items) are left to their container, which is checked itself.
#pragma once

#include <functional>
#include <typeinfo>
#include <string>
#include <vector>

#include "core/text/kxUTF8.h"
#include "ui/controls/kxFrameCaption.h"
#include "ui/controls/kxFrameControls.h"
#include "ui/frames/kxDrawFrames.h"

namespace tamrel {

// Controls the check passes over with all they hold (a caption that cuts a
// long path by design, a control parked out of view).
using TLayoutSkip = std::function<bool(TFrameControl*)>;

// A control parked out of view until its stage comes.
inline bool ParkedOutOfView(TFrameControl* control) { return control->GetPosition().X <= -1000; }

inline std::string DescribeControl(TFrameControl* control) {
  std::string text = Utf16ToUtf8(control->Name().ToText());
  if (auto* caption = dynamic_cast<TFrameCaption*>(control)) text += " \"" + Utf16ToUtf8(caption->Text()) + "\"";
  else if (text.empty()) text = typeid(*control).name();
  return text;
}

inline void CollectLayoutFaults(TFrameControl* control, const TRect& client, const TLayoutSkip& skip,
                                std::vector<std::string>& faults) {
  for (int32_t i = 0; i < control->ChildCount(); ++i) {
    TFrameControl* child = control->ChildAt(i);
    if (!child->IsVisible() || (skip && skip(child))) continue;
    const TPoint at = TFrameControl::LocalToForm(child, 0, 0);
    const TRect bounds{at.X, at.Y, at.X + child->Width(), at.Y + child->Height()};
    const std::string name = DescribeControl(child);
    if (child->Width() > 0 && child->Height() > 0 &&
        (bounds.Left < client.Left || bounds.Top < client.Top || bounds.Right > client.Right ||
         bounds.Bottom > client.Bottom))
      faults.push_back(name + " lies outside the client area");
    if (auto* caption = dynamic_cast<TFrameCaption*>(child); caption && !caption->Text().empty()) {
      if (caption->GetWidth() > caption->Width())
        faults.push_back(name + " needs " + std::to_string(caption->GetWidth()) + " pixels, has " +
                         std::to_string(caption->Width()));
      else if (caption->LayoutMode() != kCaptionWholeText)
        faults.push_back(name + " is cut");
    }
    if (!TDrawFrame::IsClipped(child->Frame())) CollectLayoutFaults(child, client, skip, faults);
  }
}

// The faults below root, whose own rectangle is the client area.
inline std::vector<std::string> LayoutFaults(TFrameControl* root, const TLayoutSkip& skip = {}) {
  std::vector<std::string> faults;
  const TPoint at = TFrameControl::LocalToForm(root, 0, 0);
  CollectLayoutFaults(root, TRect{at.X, at.Y, at.X + root->Width(), at.Y + root->Height()}, skip, faults);
  return faults;
}

}  // namespace tamrel
