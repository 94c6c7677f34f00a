/*
 * Checks how TFontSelector picks a face for one character against the pinned fonts. A fresh
 * selector holds a fixed list of fallback names and no primary name, and AddFontName adds only
 * names it lacks. FontForChar tries the primary name first and then the list in order, skipping
 * families that lack the asked bold or italic face. It records the glyph index of each character
 * it finds in LastGlyph and answers an invalid font when nothing covers the character. The tests
 * compare its choices with direct MatchFace and GlyphIndex calls on the engine.
 */
#include "text/fonts/FreeTypeFontSelector.h"

#include <gtest/gtest.h>

#include "core/base/SysObj.h"

namespace tamrel {
namespace {

// Family name of the face the selector resolved to, so tests can check which list entry won.
std::string FamilyOf(const TFont& font) { return TFontEngine::FaceFamily(font.Style.Face); }

TEST(FontSelector, HoldsTheFallbackNamesInOrder) {
  TRef<TFontSelector> selector = MakeRef<TFontSelector>();
  EXPECT_EQ(selector->Count(), 34);
  EXPECT_EQ(selector->LastGlyph(), 0);
  EXPECT_EQ(selector->ProbeSize(), 0);
  EXPECT_TRUE(selector->PrimaryName.empty());
  EXPECT_EQ(selector->GetFontName(0), u"Times New Roman");
  EXPECT_EQ(selector->GetFontName(13), u"Arial Unicode MS");
  EXPECT_EQ(selector->GetFontName(33), u"Arial-Rounded");
  // An index past the end clamps to the last name, and a negative one clamps to the first.
  EXPECT_EQ(selector->GetFontName(34), u"Arial-Rounded");  // cut to the list
  EXPECT_EQ(selector->GetFontName(-1), u"Times New Roman");

  // AddFontName answers true whether it appends or finds the name already listed, and only an
  // unlisted name raises Count.
  EXPECT_TRUE(selector->AddFontName(u"Arial"));  // already listed
  EXPECT_EQ(selector->Count(), 34);
  EXPECT_TRUE(selector->AddFontName(u"Liberation Sans"));
  EXPECT_EQ(selector->Count(), 35);
  EXPECT_EQ(selector->GetFontName(34), u"Liberation Sans");
  EXPECT_TRUE(selector->AddFontName(u"Liberation Sans"));
  EXPECT_EQ(selector->Count(), 35);
}

TEST(FontSelector, ThePrimaryFontAnswersWhatItHas) {
  TFontEngine& engine = FontEngine();
  TRef<TFontSelector> selector = MakeRef<TFontSelector>();
  selector->PrimaryName = u"Helvetica";
  // Arguments are the character, the style set and the pixel size.
  const TFont font = selector->FontForChar(u'g', 0, 30);
  ASSERT_TRUE(font.Valid());
  EXPECT_EQ(font.Style.Face, engine.MatchFace("Helvetica", false, false, 30).Style.Face);
  EXPECT_EQ(font.PixelSize, 30);
  // LastGlyph is the index the chosen face gives the character, which the text element can reuse
  // without a second lookup.
  EXPECT_EQ(selector->LastGlyph(), engine.GlyphIndex(font.Style, U'g'));
  EXPECT_NE(selector->LastGlyph(), 0);

  // Underline and strike-out play no part.
  const TFont underlined =
      selector->FontForChar(u'g', FontStyleBit(fs_Underline) | FontStyleBit(fs_StrikeOut), 30);
  EXPECT_EQ(underlined.Style.Face, font.Style.Face);
  // Size 0 is 12 points.
  EXPECT_EQ(selector->FontForChar(u'g', 0, 0).PixelSize, 12);
}

TEST(FontSelector, WithoutAPrimaryTheSearchStartsAtTimesNewRoman) {
  TFontEngine& engine = FontEngine();
  TRef<TFontSelector> selector = MakeRef<TFontSelector>();
  const TFont font = selector->FontForChar(u'A', 0, 12);
  ASSERT_TRUE(font.Valid());
  EXPECT_EQ(font.Style.Face, engine.MatchFace("Times New Roman", false, false, 12).Style.Face);
}

TEST(FontSelector, CharactersThePrimaryLacksComeFromTheList) {
  TFontEngine& engine = FontEngine();
  const TFont liberation = engine.MatchFace("Liberation Sans", false, false, 20);
  ASSERT_EQ(FamilyOf(liberation), "Liberation Sans");
  // Precondition: the pinned Liberation Sans lacks U+2603, so the snowman must come from the
  // fallback list.
  ASSERT_EQ(engine.GlyphIndex(liberation.Style, U'\u2603'), 0u);

  TRef<TFontSelector> selector = MakeRef<TFontSelector>();
  selector->PrimaryName = u"Liberation Sans";
  EXPECT_EQ(selector->FontForChar(u'A', 0, 20).Style.Face, liberation.Style.Face);
  const TFont snowman = selector->FontForChar(u'\u2603', 0, 20);
  ASSERT_TRUE(snowman.Valid());
  // DejaVu Sans is expected to be the first listed family that covers the snowman.
  EXPECT_EQ(FamilyOf(snowman), "DejaVu Sans");
  EXPECT_EQ(selector->LastGlyph(), engine.GlyphIndex(snowman.Style, U'\u2603'));
}

TEST(FontSelector, AFamilyWithoutTheAskedFaceIsSkipped) {
  TFontEngine& engine = FontEngine();
  TRef<TFontSelector> selector = MakeRef<TFontSelector>();
  selector->PrimaryName = u"Liberation Sans";  // pinned without its bold face
  const TFont bold = selector->FontForChar(u'A', FontStyleBit(fs_Bold), 20);
  ASSERT_TRUE(bold.Valid());
  EXPECT_NE(FamilyOf(bold), "Liberation Sans");
  // Times New Roman has a real bold face, so the weight is found and no synthetic emboldening is
  // asked for.
  EXPECT_TRUE(bold.WeightFound);
  EXPECT_FALSE(bold.Style.Embolden);
  EXPECT_EQ(bold.Style.Face, engine.MatchFace("Times New Roman", true, false, 20).Style.Face);

  // No pinned family has an italic face: the listed names are all skipped
  // and any face that covers the character is slanted by the engine.
  const TFont italic = selector->FontForChar(u'A', FontStyleBit(fs_Italic), 20);
  ASSERT_TRUE(italic.Valid());
  EXPECT_TRUE(italic.Style.Oblique);
  EXPECT_NE(selector->LastGlyph(), 0);
}

TEST(FontSelector, ACharacterNoFontCoversAnswersNilAndKeepsLastGlyph) {
  TRef<TFontSelector> selector = MakeRef<TFontSelector>();
  selector->PrimaryName = u"DejaVu Sans";
  ASSERT_TRUE(selector->FontForChar(u'x', 0, 12).Valid());
  const uint16_t last = selector->LastGlyph();
  ASSERT_NE(last, 0);
  // A private-use character, a CJK ideograph and two lone surrogate halves, none covered by a
  // pinned font; a failed lookup must leave LastGlyph as the last success set it.
  for (const char16_t ch : {u'\uE000', u'\u4E2D', char16_t{0xD83D}, char16_t{0xDE00}}) {
    EXPECT_FALSE(selector->FontForChar(ch, 0, 12).Valid()) << static_cast<int>(ch);
    EXPECT_EQ(selector->LastGlyph(), last);
  }
}

}  // namespace
}  // namespace tamrel
