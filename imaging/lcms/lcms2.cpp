/*
 * Loads Little CMS 2 at run time with dlopen, binds the functions it needs, and uses them to read
 * profile descriptions, accept profile files and colour-convert bitmap rectangles. One
 * process-wide binding lives under a lock, and InitializeLcms2 must run first: without the lock,
 * GetLcms returns null and SetLcmsLibraryLookups does nothing. GetLcms creates the binding on
 * demand; changing the lookups drops it so the next call loads anew. Profile and transform handles
 * sit in scope-bound wrappers so every early return closes them. Conversions between single and
 * half floats serve the 16-bit float pixel path.
 */
#include "imaging/lcms/lcms2.h"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/files/kpFileUtils.h"
#include "core/files/linuxFolders.h"
#include "core/streams/kpFileStream.h"
#include "core/threads/kpThreads2.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/color/kxColorProfile.h"

namespace tamrel {

namespace {

// Used both as the file name inside the app bundle and as the bare name for the system's library
// search.
constexpr const char* kLibraryName = "liblcms2.so.2";
constexpr uint32_t kInfoDescription = 0;  // cmsInfoDescription
constexpr uint32_t kIntentPerceptual = 0;
// Size of the stack buffer for profile descriptions; the count Little CMS reports is clamped to
// it.
constexpr int32_t kDescriptionBuffer = 1000;

// Guards the binding and the lookups; made at initialisation.
TCriticalSection* gLock = nullptr;
TLcmsDll* gBinding = nullptr;  // one reference, or nil
// Tried first: a full path inside the app bundle, empty when there is none.
UString gBundleFile;
// Tried second: a bare name, so dlopen's normal search path resolves it.
std::string gSystemName;

// The path of an opened library as the loader found it.
UString LoadedPath(void* handle, const std::string& fallback) {
  // For a bare name, the link map tells which file the loader actually picked; if dlinfo fails or
  // gives an empty name, the requested name is returned instead.
  link_map* map = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name && map->l_name[0]) {
    return FromFileSystemName(map->l_name);
  }
  return FromFileSystemName(fallback);
}

template <class F>
bool Bind(void* handle, const char* name, F& slot) {
  slot = reinterpret_cast<F>(dlsym(handle, name));
  return slot != nullptr;
}

// A profile handle closed on every path.
class TProfileHandle {
public:
  TProfileHandle(const TLcmsDll& lcms, TCmsHandle handle) : fLcms(lcms), fHandle(handle) {}
  // A null handle from a failed open is never passed to CloseProfile.
  ~TProfileHandle() {
    if (fHandle) fLcms.Api().CloseProfile(fHandle);
  }
  TProfileHandle(const TProfileHandle&) = delete;
  TProfileHandle& operator=(const TProfileHandle&) = delete;
  TCmsHandle Get() const noexcept { return fHandle; }

private:
  // Held by reference, so the binding must outlive the wrapper; each caller declares its local
  // TRef before the wrappers, so the wrappers are destroyed first.
  const TLcmsDll& fLcms;
  TCmsHandle fHandle;
};

// Same pattern for transforms; callers declare it after the profile handles it uses, so it is
// deleted before those profiles are closed.
class TTransformHandle {
public:
  TTransformHandle(const TLcmsDll& lcms, TCmsHandle handle) : fLcms(lcms), fHandle(handle) {}
  ~TTransformHandle() {
    if (fHandle) fLcms.Api().DeleteTransform(fHandle);
  }
  TTransformHandle(const TTransformHandle&) = delete;
  TTransformHandle& operator=(const TTransformHandle&) = delete;
  TCmsHandle Get() const noexcept { return fHandle; }

private:
  const TLcmsDll& fLcms;
  TCmsHandle fHandle;
};

// Caller must hold gLock. The global is cleared before its reference is dropped, so the next
// GetLcms builds a new binding.
void DropBindingLocked() {
  TLcmsDll* old = gBinding;
  gBinding = nullptr;
  if (old) TRefObject::DropReference(old);
}

}  // namespace

