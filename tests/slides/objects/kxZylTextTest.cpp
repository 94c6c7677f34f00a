// Text objects: reading the text and its colours, the picture's scale and
// name, macros with EXIF and IPTC facts of the slide's pictures, the comment
// flag and rasterised texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "slides/objects/kxZylObjects4.h"
#include "text/animation/kxTextTransformer.h"
#include "text/layout/kxRectUtils.h"
#include "tests/slides/SlidesTestAccessor.h"
#include "tests/slides/objects/HostedSlideTest.h"
#include "tests/slides/objects/SlideTreeKit.h"

namespace tamrel {
namespace {

using namespace testing;

// A JPEG holding only an APP13 segment with the IIM records (no EXIF).
std::vector<uint8_t> JpegWithIptc(const std::vector<std::pair<uint8_t, std::string>>& datasets) {
  std::vector<uint8_t> records;
  for (const auto& [dataset, text] : datasets) {
    records.insert(records.end(), {0x1C, 2, dataset, static_cast<uint8_t>(text.size() >> 8),
                                   static_cast<uint8_t>(text.size())});
    records.insert(records.end(), text.begin(), text.end());
  }
  std::vector<uint8_t> block{'P', 'h', 'o', 't', 'o', 's', 'h', 'o', 'p', ' ', '3', '.', '0', 0};
  block.insert(block.end(), {'8', 'B', 'I', 'M', 0x04, 0x04, 0, 0});
  const auto size = static_cast<uint32_t>(records.size());
  block.insert(block.end(), {static_cast<uint8_t>(size >> 24), static_cast<uint8_t>(size >> 16),
                             static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size)});
  block.insert(block.end(), records.begin(), records.end());
  if (size % 2) block.push_back(0);
  std::vector<uint8_t> jpeg{0xFF, 0xD8, 0xFF, 0xED};
  const auto length = static_cast<uint16_t>(block.size() + 2);
  jpeg.insert(jpeg.end(), {static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)});
  jpeg.insert(jpeg.end(), block.begin(), block.end());
  jpeg.insert(jpeg.end(), {0xFF, 0xD9});
  return jpeg;
}

class ZylTextTest : public HostedSlideTest {
protected:
  TZylText* Text(int32_t index = 0) { return dynamic_cast<TZylText*>(fSlide->GetChild(index)); }
  // A text block at 10 % of the slide's height.
  static TBlockText TextBlock(const std::string& text, int32_t guid = 1, const std::string& scale = "10") {
    return Object("Text", guid).Key("Text", text).Add(KeyPoint("0").Key("ScaleX", scale).Key("ScaleY", scale));
  }
};

TEST_F(ZylTextTest, EmptyTextIsOneBlank) {
  Load({TextBlock("")});
  ASSERT_NE(Text(), nullptr);
  EXPECT_TRUE(Text()->IsEmpty);
  EXPECT_EQ(Text()->Lines(), (TTextLines{u" "}));
}

TEST_F(ZylTextTest, MakesItsPictureAtTheDisplayedSize) {
  Load({TextBlock("Hello")});
  TZylText* text = Text();
  ASSERT_NE(text->Picture(), nullptr);
  EXPECT_TRUE(text->ShadowEnable);  // texts cast shadows unless told
  EXPECT_FALSE(text->Antialiased);
  // 10 % of the slide's 1080 rows.
  EXPECT_NEAR(text->FontScale * text->NaturalSize.Height, 108, 0.5);
  EXPECT_GT(text->Size.Width, 0);
  EXPECT_NEAR(text->Size.Height * text->ScaleFactorY, 108, 0.5);
  TTreeDrawer drawer;
  fSlide->Draw(&drawer);
  ASSERT_FALSE(drawer.Images.empty());
  EXPECT_EQ(drawer.Images.back().Image, text->Picture());
}

