/*
 * Checks the binding to Little CMS that is loaded at run time: type and flag codes against
 * lcms2.h, loading once per process, profile descriptions, opening profiles from a byte range,
 * quiet failure when the library is missing, profile files, transforms of bitmap rectangles, and
 * half-float conversion. This test program also links Little CMS and zlib, so dladdr on their
 * symbols finds real shared-object files to point the binding's lookups at; the LcmsLookups
 * fixture resets the lookups in TearDown. Profiles come either from Little CMS itself or from the
 * built-in profile data.
 */
#include "imaging/lcms/lcms2.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <lcms2.h>
#include <zlib.h>

#include <array>
#include <cmath>
#include <fstream>
#include <limits>
#include <thread>

#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/color/kxColorProfile.h"
#include "imaging/color/kxColorProfileData.h"
#include "imaging/lcms/LcmsTypeCheck.h"
#include "tests/core/TestFolder.h"

namespace tamrel {
namespace {

// The file a symbol was loaded from.
std::string LibraryOf(const void* symbol) {
  Dl_info info{};
  // dladdr returns nonzero on success; a failure or a missing file name gives an empty string.
  return dladdr(symbol, &info) && info.dli_fname ? info.dli_fname : "";
}

// An sRGB profile made by Little CMS, described as the text given.
std::vector<uint8_t> LittleCmsProfile(const char* description) {
  // Built by Little CMS, so the description tag holds exactly the given text.
  cmsHPROFILE profile = cmsCreate_sRGBProfile();
  cmsMLU* text = cmsMLUalloc(nullptr, 1);
  cmsMLUsetASCII(text, "en", "US", description);
  cmsWriteTag(profile, cmsSigProfileDescriptionTag, text);
  cmsMLUfree(text);
  cmsUInt32Number size = 0;
  // The first call, with a null buffer, only reports the size; the second writes the bytes.
  cmsSaveProfileToMem(profile, nullptr, &size);
  std::vector<uint8_t> bytes(size);
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  return bytes;
}

std::span<const uint8_t> Builtin(TBuiltinProfile which) { return BuiltinProfileData(which); }

// Points the binding somewhere else for one test and back afterwards.
class LcmsLookups : public ::testing::Test {
protected:
  void TearDown() override { ResetLcmsLibraryLookups(); }
};

TEST(LcmsCodes, MatchLittleCms) {
  EXPECT_EQ(kLcmsTypeBGR8, static_cast<uint32_t>(TYPE_BGR_8));
  EXPECT_EQ(kLcmsTypeBGRA8, static_cast<uint32_t>(TYPE_BGRA_8));
  EXPECT_EQ(kLcmsTypeBGR16, static_cast<uint32_t>(TYPE_BGR_16));
  EXPECT_EQ(kLcmsTypeBGRA16, static_cast<uint32_t>(TYPE_BGRA_16));
  EXPECT_EQ(kLcmsTypeRGBA8, static_cast<uint32_t>(TYPE_RGBA_8));
  EXPECT_EQ(kLcmsTypeABGR8, static_cast<uint32_t>(TYPE_ABGR_8));
  EXPECT_EQ(kLcmsTypeBGRAHalf, static_cast<uint32_t>(TYPE_BGRA_HALF_FLT));
  EXPECT_EQ(kLcmsTypeBGRAFloat, static_cast<uint32_t>(TYPE_BGRA_FLT));
  // The half and float codes are also pinned to literal values, not only to the header's macros.
  EXPECT_EQ(kLcmsTypeBGRAHalf, 0x44449Au);
  EXPECT_EQ(kLcmsTypeBGRAFloat, 0x44449Cu);

  // The first argument adds black-point compensation; among the shown cases 1 gives no-optimise, 2
  // high- and 3 low-resolution precalculation, 0 adds nothing and an unknown 9 gives no flags at
  // all.
  EXPECT_EQ(LcmsTransformFlags(true, 0, false), static_cast<uint32_t>(cmsFLAGS_BLACKPOINTCOMPENSATION));
  EXPECT_EQ(LcmsTransformFlags(false, 1, true), static_cast<uint32_t>(cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NULLTRANSFORM));
  EXPECT_EQ(LcmsTransformFlags(false, 2, false), static_cast<uint32_t>(cmsFLAGS_HIGHRESPRECALC));
  EXPECT_EQ(LcmsTransformFlags(false, 3, false), static_cast<uint32_t>(cmsFLAGS_LOWRESPRECALC));
  EXPECT_EQ(LcmsTransformFlags(false, 9, false), 0u);
  EXPECT_EQ(kLcmsFlagCopyAlpha, static_cast<uint32_t>(cmsFLAGS_COPY_ALPHA));

  EXPECT_EQ(LcmsPixelType(FormatR8G8B8), TYPE_BGR_8);
  EXPECT_EQ(LcmsPixelType(FormatA8R8G8B8), TYPE_BGRA_8);
  // The 16-bit format maps to half-float blue-green-red-alpha; a grey Y8 format has no mapping and
  // gives -1.
  EXPECT_EQ(LcmsPixelType(FormatA16R16G16B16), TYPE_BGRA_HALF_FLT);
  EXPECT_EQ(LcmsPixelType(FormatY8), -1);
  EXPECT_FALSE(LcmsSupportsFormat(nullptr));
  EXPECT_TRUE(LcmsSupportsFormat(FormatA8R8G8B8));
}

TEST(LcmsCodes, StartUpCheckWritesOnlyMismatches) {
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(CheckLcmsTypes());
  EXPECT_FALSE(CheckLcmsType("TYPE_X", 0x4041A, 0x40419));
  // Only the mismatch is printed: its name, then both values as six hex digits, the first given
  // before the second.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "TYPE_X ? 04041A = 040419 : 0\n");
}

TEST(Lcms, LoadsOnceFromTheSystem) {
  auto lcms = GetLcms();
  ASSERT_TRUE(lcms && lcms->Loaded()) << "liblcms2.so.2 (package liblcms2-2) is needed";
  EXPECT_TRUE(LcmsAvailable());
  EXPECT_EQ(LcmsLibraryPath(), lcms->Path());
  EXPECT_NE(lcms->Path().find(u"liblcms2.so.2"), UString::npos);
  // A second call returns the same binding object.
  EXPECT_EQ(GetLcms().Get(), lcms.Get());

  std::vector<std::thread> threads;
  std::vector<TLcmsDll*> seen(8);
  // Eight threads ask at once, and every one must get the single binding already made.
  for (std::size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&seen, i] { seen[i] = GetLcms().Get(); });
  for (auto& t : threads) t.join();
  for (TLcmsDll* each : seen) EXPECT_EQ(each, lcms.Get());
}

TEST(Lcms, ProfileDescriptions) {
  UString text = u"old";
  GetProfileDescription(text, LittleCmsProfile("sRGB IEC61966-2.1"));
  EXPECT_EQ(text, u"sRGB IEC61966-2.1");
  GetProfileDescription(text, Builtin(TBuiltinProfile::SRGB));
  EXPECT_EQ(text, u"sRGB IEC61966-2.1");
  GetProfileDescription(text, LittleCmsProfile("Caf\xE9 \x01"));
  // The byte E9 is read as U+00E9, and only the trailing control byte 0x01 is dropped; the space
  // before it stays.
  EXPECT_EQ(text, u"Caf\u00E9 ");  // trailing control bytes go, 8-bit text stays
  text = u"old";
  // 200 bytes of 'A' are no profile, so the old text is replaced by an empty one.
  GetProfileDescription(text, std::vector<uint8_t>(200, 0x41));
  EXPECT_EQ(text, u"");
  GetProfileDescription(text, {});
  EXPECT_EQ(text, u"");
}

TEST(Lcms, OpenProfileTakesARange) {
  auto lcms = GetLcms();
  ASSERT_TRUE(lcms->Loaded());
  auto bytes = LittleCmsProfile("range");
  std::vector<uint8_t> padded = {9, 9, 9};
  padded.insert(padded.end(), bytes.begin(), bytes.end());
  // Arguments are the bytes, a start offset and a length; a length past the end, here 1 << 30 from
  // offset 3, is cut to the bytes that remain.
  void* p = lcms->OpenProfile(padded, 3, 1 << 30);
  ASSERT_TRUE(p);
  lcms->Api().CloseProfile(p);
  // A negative start still opens the profile, read from the first byte.
  p = lcms->OpenProfile(bytes, -5, static_cast<int64_t>(bytes.size()));
  ASSERT_TRUE(p);
  lcms->Api().CloseProfile(p);
  // An offset at the end or a zero length leaves nothing to open, giving null.
  EXPECT_FALSE(lcms->OpenProfile(bytes, static_cast<int64_t>(bytes.size()), 10));
  EXPECT_FALSE(lcms->OpenProfile(bytes, 0, 0));
}

TEST_F(LcmsLookups, WithoutTheLibraryEverythingIsQuietlyEmpty) {
  // Both the bundle path and the system name are empty, so nothing can be loaded.
  SetLcmsLibraryLookups(u"", "");
  EXPECT_FALSE(LcmsAvailable());
  EXPECT_EQ(LcmsLibraryPath(), u"");
  UString text = u"old";
  EXPECT_NO_THROW(GetProfileDescription(text, Builtin(TBuiltinProfile::SRGB)));
  EXPECT_EQ(text, u"");
  auto a = NewSysDirectWrapper(2, 2, FormatR8G8B8);
  // The transform reports false instead of throwing when there is no library.
  EXPECT_FALSE(TransformBitmapRect(a.Get(), a.Get(), {0, 0, 2, 2}, {0, 0}, Builtin(TBuiltinProfile::SRGB),
                                   Builtin(TBuiltinProfile::SRGB), 0));
  EXPECT_FALSE(LoadProfileFile(u"/nonexistent.icc"));
  // A reload changes nothing while the library stays missing.
  EXPECT_FALSE(GetLcms(true)->Loaded());
}

TEST_F(LcmsLookups, BundleFileFirstAndEveryFunctionNeeded) {
  // The files this process loaded Little CMS and zlib from.
  const std::string lcmsFile = LibraryOf(reinterpret_cast<const void*>(&cmsCreate_sRGBProfile));
  const std::string zlibFile = LibraryOf(reinterpret_cast<const void*>(&crc32));
  ASSERT_FALSE(lcmsFile.empty());
  // With only a bundle path the binding loads from that file and reports it as its path.
  SetLcmsLibraryLookups(FromFileSystemName(lcmsFile), "");
  EXPECT_EQ(LcmsLibraryPath(), FromFileSystemName(lcmsFile));
  // A bundle file without the functions is not replaced by the system's.
  SetLcmsLibraryLookups(FromFileSystemName(zlibFile), "liblcms2.so.2");
  EXPECT_FALSE(LcmsAvailable());
  EXPECT_FALSE(GetLcms()->Api().GetProfileInfoASCII);
  // A bundle file that is not there is.
  SetLcmsLibraryLookups(u"/nonexistent/liblcms2.so.2", "liblcms2.so.2");
  EXPECT_TRUE(LcmsAvailable());
  // Reload makes a new binding of a loaded one.
  auto before = GetLcms();
  // A reload builds a new binding object even though the old one was loaded.
  auto after = GetLcms(true);
  EXPECT_NE(before.Get(), after.Get());
  EXPECT_TRUE(after->Loaded());
}

class ProfileFiles : public TestFolder {};

TEST_F(ProfileFiles, SizeLimitAndUsableProfiles) {
  auto srgb = Builtin(TBuiltinProfile::SRGB);
  // Pads the bytes with zeros to the given size and writes them; Native gives the name on disk,
  // and Path the name handed to the loader.
  const auto write = [&](const std::string& name, std::span<const uint8_t> bytes, std::size_t size) {
    std::vector<uint8_t> padded(bytes.begin(), bytes.end());
    padded.resize(size, 0);
    std::ofstream(Native(name), std::ios::binary).write(reinterpret_cast<const char*>(padded.data()),
                                                        static_cast<std::streamsize>(padded.size()));
    return Path(name);
  };
  // The sRGB profile padded to exactly kMaxProfileFileBytes still loads and is matched by
  // description to the shared ProfileSRGB; one byte more is refused.
  auto atLimit = LoadProfileFile(write("limit.icc", srgb, kMaxProfileFileBytes));
  ASSERT_TRUE(atLimit);
  EXPECT_EQ(atLimit.Get(), ProfileSRGB);  // the built-in profile by its description
  EXPECT_FALSE(LoadProfileFile(write("over.icc", srgb, kMaxProfileFileBytes + 1)));

  const auto adobe = Builtin(TBuiltinProfile::AdobeRGB);
  auto other = LoadProfileFile(write("adobe.icc", adobe, adobe.size()));
  ASSERT_TRUE(other);
  // A profile not matched to a built-in one is named by its file path and keeps all its bytes.
  EXPECT_EQ(other->Name, Path("adobe.icc"));
  EXPECT_EQ(other->Data().size(), adobe.size());
  // Bytes that are no profile and a file that does not exist both give null.
  EXPECT_FALSE(LoadProfileFile(write("junk.icc", std::vector<uint8_t>(500, 7), 500)));
  EXPECT_FALSE(LoadProfileFile(Path("missing.icc")));
}

TEST(Lcms, TransformBitmapRect) {
  auto source = NewSysDirectWrapper(3, 2, FormatR8G8B8);
  const TFColor colours[6] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {10, 20, 30}, {40, 50, 60}, {70, 80, 90}};
  // Filled row by row: i / 3 is the row and i % 3 the column; TFColor's fields are blue, green,
  // red.
  for (int i = 0; i < 6; ++i) source->Row24(i / 3)[i % 3] = colours[i];
  auto srgb = Builtin(TBuiltinProfile::SRGB);
  auto funky = Builtin(TBuiltinProfile::FunkyRGB);

