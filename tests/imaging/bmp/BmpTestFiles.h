// BMP files and icon DIBs written byte by byte for the decoder tests.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/streams/kxStream.h"

namespace tamrel::bmptest {

class TBytes {
public:
  TBytes& U8(uint8_t v) {
    Data.push_back(v);
    return *this;
  }
  TBytes& U16(uint16_t v) { return U8(static_cast<uint8_t>(v)).U8(static_cast<uint8_t>(v >> 8)); }
  TBytes& U32(uint32_t v) { return U16(static_cast<uint16_t>(v)).U16(static_cast<uint16_t>(v >> 16)); }
  TBytes& Append(const std::vector<uint8_t>& bytes) {
    Data.insert(Data.end(), bytes.begin(), bytes.end());
    return *this;
  }
  std::vector<uint8_t> Data;
};

struct TDibSpec {
  int32_t Width = 2;
  int32_t Height = 2;
  uint16_t Bits = 24;
  uint32_t Compression = 0;
  uint32_t ColorsUsed = 0;
  uint32_t HeaderSize = 40;
  uint16_t Planes = 1;
  std::vector<uint32_t> Masks;    // written right after the header
  std::vector<uint32_t> Palette;  // written after the masks
  std::vector<uint8_t> Pixels;    // as stored in the file
  std::optional<uint32_t> FileSize;
};

// The info header (HeaderSize bytes, the part beyond 40 zero), masks and palette.
inline std::vector<uint8_t> InfoPart(const TDibSpec& s) {
  TBytes b;
  b.U32(s.HeaderSize).U32(static_cast<uint32_t>(s.Width)).U32(static_cast<uint32_t>(s.Height));
  b.U16(s.Planes).U16(s.Bits).U32(s.Compression).U32(0).U32(2835).U32(2835).U32(s.ColorsUsed).U32(0);
  for (uint32_t i = 40; i < s.HeaderSize; ++i) b.U8(0);
  for (uint32_t m : s.Masks) b.U32(m);
  for (uint32_t c : s.Palette) b.U32(c);
  return b.Data;
}

inline std::vector<uint8_t> MakeBmp(const TDibSpec& s) {
  const std::vector<uint8_t> info = InfoPart(s);
  const auto offset = static_cast<uint32_t>(14 + info.size());
  const auto total = static_cast<uint32_t>(offset + s.Pixels.size());
  TBytes b;
  b.U16(19778).U32(s.FileSize.value_or(total)).U16(0).U16(0).U32(offset).Append(info).Append(s.Pixels);
  return b.Data;
}

// An icon entry: info part, colour rows, mask rows.
inline std::vector<uint8_t> MakeIconDib(const TDibSpec& s, const std::vector<uint8_t>& mask) {
  TBytes b;
  b.Append(InfoPart(s)).Append(s.Pixels).Append(mask);
  return b.Data;
}

inline TRef<TMemoryStream> StreamOf(const std::vector<uint8_t>& bytes) {
  auto stream = MakeRef<TMemoryStream>();
  if (!bytes.empty()) stream->Write(bytes, static_cast<int32_t>(bytes.size()));
  stream->SetPosition(0);
  return stream;
}

}  // namespace tamrel::bmptest
