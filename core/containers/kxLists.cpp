/*
 * Implements TList as a malloc'd array of pointers with separate count and capacity, where
 * out-of-range reads give nil and out-of-range writes do nothing. All growth goes through GrowBy,
 * which keeps the count below kCountLimit and hands the exact new size to SetCapacity. Release
 * operations drop one reference per non-nil item. The class scans and releases treat items as
 * TRefObjects. The two sorter adapters let TSorter compare and swap the list's slots in place, and
 * the free functions manage a TRef<TList> variable that may be empty.
 */
#include "core/containers/kxLists.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace tamrel {

namespace {

struct TFreeStorage {
  // The storage comes from realloc, so it must be handed back with free, not delete.
  void operator()(void** storage) const noexcept { std::free(storage); }
};
using TDetachedStorage = std::unique_ptr<void*[], TFreeStorage>;

void MoveSlots(void** items, int32_t to, int32_t from, int32_t count) noexcept {
  // memmove copes with the overlapping ranges that shifting within one array produces; a count of
  // 0 or less moves nothing.
  if (count > 0) std::memmove(items + to, items + from, static_cast<std::size_t>(count) * sizeof(void*));
}

}  // namespace

void TList::ReleaseItem(void* item) {
  if (item) TRefObject::DropReference(static_cast<TRefObject*>(item));
}

TList::~TList() { std::free(fItems); }

void TList::Cleanup() {
  TRefObject::Cleanup();
  RemoveAll();
}

void TList::SetCapacity(int32_t capacity) {
  if (capacity == 0) {
    std::free(std::exchange(fItems, nullptr));
    fCapacity = 0;
    return;
  }
  // realloc keeps the old slots; on failure the old block stays in fItems, so the list is
  // unchanged when bad_alloc is thrown.
  void* grown = std::realloc(fItems, static_cast<std::size_t>(capacity) * sizeof(void*));
  if (!grown) throw std::bad_alloc();
  fItems = static_cast<void**>(grown);
  if (capacity > fCapacity) std::memset(fItems + fCapacity, 0, static_cast<std::size_t>(capacity - fCapacity) * sizeof(void*));
  fCapacity = capacity;
}

void* TList::ItemAt(int32_t index) const noexcept {
  return index >= 0 && index < fCount ? fItems[index] : nullptr;
}

void TList::PutAt(int32_t index, void* item) noexcept {
  if (index >= 0 && index < fCount) fItems[index] = item;
}

void TList::StoreAt(int32_t index, void* item) {
  if (index < 0) return;
  if (index >= fCount) {
    // Counted in 64 bits so that a huge index cannot overflow; for example, count 3 and index 5
    // give 3 missing slots and a count of 6.
    const int64_t missing = int64_t{index} - fCount + 1;
    if (missing >= kCountLimit || !GrowBy(static_cast<int32_t>(missing))) return;
  }
  fItems[index] = item;
}

int32_t TList::Append(void* item) {
  const int32_t index = fCount;
  if (!GrowBy(1)) return -1;
  fItems[index] = item;
  return index;
}

bool TList::InsertAt(int32_t index, void* item) {
  if (index < 0 || index > fCount || !GrowBy(1)) return false;
  // GrowBy has already raised the count, so fCount - 1 - index slots shift up; for example,
  // inserting at 1 into 3 items moves 2 slots from 1 to 2.
  MoveSlots(fItems, index + 1, index, fCount - 1 - index);
  fItems[index] = item;
  return true;
}

void TList::DeleteAt(int32_t index) noexcept {
  if (index < 0 || index >= fCount) return;
  --fCount;
  MoveSlots(fItems, index, index + 1, fCount - index);
  // The freed last slot is set to nil, keeping every slot past Count nil as SetCapacity and GrowBy
  // expect.
  fItems[fCount] = nullptr;
}

void* TList::TakeAt(int32_t index) noexcept {
  void* item = ItemAt(index);
  DeleteAt(index);
  return item;
}

int32_t TList::PositionOf(const void* item) const noexcept {
  for (int32_t i = 0; i < fCount; ++i)
    if (fItems[i] == item) return i;
  return -1;
}

int32_t TList::RemovePointer(const void* item) noexcept {
  const int32_t index = PositionOf(item);
  DeleteAt(index);
  return index;
}

void TList::MoveItem(int32_t from, int32_t to) noexcept {
  if (from == to || to < 0 || to >= fCount || from < 0 || from >= fCount) return;
  void* item = fItems[from];
  // Moving forward shifts the items between down by one, and moving back shifts them up; for
  // example, from 1 to 3 moves slots 2 and 3 to 1 and 2.
  if (from < to) MoveSlots(fItems, from, from + 1, to - from);
  else MoveSlots(fItems, to + 1, to, from - to);
  fItems[to] = item;
}

void TList::SwapItems(int32_t i, int32_t j) noexcept {
  void* first = ItemAt(i);
  void* second = ItemAt(j);
  PutAt(i, second);
  PutAt(j, first);
}

void TList::RemoveNils() noexcept {
  int32_t kept = 0;
  for (int32_t i = 0; i < fCount; ++i)
    if (fItems[i]) fItems[kept++] = fItems[i];
  // The vacated tail is reset to nil so slots past Count stay nil.
  std::fill(fItems + kept, fItems + fCount, nullptr);
  fCount = kept;
}

void TList::Resize(int32_t n) {
  if (n == fCount || n < 0 || n >= kCountLimit) return;
  // Shrinking sets the dropped slots to nil, and growing within the capacity finds them already
  // nil.
  if (n < fCount) std::fill(fItems + n, fItems + fCount, nullptr);
  else if (n > fCapacity) SetCapacity(n);
  fCount = n;
}

