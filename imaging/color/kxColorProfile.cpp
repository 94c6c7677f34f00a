/*
 * Holds the built-in profiles, the output profile and the loader list as process globals, made by
 * InitializeKxColorProfile and released by FinalizeKxColorProfile. Transforms come only from
 * GetColorTransformHook. Profiles are compared as objects, so only ProfileSRGB itself counts as
 * sRGB. ConvertColorToProfile builds a profile's lattice once under gLatticeLock: a 32 x 32 x 32
 * grid of sRGB values, stored as a 32 x 1024 bitmap (row b * 32 + g, column r), pushed through a
 * transform from sRGB to the profile. It then reads a colour from the lattice by trilinear
 * interpolation.
 */
#include "imaging/color/kxColorProfile.h"

#include <algorithm>
#include <filesystem>

#include "core/files/kpFileUtils.h"
#include "core/streams/kxStream.h"
#include "core/text/kxCaseFolding.h"
#include "core/text/kxUTF8.h"
#include "core/threads/kpThreads2.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/color/kxColorProfileData.h"

namespace tamrel {

// Each holds one reference made at initialisation; nil before it and after finalisation.
TColorProfile* ProfileSRGB = nullptr;
TColorProfile* ProfileYUVsRGB = nullptr;
TColorProfile* ProfileAdobeRGB = nullptr;
TColorProfile* ProfileBT2020 = nullptr;
TColorProfile* ProfileBT2020G24 = nullptr;
TColorProfile* ProfileFunkyRGB = nullptr;
TGetColorTransformFunc GetColorTransformHook;
std::atomic<bool> ColorManagementEnabled{true};

namespace {

// Holds a reference when set. Nil makes GetOutputColorProfile answer ProfileSRGB, but makes
// ConvertColorToProfile with a nil profile leave the colour unchanged.
TColorProfile* gOutputProfile = nullptr;
TColorTransform* gEmptyTransform = nullptr;
// Guards the building of every profile's lattice.
TCriticalSection* gLatticeLock = nullptr;

struct TProfileLoaderItem {
  TColorProfileLoadFunc Load;
  std::vector<UString> Extensions;
};
std::vector<TProfileLoaderItem> gProfileLoaders;

constexpr std::u16string_view kSRGBDescription = u"sRGB IEC61966-2.1";
constexpr int32_t kLatticeSteps = 32;

void Release(TRefObject*& object) {
  if (TRefObject* held = std::exchange(object, nullptr)) TRefObject::DropReference(held);
}
template <class T>
void Release(T*& object) {
  TRefObject* held = object;
  object = nullptr;
  Release(held);
}

TColorProfile* NewBuiltin(TBuiltinProfile which, const char16_t* name) {
  return new TColorProfile(BuiltinProfileData(which), name);
}

// An empty extension list, or a file name without an extension, lets the loader try; otherwise the
// extension must equal one in the list, ignoring case.
bool ProfileLoaderAccepts(const std::vector<UString>& extensions, const UString& fileName) {
  if (extensions.empty()) return true;
  UString ext = ExtractExtension(fileName);
  if (ext.empty()) return true;
  return std::any_of(extensions.begin(), extensions.end(),
                     [&ext](const UString& e) { return SameTextIgnoreCase(e, ext); });
}

// Between a lower value a and an upper value c.
int32_t Lerp16(int32_t a, int32_t c, uint32_t f) {
  // Both ends are exact, so the last lattice step is reached exactly. Between them the rounding
  // adds 32767 and the division truncates toward zero.
  if (f == 0) return a;
  if (f == 0xFFFF) return c;
  return a + (static_cast<int32_t>(f) * (c - a) + 32767) / 65536;
}

struct TLatticePos {
  int32_t Index;
  uint32_t Fraction;
};

// 16.16 fixed point; 255 lands on index 30 with fraction 0xFFFF.
TLatticePos LatticePosition(uint8_t v) {
  // 7967 / 65536 is just under 31 / 255, so the index stays in 0..30 and Index + 1 is always a
  // valid lattice column or row. For v = 128: p = 1019776, index 15, fraction 36736 + 15 = 36751,
  // between steps 123 and 132.
  uint32_t p = uint32_t{v} * 7967;
  auto index = static_cast<int32_t>(p >> 16);
  return {index, ((p & 0xFFFF) + static_cast<uint32_t>(index)) & 0xFFFF};
}

TFColor LerpPixel(const TFColor& a, const TFColor& c, uint32_t f) {
  return {static_cast<uint8_t>(Lerp16(a.B, c.B, f)), static_cast<uint8_t>(Lerp16(a.G, c.G, f)),
          static_cast<uint8_t>(Lerp16(a.R, c.R, f))};
}

TFColor LatticeRowLerp(TSysBitmap* lattice, int32_t row, TLatticePos red) {
  const TFColor* pixels = lattice->Row24(row);
  return LerpPixel(pixels[red.Index], pixels[red.Index + 1], red.Fraction);
}

void BuildLattice(TColorProfile* profile, TSysBitmap*& lattice) {
  // From sRGB to the profile. This is nil when no hook is installed, colour management is off or
  // the profile is ProfileSRGB, and the lattice then stays nil.
  TRef<TColorTransform> transform = CreateColorTransform(ProfileSRGB, profile);
  if (!transform) return;
  TRef<TSysBitmap> made = NewSysBitmap(kLatticeSteps, kLatticeSteps * kLatticeSteps, FormatR8G8B8);
  FillColorLattice(made.Get());
  transform->Apply(made.Get());
  // The profile keeps the bitmap's reference and releases it in Cleanup.
  lattice = made.Detach();
}

}  // namespace

// --- TColorProfile and TColorTransform ---

TColorProfile::TColorProfile(std::span<const uint8_t> data, UString name)
    : Name(std::move(name)), fData(data.begin(), data.end()) {}

void TColorProfile::Cleanup() {
  Release(fLattice);
  TRefObject::Cleanup();
}

TColorTransform::TColorTransform(TColorProfile* source, TColorProfile* destination)
    : fSource(source), fDestination(destination) {
  TRefObject::AddReference(source);
  TRefObject::AddReference(destination);
}

void TColorTransform::Cleanup() {
  Release(fSource);
  Release(fDestination);
  TRefObject::Cleanup();
}

// --- Profiles ---

TColorProfile* GetOutputColorProfile() { return gOutputProfile ? gOutputProfile : ProfileSRGB; }

void SetOutputColorProfile(TColorProfile* profile, bool takeOwnership) {
  if (!takeOwnership) TRefObject::AddReference(profile);
  // Swapped in before the old one is released, so the global never names a released profile; with
  // takeOwnership the caller's reference is adopted.
  TColorProfile* previous = std::exchange(gOutputProfile, profile);
  Release(previous);
}

int32_t MatchLengthAt(std::span<const uint8_t> bytes, std::u16string_view text, int32_t start, int32_t count) {
  int32_t n = 0;
  // Counting stops at count, at the end of the text, at the end of the bytes or at the first
  // mismatch; a negative start gives 0.
  int32_t limit = std::min<int64_t>(count, static_cast<int64_t>(text.size()));
  while (n < limit && start >= 0 && static_cast<std::size_t>(start) + n < bytes.size() &&
         bytes[static_cast<std::size_t>(start) + n] == text[static_cast<std::size_t>(n)])
    ++n;
  return n;
}

TRef<TColorProfile> NewColorProfile(std::span<const uint8_t> data, const UString& name) {
  return MakeRef<TColorProfile>(data, name);
}

TRef<TColorProfile> ProfileFromData(std::span<const uint8_t> data, const UString& name) {
  if (data.empty()) return nullptr;
  if (ProfileSRGB) {
    // The text must lie wholly within the header area that names the
    // profile; a match further on is some other profile quoting it.
    auto window = data.first(std::min<std::size_t>(512, data.size()));
    auto length = static_cast<int32_t>(kSRGBDescription.size());
    // A 600-byte profile is searched from offsets 0 to 495 (17 units must fit in 512). Answering
    // ProfileSRGB itself lets NeedsColorTransform see one object and skip the transform.
    for (int32_t start = 0; start + length <= static_cast<int32_t>(window.size()); ++start)
      if (MatchLengthAt(window, kSRGBDescription, start, length) == length)
        return TRef<TColorProfile>::Share(ProfileSRGB);
  }
  return NewColorProfile(data, name);
}

bool NeedsColorTransform(TColorProfile* source, TColorProfile* destination) {
  if (!source) source = ProfileSRGB;
  if (!source) return false;
  if (!destination) destination = GetOutputColorProfile();
  return destination && destination != source;
}

TRef<TColorTransform> CreateColorTransform(TColorProfile* source, TColorProfile* destination) {
  if (!ColorManagementEnabled.load() || !GetColorTransformHook || !NeedsColorTransform(source, destination))
    return nullptr;
  TRef<TColorTransform> transform =
      GetColorTransformHook(source ? source : ProfileSRGB, destination ? destination : GetOutputColorProfile());
  // The empty transform means no change is needed, so callers see nil instead and need only one
  // test.
  if (dynamic_cast<TEmptyColorTransform*>(transform.Get())) return nullptr;
  return transform;
}

TRef<TColorTransform> GetEmptyColorTransform() {
  if (gEmptyTransform) return TRef<TColorTransform>::Share(gEmptyTransform);
  return MakeRef<TEmptyColorTransform>();
}

void RegisterColorProfileLoader(TColorProfileLoadFunc load, const std::vector<UString>& extensions) {
  if (gProfileLoaders.capacity() == 0) gProfileLoaders.reserve(8);
  gProfileLoaders.push_back({load, extensions});
}

TRef<TColorProfile> LoadColorProfile(TStream* stream, const UString& fileName) {
  if (gProfileLoaders.empty()) return nullptr;
  int64_t position = 0;
  if (stream) {
    position = stream->GetPosition();
  } else {
    std::error_code error;
    // Without a stream the name must be an existing regular file; any filesystem error counts as
    // not one.
    if (!std::filesystem::is_regular_file(std::filesystem::path(Utf16ToUtf8(fileName)), error)) return nullptr;
  }
  TRef<TStream> opened;
  for (const TProfileLoaderItem& loader : gProfileLoaders) {
    if (!ProfileLoaderAccepts(loader.Extensions, fileName)) continue;
    // The file is opened only once some loader accepts its extension. The opened stream then
    // serves every later loader, starting at position 0.
    if (!stream) {
      opened = OpenReadStream ? OpenReadStream(fileName) : nullptr;
      if (!opened) return nullptr;
      stream = opened.Get();
      position = 0;
    }
    if (TRef<TColorProfile> profile = loader.Load(stream, fileName)) {
      if (profile->Name.empty()) profile->Name = fileName;
      return profile;
    }
    // Rewinds after each failing loader, so every loader reads from the same place.
    stream->SetPosition(position);
  }
  return nullptr;
}

TRef<TColorProfile> LoadColorProfileFromFile(const UString& fileName) { return LoadColorProfile(nullptr, fileName); }

// --- The colour lattice ---

uint8_t LatticeValue(int32_t index) { return static_cast<uint8_t>(8 * index + index / 4); }

void FillColorLattice(TSysBitmap* lattice) {
  for (int32_t b = 0; b < kLatticeSteps; ++b)
    for (int32_t g = 0; g < kLatticeSteps; ++g) {
      // Row b * 32 + g, column r: 32 blue planes of 32 green rows make the 1024 rows.
      TFColor* row = lattice->Row24(b * kLatticeSteps + g);
      for (int32_t r = 0; r < kLatticeSteps; ++r) row[r] = {LatticeValue(b), LatticeValue(g), LatticeValue(r)};
    }
}

void LerpLatticePixel(TFColor& pixel, const TFColor& other, uint16_t fraction) {
  auto step = [fraction](uint8_t v, uint8_t w) {
    return static_cast<uint8_t>(v + (int32_t{fraction} * (w - v) + 32767) / 65536);
  };
  pixel = {step(pixel.B, other.B), step(pixel.G, other.G), step(pixel.R, other.R)};
}

TColor ConvertColorToProfile(TColorProfile* profile, TColor color) {
  const TColor unchanged = MakeRGB(ColorRed(color), ColorGreen(color), ColorBlue(color));
  if (!profile) return gOutputProfile ? ConvertColorToProfile(gOutputProfile, color) : unchanged;
  // Double-checked: the acquire load skips the lock once building was tried. The flag is set even
  // when no lattice resulted, so such a profile is never tried again, even if a hook is installed
  // later. Without gLatticeLock (before initialisation) nothing is built.
  if (!profile->fLatticeBuilt.load(std::memory_order_acquire) && gLatticeLock) {
    TCriticalSectionGuard guard(gLatticeLock);
    if (!profile->fLatticeBuilt.load(std::memory_order_relaxed)) {
      BuildLattice(profile, profile->fLattice);
      profile->fLatticeBuilt.store(true, std::memory_order_release);
    }
  }
  TSysBitmap* lattice = profile->fLattice;
  if (!lattice) return unchanged;

  TLatticePos r = LatticePosition(ColorRed(color));
  TLatticePos g = LatticePosition(ColorGreen(color));
  TLatticePos b = LatticePosition(ColorBlue(color));
  // Within a blue plane, interpolates along red in rows g and g + 1, then between those along
  // green. The two planes at blue Index and Index + 1 are then blended by the blue fraction.
  auto plane = [&](int32_t blue) {
    int32_t row = blue * kLatticeSteps + g.Index;
    return LerpPixel(LatticeRowLerp(lattice, row, r), LatticeRowLerp(lattice, row + 1, r), g.Fraction);
  };
  TFColor result = LerpPixel(plane(b.Index), plane(b.Index + 1), b.Fraction);
  return MakeRGB(result.R, result.G, result.B);
}

// --- Start-up ---

void InitializeKxColorProfile() {
  gProfileLoaders.clear();
  gLatticeLock = new TCriticalSection;
  ProfileSRGB = NewBuiltin(TBuiltinProfile::SRGB, u"sRGB");
  // Made from the sRGB data but a separate object, so against ProfileSRGB it still counts as
  // needing a transform.
  ProfileYUVsRGB = NewBuiltin(TBuiltinProfile::SRGB, u"YUVsRGB");
  ProfileAdobeRGB = NewBuiltin(TBuiltinProfile::AdobeRGB, u"AdobeRGB");
  ProfileBT2020 = NewBuiltin(TBuiltinProfile::BT2020, u"BT2020");
  ProfileBT2020G24 = NewBuiltin(TBuiltinProfile::BT2020G24, u"BT2020_G24");
  ProfileFunkyRGB = NewBuiltin(TBuiltinProfile::FunkyRGB, u"FunkyRGB");
  gEmptyTransform = new TEmptyColorTransform;
}

void FinalizeKxColorProfile() {
  // Drops the output profile's reference before the built-ins are released.
  SetOutputColorProfile(nullptr, false);
  for (TColorProfile** profile :
       {&ProfileSRGB, &ProfileYUVsRGB, &ProfileAdobeRGB, &ProfileBT2020, &ProfileBT2020G24, &ProfileFunkyRGB})
    Release(*profile);
  Release(gEmptyTransform);
  Release(gLatticeLock);
  gProfileLoaders.clear();
  gProfileLoaders.shrink_to_fit();
}

}  // namespace tamrel