  // Into 32 bits, unchanged colours, clipped at the destination's edge.
  auto same = NewSysDirectWrapper(2, 2, FormatA8R8G8B8);
  // The rectangle is in the destination and the point is the source corner: destination x from 1
  // to 5 is cut to x = 1 on a 2-wide bitmap, and it takes source (0, 1), whose blue 10 and red 30
  // appear.
  ASSERT_TRUE(TransformBitmapRect(same.Get(), source.Get(), {1, 0, 5, 1}, {0, 1}, srgb, srgb, 0));
  EXPECT_EQ(same->Row32(0)[1].B, 10);
  EXPECT_EQ(same->Row32(0)[1].R, 30);
  EXPECT_EQ(same->Row32(1)[1].R, 0);  // outside the rectangle

  // sRGB's red, green and blue are the blue, red and green of a profile
  // whose primaries are sRGB's green, blue and red.
  auto rotated = NewSysDirectWrapper(3, 1, FormatR8G8B8);
  // The destination's profile comes first, the source's second. Source red {0, 0, 255} comes out
  // with blue 255, green as red and blue as green, as the nine values show.
  ASSERT_TRUE(TransformBitmapRect(rotated.Get(), source.Get(), {0, 0, 3, 1}, {0, 0}, funky, srgb, 1));
  const TFColor* out = rotated->Row24(0);
  EXPECT_EQ((std::array<int, 9>{out[0].B, out[0].G, out[0].R, out[1].B, out[1].G, out[1].R, out[2].B, out[2].G,
                                out[2].R}),
            (std::array<int, 9>{255, 0, 0, 0, 0, 255, 0, 255, 0}));

