/*
 * Checks how the control style objects derive their values from a style store. The covered values
 * are a window's scale factors and per-scale states taken from the device resolution, the light
 * and dark colour sets, the fallback for a relief key missing from a sheet, ownership of an extra
 * object, the per-theme colour-style cache chosen by ThemeKind, and alpha handling when a colour
 * is mapped through the ramp. Each test builds its own store with BuiltInStore or StoreOf and
 * reads public fields back without drawing anything.
 */
#include "ui/controls/kxFrameControlStyles.h"

#include <gtest/gtest.h>

#include "tests/ui/controls/ControlTestKit.h"
#include "ui/styles/kxControlStyles.h"

namespace tamrel {
namespace {

TEST(ControlStylesTest, WindowScaleFromTheDeviceResolution) {
  auto store = BuiltInStore(0);
  // The expected scales show each resolution divided by 96: 144 / 96 = 1.5 horizontally and 192 /
  // 96 = 2.0 vertically.
  auto device = MakeRef<TTestFrameDevice>(144.0f, 192.0f);
  auto styles = MakeRef<TControlStyles>(store.Get(), device.Get());
  EXPECT_DOUBLE_EQ(styles->ScaleX, 1.5);
  EXPECT_DOUBLE_EQ(styles->ScaleY, 2.0);
  ASSERT_NE(styles->DefaultState, nullptr);
  // Both states report 1.5 rather than 2.0, so a state's scale follows the horizontal factor only.
  EXPECT_FLOAT_EQ(styles->DefaultState->Scale(), 1.5f);
  EXPECT_FLOAT_EQ(styles->SelectionState->Scale(), 1.5f);
  // A lookup by the text names returns the very TextState pointer, not an equal copy.
  EXPECT_EQ(styles->GetState(u"txt", u"def"), styles->TextState);
  EXPECT_NE(styles->GetStyleItem(u"btn"), nullptr);

  // A 96-DPI window of the same store reads the unscaled states.
  auto plain = MakeRef<TControlStyles>(store.Get(), MakeRef<TTestFrameDevice>().Get());
  EXPECT_DOUBLE_EQ(plain->ScaleX, 1.0);
  // States are made per scale, so a window at another resolution gets its own objects even from
  // the same store.
  EXPECT_NE(plain->DefaultState, styles->DefaultState);
}

TEST(ControlStylesTest, LightBuiltInValues) {
  auto store = BuiltInStore(0);
  auto styles = MakeRef<TColorStyles>(store.Get(), 0.0f);
  EXPECT_FALSE(styles->IsDarkTheme());
  struct TCase {
    const char* Name;
    TColor Actual, Expected;
  };
  const TCase cases[] = {
      {"default background", styles->DefaultBackground, 0xF0F0F0},
      {"default frame", styles->DefaultFrameColor, 0x101010},
      {"text background", styles->TextBackground, 0xFFFFFF},
      {"text frame", styles->TextFrameColor, 0x3D3D3D},
      {"selection background", styles->SelectionBackground, 0x1080C0},
      {"hint background", styles->HintBackground, 0xFFFFE0},
      {"dialog background", styles->DialogBackground, 0xFBFBFB},
      {"3DLight", styles->Light3D, 0x3D3D3D},
      {"3DHiLight", styles->HiLight3D, 0x535353},
      {"3DShadow", styles->Shadow3D, 0x969696},
      {"3DDkShadow", styles->DkShadow3D, 0xADADAD},
  };
  // Only the colour channels are compared, which lets the table hold plain 24-bit values; the
  // streamed name identifies a failing row.
  for (const TCase& c : cases) EXPECT_EQ(StripColorAlpha(c.Actual), c.Expected) << c.Name;
  // LightContrastColor is not read from the sheet but computed as the 96 mix of selection and
  // default background.
  EXPECT_EQ(StripColorAlpha(styles->LightContrastColor),
            StripColorAlpha(MixColorsWithAlpha(styles->SelectionBackground, styles->DefaultBackground, 96)));
  // The dialog and muted fonts share one colour computed from the selection and frame colours, so
  // it is recomputed here rather than taken from a field.
  const TColor muted = MixColors(styles->SelectionBackground, styles->DefaultFrameColor, 96);
  EXPECT_TRUE(SameFColor(styles->DialogFont.Colors.Color1, muted));
  EXPECT_TRUE(SameFColor(styles->MutedFont.Colors.Color1, muted));
  EXPECT_TRUE(SameFColor(styles->DialogFont.Colors.Color2, styles->DialogBackground));
  EXPECT_EQ(styles->MutedFont.Colors.Color2.R, styles->DefaultFont.Colors.Color2.R);
}

TEST(ControlStylesTest, DarkContrastColours) {
  // Argument 1 selects the dark variant of the built-in sheet, as IsDarkTheme confirms.
  auto store = BuiltInStore(1);
  auto styles = MakeRef<TColorStyles>(store.Get(), 0.0f);
  EXPECT_TRUE(styles->IsDarkTheme());
  EXPECT_EQ(StripColorAlpha(styles->DarkContrastColor), 0x131313u);
  EXPECT_EQ(StripColorAlpha(styles->LightContrastColor), 0x949494u);
}

TEST(ControlStylesTest, MissingReliefColourFallsBackToTheFrameColour) {
  std::string sheet(BuiltInStyleSheet());
  // Each erase restarts the search from the start, so every copy of the line, CRLF included, is
  // removed and the sheet no longer defines the key.
  for (std::string key : {"3DLight=0.8\r\n"}) {
    for (size_t at = sheet.find(key); at != std::string::npos; at = sheet.find(key)) sheet.erase(at, key.size());
  }
  auto store = StoreOf(sheet, 0);
  auto styles = MakeRef<TColorStyles>(store.Get(), 0.0f);
  // TColorStyles substitutes the frame colour for the missing relief key instead of taking the
  // store's raw reading.
  EXPECT_EQ(styles->Light3D, styles->DefaultFrameColor);
  // The store alone would read the missing key as a ramp position ("3...").
  EXPECT_NE(store->GetColor(u"3DLight", styles->DefaultFrameColor), styles->DefaultFrameColor);
  // Removing one relief key leaves its neighbours at their built-in values.
  EXPECT_EQ(StripColorAlpha(styles->HiLight3D), 0x535353u);
}

TEST(ControlStylesTest, ExtraObjectIsOwned) {
  auto store = BuiltInStore(0);
  auto styles = MakeRef<TControlStyles>(store.Get(), nullptr);
  auto extra = MakeRef<TRefObject>();
  // Detach hands one reference to SetExtra, which keeps it: the count is 2 while the styles live
  // and falls to 1 once they are released.
  styles->SetExtra(TRef<TRefObject>(extra).Detach());
  EXPECT_EQ(extra->RefCount(), 2);
  styles.Reset();
  EXPECT_EQ(extra->RefCount(), 1);
}

TEST(ControlStylesTest, ThemeColourStylesFollowTheThemeKind) {
  // ThemeKind is global state, so it is saved and restored before the ASSERTs, which could
  // otherwise return early and leave it changed for later tests.
  const uint8_t saved = ThemeKind;
  ThemeKind = 0;
  TColorStyles* light = GetThemeColorStyles();
  ThemeKind = 1;
  TColorStyles* dark = GetThemeColorStyles();
  ThemeKind = saved;
  ASSERT_NE(light, nullptr);
  ASSERT_NE(dark, nullptr);
  EXPECT_FALSE(light->IsDarkTheme());
  EXPECT_TRUE(dark->IsDarkTheme());
  ThemeKind = 0;
  // Asking again for kind 0 returns the same pointer, so the styles are cached per theme kind
  // rather than rebuilt.
  EXPECT_EQ(GetThemeColorStyles(), light);
  ThemeKind = saved;
}

TEST(ControlStylesTest, RampMappedColourKeepsAlpha) {
  auto store = BuiltInStore(0);
  // The red channel 0 maps to ramp position 0 and the green channel 0xFF to ramp position 1, while
  // the alpha byte 0x80 passes through unchanged.
  const TColor mapped = RampMappedColor(store.Get(), 0x80000000u | 0x00FF00u);
  EXPECT_EQ(ColorAlpha(mapped), 0x80);
  EXPECT_EQ(ColorRed(mapped), ColorRed(store->RampColor(0)));
  EXPECT_EQ(ColorGreen(mapped), ColorGreen(store->RampColor(1)));
  // MakeRect takes its four values in TRect's field order, so a difference in the last one alone
  // breaks equality.
  EXPECT_TRUE(SameRect(MakeRect(1, 2, 3, 4), TRect{1, 2, 3, 4}));
  EXPECT_FALSE(SameRect(MakeRect(1, 2, 3, 4), TRect{1, 2, 3, 5}));
}

}  // namespace
}  // namespace tamrel
