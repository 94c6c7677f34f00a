// Any bytes as a packed show: the trailer, the structure document and every
// entry it names, read to its end. The reader opens shows by name, so the
// bytes live in an anonymous memory file named through /proc.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "core/text/kxStrings.h"
#include "formats/packages/kxZylUnpack.h"
#include "fuzz/FuzzStart.h"

namespace tamrel {
namespace {

int gShowFile = -1;

void ReadEverything(TStream* stream) {
  std::vector<uint8_t> buffer(65536);
  while (stream->Read(buffer, static_cast<int32_t>(buffer.size())) > 0) {
  }
}

void ReadShow(const uint8_t* data, size_t size) {
  if (::ftruncate(gShowFile, 0) != 0 || ::pwrite(gShowFile, data, size, 0) != static_cast<ssize_t>(size)) return;
  const UString name = FromFileSystemName("/proc/self/fd/" + std::to_string(gShowFile));
  try {
    TRef<TZylUnpack> show = MakeRef<TZylUnpack>(name);
    if (!show->IsValid()) return;
    TStrings* names = show->GetEntryNames();
    for (int32_t i = 0; names && i < names->ItemCount(); ++i) {
      const UString entry = names->TextAt(i);
      int64_t position = 0, length = 0;
      int32_t method = 0;
      show->GetEntryInfo(entry, position, length, method);
      try {
        TRef<TStream> stream = show->OpenEntry(entry);
        if (stream) ReadEverything(stream.Get());
      } catch (const std::exception&) {
        // A damaged entry raises; the next one is still read.
      }
    }
    TRef<TZylUnpack> copy = TZylUnpack::CreateCopy(show.Get());
  } catch (const std::exception&) {
  }
}

}  // namespace
}  // namespace tamrel

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tamrel::StartFuzzing();
  tamrel::gShowFile = ::memfd_create("packed-show", MFD_CLOEXEC);
  if (tamrel::gShowFile < 0) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  tamrel::ReadShow(data, size);
  return 0;
}
