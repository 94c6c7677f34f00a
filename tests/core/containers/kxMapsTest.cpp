/*
 * Tests TObjMap and TIDList. TObjMap maps byte-string keys to TRefObject values, keeps insertion
 * order with indices from 1 and allows repeated keys. It looks up by UTF-8 bytes or UTF-16 text,
 * with or without case, and grows its array as entries are added. TIDList is a name list whose
 * lookups build an index that edits and growth drop again. B copies std::string bytes into a
 * TByteString, and FakeValue yields distinct addresses that are only compared.
 */
#include "core/containers/kxMaps.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/base/SysObj.h"
#include "tests/core/ReleaseProbe.h"

namespace tamrel {
namespace {

TByteString B(const std::string& text) {
  return ByteStringFromBuffer(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()));
}

// Distinct addresses that the map never dereferences.
TRefObject* FakeValue(intptr_t value) { return reinterpret_cast<TRefObject*>(value * 16); }

TEST(ObjMap, EmptyMapFindsNothing) {
  TObjMap map;
  EXPECT_EQ(map.Count(), 0);
  EXPECT_EQ(map.ArrayLength(), 0);
  // A miss gives index 0, since entries are numbered from 1.
  EXPECT_EQ(map.FindIndex(B("a"), false), 0);
  EXPECT_EQ(map.Find(B("a"), true), nullptr);
  EXPECT_EQ(map.FindText(u"a", true), nullptr);
}

TEST(ObjMap, GrowsFrom33To65KeepingEveryKey) {
  TObjMap map;
  for (int i = 1; i <= 32; ++i) map.Add(B("key" + std::to_string(i)), FakeValue(i));
  EXPECT_EQ(map.Count(), 32);
  // Up to 32 entries the array length is 33; the 33rd entry grows it to 65, and 200 entries end at
  // 257.
  EXPECT_EQ(map.ArrayLength(), 33);
  map.Add(B("key33"), FakeValue(33));
  EXPECT_EQ(map.Count(), 33);
  EXPECT_EQ(map.ArrayLength(), 65);
  for (int i = 1; i <= 33; ++i) {
    const std::string key = "key" + std::to_string(i);
    EXPECT_EQ(map.Find(B(key), false), FakeValue(i)) << key;
    EXPECT_EQ(map.FindIndex(B(key), false), i) << key;  // entries keep their order
    EXPECT_EQ(map.FindText(UString(key.begin(), key.end()), false), FakeValue(i)) << key;
  }
  for (int i = 34; i <= 200; ++i) map.Add(B("key" + std::to_string(i)), FakeValue(i));
  EXPECT_EQ(map.ArrayLength(), 257);
  // Case-insensitive lookups still find every key after the growths, and Item(200) is the 200th
  // entry added.
  for (int i = 1; i <= 200; ++i) ASSERT_EQ(map.Find(B("KEY" + std::to_string(i)), true), FakeValue(i)) << i;
  EXPECT_EQ(map.Item(200).Key, B("key200"));
}

TEST(ObjMap, Utf8AndUtf16KeysWithAndWithoutCase) {
  TObjMap map;
  map.Add(B("aBC"), FakeValue(1));
  map.Add(B("\xC3\xA9t\xC3\xA9"), FakeValue(2));          // été
  map.Add(B("\xF0\x9F\x98\x80 x"), FakeValue(3));        // U+1F600 in four bytes
  map.Add(B("\xED\xA0\xBD\xED\xB8\x80 y"), FakeValue(4));  // U+1F600 as two three-byte units
  EXPECT_EQ(map.Find(B("Abc"), true), FakeValue(1));
  EXPECT_EQ(map.Find(B("Abc"), false), nullptr);
  EXPECT_EQ(map.Find(B("aBC"), false), FakeValue(1));
  EXPECT_EQ(map.FindText(u"ABC", true), FakeValue(1));
  EXPECT_EQ(map.FindText(u"ABC", false), nullptr);
  EXPECT_EQ(map.FindText(u"aBC", false), FakeValue(1));
  // Folding reaches beyond ASCII: ÉTÉ finds été both as UTF-16 text and as UTF-8 bytes.
  EXPECT_EQ(map.FindText(u"\u00C9T\u00C9", true), FakeValue(2));
  EXPECT_EQ(map.FindText(u"\u00E9t\u00E9", false), FakeValue(2));
  EXPECT_EQ(map.Find(B("\xC3\x89T\xC3\x89"), true), FakeValue(2));  // ÉTÉ
  EXPECT_EQ(map.FindText(u"\U0001F600 x", false), FakeValue(3));
  // Only the y entry can match, so with folding, UTF-16 text above U+FFFF reaches a key stored as
  // two three-byte units, while the exact lookup above reached the four-byte x entry.
  EXPECT_EQ(map.FindText(u"\U0001F600 Y", true), FakeValue(4));
  EXPECT_EQ(map.FindText(u"\u00E9t", true), nullptr);
}

TEST(ObjMap, RepeatedKeysAndReplace) {
  TObjMap map;
  map.Add(B("k"), FakeValue(1));
  // Repeated keys stay separate entries, and Find returns the later one.
  map.Add(B("k"), FakeValue(2));
  EXPECT_EQ(map.Count(), 2);
  EXPECT_EQ(map.Find(B("k"), false), FakeValue(2));
  // Replace looks up as Find does, here ignoring case, swaps the value of that later entry and
  // returns the old one; an absent key is added and null returned.
  EXPECT_EQ(map.Replace(B("K"), FakeValue(3), true), FakeValue(2));
  EXPECT_EQ(map.Item(2).Value, FakeValue(3));
  EXPECT_EQ(map.Item(1).Value, FakeValue(1));
  EXPECT_EQ(map.Replace(B("new"), FakeValue(4), false), nullptr);
  EXPECT_EQ(map.Count(), 3);
  EXPECT_EQ(map.Find(B("new"), false), FakeValue(4));
  map.Clear();
  EXPECT_EQ(map.Count(), 0);
  EXPECT_EQ(map.Find(B("k"), false), nullptr);
}

TEST(ObjMap, FreeAllReleasesEveryValueOnce) {
  int released = 0;
  TObjMap map;
  for (int i = 0; i < 40; ++i) map.Add(B("v" + std::to_string(i)), new TCountedValue(&released));
  auto* shared = new TCountedValue(&released);
  TRefObject::AddReference(shared);
  map.Add(B("shared"), shared);
  // FreeAll drops one reference per value and empties the map; the extra reference keeps shared
  // alive until Free.
  map.FreeAll();
  EXPECT_EQ(released, 40);
  EXPECT_EQ(map.Count(), 0);
  EXPECT_EQ(shared->RefCount(), 1);
  TRefObject::Free(shared);
  EXPECT_EQ(released, 41);
}

TEST(IDList, EmptyNamesAndCapacity) {
  TIDList list;
  // The flags are ignore-case and add: an empty name is refused even with add, and a missing name
  // without add gives -1.
  EXPECT_EQ(list.FindOrAdd(TByteString(), false, true), -1);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.FindOrAdd(B("a"), false, false), -1);
  EXPECT_EQ(list.FindOrAdd(B("a"), false, true), 0);
  // The first add allocates eight slots; the ninth name grows capacity to 16 and drops the index,
  // which the next lookups build again.
  EXPECT_EQ(list.Capacity(), 8);
  for (int i = 1; i < 8; ++i) EXPECT_EQ(list.FindOrAdd(B("n" + std::to_string(i)), false, true), i);
  EXPECT_TRUE(list.IsIndexed());
  EXPECT_EQ(list.Capacity(), 8);
  EXPECT_EQ(list.FindOrAdd(B("n8"), false, true), 8);
  EXPECT_EQ(list.Capacity(), 16);
  EXPECT_FALSE(list.IsIndexed());  // growth dropped the chains
  for (int i = 1; i <= 8; ++i) EXPECT_EQ(list.FindOrAdd(B("N" + std::to_string(i)), true, false), i);
  EXPECT_TRUE(list.IsIndexed());
  // Case counts here, and the names were stored lower-case.
  EXPECT_EQ(list.FindOrAdd(B("N1"), false, false), -1);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Capacity(), 0);
}

