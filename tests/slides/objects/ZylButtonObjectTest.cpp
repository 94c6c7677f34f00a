// Button objects: themes and the fallback, the width fitted to the
// caption, the caption's look, prepared state pictures, the geometry that
// sizes a button by its parent's height, the opacity that spares the
// caption, custom buttons and the caption editing operations.
#include <gtest/gtest.h>

#include <cmath>

#include "slides/objects/ZylButtonObject.h"
#include "slides/objects/kxZylObjects4.h"
#include "tests/slides/SlidesTestAccessor.h"
#include "tests/slides/generators/ButtonThemeKit.h"
#include "tests/slides/objects/HostedSlideTest.h"
#include "tests/slides/objects/SlideTreeKit.h"

namespace tamrel {
namespace {

using namespace testing;

bool Finite(T3DVector v) { return std::isfinite(v.X) && std::isfinite(v.Y) && std::isfinite(v.Z); }
bool Finite(T3DPoint p) { return std::isfinite(p.X) && std::isfinite(p.Y) && std::isfinite(p.Z); }

class ZylButtonTest : public HostedSlideTest {
protected:
  ZylButtonTest() : HostedSlideTest(kButtonThemeFolder) {}

  TZylButton* Button(int32_t index = 0) { return dynamic_cast<TZylButton*>(fSlide->GetChild(index)); }

  // A button at 10 % of the slide's height, with a caption at 80 % of the
  // button unless the caption is empty.
  static TBlockText ButtonBlock(const std::string& theme, const std::string& caption = std::string(),
                                int32_t guid = 1) {
    TBlockText block = Object("Button", guid).Add(KeyPoint("0").Key("ScaleX", "10").Key("ScaleY", "10"));
    if (!theme.empty()) block.Key("Theme", theme);
    if (!caption.empty()) block.Add(CaptionBlock(caption, guid + 100));
    return block;
  }
  static TBlockText CaptionBlock(const std::string& caption, int32_t guid) {
    return Object("Text", guid).Key("Text", caption).Add(KeyPoint("0").Key("ScaleX", "80").Key("ScaleY", "80"));
  }
  bool Requested(const UString& name) const {
    return std::find(fAccessor->Requested.begin(), fAccessor->Requested.end(), name) != fAccessor->Requested.end();
  }
};

TEST_F(ZylButtonTest, ReadsItsThemeAndDrawsItsPicture) {
  AddTheme(*fAccessor, kButtonThemeFolder, u"Test");
  Load({ButtonBlock("Test")});
  TZylButton* button = Button();
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->Theme, u"Test");
  EXPECT_EQ(button->PictureHeight, kThemeHeight);
  EXPECT_EQ(button->Filtering, TZylImage::kFilterBilinear);  // the theme's
  EXPECT_EQ(button->BtnMinWidth, 150);
  EXPECT_EQ(button->MipLodBias, 0);
  ASSERT_NE(button->Picture(), nullptr);
  EXPECT_EQ(button->Picture()->Params().Name, MakeButtonName(u"Test", 0, kThemeWidth, 0, 0, 0));
  // 10 % of the slide's height, the picture's aspect kept.
  EXPECT_NEAR(button->Size.Height * button->ScaleFactorY, 108, 1e-3);
  EXPECT_NEAR(button->Size.Width * button->ScaleFactorX, 108.0 * kThemeWidth / kThemeHeight, 1e-3);
  TTreeDrawer drawer;
  fSlide->Draw(&drawer);
  ASSERT_EQ(drawer.Images.size(), 1u);
  EXPECT_EQ(drawer.Images[0].Image, button->Picture());
  EXPECT_EQ(drawer.Images[0].Params.FilterMode, TZylImage::kFilterBilinear);

