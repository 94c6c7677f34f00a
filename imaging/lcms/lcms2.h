// The Little CMS 2 binding. The program does not link the library: it
// loads "liblcms2.so.2" at run time, from the bundle's Contents/Frameworks
// first and then from the system, binds the functions it needs by name and
// offers a few operations on top of them. Without the library every
// operation degrades quietly: descriptions are empty, loads give nil and
// conversions false; nothing raises.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "imaging/pixels/kxPixelFormat.h"

namespace tamrel {

class TBitmap;
class TColorProfile;

// --- Pixel-type codes and flags, Little CMS 2's encodings ---

// A pixel-type code from its parts, as Little CMS's own macros build it
// (COLORSPACE_SH, CHANNELS_SH, BYTES_SH, EXTRA_SH, DOSWAP_SH, SWAPFIRST_SH,
// FLOAT_SH).
constexpr uint32_t LcmsPixelCode(uint32_t colorSpace, uint32_t channels, uint32_t bytes, uint32_t extra,
                                 bool doSwap, bool swapFirst, bool isFloat) noexcept {
  return (isFloat ? 1u << 22 : 0u) | (colorSpace << 16) | (swapFirst ? 1u << 14 : 0u) | (doSwap ? 1u << 10 : 0u) |
         (extra << 7) | (channels << 3) | bytes;
}
inline constexpr uint32_t kLcmsColorSpaceRGB = 4;  // PT_RGB

// TYPE_BGR_8, TYPE_BGRA_8, TYPE_BGR_16, TYPE_BGRA_16, TYPE_RGBA_8,
// TYPE_ABGR_8, TYPE_BGRA_HALF_FLT and TYPE_BGRA_FLT.
inline constexpr uint32_t kLcmsTypeBGR8 = LcmsPixelCode(kLcmsColorSpaceRGB, 3, 1, 0, true, false, false);
inline constexpr uint32_t kLcmsTypeBGRA8 = LcmsPixelCode(kLcmsColorSpaceRGB, 3, 1, 1, true, true, false);
inline constexpr uint32_t kLcmsTypeBGR16 = LcmsPixelCode(kLcmsColorSpaceRGB, 3, 2, 0, true, false, false);
inline constexpr uint32_t kLcmsTypeBGRA16 = LcmsPixelCode(kLcmsColorSpaceRGB, 3, 2, 1, true, true, false);
inline constexpr uint32_t kLcmsTypeRGBA8 = LcmsPixelCode(kLcmsColorSpaceRGB, 3, 1, 1, false, false, false);
inline constexpr uint32_t kLcmsTypeABGR8 = LcmsPixelCode(kLcmsColorSpaceRGB, 3, 1, 1, true, false, false);
inline constexpr uint32_t kLcmsTypeBGRAHalf = LcmsPixelCode(kLcmsColorSpaceRGB, 3, 2, 1, true, true, true);
inline constexpr uint32_t kLcmsTypeBGRAFloat = LcmsPixelCode(kLcmsColorSpaceRGB, 3, 4, 1, true, true, true);

// cmsFLAGS_NOOPTIMIZE, cmsFLAGS_NULLTRANSFORM, cmsFLAGS_HIGHRESPRECALC,
// cmsFLAGS_LOWRESPRECALC, cmsFLAGS_BLACKPOINTCOMPENSATION.
inline constexpr uint32_t kLcmsFlagNoOptimize = 0x0100;
inline constexpr uint32_t kLcmsFlagNullTransform = 0x0200;
inline constexpr uint32_t kLcmsFlagHighResPrecalc = 0x0400;
inline constexpr uint32_t kLcmsFlagLowResPrecalc = 0x0800;
inline constexpr uint32_t kLcmsFlagBlackPointCompensation = 0x2000;
// cmsFLAGS_COPY_ALPHA.
inline constexpr uint32_t kLcmsFlagCopyAlpha = 0x04000000;

// "R8G8B8" kLcmsTypeBGR8, "A8R8G8B8" kLcmsTypeBGRA8, "A16R16G16B16"
// kLcmsTypeBGRAHalf (half floats); -1 for every other format.
int32_t LcmsPixelType(const TPixelFormat* format) noexcept;
bool LcmsSupportsFormat(const TPixelFormat* format) noexcept;
// Precalculation kind 1 no optimisation, 2 high resolution, 3 low
// resolution, 0 Little CMS's default.
uint32_t LcmsTransformFlags(bool blackPointCompensation, int32_t precalculation, bool nullTransform) noexcept;

// --- The binding ---

using TCmsHandle = void*;

class TLcmsDll : public TRefObject {
public:
  // The functions, bound in this order; all nil unless every one was found.
  struct TFunctions {
    uint32_t (*GetColorSpace)(TCmsHandle profile) = nullptr;
    uint32_t (*GetDeviceClass)(TCmsHandle profile) = nullptr;
    uint32_t (*GetProfileInfo)(TCmsHandle profile, uint32_t info, const char* language, const char* country,
                               wchar_t* buffer, uint32_t size) = nullptr;
    uint32_t (*GetProfileInfoASCII)(TCmsHandle profile, uint32_t info, const char* language, const char* country,
                                    char* buffer, uint32_t size) = nullptr;
    int (*CloseProfile)(TCmsHandle profile) = nullptr;
    TCmsHandle (*OpenProfileFromMem)(const void* data, uint32_t size) = nullptr;
    double (*SetAdaptationState)(double degree) = nullptr;
    TCmsHandle (*CreateTransform)(TCmsHandle input, uint32_t inputFormat, TCmsHandle output, uint32_t outputFormat,
                                  uint32_t intent, uint32_t flags) = nullptr;
    void (*DoTransform)(TCmsHandle transform, const void* input, void* output, uint32_t count) = nullptr;
    void (*DeleteTransform)(TCmsHandle transform) = nullptr;
    TCmsHandle (*Create_sRGBProfile)() = nullptr;
  };

