/*
 * Provides one Hoare-style quick sort and one binary search, both driven by callables over element
 * indices. They are adapted to TSorter's virtual primitives, to ISortable and to a plain search
 * callback, with TSortOrder converted to a sign where needed. A separate introspective sorter
 * works through the compare and exchange methods of TSortMethods. It uses selection sort for short
 * ranges and quick sort for longer ones, and turns to heap sort once the left-recursion depth runs
 * out. ShakerSort uses the same methods and counts its exchanges. Elements move only through the
 * exchange callbacks, so the data stays in the caller's container.
 */
#include "core/containers/kxSort.h"

namespace tamrel {

namespace {

// The one quick sort. compare(i, j) answers a signed order; swap(i, j)
// exchanges. The pivot element is followed through its exchanges, and the
// right part is handled by the loop, so recursion only goes left.
template <class Compare, class Swap>
void QuickSort(int32_t left, int32_t right, Compare& compare, Swap& swap) {
  // Declared outside the loop so its final value can start the next pass over i..right.
  int32_t i;
  do {
    i = left;
    int32_t j = right;
    // The sum is formed in 64 bits so two large indices cannot overflow before halving.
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
      // For a single element, a key ordered after it is placed just behind it, otherwise at it.
      index = d > 0 ? first + 1 : first;
      return d == 0;
    }
    if (last == first + 1) {
      int32_t d = compareKey(first);
      // With two elements, the second needs a comparison only when the key follows the first. For
      // example, 30 and 40 with key 35 give d < 0 at 40, so index is last and the result is false.
      if (d > 0) {
        d = compareKey(last);
        index = d > 0 ? last + 1 : last;
      } else {
        index = first;
      }
      return d == 0;
    }
    // Example: range 0..3 holding 10, 20, 30, 40 and key 25. Middle 1 compares after 20, so first
    // becomes 2, and the two-element case ends with index 2 and false.
    const int32_t middle = first + (last - first) / 2;
    index = middle;
    const int32_t d = compareKey(middle);
    if (d == 0) return true;
    // A miss narrows the range past middle, and the case that finishes the search sets index
    // again.
    if (d < 0) last = middle - 1;
    else first = middle + 1;
  }
}

// Maps soLess, soEqual and soGreater (0, 1, 2) to -1, 0 and 1.
constexpr int32_t OrderToSign(TSortOrder order) noexcept { return static_cast<int32_t>(order) - 1; }

}  // namespace

void TSorter::SortAll() {
  const int32_t count = ElementCount();
  // count - 1 is the last index, and fewer than two elements are already in order.
  if (count > 1) QuickSortRange(0, count - 1);
}

void TSorter::SortRange(int32_t first, int32_t last) {
  if (first < last) QuickSortRange(first, last);
}

// With no elements, last is -1, the empty range, so index comes back 0 with false.
bool TSorter::Search(void* key, int32_t& index) { return SearchRange(key, 0, ElementCount() - 1, index); }

bool TSorter::SearchRange(void* key, int32_t first, int32_t last, int32_t& index) {
  return BinarySearchRange(key, first, last, index);
}

