// Any bytes through the encoding detection and the line reader: detection
// over every start and a few lengths, then the text read line by line, and
// again with skips. A crash or a sanitizer report is a finding.
#include <cstdint>
#include <string>

#include "formats/text/kxTextEncoding.h"
#include "formats/text/kxTextReader2.h"
#include "fuzz/FuzzStart.h"

namespace tamrel {
namespace {

void Detect(std::span<const uint8_t> bytes) {
  const auto size = static_cast<int32_t>(bytes.size());
  for (uint32_t mask : {0u, 0x400u, 0xFFu}) {
    DetectTextEncoding(bytes, 0, size, mask);
    DetectTextEncoding(bytes, 1, size - 1, mask);
    DetectTextEncoding(bytes, size / 2, size, mask);
    DetectTextEncoding(bytes, -5, 3, mask);
  }
}

void ReadLines(const uint8_t* data, size_t size, int32_t skip) {
  TRef<TStringStream> stream = StreamOverInput(data, size);
  // One reader for every input, as a program reads file after file: its
  // 64K-unit line buffer is made once.
  static TRef<TLineReader> reader = MakeRef<TLineReader>();
  reader->SetStream(stream.Get());
  UString line;
  for (int32_t lines = 0; reader->ReadLine(line); ++lines) {
    if (skip > 0 && lines % 3 == 0) reader->Skip(skip);
  }
  reader->Detach();
}

}  // namespace
}  // namespace tamrel

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tamrel::StartFuzzing();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  tamrel::Detect({data, size});
  tamrel::ReadLines(data, size, 0);
  tamrel::ReadLines(data, size, 7);
  return 0;
}
