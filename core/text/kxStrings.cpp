/*
 * Keeps an ordered list of text items, each carrying an untyped object pointer, in a TList whose
 * slots may stay empty until ItemAt first touches them. Sorting and searching go through TSorter,
 * and the compare and swap members here set the item order it works with. While the sorted flag is
 * on, each change of text re-sorts the whole list, while appending inserts at the searched index.
 * Empty slots order before any item and match only an empty text. TStrings answers IStrings by
 * forwarding to a TStringList it owns.
 */
#include "core/text/kxStrings.h"

#include <algorithm>

#include "core/text/kxByteStringLists.h"
#include "core/containers/kxLists.h"
#include "core/text/macStringUtils.h"

namespace tamrel {

namespace {

// Upcast so a string item can be stored in the TList slots, which hold TRefObject pointers.
TRefObject* AsListItem(TStringItem* item) { return item; }

// Empty slots hold null, so they have no reference to drop.
void FreeItem(TStringItem* item) {
  if (item) TRefObject::DropReference(item);
}

bool IsStringsIID(const TGUID& iid) { return iid == IStrings::IID; }

}  // namespace

// --- TStringItem ---

void TStringItem::CopyFrom(const TStringItem* item) {
  // A null source clears both the text and the object.
  SetText(item ? item->Text() : UString());
  SetObject(item ? item->Object() : nullptr);
}

// --- TStringList ---

TStringList::TStringList() : fItems(MakeRef<TList>()) {}

// Items must be released while fItems is still set, because ReleaseItems goes through it.
void TStringList::Cleanup() {
  if (fItems) ReleaseItems();
  fItems.Reset();
  TSorter::Cleanup();
}

// The caller gets its own reference before the IStrings pointer is handed out; other IIDs fall
// back to TSorter.
int32_t TStringList::QueryInterface(const TGUID& iid, void** out) {
  if (IsStringsIID(iid)) {
    TRefObject::AddReference(this);
    *out = static_cast<IStrings*>(this);
    return S_OK;
  }
  return TSorter::QueryInterface(iid, out);
}

int32_t TStringList::ItemCount() { return fItems->Count(); }

// Reads the raw slot without creating an item, so it may be null.
TStringItem* TStringList::SlotItem(int32_t i) const {
  return static_cast<TStringItem*>(static_cast<TRefObject*>(fItems->ItemAt(i)));
}

void TStringList::SortIfSorted() {
  if (fSorted) SortAll();
}

// Turning sorting on re-sorts at once; turning it off keeps the current order.
void TStringList::SetSorted(bool sorted) {
  if (sorted == fSorted) return;
  fSorted = sorted;
  SortIfSorted();
}

void TStringList::SetIgnoreCase(bool ignoreCase) {
  if (ignoreCase == fIgnoreCase) return;
  fIgnoreCase = ignoreCase;
  SortIfSorted();
}

bool TStringList::SameTexts(const UString& a, const UString& b) {
  return fIgnoreCase ? CompareTextSys(a, b, true) == 0 : a == b;
}

// Without ignore case this is a code-unit comparison reduced to -1, 0 or 1, e.g. "ab" against "b"
// gives -1.
int32_t TStringList::CompareTexts(const UString& a, const UString& b) {
  if (fIgnoreCase) return CompareTextSys(a, b, true);
  const int order = a.compare(b);
  return (order > 0) - (order < 0);
}

// An empty slot orders before an item and equals another empty slot: a null and b set gives 0 - 1
// = -1.
int32_t TStringList::CompareItems(int32_t i, int32_t j) {
  if (i == j) return 0;
  const TStringItem* a = SlotItem(i);
  const TStringItem* b = SlotItem(j);
  if (a && b) return CompareTexts(a->Text(), b->Text());
  return (a != nullptr) - (b != nullptr);
}

// An empty key equals an empty slot and orders before every item, even one whose text is empty.
int32_t TStringList::CompareKeyWithItem(const UString& key, int32_t j) {
  const TStringItem* item = SlotItem(j);
  if (key.empty()) return item ? -1 : 0;
  if (!item) return 1;
  return CompareTexts(key, item->Text());
}

void TStringList::SwapItems(int32_t i, int32_t j) { fItems->SwapItems(i, j); }

void TStringList::SortAll() { TSorter::SortAll(); }

// The range is clamped to the list; with no items last becomes -1.
void TStringList::SortRange(int32_t first, int32_t last) {
  TSorter::SortRange(std::max(first, 0), std::min(last, ItemCount() - 1));
}

// TSorter takes the key as a non-const pointer; the key is only read through the compare members
// here.
bool TStringList::Search(const UString& text, int32_t& index) {
  return TSorter::Search(const_cast<UString*>(&text), index);
}

bool TStringList::SearchRange(const UString& text, int32_t first, int32_t last, int32_t& index) {
  return TSorter::SearchRange(const_cast<UString*>(&text), std::max(first, 0), std::min(last, ItemCount() - 1),
                              index);
}

TStringItem* TStringList::NewItem() { return new TStringItem(); }

// Out of range gives null; an empty slot in range is filled with a new item, so reads can add
// items.
TStringItem* TStringList::ItemAt(int32_t i) {
  if (i < 0 || i >= ItemCount()) return nullptr;
  TStringItem* item = SlotItem(i);
  if (!item) {
    item = NewItem();
    fItems->PutAt(i, AsListItem(item));
  }
  return item;
}

UString TStringList::TextAt(int32_t i) {
  const TStringItem* item = ItemAt(i);
  return item ? item->Text() : UString();
}

// When sorted the whole list is re-sorted afterwards, so index i may no longer hold this text.
void TStringList::SetTextAt(int32_t i, const UString& text) {
  TStringItem* item = ItemAt(i);
  if (!item) return;
  item->SetText(text);
  SortIfSorted();
}

void* TStringList::ObjectAt(int32_t i) {
  const TStringItem* item = ItemAt(i);
  return item ? item->Object() : nullptr;
}

void TStringList::SetObjectAt(int32_t i, void* object) {
  if (TStringItem* item = ItemAt(i)) item->SetObject(object);
}

// Negative sizes are ignored; each slot is cleared before its item is dropped, so the list never
// holds a freed item.
void TStringList::Resize(int32_t n) {
  if (n < 0) return;
  for (int32_t i = ItemCount() - 1; i >= n; --i) {
    TStringItem* item = SlotItem(i);
    fItems->PutAt(i, nullptr);
    FreeItem(item);
  }
  fItems->Resize(n);
}

void TStringList::ReleaseItems() { fItems->ReleaseAllDetached(); }

// Each object is detached from its item before being released through TList::ReleaseItem.
void TStringList::ReleaseItemsAndObjects(bool releaseObjects) {
  if (releaseObjects) {
    for (int32_t i = 0; i < ItemCount(); ++i) {
      TStringItem* item = SlotItem(i);
      if (!item) continue;
      void* object = item->Object();
      item->SetObject(nullptr);
      TList::ReleaseItem(object);
    }
  }
  ReleaseItems();
}

// ItemAt creates items for slots Resize leaves empty; the list is re-sorted once, after all
// copies.
void TStringList::CopyFrom(TStringList* list) {
  const int32_t count = list->ItemCount();
  Resize(count);
  for (int32_t i = 0; i < count; ++i) ItemAt(i)->CopyFrom(list->ItemAt(i));
  SortIfSorted();
}

void TStringList::CopyFromInterface(IStrings* strings) {
  const int32_t count = strings->ItemCount();
  Resize(count);
  for (int32_t i = 0; i < count; ++i) ItemAt(i)->SetText(strings->TextAt(i));
  SortIfSorted();
}

// The base index is taken before growing; if GrowBy fails nothing is appended.
void TStringList::AppendFrom(TStringList* list) {
  const int32_t count = list->ItemCount();
  const int32_t base = ItemCount();
  if (!fItems->GrowBy(count)) return;
  for (int32_t i = 0; i < count; ++i) ItemAt(base + i)->CopyFrom(list->ItemAt(i));
  SortIfSorted();
}

void TStringList::AppendFromInterface(IStrings* strings) {
  const int32_t count = strings->ItemCount();
  const int32_t base = ItemCount();
  if (!fItems->GrowBy(count)) return;
  for (int32_t i = 0; i < count; ++i) ItemAt(base + i)->SetText(strings->TextAt(i));
  SortIfSorted();
}

int32_t TStringList::AppendString(const UString& text) { return AppendWithObject(text, nullptr); }

// A sorted list inserts at the index Search leaves; a failed insert gives -1 and the new item is
// freed.
int32_t TStringList::AppendWithObject(const UString& text, void* object) {
  TStringItem* item = NewItem();
  item->SetText(text);
  item->SetObject(object);
  int32_t index;
  if (fSorted) {
    Search(text, index);
    if (!fItems->InsertAt(index, AsListItem(item))) index = -1;
  } else {
    index = fItems->Append(AsListItem(item));
  }
  if (index < 0) FreeItem(item);
  return index;
}

// Inserts an empty slot and lets ItemAt fill it; when sorted, the re-sort may move the new text
// away from i.
bool TStringList::InsertString(int32_t i, const UString& text) {
  if (!fItems->InsertAt(i, nullptr)) return false;
  ItemAt(i)->SetText(text);
  SortIfSorted();
  return true;
}

void TStringList::DeleteAt(int32_t i) { TakeAt(i); }

// Out of range gives null; otherwise the slot is removed, its item dropped, and the attached
// object returned.
void* TStringList::TakeAt(int32_t i) {
  if (i < 0 || i >= ItemCount()) return nullptr;
  TStringItem* item = static_cast<TStringItem*>(static_cast<TRefObject*>(fItems->TakeAt(i)));
  void* object = item ? item->Object() : nullptr;
  FreeItem(item);
  return object;
}

// Sorted lists use the binary search; otherwise a linear scan where an empty slot matches only an
// empty text.
int32_t TStringList::PositionOf(const UString& text) {
  if (fSorted) {
    int32_t index;
    return Search(text, index) ? index : -1;
  }
  for (int32_t i = 0; i < ItemCount(); ++i) {
    const TStringItem* item = SlotItem(i);
    if (item ? SameTexts(item->Text(), text) : text.empty()) return i;
  }
  return -1;
}

// Items are joined with CR LF and nothing follows the last; an empty slot gives an empty line.
TByteString TStringList::ToUtf8Text() {
  TByteStringBuilder builder;
  for (int32_t i = 0; i < ItemCount(); ++i) {
    if (i > 0) {
      builder.AppendByte('\r');
      builder.AppendByte('\n');
    }
    if (const TStringItem* item = SlotItem(i)) builder.InsertText(-1, item->Text());
  }
  return builder.TakeResult();
}

// Existing items go first; each line then goes through AppendString, so a sorted list receives
// them in order. Text with no first line leaves the list empty.
void TStringList::SetFromUtf8Text(const TByteString& text) {
  ReleaseItems();
  int32_t start = 0;
  int32_t length = 0;
  if (!FirstLine(text, start, length)) return;
  do AppendString(text.ToText(start, length));
  while (NextLine(text, start, length));
}

// --- TStrings ---

TStrings::TStrings() : fList(MakeRef<TStringList>()) {}

void TStrings::Cleanup() {
  fList.Reset();
  TRefObject::Cleanup();
}

int32_t TStrings::QueryInterface(const TGUID& iid, void** out) {
  if (IsStringsIID(iid)) {
    TRefObject::AddReference(this);
    *out = static_cast<IStrings*>(this);
    return S_OK;
  }
  return TRefObject::QueryInterface(iid, out);
}

int32_t TStrings::ItemCount() { return fList->ItemCount(); }
void TStrings::Resize(int32_t n) { fList->Resize(n); }
void TStrings::ReleaseItems() { fList->ReleaseItems(); }
int32_t TStrings::AppendString(const UString& text) { return fList->AppendString(text); }
bool TStrings::InsertString(int32_t index, const UString& text) { return fList->InsertString(index, text); }
void TStrings::DeleteAt(int32_t index) { fList->DeleteAt(index); }
// Appends the source's texts to the current ones rather than replacing them.
void TStrings::AssignStrings(IStrings* source) { fList->AppendFromInterface(source); }
UString TStrings::TextAt(int32_t index) { return fList->TextAt(index); }
void TStrings::SetTextAt(int32_t index, const UString& text) { fList->SetTextAt(index, text); }

}  // namespace tamrel