// --- Codes and flags ---

int32_t LcmsPixelType(const TPixelFormat* format) noexcept {
  // Formats are compared by address against the three the binding converts; null or any other
  // format gives -1.
  if (!format) return -1;
  if (format == FormatR8G8B8) return static_cast<int32_t>(kLcmsTypeBGR8);
  if (format == FormatA8R8G8B8) return static_cast<int32_t>(kLcmsTypeBGRA8);
  // This 16-bit format is treated as half floats, which TransformBitmapRect fills from single
  // floats.
  if (format == FormatA16R16G16B16) return static_cast<int32_t>(kLcmsTypeBGRAHalf);
  return -1;
}

bool LcmsSupportsFormat(const TPixelFormat* format) noexcept { return LcmsPixelType(format) != -1; }

// Precalculation 1 to 3 picks one optimisation flag; 0 or any other value adds none. Example:
// (true, 2, false) gives black point compensation plus high-resolution precalculation.
uint32_t LcmsTransformFlags(bool blackPointCompensation, int32_t precalculation, bool nullTransform) noexcept {
  uint32_t flags = 0;
  if (blackPointCompensation) flags |= kLcmsFlagBlackPointCompensation;
  if (nullTransform) flags |= kLcmsFlagNullTransform;
  switch (precalculation) {
    case 1: flags |= kLcmsFlagNoOptimize; break;
    case 2: flags |= kLcmsFlagHighResPrecalc; break;
    case 3: flags |= kLcmsFlagLowResPrecalc; break;
    default: break;
  }
  return flags;
}

// --- TLcmsDll ---

