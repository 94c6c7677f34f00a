/*
 * Checks the sorting and searching helpers against small adapters that present a std::vector<int>
 * through whichever compare and swap primitives each entry point needs. TNumberSorter implements
 * the TSorter virtual interface and counts comparisons, so tests can show that trivial ranges do
 * no work. TSortableNumbers does the same for ISortable. TCountingSort, TAdversarySort and
 * TExchangeCount bind member functions into a TSortMethods record for IntroSort and ShakerSort.
 * Results are checked against std::sort, std::lower_bound and a brute-force inversion count, and
 * every test builds its own data.
 */
#include "core/containers/kxSort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace tamrel {
namespace {

// Sorts a vector of numbers, counting the primitives it is asked for.
class TNumberSorter : public TSorter {
public:
  explicit TNumberSorter(std::vector<int> values) : Values(std::move(values)) {}

  int32_t ElementCount() override { return static_cast<int32_t>(Values.size()); }
  // Only the sign of the result matters to the sorter, so a plain difference serves; test values
  // are small enough that it cannot overflow. at() throws on a bad index, so a sorter that strays
  // outside the vector fails loudly.
  int32_t CompareElements(int32_t i, int32_t j) override {
    ++Comparisons;
    return Values.at(i) - Values.at(j);
  }
  // The key arrives as a pointer to an int; a negative result means the key sorts before element
  // j.
  int32_t CompareKeyWithElement(void* key, int32_t j) override {
    ++Comparisons;
    return *static_cast<int*>(key) - Values.at(j);
  }
  void SwapElements(int32_t i, int32_t j) override { std::swap(Values.at(i), Values.at(j)); }

