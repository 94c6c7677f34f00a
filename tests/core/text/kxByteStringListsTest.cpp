/*
 * Tests the byte-string list utilities: TCommaList, which splits a byte string at a one-byte
 * separator and reads fields as text, integers, floats or booleans, and SetSeparatedField, which
 * rewrites one field. It also covers line iteration with FirstLine and NextLine, the growable
 * TByteStringList and its class wrapper, TPListParser, which fills one value slot per declared key
 * from key/value text, and TStringIntern, which hands out one shared stored string per distinct
 * text. The helpers Fields and Lines turn results into std::string vectors so each case compares
 * in a single EXPECT_EQ.
 */
#include "core/text/kxByteStringLists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "tests/core/TextHelpers.h"

namespace tamrel {
namespace {

std::vector<std::string> Fields(const TCommaList& list) {
  std::vector<std::string> fields;
  // Each field is copied out through ItemBytes in index order.
  for (int32_t k = 0; k < list.Count(); ++k) fields.push_back(list.ItemBytes(k).ToAnsi());
  return fields;
}

// --- TCommaList ---

struct TFieldCase {
  const char* Text;
  char Separator;
  std::vector<std::string> Expected;
};

class CommaListSplit : public ::testing::TestWithParam<TFieldCase> {};

TEST_P(CommaListSplit, GivesTheFieldsBetweenSeparators) {
  const TFieldCase& c = GetParam();
  TCommaList list;
  list.Split(Bs(c.Text), static_cast<uint8_t>(c.Separator));
  EXPECT_EQ(Fields(list), c.Expected);
}

// An empty text gives no fields, while a lone separator gives two empty ones; likewise a trailing
// separator adds an empty last field.
INSTANTIATE_TEST_SUITE_P(
    Texts, CommaListSplit,
    ::testing::Values(TFieldCase{"", ',', {}}, TFieldCase{",", ',', {"", ""}}, TFieldCase{"a,,b", ',', {"a", "", "b"}},
                      TFieldCase{"abc", ',', {"abc"}}, TFieldCase{"1|2|3", '|', {"1", "2", "3"}},
                      // Seven separators: past the packed form.
                      TFieldCase{"a,b,c,d,e,f,g,h", ',', {"a", "b", "c", "d", "e", "f", "g", "h"}},
                      // Exactly five separators still fit the packed form.
                      TFieldCase{"a,b,c,d,e,f", ',', {"a", "b", "c", "d", "e", "f"}},
                      // A separator at 63 does not fit a 6-bit group.
                      TFieldCase{"x,", ',', {"x", ""}},
                      TFieldCase{"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa,z,y", ',',
                                 {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "z", "y"}},
                      TFieldCase{"a,aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa,b,c", ',',
                                 {"a", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "b", "c"}}));

TEST(CommaList, LongListsGrowTheirPositionArray) {
  std::string text;
  std::vector<std::string> expected;
  for (int i = 0; i < 100; ++i) {
    if (i > 0) text += ';';
    text += std::to_string(i * 7);
    expected.push_back(std::to_string(i * 7));
  }
  TCommaList list;
  list.Split(Bs(text), ';');
  EXPECT_EQ(Fields(list), expected);
  // The last number is 99 * 7 = 693; no separator follows the last field, so SeparatorAt gives -1.
  EXPECT_EQ(list.ItemIntDef(99, -1), 693);
  EXPECT_EQ(list.SeparatorAt(99), -1);
}

struct TReadCase {
  const char* Field;
  int32_t Int;       // default -7
  int64_t Int64;     // default -7
  double Float;      // default -0.5
  int Bool;          // default 2 for "neither"
};

class CommaListRead : public ::testing::TestWithParam<TReadCase> {};

TEST_P(CommaListRead, ParsesTheFieldOrGivesTheDefault) {
  const TReadCase& c = GetParam();
  TCommaList list;
  // Wrapping the field between head and tail makes it field 1, so it must be parsed without its
  // neighbours.
  list.Split(ConcatByteStrings(Bs(std::string("head,") + c.Field), Bs(",tail")), ',');
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.ItemIntDef(1, -7), c.Int);
  EXPECT_EQ(list.ItemInt64Def(1, -7), c.Int64);
  EXPECT_DOUBLE_EQ(list.ItemFloatDef(1, -0.5), c.Float);
  // Bool 2 means the field reads as neither true nor false, so each default comes back; otherwise
  // the default is the opposite of the expected value, so a fallback would fail the check.
  if (c.Bool == 2) {
    EXPECT_TRUE(list.ItemBoolDef(1, true));
    EXPECT_FALSE(list.ItemBoolDef(1, false));
  } else {
    EXPECT_EQ(list.ItemBoolDef(1, c.Bool == 0), c.Bool == 1);
  }
}

// Leading blanks are accepted; 2.5 and 1e3 parse only as floats; trailing junk fails every number;
// 9000000000 overflows int32 but fits int64; 01 reads as 1 but not as a boolean.
INSTANTIATE_TEST_SUITE_P(
    Fields, CommaListRead,
    ::testing::Values(TReadCase{"42", 42, 42, 42.0, 2}, TReadCase{"", -7, -7, -0.5, 2},
                      TReadCase{"1", 1, 1, 1.0, 1}, TReadCase{"0", 0, 0, 0.0, 0},
                      TReadCase{" -12", -12, -12, -12.0, 2}, TReadCase{"2.5", -7, -7, 2.5, 2},
                      TReadCase{"1e3", -7, -7, 1000.0, 2}, TReadCase{"12x", -7, -7, -0.5, 2},
                      TReadCase{"9000000000", -7, 9000000000LL, 9e9, 2}, TReadCase{"01", 1, 1, 1.0, 2}));

TEST(CommaList, MissingFieldsGiveDefaultsAndRanges) {
  TCommaList list;
  list.Split(Bs("a,,b"), ',');
  EXPECT_EQ(list.ItemText(1), u"");
  // ItemText gives the empty field as empty, while ItemTextDef treats an empty field like a
  // missing one and returns the default.
  EXPECT_EQ(list.ItemTextDef(1, u"x"), u"x");
  EXPECT_EQ(list.ItemTextDef(2, u"x"), u"b");
  EXPECT_EQ(list.ItemTextDef(3, u"x"), u"x");
  EXPECT_EQ(list.ItemIntDef(-1, 5), 5);

  int32_t start = -9, length = -9;
  // Out of range, ItemRange returns false, setting start to the text length 4 and length to 0; for
  // -1, start becomes 0.
  EXPECT_FALSE(list.ItemRange(5, start, length));
  EXPECT_EQ(start, 4);
  EXPECT_EQ(length, 0);
  EXPECT_FALSE(list.ItemRange(-1, start, length));
  EXPECT_EQ(start, 0);
  EXPECT_TRUE(list.ItemRange(2, start, length));
  EXPECT_EQ(start, 3);
  EXPECT_EQ(length, 1);
  // SeparatorAt gives the byte offset of the separator after field k: 1 and 2 in a,,b, and none
  // after the last field.
  EXPECT_EQ(list.SeparatorAt(0), 1);
  EXPECT_EQ(list.SeparatorAt(1), 2);
  EXPECT_EQ(list.SeparatorAt(2), -1);
}

TEST(CommaList, WholeTextFieldIsShared) {
  const TByteString text = Bs("only");
  TCommaList list;
  list.Split(text, ',');
  // A text with no separator yields a single field that shares the input's storage instead of
  // copying it.
  EXPECT_TRUE(list.ItemBytes(0).Bytes().SharesStorageWith(text.Bytes()));
}

TEST(CommaList, SplitFromRecordsTheStartAsASeparator) {
  TCommaList list;
  // Separators are looked for only from the start offset on, and the byte at that offset ends the
  // first field: in key=a,b the = at 3 splits off key. In a,b offset 3 is the end, so the comma is
  // not split; -1 splits from the beginning.
  list.SplitFrom(Bs("key=a,b"), 3, ',');
  EXPECT_EQ(Fields(list), (std::vector<std::string>{"key", "a", "b"}));
  list.SplitFrom(Bs("a,b"), 3, ',');
  EXPECT_EQ(Fields(list), (std::vector<std::string>{"a,b"}));
  list.SplitFrom(Bs("a,b"), -1, ',');
  EXPECT_EQ(Fields(list), (std::vector<std::string>{"a", "b"}));
}

TEST(CommaList, SplitTextUsesTheLowByteOfTheSeparator) {
  TCommaList list;
  // Only the separator's low byte is compared, so the non-ASCII letters do not split the text.
  list.SplitText(u"\u00E9t\u00E9;x", u';');
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.ItemText(0), u"\u00E9t\u00E9");
}

