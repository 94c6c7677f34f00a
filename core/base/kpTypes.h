// Basic records of the core library and the small helpers everything uses:
// number text, GUIDs, byte-order access, clamping, capacity growth, index
// ranges, integer points and rectangles. Every function here is pure or
// touches only its arguments, so any thread may call them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace tamrel {

// The system's own text: UTF-16, written with u"" literals. Positions in it
// are 1-based where an operation says "position", 0-based for indexes.
using UString = std::u16string;

// A text's length in its units (UTF-16 units, bytes), as the system's
// 32-bit counts.
inline int32_t TextLength(const UString& text) { return static_cast<int32_t>(text.size()); }
inline int32_t TextLength(const std::string& text) { return static_cast<int32_t>(text.size()); }

// ---------------------------------------------------------------------------
// Dates

struct TDateComponents {
  uint16_t Year;
  uint16_t Month;  // 1-12
  uint16_t DayOfWeek;
  uint16_t Day;  // 1-31
};

struct TTimeComponents {
  uint16_t Hour;
  uint16_t Minute;
  uint16_t Second;
  uint16_t Millisecond;
};

// A broken-down date and time, not a day count. The first four fields are
// its TDateComponents, the last four its TTimeComponents.
struct TDateTime {
  uint16_t Year;
  uint16_t Month;
  uint16_t DayOfWeek;
  uint16_t Day;
  uint16_t Hour;
  uint16_t Minute;
  uint16_t Second;
  uint16_t Millisecond;

  constexpr TDateComponents DatePart() const noexcept { return {Year, Month, DayOfWeek, Day}; }
  constexpr TTimeComponents TimePart() const noexcept { return {Hour, Minute, Second, Millisecond}; }
  constexpr void SetDatePart(const TDateComponents& date) noexcept {
    Year = date.Year;
    Month = date.Month;
    DayOfWeek = date.DayOfWeek;
    Day = date.Day;
  }
  constexpr void SetTimePart(const TTimeComponents& time) noexcept {
    Hour = time.Hour;
    Minute = time.Minute;
    Second = time.Second;
    Millisecond = time.Millisecond;
  }
};

// ---------------------------------------------------------------------------
// Number text

UString IntegerToText(int32_t value);
UString Int64ToText(int64_t value);
// Pad characters go in front until the text is width long (before the minus
// sign of a negative value).
UString IntegerToTextPadded(int32_t value, int32_t width, char16_t pad);
// Upper-case hexadecimal, at least `digits` digits, more when the value needs
// them; 0 with 0 digits gives "0".
UString NumberToHex(uint64_t value, int32_t digits);
// Fixed notation with `decimals` decimals and '.', then trailing zeros (and a
// bare '.') removed.
UString FloatToTextTrimmed(double value, int32_t decimals);
// `count` UTF-16 units of `buffer` from the 0-based index `start`.
UString TextFromChars(const char16_t* buffer, int32_t start, int32_t count);
// Reads the token at the 1-based `position` up to the next `delimiter`,
// stepping over one delimiter the position stands on, and leaves the
// position on the delimiter that ends the token (or past the end). False
// when the text is empty or the position lies beyond its end.
bool NextToken(const UString& text, int32_t& position, UString& token, char16_t delimiter);

// ---------------------------------------------------------------------------
// GUIDs

// 16 bytes; the text form reads D1 and D2/D3 as little-endian numbers.
struct TGUID {
  uint32_t D1;
  uint16_t D2;
  uint16_t D3;
  uint8_t D4[8];

  friend constexpr bool operator==(const TGUID&, const TGUID&) = default;
};

// A new random (version 4) UUID; 0 on success, -1 when the system cannot
// supply random bytes.
int32_t CreateGUID(TGUID& guid);
// CreateGUID, falling back to a pseudo-random generator when that fails.
TGUID NewGUID();
bool GUIDsEqual(const TGUID& a, const TGUID& b);
bool MemoryEqual(const void* a, const void* b, std::size_t length);
// {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}, upper-case, 38 characters.
UString GUIDToText(const TGUID& guid);
// Reads the form GUIDToText writes (hex digits of either case); false, with
// `guid` unchanged, for anything else.
bool TextToGUID(const UString& text, TGUID& guid);

// ---------------------------------------------------------------------------
// Byte order at a byte offset; the caller guarantees the room.

namespace detail {
template <class T>
inline T LoadValueAt(const void* buffer, std::size_t offset) noexcept {
  T value;
  std::memcpy(&value, static_cast<const uint8_t*>(buffer) + offset, sizeof value);
  return value;
}
template <class T>
inline void StoreValueAt(void* buffer, std::size_t offset, T value) noexcept {
  std::memcpy(static_cast<uint8_t*>(buffer) + offset, &value, sizeof value);
}
}  // namespace detail

