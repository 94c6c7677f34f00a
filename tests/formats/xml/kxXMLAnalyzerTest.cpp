/*
 * Tests the XML analyzer and the loader built on it, feeding documents in as bytes through a
 * memory stream. Load runs XMLLoadFromStream into a fresh root element and returns the result code
 * together with that root. Tokens connects a stream reader, the converter it detects and an
 * analyzer the way the loader does, so token kinds, positions and lengths can be checked directly.
 * The parameterized suites cover attribute quoting, failure codes, references and tokens that
 * cross the first 65536-character buffer fill, and documents in several Unicode forms. Further
 * tests cover nesting limits, very long tokens, loading from a real file, and freeing every object
 * after a failed load.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/formats/ByteStreams.h"
#include "core/streams/kpFileStream.h"
#include "formats/text/kxTextReader2.h"
#include "formats/xml/kxXMLAnalyzer.h"
#include "tests/formats/xml/XMLTestTree.h"

namespace tamrel {
namespace {

using namespace std::string_literals;

// The loader's result code and the container it filled.
struct Loaded {
  uint8_t result;
  TRef<TXMLElement> root;
};

// Every top-level node of the document, including whitespace between items, becomes a child of
// this root.
Loaded Load(const std::string& bytes) {
  TRef<TMemoryStream> stream = StreamOf(bytes);
  TRef<TXMLElement> root = NewXMLElement(u"root");
  const uint8_t result = XMLLoadFromStream(stream.Get(), root.Get());
  return {result, root};
}

// Returns the text as it was read, without decoding; the tests use it on text, comment and CDATA
// nodes.
UString RawText(TXMLElement* node) { return static_cast<TXMLText*>(node)->RawText(); }

// Drives an analyser over the bytes, as the loader connects it.
class Tokens {
public:
  // Order matters: the reader needs its stream before Detect can inspect the bytes, and it needs a
  // converter before the analyzer pulls characters through the bound Read.
  explicit Tokens(const std::string& bytes) : fStream(StreamOf(bytes)) {
    fReader->SetStream(fStream.Get());
    fReader->AttachConverter(fReader->Detect(), TTextPosition{});
    fAnalyser->SetSource(TCharacterSource::Bind<&TCustomReader::Read>(fReader.Get()));
  }
  TXMLAnalyzer* operator->() const { return fAnalyser.Get(); }

private:
  TRef<TMemoryStream> fStream;
  // These default initializers run before the constructor body, so the reader and the analyzer
  // already exist when it wires them together.
  TRef<TStreamReader> fReader = MakeRef<TStreamReader>();
  TRef<TXMLAnalyzer> fAnalyser = MakeRef<TXMLAnalyzer>();
};

// Positions are 0-based character offsets: the 21-character instruction ends where the
// 12-character DOCTYPE starts at 21. "<a " takes 33 to 35, x="1" takes 36 to 40, and after ">" the
// text "t" sits at 42. The end tag "</a>" covers 68 to 71.
TEST(XMLAnalyzer, TokenKindsPositionsAndLengths) {
  Tokens tokens("<?xml version='1.0'?><!DOCTYPE d><a x=\"1\">t<b/><!--c--><![CDATA[d]]></a>");
  struct Expected {
    uint8_t kind;
    int64_t position;
    int32_t length;
  };
  const Expected expected[] = {{xt_Instruction, 0, 21}, {xt_Declaration, 21, 12}, {xt_StartTag, 33, 3},
                               {xt_Attribute, 36, 5},   {xt_Text, 42, 1},         {xt_EmptyTag, 43, 4},
                               {xt_Comment, 47, 8},     {xt_CDATA, 55, 13},       {xt_End, 68, 4}};
  for (const Expected& e : expected) {
    EXPECT_EQ(tokens->NextToken(), e.kind);
    EXPECT_EQ(tokens->Position(), e.position);
    EXPECT_EQ(tokens->TokenLength(), e.length);
  }
  UString name;
  // On the end tag GetTagName returns false but still fills in the name "a".
  EXPECT_FALSE(tokens->GetTagName(name));
  EXPECT_EQ(name, u"a");
  EXPECT_TRUE(tokens->IsEndOf(u"a"));
  // The end of the input keeps the last token's kind and name.
  EXPECT_EQ(tokens->NextToken(), xt_End);
  EXPECT_TRUE(tokens->IsEndOf(u"a"));
  EXPECT_FALSE(tokens->IsEndOf(u"b"));
}

// Values may contain ">" or the other quote character, whitespace around "=" and newlines or tabs
// between attributes are allowed, and an empty value is read as "".
TEST(XMLAnalyzer, AttributeTokens) {
  Tokens tokens("<a one = 'x>y' two=\"it's\"\n\tthree=\"\"/>");
  EXPECT_EQ(tokens->NextToken(), xt_StartTag);
  UString name;
  UString value;
  // Right after a start tag there is no attribute to read yet.
  EXPECT_FALSE(tokens->ReadAttribute(name, value));
  const std::pair<UString, UString> expected[] = {{u"one", u"x>y"}, {u"two", u"it's"}, {u"three", u""}};
  for (const auto& [expectedName, expectedValue] : expected) {
    ASSERT_EQ(tokens->NextToken(), xt_Attribute);
    ASSERT_TRUE(tokens->ReadAttribute(name, value));
    EXPECT_EQ(name, expectedName);
    EXPECT_EQ(value, expectedValue);
  }
  EXPECT_EQ(tokens->NextToken(), xt_End);  // the "/>" after attributes
  EXPECT_TRUE(tokens->IsEndOf(u"a"));
}

// Neither the instruction nor the DOCTYPE becomes a node, so the root holds only the newlines
// after them, the comment, the element and the final newline; the "<" and ">" inside the comment
// in the internal subset do not end the DOCTYPE.
TEST(XMLLoad, DeclarationsCommentsAndWhitespaceAroundOneElement) {
  const Loaded loaded = Load(
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
      "<!DOCTYPE preset [\n"
      "  <!ELEMENT preset (prop*)>\n"
      "  <!-- a <comment> in the subset -->\n"
      "  <!ATTLIST prop name CDATA #IMPLIED>\n"
      "]>\n"
      "<!-- top -->\n"
      "<preset version='2' title=\"A &amp; B\">\n"
      "  <prop name=\"x\" value='say \"hi\"' />\n"
      "  <prop name = \"y\" value=\"a>b\" ></prop>\n"
      "</preset>\n");
  ASSERT_EQ(loaded.result, xl_Loaded);
  TXMLElement* root = loaded.root.Get();
  EXPECT_EQ(ChildNames(root), (std::vector<UString>{u"#text", u"#text", u"#comment", u"#text", u"preset", u"#text"}));
  EXPECT_EQ(RawText(root->GetChild(2)), u"<!-- top -->");
  TXMLElement* preset = root->FindChild(u"preset");
  EXPECT_EQ(preset->GetAttribute(u"version"), u"2");
  EXPECT_EQ(preset->GetAttribute(u"title"), u"A & B");
  EXPECT_EQ(ChildNames(preset), (std::vector<UString>{u"#text", u"prop", u"#text", u"prop", u"#text"}));
  TXMLElement* x = preset->FindChild(u"prop");
  EXPECT_EQ(x->GetAttribute(u"value"), u"say \"hi\"");
  EXPECT_EQ(x->ChildCount(), 0);
  TXMLElement* y = preset->FindNextChild(u"prop", x);
  EXPECT_EQ(y->GetAttribute(u"name"), u"y");
  EXPECT_EQ(y->GetAttribute(u"value"), u"a>b");
  EXPECT_EQ(preset->FindNextChild(u"prop", y), nullptr);
}

// One document holding a single element "a" and the decoded value its "v" attribute must have.
struct AttributeCase {
  std::string tag;
  UString value;  // of "v", decoded
};

class AttributeSyntax : public ::testing::TestWithParam<AttributeCase> {};

TEST_P(AttributeSyntax, ReadsTheValue) {
  const Loaded loaded = Load(GetParam().tag);
  ASSERT_EQ(loaded.result, xl_Loaded);
  TXMLElement* element = loaded.root->FindChild(u"a");
  ASSERT_NE(element, nullptr);
  EXPECT_EQ(element->GetAttribute(u"v"), GetParam().value);
  EXPECT_EQ(element->AttributeCount(), 1);
}

// A repeated name leaves a single record that holds the last value, as "v='2'" shows.
INSTANTIATE_TEST_SUITE_P(Quoting, AttributeSyntax,
                         ::testing::Values(AttributeCase{"<a v=\"1\"/>", u"1"}, AttributeCase{"<a v='1'/>", u"1"},
                                           AttributeCase{"<a v = \"1\" />", u"1"},
                                           AttributeCase{"<a\n\tv\n=\n'1'\n/>", u"1"},
                                           AttributeCase{"<a v=\"x>y\"></a>", u"x>y"},
                                           AttributeCase{"<a v='say \"hi\"'/>", u"say \"hi\""},
                                           AttributeCase{"<a v=\"it's\"/>", u"it's"},
                                           AttributeCase{"<a v=\"<line\nbreak>\"/>", u"<line\nbreak>"},
                                           AttributeCase{"<a v=\"&lt;&#x1F600;&#233;\"/>", u"<\U0001F600\u00E9"},
                                           AttributeCase{"<a v=\"1\" v='2'/>", u"2"}, AttributeCase{"<a v=''/>", u""}));

// name becomes the test's name, so each case can be told apart in the report.
struct FailureCase {
  const char* name;
  std::string document;
  uint8_t result;
};

class LoadFailures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(LoadFailures, GiveTheirResultCode) { EXPECT_EQ(Load(GetParam().document).result, GetParam().result); }

// Input with no detectable encoding, whether empty, binary or 8-bit text, gives xl_NoConverter; a
// bad byte after 600 good characters fails the parse instead. A stray "<" after the root still
// loads, but one inside an open element does not.
INSTANTIATE_TEST_SUITE_P(
    Documents, LoadFailures,
    ::testing::Values(FailureCase{"MismatchedEndTag", "<a><b></a></b>", xl_ParseFailed},
                      FailureCase{"WrongEndTag", "<a>x</b>", xl_ParseFailed},
                      FailureCase{"ElementLeftOpen", "<a><b></b>", xl_ParseFailed},
                      FailureCase{"TruncatedInTagName", "<preset", xl_ParseFailed},
                      FailureCase{"TruncatedInAttributeValue", "<a v=\"1", xl_ParseFailed},
                      FailureCase{"TruncatedAfterAttribute", "<a/><b v='1'", xl_ParseFailed},
                      FailureCase{"TruncatedInComment", "<a><!-- never closed", xl_ParseFailed},
                      FailureCase{"TruncatedInCDATA", "<a><![CDATA[never closed", xl_ParseFailed},
                      FailureCase{"AttributeWithoutValue", "<a b>", xl_ParseFailed},
                      FailureCase{"AttributeWithoutValueBeforeSlash", "<a b/>", xl_ParseFailed},
                      FailureCase{"UnquotedValue", "<a b=1></a>", xl_ParseFailed},
                      FailureCase{"EqualsWithoutQuote", "<a b= ></a>", xl_ParseFailed},
                      FailureCase{"BadAttributeAfterGoodOne", "<a c='1' b></a>", xl_ParseFailed},
                      FailureCase{"BadAttributeDeepInside", "<preset><prop name></prop></preset>", xl_ParseFailed},
                      FailureCase{"UnknownEntity", "<a>&nbsp;&bogus</a>", xl_Loaded},
                      FailureCase{"TrailingLessThan", "<a></a><", xl_Loaded},
                      FailureCase{"TrailingLessThanInsideElement", "<a><", xl_ParseFailed},
                      FailureCase{"Empty", "", xl_NoConverter},
                      FailureCase{"Binary", "\xFF\xFF\x00\x01"s, xl_NoConverter},
                      FailureCase{"EightBitText", "<a>\xA9 caf\xE9</a>", xl_NoConverter},
                      FailureCase{"UndecodableByteLater", "<a>" + std::string(600, 'x') + "\xFF</a>", xl_ParseFailed}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// The container is checked before the stream: no container gives xl_NoContainer even when the
// stream is null, while a null stream with a container gives xl_NoConverter.
TEST(XMLLoad, NoContainer) {
  TRef<TMemoryStream> stream = StreamOf("<a/>");
  EXPECT_EQ(XMLLoadFromStream(stream.Get(), nullptr), xl_NoContainer);
  EXPECT_EQ(XMLLoadFromStream(nullptr, nullptr), xl_NoContainer);
  TRef<TXMLElement> root = NewXMLElement(u"root");
  EXPECT_EQ(XMLLoadFromStream(nullptr, root.Get()), xl_NoConverter);
}

TEST(XMLLoad, EmptyElementWithAttributesHasNoChildren) {
  const Loaded loaded = Load("<a><item id='1' name=\"n\"/></a>");
  ASSERT_EQ(loaded.result, xl_Loaded);
  TXMLElement* item = loaded.root->FindChild(u"a")->FindChild(u"item");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->ChildCount(), 0);
  EXPECT_EQ(item->AttributeCount(), 2);
  EXPECT_EQ(item->GetAttribute(u"name"), u"n");
}

// "--" inside a comment is accepted, and the CDATA section ends at the "]]>" in "]]]>", keeping
// the "1]]2" before it.
TEST(XMLLoad, TextCommentsAndCDATA) {
  const Loaded loaded = Load("<a>&#x1F600; &lt;b&gt;<!-- c -- d -->x<![CDATA[1]]2]]]>y<![CDATX[z]]></a>");
  ASSERT_EQ(loaded.result, xl_Loaded);
  TXMLElement* a = loaded.root->FindChild(u"a");
  EXPECT_EQ(ChildNames(a),
            (std::vector<UString>{u"#text", u"#comment", u"#text", u"#CDATA", u"#text", u"#CDATA", u"#text"}));
  EXPECT_EQ(a->GetChild(0)->GetText(), u"\U0001F600 <b>");
  EXPECT_EQ(RawText(a->GetChild(0)), u"&#x1F600; &lt;b&gt;");
  EXPECT_EQ(RawText(a->GetChild(1)), u"<!-- c -- d -->");
  EXPECT_EQ(RawText(a->GetChild(3)), u"<![CDATA[1]]2]]]>");
  // Not a CDATA opening: "<!" alone is the section, the rest is text.
  EXPECT_EQ(RawText(a->GetChild(5)), u"<!");
  EXPECT_EQ(RawText(a->GetChild(6)), u"[CDATX[z]]>");
  EXPECT_EQ(a->GetText(), u"\U0001F600 <b><!-- c -- d -->x<![CDATA[1]]2]]]>y<![CDATX[z]]>");
}

// A "<" followed by a space ends the text and element "a" there; what follows is added to the root
// as text, and the load still succeeds.
TEST(XMLLoad, LessThanThatStartsNothingClosesTheElement) {
  const Loaded loaded = Load("<a>1 < 2</a>");
  ASSERT_EQ(loaded.result, xl_Loaded);
  EXPECT_EQ(ChildNames(loaded.root.Get()), (std::vector<UString>{u"a", u"#text"}));
  EXPECT_EQ(loaded.root->FindChild(u"a")->GetText(), u"1 ");
}

// The value, the text and the comment are each far longer than one buffer fill; the text may
// arrive as several "#text" nodes, so they are joined before comparing.
TEST(XMLLoad, TokensLongerThanTheBufferLoadWhole) {
  const std::string longValue(100000, 'v');
  const std::string longText(150000, 't');
  const std::string longComment = "<!--" + std::string(70000, '-') + " -->";
  const Loaded loaded = Load("<a v='" + longValue + "'>" + longText + longComment + "<b/></a>");
  ASSERT_EQ(loaded.result, xl_Loaded);
  TXMLElement* a = loaded.root->FindChild(u"a");
  EXPECT_EQ(a->GetAttribute(u"v"), UString(longValue.begin(), longValue.end()));
  UString text;
  TXMLElement* node = a->GetChild(0);
  for (; node && node->GetName() == u"#text"; node = node->NextSibling()) text += node->GetText();
  EXPECT_EQ(text, UString(longText.begin(), longText.end()));
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(RawText(node), UString(longComment.begin(), longComment.end()));
  EXPECT_NE(a->FindChild(u"b"), nullptr);
}

// The tail is 62 characters long; the 67 paddings slide the fill edge from before the tail to past
// its end. r's text includes neither the instruction nor the DOCTYPE.
TEST(XMLLoad, TokensStraddlingABufferFillReadAlike) {
  const std::string tail = "<a v='1' w=\"2\"/><!--c--><![CDATA[x]]><?p?><!DOCTYPE d><b>t</b>";
  // The first fill holds 65536 characters; every token of the tail crosses
  // that edge for one of these paddings.
  for (int32_t padding = 65536 - 3 - 64; padding <= 65536 - 3 + 2; ++padding) {
    const Loaded loaded = Load("<r>" + std::string(static_cast<std::size_t>(padding), 'p') + tail + "</r>");
    ASSERT_EQ(loaded.result, xl_Loaded) << padding;
    TXMLElement* r = loaded.root->FindChild(u"r");
    ASSERT_NE(r, nullptr);
    TXMLElement* a = r->FindChild(u"a");
    ASSERT_NE(a, nullptr) << padding;
    EXPECT_EQ(a->GetAttribute(u"v"), u"1") << padding;
    EXPECT_EQ(a->GetAttribute(u"w"), u"2") << padding;
    EXPECT_EQ(RawText(r->FindChild(u"#comment")), u"<!--c-->") << padding;
    EXPECT_EQ(RawText(r->FindChild(u"#CDATA")), u"<![CDATA[x]]>") << padding;
    EXPECT_EQ(r->FindChild(u"b")->GetText(), u"t") << padding;
    EXPECT_EQ(r->GetText(), UString(static_cast<std::size_t>(padding), u'p') + u"<!--c--><![CDATA[x]]>t") << padding;
  }
}

struct CutReferenceCase {
  const char* name;
  std::string reference;
  UString decoded;
};

// Prints the case by its name, so a failure message stays short and readable.
void PrintTo(const CutReferenceCase& c, std::ostream* out) { *out << c.name; }

class ReferencesAtABufferFill : public ::testing::TestWithParam<CutReferenceCase> {};

TEST_P(ReferencesAtABufferFill, DecodeWhole) {
  const std::string& reference = GetParam().reference;
  // The first fill holds 65536 characters and the text starts after "<r>":
  // these paddings put the edge before, inside and after the reference.
  const int32_t edge = 65536 - 3;
  // For "&amp;" (5 characters) the padding runs from 65527 to 65534, so the edge falls before,
  // inside and after the reference.
  for (int32_t padding = edge - static_cast<int32_t>(reference.size()) - 1; padding <= edge + 1; ++padding) {
    const std::string text = std::string(static_cast<std::size_t>(padding), 'p') + reference + "q";
    const Loaded loaded = Load("<r>" + text + "</r><s/>");
    ASSERT_EQ(loaded.result, xl_Loaded) << padding;
    TXMLElement* r = loaded.root->FindChild(u"r");
    ASSERT_NE(r, nullptr) << padding;
    EXPECT_EQ(r->GetText(), UString(static_cast<std::size_t>(padding), u'p') + GetParam().decoded + u"q") << padding;
    UString raw;
    for (TXMLElement* node = r->GetChild(0); node; node = node->NextSibling()) raw += RawText(node);
    // Joining the raw text of every node gives back the input exactly, so any split between text
    // nodes neither loses nor repeats a character.
    EXPECT_EQ(raw, UString(text.begin(), text.end())) << padding;
    EXPECT_NE(loaded.root->FindChild(u"s"), nullptr) << padding;
  }
}

INSTANTIATE_TEST_SUITE_P(
    References, ReferencesAtABufferFill,
    ::testing::Values(CutReferenceCase{"Named", "&amp;", u"&"}, CutReferenceCase{"Decimal", "&#233;", u"\u00E9"},
                      CutReferenceCase{"Astral", "&#x1F600;", u"\U0001F600"},
                      CutReferenceCase{"TwoInARow", "&lt;&gt;", u"<>"},
                      // Unknown or unfinished references stay as written.
                      CutReferenceCase{"Unknown", "&nbsp;", u"&nbsp;"}, CutReferenceCase{"LoneAmpersand", "a & b", u"a & b"}),
    [](const ::testing::TestParamInfo<CutReferenceCase>& info) { return std::string(info.param.name); });

// 60000 references alternating between "&#x41;" and "&lt;" must decode to "A" and "<" in the same
// order, however the fills split them.
TEST(XMLLoad, LongTextsOfReferencesDecodeWhole) {
  std::string references;
  for (int i = 0; i < 60000; ++i) references += i % 2 ? "&lt;" : "&#x41;";
  Loaded loaded = Load("<r>" + references + "</r>");
  ASSERT_EQ(loaded.result, xl_Loaded);
  UString expected;
  for (int i = 0; i < 60000; ++i) expected += i % 2 ? u'<' : u'A';
  EXPECT_EQ(loaded.root->FindChild(u"r")->GetText(), expected);

  // Ampersands that never meet a ";" neither hold the text back nor lose it.
  std::string ampersands;
  for (int i = 0; i < 100000; ++i) ampersands += "& ";
  loaded = Load("<r>" + ampersands + "</r>");
  ASSERT_EQ(loaded.result, xl_Loaded);
  TXMLElement* r = loaded.root->FindChild(u"r");
  EXPECT_EQ(r->GetText(), UString(ampersands.begin(), ampersands.end()));
  // The 200000 characters arrive as more than one text node.
  EXPECT_GT(r->ChildCount(), 1);
}

// depth opening "<n>" tags, followed by the same number of closing tags.
std::string Nested(int32_t depth) {
  std::string document;
  for (int32_t i = 0; i < depth; ++i) document += "<n>";
  for (int32_t i = 0; i < depth; ++i) document += "</n>";
  return document;
}

// Exactly kMaxNesting levels load and can be counted back down the tree.
TEST(XMLLoad, NestingUpToTheLimit) {
  const Loaded loaded = Load(Nested(TAnalyzer::kMaxNesting));
  ASSERT_EQ(loaded.result, xl_Loaded);
  int32_t depth = 0;
  for (TXMLElement* node = loaded.root->FindChild(u"n"); node; node = node->FindChild(u"n")) ++depth;
  EXPECT_EQ(depth, TAnalyzer::kMaxNesting);
  // Siblings do not add up.
  EXPECT_EQ(Load(Nested(TAnalyzer::kMaxNesting) + Nested(TAnalyzer::kMaxNesting)).result, xl_Loaded);
}

// One level more, or 200000 tags left open, ends the load with xl_ParseFailed.
TEST(XMLLoad, DeeperNestingFailsInsteadOfExhaustingTheStack) {
  EXPECT_EQ(Load(Nested(TAnalyzer::kMaxNesting + 1)).result, xl_ParseFailed);
  std::string unclosed;
  for (int i = 0; i < 200000; ++i) unclosed += "<n>";
  EXPECT_EQ(Load(unclosed).result, xl_ParseFailed);
}

struct EncodingCase {
  const char* name;
  std::string bytes;
  bool withMark;
};

class EncodedDocuments : public ::testing::TestWithParam<EncodingCase> {};

// Mixes characters that take two, three and four UTF-8 bytes, the last one needing a surrogate
// pair in UTF-16.
const UString kEncodedDocument = u"<preset title=\"caf\u00E9 \u20AC \U0001F600\"><p>\u041F\u0440\u0438</p></preset>";

TEST_P(EncodedDocuments, LoadAlike) {
  const Loaded loaded = Load(GetParam().bytes);
  ASSERT_EQ(loaded.result, xl_Loaded);
  TXMLElement* root = loaded.root.Get();
  // A byte order mark is kept in front of the element as a text node holding U+FEFF.
  if (GetParam().withMark) {
    ASSERT_EQ(ChildNames(root), (std::vector<UString>{u"#text", u"preset"}));
    EXPECT_EQ(RawText(root->GetChild(0)), u"\uFEFF");
  } else {
    ASSERT_EQ(ChildNames(root), (std::vector<UString>{u"preset"}));
  }
  TXMLElement* preset = root->FindChild(u"preset");
  EXPECT_EQ(preset->GetAttribute(u"title"), u"caf\u00E9 \u20AC \U0001F600");
  EXPECT_EQ(preset->FindChild(u"p")->GetText(), u"\u041F\u0440\u0438");
}

const std::string kUtf8Document =
    "<preset title=\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\"><p>\xD0\x9F\xD1\x80\xD0\xB8</p></preset>";

INSTANTIATE_TEST_SUITE_P(
    Forms, EncodedDocuments,
    ::testing::Values(EncodingCase{"Utf8", kUtf8Document, false},
                      EncodingCase{"Utf8WithMark", "\xEF\xBB\xBF" + kUtf8Document, true},
                      EncodingCase{"Utf16LEWithMark", Utf16Bytes(kEncodedDocument, false, true), true},
                      EncodingCase{"Utf16BEWithMark", Utf16Bytes(kEncodedDocument, true, true), true}),
    [](const ::testing::TestParamInfo<EncodingCase>& info) { return std::string(info.param.name); });

// mkdtemp replaces the XXXXXX with a unique suffix and creates the folder; the stream is released
// before the folder is removed.
TEST(XMLLoad, PresetFileThroughAFileStream) {
  std::string folder = (std::filesystem::temp_directory_path() / "tamrel-xml-XXXXXX").string();
  ASSERT_NE(::mkdtemp(folder.data()), nullptr);
  const std::filesystem::path file = std::filesystem::path(folder) / "preset.xml";
  std::ofstream(file, std::ios::binary) << "\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n<template name=\"HD\">\r\n"
                                           "  <properties><prop guid=\"{1}\" caption=\"Size\"/></properties>\r\n"
                                           "</template>\r\n";
  TRef<TFileStream> stream = OpenFileForReading(FromFileSystemName(file.string()));
  ASSERT_TRUE(stream);
  TRef<TXMLElement> root = NewXMLElement(u"root");
  ASSERT_EQ(XMLLoadFromStream(stream.Get(), root.Get()), xl_Loaded);
  stream.Reset();
  std::filesystem::remove_all(folder);

  // The loader keeps the template and drops the container.
  TXMLElement* found = root->FindChild(u"template");
  ASSERT_NE(found, nullptr);
  ASSERT_TRUE(root->RemoveChildByName(u"template", false));
  // Adopt takes over the parent's reference, so the template outlives the root released on the
  // next line.
  const TRef<TXMLElement> kept = TRef<TXMLElement>::Adopt(found);
  root.Reset();
  EXPECT_EQ(kept->GetAttribute(u"name"), u"HD");
  EXPECT_EQ(kept->FindChild(u"properties")->FindChild(u"prop")->GetAttribute(u"caption"), u"Size");
}

TEST(XMLLoad, FailedLoadsLeaveNothingBehind) {
  Load("<warm-up/>");  // the shared converter instance stays
  const int32_t before = LiveObjectCount();
  // The last document is valid, so a successful load is checked along with the failed ones.
  for (const char* document : {"<a><b></a>", "<a b>", "<a v='1", "\xFF\xFF", "<a>ok</a>"}) Load(document);
  EXPECT_EQ(LiveObjectCount(), before);
}

}  // namespace
}  // namespace tamrel
