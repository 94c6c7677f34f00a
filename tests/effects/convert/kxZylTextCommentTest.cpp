/*
 * Checks the text-comment helpers: finding the comment object on a slide, copying it between
 * slides, writing or rescaling it from a style, reading its lines back, and drawing it with its
 * shadow into a 24-bit bitmap. Style builds one parameter set that the write and render tests
 * share. ExpectedScale and BlendExpected recompute by hand, through the same vector-text and
 * shadow producers, what the helpers should yield, and the render test demands the helper's pixels
 * match that recomputation exactly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "effects/convert/kxAnchorPosition.h"
#include "effects/convert/kxZylConvertUtils.h"
#include "effects/convert/kxZylTextComment.h"
#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/effects/CurvesUnit.h"
#include "imaging/effects/kpShadowProducer2.h"
#include "imaging/images/kxImage.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "tests/effects/convert/ConvertTestKit.h"

namespace tamrel {
namespace {

using converttest::ObjectAt;
using converttest::Section;
using converttest::Value;

// Only a Text with IsComment=1 matches, as the fourth case shows with an Image carrying the key.
TEST(FindCommentObject, TakesTheLastMatchOfItsWalk) {
  const struct {
    const char* Text;
    const char* Expected;  // path of the comment, or empty for none
  } cases[] = {
      // A comment ends the visit of its own list; a later sibling's nested
      // comment is the last match.
      {"object A:Image\n  object C1:Text\n    IsComment=1\n  end\n  object C2:Text\n    IsComment=1\n  end\nend\n"
       "object B:Text\n  IsComment=0\n  object C3:text\n    IsComment=1\n  end\nend\n",
       "B:C3"},
      // Key points are never entered.
      {"object A:Image\n  object C1:Text\n    IsComment=1\n  end\nend\n"
       "object K:KeyPoint\n  object CK:Text\n    IsComment=1\n  end\nend\n",
       "A:C1"},
      // A comment at the top ends the walk before later siblings.
      {"object C0:Text\n  IsComment=1\nend\nobject B:Image\n  object C3:Text\n    IsComment=1\n  end\nend\n", "C0"},
      // A comment is a "Text"; its own children are not searched.
      {"object C0:Image\n  IsComment=1\nend\nobject T:Text\n  IsComment=1\n  object Inner:Text\n    IsComment=1\n"
       "  end\nend\n",
       "T"},
      {"object A:Image\nend\n", ""},
  };
  for (const auto& c : cases) {
    TRef<TIniSection> slide = Section(c.Text);
    // An empty Expected means no comment should be found; the assert stops a mistyped path from
    // turning into a null-against-null pass.
    TIniObject* expected = *c.Expected ? ObjectAt(slide.Get(), c.Expected) : nullptr;
    if (*c.Expected) {
      ASSERT_NE(expected, nullptr) << c.Expected;
    }
    EXPECT_EQ(FindCommentObject(slide.Get()), expected) << c.Text;
  }
}

// The source comment lies inside an Image and the destination's at the top; two copies involving a
// comment-less section come first and must leave the destination as it is.
TEST(CopyCommentObject, TheDestinationTakesTheContentWithANewGUID) {
  TRef<TIniSection> from = Section(
      "object Img:Image\n  object Note:Text\n    IsComment=1\n    GUID={AAAA}\n    Text=\"hello\"\n"
      "    object KeyPoint1:KeyPoint\n      ScaleX=40\n    end\n  end\nend\n");
  TRef<TIniSection> to = Section("object Old:Text\n  IsComment=1\n  GUID={BBBB}\n  Text=\"bye\"\n  Extra=1\nend\n");
  TRef<TIniSection> without = Section("object Img:Image\nend\n");

  CopyCommentObject(from.Get(), without.Get());
  CopyCommentObject(without.Get(), to.Get());
  // Still "bye": copying from a section without a comment changed nothing.
  EXPECT_EQ(Value(ObjectAt(to.Get(), "Old"), u"Text"), "\"bye\"");

  CopyCommentObject(from.Get(), to.Get());
  // The destination comment keeps its own name, Old, but takes the source's text and key points
  // and loses keys the source lacks, such as Extra.
  TIniObject* copied = ObjectAt(to.Get(), "Old");
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(Value(copied, u"Text"), "\"hello\"");
  EXPECT_EQ(Value(copied, u"Extra"), "<none>");
  EXPECT_EQ(Value(ObjectAt(to.Get(), "Old:KeyPoint1"), u"ScaleX"), "40");
  const std::string guid = Value(copied, u"GUID");
  // 38 characters is the length of a braced GUID string, 36 plus two braces; the source keeps
  // {AAAA}.
  EXPECT_EQ(guid.size(), 38u);
  EXPECT_NE(guid, "{AAAA}");
  EXPECT_EQ(Value(ObjectAt(from.Get(), "Img:Note"), u"GUID"), "{AAAA}");
}

// Alignment 2 comes out as TextAlign=Right and 1, set in the render test, as centred; colours are
// stored blue first and written red first, so {30,20,10} becomes "10,20,30".
TTextCommentParams Style(TTextLines lines) {
  TTextCommentParams style;
  style.FontName = u"Arial";
  style.FontSize = 18;
  style.Lines = std::move(lines);
  style.LineSpacing = 10;
  style.Alignment = 2;
  style.TextColor = {30, 20, 10};  // blue, green, red
  style.ShadowEnabled = true;
  style.ShadowColor = {3, 2, 1};
  style.ShadowOpacity = 80;
  style.ShadowDistance = 12;
  style.ShadowAngle = 45;
  style.ShadowSize = 1.5f;
  style.ShadowSpreadIndex = 2;
  return style;
}

// k × the text's height: the scale a comment of these lines is given.
double ExpectedScale(const TTextCommentParams& style, double lineHeightPercent) {
  // A scale that makes one line lineHeightPercent high, multiplied by the block's height at scale
  // 1 with the style's spacing, so more lines give a larger scale.
  TFontParams font = DefaultFontParams;
  font.Name = style.FontName;
  TRef<TSimpleVectorText> text = NewSimpleVectorText(font, style.Lines);
  return lineHeightPercent / text->LineHeight(1.0) * text->GetTextSize(1.0, style.LineSpacing).Height;
}

TEST(WriteCommentObject, CreatesAStyledCommentAndReadsItsLinesBack) {
  TRef<TIniSection> slide = Section("object Img:Image\nend\n");
  const TTextCommentParams style = Style({u"first", u"second \\ line"});
  // With anRightBottom and 5 the key point lands at 95,95 with its centre at 100,100, as
  // PositionFromAnchor gives for margin 5, and the scale is ExpectedScale at 6 percent; the first
  // flag is false, yet a slide without a comment still gets the full style.
  TIniObject* comment = WriteCommentObject(slide.Get(), anRightBottom, style, false, false, u"Note", 5, 6);
  // The new comment sits directly under the slide, not inside Img, and is the one
  // FindCommentObject returns.
  ASSERT_EQ(comment, FindCommentObject(slide.Get()));
  EXPECT_EQ(IniGetKey(comment), u"Note");
  EXPECT_EQ(comment->Value().ToAnsi(), "Text");
  EXPECT_EQ(Value(comment, u"IsComment"), "1");
  EXPECT_EQ(Value(comment, u"FitMode"), "Cover");
  EXPECT_EQ(Value(comment, u"TextColor"), "10,20,30");
  EXPECT_EQ(Value(comment, u"ShadowColor"), "1,2,3");
  EXPECT_EQ(Value(comment, u"TextAlign"), "Right");
  EXPECT_EQ(Value(comment, u"ShadowSpreadIndex"), "2");
  EXPECT_EQ(Value(comment, u"ShadowSize"), "1.5");

  const TIniObject* keyPoint = ObjectAt(comment, "KeyPoint1");
  ASSERT_NE(keyPoint, nullptr);
  EXPECT_EQ(Value(keyPoint, u"Position"), "95,95");
  EXPECT_EQ(Value(keyPoint, u"CenterPos"), "100,100");
  EXPECT_EQ(Value(keyPoint, u"Origin"), "SlideBegin");
  EXPECT_NEAR(std::stod(Value(keyPoint, u"ScaleX")), ExpectedScale(style, 6), 1e-5);
  EXPECT_EQ(Value(keyPoint, u"ScaleX"), Value(keyPoint, u"ScaleY"));

  TTextLines lines{u"stale"};
  ReadCommentLines(slide.Get(), lines);
  EXPECT_EQ(lines, style.Lines);
}

TEST(WriteCommentObject, WithoutStyleRescalesTheExistingCommentForNewLines) {
  TRef<TIniSection> slide = Section("object Img:Image\nend\n");
  TTextCommentParams style = Style({u"one"});
  style.LineSpacing = 0;
  // With the style flag set, the comment Note is created at anBottom with margin 5 and a line
  // height of 6 percent.
  WriteCommentObject(slide.Get(), anBottom, style, true, false, u"Note", 5, 6);
  TIniObject* keyPoint = ObjectAt(slide.Get(), "Note:KeyPoint1");
  const double oneLine = std::stod(Value(keyPoint, u"ScaleX"));

  TTextCommentParams other = Style({u"one", u"two", u"three"});
  other.FontName = u"DejaVu Serif";
  other.LineSpacing = 0;
  // With the style flag clear, the name "Ignored", anchor anTop, margin 0, line height 50 and the
  // new font are passed but unused; only the three new lines count.
  WriteCommentObject(slide.Get(), anTop, other, false, false, u"Ignored", 0, 50);
  TIniObject* comment = FindCommentObject(slide.Get());
  EXPECT_EQ(IniGetKey(comment), u"Note");
  EXPECT_EQ(Value(comment, u"FontName"), "Arial");
  // keyPoint was found before this call and read again after it, so the rewrite updates the
  // existing key point rather than replacing it.
  EXPECT_EQ(Value(keyPoint, u"Position"), "0,95");
  // Rescaled in the stored font: the new lines at the old line height.
  TTextCommentParams asStored = other;
  asStored.FontName = u"Arial";
  EXPECT_NEAR(std::stod(Value(keyPoint, u"ScaleX")), ExpectedScale(asStored, 6), 1e-3);
  // Three lines against one give a scale more than 2.5 times as large.
  EXPECT_GT(std::stod(Value(keyPoint, u"ScaleX")), 2.5 * oneLine);

  // keepText leaves the stored lines.
  WriteCommentObject(slide.Get(), anTop, Style({u"x"}), true, true, u"Ignored", 0, 50);
  TTextLines lines;
  ReadCommentLines(slide.Get(), lines);
  EXPECT_EQ(lines, other.Lines);
}

// The cases fit distance × (cos, sin) rounded, less a margin that grows with the blur, 0 at blur
// 0, 1 at 0.1 and 5 at 2: at angle 0, (10, 0) less 5 is (5, -5); at π, (-4, 0) less 1 is (-5, -1);
// at π / 4, 7.07 rounds to 7 on both axes.
TEST(ShadowOffset, MarginAndShift) {
  const struct {
    double Angle, Distance, Blur;
    TPoint Expected;
  } cases[] = {
      {0, 10, 2, {5, -5}},
      {std::numbers::pi / 2, 10, 0, {0, 10}},
      {std::numbers::pi, 4, 0.1, {-5, -1}},
      {std::numbers::pi / 4, 10, 0, {7, 7}},
  };
  for (const auto& c : cases) {
    const TPoint offset = ShadowOffset(c.Angle, c.Distance, c.Blur);
    EXPECT_EQ(offset.X, c.Expected.X) << c.Angle;
    EXPECT_EQ(offset.Y, c.Expected.Y) << c.Angle;
  }
}

// d + a × (s - d) / 256 for every pixel of the 32-bit image, its (x, y) at
// the destination's (x + at.X, y + at.Y).
void BlendExpected(TDirectBitmap* dest, TImageRoot* image, TPoint at) {
  TRef<TBitmapRoot> root = image->GetDirectBitmap();
  auto* bitmap = dynamic_cast<TBitmap*>(root.Get());
  ASSERT_NE(bitmap, nullptr);
  std::vector<TFColorA> row(static_cast<std::size_t>(bitmap->Width()));
  for (int32_t y = 0; y < bitmap->Height(); ++y) {
    bitmap->ReadRow32(row, 0, 0, y, bitmap->Width());
    const int32_t dy = y + at.Y;
    if (dy < 0 || dy >= dest->Height()) continue;
    for (int32_t x = 0; x < bitmap->Width(); ++x) {
      const int32_t dx = x + at.X;
      if (dx < 0 || dx >= dest->Width()) continue;
      const TFColorA s = row[static_cast<std::size_t>(x)];
      TFColor& d = dest->Row24(dy)[dx];
      d.B = static_cast<uint8_t>(d.B + s.A * (s.B - d.B) / 256);
      d.G = static_cast<uint8_t>(d.G + s.A * (s.G - d.G) / 256);
      d.R = static_cast<uint8_t>(d.R + s.A * (s.R - d.R) / 256);
    }
  }
}

// The style is centred, with spacing 4 and a blue shadow, drawn on a 320 by 200 screen at 10
// percent line height.
TEST(RenderCommentBitmap, DrawsTheTextOverItsOffsetShadow) {
  TTextCommentParams style = Style({u"Wg ok", u"line"});
  style.LineSpacing = 4;
  style.Alignment = 1;
  style.ShadowColor = {200, 0, 0};
  const TPoint screen{320, 200};
  const float percent = 10;
  auto rendered = MakeRef<TDirectBitmap>(200, 120, FormatR8G8B8);
  rendered->FillRect(rendered->Bounds(), 0xFF406080);
  ASSERT_TRUE(RenderCommentBitmap(style, screen, rendered.Get(), percent));

  // The same text through the text producer and the shadow producer.
  TFontParams font = DefaultFontParams;
  font.Name = style.FontName;
  TRef<TSimpleVectorText> text = NewSimpleVectorText(font, style.Lines);
  // 200 × 10 / 100 = 20 pixels per line, divided by the line height at scale 1.
  const double scale = screen.Y * percent / 100 / text->LineHeight(1.0);
  const double lineHeight = text->LineHeight(scale);
  auto producer = MakeRef<TTextProducer>();
  producer->SetVectorText(text.Get(), false);
  producer->LineSpacing = 4;
  producer->Align = ta_Center;
  // 0xFF0A141E is the style's TextColor as opaque ARGB, red 0x0A = 10, green 0x14 = 20, blue 0x1E
  // = 30; the second colour is the same with zero alpha.
  TRef<TImage> image = producer->Produce(0xFF0A141E, 0x000A141E, false, false, UString(), scale, {0, 0});
  ASSERT_TRUE(image);
  const TPoint size = image->Params().Size;
  // The blur is ShadowSize 1.5 times the square root of the text image's area, times 0.01 and
  // 0.25.
  const double blur = 1.5 * std::sqrt(static_cast<double>(size.X) * size.Y) * 0.01 * 0.25;
  auto shadows = MakeRef<TShadowProducer>();
  // Opacity 80 percent becomes alpha round(80 × 2.55) = 204.
  shadows->Color = MakeColor(0, 0, 200, static_cast<uint8_t>(std::nearbyint(80 * 2.55)));
  // Curve preset 2 is the style's ShadowSpreadIndex.
  shadows->GetCurves()->SetPreset(2);
  shadows->Radius = blur;
  TRef<TImageRoot> shadow = shadows->MakeShadow(image.Get());
  // ShadowDistance 12 is taken as percent of the line height, and ShadowAngle 45 degrees as π / 4.
  const TPoint offset = ShadowOffset(std::numbers::pi / 4, lineHeight * 12 / 100, blur);

  auto expected = MakeRef<TDirectBitmap>(200, 120, FormatR8G8B8);
  expected->FillRect(expected->Bounds(), 0xFF406080);
  // The shadow goes first and the text at 0,0 after it, so text pixels cover their shadow as in
  // the rendered result.
  BlendExpected(expected.Get(), shadow.Get(), offset);
  BlendExpected(expected.Get(), image.Get(), {0, 0});

  int32_t textPixels = 0;
  int32_t shadowPixels = 0;
  for (int32_t y = 0; y < 120; ++y) {
    for (int32_t x = 0; x < 200; ++x) {
      const TFColor a = rendered->Row24(y)[x];
      const TFColor b = expected->Row24(y)[x];
      ASSERT_TRUE(a.B == b.B && a.G == b.G && a.R == b.R) << x << "," << y;
      // The background is R 0x40, B 0x80; only the text (R 10, B 30) is darker in both, and only
      // the blue shadow pushes B above 0x80, so the two counts show that both layers were drawn.
      if (a.R < 0x30 && a.B < 0x60) ++textPixels;
      if (a.B > 0x80) ++shadowPixels;
    }
  }
  EXPECT_GT(textPixels, 50);
  EXPECT_GT(shadowPixels, 50);
}

// Two empty lines, no lines, a screen of height 0 and a 32-bit A8R8G8B8 target all return false.
TEST(RenderCommentBitmap, DrawsNothingForEmptyLinesOrAnotherFormat) {
  auto bitmap = MakeRef<TDirectBitmap>(20, 20, FormatR8G8B8);
  bitmap->FillRect(bitmap->Bounds(), 0xFF102030);
  EXPECT_FALSE(RenderCommentBitmap(Style({u"", u""}), {100, 100}, bitmap.Get(), 10));
  EXPECT_FALSE(RenderCommentBitmap(Style({}), {100, 100}, bitmap.Get(), 10));
  EXPECT_FALSE(RenderCommentBitmap(Style({u"x"}), {100, 0}, bitmap.Get(), 10));
  auto wide = MakeRef<TDirectBitmap>(20, 20, FormatA8R8G8B8);
  EXPECT_FALSE(RenderCommentBitmap(Style({u"x"}), {100, 100}, wide.Get(), 10));
  // The 24-bit bitmap keeps its fill in every pixel, R 0x10 from 0xFF102030.
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 20; ++x) ASSERT_EQ(bitmap->Row24(y)[x].R, 0x10);
}

}  // namespace
}  // namespace tamrel