TEST_F(ZylTextTest, EqualStateColoursAreBakedOtherwiseTinted) {
  Load({TextBlock("Hi").Key("TextColor", "#FF0000")});
  TZylText* text = Text();
  EXPECT_EQ(text->TextParams.Color.R, 255);
  EXPECT_EQ(text->TextParams.Color.G, 0);
  const UString baked = text->TextPictureName();

  Load({TextBlock("Hi").Key("TextColor", "#FF0000").Key("TextColorHover", "#00FF00")});
  text = Text();
  EXPECT_EQ(text->TextParams.Color.G, 255);  // white
  EXPECT_EQ(text->TextParams.Color.B, 255);
  TTreeDrawer drawer;
  fSlide->Draw(&drawer);
  ASSERT_FALSE(drawer.Images.empty());
  EXPECT_EQ(drawer.Images.back().Params.Tint.R, 255);
  EXPECT_EQ(drawer.Images.back().Params.Tint.G, 0);
  text->SetColorState(TZylText::kStateHover);
  drawer.Images.clear();
  fSlide->Draw(&drawer);
  ASSERT_FALSE(drawer.Images.empty());
  EXPECT_EQ(drawer.Images.back().Params.Tint.R, 0);
  EXPECT_EQ(drawer.Images.back().Params.Tint.G, 255);
}

TEST_F(ZylTextTest, ColourSettersMarkOnlyChangesOfTheBakedColour) {
  Load({TextBlock("Hi")});
  TZylText* text = Text();
  text->TextChanged = false;
  text->SetTextColorHover(0x00FF00);  // equal before: the picture goes white
  EXPECT_TRUE(text->TextChanged);
  text->TextChanged = false;
  text->SetTextColorClick(0x0000FF);  // neither equal before nor after
  EXPECT_FALSE(text->TextChanged);
  text->SetTextColorHover(0xFFFFFF);
  text->SetTextColorClick(0xFFFFFF);  // equal after: baked again
  EXPECT_TRUE(text->TextChanged);
}

TEST_F(ZylTextTest, TooTallTextIsRenderedAtHalfScale) {
  Load({TextBlock("Tall", 1, "40000")});
  TZylText* text = Text();
  const double wanted = 40000 * 1080 / 100.0 / text->NaturalSize.Height;
  const double halvings = std::log2(wanted / text->FontScale);
  EXPECT_GE(halvings, 1);
  EXPECT_NEAR(halvings, std::round(halvings), 1e-4);
  EXPECT_LE(text->FontScale * text->NaturalSize.Height, TZylText::kMaxTextSide);
  EXPECT_LE(double{text->FontScale} * text->FontScale * text->NaturalSize.Height * text->NaturalSize.Width,
            TZylText::kMaxTextArea);
}

TEST_F(ZylTextTest, SlideMacros) {
  fHost->SlidesCount = 7;
  Load({TextBlock("<%SlideIndex%> of <%SlidesCount%>")});
  EXPECT_EQ(Text()->ExpandedLines(), (TTextLines{u"1 of 7"}));
}

TEST_F(ZylTextTest, ImageMacrosReadIptcAndExif) {
  fAccessor->Images[u"photo.jpg"] = MakeSolidPicture(64, 48, FormatR8G8B8, 0xFF000000, u"photo.jpg");
  fAccessor->Streams[u"photo.jpg"] =
      JpegWithIptc({{80, "  Ann Author \t"}, {80, "Bob"}, {90, " Paris "}, {5, "Title"}});
  Load({Object("Image", 1).Key("ImageName", "photo.jpg").Key("ImageIndex", "0"),
        TextBlock("<%MainImg.IPTC.AuthorByline%>|<%MainImg.IPTC.City%>|<%MainImg.Width%>", 2),
        TextBlock("<%MainImg.Exif.Date%>[<%MainImg.IPTC.Headline%>]", 3)});
  EXPECT_EQ(Text(1)->ExpandedLines(), (TTextLines{u"Ann Author|Paris|64"}));
  // No EXIF block: no date; no headline: empty.
  EXPECT_EQ(Text(2)->ExpandedLines(), (TTextLines{u"[]"}));
}

TEST_F(ZylTextTest, MissingMacroFileGivesEmptyValue) {
  fAccessor->Images[u"gone.jpg"] = MakeSolidPicture(8, 8, FormatR8G8B8, 0xFF000000, u"gone.jpg");
  Load({Object("Image", 1).Key("ImageName", "gone.jpg").Key("ImageIndex", "0"),
        TextBlock("a<%MainImg.IPTC.City%>b", 2)});
  EXPECT_EQ(Text(1)->ExpandedLines(), (TTextLines{u"ab"}));
}

