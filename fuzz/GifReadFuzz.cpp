// Any bytes as a GIF file: the first frame, then every further frame, then
// the same file walked with SkipFrame. Bad data gives blank frames or nil;
// only a short read inside an extension raises. A crash or a sanitizer
// report is a finding.
#include <cstdint>
#include <exception>

#include "fuzz/ImagingFuzzStart.h"
#include "imaging/gif/kxFPReadGIF.h"

namespace tamrel {
namespace {

void ReadFrames(const uint8_t* data, size_t size) {
  auto stream = StreamOverInput(data, size);
  auto reader = MakeRef<TFPReaderGif>();
  try {
    TRef<TDirectBitmap> bitmap;
    reader->ReadFirstFrame(stream.Get(), bitmap);
    for (int frames = 0; bitmap && frames < 64; ++frames) reader->ReadNextFrame(stream.Get(), bitmap);
  } catch (const std::exception&) {
  }
  try {
    TRef<TDirectBitmap> bitmap;
    reader->ReadFirstFrame(stream.Get(), bitmap);
    for (int frames = 0; frames < 64 && reader->SkipFrame(stream.Get()); ++frames) {
    }
  } catch (const std::exception&) {
  }
}

}  // namespace
}  // namespace tamrel

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tamrel::StartImagingFuzzing();
  tamrel::ReadFrames(data, size);
  return 0;
}
