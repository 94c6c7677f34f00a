#include "ui/themes/kxFrameListTheme.h"

#include <gtest/gtest.h>

#include "tests/fakeplatform/RecordingDrawSurface.h"
#include "tests/ui/controls/ControlTestKit.h"
#include "ui/controls/kxThemedControlsTheme.h"
#include "ui/themes/kxStdTabControl.h"

namespace tamrel {
namespace {

// The built-in light sheet: selection #1080C0 with text #F0F0F0, text
// background #FFFFFF, "3DShadow" #969696.
struct ListThemeTest : ::testing::Test {
  TListTheme* Theme() { return ListThemeOf(window.Root->Styles.Get()); }
  // Draws one row of 100 x 19 at the top and answers the surface.
  TRef<TRecordingDrawSurface> Row(bool focused, bool enabled, uint8_t state, uint8_t join = 0, int32_t top = 0) {
    auto surface = TRef<TRecordingDrawSurface>::Adopt(new TRecordingDrawSurface(100, 40));
    Theme()->DrawItemBackground(focused, enabled, state, join, surface.Get(), MakeRect(0, top, 100, top + 19));
    return surface;
  }
  TControlWindow window;
};

TEST_F(ListThemeTest, RowStatesTakeTheirColours) {
  struct Case {
    bool focused;
    bool enabled;
    uint8_t state;
    TColor fill;
  };
  const Case cases[] = {
      {true, true, kItemSelected, 0xFF1080C0u},
      {false, true, kItemSelected, 0xFFCACACAu},
      {true, true, kItemHot, 0xFF87BFDFu},
      {true, true, kItemSelected | kItemHot, 0xFF1080C0u},
      {true, false, 0, 0xFFFFFFFFu},
  };
  for (const Case& c : cases) {
    auto surface = Row(c.focused, c.enabled, c.state);
    EXPECT_EQ(surface->Pixel(50, 9), c.fill) << c.focused << c.enabled << int(c.state);
  }
  // A plain row has no background of its own.
  EXPECT_TRUE(Row(true, true, 0)->Calls.empty());
  TFontParams font;
  EXPECT_FALSE(Theme()->GetItemFont(true, true, 0, font));
}

TEST_F(ListThemeTest, RowsAreFramedAQuarterTowardTheTextColour) {
  // #1080C0 a quarter of the way to #F0F0F0.
  const TColor line = 0xFF489CCCu;
  auto surface = Row(true, true, kItemSelected);
  EXPECT_EQ(surface->Pixel(50, 0), line);
  EXPECT_EQ(surface->Pixel(50, 18), line);
  EXPECT_EQ(surface->Pixel(0, 9), line);
  EXPECT_EQ(surface->Pixel(99, 9), line);
  // A disabled row's frame would be its own background: none is drawn.
  EXPECT_EQ(Row(true, false, 0)->CallsOf("FillRect").size(), 1u);
}

TEST_F(ListThemeTest, AJoinedRowHasNoLineAtItsTop) {
  auto surface = Row(true, true, kItemSelected, 1, 19);
  EXPECT_EQ(surface->Pixel(50, 19), 0xFF1080C0u);
  EXPECT_EQ(surface->Pixel(0, 19), 0xFF489CCCu);  // the sides reach the top
  EXPECT_EQ(surface->Pixel(50, 37), 0xFF489CCCu);
}

TEST_F(ListThemeTest, ItemHeightAddsTheMarginsToTheFontHeight) {
  window.Root->Styles->TextFont.Size = 12;  // the test device makes that 13 high
  TListTheme* theme = Theme();
  EXPECT_EQ(TListTheme::GetItemHeight(theme, window.Root->Frame()), 19);
  EXPECT_EQ(TListTheme::GetItemHeight(theme, nullptr), 0);
  EXPECT_EQ(Theme(), theme);  // one theme per styles item
  EXPECT_EQ(ListThemeOf(nullptr), nullptr);
}

// The theme hangs on the store's "list" item, which outlives window styles:
// styles made anew on the same store (as when the shared styles start again
// for another scale) get a theme of their own, not one for the styles gone.
TEST_F(ListThemeTest, StylesMadeAnewGetAThemeOfTheirOwn) {
  ASSERT_EQ(Theme()->Styles(), window.Root->Styles.Get());
  window.Root->Styles = MakeRef<TControlStyles>(window.Store.Get(), window.Device.Get());
  TListTheme* again = Theme();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->Styles(), window.Root->Styles.Get());
  EXPECT_EQ(Theme(), again);
}

class TWideListTheme : public TListTheme {
public:
  using TListTheme::TListTheme;
};

TRef<TListTheme> MakeWideTheme(TControlStyles* styles) {
  auto theme = MakeRef<TWideListTheme>(styles);
  theme->Margins = {10, 4, 10, 4};
  return theme;
}

TEST_F(ListThemeTest, AnInstalledFactoryMakesTheTheme) {
  const TListThemeFactoryProc saved = InstallHook(ListThemeFactory, TListThemeFactoryProc::Of<&MakeWideTheme>());
  TListTheme* theme = Theme();
  ListThemeFactory = saved;
  EXPECT_NE(dynamic_cast<TWideListTheme*>(theme), nullptr);
  EXPECT_EQ(theme->Margins.Left, 10);
}

// A theme object of the kind the themed controls keep per style.
class TTestTheme : public TRefObject {
public:
  void SetStyles(TControlStyles* styles, TStyleItem* owner) {
    Styles = styles;
    Owner = owner;
    ++Told;
  }
  TControlStyles* Styles = nullptr;
  TStyleItem* Owner = nullptr;
  int32_t Told = 0;
};

TEST_F(ListThemeTest, ControlThemesAreMadeOncePerStyleItem) {
  TControlStyles* styles = window.Root->Styles.Get();
  auto* theme = ControlThemeOf<TTestTheme>(styles, u"btn");
  ASSERT_NE(theme, nullptr);
  EXPECT_EQ(theme->Styles, styles);
  EXPECT_EQ(theme->Owner, styles->GetStyleItem(u"btn"));
  EXPECT_EQ(ControlThemeOf<TTestTheme>(styles, u"btn"), theme);
  EXPECT_EQ(theme->Told, 1);
  EXPECT_NE(ControlThemeOf<TTestTheme>(styles, u"list"), theme);
  EXPECT_EQ(ControlThemeOf<TTestTheme>(nullptr, u"btn"), nullptr);

  // The tab-control themes' base takes the styles without an owner.
  auto* tabTheme = ControlThemeOf<TFrameControlTheme>(styles, u"btn");
  ASSERT_NE(tabTheme, nullptr);
  EXPECT_EQ(tabTheme->Styles(), styles);
  EXPECT_EQ(tabTheme->Owner(), nullptr);
  EXPECT_EQ(ControlThemeOf<TTestTheme>(styles, u"btn"), theme);
}

TEST(FramePageTest, PagesNeverTakeTheMouse) {
  TControlWindow window;
  auto* page = window.Add<TFramePage>(window.Root.Get(), "page", false, {0, 0, 50, 50});
  EXPECT_FALSE(page->ContainsPoint(10, 10));
}

}  // namespace
}  // namespace tamrel
