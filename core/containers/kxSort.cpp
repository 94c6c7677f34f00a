#include "core/containers/kxSort.h"

namespace tamrel {

namespace {

// The one quick sort. compare(i, j) answers a signed order; swap(i, j)
// exchanges. The pivot element is followed through its exchanges, and the
// right part is handled by the loop, so recursion only goes left.
template <class Compare, class Swap>
void QuickSort(int32_t left, int32_t right, Compare& compare, Swap& swap) {
  int32_t i;
  do {
    i = left;
    int32_t j = right;
    int32_t pivot = static_cast<int32_t>((int64_t{left} + right) >> 1);
    do {
      while (compare(i, pivot) < 0) ++i;
      while (compare(j, pivot) > 0) --j;
      if (i <= j) {
        if (i == pivot) pivot = j;
        else if (j == pivot) pivot = i;
        swap(i, j);
        ++i;
        --j;
      }
    } while (i <= j);
    if (left < j) QuickSort(left, j, compare, swap);
    left = i;
  } while (i < right);
}

// The one binary search. compareKey(j) answers the signed order of the key
// against element j.
template <class CompareKey>
bool BinarySearch(int32_t first, int32_t last, int32_t& index, CompareKey&& compareKey) {
  for (;;) {
    // Only first - 1 is a proper empty range; anything lower would make the
    // bisection read elements outside the range.
    if (last < first) {
      index = first;
      return false;
    }
    if (first == last) {
      const int32_t d = compareKey(first);
      index = d > 0 ? first + 1 : first;
      return d == 0;
    }
    if (last == first + 1) {
      int32_t d = compareKey(first);
      if (d > 0) {
        d = compareKey(last);
        index = d > 0 ? last + 1 : last;
      } else {
        index = first;
      }
      return d == 0;
    }
    const int32_t middle = first + (last - first) / 2;
    index = middle;
    const int32_t d = compareKey(middle);
    if (d == 0) return true;
    if (d < 0) last = middle - 1;
    else first = middle + 1;
  }
}

constexpr int32_t OrderToSign(TSortOrder order) noexcept { return static_cast<int32_t>(order) - 1; }

}  // namespace

void TSorter::SortAll() {
  const int32_t count = ElementCount();
  if (count > 1) QuickSortRange(0, count - 1);
}

void TSorter::SortRange(int32_t first, int32_t last) {
  if (first < last) QuickSortRange(first, last);
}

bool TSorter::Search(void* key, int32_t& index) { return SearchRange(key, 0, ElementCount() - 1, index); }

bool TSorter::SearchRange(void* key, int32_t first, int32_t last, int32_t& index) {
  return BinarySearchRange(key, first, last, index);
}

void TSorter::QuickSortRange(int32_t left, int32_t right) {
  auto compare = [this](int32_t i, int32_t j) { return CompareElements(i, j); };
  auto swap = [this](int32_t i, int32_t j) { SwapElements(i, j); };
  QuickSort(left, right, compare, swap);
}

bool TSorter::BinarySearchRange(void* key, int32_t first, int32_t last, int32_t& index) {
  return BinarySearch(first, last, index, [this, key](int32_t j) { return CompareKeyWithElement(key, j); });
}

void SortInterfaceRange(ISortable& sortable, int32_t first, int32_t last) {
  if (first >= last) return;
  auto compare = [&sortable](int32_t i, int32_t j) { return OrderToSign(sortable.Compare(i, j)); };
  auto swap = [&sortable](int32_t i, int32_t j) { sortable.Exchange(i, j); };
  QuickSort(first, last, compare, swap);
}

bool SearchByCallback(void* key, TSearchCallback callback, void* data, int32_t first, int32_t last, int32_t& index) {
  if (last <= first) {
    index = -1;
    return false;
  }
  return BinarySearch(first, last, index, [&](int32_t j) { return OrderToSign(callback(data, key, j)); });
}

}  // namespace tamrel