  std::vector<int> Values;
  // Counts calls to both compare methods, so the zero-work tests also cover searches.
  int Comparisons = 0;
};

// Ranges with fewer than two elements must return before any comparison: an empty vector, a single
// element, SortRange with last before first (2, 1) and with first equal to last (1, 1).
TEST(Sorter, FewerThanTwoElementsCompareNothing) {
  for (std::vector<int> values : {std::vector<int>{}, std::vector<int>{7}}) {
    auto sorter = MakeRef<TNumberSorter>(values);
    sorter->SortAll();
    EXPECT_EQ(sorter->Comparisons, 0);
  }
  auto sorter = MakeRef<TNumberSorter>(std::vector<int>{3, 2, 1});
  sorter->SortRange(2, 1);
  sorter->SortRange(1, 1);
  EXPECT_EQ(sorter->Comparisons, 0);
}

TEST(Sorter, SortsLikeTheStandardSort) {
  std::mt19937 random(42);
  // The seed is fixed at 42 so a failure reproduces. A range of 3 fills even a thousand slots with
  // heavy duplicates, while 1000 gives mostly distinct values.
  for (int size : {2, 3, 5, 16, 17, 100, 1000}) {
    for (int range : {3, 1000}) {  // many duplicates, then few
      std::vector<int> values(size);
      for (int& value : values) value = static_cast<int>(random() % range);
      auto sorter = MakeRef<TNumberSorter>(values);
      sorter->SortAll();
      std::sort(values.begin(), values.end());
      // The streamed size and range identify which combination failed.
      EXPECT_EQ(sorter->Values, values) << size << " " << range;
    }
  }
}

TEST(Sorter, SortRangeLeavesTheRestAlone) {
  auto sorter = MakeRef<TNumberSorter>(std::vector<int>{9, 5, 4, 3, 2, 0});
  // Both bounds are inclusive: indices 1 to 4 hold 5, 4, 3, 2 and become 2, 3, 4, 5, while 9 and 0
  // at the ends stay put.
  sorter->SortRange(1, 4);
  EXPECT_EQ(sorter->Values, (std::vector<int>{9, 2, 3, 4, 5, 0}));
}

TEST(Sorter, BinarySearchResults) {
  struct TCase {
    int Key;
    bool Found;
    int32_t Index;
  };
  // On a hit the index is the element's position; on a miss it is the insertion point. For
  // example, 25 lies between 20 and 30 and gives 2, 35 lies past the end and gives 3, and 5 lies
  // before all and gives 0.
  const TCase cases[] = {{25, false, 2}, {35, false, 3}, {5, false, 0}, {10, true, 0}, {20, true, 1}, {30, true, 2}};
  auto sorter = MakeRef<TNumberSorter>(std::vector<int>{10, 20, 30});
  for (TCase c : cases) {
    // The index starts at -7, so a Search that never wrote it fails the check.
    int32_t index = -7;
    EXPECT_EQ(sorter->Search(&c.Key, index), c.Found) << c.Key;
    EXPECT_EQ(index, c.Index) << c.Key;
  }
}

TEST(Sorter, BinarySearchFindsInsertionPointsInLongerRuns) {
  std::vector<int> values;
  for (int i = 0; i < 37; ++i) values.push_back(2 * i);
  auto sorter = MakeRef<TNumberSorter>(values);
  // Keys -1 to 75 cover the gap below 0, every even element up to 72, each odd gap and the gap
  // above 72. The index must match std::lower_bound; for example, key 5 gives 3, the position of
  // 6.
  for (int key = -1; key <= 75; ++key) {
    int32_t index = -1;
    const bool found = sorter->Search(&key, index);
    EXPECT_EQ(found, key % 2 == 0 && key >= 0 && key <= 72) << key;
    const auto expected = std::lower_bound(values.begin(), values.end(), key) - values.begin();
    EXPECT_EQ(index, expected) << key;
  }
}

TEST(Sorter, EmptySearch) {
  auto sorter = MakeRef<TNumberSorter>(std::vector<int>{});
  int key = 3;
  int32_t index = -1;
  EXPECT_FALSE(sorter->Search(&key, index));
  EXPECT_EQ(index, 0);
  // A range with first 4 after last 3 reports first as the insertion point without comparing.
  EXPECT_FALSE(sorter->SearchRange(&key, 4, 3, index));
  EXPECT_EQ(index, 4);
  EXPECT_EQ(sorter->Comparisons, 0);
}

TEST(Sorter, SignToOrder) {
  // Any negative, zero or positive value maps to one of the three orders, not just -1, 0 and 1.
  EXPECT_EQ(SignToOrder(-5), soLess);
  EXPECT_EQ(SignToOrder(0), soEqual);
  EXPECT_EQ(SignToOrder(9), soGreater);
}

class TSortableNumbers : public ISortable {
public:
  std::vector<int> Values;
  // Turns the element difference into a TSortOrder through SignToOrder.
  TSortOrder Compare(int32_t i, int32_t j) override { return SignToOrder(Values.at(i) - Values.at(j)); }
  void Exchange(int32_t i, int32_t j) override { std::swap(Values.at(i), Values.at(j)); }
};

TEST(Sorter, SortInterfaceRange) {
  TSortableNumbers numbers;
  numbers.Values = {5, 3, 8, 1, 9, 2, 7};
  // Sorts inclusive indices 1 to 5: 3, 8, 1, 9, 2 become 1, 2, 3, 8, 9, and the 5 and the 7
  // outside the range stay. The second call names a single element and changes nothing.
  SortInterfaceRange(numbers, 1, 5);
  EXPECT_EQ(numbers.Values, (std::vector<int>{5, 1, 2, 3, 8, 9, 7}));
  SortInterfaceRange(numbers, 3, 3);
  EXPECT_EQ(numbers.Values, (std::vector<int>{5, 1, 2, 3, 8, 9, 7}));
}

// SearchByCallback passes the data pointer through unchanged; here it is the vector, and the order
// is that of the key against the element at index.
TSortOrder CompareWithTable(void* data, void* key, int32_t index) {
  return SignToOrder(*static_cast<int*>(key) - static_cast<const std::vector<int>*>(data)->at(index));
}

TEST(Sorter, SearchByCallback) {
  std::vector<int> values{10, 20, 30, 40};
  int key = 30;
  int32_t index = 0;
  // Searches inclusive indices 0 to 3: 30 is found at 2, and the miss for 25 still reports 2, its
  // insertion point.
  EXPECT_TRUE(SearchByCallback(&key, &CompareWithTable, &values, 0, 3, index));
  EXPECT_EQ(index, 2);
  key = 25;
  EXPECT_FALSE(SearchByCallback(&key, &CompareWithTable, &values, 0, 3, index));
  EXPECT_EQ(index, 2);
  // This form gives up at once on a range of one element.
  key = 10;
  EXPECT_FALSE(SearchByCallback(&key, &CompareWithTable, &values, 0, 0, index));
  EXPECT_EQ(index, -1);
}

// --- IntroSort ---

struct TCountingSort {
  std::vector<int> Values;
  int Compares = 0;
  // Returns exactly -1, 0 or 1 without subtracting, and counts every call.
  int32_t Compare(int32_t i, int32_t j) {
    ++Compares;
    return (Values[i] > Values[j]) - (Values[i] < Values[j]);
  }
  void Exchange(int32_t i, int32_t j) { std::swap(Values[i], Values[j]); }
  void Sort(int32_t first, int32_t last) {
    TSortMethods methods;
    // Bind ties the member function to this object; the methods record lives only for the
    // IntroSort call it serves.
    methods.Compare = TCompareItemsFunc::Bind<&TCountingSort::Compare>(this);
    methods.Exchange = TExchangeItemsProc::Bind<&TCountingSort::Exchange>(this);
    IntroSort(methods, first, last);
  }
};

TEST(IntroSort, FifteenItemsTakeTheSelectionSort) {
  TCountingSort sort;
  // Because 7 and 15 share no factor, (i * 7) % 15 is a permutation of 0 to 14.
  for (int i = 0; i < 15; ++i) sort.Values.push_back((i * 7) % 15);
  sort.Sort(0, 14);
  EXPECT_TRUE(std::is_sorted(sort.Values.begin(), sort.Values.end()));
  // Indices 0 to 14 hold 15 items, and the selection sort compares every pair once: 14 * 15 / 2 =
  // 105 comparisons, whatever the input order.
  EXPECT_EQ(sort.Compares, 14 * 15 / 2);
}

TEST(IntroSort, SortsLargeAndAdversarialInputs) {
  for (int pattern = 0; pattern < 4; ++pattern) {
    TCountingSort sort;
    for (int i = 0; i < 5000; ++i) {
      switch (pattern) {
        case 0: sort.Values.push_back(7); break;                        // all equal
        case 1: sort.Values.push_back(i); break;                        // sorted
        case 2: sort.Values.push_back(5000 - i); break;                 // reversed
        // Mixes a scattered modulo sequence with a small periodic offset, giving many repeats in
        // the range -3 to 1012.
        default: sort.Values.push_back((i * 7919) % 1013 - (i & 3)); break;
      }
    }
    sort.Sort(0, 4999);
    EXPECT_TRUE(std::is_sorted(sort.Values.begin(), sort.Values.end())) << pattern;
  }
}

// McIlroy's adversary, mirrored: values are decided only when a comparison
// needs them, always so that the pivot comes out the largest. Every left
// part is then nearly the whole range, so the recursion must run out of
// depth and hand over to the heap sort.
struct TAdversarySort {
  // Positions hold item ids, and Exchange swaps only ids, so Values is indexed by id and an item's
  // decided value follows it. Next starts at n and counts down, so earlier-decided items are
  // larger.
  explicit TAdversarySort(int n) : Ids(n), Values(n, kGas), Next(n) {
    for (int i = 0; i < n; ++i) Ids[i] = i;
  }
  static constexpr int kGas = -1;
  std::vector<int> Ids;
  std::vector<int> Values;
  int Next;
  int Candidate = -1;
  long Compares = 0;

