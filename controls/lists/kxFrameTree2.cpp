#include "controls/lists/kxFrameTree2.h"

#include <cmath>

#include <algorithm>

#include "imaging/images/kxImage.h"
#include "ui/controls/kxCommFrameControls.h"
#include "ui/controls/kxFrameCaption.h"
#include "ui/input/kxInputTypes.h"
#include "ui/styles/kxCommFrameIcons.h"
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

// --- TFrameTreeIcon ---

TFrameTreeIcon::TFrameTreeIcon(TDrawFrame* frame, const TByteString& name, TTreeState state, int32_t level)
    : TFrameControl(frame), Level(level), IconState(state) {
  SetNameText(name);
  SetAcceptsWheel(false);
}

void TFrameTreeIcon::Cleanup() {
  fArrowImage.Reset();
  TFrameControl::Cleanup();
}

void TFrameTreeIcon::MouseEvent(kxDrawFrameUtils::TMouseData* mouse) {
  if (!Hover) {
    Hover = true;
    UpdateArrow();
  }
  NotifyEvent(kCtlMouseEvent, mouse);
}

void TFrameTreeIcon::MouseLeave() {
  if (Hover) {
    Hover = false;
    UpdateArrow();
  }
  NotifyEvent(kCtlMouseLeave, nullptr);
}

void TFrameTreeIcon::ConstrainSize(int32_t& width, int32_t& height) {
  TFrameControl::ConstrainSize(width, height);
  width = std::max(width, GetWidth());
}

void TFrameTreeIcon::Resized() {
  TFrameControl::Resized();
  PlaceArrow();
}

int32_t TFrameTreeIcon::GetWidth() { return TreeIconWidth(GetStyles()); }

int32_t TFrameTreeIcon::GetHeight() {
  const int32_t parentHeight = Parent() ? Parent()->Height() : 0;
  return fArrow && fArrow->Image() ? std::max(parentHeight, fArrow->Height()) : parentHeight;
}

void TFrameTreeIcon::UpdateArrow() {
  if (!fArrow) {
    fArrow = NewFrameImage(NewChildFrame());
    TRefObject::DropReference(fArrow);  // the icon's child list keeps it
    fArrow->SetNameText(TByteString::FromText(u"Arrow"));
    fArrow->HitAlpha = 256;
    fArrow->SetAcceptsWheel(false);
  }
  fArrowImage.Reset();
  if (IconState != ts_Leaf) {
    TControlStyles* styles = GetStyles();
    fArrowImage = TRef<TImage>::Adopt(ChevronArrowImage(styles ? styles->Store() : nullptr, IconState == ts_Expanded,
                                                        Hover, true, styles ? static_cast<float>(styles->ScaleX) : 1.0f));
  }
  fArrow->SetImage(fArrowImage.Get(), false, 0);
  fArrow->SetVisible(fArrowImage != nullptr);
  PlaceArrow();
}

void TFrameTreeIcon::PlaceArrow() {
  if (!fArrow) return;
  const int32_t x = TreeIndent(GetStyles(), Level) + static_cast<int32_t>(std::trunc(4 * HorizontalScale(GetStyles())));
  fArrow->SetPosition(x, std::max(0, (Height() - fArrow->Height()) / 2));
}

// --- TTreeItem ---