  // Half floats from a 24-bit source.
  auto halves = NewSysDirectWrapper(3, 1, FormatA16R16G16B16);
  // Destination (1, 0) takes source (1, 1), blue 40, green 50, red 60; half floats are 2 bytes
  // each in blue, green, red, alpha order, so red sits at byte 4 and alpha at byte 6, set to 1.0
  // for a source without alpha.
  ASSERT_TRUE(TransformBitmapRect(halves.Get(), source.Get(), {0, 0, 3, 1}, {0, 1}, srgb, srgb, 0));
  const uint8_t* pixel = PixelAddress(halves.Get(), 1, 0);
  EXPECT_NEAR(HalfPtrToFloat(pixel), 40 / 255.0f, 2e-3);
  EXPECT_NEAR(HalfPtrToFloat(pixel + 4), 60 / 255.0f, 2e-3);
  EXPECT_NEAR(HalfPtrToFloat(pixel + 6), 1.0f, 1e-3);

  // The cases shown to fail: a 32-bit source into half floats, a rectangle wholly outside the
  // destination, an empty profile and a grey destination.
  EXPECT_FALSE(TransformBitmapRect(halves.Get(), same.Get(), {0, 0, 2, 1}, {0, 0}, srgb, srgb, 0));
  EXPECT_FALSE(TransformBitmapRect(same.Get(), source.Get(), {5, 5, 9, 9}, {0, 0}, srgb, srgb, 0));
  EXPECT_FALSE(TransformBitmapRect(same.Get(), source.Get(), {0, 0, 2, 2}, {0, 0}, {}, srgb, 0));
  auto grey = NewSysDirectWrapper(2, 2, FormatY8);
  EXPECT_FALSE(TransformBitmapRect(grey.Get(), source.Get(), {0, 0, 2, 2}, {0, 0}, srgb, srgb, 0));
}

