/*
 * Checks TTextElement2, which lays out one line with the font selector and answers glyph outlines,
 * glyph and caret metrics, sub-elements and style keys. Expected widths come from TFontReference,
 * which shapes the same text with HarfBuzz and rounds it with Even. Outlines are checked against
 * the engine's own Outline call and against the placeholder drawn for blanks and uncovered
 * characters. Key parsing helpers are tested directly with edge-case strings, and console warnings
 * are captured from stdout.
 */
#include "text/fonts/FreeTypeTextElement2.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/text/fonts/FontReference.h"

namespace tamrel {
namespace {

TRef<TTextElement2> Element(const TFontParams& params, const UString& text) {
  return MakeRef<TTextElement2>(params, text);
}

// The comparison adds 1 for each matching item in the used part of the path.
int32_t CountCode(const TPath& path, int32_t code) {
  int32_t n = 0;
  for (const TPathItem& item : path.Used()) n += item.Code == code;
  return n;
}

// Count is asserted first, so the loop indexes only items both paths hold.
void ExpectSamePath(const TPath& a, const TPath& b) {
  ASSERT_EQ(a.Count, b.Count);
  for (int32_t i = 0; i < a.Count; ++i) {
    EXPECT_EQ(a.Items[i].X, b.Items[i].X) << i;
    EXPECT_EQ(a.Items[i].Y, b.Items[i].Y) << i;
    EXPECT_EQ(a.Items[i].Code, b.Items[i].Code) << i;
  }
}

// A blank has no contour, so its outline is a move at the origin and a close at x equal to the
// pixel size, 30.4 here.
TEST(TextElement2, ASpaceGetsThePlaceholderOutline) {
  const TFontReference reference;
  TRef<TTextElement2> element = Element(NamedFont(u"DejaVu Sans", 30.4f), u" ");
  ASSERT_EQ(element->GetGlyphCount(), 1);
  TPath path;
  element->FindGlyphPath(u' ', path);
  ASSERT_EQ(path.Count, 2);
  EXPECT_EQ(path.Items[0].X, 0);
  EXPECT_EQ(path.Items[0].Y, 0);
  EXPECT_EQ(path.Items[0].Code, kPathMove);
  EXPECT_EQ(path.Items[1].X, 30.4f);
  EXPECT_EQ(path.Items[1].Y, 0);
  EXPECT_EQ(path.Items[1].Code, kPathClose);

  TGlyphInfo info;
  element->GetGlyphInfo(0, info);
  // The advance comes from HarfBuzz, while the placeholder ink is the rounded pixel size, 30, so
  // the right bearing is what keeps bearing plus ink plus bearing equal to the advance.
  const int32_t advance = Even(reference.GlyphAdvance(U' ', 30.4f));
  EXPECT_EQ(info.TextSize.LeftBearing, 0);
  EXPECT_EQ(info.TextSize.InkWidth, 30);
  EXPECT_EQ(info.TextSize.RightBearing, advance - 30);
  EXPECT_EQ(info.TextSize.Advance, advance);
  EXPECT_EQ(info.InkSize.Ascent, 0);
  EXPECT_EQ(info.InkSize.Descent, 0);
  EXPECT_EQ(info.InkSize.Height, 0);
  // Key is the font name, a colon, then the style words, which are empty for a plain style.
  EXPECT_EQ(info.ID.Key, u"DejaVu Sans:");
  EXPECT_EQ(info.ID.Char, u' ');
  EXPECT_EQ(info.ID.Size, 30.4f);

  // The line of blanks has no ink.
  const TTextSize size = element->GetTextSize();
  EXPECT_EQ(size.Advance, advance);
  // The placeholder ink of each glyph does not count toward the line's ink width, which stays 0.
  EXPECT_EQ(size.InkWidth, 0);
  EXPECT_EQ(size.RightBearing, advance);
}

TEST(TextElement2, OutlinesKeepTheFontsCurvesAndCloseEveryContour) {
  TFontEngine& engine = FontEngine();
  TRef<TTextElement2> element = Element(NamedFont(u"DejaVu Sans", 100), u"O");
  TPath o;
  element->FindGlyphPath(u'O', o);
  // The outer and inner rings of O are two contours, each opened by a move and ended by a close.
  EXPECT_EQ(CountCode(o, kPathMove), 2);
  EXPECT_EQ(CountCode(o, kPathClose), 2);
  EXPECT_EQ(CountCode(o, kPathCubic), 0);
  // Each quadratic curve keeps code 2 on its control and its end point.
  const TFont font = engine.MatchFace("DejaVu Sans", false, false, 100);
  TPath raw;
  engine.Outline(font.Style, 100, engine.GlyphIndex(font.Style, U'O'), raw);
  ASSERT_GT(CountCode(raw, kPathQuadratic), 0);
  // The item count matches the engine's raw outline, but the element tags both points of each
  // curve as quadratic, so the quadratic count doubles.
  EXPECT_EQ(CountCode(o, kPathQuadratic), 2 * CountCode(raw, kPathQuadratic));
  EXPECT_EQ(o.Count, raw.Count);
  // A close lies on its contour's start; points are y up.
  TPathItem start{};
  // Starts far below any point so the first item sets it; with y up, the highest point is the ink
  // ascent.
  float top = -1e9f;
  for (const TPathItem& item : o.Used()) {
    if (item.Code == kPathMove) start = item;
    if (item.Code == kPathClose) {
      EXPECT_EQ(item.X, start.X);
      EXPECT_EQ(item.Y, start.Y);
    }
    top = std::max(top, item.Y);
  }
  TGlyphInfo info;
  element->GetGlyphInfo(0, info);
  EXPECT_EQ(info.InkSize.Ascent, Even(top));
  EXPECT_GT(info.InkSize.Ascent, 60);
  EXPECT_EQ(info.InkSize.Height, info.InkSize.Ascent + info.InkSize.Descent);
  EXPECT_GT(info.TextSize.InkWidth, 0);
  // The glyph's horizontal parts must add back up to its advance after rounding.
  EXPECT_EQ(info.TextSize.LeftBearing + info.TextSize.InkWidth + info.TextSize.RightBearing,
            info.TextSize.Advance);
}

// GetCaretPos counts characters from 1: caret i spans from the end of character i-1 to the end of
// character i, and positions outside the text answer zeros.
TEST(TextElement2, CaretsAreTheShapedLinesPositions) {
  const TFontReference reference;
  TRef<TTextElement2> element = Element(NamedFont(u"DejaVu Sans", 40), u"AV");
  const std::vector<float> advances = reference.ShapedAdvances(u"AV", 40);
  ASSERT_EQ(advances.size(), 2u);
  // The pair is kerned: the caret is not the letter's own advance.
  ASSERT_NE(Even(advances[0]), Even(reference.GlyphAdvance(U'A', 40)));
  const TCaretPos first = element->GetCaretPos(1);
  EXPECT_EQ(first.Left, 0);
  EXPECT_EQ(first.Right, Even(advances[0]));
  const TCaretPos last = element->GetCaretPos(2);
  EXPECT_EQ(last.Left, Even(advances[0]));
  // The right edge rounds the summed advances, not the sum of rounded ones.
  EXPECT_EQ(last.Right, Even(advances[0] + advances[1]));
  EXPECT_EQ(element->GetCaretPos(0).Right, 0);
  EXPECT_EQ(element->GetCaretPos(3).Right, 0);
  EXPECT_EQ(element->GetCaretPos(-1).Left, 0);

  TGlyphInfo info;
  element->GetGlyphInfo(1, info);
  EXPECT_EQ(info.CaretX, Even(advances[0]));
  // GetGlyphInfo clamps its index, so 7 gives the last glyph and -3 the first.
  element->GetGlyphInfo(7, info);  // beyond the text: the last glyph
  EXPECT_EQ(info.ID.Char, u'V');
  element->GetGlyphInfo(-3, info);
  EXPECT_EQ(info.ID.Char, u'A');

  // Start is 1-based: (2, 1) is V alone, (0, 5) spans the whole line, and a start past the end
  // measures 0.
  EXPECT_EQ(element->MeasureSubText(2, 1), last.Right - last.Left);
  EXPECT_EQ(element->MeasureSubText(0, 5), last.Right);
  EXPECT_EQ(element->MeasureSubText(3, 1), 0);
  EXPECT_EQ(element->GetSubTextWidth(1, 2), last.Right);

  const TTextSize size = element->GetTextSize();
  EXPECT_EQ(size.Advance, last.Right);
  TGlyphInfo a;
  TGlyphInfo v;
  element->GetGlyphInfo(0, a);
  element->GetGlyphInfo(1, v);
  EXPECT_EQ(size.LeftBearing, a.TextSize.LeftBearing);
  // The line's ink starts at A's left bearing and ends where V's ink ends, measured from V's
  // caret.
  EXPECT_EQ(size.LeftBearing + size.InkWidth, v.CaretX + v.TextSize.LeftBearing + v.TextSize.InkWidth);
  EXPECT_EQ(size.RightBearing, size.Advance - size.LeftBearing - size.InkWidth);
}

TEST(TextElement2, StyleWordsMakeTheKeyAndOnlyBoldAndItalicChangeOutlines) {
  const TFontStyleSet boldItalic = FontStyleBit(fs_Bold) | FontStyleBit(fs_Italic);
  TRef<TTextElement2> element = Element(NamedFont(u"DejaVu Sans", 24, boldItalic), u"Hi");
  TGlyphInfo info;
  element->GetGlyphInfo(0, info);
  // Style words appear in a fixed order joined by commas.
  EXPECT_EQ(info.ID.Key, u"DejaVu Sans:Bold,Italic");

  const TFontStyleSet lines = FontStyleBit(fs_Underline) | FontStyleBit(fs_StrikeOut);
  TRef<TTextElement2> plain = Element(NamedFont(u"DejaVu Sans", 24), u"Hi");
  TRef<TTextElement2> struck = Element(NamedFont(u"DejaVu Sans", 24, lines | FontStyleBit(fs_Italic)), u"Hi");
  struck->GetGlyphInfo(1, info);
  EXPECT_EQ(info.ID.Key, u"DejaVu Sans:Italic,Underline,StrikeOut");
  TRef<TTextElement2> underlined = Element(NamedFont(u"DejaVu Sans", 24, lines), u"Hi");
  TPath a;
  TPath b;
  TPath c;
  plain->FindGlyphPath(u'H', a);
  underlined->FindGlyphPath(u'H', b);
  struck->FindGlyphPath(u'H', c);
  // Underline and strike-out leave the outline unchanged; only italic, through the slanted face,
  // moves points.
  ExpectSamePath(a, b);
  EXPECT_NE(a.Items[1].X, c.Items[1].X);  // the slanted face leans

  struct TCase {
    const char16_t* Words;
    TFontStyleSet Style;
  };
  // Words are case-sensitive, leading blanks and tabs are trimmed but trailing ones are not, and
  // only the first four items count.
  const TCase cases[] = {{u"Bold, Italic", boldItalic},
                         {u"bold", 0},
                         {u"\tStrikeOut,Underline", lines},
                         {u"Bold ,Italic", FontStyleBit(fs_Italic)},  // trailing blanks stay
                         {u"x,y,z,Bold", FontStyleBit(fs_Bold)},
                         {u"x,y,z,w,Bold", 0},  // only four items are read
                         {u"", 0}};
  for (const TCase& c : cases) EXPECT_EQ(ParseStyleWords(c.Words), c.Style) << ParseStyleWords(c.Words);

  UString name;
  TFontStyleSet style = 0;
  // Text after a second colon is ignored, so Underline does not reach the style; with no colon the
  // style is 0.
  ParseFontKey(u"Helvetica:Bold,Italic:Underline", name, style);
  EXPECT_EQ(name, u"Helvetica");
  EXPECT_EQ(style, boldItalic);
  ParseFontKey(u"Helvetica", name, style);
  EXPECT_EQ(name, u"Helvetica");
  EXPECT_EQ(style, 0);

  std::vector<UString> items;
  // Returns all four items of " a", " b ", "", "c", yet stores only two with 1 as the third
  // argument; an empty string counts as one item.
  EXPECT_EQ(SplitCommaList(u" a, b ,,c", items, 1), 4);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0], u"a");
  EXPECT_EQ(items[1], u"b ");
  EXPECT_EQ(SplitCommaList(u"", items, 3), 1);
  // 15 sets all four style bits.
  EXPECT_EQ(FontKeyStyleWords(15), u"Bold,Italic,Underline,StrikeOut");
}

