// Feeds arbitrary bytes to the JSON reader. Whatever parses must be written
// and read back again, in every writer form that reads back.
#include <cstdint>
#include <cstdlib>

#include "fuzz/FuzzStart.h"
#include "core/base/SysObj.h"
#include "formats/json/kxJSON.h"

using namespace tamrel;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tamrel::StartFuzzing();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  TRef<TJSONItem> root = JSONParse(ByteStringFromBuffer(data, static_cast<int32_t>(size)));
  if (!root) return 0;
  for (int32_t flags : {0, kJSONIndent}) {
    const TByteString text = JSONToBytes(root.Get(), flags);
    if (text.IsEmpty() || !JSONParse(text)) std::abort();
  }
  // Unquoted keys need not read back; writing them must still be safe.
  JSONToText(root.Get());
  TRef<TJSONItem> copy = JSONClone(root.Get());
  if (JSONToBytes(copy.Get(), 0) != JSONToBytes(root.Get(), 0)) std::abort();
  return 0;
}
