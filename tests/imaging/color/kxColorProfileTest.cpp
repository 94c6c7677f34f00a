/*
 * Tests the colour-profile module: the built-in profiles and the global output profile, and
 * recognising sRGB data by a marker text near the start of the bytes. It also covers creating
 * transforms only through the replaceable GetColorTransformHook, and the per-profile lattice that
 * ConvertColorToProfile builds once and interpolates. The remaining tests cover loaders registered
 * by file extension and the built-in ICC bytes. Those bytes are checked against their header
 * fields and converted by Little CMS, which is loaded at run time with dlopen. The fixture
 * restores the hook and the output profile after each test, because both are process-wide state.
 */
#include "imaging/color/kxColorProfile.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "core/streams/kxStream.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/color/kxColorProfileData.h"

namespace tamrel {
namespace {

// A transform that leaves every pixel alone, counting its uses.
class TIdentityTransform : public TColorTransform {
public:
  using TColorTransform::TColorTransform;
  // Applied is a static counter shared by every test, so tests compare it before and after a call
  // rather than against a fixed value.
  void Apply(TBitmap*) override { ++Applied; }
  static inline int Applied = 0;
};

TRef<TColorTransform> MakeIdentity(TColorProfile* source, TColorProfile* destination) {
  return MakeRef<TIdentityTransform>(source, destination);
}
// The hook may return the shared empty transform; CreateColorTransform then answers null, as the
// last check of TransformsOnlyThroughTheHook shows.
TRef<TColorTransform> MakeEmpty(TColorProfile*, TColorProfile*) { return GetEmptyColorTransform(); }

class ColorProfileTest : public ::testing::Test {
protected:
  // Without this reset, a hook or output profile set by one test would change the results of every
  // later test.
  void TearDown() override {
    GetColorTransformHook = {};
    SetOutputColorProfile(nullptr, false);
  }
};

TEST_F(ColorProfileTest, BuiltInProfilesAndTheOutputProfile) {
  ASSERT_NE(ProfileSRGB, nullptr);
  EXPECT_EQ(ProfileSRGB->Name, u"sRGB");
  EXPECT_EQ(ProfileYUVsRGB->Name, u"YUVsRGB");
  EXPECT_NE(ProfileYUVsRGB, ProfileSRGB);
  // YUVsRGB is a separate object that shares sRGB's bytes, so identity, not content, tells the two
  // apart.
  EXPECT_EQ(ProfileYUVsRGB->Data(), ProfileSRGB->Data());
  EXPECT_EQ(ProfileBT2020G24->Name, u"BT2020_G24");
  EXPECT_EQ(GetOutputColorProfile(), ProfileSRGB);
  SetOutputColorProfile(ProfileAdobeRGB, false);
  EXPECT_EQ(GetOutputColorProfile(), ProfileAdobeRGB);
  // Passing null restores sRGB as the output profile rather than leaving none.
  SetOutputColorProfile(nullptr, false);
  EXPECT_EQ(GetOutputColorProfile(), ProfileSRGB);
}

TEST_F(ColorProfileTest, ProfileFromDataFindsTheSRGBTextOnlyNearTheStart) {
  // Empty data yields no profile at all.
  EXPECT_FALSE(ProfileFromData({}, u"x"));
  std::vector<uint8_t> data(700, 0);
  const std::string text = "sRGB IEC61966-2.1";
  std::memcpy(data.data() + 600, text.data(), text.size());
  // The 17-byte marker placed at 600 ends at 617, past the first 512 bytes, so a new profile named
  // "far" is made instead of the built-in sRGB.
  TRef<TColorProfile> far = ProfileFromData(data, u"far");
  ASSERT_TRUE(far);
  EXPECT_NE(far.Get(), ProfileSRGB);
  EXPECT_EQ(far->Name, u"far");
  // Ending exactly at byte 512 still counts; one byte later does not.
  std::vector<uint8_t> edge(700, 0);
  // The marker starts at 512 - 17 = 495 and ends exactly at byte 512; starting at 496 below puts
  // its end at 513.
  std::memcpy(edge.data() + 512 - text.size(), text.data(), text.size());
  EXPECT_EQ(ProfileFromData(edge, u"edge").Get(), ProfileSRGB);
  std::vector<uint8_t> over(700, 0);
  std::memcpy(over.data() + 513 - text.size(), text.data(), text.size());
  EXPECT_NE(ProfileFromData(over, u"over").Get(), ProfileSRGB);
  // The built-in sRGB bytes are recognised as themselves.
  EXPECT_EQ(ProfileFromData(ProfileSRGB->Data(), u"").Get(), ProfileSRGB);
  // MatchLengthAt counts matching leading characters at a position up to a cap: "sRGB IEC" is cut
  // to 4 by the cap, and "sRGX" stops at 3 where X differs, well before the cap of 10.
  EXPECT_EQ(MatchLengthAt(edge, u"sRGB IEC", static_cast<int32_t>(512 - text.size()), 4), 4);
  EXPECT_EQ(MatchLengthAt(edge, u"sRGX", static_cast<int32_t>(512 - text.size()), 10), 3);
}

TEST_F(ColorProfileTest, TransformsOnlyThroughTheHook) {
  // Two nulls need nothing. A null against FunkyRGB, or YUVsRGB against null, needs a transform
  // even though YUVsRGB has sRGB's bytes.
  EXPECT_FALSE(NeedsColorTransform(nullptr, nullptr));
  EXPECT_TRUE(NeedsColorTransform(nullptr, ProfileFunkyRGB));
  EXPECT_TRUE(NeedsColorTransform(ProfileYUVsRGB, nullptr));
  // No hook is set yet, so even a real profile pair gives no transform.
  EXPECT_FALSE(CreateColorTransform(ProfileSRGB, ProfileFunkyRGB));
  GetColorTransformHook = TGetColorTransformFunc::Of<&MakeIdentity>();
  TRef<TColorTransform> t = CreateColorTransform(nullptr, ProfileFunkyRGB);
  ASSERT_TRUE(t);
  // The null source was resolved to the output profile, which TearDown keeps at sRGB.
  EXPECT_EQ(t->Source(), ProfileSRGB);
  EXPECT_EQ(t->Destination(), ProfileFunkyRGB);
  // A null destination also resolves to sRGB, which equals the source, so the hook is not asked.
  EXPECT_FALSE(CreateColorTransform(ProfileSRGB, nullptr));
  GetColorTransformHook = TGetColorTransformFunc::Of<&MakeEmpty>();
  EXPECT_FALSE(CreateColorTransform(ProfileSRGB, ProfileFunkyRGB));
}

// The input carries alpha 0x80; the result is plain RGB with the same channels, since no transform
// exists.
TEST_F(ColorProfileTest, ConvertColorWithoutATransformKeepsTheChannels) {
  const TColor c = MakeColor(19, 197, 255, 0x80);
  EXPECT_EQ(ConvertColorToProfile(nullptr, c), MakeRGB(19, 197, 255));
  TRef<TColorProfile> p = NewColorProfile(ProfileSRGB->Data(), u"no hook");
  EXPECT_EQ(ConvertColorToProfile(p.Get(), c), MakeRGB(19, 197, 255));
  // With no hook, converting never built a lattice for this profile.
  EXPECT_EQ(p->Lattice(), nullptr);
}

TEST_F(ColorProfileTest, IdentityLatticeKeepsEndsAndMovesInnerValuesByOne) {
  GetColorTransformHook = TGetColorTransformFunc::Of<&MakeIdentity>();
  TRef<TColorProfile> p = NewColorProfile(ProfileSRGB->Data(), u"copy");
  int applied = TIdentityTransform::Applied;
  // The lattice samples 32 levels per channel and interpolates between them. Values on a sample,
  // such as 0 and 255, come back exact, while 19 and 197 land one step off.
  EXPECT_EQ(ConvertColorToProfile(p.Get(), MakeColor(0, 255, 19, 0xFF)), MakeRGB(0, 255, 18));
  EXPECT_EQ(ConvertColorToProfile(p.Get(), MakeRGB(197, 255, 0)), MakeRGB(198, 255, 0));
  // Both conversions ran the transform once, when the lattice was built; the second reused it.
  EXPECT_EQ(TIdentityTransform::Applied, applied + 1);  // built once
  ASSERT_NE(p->Lattice(), nullptr);
  EXPECT_EQ(p->Lattice()->Width(), 32);
  // The lattice holds 32 x 32 x 32 samples, laid out as 32 columns by 32 x 32 = 1024 rows.
  EXPECT_EQ(p->Lattice()->Height(), 1024);
  for (int v = 0; v < 256; ++v) {
    TColor out = ConvertColorToProfile(p.Get(), MakeRGB(static_cast<uint8_t>(v), static_cast<uint8_t>(v), 0));
    EXPECT_LE(std::abs(ColorRed(out) - v), 1) << v;
  }
  // The output profile stands in for nil.
  SetOutputColorProfile(p.Get(), false);
  // With the copy as output profile, a null profile converts through its lattice, so 19 turns into
  // 18 as above.
  EXPECT_EQ(ConvertColorToProfile(nullptr, MakeRGB(19, 0, 0)), MakeRGB(18, 0, 0));
}

TEST_F(ColorProfileTest, LatticeHelpers) {
  // The 32 levels span 0 to 255 in 31 steps, rounded: 255 / 31 = 8.23 gives 8, and 30 x 255 / 31 =
  // 246.77 gives 247.
  EXPECT_EQ(LatticeValue(0), 0);
  EXPECT_EQ(LatticeValue(1), 8);
  EXPECT_EQ(LatticeValue(30), 247);
  EXPECT_EQ(LatticeValue(31), 255);
  TFColor a{0, 100, 200};
  // Blend weight 0x8000 is one half of 65536. Blue: (32768 x 255 + 32767) / 65536 = 127.99, which
  // truncates to 127. Green: 100 + (32768 x (0 - 100) + 32767) / 65536 = 100 - 49.5 truncated
  // toward zero to 100 - 49 = 51. Red is the same at both ends and stays 200.
  LerpLatticePixel(a, {255, 0, 200}, 0x8000);
  // (f (w - v) + 32767) / 65536 truncates toward zero both ways.
  EXPECT_EQ(a.B, 127);
  EXPECT_EQ(a.G, 51);
  EXPECT_EQ(a.R, 200);
}

// Accepts only streams whose first byte is 'P' and builds a profile from that one byte. It leaves
// the name empty, and the name check below shows LoadColorProfile sets it from the file name.
TRef<TColorProfile> LoadAnyProfile(TStream* stream, const UString&) {
  uint8_t first = stream->ReadUInt8();
  if (first != 'P') return nullptr;
  std::array<uint8_t, 1> bytes{first};
  return NewColorProfile(bytes, u"");
}

TEST_F(ColorProfileTest, LoadersByExtensionAndPositionRestored) {
  // With no stream and no registered loader for the path, the load fails.
  EXPECT_FALSE(LoadColorProfile(nullptr, u"/nonexistent/file.icc"));
  RegisterColorProfileLoader(&LoadAnyProfile, {u".icc"});
  TRef<TStream> good = MakeRef<TStringStream>("P");
  // The loader was registered for ".icc" and is found for ".ICC", so the extension match ignores
  // case; the profile is named after the whole path.
  TRef<TColorProfile> p = LoadColorProfile(good.Get(), u"x.ICC");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->Name, u"x.ICC");
  // No loader is registered for ".png", so the same good stream yields nothing.
  EXPECT_FALSE(LoadColorProfile(good.Get(), u"x.png"));
  TRef<TStream> bad = MakeRef<TStringStream>("QQ");
  EXPECT_FALSE(LoadColorProfile(bad.Get(), u"noext"));
  // Whatever the failed attempt read, the stream is back at position 0 afterwards.
  EXPECT_EQ(bad->GetPosition(), 0);
}

// --- The built-in bytes, read by Little CMS ---

class TLittleCms {
public:
  // Little CMS is opened at run time, so the test binary does not link against it. Any symbol that
  // is missing stays null, and Ready reports the library unusable.
  TLittleCms() {
    fLib = dlopen("liblcms2.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!fLib) return;
    OpenFromMem = reinterpret_cast<void* (*)(const void*, uint32_t)>(dlsym(fLib, "cmsOpenProfileFromMem"));
    Close = reinterpret_cast<int (*)(void*)>(dlsym(fLib, "cmsCloseProfile"));
    Create = reinterpret_cast<void* (*)(void*, uint32_t, void*, uint32_t, uint32_t, uint32_t)>(
        dlsym(fLib, "cmsCreateTransform"));
    Transform = reinterpret_cast<void (*)(void*, const void*, void*, uint32_t)>(dlsym(fLib, "cmsDoTransform"));
    Delete = reinterpret_cast<void (*)(void*)>(dlsym(fLib, "cmsDeleteTransform"));
  }
  ~TLittleCms() {
    if (fLib) dlclose(fLib);
  }
  // Convert calls all five entry points, so each must have been found.
  bool Ready() const { return fLib && OpenFromMem && Close && Create && Transform && Delete; }

  // RGB bytes in, RGB bytes out, perceptual intent.
  std::array<uint8_t, 3> Convert(std::span<const uint8_t> from, std::span<const uint8_t> to,
                                 std::array<uint8_t, 3> rgb) {
    // Little CMS's packed format word: colour space in the bits from 16 up, three channels from
    // bit 3, one byte per channel in the low bits.
    constexpr uint32_t kTypeRGB8 = (4u << 16) | (3u << 3) | 1u;
    void* src = OpenFromMem(from.data(), static_cast<uint32_t>(from.size()));
    void* dst = OpenFromMem(to.data(), static_cast<uint32_t>(to.size()));
    std::array<uint8_t, 3> out{};
    if (src && dst) {
      // Intent 0 is perceptual and the flags are 0. A failed open or create is reported through
      // EXPECT, and the pixel stays all zeros.
      void* t = Create(src, kTypeRGB8, dst, kTypeRGB8, 0, 0);
      EXPECT_NE(t, nullptr);
      if (t) {
        Transform(t, rgb.data(), out.data(), 1);
        Delete(t);
      }
    }
    EXPECT_NE(src, nullptr);
    EXPECT_NE(dst, nullptr);
    // Each profile is closed only after the transform made from it has been deleted.
    if (src) Close(src);
    if (dst) Close(dst);
    return out;
  }

  void* (*OpenFromMem)(const void*, uint32_t) = nullptr;
  int (*Close)(void*) = nullptr;
  void* (*Create)(void*, uint32_t, void*, uint32_t, uint32_t, uint32_t) = nullptr;
  void (*Transform)(void*, const void*, void*, uint32_t) = nullptr;
  void (*Delete)(void*) = nullptr;

private:
  void* fLib = nullptr;
};

TEST(BuiltinProfileDataTest, HeadersAndVersions) {
  struct TCase {
    TBuiltinProfile Which;
    uint8_t Major, Minor;
  };
  for (TCase c : {TCase{TBuiltinProfile::SRGB, 2, 0x10}, TCase{TBuiltinProfile::AdobeRGB, 2, 0x10},
                  TCase{TBuiltinProfile::BT2020, 4, 0x20}, TCase{TBuiltinProfile::BT2020G24, 4, 0x20},
                  TCase{TBuiltinProfile::FunkyRGB, 2, 0x40}, TCase{TBuiltinProfile::BT2020Display, 4, 0x30}}) {
    auto data = BuiltinProfileData(c.Which);
    // An ICC profile begins with a 128-byte header followed by a 4-byte tag count, hence at least
    // 132 bytes.
    ASSERT_GE(data.size(), 132u);
    // The header's first four bytes hold the profile's total size in big-endian order, which must
    // match the built-in data's length.
    uint32_t size = (uint32_t{data[0]} << 24) | (uint32_t{data[1]} << 16) | (uint32_t{data[2]} << 8) | data[3];
    EXPECT_EQ(size, data.size());
    // Byte 8 is the major version and byte 9 holds the minor and bug-fix digits as nibbles, so
    // 0x10 reads as 2.1 and 0x20 as 4.2.
    EXPECT_EQ(data[8], c.Major);
    EXPECT_EQ(data[9], c.Minor);
    // Bytes 12 to 23 hold three 4-byte signatures: display device class, RGB data colour space and
    // XYZ connection space; "acsp" at byte 36 marks an ICC file.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.data()) + 12, 12), "mntrRGB XYZ ");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.data()) + 36, 4), "acsp");
  }
}

TEST(BuiltinProfileDataTest, LittleCmsReadsEveryProfile) {
  TLittleCms cms;
  ASSERT_TRUE(cms.Ready()) << "liblcms2.so.2 (package liblcms2-2) is needed";
  auto srgb = BuiltinProfileData(TBuiltinProfile::SRGB);
  // Converting sRGB to itself must return each pixel unchanged, black, white and pure primaries
  // included.
  for (std::array<uint8_t, 3> rgb : {std::array<uint8_t, 3>{0, 0, 0}, {255, 255, 255}, {19, 197, 100}, {255, 0, 0}})
    EXPECT_EQ(cms.Convert(srgb, srgb, rgb), rgb);
  auto funky = BuiltinProfileData(TBuiltinProfile::FunkyRGB);
  // sRGB's red is FunkyRGB's blue primary, and so on around.
  EXPECT_EQ(cms.Convert(srgb, funky, {255, 0, 0}), (std::array<uint8_t, 3>{0, 0, 255}));
  EXPECT_EQ(cms.Convert(srgb, funky, {0, 255, 0}), (std::array<uint8_t, 3>{255, 0, 0}));
  EXPECT_EQ(cms.Convert(srgb, funky, {0, 0, 255}), (std::array<uint8_t, 3>{0, 255, 0}));
  for (TBuiltinProfile other : {TBuiltinProfile::AdobeRGB, TBuiltinProfile::BT2020, TBuiltinProfile::BT2020G24,
                                TBuiltinProfile::BT2020Display}) {
    auto data = BuiltinProfileData(other);
    // Every other built-in keeps white at white.
    EXPECT_EQ(cms.Convert(srgb, data, {255, 255, 255}), (std::array<uint8_t, 3>{255, 255, 255}));
    // Wider gamuts pull sRGB's pure red inwards.
    EXPECT_LT(cms.Convert(srgb, data, {255, 0, 0})[0], 255);
  }
}

}  // namespace
}  // namespace tamrel
