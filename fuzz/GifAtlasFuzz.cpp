// Any bytes as a GIF asked for its frames atlas: the atlas must be a row of
// whole cells that its tag describes, whatever the frames claim.
// A crash, a sanitizer report or a broken promise is a finding.
#include <cstdint>
#include <cstdlib>

#include "fuzz/ImagingFuzzStart.h"
#include "imaging/loaders/SysGifLoader.h"
#include "imaging/images/kxImageTags.h"

namespace tamrel {
namespace {

void LoadAtlas(const uint8_t* data, size_t size) {
  auto stream = StreamOverInput(data, size);
  TRef<TBitmapStore> store = LoadGifFramesAtlas(stream.Get(), u"f.gif|framesatlas", false, {});
  if (!store) return;
  TBitmap* bitmap = store->GetBitmap(0, nullptr, nullptr);
  if (!bitmap) std::abort();
  if (auto* tag = FindTagOfClass<TTilesTag>(store.Get())) {
    if (tag->AnimCount < 1 || bitmap->Width() != tag->TileWidth * tag->AnimCount || bitmap->Height() != tag->TileHeight)
      std::abort();
  }
}

}  // namespace
}  // namespace tamrel

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tamrel::StartImagingFuzzing();
  tamrel::LoadAtlas(data, size);
  return 0;
}
