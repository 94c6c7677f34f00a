#include "controls/lists/kxFolderTree3.h"

#include <algorithm>

#include "controls/options/kxFrameListBox.h"
#include "core/text/kxByteStringLists.h"
#include "ui/controls/kxFrameList.h"

namespace tamrel {

TSpecialFolderManager* SpecialFolders = nullptr;

// --- TSpecialFolderItem ---

void TSpecialFolderItem::Cleanup() {
  fChildren.clear();
  TRefObject::Cleanup();
}

std::vector<TRef<TSpecialFolderItem>>::const_iterator TSpecialFolderItem::LowerBound(const UString& name) const {
  return std::lower_bound(fChildren.begin(), fChildren.end(), name,
                          [](const TRef<TSpecialFolderItem>& child, const UString& key) { return child->Name < key; });
}

TSpecialFolderItem* TSpecialFolderItem::AddChild(const UString& name) {
  TRef<TSpecialFolderItem> child = MakeRef<TSpecialFolderItem>(name);
  child->Parent = this;
  TSpecialFolderItem* result = child.Get();
  fChildren.insert(LowerBound(name), std::move(child));
  return result;
}

TSpecialFolderItem* TSpecialFolderItem::FindChild(const UString& name) const {
  auto it = LowerBound(name);
  return it != fChildren.end() && (*it)->Name == name ? it->Get() : nullptr;
}

TSpecialFolderItem* TSpecialFolderItem::ChildAt(int32_t index) const {
  return index >= 0 && index < ChildCount() ? fChildren[static_cast<size_t>(index)].Get() : nullptr;
}

bool TSpecialFolderItem::IsChildHidden(const UString& name) const {
  const TSpecialFolderItem* child = FindChild(name);
  return child && child->IsHidden();
}

// --- TSpecialFolderManager ---

namespace {

// The path's components in order; the empty part before a leading '/' is
// not one. Empty components stay, so that callers decide what they mean.
std::vector<UString> PathComponents(const UString& path) {
  std::vector<UString> parts;
  size_t start = !path.empty() && path[0] == u'/' ? 1 : 0;
  if (path.empty()) return parts;
  while (true) {
    const size_t slash = path.find(u'/', start);
    parts.push_back(path.substr(start, slash == UString::npos ? UString::npos : slash - start));
    if (slash == UString::npos) break;
    start = slash + 1;
  }
  return parts;
}

}  // namespace

TSpecialFolderManager::TSpecialFolderManager() : fRoot(MakeRef<TSpecialFolderItem>(UString())) {}

void TSpecialFolderManager::Cleanup() {
  fRoot.Reset();
  TRefObject::Cleanup();
}

void TSpecialFolderManager::Register(const UString& path, int32_t kind, const UString& value) {
  if (path.empty() || kind < 0 || kind > 7) return;
  TSpecialFolderItem* item = fRoot.Get();
  for (const UString& part : PathComponents(path)) {
    if (part.empty()) continue;
    TSpecialFolderItem* child = item->FindChild(part);
    item = child ? child : item->AddChild(part);
  }
  item->Flags = static_cast<uint8_t>(item->Flags | (1u << kind));
  if (kind == kSpecialFolderAliased) item->DisplayName = value;
}

TSpecialFolderItem* TSpecialFolderManager::Find(const UString& path) const {
  if (path.empty()) return nullptr;
  TSpecialFolderItem* item = fRoot.Get();
  for (const UString& part : PathComponents(path)) {
    if (part.empty()) break;
    item = item->FindChild(part);
    if (!item) return nullptr;
  }
  return item;
}

TSpecialFolderItem* LookupSpecialFolder(const UString& path) {
  return SpecialFolders && !path.empty() ? SpecialFolders->Find(path) : nullptr;
}

namespace {

template <class Each>
void ForEachEntry(const UString& entries, Each each) {
  TCommaList list;
  list.SplitText(entries, u',');
  for (int32_t k = 0; k < list.Count(); ++k) {
    const UString entry = list.ItemText(k);
    if (!entry.empty()) each(entry);
  }
}

}  // namespace

void RegisterAliasedFolders(const UString& entries) {
  if (!SpecialFolders) return;
  ForEachEntry(entries, [](const UString& entry) {
    TCommaList fields;
    fields.SplitText(entry, u'|');
    if (fields.Count() < 2) return;
    const UString name = fields.ItemText(1);
    if (name.empty()) return;
    SpecialFolders->Register(fields.ItemText(0), kSpecialFolderAliased, name);
  });
}

void RegisterHiddenFolders(const UString& entries) {
  if (!SpecialFolders) return;
  ForEachEntry(entries, [](const UString& path) { SpecialFolders->Register(path, kSpecialFolderHidden); });
}

void RegisterNoProbeFolders(const UString& entries) {
  if (!SpecialFolders) return;
  ForEachEntry(entries, [](const UString& path) { SpecialFolders->Register(path, kSpecialFolderNoProbe); });
}

bool SpecialFolderProbeFilter(TRefObject* data, const UString& name) {
  auto* parent = dynamic_cast<TSpecialFolderItem*>(data);
  const TSpecialFolderItem* item = parent ? parent->FindChild(name) : LookupSpecialFolder(name);
  return item && item->IsNoProbe();
}

// --- TListBoxItemHelper ---

TListBoxItemHelper::TListBoxItemHelper(TFrameListBox* listBox) : fListBox(listBox) {
  TEvents* content = TFrameControl::GetEvents(listBox->Content());
  content->Subscribe(kCtlMoved, this);
  content->Subscribe(kCtlResized, this);
  TFrameControl::GetEvents(listBox)->Subscribe(kCtlCleanup, this);
}

void TListBoxItemHelper::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  switch (eventId) {
    case kCtlCleanup:
      if (sender == fListBox) fListBox = nullptr;
      break;
    case kCtlResized:
    case kCtlMoved:
      RefreshVisibleRows(sender);
      break;
    default:
      TEventHandler::HandleEvent(sender, eventId, data);
  }
}

