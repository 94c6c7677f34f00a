// Any bytes as a PNG file: decoded with libpng, converted into a bitmap of
// its format and searched for an ICC profile. Bad data answers false or
// an empty profile; a crash or a sanitizer report is a finding.
#include <cstdint>
#include <exception>
#include <vector>

#include "fuzz/ImagingFuzzStart.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/png/PngImage.h"
#include "imaging/png/SysPngConvert.h"

namespace tamrel {
namespace {

void ReadPng(const uint8_t* data, size_t size) {
  auto stream = StreamOverInput(data, size);
  auto png = MakeRef<TPNGObject>();
  if (png->TryLoadFromStream(stream.Get()) && int64_t{png->Width()} * png->Height() <= (1 << 22)) {
    for (bool want32 : {false, true}) {
      auto bitmap = NewSysDirectWrapper(png->Width(), png->Height(), PngPixelFormat(png.Get(), want32));
      ConvertPngToBitmap(png.Get(), bitmap.Get());
    }
  }
  try {
    std::vector<uint8_t> profile;
    stream->SetPosition(0);
    ExtractPngIccProfile(profile, stream.Get());
  } catch (const std::exception&) {
  }
}

}  // namespace
}  // namespace tamrel

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tamrel::StartImagingFuzzing();
  tamrel::ReadPng(data, size);
  return 0;
}
