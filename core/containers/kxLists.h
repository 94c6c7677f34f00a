// TList, the system's growable array of untyped pointers, and the adapters
// that sort it through TSorter.
//
// Access is forgiving: reading outside the list gives nil, writing outside it
// is ignored, so callers test results instead of catching errors. The list
// never owns its items; the release operations drop them when the holder
// says so.
//
// Object items. The release operations and the class scans treat every
// non-nil item as a TRefObject: store objects by their TRefObject address
// (for a class with several bases, convert to TRefObject* before the
// implicit conversion to void*). Releasing an item drops one reference.
// Lists of anything else (records, buffers) are plain pointer lists whose
// holders free the items themselves; they never call the release or class
// operations.
#pragma once

#include <cstdint>

#include "core/base/SysObj.h"
#include "core/containers/kxSort.h"

namespace tamrel {

// Negative when item1 sorts before item2, 0 when equal, positive after.
using TListCompare = int32_t (*)(void* item1, void* item2);
using TListCompareWithData = int32_t (*)(void* data, void* item1, void* item2);

class TList : public TRefObject {
public:
  // Count always stays below this, so the largest list holds 134217726 items.
  static constexpr int32_t kCountLimit = 0x7FFFFFF;

  // Drops one reference of a TRefObject item; nil is skipped.
  static void ReleaseItem(void* item);

  int32_t Count() const noexcept { return fCount; }
  int32_t Capacity() const noexcept { return fCapacity; }

  // Nil outside 0..Count-1.
  void* ItemAt(int32_t index) const noexcept;
  void* FirstItem() const noexcept { return ItemAt(0); }
  void* LastItem() const noexcept { return ItemAt(fCount - 1); }
  // Replaces slot `index`; ignored outside 0..Count-1. The old item stays alive.
  void PutAt(int32_t index, void* item) noexcept;
  // Stores at any index >= 0, first growing the list with nil slots up to it
  // (nothing is stored when the count limit is in the way). The one virtual
  // store, so that descendants can watch stores.
  virtual void StoreAt(int32_t index, void* item);
  // The new index, or -1 when the list is full.
  int32_t Append(void* item);
  // Index in 0..Count; false outside it or when the list is full.
  bool InsertAt(int32_t index, void* item);
  // Ignored outside 0..Count-1; the item stays alive.
  void DeleteAt(int32_t index) noexcept;
  void* TakeAt(int32_t index) noexcept;
  // First index holding exactly `item`, or -1.
  int32_t PositionOf(const void* item) const noexcept;
  // PositionOf then DeleteAt; the former index or -1.
  int32_t RemovePointer(const void* item) noexcept;
  // Moves the item at `from` so that it ends at `to`; nothing when from = to
  // or either index lies outside the list.
  void MoveItem(int32_t from, int32_t to) noexcept;
  // Exchanges through ItemAt/PutAt: an index outside reads nil and its write
  // is ignored.
  void SwapItems(int32_t i, int32_t j) noexcept;
  // Removes every nil slot, keeping the order of the others.
  void RemoveNils() noexcept;
  // Sets Count; ignored for n = Count, n < 0 or n >= kCountLimit. Growing
  // past the capacity sets the capacity to exactly n; new slots read nil.
  void Resize(int32_t n);
  // Adds n nil slots; false, changing nothing, when n <= 0 or the count
  // would reach kCountLimit.
  bool GrowBy(int32_t n);
  // Count 0 and the storage freed; the items stay alive.
  void RemoveAll() noexcept;
  // Releases every item by index (an item whose release removes it from the
  // list lets the next one move into its slot unvisited), then RemoveAll.
  void ReleaseAll();
  // Empties the list first, then releases every former item exactly once;
  // items the releases add to the list stay in it.
  void ReleaseAllDetached();

  // Visits every item that is a T (or a descendant): releases it when asked,
  // and removes its slot (compact) or sets it to nil. Other items keep their
  // order. The number of matching items. Releases run after the list has
  // been updated, so an item may consult the list while it goes.
  template <class T>
  int32_t RemoveOfClass(bool release = true, bool compact = true) {
    return RemoveMatching(&IsInstanceOf<T>, release, compact);
  }
  // True with the index of the first T (or descendant); false with Count.
  template <class T>
  bool FindFirstOfClass(int32_t& index) const {
    index = FindMatchingFrom(&IsInstanceOf<T>, 0);
    return index < fCount;
  }
  // Continues the scan after `index`.
  template <class T>
  bool FindNextOfClass(int32_t& index) const {
    index = FindMatchingFrom(&IsInstanceOf<T>, index + 1);
    return index < fCount;
  }

  // Ascending order of the comparison; not stable.
  void SortBy(TListCompare compare);
  // First..Last clipped to the list; nothing when the clipped first >= last.
  void SortRangeBy(int32_t first, int32_t last, TListCompare compare);
  void SortByWithData(TListCompareWithData compare, void* data);
  void SortRangeByWithData(int32_t first, int32_t last, TListCompareWithData compare, void* data);

  // Frees the storage; holders release the items before.
  void Cleanup() override;

protected:
  ~TList() override;

private:
  friend class TListSorter;
  friend class TListSorter2;
  using TItemTest = bool (*)(const TRefObject* item);

  template <class T>
  static bool IsInstanceOf(const TRefObject* item) {
    return dynamic_cast<const T*>(item) != nullptr;
  }
  int32_t RemoveMatching(TItemTest test, bool release, bool compact);
  int32_t FindMatchingFrom(TItemTest test, int32_t start) const noexcept;
  // Reallocates the storage to exactly `capacity` slots; new slots read nil.
  void SetCapacity(int32_t capacity);
  // Clips first..last to the list; false when nothing is left to sort.
  bool ClipSortRange(int32_t& first, int32_t& last) const noexcept;

  void** fItems = nullptr;
  int32_t fCapacity = 0;
  int32_t fCount = 0;
};

// Sorts a TList with a comparison of two items. The list is not owned.
class TListSorter : public TSorter {
public:
  TListSorter(TList* list, TListCompare compare) : fList(list), fCompare(compare) {}

  int32_t ElementCount() override;
  int32_t CompareElements(int32_t i, int32_t j) override;
  int32_t CompareKeyWithElement(void* key, int32_t j) override;
  void SwapElements(int32_t i, int32_t j) override;

private:
  TList* fList;
  TListCompare fCompare;
};

// The same with a comparison that receives a user data pointer first.
class TListSorter2 : public TSorter {
public:
  TListSorter2(TList* list, TListCompareWithData compare, void* data) : fList(list), fCompare(compare), fData(data) {}

  int32_t ElementCount() override;
  int32_t CompareElements(int32_t i, int32_t j) override;
  int32_t CompareKeyWithElement(void* key, int32_t j) override;
  void SwapElements(int32_t i, int32_t j) override;

private:
  TList* fList;
  TListCompareWithData fCompare;
  void* fData;
};

// Operations on a variable that holds a list.

// Empties the variable while the items are released (so items that consult
// it see no list), runs ReleaseAll, and puts the list back, also when a
// release throws. The variable must hold a list.
void ReleaseListDetached(TRef<TList>& list);
// Creates the list on first use; the index of the appended item.
int32_t AppendToListCreating(TRef<TList>& list, void* item);
// RemovePointer; a list left empty is freed and the variable cleared. The
// variable must hold a list.
void RemoveFromListFreeEmpty(TRef<TList>& list, void* item);

}  // namespace tamrel
