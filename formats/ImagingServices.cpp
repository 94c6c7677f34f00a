/*
 * Holds the three hooks the imaging subsystem installs and wraps each one. A wrapper answers nil
 * when its input is nil or its hook is absent; otherwise it forwards the call, moving the
 * reference in.
 */
#include "formats/ImagingServices.h"

#include "core/kxStream.h"

namespace tamrel {

TImageLoaderHook ImageLoaderHook;
TIconDibReaderHook IconDibReaderHook;
TImageFromBitmapHook ImageFromBitmapHook;

TRef<TImage> LoadImageFromStream(TRef<TStream> stream, const UString& name) {
  if (!stream || !ImageLoaderHook) return nullptr;
  return ImageLoaderHook(std::move(stream), name);
}

TRef<TDirectBitmap> ReadIconDib(TStream* stream) {
  if (!stream || !IconDibReaderHook) return nullptr;
  return IconDibReaderHook(stream);
}

TRef<TImage> ImageFromBitmap(TRef<TBitmap> bitmap, const UString& name) {
  if (!bitmap || !ImageFromBitmapHook) return nullptr;
  return ImageFromBitmapHook(std::move(bitmap), name);
}

}  // namespace tamrel
