/*
 * Tests the pixel format registry and its converters. A format is found or made from a name such
 * as "A8R8G8B8", where each letter is a channel and each number its width. Lowercase colour
 * letters mark premultiplied formats, and parts run from the least significant bits. Lookups by
 * the same name return one shared object, including from several threads at once.
 * GetConverter(dst, src) picks a converter class for each pair, and its row methods convert bytes
 * while staying inside the given arrays.
 */
#include "imaging/pixels/kxPixelFormat.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

#include "imaging/pixels/SysPixelFormat.h"

namespace tamrel {
namespace {

struct TFlagCase {
  // One format case: the name, the global variable expected to hold the format, its byte and bit
  // sizes, and its expected flags.
  const char16_t* Name;
  TPixelFormat* const* Global;
  int32_t Bytes;
  int32_t Bits;
  bool Color, Luminance, Alpha, Premultiplied, BitPacked;
};

TEST(PixelFormat, WellKnownFormatsAndFlags) {
  const TFlagCase cases[] = {
      {u"Y8", &FormatY8, 1, 8, false, true, false, false, false},
      {u"A8", &FormatA8, 1, 8, false, false, true, false, false},
      {u"Y16", &FormatY16, 2, 16, false, true, false, false, false},
      {u"R8G8B8", &FormatR8G8B8, 3, 24, true, false, false, false, false},
      {u"A8R8G8B8", &FormatA8R8G8B8, 4, 32, true, false, true, false, false},
      {u"A16R16G16B16", &FormatA16R16G16B16, 8, 64, true, false, true, false, false},
      {u"B8G8R8", &FormatB8G8R8, 3, 24, true, false, false, false, false},
      {u"A8B8G8R8", &FormatA8B8G8R8, 4, 32, true, false, true, false, false},
      {u"B5G6R5", &FormatB5G6R5, 2, 16, true, false, false, false, true},
      {u"B5G5R5X1", &FormatB5G5R5X1, 2, 16, true, false, false, false, true},
      {u"X8B8G8R8", &FormatX8B8G8R8, 4, 32, true, false, false, false, false},
      {u"A8r8g8b8", &FormatA8r8g8b8, 4, 32, true, false, true, true, false},
      {u"A8b8g8r8", &FormatA8b8g8r8, 4, 32, true, false, true, true, false},
  };
  for (const TFlagCase& c : cases) {
    // The global is read through its address, so the test sees its current value.
    TPixelFormat* f = *c.Global;
    ASSERT_NE(f, nullptr) << PixelFormatName(f).size();
    EXPECT_EQ(f, PixelFormatByName(c.Name));
    EXPECT_TRUE(PixelFormatHasName(f, c.Name));
    EXPECT_EQ(f->BytesPerPixel(), c.Bytes);
    EXPECT_EQ(f->BitsPerPixel(), c.Bits);
    EXPECT_EQ(f->HasColor(), c.Color);
    EXPECT_EQ(f->HasLuminance(), c.Luminance);
    EXPECT_EQ(f->HasAlpha(), c.Alpha);
    EXPECT_EQ(f->Premultiplied(), c.Premultiplied);
    EXPECT_EQ(f->BitPacked(), c.BitPacked);
  }
  // Parts run from the least significant bits: "B5G6R5" has red at the bottom.
  const auto& parts = AsCommonPixelFormat(FormatB5G6R5)->Parts();
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0].Letter, 'R');
  EXPECT_EQ(parts[1].Bits, 6);
  // Names are case sensitive: lowercase "a8" does not match A8.
  EXPECT_FALSE(PixelFormatHasName(FormatA8, u"a8"));
  // A null format has an empty name, so it matches only the empty name.
  EXPECT_TRUE(PixelFormatHasName(nullptr, u""));
  EXPECT_EQ(PixelFormatName(nullptr), u"");
}