TEST(SeparatedField, ReplacesOrAppendsTheField) {
  struct TCase {
    const char* Text;
    int32_t K;
    const char* Expected;
  };
  // An index past the end pads with empty fields: a,b with k = 3 becomes a,b,,v and an empty text
  // with k = 2 becomes ,,v; the empty field after a trailing separator is replaced in place.
  for (const TCase& c : {TCase{"a,b", 3, "a,b,,v"}, TCase{"a,b", 0, "v,b"}, TCase{"", 0, "v"},
                         TCase{"a,b,c", 1, "a,v,c"}, TCase{"a,b", 1, "a,v"}, TCase{"", 2, ",,v"},
                         TCase{"a,", 1, "a,v"}}) {
    TByteString text = Bs(c.Text);
    EXPECT_TRUE(SetSeparatedField(text, c.K, Bs("v"), ',')) << c.Text;
    EXPECT_EQ(text.ToAnsi(), c.Expected) << c.Text << " k=" << c.K;
  }
  TByteString text = Bs("a");
  // A negative index fails and leaves the text unchanged.
  EXPECT_FALSE(SetSeparatedField(text, -1, Bs("v"), ','));
  EXPECT_EQ(text.ToAnsi(), "a");
}

// --- Lines ---

std::vector<std::string> Lines(const std::string& bytes) {
  const TByteString text = Bs(bytes);
  std::vector<std::string> lines;
  int32_t start = 0, length = 0;
  // FirstLine fails only on an empty text; each NextLine moves past one line break.
  if (FirstLine(text, start, length)) {
    do lines.push_back(text.ToAnsi(start, length));
    while (NextLine(text, start, length));
  }
  return lines;
}

