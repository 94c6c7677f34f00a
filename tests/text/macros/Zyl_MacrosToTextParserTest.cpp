/*
 * Tests TMTParser's macro expansion against a TOwner that answers from a fixed map and records
 * every question. Slide macros match ignoring case and are asked in their canonical spelling. For
 * "<%MainImg" macros the parser finds the nearest known suffix and reads the text before it as a
 * picture number. It derives the file name parts itself from the path the owner gives for
 * ".PathNameExt%>". Answers are inserted without being expanded again, and an empty result comes
 * back as a single blank.
 */
#include "text/macros/Zyl_MacrosToTextParser.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/text/kxStrings.h"
#include "core/text/macStringUtils.h"

namespace tamrel {
namespace {

struct TAsked {
  UString Macro;
  int32_t Picture;
  bool operator==(const TAsked&) const = default;
};

// The owner's side: fixed answers per macro, and a record of the questions.
struct TOwner {
  std::map<UString, UString> Values;
  std::vector<TAsked> Asked;

  // The parser must hand over an empty value; a macro missing from Values leaves it empty.
  void GetValue(const UString& macro, int32_t picture, UString& value) {
    EXPECT_TRUE(value.empty());
    Asked.push_back({macro, picture});
    auto it = Values.find(macro);
    if (it != Values.end()) value = it->second;
  }
};

class MacroParserTest : public ::testing::Test {
protected:
  // fOwner is declared before fParser, so the receiver bound here outlives the parser.
  MacroParserTest() : fParser(MakeRef<TMTParser>()) {
    fParser->OnGetValue = TMacroValueProc::Bind<&TOwner::GetValue>(&fOwner);
  }
  UString Expand(const UString& text) { return fParser->Expand(text); }

