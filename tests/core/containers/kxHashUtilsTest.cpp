/*
 * Tests the ELF hash helpers over plain, length-prefixed and UTF-16 text, the prime picker
 * PrimeBelowPowerOfTwo, and TIntHashList, a string-to-integer table driven by free HashIndex
 * functions. The table keeps entries in Items with Size slots and Used entries and chains them by
 * hash. It marks deleted entries for reuse and doubles Size only when every slot is in use.
 * Wide-key functions store and find keys by their UTF-8 bytes. The last test replays random adds,
 * exchanges and removals against std::unordered_map.
 */
#include "core/containers/kxHashUtils.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <unordered_map>

#include "core/text/kxUTF8.h"

namespace tamrel {
namespace {

TEST(ElfHash, KnownValues) {
  EXPECT_EQ(ElfHashText(""), 0u);
  EXPECT_EQ(ElfHashText("a"), 0x61u);
  EXPECT_EQ(ElfHashText("printf"), 0x077905A6u);
  EXPECT_EQ(ElfHashText("abcdefghijklmnop"), 0x0BB9A310u);
  // The first byte gives the length, six, so the trailing X is not hashed and the result equals
  // that of "printf".
  const uint8_t shortText[] = {6, 'p', 'r', 'i', 'n', 't', 'f', 'X'};
  EXPECT_EQ(ElfHashShortText(shortText), 0x077905A6u);

  uint32_t hash = 0x0FFFFFFF;
  // ElfHashStep updates hash in place and returns the overflowed top nibble moved down 24 bits.
  // 0x0FFFFFFF shifted by four overflows 0xF0000000, giving 0xF0; 1 becomes 0x12 with nothing
  // overflowing, giving 0.
  EXPECT_EQ(ElfHashStep(hash, 0), 0xF0u);  // the top nibble overflowed
  uint32_t small = 1;
  EXPECT_EQ(ElfHashStep(small, 2), 0u);
  EXPECT_EQ(small, 0x12u);
}

TEST(ElfHash, WideTextHashesItsUtf8) {
  for (const UString& text : {UString(u""), UString(u"abc"), UString(u"\u00E9t\u00E9"), UString(u"\u20AC 5"),
                              UString(u"\U0001F600 smile")}) {
    EXPECT_EQ(ElfHashUtf8OfWide(text), ElfHashText(Utf16ToUtf8(text))) << ::testing::PrintToString(text);
  }
  // A character above U+FFFF counts as two three-byte sequences.
  EXPECT_EQ(ElfHashUtf8OfWide(u"\U0001F600"), ElfHashText("\xED\xA0\xBD\xED\xB8\x80"));
  EXPECT_EQ(ElfHashUtf8OfWideMod(u"printf", 1000), 0x077905A6u % 1000);
  // A zero modulus yields 0 instead of dividing by zero.
  EXPECT_EQ(ElfHashUtf8OfWideMod(u"printf", 0), 0u);
}

TEST(ElfHash, PrimeBelowPowerOfTwo) {
  EXPECT_EQ(PrimeBelowPowerOfTwo(0), 0);
  EXPECT_EQ(PrimeBelowPowerOfTwo(-7), 0);
  EXPECT_EQ(PrimeBelowPowerOfTwo(1), 1);
  EXPECT_EQ(PrimeBelowPowerOfTwo(2), 2);
  EXPECT_EQ(PrimeBelowPowerOfTwo(3), 2);
  EXPECT_EQ(PrimeBelowPowerOfTwo(4), 3);
  // 1000 gives 509, a prime below 512, while 1024 itself gives 1021, and INT32_MAX gives a prime
  // below 2^30; values below one give 0.
  EXPECT_EQ(PrimeBelowPowerOfTwo(1000), 509);
  EXPECT_EQ(PrimeBelowPowerOfTwo(1024), 1021);
  EXPECT_EQ(PrimeBelowPowerOfTwo(INT32_MAX), 1073741789);
}

TEST(IntHashList, NeverFilledTableFindsNothing) {
  TIntHashList list;
  EXPECT_EQ(HashIndexFind(list, "x", -5), -5);
  EXPECT_FALSE(HashIndexContains(list, "x"));
  EXPECT_EQ(HashIndexFindIndex(list, ""), -1);
  EXPECT_FALSE(HashIndexRemove(list, "x"));
  EXPECT_FALSE(HashIndexDeleteAt(list, 0));
  EXPECT_EQ(WideHashIndexFind(list, u"x", 3), 3);
}

TEST(IntHashList, GrowsOnlyWhenFullAndReusesDeletedEntries) {
  TIntHashList list;
  for (int i = 0; i < 16; ++i) HashIndexAdd(list, "key" + std::to_string(i), i);
  EXPECT_EQ(list.Size, 16);
  EXPECT_EQ(list.Used, 16);
  // Adding an existing key overwrites its value, here 3 becomes 33, without creating an entry.
  HashIndexAdd(list, "key3", 33);  // an existing key: no new entry
  EXPECT_EQ(list.Used, 16);
  // The seventeenth key finds no free slot and doubles Size from 16 to 32.
  HashIndexAdd(list, "key16", 16);
  EXPECT_EQ(list.Size, 32);
  EXPECT_EQ(list.Used, 17);
  for (int i = 0; i <= 16; ++i) EXPECT_EQ(HashIndexFind(list, "key" + std::to_string(i), -1), i == 3 ? 33 : i);

  const int32_t index = HashIndexFindIndex(list, "key5");
  ASSERT_TRUE(HashIndexRemove(list, "key5"));
  EXPECT_FALSE(HashIndexContains(list, "key5"));
  EXPECT_TRUE(list.Items[index].Key.empty());
  // A removed entry keeps its slot with an empty key and hash 1 as a deleted mark, and Used does
  // not shrink; the next Add takes that slot.
  EXPECT_EQ(list.Items[index].Hash, 1u);
  EXPECT_FALSE(HashIndexDeleteAt(list, index));  // already deleted
  HashIndexAdd(list, "fresh", 99);
  EXPECT_EQ(HashIndexFindIndex(list, "fresh"), index);
  EXPECT_EQ(list.Used, 17);
  EXPECT_EQ(list.Size, 32);

  HashIndexInit(list);
  EXPECT_EQ(list.Size, 0);
  EXPECT_TRUE(list.Items.empty());
  EXPECT_EQ(HashIndexFind(list, "key1", -1), -1);
}

TEST(IntHashList, FreeListIsLastDeletedFirst) {
  TIntHashList list;
  for (const char* key : {"a", "b", "c", "d"}) HashIndexAdd(list, key, 1);
  ASSERT_TRUE(HashIndexDeleteAt(list, 1));
  ASSERT_TRUE(HashIndexDeleteAt(list, 3));
  EXPECT_FALSE(HashIndexDeleteAt(list, 4));  // beyond Used
  EXPECT_FALSE(HashIndexDeleteAt(list, -1));
  // Deleted slots are reused latest first: x takes 3, y takes 1, and z, with none left, gets the
  // new entry 4 at Used.
  HashIndexAdd(list, "x", 2);
  HashIndexAdd(list, "y", 3);
  HashIndexAdd(list, "z", 4);
  EXPECT_EQ(HashIndexFindIndex(list, "x"), 3);
  EXPECT_EQ(HashIndexFindIndex(list, "y"), 1);
  EXPECT_EQ(HashIndexFindIndex(list, "z"), 4);
}

// "a", "q", "A" and "Q" hash to their byte values, all in bucket 1 of 16.
TEST(IntHashList, UnlinksFromAnyPlaceInAChain) {
  // Removing each of the four chained keys in turn covers unlinking from every position in one
  // chain.
  for (const char* removed : {"a", "q", "A", "Q"}) {
    TIntHashList list;
    for (const char* key : {"a", "q", "A", "Q"}) HashIndexAdd(list, key, key[0]);
    ASSERT_TRUE(HashIndexRemove(list, removed));
    for (const char* key : {"a", "q", "A", "Q"})
      EXPECT_EQ(HashIndexFind(list, key, -1), std::string(key) == removed ? -1 : key[0]) << removed << " " << key;
  }
}

TEST(IntHashList, ExchangeAndWideKeys) {
  TIntHashList list;
  HashIndexInitWide(list);
  // HashIndexExchange stores the value and returns the previous one, or the given default when the
  // key was new.
  EXPECT_EQ(HashIndexExchange(list, "n", 1, -1), -1);
  EXPECT_EQ(HashIndexExchange(list, "n", 2, -1), 1);
  EXPECT_EQ(HashIndexFind(list, "n", -1), 2);

  WideHashIndexAdd(list, u"\u00E9t\u00E9", 7);
  WideHashIndexAdd(list, u"\U0001F600", 8);
  // A wide key is stored as its UTF-8 bytes, so a narrow lookup with those bytes finds it; a
  // character above U+FFFF is stored as two three-byte sequences.
  EXPECT_EQ(HashIndexFind(list, "\xC3\xA9t\xC3\xA9", -1), 7);
  EXPECT_EQ(WideHashIndexFind(list, u"\u00E9t\u00E9", -1), 7);
  EXPECT_EQ(WideHashIndexFind(list, u"\u00C9T\u00C9", -1), -1);  // case counts
  EXPECT_EQ(HashIndexFind(list, "\xED\xA0\xBD\xED\xB8\x80", -1), 8);
  HashIndexAdd(list, "", 5);  // the empty key is a key like any other
  EXPECT_EQ(HashIndexFind(list, "", -1), 5);
}

// Random adds, exchanges and removals against the standard map.
TEST(IntHashList, AgreesWithAStandardMap) {
  TIntHashList list;
  std::unordered_map<std::string, int32_t> reference;
  // A fixed seed keeps the run repeatable; keys come from 700 names, and each step adds (half the
  // time), exchanges or removes.
  std::mt19937 random(7);
  for (int step = 0; step < 20000; ++step) {
    const std::string key = "k" + std::to_string(random() % 700);
    const int32_t value = static_cast<int32_t>(random() % 1000);
    switch (random() % 4) {
      case 0:
      case 1:
        HashIndexAdd(list, key, value);
        reference[key] = value;
        break;
      case 2: {
        const auto found = reference.find(key);
        ASSERT_EQ(HashIndexExchange(list, key, value, -1), found == reference.end() ? -1 : found->second);
        reference[key] = value;
        break;
      }
      default:
        ASSERT_EQ(HashIndexRemove(list, key), reference.erase(key) == 1);
    }
  }
  for (int i = 0; i < 700; ++i) {
    const std::string key = "k" + std::to_string(i);
    const auto found = reference.find(key);
    ASSERT_EQ(HashIndexFind(list, key, -1), found == reference.end() ? -1 : found->second) << key;
  }
  // At most 700 keys are live at once and deleted slots are reused, so doubling from 16 never
  // needs to pass 1024.
  EXPECT_LE(list.Size, 1024);  // deleted entries were reused
}

}  // namespace
}  // namespace tamrel