inline int32_t ReadInt32At(const void* buffer, std::size_t offset) noexcept { return detail::LoadValueAt<int32_t>(buffer, offset); }
inline int64_t ReadInt64At(const void* buffer, std::size_t offset) noexcept { return detail::LoadValueAt<int64_t>(buffer, offset); }
inline float ReadSingleAt(const void* buffer, std::size_t offset) noexcept { return detail::LoadValueAt<float>(buffer, offset); }
inline double ReadDoubleAt(const void* buffer, std::size_t offset) noexcept { return detail::LoadValueAt<double>(buffer, offset); }
inline uint32_t ReadUInt32BigEndianAt(const void* buffer, std::size_t offset) noexcept {
  const uint8_t* bytes = static_cast<const uint8_t*>(buffer) + offset;
  return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | uint32_t{bytes[3]};
}
inline void WriteInt32At(void* buffer, std::size_t offset, int32_t value) noexcept { detail::StoreValueAt(buffer, offset, value); }
inline void WriteInt64At(void* buffer, std::size_t offset, int64_t value) noexcept { detail::StoreValueAt(buffer, offset, value); }
inline void WriteSingleAt(void* buffer, std::size_t offset, float value) noexcept { detail::StoreValueAt(buffer, offset, value); }
inline void WriteDoubleAt(void* buffer, std::size_t offset, double value) noexcept { detail::StoreValueAt(buffer, offset, value); }

// ---------------------------------------------------------------------------
// Small arithmetic

constexpr int32_t MaxOf(int32_t a, int32_t b) noexcept { return a > b ? a : b; }
constexpr int32_t MinOf(int32_t a, int32_t b) noexcept { return a < b ? a : b; }
constexpr bool UnsignedLess(uint32_t a, uint32_t b) noexcept { return a < b; }
// The low bound wins when low > high.
constexpr int32_t Clamp(int32_t value, int32_t low, int32_t high) noexcept {
  return value < low ? low : value > high ? high : value;
}
// a * b in 64 bits divided by c, truncated toward zero, with the remainder.
// c must not be 0.
int32_t MulDivTrunc(int32_t a, int32_t b, int32_t c, int32_t& remainder);
int32_t MulDivTrunc(int32_t a, int32_t b, int32_t c);
// The truncated value, plus 1 when a positive fraction was cut off. A value
// without an integer form (NaN, out of range) gives INT32_MIN, the x86
// "integer indefinite" the truncation yields with exceptions masked.
int32_t CeilSingle(float value);
// False, with nothing changed, when needed < capacity. Otherwise an unset
// capacity starts at 8, 4 or 2 by element size and doubles, at least once,
// until it exceeds `needed`; true.
bool GrowCapacity(int32_t needed, int32_t& capacity, int32_t elementSize);
inline bool GrowCapacity8(int32_t needed, int32_t& capacity) { return GrowCapacity(needed, capacity, 8); }

// ---------------------------------------------------------------------------
// Index ranges: start and count; empty when the last index is below start.

struct TRange {
  int32_t Start;
  int32_t Count;
};

constexpr int32_t RangeLast(const TRange& range) noexcept {
  return static_cast<int32_t>(int64_t{range.Start} + range.Count - 1);
}
constexpr bool RangeIsEmpty(const TRange& range) noexcept { return RangeLast(range) < range.Start; }
constexpr bool RangeEquals(const TRange& range, const TRange& other) noexcept {
  if (RangeIsEmpty(range) && RangeIsEmpty(other)) return true;
  return range.Start == other.Start && range.Count == other.Count;
}
constexpr bool RangeContains(const TRange& range, int32_t index) noexcept {
  return range.Start <= index && int64_t{index} < int64_t{range.Start} + range.Count;
}
// True when the value changed.
bool RangeAssign(TRange& range, const TRange& other);
void RangeIntersect(TRange& range, const TRange& other);
void RangeInclude(TRange& range, int32_t index);
void RangeSet(TRange& range, int32_t start, int32_t count);
void RangeSetBounds(TRange& range, int32_t first, int32_t last);
void RangeClear(TRange& range);
// "Empty", or first:last.
UString RangeToText(const TRange& range);

// ---------------------------------------------------------------------------
// Integer points and rectangles; right and bottom are exclusive.

struct TPoint {
  int32_t X;
  int32_t Y;
};

struct TRect {
  int32_t Left;
  int32_t Top;
  int32_t Right;
  int32_t Bottom;
};

// Two unsigned 16-bit fields: a small point, or a packed 32-bit value.
struct TWordPair {
  uint16_t Low;
  uint16_t High;
};

// The result of an empty intersection or union: it shrinks to nothing and
// grows to the other operand.
inline constexpr TRect kEmptyResultRect = {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};