TLcmsDll::TLcmsDll() {
  UString path;
  if (!gBundleFile.empty()) {
    // RTLD_NOW resolves every symbol at open, so a broken library fails here; RTLD_LOCAL keeps its
    // symbols out of the global namespace.
    fHandle = dlopen(ToFileSystemName(gBundleFile).c_str(), RTLD_NOW | RTLD_LOCAL);
    // For the bundle copy, the requested path is the one used.
    if (fHandle) path = gBundleFile;
  }
  if (!fHandle && !gSystemName.empty()) {
    fHandle = dlopen(gSystemName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (fHandle) path = LoadedPath(fHandle, gSystemName);
  }
  // With no library opened, the handle stays null and every function slot stays empty.
  if (!fHandle) return;
  // Functions are bound into a local table first, so fApi is either complete or left all empty.
  TFunctions api;
  // The first missing function ends the binding.
  const bool all = Bind(fHandle, "cmsGetColorSpace", api.GetColorSpace) &&
                   Bind(fHandle, "cmsGetDeviceClass", api.GetDeviceClass) &&
                   Bind(fHandle, "cmsGetProfileInfo", api.GetProfileInfo) &&
                   Bind(fHandle, "cmsGetProfileInfoASCII", api.GetProfileInfoASCII) &&
                   Bind(fHandle, "cmsCloseProfile", api.CloseProfile) &&
                   Bind(fHandle, "cmsOpenProfileFromMem", api.OpenProfileFromMem) &&
                   Bind(fHandle, "cmsSetAdaptationState", api.SetAdaptationState) &&
                   Bind(fHandle, "cmsCreateTransform", api.CreateTransform) &&
                   Bind(fHandle, "cmsDoTransform", api.DoTransform) &&
                   Bind(fHandle, "cmsDeleteTransform", api.DeleteTransform) &&
                   Bind(fHandle, "cmsCreate_sRGBProfile", api.Create_sRGBProfile);
  if (!all) {
    // A partial set is not kept: the library is closed again and the object ends up as if nothing
    // had loaded.
    dlclose(fHandle);
    fHandle = nullptr;
    return;
  }
  fApi = api;
  fPath = path;
}

void TLcmsDll::Cleanup() {
  // The function table is cleared before dlclose, so no slot keeps pointing into the unloaded
  // library.
  fApi = {};
  fPath.clear();
  if (fHandle) dlclose(fHandle);
  fHandle = nullptr;
  TRefObject::Cleanup();
}

TCmsHandle TLcmsDll::OpenProfile(std::span<const uint8_t> bytes, int64_t start, int64_t count) const {
  // With no bound function, or with an empty or out-of-range window, nothing is opened and null is
  // returned.
  if (!fApi.OpenProfileFromMem) return nullptr;
  start = std::max<int64_t>(start, 0);
  const int64_t available = static_cast<int64_t>(bytes.size()) - start;
  // A negative start counts as 0, and the count is cut to what remains. Example: 100 bytes, start
  // 90, count 50 opens 10 bytes at offset 90.
  count = std::min(count, available);
  if (count <= 0) return nullptr;
  // The size argument is 32-bit, so counts above UINT32_MAX are clamped.
  return fApi.OpenProfileFromMem(bytes.data() + start, static_cast<uint32_t>(std::min<int64_t>(count, UINT32_MAX)));
}

// --- The process-wide binding ---

TRef<TLcmsDll> GetLcms(bool reload) {
  // Before InitializeLcms2 or after FinalizeLcms2 there is no lock, so there is no binding either.
  if (!gLock) return nullptr;
  TCriticalSectionGuard guard(gLock);
  // reload drops only a binding that loaded; a binding that failed to load stays until
  // SetLcmsLibraryLookups or FinalizeLcms2 drops it.
  if (gBinding && reload && gBinding->Loaded()) DropBindingLocked();
  // Created lazily under the lock, so concurrent first calls make only one binding; a failed load
  // still yields an object, so callers check Loaded().
  if (!gBinding) gBinding = new TLcmsDll();
  return TRef<TLcmsDll>::Share(gBinding);
}

bool LcmsAvailable() {
  auto lcms = GetLcms();
  return lcms && lcms->Loaded();
}

UString LcmsLibraryPath() {
  auto lcms = GetLcms();
  return lcms ? lcms->Path() : UString();
}

// New lookups take effect at the next GetLcms: the current binding is dropped here, not reloaded.
void SetLcmsLibraryLookups(const UString& bundleFile, const std::string& systemName) {
  if (!gLock) return;
  TCriticalSectionGuard guard(gLock);
  gBundleFile = bundleFile;
  gSystemName = systemName;
  DropBindingLocked();
}

void ResetLcmsLibraryLookups() {
  const UString frameworks = AppFrameworksFolder();
  // Without an app frameworks folder only the system search is used; otherwise the bundle path is
  // that folder plus "/liblcms2.so.2".
  SetLcmsLibraryLookups(frameworks.empty() ? UString() : frameworks + u"/" + FromFileSystemName(kLibraryName),
                        kLibraryName);
}

// --- Operations ---

void GetProfileDescription(UString& text, std::span<const uint8_t> profile) {
  // The text stays empty on every failure: no binding, no ASCII info function, or a profile that
  // does not open.
  text.clear();
  auto lcms = GetLcms();
  if (!lcms || !lcms->Api().GetProfileInfoASCII) return;
  TProfileHandle handle(*lcms, lcms->OpenProfile(profile, 0, static_cast<int64_t>(profile.size())));
  if (!handle.Get()) return;
  char buffer[kDescriptionBuffer] = {};
  uint32_t count = lcms->Api().GetProfileInfoASCII(handle.Get(), kInfoDescription, "eng", "us", buffer,
                                                   kDescriptionBuffer);
  // The reported count is clamped to the buffer; the trailing bytes below 32, such as a
  // terminating zero, are then trimmed.
  count = std::min<uint32_t>(count, kDescriptionBuffer);
  while (count > 0 && static_cast<uint8_t>(buffer[count - 1]) < 32) --count;
  // 8-bit text: each byte one character.
  for (uint32_t i = 0; i < count; ++i) text.push_back(static_cast<char16_t>(static_cast<uint8_t>(buffer[i])));
}

// A file is accepted only if Little CMS opens it and can build a perceptual 8-bit transform from
// it to sRGB; the bytes are then wrapped as a profile named after the file.
TRef<TColorProfile> LoadProfileFile(const UString& fileName) {
  auto lcms = GetLcms();
  if (!lcms || !lcms->Loaded()) return nullptr;
  auto file = OpenFileForReading(fileName);
  if (!file) return nullptr;
  const int64_t size = file->GetSize();
  // Oversized files are rejected before any read; a zero-length file reads nothing and then fails
  // to open.
  if (size > kMaxProfileFileBytes) return nullptr;
  std::vector<uint8_t> bytes(static_cast<std::size_t>(size));
  // A short read raises EStreamReadError rather than returning null.
  if (size > 0 && file->Read(bytes, static_cast<int32_t>(size)) != size) throw EStreamReadError();
  // The file is closed before the profile work starts.
  file.Reset();

  const auto& api = lcms->Api();
  // Sets Little CMS's global adaptation state to 0, meaning no observer adaptation, before the
  // transform is built.
  api.SetAdaptationState(0.0);
  TProfileHandle source(*lcms, lcms->OpenProfile(bytes, 0, size));
  const auto& srgb = ProfileSRGB->Data();
  TProfileHandle target(*lcms, lcms->OpenProfile(srgb, 0, static_cast<int64_t>(srgb.size())));
  bool made = false;
  if (source.Get() && target.Get()) {
    TTransformHandle transform(*lcms, api.CreateTransform(source.Get(), kLcmsTypeBGR8, target.Get(), kLcmsTypeBGR8,
                                                          kIntentPerceptual, 0));
    made = transform.Get() != nullptr;
  }
  // The transform and both profiles are released when their scopes end, whatever the outcome.
  return made ? ProfileFromData(bytes, fileName) : nullptr;
}

// Converts h rows of w pixels from the source at srcPos into the destination at the corner of
// dstRect, after clipping to both bitmaps. Every false return happens before any pixel is written.
bool TransformBitmapRect(TBitmap* destination, TBitmap* source, const TRect& dstRect, TPoint srcPos,
                         std::span<const uint8_t> dstProfile, std::span<const uint8_t> srcProfile,
                         int32_t precalculation) {
  auto lcms = GetLcms();
  if (!lcms || !lcms->Loaded() || !destination || !source) return false;
  const int32_t dstType = LcmsPixelType(destination->PixelFormat());
  int32_t srcType = LcmsPixelType(source->PixelFormat());
  if (dstType < 0 || srcType < 0) return false;
  int32_t dx = dstRect.Left, dy = dstRect.Top, w = dstRect.Right - dstRect.Left, h = dstRect.Bottom - dstRect.Top;
  int32_t sx = srcPos.X, sy = srcPos.Y;
  // A false result from the clip ends the call with nothing written.
  if (!ClipCopyRects(dx, dy, w, h, sx, sy, destination->Size(), source->Size())) return false;
  // Rows must be addressable; only system and direct bitmaps give pixel addresses.
  if (!PixelAddress(destination, dx, dy) || !PixelAddress(source, sx, sy)) return false;

  const auto& api = lcms->Api();
  api.SetAdaptationState(0.0);
  // Both profiles must be non-empty.
  if (dstProfile.empty() || srcProfile.empty()) return false;
  TProfileHandle to(*lcms, lcms->OpenProfile(dstProfile, 0, static_cast<int64_t>(dstProfile.size())));
  TProfileHandle from(*lcms, lcms->OpenProfile(srcProfile, 0, static_cast<int64_t>(srcProfile.size())));
  if (!to.Get() || !from.Get()) return false;

  // Half floats are made from singles: the source's bytes go through a row of them.
  const bool halfFloats = static_cast<uint32_t>(dstType) == kLcmsTypeBGRAHalf;
  if (halfFloats) {
    // The half-float path reads three bytes per source pixel, so only 3-byte sources qualify; the
    // source is then described to Little CMS as BGRA singles.
    if (source->BytesPerPixel() != 3) return false;
    srcType = static_cast<int32_t>(kLcmsTypeBGRAFloat);
  }
  // Little CMS leaves extra channels alone unless told: the half floats
  // take the alpha of 1 that the singles carry, not whatever was there.
  const uint32_t flags = LcmsTransformFlags(false, precalculation, false) | (halfFloats ? kLcmsFlagCopyAlpha : 0);
  TTransformHandle transform(*lcms, api.CreateTransform(from.Get(), static_cast<uint32_t>(srcType), to.Get(),
                                                        static_cast<uint32_t>(dstType), kIntentPerceptual, flags));
  if (!transform.Get()) return false;
  // One row of four singles per pixel, reused for every row; it stays empty on the byte path.
  std::vector<float> singles(halfFloats ? static_cast<std::size_t>(w) * 4 : 0);
  for (int32_t row = 0; row < h; ++row) {
    const uint8_t* in = PixelAddress(source, sx, sy + row);
    uint8_t* out = PixelAddress(destination, dx, dy + row);
    if (halfFloats) {
      // Example: bytes (255, 0, 51) become singles (1.0, 0.0, 0.2, 1.0) before the transform
      // writes halves.
      BytesToFloatBGRA(in, singles.data(), w);
      api.DoTransform(transform.Get(), singles.data(), out, static_cast<uint32_t>(w));
    } else {
      // Byte path: Little CMS reads the source row directly and writes straight into the
      // destination row.
      api.DoTransform(transform.Get(), in, out, static_cast<uint32_t>(w));
    }
  }
  return true;
}

// --- Half floats ---

uint16_t FloatToHalf(float value) noexcept {
  uint32_t bits = 0;
  // memcpy reinterprets the float's IEEE bits without breaking aliasing rules.
  std::memcpy(&bits, &value, sizeof(bits));
  // The sign moves from bit 31 to bit 15.
  const uint32_t sign = (bits >> 16) & 0x8000u;
  const int32_t exponent = static_cast<int32_t>((bits >> 23) & 0xFF);
  const uint32_t mantissa = bits & 0x7FFFFFu;
  // Infinity keeps its sign. A NaN keeps its top 10 mantissa bits, and 0x200 is set when those are
  // all zero so the result stays a NaN.
  if (exponent == 255) {
    if (mantissa == 0) return static_cast<uint16_t>(sign | 0x7C00u);
    const uint32_t payload = mantissa >> 13;
    return static_cast<uint16_t>(sign | 0x7C00u | (payload ? payload : 0x200u));
  }
  // Exponent 101 means 2^-26; values this small give +0 whatever their sign.
  if (exponent <= 101) return 0;
  // Rebias from 127 to 15; for example, 1.0f has exponent 127, which becomes 15 and gives 0x3C00.
  const int32_t halfExponent = exponent - 127 + 15;
  if (halfExponent <= 0) {
    // Subnormal: the full mantissa shifted down, rounded by adding half of
    // what is dropped; a carry makes it the smallest normal.
    const uint32_t full = mantissa | 0x800000u;
    // Example: exponent 102 (2^-25) gives shift 24, and (0x800000 + 0x800000) >> 24 = 1, the
    // smallest subnormal.
    const int32_t shift = 126 - exponent;
    return static_cast<uint16_t>(sign | ((full + (1u << (shift - 1))) >> shift));
  }
  // Adding 0x1000 rounds the dropped 13 bits to nearest, with halves rounding up; a mantissa carry
  // moves into the exponent. Example: 65520.0f gives 0x7800 + 0x400 = 0x7C00, which is infinity;
  // anything above is clamped to it.
  const uint32_t half = (static_cast<uint32_t>(halfExponent) << 10) + ((mantissa + 0x1000u) >> 13);
  return static_cast<uint16_t>(sign | std::min(half, 0x7C00u));
}

float HalfToFloat(uint16_t half) noexcept {
  const uint32_t sign = static_cast<uint32_t>(half & 0x8000u) << 16;
  uint32_t exponent = (half >> 10) & 0x1Fu;
  uint32_t mantissa = half & 0x3FFu;
  uint32_t bits = 0;
  // An all-ones exponent means infinity or NaN, with the mantissa moved to the top bits.
  if (exponent == 0x1F) bits = sign | 0x7F800000u | (mantissa << 13);
  else if (exponent != 0) bits = sign | ((exponent + 127 - 15) << 23) | (mantissa << 13);
  else if (mantissa == 0) bits = sign;
  else {
    // Subnormal: the mantissa is shifted until the hidden bit 0x400 appears, lowering the exponent
    // each step. Example: 0x0001 takes ten shifts, giving exponent 103, which is 2^-24.
    exponent = 127 - 15 + 1;
    while (!(mantissa & 0x400u)) {
      mantissa <<= 1;
      --exponent;
    }
    bits = sign | (exponent << 23) | ((mantissa & 0x3FFu) << 13);
  }
  float value = 0;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

void FloatsToHalves(const float* values, uint16_t* halves, int32_t count) noexcept {
  for (int32_t i = 0; i < count; ++i) halves[i] = FloatToHalf(values[i]);
}

void StoreHalf(void* address, float value) noexcept {
  const uint16_t half = FloatToHalf(value);
  // memcpy allows an unaligned address.
  std::memcpy(address, &half, sizeof(half));
}

float HalfPtrToFloat(const void* address) noexcept {
  uint16_t half = 0;
  std::memcpy(&half, address, sizeof(half));
  // memcpy allows an unaligned address.
  return HalfToFloat(half);
}

void BytesToFloatBGRA(const uint8_t* bgr, float* bgra, int32_t count) noexcept {
  // The input is packed at three bytes per pixel and the output at four floats; each channel is
  // scaled to 0..1 and alpha is set to 1.
  for (int32_t i = 0; i < count; ++i, bgr += 3, bgra += 4) {
    bgra[0] = static_cast<float>(bgr[0]) / 255.0f;
    bgra[1] = static_cast<float>(bgr[1]) / 255.0f;
    bgra[2] = static_cast<float>(bgr[2]) / 255.0f;
    bgra[3] = 1.0f;
  }
}

uint8_t* PixelAddress(TBitmap* bitmap, int32_t x, int32_t y) noexcept {
  if (!bitmap) return nullptr;
  // The byte offset is x times the bitmap's bytes per pixel, added to the start of row y.
  const std::size_t offset = static_cast<std::size_t>(x) * static_cast<std::size_t>(bitmap->BytesPerPixel());
  if (auto* sys = dynamic_cast<TSysBitmap*>(bitmap)) return sys->Row(y) + offset;
  if (auto* direct = dynamic_cast<TDirectBitmap*>(bitmap)) return direct->RowBytes(y) + offset;
  // Bitmap kinds other than these two give null, which callers treat as unsupported.
  return nullptr;
}

// --- Start-up ---

void InitializeLcms2() {
  // The lock is made only once; repeated calls only reset the lookups.
  if (!gLock) gLock = new TCriticalSection();
  ResetLcmsLibraryLookups();
}

void FinalizeLcms2() {
  if (!gLock) return;
  {
    TCriticalSectionGuard guard(gLock);
    // The binding and lookups are cleared under the lock; the lock itself is released afterwards,
    // and from then on GetLcms returns null.
    DropBindingLocked();
    gBundleFile.clear();
    gSystemName.clear();
  }
  TRefObject::DropReference(gLock);
  gLock = nullptr;
}

}  // namespace tamrel