TEST(PixelFormat, InvalidNamesMakeFormatsWithoutChannels) {
  // Each bad name still gives a cached object without channels. It reports 0 bits and 1 byte per
  // pixel and no flags, so callers need not check for null.
  for (const char16_t* name : {u"a8R8G8B8", u"8R8", u"R0G8", u"R8Q8", u"", u"R8 G8", u"R99", u"R64R64R64R64R64"}) {
    TPixelFormat* f = PixelFormatByName(name);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f, PixelFormatByName(name));
    EXPECT_NE(f, FormatA8R8G8B8);
    EXPECT_TRUE(AsCommonPixelFormat(f)->Parts().empty()) << PixelFormatName(f).size();
    EXPECT_EQ(f->BitsPerPixel(), 0);
    EXPECT_EQ(f->BytesPerPixel(), 1);
    EXPECT_FALSE(f->HasColor() || f->HasAlpha() || f->HasLuminance() || f->Premultiplied() || f->BitPacked());
  }
  // A letter without digits gives way to the next one; one at the end is ignored.
  TPixelFormat* replaced = PixelFormatByName(u"AR8G8B8X");
  EXPECT_EQ(replaced->BitsPerPixel(), 24);
  EXPECT_FALSE(replaced->HasAlpha());
  // A lowercase channel letter makes the format premultiplied, even for luminance alone.
  EXPECT_TRUE(PixelFormatByName(u"y8")->Premultiplied());
}

TEST(PixelFormat, OneObjectPerNameAndConverterAcrossThreads) {
  constexpr int kThreads = 8;
  std::array<TPixelFormat*, kThreads> formats{};
  std::array<TPixelConverter*, kThreads> converters{};
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread counts itself in and spins until all are ready, so the lookups race as closely
    // as possible.
    threads.emplace_back([&, t] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) {
      }
      formats[t] = PixelFormatByName(u"R8G8B8A8X8");
      converters[t] = GetConverter(PixelFormatByName(u"G8R8B8A8"), formats[t]);
    });
  }
  for (auto& t : threads) t.join();
  for (int t = 1; t < kThreads; ++t) {
    EXPECT_EQ(formats[t], formats[0]);
    EXPECT_EQ(converters[t], converters[0]);
  }
  // The shared converter is also what a later single-threaded call returns.
  EXPECT_EQ(GetConverter(PixelFormatByName(u"G8R8B8A8"), formats[0]), converters[0]);
}

TEST(PixelFormat, ConverterKinds) {
  // A null format on either side gives no converter.
  EXPECT_EQ(GetConverter(nullptr, FormatY8), nullptr);
  EXPECT_EQ(GetConverter(FormatY8, nullptr), nullptr);
  // GetConverter takes the destination first, then the source. The class depends on the pair:
  // identical formats, byte reordering, bit-packed channels, adding or dropping alpha, grey to
  // colour, and premultiplied sources each get their own.
  EXPECT_EQ(GetConverter(FormatY8, FormatY8)->ClassName(), "TDirectConvertor");
  EXPECT_EQ(GetConverter(FormatA8B8G8R8, FormatX8B8G8R8)->ClassName(), "TByteConvertor");
  EXPECT_EQ(GetConverter(FormatR8G8B8, FormatB5G6R5)->ClassName(), "TBitConvertor");
  EXPECT_EQ(GetConverter(FormatR8G8B8, FormatA8R8G8B8)->ClassName(), "TRGBAToRGB");
  EXPECT_EQ(GetConverter(FormatA8r8g8b8, FormatR8G8B8)->ClassName(), "TRGBToRGBA");
  EXPECT_EQ(GetConverter(FormatB8G8R8, FormatY8)->ClassName(), "TAYtoRGBConvertor");
  EXPECT_EQ(GetConverter(FormatR8G8B8, PixelFormatByName(u"R5G6B5"))->ClassName(), "TR5G6B5ToBGR8");
  EXPECT_EQ(GetConverter(FormatA8R8G8B8, FormatA8r8g8b8)->ClassName(), "TPremulBGRAToBGRA");
  EXPECT_EQ(GetConverterHook(FormatY8, FormatA8), GetConverter(FormatY8, FormatA8));
}

