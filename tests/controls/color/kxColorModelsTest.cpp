/*
 * Tests the conversions between RGB, HSB and HSL, the field and strip pictures built from them,
 * and the palette and strip controls that hold those pictures. Hue -1 means no hue, and hue 360
 * gives the same colours as 0. A pick in a model with a mode that model does not allow is refused
 * and leaves its result untouched.
 */
#include "controls/color/kxColorModels.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "controls/color/kxFrameColorPalette.h"
#include "imaging/bitmaps/kxBitmap.h"
#include "tests/ui/controls/ControlTestKit.h"

namespace tamrel {
namespace {

// Drops the alpha byte, so results compare with plain 0xRRGGBB values.
TColor Rgb(TColor c) { return c & 0x00FFFFFFu; }

// Packs a 32-bit pixel with MakeColor, so opaque pixels compare as 0xFFRRGGBB.
TColor FieldPixelAt(TImage* image, int32_t x, int32_t y) {
  const TFColorA p = image->DirectBitmap()->Row32(y)[x];
  return MakeColor(p.R, p.G, p.B, p.A);
}

// Gives the largest difference over red, green and blue, ignoring alpha.
int32_t MaxChannelStep(TColor a, TColor b) {
  return std::max({std::abs(ColorRed(a) - ColorRed(b)), std::abs(ColorGreen(a) - ColorGreen(b)),
                   std::abs(ColorBlue(a) - ColorBlue(b))});
}

TEST(ColorModels, GreysHaveNoHueAndNoSaturation) {
  for (TColor grey : {0x000000u, 0x808080u, 0xFFFFFFu, 0x3A3A3Au}) {
    SCOPED_TRACE(grey);
    EXPECT_EQ(ColorToHue(grey).Hue, -1);
    const THSB hsb = ColorToHSB(grey);
    const THSL hsl = ColorToHSL(grey);
    EXPECT_EQ(hsb.Hue, -1);
    EXPECT_EQ(hsb.Saturation, 0);
    EXPECT_EQ(hsl.Hue, -1);
    EXPECT_EQ(hsl.Saturation, 0);
    EXPECT_EQ(Rgb(HSBToColor(-1, hsb.Saturation, hsb.Brightness)), grey);
    EXPECT_EQ(Rgb(HSLToColor(-1, hsl.Saturation, hsl.Lightness)), grey);
  }
  // No hue means grey whatever the saturation.
  EXPECT_EQ(HSBToColor(-1, 1, 0.5), 0x808080u);
  EXPECT_EQ(HSLToColor(-1, 0.7, 0.5), 0x808080u);
}

TEST(ColorModels, PrimaryAndSecondaryHues) {
  const struct {
    TColor Color;
    double Hue;
  } cases[] = {{0xFF0000, 0}, {0xFFFF00, 60}, {0x00FF00, 120}, {0x00FFFF, 180}, {0x0000FF, 240}, {0xFF00FF, 300}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Hue);
    EXPECT_DOUBLE_EQ(ColorToHue(c.Color).Hue, c.Hue);
    EXPECT_DOUBLE_EQ(ColorToHue(c.Color).Chroma, 1);
    EXPECT_EQ(HSBToColor(c.Hue, 1, 1), c.Color);
    EXPECT_EQ(HSLToColor(c.Hue, 1, 0.5), c.Color);
  }
  // Hue 360 and beyond wrap to red; a red with some blue lands just below 360.
  EXPECT_EQ(HSBToColor(360, 1, 1), HSBToColor(0, 1, 1));
  EXPECT_EQ(HSLToColor(360, 0.5, 0.4), HSLToColor(0, 0.5, 0.4));
  // Worked: red 255, green 0, blue 1 gives hue 60 * (0 - 1) / 255, which is below 0 and wraps to
  // 360 - 60 / 255.
  EXPECT_NEAR(ColorToHue(0xFF0001).Hue, 360 - 60.0 / 255, 1e-9);
}

TEST(ColorModels, RoundTripsStayWithinOneStep) {
  for (TColor color : {0x102030u, 0xF0E0D0u, 0xC08040u, 0x0A0B0Cu, 0xFFAA00u, 0x123456u, 0xEEF5FFu, 0x800001u}) {
    SCOPED_TRACE(color);
    const THSL hsl = ColorToHSL(color);
    EXPECT_LE(MaxChannelStep(HSLToColor(hsl.Hue, hsl.Saturation, hsl.Lightness), color), 1);
    const THSB hsb = ColorToHSB(color);
    EXPECT_LE(MaxChannelStep(HSBToColor(hsb.Hue, hsb.Saturation, hsb.Brightness), color), 1);
  }
  // Lightness is the mean of the largest and smallest channel: (0xF0 + 0xD0) / 2 is 224 of 255,
  // and (0x10 + 0x30) / 2 is 32 of 255.
  EXPECT_GT(ColorToHSL(0xF0E0D0u).Lightness, 0.5);
  EXPECT_LT(ColorToHSL(0x102030u).Lightness, 0.5);
}

TEST(ColorModels, FieldPictureCorners) {
  TRef<TImage> field = MakeColorFieldImage(64, 64, kColorModelRGB, kColorModeRed, 0.5);
  ASSERT_TRUE(field);
  EXPECT_EQ(FieldPixelAt(field.Get(), 0, 0), 0xFF8000FFu);  // (bar red, 0, 255)
  // Bar 0.5 fixes red at 128 in every pixel; green and blue are only checked to within a few steps
  // of 255 and 0.
  const TColor bottomRight = FieldPixelAt(field.Get(), 63, 63);
  EXPECT_EQ(ColorRed(bottomRight), 128);
  EXPECT_GE(ColorGreen(bottomRight), 250);
  EXPECT_LE(ColorBlue(bottomRight), 5);
  // Hue at the bar's end is 360 in the field: the same colours as 0.
  TRef<TImage> top = MakeColorFieldImage(16, 16, kColorModelHSB, kColorModeHue, 1);
  TRef<TImage> bottom = MakeColorFieldImage(16, 16, kColorModelHSB, kColorModeHue, 0);
  for (int32_t y = 0; y < 16; y += 5)
    for (int32_t x = 0; x < 16; x += 5) EXPECT_EQ(FieldPixelAt(top.Get(), x, y), FieldPixelAt(bottom.Get(), x, y));
  EXPECT_FALSE(MakeColorFieldImage(0, 0, kColorModelHSB, kColorModeHue, 0));
  // A model outside the three gives black.
  TRef<TImage> black = MakeColorFieldImage(4, 4, 7, kColorModeHue, 0.2);
  EXPECT_EQ(FieldPixelAt(black.Get(), 0, 0), 0xFF000000u);
}

TEST(ColorModels, PickRefusesDisallowedModes) {
  // Starts with recognisable values, so a refused pick can be seen to leave them alone.
  TColorFieldPick pick{0x12345678u, {9, 9, 9}};
  const struct {
    int32_t Model, Mode;
  } refused[] = {{kColorModelRGB, kColorModeHue}, {kColorModelHSB, kColorModeRed}, {kColorModelHSB, 3},
                 {kColorModelHSB, kColorModeLightness}, {kColorModelHSL, kColorModeBrightness}, {5, kColorModeHue}};
  for (const auto& r : refused) {
    EXPECT_FALSE(ColorFieldPick(r.Model, r.Mode, 0.5, 0.5, 0.5, pick));
    EXPECT_EQ(pick.Color, 0x12345678u);
  }
  // Hue is kept at 360 rather than wrapped to 0, and the colour comes with full alpha.
  ASSERT_TRUE(ColorFieldPick(kColorModelHSB, kColorModeHue, 1, 1, 1, pick));
  EXPECT_EQ(pick.Color, 0xFFFF0000u);
  EXPECT_EQ(pick.HSB.Hue, 360);
  // Worked: 2 clamps to hue 360 and -1 clamps to saturation 0, while bar 0.5 gives brightness 0.5,
  // so the colour is grey 0x808080.
  ASSERT_TRUE(ColorFieldPick(kColorModelHSB, kColorModeBrightness, 2, -1, 0.5, pick));  // clamped
  EXPECT_EQ(pick.HSB.Hue, 360);
  EXPECT_EQ(pick.HSB.Saturation, 0);
  EXPECT_EQ(pick.Color, 0xFF808080u);
  // The pick fills in its HSB as well: yellow gives hue 60.
  ASSERT_TRUE(ColorFieldPick(kColorModelRGB, kColorModeGreen, 1, 0, 1, pick));
  EXPECT_EQ(pick.Color, 0xFFFFFF00u);
  EXPECT_DOUBLE_EQ(pick.HSB.Hue, 60);
}

TEST(ColorField, ModelSwitchCoercesTheMode) {
  TControlWindow window;
  auto* field = window.Add<TFrameColorPalette>(window.Root.Get(), "field", false, {0, 0, 0, 0});
  EXPECT_EQ(field->Model(), kColorModelHSB);
  EXPECT_EQ(field->Mode(), kColorModeBrightness);
  // A model switch replaces a mode the new model does not allow: brightness becomes lightness in
  // HSL, and going through HSB to RGB ends on blue.
  field->SetModel(kColorModelHSL);
  EXPECT_EQ(field->Mode(), kColorModeLightness);
  field->SetModel(kColorModelHSB);
  field->SetModel(kColorModelRGB);
  EXPECT_EQ(field->Mode(), kColorModeBlue);
  // Neither call changes the mode, so blue stays.
  field->SetMode(3);
  field->SetMode(kColorModeHue);
  EXPECT_EQ(field->Mode(), kColorModeBlue);

  auto* strip = window.Add<TFrameColorLineEx>(window.Root.Get(), "strip", false, {0, 0, 0, 0});
  // The strip picks different modes from the palette: red for RGB and hue for HSL.
  strip->SetModel(kColorModelRGB);
  EXPECT_EQ(strip->Mode(), kColorModeRed);
  strip->SetModel(kColorModelHSL);
  EXPECT_EQ(strip->Mode(), kColorModeHue);
}

TEST(ColorField, SizesPicturesAndRebuilds) {
  TControlWindow window(192);
  auto* field = window.Add<TFrameColorPalette>(window.Root.Get(), "field", false, {0, 0, 0, 0});
  // The minimum is 128 x 128 whatever the scale.
  field->SetSize(10, 10);
  EXPECT_EQ(field->Width(), 128);
  EXPECT_EQ(field->Height(), 128);
  ASSERT_TRUE(field->Picture());
  EXPECT_EQ(field->Picture()->GetBitmap()->Width(), 128);
  field->SetModel(kColorModelHSB);
  field->SetMode(kColorModeHue);
  TLines log;
  TEventLogger logger(&log);
  logger.Follow(field, {kCtlChanged});
  const int32_t before = field->RebuildCount();
  // Setting the same bar value twice rebuilds once and sends one changed event.
  field->SetBarValue(0.5);
  field->SetBarValue(0.5);
  EXPECT_EQ(field->RebuildCount(), before + 1);
  EXPECT_EQ(log.size(), 1u);
  // Nearly cyan at the top right of a hue-180 field (saturation 127 / 128).
  EXPECT_EQ(FieldPixelAt(field->Picture(), 127, 0), 0xFF02FFFFu);
  // Setting the size the field already has does not rebuild.
  field->SetSize(128, 128);
  EXPECT_EQ(field->RebuildCount(), before + 1);
}

TEST(ColorStrip, HueStripEndsOnRedAndFiresForEveryComponent) {
  TControlWindow window;
  auto* strip = window.Add<TFrameColorLineEx>(window.Root.Get(), "strip", false, {0, 0, 0, 0});
  strip->SetOrientation(kColorStripVertical);
  strip->SetSize(20, 40);
  // The strip also has a minimum length of 128, so 40 becomes 128.
  EXPECT_EQ(strip->Height(), 128);
  ASSERT_TRUE(strip->Picture());
  // The top row stands for c = 1: hue 0 in the strip, not 360.
  EXPECT_EQ(FieldPixelAt(strip->Picture(), 0, 0), 0xFFFF0000u);
  // Row 64 is halfway, c = 0.5, which gives hue 180, cyan.
  EXPECT_EQ(FieldPixelAt(strip->Picture(), 19, 64), 0xFF00FFFFu);
  EXPECT_EQ(strip->ColorAt(1), strip->ColorAt(0));
  TLines log;
  TEventLogger logger(&log);
  logger.Follow(strip, {kCtlChanged});
  // Unlike the palette's bar value, every component set sends a changed event, even an unchanged
  // one.
  strip->SetFirstComponent(1);
  strip->SetFirstComponent(1);
  EXPECT_EQ(log.size(), 2u);
  strip->SetModel(kColorModelHSB);
  strip->SetMode(kColorModeBrightness);
  strip->SetFirstComponent(0.5);
  strip->SetSecondComponent(1);
  // Worked: first component 0.5 gives hue 180, and second component 1 gives saturation 1. Bottom
  // row 127 stands for brightness 1 / 128, and the top row, brightness 1, is cyan.
  EXPECT_EQ(FieldPixelAt(strip->Picture(), 5, 127), 0xFF000000u | HSBToColor(180, 1, 1.0 / 128));
  EXPECT_EQ(FieldPixelAt(strip->Picture(), 5, 0), 0xFF00FFFFu);
}

}  // namespace
}  // namespace tamrel