TEST(LineIteration, EachBreakKindEndsOneLine) {
  using V = std::vector<std::string>;
  // CR LF and LF CR each count as one break, CR CR and LF LF as two; a trailing break yields an
  // empty last line.
  EXPECT_EQ(Lines("a\r\nb"), (V{"a", "b"}));
  EXPECT_EQ(Lines("a\n\nb"), (V{"a", "", "b"}));
  EXPECT_EQ(Lines("a\r\n"), (V{"a", ""}));
  EXPECT_EQ(Lines("a\n\rb"), (V{"a", "b"}));
  EXPECT_EQ(Lines("a\r\rb"), (V{"a", "", "b"}));
  EXPECT_EQ(Lines("a\r\n\r\nb"), (V{"a", "", "b"}));
  EXPECT_EQ(Lines(""), V{});
  EXPECT_EQ(Lines("\n"), (V{"", ""}));
}

// --- TByteStringList ---

TEST(ByteStringList, AppendInsertDeleteKeepOrder) {
  TByteStringList list;
  EXPECT_EQ(list.Count, 0);
  // Append returns the index of the new item.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(list.Append(Bs(std::to_string(i))), i);
  // After 20 appends the backing array has grown to 32 slots.
  EXPECT_EQ(list.Items.size(), 32u);
  EXPECT_TRUE(list.Insert(0, Bs("first")));
  EXPECT_TRUE(list.Insert(21, Bs("last")));
  // Inserting at Count appends, but 23 is past the 22 items and fails, as does -1.
  EXPECT_FALSE(list.Insert(23, Bs("x")));
  EXPECT_FALSE(list.Insert(-1, Bs("x")));
  EXPECT_EQ(list.Count, 22);
  EXPECT_EQ(list.ItemAt(0).ToAnsi(), "first");
  EXPECT_EQ(list.ItemAt(21).ToAnsi(), "last");

  TByteString removed;
  // Delete hands the removed item out and shifts the rest down; the vacated slot 21 is emptied.
  list.Delete(1, removed);
  EXPECT_EQ(removed.ToAnsi(), "0");
  EXPECT_EQ(list.ItemAt(1).ToAnsi(), "1");
  EXPECT_TRUE(list.Items[21].IsEmpty());
  // An out-of-range index removes nothing and empties the output.
  list.Delete(50, removed);
  EXPECT_TRUE(removed.IsEmpty());
  EXPECT_EQ(list.IndexOf(Bs("5")), 5);
  EXPECT_EQ(list.IndexOf(Bs("nope")), -1);
  EXPECT_EQ(list.ItemIntDef(5, -1), 5);
  // first is not a number, so the default comes back.
  EXPECT_EQ(list.ItemIntDef(0, -1), -1);
  EXPECT_EQ(list.ItemIntDef(99, -1), -1);
}

