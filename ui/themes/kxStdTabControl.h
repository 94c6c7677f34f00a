// The lookup of per-style theme objects by class, which every themed
// control uses, and the page of a tab control, which never takes the mouse
// itself (its children do).
//
// Main thread only.
#pragma once

#include "core/base/kpTypes.h"
#include "core/containers/kxLists.h"
#include "ui/controls/kxFrameControlStyles.h"
#include "ui/controls/kxFrameControls.h"
#include "ui/styles/kxControlStyles.h"

namespace tamrel {

// The first T (or descendant) attached to the styles' item of that name;
// else a new T, appended there and given the styles (and the item, when
// its SetStyles takes one) through its SetStyles. Nil without styles or item.
template <class T>
T* ControlThemeOf(TControlStyles* styles, const UString& styleName) {
  if (!styles) return nullptr;
  TStyleItem* item = styles->GetStyleItem(styleName);
  if (!item) return nullptr;
  TList* attached = item->GetAttachedList();
  int32_t index = 0;
  if (attached->FindFirstOfClass<T>(index)) return static_cast<T*>(static_cast<TRefObject*>(attached->ItemAt(index)));
  auto* theme = new T();
  // The attached list holds the theme from now on.
  attached->Append(static_cast<TRefObject*>(theme));
  // A theme shared per style has no single owner control: one that takes
  // the style item is given it, one that expects a control gets none.
  if constexpr (requires { theme->SetStyles(styles, item); })
    theme->SetStyles(styles, item);
  else
    theme->SetStyles(styles, nullptr);
  return theme;
}

class TFramePage : public TFrameControl {
public:
  using TFrameControl::TFrameControl;
  bool ContainsPoint(int32_t x, int32_t y) override;
};

}  // namespace tamrel
