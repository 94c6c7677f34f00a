/*
 * Exercises the FreeType vectorizer made by NewVectorizer: glyph outlines, font metrics, text
 * elements and use from several threads. Outlines are checked against the glyph paths of a
 * TTextElement2 for the same font, with Y flipped so it grows downward. Metrics are checked
 * against the element's font size and the FontUtils underline values, including under a doubled
 * backing scale.
 */
#include "text/fonts/FreeTypeVectorizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

#include "tests/fakeplatform/FakeScreen.h"
#include "tests/text/fonts/FontReference.h"
#include "text/fonts/kxTextServices.h"

namespace tamrel {
namespace {

// Uses EXPECT rather than ASSERT so a vectorizer of the wrong type is still returned and the
// calling test can go on.
TRef<TVectorizer> Vectorizer() {
  TRef<TVectorizer> vectorizer = NewVectorizer();
  EXPECT_NE(dynamic_cast<TFreeTypeVectorizer2*>(vectorizer.Get()), nullptr);
  return vectorizer;
}

// Glyph keys hold a "family:style" string, the character and the size. The vectorizer's outline
// must match the element's path point by point, with each Y negated.
TEST(FreeTypeVectorizer, OutlinesAreTheElementsWithYDown) {
  TRef<TVectorizer> vectorizer = Vectorizer();
  ASSERT_TRUE(vectorizer);
  const TGlyphID h{u"DejaVu Sans:", u'H', 50};
  TPath path;
  ASSERT_TRUE(vectorizer->GetGlyphOutline(h, path));
  TRef<TTextElement2> element = MakeRef<TTextElement2>(NamedFont(u"DejaVu Sans", 50), u"H");
  TPath expected;
  element->FindGlyphPath(u'H', expected);
  ASSERT_EQ(path.Count, expected.Count);
  float top = 0;
  // The bottom starts far below any point, so the maximum is the lowest point drawn. The top
  // starts at 0, so it can only move upward.
  float bottom = -1e9f;
  for (int32_t i = 0; i < path.Count; ++i) {
    EXPECT_EQ(path.Items[i].X, expected.Items[i].X);
    EXPECT_EQ(path.Items[i].Y, -expected.Items[i].Y);
    EXPECT_EQ(path.Items[i].Code, expected.Items[i].Code);
    top = std::min(top, path.Items[i].Y);
    bottom = std::max(bottom, path.Items[i].Y);
  }
  EXPECT_LT(top, -30);    // the cap height lies above the baseline
  EXPECT_EQ(bottom, 0);   // the stems stand on it

  // Asked again through the same shared element, the key's font is used.
  TPath again;
  // Asking for a different family first and then for the original key must give the original
  // outline again. The element is shared between requests, but the font comes from each key.
  ASSERT_TRUE(vectorizer->GetGlyphOutline({u"Liberation Sans:", u'H', 50}, again));
  ASSERT_TRUE(vectorizer->GetGlyphOutline(h, again));
  EXPECT_EQ(again.Count, path.Count);
}

// The path is prefilled so the checks show it is replaced, not appended to. A space and a
// private-use character both give just a move and a second point at (20, 0) for size 20.
TEST(FreeTypeVectorizer, EmptyAndMissingGlyphsGiveTwoPoints) {
  TRef<TVectorizer> vectorizer = Vectorizer();
  for (const char16_t ch : {u' ', u'\uE000'}) {
    TPath path;
    AddPathItem(path, kPathLine, 5, 5);
    EXPECT_TRUE(vectorizer->GetGlyphOutline({u"DejaVu Sans:", ch, 20}, path));
    ASSERT_EQ(path.Count, 2);
    EXPECT_EQ(path.Items[0].Code, kPathMove);
    EXPECT_EQ(path.Items[1].X, 20);
    EXPECT_EQ(path.Items[1].Y, 0);
  }
}

TEST(FreeTypeVectorizer, MetricsFillAllSixValues) {
  TRef<TVectorizer> vectorizer = Vectorizer();
  const TFontParams font = NamedFont(u"DejaVu Sans", 24);
  TVectorFontMetrics metrics;
  // StrikeOut fields are prefilled with NaN and -1, so the later checks prove GetFontMetrics
  // writes them.
  metrics.StrikeOutPosition = std::numeric_limits<float>::quiet_NaN();
  metrics.StrikeOutThickness = -1;
  vectorizer->GetFontMetrics(font, metrics);
  const kxTextElement::TFontSize size = MakeRef<TTextElement2>(font, UString())->GetFontSize();
  EXPECT_EQ(metrics.Ascent, size.Ascent);
  EXPECT_EQ(metrics.Descent, size.Descent);
  int32_t position = 0;
  int32_t thickness = 0;
  FontUtils->GetUnderlineMetrics(font, position, thickness);
  EXPECT_EQ(metrics.UnderlinePosition, static_cast<float>(position));
  EXPECT_EQ(metrics.UnderlineThickness, static_cast<float>(thickness));
  EXPECT_GT(metrics.StrikeOutPosition, 0);  // above the baseline
  EXPECT_GE(metrics.StrikeOutThickness, 1);
  // Even an unknown family is reported as available.
  EXPECT_TRUE(vectorizer->IsFontAvailable(NamedFont(u"No Such Family", 12)));
}

// The scale is set before the vectorizer is made, so the font services measure at 48 backing
// pixels. The underline thickness rounds to 2 there and comes back as 1. The position is rounded
// at 48 and then halved, so it may end in .5.
TEST(FreeTypeVectorizer, UnderlineIsBroughtBackFromTheBackingScale) {
  const TFontReference reference;
  TFakeScreenInstall screen;
  screen->Scale = 2;
  TRef<TVectorizer> vectorizer = Vectorizer();
  TVectorFontMetrics metrics;
  vectorizer->GetFontMetrics(NamedFont(u"DejaVu Sans", 24), metrics);
  // The font services measure at 48 backing pixels.
  ASSERT_EQ(std::nearbyint(reference.UnderlineThickness(48)), 2);
  EXPECT_EQ(metrics.UnderlineThickness, 1.0f);
  EXPECT_EQ(metrics.UnderlinePosition, static_cast<float>(std::nearbyint(reference.UnderlinePosition(48)) / 2));
  // Ascent and descent are of the unscaled points.
  EXPECT_EQ(metrics.Ascent, std::nearbyint(reference.Ascent(24)));
}

// Created elements are the font engine's TTextElement2 lines. They keep the text, give one glyph
// per character of "Title" and carry no direction override.
TEST(FreeTypeVectorizer, ElementsAreTheFontEnginesLines) {
  TRef<TVectorizer> vectorizer = Vectorizer();
  TRef<TTextElementEx> element = vectorizer->CreateTextElement(NamedFont(u"DejaVu Sans", 18), u"Title");
  auto* line = dynamic_cast<TTextElement2*>(element.Get());
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->Text(), u"Title");
  EXPECT_EQ(element->GetGlyphCount(), 5);
  EXPECT_EQ(element->DirectionOverride(), rdoNone);
}

// Each thread makes its own vectorizer and runs 20 rounds, so both work in the engine at the same
// time. The text includes a character outside ASCII.
TEST(FreeTypeVectorizer, ThreadsWithVectorizersOfTheirOwnAgree) {
  const UString text = u"Glyphs \u2603 AVO";
  auto outlines = [&](std::vector<TPath>& out) {
    TRef<TVectorizer> vectorizer = NewVectorizer();
    for (int round = 0; round < 20; ++round)
      for (const char16_t ch : text) {
        TPath path;
        vectorizer->GetGlyphOutline({u"DejaVu Sans:Bold", ch, 31}, path);
        // Only the first round is kept. Each vector is written by one thread and read only after
        // both joins.
        if (round == 0) out.push_back(path);
      }
  };
  std::vector<TPath> a;
  std::vector<TPath> b;
  std::thread first([&] { outlines(a); });
  std::thread second([&] { outlines(b); });
  first.join();
  second.join();
  ASSERT_EQ(a.size(), text.size());
  ASSERT_EQ(b.size(), text.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    ASSERT_EQ(a[i].Count, b[i].Count) << i;
    for (int32_t k = 0; k < a[i].Count; ++k) {
      EXPECT_EQ(a[i].Items[k].X, b[i].Items[k].X);
      EXPECT_EQ(a[i].Items[k].Y, b[i].Items[k].Y);
    }
  }
}

}  // namespace
}  // namespace tamrel