TEST(ByteStringList, AddingAnItemOfTheListItselfSurvivesGrowth) {
  // The argument may live in the array that the addition reallocates.
  for (const bool insert : {false, true}) {
    TByteStringList list;
    list.Append(Bs("kept"));
    for (int i = 1; i < 40; ++i) {
      // 39 additions cross several growths of Items while the argument still refers into it.
      if (insert) ASSERT_TRUE(list.Insert(0, list.Items[list.Count - 1]));
      else list.Append(list.Items[0]);
    }
    for (int i = 0; i < list.Count; ++i) ASSERT_EQ(list.ItemAt(i).ToAnsi(), "kept") << insert << " " << i;
  }
}

TEST(ByteStringList, RemoveEmptyKeepsTheOthersInOrder) {
  TByteStringList list;
  for (const char* s : {"", "a", "", "", "b", ""}) list.Append(Bs(s));
  // RemoveEmpty returns the number removed, here 4.
  EXPECT_EQ(list.RemoveEmpty(), 4);
  ASSERT_EQ(list.Count, 2);
  EXPECT_EQ(list.ItemAt(0).ToAnsi(), "a");
  EXPECT_EQ(list.ItemAt(1).ToAnsi(), "b");
}

TEST(ByteStringList, SortsARangeByCodePointsOrByTheCallersOrder) {
  TByteStringList list;
  for (const char* s : {"z", "b", "\xC3\xA9", "B", "a", "c"}) list.Append(Bs(s));
  // Only indices 1 to 99, clipped to the list, are sorted by code point, so z stays first; B sorts
  // before lowercase and the non-ASCII item goes last.
  SortByteStringList(list, nullptr, nullptr, 1, 99);
  std::vector<std::string> sorted;
  for (int i = 0; i < list.Count; ++i) sorted.push_back(list.ItemAt(i).ToAnsi());
  EXPECT_EQ(sorted, (std::vector<std::string>{"z", "B", "a", "b", "c", "\xC3\xA9"}));

  auto descending = [](void*, const TByteString& a, const TByteString& b) { return b.Compare(a); };
  // The comparator receives the null context; the range -5 to 99 is clamped to the whole list, so
  // all six items are sorted in descending order.
  SortByteStringList(list, descending, nullptr, -5, 99);
  EXPECT_EQ(list.ItemAt(0).ToAnsi(), "\xC3\xA9");
  EXPECT_EQ(list.ItemAt(5).ToAnsi(), "B");
}