TTreeItem::TTreeItem(TTreeItem* parent, const UString& name)
    : Name(name), Tags(MakeRef<TList>()), IconName(TByteString::FromText(GUIDToText(NewGUID()))) {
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
  if (eventId == kCtlResized && ListItem && sender == ListItem->FindCaption()) {
    const int32_t height = ListItem->FindCaption()->Height();
    if (height != CaptionHeight) {
      UpdateIcon();
      CaptionHeight = height;
    }
    return;
  }
  if (eventId == kCtlMouseEvent) {
    HandleMouse(sender, dynamic_cast<kxDrawFrameUtils::TMouseData*>(data));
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
  if (ListItem) {
    if (TFrameTreeIcon* icon = FindIcon()) {
      TFrameControl::GetEvents(icon)->UnsubscribeAll(this);
      TRefObject::Free(icon);
    }
    if (TFrameCaption* caption = ListItem->FindCaption()) TFrameControl::GetEvents(caption)->UnsubscribeAll(this);
    TFrameControl::GetEvents(ListItem)->UnsubscribeAll(this);
  }
  ListItem = item;
  if (!item) return;
  TFrameCaption* caption = item->GetCaption();
  if (Caption.empty() && caption && !caption->Text().empty())
    Caption = caption->Text();
  else if (caption)
    caption->SetText(Caption);
  UpdateVisibility();
  UpdateIcon();
  if (caption) TFrameControl::GetEvents(caption)->Subscribe(kCtlResized, this);
  for (int32_t code : {kCtlCleanup, kCtlKeyToFocused, kCtlMouseEvent, kCtlMouseLeave})
    TFrameControl::GetEvents(item)->Subscribe(code, this);
}

TFrameTreeIcon* TTreeItem::FindIcon() {
  TFrameCaption* caption = ListItem ? ListItem->FindCaption() : nullptr;
  return caption ? dynamic_cast<TFrameTreeIcon*>(FindControlByName(caption, IconName)) : nullptr;
}

void TTreeItem::UpdateIcon() {
  TFrameCaption* caption = GetCaptionControl();
  if (!caption) return;
  // The icon's own resizing must not come back here as a caption resize.
  TEvents* captionEvents = TFrameControl::GetEvents(caption);
  const bool subscribed = captionEvents->Unsubscribe(kCtlResized, this);
  TFrameTreeIcon* icon = FindIcon();
  if (!icon) {
    icon = new TFrameTreeIcon(caption->NewChildFrame(), IconName, TreeState, Level());
    TRefObject::DropReference(icon);  // the caption's child list keeps it
    TFrameControl::GetEvents(icon)->Subscribe(kCtlMouseEvent, this);
  }
  icon->SetIconState(TreeState);
  icon->UpdateArrow();
  icon->SetSize(icon->GetWidth(), icon->GetHeight());
  if (subscribed) captionEvents->Subscribe(kCtlResized, this);
}

void TTreeItem::Toggle() {
  if (TreeState == ts_Expanded)
    SetState(ts_Collapsed);
  else if (TreeState == ts_Collapsed)
    SetState(ts_Expanded);
}

void TTreeItem::HandleMouse(TRefObject* sender, kxDrawFrameUtils::TMouseData* mouse) {
  if (!mouse) return;
  using namespace kxDrawFrameUtils;
  const bool fromIcon = dynamic_cast<TFrameTreeIcon*>(sender) != nullptr;
  if (mouse->Kind == kMouseDown && mouse->Button == kMouseButtonLeft && fromIcon) {
    Toggle();
  } else if (mouse->Kind == kMouseDown && mouse->Button == kMouseButtonRight && sender == ListItem) {
    if (TFrameList* list = ListItem->List()) {
      const bool selectFollowsFocus = list->SelectFollowsFocus;
      list->SelectFollowsFocus = true;
      list->SetFocusedChild(ListItem);
      list->SelectFollowsFocus = selectFollowsFocus;
    }
  } else if (mouse->Kind == kMouseUp && mouse->Button == kMouseButtonRight) {
    if (OnContextClick) OnContextClick(this, mouse);
  } else if (mouse->Kind == kMouseDoubleClick && mouse->Button == kMouseButtonLeft && !fromIcon) {
    Toggle();
  }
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
    // This list lays out disabled rows greyed; a collapsed subtree must
    // leave no rows behind.
    ListItem->SetVisible(visible);
  }
  if (list) list->HoldUpdates();
  for (int32_t i = 0; i < GetChildCount(); ++i)
    if (TTreeItem* child = GetChild(i)) child->UpdateVisibility();
  if (list) list->ReleaseUpdates();
  if (ListItem) ListItem->RequestRedraw();
}

void TTreeItem::SetState(TTreeState state) {
  if (state == TreeState) return;
  TreeState = state;
  TFrameList* list = ListItem ? ListItem->List() : nullptr;
  if (list) list->HoldUpdates();
  UpdateVisibility();
  UpdateIcon();
  if (list) list->ReleaseUpdates();
  if (OnStateChanged) OnStateChanged(this);
}

TTreeItem* TreeItemOf(TFrameControl* control) {
  return control ? control->FindTagOfClass<TTreeItem>() : nullptr;
}

}  // namespace tamrel
