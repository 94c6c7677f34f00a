// Any bytes as a cached-image container, under a ".kxgfx" and a ".png" name:
// a refused header must leave the stream where it was, an accepted one must
// decode to a picture of its declared size (green when the payload is bad).
// A crash, a sanitizer report or a broken promise is a finding.
#include <cstdint>
#include <cstdlib>

#include "fuzz/ImagingFuzzStart.h"
#include "imaging/loaders/SysGfxLoader.h"

namespace tamrel {
namespace {

void LoadContainer(const uint8_t* data, size_t size, const UString& name) {
  auto stream = StreamOverInput(data, size);
  TRef<TBitmapStore> store = LoadGfxContainer(stream.Get(), name, false, {});
  if (!store) {
    if (stream->GetPosition() != 0) std::abort();
    return;
  }
  TBitmap* bitmap = store->GetBitmap(0, nullptr, nullptr);
  if (!bitmap || bitmap->Width() != store->Params().Size.X || bitmap->Height() != store->Params().Size.Y)
    std::abort();
}

}  // namespace
}  // namespace tamrel

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tamrel::StartImagingFuzzing();
  tamrel::LoadContainer(data, size, u"f.kxgfx");
  tamrel::LoadContainer(data, size, u"f.png");
  return 0;
}
