// Viewport, mask stencil and mask content objects: their keys, their sizes
// and what the viewport hands the drawer.
#include "slides/objects/ZylViewPort.h"

#include <gtest/gtest.h>

#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/color/kxColorProfile.h"
#include "imaging/images/SysImage.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "tests/slides/SlidesTestAccessor.h"
#include "tests/slides/objects/HostedSlideTest.h"
#include "tests/slides/objects/SlideTreeKit.h"

namespace tamrel {
namespace {

using namespace testing;

// Records every DrawMasked call with all of its arguments, so the tests can check what the
// viewport hands over; all other drawing still lands in the TTreeDrawer records (Visited, Boxes)
// that the tests also read.
class TMaskDrawer : public TTreeDrawer {
public:
  // One recorded call: Mask and Content are the stencil and content items, Tile the fallback
  // picture, Level the opacity, Amount the displacement and the factors the per-channel strengths.
  struct TMaskedCall {
    TDrawItem* Mask;
    TDrawItem* Content;
    TImage* Tile;
    int32_t Mode;
    double Level;
    TFloatPoint Amount, FactorsRG;
    float FactorB;
  };
  void DrawMasked(TDrawItem* mask, TDrawItem* content, TImage* tile, int32_t mode, double level, TFloatPoint amount,
                  TFloatPoint factorsRG, float factorB) override {
    // Only the pointers are kept, so they are valid only while the loaded slide and the host's
    // picture live.
    Masked.push_back({mask, content, tile, mode, level, amount, factorsRG, factorB});
  }
  std::vector<TMaskedCall> Masked;
};

// Every viewport made here is 400 x 300 unless a later Size key overrides it.
TBlockText Viewport(int32_t guid) { return Object("Viewport", guid).Key("Size", "400,300"); }

class ZylViewPortTest : public HostedSlideTest {
protected:
  // Yields nullptr when the child at that index is not a viewport, which the ASSERT_NE below
  // catches.
  TZylViewPort* View(int32_t index = 0) { return dynamic_cast<TZylViewPort*>(fSlide->GetChild(index)); }
};

TEST_F(ZylViewPortTest, ReadsModesStrengthsAndSizes) {
  Load({Viewport(1).Key("MaskMode", "2").Key("DispStrength", "30").Key("DispStrengthr", "50"),
        Viewport(2).Key("MaskMode", "3").Key("DispStrength", "30").Key("MaskGradW", "40"),
        Viewport(3).Key("DispStrength", "30").Key("DispStrengthg", "x").Key("Size", "1920,1080"),
        Object("Viewport", 4)},
       {1280, 720});
  // Expected values for viewport i: mode 2 reads a strength of 100 whatever DispStrength says, and
  // DispStrengthr 50 gives an R factor of 0.5. Mode 3 takes MaskGradW 40. The non-numeric "x" for
  // green leaves its factor at 1, and the size 1920,1080 is ignored in favour of the 1280 x 720
  // slide. A bare viewport gets 100 and a size of 0 x 0.
  const struct {
    int32_t Mode;
    float Strength;
    T3DVector RGB;
    TFloatSize Size;
  } cases[] = {{2, 100, {0.5f, 1, 1}, {400, 300}},
               {3, 40, {1, 1, 1}, {400, 300}},
               {0, 30, {1, 1, 1}, {1280, 720}},  // the screen's size is the slide's
               {0, 100, {1, 1, 1}, {0, 0}}};
  for (int32_t i = 0; i < 4; ++i) {
    const auto& c = cases[i];
    TZylViewPort* view = View(i);
    ASSERT_NE(view, nullptr) << i;
    EXPECT_EQ(view->MaskMode, c.Mode) << i;
    EXPECT_EQ(view->DispStrength.X, c.Strength) << i;
    EXPECT_EQ(view->DispStrength.Y, c.Strength) << i;
    EXPECT_FLOAT_EQ(view->DispRGB.X, c.RGB.X) << i;
    EXPECT_FLOAT_EQ(view->DispRGB.Y, c.RGB.Y) << i;
    EXPECT_FLOAT_EQ(view->DispRGB.Z, c.RGB.Z) << i;
    EXPECT_EQ(view->Size.Width, c.Size.Width) << i;
    EXPECT_EQ(view->Size.Height, c.Size.Height) << i;
  }
}

// Both masking children take the viewport's 400 x 300 size. The stencil always lets clicks
// through, while the content honours its TranspForClick=0.
TEST_F(ZylViewPortTest, StencilAndContentTakeTheViewportsSizeAndLetClicksThrough) {
  fHost->ColorProfile = TRef<TColorProfile>::Share(ProfileAdobeRGB);
  Load({Viewport(1)
            .Add(Object("MaskStencil", 2))
            .Add(Object("MaskContent", 3).Key("TranspForClick", "0").Add(Object("Box", 4).Key("Size", "10,10")))});
  TZylObject* stencil = View()->GetChild(0);
  TZylObject* content = View()->GetChild(1);
  ASSERT_NE(dynamic_cast<TZylMaskStencil*>(stencil), nullptr);
  ASSERT_NE(dynamic_cast<TZylMaskContent*>(content), nullptr);
  EXPECT_EQ(stencil->Size.Width, 400);
  EXPECT_EQ(content->Size.Height, 300);
  EXPECT_TRUE(stencil->TranspForClick);
  EXPECT_FALSE(content->TranspForClick);
  EXPECT_EQ(stencil->GetHost(), fHost.Get());
  // The stencil's profile swap puts the host's profile back.
  EXPECT_EQ(fHost->ColorProfile.Get(), ProfileAdobeRGB);
  // Drawing must also leave the host's profile as it was.
  TMaskDrawer drawer;
  fSlide->Draw(&drawer);
  EXPECT_EQ(fHost->ColorProfile.Get(), ProfileAdobeRGB);
}

// With two stencils, the later one (child 2) is the mask. Amount scales the strength by the slide
// height: 20 * 0.001 * 720 = 14.4 on both axes. DispStrengthb 25 gives FactorB 0.25, and an unset
// R factor stays 1.
TEST_F(ZylViewPortTest, DrawsThroughTheDrawerWithTheLaterStencil) {
  Load({Viewport(1)
            .Key("MaskMode", "1")
            .Key("DispStrength", "20")
            .Key("DispStrengthb", "25")
            .Add(Object("MaskStencil", 2))
            .Add(Object("MaskContent", 3).Add(Object("Box", 4).Key("Size", "10,10")))
            .Add(Object("MaskStencil", 5))},
       {1280, 720});
  TMaskDrawer drawer;
  fSlide->Draw(&drawer);
  ASSERT_EQ(drawer.Masked.size(), 1u);
  const TMaskDrawer::TMaskedCall& call = drawer.Masked[0];
  EXPECT_EQ(call.Mask, View()->GetChild(2));
  EXPECT_EQ(call.Content, View()->GetChild(1));
  EXPECT_EQ(call.Tile, nullptr);
  EXPECT_EQ(call.Mode, 1);
  EXPECT_DOUBLE_EQ(call.Level, View()->GetOpacity());
  EXPECT_FLOAT_EQ(call.Amount.X, 20 * 0.001f * 720);
  EXPECT_FLOAT_EQ(call.Amount.Y, 20 * 0.001f * 720);
  EXPECT_FLOAT_EQ(call.FactorsRG.X, 1);
  EXPECT_FLOAT_EQ(call.FactorB, 0.25f);
  // The drawer composes the trees itself: the children are not visited.
  for (TDrawItem* visited : drawer.Visited) EXPECT_NE(visited, View()->GetChild(1));
  EXPECT_TRUE(drawer.Boxes.empty());
}

// A content object with no children makes the viewport pass the host's ViewportDefaultContent as
// the tile.
TEST_F(ZylViewPortTest, AnEmptyContentUsesTheHostsDefaultPicture) {
  const TRef<TImage> picture = ImageFromBitmap(NewSysBitmap(4, 4, FormatA8R8G8B8).Detach(), true, u"default");
  fHost->ViewportDefaultContent = picture;
  Load({Viewport(1).Add(Object("MaskStencil", 2)).Add(Object("MaskContent", 3))});
  TMaskDrawer drawer;
  fSlide->Draw(&drawer);
  ASSERT_EQ(drawer.Masked.size(), 1u);
  EXPECT_EQ(drawer.Masked[0].Tile, picture.Get());
}

// A viewport with only content, or only a stencil, makes no masked call, and the boxes inside are
// not drawn either.
TEST_F(ZylViewPortTest, AViewportWithoutStencilOrContentDrawsNothing) {
  Load({Viewport(1).Add(Object("MaskContent", 2).Add(Object("Box", 3).Key("Size", "10,10"))),
        Viewport(4).Add(Object("MaskStencil", 5).Add(Object("Box", 6).Key("Size", "10,10")))});
  TMaskDrawer drawer;
  fSlide->Draw(&drawer);
  EXPECT_TRUE(drawer.Masked.empty());
  EXPECT_TRUE(drawer.Boxes.empty());
}

}  // namespace
}  // namespace tamrel