// Converts one pixel given as bytes and answers the destination bytes.
std::vector<uint8_t> Convert(TPixelFormat* dst, TPixelFormat* src, std::vector<uint8_t> pixels) {
  const int32_t count = static_cast<int32_t>(pixels.size()) / src->BytesPerPixel();
  std::vector<uint8_t> out(static_cast<std::size_t>(count * dst->BytesPerPixel()), 0xEE);
  GetConverter(dst, src)->ConvertRow8(out, 0, pixels, 0, count);
  return out;
}

struct TConvertCase {
  // Dst and Src are format names. In holds the source bytes and Out the destination bytes
  // expected.
  const char16_t* Dst;
  const char16_t* Src;
  std::vector<uint8_t> In;
  std::vector<uint8_t> Out;
};

TEST(PixelFormat, ConvertedValues) {
  const TConvertCase cases[] = {
      // 5-bit channels widened with ones below: 0, 1, 16, 31 -> 0, 15, 135, 255.
      {u"R8G8B8", u"B5G5R5X1", {0b00000010, 0b00000000}, {0, 0, 15}},
      {u"R8G8B8", u"B5G5R5X1", {0b00100000, 0b11111000}, {255, 0, 135}},
      {u"A8R8G8B8", u"B5G6R5", {0xFF, 0xFF}, {255, 255, 255, 255}},
      {u"B5G6R5", u"A8R8G8B8", {0xFF, 0, 0xFF, 0x80}, {0x1F, 0xF8}},
      {u"A8r8g8b8", u"A8R8G8B8", {0, 0, 255, 128}, {0, 0, 127, 128}},
      {u"A8R8G8B8", u"A8r8g8b8", {0, 0, 127, 128}, {0, 0, 253, 128}},
      {u"A8r8g8b8", u"A8R8G8B8", {9, 9, 9, 0, 1, 2, 3, 255}, {0, 0, 0, 0, 1, 2, 3, 255}},
      {u"A8B8G8R8", u"X8B8G8R8", {1, 2, 3, 4}, {1, 2, 3, 255}},
      {u"A8R8G8B8", u"R8G8B8", {1, 2, 3, 4, 5, 6}, {1, 2, 3, 255, 4, 5, 6, 255}},
      {u"R8G8B8", u"A8R8G8B8", {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 5, 6, 7}},
      {u"B8G8R8", u"R8G8B8", {1, 2, 3}, {3, 2, 1}},
      {u"R8G8B8", u"Y8", {7}, {7, 7, 7}},
      {u"R8G8B8", u"A8", {7}, {7, 7, 7}},
      {u"R8G8B8", u"R5G6B5", {0xFF, 0xFF}, {0xF8, 0xFC, 0xF8}},
      {u"R8G8B8", u"X1R5G5B5", {0xFF, 0xFF}, {0xF8, 0xF8, 0xF8}},
      // Luminance and alpha are told apart.
      {u"A8R8G8B8", u"Y8", {90}, {90, 90, 90, 255}},
      {u"Y8", u"R8G8B8", {0, 0, 255}, {76}},
      {u"Y8", u"A8R8G8B8", {255, 255, 255, 7}, {255}},
      {u"Y8", u"A8R8G8B8", {0, 255, 0, 7}, {150}},
      {u"A8", u"Y8", {42}, {42}},
      {u"Y8", u"A8", {42}, {42}},
      {u"A8", u"R8G8B8", {1, 2, 3}, {255}},
      {u"A8R8G8B8", u"A8", {42}, {0, 0, 0, 42}},
      {u"B5G6R5", u"Y8", {0xFF}, {0xFF, 0xFF}},
      {u"B5G5R5X1", u"A8", {0x80}, {0x20, 0x84}},
      // Wider channels keep their high byte, narrower ones repeat it.
      {u"Y8", u"Y16", {0x34, 0x12}, {0x12}},
      {u"A16R16G16B16", u"A8R8G8B8", {1, 2, 3, 4}, {1, 1, 2, 2, 3, 3, 4, 4}},
      {u"R8G8B8", u"A16R16G16B16", {1, 0x10, 2, 0x20, 3, 0x30, 4, 0x40}, {0x10, 0x20, 0x30}},
  };
  for (const TConvertCase& c : cases) {
    EXPECT_EQ(Convert(PixelFormatByName(c.Dst), PixelFormatByName(c.Src), c.In), c.Out)
        << "to " << PixelFormatName(PixelFormatByName(c.Dst)).size() << " from " << PixelFormatName(PixelFormatByName(c.Src)).size();
  }
}

