#include "imaging/loaders/SysBmpLoader.h"

#include "core/streams/kxStream.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/bmp/kxBmpDecoder.h"
#include "imaging/loaders/LoaderUtils.h"

namespace tamrel {

namespace {

// A store over a decoded bitmap that the load filter may reshape.
class TBmpBitmapStore : public TSysBitmapStore {
public:
  TBmpBitmapStore(const UString& name, TRef<TSysDirectWrapper> bitmap, const TLoadFilter& filter)
      : TSysBitmapStore(name, bitmap->Size(), bitmap->PixelFormat(), filter), fBitmap(std::move(bitmap)) {}
  void Cleanup() override {
    fBitmap.Reset();
    TSysBitmapStore::Cleanup();
  }

protected:
  TMipLevelResult DecodeLevel(int32_t level) override {
    if (level != 0 || !fBitmap) return {};
    return {fBitmap, false, 0};
  }

private:
  TRef<TSysDirectWrapper> fBitmap;
};

}  // namespace

TRef<TBitmapStore> LoadBmpImage(TStream* src, const UString& fileName, bool takeOwnership, const TLoadFilter& filter) {
  if (!src) return nullptr;
  const int64_t start = src->GetPosition();
  TRef<TDirectBitmap> bitmap;
  try {
    bitmap = LoadBmpBitmap(src, true);
  } catch (...) {
    bitmap.Reset();
  }
  if (!bitmap) {
    RestorePosition(src, start);
    return nullptr;
  }
  auto wrapper = MakeRef<TSysDirectWrapper>(bitmap.Detach(), true);
  TRef<TBitmapStore> store = MakeRef<TBmpBitmapStore>(fileName, std::move(wrapper), filter);
  if (takeOwnership) TRefObject::DropReference(src);
  return store;
}

void InitializeSysBmpLoader() { RegisterImageLoader(&LoadBmpImage, {u".bmp", u".dib"}); }

}  // namespace tamrel
