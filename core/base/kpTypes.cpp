/*
 * Converts numbers and GUIDs to and from UTF-16 text and keeps the range, rectangle and arithmetic
 * helpers of the core. Number text is built as ASCII with to_chars and then widened unit by unit.
 * GUIDs take their bytes from getrandom, and fall back to a per-thread Mersenne Twister when that
 * fails. Ranges and rectangles are plain records that are changed in place. The only shared state
 * is the unit-state atomic and the table of blocks the address-space diagnostic holds. That table
 * is guarded by its mutex and emptied by FinalizeKpTypes.
 */
#include "core/base/kpTypes.h"

#include <sys/random.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string_view>
#include <thread>
#include <vector>

namespace tamrel {

namespace {

// Each byte becomes one UTF-16 unit of the same value, which maps the ASCII that to_chars writes
// exactly.
UString FromAscii(std::string_view text) { return UString(text.begin(), text.end()); }

template <class T>
UString DecimalText(T value) {
  // 24 characters hold the longest 64-bit text, -9223372036854775808, which is 20 characters.
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return FromAscii(std::string_view(buffer, result.ptr - buffer));
}

constexpr char16_t kHexDigits[] = u"0123456789ABCDEF";

int HexDigitValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

// `count` hex digits from the 0-based index `start`; false at a non-digit.
bool ParseHex(const UString& text, std::size_t start, std::size_t count, uint32_t& value) {
  value = 0;
  // The caller keeps start + count within the text; TextToGUID checks the length of 38 before any
  // call.
  for (std::size_t i = start; i < start + count; ++i) {
    const int digit = HexDigitValue(text[i]);
    if (digit < 0) return false;
    // Each digit shifts in at the bottom: "1A" gives 1, then 0x1A = 26.
    value = value << 4 | static_cast<uint32_t>(digit);
  }
  return true;
}

// The fallback source of NewGUID; seeded per thread so concurrent callers do
// not share generator state.
std::mt19937& FallbackGenerator() {
  // The seed mixes the steady-clock count with the hash of the thread id, cut to 32 bits, so
  // threads started together still differ.
  thread_local std::mt19937 generator(static_cast<uint32_t>(
      std::chrono::steady_clock::now().time_since_epoch().count() ^
      std::hash<std::thread::id>()(std::this_thread::get_id())));
  return generator;
}

}  // namespace

// ---------------------------------------------------------------------------
// Number text

UString IntegerToText(int32_t value) { return DecimalText(value); }

UString Int64ToText(int64_t value) { return DecimalText(value); }

UString IntegerToTextPadded(int32_t value, int32_t width, char16_t pad) {
  UString text = IntegerToText(value);
  // The padding goes in at index 0: 42 with width 5 and pad ' ' gives "   42".
  if (static_cast<int64_t>(text.size()) < width) text.insert(0, width - text.size(), pad);
  return text;
}

UString NumberToHex(uint64_t value, int32_t digits) {
  UString text;
  // Digits come least significant first, and the do-loop gives 0 its one digit. Zeros are
  // appended, then the text is reversed: 0x1F with 4 digits builds "F100", which becomes "001F".
  do {
    text.push_back(kHexDigits[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  if (static_cast<int64_t>(text.size()) < digits) text.append(digits - text.size(), u'0');
  return UString(text.rbegin(), text.rend());
}

UString FloatToTextTrimmed(double value, int32_t decimals) {
  if (decimals < 0) decimals = 0;
  // Room for the 309 integer digits of the largest double, sign and point.
  std::string buffer(static_cast<std::size_t>(decimals) + 320, '\0');
  // Fixed notation with exactly `decimals` fraction digits, so the buffer size above bounds the
  // output.
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, decimals);
  buffer.resize(result.ptr - buffer.data());
  if (decimals > 0) {
    // Trailing zeros are counted back from the end: "1.2500" becomes "1.25", and "3.000" reaches
    // the '.' and drops it to give "3".
    std::size_t end = buffer.size();
    while (end > 0 && buffer[end - 1] == '0') --end;
    if (end < buffer.size() && end > 0) {
      if (buffer[end - 1] == '.') {
        buffer.resize(end - 1);
      } else {
        // Zeros are trimmed only from a fraction, never from an exponent.
        const std::size_t mark = buffer.find_last_of(".Ee", end - 1);
        if (mark != std::string::npos && buffer[mark] == '.') buffer.resize(end);
      }
    }
  }
  return FromAscii(buffer);
}

UString TextFromChars(const char16_t* buffer, int32_t start, int32_t count) {
  // A count of 0 or less returns before the buffer is read; the caller keeps start and count
  // inside the buffer.
  if (count <= 0) return UString();
  return UString(buffer + start, static_cast<std::size_t>(count));
}

bool NextToken(const UString& text, int32_t& position, UString& token, char16_t delimiter) {
  token.clear();
  const auto length = static_cast<int64_t>(text.size());
  // Trace for "a,b": position 1 yields "a" and leaves position 2; the next call steps over the ','
  // and yields "b" at position 4; a third call fails. A trailing delimiter yields one final empty
  // token.
  if (length == 0 || position > length) return false;
  // Positions below 1 restart at the first character.
  if (position < 1) position = 1;
  if (text[position - 1] == delimiter) ++position;
  int32_t end = position;
  while (end <= length && text[end - 1] != delimiter) ++end;
  token.assign(text, position - 1, end - position);
  position = end;
  return true;
}

// ---------------------------------------------------------------------------
// GUIDs

int32_t CreateGUID(TGUID& guid) {
  uint8_t bytes[sizeof(TGUID)];
  std::size_t filled = 0;
  while (filled < sizeof bytes) {
    // getrandom can return fewer bytes than asked, so the loop keeps filling; EINTR retries, and
    // any other error gives -1.
    const ssize_t got = getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    filled += static_cast<std::size_t>(got);
  }
  // Mark it as a random UUID: version 4 in the high nibble of D3 (its second
  // byte, little-endian) and the RFC 4122 variant in the top bits of D4[0].
  bytes[7] = static_cast<uint8_t>((bytes[7] & 0x0F) | 0x40);
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);
  std::memcpy(&guid, bytes, sizeof guid);
  return 0;
}

TGUID NewGUID() {
  TGUID guid;
  // The fallback bytes get no version or variant bits, unlike those of CreateGUID.
  if (CreateGUID(guid) == 0) return guid;
  uint8_t bytes[sizeof(TGUID)];
  std::uniform_int_distribution<int> byteValue(0, 255);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(byteValue(FallbackGenerator()));
  std::memcpy(&guid, bytes, sizeof guid);
  return guid;
}

// Compares the 16 bytes of the record, not its fields.
bool GUIDsEqual(const TGUID& a, const TGUID& b) { return MemoryEqual(&a, &b, sizeof(TGUID)); }

bool MemoryEqual(const void* a, const void* b, std::size_t length) { return std::memcmp(a, b, length) == 0; }

UString GUIDToText(const TGUID& guid) {
  UString text;
  // 38 is 2 braces, 32 hex digits and 4 hyphens.
  text.reserve(38);
  text += u'{';
  text += NumberToHex(guid.D1, 8);
  text += u'-';
  text += NumberToHex(guid.D2, 4);
  text += u'-';
  text += NumberToHex(guid.D3, 4);
  text += u'-';
  // The first two D4 bytes form the fourth group; the hyphen before index 2 opens the last group
  // of six.
  for (int i = 0; i < 8; ++i) {
    if (i == 2) text += u'-';
    text += NumberToHex(guid.D4[i], 2);
  }
  text += u'}';
  return text;
}

bool TextToGUID(const UString& text, TGUID& guid) {
  // The braces sit at 0 and 37, and the hyphens at 9, 14, 19 and 24.
  if (text.size() != 38 || text[0] != u'{' || text[37] != u'}') return false;
  for (std::size_t hyphen : {9u, 14u, 19u, 24u})
    if (text[hyphen] != u'-') return false;
  TGUID parsed;
  uint32_t value = 0;
  if (!ParseHex(text, 1, 8, value)) return false;
  parsed.D1 = value;
  if (!ParseHex(text, 10, 4, value)) return false;
  parsed.D2 = static_cast<uint16_t>(value);
  if (!ParseHex(text, 15, 4, value)) return false;
  parsed.D3 = static_cast<uint16_t>(value);
  for (std::size_t i = 0; i < 8; ++i) {
    // D4 bytes 0 and 1 sit at 20 and 22. The hyphen at 24 shifts the rest by one, so byte 2 starts
    // at 25 and byte 7 at 35.
    const std::size_t at = i < 2 ? 20 + 2 * i : 21 + 2 * i;
    if (!ParseHex(text, at, 2, value)) return false;
    parsed.D4[i] = static_cast<uint8_t>(value);
  }
  // The result is built in a local and copied only after every field parsed; this is how a failure
  // leaves guid unchanged.
  guid = parsed;
  return true;
}

// ---------------------------------------------------------------------------
// Small arithmetic

int32_t MulDivTrunc(int32_t a, int32_t b, int32_t c, int32_t& remainder) {
  // The 64-bit product cannot overflow, since |a·b| ≤ 2^62. The remainder takes the sign of the
  // product: -7·1/2 gives -3 with remainder -1.
  const int64_t product = int64_t{a} * b;
  remainder = static_cast<int32_t>(product % c);
  return static_cast<int32_t>(product / c);
}

int32_t MulDivTrunc(int32_t a, int32_t b, int32_t c) {
  int32_t remainder;
  return MulDivTrunc(a, b, c, remainder);
}

int32_t CeilSingle(float value) {
  // Converting NaN or an out-of-range value to int is undefined in C++.
  if (!(value >= -2147483648.0f && value < 2147483648.0f)) return INT32_MIN;
  int32_t truncated = static_cast<int32_t>(value);
  // A negative value has a negative cut-off fraction, so -1.5 truncates to -1 and stays there,
  // while 1.5 truncates to 1 and becomes 2.
  if (static_cast<double>(value) - truncated > 0) ++truncated;
  return truncated;
}

bool GrowCapacity(int32_t needed, int32_t& capacity, int32_t elementSize) {
  // needed == capacity still grows, so the new capacity always exceeds needed.
  if (needed < capacity) return false;
  int64_t grown = capacity;
  // With elementSize 12, capacity 0 and needed 10, the start is 4, which doubles to 8 and then 16.
  if (grown < 1) grown = elementSize <= 8 ? 8 : elementSize <= 16 ? 4 : 2;
  do grown *= 2;
  while (grown <= needed);
  // Doubling in 32 bits would wrap to 0 for needs above 2^30 and never end.
  capacity = static_cast<int32_t>(grown > INT32_MAX ? INT32_MAX : grown);
  return true;
}

// ---------------------------------------------------------------------------
// Ranges

bool RangeAssign(TRange& range, const TRange& other) {
  // Fields are compared directly, unlike in RangeEquals, so assigning a different empty range
  // counts as a change.
  if (range.Start == other.Start && range.Count == other.Count) return false;
  range = other;
  return true;
}

void RangeIntersect(TRange& range, const TRange& other) {
  const int32_t start = MaxOf(range.Start, other.Start);
  const int32_t last = MinOf(RangeLast(range), RangeLast(other));
  range.Start = start;
  // Disjoint ranges give a count of 0 or less, which is empty: 0..4 and 10..14 give start 10 and
  // count -5.
  range.Count = static_cast<int32_t>(int64_t{last} - start + 1);
}

void RangeInclude(TRange& range, int32_t index) {
  // An empty range is replaced, not extended, so its old start is dropped; 3..4 including 7
  // becomes 3..7.
  if (RangeIsEmpty(range)) {
    RangeSet(range, index, 1);
  } else if (index < range.Start) {
    RangeSetBounds(range, index, RangeLast(range));
  } else if (index > RangeLast(range)) {
    RangeSetBounds(range, range.Start, index);
  }
}

void RangeSet(TRange& range, int32_t start, int32_t count) {
  range.Start = start;
  range.Count = count;
}

void RangeSetBounds(TRange& range, int32_t first, int32_t last) {
  // Works in 64 bits so that last - first + 1 does not wrap before it is narrowed.
  RangeSet(range, first, static_cast<int32_t>(int64_t{last} - first + 1));
}

void RangeClear(TRange& range) { RangeSet(range, 0, 0); }

UString RangeToText(const TRange& range) {
  if (RangeIsEmpty(range)) return u"Empty";
  // Start 5 with count 3 gives "5:7".
  return IntegerToText(range.Start) + u':' + IntegerToText(RangeLast(range));
}

// ---------------------------------------------------------------------------
// Rectangles

bool IntersectRect(TRect& out, const TRect& a, const TRect& b) {
  // Takes the larger low edges and the smaller high edges: (0,0,10,10) and (5,5,20,20) give
  // (5,5,10,10).
  out = {MaxOf(a.Left, b.Left), MaxOf(a.Top, b.Top), MinOf(a.Right, b.Right), MinOf(a.Bottom, b.Bottom)};
  if (!IsRectEmpty(out)) return true;
  out = kEmptyResultRect;
  return false;
}

bool UnionRect(TRect& out, const TRect& a, const TRect& b) {
  const bool aEmpty = IsRectEmpty(a);
  const bool bEmpty = IsRectEmpty(b);
  if (aEmpty && bEmpty) {
    out = kEmptyResultRect;
    return false;
  }
  // An empty operand is skipped, so a zero-size rectangle far away cannot stretch the union.
  if (aEmpty) out = b;
  else if (bEmpty) out = a;
  else out = {MinOf(a.Left, b.Left), MinOf(a.Top, b.Top), MaxOf(a.Right, b.Right), MaxOf(a.Bottom, b.Bottom)};
  return true;
}

// ---------------------------------------------------------------------------
// Unit state and address-space diagnostics

namespace {

std::atomic<int32_t> gUnitState{0};

// The blocks PushAllocationsAbove4GB holds until the unit is finalised.
struct TLowBlockTable {
  static constexpr std::size_t kCapacity = 32768;
  std::mutex Lock;
  std::vector<void*> Blocks;
};

TLowBlockTable& LowBlocks() {
  static TLowBlockTable* table = new TLowBlockTable;  // outlives static destruction
  return *table;
}

}  // namespace

int32_t KpTypesUnitState() noexcept { return gUnitState.load(); }

int32_t PushAllocationsAbove4GB(std::size_t blockSize) {
  constexpr uintptr_t kFourGB = uintptr_t{1} << 32;
  TLowBlockTable& table = LowBlocks();
  std::lock_guard guard(table.Lock);
  // A size keeps being requested while its blocks land low. A failed or high allocation is freed
  // and the size halves, so 1024 falls to 512 on the first high block.
  while (blockSize >= 4 && table.Blocks.size() < TLowBlockTable::kCapacity) {
    void* block = std::malloc(blockSize);
    if (block && reinterpret_cast<uintptr_t>(block) < kFourGB) {
      table.Blocks.push_back(block);
    } else {
      std::free(block);
      blockSize /= 2;
    }
  }
  // The count includes blocks from earlier calls, because the table persists until
  // FinalizeKpTypes.
  return static_cast<int32_t>(table.Blocks.size());
}

void InitializeKpTypes() noexcept { gUnitState.store(1); }

void FinalizeKpTypes() noexcept {
  TLowBlockTable& table = LowBlocks();
  {
    std::lock_guard guard(table.Lock);
    // The blocks are freed under the lock, so a concurrent PushAllocationsAbove4GB cannot append
    // while the table is cleared; a later call starts from an empty table.
    for (void* block : table.Blocks) std::free(block);
    table.Blocks.clear();
  }
  // The state becomes 2 only after the blocks are released.
  gUnitState.store(2);
}

}  // namespace tamrel