TEST(PixelFormat, InvalidFormatsInConversions) {
  TPixelFormat* invalid = PixelFormatByName(u"Q8");
  // To it: nothing is written.
  EXPECT_EQ(Convert(invalid, FormatA8R8G8B8, {1, 2, 3, 4}), std::vector<uint8_t>{0xEE});
  // From it: colours 0, alpha 255.
  EXPECT_EQ(Convert(FormatA8R8G8B8, invalid, {9}), (std::vector<uint8_t>{0, 0, 0, 255}));
  // With no alpha in the target, only black remains.
  EXPECT_EQ(Convert(FormatB5G6R5, invalid, {9}), (std::vector<uint8_t>{0, 0}));
}

TEST(PixelFormat, RowOperationsStayInsideTheirArrays) {
  // Destination first: 24-bit R8G8B8 bytes become A8R8G8B8 pixels, blue byte first.
  TPixelConverter* c = GetConverter(FormatA8R8G8B8, FormatR8G8B8);
  const std::vector<uint8_t> src = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  std::vector<TFColorA> dst(3, TFColorA{0xEE, 0xEE, 0xEE, 0xEE});
  // Ten pixels asked for, from byte 3: two are in the source, two fit after index 1.
  c->ConvertRow32(std::span(dst.data(), 3), 1, src, 3, 10);
  EXPECT_EQ(FColorAToColor(dst[0]), 0xEEEEEEEEu);
  // Source bytes 4, 5, 6 fill blue, green and red, and alpha becomes 255.
  EXPECT_EQ(FColorAToColor(dst[1]), 0xFF060504u);
  EXPECT_EQ(FColorAToColor(dst[2]), 0xFF090807u);
  c->ConvertRow32(dst, 5, src, 0, 1);  // index past the end: nothing
  c->ConvertRow32(dst, 0, src, 9, 1);  // offset past the end: nothing
  EXPECT_EQ(FColorAToColor(dst[0]), 0xEEEEEEEEu);

  std::vector<uint16_t> words(2, 0);
  // Only one word fits after index 1, so words[0] stays 0. Grey 0xFF packs to 0xFFFF.
  GetConverter(FormatB5G6R5, FormatY8)->ConvertRow16(words, 1, std::vector<uint8_t>{0xFF, 0xFF}, 0, 2);
  EXPECT_EQ(words[0], 0);
  EXPECT_EQ(words[1], 0xFFFF);
}

// A format object made outside the registry works by its name.
class TForeignFormat : public TPixelFormat {
public:
  // The object exists only under this name and not in the registry.
  TForeignFormat() : TPixelFormat(TByteString::FromText(u"A8R8G8B8")) {}
};

TEST(PixelFormat, ForeignFormatsMapByName) {
  TRef<TForeignFormat> foreign = MakeRef<TForeignFormat>();
  // A format made outside the registry is matched to the registry's object of the same name, so it
  // shares that object's converters. A null format maps to null.
  EXPECT_EQ(AsCommonPixelFormat(foreign.Get()), FormatA8R8G8B8);
  EXPECT_EQ(GetConverter(FormatR8G8B8, foreign.Get()), GetConverter(FormatR8G8B8, FormatA8R8G8B8));
  EXPECT_EQ(AsCommonPixelFormat(nullptr), nullptr);
}

}  // namespace
}  // namespace tamrel
