/*
 * Checks the font engine against a pinned font set. It covers face matching by family, weight and
 * slant, with flags that say when a slant was made up, and metrics and advances compared with a
 * reference. It also covers glyph outlines and ink bounds, line shaping with per-unit carets and
 * fallback faces, drawing at a fractional pen position, and passing over a font file that breaks
 * after the configuration is read. Most tests share the FontEngine() instance. The last builds its
 * own engine under a private fontconfig file and restores the environment variable right after
 * construction.
 */
#include "text/fonts/FontEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "tests/text/fonts/FontReference.h"

namespace tamrel {
namespace {

// Full path of a pinned font file, in the form FaceFile reports it, so the two can be compared as
// strings.
std::string Pinned(const char* file) { return PinnedFontsRoot() + "/fonts/" + file; }

// Counts the used path items that carry the given code, such as moves or closes.
int32_t Count(const TPath& path, int32_t code) {
  int32_t n = 0;
  for (const TPathItem& item : path.Used()) n += item.Code == code;
  return n;
}

// Bold picks the bold file, while italic keeps the same file, sets Oblique and reports SlantFound
// false. Embolden stays off in all four cases because each weight asked for exists, and PixelSize
// is the size asked for.
TEST(FontEngine, MatchFaceFindsFilesAndSaysWhatWasMadeUp) {
  TFontEngine& engine = FontEngine();
  struct TCase {
    bool Bold, Italic;
    const char* File;
    bool WeightFound, SlantFound;
  };
  // The pinned fonts have no oblique DejaVu Sans: the engine slants it.
  const TCase cases[] = {{false, false, "DejaVuSans.ttf", true, true},
                         {true, false, "DejaVuSans-Bold.ttf", true, true},
                         {false, true, "DejaVuSans.ttf", true, false},
                         {true, true, "DejaVuSans-Bold.ttf", true, false}};
  for (const TCase& c : cases) {
    const TFont font = engine.MatchFace("DejaVu Sans", c.Bold, c.Italic, 12);
    ASSERT_TRUE(font.Valid());
    EXPECT_EQ(TFontEngine::FaceFile(font.Style.Face), Pinned(c.File));
    EXPECT_EQ(font.WeightFound, c.WeightFound);
    EXPECT_EQ(font.SlantFound, c.SlantFound);
    EXPECT_FALSE(font.Style.Embolden);
    EXPECT_EQ(font.Style.Oblique, !c.SlantFound);
    EXPECT_EQ(font.PixelSize, 12);
  }
  // The same family and style share one face.
  EXPECT_EQ(engine.MatchFace("DejaVu Sans", false, false, 9).Style.Face,
            engine.MatchFace("Arial", false, false, 30).Style.Face);
}

TEST(FontEngine, UnknownFamilyGetsTheBestMatchAndSystemFamilyIsAsked) {
  TFontEngine& engine = FontEngine();
  const TFont font = engine.MatchFace("No Such Family 42", false, false, 12);
  ASSERT_TRUE(font.Valid());
  // rfind with position 0 equal to 0 means the face path starts with the pinned root.
  EXPECT_EQ(TFontEngine::FaceFile(font.Style.Face).rfind(PinnedFontsRoot(), 0), 0u);
  EXPECT_EQ(engine.SystemFamily(), "DejaVu Sans");
  // Asked twice to check that the answer stays the same.
  EXPECT_EQ(engine.SystemFamily(), "DejaVu Sans");
}

// A fractional size of 13.3 shows that metrics and the advance of W are not rounded to whole
// pixels. Each must match the reference within float tolerance.
TEST(FontEngine, MetricsAndAdvancesAreUnhintedDesignValues) {
  TFontEngine& engine = FontEngine();
  const TFontReference reference;
  const TFont font = engine.MatchFace("DejaVu Sans", false, false, 13.3f);
  const TFontMetrics metrics = engine.Metrics(font);
  EXPECT_FLOAT_EQ(metrics.Ascent, reference.Ascent(13.3f));
  EXPECT_FLOAT_EQ(metrics.Descent, reference.Descent(13.3f));
  EXPECT_FLOAT_EQ(metrics.UnderlinePosition, reference.UnderlinePosition(13.3f));
  EXPECT_FLOAT_EQ(metrics.UnderlineThickness, reference.UnderlineThickness(13.3f));
  EXPECT_FLOAT_EQ(metrics.StrikeOutPosition, reference.StrikeOutPosition(13.3f));
  EXPECT_FLOAT_EQ(metrics.StrikeOutThickness, reference.StrikeOutThickness(13.3f));
  EXPECT_GT(metrics.StrikeOutPosition, 0);

  const uint32_t glyph = engine.GlyphIndex(font.Style, U'W');
  EXPECT_NE(glyph, 0u);
  EXPECT_FLOAT_EQ(engine.Advance(font.Style, 13.3f, glyph), reference.ShapedWidth(u"W", 13.3f));
  EXPECT_EQ(engine.GlyphIndex(font.Style, U'\u2312'), 0u);  // only the mono face has it
}

TEST(FontEngine, OutlinesCloseEveryContourWithYUp) {
  TFontEngine& engine = FontEngine();
  const TFont font = engine.MatchFace("DejaVu Sans", false, false, 100);
  TPath o;
  engine.Outline(font.Style, 100, engine.GlyphIndex(font.Style, U'o'), o);
  // The glyph o has two contours, so two moves and two closes. Every move after the first must
  // directly follow a close.
  ASSERT_GT(o.Count, 4);
  EXPECT_EQ(o.Used().front().Code, kPathMove);
  EXPECT_EQ(o.Used().back().Code, kPathClose);
  EXPECT_EQ(Count(o, kPathMove), 2);
  EXPECT_EQ(Count(o, kPathClose), 2);
  for (std::size_t i = 1; i < o.Used().size(); ++i)
    if (o.Used()[i].Code == kPathMove) { EXPECT_EQ(o.Used()[i - 1].Code, kPathClose); }

  const TInkBounds ink = engine.InkBounds(font.Style, 100, engine.GlyphIndex(font.Style, U'o'));
  ASSERT_FALSE(ink.Empty);
  EXPECT_GT(ink.Top, 40);        // the x-height lies above the baseline
  EXPECT_LT(ink.Bottom, 0.5f);   // the bowl reaches just below it
  // With y up, the highest point of the outline must meet the ink top within one pixel.
  float top = -1e9f;
  for (const TPathItem& item : o.Used())
    if (item.Code != kPathClose) top = std::max(top, item.Y);
  EXPECT_NEAR(top, ink.Top, 1.0f);

  // A space has no ink and an empty outline.
  TInkBounds blank = engine.InkBounds(font.Style, 100, engine.GlyphIndex(font.Style, U' '));
  EXPECT_TRUE(blank.Empty);
  TPath space;
  engine.Outline(font.Style, 100, engine.GlyphIndex(font.Style, U' '), space);
  EXPECT_EQ(space.Count, 0);
}

TEST(FontEngine, MadeUpSlantLeansTheInkRight) {
  TFontEngine& engine = FontEngine();
  const TFont upright = engine.MatchFace("DejaVu Sans", false, false, 100);
  const TFont slanted = engine.MatchFace("DejaVu Sans", false, true, 100);
  const uint32_t glyph = engine.GlyphIndex(upright.Style, U'l');
  const TInkBounds a = engine.InkBounds(upright.Style, 100, glyph);
  const TInkBounds b = engine.InkBounds(slanted.Style, 100, glyph);
  // The made-up slant shears by 0.2 of the height. The top of l at a.Top moves right by about 0.2
  // × a.Top, while the advance is unchanged.
  EXPECT_NEAR(b.Right - a.Right, 0.2f * a.Top, 0.5f);
  EXPECT_FLOAT_EQ(engine.Advance(upright.Style, 100, glyph), engine.Advance(slanted.Style, 100, glyph));
}

TEST(FontEngine, ShapeLineGivesWidthAndACaretForEveryUnit) {
  TFontEngine& engine = FontEngine();
  const TFontReference reference;
  const TFont font = engine.MatchFace("DejaVu Sans", false, false, 20);
  const UString text = u"Kerning AV";
  const TShapedLine line = engine.ShapeLine(font, text.data(), static_cast<int32_t>(text.size()));
  // Carets holds one position per UTF-16 unit plus the end, so 11 for these 10 units. They start
  // at 0, end at Width and never decrease.
  EXPECT_TRUE(line.Complete);
  EXPECT_NEAR(line.Width, reference.ShapedWidth(text, 20), 1e-3);
  ASSERT_EQ(line.Carets.size(), text.size() + 1);
  EXPECT_EQ(line.Carets.front(), 0);
  EXPECT_FLOAT_EQ(line.Carets.back(), line.Width);
  for (std::size_t i = 1; i < line.Carets.size(); ++i) EXPECT_GE(line.Carets[i], line.Carets[i - 1]);
  // Caret 7 sits right after Kerning and equals that word shaped on its own.
  EXPECT_NEAR(line.Carets[7], reference.ShapedWidth(u"Kerning", 20), 1e-3);

  // A character outside the plane: its two units share its width.
  const UString astral = u"a\U0001D5D4b";  // only the bold face has it: a fallback
  const TShapedLine wide = engine.ShapeLine(font, astral.data(), 4);
  ASSERT_EQ(wide.Carets.size(), 5u);
  // The astral character's two units, at carets 1 and 2, split its advance evenly.
  EXPECT_NEAR(wide.Carets[2] - wide.Carets[1], wide.Carets[3] - wide.Carets[2], 1e-3);
  EXPECT_GT(wide.Carets[3], wide.Carets[1]);
}

// U+2312 is missing from the matched face, so it is taken from the mono face while both neighbours
// stay on the matched face.
TEST(FontEngine, MissingCharactersComeFromFallbackFaces) {
  TFontEngine& engine = FontEngine();
  const TFont font = engine.MatchFace("DejaVu Sans", false, false, 20);
  const UString text = u"a\u2312b";
  const TShapedLine line = engine.ShapeLine(font, text.data(), 3);
  ASSERT_EQ(line.Glyphs.size(), 3u);
  EXPECT_TRUE(line.Complete);
  EXPECT_EQ(line.Glyphs[0].Style.Face, font.Style.Face);
  EXPECT_EQ(TFontEngine::FaceFile(line.Glyphs[1].Style.Face), Pinned("DejaVuSansMono.ttf"));
  EXPECT_EQ(line.Glyphs[2].Style.Face, font.Style.Face);
  EXPECT_NE(line.Glyphs[1].Glyph, 0u);

  // No pinned face has a private-use character: it keeps its neighbour's
  // face without a glyph, and the line says so.
  const UString unknown = u"a\uE000";
  const TShapedLine missing = engine.ShapeLine(font, unknown.data(), 2);
  EXPECT_FALSE(missing.Complete);
  ASSERT_EQ(missing.Glyphs.size(), 2u);
  EXPECT_EQ(missing.Glyphs[1].Glyph, 0u);
  EXPECT_EQ(missing.Glyphs[1].Style.Face, font.Style.Face);

  // The same faces answer a single character.
  EXPECT_EQ(engine.FallbackFace(font, U'\u2312').Face, line.Glyphs[1].Style.Face);
  EXPECT_EQ(engine.FallbackFace(font, U'\uE000').Face, nullptr);

  // An empty line has width 0 and a single caret at its start.
  const TShapedLine empty = engine.ShapeLine(font, nullptr, 0);
  EXPECT_EQ(empty.Width, 0);
  EXPECT_EQ(empty.Carets.size(), 1u);
}

TEST(FontEngine, DrawLinePlacesInkAtFractionalPenPositions) {
  TFontEngine& engine = FontEngine();
  const TFont font = engine.MatchFace("DejaVu Sans", false, false, 30);
  const UString text = u"I";
  const TShapedLine line = engine.ShapeLine(font, text.data(), 1);
  const TInkBounds ink = engine.LineInkBounds(line);
  auto render = [&](float pen, std::vector<TFColorA>& pixels) {
    pixels.assign(40 * 40, TFColorA{0, 0, 0, 0});
    std::vector<TFColorA*> rows;
    // The rows point into one flat buffer, with row y starting at y × 40.
    for (int y = 0; y < 40; ++y) rows.push_back(&pixels[static_cast<std::size_t>(y) * 40]);
    engine.DrawLine(line, {rows.data(), 40, 40}, pen, 30, MakeColor(255, 0, 0, 255));
  };
  std::vector<TFColorA> whole;
  std::vector<TFColorA> half;
  render(10, whole);
  render(10.5f, half);
  int32_t left = 40;
  int32_t right = -1;
  int32_t top = 40;
  int32_t bottom = -1;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x)
      if (whole[static_cast<std::size_t>(y) * 40 + x].A > 0) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
        EXPECT_EQ(whole[static_cast<std::size_t>(y) * 40 + x].R, 255);
      }
  // Ink from 10 + Left to 10 + Right covers pixel columns floor of the left through ceil of the
  // right minus one.
  EXPECT_EQ(left, static_cast<int32_t>(std::floor(10 + ink.Left)));
  EXPECT_EQ(right, static_cast<int32_t>(std::ceil(10 + ink.Right)) - 1);
  EXPECT_EQ(bottom, 29);  // the stem stands on the baseline
  // Rows grow downward, so the ink top, above baseline 30, lands at row floor(30 - Top).
  EXPECT_EQ(top, static_cast<int32_t>(std::floor(30 - ink.Top)));
  EXPECT_NE(std::memcmp(whole.data(), half.data(), whole.size() * sizeof(TFColorA)), 0);
}

