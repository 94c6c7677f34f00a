// The start-up every fuzz target runs once. The core start-up makes the
// program's folder current; libFuzzer reads and writes its corpus folders
// later, by the names given on the command line, so the folder the fuzzer
// was started in is made current again.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/CoreInit.h"
#include "core/base/SysObj.h"
#include "core/files/kpFileUtils.h"
#include "core/streams/kxStream.h"
#include "formats/FormatsInit.h"

namespace tamrel {

inline void StartFuzzing() {
  LeakReportDisabled = true;
  InitializeCore();
  InitializeFormats();
  const std::string start = StartFolder.empty() ? std::string("/") : ToFileSystemName(StartFolder);
  if (::chdir(start.c_str()) != 0) std::abort();
}

// The fuzzer's input as a stream that reads it in place.
inline TRef<TStringStream> StreamOverInput(const uint8_t* data, size_t size) {
  return MakeRef<TStringStream>(std::string_view(reinterpret_cast<const char*>(data), size));
}

// A memory stream that refuses to grow past a limit: an archive may claim
// any size, the fuzzer's memory may not follow it.
class TCappedStream : public TMemoryStream {
public:
  explicit TCappedStream(int64_t limit) : fLimit(limit) {}
  int32_t WriteData(std::span<const uint8_t> buffer, int32_t offset, int32_t count) override {
    if (GetPosition() + count > fLimit) throw EStreamWriteError();
    return TMemoryStream::WriteData(buffer, offset, count);
  }

private:
  int64_t fLimit;
};

}  // namespace tamrel

// The libFuzzer entry points of a target: its start-up, run once, and the
// function every input of at most maxSize bytes goes to.
#define TAMREL_FUZZ_TARGET(start, run, maxSize)                            \
  extern "C" int LLVMFuzzerInitialize(int*, char***) {                     \
    tamrel::start();                                                       \
    return 0;                                                              \
  }                                                                        \
  extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { \
    if (size <= static_cast<size_t>(maxSize)) tamrel::run(data, size);     \
    return 0;                                                              \
  }
