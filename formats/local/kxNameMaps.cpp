/*
 * Name-map keys arrive as UTF-16 and are converted to UTF-8 before every add, remove or lookup, so
 * the hash index works only on byte strings; the range variants convert just the given slice of
 * the text. The remaining functions are stateless conversions between integer, floating-point and
 * packed 16-bit rectangles, points, colours and four-byte codes, all sharing one rounding helper.
 */
#include "formats/local/kxNameMaps.h"

#include <cmath>

#include "core/text/kxUTF8.h"

namespace tamrel {
namespace {

// std::nearbyint follows the current floating-point rounding mode; under the default mode halves
// go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4.
int32_t RoundHalfEven(double value) { return static_cast<int32_t>(std::nearbyint(value)); }

// Keeps the low 16 bits and reads them as signed, wrapping: 70010 gives 4474 and 40000 gives
// -25536.
int16_t Low16(int64_t value) { return static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFF)); }

}  // namespace

void NameMapInit(TIntHashList& map) { HashIndexInit(map); }

void NameMapAdd(TIntHashList& map, int32_t value, const UString& key) { HashIndexAdd(map, Utf16ToUtf8(key), value); }

void NameMapAddRange(TIntHashList& map, int32_t value, const UString& text, int32_t start, int32_t count) {
  HashIndexAdd(map, Utf16RangeToUtf8(text, start, count), value);
}

bool NameMapRemove(TIntHashList& map, const UString& key) { return HashIndexRemove(map, Utf16ToUtf8(key)); }

bool NameMapRemoveRange(TIntHashList& map, const UString& text, int32_t start, int32_t count) {
  return HashIndexRemove(map, Utf16RangeToUtf8(text, start, count));
}

int32_t NameMapGet(const TIntHashList& map, const UString& key, int32_t defaultValue) {
  return HashIndexFind(map, Utf16ToUtf8(key), defaultValue);
}

int32_t NameMapGetRange(const TIntHashList& map, const UString& text, int32_t start, int32_t count,
                        int32_t defaultValue) {
  return HashIndexFind(map, Utf16RangeToUtf8(text, start, count), defaultValue);
}

// Each key includes its braces: "{a}{b}c" adds "{a}" and "{b}". The loop stops at the first
// character that is not '{'.
int32_t NameMapAddBraced(TIntHashList& map, int32_t value, const UString& text) {
  const std::size_t length = text.size();
  std::size_t index = 0;  // 0-based
  while (index < length && text[index] == u'{') {
    const std::size_t close = text.find(u'}', index + 1);
    const std::size_t groupEnd = close == UString::npos ? length : close + 1;
    // index + 1 turns the 0-based position of '{' into the 1-based start, and the count covers the
    // group through its '}' or up to the end of the text.
    NameMapAddRange(map, value, text, static_cast<int32_t>(index + 1), static_cast<int32_t>(groupEnd - index));
    index = groupEnd;
  }
  return index < length ? static_cast<int32_t>(index + 1) : 0;
}

std::string CodeToText(int32_t code) {
  std::string text(4, '_');
  for (int32_t i = 0; i < 4; ++i) {
    const uint8_t byte = static_cast<uint8_t>(static_cast<uint32_t>(code) >> (24 - 8 * i));
    if (byte >= 32) text[i] = static_cast<char>(byte);
  }
  return text;
}

TPoint RoundPointOffset(double x, double y, float dx, float dy) {
  return {RoundHalfEven(x + dx), RoundHalfEven(y + dy)};
}

TPoint SplitHighLow(int32_t value) {
  const uint32_t bits = static_cast<uint32_t>(value);
  // The halves are cut before the casts sign-extend them: 0x0001FFFF gives X = 1 and Y = -1.
  return {static_cast<int16_t>(bits >> 16), static_cast<int16_t>(bits & 0xFFFF)};
}

void SetFloatRect(TPlatformRect& rect, float x, float y, float width, float height) {
  rect = {x, y, width, height};
}

// The right and bottom edges are rounded from origin plus size, not from the size alone: X 0.5,
// Width 1 gives Left 0 and Right 2.
TRect FloatRectToRect(const TPlatformRect& rect) {
  return {RoundHalfEven(rect.X), RoundHalfEven(rect.Y), RoundHalfEven(rect.X + rect.Width),
          RoundHalfEven(rect.Y + rect.Height)};
}

TPlatformRect RectToFloatRect(const TRect& rect) {
  // Right minus Left is computed in double, so a width that would overflow int32 stays exact.
  return {double(rect.Left), double(rect.Top), double(rect.Right) - rect.Left, double(rect.Bottom) - rect.Top};
}

TRect UnpackRect(const TPackedRect& packed) { return {packed.Left, packed.Top, packed.Right, packed.Bottom}; }

TPackedRect PackRectXYWH(int32_t x, int32_t y, int32_t width, int32_t height) {
  // The sums are taken in 64 bits before truncation, so only the final cut wraps: x 10 with width
  // 70000 gives Right 4474.
  return {Low16(y), Low16(x), Low16(int64_t{y} + height), Low16(int64_t{x} + width)};
}

TPackedRect kxNameMaps::PackRect(const TRect& rect) {
  return {Low16(rect.Top), Low16(rect.Left), Low16(rect.Bottom), Low16(rect.Right)};
}

void SplitRGB(int32_t colour, uint16_t& red, uint16_t& green, uint16_t& blue) {
  const uint32_t bits = static_cast<uint32_t>(colour);
  red = (bits >> 16) & 0xFF;
  green = (bits >> 8) & 0xFF;
  blue = bits & 0xFF;
}

}  // namespace tamrel
