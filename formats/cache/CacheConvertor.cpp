#include "formats/cache/CacheConvertor.h"

#include "core/streams/kxStream.h"
#include "formats/services/ImagingServices.h"
#include "formats/services/ProjectServices.h"

namespace tamrel {

namespace {

// The full-size bitmap of the picture the key names, or nil.
TRef<TBitmapRoot> DecodePicture(const UString& key) {
  try {
    TRef<TStream> source = OpenReadStream(KeySourcePart(key));
    if (!source) return nullptr;
    // The key's extension, qualifier included, chooses the decoder.
    TRef<TImageRoot> image = LoadImageFromStream(std::move(source), key);
    return image ? image->GetDirectBitmap() : nullptr;
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

TCacheConvertor::TCacheConvertor(const UString& folder) : TFilesCache(folder) {
  MaxSize = kMaxSize;
  TargetSize = kTargetSize;
  Extension = kExtension;
  Suffix = kNameTag;
}

TRef<TStream> TCacheConvertor::CreateCachedData(const UString& key) {
  TRef<TBitmapRoot> bitmap = DecodePicture(key);
  if (!bitmap) return nullptr;
  // The imaging subsystem's container writer is the only one, so cache
  // files and containers written elsewhere never differ.
  TRef<TStream> output = SaveGfxContainer(bitmap.Get(), key);
  if (output) output->SetPosition(output->GetSize());
  return output;
}

}  // namespace tamrel
