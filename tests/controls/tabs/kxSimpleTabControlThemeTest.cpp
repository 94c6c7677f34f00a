/*
 * Checks the simple tab-control theme. It must be the theme class installed for the tabctrl
 * section, come back as the same object on each lookup, report fixed strip, page, arrow and
 * caption metrics, and generate tab, arrow and page-frame pictures whose chosen pixels carry the
 * expected style colours. TThemeFixture looks the theme up through the window root's styles and
 * keeps those styles to compare pixels against. TLineHeightDevice supplies fixed font metrics, so
 * metrics derived from the font can be checked against a known line height. In the style keys, the
 * letter "b" selects the bottom variant and "s" the active tab or the pressed arrow.
 */
#include "controls/tabs/kxSimpleTabControlTheme.h"

#include <gtest/gtest.h>

#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/images/kxImage.h"
#include "tests/controls/standard/StdControlsTestKit.h"

namespace tamrel {
namespace {

// Font metrics of a fixed line height.
class TLineHeightDevice : public TTestFrameDevice {
public:
  explicit TLineHeightDevice(int32_t height) : LineHeight(height) {}
  // Each font reports the fixed line height, split into a descent of 3 and the rest as ascent.
  void GetFontMetrics(kxTextElement::TFontSize& size, const TFontParams&) override {
    size.Ascent = LineHeight - 3;
    size.Descent = 3;
    size.Height = LineHeight;
  }
  int32_t LineHeight;
};

struct TThemeFixture {
  TThemeFixture() {
    // The body runs after Window is constructed, so the root's styles are ready for the lookup.
    Theme = ControlThemeOfTabs();
    Colors = Window.Root->Styles.Get();
  }
  TSimpleTabControlTheme* ControlThemeOfTabs() {
    return dynamic_cast<TSimpleTabControlTheme*>(
        ControlThemeOfClass(Window.Root->Styles.Get(), u"tabctrl", TabThemeClassOf<TSimpleTabControlTheme>()));
  }
  // This is the default font's first colour at full alpha; the outermost dark outline pixels are
  // expected in this colour.
  TColor Text() const {
    const TFColor& c = Colors->DefaultFont.Colors.Color1;
    return MakeColor(c.R, c.G, c.B, 255);
  }
  TControlWindow Window;
  TSimpleTabControlTheme* Theme = nullptr;
  TControlStyles* Colors = nullptr;
};

TEST(SimpleTabControlTheme, IsTheInstalledClassAndSharedPerSection) {
  TThemeFixture f;
  ASSERT_NE(f.Theme, nullptr);
  // The installed class has the simple theme's type, and a repeated lookup returns the same
  // object.
  EXPECT_EQ(*TabThemeClass.Type, typeid(TSimpleTabControlTheme));
  EXPECT_EQ(f.ControlThemeOfTabs(), f.Theme);
  // A null style set or an empty class descriptor yields no theme.
  EXPECT_EQ(ControlThemeOfClass(nullptr, u"tabctrl", TabThemeClass), nullptr);
  EXPECT_EQ(ControlThemeOfClass(f.Window.Root->Styles.Get(), u"tabctrl", {}), nullptr);
}

TEST(SimpleTabControlTheme, MetricsOfTheTable) {
  TThemeFixture f;
  TSimpleTabControlTheme& t = *f.Theme;
  auto device = TRef<TLineHeightDevice>::Adopt(new TLineHeightDevice(13));
  TRef<TDrawFrame> frame = NewRootFrame(device.Get());
  // With a 13-pixel line the tab is 17 high and the strip 2 more (19). Without a frame the height
  // falls back to 22 and the strip to 24.
  EXPECT_EQ(t.GetTabHeight(frame.Get()), 17);
  EXPECT_EQ(RectText(t.GetTabStripRect(frame.Get(), {300, 200}, false, false)), RectText(TRect{0, 0, 300, 19}));
  EXPECT_EQ(t.GetTabHeight(nullptr), 22);
  EXPECT_EQ(RectText(t.GetTabStripRect(nullptr, {300, 200}, false, false)), RectText(TRect{0, 0, 300, 24}));
  // Arrows take two 22-wide squares from the strip's right, leaving 300 - 44 = 256. A strip at the
  // bottom covers the last 24 rows, 176 to 200.
  EXPECT_EQ(RectText(t.GetTabStripRect(nullptr, {300, 200}, true, false)), RectText(TRect{0, 0, 256, 24}));
  EXPECT_EQ(RectText(t.GetTabStripRect(nullptr, {300, 200}, false, true)), RectText(TRect{0, 176, 300, 200}));
  // The page sits 6 in from the left and right. With the strip on top it starts 2 below the 24-row
  // strip, at 26; with the strip at the bottom it ends 4 above row 176, at 172.
  EXPECT_EQ(RectText(t.GetPageRect({300, 200}, false)), RectText(TRect{6, 26, 294, 194}));
  EXPECT_EQ(RectText(t.GetPageRect({300, 200}, true)), RectText(TRect{6, 4, 294, 172}));
  // Arrow 0 is the rightmost 22-pixel square and arrow 1 the one left of it; with the strip at the
  // bottom both start at row 176.
  EXPECT_EQ(RectText(t.GetArrowRect(nullptr, {300, 200}, 0, false)), RectText(TRect{278, 0, 300, 22}));
  EXPECT_EQ(RectText(t.GetArrowRect(nullptr, {300, 200}, 1, false)), RectText(TRect{256, 0, 278, 22}));
  EXPECT_EQ(RectText(t.GetArrowRect(nullptr, {300, 200}, 0, true)), RectText(TRect{278, 176, 300, 198}));
  // The caption rect insets a 60 by 17 tab by 7 on each side and by 2 at the top.
  EXPECT_EQ(RectText(t.GetCaptionRect({60, 17})), RectText(TRect{7, 2, 53, 17}));
  // The active caption is lifted by 2, while a tab that is only hot keeps its caption in place.
  EXPECT_EQ(t.GetCaptionOffset(kTabActive).Y, -2);
  EXPECT_EQ(t.GetCaptionOffset(kTabHot).Y, 0);
  // A 40-pixel text gives a 54-pixel tab, 14 more than the text.
  EXPECT_EQ(t.GetTabWidth(40), 54);
  EXPECT_EQ(t.GetRepeatInterval(), 120);
  EXPECT_EQ(t.GetSingleTabEdgeKind(), kTabEdgeSingle);
  // A tab is at the edge when it touches the strip's left or right end; a tab that starts 5 pixels
  // in is not.
  EXPECT_TRUE(t.IsAtEdge({0, 0, 100, 20}, {0, 2, 30, 19}));
  EXPECT_TRUE(t.IsAtEdge({0, 0, 100, 20}, {70, 2, 100, 19}));
  EXPECT_FALSE(t.IsAtEdge({0, 0, 100, 20}, {5, 2, 30, 19}));
  // No flags and no bottom give an empty key, and each flag adds its letter.
  EXPECT_TRUE(t.GetImageKey(0, false).empty());
  EXPECT_TRUE(t.GetImageKey(kTabActive | kTabHot, true) == u"bsh");
  EXPECT_TRUE(t.GetImageKey(kTabHot, false) == u"h");
}

TEST(SimpleTabControlTheme, InactiveTabHasBothSideLinesAndRoundedCorners) {
  TThemeFixture f;
  // The offset starts at 9,9 to show that the call overwrites it, here with 0,0 for an inactive
  // tab.
  TPoint offset{9, 9};
  TRef<TImage> tab = f.Theme->MakeTabImage(u"", kTabEdgeMiddle, 0, {40, 17}, offset);
  ASSERT_TRUE(tab);
  EXPECT_EQ(tab->Params().Size.X, 40);
  EXPECT_EQ(tab->Params().Size.Y, 17);
  EXPECT_EQ(offset.X, 0);
  EXPECT_EQ(offset.Y, 0);
  // Pixels 0,0 and 0,1 are cut away for the rounded corner, while 2,0 and 1,1 carry the light
  // edge.
  EXPECT_EQ(PixelOf(tab.Get(), 0, 0), kTransparentColor);
  EXPECT_EQ(PixelOf(tab.Get(), 0, 1), kTransparentColor);
  EXPECT_EQ(PixelOf(tab.Get(), 2, 0), f.Colors->HiLight3D);
  EXPECT_EQ(PixelOf(tab.Get(), 1, 1), f.Colors->HiLight3D);
  EXPECT_EQ(PixelOf(tab.Get(), 0, 16), f.Colors->HiLight3D);
  EXPECT_EQ(PixelOf(tab.Get(), 1, 8), f.Colors->DefaultBackground);
  // The right side has two lines, the text colour at x 39 and the dark shadow just inside at x 38.
  EXPECT_EQ(PixelOf(tab.Get(), 39, 8), f.Text());
  EXPECT_EQ(PixelOf(tab.Get(), 38, 1), f.Text());
  EXPECT_EQ(PixelOf(tab.Get(), 38, 8), f.Colors->DkShadow3D);
  EXPECT_EQ(PixelOf(tab.Get(), 39, 0), kTransparentColor);
  EXPECT_EQ(PixelOf(tab.Get(), 20, 8), f.Colors->DefaultBackground);
}

TEST(SimpleTabControlTheme, ActiveTabsGrowExceptAtTheStripStart) {
  TThemeFixture f;
  struct TCase {
    uint8_t EdgeKind;
    int32_t Width;
    int32_t OffsetX;
  };
  // An active tab grows by 2 on each side and by 4 in height (40x17 becomes 44x21) and shifts by
  // -2,-2. A first tab at the strip's end keeps its width and x offset, because it cannot grow
  // past the strip start.
  for (const TCase& c : {TCase{kTabEdgeMiddle, 44, -2}, TCase{kTabEdgeFirst, 44, -2},
                         TCase{kTabEdgeFirstAtEnd, 40, 0}, TCase{kTabEdgeLastAtEnd, 44, -2}}) {
    SCOPED_TRACE(c.EdgeKind);
    TPoint offset{};
    TRef<TImage> tab = f.Theme->MakeTabImage(u"s", c.EdgeKind, 0, {40, 17}, offset);
    ASSERT_TRUE(tab);
    EXPECT_EQ(tab->Params().Size.X, c.Width);
    EXPECT_EQ(tab->Params().Size.Y, 21);
    EXPECT_EQ(offset.X, c.OffsetX);
    EXPECT_EQ(offset.Y, -2);
    // The shape stops two pixels above the picture's bottom.
    EXPECT_EQ(PixelOf(tab.Get(), 0, 18), f.Colors->HiLight3D);
    EXPECT_EQ(PixelOf(tab.Get(), 0, 19), kTransparentColor);
  }
}

TEST(SimpleTabControlTheme, CutTabsLoseTheirSideLines) {
  TThemeFixture f;
  TPoint offset{};
  // Cutting both sides removes both side lines: the top line runs into both corners, and the sides
  // show background.
  TRef<TImage> both = f.Theme->MakeTabImage(u"", kTabEdgeMiddle, kTabCutLeft | kTabCutRight, {40, 17}, offset);
  EXPECT_EQ(PixelOf(both.Get(), 0, 0), f.Colors->HiLight3D);
  EXPECT_EQ(PixelOf(both.Get(), 39, 0), f.Colors->HiLight3D);
  EXPECT_EQ(PixelOf(both.Get(), 0, 8), f.Colors->DefaultBackground);
  EXPECT_EQ(PixelOf(both.Get(), 39, 8), f.Colors->DefaultBackground);
  EXPECT_EQ(PixelOf(both.Get(), 38, 8), f.Colors->DefaultBackground);
  // With only the left side cut, the right side keeps its text-colour line.
  TRef<TImage> left = f.Theme->MakeTabImage(u"", kTabEdgeMiddle, kTabCutLeft, {40, 17}, offset);
  EXPECT_EQ(PixelOf(left.Get(), 0, 8), f.Colors->DefaultBackground);
  EXPECT_EQ(PixelOf(left.Get(), 39, 8), f.Text());
  // Tabs at the bottom are mirrored: the top line lies at the bottom.
  TRef<TImage> bottom = f.Theme->MakeTabImage(u"b", kTabEdgeMiddle, 0, {40, 17}, offset);
  EXPECT_EQ(PixelOf(bottom.Get(), 20, 16), f.Colors->HiLight3D);
  EXPECT_EQ(PixelOf(bottom.Get(), 0, 16), kTransparentColor);
  // A zero width yields no picture.
  EXPECT_EQ(f.Theme->MakeTabImage(u"", 0, 0, {0, 17}, offset), nullptr);
}

// This is the exact value the arrow triangles are drawn in.
bool IsBlack(TColor c) { return c == 0xFF000000u; }

TEST(SimpleTabControlTheme, ArrowTrianglesPointTheWayTheyScroll) {
  TThemeFixture f;
  // 22 x 22: c = 11 rows high, 5 columns wide, top at 5.
  TRef<TImage> later = f.Theme->MakeArrowImage(u"", 0, {22, 22});
  TRef<TImage> earlier = f.Theme->MakeArrowImage(u"", 1, {22, 22});
  const int32_t left = 22 / 2 - 22 / 8;  // 9
  // Index 0: the vertical side at the left, the tip at the right.
  EXPECT_TRUE(IsBlack(PixelOf(later.Get(), left, 5)));
  EXPECT_TRUE(IsBlack(PixelOf(later.Get(), left, 15)));
  EXPECT_FALSE(IsBlack(PixelOf(later.Get(), left + 4, 5)));
  EXPECT_TRUE(IsBlack(PixelOf(later.Get(), left + 4, 10)));
  EXPECT_FALSE(IsBlack(PixelOf(later.Get(), left + 5, 10)));
  // Index 1: one pixel further left, the tip at the left.
  EXPECT_TRUE(IsBlack(PixelOf(earlier.Get(), left - 1 + 4, 5)));
  EXPECT_FALSE(IsBlack(PixelOf(earlier.Get(), left - 1, 5)));
  EXPECT_TRUE(IsBlack(PixelOf(earlier.Get(), left - 1, 10)));
  // Raised: light at the top left, dark at the bottom right.
  EXPECT_EQ(PixelOf(later.Get(), 0, 0), f.Colors->DefaultBackground);
  EXPECT_EQ(PixelOf(later.Get(), 1, 1), f.Colors->HiLight3D);
  EXPECT_EQ(PixelOf(later.Get(), 21, 21), f.Colors->DkShadow3D);
  EXPECT_EQ(PixelOf(later.Get(), 20, 20), f.Colors->Shadow3D);
  // Pressed: sunken, the triangle one pixel right and down.
  TRef<TImage> pressed = f.Theme->MakeArrowImage(u"s", 0, {22, 22});
  EXPECT_EQ(PixelOf(pressed.Get(), 0, 0), f.Colors->Shadow3D);
  EXPECT_EQ(PixelOf(pressed.Get(), 1, 1), f.Colors->DkShadow3D);
  EXPECT_EQ(PixelOf(pressed.Get(), 21, 21), f.Colors->HiLight3D);
  EXPECT_TRUE(IsBlack(PixelOf(pressed.Get(), left + 1, 6)));
  EXPECT_FALSE(IsBlack(PixelOf(pressed.Get(), left, 5)));
}

TEST(SimpleTabControlTheme, PageFrameBelowATransparentStrip) {
  TThemeFixture f;
  // The strip height of 24 is passed in; the rows above it stay transparent, and the frame's outer
  // line starts at row 24.
  TRef<TImage> frame = f.Theme->MakeBackgroundImage(u"", 24, {300, 200});
  ASSERT_TRUE(frame);
  EXPECT_EQ(PixelOf(frame.Get(), 10, 10), kTransparentColor);
  EXPECT_EQ(PixelOf(frame.Get(), 10, 24), f.Colors->HiLight3D);
  EXPECT_EQ(PixelOf(frame.Get(), 0, 100), f.Colors->HiLight3D);
  EXPECT_EQ(PixelOf(frame.Get(), 10, 25), f.Colors->Light3D);
  EXPECT_EQ(PixelOf(frame.Get(), 299, 100), f.Text());
  EXPECT_EQ(PixelOf(frame.Get(), 10, 199), f.Text());
  EXPECT_EQ(PixelOf(frame.Get(), 298, 100), f.Colors->Shadow3D);
  EXPECT_EQ(PixelOf(frame.Get(), 150, 100), f.Colors->DefaultBackground);
  // With "b" the frame is mirrored: rows below 176 (200 - 24) are transparent, the light line is
  // at row 0, and the dark line is at row 175, just above the strip.
  TRef<TImage> bottom = f.Theme->MakeBackgroundImage(u"b", 24, {300, 200});
  EXPECT_EQ(PixelOf(bottom.Get(), 10, 190), kTransparentColor);
  EXPECT_EQ(PixelOf(bottom.Get(), 10, 0), f.Colors->HiLight3D);
  EXPECT_EQ(PixelOf(bottom.Get(), 10, 175), f.Text());
}

}  // namespace
}  // namespace tamrel
