/*
 * Tests the object-text document model: case-insensitive key lookup through the list's key index,
 * sections and object blocks looked up by kind, where new keys, sections and objects are placed,
 * how insert, move, remove, clear, clone and assign treat ownership and reference counts, colon
 * paths, and typed value reads and writes. Most tests build a document from text with
 * ParseDocument, edit it through the Ini* functions or list methods, and compare TextOf output or
 * looked-up items. ExpectConsistent checks the structural invariants after edits, and the
 * randomized tests compare lookups against a brute-force scan.
 */
#include "formats/objtext/kxIni.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/text/kxByteStringLists.h"
#include "tests/formats/IniTestText.h"

namespace tamrel {
namespace {

using testing::Bs;
using testing::ParseDocument;
using testing::TextOf;

// Null prints as "<nil>" so a failed lookup still gives a comparable string in EXPECT_EQ output.
std::string KeyOf(const TIniItem* item) { return item ? item->Key().ToAnsi() : "<nil>"; }
std::string ValueOf(const TIniItem* item) { return item ? item->Value().ToAnsi() : "<nil>"; }

// The item's key with ASCII letters in upper case: a rename that only
// changes the letter case.
UString UpperKey(const TIniItem* item) {
  // Only u'a'..u'z' are shifted by 32; every other unit is kept, so "Keybx1" becomes "KEYBX1" and
  // the result still matches the old key ignoring case.
  UString key = IniGetKey(item);
  for (char16_t& unit : key)
    if (unit >= u'a' && unit <= u'z') unit = static_cast<char16_t>(unit - 32);
  return key;
}

// Checks the invariants every list keeps: indexes, owners, the keyed count,
// the key-block end and the order of the object index.
void ExpectConsistent(const TIniList* list) {
  // Walks every item once: its Index must equal its position, its Owner must be this list, and
  // items with a non-empty key are counted against KeyedCount.
  int32_t keyed = 0;
  int32_t lastObjectIndex = -1;
  for (int32_t i = 0; i < list->Count(); ++i) {
    const TIniItem* item = list->ItemAt(i);
    // ASSERT here only leaves this helper, so the caller goes on after a failure.
    ASSERT_EQ(item->Index(), i);
    ASSERT_EQ(item->Owner(), list);
    if (!item->Key().IsEmpty()) ++keyed;
  }
  EXPECT_EQ(list->KeyedCount(), keyed);
  // KeyBlockEnd is an insertion position, so Count itself is a valid value.
  EXPECT_GE(list->KeyBlockEnd(), 0);
  EXPECT_LE(list->KeyBlockEnd(), list->Count());
  for (int32_t i = 0; i < IniObjectListCount(list->ChildObjects()); ++i) {
    const TIniObject* object = IniObjectListItem(list->ChildObjects(), i);
    EXPECT_EQ(object->ListPosition(), i);
    EXPECT_EQ(object->Owner(), list);
    // Object indexes must strictly increase, so ChildObjects lists blocks in text order with no
    // repeats.
    EXPECT_GT(object->Index(), lastObjectIndex);
    lastObjectIndex = object->Index();
  }
}

// --- Keys and the hash index ---

TEST(IniKeys, TheLastOfEqualKeysWinsWhateverTheCase) {
  // "A" and "a" are the same key ignoring case; the later line, with value 2, answers both
  // spellings.
  TRef<TIniFile> document = ParseDocument("A=1\r\na=2\r\n");
  EXPECT_EQ(ValueOf(IniFindItem(document.Get(), u"A")), "2");
  EXPECT_EQ(ValueOf(IniFindItem(document.Get(), u"a")), "2");
  EXPECT_EQ(IniReadString(document.Get(), u"A", u"?"), u"2");
  // Removing the later line lets the earlier "A" answer again, so the index does not keep the
  // removed item.
  document->Remove(1);
  EXPECT_EQ(ValueOf(IniFindItem(document.Get(), u"a")), "1");
  EXPECT_EQ(IniFindItem(document.Get(), u"b"), nullptr);
  // An empty key and a null list both give nullptr rather than matching keyless lines.
  EXPECT_EQ(IniFindItem(document.Get(), u""), nullptr);
  EXPECT_EQ(IniFindItem(nullptr, u"a"), nullptr);
}

TEST(IniKeys, FoldingCoversNonAsciiKeys) {
  // The keys are non-ASCII UTF-8; the lookups use other letter cases, so folding must go beyond
  // ASCII.
  TRef<TIniFile> document = ParseDocument("\xC3\x89t\xC3\xA9=summer\r\n\xCE\xA3=sigma\r\n");
  EXPECT_EQ(ValueOf(IniFindItem(document.Get(), u"\u00E9T\u00C9")), "summer");
  EXPECT_EQ(ValueOf(IniFindItem(document.Get(), u"\u03C3")), "sigma");
  // Offset 1 and count 5 take only the bytes between the 'x' and the 'y', so the lookup sees just
  // the key.
  EXPECT_EQ(ValueOf(IniFindItemBytes(document.Get(), Bs("x\xC3\xA9t\xC3\xA9y"), 1, 5)), "summer");
  // Offset 5 lies past the three-byte text, so the range is rejected rather than read.
  EXPECT_EQ(IniFindItemBytes(document.Get(), Bs("abc"), 5, 2), nullptr);
}

TEST(IniKeys, IndexStaysRightThroughManyEditsAndRebuilds) {
  // Random inserts, removals and renames against a brute-force model of
  // "the last item with that key".
  TRef<TIniList> list = MakeRef<TIniList>();
  // A fixed seed makes the 3000 steps repeat exactly on every run.
  std::mt19937 random(7);
  // Maps 0..79 to distinct names, the letter from k % 26 and the digit from k / 26: k = 27 gives
  // "Keybx1". Lower-case letters let UpperKey make case-only renames.
  auto keyName = [](int k) { return u"Key" + std::u16string(1, static_cast<char16_t>(u'a' + k % 26)) + u"x" +
                                    std::u16string(1, static_cast<char16_t>(u'0' + k / 26)); };
  for (int step = 0; step < 3000; ++step) {
    // Actions 0-5 insert (60%), 6-7 remove and 8-9 rename (20% each); an empty list always
    // inserts, since Remove and ItemAt need an item.
    const int action = static_cast<int>(random() % 10);
    if (action < 6 || list->Count() == 0) {
      TRef<TIniItem> item = MakeRef<TIniItem>();
      // One insert in five leaves the key empty, so keyless items mix with keyed ones.
      if (random() % 5 != 0) IniSetKey(item.Get(), keyName(static_cast<int>(random() % 80)));
      item->SetValue(TByteString::FromInt(step));
      // The position ranges over 0..Count, so appending at the end is drawn too.
      ASSERT_TRUE(list->Insert(static_cast<int32_t>(random() % (list->Count() + 1)), item.Get()));
    } else if (action < 8) {
      list->Remove(static_cast<int32_t>(random() % list->Count()));
    } else {
      TIniItem* item = list->ItemAt(static_cast<int32_t>(random() % list->Count()));
      // Half the renames pick a random key; the other half change only the letter case, which must
      // keep the item findable.
      IniSetKey(item, random() % 2 ? keyName(static_cast<int>(random() % 80)) : UpperKey(item));
    }
    // Every 50 steps, each of the 80 keys is checked against a scan that keeps the last item whose
    // key matches ignoring case.
    if (step % 50 == 0) {
      ExpectConsistent(list.Get());
      for (int k = 0; k < 80; ++k) {
        const TIniItem* expected = nullptr;
        for (int32_t i = 0; i < list->Count(); ++i)
          if (list->ItemAt(i)->Key().CompareTextIgnoreCase(keyName(k)) == 0) expected = list->ItemAt(i);
        ASSERT_EQ(IniFindItem(list.Get(), keyName(k)), expected) << "step " << step << " key " << k;
      }
    }
  }
}

// A document read by several threads at once (a show's slide loader, its
// music player and the main thread share one) must answer every lookup
// right, also when their first lookups come together and find the key index
// not built yet.
TEST(IniKeys, ConcurrentFirstLookupsAgree) {
  // An object's few keys, as a slide loader and a music player read them.
  constexpr int kKeys = 12;
  // Each reader does 12 lookups, as many as there are keys.
  constexpr int kLookups = 12;
  constexpr int kReaders = 3;
  auto keyName = [](int k) { return u"Key" + IntegerToText(k); };
  for (int round = 0; round < 3000; ++round) {
    TRef<TIniList> list = MakeRef<TIniList>();
    // The list is rebuilt each round, so all three readers meet a list that no lookup has used
    // yet.
    for (int k = 0; k < kKeys; ++k) IniWriteString(list.Get(), keyName(k), IntegerToText(k));
    // Each reader counts itself in and spins until all three have arrived, so their first lookups
    // start together.
    std::atomic<int> ready{0};
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; ++r)
      readers.emplace_back([&, r] {
        ready.fetch_add(1);
        while (ready.load() < kReaders) std::this_thread::yield();
        for (int i = 0; i < kLookups; ++i) {
          // Since 7 and 12 share no factor, each reader visits all 12 keys, in orders that start
          // at key 0, 5 and 10 for readers 0, 1 and 2.
          const int k = (i * 7 + r * 5) % kKeys;
          const TIniItem* item = IniFindItem(list.Get(), keyName(k));
          // Misses are counted and checked after the join, on the main thread.
          if (!item || !(item->Value() == TByteString::FromInt(k))) wrong.fetch_add(1);
        }
      });
    for (std::thread& reader : readers) reader.join();
    ASSERT_EQ(wrong.load(), 0) << "round " << round;
    // The index they left answers every key, and a key that is not there
    // ends its walk (a bucket chain run into a loop never would).
    for (int k = 0; k < kKeys; ++k) {
      const TIniItem* item = IniFindItem(list.Get(), keyName(k));
      ASSERT_TRUE(item && item->Value() == TByteString::FromInt(k)) << "round " << round << " key " << k;
    }
    // Keys 12..23 were never written; each lookup must end with nullptr.
    for (int k = kKeys; k < kKeys + kLookups; ++k) ASSERT_EQ(IniFindItem(list.Get(), keyName(k)), nullptr);
    ExpectConsistent(list.Get());
  }
}

TEST(IniKeys, RenamingKeepsThePlace) {
  TRef<TIniFile> document = ParseDocument("one=1\r\ntwo=2\r\nthree=3\r\n");
  TIniItem* two = IniFindItem(document.Get(), u"two");
  // A case-only rename keeps the item at index 1 and findable under the old spelling.
  IniSetKey(two, u"TWO");
  EXPECT_EQ(two->Index(), 1);
  EXPECT_EQ(IniFindItem(document.Get(), u"two"), two);
  EXPECT_EQ(KeyOf(two), "TWO");
  // A rename to a different key drops the old name from the index.
  IniSetKey(two, u"zwei");
  EXPECT_EQ(two->Index(), 1);
  EXPECT_EQ(IniFindItem(document.Get(), u"two"), nullptr);
  EXPECT_EQ(IniFindItem(document.Get(), u"zwei"), two);
  // An empty key makes the item keyless, so the keyed count falls from 3 to 2.
  IniSetKey(two, u"");
  EXPECT_EQ(IniFindItem(document.Get(), u"zwei"), nullptr);
  EXPECT_EQ(document->KeyedCount(), 2);
  EXPECT_EQ(IniGetKey(two), u"");
  ExpectConsistent(document.Get());
}

TEST(IniKeys, NumberedKeysMatchPrefixIgnoringCaseAndDigitsExactly) {
  // For prefix "Slide" and 12, "slide12" matches: the prefix ignores case but the digits must be
  // exact. "Slide012" (leading zero) and "Slide12x" (trailing text) do not.
  TRef<TIniFile> document = ParseDocument("slide12=a\r\nSlide012=b\r\nSlide12x=c\r\n12=d\r\nSlide-3=e\r\n");
  EXPECT_EQ(ValueOf(IniFindItemNumbered(document.Get(), u"Slide", 12)), "a");
  EXPECT_EQ(ValueOf(IniFindItemNumbered(document.Get(), u"SLIDE", 12)), "a");
  // An empty prefix matches the bare number line "12".
  EXPECT_EQ(ValueOf(IniFindItemNumbered(document.Get(), u"", 12)), "d");
  // A negative number matches its '-' sign, as in "Slide-3".
  EXPECT_EQ(ValueOf(IniFindItemNumbered(document.Get(), u"Slide", -3)), "e");
  EXPECT_EQ(IniFindItemNumbered(document.Get(), u"Slide", 1), nullptr);
  EXPECT_EQ(IniFindItemNumbered(document.Get(), u"X", 12), nullptr);
  TIniItem* added = IniAddItemNumbered(document.Get(), u"Slide", 7);
  EXPECT_EQ(KeyOf(added), "Slide7");
  // Adding the same numbered key with another letter case returns the existing item rather than a
  // second one.
  EXPECT_EQ(IniAddItemNumbered(document.Get(), u"sLIDE", 7), added);
}

// --- Lines, sections and objects never shadow each other ---

TEST(IniLookups, KeyLinesSectionsAndObjectsAreFoundByKind) {
  // The name "Main" is both a top-level key and a section, and "Btn" is a key line and two object
  // blocks; each lookup must find only its own kind.
  TRef<TIniFile> document = ParseDocument(
      "Main=top\r\n[Main]\r\nBtn=line\r\nobject Btn:TZylButton\r\n  w=1\r\nend\r\nobject Btn:TOther\r\nend\r\n");
  TIniList* main = IniFindSection(document.Get(), u"main");
  ASSERT_NE(main, nullptr);
  EXPECT_NE(main, document.Get());
  EXPECT_EQ(ValueOf(IniFindItem(document.Get(), u"Main")), "top");
  EXPECT_EQ(ValueOf(IniFindItem(main, u"Btn")), "line");
  // Of two objects named Btn the later one, class TOther, answers; an object's Value is its class
  // name.
  EXPECT_EQ(ValueOf(IniFindObject(main, u"btn")), "TOther");
  // The class name is matched ignoring case, which selects the earlier Btn.
  EXPECT_EQ(ValueOf(IniFindObjectOfClass(main, u"Btn", u"tzylbutton")), "TZylButton");
  EXPECT_EQ(IniFindObjectOfClass(main, u"Btn", u"TNone"), nullptr);
  EXPECT_EQ(ValueOf(IniFindObjectByClass(main, u"TOTHER")), "TOther");
  // With TIniItem as the type, the name lookup returns the same block that IniFindObject returns.
  EXPECT_EQ(IniFindKeyOfClass<TIniItem>(main, u"Btn"), IniFindObject(main, u"Btn"));
  // An empty section name stands for the document itself, for finding and for adding.
  EXPECT_EQ(IniFindSection(document.Get(), u""), document.Get());
  EXPECT_EQ(IniAddSection(document.Get(), u""), document.Get());
  // Adding an existing section ignoring case returns it rather than a duplicate.
  EXPECT_EQ(IniAddSection(document.Get(), u"MAIN"), main);
}

TEST(IniLookups, ObjectWalkVisitsBlocksInTextOrder) {
  TRef<TIniFile> document = ParseDocument("[S]\r\nobject a\r\nend\r\nx=1\r\nobject b\r\nend\r\nobject c\r\nend\r\n");
  TIniList* section = IniFindSection(document.Get(), u"S");
  std::string names;
  // The walk follows block order; KeyOf on an object gives its name.
  for (TIniObject* object = IniFirstObject(section); object; object = IniNextObject(object)) names += KeyOf(object);
  EXPECT_EQ(names, "abc");
  EXPECT_EQ(IniObjectListCount(section->ChildObjects()), 3);
  // The section header is not an item, so item 0 is the line "object a".
  section->Remove(0);  // "a": the walk follows
  names.clear();
  for (TIniObject* object = IniFirstObject(section); object; object = IniNextObject(object)) names += KeyOf(object);
  EXPECT_EQ(names, "bc");
  ExpectConsistent(section);
  EXPECT_EQ(IniSectionListCount(document->Sections()), 1);
  EXPECT_EQ(IniSectionListItem(document->Sections(), 0), section);
  // An index past the last section gives nullptr.
  EXPECT_EQ(IniSectionListItem(document->Sections(), 1), nullptr);
}

// --- Where new items go ---

TEST(IniPlacement, NewKeysGoAfterTheKeyBlockBeforeBlankLinesAndBlocks) {
  TRef<TIniFile> document = ParseDocument("[S]\r\nk1=1\r\n\r\nobject O\r\nend\r\n");
  TIniList* section = IniFindSection(document.Get(), u"S");
  // "k2" goes right after "k1", at the key-block end, ahead of the blank line and the block.
  IniWriteString(section, u"k2", u"2");
  EXPECT_EQ(TextOf(section), "[S]\r\nk1=1\r\nk2=2\r\n\r\nobject O\r\nend\r\n");
  // Removing k1 and then k2 empties the key block, so k3 is inserted at position 0, still ahead of
  // the blank line.
  section->Remove(0);
  section->Remove(0);
  IniWriteString(section, u"k3", u"3");
  EXPECT_EQ(TextOf(section), "[S]\r\nk3=3\r\n\r\nobject O\r\nend\r\n");
  ExpectConsistent(section);
}

TEST(IniPlacement, NewSectionsEndWithABlankLineAndTakeKeysBeforeIt) {
  TRef<TIniFile> document = MakeRef<TIniFile>();
  // Each new section is appended with a blank line after it; later keys are inserted before that
  // blank line.
  IniWriteSectionInteger(document.Get(), u"Main", u"a", 1);
  IniWriteSectionBool(document.Get(), u"Main", u"b", true);
  IniWriteSectionFloat(document.Get(), u"Other", u"f", 0.25);
  // Writing an existing key replaces its value in place, so "a" keeps its place ahead of "b".
  IniWriteSectionString(document.Get(), u"Main", u"a", u"x");
  EXPECT_EQ(TextOf(document.Get()), "[Main]\r\na=x\r\nb=1\r\n\r\n[Other]\r\nf=0.25\r\n\r\n");
  EXPECT_EQ(IniReadSectionString(document.Get(), u"main", u"A", u"?"), u"x");
  EXPECT_EQ(IniReadSectionInteger(document.Get(), u"Main", u"missing", -1), -1);
  // A missing section gives the default just as a missing key does.
  EXPECT_EQ(IniReadSectionInteger(document.Get(), u"Gone", u"a", -1), -1);
  EXPECT_TRUE(IniReadSectionBool(document.Get(), u"Main", u"b", false));
  EXPECT_DOUBLE_EQ(IniReadSectionFloat(document.Get(), u"Other", u"f", 0), 0.25);
}

TEST(IniPlacement, NewObjectsFollowTheLastBlockOrTheKeyBlock) {
  TRef<TIniFile> document = ParseDocument("[S]\r\nk=1\r\n;note\r\n");
  TIniList* section = IniFindSection(document.Get(), u"S");
  // Constructing with an owner inserts the object into it: at the key-block end (index 1), ahead
  // of the comment line.
  TRef<TIniObject> first = MakeRef<TIniObject>(section, u"first", u"TA");
  EXPECT_EQ(first->Index(), 1);  // at the key-block end, before the comment
  // An empty class name writes the header without ':'.
  TRef<TIniObject> second = MakeRef<TIniObject>(section, u"second", u"");
  EXPECT_EQ(second->Index(), 2);
  EXPECT_EQ(first->RefCount(), 2);  // ours and the section's
  EXPECT_EQ(TextOf(section), "[S]\r\nk=1\r\nobject first:TA\r\nend\r\nobject second\r\nend\r\n;note\r\n");
  ExpectConsistent(section);
}

// --- Insertion, moving, removal ---

TEST(IniEditing, InsertingAtItsOwnPlaceChangesNothing) {
  TRef<TIniFile> document = ParseDocument("a=1\r\nb=2\r\nc=3\r\n");
  TIniItem* b = document->ItemAt(1);
  // Inserting at the item's own index or one past it leaves the order unchanged.
  EXPECT_TRUE(document->Insert(1, b));
  EXPECT_TRUE(document->Insert(2, b));
  EXPECT_EQ(TextOf(document.Get()), "a=1\r\nb=2\r\nc=3\r\n");
  // A move within the list leaves the count at one, so no extra reference is taken.
  EXPECT_EQ(b->RefCount(), 1);
  // Index 3 equals Count, which moves b to the end.
  EXPECT_TRUE(document->Insert(3, b));  // moves to the end
  EXPECT_EQ(TextOf(document.Get()), "a=1\r\nc=3\r\nb=2\r\n");
  EXPECT_TRUE(document->Insert(0, b));
  EXPECT_EQ(TextOf(document.Get()), "b=2\r\na=1\r\nc=3\r\n");
  EXPECT_EQ(b->RefCount(), 1);
  // With 3 items, 0..3 are valid; 4 and -1 fail, as does a null item.
  EXPECT_FALSE(document->Insert(4, b));
  EXPECT_FALSE(document->Insert(-1, b));
  EXPECT_FALSE(document->Insert(0, nullptr));
  EXPECT_EQ(document->Add(nullptr), -1);
  ExpectConsistent(document.Get());
}

TEST(IniEditing, AListIsNeverPlacedInsideItself) {
  TRef<TIniFile> document = ParseDocument("object A\r\nobject B\r\nobject C\r\nend\r\nend\r\nend\r\n");
  TIniObject* a = IniFindObject(document.Get(), u"A");
  TIniObject* b = IniFindObject(a, u"B");
  TIniObject* c = IniFindObject(b, u"C");
  // An item cannot be put inside itself or inside one of its own descendants: C holds no A, and B
  // takes neither itself nor a move into C.
  EXPECT_FALSE(c->Insert(0, a));
  EXPECT_FALSE(b->Insert(0, b));
  EXPECT_FALSE(c->Insert(0, b));
  // Moving a child up a level is fine.
  EXPECT_TRUE(document->Insert(0, c));
  EXPECT_EQ(TextOf(document.Get()), "object C\r\nend\r\nobject A\r\n  object B\r\n  end\r\nend\r\n");
  ExpectConsistent(document.Get());
  ExpectConsistent(b);
}

TEST(IniEditing, MovingBetweenListsMovesTheReference) {
  // An item added to another list is moved out of its old list: owner, index lookup and counts
  // follow, and the reference count stays 1.
  TRef<TIniFile> source = ParseDocument("k=1\r\n");
  TRef<TIniFile> target = ParseDocument("x=0\r\n");
  TIniItem* k = source->ItemAt(0);
  EXPECT_EQ(target->Add(k), 1);
  EXPECT_EQ(k->Owner(), target.Get());
  EXPECT_EQ(k->RefCount(), 1);
  EXPECT_EQ(source->Count(), 0);
  EXPECT_EQ(IniFindItem(source.Get(), u"k"), nullptr);
  EXPECT_EQ(IniFindItem(target.Get(), u"k"), k);

  // Remove hands back the reference the list held; the item has no owner and index 0. An
  // out-of-range index gives an empty reference.
  TRef<TIniItem> removed = target->Remove(1);
  EXPECT_EQ(removed.Get(), k);
  EXPECT_EQ(k->Owner(), nullptr);
  EXPECT_EQ(k->Index(), 0);
  EXPECT_EQ(target->Remove(5).Get(), nullptr);

  // The extra reference keeps the count at 2 while the item sits in the list again, so detaching
  // it cannot release it.
  TRefObject::AddReference(k);
  EXPECT_EQ(target->Add(k), 1);
  EXPECT_TRUE(IniDetachItem(k));
  // A second detach finds no owner and reports false.
  EXPECT_FALSE(IniDetachItem(k));
  EXPECT_EQ(k->RefCount(), 2);  // ours and `removed`
  TRefObject::DropReference(k);
}

TEST(IniEditing, ClearLeavesItemsHeldElsewhereAliveAndDetached) {
  TRef<TIniFile> document = ParseDocument("a=1\r\n[S]\r\nb=2\r\nobject O\r\nend\r\n");
  // Share takes extra references, so both items outlive their removal from the document.
  TRef<TIniItem> a = TRef<TIniItem>::Share(document->ItemAt(0));
  TRef<TIniList> section = TRef<TIniList>::Share(IniFindSection(document.Get(), u"S"));
  // Clear detaches every item, resetting owner and index, and empties the section index; the
  // detached section keeps its own items.
  document->Clear();
  EXPECT_EQ(document->Count(), 0);
  EXPECT_EQ(a->Owner(), nullptr);
  EXPECT_EQ(a->Index(), 0);
  EXPECT_EQ(section->Owner(), nullptr);
  EXPECT_EQ(section->Index(), 0);
  EXPECT_EQ(IniSectionListCount(document->Sections()), 0);
  EXPECT_EQ(ValueOf(IniFindItem(section.Get(), u"b")), "2");  // its own items stay
  EXPECT_EQ(IniFindSection(document.Get(), u"S"), nullptr);
}

TEST(IniEditing, CopiesAreDeepAndKeepTheKeyBlock) {
  TRef<TIniFile> document = ParseDocument("[S]\r\nk=1\r\n\r\nobject O:T\r\n  v=2\r\nend\r\n");
  TIniList* section = IniFindSection(document.Get(), u"S");
  TRef<TIniItem> clone = section->Clone();
  // Cloning a section gives a TIniSection, so the cast must succeed.
  TIniList* copy = dynamic_cast<TIniSection*>(clone.Get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(TextOf(copy), TextOf(section));
  EXPECT_EQ(copy->KeyBlockEnd(), section->KeyBlockEnd());
  // Changing a value in the copy's nested object leaves the original at "2": the clone is deep.
  IniSetString(IniFindItem(IniFindObject(copy, u"O"), u"v"), u"changed");
  EXPECT_EQ(ValueOf(IniFindItem(IniFindObject(section, u"O"), u"v")), "2");

  TRef<TIniItem> documentClone = document->Clone();
  TIniFile* copiedDocument = dynamic_cast<TIniFile*>(documentClone.Get());
  ASSERT_NE(copiedDocument, nullptr);
  // A cloned document rebuilds its section index along with the text.
  EXPECT_EQ(IniSectionListCount(copiedDocument->Sections()), 1);
  EXPECT_EQ(TextOf(copiedDocument), TextOf(document.Get()));

  TRef<TIniObject> target = MakeRef<TIniObject>(nullptr, u"T", u"C");
  // The section's three items (k=1, the blank line, object O) are copied in, while the target
  // keeps its own name "T".
  IniCopyItems(target.Get(), section);
  EXPECT_EQ(target->Count(), 3);
  EXPECT_EQ(KeyOf(target.Get()), "T");
}

TEST(IniEditing, CopyingAListIntoItselfCopiesEachItemOnce) {
  // The source grows while it is copied: only the items it had at the start
  // are copied, also when the target is one of its own blocks.
  struct TCase {
    const char* Target;  // object name, or empty for the section itself
    const char* Expected;
  };
  // With the section as target, its two items are appended again once. With O as target, only a
  // and O are copied, and O is copied after a=1 was added to it, so the nested copy holds b=2 and
  // a=1.
  const TCase cases[] = {
      {"", "[S]\r\na=1\r\nobject O\r\n  b=2\r\nend\r\na=1\r\nobject O\r\n  b=2\r\nend\r\n"},
      {"O", "[S]\r\na=1\r\nobject O\r\n  b=2\r\n  a=1\r\n  object O\r\n    b=2\r\n    a=1\r\n  end\r\nend\r\n"},
  };
  for (const TCase& c : cases) {
    TRef<TIniFile> document = ParseDocument("[S]\r\na=1\r\nobject O\r\n  b=2\r\nend\r\n");
    TIniList* section = IniFindSection(document.Get(), u"S");
    TIniList* target = *c.Target ? IniFindObject(section, u"O") : section;
    IniCopyItems(target, section);
    EXPECT_EQ(TextOf(document.Get()), c.Expected) << c.Target;
    ExpectConsistent(target);
  }
}

TEST(IniEditing, AssignCopiesListsAndReadsOtherWritersBack) {
  TRef<TIniFile> document = ParseDocument("[S]\r\nk=1\r\nobject O:T\r\n  v=2\r\n  ;c\r\nend\r\n");
  TIniList* section = IniFindSection(document.Get(), u"S");
  TRef<TIniObject> target = MakeRef<TIniObject>(nullptr, u"keep", u"Name");
  // Assign replaces the items but keeps the target's own name and class, "keep:Name".
  target->Assign(section);
  EXPECT_EQ(TextOf(target.Get()), "object keep:Name\r\n  k=1\r\n  object O:T\r\n    v=2\r\n    ;c\r\n  end\r\nend\r\n");

  // A single line is read back as that line.
  TRef<TIniItem> line = MakeRef<TIniItem>();
  IniSetKey(line.Get(), u"solo");
  IniSetString(line.Get(), u"1");
  // A single key item is written and read back as one line.
  target->Assign(line.Get());
  EXPECT_EQ(TextOf(target.Get()), "object keep:Name\r\n  solo=1\r\nend\r\n");

  // Assigning a list that lives inside the target keeps it alive.
  target->Assign(section);
  // The target becomes O's items (v=2 and ;c), although O itself lived in the target.
  target->Assign(IniFindObject(target.Get(), u"O"));
  EXPECT_EQ(TextOf(target.Get()), "object keep:Name\r\n  v=2\r\n  ;c\r\nend\r\n");
  // Assigning null leaves the list empty.
  target->Assign(nullptr);
  EXPECT_EQ(target->Count(), 0);
}

TEST(IniEditing, ADocumentAssignedFromATextWriterGetsSections) {
  // A writer that is not a list: its text is read back at document level.
  struct TRawWriter : TTextWriter {
    void WriteTo(TTextSaver* saver) override {
      const std::string text = "top=1\r\n[A]\r\na=2\r\n";
      saver->WriteBytes(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()) - 1, 0,
                        static_cast<int32_t>(text.size()));
    }
  };
  TRef<TRawWriter> writer = MakeRef<TRawWriter>();
  TRef<TIniFile> document = ParseDocument("old=1\r\n");
  // The old line is gone and the writer's "[A]" header starts a real section at document level.
  document->Assign(writer.Get());
  EXPECT_EQ(ValueOf(IniFindItem(IniFindSection(document.Get(), u"A"), u"a")), "2");
  EXPECT_EQ(IniFindItem(document.Get(), u"old"), nullptr);
  TRef<TIniObject> object = MakeRef<TIniObject>();
  object->Assign(writer.Get());  // below document level the header ends the reading
  EXPECT_EQ(TextOf(object.Get()), "object\r\n  top=1\r\nend\r\n");
}

// --- Paths ---

TEST(IniPaths, WalksSectionsObjectsAndItems) {
  TRef<TIniFile> document = ParseDocument(
      "[Main]\r\nsav_autorecovery=1\r\nobject CustomBtn\r\n  object 0\r\n    LeftTop=5\r\n  end\r\nend\r\n");
  // At document level the first segment names a section; within a list, segments name objects and
  // the last names a key.
  EXPECT_EQ(ValueOf(IniFindPath(document.Get(), u"Main:sav_autorecovery", u':', false)), "1");
  TIniList* main = IniFindSection(document.Get(), u"Main");
  EXPECT_EQ(ValueOf(IniFindPath(main, u"CustomBtn:0:LeftTop", u':', false)), "5");
  // The separator is a parameter, so '.' works the same as ':'.
  EXPECT_EQ(ValueOf(IniFindPath(main, u"CustomBtn.0.LeftTop", u'.', false)), "5");
  // A trailing separator, or no further segment, returns the object itself.
  EXPECT_EQ(IniFindPath(main, u"CustomBtn:", u':', false), IniFindObject(main, u"CustomBtn"));
  EXPECT_EQ(IniFindPath(main, u"CustomBtn", u':', false), IniFindObject(main, u"CustomBtn"));
  EXPECT_EQ(IniFindPath(document.Get(), u"Main:", u':', false), main);
  EXPECT_EQ(IniFindPath(document.Get(), u"Main", u':', false), main);
  // An empty first segment steps into the list's first block, here CustomBtn.
  EXPECT_EQ(IniFindPath(main, u":0:LeftTop", u':', false), IniFindPath(main, u"CustomBtn:0:LeftTop", u':', false));
  // An empty path returns the start list.
  EXPECT_EQ(IniFindPath(document.Get(), u"", u':', false), document.Get());
  EXPECT_EQ(IniFindPath(document.Get(), u"Gone:x", u':', false), nullptr);
  // A leading empty segment at document level finds no block here, so the whole path fails.
  EXPECT_EQ(IniFindPath(document.Get(), u":Main:x", u':', false), nullptr);
  EXPECT_EQ(IniFindPath(nullptr, u"a", u':', true), nullptr);
}

TEST(IniPaths, CreationMakesWhatIsMissing) {
  TRef<TIniFile> document = MakeRef<TIniFile>();
  // Both the section "Main" and its key are created.
  TIniItem* key = IniFindOrAddPath(document.Get(), u":Main:key");
  ASSERT_NE(key, nullptr);
  IniSetInteger(key, 42);
  // A second call with other letter cases finds the same item instead of adding.
  EXPECT_EQ(IniFindOrAddPath(document.Get(), u"main:KEY"), key);
  EXPECT_EQ(IniReadSectionInteger(document.Get(), u"Main", u"key", 0), 42);

  // The blocks Btn and 0 and the key are created as needed.
  TIniItem* deep = IniFindOrAddPath(document.Get(), u"Main:Btn:0:LeftTop");
  IniSetString(deep, u"7");
  // A trailing separator makes the last segment a block, so block "1" is created and returned.
  TIniItem* blockEnd = IniFindOrAddPath(document.Get(), u"Main:Btn:1:");
  EXPECT_NE(dynamic_cast<TIniObject*>(blockEnd), nullptr);
  EXPECT_EQ(TextOf(document.Get()),
            "[Main]\r\nkey=42\r\nobject Btn\r\n  object 0\r\n    LeftTop=7\r\n  end\r\n  object 1\r\n  end\r\nend\r\n\r\n");
  // A single segment at document level names a top-level key, not a section.
  TIniItem* top = IniFindOrAddPath(document.Get(), u"topkey");
  EXPECT_EQ(top->Owner(), document.Get());
}

// --- Values ---

TEST(IniValues, TypedReadsAndWrites) {
  TRef<TIniItem> item = MakeRef<TIniItem>();
  struct TBoolCase {
    const char* Value;
    int Expected;  // 2: the default
  };
  // Only exactly "1" and "0" are read as booleans; "true", "01", "" and " 1" all give the default,
  // which is checked with both true and false.
  for (const TBoolCase& c : {TBoolCase{"1", 1}, TBoolCase{"0", 0}, TBoolCase{"true", 2}, TBoolCase{"01", 2},
                             TBoolCase{"", 2}, TBoolCase{" 1", 2}}) {
    item->SetValue(Bs(c.Value));
    if (c.Expected == 2) {
      EXPECT_TRUE(IniGetBool(item.Get(), true)) << c.Value;
      EXPECT_FALSE(IniGetBool(item.Get(), false)) << c.Value;
    } else {
      EXPECT_EQ(IniGetBool(item.Get(), c.Expected == 0), c.Expected == 1) << c.Value;
    }
  }
  EXPECT_TRUE(IniGetBool(nullptr, true));
  IniSetBool(item.Get(), true);
  EXPECT_EQ(ValueOf(item.Get()), "1");
  IniSetBool(item.Get(), false);
  EXPECT_EQ(ValueOf(item.Get()), "0");

  IniSetFloat(item.Get(), 0.5);
  // Floats are written in shortest form: 2.0 as "2", and 1/3 to 16 digits, which reads back to the
  // same double.
  EXPECT_EQ(ValueOf(item.Get()), "0.5");
  IniSetFloat(item.Get(), 2.0);
  EXPECT_EQ(ValueOf(item.Get()), "2");
  IniSetFloat(item.Get(), 1.0 / 3.0);
  EXPECT_EQ(ValueOf(item.Get()), "0.3333333333333333");
  EXPECT_DOUBLE_EQ(IniGetFloat(item.Get(), 0), 0.3333333333333333);
  item->SetValue(Bs("x"));
  // Text that is not a number gives the default.
  EXPECT_EQ(IniGetFloat(item.Get(), -1.5), -1.5);

  IniSetInteger(item.Get(), -17);
  EXPECT_EQ(IniGetInteger(item.Get(), 0), -17);
  IniSetInt64(item.Get(), 1LL << 40);
  EXPECT_EQ(IniGetInt64(item.Get(), 0), 1LL << 40);
  // 2^40 does not fit 32 bits, so the 32-bit read returns its default instead of a cut-down value.
  EXPECT_EQ(IniGetInteger(item.Get(), 3), 3);  // out of 32-bit range
  EXPECT_EQ(IniGetInteger(nullptr, 3), 3);

  IniSetString(item.Get(), u"\u00E9t\u00E9");
  EXPECT_EQ(ValueOf(item.Get()), "\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(IniGetString(item.Get()), u"\u00E9t\u00E9");
  item->SetValue(Bs("ok\xFFrest"));
  EXPECT_EQ(IniGetString(item.Get()), u"ok");  // lenient: up to the bad byte
  EXPECT_EQ(IniGetRawValue(item.Get()).ToAnsi(), "ok\xFFrest");
  EXPECT_EQ(IniGetString(nullptr), u"");

  item->SetValue(Bs("1,2,,x"));
  TCommaList fields;
  // Empty fields count: "1,2,,x" gives 4 fields, and field 1 reads as 2.
  IniSplitValue(item.Get(), fields, ',');
  EXPECT_EQ(fields.Count(), 4);
  EXPECT_EQ(fields.ItemIntDef(1, 0), 2);
  // A null item leaves the field list empty.
  IniSplitValue(nullptr, fields, ',');
  EXPECT_EQ(fields.Count(), 0);
}

TEST(IniValues, ComparisonFlagsReadInOppositeSenses) {
  TRef<TIniItem> item = MakeRef<TIniItem>();
  item->SetValue(Bs("Abc"));
  // Here true compares with case and false ignores it: "Abc" matches "abc" only with false.
  EXPECT_FALSE(IniValueEquals(item.Get(), u"abc", true));
  EXPECT_TRUE(IniValueEquals(item.Get(), u"abc", false));
  EXPECT_TRUE(IniValueEquals(item.Get(), u"Abc", true));
  EXPECT_FALSE(IniValueEquals(nullptr, u"", false));
  const std::vector<UString> texts = {u"x", u"abc", u"Abc"};
  // The flag reads the other way here: true matches ignoring case and stops at "abc" (1), false
  // needs an exact match, "Abc" (2).
  EXPECT_EQ(IniValueIndex(item.Get(), texts, true, -1), 1);
  EXPECT_EQ(IniValueIndex(item.Get(), texts, false, -1), 2);
  EXPECT_EQ(IniValueIndex(item.Get(), std::vector<UString>{u"q"}, true, -1), -1);
  // A null item returns the given default index, not -1.
  EXPECT_EQ(IniValueIndex(nullptr, texts, true, -9), -9);
}

TEST(IniValues, ShortcutsOverLists) {
  TRef<TIniFile> document = ParseDocument("flag=1\r\n");
  EXPECT_TRUE(IniReadBool(document.Get(), u"flag", false));
  EXPECT_FALSE(IniReadBool(document.Get(), u"other", false));
  EXPECT_EQ(IniReadString(document.Get(), u"other", u"dflt"), u"dflt");
  IniWriteString(document.Get(), u"other", u"v");
  EXPECT_EQ(IniReadString(document.Get(), u"OTHER", u"dflt"), u"v");
  TCommaList fields;
  // An empty section name reads from the top level of the document.
  IniSplitSectionValue(document.Get(), u"", u"flag", fields, ',');
  EXPECT_EQ(fields.ItemIntDef(0, 0), 1);
  EXPECT_EQ(IniReadSectionString(nullptr, u"a", u"b", u"d"), u"d");
}

}  // namespace
}  // namespace tamrel
