#include "controls/standard/kxStyledControls.h"

#include <gtest/gtest.h>

#include "controls/standard/kxStyledButton.h"
#include "controls/standard/kxStyledCheckBox.h"
#include "controls/standard/kxStyledRadioButton.h"
#include "controls/standard/kxStyledScrollBar.h"
#include "controls/standard/kxStyledSpeedButton.h"
#include "tests/controls/standard/StdControlsTestKit.h"

namespace tamrel {
namespace {

// A second window of the same store at another resolution.
struct TSharedStoreWindow {
  TSharedStoreWindow(TStylesStore* store, float dpi) : Window(dpi) {
    Window.Root->Styles = MakeRef<TControlStyles>(store, Window.Device.Get());
  }
  TControlWindow Window;
};

// Icons are fitted into the box asked for at their own aspect.
bool FitsExactly(TImage* image, int32_t width, int32_t height) {
  const TPoint size = ImageSizeOf(image);
  return size.X > 0 && size.Y > 0 && size.X <= width && size.Y <= height && (size.X == width || size.Y == height);
}

TEST(StyledControls, MarginsAndDefaultWidthsFromTheSheet) {
  // Dark stores take "btn" and "spdbtn" as they stand.
  TControlWindow window;
  // The styles do not hold their store.
  TRef<TStylesStore> store = StoreOf("[btn]\r\ncontent_marg=3,4\r\n[spdbtn]\r\ncontent_marg=2,x,,7\r\n", 1);
  window.Root->Styles = MakeRef<TControlStyles>(store.Get(), window.Device.Get());
  TButtonStyle* button = GetButtonStyle(window.Root.Get());
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->DefWidth(), 85);
  const float* margins = button->Margins();
  EXPECT_EQ((std::vector<float>{margins[0], margins[1], margins[2], margins[3]}),
            (std::vector<float>{3, 4, 5, 5}));
  // One button style per section, whatever asks.
  EXPECT_EQ(GetButtonStyle(window.Root.Get()), button);

