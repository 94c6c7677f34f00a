/*
 * Exercises TImageTextElement, which draws a run of text through FontUtils into an image and keeps
 * the results. Images are cached by colour set in up to three slots: a hit moves to the front and
 * a new colour set replaces the last slot. Measurements, font sizes and underline metrics are
 * fetched once per element. TCountingInstall puts in a FontUtils that counts draws and fetches,
 * which is how each test shows what was computed again.
 */
#include "text/fonts/kxImageTextElement.h"

#include <gtest/gtest.h>

#include "imaging/images/kxImage.h"
#include "tests/text/fonts/CountingFontUtils.h"

namespace tamrel {
namespace {

TFontParams ImageFont(TFontStyleSet style = 0) {
  TFontParams params;
  params.Name = u"Arial";
  params.Size = 14;
  params.Style = style;
  params.Colors = {TFColor{0, 0, 0}, TFColor{255, 255, 255}, 1};
  return params;
}

// Makes grey colours from one byte for text and background, with the transparency flag third.
TFontColors Colors(uint8_t text, uint8_t back = 255, uint8_t transparent = 1) {
  return {TFColor{text, text, text}, TFColor{back, back, back}, transparent};
}

TRef<TImageTextElement> ImageElement(const UString& text, TFontStyleSet style = 0) {
  return CreateImageTextElement(text, 1, static_cast<int32_t>(text.size()), ImageFont(style), rdoNone);
}

// Sets the element's font colours and then asks for its image. The pointer is returned so callers
// can compare identities across calls. The offset starts at 9 to show that it is reset to zero.
TImage* DrawElement(TImageTextElement* element, const TFontColors& colors) {
  element->Font().Colors = colors;
  TPoint offset{9, 9};
  TImage* image = element->GetTextImage(offset);
  EXPECT_EQ(offset.X, 0);
  EXPECT_EQ(offset.Y, 0);
  return image;
}

TEST(ImageTextElement, TwoAlternatingColoursRenderTwice) {
  TCountingInstall counting;
  TRef<TImageTextElement> element = ImageElement(u"Caption");
  TImage* first = DrawElement(element.Get(), Colors(0));
  TImage* second = DrawElement(element.Get(), Colors(90));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(DrawElement(element.Get(), Colors(0)), first);
    EXPECT_EQ(DrawElement(element.Get(), Colors(90)), second);
  }
  EXPECT_NE(first, second);
  EXPECT_EQ(counting->Draws, 2);
}

// After colours 10, 20 and 30, the slots hold them in that order. A hit on 20 gives 20, 10, 30. A
// new 40 replaces the last slot, giving 20, 10, 40, so 20 and 10 still hit and 30 must be drawn
// again.
TEST(ImageTextElement, AHitMovesToTheFrontAndANewColourTakesTheLastPlace) {
  TCountingInstall counting;
  TRef<TImageTextElement> element = ImageElement(u"Caption");
  DrawElement(element.Get(), Colors(10));
  DrawElement(element.Get(), Colors(20));
  DrawElement(element.Get(), Colors(30));
  ASSERT_EQ(element->CacheCount(), 3);
  // New colours stay where they were placed until found again.
  EXPECT_EQ(element->CacheKey(0).Color1.R, 10);
  EXPECT_EQ(element->CacheKey(2).Color1.R, 30);

  DrawElement(element.Get(), Colors(20));  // hit: to the front
  EXPECT_EQ(element->CacheKey(0).Color1.R, 20);
  EXPECT_EQ(element->CacheKey(1).Color1.R, 10);
  EXPECT_EQ(element->CacheKey(2).Color1.R, 30);
  EXPECT_EQ(counting->Draws, 3);

  DrawElement(element.Get(), Colors(40));  // a fourth colour replaces the last-placed
  EXPECT_EQ(element->CacheKey(2).Color1.R, 40);
  EXPECT_EQ(counting->Draws, 4);
  DrawElement(element.Get(), Colors(20));
  DrawElement(element.Get(), Colors(10));
  EXPECT_EQ(counting->Draws, 4);
  DrawElement(element.Get(), Colors(30));  // it was dropped
  EXPECT_EQ(counting->Draws, 5);
}

// With a transparent background, only the text colour matters, so changing the background reuses
// the image. With the flag off, backgrounds 100 and 101 are different keys and each one draws.
TEST(ImageTextElement, BackgroundChangeUnderTransparentIsAHit) {
  TCountingInstall counting;
  TRef<TImageTextElement> element = ImageElement(u"Caption");
  TImage* image = DrawElement(element.Get(), Colors(0, 255, 1));
  EXPECT_EQ(DrawElement(element.Get(), Colors(0, 100, 1)), image);
  EXPECT_EQ(counting->Draws, 1);
  DrawElement(element.Get(), Colors(0, 100, 0));
  DrawElement(element.Get(), Colors(0, 101, 0));
  EXPECT_EQ(counting->Draws, 3);
}

// A caret position spans the character it names, counted from 1. Left is the width of the text
// before it and Right the width through it, so position 2 of "Word" runs from width("W") to
// width("Wo"). Zero and negative positions give 0 and 0, and positions past the end are cut to the
// last character.
TEST(ImageTextElement, CaretPositionsAreCutToTheText) {
  TRef<TImageTextElement> element = ImageElement(u"Word");
  const TCaretPos zero = element->GetCaretPos(0);
  EXPECT_EQ(zero.Left, 0);
  EXPECT_EQ(zero.Right, 0);
  const TCaretPos negative = element->GetCaretPos(-3);
  EXPECT_EQ(negative.Left, 0);
  EXPECT_EQ(negative.Right, 0);
  const TCaretPos beyond = element->GetCaretPos(element->Count() + 5);
  EXPECT_EQ(beyond.Left, FontUtils->MeasureText(element->Font(), u"Wor", 1, 3));
  EXPECT_EQ(beyond.Right, FontUtils->MeasureText(element->Font(), u"Word", 1, 4));
  const TCaretPos second = element->GetCaretPos(2);
  EXPECT_EQ(second.Left, FontUtils->MeasureText(element->Font(), u"W", 1, 1));
  EXPECT_EQ(second.Right, FontUtils->MeasureText(element->Font(), u"Wo", 1, 2));
}

// Style 2 is italic, so the run has a right overhang and the bearings are nonzero. Repeated calls
// must not reach FontUtils again. TTextSize is expected to hold the MeasureTextEx values, with
// InkWidth = advance - left - right.
TEST(ImageTextElement, MeasuresAndMetricsAreFetchedOnce) {
  TCountingInstall counting;
  TRef<TImageTextElement> element = ImageElement(u"Wolf", 2);  // italic
  const int32_t position = element->GetUnderlinePosition();
  EXPECT_EQ(element->GetUnderlineThickness(), element->GetUnderlineThickness());
  EXPECT_EQ(counting->UnderlineFetches, 1);
  int32_t p = 0;
  int32_t t = 0;
  FontUtils->GetUnderlineMetrics(element->Font(), p, t);
  EXPECT_EQ(position, p);
  EXPECT_EQ(element->GetUnderlineThickness(), t);

  const TTextSize size = element->GetTextSize();
  element->GetTextSize();
  element->GetFontSize();
  element->GetFontSize();
  EXPECT_EQ(counting->Measures, 1);
  EXPECT_EQ(counting->FontSizes, 1);
  int32_t left = 0;
  int32_t right = 0;
  const int32_t width = FontUtils->MeasureTextEx(element->Font(), u"Wolf", 1, 4, left, right);
  EXPECT_EQ(size.Advance, width);
  EXPECT_EQ(size.LeftBearing, left);
  EXPECT_EQ(size.RightBearing, right);
  EXPECT_EQ(size.InkWidth, width - left - right);
  EXPECT_GT(right, 0);
}

// Start 4 of "abc" leaves no characters. The element still exists but has no image and zero width,
// while its font size comes from the font alone.
TEST(ImageTextElement, EmptyRunHasNoImageButTheFontsMetrics) {
  TRef<TImageTextElement> element = CreateImageTextElement(u"abc", 4, 3, ImageFont(), rdoNone);
  ASSERT_NE(element, nullptr);
  EXPECT_FALSE(element->HasText());
  EXPECT_EQ(element->Count(), 0);
  TPoint offset{};
  EXPECT_EQ(element->GetTextImage(offset), nullptr);
  EXPECT_EQ(element->GetTextWidth(), 0);
  kxTextElement::TFontSize expected{};
  FontUtils->GetFontSize(expected, ImageFont());
  EXPECT_EQ(element->GetFontSize().Height, expected.Height);
  EXPECT_GT(expected.Height, 0);
}

// CreateSubElement(6, 50) on "left right" cuts the over-long count, giving "right". The new
// element keeps the right-to-left override and the font.
TEST(ImageTextElement, SubElementsKeepFontAndDirection) {
  TRef<TImageTextElement> element = CreateImageTextElement(u"left right", 1, 10, ImageFont(), rdeR2L);
  TRef<TTextElement> sub = element->CreateSubElement(6, 50);
  auto* image = dynamic_cast<TImageTextElement*>(sub.Get());
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->Text(), u"right");
  EXPECT_EQ(image->DirectionOverride(), rdeR2L);
  EXPECT_EQ(image->Font().Name, u"Arial");
  EXPECT_EQ(image->GetTextWidth(), FontUtils->MeasureText(ImageFont(), u"right", 1, 5));
}

// Without FontUtils, no element is created and GetFontSizeOrDefault zeroes every field, the
// reserved ones included.
TEST(ImageTextElement, WithoutFontUtilsNothingIsMade) {
  TNoFontUtils none;
  EXPECT_EQ(CreateImageTextElement(u"abc", 1, 3, ImageFont(), rdoNone), nullptr);
  kxTextElement::TFontSize size{1, 2, 3, {4, 5, 6}};
  GetFontSizeOrDefault(size, ImageFont());
  EXPECT_EQ(size.Ascent, 0);
  EXPECT_EQ(size.Height, 0);
  EXPECT_EQ(size.Reserved[2], 0);
}

}  // namespace
}  // namespace tamrel
