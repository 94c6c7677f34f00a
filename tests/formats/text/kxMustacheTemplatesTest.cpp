/*
 * Exercises TMustacheParser. Template text is set directly, loaded from a stream or loaded from a
 * file. Expand replaces {{name}} tags with values and keeps or drops {{#name}} and {{^name}}
 * sections by asking GetValue and GetSection. The result is then read as text or saved. A test
 * subclass answers those questions from tables and records each one, while the base class asks its
 * OnGetValue and OnGetSection hooks.
 */
#include "formats/text/kxMustacheTemplates.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/streams/kxStream.h"
#include "tests/core/TestFolder.h"

namespace tamrel {
namespace {

// Answers values and sections from tables and records every question.
class TTableParser : public TMustacheParser {
public:
  // Records the name asked; a name missing from Values gives an empty string.
  UString GetValue(const UString& name) override {
    Asked.push_back(name);
    const auto found = Values.find(name);
    return found == Values.end() ? UString() : found->second;
  }
  // Section questions are recorded with a '#' prefix so they stay apart from value names; a
  // missing name counts as false.
  bool GetSection(const UString& name) override {
    Asked.push_back(u"#" + name);
    const auto found = Sections.find(name);
    return found != Sections.end() && found->second;
  }

  std::map<UString, UString> Values;
  std::map<UString, bool> Sections;
  std::vector<UString> Asked;
};

// Sets the text, expands it from the default start and returns the result.
UString ExpandText(TTableParser& parser, const UString& text) {
  parser.SetTemplateText(text);
  parser.Expand();
  return parser.GetResultText();
}

TEST(MustacheTemplate, PlaceholdersAndSections) {
  struct TCase {
    UString Template;
    std::map<UString, bool> Sections;
    UString Result;
  };
  // Other traced cases: "{{{name}}}" reads the tag name "{name" and keeps the last '}', giving
  // "{x" + "}" = "{x}". A skipped section ends at the first close tag of its name without counting
  // nesting, so the nested "a" case keeps "out" and drops the later stray close tag. An unclosed
  // section runs to the end of the text.
  const TCase cases[] = {
      {u"plain text, no tags", {}, u"plain text, no tags"},
      {u"<{{ name }}|{{name}}>", {}, u"<clip|clip>"},
      {u"{{#show}}A{{/show}}B", {{u"show", false}}, u"B"},
      {u"{{#show}}A{{/show}}B", {{u"show", true}}, u"AB"},
      {u"{{^show}}A{{/show}}", {{u"show", false}}, u"A"},
      {u"{{^show}}A{{/show}}", {{u"show", true}}, u""},
      {u"{{#a}}x{{#b}}y{{/b}}{{/a}}", {{u"a", false}, {u"b", true}}, u""},
      {u"{{#a}}x{{#b}}y{{/b}}{{/a}}", {{u"a", true}, {u"b", false}}, u"x"},
      {u"{{#a}}x{{#b}}y{{/b}}z{{/a}}", {{u"a", true}, {u"b", true}}, u"xyz"},
      {u"1{{/a}}2{{#b}}3{{/a}}4{{/b}}5", {{u"b", true}}, u"12345"},  // stray close tags dropped
      {u"a{{!note}}b{{ }}c{{}}d", {}, u"abcd"},
      {u"{{{name}}}", {}, u"{x}"},
      {u"open {{name and no close", {}, u"open {{name and no close"},
      {u"{{#a}}never closed {{name}}", {{u"a", true}}, u"never closed clip"},
      {u"{{#a}}{{#a}}in{{/a}}out{{/a}}end", {{u"a", false}}, u"outend"},
      {u"{{unknown}}.", {}, u"."},
  };
  for (const TCase& c : cases) {
    TRef<TTableParser> parser = MakeRef<TTableParser>();
    // The "{name" entry serves the triple-brace case.
    parser->Values = {{u"name", u"clip"}, {u"{name", u"{x"}};
    parser->Sections = c.Sections;
    EXPECT_EQ(ExpandText(*parser, c.Template), c.Result) << ::testing::PrintToString(c.Template);
  }
}

// Inside a false section nothing is asked, not even nested sections. The false "c" makes the
// inverted section expand, so "x" is asked.
TEST(MustacheTemplate, SkippedSectionsAskNothing) {
  TRef<TTableParser> parser = MakeRef<TTableParser>();
  ExpandText(*parser, u"{{#a}}{{v}}{{#b}}{{w}}{{/b}}{{/a}}{{^c}}{{x}}{{/c}}");
  EXPECT_EQ(parser->Asked, (std::vector<UString>{u"#a", u"#c", u"x"}));
}

// By default &, <, >, double quote and apostrophe become entities; with TValueEscaping::None the
// value is inserted as it is.
TEST(MustacheTemplate, ValuesAreHtmlEscapedUnlessPlainText) {
  TRef<TTableParser> parser = MakeRef<TTableParser>();
  parser->Values = {{u"file", u"<b>\"Tom & Jerry's\"</b>.mp4"}};
  EXPECT_EQ(ExpandText(*parser, u"<video src=\"{{file}}\">"),
            u"<video src=\"&lt;b&gt;&quot;Tom &amp; Jerry&#39;s&quot;&lt;/b&gt;.mp4\">");
  parser->ValueEscaping = TValueEscaping::None;
  EXPECT_EQ(ExpandText(*parser, u"{{file}}"), u"<b>\"Tom & Jerry's\"</b>.mp4");
}

TEST(MustacheTemplate, HooksAnswerWhenSet) {
  TRef<TMustacheParser> parser = MakeRef<TMustacheParser>();
  parser->SetTemplateText(u"[{{w}}]{{#on}}yes{{/on}}");
  parser->Expand();
  // Without hooks, values are empty and sections are false.
  EXPECT_EQ(parser->GetResultText(), u"[]");  // no hooks: empty values, false sections

  struct TOwner {
    // The parser passes itself as sender, so it is never null here.
    UString Value(TRefObject* sender, const UString& name) {
      EXPECT_NE(sender, nullptr);
      return name + u"=\u00E9";
    }
    bool Section(TRefObject*, const UString& name) { return name == u"on"; }
  } owner;
  // Bind ties each hook to the owner object, which must outlive the parser's use of the hook.
  parser->OnGetValue = TMustacheValueHook::Bind<&TOwner::Value>(&owner);
  parser->OnGetSection = TMustacheSectionHook::Bind<&TOwner::Section>(&owner);
  parser->Expand();
  EXPECT_EQ(parser->GetResultText(), u"[w=\u00E9]yes");
}

// A value hook that always throws.
UString RefuseValue(TRefObject*, const UString&) { throw std::runtime_error("no value"); }

TEST(MustacheTemplate, HookExceptionsReachTheCaller) {
  TRef<TMustacheParser> parser = MakeRef<TMustacheParser>();
  parser->OnGetValue = TMustacheValueHook::Of<&RefuseValue>();
  parser->SetTemplateText(u"{{v}}");
  // Expand does not catch the hook's exception.
  EXPECT_THROW(parser->Expand(), std::runtime_error);
}

// A loaded template keeps its UTF-8 mark bytes; Expand's argument is a start offset in bytes.
TEST(MustacheTemplate, ByteOrderMarkIsWrittenOnceInFront) {
  TRef<TTableParser> parser = MakeRef<TTableParser>();
  parser->Values = {{u"n", u"1"}};
  TRef<TStringStream> source = MakeRef<TStringStream>("\xEF\xBB\xBFv={{n}}\r\n");
  ASSERT_TRUE(parser->LoadTemplateFromStream(source.Get()));

  // -1 starts after the mark, so the result text holds no mark, and saving writes one mark in
  // front.
  parser->Expand(-1);
  EXPECT_EQ(parser->GetResultText(), u"v=1\r\n");
  TRef<TStringStream> saved = MakeRef<TStringStream>();
  ASSERT_TRUE(parser->SaveResultToStream(saved.Get()));
  EXPECT_EQ(saved->DataString(), "\xEF\xBB\xBFv=1\r\n");

  parser->Expand(0);  // from the first byte the mark is copied too
  saved = MakeRef<TStringStream>();
  ASSERT_TRUE(parser->SaveResultToStream(saved.Get()));
  EXPECT_EQ(saved->DataString(), "\xEF\xBB\xBF\xEF\xBB\xBFv=1\r\n");

  // The 3 mark bytes plus "v=" make 5, so expansion starts at "{{n}}".
  parser->Expand(5);  // a byte offset into the template
  EXPECT_EQ(parser->GetResultText(), u"1\r\n");
  // A start past the end gives an empty result.
  parser->Expand(1000);
  EXPECT_EQ(parser->GetResultText(), u"");
}

// Loading reads from the stream's current position, so the 8 bytes of "skipped|" are not part of
// the template.
TEST(MustacheTemplate, LoadingReadsFromThePositionToTheEnd) {
  TRef<TMustacheParser> parser = MakeRef<TMustacheParser>();
  TRef<TStringStream> source = MakeRef<TStringStream>("skipped|kept");
  source->SetPosition(8);
  ASSERT_TRUE(parser->LoadTemplateFromStream(source.Get()));
  EXPECT_EQ(parser->GetTemplateText(), u"kept");
}

// Reports its whole size but hands out one byte less than asked.
class TShortReadStream : public TStringStream {
public:
  using TStringStream::TStringStream;
  // Asks the base stream for count - 1 bytes, so every read comes back one byte short.
  int32_t ReadData(std::span<uint8_t> buffer, int32_t offset, int32_t count) override {
    return TStringStream::ReadData(buffer, offset, count - 1);
  }
};

// A short read makes loading fail and leaves the template empty, not holding the old text.
TEST(MustacheTemplate, ShortReadEmptiesTheTemplate) {
  TRef<TMustacheParser> parser = MakeRef<TMustacheParser>();
  parser->SetTemplateText(u"old");
  TRef<TShortReadStream> source = MakeRef<TShortReadStream>("new text");
  EXPECT_FALSE(parser->LoadTemplateFromStream(source.Get()));
  EXPECT_EQ(parser->GetTemplateText(), u"");
}

using MustacheFileTest = TestFolder;

// The file's mark is kept out of the expanded text but written once in front on save, and "&" is
// escaped. A missing file or a missing folder makes loading or saving return false.
TEST_F(MustacheFileTest, LoadsAndSavesThroughTheFileHooks) {
  MakeFile("videohtml.ini", "\xEF\xBB\xBF<p>{{name}}</p>");
  TRef<TTableParser> parser = MakeRef<TTableParser>();
  parser->Values = {{u"name", u"a&b"}};
  ASSERT_TRUE(parser->LoadTemplate(Path("videohtml.ini")));
  parser->Expand();
  ASSERT_TRUE(parser->SaveResult(Path("out.html")));
  EXPECT_EQ(ReadFile("out.html"), "\xEF\xBB\xBF<p>a&amp;b</p>");

  EXPECT_FALSE(parser->LoadTemplate(Path("missing.ini")));
  EXPECT_FALSE(parser->SaveResult(Path("no/such/folder/out.html")));
}

}  // namespace
}  // namespace tamrel
