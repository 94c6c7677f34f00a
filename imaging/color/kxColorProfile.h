// Colour management: ICC profiles kept as their bytes, transforms between
// them made only through a hook (the show loader installs one; without it
// colours are never transformed), and single colours converted through a
// transformed 32-step lattice per profile. The profile bytes are parsed by
// the Little CMS binding only; here they are searched for one text at most.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "imaging/pixels/kxColorTypes.h"

namespace tamrel {

class TBitmap;
class TStream;
class TSysBitmap;

class TColorProfile : public TRefObject {
public:
  TColorProfile(std::span<const uint8_t> data, UString name);
  void Cleanup() override;

  UString Name;
  const std::vector<uint8_t>& Data() const noexcept { return fData; }

  // The transformed lattice, or nil when none could be made; built on the
  // first ConvertColorToProfile.
  TSysBitmap* Lattice() const noexcept { return fLattice; }

private:
  friend TColor ConvertColorToProfile(TColorProfile* profile, TColor color);

  std::vector<uint8_t> fData;
  // Set once building was tried; read without locking after that.
  std::atomic<bool> fLatticeBuilt{false};
  TSysBitmap* fLattice = nullptr;
};

class TColorTransform : public TRefObject {
public:
  // Takes a reference to each profile (nil allowed).
  TColorTransform(TColorProfile* source, TColorProfile* destination);
  void Cleanup() override;

  TColorProfile* Source() const noexcept { return fSource; }
  TColorProfile* Destination() const noexcept { return fDestination; }

  // Transforms the pixels in place from Source to Destination.
  virtual void Apply(TBitmap* bitmap) = 0;
  virtual UString Description() { return {}; }

private:
  TColorProfile* fSource;
  TColorProfile* fDestination;
};

// Stands for "no transform needed".
class TEmptyColorTransform final : public TColorTransform {
public:
  TEmptyColorTransform() : TColorTransform(nullptr, nullptr) {}
  void Apply(TBitmap*) override {}
};

// A new transform (the caller's reference), or nil.
using TGetColorTransformFunc = TMethod<TRef<TColorTransform>(TColorProfile* source, TColorProfile* destination)>;
// A new profile read from the stream, or nil.
using TColorProfileLoadFunc = TRef<TColorProfile> (*)(TStream* src, const UString& fileName);

// The built-in profiles, made at initialisation.
extern TColorProfile* ProfileSRGB;
extern TColorProfile* ProfileYUVsRGB;
extern TColorProfile* ProfileAdobeRGB;
extern TColorProfile* ProfileBT2020;
extern TColorProfile* ProfileBT2020G24;
extern TColorProfile* ProfileFunkyRGB;

// Empty by default: no transforms at all.
extern TGetColorTransformFunc GetColorTransformHook;
// The process-wide colour-management switch (on by default): while it is
// off CreateColorTransform makes no transforms.
extern std::atomic<bool> ColorManagementEnabled;

// The output profile, ProfileSRGB when none is set. No reference for the
// caller.
TColorProfile* GetOutputColorProfile();
// Unless takeOwnership is set, takes a reference; releases the previous one.
void SetOutputColorProfile(TColorProfile* profile, bool takeOwnership);

// Nil for no bytes; ProfileSRGB (a new reference) when "sRGB IEC61966-2.1"
// lies wholly within the first 512 bytes; else a new profile.
TRef<TColorProfile> ProfileFromData(std::span<const uint8_t> data, const UString& name);
TRef<TColorProfile> NewColorProfile(std::span<const uint8_t> data, const UString& name);
// Nil source: ProfileSRGB; nil destination: the output profile. True when
// the destination exists and is another object than the source.
bool NeedsColorTransform(TColorProfile* source, TColorProfile* destination);
// The hook's transform for the defaulted profiles; nil without a hook, when
// none is needed, or when the hook answers the empty transform.
TRef<TColorTransform> CreateColorTransform(TColorProfile* source, TColorProfile* destination);
TRef<TColorTransform> GetEmptyColorTransform();

// Extensions are kept as written (with their dots).
void RegisterColorProfileLoader(TColorProfileLoadFunc load, const std::vector<UString>& extensions);
// With a stream, the loaders read it (it stays the caller's); without one
// the named file is opened for them. Nil when no loader answers.
TRef<TColorProfile> LoadColorProfile(TStream* stream, const UString& fileName);
TRef<TColorProfile> LoadColorProfileFromFile(const UString& fileName);

// The colour as seen through the profile (nil: the output profile), from
// the profile's lattice by trilinear interpolation; alpha 0. Unchanged
// colour channels when there is no transform.
TColor ConvertColorToProfile(TColorProfile* profile, TColor color);

// How many leading units of text, at most count, equal the bytes from start
// on (each byte against one UTF-16 unit).
int32_t MatchLengthAt(std::span<const uint8_t> bytes, std::u16string_view text, int32_t start, int32_t count);
// Each byte v moves toward the other's w: v + (f (w - v) + 32767) / 65536,
// the division truncating toward zero.
void LerpLatticePixel(TFColor& pixel, const TFColor& other, uint16_t fraction);
// The lattice step values 8 i + i div 4 (0, 8, ..., 247, 255).
uint8_t LatticeValue(int32_t index);
// Fills a 32 x 1024 "R8G8B8" bitmap with the untransformed lattice.
void FillColorLattice(TSysBitmap* lattice);

void InitializeKxColorProfile();
void FinalizeKxColorProfile();

}  // namespace tamrel