void TSorter::QuickSortRange(int32_t left, int32_t right) {
  // The lambdas capture this, so QuickSort reaches the descendant's virtual primitives.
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

// --- IntroSort and ShakerSort ---

namespace {

constexpr int32_t kSelectionSortLimit = 16;
constexpr int32_t kQuickSortDepth = 32;

class TIntroSorter {
public:
  explicit TIntroSorter(const TSortMethods& methods) : fMethods(methods) {}

  void Sort(int32_t first, int32_t last) {
    // A span below 16 means at most 16 items, for example first 0 and last 15.
    if (last - first < kSelectionSortLimit) SelectionSort(first, last);
    else QuickSort(first, last, kQuickSortDepth);
  }

private:
  int32_t Compare(int32_t i, int32_t j) const { return fMethods.Compare(i, j); }
  void Exchange(int32_t i, int32_t j) const { fMethods.Exchange(i, j); }

  void SelectionSort(int32_t first, int32_t last) const {
    while (last > first) {
      int32_t largest = last;
      for (int32_t i = last - 1; i >= first; --i)
        if (Compare(i, largest) > 0) largest = i;
      if (largest != last) Exchange(largest, last);
      --last;
    }
  }

  void QuickSort(int32_t first, int32_t last, int32_t depth) const {
    // Depth is spent only on recursion into left parts, and the right part i..last loops at the
    // same depth.
    while (first < last) {
      int32_t pivot = first + (last - first) / 2;
      int32_t i = first;
      int32_t j = last;
      do {
        while (Compare(i, pivot) < 0) ++i;
        while (Compare(j, pivot) > 0) --j;
        if (i <= j) {
          // The pivot is an index: follow the element through the exchange.
          if (i == pivot) pivot = j;
          else if (j == pivot) pivot = i;
          // Skips the self-exchange when both scans meet on one element.
          if (i != j) Exchange(i, j);
          ++i;
          --j;
        }
      } while (i <= j);
      // The left part first..j goes to selection sort when short, to recursion while depth
      // remains, and to heap sort after that, which bounds the recursion at 32 levels.
      if (j - first < kSelectionSortLimit) SelectionSort(first, j);
      else if (depth > 0) QuickSort(first, j, depth - 1);
      else HeapSort(first, j);
      first = i;
    }
  }

  void SiftDown(int32_t node, int32_t first, int32_t last) const {
    for (;;) {
      // Children are counted relative to first. With first 10 and node 11, the children are 13 and
      // 14.
      int32_t child = 2 * node - first + 1;
      if (child > last) return;
      if (child + 1 <= last && Compare(child + 1, child) > 0) ++child;
      // Builds a max-heap: sifting stops once the node is not smaller than its larger child.
      if (Compare(node, child) >= 0) return;
      Exchange(node, child);
      node = child;
    }
  }

  void HeapSort(int32_t first, int32_t last) const {
    // Starts at the last parent. For first 0 and last 9 that is node 4, whose child is 9.
    for (int32_t node = first + (last - first - 1) / 2; node >= first; --node) SiftDown(node, first, last);
    while (last > first) {
      // Moves the current maximum to the end, then restores the heap on the shrunk range.
      Exchange(first, last);
      --last;
      SiftDown(first, first, last);
    }
  }

  const TSortMethods& fMethods;
};

}  // namespace

void InitSortContext(TSortMethods& methods, TCompareItemsFunc::TCode compare, void* compareData,
                     TExchangeItemsProc::TCode exchange, void* exchangeData) {
  // Pairs each code pointer with its data in a TMethod.
  methods.Compare = TCompareItemsFunc(compare, compareData);
  methods.Exchange = TExchangeItemsProc(exchange, exchangeData);
}

void IntroSort(const TSortMethods& methods, int32_t first, int32_t last) {
  if (first >= last) return;
  TIntroSorter(methods).Sort(first, last);
}

int32_t ShakerSort(const TSortMethods& methods, int32_t first, int32_t last) {
  int32_t exchanges = 0;
  while (first < last) {
    // Everything after the last exchange of a forward pass is in place, and
    // everything before the last exchange of a backward pass.
    int32_t lastExchange = first;
    for (int32_t i = first; i < last; ++i) {
      if (methods.Compare(i, i + 1) > 0) {
        methods.Exchange(i, i + 1);
        ++exchanges;
        lastExchange = i;
      }
    }
    // Example [3, 1, 2]: the forward pass exchanges at 0 and 1, so last becomes 1. The backward
    // pass exchanges nothing, so first becomes 1, and the call answers 2.
    last = lastExchange;
    // If the backward pass exchanges nothing, first reaches last and the loop ends.
    lastExchange = last;
    for (int32_t i = last; i > first; --i) {
      if (methods.Compare(i - 1, i) > 0) {
        methods.Exchange(i - 1, i);
        ++exchanges;
        lastExchange = i;
      }
    }
    first = lastExchange;
  }
  return exchanges;
}

}  // namespace tamrel