bool TList::GrowBy(int32_t n) {
  // The sum is taken in 64 bits so a large n cannot overflow past the limit test.
  if (n <= 0 || int64_t{fCount} + n >= kCountLimit) return false;
  const int32_t count = fCount + n;
  if (count > fCapacity) {
    // Small lists grow in small steps, large ones double.
    int32_t capacity = fCapacity;
    while (capacity < count) capacity += capacity <= 8 ? 4 : capacity <= 64 ? 16 : capacity;
    SetCapacity(capacity);
  }
  fCount = count;
  return true;
}

void TList::RemoveAll() noexcept {
  std::free(std::exchange(fItems, nullptr));
  fCapacity = 0;
  fCount = 0;
}

void TList::ReleaseAll() {
  // Count and storage are read afresh each step: a release may change them.
  for (int32_t i = 0; i < fCount; ++i) ReleaseItem(fItems[i]);
  RemoveAll();
}

void TList::ReleaseAllDetached() {
  // The list is empty before any release runs; the unique_ptr frees the old storage when the
  // function ends, also when a release throws.
  TDetachedStorage items(std::exchange(fItems, nullptr));
  const int32_t count = std::exchange(fCount, 0);
  fCapacity = 0;
  for (int32_t i = 0; i < count; ++i) ReleaseItem(items[i]);
}

int32_t TList::RemoveMatching(TItemTest test, bool release, bool compact) {
  if (fCount == 0) return 0;
  std::vector<void*> matches;
  int32_t kept = 0;
  for (int32_t i = 0; i < fCount; ++i) {
    void* item = fItems[i];
    // Nil slots never match and are kept; without compact, matched slots become nil and Count
    // stays.
    if (item && test(static_cast<const TRefObject*>(item))) {
      matches.push_back(item);
      if (!compact) fItems[i] = nullptr;
    } else if (compact) {
      fItems[kept++] = item;
    }
  }
  if (compact) {
    std::fill(fItems + kept, fItems + fCount, nullptr);
    fCount = kept;
  }
  if (release)
    for (void* item : matches) ReleaseItem(item);
  return static_cast<int32_t>(matches.size());
}

int32_t TList::FindMatchingFrom(TItemTest test, int32_t start) const noexcept {
  for (int32_t i = start < 0 ? 0 : start; i < fCount; ++i)
    if (fItems[i] && test(static_cast<const TRefObject*>(fItems[i]))) return i;
  // Count as the "none" answer lets the Find templates test index < Count.
  return fCount;
}

bool TList::ClipSortRange(int32_t& first, int32_t& last) const noexcept {
  if (first < 0) first = 0;
  // For example, first -2 and last 10 on 5 items become 0 and 4.
  if (last > fCount - 1) last = fCount - 1;
  return first < last;
}

// The temporary sorter lives only until the end of the statement, after the sort.
void TList::SortBy(TListCompare compare) { MakeRef<TListSorter>(this, compare)->SortAll(); }

void TList::SortRangeBy(int32_t first, int32_t last, TListCompare compare) {
  if (ClipSortRange(first, last)) MakeRef<TListSorter>(this, compare)->SortRange(first, last);
}

void TList::SortByWithData(TListCompareWithData compare, void* data) {
  MakeRef<TListSorter2>(this, compare, data)->SortAll();
}

void TList::SortRangeByWithData(int32_t first, int32_t last, TListCompareWithData compare, void* data) {
  if (ClipSortRange(first, last)) MakeRef<TListSorter2>(this, compare, data)->SortRange(first, last);
}

// ---------------------------------------------------------------------------
// Sorter adapters: they work on the list's storage directly.

int32_t TListSorter::ElementCount() { return fList->fCount; }

// The sorter indexes storage directly, so its indices must lie within 0..Count-1.
int32_t TListSorter::CompareElements(int32_t i, int32_t j) { return fCompare(fList->fItems[i], fList->fItems[j]); }

int32_t TListSorter::CompareKeyWithElement(void* key, int32_t j) { return fCompare(key, fList->fItems[j]); }

void TListSorter::SwapElements(int32_t i, int32_t j) { std::swap(fList->fItems[i], fList->fItems[j]); }

int32_t TListSorter2::ElementCount() { return fList->fCount; }

int32_t TListSorter2::CompareElements(int32_t i, int32_t j) {
  return fCompare(fData, fList->fItems[i], fList->fItems[j]);
}

int32_t TListSorter2::CompareKeyWithElement(void* key, int32_t j) { return fCompare(fData, key, fList->fItems[j]); }

void TListSorter2::SwapElements(int32_t i, int32_t j) { std::swap(fList->fItems[i], fList->fItems[j]); }

// ---------------------------------------------------------------------------
// List variables

void ReleaseListDetached(TRef<TList>& list) {
  // Puts the list back on every way out, also when a release throws.
  struct TPutBack {
    TRef<TList>& Variable;
    TRef<TList> Detached;
    ~TPutBack() { Variable = std::move(Detached); }
  } putBack{list, std::move(list)};
  putBack.Detached->ReleaseAll();
}

int32_t AppendToListCreating(TRef<TList>& list, void* item) {
  // The variable's list is made on the first append only.
  if (!list) list = MakeRef<TList>();
  return list->Append(item);
}

void RemoveFromListFreeEmpty(TRef<TList>& list, void* item) {
  list->RemovePointer(item);
  // Reset drops the variable's reference, which may end the list.
  if (list->Count() == 0) list.Reset();
}

}  // namespace tamrel