TEST(FontEngine, AFileThatNoLongerOpensIsPassedOver) {
  namespace fs = std::filesystem;
  // A private folder holds copies of the regular and bold files, and a fontconfig file lists only
  // that folder.
  const fs::path root = fs::path(PinnedFontsRoot()) / "broken";
  fs::create_directories(root / "fonts");
  fs::copy_file(PinnedFontPath("DejaVuSans.ttf"), root / "fonts" / "regular.ttf");
  fs::copy_file(PinnedFontPath("DejaVuSans-Bold.ttf"), root / "fonts" / "bold.ttf");
  {
    std::ofstream conf(root / "fonts.conf");
    conf << "<?xml version=\"1.0\"?>\n<fontconfig><dir>" << (root / "fonts").string() << "</dir><cachedir>"
         << (root / "cache").string() << "</cachedir></fontconfig>\n";
  }
  // The engine reads FONTCONFIG_FILE when it is constructed, so the variable is switched only
  // around the constructor and then set back for the other tests.
  const std::string pinned = std::getenv("FONTCONFIG_FILE");
  setenv("FONTCONFIG_FILE", (root / "fonts.conf").c_str(), 1);
  TFontEngine engine;  // reads its configuration now
  setenv("FONTCONFIG_FILE", pinned.c_str(), 1);
  // fontconfig has listed the file; it is damaged before the engine opens it.
  fs::resize_file(root / "fonts" / "regular.ttf", 100);
  // Matching the regular style has to pass over the cut file and take bold, the only other face in
  // the folder.
  const TFont font = engine.MatchFace("DejaVu Sans", false, false, 12);
  ASSERT_TRUE(font.Valid());
  EXPECT_EQ(TFontEngine::FaceFile(font.Style.Face), (root / "fonts" / "bold.ttf").string());
  // The bold face stands in; its weight was not asked for.
  EXPECT_FALSE(font.WeightFound);
  const UString text = u"Still measured";
  EXPECT_GT(engine.ShapeLine(font, text.data(), static_cast<int32_t>(text.size())).Width, 0);
}

}  // namespace
}  // namespace tamrel
