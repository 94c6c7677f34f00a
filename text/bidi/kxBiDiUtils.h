// Right-to-left text for the user interface: a bidirectional class for every
// UTF-16 code unit (the program's own small table: Latin, Cyrillic,
// combining marks, Hebrew, Arabic), the splitting of a text into runs of one
// class, the resolution of embedding levels over runs (explicit embeddings
// and overrides, weak and neutral types by the state machines of the Unicode
// reference implementation, implicit levels; no isolates, no mirroring, no
// line rules), visual reordering by level and the direction a run is laid
// out in.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/base/Hooks.h"
#include "core/base/kpTypes.h"
#include "text/bidi/kxBiDiTypes.h"

namespace tamrel {

// Values of the class byte, named as in the Unicode Bidirectional Algorithm.
enum TBidiClass : uint8_t {
  bc_ON = 0,
  bc_L = 1,
  bc_R = 2,
  bc_AN = 3,
  bc_EN = 4,
  bc_AL = 5,
  bc_NSM = 6,
  bc_CS = 7,
  bc_ES = 8,
  bc_ET = 9,
  bc_BN = 10,
  bc_S = 11,
  bc_WS = 12,
  bc_B = 13,
  bc_RLO = 14,
  bc_RLE = 15,
  bc_LRO = 16,
  bc_LRE = 17,
  bc_PDF = 18,
};

// One run of text. A run made by the splitters has Level 0 and
// Cls = BaseCls; the resolution rewrites Level and Cls.
struct TRun {
  uint16_t Level;
  uint8_t Cls;
  uint8_t BaseCls;
};
static_assert(sizeof(TRun) == 4);

struct TRunEx {
  TRun Run;
  int32_t Start;
  int32_t Count;
};
static_assert(sizeof(TRunEx) == 12);

using TDynRunArray = std::vector<TRun>;

// (start, count, run); the receiver is the method's data.
using TOnRun = TMethod<void(int32_t start, int32_t count, TRun run)>;
// (text, run with its start and count).
using TOnRunEx = TMethod<void(const UString& text, const TRunEx& run)>;

// Builds the class table; lookups build it too when start-up has not.
void InitBidiClassTable();
TBidiClass BidiClassOf(char16_t c);

constexpr bool IsOdd(uint32_t level) noexcept { return (level & 1) != 0; }
constexpr uint16_t GreaterOdd(uint16_t level) noexcept {
  return static_cast<uint16_t>(IsOdd(level) ? level + 2 : level + 1);
}
constexpr uint16_t GreaterEven(uint16_t level) noexcept {
  return static_cast<uint16_t>(IsOdd(level) ? level + 1 : level + 2);
}
constexpr TBidiClass EmbeddingDirection(uint32_t level) noexcept { return IsOdd(level) ? bc_R : bc_L; }

// Reports the runs of count code units from the 1-based index, in text
// order, with 1-based starts; the range is clipped to the text. Answers the
// number of code units walked, 0 without a callback. Non-spacing marks join
// the run before them; marks at the start form a run of class L.
int32_t BidiSplitRuns(const UString& text, int32_t index, int32_t count, TOnRun onRun);
// The same over UTF-8: starts and counts in bytes, a code point above U+FFFF
// and a byte that starts no valid sequence count as ON.
int32_t BidiSplitRunsUtf8(std::string_view text, int32_t index, int32_t count, TOnRun onRun);
// The same with TRunEx records; with separateMarks, non-spacing marks form
// runs of their own (class NSM).
int32_t BidiSplitRunsEx(const UString& text, int32_t index, int32_t count, TOnRunEx onRun, bool separateMarks);

// Resolves Level and Cls of runs[start .. start + count - 1] in place with
// the paragraph mode. Answers count, or 0 when the range leaves the array:
// the records keep what was resolved before the bad index was met.
int32_t BidiResolveLevels(TDynRunArray& runs, int32_t start, int32_t count, TRunDirectionOverride mode);
// order[0 .. count - 1] becomes start .. start + count - 1 in visual order.
// Answers count (0 for a range outside the array, order left empty).
int32_t BidiReorderByLevels(const TDynRunArray& runs, int32_t start, int32_t count, std::vector<int32_t>& order);

// The override a resolved run is laid out with: forced only when the
// resolved direction differs from the natural one of its characters.
TRunDirectionOverride RunDirectionOverride(const TRun& run) noexcept;
// The first code unit of class L, R or AL from the 1-based index decides;
// false without one.
bool IsRightToLeftText(const UString& text, int32_t index, int32_t count);
// The same over runs by their Cls; the range is clipped to the array.
bool FirstStrongIsRightToLeft(const TDynRunArray& runs, int32_t start, int32_t count);

}  // namespace tamrel
