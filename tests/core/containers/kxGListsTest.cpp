/*
 * Checks TIndexedItem against a vector-backed TCusomIdxList owner. An item finds its position
 * through the owner's IndexOfItem and takes itself out through RemoveAt. It does this both when
 * asked and when its last reference goes.
 */
#include "core/containers/kxGLists.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace tamrel {
namespace {

// An owner that keeps its items in a vector and hands out their positions.
struct TItemVector : TCusomIdxList {
  std::vector<const TIndexedItem*> Items;
  // Out-of-range indices report failure, which is what makes a second removal of the same item
  // return false.
  bool RemoveAt(int32_t index) override {
    if (index < 0 || index >= static_cast<int32_t>(Items.size())) return false;
    Items.erase(Items.begin() + index);
    return true;
  }
  int32_t IndexOfItem(const TIndexedItem* item) override {
    const auto found = std::find(Items.begin(), Items.end(), item);
    return found == Items.end() ? -1 : static_cast<int32_t>(found - Items.begin());
  }
};

TEST(IndexedItem, LeavesItsOwnerWhenCleanedUp) {
  auto owner = MakeRef<TItemVector>();
  auto first = MakeRef<TIndexedItem>();
  auto second = MakeRef<TIndexedItem>();
  for (TIndexedItem* item : {first.Get(), second.Get()}) {
    item->SetOwner(owner.Get());
    owner->Items.push_back(item);
  }
  EXPECT_EQ(second->OwnerIndex(), 1);
  // Dropping the only reference cleans the item up, which takes it out of Items and shifts second
  // down to position 0.
  first.Reset();
  ASSERT_EQ(owner->Items.size(), 1u);
  EXPECT_EQ(second->OwnerIndex(), 0);
  EXPECT_TRUE(second->RemoveFromOwner());
  EXPECT_FALSE(second->RemoveFromOwner()) << "no longer indexed";
}

TEST(IndexedItem, WithoutOwner) {
  auto item = MakeRef<TIndexedItem>();
  EXPECT_EQ(item->OwnerIndex(), -1);
  EXPECT_FALSE(item->RemoveFromOwner());
}

}  // namespace
}  // namespace tamrel
