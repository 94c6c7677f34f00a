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
  int32_t CompareElements(int32_t i, int32_t j) override {
    ++Comparisons;
    return Values.at(i) - Values.at(j);
  }
  int32_t CompareKeyWithElement(void* key, int32_t j) override {
    ++Comparisons;
    return *static_cast<int*>(key) - Values.at(j);
  }
  void SwapElements(int32_t i, int32_t j) override { std::swap(Values.at(i), Values.at(j)); }

  std::vector<int> Values;
  int Comparisons = 0;
};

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
  for (int size : {2, 3, 5, 16, 17, 100, 1000}) {
    for (int range : {3, 1000}) {  // many duplicates, then few
      std::vector<int> values(size);
      for (int& value : values) value = static_cast<int>(random() % range);
      auto sorter = MakeRef<TNumberSorter>(values);
      sorter->SortAll();
      std::sort(values.begin(), values.end());
      EXPECT_EQ(sorter->Values, values) << size << " " << range;
    }
  }
}

TEST(Sorter, SortRangeLeavesTheRestAlone) {
  auto sorter = MakeRef<TNumberSorter>(std::vector<int>{9, 5, 4, 3, 2, 0});
  sorter->SortRange(1, 4);
  EXPECT_EQ(sorter->Values, (std::vector<int>{9, 2, 3, 4, 5, 0}));
}

TEST(Sorter, BinarySearchResults) {
  struct TCase {
    int Key;
    bool Found;
    int32_t Index;
  };
  const TCase cases[] = {{25, false, 2}, {35, false, 3}, {5, false, 0}, {10, true, 0}, {20, true, 1}, {30, true, 2}};
  auto sorter = MakeRef<TNumberSorter>(std::vector<int>{10, 20, 30});
  for (TCase c : cases) {
    int32_t index = -7;
    EXPECT_EQ(sorter->Search(&c.Key, index), c.Found) << c.Key;
    EXPECT_EQ(index, c.Index) << c.Key;
  }
}

TEST(Sorter, BinarySearchFindsInsertionPointsInLongerRuns) {
  std::vector<int> values;
  for (int i = 0; i < 37; ++i) values.push_back(2 * i);
  auto sorter = MakeRef<TNumberSorter>(values);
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
  EXPECT_FALSE(sorter->SearchRange(&key, 4, 3, index));
  EXPECT_EQ(index, 4);
  EXPECT_EQ(sorter->Comparisons, 0);
}

TEST(Sorter, SignToOrder) {
  EXPECT_EQ(SignToOrder(-5), soLess);
  EXPECT_EQ(SignToOrder(0), soEqual);
  EXPECT_EQ(SignToOrder(9), soGreater);
}

class TSortableNumbers : public ISortable {
public:
  std::vector<int> Values;
  TSortOrder Compare(int32_t i, int32_t j) override { return SignToOrder(Values.at(i) - Values.at(j)); }
  void Exchange(int32_t i, int32_t j) override { std::swap(Values.at(i), Values.at(j)); }
};

TEST(Sorter, SortInterfaceRange) {
  TSortableNumbers numbers;
  numbers.Values = {5, 3, 8, 1, 9, 2, 7};
  SortInterfaceRange(numbers, 1, 5);
  EXPECT_EQ(numbers.Values, (std::vector<int>{5, 1, 2, 3, 8, 9, 7}));
  SortInterfaceRange(numbers, 3, 3);
  EXPECT_EQ(numbers.Values, (std::vector<int>{5, 1, 2, 3, 8, 9, 7}));
}

TSortOrder CompareWithTable(void* data, void* key, int32_t index) {
  return SignToOrder(*static_cast<int*>(key) - static_cast<const std::vector<int>*>(data)->at(index));
}

TEST(Sorter, SearchByCallback) {
  std::vector<int> values{10, 20, 30, 40};
  int key = 30;
  int32_t index = 0;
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

}  // namespace
}  // namespace tamrel