void TListBoxItemHelper::RefreshVisibleRows(TRefObject* sender) {
  if (!fListBox || sender != fListBox->Content()) return;
  TFrameList* list = fListBox->List();
  if (!list) return;
  TFrameList::TUpdateHold hold(list);
  int32_t first = 0;
  int32_t last = list->Count() - 1;
  if (fListBox->Content()->Height() >= fListBox->Viewport()->Height()) VisibleRange(first, last);
  if (first < 0) return;
  for (int32_t i = first; i <= last; ++i)
    if (auto* row = dynamic_cast<TFrameListBoxItem*>(list->ItemAt(i))) row->UpdateVisibleContent();
}

namespace {

TRect FormRect(const TFrameControl* control) {
  const TPoint topLeft = TFrameControl::LocalToForm(control, 0, 0);
  return TRect{topLeft.X, topLeft.Y, topLeft.X + control->Width(), topLeft.Y + control->Height()};
}

}  // namespace

bool TListBoxItemHelper::RowIntersectsViewport(int32_t index) const {
  const TFrameListItem* row = fListBox->List()->ItemAt(index);
  // Touching edges do not count.
  return row && RectsIntersect(FormRect(row), FormRect(fListBox->Viewport()));
}

bool TListBoxItemHelper::VisibleRange(int32_t& first, int32_t& last) const {
  first = last = kNoRow;
  TFrameList* list = fListBox ? fListBox->List() : nullptr;
  if (!list) return false;
  const int32_t viewportBottom = FormRect(fListBox->Viewport()).Bottom;
  // Rows are stacked in index order, so a halving search finds one row in
  // the viewport; the few around it are walked.
  int32_t low = 0;
  int32_t high = list->Count() - 1;
  int32_t hit = kNoRow;
  while (true) {
    const int32_t middle = (low + high) / 2;
    const TFrameListItem* row = list->ItemAt(middle);
    if (!row) break;
    if (RowIntersectsViewport(middle)) {
      hit = middle;
      break;
    }
    if (low >= high) break;
    if (viewportBottom <= FormRect(row).Top)
      high = middle - 1;
    else
      low = middle + 1;
  }
  if (hit == kNoRow) return false;
  first = last = hit;
  while (RowIntersectsViewport(first - 1)) --first;
  while (RowIntersectsViewport(last + 1)) ++last;
  return true;
}

void InitializeFolderTree3() {
  if (!SpecialFolders) SpecialFolders = MakeRef<TSpecialFolderManager>().Detach();
}

void FinalizeFolderTree3() {
  if (SpecialFolders) TRefObject::DropReference(SpecialFolders);
  SpecialFolders = nullptr;
}

}  // namespace tamrel