TEST(IDList, InsertAtZeroBeforeAnyIndexKeepsEveryNameFindable) {
  TIDList list;
  for (const char* name : {"b", "c", "d"}) list.Append(B(name));
  EXPECT_FALSE(list.IsIndexed());
  // Inserting before any index exists must still leave every name findable at its shifted
  // position.
  EXPECT_TRUE(list.Insert(0, B("a")));
  const char* expected[] = {"a", "b", "c", "d"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(list.FindOrAdd(B(expected[i]), false, false), i);
}

TEST(IDList, EditsOfIndexedNamesDropTheIndex) {
  TIDList list;
  for (const char* name : {"a", "b", "c", "d"}) list.Append(B(name));
  ASSERT_EQ(list.FindOrAdd(B("d"), false, false), 3);
  ASSERT_TRUE(list.IsIndexed());

  // Insert drops the index built by the lookup, and lookups after SetName and Delete see the
  // edited list.
  EXPECT_TRUE(list.Insert(1, B("x")));  // a x b c d
  EXPECT_FALSE(list.IsIndexed());
  EXPECT_EQ(list.FindOrAdd(B("b"), false, false), 2);
  EXPECT_TRUE(list.SetName(0, B("y")));  // y x b c d
  EXPECT_EQ(list.FindOrAdd(B("a"), false, false), -1);
  EXPECT_EQ(list.FindOrAdd(B("y"), false, false), 0);
  list.Delete(2);  // y x c d
  EXPECT_EQ(list.Count(), 4);
  EXPECT_EQ(list.FindOrAdd(B("b"), false, false), -1);
  EXPECT_EQ(list.FindOrAdd(B("d"), false, false), 3);
  // Out-of-range edits are ignored or refused, while Insert at Count appends.
  list.Delete(4);  // outside: nothing
  EXPECT_EQ(list.Count(), 4);
  EXPECT_FALSE(list.Insert(6, B("z")));
  EXPECT_FALSE(list.Insert(-1, B("z")));
  EXPECT_FALSE(list.SetName(4, B("z")));
  EXPECT_TRUE(list.Insert(4, B("e")));  // at Count: appended
  EXPECT_EQ(list.FindOrAdd(B("e"), false, false), 4);
}

TEST(IDList, RepeatedNamesFindTheHighestIndexAndEmptyNamesAreNotIndexed) {
  TIDList list;
  list.Append(B("dup"));
  list.Append(TByteString());
  list.Append(B("DUP"));
  list.Append(B("dup"));
  // With repeats the highest index wins, and with case counting DUP matches only itself; after
  // deleting 3, the folding search finds DUP at 2 and the exact one falls back to 0.
  EXPECT_EQ(list.FindOrAdd(B("dup"), false, false), 3);
  EXPECT_EQ(list.FindOrAdd(B("DUP"), false, false), 2);
  list.Delete(3);
  EXPECT_EQ(list.FindOrAdd(B("dup"), true, false), 2);
  EXPECT_EQ(list.FindOrAdd(B("dup"), false, false), 0);
}

// Random edits against a plain vector: a search must give the highest index
// holding the name.
TEST(IDList, AgreesWithAPlainListUnderRandomEdits) {
  TIDList list;
  std::vector<std::string> reference;
  std::mt19937 random(11);
  auto name = [&] { return "n" + std::to_string(random() % 60); };
  for (int step = 0; step < 5000; ++step) {
    const int32_t count = static_cast<int32_t>(reference.size());
    const int32_t at = count == 0 ? 0 : static_cast<int32_t>(random() % static_cast<uint32_t>(count));
    switch (random() % 5) {
      case 0: {
        const std::string n = name();
        ASSERT_TRUE(list.Insert(at, B(n)));
        reference.insert(reference.begin() + at, n);
        break;
      }
      case 1:
        if (count > 0) {
          const std::string n = name();
          ASSERT_TRUE(list.SetName(at, B(n)));
          reference[static_cast<std::size_t>(at)] = n;
        }
        break;
      case 2:
        // On an empty list at is 0 and Delete must do nothing, matching the untouched reference.
        list.Delete(at);
        if (count > 0) reference.erase(reference.begin() + at);
        break;
      default: {
        const std::string n = name();
        const bool add = random() % 2 == 0;
        int32_t expected = -1;
        // The expected result is the highest index holding the name, or the new end index when a
        // missing name is added.
        for (int32_t i = count - 1; i >= 0 && expected < 0; --i)
          if (reference[static_cast<std::size_t>(i)] == n) expected = i;
        if (expected < 0 && add) {
          expected = count;
          reference.push_back(n);
        }
        ASSERT_EQ(list.FindOrAdd(B(n), false, add), expected) << "step " << step;
      }
    }
    ASSERT_EQ(list.Count(), static_cast<int32_t>(reference.size()));
  }
}

}  // namespace
}  // namespace tamrel