TEST_F(ZylTextTest, OneCommentPerTree) {
  Load({TextBlock("a", 1).Key("IsComment", "1"), TextBlock("b", 2)});
  EXPECT_TRUE(Text(0)->IsComment);
  Text(1)->SetIsComment(true);
  EXPECT_FALSE(Text(0)->IsComment);
  EXPECT_TRUE(Text(1)->IsComment);
}

TEST_F(ZylTextTest, RasterisedTextReportsItsFontSize) {
  fAccessor->Images[u"raster.png"] = MakeSolidPicture(300, 100, FormatA8R8G8B8, 0xFFFFFFFF, u"raster.png");
  Load({Object("Text", 1)
            .Key("Text", "\"one\\ntwo\"")
            .Key("Rasterize", "1")
            .Key("ImageName", "raster.png")
            .Key("LineSpacing", "20")});
  TZylText* text = Text();
  ASSERT_EQ(text->Lines().size(), 2u);
  ASSERT_NE(text->Picture(), nullptr);
  EXPECT_FLOAT_EQ(text->FontSize, 100 / 2.1f);
}

// --- Button captions ---

TEST_F(ZylTextTest, AButtonsFirstTextIsItsCaption) {
  // The button (without a theme here: only its key frames and opacity
  // count for the caption) at half opacity and scale 20 of the slide; its caption at
  // 50 % of the button's height.
  Load({Object("Button", 1)
            .Add(KeyPoint("0").Key("ScaleX", "20").Key("ScaleY", "20").Key("Opacity", "50"))
            .Add(Object("Text", 2).Key("Text", "\"OK\\nsecond line\"").Add(
                KeyPoint("0").Key("ScaleX", "50").Key("ScaleY", "50")))
            .Add(TextBlock("plain", 3))});
  TZylObject* button = fSlide->GetChild(0);
  ASSERT_NE(button, nullptr);
  ASSERT_EQ(button->ChildCount(), 2);
  auto* caption = dynamic_cast<TZylText*>(button->GetChild(0));
  auto* other = dynamic_cast<TZylText*>(button->GetChild(1));
  ASSERT_NE(caption, nullptr);
  ASSERT_NE(other, nullptr);
  EXPECT_TRUE(caption->IsButtonCaption());
  EXPECT_FALSE(other->IsButtonCaption());
  EXPECT_EQ(caption->Lines(), (TTextLines{u"OK"}));
  EXPECT_FALSE(caption->ShadowEnable);
  EXPECT_TRUE(caption->TranspForClick);
  EXPECT_FALSE(other->TranspForClick);
  // Rendered for 50 % of 20 % of the slide's 1080 rows.
  EXPECT_NEAR(caption->FontScale * caption->NaturalSize.Height, 0.5 * 0.2 * fSlide->TextureSize.Height, 0.5);
  // Drawn with the button's opacity too.
  TTreeDrawer drawer;
  fSlide->Draw(&drawer);
  const auto drawn = std::find_if(drawer.Images.begin(), drawer.Images.end(),
                                  [&](const auto& call) { return call.Image == caption->Picture(); });
  ASSERT_NE(drawn, drawer.Images.end());
  EXPECT_NEAR(drawn->Params.Opacity, caption->GetOpacity() * button->GetOpacity() / 100, 1e-3);
  EXPECT_NEAR(drawn->Params.Opacity, 50, 1e-3);
}

// --- Per-item animation ---

// A text animated item by item over its two key frames 4 s apart; the rule
// gives every glyph the whole span at once ("ord" 8).
TBlockText AnimatedText(const std::string& text, const std::string& rule) {
  return Object("Text", 1)
      .Key("Text", text)
      .Key("TextTransform", "1")
      .Key("TextParams", rule)
      .Add(KeyPoint("0").Key("ScaleX", "10").Key("ScaleY", "10"))
      .Add(KeyPoint("4000").Key("ScaleX", "10").Key("ScaleY", "10"));
}

// Counts the blur layers items are drawn into.
class TBlurCountingDrawer : public TTreeDrawer {
public:
  void BeginBlur() override { ++Begun; }
  void EndBlur(bool, float amount) override { Amounts.push_back(amount); }
  int32_t Begun = 0;
  std::vector<float> Amounts;
};