// Builds a float from its IEEE bit pattern, so the test can make a NaN with a chosen payload.
float FloatOf(uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, 4);
  return value;
}

TEST(HalfFloats, FromSingles) {
  const struct {
    float Value;
    uint16_t Half;
  } cases[] = {
      {1.0f, 0x3C00},
      {-2.0f, 0xC000},
      {65504.0f, 0x7BFF},
      {65519.99f, 0x7BFF},
      {65520.0f, 0x7C00},  // rounds up past the largest half
      {1e10f, 0x7C00},
      {-1e10f, 0xFC00},
      {std::numeric_limits<float>::infinity(), 0x7C00},
      {-1e-10f, 0x0000},  // too small: +0 whatever the sign
      {-0.0f, 0x0000},
      {std::ldexp(1.0f, -24), 0x0001},
      {std::ldexp(1.0f, -25), 0x0001},  // a tie rounds away from zero
      {-std::ldexp(1.5f, -24), 0x8002},
      {std::ldexp(0.99f, -25), 0x0000},
      {std::ldexp(1023.5f, -24), 0x0400},  // the carry reaches the smallest normal
      {1.0f + std::ldexp(1.0f, -11), 0x3C01},
      {1.0f + std::ldexp(1.0f, -12), 0x3C00},
  };
  // Values round to nearest: 65520 rounds past 65504 to infinity; 2^-25 is half the smallest step
  // 2^-24 and rounds up to 0x0001; 1023.5 x 2^-24 rounds to 1024 x 2^-24 = 2^-14, the smallest
  // normal 0x0400; 1 + 2^-11 is half a step above 1 and rounds up, 1 + 2^-12 rounds down.
  for (const auto& c : cases) EXPECT_EQ(FloatToHalf(c.Value), c.Half) << c.Value;
  const uint16_t nan = FloatToHalf(std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(nan & 0x7C00, 0x7C00);
  EXPECT_NE(nan & 0x3FF, 0);
  // Keeping only the top ten mantissa bits would lose this payload bit and give infinity, so the
  // result must still have a nonzero mantissa to stay a NaN.
  EXPECT_NE(FloatToHalf(FloatOf(0x7F800001)) & 0x3FF, 0);  // a payload below the kept bits
}

TEST(HalfFloats, EveryHalfComesBack) {
  // All 65536 halves go through HalfToFloat and back; NaNs are compared without their sign bit.
  for (uint32_t h = 0; h <= 0xFFFF; ++h) {
    const auto half = static_cast<uint16_t>(h);
    const float value = HalfToFloat(half);
    if ((half & 0x7C00) == 0x7C00 && (half & 0x3FF)) {
      ASSERT_TRUE(std::isnan(value)) << h;
      ASSERT_EQ(FloatToHalf(value) & 0x7FFF, half & 0x7FFF) << h;
      continue;
    }
    // -0 becomes +0 as every other number too small for a half does.
    ASSERT_EQ(FloatToHalf(value), half == 0x8000 ? 0 : half) << h;
  }
  EXPECT_EQ(HalfToFloat(0x0001), std::ldexp(1.0f, -24));
  // 0x3555 has exponent -2 and mantissa 341, giving (1 + 341 / 1024) / 4 = 1365 / 4096 exactly.
  EXPECT_EQ(HalfToFloat(0x3555), 0.333251953125f);

  float singles[2] = {0.5f, -1.0f};
  uint16_t halves[2] = {};
  FloatsToHalves(singles, halves, 2);
  EXPECT_EQ(halves[0], 0x3800);
  EXPECT_EQ(halves[1], 0xBC00);
  uint8_t unaligned[3] = {};
  // Written at an odd address, so storing and loading must work unaligned.
  StoreHalf(unaligned + 1, 2.0f);
  EXPECT_EQ(HalfPtrToFloat(unaligned + 1), 2.0f);
  const uint8_t bgr[3] = {0, 51, 255};
  float bgra[4] = {};
  // Each byte is divided by 255, so 51 gives 0.2 and 255 gives 1.0, and alpha is set to 1.0.
  BytesToFloatBGRA(bgr, bgra, 1);
  EXPECT_EQ(bgra[1], 51.0f / 255.0f);
  EXPECT_EQ(bgra[2], 1.0f);
  EXPECT_EQ(bgra[3], 1.0f);
}

}  // namespace
}  // namespace tamrel