  // Opens the library where the unit's lookups point and binds every
  // function; a missing one leaves the binding unloaded.
  TLcmsDll();
  void Cleanup() override;

  // Loaded: the library is open and every function bound.
  bool Loaded() const noexcept { return !fPath.empty(); }
  // The file that was opened; empty when not loaded.
  const UString& Path() const noexcept { return fPath; }
  const TFunctions& Api() const noexcept { return fApi; }

  // A profile from bytes[start ..] (a negative start counts as 0), at most
  // count of them; nil when not loaded or nothing remains.
  TCmsHandle OpenProfile(std::span<const uint8_t> bytes, int64_t start, int64_t count) const;

private:
  void* fHandle = nullptr;
  UString fPath;
  TFunctions fApi;
};

// The process-wide binding, made on first use under the unit's lock. With
// reload a loaded binding is dropped and made again.
TRef<TLcmsDll> GetLcms(bool reload = false);
bool LcmsAvailable();
UString LcmsLibraryPath();

// Where the binding looks: the bundle's file (AppFrameworksFolder +
// "/liblcms2.so.2") and then the system's name ("liblcms2.so.2"); an empty
// entry is not tried. Setting them drops the current binding, so the next
// GetLcms looks again (tests point both at nothing).
void SetLcmsLibraryLookups(const UString& bundleFile, const std::string& systemName);
void ResetLcmsLibraryLookups();

// The profile's ASCII description (English, US) without its trailing zero
// and control bytes; empty without the library or for a profile Little
// CMS cannot open.
void GetProfileDescription(UString& text, std::span<const uint8_t> profile);

// Profile files are read up to this size.
inline constexpr int64_t kMaxProfileFileBytes = 8388607;
// A profile read from a file, kept when Little CMS can make a transform
// from it to sRGB; nil otherwise. Read errors of the file raise.
TRef<TColorProfile> LoadProfileFile(const UString& fileName);

// Converts the clipped rectangle of source (from srcPos) into destination
// between two profiles given as bytes, perceptual intent. Bitmaps must have
// rows in memory ("R8G8B8", "A8R8G8B8"; a destination in "A16R16G16B16"
// receives half floats from a 24-bit source). False without the library,
// for other formats, empty profiles or nothing left after clipping.
bool TransformBitmapRect(TBitmap* destination, TBitmap* source, const TRect& dstRect, TPoint srcPos,
                         std::span<const uint8_t> dstProfile, std::span<const uint8_t> srcProfile,
                         int32_t precalculation);

// --- Half floats ---

// IEEE single to half, rounding to nearest with ties away from zero;
// beyond the largest half: infinity; infinities and NaNs stay so; values
// below half the smallest subnormal (single exponent field 101 or lower),
// zeros included, become +0.
uint16_t FloatToHalf(float value) noexcept;
// Exact; subnormal halves are normalised.
float HalfToFloat(uint16_t half) noexcept;
void FloatsToHalves(const float* values, uint16_t* halves, int32_t count) noexcept;
// At any address.
void StoreHalf(void* address, float value) noexcept;
float HalfPtrToFloat(const void* address) noexcept;
// Blue, green, red bytes to blue, green, red as byte / 255 and alpha 1.
void BytesToFloatBGRA(const uint8_t* bgr, float* bgra, int32_t count) noexcept;
// Pixel (x, y) of a bitmap whose rows lie in memory (system and direct
// bitmaps); nil otherwise. The caller keeps x and y inside.
uint8_t* PixelAddress(TBitmap* bitmap, int32_t x, int32_t y) noexcept;

void InitializeLcms2();
void FinalizeLcms2();

}  // namespace tamrel
