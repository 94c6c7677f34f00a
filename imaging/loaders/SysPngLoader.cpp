/*
 * Loads PNG files by parsing them fully at load time, to check them and choose a pixel format. The
 * store keeps the parsed object only until level 0 is first decoded, then converts its pixels and
 * lets it go. The same ICC extraction serves both the image's embedded profile and a separate
 * profile loader, both registered for .png.
 */
#include "imaging/loaders/SysPngLoader.h"

#include "core/streams/kxStream.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/color/kxColorProfile.h"
#include "imaging/loaders/LoaderUtils.h"
#include "imaging/png/PngImage.h"
#include "imaging/png/SysPngConvert.h"

namespace tamrel {

TPngBitmapStore::TPngBitmapStore(const UString& name, TPNGObject* png, TPixelFormat* format,
                                 const TLoadFilter& loadFilter)
    : TSysBitmapStore(name, TPoint{png->Width(), png->Height()}, format, loadFilter), fPng(png) {}

void TPngBitmapStore::Cleanup() {
  ReleaseAndClear(fPng);
  TSysBitmapStore::Cleanup();
}

TMipLevelResult TPngBitmapStore::DecodeLevel(int32_t level) {
  // fPng is cleared by the first call, so later calls for level 0 get nothing.
  if (level != 0 || !fPng) return {};
  // The parsed file goes once its pixels are copied, so they are not held twice.
  TRef<TPNGObject> png = TRef<TPNGObject>::Adopt(fPng);
  fPng = nullptr;
  TRef<TSysBitmap> bitmap;
  try {
    bitmap = NewSysBitmapOfSize(fParams.Size, fParams.PixelFormat);
    if (!ConvertPngToBitmap(png.Get(), bitmap.Get())) bitmap.Reset();
  } catch (...) {
    bitmap.Reset();
  }
  if (!bitmap) bitmap = NewSysBitmapOfSize(fParams.Size, fParams.PixelFormat);
  return {bitmap, true, 0};
}

TRef<TBitmapStore> LoadPngImage(TStream* src, const UString& fileName, bool takeOwnership, const TLoadFilter& filter) {
  if (!src) return nullptr;
  const int64_t start = src->GetPosition();
  auto png = MakeRef<TPNGObject>();
  TPixelFormat* format = nullptr;
  try {
    if (png->TryLoadFromStream(src) && png->Width() > 0 && png->Height() > 0) format = PngPixelFormat(png.Get(), false);
  } catch (...) {
    format = nullptr;
  }
  if (!format) {
    // Put back so the next loader reads from the same place.
    RestorePosition(src, start);
    return nullptr;
  }
  auto store = MakeRef<TPngBitmapStore>(fileName, png.Detach(), format, filter);
  ReadEmbeddedProfile(store.Get(), src, start, fileName, &ExtractPngIccProfile);
  if (takeOwnership) TRefObject::DropReference(src);
  return store;
}

TRef<TColorProfile> LoadPngColorProfile(TStream* src, const UString& fileName) {
  if (!src) return nullptr;
  const int64_t start = src->GetPosition();
  std::vector<uint8_t> bytes;
  try {
    ExtractPngIccProfile(bytes, src);
  } catch (...) {
    bytes.clear();
  }
  // Only a peek: the position is restored whether or not a profile was found.
  RestorePosition(src, start);
  return bytes.empty() ? nullptr : ProfileFromData(bytes, fileName);
}

void InitializeSysPngLoader() {
  RegisterImageLoader(&LoadPngImage, {u".png"});
  RegisterColorProfileLoader(&LoadPngColorProfile, {u".png"});
}

}  // namespace tamrel
