// Name maps: the integer hash table of kxHashUtils with UTF-16 keys (whole
// texts or ranges of them), stored as UTF-8 and compared byte for byte, so
// keys are case-sensitive. And the small value conversions between the
// rectangle forms the program meets (integer edges, floating-point origin
// and size, the packed 16-bit form) and of four-character codes to text.
#pragma once

#include <cstdint>
#include <string>

#include "core/base/kpTypes.h"
#include "core/containers/kxHashUtils.h"

namespace tamrel {

// --- Name maps (1-based text positions) ---

void NameMapInit(TIntHashList& map);
// An existing key gets the new value.
void NameMapAdd(TIntHashList& map, int32_t value, const UString& key);
void NameMapAddRange(TIntHashList& map, int32_t value, const UString& text, int32_t start, int32_t count);
bool NameMapRemove(TIntHashList& map, const UString& key);
bool NameMapRemoveRange(TIntHashList& map, const UString& text, int32_t start, int32_t count);
int32_t NameMapGet(const TIntHashList& map, const UString& key, int32_t defaultValue);
int32_t NameMapGetRange(const TIntHashList& map, const UString& text, int32_t start, int32_t count,
                        int32_t defaultValue);
// Adds each '{...}' group at the start of the text as a key (a group without
// '}' runs to the end). Answers the position after the last group, or 0 when
// the groups reach the end of the text: "{a}{b}c" gives 7, "x{a}" gives 1.
int32_t NameMapAddBraced(TIntHashList& map, int32_t value, const UString& text);

// --- Value conversions ---

// Origin and size in doubles, the form platform display bounds come in.
struct TPlatformRect {
  double X, Y, Width, Height;
};

// Four signed 16-bit values, from the lowest bits up.
struct TPackedRect {
  int16_t Top, Left, Bottom, Right;
};

// The four bytes of the code, most significant first; bytes below 32
// become '_'. 0x61766331 gives "avc1".
std::string CodeToText(int32_t code);
// (n(x + dx), n(y + dy)), rounding halves to even.
TPoint RoundPointOffset(double x, double y, float dx, float dy);
// X = the high 16 bits, Y = the low 16 bits, both sign-extended.
TPoint SplitHighLow(int32_t value);
void SetFloatRect(TPlatformRect& rect, float x, float y, float width, float height);
// Edges rounded to the nearest integer, halves to even.
TRect FloatRectToRect(const TPlatformRect& rect);
TPlatformRect RectToFloatRect(const TRect& rect);
TRect UnpackRect(const TPackedRect& packed);
// Each value cut to its low 16 bits.
TPackedRect PackRectXYWH(int32_t x, int32_t y, int32_t width, int32_t height);
// The project model's PackRect (kxZylFunctions) packs four integers instead.
namespace kxNameMaps {
TPackedRect PackRect(const TRect& rect);
}  // namespace kxNameMaps
constexpr int32_t LowThreeBits(int32_t flags) noexcept { return flags & 7; }
// Red from bits 16-23, green from 8-15, blue from 0-7.
void SplitRGB(int32_t colour, uint16_t& red, uint16_t& green, uint16_t& blue);

// The integer rectangle equality of the conversions compares all four values
// (kpTypes' RectsEqual also takes any two empty rectangles as equal). Moving
// a rectangle is kpTypes' OffsetRect.
namespace kxNameMaps {
constexpr bool RectsEqual(const TRect& a, const TRect& b) noexcept {
  return a.Left == b.Left && a.Top == b.Top && a.Right == b.Right && a.Bottom == b.Bottom;
}
}  // namespace kxNameMaps

}  // namespace tamrel
