// Byte-level test data: memory streams over given bytes and the UTF-16
// encodings of a text.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/streams/kxStream.h"
#include "core/text/kxByteString.h"

namespace tamrel {

inline TRef<TMemoryStream> StreamOf(const std::string& bytes) {
  TRef<TMemoryStream> stream = MakeRef<TMemoryStream>();
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  stream->WriteData(std::span<const uint8_t>(data, bytes.size()), 0, static_cast<int32_t>(bytes.size()));
  stream->SetPosition(0);
  return stream;
}

inline std::string Utf16Bytes(const std::u16string& text, bool bigEndian, bool withMark) {
  std::string bytes;
  auto put = [&](char16_t unit) {
    const char low = static_cast<char>(unit & 0xFF);
    const char high = static_cast<char>(unit >> 8);
    bytes += bigEndian ? high : low;
    bytes += bigEndian ? low : high;
  };
  if (withMark) put(0xFEFF);
  for (char16_t unit : text) put(unit);
  return bytes;
}

// The bytes of a text as a byte string.
inline TByteString ByteStringOf(std::string_view bytes) {
  return ByteStringFromBuffer(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()));
}

inline std::span<const uint8_t> BytesOf(const std::string& bytes) {
  return {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
}

}  // namespace tamrel