constexpr TPoint MakePoint(int32_t x, int32_t y) noexcept { return {x, y}; }
constexpr TRect MakeRect(int32_t left, int32_t top, int32_t right, int32_t bottom) noexcept {
  return {left, top, right, bottom};
}
constexpr TRect RectFromBounds(int32_t x, int32_t y, int32_t width, int32_t height) noexcept {
  return {x, y, x + width, y + height};
}
constexpr TRect RectFromPointSize(const TPoint& topLeft, const TPoint& size) noexcept {
  return {topLeft.X, topLeft.Y, topLeft.X + size.X, topLeft.Y + size.Y};
}
constexpr TRect RectFromSize(const TPoint& size) noexcept { return {0, 0, size.X, size.Y}; }
constexpr int32_t RectWidth(const TRect& rect) noexcept { return rect.Right - rect.Left; }
constexpr int32_t RectHeight(const TRect& rect) noexcept { return rect.Bottom - rect.Top; }
constexpr TPoint RectSize(const TRect& rect) noexcept { return {RectWidth(rect), RectHeight(rect)}; }
constexpr TPoint RectCenter(const TRect& rect) noexcept {
  return {rect.Left + RectWidth(rect) / 2, rect.Top + RectHeight(rect) / 2};
}
constexpr bool PointInRect(const TRect& rect, int32_t x, int32_t y) noexcept {
  return rect.Left <= x && x < rect.Right && rect.Top <= y && y < rect.Bottom;
}
constexpr bool PointInRect(const TRect& rect, const TPoint& point) noexcept { return PointInRect(rect, point.X, point.Y); }
constexpr bool RectContainsRect(const TRect& outer, const TRect& inner) noexcept {
  return inner.Left >= outer.Left && inner.Top >= outer.Top && inner.Right <= outer.Right && inner.Bottom <= outer.Bottom;
}
// The same test with the inner rectangle first, as the texture and drawer
// code name it.
constexpr bool RectInside(const TRect& inner, const TRect& outer) noexcept { return RectContainsRect(outer, inner); }
constexpr bool IsRectEmpty(const TRect& rect) noexcept { return !(rect.Left < rect.Right && rect.Top < rect.Bottom); }
constexpr bool RectsEqual(const TRect& a, const TRect& b) noexcept {
  return (a.Left == b.Left && a.Top == b.Top && a.Right == b.Right && a.Bottom == b.Bottom) ||
         (IsRectEmpty(a) && IsRectEmpty(b));
}
constexpr bool RectsIntersect(const TRect& a, const TRect& b) noexcept {
  return MaxOf(a.Left, b.Left) < MinOf(a.Right, b.Right) && MaxOf(a.Top, b.Top) < MinOf(a.Bottom, b.Bottom);
}
// The overlap of a and b; an empty overlap gives kEmptyResultRect and false.
bool IntersectRect(TRect& out, const TRect& a, const TRect& b);
// The bounding rectangle; an empty operand is left out, and two empty ones
// give kEmptyResultRect and false.
bool UnionRect(TRect& out, const TRect& a, const TRect& b);
constexpr void OffsetRect(TRect& rect, int32_t dx, int32_t dy) noexcept {
  rect.Left += dx;
  rect.Top += dy;
  rect.Right += dx;
  rect.Bottom += dy;
}
constexpr void InflateRect(TRect& rect, int32_t dx, int32_t dy) noexcept {
  rect.Left -= dx;
  rect.Top -= dy;
  rect.Right += dx;
  rect.Bottom += dy;
}
constexpr TRect InflatedRect(TRect rect, int32_t dx, int32_t dy) noexcept {
  InflateRect(rect, dx, dy);
  return rect;
}
constexpr void OffsetPoint(TPoint& point, int32_t dx, int32_t dy) noexcept {
  point.X += dx;
  point.Y += dy;
}
constexpr void OffsetPointBy(TPoint& point, const TPoint& delta) noexcept { OffsetPoint(point, delta.X, delta.Y); }
constexpr TPoint PointMin(const TPoint& a, const TPoint& b) noexcept { return {MinOf(a.X, b.X), MinOf(a.Y, b.Y)}; }
constexpr TPoint PointMax(const TPoint& a, const TPoint& b) noexcept { return {MaxOf(a.X, b.X), MaxOf(a.Y, b.Y)}; }
constexpr bool PointsEqual(const TPoint& a, const TPoint& b) noexcept { return a.X == b.X && a.Y == b.Y; }
constexpr bool IsZeroPoint(const TPoint& point) noexcept { return point.X == 0 && point.Y == 0; }
constexpr bool PointsEqual(const TWordPair& a, const TWordPair& b) noexcept { return a.Low == b.Low && a.High == b.High; }
constexpr bool IsZeroPoint(const TWordPair& pair) noexcept { return pair.Low == 0 && pair.High == 0; }
constexpr uint32_t MakeLong16(uint16_t low, uint16_t high) noexcept { return uint32_t{high} << 16 | low; }

// ---------------------------------------------------------------------------
// Unit state and address-space diagnostics

// 0 before InitializeKpTypes, 1 after it, 2 after FinalizeKpTypes.
int32_t KpTypesUnitState() noexcept;
// A diagnostic that nothing in the program calls: takes memory blocks that
// land below 4 GB, starting at blockSize bytes and halving the size whenever
// a block lands above, so that later allocations go above the first 4 GB
// (for hunting code that keeps addresses in 32 bits). Stops when the size
// falls below 4 or 32768 blocks are held; answers the number of blocks held.
// They stay held until FinalizeKpTypes.
int32_t PushAllocationsAbove4GB(std::size_t blockSize);

void InitializeKpTypes() noexcept;
// Releases the blocks the diagnostic holds.
void FinalizeKpTypes() noexcept;

}  // namespace tamrel