TEST(TextElement2, TheSharedElementAnswersOutlinesByKey) {
  // With empty text the element has no glyphs and an empty key, but it can still build outlines
  // from another element's glyph ID.
  TRef<TTextElement2> shared = Element(NamedFont(u"Arial", 72), u"");
  EXPECT_EQ(shared->GetGlyphCount(), 0);
  EXPECT_EQ(shared->GetTextSize().Advance, 0);
  TGlyphInfo info;
  shared->GetGlyphInfo(0, info);
  EXPECT_TRUE(info.ID.Key.empty());

  TRef<TTextElement2> line = Element(NamedFont(u"Liberation Sans", 40), u"O\u2603");
  for (int32_t k = 0; k < 2; ++k) {
    line->GetGlyphInfo(k, info);
    TPath expected;
    TPath path;
    line->FindGlyphPath(info.ID.Char, expected);
    // A stray item proves GetGlyphOutline clears the path before filling it.
    AddPathItem(path, kPathLine, 1, 1);  // cleared first
    shared->GetGlyphOutline(info.ID, path);
    ExpectSamePath(path, expected);
  }
  // Building an outline from a key sets the selector's primary name to the key's font name.
  EXPECT_EQ(shared->Selector()->PrimaryName, u"Liberation Sans");

  // A character no font covers: the placeholder at the size.
  TPath none;
  shared->GetGlyphOutline({u"DejaVu Sans:", u'\uE000', 0}, none);
  ASSERT_EQ(none.Count, 2);
  // Size 0 in the ID gives the placeholder at the 12 pixel default.
  EXPECT_EQ(none.Items[1].X, 12);
  // A character the text lacks: one move at the origin.
  line->FindGlyphPath(u'x', none);
  ASSERT_EQ(none.Count, 1);
  EXPECT_EQ(none.Items[0].Code, kPathMove);
}

