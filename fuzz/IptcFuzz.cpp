// Any bytes for the IPTC reader: as a whole JPEG file, behind a JPEG start,
// an APP13 header and an IPTC-NAA resource header (so that most inputs reach
// the dataset walk), and as bare records. The reader never raises; a crash
// or a sanitizer report is a finding.
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz/FuzzStart.h"
#include "imaging/exif/IptcReader.h"

namespace tamrel {
namespace {

void ReadIptcEveryWay(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> input(data, size);
  ReadIptc(input);
  ReadIptcRecords(input);
  // The segment length covers the headers and the input (cut to 16 bits, so
  // long inputs also test segments shorter than their resource).
  const size_t length = 2 + 14 + 12 + size;
  std::vector<uint8_t> wrapped{0xFF, 0xD8, 0xFF, 0xED, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length),
                               'P', 'h', 'o', 't', 'o', 's', 'h', 'o', 'p', ' ', '3', '.', '0', 0,
                               '8', 'B', 'I', 'M', 0x04, 0x04, 0, 0,
                               static_cast<uint8_t>(size >> 24), static_cast<uint8_t>(size >> 16),
                               static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size)};
  wrapped.insert(wrapped.end(), data, data + size);
  ReadIptc(wrapped);
}

}  // namespace
}  // namespace tamrel

TAMREL_FUZZ_TARGET(StartFuzzing, ReadIptcEveryWay, 1 << 20)
