// The lookup of per-style theme objects by class, which every themed
// control uses, and the interfaces of a tab control and its pages; a page
// never takes the mouse itself (its children do).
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

class TFrameCaption;

// A page of a tab control. The tab control's unit gives pages their tab;
// a bare page has none: no button, no caption, its tab counted as visible.
class TFramePage : public TFrameControl {
public:
  using TFrameControl::TFrameControl;
  bool ContainsPoint(int32_t x, int32_t y) override;

  virtual TFrameControl* GetTabButton() { return nullptr; }
  virtual TFrameCaption* GetCaption() { return nullptr; }
  virtual bool IsTabVisible() { return true; }
  virtual void SetTabVisible(bool) {}
};

// The interface of a tab control; the standard controls implement it and
// callers make one through the controls' factory hook.
class TFrameTabControl : public TFrameControl {
public:
  using TFrameControl::TFrameControl;

  virtual TFramePage* GetPage(int32_t index) = 0;
  virtual int32_t GetPageCount() = 0;
  virtual void SetTabsAtBottom(bool value) = 0;
  virtual bool GetTabsAtBottom() = 0;
  virtual void SetTabAlignment(int32_t value) = 0;
  virtual int32_t GetTabAlignment() = 0;
  virtual TFramePage* GetActivePage() = 0;
  virtual void SetActivePage(TFramePage* page) = 0;
  virtual int32_t GetLayoutMode() = 0;
  virtual void SetLayoutMode(int32_t value) = 0;
  virtual int32_t GetFixedTabWidth() = 0;
  virtual void SetFixedTabWidth(int32_t value) = 0;
  virtual int32_t GetAutoSize() = 0;
  virtual void SetAutoSize(int32_t value) = 0;
  // The page shown under every tab; nil when the control has none.
  virtual TFramePage* GetCommonPage() = 0;
  // A new inactive page at the end, borrowed: the control holds it.
  virtual TFramePage* AddPage() = 0;

  // A newly activated page always becomes the focused child.
  uint8_t FocusActivePage = 0;
};

}  // namespace tamrel
