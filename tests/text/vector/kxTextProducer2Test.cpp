/*
 * Tests how TTextProducer turns a TSimpleVectorText into images. The ground covered is glyph
 * bounds taken from outlines, a one-pixel border around the layout, line spacing and alignment,
 * the background and underline passes, and a progress callback that can stop after a line. It also
 * covers the split into per-word pieces, whose bitmaps are windows of the whole picture. Most
 * checks compare the producer's bitmap pixel for pixel with ReferencePicture at the same scale and
 * spacing. The producer is given the text without ownership unless a test passes true.
 */
#include "text/vector/kxTextProducer2.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/text/vector/VectorTextKit.h"

namespace tamrel {
namespace {

using namespace vectortext;

// Alpha sits in the top byte, so kClearWhite is white with zero alpha: a clear background whose
// colour still shows in untouched pixels.
constexpr TColor kWhite = 0xFFFFFFFFu;
constexpr TColor kClearWhite = 0x00FFFFFFu;
constexpr TColor kBlack = 0xFF000000u;

// Builds an Arial text. EXPECT_TRUE reports a failed build, but the reference is returned
// regardless.
TRef<TSimpleVectorText> Text(const std::vector<UString>& lines, float size = 72) {
  TRef<TSimpleVectorText> text = NewSimpleVectorText(Font(u"Arial", size), lines);
  EXPECT_TRUE(text);
  return text;
}

// Passing false to SetVectorText leaves ownership with the caller, who keeps holding the text.
TRef<TTextProducer> ProducerOf(TVectorText* text, TTextAlign align = ta_Left, float lineSpacing = 0) {
  auto producer = MakeRef<TTextProducer>();
  producer->SetVectorText(text, false);
  producer->Align = align;
  producer->LineSpacing = lineSpacing;
  return producer;
}

// A second GetGlyph call returns the same pointer, and the bounds come from the outline's extreme
// points. LeftBearing truncates minX, LeftBearing + InkWidth is ceil(maxX), and RightBearing is
// the stored advance minus ceil(maxX). The advance itself stays as stored.
TEST(VectorText, GlyphBoundsComeFromTheOutlineAndTheAdvanceStays) {
  TRef<TSimpleVectorText> text = Text({u"Ag"});
  TGlyphInfoEx* g = text->GetGlyph(0, 1);
  ASSERT_TRUE(g);
  EXPECT_EQ(text->GetGlyph(0, 1), g);  // kept
  TSmallGlyphInfo stored;
  text->GetGlyphInfo(stored, 0, 1);
  float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
  for (const TPathItem& item : g->Path.Used()) {
    minX = std::min(minX, item.X);
    maxX = std::max(maxX, item.X);
    minY = std::min(minY, item.Y);
    maxY = std::max(maxY, item.Y);
  }
  EXPECT_EQ(g->Info.TextSize.Advance, stored.TextSize.Advance);
  EXPECT_EQ(g->Info.TextSize.LeftBearing, static_cast<int32_t>(std::trunc(minX)));
  EXPECT_EQ(g->Info.TextSize.LeftBearing + g->Info.TextSize.InkWidth, static_cast<int32_t>(std::ceil(maxX)));
  EXPECT_EQ(g->Info.TextSize.RightBearing, stored.TextSize.Advance - static_cast<int32_t>(std::ceil(maxX)));
  // Y grows downward, so points below the baseline give a positive Descent, which must cover
  // ceil(maxY).
  EXPECT_GE(g->Info.InkSize.Descent, static_cast<int32_t>(std::ceil(maxY)));
  EXPECT_GT(g->Info.InkSize.Descent, 0);  // "g" reaches below the baseline
  EXPECT_EQ(g->Info.InkSize.Height, g->Info.InkSize.Ascent + g->Info.InkSize.Descent);
  EXPECT_EQ(text->GetGlyph(0, 2), nullptr);
  EXPECT_EQ(text->GetGlyph(1, 0), nullptr);
}

// With left alignment and spacing 0, the image is the reference picture: pen at 1 + left and
// baseline at 1 + top, leaving a one-pixel border. The image name and the truncated text size go
// into its params.
TEST(VectorText, OneLinePlacesThePenAtOnePlusLeftAndTheBaselineAtOnePlusTop) {
  TRef<TSimpleVectorText> text = Text({u"A"});
  TRef<TTextProducer> producer = ProducerOf(text.Get());
  TRef<TImage> image = producer->Produce(kBlack, SetColorAlpha(kBlack, 0), false, false, u"a", 1.0, {0, 0});
  ASSERT_TRUE(image);
  TRef<TDirectBitmap> expected = ReferencePicture(text.Get(), 1.0, 0, kBlack);
  EXPECT_TRUE(SamePixels(BitmapOf(image.Get()), expected.Get()));
  // Demanding ink means two blank bitmaps cannot pass as equal.
  EXPECT_TRUE(RowsHaveInk(expected.Get(), 0, expected->Height()));
  EXPECT_EQ(image->Params().Name, u"a");
  const TFloatSize size = text->GetTextSize(1.0, 0);
  // The float text size is truncated to whole pixels.
  EXPECT_EQ(image->Params().Size.X, static_cast<int32_t>(size.Width));
  EXPECT_EQ(image->Params().Size.Y, static_cast<int32_t>(size.Height));
}

// Lines lie (Ascent + Descent) × scale apart, and spacing adds its percentage of half a line to
// that gap. So 100 gives lineHeight × 1.5 and -50 gives lineHeight × 0.75, that is, gap =
// lineHeight × (1 + spacing / 200).
TEST(VectorText, LinesLieALineHeightApartAndSpacingAddsItsShareOfHalfALine) {
  TRef<TSimpleVectorText> text = Text({u"A", u"B"}, 50);
  const double lineHeight = (text->FontMetrics.Ascent + text->FontMetrics.Descent) * 1.5;
  struct Case {
    float spacing;
    double gap;
  };
  for (const Case c : {Case{0, lineHeight}, Case{100, lineHeight * 1.5}, Case{-50, lineHeight * 0.75}}) {
    SCOPED_TRACE(c.spacing);
    TTextLayout layout;
    text->Layout(1.5, c.spacing, layout);
    EXPECT_NEAR(layout.LineOrigins[1].Y - layout.LineOrigins[0].Y, c.gap, 1e-3);
    // Two lines give the first line's height plus one gap.
    EXPECT_NEAR(layout.Size.Height, lineHeight + c.gap, 1e-3);
    // The drawn picture holds both lines at those places.
    TRef<TTextProducer> producer = ProducerOf(text.Get(), ta_Left, c.spacing);
    TRef<TImage> image = producer->ProduceDefault(kBlack, SetColorAlpha(kBlack, 0), 1.5);
    TRef<TDirectBitmap> expected = ReferencePicture(text.Get(), 1.5, c.spacing, kBlack);
    EXPECT_TRUE(SamePixels(BitmapOf(image.Get()), expected.Get()));
    ASSERT_EQ(producer->Rects().Count, 2);
    // Rect tops must differ exactly as the rounded pixel positions 1 + origin.Y + Ascent × scale
    // of the two lines do. Rounding is thus applied to each line, not to the gap.
    EXPECT_EQ(producer->Rects().Items[1].Top - producer->Rects().Items[0].Top,
              static_cast<int32_t>(std::nearbyint(layout.LineOrigins[1].Y + 1 + text->FontMetrics.Ascent * 1.5)) -
                  static_cast<int32_t>(std::nearbyint(1 + text->FontMetrics.Ascent * 1.5)));
  }
}

// The widest line, "WWWW", sets the box, and the other lines' rects line up with it by left edge,
// by right edge or by centre.
TEST(VectorText, AlignmentPlacesEachLineBoxAgainstTheWidest) {
  TRef<TSimpleVectorText> text = Text({u"i", u"WWWW", u"mm"});
  struct Case {
    TTextAlign align;
    const char* name;
  };
  for (const Case c : {Case{ta_Left, "left"}, Case{ta_Center, "centre"}, Case{ta_Right, "right"}}) {
    SCOPED_TRACE(c.name);
    TRef<TTextProducer> producer = ProducerOf(text.Get(), c.align);
    ASSERT_TRUE(producer->ProduceDefault(kBlack, kWhite, 1.0));
    ASSERT_EQ(producer->Rects().Count, 3);
    const TRect* r = producer->Rects().Items.data();
    EXPECT_GT(r[1].Right - r[1].Left, r[0].Right - r[0].Left);
    for (int32_t i : {0, 2}) {
      if (c.align == ta_Left) {
        EXPECT_EQ(r[i].Left, r[1].Left);
      } else if (c.align == ta_Right) {
        EXPECT_EQ(r[i].Right, r[1].Right);
      } else {
        // The Left + Right sums are doubled centres, so a difference of at most 1 allows half a
        // pixel of rounding.
        EXPECT_LE(std::abs((r[i].Left + r[i].Right) - (r[1].Left + r[1].Right)), 1);
      }
    }
  }
}

// A text with no lines is only the one-pixel border on each side, 2 × 2 at any scale, and has no
// line rects.
TEST(VectorText, ATextWithoutLinesIsTheBorderOnly) {
  TRef<TSimpleVectorText> text = Text({});
  const TFloatSize size = text->GetTextSize(3.0, 0);
  EXPECT_EQ(size.Width, 2);
  EXPECT_EQ(size.Height, 2);
  TRef<TTextProducer> producer = ProducerOf(text.Get());
  TRef<TImage> image = producer->ProduceDefault(kBlack, kWhite, 3.0);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->Params().Size.X, 2);
  EXPECT_EQ(image->Params().Size.Y, 2);
  EXPECT_EQ(producer->Rects().Count, 0);
}

// A clear background is left as given, so the corner pixel is exactly kClearWhite. An opaque one
// makes every pixel opaque, with the corner in the background colour and white ink somewhere.
TEST(VectorText, TheBackgroundPassKeepsAClearBackgroundAndFillsAnOpaqueOne) {
  TRef<TSimpleVectorText> text = Text({u"Hi"});
  TRef<TTextProducer> producer = ProducerOf(text.Get());
  TRef<TImage> clearImage = producer->ProduceDefault(kWhite, kClearWhite, 1.0);
  TDirectBitmap* clear = BitmapOf(clearImage.Get());
  ASSERT_TRUE(clear);
  EXPECT_EQ(PixelAt(clear, 0, 0), kClearWhite);
  TRef<TImage> opaque = producer->ProduceDefault(kWhite, 0xFF102030u, 1.0);
  TDirectBitmap* bitmap = BitmapOf(opaque.Get());
  ASSERT_TRUE(bitmap);
  bool sawText = false;
  for (int32_t y = 0; y < bitmap->Height(); ++y)
    for (int32_t x = 0; x < bitmap->Width(); ++x) {
      ASSERT_EQ(ColorAlpha(PixelAt(bitmap, x, y)), 255) << x << "," << y;
      sawText |= PixelAt(bitmap, x, y) == kWhite;
    }
  EXPECT_EQ(PixelAt(bitmap, 0, 0), 0xFF102030u);
  EXPECT_TRUE(sawText);
}

// The underline rows run from baseline - UnderlinePosition to baseline + UnderlineThickness -
// UnderlinePosition, rounded, with the baseline at 1 + layout.Top. Inside those rows the middle
// column must be opaque, and every other row must match the plain picture pixel for pixel.
TEST(VectorText, TheUnderlineFillsItsRowsUnderTheLine) {
  TRef<TSimpleVectorText> text = Text({u"ab"});
  const TVectorFontMetrics& m = text->FontMetrics;
  ASSERT_GT(m.UnderlineThickness, 0);
  TRef<TTextProducer> producer = ProducerOf(text.Get());
  TRef<TImage> plain = producer->Produce(kBlack, SetColorAlpha(kBlack, 0), false, false, u"", 1.0, {0, 0});
  TRef<TImage> underlined = producer->Produce(kBlack, SetColorAlpha(kBlack, 0), true, false, u"", 1.0, {0, 0});
  TTextLayout layout;
  text->Layout(1.0, 0, layout);
  const int32_t baseline = 1 + static_cast<int32_t>(layout.Top);
  const int32_t top = baseline + static_cast<int32_t>(std::nearbyint(-m.UnderlinePosition));
  const int32_t bottom = baseline + static_cast<int32_t>(std::nearbyint(m.UnderlineThickness - m.UnderlinePosition));
  ASSERT_LT(top, bottom);
  TDirectBitmap* a = BitmapOf(plain.Get());
  TDirectBitmap* b = BitmapOf(underlined.Get());
  const int32_t midX = a->Width() / 2;
  for (int32_t y = 0; y < a->Height(); ++y) {
    const bool inBar = y >= top && y < bottom;
    if (inBar) {
      EXPECT_EQ(ColorAlpha(PixelAt(b, midX, y)), 255) << y;
      continue;
    }
    for (int32_t x = 0; x < a->Width(); ++x) ASSERT_EQ(PixelAt(a, x, y), PixelAt(b, x, y)) << x << "," << y;
  }
}

// Counts progress calls and asks to stop at the first one.
struct StopAfterFirstLine {
  int32_t Calls = 0;
  void OnProgress(TTextProducer*, bool& stop) {
    ++Calls;
    stop = true;
  }
};

// With a clear background, the first progress call comes after line one, so stopping there leaves
// one rect and no ink below the second line's top.
TEST(VectorText, StoppingAfterTheFirstLineKeepsOnlyThatLine) {
  TRef<TSimpleVectorText> text = Text({u"Ab", u"Cd"});
  TRef<TTextProducer> producer = ProducerOf(text.Get());
  StopAfterFirstLine stopper;
  producer->OnProgress = TTextProgressEvent::Bind<&StopAfterFirstLine::OnProgress>(&stopper);
  TRef<TImage> image = producer->ProduceDefault(kBlack, SetColorAlpha(kBlack, 0), 1.0);
  ASSERT_TRUE(image);
  EXPECT_EQ(stopper.Calls, 1);  // the clear background has no pass
  EXPECT_EQ(producer->Rects().Count, 1);
  TTextLayout layout;
  text->Layout(1.0, 0, layout);
  // The second line's pixel top is 1 for the border plus its layout origin, truncated.
  const int32_t secondTop = 1 + static_cast<int32_t>(layout.LineOrigins[1].Y);
  TDirectBitmap* bitmap = BitmapOf(image.Get());
  EXPECT_TRUE(RowsHaveInk(bitmap, 0, secondTop));
  EXPECT_FALSE(RowsHaveInk(bitmap, secondTop + 1, bitmap->Height()));
}

// The word number rises at each run of blanks between glyphs and at each line end, and blanks get
// no piece. A leading blank does not raise it: " a" gives a single piece numbered 0.
TEST(VectorText, PiecesNumberWordsAcrossBlanksAndLineEnds) {
  struct Case {
    std::vector<UString> lines;
    std::vector<int32_t> words;
  };
  const Case cases[] = {{{u"a b"}, {0, 1}},
                        {{u"ab"}, {0, 0}},
                        {{u"ab  c"}, {0, 0, 1}},
                        {{u"a", u"bc"}, {0, 1, 1}},
                        {{u" a"}, {0}}};
  for (const Case& c : cases) {
    TRef<TSimpleVectorText> text = Text(c.lines);
    TRef<TTextProducer> producer = ProducerOf(text.Get());
    TTxtBmpList items;
    producer->ProducePieces(kWhite, kClearWhite, items, 1.0, {0, 0});
    ASSERT_EQ(items.GetCount(), static_cast<int32_t>(c.words.size()));
    for (int32_t i = 0; i < items.GetCount(); ++i) EXPECT_EQ(items.GetItem(i)->Word, c.words[i]) << i;
    // GetItem with an index equal to the count answers null.
    EXPECT_EQ(items.GetItem(items.GetCount()), nullptr);
  }
}

// A centred two-line text with spacing 40, scale 1.25 and offset {0.5, 0.25}. The pieces are the
// non-blank glyphs 0 and 2 of each line. Each piece's pixels equal the whole picture's at Position
// + (x, y), or clear white where that falls outside the picture.
TEST(VectorText, EachPieceIsItsRectangleOfTheWholePicture) {
  TRef<TSimpleVectorText> text = Text({u"T y", u"x o"});
  TRef<TTextProducer> producer = ProducerOf(text.Get(), ta_Center, 40);
  TRef<TImage> whole = producer->Produce(kWhite, kClearWhite, false, false, u"", 1.25, {0.5f, 0.25f});
  TDirectBitmap* picture = BitmapOf(whole.Get());
  TTxtBmpList items;
  producer->ProducePieces(kWhite, kClearWhite, items, 1.25, {0.5f, 0.25f});
  ASSERT_EQ(items.GetCount(), 4);
  const int32_t glyphs[] = {0, 2, 0, 2};
  const int32_t lines[] = {0, 0, 1, 1};
  for (int32_t i = 0; i < items.GetCount(); ++i) {
    SCOPED_TRACE(i);
    TTxtBmpItem* item = items.GetItem(i);
    EXPECT_EQ(item->Glyph, glyphs[i]);
    EXPECT_EQ(item->Line, lines[i]);
    TDirectBitmap* piece = item->Bitmap();
    ASSERT_TRUE(piece);
    EXPECT_EQ(item->Image()->DirectBitmap(), piece);
    const TRect bounds = item->Bounds();
    EXPECT_EQ(bounds.Right - bounds.Left, piece->Width());
    // The advance box lies within the piece.
    EXPECT_GE(item->Origin.X, bounds.Left);
    EXPECT_LE(item->Extent.X, bounds.Right);
    for (int32_t y = 0; y < piece->Height(); ++y)
      for (int32_t x = 0; x < piece->Width(); ++x) {
        const int32_t px = item->Position.X + x;
        const int32_t py = item->Position.Y + y;
        const bool inside = px >= 0 && py >= 0 && px < picture->Width() && py < picture->Height();
        const TColor expected = inside ? PixelAt(picture, px, py) : kClearWhite;
        ASSERT_EQ(PixelAt(piece, x, y), expected) << x << "," << y;
      }
  }
}

// With an opaque background, even the piece's corner, away from the glyph's ink, is painted black.
TEST(VectorText, AnOpaqueBackgroundFillsEveryPiece) {
  TRef<TSimpleVectorText> text = Text({u"o"});
  TRef<TTextProducer> producer = ProducerOf(text.Get());
  TTxtBmpList items;
  producer->ProducePieces(kWhite, kBlack, items, 1.0, {0, 0});
  ASSERT_EQ(items.GetCount(), 1);
  TDirectBitmap* piece = items.GetItem(0)->Bitmap();
  EXPECT_EQ(PixelAt(piece, 0, 0), kBlack);
  items.Clear();
  EXPECT_EQ(items.GetCount(), 0);
}

// Scale 1e7 and NaN both yield no image and no pieces.
TEST(VectorText, AnUnreasonableScaleGivesNoPicture) {
  TRef<TSimpleVectorText> text = Text({u"A"});
  TRef<TTextProducer> producer = ProducerOf(text.Get());
  EXPECT_FALSE(producer->ProduceDefault(kBlack, kWhite, 1e7));
  EXPECT_FALSE(producer->ProduceDefault(kBlack, kWhite, std::nan("")));
  TTxtBmpList items;
  producer->ProducePieces(kBlack, kWhite, items, 1e7, {0, 0});
  EXPECT_EQ(items.GetCount(), 0);
}

// A producer that does not own the text leaves it alive when released. After Detach hands over the
// reference, an owning producer takes it and still draws.
TEST(VectorText, TheProducerReleasesOnlyATextItOwns) {
  TRef<TSimpleVectorText> text = Text({u"A"});
  {
    TRef<TTextProducer> producer = ProducerOf(text.Get());
  }
  EXPECT_EQ(text->LineCount(), 1);  // still alive: not owned
  auto producer = MakeRef<TTextProducer>();
  producer->SetVectorText(text.Detach(), true);
  EXPECT_TRUE(producer->ProduceDefault(kBlack, kWhite, 1.0));
}

}  // namespace
}  // namespace tamrel