TEST(ByteStringListClass, AssignItemsKeepsTheCountWithinTheArray) {
  TRef<TByteStringListClass> list = MakeRef<TByteStringListClass>();
  for (const char* s : {"a", "b", "c"}) list->Append(Bs(s));
  // Assigning fewer items lowers Count to 2.
  list->AssignItems({Bs("x"), Bs("y")});
  EXPECT_EQ(list->Count(), 2);
  TByteString item = Bs("untouched");
  // Index 2 is past Count now, so ItemAt leaves its output argument untouched.
  list->ItemAt(2, item);
  EXPECT_EQ(item.ToAnsi(), "untouched");
  list->ItemAt(1, item);
  EXPECT_EQ(item.ToAnsi(), "y");
  list->AssignItems({});
  EXPECT_EQ(list->Count(), 0);
}

// --- TPListParser ---

class PListParser : public ::testing::Test {
protected:
  void SetUp() override {
    // Keys are declared in order with target 0, so each key's value goes to the slot of its
    // declared index.
    for (const char16_t* key : {u"name", u"id", u"type", u"range"}) parser.AddKey(key, 0);
  }
  TPListParser parser;
  TByteStringList values;
};

TEST_F(PListParser, ReadsPairsInDeclaredOrder) {
  // Parse returns the number of pairs read; values gets one slot per key, empty where a key is
  // absent, and Targets stays empty since no key has a target.
  EXPECT_EQ(parser.Parse(values, Bs("name: x; type: y"), ':', ';'), 2);
  ASSERT_EQ(values.Count, 4);
  EXPECT_EQ(values.ItemAt(0).ToAnsi(), "x");
  EXPECT_TRUE(values.ItemAt(1).IsEmpty());
  EXPECT_EQ(values.ItemAt(2).ToAnsi(), "y");
  EXPECT_TRUE(parser.Targets.empty());
}

TEST_F(PListParser, TrimsBlanksAndIgnoresKeyCase) {
  // Key case and blanks around keys and values are ignored, and the trailing separator adds
  // nothing.
  EXPECT_EQ(parser.Parse(values, Bs("  Name : x  ;"), ':', ';'), 1);
  EXPECT_EQ(values.ItemAt(0).ToAnsi(), "x");
  // A repeated key keeps its last value, and id with nothing after the colon leaves its slot
  // empty.
  EXPECT_EQ(parser.Parse(values, Bs("name:a;name:b;id:"), ':', ';'), 3);
  EXPECT_EQ(values.ItemAt(0).ToAnsi(), "b");
  EXPECT_TRUE(values.ItemAt(1).IsEmpty());
}

TEST_F(PListParser, FailsAtTheKeyThatIsNotAccepted) {
  // Keys must come in declared order; the result is minus one more than the offset of the rejected
  // key, 9 in both texts. A pair with no key separator fails at offset 0, giving -1.
  EXPECT_EQ(parser.Parse(values, Bs("type: y; name: x"), ':', ';'), -(9 + 1));
  EXPECT_EQ(parser.Parse(values, Bs("name: x; colour: red"), ':', ';'), -(9 + 1));
  EXPECT_EQ(parser.Parse(values, Bs("name x"), ':', ';'), -1);
}

TEST_F(PListParser, ParsingEmptiesEarlierValues) {
  values.Append(Bs("old"));
  for (int i = 0; i < 6; ++i) values.Append(Bs("old"));
  // Parsing resets the list to one empty slot per key, dropping all seven old entries.
  EXPECT_EQ(parser.Parse(values, Bs("id: 7"), ':', ';'), 1);
  EXPECT_EQ(values.Count, 4);
  EXPECT_TRUE(values.ItemAt(0).IsEmpty());
  EXPECT_EQ(values.ItemAt(1).ToAnsi(), "7");
}

