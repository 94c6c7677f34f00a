/*
 * Holds the imaging hooks and wraps each one in a function that answers nil, false or nothing when
 * its hook is unset or a required pointer argument is nil, and otherwise forwards the call
 * unchanged.
 */
#include "formats/services/ImagingServices.h"

#include "core/streams/kxStream.h"

namespace tamrel {

// Each hook starts unset; the imaging subsystem assigns them at start-up, and until it does every
// wrapper below short-circuits.
TImageLoaderHook ImageLoaderHook;
TIconDibReaderHook IconDibReaderHook;
TImageFromBitmapHook ImageFromBitmapHook;
TFillTransparentColoursHook FillTransparentColoursHook;
TWriteBmpImageHook WriteBmpImageHook;
TSaveGfxContainerHook SaveGfxContainerHook;

// This function's own reference is moved into the hook rather than copied, so the stream passes on
// with the call.
TRef<TImageRoot> LoadImageFromStream(TRef<TStream> stream, const UString& name) {
  if (!stream || !ImageLoaderHook) return nullptr;
  return ImageLoaderHook(std::move(stream), name);
}

TRef<TBitmapRoot> ReadIconDib(TStream* stream) {
  if (!stream || !IconDibReaderHook) return nullptr;
  return IconDibReaderHook(stream);
}

TRef<TImageRoot> ImageFromBitmap(TRef<TBitmapRoot> bitmap, const UString& name) {
  if (!bitmap || !ImageFromBitmapHook) return nullptr;
  return ImageFromBitmapHook(std::move(bitmap), name);
}

void FillTransparentColours(TBitmapRoot* bitmap) {
  if (bitmap && FillTransparentColoursHook) FillTransparentColoursHook(bitmap);
}

bool WriteBmpImage(TBitmapRoot* bitmap, TStream* stream) {
  // False also when the installed writer itself declines the bitmap's format.
  return bitmap && stream && WriteBmpImageHook && WriteBmpImageHook(bitmap, stream);
}

TRef<TStream> SaveGfxContainer(TBitmapRoot* bitmap, const UString& name) {
  if (!bitmap || !SaveGfxContainerHook) return nullptr;
  return SaveGfxContainerHook(bitmap, name);
}

}  // namespace tamrel
