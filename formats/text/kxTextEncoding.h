// Encoding detection: a statistical test that tells UTF-16 text (either byte
// order) from 8-bit text by looking at how the high and low bytes of 16-bit
// units vary, which units occur and whether a byte-order mark leads.
#pragma once

#include <cstdint>
#include <span>

namespace tamrel {

// Flags of DetectTextEncoding. Those in 0xF speak for UTF-16LE, those in 0xF0
// for UTF-16BE, those in 0xF00 against UTF-16.
enum : uint32_t {
  te_LittleEndianAscii = 0x1,       // low bytes vary little, high bytes not at all
  te_LittleEndianStatistics = 0x2,  // high bytes vary much less than low bytes
  te_LittleEndianControls = 0x4,    // blank, tab and line-end units
  te_LittleEndianMark = 0x8,        // starts with FF FE
  te_BigEndianAscii = 0x10,
  te_BigEndianStatistics = 0x20,
  te_BigEndianControls = 0x40,
  te_BigEndianMark = 0x80,  // starts with FE FF
  te_IllegalUnits = 0x100,  // nulls, 0xFFFF, 0x0A0D, many byte-swapped line ends
  te_OddLength = 0x200,
  te_LeadBytes = 0x400,  // lead bytes of a multi-byte 8-bit code page
  te_NullBytes = 0x1000,
  te_LittleEndianFlags = 0xF,
  te_BigEndianFlags = 0xF0,
};

// The detection flags of bytes[start .. start+count-1] (clipped to the
// bytes): those of the byte-order mark's order when there is one, else the
// flags of the one order the statistics speak for, else 0. A mask whose low
// byte is not 0 further masks the result; its bit 0x400 lets lead bytes
// weigh the statistics.
uint32_t DetectTextEncoding(std::span<const uint8_t> bytes, int32_t start, int32_t count, uint32_t mask);

// Whether the byte leads a two-byte character of the 8-bit code page.
bool IsLeadByte(uint8_t byte);

}  // namespace tamrel