TEST(TextElement2, DefaultsAndMissingStylesSaySoOnTheConsole) {
  struct TCase {
    TFontParams Params;
    const char* Output;
  };
  const TCase cases[] = {{NamedFont(u"", 10), "Use default font\n"},
                         {NamedFont(u"DejaVu Sans", 0), "Use default font size\n"},
                         {NamedFont(u"", 0), "Use default font\nUse default font size\n"},
                         {NamedFont(u"Liberation Sans", 10, FontStyleBit(fs_Bold)), "Font style can't be converted\n"},
                         {NamedFont(u"DejaVu Sans", 10, FontStyleBit(fs_Bold)), ""}};
  // Each case must print exactly its warnings and still end with a valid platform font.
  for (const TCase& c : cases) {
    testing::internal::CaptureStdout();
    TRef<TTextElement2> element = Element(c.Params, u"a");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.Output);
    EXPECT_TRUE(element->PlatformFont().Valid());
  }
  testing::internal::CaptureStdout();
  TRef<TTextElement2> helvetica = Element(NamedFont(u"", 0), u"a");
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(helvetica->PlatformFont().Style.Face, FontEngine().MatchFace("Helvetica", false, false, 12).Style.Face);
  EXPECT_EQ(helvetica->FontPixelSize(), 12);
  // The key keeps the name and size as given.
  TGlyphInfo info;
  helvetica->GetGlyphInfo(0, info);
  // The empty name and zero size stay in the key and ID, even though Helvetica at 12 pixels is
  // used.
  EXPECT_EQ(info.ID.Key, u":");
  EXPECT_EQ(info.ID.Size, 0);

  // The plain face stays where the family has no bold.
  testing::internal::CaptureStdout();
  TRef<TTextElement2> plain = Element(NamedFont(u"Liberation Sans", 10, FontStyleBit(fs_Bold)), u"a");
  testing::internal::GetCapturedStdout();
  // Liberation Sans is pinned without bold, so the element keeps the plain face and does not
  // embolden it.
  EXPECT_FALSE(plain->PlatformFont().Style.Embolden);
  EXPECT_EQ(TFontEngine::FaceFamily(plain->PlatformFont().Style.Face), "Liberation Sans");
}

