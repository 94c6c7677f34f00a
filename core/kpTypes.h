// Basic records of the core library and the small helpers everything uses.
#pragma once

#include <cstdint>
#include <string>

namespace tamrel {

// The system's own text: UTF-16, written with u"" literals. Positions in it
// are 1-based where an operation says "position", 0-based for indexes.
using UString = std::u16string;

// 16 bytes; the text form reads D1 and D2/D3 as little-endian numbers.
struct TGUID {
  uint32_t D1;
  uint16_t D2;
  uint16_t D3;
  uint8_t D4[8];
};

}  // namespace tamrel
