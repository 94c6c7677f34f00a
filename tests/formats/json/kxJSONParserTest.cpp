/*
 * Tests the lenient JSON reader: JSONParse runs a TJSONParser that reports each key, value and
 * container to a TJSONBuilder, which assembles the tree. Results are compared through the strict
 * writer, so lenient spellings, number forms and escapes are checked by the text they normalise
 * to. The JSONReading fixture compares the live object count before and after each test, so any
 * object left unreleased fails it. Further tests cover error messages, the nesting limit, byte,
 * stream and file entry points, and builders that fail or receive stray events.
 */
#include "formats/json/kxJSONParser.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "core/streams/kxStream.h"
#include "formats/json/kxJSON.h"

#include "tests/formats/ByteStreams.h"

namespace tamrel {
namespace {

TRef<TJSONItem> Parse(std::string_view text) { return JSONParse(ByteStringOf(text)); }

// The strict form of a parsed text, with quoted keys: equal output means an
// equal tree.
std::string Strict(std::string_view text) { return JSONToBytes(Parse(text).Get(), 0).ToAnsi(); }

// The parser's error for a text.
std::string ErrorOf(std::string_view text) {
  // Running the parser directly exposes its error text, which JSONParse does not return.
  TJSONParser parser;
  JSONParserInit(parser, ByteStringOf(text));
  TRef<TJSONBuilder> builder = MakeRef<TJSONBuilder>();
  EXPECT_FALSE(JSONParserRun(parser, builder.Get())) << text;
  return parser.Error();
}

class JSONReading : public ::testing::Test {
protected:
  void SetUp() override { fLiveBefore = LiveObjectCount(); }
  // An unchanged count means every object made during the test was released.
  void TearDown() override { EXPECT_EQ(LiveObjectCount(), fLiveBefore); }

private:
  int32_t fLiveBefore = 0;
};

TEST_F(JSONReading, LenientFormsGiveTheStrictTree) {
  struct Case {
    std::string_view Lenient, Strict;
  } cases[] = {
      {"{a:NULL,}", R"({"a":null})"},
      {R"({"a":null})", R"({"a":null})"},
      {" {\r\n\t$x_1 : True , _y:FALSE}", R"({"$x_1":true,"_y":false})"},
      {"[1,2,]", "[1,2]"},
      {"{\xC3\xA9t\xC3\xA9:1}", "{\"\xC3\xA9t\xC3\xA9\":1}"},
      {"[{},[],{}]", "[{},{},{}]"},
      {"[1] trailing ]]]", "[1]"},
      {"{\"\":1,\"\":2}", "[1,2]"},
  };
  // The cases show keywords in any case, trailing commas, bare identifiers with '$', '_' or UTF-8,
  // empty arrays written as {}, text after the root ignored, and an object with empty keys coming
  // out as an array.
  for (const Case& c : cases) EXPECT_EQ(Strict(c.Lenient), c.Strict) << c.Lenient;
}

TEST_F(JSONReading, NumbersAreNormalised) {
  // A dot or exponent makes a float, while a sign or leading zeros keep an integer; 99999999999
  // does not fit 32 bits and reads as 0, while -2147483648 does.
  TRef<TJSONItem> root = Parse("[1, 2.50, -3e2, +4, .5, 5., 007, 1E+1, 99999999999, -2147483648]");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(JSONToText(root.Get()), "[1,2.5,-300,4,0.5,5,7,10,0,-2147483648]");
  const TJSONType types[] = {kJSONInteger, kJSONFloat, kJSONFloat, kJSONInteger, kJSONFloat,
                             kJSONFloat,   kJSONInteger, kJSONFloat, kJSONInteger, kJSONInteger};
  for (int32_t i = 0; i < 10; ++i) EXPECT_EQ(JSONItemType(root->GetList()->ItemAt(i)), types[i]) << i;
  // Floats are written with eight significant digits, so 0.123456789 becomes 0.12345679.
  EXPECT_EQ(JSONToText(Parse("[0.123456789]").Get()), "[0.12345679]");
  // Beyond the double range: read as 0, so the tree can be written and read again.
  EXPECT_EQ(JSONToText(Parse("[1e400,-1e400,1e-400]").Get()), "[0,0,0]");
}

TEST_F(JSONReading, UnescapesEverythingTheWriterEscapes) {
  TRef<TJSONItem> item = Parse(R"(["\u00e9\u00E9", "\/\"\\", "\a\b\t\n\v\f\r\e\0", "\q", "\u12"])");
  ASSERT_NE(item, nullptr);
  TJSONList* list = item->GetList();
  EXPECT_EQ(JSONGetBytes(list->ItemAt(0)).ToAnsi(), "\xC3\xA9\xC3\xA9");
  EXPECT_EQ(JSONGetBytes(list->ItemAt(1)).ToAnsi(), "/\"\\");
  // Nine bytes including the NUL, which a plain literal would cut off.
  EXPECT_EQ(JSONGetBytes(list->ItemAt(2)).ToAnsi(), std::string("\a\b\t\n\v\f\r\x1b\0", 9));
  EXPECT_EQ(JSONGetBytes(list->ItemAt(3)).ToAnsi(), "q");
  EXPECT_EQ(JSONGetBytes(list->ItemAt(4)).ToAnsi(), "12");
  // A backslash before a raw control byte gives that byte.
  EXPECT_EQ(JSONGetBytes(Parse("\"a\\\x01z\"").Get()).ToAnsi(), "a\x01z");
  // Surrogates are encoded one by one, as the system writes UTF-8.
  EXPECT_EQ(JSONGetBytes(Parse(R"("\uD83D\uDE00")").Get()).ToAnsi(), "\xED\xA0\xBD\xED\xB8\x80");
  EXPECT_EQ(UnescapeJSON(ByteStringOf("plain")).ToAnsi(), "plain");
}

TEST_F(JSONReading, WrittenTreesReadBackEqual) {
  TRef<TJSONObject> root = JSONNewObject();
  TJSONList* list = root->GetList();
  // Eleven bytes mixing a quote, a backslash, control bytes, NUL and UTF-8, all of which must
  // survive writing and reading.
  list->PutKey(u"name", JSONNewValue(ByteStringOf(std::string("q\"\\\t\x01\x1b/\0z\xC3\xA9", 11)), kJSONString));
  list->PutKey(u"n", JSONNewInteger(-7));
  list->PutKey(u"f", JSONNewFloat(8, 0.25));
  list->PutKey(u"on", JSONNewBoolean(true));
  list->PutKey(u"none", JSONNewNull());
  list->PutKey(u"empty", JSONNewObject());
  JSONPutPath(root.Get(), u"nested.deep.list", JSONNewArray());
  JSONFindPath(root.Get(), u"nested.deep.list")->GetList()->Append(JSONNewString(u"x"));
  // Each combination of indenting and unquoted keys must read back to the same strict text.
  for (int32_t flags : {0, kJSONIndent, kJSONUnquotedKeys, kJSONIndent | kJSONUnquotedKeys}) {
    const TByteString text = JSONToBytes(root.Get(), flags);
    TRef<TJSONItem> back = JSONParse(text);
    EXPECT_EQ(JSONToBytes(back.Get(), 0), JSONToBytes(root.Get(), 0)) << text.ToAnsi();
  }
}

TEST_F(JSONReading, RepeatedKeysKeepTheLastValueAtTheFirstPlace) {
  EXPECT_EQ(Strict("{a:1,b:0,a:2}"), R"({"a":2,"b":0})");
}

TEST_F(JSONReading, TopLevelScalarsAreRoots) {
  EXPECT_EQ(JSONItemType(Parse(" 42 ").Get()), kJSONInteger);
  EXPECT_EQ(JSONGetInteger(Parse("42").Get(), 0), 42);
  EXPECT_TRUE(JSONGetBoolean(Parse("true").Get(), false));
  EXPECT_EQ(JSONGetString(Parse(R"("s")").Get()), u"s");
  EXPECT_EQ(JSONItemType(Parse("null").Get()), kJSONNull);
  // null parses to a null-typed item, not a null pointer, so it is told apart from a failure.
  EXPECT_NE(Parse("null"), nullptr);
}

TEST_F(JSONReading, MalformedTextsAreRefusedWithTheirMessage) {
  struct Case {
    std::string_view Text, Error;
  } cases[] = {
      {"", "Wait for Value"},
      {"  ", "Wait for Value"},
      {"{a 1}", "Wait for \":\""},
      {"{a:1", "Wait for \",\" or \"}\""},
      {"[1 2]", "Wait for \",\" or \"]\""},
      {"[1,", "Wait for Value or \"]\""},
      {"{", "Wait for Ident or \"}\""},
      {"{a:1,", "Wait for Ident or \"}\""},
      {"{1:2}", "Wait for Ident"},
      {"{\"a:1}", "Wait Ident"},
      {"\"abc", "Unterminated String"},
      {"\"abc\\", "Wait for Escaped Char"},
      {"-", "Wait for Number"},
      {"+.e5", "Wait for Number"},
      {"1e", "Wait for Exponent"},
      {"1e+x", "Wait for Exponent"},
      {"nul", "Invaliv Value"},
      {"[}", "Wait for Ident"},
      {"{a:[1}", "Wait for \",\" or \"]\""},
      {"'single'", "Wait for Ident"},
  };
  // Messages are compared exactly as the parser spells them, and every failing text also makes
  // JSONParse return null.
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorOf(c.Text), c.Error) << c.Text;
    EXPECT_EQ(Parse(c.Text), nullptr) << c.Text;
  }
}