TEST(PListParserTargets, KeysWithTargetsFillTheirSlots) {
  TPListParser parser;
  parser.AddKey(u"a", 0);
  // A target of 5 sends b's value to slot 5, while c keeps its declared index 2, so the list grows
  // to six slots.
  parser.AddKey(u"b", 5);
  parser.AddKey(u"c", 0);
  TByteStringList values;
  EXPECT_EQ(parser.Parse(values, Bs("a=1,b=2,c=3"), '=', ','), 3);
  ASSERT_EQ(values.Count, 6);
  EXPECT_EQ(values.ItemAt(0).ToAnsi(), "1");
  EXPECT_EQ(values.ItemAt(5).ToAnsi(), "2");
  EXPECT_EQ(values.ItemAt(2).ToAnsi(), "3");
}

// --- TStringIntern ---

TEST(StringIntern, EqualTextsShareOneStoredString) {
  TStringIntern intern;
  const TByteString first = intern.Intern(u"Caption");
  // The seven bytes from offset 1 of xCaptiony are the same text, so the stored string from the
  // first call is returned.
  const TByteString fromBytes = intern.Intern(Bs("xCaptiony"), 1, 7);
  const std::string raw = "Caption";
  const TByteString fromBuffer =
      intern.Intern(reinterpret_cast<const uint8_t*>(raw.data()), static_cast<int32_t>(raw.size()) - 1, 0, 7);
  EXPECT_TRUE(fromBytes.Bytes().SharesStorageWith(first.Bytes()));
  EXPECT_TRUE(fromBuffer.Bytes().SharesStorageWith(first.Bytes()));
  EXPECT_EQ(intern.Count, 1);
  // Matching is case-sensitive, so this adds a second entry.
  EXPECT_FALSE(intern.Intern(u"caption").Bytes().SharesStorageWith(first.Bytes()));
  EXPECT_EQ(intern.Count, 2);

  const TByteString whole = Bs("Whole");
  // New whole-string input is stored as given, without a copy.
  EXPECT_TRUE(intern.Intern(whole).Bytes().SharesStorageWith(whole.Bytes()));
  EXPECT_EQ(intern.IndexOf(u"Whole"), 2);
  EXPECT_EQ(intern.IndexOf(u"missing"), -1);
}

TEST(StringIntern, DistinctInvalidBytesStayDistinct) {
  TStringIntern intern;
  const uint8_t ff[] = {0xFF};
  const uint8_t fe[] = {0xFE};
  intern.Intern(ff, 0, 0, 1);
  // Bytes that do not form valid text are compared as bytes, so 0xFF and 0xFE stay two entries.
  EXPECT_EQ(intern.Intern(fe, 0, 0, 1).ByteAt(0), 0xFE);
  EXPECT_EQ(intern.Count, 2);
}

TEST(StringIntern, GrowsAndReservesWithoutLosingItems) {
  TStringIntern intern;
  // Reserve rounds the request up to a power of two and returns the capacity.
  EXPECT_EQ(intern.Reserve(1000), 1024);
  for (int i = 0; i < 300; ++i) intern.Add(Bs("k" + std::to_string(i)));
  // 300 additions fill 512 slots.
  EXPECT_EQ(intern.Items.size(), 512u);
  EXPECT_GE(intern.Buckets.size(), 512u);
  // Reserve never shrinks below the current capacity.
  EXPECT_EQ(intern.Reserve(20), 1024);  // holds more than 20 already
  for (int i = 0; i < 300; ++i) EXPECT_EQ(intern.IndexOf(Bs("k" + std::to_string(i))), i);
  intern.Add(Bs("k300"));
  EXPECT_EQ(intern.IndexOf(u"k300"), 300);
  // Clear drops every item, the lookup included.
  intern.Clear();
  EXPECT_EQ(intern.Count, 0);
  EXPECT_EQ(intern.IndexOf(u"k1"), -1);
  EXPECT_TRUE(intern.Items.empty());
}

}  // namespace
}  // namespace tamrel