  int32_t Compare(int32_t i, int32_t j) {
    ++Compares;
    const int x = Ids[i], y = Ids[j];
    // When both items are undecided, the current candidate is fixed if it is x, otherwise y is
    // fixed; the item still undecided becomes the next candidate. An undecided item holds -1,
    // below every decided value (1 to n). In the first comparison, with no candidate yet, y gets
    // 4000 and x becomes the candidate, so the result is negative.
    if (Values[x] == kGas && Values[y] == kGas) Values[x == Candidate ? x : y] = Next--;
    if (Values[x] == kGas) Candidate = x;
    else if (Values[y] == kGas) Candidate = y;
    return Values[x] - Values[y];
  }
  void Exchange(int32_t i, int32_t j) { std::swap(Ids[i], Ids[j]); }

  // Static thunks take the object as void* so InitSortContext can store plain function pointers
  // with &sort as their context.
  static int32_t CompareThunk(void* self, int32_t i, int32_t j) {
    return static_cast<TAdversarySort*>(self)->Compare(i, j);
  }
  static void ExchangeThunk(void* self, int32_t i, int32_t j) { static_cast<TAdversarySort*>(self)->Exchange(i, j); }
};

TEST(IntroSort, SortsAnAdversaryThatDefeatsTheQuickSort) {
  const int n = 4000;
  TAdversarySort sort(n);
  TSortMethods methods;
  InitSortContext(methods, &TAdversarySort::CompareThunk, &sort, &TAdversarySort::ExchangeThunk, &sort);
  IntroSort(methods, 0, n - 1);
  // ASSERT stops at the first out-of-order pair instead of reporting thousands of them.
  for (int i = 1; i < n; ++i) ASSERT_LE(sort.Values[sort.Ids[i - 1]], sort.Values[sort.Ids[i]]) << i;
  // The limit is n*n/8 = 2,000,000 comparisons for n = 4000, a quarter of the roughly 8,000,000
  // that comparing every pair would cost.
  EXPECT_LT(sort.Compares, long{n} * n / 8);
}

TEST(IntroSort, SortsOnlyTheGivenRange) {
  TCountingSort part;
  for (int i = 0; i < 100; ++i) part.Values.push_back(100 - i);
  // Indices 10 to 89 hold 90 down to 11 and come out ascending; index 0 keeps 100 and index 99
  // keeps 1.
  part.Sort(10, 89);
  EXPECT_EQ(part.Values[0], 100);
  EXPECT_EQ(part.Values[10], 11);
  EXPECT_EQ(part.Values[89], 90);
  EXPECT_EQ(part.Values[99], 1);
}

// --- ShakerSort ---

struct TExchangeCount {
  std::vector<int> Values;
  int32_t Compare(int32_t i, int32_t j) { return (Values[i] > Values[j]) - (Values[i] < Values[j]); }
  void Exchange(int32_t i, int32_t j) { std::swap(Values[i], Values[j]); }
  // ShakerSort answers the number of exchanges it made.
  int32_t Shake(int32_t first, int32_t last) {
    TSortMethods methods;
    methods.Compare = TCompareItemsFunc::Bind<&TExchangeCount::Compare>(this);
    methods.Exchange = TExchangeItemsProc::Bind<&TExchangeCount::Exchange>(this);
    return ShakerSort(methods, first, last);
  }
};

// Adjacent exchanges: the count is the number of inversions.
int Inversions(const std::vector<int>& values) {
  int count = 0;
  for (std::size_t i = 0; i < values.size(); ++i)
    for (std::size_t j = i + 1; j < values.size(); ++j) count += values[i] > values[j];
  return count;
}

TEST(ShakerSort, SortsAndAnswersTheExchanges) {
  const std::vector<std::vector<int>> cases = {
      {}, {4}, {1, 2, 3}, {2, 1}, {3, 2, 1}, {1, 3, 2, 4, 6, 5}, {5, 1, 1, 4, 1, 0, 9, 9, 2}, {9, 1, 2, 3, 4, 5, 0}};
  for (const auto& values : cases) {
    TExchangeCount sort{values};
    // For the empty case last is -1, before first.
    const int32_t exchanges = sort.Shake(0, static_cast<int32_t>(values.size()) - 1);
    EXPECT_TRUE(std::is_sorted(sort.Values.begin(), sort.Values.end()));
    EXPECT_EQ(exchanges, Inversions(values));
  }
  std::mt19937 random(5);
  std::vector<int> values(300);
  for (int& v : values) v = static_cast<int>(random() % 50);
  TExchangeCount sort{values};
  EXPECT_EQ(sort.Shake(0, 299), Inversions(values));
  EXPECT_TRUE(std::is_sorted(sort.Values.begin(), sort.Values.end()));
}

TEST(ShakerSort, SortsOnlyTheGivenRange) {
  TExchangeCount sort{{9, 8, 7, 6, 5, 4}};
  // Indices 1 to 4 hold 8, 7, 6, 5, fully reversed, so 4 * 3 / 2 = 6 adjacent exchanges. A single
  // element and reversed bounds both answer 0.
  EXPECT_EQ(sort.Shake(1, 4), 6);
  EXPECT_EQ(sort.Values, (std::vector<int>{9, 5, 6, 7, 8, 4}));
  EXPECT_EQ(sort.Shake(3, 3), 0);
  EXPECT_EQ(sort.Shake(4, 2), 0);
}

}  // namespace
}  // namespace tamrel