TEST_F(JSONReading, DeepNestingIsRefusedBeforeTheStackRunsOut) {
  const int32_t limit = TJSONParser::kMaxNesting;
  const std::string fits = std::string(limit, '[') + std::string(limit, ']');
  // Exactly kMaxNesting levels parse, and one more is refused.
  EXPECT_NE(Parse(fits), nullptr);
  const std::string tooDeep = std::string(limit + 1, '[') + std::string(limit + 1, ']');
  EXPECT_EQ(Parse(tooDeep), nullptr);
  // A million openings fail with a message rather than exhausting the stack.
  EXPECT_EQ(ErrorOf(std::string(1000000, '[')), "Nesting too deep");
}

TEST_F(JSONReading, EntryPointsOverBytesStreamsAndFiles) {
  const std::string text = "{a:[1,2]}";
  TByteArray bytes(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()));
  // An empty byte array gives null.
  EXPECT_EQ(JSONToText(JSONParseBytes(bytes).Get()), text);
  EXPECT_EQ(JSONParseBytes(TByteArray()), nullptr);

  TRef<TStringStream> stream = MakeRef<TStringStream>("xx" + text);
  // Parsing starts at the stream's position, skipping xx; once the stream is used up, a second
  // load finds nothing.
  stream->SetPosition(2);
  EXPECT_EQ(JSONToText(JSONLoadFromStream(stream.Get()).Get()), text);
  EXPECT_EQ(JSONLoadFromStream(stream.Get()), nullptr);  // nothing left
  EXPECT_EQ(JSONLoadFromStream(nullptr), nullptr);

  // The process id keeps two test runs on one machine apart.
  const std::string name = ::testing::TempDir() + "kxJSONParserTest-" + std::to_string(::getpid()) + ".json";
  const UString fileName(name.begin(), name.end());
  TRef<TJSONItem> root = JSONParse(ByteStringOf(text));
  ASSERT_TRUE(JSONSaveToFile(fileName, root.Get(), kJSONIndent));
  EXPECT_EQ(JSONToText(JSONLoadFromFile(fileName).Get()), text);
  // Once the file is removed, loading it gives null.
  std::remove(name.c_str());
  EXPECT_EQ(JSONLoadFromFile(fileName), nullptr);
}

