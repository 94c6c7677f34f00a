// Text conversions the core tests share: UTF-16 texts as narrow or file-system
// strings, and byte strings made from and read as std::string bytes.
#pragma once

#include <cstdint>
#include <string>

#include "core/base/kpTypes.h"
#include "core/files/kpFileUtils.h"
#include "core/text/kxByteString.h"

namespace tamrel {

// Each UTF-16 unit as one char: for ASCII texts.
inline std::string Narrow(const UString& text) { return std::string(text.begin(), text.end()); }

// The text as the file system spells it (UTF-8).
inline std::string Utf8(const UString& text) { return ToFileSystemName(text); }

inline TByteString Bs(const std::string& bytes) {
  return ByteStringFromBuffer(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()));
}

inline const uint8_t* BytePointer(const std::string& bytes) { return reinterpret_cast<const uint8_t*>(bytes.data()); }

}  // namespace tamrel