  TOwner fOwner;
  TRef<TMTParser> fParser;
};

TEST_F(MacroParserTest, SuffixesInTheirOrder) {
  ASSERT_EQ(fParser->Suffixes->ItemCount(), kMacroSuffixCount);
  EXPECT_EQ(fParser->Suffixes->TextAt(0), u".PathNameExt%>");
  EXPECT_EQ(fParser->Suffixes->TextAt(8), u".Exif.Date%>");
  EXPECT_EQ(fParser->Suffixes->TextAt(12), u".IPTC.DocumentTitle%>");
  EXPECT_EQ(fParser->Suffixes->TextAt(26), u".IPTC.CaptionWriter%>");
}

TEST_F(MacroParserTest, SlideMacrosIgnoreCase) {
  fOwner.Values = {{u"<%SlideIndex%>", u"3"}, {u"<%SlidesCount%>", u"10"}};
  EXPECT_EQ(Expand(u"Slide <%slideindex%> of <%SLIDESCOUNT%>, <%SlideIndex%>"), u"Slide 3 of 10, 3");
  // The owner is asked with the macro as the parser knows it.
  EXPECT_EQ(fOwner.Asked[0], (TAsked{u"<%SlideIndex%>", 1}));
  EXPECT_EQ(fOwner.Asked.back(), (TAsked{u"<%SlidesCount%>", 1}));
  // Unknown macros, and a slide macro split by a blank, are left as written.
  EXPECT_EQ(Expand(u"<%Other%> <%Slide Index%>"), u"<%Other%> <%Slide Index%>");
}

TEST_F(MacroParserTest, FileNamePartsFromThePath) {
  struct TCase {
    const char16_t* Path;
    const char16_t* Parts[5];  // FileNameExt, PathName, FileName, FolderPath, FolderName
  };
  // Only the last dot splits off the extension, so "x.y.png" keeps "x.y". A trailing slash makes
  // the last folder the file name. A bare name has no folder parts.
  const TCase cases[] = {
      {u"/a/b/c.jpg", {u"c.jpg", u"/a/b/c", u"c", u"/a/b/", u"b"}},
      {u"C:\\pics\\x.y.png", {u"x.y.png", u"C:\\pics\\x.y", u"x.y", u"C:\\pics\\", u"pics"}},
      {u"/a/b/", {u"b", u"/a/b/", u"b", u"/a/", u"b"}},
      {u"c.jpg", {u"c.jpg", u"c", u"c", u"", u""}},
      {u"/c", {u"c", u"/c", u"c", u"/", u""}},
      {u"/a.d/c", {u"c", u"/a.d/c", u"c", u"/a.d/", u"a.d"}},
      {u"", {u"", u"", u"", u"", u""}},
  };
  const char16_t* suffixes[5] = {u".FileNameExt%>", u".PathName%>", u".FileName%>", u".FolderPath%>",
                                 u".FolderName%>"};
  for (const TCase& c : cases) {
    fOwner.Values = {{u".PathNameExt%>", c.Path}};
    for (int32_t i = 0; i < 5; ++i) {
      // An empty part is expected as " ", because an empty expansion comes back as a blank.
      const UString expected = *c.Parts[i] ? UString(c.Parts[i]) : UString(u" ");
      EXPECT_EQ(Expand(UString(u"<%MainImg") + suffixes[i]), expected)
          << TextToAnsi(c.Path) << " " << TextToAnsi(suffixes[i]);
    }
  }
}

TEST_F(MacroParserTest, PictureNumbers) {
  struct TCase {
    const char16_t* Text;
    std::vector<TAsked> Asked;
  };
  // A missing number gives -1, and so do "x" and a number too big for int32; "-2" and "0" are
  // taken as they are. File name parts ask for ".PathNameExt%>", because they are derived from the
  // path.
  const std::vector<TCase> cases = {
      {u"<%MainImg.Width%>x<%MainImg.Height%>", {{u".Width%>", -1}, {u".Height%>", -1}}},
      {u"<%MainImg3.FileName%>", {{u".PathNameExt%>", 3}}},
      {u"<%mainimg12.WIDTH%>", {{u".Width%>", 12}}},
      {u"<%MainImgx.Width%>", {{u".Width%>", -1}}},
      {u"<%MainImg-2.Width%>", {{u".Width%>", -2}}},
      {u"<%MainImg99999999999.Width%>", {{u".Width%>", -1}}},
      {u"<%MainImg0.Exif.Comment%>", {{u".Exif.Comment%>", 0}}},
  };
  for (const TCase& c : cases) {
    fOwner.Asked.clear();
    Expand(c.Text);
    EXPECT_EQ(fOwner.Asked, c.Asked) << TextToAnsi(c.Text);
  }
}

TEST_F(MacroParserTest, ValuesReplaceTheMacros) {
  fOwner.Values = {{u".Width%>", u"640"}, {u".Height%>", u"480"}, {u".IPTC.City%>", u"Oslo"}};
  struct TCase {
    const char16_t* Text;
    const char16_t* Expected;
  };
  // With no suffix, only the opening "<%MainImg" is removed. The nearest suffix, ".Height%>", ends
  // the macro and " <b>" becomes its number. Empty text or an unanswered macro gives " ".
  const TCase cases[] = {
      {u"<%MainImg.Width%>x<%MainImg2.Height%> px", u"640x480 px"},
      {u"In <%MainImg.IPTC.City%>!", u"In Oslo!"},
      // Without a suffix after it the opening is dropped alone.
      {u"a<%MainImg%>b", u"a%>b"},
      // The nearest suffix wins; everything before it is the number.
      {u"<%MainImg <b>.Height%> .Width%>", u"480 .Width%>"},
      {u"", u" "},
      {u"<%MainImg.Exif.Comment%>", u" "},
  };
  for (const TCase& c : cases) EXPECT_EQ(Expand(c.Text), c.Expected) << TextToAnsi(c.Text);
}

TEST_F(MacroParserTest, ExifDateAndTimeSplitAtTheFirstBlank) {
  struct TCase {
    const char16_t* Value;
    const char16_t* Date;
    const char16_t* Time;
  };
  const TCase cases[] = {
      {u"2020:01:02 10:11:12", u"2020:01:02", u"10:11:12"},
      {u"2020:01:02", u"2020:01:02", u" "},
      {u"2020:01:02 10:11 x", u"2020:01:02", u"10:11 x"},
  };
  for (const TCase& c : cases) {
    fOwner.Values = {{u".Exif.Date%>", c.Value}, {u".Exif.Time%>", c.Value}};
    EXPECT_EQ(Expand(u"<%MainImg.Exif.Date%>"), c.Date);
    EXPECT_EQ(Expand(u"<%MainImg.Exif.Time%>"), c.Time);
  }
}

TEST_F(MacroParserTest, ValuesHoldingMacrosAreInsertedOnce) {
  fOwner.Values = {{u".Exif.Comment%>", u"see <%MainImg.Exif.Comment%>"},
                   {u"<%SlideIndex%>", u"<%slideindex%>"},
                   {u".PathNameExt%>", u"/x/<%MainImg.FileName%>.jpg"}};
  // Values are inserted as given and never expanded again, even when they contain macros.
  EXPECT_EQ(Expand(u"<%MainImg.Exif.Comment%>|<%MainImg.Exif.Comment%>"),
            u"see <%MainImg.Exif.Comment%>|see <%MainImg.Exif.Comment%>");
  EXPECT_EQ(Expand(u"<%SlideIndex%>"), u"<%slideindex%>");
  EXPECT_EQ(Expand(u"<%MainImg.FileName%>"), u"<%MainImg.FileName%>");
}

TEST_F(MacroParserTest, WithoutAnOwnerMacrosVanish) {
  auto parser = MakeRef<TMTParser>();
  // With no owner every macro expands to nothing, so the empty result becomes " "; an unfinished
  // "<%MainImg" is simply dropped.
  EXPECT_EQ(parser->Expand(u"<%SlideIndex%><%MainImg.Width%>"), u" ");
  EXPECT_EQ(parser->Expand(u"x <%MainImg"), u"x ");
}

}  // namespace
}  // namespace tamrel
