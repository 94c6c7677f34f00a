/*
 * Checks the helpers that turn values into INI text and back: numbers, flags, rectangles, points,
 * font styles, bar lists, colours and TextWithSize names. Most readers are fed from a one-item
 * section that Document parses. The last tests cover rescaling a text object's key points when its
 * line count changes. Those tests measure the expected factor with the text vectorizer itself, so
 * they depend on the global vectorizer factory, which one test swaps out and restores.
 */
#include "text/params/kxIniTextValues.h"

#include <gtest/gtest.h>

#include <string>

#include "core/streams/kxStream.h"
#include "formats/objtext/kxIni.h"

namespace tamrel {
namespace {

// Parses the text through a string stream; a parse failure is reported as a test failure, but the
// document is still returned.
TRef<TIniFile> Document(const std::string& text) {
  auto document = MakeRef<TIniFile>();
  auto stream = MakeRef<TStringStream>(text);
  EXPECT_TRUE(IniLoadFromStream(document.Get(), stream.Get()));
  return document;
}

// A section holding one item "v" with the value.
struct Value {
  explicit Value(const std::string& value) : document(Document("[s]\nv=" + value + "\n")) {}
  const TIniItem* item() const { return IniFindItem(IniFindSection(document.Get(), u"s"), u"v"); }
  const TIniList* list() const { return IniFindSection(document.Get(), u"s"); }
  TRef<TIniFile> document;
};

TEST(IniTextValues, NumbersAndFlags) {
  struct FloatCase {
    double value;
    const char16_t* text;
  };
  // FloatToIniStr writes six fractional digits and drops trailing zeros: 0.1234567 rounds to
  // 0.123457, 2.0 becomes 2, and 1e-9 rounds away to 0.
  for (const FloatCase c : {FloatCase{0.1234567, u"0.123457"}, FloatCase{2.0, u"2"}, FloatCase{-0.5, u"-0.5"},
                            FloatCase{1.5, u"1.5"}, FloatCase{-1.0 / 3, u"-0.333333"}, FloatCase{1e-9, u"0"}})
    EXPECT_EQ(FloatToIniStr(c.value), c.text);
  struct SingleCase {
    const char16_t* text;
    float value;
  };
  // IniStrToSingle accepts a comma or a point as separator and keeps three fractional digits by
  // truncation, not rounding: 3,14159 gives 3.141 and 1.23456 gives 1.234. Unparsable or empty
  // text gives 0, and a trailing point is allowed.
  for (const SingleCase c : {SingleCase{u"2,5", 2.5f}, SingleCase{u"1.23456", 1.234f}, SingleCase{u"3,14159", 3.141f},
                             SingleCase{u"abc", 0}, SingleCase{u"", 0}, SingleCase{u"-7", -7},
                             SingleCase{u"12.", 12}})
    EXPECT_EQ(IniStrToSingle(c.text), c.value) << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
  EXPECT_EQ(BoolToIniStr(true), u"1");
  EXPECT_EQ(BoolToIniStr(false), u"0");
  // Only the exact text 1 counts as true; neither the word true nor a leading space is accepted.
  EXPECT_TRUE(IniValueIsTrue(u"1"));
  EXPECT_FALSE(IniValueIsTrue(u"true"));
  EXPECT_FALSE(IniValueIsTrue(u" 1"));
}

TEST(IniTextValues, FieldListsWantTheirCountAndKeepDefaultsForBadFields) {
  // def has four distinct fields, so each component shows whether it came from the text or from
  // the default.
  const TFloatRect def{10, 20, 30, 40};
  struct RectCase {
    const char* value;
    TFloatRect expected;
  };
  // A list with other than four fields falls back to the whole default, while a field that does
  // not parse keeps just its own default: 1,x,3,4 gives Top 20. Four empty fields all count as
  // bad.
  for (const RectCase c : {RectCase{"1,2,3", def}, RectCase{"1,x,3,4", {1, 20, 3, 4}},
                           RectCase{"1.5,2,3,4.25", {1.5f, 2, 3, 4.25f}}, RectCase{"1,2,3,4,5", def},
                           RectCase{",,,", def}}) {
    const TFloatRect r = IniItemToRectF(Value(c.value).item(), def);
    EXPECT_EQ(r.Left, c.expected.Left) << c.value;
    EXPECT_EQ(r.Top, c.expected.Top) << c.value;
    EXPECT_EQ(r.Right, c.expected.Right) << c.value;
    EXPECT_EQ(r.Bottom, c.expected.Bottom) << c.value;
  }
  // A missing item yields the default.
  EXPECT_EQ(IniItemToRectF(nullptr, def).Right, 30);
  const TPoint p = IniItemToPoint(Value("5,y").item(), {7, 8});
  EXPECT_EQ(p.X, 5);
  EXPECT_EQ(p.Y, 8);
  // Three fields for a point reject the list, so X stays 7.
  EXPECT_EQ(IniReadPoint(Value("5,6,7").list(), u"v", {7, 8}).X, 7);
  // The item is stored as v but read with key V, so the key lookup ignores case; Y comes from the
  // text, not from the default 0.
  EXPECT_EQ(IniReadFloatPoint(Value("0.5,-2").list(), u"V", {0, 0}).Y, -2);
  // nan is not accepted as a number, so Z keeps 9 while the valid Y is taken.
  const T3DPoint q = IniItemTo3DPoint(Value("1,2,nan").item(), {0, 0, 9});
  EXPECT_EQ(q.Y, 2);
  EXPECT_EQ(q.Z, 9);
}

TEST(IniTextValues, StylesListsAndColours) {
  struct StyleCase {
    const char* value;
    TFontStyleSet style;
  };
  const TFontStyleSet bold = FontStyleBit(fs_Bold), italic = FontStyleBit(fs_Italic);
  // Style names match case-sensitively and without trimming: bold is not recognised, and in Bold,
  // Italic the leading space hides Italic. The last case gives the expected set as a raw bit
  // value.
  for (const StyleCase c : {StyleCase{"Italic,Bold", static_cast<TFontStyleSet>(bold | italic)},
                            StyleCase{"bold", 0}, StyleCase{"Bold, Italic", bold}, StyleCase{"", 0},
                            StyleCase{"StrikeOut,Underline", static_cast<TFontStyleSet>(12)}})
    EXPECT_EQ(IniItemToFontStyle(Value(c.value).item()), c.style) << c.value;
  EXPECT_EQ(IniItemToFontStyle(nullptr), 0);
  // This reader takes the fs-prefixed names; the plain Italic in the list adds nothing.
  EXPECT_EQ(IniReadFsFontStyle(Value("fsBold,fsUnderline,Italic").list(), u"v"), bold | FontStyleBit(fs_Underline));

  // pieces starts non-empty to show that SplitBarList replaces its contents rather than appending
  // to them.
  std::vector<UString> pieces{u"stale"};
  // Empty pieces between bars are skipped, so |a||b| yields two pieces and an empty text yields
  // none.
  EXPECT_EQ(SplitBarList(u"|a||b|", pieces), 2);
  EXPECT_EQ(pieces, (std::vector<UString>{u"a", u"b"}));
  EXPECT_EQ(SplitBarList(u"", pieces), 0);
  EXPECT_TRUE(pieces.empty());
  // The index counts only non-empty pieces, and matching is case-sensitive.
  EXPECT_EQ(BarListIndexOf(u"b", u"|a||b|"), 1);
  EXPECT_EQ(BarListIndexOf(u"B", u"a|b"), -1);

  const int32_t repeated[] = {1, 2, 2, 2};
  const int32_t inner[] = {1, 1, 2};
  const int32_t same[] = {5, 5};
  const int32_t one[] = {3};
  // The second argument is the last index included. A trailing run of equal values is written once
  // (1,2,2,2 gives 1,2), inner repeats stay (1,1,2), and a negative index gives empty text.
  EXPECT_EQ(IntArrayToIniStr(repeated, 3), u"1,2");
  EXPECT_EQ(IntArrayToIniStr(inner, 2), u"1,1,2");
  EXPECT_EQ(IntArrayToIniStr(same, 1), u"5");
  EXPECT_EQ(IntArrayToIniStr(one, 0), u"3");
  EXPECT_EQ(IntArrayToIniStr(one, -1), u"");
  EXPECT_EQ(IntArrayToIniStr(inner, 9), u"1,1,2");  // an index past the end stops at the last element

  // The lowest and third bytes trade places and the top byte is cleared: 0xFF112233 becomes
  // 0x00332211.
  EXPECT_EQ(SwapRedBlueBytes(0xFF112233u), 0x00332211u);
  // A #RRGGBB value is read as hex, with the high byte going into R.
  const TFColor c = IniItemToColor(Value("#102030").item(), TFColor{1, 2, 3});
  EXPECT_EQ(c.R, 0x10);
  EXPECT_EQ(c.B, 0x30);
  // A five-field value is rejected, and the default passed in comes back unchanged.
  const TFColor fallback = IniItemToColor(Value("1,2,3,4,5").item(), TFColor{1, 2, 3});
  EXPECT_EQ(fallback.B, 1);
  // A missing item returns the default colour together with its alpha byte.
  EXPECT_EQ(IniItemToColorA(nullptr, 0x80FFFFFFu), 0x80FFFFFFu);
}

TEST(IniTextValues, TheTextWithSizeName) {
  // The name joins TextWithSize, the width, the height and the text with colons; the text keeps
  // its own colons.
  const UString name = MakeTextWithSizeName(u"Hello: world", 320, 200);
  EXPECT_EQ(name, u"TextWithSize:320:200:Hello: world");
  struct Case {
    const char16_t* name;
    int32_t width, height;
    const char16_t* text;
  };
  // Only the first three colons split, so the text may hold more. A width that does not parse
  // reads as 0, and spaces before the numbers and before the text are skipped. A name without the
  // prefix clears all three outputs.
  for (const Case c : {Case{u"TextWithSize:320:200:Hello: world", 320, 200, u"Hello: world"},
                       Case{u"TextWithSize:x:200:t", 0, 200, u"t"}, Case{u"TextWithSize: 5: 6: t", 5, 6, u"t"},
                       Case{u"TextWithSize:", 0, 0, u""}, Case{u"Text", 0, 0, u""}}) {
    // The outputs start as -1 and stale text to prove that every case overwrites all three.
    int32_t w = -1, h = -1;
    UString text = u"stale";
    ParseTextWithSizeName(c.name, w, h, text);
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
    EXPECT_EQ(text, c.text);
  }
}

// Caption is a TZylText with three children. Start and Middle are key points; Middle has the
// lowercase class keypoint and no scale keys. Frame is a Border, which rescaling must leave alone.
constexpr const char* kTextObject =
    "[Slide]\n"
    "object Caption:TZylText\n"
    "  FontName=Arial\n"
    "  LineSpacing=0\n"
    "  Text=\"Hello\"\n"
    "  object Start:KeyPoint\n"
    "    ScaleX=50\n"
    "    ScaleY=80\n"
    "  end\n"
    "  object Middle:keypoint\n"
    "  end\n"
    "  object Frame:Border\n"
    "    ScaleX=10\n"
    "  end\n"
    "end\n";

// Height of the two-line text over the one-line text at scale 1 with the default font; key point
// scales are expected to grow by this factor.
float TwoLineRatio() {
  TRef<TSimpleVectorText> one = NewSimpleVectorText(DefaultFontParams, {u"Hello"});
  TRef<TSimpleVectorText> two = NewSimpleVectorText(DefaultFontParams, {u"Hello", u"World"});
  return two->GetTextSize(1.0, 0).Height / one->GetTextSize(1.0, 0).Height;
}

TIniList* Caption(TIniFile* document) { return IniFindObject(IniFindSection(document, u"Slide"), u"Caption"); }
// Reads a child's scale key as a float, or -1 when the child or the key is missing.
float Scale(TIniList* caption, const char16_t* object, const char16_t* key) {
  return static_cast<float>(IniGetFloat(IniFindItem(IniFindObject(caption, object), key), -1));
}

TEST(IniTextValues, RescalingKeepsTheFontSizeWhenLinesAreAdded) {
  const float ratio = TwoLineRatio();
  // A ratio well above one keeps the expected scales clearly apart from the unchanged ones.
  ASSERT_GT(ratio, 1.5f);
  TRef<TIniFile> document = Document(kTextObject);
  TIniList* caption = Caption(document.Get());
  ASSERT_TRUE(caption);
  // Start's 50 and 80 grow by the ratio. Middle has no scale keys, so it is treated as 100 and
  // gets both keys written. Frame keeps 10.
  RescaleTextKeyPoints(caption, {u"Hello", u"World"});
  EXPECT_NEAR(Scale(caption, u"Start", u"ScaleX"), 50 * ratio, 1e-4);
  EXPECT_NEAR(Scale(caption, u"Start", u"ScaleY"), 80 * ratio, 1e-4);
  EXPECT_NEAR(Scale(caption, u"Middle", u"ScaleX"), 100 * ratio, 1e-4);  // created
  EXPECT_NEAR(Scale(caption, u"Middle", u"ScaleY"), 100 * ratio, 1e-4);
  EXPECT_EQ(Scale(caption, u"Frame", u"ScaleX"), 10);

  // From an old block: the old one names the text "Hello", the new one two lines.
  TRef<TIniFile> before = Document(kTextObject);
  // Swaps the seven characters of the quoted Hello for a quoted Hello\nWorld; the escaped line
  // break makes the new text two lines.
  TRef<TIniFile> after = Document(std::string(kTextObject).replace(std::string(kTextObject).find("\"Hello\""), 7,
                                                                    "\"Hello\\nWorld\""));
  // Only the new block is rescaled, from the line counts of the old and new texts; the old block
  // stays at 50.
  RescaleTextKeyPointsFrom(Caption(before.Get()), Caption(after.Get()));
  EXPECT_NEAR(Scale(Caption(after.Get()), u"Start", u"ScaleX"), 50 * ratio, 1e-4);
  EXPECT_EQ(Scale(Caption(before.Get()), u"Start", u"ScaleX"), 50);
}

TEST(IniTextValues, RescalingWithoutFontsLeavesTheKeyPoints) {
  TRef<TIniFile> document = Document(kTextObject);
  // The factory is saved here and restored right after the call, so later tests still get fonts.
  const TVectorizerFactory fonts = NewVectorizer;
  ResetVectorizerFactory();
  RescaleTextKeyPoints(Caption(document.Get()), {u"Hello", u"World"});
  NewVectorizer = fonts;
  // Without a vectorizer nothing is measured: Start keeps 50 and Middle gets no scale keys.
  EXPECT_EQ(Scale(Caption(document.Get()), u"Start", u"ScaleX"), 50);
  EXPECT_EQ(IniFindItem(IniFindObject(Caption(document.Get()), u"Middle"), u"ScaleX"), nullptr);
}

}  // namespace
}  // namespace tamrel