  // A block's own filtering and colour shift win.
  Load({ButtonBlock("Test").Key("Filtering", "Nearest").Key("Hue", "40").Key("Lightness", "-10")});
  EXPECT_EQ(Button()->Filtering, TZylImage::kFilterNearest);
  EXPECT_EQ(Button()->Picture()->Params().Name, MakeButtonName(u"Test", 0, kThemeWidth, 40, 0, -10));
}

TEST_F(ZylButtonTest, AMissingThemeFallsBackToAqua) {
  AddTheme(*fAccessor, kButtonThemeFolder, u"Aqua");
  Load({ButtonBlock("Gone", "Go")});
  TZylButton* button = Button();
  EXPECT_EQ(button->Theme, u"Aqua");
  EXPECT_TRUE(Requested(MakeButtonName(u"Aqua", 0, button->PictureWidth, 0, 0, 0)));
  ASSERT_NE(button->Picture(), nullptr);
  // A block without a theme falls back the same way.
  Load({ButtonBlock("")});
  EXPECT_EQ(Button()->Theme, u"Aqua");
  EXPECT_NE(Button()->Picture(), nullptr);
}

TEST_F(ZylButtonTest, WithoutAnyThemeNothingIsDrawnAndTheGeometryStaysFinite) {
  Load({ButtonBlock("Gone", "Go")});
  TZylButton* button = Button();
  EXPECT_EQ(button->Theme, u"Aqua");
  EXPECT_EQ(button->Picture(), nullptr);
  EXPECT_EQ(button->ScaleFactorX, 0);
  EXPECT_EQ(button->ScaleFactorY, 0);
  for (TZylObject* object : {static_cast<TZylObject*>(button), button->GetChild(0)}) {
    EXPECT_TRUE(Finite(object->Basis.Origin));
    EXPECT_TRUE(Finite(object->Basis.AxisX));
    EXPECT_TRUE(Finite(object->Basis.AxisY));
  }
  TTreeDrawer drawer;
  fSlide->Draw(&drawer);
  for (const auto& call : drawer.Images) EXPECT_NE(call.Image, button->Picture());
  for (const auto& call : drawer.Images) {
    EXPECT_TRUE(Finite(call.XAxis));
    EXPECT_TRUE(Finite(call.Origin));
  }
  // No producer was made for the names asked.
  EXPECT_FALSE(Requested(u"Button: 0:0:0:0:0:Aqua"));
}

TEST_F(ZylButtonTest, ThePictureWidthFitsTheCaption) {
  AddTheme(*fAccessor, kButtonThemeFolder, u"Test");
  struct TCase {
    const char* Caption;
    const char* MinWidth;
    const char* OffsetX;
  };
  const TCase cases[] = {
      {"A caption much longer than the theme picture", "0", "100"},
      {"i", "0", "0"},     // narrower than high: at least a square
      {"i", "300", "0"},   // at least BtnMinWidth percent of the height
      {"Play", "0", "50"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Caption);
    Load({ButtonBlock("Test", c.Caption).Key("BtnMinWidth", c.MinWidth).Key("BtnOffsetX", c.OffsetX)});
    TZylButton* button = Button();
    TZylText* caption = button->Caption();
    ASSERT_NE(caption, nullptr);
    ASSERT_NE(caption->Picture(), nullptr);
    const double h = kThemeHeight;
    const double inset = std::nearbyint(h * 20 / 100);  // the caption's Scale 80
    EXPECT_NEAR(button->GetCaptionInset(), 20, 1e-4);
    const double ratio = caption->Size.Width / caption->Size.Height;
    const double text = std::nearbyint(h * std::atof(c.OffsetX) / 100 + (h - inset) * ratio);
    const double expected = std::max({h, std::nearbyint(h * std::atof(c.MinWidth) / 100), text});
    EXPECT_EQ(button->PictureWidth, expected);
    ASSERT_NE(button->Picture(), nullptr);
    EXPECT_EQ(button->Picture()->Params().Size.X, button->PictureWidth);
  }
  Load({ButtonBlock("Test", "A caption much longer than the theme picture")});
  EXPECT_GT(Button()->PictureWidth, 5 * kThemeHeight);
  Load({ButtonBlock("Test", "i").Key("BtnMinWidth", "0").Key("BtnOffsetX", "0")});
  EXPECT_EQ(Button()->PictureWidth, kThemeHeight);
}

TEST_F(ZylButtonTest, TheCaptionTakesTheThemeColourAndLetsClicksThrough) {
  AddTheme(*fAccessor, kButtonThemeFolder, u"Test");
  Load({ButtonBlock("Test", "Go")});
  TZylText* caption = Button()->Caption();
  ASSERT_NE(caption, nullptr);
  EXPECT_TRUE(caption->IsButtonCaption());
  EXPECT_TRUE(caption->TranspForClick);
  EXPECT_FALSE(caption->ShadowEnable);
  EXPECT_EQ(caption->TextColor, 0xFFFFE0u);
  EXPECT_EQ(caption->TextColorHover, 0xFFFFE0u);
  EXPECT_EQ(caption->TextColorClick, 0xFFFFE0u);

  // Its own keys win; a second text is no caption.
  Load({ButtonBlock("Test", "").Add(CaptionBlock("Go", 7).Key("TextColor", "#FF0000").Key("TranspForClick", "0"))
            .Add(CaptionBlock("Other", 8))});
  caption = Button()->Caption();
  EXPECT_EQ(caption->TextColor, 0xFF0000u);
  EXPECT_FALSE(caption->TranspForClick);
  auto* other = dynamic_cast<TZylText*>(Button()->GetChild(1));
  ASSERT_NE(other, nullptr);
  EXPECT_FALSE(other->IsButtonCaption());
  EXPECT_TRUE(other->ShadowEnable);
  EXPECT_EQ(other->TextColor, 0xFFFFFFu);
}

TEST_F(ZylButtonTest, TheShadowDistanceFollowsTheButtonsHeight) {
  AddTheme(*fAccessor, kButtonThemeFolder, u"Test");
  Load({ButtonBlock("Test", "A much longer caption").Key("ShadowEnable", "1")});
  TZylButton* button = Button();
  TTreeDrawer drawer;
  fSlide->Draw(&drawer);
  ASSERT_NE(button->PreparedShadow, nullptr);
  ASSERT_GT(button->Size.Width, button->Size.Height);
  EXPECT_FLOAT_EQ(button->PreparedShadow->RefSize, 3 * button->Size.Height);
}

// A text object that takes the button's kind without being a button is no
// caption, and nothing treats its parent as a button.
TEST_F(ZylButtonTest, OnlyAButtonHasACaption) {
  static TSlideObjectFactory previous;
  previous = InstallHook(SlideObjectFactory, TSlideObjectFactory::Of<[](uint8_t kind, TZylObject* parent,
                                                                        TZylObjectProps* props) -> TZylObject* {
    if (kind == kKindButton) return new TZylObject(parent, props);
    return previous(kind, parent, props);
  }>());
  Load({ButtonBlock("Test", "Go")});
  SlideObjectFactory = previous;
  TZylObject* plain = fSlide->GetChild(0);
  ASSERT_NE(plain, nullptr);
  auto* text = dynamic_cast<TZylText*>(plain->GetChild(0));
  ASSERT_NE(text, nullptr);
  EXPECT_FALSE(text->IsButtonCaption());
  EXPECT_TRUE(text->ShadowEnable);
}

TEST_F(ZylButtonTest, BtnOpacityFadesThePictureNotTheCaption) {
  AddTheme(*fAccessor, kButtonThemeFolder, u"Test");
  Load({ButtonBlock("Test", "Go").Key("BtnOpacity", "50")});
  TZylButton* button = Button();
  TTreeDrawer drawer;
  fSlide->Draw(&drawer);
  ASSERT_EQ(drawer.Images.size(), 2u);
  EXPECT_EQ(drawer.Images[0].Image, button->Picture());
  EXPECT_FLOAT_EQ(drawer.Images[0].Params.Opacity, 50);
  EXPECT_EQ(drawer.Images[1].Image, button->Caption()->Picture());
  EXPECT_FLOAT_EQ(drawer.Images[1].Params.Opacity, 100);

  // The button's own opacity reaches both.
  Load({ButtonBlock("Test", "Go")
            .Key("BtnOpacity", "50")
            .Add(KeyPoint("0").Key("ScaleX", "10").Key("ScaleY", "10").Key("Opacity", "40"))});
  drawer.Images.clear();
  fSlide->Draw(&drawer);
  ASSERT_EQ(drawer.Images.size(), 2u);
  EXPECT_FLOAT_EQ(drawer.Images[0].Params.Opacity, 20);
  EXPECT_FLOAT_EQ(drawer.Images[1].Params.Opacity, 40);
}

TEST_F(ZylButtonTest, PreparedStatePicturesServeTheirStates) {
  AddTheme(*fAccessor, kButtonThemeFolder, u"Test");
  Load({ButtonBlock("Test", "Go")});
  TZylButton* button = Button();
  TTreeDrawer drawer;
  button->PrepareTextures(&drawer);
  for (uint8_t state = 0; state < 3; ++state) {
    ASSERT_NE(button->StateImage(state), nullptr);
    EXPECT_EQ(button->StateImage(state)->Params().Name, button->PictureName(state));
    EXPECT_NE(std::find(drawer.Marked.begin(), drawer.Marked.end(), button->StateImage(state)), drawer.Marked.end());
  }
  EXPECT_EQ(button->State, TZylButton::kStateNormal);
  EXPECT_EQ(button->Picture(), button->StateImage(0));

  fAccessor->Requested.clear();
  button->SetState(TZylButton::kStatePressed);
  EXPECT_EQ(button->Picture(), button->StateImage(2));
  button->SetState(TZylButton::kStateHover);
  EXPECT_EQ(button->Picture(), button->StateImage(1));
  EXPECT_TRUE(fAccessor->Requested.empty());

  // A prepared picture of another colour shift is not used.
  button->SetHue(90);
  button->LoadImage();
  EXPECT_NE(button->Picture(), button->StateImage(1));
  EXPECT_EQ(button->Picture()->Params().Name, button->PictureName(1));
}

TEST_F(ZylButtonTest, CustomButtonsComeFromTheGeneratorsFaces) {
  TTestFaceGeneratorHook hook;
  Load({ButtonBlock("CustomBtn:{\"Name\":\"Red\"}", "Go")});
  TZylButton* button = Button();
  EXPECT_EQ(button->Theme, u"CustomBtn:{\"Name\":\"Red\"}");
  EXPECT_EQ(button->PictureHeight, TTestFaceGenerator::kHeight);
  EXPECT_EQ(button->BtnMinWidth, 100);
  EXPECT_EQ(TTestFaceGenerator::Faces(), (std::vector<int32_t>{0, 1, 2}));
  ASSERT_NE(button->Picture(), nullptr);
  EXPECT_EQ(button->Picture()->Params().Size.Y, TTestFaceGenerator::kHeight);
  EXPECT_EQ(button->Picture()->Params().Name, button->PictureName(0));

  // A description the generator cannot make: no picture.
  Load({ButtonBlock("CustomBtn:{nohover}", "Go")});
  EXPECT_EQ(Button()->Picture(), nullptr);
  EXPECT_EQ(Button()->ScaleFactorY, 0);
}

TEST_F(ZylButtonTest, CaptionEditingWritesTheCaptionsKeyFrames) {
  AddTheme(*fAccessor, kButtonThemeFolder, u"Test");
  Load({ButtonBlock("Test")});
  TZylButton* button = Button();
  EXPECT_EQ(button->Caption(), nullptr);
  EXPECT_EQ(button->GetCaptionInset(), 0);
  TZylText* caption = button->AddCaption();
  ASSERT_NE(caption, nullptr);
  EXPECT_EQ(button->AddCaption(), caption);
  EXPECT_EQ(caption->Props()->Name().ToText(), u"text_in_button");
  ASSERT_EQ(caption->Props()->KeyFrames().Count(), 1);
  EXPECT_EQ(caption->Props()->KeyFrames().At(0)->Time(), 0);
  EXPECT_TRUE(caption->TranspForClick);

  button->SetCaptionInset(25);
  EXPECT_FLOAT_EQ(button->GetCaptionInset(), 25);
  EXPECT_FLOAT_EQ(caption->Props()->KeyFrames().At(0)->ValueOf(kParamScaleY), 75);
  button->SetCaptionPosX(-12);
  button->SetCaptionPosY(7);
  EXPECT_FLOAT_EQ(button->GetCaptionPosX(), -12);
  EXPECT_FLOAT_EQ(button->GetCaptionPosY(), 7);
  // The values are in the document: a reload keeps them.
  fSlide->CreateChildren();
  EXPECT_FLOAT_EQ(Button()->GetCaptionInset(), 25);

  // With two key frames the position is left alone.
  caption->Props()->AddKeyFrame(1000);
  button->SetCaptionPosX(30);
  EXPECT_EQ(button->GetCaptionPosX(), 0);
}

}  // namespace
}  // namespace tamrel
