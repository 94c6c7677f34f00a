/*
 * Decodes a BMP or DIB stream completely into a direct bitmap and wraps it in a store, so the
 * stream is not needed afterwards.
 */
#include "imaging/loaders/SysBmpLoader.h"

#include "core/streams/kxStream.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/bmp/kxBmpDecoder.h"
#include "imaging/loaders/LoaderUtils.h"

namespace tamrel {

TRef<TBitmapStore> LoadBmpImage(TStream* src, const UString& fileName, bool takeOwnership, const TLoadFilter& filter) {
  if (!src) return nullptr;
  const int64_t start = src->GetPosition();
  TRef<TDirectBitmap> bitmap;
  try {
    bitmap = LoadBmpBitmap(src, true);
  } catch (...) {
    bitmap.Reset();
  }
  // A failed decode puts the stream back at its start, so another loader can try it.
  if (!bitmap) {
    RestorePosition(src, start);
    return nullptr;
  }
  TSysDirectWrapper* wrapper = MakeRef<TSysDirectWrapper>(bitmap.Detach(), true).Detach();
  TRef<TBitmapStore> store = MakeRef<TWrapperBitmapStore>(fileName, wrapper, true, filter);
  // Ownership is dropped only on success; on failure the caller keeps the stream.
  if (takeOwnership) TRefObject::DropReference(src);
  return store;
}

void InitializeSysBmpLoader() { RegisterImageLoader(&LoadBmpImage, {u".bmp", u".dib"}); }

}  // namespace tamrel
