// TFrameListItem: an item of an option list. The option lists implement
// it; what the decorations of this library need is the item's caption.
#pragma once

#include "ui/controls/kxFrameControls.h"

namespace tamrel {

class TFrameCaption;

class TFrameListItem : public TFrameControl {
public:
  using TFrameControl::TFrameControl;
  // The item's caption control, whose font the decorations recolour; nil
  // when it has none.
  virtual TFrameCaption* GetCaption() { return nullptr; }
};

}  // namespace tamrel
