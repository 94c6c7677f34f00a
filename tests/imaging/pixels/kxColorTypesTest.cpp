/*
 * Checks the packed 32-bit colour helpers against fixed expectations: channel packing, averaging,
 * mixing, premultiplication, blending onto TFColorA pixels, conversion to and from text, and font
 * records. A TColor keeps alpha in its top byte and red, green and blue below it. A TFColorA brace
 * lists blue, green, red, alpha, so MakeColor(R, G, B, A) and pixel braces run in opposite orders.
 * Many cases are traced numbers that pin the exact rounding, so a changed shift or division fails
 * here.
 */
#include "imaging/pixels/kxColorTypes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tamrel {
namespace {

TEST(ColorTypes, PackingAndChannels) {
  EXPECT_EQ(MakeRGB(255, 0, 0), 0x00FF0000u);  // a transparent red
  EXPECT_EQ(MakeColor(255, 0, 0, 255), 0xFFFF0000u);
  // Only the low byte of the alpha is used: 0x1AB becomes 0xAB. The clamped variant caps 300 at
  // 255, but -2 still keeps its low byte, 0xFE.
  EXPECT_EQ(SetColorAlpha(0x11223344u, 0x1AB), 0xAB223344u);
  EXPECT_EQ(SetColorAlphaClamped(0x11223344u, 300), 0xFF223344u);
  EXPECT_EQ(SetColorAlphaClamped(0x11223344u, -2), 0xFE223344u);
  // Alpha is dropped and red and blue trade places, so red 0x10 ends up in the low byte.
  EXPECT_EQ(ColorToIntBGR(0x80102030u), 0x302010);
  EXPECT_EQ(IntBGRToColor(0x302010), 0x00102030u);
  EXPECT_EQ(IntBGRToColorWithAlpha(0x302010, 7), 0x07102030u);
  // Each channel is averaged with truncation and alpha is cleared: blue (0x30 + 0x41) / 2 = 0x38.
  // The alpha variant also averages alpha: (0xFF + 0x01) / 2 = 0x80.
  EXPECT_EQ(AverageColors(0xFF102030u, 0x00203041u), 0x00182838u);
  EXPECT_EQ(AverageColorsWithAlpha(0xFF102030u, 0x01203041u), 0x80182838u);
  // InvertColor keeps alpha 0x80, while InvertRGB clears it.
  EXPECT_EQ(InvertColor(0x80102030u), 0x80EFDFCFu);
  EXPECT_EQ(InvertRGB(0x80102030u), 0x00EFDFCFu);
}

TEST(ColorTypes, MixTruncatesTowardZero) {
  const TColor c1 = 0xFF0A6400u;
  const TColor c2 = 0x00FF00C8u;
  // A weight of 0 gives the first colour with its alpha cleared. A weight of 256 matches the
  // second colour in RGB only.
  EXPECT_EQ(MixColors(c1, c2, 0), StripColorAlpha(c1));
  EXPECT_TRUE(SameRGB(MixColors(c1, c2, 256), c2));
  // Green 100 -> 0 at 3/256: 100 - 300/256 = 98.83 truncates to 99.
  EXPECT_EQ(ColorGreen(MixColors(c1, c2, 3)), 99);
  // Alpha 255 to 0 at 128/256: 255 - 127.5, with the step truncated to 127, gives 128.
  EXPECT_EQ(ColorAlpha(MixColorsWithAlpha(c1, c2, 128)), 128);
  EXPECT_EQ(MixIntBGR(0x000000, 0x0000FF, 128), 0x00007F);
}

TEST(ColorTypes, Premultiply) {
  // Premultiplying red 255 gives the alpha itself (128, and 127), so the scaling loses nothing at
  // full channel value.
  EXPECT_EQ(ColorRed(PremultiplyColor(MakeColor(255, 0, 0, 128))), 128);
  EXPECT_EQ(ColorRed(PremultiplyColor(MakeColor(255, 0, 0, 127))), 127);
  // Alpha 0 zeroes the whole colour; alpha 255 leaves it unchanged.
  EXPECT_EQ(PremultiplyColor(MakeColor(255, 9, 9, 0)), 0u);
  EXPECT_EQ(PremultiplyColor(0xFF123456u), 0xFF123456u);

  // A pixel with alpha 0 gives opaque black, not transparent black.
  EXPECT_EQ(PixelToPremultipliedColor({9, 9, 9, 0}), 0xFF000000u);
  // Channels scale as c * 128 / 256 with truncation: 255 gives 127, 20 gives 10, 10 gives 5.
  EXPECT_EQ(PixelToPremultipliedColor({10, 20, 255, 128}), MakeColor(127, 10, 5, 128));
  // Unpremultiplying rounds: 20 * 255 / 128 = 39.8 gives 40, and 127 * 255 / 128 = 253.0 gives
  // 253.
  EXPECT_EQ(PixelToUnpremultipliedColor({10, 20, 127, 128}), MakeColor(253, 40, 20, 128));
  // 200 * 255/100 = 510: the low byte is kept.
  EXPECT_EQ(ColorRed(PixelToUnpremultipliedColor({0, 0, 200, 100})), 510 & 0xFF);
}

TEST(ColorTypes, SameAndRandom) {
  // With the flag set, two colours of alpha 0 count as equal whatever their RGB.
  EXPECT_TRUE(SameColor(0x00123456u, 0x00654321u, true));
  EXPECT_FALSE(SameColor(0x00123456u, 0x00654321u, false));
  EXPECT_TRUE(SameFColor({0x56, 0x34, 0x12}, 0x00123456u));
  EXPECT_TRUE(SameFColorA({1, 2, 3, 0}, 0x00090909u, true));
  // The 16-bit form packs blue into the lowest word and alpha into the highest.
  EXPECT_TRUE(SameFColor16({1, 2, 3, 4}, 0x0004000300020001ull, false));
  // Across 200 draws, the requested alpha is always kept and no channel reaches 255.
  for (int i = 0; i < 200; ++i) {
    const TColor c = RandomColorWithAlpha(9);
    EXPECT_EQ(ColorAlpha(c), 9);
    EXPECT_LT(ColorRed(c), 255);
    EXPECT_LT(ColorGreen(c), 255);
    EXPECT_LT(ColorBlue(c), 255);
  }
  // The pixel is stored blue first, but the text reads red, green, blue (and alpha first in the
  // 8-digit form).
  EXPECT_EQ(ColorToHex6({0x30, 0x20, 0xAB}), u"AB2030");
  EXPECT_EQ(ColorAToHex8({0x30, 0x20, 0xAB, 0x0F}), u"0FAB2030");
  // A 12-bit request maps to the 24-bit depth. A 15-bit depth round-trips to 15 bits.
  EXPECT_EQ(PixelDepthOfBits(12), kxColorTypes::pf_24);
  EXPECT_EQ(PixelDepthBits(PixelDepthOfBits(15)), 15);
}

// One blend case: the starting pixel, the colour blended onto it, and the pixel expected
// afterwards.
struct TBlendCase {
  TFColorA Pixel;
  TColor Color;
  TFColorA Expected;
};

TEST(ColorTypes, BlendColorOntoPixel) {
  // The cases cover colour alpha 0, 255 and partial, each onto transparent, opaque and partly
  // covered pixels.
  const TBlendCase cases[] = {
      {{1, 2, 3, 4}, 0x00FFFFFFu, {1, 2, 3, 4}},        // colour alpha 0: unchanged
      {{1, 2, 3, 4}, 0xFF102030u, {0x30, 0x20, 0x10, 255}},  // opaque colour replaces
      {{1, 2, 3, 0}, 0x40102030u, {0x30, 0x20, 0x10, 0x40}},  // onto transparent: copied
      // da = 255: p + floor(ca (x - p) / 256), arithmetic shift for negatives.
      {{0, 200, 100, 255}, MakeColor(0, 100, 255, 128), {127, 150, 50, 255}},
      // 0 < da < 255: ea = 129 + 254 - 127 = 256 passes 255 and is capped.
      {{100, 50, 200, 129}, MakeColor(10, 20, 30, 254), {30, 20, 11, 255}},
      {{0, 0, 255, 128}, MakeColor(0, 0, 255, 128), {169, 0, 85, 192}},
  };
  for (const TBlendCase& c : cases) {
    TFColorA pixel = c.Pixel;
    BlendColorOntoPixel(pixel, c.Color);
    // The pixels are compared as packed colours, and the colour is logged in hex so a failing row
    // can be identified.
    EXPECT_EQ(FColorAToColor(pixel), FColorAToColor(c.Expected)) << std::hex << c.Color;
  }
}

TEST(ColorTypes, BlendPremultipliedColorOntoPixel) {
  TFColorA pixel{100, 100, 100, 200};
  BlendPremultipliedColorOntoPixel(pixel, MakeColor(50, 50, 50, 128));
  // k = 127: 100 * 127 shr 8 = 49, + 50; alpha 200 * 127 shr 8 = 99, + 128.
  EXPECT_EQ(FColorAToColor(pixel), MakeColor(99, 99, 99, 227));
  // A pixel of alpha 0 takes the premultiplied colour exactly as given.
  TFColorA empty{1, 1, 1, 0};
  BlendPremultipliedColorOntoPixel(empty, 0x10203040u);
  EXPECT_EQ(FColorAToColor(empty), 0x10203040u);
}

TEST(ColorTypes, ColorToStr) {
  // One formatting case: the colour, the chosen format, whether alpha is written, and the expected
  // text.
  struct TCase {
    TColor Color;
    TStringColorFormat Format;
    bool WithAlpha;
    const char16_t* Text;
  } cases[] = {
      {0xFF0A0BFFu, cfHex, true, u"#0A0BFF"},
      {0x800A0BFFu, cfHex, true, u"#0A0BFF,128"},
      {0x800A0BFFu, cfHex, false, u"#0A0BFF"},
      {0xFF0000FFu, cfInt, false, u"16711680"},
      {0x00102030u, cfByteList, false, u"16,32,48"},
      {0x00102030u, cfByteList, true, u"16,32,48,0"},
      {0x7F000000u, cfInt, true, u"0,127"},
  };
  for (const TCase& c : cases) EXPECT_EQ(ColorToStr(c.Color, c.Format, c.WithAlpha), c.Text);
}

TEST(ColorTypes, StrToColor) {
  // Parsing returns this default only for empty text and for lists with too many parts. Other bad
  // input gives opaque black.
  constexpr TColor kDefault = 0x12345678u;
  struct TCase {
    const char* Text;
    TColor Expected;
  } cases[] = {
      {"", kDefault},
      {"1,2,3,4,5", kDefault},
      {"#", 0xFF000000u},
      {"abc", 0xFF000000u},
      {"#A1B2C3", 0xFFA1B2C3u},
      {"#a1b2c3,128", 0x80A1B2C3u},
      {"#1A1B2C3", 0xFFA1B2C3u},  // the low 24 bits
      {"#12G", 0xFF000000u},
      {"255", 0xFFFF0000u},
      {" 255", 0xFFFF0000u},  // leading blanks are skipped
      {"255 ", 0xFF000000u},  // a trailing blank is no number
      {" #FF0000", 0xFF000000u},
      {"255,300", 0xFFFF0000u},  // alpha capped
      {"255,#80", 0x80FF0000u},
      {"255,", 0xFFFF0000u},
      {"255,x", 0xFFFF0000u},
      {"255,-2", 0xFEFF0000u},  // a negative alpha keeps its low byte
      {"1,2,3", 0xFF010203u},
      {"1,2,3,0", 0x00010203u},
      {"300,2,3", 0xFF2C0203u},  // 300 keeps its low byte: 44
      {",,x", 0xFF000000u},
      {"1,2,3,", 0xFF010203u},
  };
  for (const TCase& c : cases) {
    // The narrow test text is widened to UString and then stored as a TByteString before parsing.
    EXPECT_EQ(StrToColor(TByteString::FromText(UString(c.Text, c.Text + std::char_traits<char>::length(c.Text))),
                         kDefault),
              c.Expected)
        << c.Text;
  }
  // Without an explicit default, empty text gives kTransparentColor. ByteStrToColor takes UTF-16
  // text directly.
  EXPECT_EQ(StrToColorDef(TByteString()), kTransparentColor);
  EXPECT_EQ(ByteStrToColor(u"#102030,64"), 0x40102030u);
  EXPECT_EQ(ByteStrToColor(u""), kTransparentColor);
}

TEST(ColorTypes, TextRoundTrip) {
  // Alpha is always written, so 0x00 and 0x80 alphas survive the round trip in every format.
  for (TColor c : {0xFF102030u, 0x00ABCDEFu, 0x80FFFFFFu}) {
    for (TStringColorFormat f : {cfInt, cfHex, cfByteList}) {
      EXPECT_EQ(ByteStrToColor(ColorToStr(c, f, true)), c);
    }
  }
}

TEST(ColorTypes, FontRecords) {
  TFontParams a;
  // Colour 0xFF102030 becomes Color1 with R 0x10. FontColorsToInt64 packs Color1's RGB into the
  // low 32 bits and Color2's above, with alpha and flag left zero.
  InitFontParams(a, u"Sans", FontStyleBit(fs_Bold), 0xFF102030u, 0xFF405060u, 0, 12.0f);
  EXPECT_EQ(a.Colors.Color1.R, 0x10);
  EXPECT_EQ(FontColorsToInt64(a.Colors), 0x0000405060102030ull);

  TFontParams b = a;
  EXPECT_TRUE(SameFontParams(a, b));
  b.Colors.Color2.R = 1;
  EXPECT_FALSE(SameFontColors(a.Colors, b.Colors));
  a.Colors.Flag = b.Colors.Flag = 1;  // flags set: the second colours do not count
  EXPECT_TRUE(SameFontColors(a.Colors, b.Colors));
  // Flags that differ make the colours unequal even when the colours match.
  b.Colors.Flag = 2;
  EXPECT_FALSE(SameFontColors(a.Colors, b.Colors));

  TFontParams nan = a;
  nan.Size = std::numeric_limits<float>::quiet_NaN();
  // Size is compared with ==, so a NaN size makes a record unequal to itself.
  EXPECT_FALSE(SameFontIdentity(nan, nan));

  TFontParams dst;
  // The copy reports true when it changed something. Only the selected fields move, so the size
  // keeps its default 0.
  EXPECT_TRUE(CopyFontParams(dst, a, FontParamBit(fp_Name) | FontParamBit(fp_Style)));
  EXPECT_EQ(dst.Name, u"Sans");
  EXPECT_EQ(dst.Size, 0.0f);
  EXPECT_FALSE(CopyFontParams(dst, a, FontParamBit(fp_Name)));
  EXPECT_TRUE(CopyFontParams(dst, nan, FontParamBit(fp_Size)));
  EXPECT_TRUE(CopyFontParams(dst, nan, FontParamBit(fp_Size)));  // NaN never equal
  EXPECT_TRUE(CopyFontParams(dst, a, kAllFontParams));
  EXPECT_TRUE(SameFontParams(dst, a));

  // For this colour (10, 200, 127), the contrast pair sets flag 1 and a second colour of (255, 0,
  // 255).
  const TFontColors contrast = ContrastFontColors(MakeColor(10, 200, 127, 255));
  EXPECT_EQ(contrast.Flag, 1);
  EXPECT_EQ(contrast.Color2.R, 255);
  EXPECT_EQ(contrast.Color2.G, 0);
  EXPECT_EQ(contrast.Color2.B, 255);
  // Only the low four style bits survive: 0x1F gives 15. Strike-out is bit 3.
  EXPECT_EQ(FontStyleFromInt(0x1F), 15);
  EXPECT_EQ(FontStyleToInt(FontStyleBit(fs_StrikeOut)), 8);
}

// The rules the drawing and text code rely on: MixColorsWithAlpha moves all
// four channels, truncating toward zero either way; a colour of alpha 0
// leaves even a transparent pixel as it was.
TEST(ColorTypes, MixWithAlphaAndBlendEdgesForDrawing) {
  const TColor a = 0x10FF2080u;
  const TColor b = 0xF0004081u;
  EXPECT_EQ(MixColorsWithAlpha(a, b, 0), a);
  EXPECT_EQ(MixColorsWithAlpha(a, b, 256), b);
  // Alpha 16 -> 240 at 1/256: 16 + 224/256 stays 16; red 255 -> 0: 255 - 255/256 stays 255.
  EXPECT_EQ(MixColorsWithAlpha(a, b, 1), a);
  // At 3/256: alpha 16 + 672/256 = 18.6 -> 18, red 255 - 765/256 = 252.01 -> 253 (toward zero).
  const TColor m = MixColorsWithAlpha(a, b, 3);
  EXPECT_EQ(ColorAlpha(m), 18);
  EXPECT_EQ(ColorRed(m), 253);

  TFColorA empty{9, 8, 7, 0};
  BlendColorOntoPixel(empty, 0x00FFFFFFu);
  EXPECT_EQ(FColorAToColor(empty), FColorAToColor(TFColorA{9, 8, 7, 0}));
  TFColorA half{9, 8, 7, 128};
  BlendColorOntoPixel(half, 0xFF010203u);
  // An opaque colour fully replaces a half-covered pixel, alpha included.
  EXPECT_EQ(FColorAToColor(half), 0xFF010203u);
}

}  // namespace
}  // namespace tamrel
