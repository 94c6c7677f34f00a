/*
 * Tests TList, a growable array of untyped pointers, and the helpers around it. The checks cover
 * its growth steps and forgiving out-of-range access, then insertion, moving, resizing and nil
 * handling. They also cover releasing object items, filtering by class, keeping a list in a
 * variable, and sorting through compare functions and TListSorter. The ObjectListTest fixture
 * compares live object counts before and after each test, so every release path is also checked
 * for leaks.
 */
#include "core/containers/kxLists.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace tamrel {
namespace {

// Plain pointer values stand in for items the list never dereferences.
void* P(intptr_t value) { return reinterpret_cast<void*>(value); }

std::vector<intptr_t> Contents(const TList& list) {
  std::vector<intptr_t> values;
  for (int32_t i = 0; i < list.Count(); ++i) values.push_back(reinterpret_cast<intptr_t>(list.ItemAt(i)));
  return values;
}

TRef<TList> ListOf(std::initializer_list<intptr_t> values) {
  auto list = MakeRef<TList>();
  for (intptr_t value : values) list->Append(P(value));
  return list;
}

using TValues = std::vector<intptr_t>;

// An object item that counts its releases and may act on a list while it goes.
struct TItem : TRefObject {
  int* Released;
  // When set, Cleanup removes this item from that list, to test releases that edit the list being
  // released.
  TList* RemoveFrom = nullptr;
  // When set, Cleanup records in VariableWasEmpty whether the list variable was empty at that
  // moment.
  TRef<TList>* Variable = nullptr;
  bool* VariableWasEmpty = nullptr;
  explicit TItem(int* released) : Released(released) {}
  void Cleanup() override {
    ++*Released;
    if (RemoveFrom) RemoveFrom->RemovePointer(static_cast<TRefObject*>(this));
    if (Variable) *VariableWasEmpty = !*Variable;
    TRefObject::Cleanup();
  }
};
// TOtherItem and TDerivedItem form a chain for the class filters: a TDerivedItem matches
// TOtherItem, a plain TItem does not.
struct TOtherItem : TItem {
  using TItem::TItem;
};
struct TDerivedItem : TOtherItem {
  using TOtherItem::TOtherItem;
};

TEST(List, CapacityGrowsInTheFixedSteps) {
  auto list = MakeRef<TList>();
  EXPECT_EQ(list->Capacity(), 0);
  std::vector<int32_t> capacities;
  for (int i = 0; i < 600; ++i) {
    EXPECT_EQ(list->Append(P(i + 1)), i);
    if (capacities.empty() || capacities.back() != list->Capacity()) capacities.push_back(list->Capacity());
  }
  // Growth adds 4 up to capacity 12, then 16 up to 76, then doubles.
  EXPECT_EQ(capacities, (std::vector<int32_t>{4, 8, 12, 28, 44, 60, 76, 152, 304, 608}));

  // The fifth, ninth and thirteenth appends each cross one step: 4 to 8, 8 to 12, 12 to 28.
  auto small = MakeRef<TList>();
  for (int i = 0; i < 5; ++i) small->Append(P(1));
  EXPECT_EQ(small->Capacity(), 8);
  for (int i = 5; i < 9; ++i) small->Append(P(1));
  EXPECT_EQ(small->Capacity(), 12);
  for (int i = 9; i < 13; ++i) small->Append(P(1));
  EXPECT_EQ(small->Capacity(), 28);
}

TEST(List, OutOfRangeAccessIsForgiving) {
  auto list = ListOf({1, 2, 3});
  // Reads outside the list give null, and writes and deletes there are ignored.
  EXPECT_EQ(list->ItemAt(-1), nullptr);
  EXPECT_EQ(list->ItemAt(3), nullptr);
  list->PutAt(-1, P(9));
  list->PutAt(3, P(9));
  list->DeleteAt(-1);
  list->DeleteAt(3);
  EXPECT_EQ(Contents(*list), (TValues{1, 2, 3}));
  EXPECT_EQ(list->FirstItem(), P(1));
  EXPECT_EQ(list->LastItem(), P(3));

  auto empty = MakeRef<TList>();
  EXPECT_EQ(empty->FirstItem(), nullptr);
  EXPECT_EQ(empty->LastItem(), nullptr);
  EXPECT_EQ(empty->TakeAt(0), nullptr);
}

TEST(List, StoreAtGrowsWithNilSlots) {
  auto list = MakeRef<TList>();
  // StoreAt past the end grows the list, filling the new slots with nil; a negative index is
  // ignored.
  list->StoreAt(5, P(7));
  EXPECT_EQ(Contents(*list), (TValues{0, 0, 0, 0, 0, 7}));
  list->StoreAt(-1, P(8));
  list->StoreAt(2, P(8));
  EXPECT_EQ(Contents(*list), (TValues{0, 0, 8, 0, 0, 7}));
  list->StoreAt(TList::kCountLimit, P(9));
  EXPECT_EQ(list->Count(), 6) << "beyond the count limit nothing is stored";
}

TEST(List, InsertAt) {
  auto list = ListOf({1, 2});
  // Trace: {1,2} becomes {1,2,3}, then {0,1,2,3}, then {0,1,9,2,3}; indices past Count or below
  // zero are refused.
  EXPECT_TRUE(list->InsertAt(2, P(3)));  // at Count: appends
  EXPECT_TRUE(list->InsertAt(0, P(0)));
  EXPECT_TRUE(list->InsertAt(2, P(9)));
  EXPECT_FALSE(list->InsertAt(list->Count() + 1, P(5)));
  EXPECT_FALSE(list->InsertAt(-1, P(5)));
  EXPECT_EQ(Contents(*list), (TValues{0, 1, 9, 2, 3}));
}

TEST(List, DeleteTakeAndFind) {
  auto list = ListOf({1, 2, 3, 2});
  EXPECT_EQ(list->PositionOf(P(2)), 1);
  EXPECT_EQ(list->PositionOf(P(7)), -1);
  // Only the first match is removed and its old index, 1, returned; a missing pointer gives -1.
  EXPECT_EQ(list->RemovePointer(P(2)), 1);
  EXPECT_EQ(list->RemovePointer(P(7)), -1);
  EXPECT_EQ(Contents(*list), (TValues{1, 3, 2}));
  EXPECT_EQ(list->TakeAt(0), P(1));
  EXPECT_EQ(Contents(*list), (TValues{3, 2}));
  // The vacated slot reads nil when it comes back into use.
  list->Resize(3);
  EXPECT_EQ(Contents(*list), (TValues{3, 2, 0}));
}

TEST(List, MoveItem) {
  struct TCase {
    int32_t From;
    int32_t To;
    TValues Expected;
  };
  // Moving 0 to 2 takes 0 out, leaving {1,2,3}, then puts it at index 2, giving {1,2,0,3}; any
  // index outside the list leaves it unchanged.
  const TCase cases[] = {
      {0, 2, {1, 2, 0, 3}},
      {3, 0, {3, 0, 1, 2}},
      {1, 1, {0, 1, 2, 3}},
      {0, 4, {0, 1, 2, 3}},   // target outside
      {0, -1, {0, 1, 2, 3}},
      {7, 1, {0, 1, 2, 3}},   // source outside
  };
  for (const TCase& c : cases) {
    auto list = ListOf({0, 1, 2, 3});
    list->MoveItem(c.From, c.To);
    EXPECT_EQ(Contents(*list), c.Expected) << c.From << " -> " << c.To;
  }
}

TEST(List, SwapItemsThroughForgivingAccess) {
  auto list = ListOf({1, 2, 3});
  list->SwapItems(0, 2);
  EXPECT_EQ(Contents(*list), (TValues{3, 2, 1}));
  list->SwapItems(1, 5);  // reads nil at 5, the write there is ignored
  EXPECT_EQ(Contents(*list), (TValues{3, 0, 1}));
}

TEST(List, RemoveNilsThenStoreAt) {
  auto list = ListOf({1, 0, 2});
  // RemoveNils drops nil slots and clears the vacated ones, so growing again by StoreAt shows nil
  // there.
  list->RemoveNils();
  EXPECT_EQ(Contents(*list), (TValues{1, 2}));
  list->StoreAt(3, P(3));
  EXPECT_EQ(Contents(*list), (TValues{1, 2, 0, 3}));
}

TEST(List, Resize) {
  auto list = ListOf({1, 2, 3, 4, 5});
  list->Resize(2);
  EXPECT_EQ(Contents(*list), (TValues{1, 2}));
  list->Resize(-1);
  list->Resize(TList::kCountLimit);
  EXPECT_EQ(list->Count(), 2);
  list->Resize(5);
  EXPECT_EQ(Contents(*list), (TValues{1, 2, 0, 0, 0})) << "shrinking cleared the slots";
  // Resize sets the capacity to exactly the new count instead of following the append growth
  // steps.
  list->Resize(13);
  EXPECT_EQ(list->Capacity(), 13) << "no growth rule";
  EXPECT_EQ(list->ItemAt(12), nullptr);
}

TEST(List, GrowByLimits) {
  auto list = ListOf({1});
  EXPECT_FALSE(list->GrowBy(0));
  EXPECT_FALSE(list->GrowBy(-2));
  // GrowBy refuses non-positive amounts and any amount that would bring the count to kCountLimit,
  // here 1 plus kCountLimit - 1.
  EXPECT_FALSE(list->GrowBy(TList::kCountLimit - 1));
  EXPECT_EQ(list->Count(), 1);
  EXPECT_TRUE(list->GrowBy(2));
  EXPECT_EQ(Contents(*list), (TValues{1, 0, 0}));
}

TEST(List, RemoveAllKeepsItemsAndFreesStorage) {
  int released = 0;
  auto item = MakeRef<TItem>(&released);
  auto list = MakeRef<TList>();
  list->Append(item.Get());
  // RemoveAll empties the list and frees its storage without releasing items, so the item keeps
  // only its own reference.
  list->RemoveAll();
  EXPECT_EQ(list->Count(), 0);
  EXPECT_EQ(list->Capacity(), 0);
  list->Append(item.Get());
  list.Reset();  // a freed list does not release its items either
  EXPECT_EQ(released, 0);
  EXPECT_EQ(item->RefCount(), 1);
}

// Holds a list of fresh TItems that count into one counter.
// Every test must leave exactly the objects it found.
class ObjectListTest : public ::testing::Test {
protected:
  void SetUp() override { fLiveAtStart = LiveObjectCount(); }
  void TearDown() override {
    // RemoveAll does not release, so items a test left in the list still count as live and fail
    // the check.
    List->RemoveAll();
    EXPECT_EQ(LiveObjectCount(), fLiveAtStart);
  }
  template <class T = TItem>
  T* Add() {
    // The list holds the only reference from creation, so releasing through the list frees the
    // item.
    auto* item = new T(&Released);
    List->Append(static_cast<TRefObject*>(item));
    return item;
  }
  int Released = 0;
  TRef<TList> List = MakeRef<TList>();

private:
  int32_t fLiveAtStart = 0;
};

TEST_F(ObjectListTest, ReleaseAllDropsOneReferenceOfEachItem) {
  TItem* shared = Add();
  // The extra reference keeps shared alive through ReleaseAll, and the nil entry is skipped.
  TRefObject::AddReference(shared);
  Add();
  List->Append(nullptr);
  Add();
  List->ReleaseAll();
  EXPECT_EQ(Released, 2);
  EXPECT_EQ(shared->RefCount(), 1);
  EXPECT_EQ(List->Count(), 0);
  EXPECT_EQ(List->Capacity(), 0);
  TRefObject::DropReference(shared);
  EXPECT_EQ(Released, 3);
}

TEST_F(ObjectListTest, ReleaseAllDetachedReleasesSelfRemovingItemsOnce) {
  // Each item removes itself from List during its own release; ReleaseAllDetached still releases
  // each item once and ends empty with no storage.
  for (int i = 0; i < 4; ++i) Add()->RemoveFrom = List.Get();
  List->ReleaseAllDetached();
  EXPECT_EQ(Released, 4);
  EXPECT_EQ(List->Count(), 0);
  EXPECT_EQ(List->Capacity(), 0);
}

TEST_F(ObjectListTest, ItemsAddedWhileReleasingDetachedStay) {
  struct TAppender : TItem {
    using TItem::TItem;
    TList* Target = nullptr;
    void Cleanup() override {
      Target->Append(P(42));
      TItem::Cleanup();
    }
  };
  // This item appends 42 while being released; items added while ReleaseAllDetached runs remain in
  // the list afterwards.
  Add<TAppender>()->Target = List.Get();
  Add();
  List->ReleaseAllDetached();
  EXPECT_EQ(Released, 2);
  EXPECT_EQ(Contents(*List), (TValues{42}));
  List->RemoveAll();
}

TEST_F(ObjectListTest, RemoveOfClassWithoutCompactLeavesNils) {
  Add<TOtherItem>();
  TItem* plain = Add();
  Add<TDerivedItem>();
  List->Append(nullptr);
  // The arguments are release and compact: the TOtherItem and TDerivedItem are released, and
  // without compaction their slots become nil while the count stays 4.
  EXPECT_EQ(List->RemoveOfClass<TOtherItem>(true, false), 2);
  EXPECT_EQ(Released, 2);
  ASSERT_EQ(List->Count(), 4);
  EXPECT_EQ(List->ItemAt(0), nullptr);
  EXPECT_EQ(List->ItemAt(1), static_cast<TRefObject*>(plain));
  EXPECT_EQ(List->ItemAt(2), nullptr);
  List->ReleaseAll();
}

TEST_F(ObjectListTest, RemoveOfClassWithCompactRemovesSlots) {
  TItem* first = Add();
  TOtherItem* other = Add<TOtherItem>();
  List->Append(nullptr);
  TItem* last = Add();
  // Compaction removes the matching slot, so the count drops from 4 to 3 and later items shift
  // down.
  EXPECT_EQ(List->RemoveOfClass<TOtherItem>(false, true), 1);
  EXPECT_EQ(Released, 0) << "without release the item stays alive";
  ASSERT_EQ(List->Count(), 3);
  EXPECT_EQ(List->ItemAt(0), static_cast<TRefObject*>(first));
  EXPECT_EQ(List->ItemAt(1), nullptr) << "nil items are not of the class and keep their place";
  EXPECT_EQ(List->ItemAt(2), static_cast<TRefObject*>(last));
  EXPECT_EQ(List->ItemAt(3), nullptr);
  TRefObject::DropReference(other);

  // The base class matches every object item; releases may consult the list.
  first->RemoveFrom = List.Get();
  // With no arguments the call both releases and compacts: both items go and the nil entry stays,
  // while first edits the list during its own release.
  EXPECT_EQ(List->RemoveOfClass<TRefObject>(), 2);
  EXPECT_EQ(Released, 3);
  EXPECT_EQ(Contents(*List), (TValues{0}));
  EXPECT_EQ(MakeRef<TList>()->RemoveOfClass<TItem>(), 0);
}

TEST_F(ObjectListTest, FindOfClass) {
  List->Append(nullptr);
  Add();
  Add<TDerivedItem>();
  Add<TOtherItem>();
  int32_t index = -1;
  // The search skips the nil at 0 and the plain TItem at 1, since a TDerivedItem counts as a
  // TOtherItem. FindNext starts after the given index, and a failed search leaves index at Count.
  EXPECT_TRUE(List->FindFirstOfClass<TOtherItem>(index));
  EXPECT_EQ(index, 2);
  EXPECT_TRUE(List->FindNextOfClass<TOtherItem>(index));
  EXPECT_EQ(index, 3);
  EXPECT_FALSE(List->FindNextOfClass<TOtherItem>(index));
  EXPECT_EQ(index, 4);
  EXPECT_FALSE(List->FindFirstOfClass<TList>(index));
  EXPECT_EQ(index, List->Count());
  List->ReleaseAll();
}

TEST_F(ObjectListTest, ReleaseListDetachedHidesTheListFromItems) {
  bool variableWasEmpty = false;
  TItem* item = Add();
  item->Variable = &List;
  item->VariableWasEmpty = &variableWasEmpty;
  TList* raw = List.Get();
  // The variable is emptied while items are released, so each item sees it empty; afterwards the
  // same list, now empty, is put back.
  ReleaseListDetached(List);
  EXPECT_EQ(Released, 1);
  EXPECT_TRUE(variableWasEmpty);
  EXPECT_EQ(List.Get(), raw);
  EXPECT_EQ(List->Count(), 0);
}

TEST_F(ObjectListTest, ReleaseListDetachedPutsTheListBackWhenAReleaseThrows) {
  struct TThrowingItem : TItem {
    using TItem::TItem;
    void Cleanup() override {
      TItem::Cleanup();
      throw std::runtime_error("release failed");
    }
  };
  TThrowingItem* item = Add<TThrowingItem>();
  TList* raw = List.Get();
  EXPECT_THROW(ReleaseListDetached(List), std::runtime_error);
  EXPECT_EQ(List.Get(), raw);
  // An object whose Cleanup threw stays allocated with count 0.
  List->RemoveAll();
  delete item;
}

TEST(ListVariable, AppendCreatingAndRemoveFreeingEmpty) {
  TRef<TList> list;
  // AppendToListCreating creates the list when the variable is empty and returns the new index;
  // RemoveFromListFreeEmpty frees the list and empties the variable only once the last item is
  // gone.
  EXPECT_EQ(AppendToListCreating(list, P(1)), 0);
  ASSERT_TRUE(list);
  EXPECT_EQ(AppendToListCreating(list, P(2)), 1);
  RemoveFromListFreeEmpty(list, P(1));
  ASSERT_TRUE(list);
  RemoveFromListFreeEmpty(list, P(7));
  ASSERT_TRUE(list);
  RemoveFromListFreeEmpty(list, P(2));
  EXPECT_FALSE(list);
}

int32_t CompareValues(void* a, void* b) {
  const auto x = reinterpret_cast<intptr_t>(a);
  const auto y = reinterpret_cast<intptr_t>(b);
  return x < y ? -1 : x > y ? 1 : 0;
}

int gComparisons = 0;
int32_t CountingCompare(void* a, void* b) {
  ++gComparisons;
  return CompareValues(a, b);
}

// data points to 1 for ascending or -1 for descending order.
int32_t CompareWithDirection(void* data, void* a, void* b) { return *static_cast<int*>(data) * CompareValues(a, b); }

TEST(ListSort, EmptyAndSingleListsCompareNothing) {
  gComparisons = 0;
  MakeRef<TList>()->SortBy(&CountingCompare);
  ListOf({5})->SortBy(&CountingCompare);
  // Range ends are inclusive and clipped to the list, so 1..9 on two items covers only index 1 and
  // needs no comparison.
  ListOf({5, 4})->SortRangeBy(1, 9, &CountingCompare);
  EXPECT_EQ(gComparisons, 0);
}

TEST(ListSort, SortByAndRanges) {
  auto list = ListOf({5, 3, 9, 1, 7, 3});
  list->SortBy(&CompareValues);
  EXPECT_EQ(Contents(*list), (TValues{1, 3, 3, 5, 7, 9}));

  int descending = -1;
  list->SortByWithData(&CompareWithDirection, &descending);
  EXPECT_EQ(Contents(*list), (TValues{9, 7, 5, 3, 3, 1}));

  list->SortRangeBy(-5, 2, &CompareValues);  // clipped to 0..2
  EXPECT_EQ(Contents(*list), (TValues{5, 7, 9, 3, 3, 1}));
  int ascending = 1;
  // 3..100 is clipped to 3..5, sorting {3,3,1} into {1,3,3}.
  list->SortRangeByWithData(3, 100, &CompareWithDirection, &ascending);
  EXPECT_EQ(Contents(*list), (TValues{5, 7, 9, 1, 3, 3}));
}

TEST(ListSort, SearchThroughTheSorter) {
  auto list = ListOf({10, 20, 30});
  auto sorter = MakeRef<TListSorter>(list.Get(), &CompareValues);
  int32_t index = -1;
  // Search reports whether the value is present and sets index to its position or to where it
  // would go: 25 lands at 2 before 30, and at 0 in an empty list.
  EXPECT_FALSE(sorter->Search(P(25), index));
  EXPECT_EQ(index, 2);
  EXPECT_TRUE(sorter->Search(P(20), index));
  EXPECT_EQ(index, 1);
  auto empty = MakeRef<TList>();
  EXPECT_FALSE(MakeRef<TListSorter>(empty.Get(), &CompareValues)->Search(P(25), index));
  EXPECT_EQ(index, 0);
}

int32_t ThrowingCompare(void*, void*, void*) { throw std::runtime_error("compare failed"); }

TEST(ListSort, SorterIsFreedWhenTheComparisonThrows) {
  auto list = ListOf({2, 1});
  const int32_t before = LiveObjectCount();
  // The live count is unchanged after the throw, so any object the sort created is freed on the
  // exception path.
  EXPECT_THROW(list->SortByWithData(&ThrowingCompare, nullptr), std::runtime_error);
  EXPECT_EQ(LiveObjectCount(), before);
}

}  // namespace
}  // namespace tamrel
