#include "formats/cache/CacheConvertor.h"

#include "core/streams/kxStream.h"
#include "formats/services/ImagingServices.h"
#include "formats/services/ProjectServices.h"
#include "formats/zip/kxPackMethod.h"

namespace tamrel {

namespace {

constexpr uint16_t kTagPairCount = 4;
// Raw deflate at the pack method's level 3.
constexpr int8_t kDeflateLevel = 3;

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
  Extension = u".kxgfx";
  Suffix = u"_zylconv_";
}

TRef<TStream> TCacheConvertor::CreateCachedData(const UString& key) {
  TRef<TBitmapRoot> bitmap = DecodePicture(key);
  if (!bitmap) return nullptr;
  // Transparent pixels take the colours around them, so that scaling the
  // picture later does not blend in black.
  if (bitmap->HasAlpha()) FillTransparentColours(bitmap.Get());
  auto bmp = MakeRef<TMemoryStream>();
  if (!WriteBmpImage(bitmap.Get(), bmp.Get())) return nullptr;
  const TPackStreamClass deflate = FindPackMethod(u"Deflate");
  if (!deflate) return nullptr;

  auto output = MakeRef<TMemoryStream>();
  output->WriteAnsiText("KXGF");
  output->WriteUInt16(kTagPairCount);
  WriteTagPair(output.Get(), u"File", key);
  WriteTagPair(output.Get(), u"Width", IntegerToText(bitmap->Width()));
  WriteTagPair(output.Get(), u"Height", IntegerToText(bitmap->Height()));
  WriteTagPair(output.Get(), u"OriginalSize", Int64ToText(bmp->GetSize()));
  {
    TRef<TPackStream> packed = deflate(output.Get(), kDeflateLevel);
    packed->LoadFromStream(bmp.Get());
  }
  output->SetPosition(output->GetSize());
  return output;
}

}  // namespace tamrel
