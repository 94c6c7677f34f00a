// Trees over a flat frame list: a TTreeItem is a node (name, caption,
// children, state) bound to one list item; the list shows the bound items
// in tree order and items under a collapsed ancestor are disabled, which
// hides them and takes them out of keyboard navigation. Main thread only.
#pragma once

#include <cstdint>

#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "core/containers/kxLists.h"
#include "core/events/kxEvents.h"
#include "core/text/kxByteString.h"
#include "ui/controls/kxFrameControls.h"

namespace tamrel {

class TControlStyles;
class TFrameCaption;
class TFrameImage;
class TFrameListItem;
class TImage;
class TTreeItem;

enum TTreeState : int32_t { ts_Leaf = 0, ts_Expanded = 1, ts_Collapsed = 2 };

// (item) after its state changed.
using TTreeStateProc = TMethod<void(TTreeItem* item)>;
// (item, mouse) on a right-button release over the row.
using TTreeContextProc = TMethod<void(TTreeItem* item, kxDrawFrameUtils::TMouseData* mouse)>;

// Indent of a level and width of the tree icon at the styles' horizontal
// scale.
int32_t TreeIndent(const TControlStyles* styles, int32_t level);
int32_t TreeIconWidth(const TControlStyles* styles);

// The indent and chevron in front of a row's caption. Presses land on the
// icon itself: its arrow never takes mouse hits, and wheel events pass
// through both.
class TFrameTreeIcon : public TFrameControl {
public:
  TFrameTreeIcon(TDrawFrame* frame, const TByteString& name, TTreeState state, int32_t level);
  void Cleanup() override;
  void MouseEvent(kxDrawFrameUtils::TMouseData* mouse) override;
  void MouseLeave() override;
  void ConstrainSize(int32_t& width, int32_t& height) override;
  void Resized() override;
  // The indent is not part of the preferred width.
  int32_t GetWidth() override;
  int32_t GetHeight() override;

  void SetIconState(TTreeState state) { IconState = state; }
  // Shows the chevron of the state: down when expanded, right when
  // collapsed, none for a leaf.
  void UpdateArrow();
  TFrameImage* Arrow() const noexcept { return fArrow; }

  int32_t Level;
  TTreeState IconState;
  bool Hover = false;

private:
  void PlaceArrow();

  TRef<TImage> fArrowImage;
  TFrameImage* fArrow = nullptr;
};

class TTreeItem : public TEventHandler {
public:
  // Appended to parent's children when a parent is given.
  TTreeItem(TTreeItem* parent, const UString& name);
  void Cleanup() override;
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;

  // Appends the child (taking a reference) unless it is there already;
  // answers its index. A Leaf becomes Collapsed.
  int32_t AddChild(TTreeItem* child);
  // False when there is no child at index; else the child leaves and its
  // reference is dropped.
  bool DeleteChild(int32_t index);
  void DeleteChildren();
  int32_t GetChildCount() const;
  TTreeItem* GetChild(int32_t index) const;
  TTreeItem* FirstChild() const { return GetChild(0); }
  TTreeItem* LastChild() const { return GetChild(GetChildCount() - 1); }
  int32_t Level() const;
  TTreeItem* FindChild(const UString& name) const;
  template <class T>
  T* FindTag() const {
    int32_t index = 0;
    return Tags && Tags->FindFirstOfClass<T>(index) ? static_cast<T*>(static_cast<TRefObject*>(Tags->ItemAt(index)))
                                                    : nullptr;
  }

  // Exchanges places with the sibling at index; nothing for a root.
  void SetIndex(int32_t index);
  // Moves the bound items of the subtree to consecutive list indexes from
  // first, in tree order; answers how many were placed.
  int32_t LayoutIndices(int32_t first);

  // Shows the node through the list item (nil unbinds).
  void BindControl(TFrameListItem* item);
  // Enables the bound item only when every ancestor is expanded, then
  // the children likewise.
  void UpdateVisibility();
  void SetState(TTreeState state);
  TTreeState State() const noexcept { return TreeState; }

  virtual UString GetCaption() { return Caption; }
  virtual TFrameCaption* GetCaptionControl();
  virtual void SetCaption(const UString& text);
  // Makes or updates the tree icon in the bound row's caption.
  virtual void UpdateIcon();
  TFrameTreeIcon* FindIcon();

  TTreeItem* Parent = nullptr;
  TRef<TList> Children;  // owns the children
  UString Name;
  TFrameListItem* ListItem = nullptr;  // not owned; followed to its clean-up
  TTreeState TreeState = ts_Leaf;
  TRef<TList> Tags;  // attached objects, one reference each
  UString Caption;
  TTreeStateProc OnStateChanged;
  TTreeContextProc OnContextClick;
  TByteString IconName;  // names the row's icon so that it is found again
  int32_t CaptionHeight = 0;

private:
  bool IsVisibleInTree() const;
  void Toggle();
  void HandleMouse(TRefObject* sender, kxDrawFrameUtils::TMouseData* mouse);
};

// The node in the control's tag list, or nil.
TTreeItem* TreeItemOf(TFrameControl* control);

}  // namespace tamrel
