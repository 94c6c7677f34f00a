/*
 * Exercises THashList, a bucketed table of TKeyItem entries keyed by UTF-16 text, each entry
 * holding a list of values. The tests add and look up keys and remove them with or without
 * releasing their values. They also walk the buckets through ForEach and CollectItems, clear and
 * free the table, and override Hash and SameKey in a descendant to get case-insensitive keys.
 * Values are TCountedValue objects whose release bumps a counter, so each test can tell which
 * operations release them.
 */
#include "core/containers/kxHashLists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text/kxCaseFolding.h"
#include "core/containers/kxHashUtils.h"
#include "tests/core/TextHelpers.h"
#include "tests/core/ReleaseProbe.h"

namespace tamrel {
namespace {

void AddValue(TKeyItem* item, int* released) { item->Append(static_cast<TRefObject*>(new TCountedValue(released))); }

// CollectItems fills a TList in walk order with entries stored as TRefObject pointers, hence the
// cast through TRefObject to reach each key.
std::vector<std::string> KeysInWalkOrder(THashList* list) {
  auto items = MakeRef<TList>();
  list->CollectItems(items.Get());
  std::vector<std::string> keys;
  for (int32_t i = 0; i < items->Count(); ++i)
    keys.push_back(Narrow(static_cast<TKeyItem*>(static_cast<TRefObject*>(items->ItemAt(i)))->Key()));
  return keys;
}

TEST(HashList, FindOrAddAndFind) {
  auto list = MakeRef<THashList>(8);
  bool added = false;
  // added reports whether this call created the entry; a second call for the same key returns the
  // same item with added false.
  TKeyItem* first = list->FindOrAddEx(u"alpha", added);
  EXPECT_TRUE(added);
  EXPECT_EQ(first->Key(), u"alpha");
  EXPECT_EQ(first->Owner(), list.Get());
  EXPECT_EQ(list->FindOrAddEx(u"alpha", added), first);
  EXPECT_FALSE(added);
  EXPECT_EQ(list->FindOrAdd(u"alpha"), first);
  TKeyItem* second = list->FindOrAdd(u"beta");
  EXPECT_NE(second, first);
  TKeyItem* found = nullptr;
  EXPECT_TRUE(list->Find(u"alpha", found));
  EXPECT_EQ(found, first);
  EXPECT_FALSE(list->Find(u"Alpha", found));  // keys are exact by default
  EXPECT_EQ(found, nullptr);
  EXPECT_TRUE(list->Contains(u"beta"));
  EXPECT_FALSE(list->Contains(u"gamma"));
}

TEST(HashList, OneBucketWhenAskedForNone) {
  auto list = MakeRef<THashList>(0);
  // A bucket count of zero becomes one, so all fifty keys below share a single chain and lookups
  // must compare keys, not just hashes.
  EXPECT_EQ(list->BucketCount(), 1);
  for (int i = 0; i < 50; ++i) list->FindOrAdd(u"key" + UString(1, char16_t(u'A' + i)));
  for (int i = 0; i < 50; ++i) EXPECT_TRUE(list->Contains(u"key" + UString(1, char16_t(u'A' + i))));
  EXPECT_FALSE(list->Contains(u"key"));
}

TEST(HashList, HashUsesTheLowByteOfEachUnit) {
  auto list = MakeRef<THashList>(1);
  EXPECT_EQ(list->Hash(u"printf"), ElfHashText("printf"));
  // Only the low byte of each UTF-16 unit enters the hash: U+0161 has low byte 0x61, the same as
  // "a", yet the two keys still get separate items.
  EXPECT_EQ(list->Hash(u"\u0161"), list->Hash(u"a"));
  // Keys that hash alike stay apart.
  TKeyItem* plain = list->FindOrAdd(u"a");
  TKeyItem* other = list->FindOrAdd(u"\u0161");
  EXPECT_NE(plain, other);
}

TEST(HashList, RemovedKeyIsForgottenByTheCache) {
  auto list = MakeRef<THashList>(4);
  int released = 0;
  AddValue(list->FindOrAdd(u"k"), &released);
  EXPECT_TRUE(list->Contains(u"k"));  // cached now
  // Remove must also drop the cached lookup, or Contains would still see the key; re-adding it
  // afterwards gives a fresh item with no values.
  EXPECT_TRUE(list->Remove(u"k"));
  EXPECT_EQ(released, 0);  // values are not released by Remove
  EXPECT_FALSE(list->Contains(u"k"));
  EXPECT_FALSE(list->Remove(u"k"));
  TKeyItem* again = list->FindOrAdd(u"k");
  EXPECT_EQ(again->Count(), 0);

  AddValue(again, &released);
  AddValue(again, &released);
  // RemoveItem with true releases each value of the entry, two here, and fails once the key is
  // gone.
  EXPECT_TRUE(list->RemoveItem(u"k", true));
  EXPECT_EQ(released, 2);
  EXPECT_FALSE(list->RemoveItem(u"k", true));
}

TEST(HashList, AHeldKeyItemOutlivesItsRemoval) {
  auto list = MakeRef<THashList>(4);
  // Share adds a reference, so after Remove drops the list's own reference the item lives on with
  // count 1 and no owner.
  TRef<TKeyItem> held = TRef<TKeyItem>::Share(list->FindOrAdd(u"k"));
  EXPECT_TRUE(list->Remove(u"k"));
  EXPECT_EQ(held->RefCount(), 1);
  EXPECT_EQ(held->Owner(), nullptr);
  EXPECT_FALSE(list->Contains(u"k"));
  held->Destroy();  // no longer linked: nothing happens
  EXPECT_EQ(held->RefCount(), 1);
}

// Single-letter keys hash to their code: with 4 buckets, a and e fall into
// bucket 1, b into 2, c into 3, d into 0.
TEST(HashList, WalkGoesFromTheLastBucketAndOldestFirst) {
  auto list = MakeRef<THashList>(4);
  for (const char16_t* key : {u"a", u"b", u"c", u"d", u"e"}) list->FindOrAdd(key);
  // Walk trace: bucket 3 holds c, bucket 2 holds b, bucket 1 holds a then e in insertion order,
  // and bucket 0 holds d. A null callback makes ForEach return 0.
  EXPECT_EQ(KeysInWalkOrder(list.Get()), (std::vector<std::string>{"c", "b", "a", "e", "d"}));
  EXPECT_EQ(list->ForEach(nullptr, nullptr), 0);
}

TEST(HashList, StopAfterTheFirstCall) {
  auto list = MakeRef<THashList>(16);
  for (const char16_t* key : {u"a", u"b", u"c", u"d", u"e"}) list->FindOrAdd(key);
  int calls = 0;
  // Setting stop ends the walk at once; the return value counts the callbacks made, so one here
  // despite five keys.
  const int32_t counted = list->ForEach(
      [](void* data, THashList*, TKeyItem*, bool& stop) {
        ++*static_cast<int*>(data);
        stop = true;
      },
      &calls);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(counted, 1);
}

TEST(HashList, CallbackMayDestroyTheItemItIsGiven) {
  auto list = MakeRef<THashList>(2);
  for (const char16_t* key : {u"a", u"b", u"c", u"d", u"e", u"f"}) list->FindOrAdd(key);
  const int32_t calls = list->ForEach(
      [](void*, THashList*, TKeyItem* item, bool&) {
        // Destroying the current item mid-walk must not break the walk: all six keys are still
        // visited and only c is left.
        if (item->Key() != u"c") item->Destroy();
      },
      nullptr);
  EXPECT_EQ(calls, 6);
  EXPECT_EQ(KeysInWalkOrder(list.Get()), std::vector<std::string>{"c"});
}

TEST(HashList, ClearKeepsBucketsAndReleasesValuesWhenAsked) {
  auto list = MakeRef<THashList>(4);
  int released = 0;
  for (const char16_t* key : {u"a", u"b", u"e"}) AddValue(list->FindOrAdd(key), &released);
  // Clear(false) unlinks every item without releasing values and keeps the bucket objects, now
  // empty; Clear(true) releases one value per key, three in total.
  list->Clear(false);
  EXPECT_EQ(released, 0);
  EXPECT_TRUE(KeysInWalkOrder(list.Get()).empty());
  EXPECT_NE(list->BucketAt(1), nullptr);
  EXPECT_EQ(list->BucketAt(1)->First(), nullptr);
  EXPECT_FALSE(list->Contains(u"a"));

  for (const char16_t* key : {u"a", u"b", u"e"}) AddValue(list->FindOrAdd(key), &released);
  list->Clear(true);
  EXPECT_EQ(released, 3);
}

TEST(HashList, FreeingTheListDestroysItsKeyItems) {
  // The live object count returns to its starting value, so freeing the list frees every key item
  // it created.
  const int32_t before = LiveObjectCount();
  {
    auto list = MakeRef<THashList>(3);
    for (const char16_t* key : {u"a", u"b", u"c", u"d"}) list->FindOrAdd(key);
  }
  EXPECT_EQ(LiveObjectCount(), before);
}

// A descendant with case-insensitive keys.
class TFoldedHashList : public THashList {
public:
  using THashList::THashList;
  // Both overrides are needed: folding before hashing puts "Key" and "KEY" in one bucket, and
  // SameKey then treats them as equal there.
  uint32_t Hash(const UString& key) override {
    return THashList::Hash(FoldCase(key, 1, static_cast<int32_t>(key.size())));
  }
  bool SameKey(const UString& a, const UString& b) override { return SameTextIgnoreCase(a, b); }
};

TEST(HashList, DescendantsChooseHashAndComparison) {
  auto list = MakeRef<TFoldedHashList>(8);
  TKeyItem* item = list->FindOrAdd(u"Key");
  TKeyItem* found = nullptr;
  EXPECT_TRUE(list->Find(u"KEY", found));
  EXPECT_EQ(found, item);
  bool added = true;
  EXPECT_EQ(list->FindOrAddEx(u"kEy", added), item);
  EXPECT_FALSE(added);
  EXPECT_TRUE(list->Remove(u"key"));
  EXPECT_FALSE(list->Contains(u"Key"));
}

}  // namespace
}  // namespace tamrel
