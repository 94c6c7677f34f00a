// Slide backgrounds: reading from the slide or the show's "opt_" keys,
// drawing colours, gradients and tiled pictures, the colour lookup of a
// picture's embedded profile, and the colour-grade wrapper.
#include <gtest/gtest.h>

#include "gpu/device/Device3D.h"
#include "gpu/screen/Screen3D.h"
#include "imaging/color/kxColorProfile.h"
#include "slides/generators/ObjectFilters.h"
#include "slides/objects/kxZylObjects4.h"
#include "tests/kits/gl/GLHarness.h"
#include "tests/slides/SlidesTestAccessor.h"
#include "tests/slides/objects/SlideTreeKit.h"

namespace tamrel {
namespace {

using namespace testing;

// Loads a slide from its own key lines plus the show's "main" lines, using LoadSlide's defaults
// for everything else.
TRef<TZylSlide> SlideOf(std::vector<std::string> slideLines, std::vector<std::string> mainLines = {}) {
  TSlideDocumentText text;
  text.SlideLines = std::move(slideLines);
  text.MainLines = std::move(mainLines);
  TSlideDocument document(text);
  return LoadSlide(document);
}

TEST(ZylBackground, ReadFromTheSlideOrTheShow) {
  struct TCase {
    const char* Name;
    std::vector<std::string> Slide, Main;
    uint8_t Style;
    TColor Color1, Color2;
    UString Picture;
  };
  // Colours are read as integers with red in the low byte and stored with red high: 255 becomes
  // 0xFF0000, 65280 becomes 0x00FF00 and 16711680 becomes 0x0000FF. bstyle 0 defers to the show's
  // opt_ keys. An empty picture name, bcolorstyle 3 and an unknown style all fall back to solid
  // black. A gradient without a bcolor2 keeps 0 for Color2.
  const TCase cases[] = {
      {"nothing set: solid black", {}, {}, kBackSolid, 0, 0, u""},
      {"slide colour, red in the low byte", {"bstyle=1", "bcolor=255"}, {}, kBackSolid, 0xFF0000, 0, u""},
      {"bstyle 0 takes the show's keys", {"bstyle=0", "bcolor=255"}, {"opt_bstyle=1", "opt_bcolor=65280"},
       kBackSolid, 0x00FF00, 0, u""},
      {"picture without a name stays black", {"bstyle=2", "bfn="}, {}, kBackSolid, 0, 0, u""},
      {"picture", {"bstyle=2", "bfn=sky.png", "bsize=50"}, {}, kBackPicture, 0, 0, u"sky.png"},
      {"bcolorstyle 3 reads nothing more", {"bstyle=3", "bcolorstyle=3", "bcolor1=255", "bcolor2=255"}, {},
       kBackSolid, 0, 0, u""},
      {"vertical gradient", {"bstyle=3", "bcolorstyle=1", "bcolor1=255", "bcolor2=16711680"}, {}, kBackVGradient,
       0xFF0000, 0x0000FF, u""},
      {"horizontal gradient from the show", {}, {"opt_bstyle=3", "opt_bcolorstyle=2", "opt_bcolor1=65280"},
       kBackHGradient, 0x00FF00, 0, u""},
      {"unknown style", {"bstyle=7", "bcolor=255"}, {}, kBackSolid, 0, 0, u""},
  };
  for (const TCase& c : cases) {
    TRef<TZylSlide> slide = SlideOf(c.Slide, c.Main);
    EXPECT_EQ(slide->Background.Style, c.Style) << c.Name;
    EXPECT_EQ(slide->Background.Color1, c.Color1) << c.Name;
    EXPECT_EQ(slide->Background.Color2, c.Color2) << c.Name;
    EXPECT_EQ(slide->Background.PictureName, c.Picture) << c.Name;
    // Without "ColorManagement" the display colours are the colours.
    EXPECT_EQ(slide->Background.DisplayColor1, c.Color1) << c.Name;
  }
  // bsize is kept as the picture's percentage size.
  EXPECT_EQ(SlideOf({"bstyle=2", "bfn=a.png", "bsize=25"})->Background.PictureSize, 25);
}

// The picture name compares without regard to case, so "SKY.PNG" against "Sky.png" is no change.
// The style and the size of 100 repeat the loaded values, so only the new colour sets Changed.
TEST(ZylBackground, SettersMarkChangesOnlyWhenTheValueDiffers) {
  TRef<TZylSlide> slide = SlideOf({"bstyle=2", "bfn=Sky.png"});
  slide->Changed = false;
  slide->SetBackgroundPicture(u"SKY.PNG");
  slide->SetBackgroundStyle(kBackPicture);
  slide->SetBackgroundSize(100);
  EXPECT_FALSE(slide->Changed);
  slide->SetBackgroundColor1(0x123456);
  EXPECT_TRUE(slide->Changed);
  EXPECT_EQ(slide->Background.DisplayColor1, 0x123456u);
}

// The fill reaches 2 px past each edge of the 1920 x 1080 slide: from -2,-2 to 1922,1082. The
// colour 0xFF0000 gains full alpha, giving 0xFFFF0000.
TEST(ZylBackground, ColoursAndGradientsCoverTheSlideWithAMargin) {
  TTreeDrawer drawer;
  TRef<TZylSlide> solid = SlideOf({"bstyle=1", "bcolor=255"});
  solid->SetTime(true, 0);
  solid->Draw(&drawer);
  ASSERT_EQ(drawer.Fills.size(), 1u);
  EXPECT_EQ(drawer.Fills[0].Color, 0xFFFF0000u);
  EXPECT_FLOAT_EQ(drawer.Fills[0].P0.X, -2);
  EXPECT_FLOAT_EQ(drawer.Fills[0].P0.Y, -2);
  EXPECT_FLOAT_EQ(drawer.Fills[0].P1.X, 1922);
  EXPECT_FLOAT_EQ(drawer.Fills[0].P2.Y, 1082);

  // Equal gradient colours: one display colour for both ends.
  TRef<TZylSlide> gradient =
      SlideOf({"bstyle=3", "bcolorstyle=1", "bcolor1=255", "bcolor2=255"}, {"ColorManagement=1"});
  EXPECT_EQ(gradient->Background.DisplayColor2, gradient->Background.DisplayColor1);
  gradient->SetTime(true, 0);
  gradient->Draw(&drawer);
  ASSERT_EQ(drawer.Boxes.size(), 1u);
  const TTreeDrawer::TBoxCall& box = drawer.Boxes[0];
  EXPECT_EQ(box.Params.GradientMode, kFillVGradient);
  EXPECT_EQ(ColorAlpha(box.Params.Color1), 255);
  EXPECT_EQ(box.Params.Color1, box.Params.Color2);
  EXPECT_FLOAT_EQ(box.XAxis.X * box.Params.Width, 1924);
  EXPECT_FLOAT_EQ(box.YAxis.Y * box.Params.Height, 1084);

  // A backdrop of opacity 0 draws nothing; at 1 it covers the background.
  TRef<TZylSlide> backdrop = SlideOf({});
  backdrop->SetBackdrop(kBackSolid, 0x00FF00, 0, UString(), 0, 100);
  drawer.Fills.clear();
  backdrop->SetTime(true, 0);
  backdrop->Draw(&drawer);
  EXPECT_EQ(drawer.Fills.size(), 1u);
  backdrop->SetBackdropOpacity(1);
  backdrop->Draw(&drawer);
  ASSERT_EQ(drawer.Fills.size(), 3u);
  EXPECT_EQ(drawer.Fills[2].Color, 0xFF00FF00u);
}

// The host serves pictures by name from fAccessor's Images map, so tests put a picture there
// before loading a slide that names it.
class ZylBackgroundPictures : public ::testing::Test {
protected:
  void SetUp() override {
    fAccessor = MakeRef<TSlidesTestAccessor>();
    fHost = MakeRef<TZylSlideHost>(fAccessor.Get(), false, UString(), TEffectBufferSizeCallback(),
                                   TStoreLookupCallback(), TEffectResourceCallback());
  }
  // The host was given the accessor's raw pointer, so it is released first.
  void TearDown() override {
    fHost.Reset();
    fAccessor.Reset();
  }
  // Time is set to 0 before the slide is returned, ready to draw.
  TRef<TZylSlide> Slide(std::vector<std::string> slideLines, TFloatSize size = {1920, 1080},
                        std::vector<std::string> mainLines = {}) {
    TSlideDocumentText text;
    text.SlideLines = std::move(slideLines);
    text.MainLines = std::move(mainLines);
    TSlideDocument document(text);
    TRef<TZylSlide> slide = LoadSlide(document, 0, 0, 0, size, fHost.Get());
    slide->SetTime(true, 0);
    return slide;
  }