TEST_F(JSONReading, ParserRunsOnlyWithABuilderAndForgetsIt) {
  TJSONParser parser;
  JSONParserInitText(parser, u"[\"\u00e9\"]");
  // Without a builder the run fails; the same initialised parser then runs with one.
  EXPECT_FALSE(JSONParserRun(parser, nullptr));
  TRef<TJSONBuilder> builder = MakeRef<TJSONBuilder>();
  EXPECT_TRUE(JSONParserRun(parser, builder.Get()));
  // The UTF-16 text comes back as UTF-8.
  EXPECT_EQ(JSONToText(builder->TakeRoot().Get()), "[\"\xC3\xA9\"]");
}

// A builder that fails half-way, as an exhausted allocator would.
class TFailingBuilder : public TJSONBuilder {
public:
  void Value(const TByteString& key, const TByteString& text, TJSONType type) override {
    // Throws on the last element of the inner array, after the values 1 and 2 were added.
    if (text.ToAnsi() == "3") throw std::runtime_error("no room");
    TJSONBuilder::Value(key, text, type);
  }
};

TEST_F(JSONReading, ExceptionsFromTheBuilderPassRunButNotParse) {
  TJSONParser parser;
  JSONParserInit(parser, ByteStringOf("[1,[2,3]]"));
  TRef<TFailingBuilder> builder = MakeRef<TFailingBuilder>();
  EXPECT_THROW(JSONParserRun(parser, builder.Get()), std::runtime_error);
  // The builder is reset before the fixture counts live objects.
  builder->Reset();
  // The parser no longer refers to the builder: a new run needs one again.
  EXPECT_FALSE(JSONParserRun(parser, nullptr));
}

TEST_F(JSONReading, BuilderHoldsStrayTopLevelContainers) {
  TRef<TJSONBuilder> builder = MakeRef<TJSONBuilder>();
  // The first top-level container becomes the root.
  EXPECT_EQ(builder->BeginContainer(TByteString(), false), 0);
  builder->EndContainer();
  // A second top-level container is filled and dropped, never reaching the root.
  builder->BeginContainer(TByteString(), true);
  builder->Value(ByteStringOf("k"), ByteStringOf("1"), kJSONInteger);
  builder->EndContainer();
  // A stray top-level value after the containers is dropped as well.
  builder->Value(TByteString(), ByteStringOf("x"), static_cast<TJSONType>(9));
  // The root stays the first, empty container.
  EXPECT_EQ(JSONToText(builder->TakeRoot().Get()), "{}");
}

TEST(JSONDebugBuilder, PrintsOneLinePerEvent) {
  TJSONParser parser;
  JSONParserInit(parser, ByteStringOf(R"({"a":[1,2.5,"s",true,null],"b":{}})"));
  TRef<TJSONDebugBuilder> builder = MakeRef<TJSONDebugBuilder>();
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(JSONParserRun(parser, builder.Get()));
  // Each event prints on its own line, indented two spaces per level, with a comma after every
  // value and every closing bracket except the outermost.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "{\n"
            "  \"a\":[\n"
            "    1,\n"
            "    2.5,\n"
            "    \"s\",\n"
            "    true,\n"
            "    null,\n"
            "  ],\n"
            "  \"b\":{\n"
            "  },\n"
            "}\n");
}

}  // namespace
}  // namespace tamrel
