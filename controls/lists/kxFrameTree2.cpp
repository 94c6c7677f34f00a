#include "controls/lists/kxFrameTree2.h"

#include <cmath>

#include "ui/controls/kxFrameCaption.h"
#include "ui/controls/kxFrameControlStyles.h"
#include "ui/controls/kxFrameList.h"
#include "ui/controls/kxFrameListItem.h"

namespace tamrel {

namespace {

double HorizontalScale(const TControlStyles* styles) { return styles ? styles->ScaleX : 1.0; }

}  // namespace

int32_t TreeIndent(const TControlStyles* styles, int32_t level) {
  return level * static_cast<int32_t>(std::trunc(8 * HorizontalScale(styles)));
}

int32_t TreeIconWidth(const TControlStyles* styles) {
  return static_cast<int32_t>(std::trunc(16 * HorizontalScale(styles)));
}

TTreeItem::TTreeItem(TTreeItem* parent, const UString& name) : Name(name), Tags(MakeRef<TList>()) {
  if (parent) parent->AddChild(this);
}

void TTreeItem::Cleanup() {
  BindControl(nullptr);
  if (Children) {
    DeleteChildren();
    Children.Reset();
  }
  if (Tags) {
    Tags->ReleaseAll();
    Tags.Reset();
  }
  TEventHandler::Cleanup();
}

void TTreeItem::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  if (eventId == kCtlCleanup && sender == ListItem) {
    ListItem = nullptr;
    return;
  }
  TEventHandler::HandleEvent(sender, eventId, data);
}

int32_t TTreeItem::AddChild(TTreeItem* child) {
  if (!Children) Children = MakeRef<TList>();
  int32_t index = Children->PositionOf(static_cast<TRefObject*>(child));
  if (index < 0) {
    child->Parent = this;
    index = Children->Append(static_cast<TRefObject*>(child));
    TRefObject::AddReference(child);  // the children list's own
  }
  if (TreeState == ts_Leaf) SetState(ts_Collapsed);
  return index;
}

bool TTreeItem::DeleteChild(int32_t index) {
  TTreeItem* child = GetChild(index);
  if (!child) return false;
  child->Parent = nullptr;
  Children->DeleteAt(index);
  TRefObject::Free(child);
  return true;
}

void TTreeItem::DeleteChildren() {
  for (int32_t i = GetChildCount() - 1; i >= 0; --i) DeleteChild(i);
}

int32_t TTreeItem::GetChildCount() const { return Children ? Children->Count() : 0; }

TTreeItem* TTreeItem::GetChild(int32_t index) const {
  if (!Children) return nullptr;
  return dynamic_cast<TTreeItem*>(static_cast<TRefObject*>(Children->ItemAt(index)));
}

int32_t TTreeItem::Level() const { return Parent ? Parent->Level() + 1 : 0; }

TTreeItem* TTreeItem::FindChild(const UString& name) const {
  for (int32_t i = 0; i < GetChildCount(); ++i)
    if (TTreeItem* child = GetChild(i); child && child->Name == name) return child;
  return nullptr;
}

void TTreeItem::SetIndex(int32_t index) {
  if (!Parent || !Parent->Children) return;
  const int32_t current = Parent->Children->PositionOf(static_cast<TRefObject*>(this));
  if (current < 0 || current == index || index < 0 || index >= Parent->Children->Count()) return;
  Parent->Children->SwapItems(current, index);
}

int32_t TTreeItem::LayoutIndices(int32_t first) {
  int32_t placed = 0;
  if (ListItem) {
    ListItem->SetIndex(first);
    placed = 1;
  }
  for (int32_t i = 0; i < GetChildCount(); ++i)
    if (TTreeItem* child = GetChild(i)) placed += child->LayoutIndices(first + placed);
  return placed;
}

TFrameCaption* TTreeItem::GetCaptionControl() { return ListItem ? ListItem->GetCaption() : nullptr; }

void TTreeItem::SetCaption(const UString& text) {
  Caption = text;
  if (TFrameCaption* caption = GetCaptionControl()) caption->SetText(text);
}

void TTreeItem::BindControl(TFrameListItem* item) {
  if (item == ListItem) return;
  if (ListItem) TFrameControl::GetEvents(ListItem)->UnsubscribeAll(this);
  ListItem = item;
  if (!item) return;
  TFrameCaption* caption = item->GetCaption();
  if (Caption.empty() && caption && !caption->Text().empty())
    Caption = caption->Text();
  else if (caption)
    caption->SetText(Caption);
  UpdateVisibility();
  TFrameControl::GetEvents(item)->Subscribe(kCtlCleanup, this);
}

bool TTreeItem::IsVisibleInTree() const {
  if (!Parent) return true;
  if (Parent->ListItem && !Parent->ListItem->IsEnabled()) return false;
  for (const TTreeItem* up = Parent; up; up = up->Parent)
    if (up->TreeState != ts_Expanded) return false;
  return true;
}

void TTreeItem::UpdateVisibility() {
  const bool visible = IsVisibleInTree();
  TFrameList* list = ListItem ? ListItem->List() : nullptr;
  if (ListItem) {
    ListItem->SetEnabled(visible);
    ListItem->SetSelectable(visible);
  }
  if (list) list->HoldUpdates();
  for (int32_t i = 0; i < GetChildCount(); ++i)
    if (TTreeItem* child = GetChild(i)) child->UpdateVisibility();
  if (list) list->ReleaseUpdates();
}

void TTreeItem::SetState(TTreeState state) {
  if (state == TreeState) return;
  TreeState = state;
  TFrameList* list = ListItem ? ListItem->List() : nullptr;
  if (list) list->HoldUpdates();
  UpdateVisibility();
  if (list) list->ReleaseUpdates();
  if (OnStateChanged) OnStateChanged(this);
}

TTreeItem* TreeItemOf(TFrameControl* control) {
  return control ? control->FindTagOfClass<TTreeItem>() : nullptr;
}

}  // namespace tamrel