  TSpeedButtonStyle* speed = GetSpeedButtonStyle(window.Root.Get());
  ASSERT_NE(speed, nullptr);
  EXPECT_EQ(speed->DefWidth, 32);
  EXPECT_EQ(speed->DefHeight, 32);
  EXPECT_EQ(speed->DropWidth, 16);
  // Malformed and empty fields fall back to 5.
  EXPECT_EQ((std::vector<float>{speed->Margins[0], speed->Margins[1], speed->Margins[2], speed->Margins[3]}),
            (std::vector<float>{2, 5, 5, 7}));
}

TEST(StyledControls, StylesAreSharedPerScale) {
  TControlWindow first;
  TSharedStoreWindow second(first.Store.Get(), 96);
  TSharedStoreWindow doubled(first.Store.Get(), 192);
  TScrollStyle* one = GetScrollStyle(first.Root.Get());
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(GetScrollStyle(second.Window.Root.Get()), one);
  TScrollStyle* two = GetScrollStyle(doubled.Window.Root.Get());
  ASSERT_NE(two, nullptr);
  EXPECT_NE(two, one);
  EXPECT_EQ(one->Thickness, 16);
  EXPECT_EQ(two->Thickness, 32);
  EXPECT_EQ(two->Scale(), 2.0f);
  // The push button's style is one for all scales.
  EXPECT_EQ(GetButtonStyle(first.Root.Get()), GetButtonStyle(doubled.Window.Root.Get()));
  // Found again by class and exact scale only.
  TStyleItem* item = first.Root->Styles->GetStyleItem(u"scroll");
  EXPECT_EQ(FindCustomStyle<TScrollStyle>(item, 1.0f), one);
  EXPECT_EQ(FindCustomStyle<TScrollStyle>(item, 1.5f), nullptr);
  EXPECT_EQ(FindCustomStyle<TCheckBoxStyle>(item, 1.0f), nullptr);
}

TEST(StyledControls, ArrowIconsCentreOnTheThickness) {
  TControlWindow window;
  TScrollStyle* style = GetScrollStyle(window.Root.Get());
  ASSERT_NE(style, nullptr);
  EXPECT_EQ(style->ArrowSide(), 8);
  EXPECT_TRUE(FitsExactly(style->GetArrowIcon(kArrowUp, 0), 8, 8));
  // Cached per direction modulo 4 and colour state.
  EXPECT_EQ(style->GetArrowIcon(kArrowUp + 4, 0), style->GetArrowIcon(kArrowUp, 0));
  EXPECT_NE(style->GetArrowIcon(kArrowUp, 1), style->GetArrowIcon(kArrowUp, 0));
  EXPECT_EQ(style->GetArrowIcon(kArrowUp, 3), nullptr);

  // 16 x 1.3125 = 21: half rounds to 10, raised to 11 to keep the parity.
  TSharedStoreWindow odd(window.Store.Get(), 126);
  TScrollStyle* oddStyle = GetScrollStyle(odd.Window.Root.Get());
  ASSERT_NE(oddStyle, nullptr);
  EXPECT_EQ(oddStyle->Thickness, 21);
  EXPECT_EQ(oddStyle->ArrowSide(), 11);
  EXPECT_TRUE(FitsExactly(oddStyle->GetArrowIcon(kArrowLeft, 2), 11, 11));
}

TEST(StyledControls, CheckBoxMetrics) {
  TControlWindow window;
  TSharedStoreWindow doubled(window.Store.Get(), 192);
  TCheckBoxStyle* one = GetCheckBoxStyle(window.Root.Get());
  TCheckBoxStyle* two = GetCheckBoxStyle(doubled.Window.Root.Get());
  ASSERT_TRUE(one && two);
  EXPECT_EQ(RectText(one->BoxRect), "0,0,13,13");
  EXPECT_EQ(one->Gap, 6);
  EXPECT_EQ(RectText(two->BoxRect), "0,0,26,26");
  EXPECT_EQ(two->Gap, 12);
  EXPECT_EQ(one->ContentSize(40), (TPoint{59, 13}));

  EXPECT_EQ(RectText(one->BoxRectIn({100, 20}, true)), "87,0,100,13");
  EXPECT_EQ(RectText(one->CaptionRect({100, 20}, false, 40)), "19,0,59,13");
  EXPECT_EQ(RectText(one->CaptionRect({40, 20}, false, 40)), "19,0,40,13");
  // Right to left with a caption wider than the room starts it at 0.
  EXPECT_EQ(RectText(one->CaptionRect({100, 20}, true, 200)), "0,0,81,13");

  EXPECT_EQ(Utf8Of(one->GetImageName(1)), "CheckNet");
  EXPECT_EQ(Utf8Of(one->GetImageName(2)), "Check");
  EXPECT_EQ(Utf8Of(one->GetImageName(0)), "CheckBox");
  EXPECT_TRUE(FitsExactly(one->GetIcon(2, true), 13, 13));
  EXPECT_NE(one->GetIcon(2, true), one->GetIcon(2, false));

  TRadioButtonStyle* radio = GetRadioButtonStyle(window.Root.Get());
  ASSERT_NE(radio, nullptr);
  EXPECT_NE(static_cast<TCheckBoxStyle*>(radio), one);
  EXPECT_EQ(Utf8Of(radio->GetImageName(2)), "CheckOpt");
  EXPECT_EQ(Utf8Of(radio->GetImageName(0)), "CheckOpt");
}

TEST(StyledControls, SpeedButtonMetrics) {
  TControlWindow window;
  TSpeedButtonStyle* style = GetSpeedButtonStyle(window.Root.Get());
  ASSERT_NE(style, nullptr);
  EXPECT_EQ(style->MinSize(false), (TPoint{29, 27}));
  EXPECT_EQ(style->MinSize(true), (TPoint{45, 27}));
  EXPECT_EQ(style->ContentToSize(30, 13, true), (TPoint{66, 25}));
  EXPECT_EQ(RectText(style->CaptionRect({60, 27}, true)), "10,6,34,21");
  // The arrow and the hot separator: each its own picture, made once.
  TImage* arrow = style->GetDropIcon(0);
  TImage* separator = style->GetDropIcon(1);
  EXPECT_TRUE(FitsExactly(arrow, 16, 27));
  EXPECT_TRUE(FitsExactly(separator, 16, 27));
  EXPECT_NE(separator, arrow);
  EXPECT_EQ(style->GetDropIcon(0), arrow);
  EXPECT_EQ(style->GetDropIcon(1), separator);
  EXPECT_EQ(style->GetDropIcon(2), nullptr);
  EXPECT_EQ(style->GetDropIcon(-1), nullptr);

  TSharedStoreWindow doubled(window.Store.Get(), 192);
  TSpeedButtonStyle* two = GetSpeedButtonStyle(doubled.Window.Root.Get());
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(two->MinSize(true), (TPoint{90, 54}));
  EXPECT_EQ(two->Margins[0], 20);
}

TEST(StyledControls, BoxImagesOfStates) {
  TControlWindow window;
  TSpeedButtonStyle* style = GetSpeedButtonStyle(window.Root.Get());
  ASSERT_NE(style, nullptr);
  TRef<TStageView> view;
  EXPECT_TRUE(style->ReplaceBoxImage(view, u"hot", 30, 20));
  ASSERT_TRUE(view);
  EXPECT_EQ(view->KeyWidth(), 30);
  // The same picture again: nothing changes.
  EXPECT_FALSE(style->ReplaceBoxImage(view, u"hot", 30, 20));
  EXPECT_TRUE(style->ReplaceBoxImage(view, u"hot", 31, 20));
  EXPECT_EQ(view->KeyWidth(), 31);
  // A state the section lacks resolves through the sheet.
  EXPECT_NE(style->GetState(u"hittest"), nullptr);
}

}  // namespace
}  // namespace tamrel