TEST(TextElement2, MetricsRunsAndBadText) {
  const TFontReference reference;
  TRef<TTextElement2> element = Element(NamedFont(u"DejaVu Sans", 33), u"Hello");
  const kxTextElement::TFontSize size = element->GetFontSize();
  // Ascent and descent are the face values scaled to 33 pixels and rounded; underline values are
  // 0, not read from the font.
  EXPECT_EQ(size.Ascent, Even(reference.Ascent(33)));
  EXPECT_EQ(size.Descent, Even(reference.Descent(33)));
  EXPECT_EQ(size.Height, size.Ascent + size.Descent);
  EXPECT_EQ(element->GetUnderlinePosition(), 0);
  EXPECT_EQ(element->GetUnderlineThickness(), 0);
  EXPECT_FALSE(element->ReservedQuery());

  // CreateSubElement takes a 1-based start and a count, so (2, 3) is "ell".
  TRef<TTextElement> sub = element->CreateSubElement(2, 3);
  auto* ell = dynamic_cast<TTextElement2*>(sub.Get());
  ASSERT_NE(ell, nullptr);
  EXPECT_EQ(ell->Text(), u"ell");
  EXPECT_EQ(ell->DirectionOverride(), rdoNone);
  // A count past the end is cut to the two characters left; a start past the end or a zero count
  // gives null.
  EXPECT_EQ(element->CreateSubElement(4, 100)->Count(), 2);
  EXPECT_EQ(element->CreateSubElement(6, 1), nullptr);
  EXPECT_EQ(element->CreateSubElement(1, 0), nullptr);
  EXPECT_EQ(element->GlyphIDAt(0), FontEngine().GlyphIndex(element->PlatformFont().Style, U'H'));
  // GlyphIDAt clamps its index to the last glyph.
  EXPECT_EQ(element->GlyphIDAt(99), element->GlyphIDAt(4));

  // Surrogate halves are single code units that no font covers.
  TRef<TTextElement2> astral = Element(NamedFont(u"DejaVu Sans", 20), u"a\U0001F600");
  // The emoji's surrogate pair stays two code units, so three glyphs; each half has glyph 0 and
  // the two-item placeholder, yet still moves the caret.
  ASSERT_EQ(astral->GetGlyphCount(), 3);
  EXPECT_EQ(astral->GlyphIDAt(1), 0);
  TPath half;
  astral->FindGlyphPath(char16_t{0xD83D}, half);
  EXPECT_EQ(half.Count, 2);
  EXPECT_GT(astral->GetCaretPos(3).Right, astral->GetCaretPos(1).Right);

  // Texts are cut to 65535 code units.
  TRef<TTextElement2> longLine = Element(NamedFont(u"DejaVu Sans", 10), UString(70000, u' '));
  // 70000 blanks are cut to 65535, and the last caret ends at the line advance.
  EXPECT_EQ(longLine->GetGlyphCount(), 65535);
  EXPECT_EQ(longLine->Count(), 65535);
  EXPECT_EQ(longLine->GetCaretPos(65535).Right, longLine->GetTextSize().Advance);
}

}  // namespace
}  // namespace tamrel