  TRef<TSlidesTestAccessor> fAccessor;
  TRef<TZylSlideHost> fHost;
};

// A 64 x 64 picture at bsize 50 on 1920 x 1080 gives square 960 x 960 tiles, a scale of 960 / 64 =
// 15. Index 4 is the middle of the 3 x 3 grid, at origin 960,540 with pivot 32 (half the picture),
// and the first column starts at x = 0.
TEST_F(ZylBackgroundPictures, HalfSizeTilesAreCentred) {
  fAccessor->Images[u"tile.png"] = MakeSolidPicture(64, 64, FormatA8R8G8B8, 0xFF336699, u"tile.png");
  TRef<TZylSlide> slide = Slide({"bstyle=2", "bfn=tile.png", "bsize=50"});
  TTreeDrawer drawer;
  slide->Draw(&drawer);
  // Tiles of 960 x 960: three columns and three rows around the centre.
  ASSERT_EQ(drawer.Images.size(), 9u);
  const TRecordingDrawer::TImageCall& centre = drawer.Images[4];
  EXPECT_FLOAT_EQ(centre.Origin.X, 960);
  EXPECT_FLOAT_EQ(centre.Origin.Y, 540);
  EXPECT_FLOAT_EQ(centre.Pivot.X, 32);
  EXPECT_FLOAT_EQ(centre.XAxis.X * 64, 960);
  EXPECT_FLOAT_EQ(centre.YAxis.Y * 64, 960);
  EXPECT_FLOAT_EQ(drawer.Images[0].Origin.X, 0);
  EXPECT_EQ(centre.Params.Opacity, 100);
  EXPECT_EQ(centre.Params.Grade.Mode, 0);

  // Drawn again: the prepared picture is reused, and marked for the frame.
  slide->PrepareTextures(&drawer);
  EXPECT_EQ(slide->BackgroundImages.size(), 1u);
  ASSERT_EQ(drawer.Marked.size(), 1u);
  EXPECT_EQ(drawer.Marked[0], centre.Image);
}

// A 4000 x 3000 picture at bsize 50 keeps its aspect ratio, giving 960 x 720 tiles. The cached
// picture's name encodes the size and the file.
TEST_F(ZylBackgroundPictures, LargePicturesAreHalvedAndTwoAreKept) {
  fAccessor->Images[u"big.png"] = MakeSolidPicture(4000, 3000, FormatR8G8B8, 0xFF336699, u"big.png");
  TRef<TZylSlide> slide = Slide({"bstyle=2", "bfn=big.png", "bsize=50"});
  float tileW = 0, tileH = 0;
  TImage* picture = slide->GetBackgroundImage(slide->Background, tileW, tileH);
  ASSERT_NE(picture, nullptr);
  // Halved while twice the 960 x 720 tile fits: 2000 x 1500, then 1000 x 750.
  EXPECT_EQ(picture->Params().Size.X, 1000);
  EXPECT_EQ(picture->Params().Size.Y, 750);
  EXPECT_EQ(picture->Params().Name, u"SlideBg: 50:big.png");
  EXPECT_FLOAT_EQ(tileW, 960);
  EXPECT_FLOAT_EQ(tileH, 720);
  // Three more sizes pass through the cache, yet no more than two prepared pictures stay in it.
  for (const char16_t* size : {u"40", u"30", u"50"}) {
    TSlideBackground record = slide->Background;
    // Each char16_t of the two-digit literal is narrowed to a char before it is parsed.
    record.PictureSize = static_cast<float>(std::stoi(std::string(size, size + 2)));
    slide->GetBackgroundImage(record, tileW, tileH);
  }
  EXPECT_EQ(slide->BackgroundImages.size(), 2u);
}

// A missing picture keeps the picture style but draws nothing at all, not even a fallback fill.
TEST_F(ZylBackgroundPictures, MissingPicturesAndTinyTiles) {
  TRef<TZylSlide> missing = Slide({"bstyle=2", "bfn=gone.png"});
  TTreeDrawer drawer;
  missing->Draw(&drawer);
  EXPECT_EQ(missing->Background.Style, kBackPicture);
  EXPECT_TRUE(drawer.Images.empty());
  EXPECT_TRUE(drawer.Fills.empty());

  // A tiny size: tiles stay at least a pixel on the screen.
  fAccessor->Images[u"dot.png"] = MakeSolidPicture(10, 10, FormatA8R8G8B8, 0xFF336699, u"dot.png");
  // At bsize 0.0001 on a 40 x 30 slide the tiles are held at one pixel or more. That caps the
  // count at 41 x 31, counting one extra tile per axis for partial tiles.
  TRef<TZylSlide> tiny = Slide({"bstyle=2", "bfn=dot.png", "bsize=0.0001"}, {40, 30});
  tiny->Draw(&drawer);
  ASSERT_FALSE(drawer.Images.empty());
  EXPECT_LE(drawer.Images.size(), 41u * 31u);
  EXPECT_GE(drawer.Images[0].XAxis.X * 10, 0.999f);
}

// An inverting transform: any picture with a profile needs one.
struct TInvert : TColorTransform {
  TInvert() : TColorTransform(nullptr, nullptr) {}
  void Apply(TBitmap* bitmap) override {
    auto* sys = static_cast<TSysBitmap*>(bitmap);
    for (int32_t y = 0; y < sys->Height(); ++y)
      for (int32_t x = 0; x < sys->Width(); ++x) {
        TFColor& p = sys->Row24(y)[x];
        p = {static_cast<uint8_t>(255 - p.B), static_cast<uint8_t>(255 - p.G), static_cast<uint8_t>(255 - p.R)};
      }
  }
};
// Matches the hook's signature and ignores both profiles.
TRef<TColorTransform> MakeInvert(TColorProfile*, TColorProfile*) { return MakeRef<TInvert>(); }

class ZylBackgroundOnScreen : public GLTest {
protected:
  void SetUp() override {
    GLTest::SetUp();
    // The offscreen device is 64 x 48, and the screen must be ready before any texture is made.
    fDevice = Device3DInfo()->CreateOffscreenDevice(64, 48);
    ASSERT_TRUE(fDevice);
    fScreen = MakeRef<T3DScreen>();
    fScreen->SetDevice(fDevice.Get());
    ASSERT_TRUE(fScreen->IsReady());
  }
  void TearDown() override {
    fScreen.Reset();
    fDevice.Reset();
    GLTest::TearDown();
  }
  TRef<TRendererDevice> fDevice;
  TRef<T3DScreen> fScreen;
};

TEST_F(ZylBackgroundOnScreen, PictureWithAProfileDrawsThroughACubeLookup) {
  // The previous hook is saved and restored at the end, after the slide and host that may still
  // use it are released.
  const TGetColorTransformFunc saved = InstallHook(GetColorTransformHook, TGetColorTransformFunc::Of<&MakeInvert>());
  auto accessor = MakeRef<TSlidesTestAccessor>();
  TRef<TImage> picture = MakeSolidPicture(64, 64, FormatR8G8B8, 0xFF336699, u"tagged.jpg");
  // A reference is added before the shared profile is handed to the picture's store.
  TRefObject::AddReference(ProfileAdobeRGB);
  picture->Store()->SetColorProfile(ProfileAdobeRGB);
  accessor->Images[u"tagged.jpg"] = picture;
  auto host = MakeRef<TZylSlideHost>(accessor.Get(), false, UString(), TEffectBufferSizeCallback(),
                                     TStoreLookupCallback(), TEffectResourceCallback());
  TSlideDocumentText text;
  text.SlideLines = {"bstyle=2", "bfn=tagged.jpg"};
  text.MainLines = {"ColorManagement=1"};
  TSlideDocument document(text);
  TRef<TZylSlide> slide = LoadSlide(document, 0, 0, 0, {1920, 1080}, host.Get());
  slide->SetTime(true, 0);
  TTreeDrawer drawer(fScreen.Get());
  slide->Draw(&drawer);
  ASSERT_FALSE(drawer.Images.empty());
  ASSERT_TRUE(slide->ColorLookup);
  // The lookup's first entry is black in the identity, so inverted it reads 255 in red.
  EXPECT_EQ(slide->ColorLookup->Row24(0)[0].R, 255);  // the inverted identity
  const TColorGradeParams& grade = drawer.Images[0].Params.Grade;
  EXPECT_EQ(grade.Mode, 1);
  ASSERT_NE(grade.TableA, nullptr);
  // Grade mode 1 uses a table of kind 7, the same kind the wrapper test gets for kLutCube.
  EXPECT_EQ(grade.TableA->Kind(), 7);
  slide.Reset();
  host.Reset();
  GetColorTransformHook = saved;
}

// A Levels filter with Min 9 drives the wrapper. Rebuilding depends on the source's signature and
// on the lookup kind asked for, not on calls alone.
TEST_F(ZylBackgroundOnScreen, WrapperRebuildsOnlyForANewSourceSignatureOrMode) {
  const TBlockDocument levels(Block("Filter", "Levels").Key("Min", "9"));
  TRef<TObjectFilter> filter = CreateObjectFilter(levels.Root());
  auto wrapper = MakeRef<TColorGradeWrapper>(filter.Get());
  T3DTexture* first = wrapper->GetTexture(fScreen.Get(), kLutRamp, nullptr);
  ASSERT_NE(first, nullptr);
  TCustomColorGradeTexture* texture = wrapper->Texture();
  EXPECT_EQ(texture->Mode(), TCustomColorGradeTexture::kModeRamp);

  // The same chain and revision: nothing is made again.
  wrapper->SetSource(filter.Get());
  EXPECT_FALSE(wrapper->Dirty());
  EXPECT_EQ(wrapper->GetTexture(fScreen.Get(), kLutRamp, nullptr), first);

  // The block was edited: the signature moves (a fresh filter of the block).
  filter->BumpRevision();
  TRef<TObjectFilter> edited = CreateObjectFilter(levels.Root());
  wrapper->SetSource(edited.Get());
  EXPECT_TRUE(wrapper->Dirty());
  EXPECT_EQ(wrapper->Signature(), TByteString::FromText(u"1"));
  wrapper->GetTexture(fScreen.Get(), kLutRamp, nullptr);
  EXPECT_FALSE(wrapper->Dirty());
  // A rebuild of the same kind refills the existing texture object rather than making a new one.
  EXPECT_EQ(wrapper->Texture(), texture);

  // A channel-mixing kind needs a volume: a new texture.
  T3DTexture* volume = wrapper->GetTexture(fScreen.Get(), kLutCube, nullptr);
  ASSERT_NE(volume, nullptr);
  EXPECT_EQ(volume->Kind(), 7);
  EXPECT_NE(wrapper->Texture(), texture);
}

}  // namespace
}  // namespace tamrel