TEST_F(ZylTextTest, PerItemAnimationDrawsEveryItemWithItsShadow) {
  Load({AnimatedText("ab c", "{mod:1,in:{ord:8,dur:100,glstl:\"Fade\"}}")});
  TZylText* text = Text();
  ASSERT_NE(text->Transformer(), nullptr);
  auto* store = dynamic_cast<TTextBitmapStore*>(text->Picture()->Store());
  ASSERT_NE(store, nullptr);
  const std::vector<TRef<TImage>>& items = store->PieceImages();
  ASSERT_EQ(items.size(), 3u);  // "a", "b", "c"
  ASSERT_EQ(text->Transformer()->Count, 3);

  // Half way every item is half faded in; its shadow comes first, tinted.
  fSlide->SetTime(true, 2000);
  TTreeDrawer drawer;
  fSlide->Draw(&drawer);
  ASSERT_EQ(drawer.Images.size(), 6u);
  for (size_t i = 0; i < 3; ++i) {
    const auto& shadow = drawer.Images[i];
    const auto& item = drawer.Images[3 + i];
    EXPECT_EQ(item.Image, items[i].Get()) << i;
    EXPECT_NEAR(item.Params.Opacity, 50, 0.5) << i;
    EXPECT_NE(shadow.Image, items[i].Get()) << i;
    EXPECT_EQ(shadow.Params.UseTint, 1) << i;
    EXPECT_NEAR(shadow.Params.Opacity, 50 * text->ShadowOpacity / 100, 0.5) << i;
  }

  // At rest each item sits where the whole picture would put its pixels.
  fSlide->SetTime(true, 4000);
  drawer.Images.clear();
  fSlide->Draw(&drawer);
  ASSERT_EQ(drawer.Images.size(), 6u);
  for (int32_t i = 0; i < 3; ++i) {
    const TPoint at = store->Pieces().GetItem(i)->Position;
    const T3DPoint expected =
        BasisMapPoint(text->Basis, at.X - text->ItemOffset.X, at.Y - text->ItemOffset.Y, 0);
    const auto& item = drawer.Images[static_cast<size_t>(3 + i)];
    EXPECT_NEAR(item.Origin.X, expected.X, 1e-3) << i;
    EXPECT_NEAR(item.Origin.Y, expected.Y, 1e-3) << i;
    EXPECT_FLOAT_EQ(item.Pivot.X, 0);
    EXPECT_FLOAT_EQ(item.Params.Opacity, 100);
  }
}

TEST_F(ZylTextTest, BlurredItemsGoThroughBlurLayers) {
  Load({AnimatedText("ab", "{mod:1,in:{ord:8,dur:100,ga:{kf:[0,1],par:{blr0:{x:50},blr1:{x:0}}}}}")});
  fSlide->SetTime(true, 2000);
  TBlurCountingDrawer drawer;
  fSlide->Draw(&drawer);
  ASSERT_FALSE(drawer.Images.empty());
  EXPECT_EQ(drawer.Begun, static_cast<int32_t>(drawer.Images.size()));
  ASSERT_EQ(drawer.Amounts.size(), drawer.Images.size());
  for (float amount : drawer.Amounts) EXPECT_GT(amount, 0);
  // At rest nothing is blurred.
  fSlide->SetTime(true, 4000);
  TBlurCountingDrawer still;
  fSlide->Draw(&still);
  EXPECT_FALSE(still.Images.empty());
  EXPECT_EQ(still.Begun, 0);
}

TEST_F(ZylTextTest, AnimatedItemsAreRedrawnWhileRunningAndOnceAfter) {
  Load({AnimatedText("ab", "{mod:1,in:{ord:8,dur:100,glstl:\"Fade\"}}")});
  TZylText* text = Text();
  struct TStep {
    double Time;
    bool Running, Redraw;
  };
  // Frames with nothing else moving redraw while the items run; the first
  // frame past the span redraws once more, the next does not.
  const TStep steps[] = {{2000, true, true}, {2040, true, true}, {4500, false, true}, {4600, false, false}};
  for (const TStep& step : steps) {
    fSlide->SetTime(true, step.Time);
    EXPECT_EQ(text->IsAnimationRunning(), step.Running) << step.Time;
    EXPECT_EQ(text->Dirty, step.Redraw) << step.Time;
    fSlide->FinishFrame(true);
  }
}

