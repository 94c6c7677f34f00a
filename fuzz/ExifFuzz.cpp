// Any bytes as a JPEG file for the EXIF reader, with the bytes also placed
// behind a JPEG start and an APP1 marker so that most inputs reach the
// directory walk. The reader never raises; a crash or a sanitizer report is
// a finding.
#include <cstdint>
#include <vector>

#include "fuzz/FuzzStart.h"
#include "imaging/exif/JpegExif.h"

namespace tamrel {
namespace {

void ReadExif(const uint8_t* data, size_t size) {
  for (int wrapped = 0; wrapped < 2; ++wrapped) {
    std::vector<uint8_t> bytes;
    if (wrapped) bytes = {0xFF, 0xD8, 0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
    bytes.insert(bytes.end(), data, data + size);
    TRef<TMemoryStream> stream = MakeRef<TMemoryStream>();
    if (!bytes.empty()) stream->Write(bytes, static_cast<int32_t>(bytes.size()));
    TExif exif;
    exif.LoadFromStream(stream.Get());
    exif.ISOText();
  }
}

}  // namespace
}  // namespace tamrel

TAMREL_FUZZ_TARGET(StartFuzzing, ReadExif, 1 << 20)
