/*
 * Tests the JSON tree: building objects and arrays through their lists, writing them compact,
 * quoted or indented, typed accessors, path lookup and creation, deep cloning and copying, and
 * writing to streams. The JSONTree fixture records the live object count before each test and
 * checks afterwards that it is unchanged. Each test must therefore let go of every item it made,
 * including items that were replaced, removed or moved between lists. A list sets itself as the
 * Owner of each item it holds. JSONToText gives the bare-key form, while Written takes explicit
 * flags.
 */
#include "formats/json/kxJSON.h"

#include <gtest/gtest.h>

#include <string>

#include "core/streams/kxStream.h"

#include "tests/formats/ByteStreams.h"

namespace tamrel {
namespace {

// Flags 0 give quoted keys with no whitespace, kJSONIndent adds line breaks and indents, and
// kJSONUnquotedKeys drops the key quotes. A failed write gives empty bytes, as
// UnknownTypeCodesFailTheWholeWrite checks.
std::string Written(const TJSONItem* item, int32_t flags) { return JSONToBytes(item, flags).ToAnsi(); }

// {a:1,b:2}
TRef<TJSONObject> TwoMembers() {
  // PutKey on a fresh object adds members in call order, so the output lists a before b.
  TRef<TJSONObject> root = JSONNewObject();
  root->GetList()->PutKey(u"a", JSONNewInteger(1));
  root->GetList()->PutKey(u"b", JSONNewInteger(2));
  return root;
}

// Every object made in a test is gone again when its root is released.
class JSONTree : public ::testing::Test {
protected:
  // Counted before the test body runs, so any object the body leaves alive shows up as a
  // difference in TearDown.
  void SetUp() override { fLiveBefore = LiveObjectCount(); }
  // The test body's locals are already destroyed when TearDown runs, so every TRef the test held
  // has been released by now.
  void TearDown() override { EXPECT_EQ(LiveObjectCount(), fLiveBefore); }

private:
  int32_t fLiveBefore = 0;
};

TEST_F(JSONTree, WritesObjectsCompactQuotedAndIndented) {
  TRef<TJSONObject> root = TwoMembers();
  // JSONToText writes bare keys and no whitespace; Written with flags 0 below quotes the keys.
  EXPECT_EQ(JSONToText(root.Get()), "{a:1,b:2}");
  EXPECT_EQ(Written(root.Get(), 0), R"({"a":1,"b":2})");
  // Each member goes on its own line two blanks in, and the closing brace returns to the parent's
  // depth, which is column 0 here.
  EXPECT_EQ(Written(root.Get(), kJSONIndent), "{\n  \"a\":1,\n  \"b\":2\n}");
}

TEST_F(JSONTree, IndentsNestedContainersTwoBlanksPerLevel) {
  TRef<TJSONObject> root = JSONNewObject();
  TRef<TJSONObject> list = JSONNewArray();
  list->GetList()->Append(JSONNewBoolean(true));
  list->GetList()->Append(JSONNewNull());
  // The move hands the array's only reference to the root, so the root's release frees both
  // containers.
  root->GetList()->PutKey(u"x", std::move(list));
  EXPECT_EQ(Written(root.Get(), kJSONIndent | kJSONUnquotedKeys), "{\n  x:[\n    true,\n    null\n  ]\n}");
}

TEST_F(JSONTree, IndentationBeyondOneRunOfBlanks) {
  // 40 levels need 80 blanks, more than the 64 written at a time.
  TRef<TJSONObject> root = JSONNewArray();
  // Kept as a raw pointer because the move below empties child; the parent list's reference keeps
  // the array alive.
  TJSONItem* inner = root.Get();
  // Runs 39 times, which with the root gives 40 nested arrays, so the integer sits at depth 40: 40
  // × 2 = 80 blanks.
  for (int level = 1; level < 40; ++level) {
    TRef<TJSONObject> child = JSONNewArray();
    TJSONItem* next = child.Get();
    inner->GetList()->Append(std::move(child));
    inner = next;
  }
  inner->GetList()->Append(JSONNewInteger(7));
  const std::string text = Written(root.Get(), kJSONIndent);
  EXPECT_NE(text.find("\n" + std::string(80, ' ') + "7\n"), std::string::npos);
  // No run of 81 blanks anywhere, so writing the indent in pieces adds no extra blanks.
  EXPECT_EQ(text.find(std::string(81, ' ')), std::string::npos);
}

TEST_F(JSONTree, EmptyContainersAreWrittenAsEmptyObjects) {
  TRef<TJSONObject> array = JSONNewArray();
  TRef<TJSONObject> object = JSONNewObject();
  // An empty array is written as an empty object, yet it keeps its kJSONArray type, as the next
  // checks show.
  EXPECT_EQ(JSONToText(array.Get()), "{}");
  EXPECT_EQ(Written(object.Get(), kJSONIndent), "{}");
  EXPECT_EQ(array->GetType(), kJSONArray);
  EXPECT_TRUE(JSONIsArray(array.Get()));
  // JSONIsObject holds for arrays too, so it tests for either kind of container.
  EXPECT_TRUE(JSONIsObject(array.Get()));
}

TEST_F(JSONTree, EscapesQuotesBackslashesAndControlBytes) {
  // Built from raw bytes with the kJSONString type so the value can hold a NUL; the explicit
  // length 7 keeps the leading part exact.
  TRef<TJSONValue> text = JSONNewValue(ByteStringOf(std::string("q\"b\\t\tz", 7) + std::string(1, '\0') + "\x01" + "\x1b"
                                             "/\xC3\xA9"),
                                       kJSONString);
  // Quote and backslash get a backslash, tab becomes \t, NUL becomes \0, byte 0x1B becomes \e, and
  // byte 0x01 is kept after a backslash. Slash and bytes from 0x80 up pass unchanged.
  EXPECT_EQ(Written(text.Get(), 0), std::string("\"q\\\"b\\\\t\\tz\\0\\\x01\\e/\xC3\xA9\""));
  // Text without anything to escape is written as it is.
  TRef<TJSONValue> plain = JSONNewString(u"plain é");
  // JSONNewString stores its UTF-16 text as UTF-8, which is then written byte for byte.
  EXPECT_EQ(JSONToText(plain.Get()), "\"plain \xC3\xA9\"");
}

TEST_F(JSONTree, EscapesKeysQuotedOrNot) {
  TRef<TJSONObject> root = JSONNewObject();
  root->GetList()->PutKey(u"a\"b", JSONNewInteger(1));
  // Bare keys are still escaped, so the quote inside the key gets its backslash.
  EXPECT_EQ(JSONToText(root.Get()), R"({a\"b:1})");
  EXPECT_EQ(Written(root.Get(), 0), R"({"a\"b":1})");
}

// Each item is written from its stored text. JSONNewFloat's first argument bounds the decimals:
// 2.5 keeps one, 3.0 loses its zeros, and 0.125 cut to two gives 0.12. A boolean holding any other
// text than its true form is written as false.
TEST_F(JSONTree, ScalarsAreWrittenFromTheirText) {
  struct Case {
    TRef<TJSONItem> Item;
    std::string Text;
  } cases[] = {
      {JSONNewNull(), "null"},
      {JSONNewBoolean(true), "true"},
      {JSONNewBoolean(false), "false"},
      {JSONNewInteger(-12), "-12"},
      {JSONNewInteger64(-9000000000), "-9000000000"},
      {JSONNewFloat(3, 2.5), "2.5"},
      {JSONNewFloat(2, 3.0), "3"},
      {JSONNewFloat(2, 0.125), "0.12"},
      {JSONNewValue(ByteStringOf("x"), kJSONBoolean), "false"},
  };
  // Streaming the expected text names the failing case.
  for (const Case& c : cases) EXPECT_EQ(JSONToText(c.Item.Get()), c.Text) << c.Text;
}

TEST_F(JSONTree, UnknownTypeCodesFailTheWholeWrite) {
  TRef<TJSONObject> root = JSONNewObject();
  root->GetList()->PutKey(u"ok", JSONNewInteger(1));
  // Type code 7 is none of the known types, so the writer cannot write this member.
  root->GetList()->PutKey(u"bad", JSONNewValue(ByteStringOf("1"), static_cast<TJSONType>(7)));
  TJSONWriter writer;
  JSONWriterInit(writer, 0, nullptr, 0);
  // The write fails as a whole, even though the member "ok" comes before the bad one.
  EXPECT_FALSE(JSONWrite(writer, root.Get()));
  // JSONToBytes gives nothing at all rather than the part written before the failure.
  EXPECT_TRUE(JSONToBytes(root.Get(), 0).IsEmpty());
  // A null item gives empty text.
  EXPECT_EQ(JSONToText(nullptr), "");
}

TEST_F(JSONTree, TypedAccessorsParseTheText) {
  TRef<TJSONValue> yes = JSONNewBoolean(true);
  TRef<TJSONValue> other = JSONNewString(u"yes");
  TRef<TJSONValue> number = JSONNewFloat(4, -1.25);
  EXPECT_TRUE(JSONGetBoolean(yes.Get(), false));
  // The string "yes" is not read as a boolean, so the default comes back either way, as the next
  // line shows.
  EXPECT_TRUE(JSONGetBoolean(other.Get(), true));
  EXPECT_FALSE(JSONGetBoolean(other.Get(), false));
  // True is stored as the text "1", which JSONGetString returns unchanged.
  EXPECT_EQ(JSONGetString(yes.Get()), u"1");
  EXPECT_DOUBLE_EQ(JSONGetFloat(number.Get(), 0), -1.25);
  // "-1.25" does not read as an integer, so the default 9 comes back.
  EXPECT_EQ(JSONGetInteger(number.Get(), 9), 9);
  // A null item gives the default, has type kJSONNull, and gives an empty string.
  EXPECT_EQ(JSONGetInteger(nullptr, 4), 4);
  EXPECT_EQ(JSONItemType(nullptr), kJSONNull);
  EXPECT_EQ(JSONGetString(nullptr), u"");
}

TEST_F(JSONTree, PutReplacesInPlaceAndReleasesTheFormerItem) {
  TRef<TJSONObject> root = TwoMembers();
  TJSONList* list = root->GetList();
  // Share adds a reference, so the former item outlives its replacement and can still be
  // inspected.
  TRef<TJSONItem> former = TRef<TJSONItem>::Share(list->ItemAt(0));
  // Replacing an existing key answers its index and keeps the count at 2.
  EXPECT_EQ(list->PutKey(u"a", JSONNewString(u"new")), 0);
  EXPECT_EQ(list->Count(), 2);
  // The replaced item is detached from the list: it has no owner, and only this test's reference
  // is left.
  EXPECT_EQ(former->Owner(), nullptr);
  EXPECT_EQ(former->RefCount(), 1);
  EXPECT_EQ(JSONToText(root.Get()), R"({a:"new",b:2})");
  // A nil item removes the key.
  EXPECT_EQ(list->PutKey(u"a", nullptr), -1);
  EXPECT_EQ(JSONToText(root.Get()), "{b:2}");
  // b shifts down to index 0 and keeps its key.
  EXPECT_EQ(JSONGetKey(list->ItemAt(0)), u"b");
}

TEST_F(JSONTree, KeysFollowTheirItems) {
  TRef<TJSONObject> root = JSONNewObject();
  TJSONList* list = root->GetList();
  // Append adds an unkeyed item. Once any member has a key, the container is an object, and
  // unkeyed members are written with the key "".
  list->Append(JSONNewInteger(0));
  list->PutKey(u"k", JSONNewInteger(1));
  list->Append(JSONNewInteger(2));
  EXPECT_EQ(root->GetType(), kJSONObject);
  EXPECT_EQ(JSONToText(root.Get()), R"({"":0,k:1,"":2})");
  // Inserting at the front shifts k from 1 to 2, and the item's own Index() follows.
  EXPECT_TRUE(list->InsertAt(0, JSONNewInteger(-1)));
  EXPECT_EQ(list->IndexOfKey(u"k"), 2);
  EXPECT_EQ(list->ItemAt(2)->Index(), 2);
  // The list has 4 items, so index 5 is past the end and the insert fails.
  EXPECT_FALSE(list->InsertAt(5, JSONNewInteger(9)));
  // Unkeyed members do not match the empty key, and key lookup is case-sensitive.
  EXPECT_EQ(list->IndexOfKey(u""), -1);
  EXPECT_EQ(list->IndexOfKey(u"K"), -1);

  // RemoveAt hands back the list's reference; the item loses its owner and its key.
  TRef<TJSONItem> removed = list->RemoveAt(2);
  EXPECT_EQ(JSONGetInteger(removed.Get(), 0), 1);
  EXPECT_EQ(removed->Owner(), nullptr);
  EXPECT_EQ(JSONGetKey(removed.Get()), u"");
  // Without a key left the container is an array again.
  EXPECT_EQ(root->GetType(), kJSONArray);
  EXPECT_EQ(JSONToText(root.Get()), "[-1,0,2]");
  // The former index-3 item is renumbered to 2 after the removal.
  EXPECT_EQ(list->ItemAt(2)->Index(), 2);
  // An out-of-range index gives nullptr, and an absent key gives false.
  EXPECT_EQ(list->RemoveAt(3), nullptr);
  EXPECT_FALSE(list->RemoveKey(u"k"));
}

TEST_F(JSONTree, PuttingAnOwnedItemMovesIt) {
  TRef<TJSONObject> first = TwoMembers();
  TRef<TJSONObject> second = JSONNewObject();
  TJSONItem* moved = first->GetList()->ItemAt(0);
  // Putting an item that another list owns takes it out of that list first. Afterwards the only
  // reference left is the new list's, so RefCount is 1.
  second->GetList()->PutKey(u"c", TRef<TJSONItem>::Share(moved));
  EXPECT_EQ(moved->RefCount(), 1);
  EXPECT_EQ(moved->Owner(), second->GetList());
  EXPECT_EQ(JSONToText(first.Get()), "{b:2}");
  EXPECT_EQ(JSONToText(second.Get()), "{c:1}");

  // Within one list: to the end, past its own position.
  TRef<TJSONObject> array = JSONNewArray();
  for (int i = 0; i < 3; ++i) array->GetList()->Append(JSONNewInteger(i));
  // Inserting item 0 at index 3, the current count, takes it out of position 0 and puts it at the
  // end.
  EXPECT_TRUE(array->GetList()->InsertAt(3, TRef<TJSONItem>::Share(array->GetList()->ItemAt(0))));
  EXPECT_EQ(JSONToText(array.Get()), "[1,2,0]");
}

TEST_F(JSONTree, FreeingAnOwnedItemTakesItOutOfItsList) {
  TRef<TJSONObject> root = TwoMembers();
  // Releasing the list's own reference, as a careless holder might.
  TRefObject::Free(root->GetList()->ItemAt(0));
  EXPECT_EQ(JSONToText(root.Get()), "{b:2}");
}

TEST_F(JSONTree, PutPathMakesTheObjectsOnTheWay) {
  TRef<TJSONObject> root = JSONNewObject();
  root->GetList()->PutKey(u"a", JSONNewInteger(5));
  TRef<TJSONValue> item = JSONNewString(u"deep");
  TJSONValue* raw = item.Get();
  // PutPath answers the placed item. The integer at a stands on the path, so it is replaced by an
  // object.
  EXPECT_EQ(JSONPutPath(root.Get(), u"a.b.c", std::move(item)), raw);
  EXPECT_EQ(JSONToText(root.Get()), R"({a:{b:{c:"deep"}}})");
  // Empty segments are skipped, so "a..b.c" finds the same item as "a.b.c".
  EXPECT_EQ(JSONFindPath(root.Get(), u"a..b.c"), raw);
  // An empty path gives the root itself, both here and for JSONForcePath.
  EXPECT_EQ(JSONFindPath(root.Get(), u""), root.Get());
  // Going through a scalar, or to an absent key, gives nullptr.
  EXPECT_EQ(JSONFindPath(root.Get(), u"a.b.c.d"), nullptr);
  EXPECT_EQ(JSONFindPath(root.Get(), u"a.x"), nullptr);
  EXPECT_EQ(JSONForcePath(root.Get(), u""), root.Get());
  // A scalar cannot hold members, so no path can be forced below it.
  EXPECT_EQ(JSONForcePath(raw, u"x"), nullptr);

  // A trailing dot makes the put fail. The rejected integer is released with its temporary, which
  // the fixture's count checks.
  EXPECT_EQ(JSONPutPath(root.Get(), u"a.", JSONNewInteger(1)), nullptr);
  EXPECT_EQ(JSONPutPath(raw, u"x", JSONNewInteger(1)), nullptr);
  UString path = u"p.q.r";
  // JSONSplitPath cuts the path in place to its last segment and answers the container for the
  // rest.
  TJSONItem* parent = JSONSplitPath(root.Get(), path);
  EXPECT_EQ(path, u"r");
  EXPECT_EQ(parent, JSONFindPath(root.Get(), u"p.q"));
}

TEST_F(JSONTree, CloneIsDeep) {
  TRef<TJSONObject> root = JSONNewObject();
  JSONPutPath(root.Get(), u"a.b", JSONNewInteger(1));
  root->GetList()->PutKey(u"list", JSONNewArray());
  // JSONItemByKeyBytes looks up a member by its key given as UTF-8 bytes.
  JSONItemByKeyBytes(root.Get(), ByteStringOf("list"))->GetList()->Append(JSONNewString(u"s"));
  TRef<TJSONItem> copy = JSONClone(root.Get());
  EXPECT_EQ(JSONToText(copy.Get()), JSONToText(root.Get()));
  JSONPutPath(copy.Get(), u"a.b", JSONNewInteger(2));
  // Changes to the copy, a new value and a cleared array, must leave the root's text unchanged.
  JSONItemByKeyBytes(copy.Get(), ByteStringOf("list"))->GetList()->Clear();
  EXPECT_EQ(JSONToText(root.Get()), R"({a:{b:1},list:["s"]})");
  EXPECT_EQ(JSONToText(copy.Get()), "{a:{b:2},list:{}}");
  // Cloning null gives null.
  EXPECT_EQ(JSONClone(nullptr), nullptr);
}

TEST_F(JSONTree, CopyItemsReplacesTheTargetsItems) {
  struct Case {
    const char* Source;
    const char* Result;
  };
  // Objects keep their keys (an unkeyed member is appended), arrays append.
  const Case cases[] = {
      {R"({a:1,"":2,b:[3]})", R"({a:1,"":2,b:[3]})"},
      {"[1,{x:2}]", "[1,{x:2}]"},
      {"{}", "{}"},
      {"7", "{}"},
  };
  for (const Case& c : cases) {
    TRef<TJSONObject> target = TwoMembers();
    TRef<TJSONItem> source = JSONParse(ByteStringOf(c.Source));
    JSONCopyItems(target.Get(), source.Get());
    EXPECT_EQ(JSONToText(target.Get()), c.Result) << c.Source;
    // The source is compared with a fresh parse of the same text to show the copy left it
    // unchanged.
    EXPECT_EQ(JSONToText(source.Get()), JSONToText(JSONParse(ByteStringOf(c.Source)).Get())) << c.Source;
  }
}

TEST_F(JSONTree, CopyItemsFromAMemberOfTheTarget) {
  // Clearing the target releases the source; the copy must still see it.
  TRef<TJSONItem> root = JSONParse(ByteStringOf("{a:{x:1,y:[2,3]},b:2}"));
  // The source is member a of the target itself; the result shows its members arrived even though
  // clearing the target releases a.
  JSONCopyItems(root.Get(), JSONItemByKeyBytes(root.Get(), ByteStringOf("a")));
  EXPECT_EQ(JSONToText(root.Get()), "{x:1,y:[2,3]}");
  // A container copied onto itself ends empty, as its items are cleared first.
  JSONCopyItems(root.Get(), root.Get());
  EXPECT_EQ(JSONToText(root.Get()), "{}");
}

// A stream that takes at most a few bytes, as a full disk would.
class TShortStream : public TMemoryStream {
public:
  // Caps each write at 3 bytes and reports the shorter count, so a writer asking for more sees a
  // short write.
  int32_t WriteData(std::span<const uint8_t> buffer, int32_t offset, int32_t count) override {
    return TMemoryStream::WriteData(buffer, offset, std::min(count, 3));
  }
};

TEST_F(JSONTree, WritesThroughAStreamBuffer) {
  TRef<TJSONObject> root = JSONNewArray();
  std::string expected = "[";
  // 2000 numbers give a long output, and every byte of it must reach the stream in order.
  for (int i = 0; i < 2000; ++i) {
    root->GetList()->Append(JSONNewInteger(i));
    expected += (i ? "," : "") + std::to_string(i);
  }
  expected += "]";
  TRef<TStringStream> stream = MakeRef<TStringStream>();
  EXPECT_TRUE(JSONWriteToStream(stream.Get(), root.Get(), 0));
  EXPECT_EQ(stream->DataString(), expected);
  // A null stream makes the write return false instead of throwing.
  EXPECT_FALSE(JSONWriteToStream(nullptr, root.Get(), 0));

  TRef<TShortStream> full = MakeRef<TShortStream>();
  // A short write surfaces as EStreamWriteError rather than as a false result.
  EXPECT_THROW(JSONWriteToStream(full.Get(), root.Get(), 0), EStreamWriteError);
}

TEST_F(JSONTree, WriterOperations) {
  TJSONWriter writer;
  JSONWriterInit(writer, 0, nullptr, 0);
  writer.WriteBytes(ByteStringOf("abc"));
  writer.WriteChar('d');
  uint8_t copy[8] = {};
  // CopyTo copies at most the given count and answers how many bytes it copied: 4 when there is
  // room, 2 when limited to 2.
  EXPECT_EQ(writer.CopyTo(copy, 8), 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(copy), 4), "abcd");
  EXPECT_EQ(writer.CopyTo(copy, 2), 2);
  // CopyTo leaves the contents in place; TakeBytes moves them out and empties the writer.
  EXPECT_EQ(writer.Length(), 4);
  EXPECT_EQ(writer.TakeBytes().ToAnsi(), "abcd");
  EXPECT_EQ(writer.Length(), 0);
}

}  // namespace
}  // namespace tamrel