TEST_F(ZylTextTest, KeyFramesFollowTheNaturalHeightSoTheFontKeepsItsSize) {
  Load({TextBlock("\"A\\nB\"")});
  TZylText* text = Text();
  const double before = text->NaturalSize.Height;
  const double pixelsPerUnit = text->Size.Height * text->ScaleFactorY / before;
  text->SetLineSpacing(60);
  text->CalcGeometry(false);
  const double ratio = text->NaturalSize.Height / before;
  ASSERT_GT(ratio, 1.1);
  const TZylKeyFrame* keyFrame = text->Props()->KeyFrames().At(0);
  EXPECT_NEAR(keyFrame->ValueOf(kParamScaleY), 10 * ratio, 1e-3);
  EXPECT_NEAR(keyFrame->ValueOf(kParamScaleX), 10 * ratio, 1e-3);
  // Written into the project as well.
  EXPECT_NEAR(IniGetFloat(IniFindItem(keyFrame->Ini(), u"ScaleY"), 0), 10 * ratio, 1e-3);
  EXPECT_NEAR(text->Size.Height * text->ScaleFactorY / text->NaturalSize.Height, pixelsPerUnit,
              pixelsPerUnit * 0.01);
}

TEST_F(ZylTextTest, AHitMustFallOnALineOfGlyphs) {
  // A wide first line over a narrow, centred second one.
  Load({TextBlock("\"WWWWWW\\nW\"", 1, "30")});
  TZylText* text = Text();
  ASSERT_NE(text->Picture()->GetBitmap(), nullptr);  // the glyph rectangles come with the pixels
  const auto* glyphs = FindTagOfClass<TRectListWrapper>(text->Picture()->Store());
  ASSERT_NE(glyphs, nullptr);
  const auto lines = glyphs->List().Used();
  ASSERT_EQ(lines.size(), 2u);
  // Picture pixel p is drawn at basis point p - o.
  const TFloatPoint o{text->BoundsOrigin.X - text->RectOrigin.X + text->TextOffset.X,
                      text->BoundsOrigin.Y - text->RectOrigin.Y + text->TextOffset.Y};
  auto screen = [&](float px, float py) {
    const T3DPoint p = BasisMapPoint(text->Basis, px - o.X, py - o.Y, 0);
    return TFloatPoint{p.X, p.Y};
  };
  float u = 0, v = 0;
  const TRect first = lines[0], second = lines[1];
  EXPECT_TRUE(text->MapScreenPoint(u, v, screen((first.Left + first.Right) / 2.0f, (first.Top + first.Bottom) / 2.0f)));
  // Left of the second line, still inside the text's rectangle.
  EXPECT_FALSE(text->MapScreenPoint(u, v, screen(first.Left + 3.0f, (second.Top + second.Bottom) / 2.0f)));
  EXPECT_TRUE(text->RectOrigin.X <= u && u <= text->RectOrigin.X + text->Size.Width);
  EXPECT_TRUE(text->RectOrigin.Y <= v && v <= text->RectOrigin.Y + text->Size.Height);
  EXPECT_TRUE(text->MapScreenPoint(u, v, screen((second.Left + second.Right) / 2.0f, (second.Top + second.Bottom) / 2.0f)));
}

}  // namespace
}  // namespace tamrel

namespace tamrel {
namespace {

TEST(TextPictureScaleTest, HalvesToTheLimitsAndSurvivesNoHeight) {
  struct TCase {
    double Target;
    TFloatSize Natural;
    double Expected;
  };
  const TCase cases[] = {
      {108, {200, 72}, 1.5},
      {72 * 1000, {200, 72}, 1000.0 / 64},  // the area decides the last halvings
      {72 * 500, {1, 72}, 500.0 / 2},       // 36000 rows: one halving for the side
      {108, {50000, 0}, 0.5},               // no height: scale 1, halved for the width
      {108, {0, 0}, 1},
      {0, {0, 0}, 1},
  };
  for (const TCase& c : cases)
    EXPECT_DOUBLE_EQ(TextPictureScale(c.Target, c.Natural), c.Expected)
        << c.Target << " " << c.Natural.Width << "x" << c.Natural.Height;
}

}  // namespace
}  // namespace tamrel
