// Small tools of the drawn controls: a fade state that turns a switch into
// a value gliding between 0 and 1 over a given time (hover and focus
// transitions), a keyword table that maps names to codes without regard to
// case (linear below 6 entries, else through a hash index built on
// demand), and a parser of "Key: value; Key: value" descriptors whose keys
// are looked up in such a table. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/base/Hooks.h"
#include "core/base/kpTypes.h"
#include "core/text/kxByteString.h"

namespace tamrel {

// --- Fade states ---

// Resting at 0 (target false) until a transition starts. The clock is the
// 64-bit millisecond tick as a double, so transitions stay smooth after
// any uptime.
struct TFadeState {
  bool Active = false;
  bool Target = false;
  // The value is (now - StartTick) * Rate while active.
  double StartTick = 0;
  // 1 / duration towards 1, -1 / duration towards 0, per millisecond.
  double Rate = 0;
};

// The current value; a transition that has arrived ends (Active false).
float FadeValue(TFadeState& state);
// Starts gliding towards the target from the current value, so that a
// reversed switch glides back from where it was; a duration of 0 or less
// jumps. Answers whether the state or target changed.
bool FadeTo(TFadeState& state, bool target, int32_t durationMs);

// --- Keyword tables ---

struct TKeywordEntry {
  TByteString Key;  // UTF-8
  int32_t Value = 0;
};

// Head of slot h: 1 + the first entry whose key hashes to h; Next of slot
// i: 1 + the next entry after entry i with the same hash; 0 ends a chain.
struct TKeywordSlot {
  int32_t Head = 0;
  int32_t Next = 0;
};

// Copies share their arrays (KeywordAssign) until one of them adds an
// entry, which then takes a copy of its own.
struct TKeywordTable {
  // Its size is the capacity: 4 at first, doubled when full.
  std::shared_ptr<std::vector<TKeywordEntry>> Entries;
  int32_t Count = 0;
  // As long as Entries, or none; dropped by every addition.
  std::shared_ptr<std::vector<TKeywordSlot>> Index;
};

inline constexpr int32_t kKeywordIndexMinCount = 6;

// Answers the index of the new entry.
int32_t KeywordAdd(TKeywordTable& table, const UString& name, int32_t value);
inline int32_t KeywordCount(const TKeywordTable& table) noexcept { return table.Count; }
// The entry whose key equals length characters of text from the 1-based
// first one, without regard to case; -1 when none. The first equal entry
// wins.
int32_t KeywordFind(TKeywordTable& table, const UString& text, int32_t first, int32_t length);
// The same for length bytes of UTF-8 from the 0-based first one.
int32_t KeywordFindBytes(TKeywordTable& table, const TByteString& bytes, int32_t first, int32_t length);
// The entry's value, -1 when the name is missing.
int32_t KeywordValue(TKeywordTable& table, const UString& name);
// Builds the source's index, then makes the target share its arrays.
void KeywordAssign(TKeywordTable& target, TKeywordTable& source);
// The slots of the index built so far; 0 while the table is searched
// linearly.
int32_t KeywordIndexSize(const TKeywordTable& table) noexcept;

// --- Key-value lists ---

// (code of the key, value as UTF-8) -> false stops the parse as a failure.
using TKeyValueCallback = TMethod<bool(int32_t code, const TByteString& value)>;

// Reads "Key: value" pairs separated by ';' (bytes up to 32 are blanks,
// values lose their trailing blanks) and hands each to the callback. False
// at the first malformed pair, unknown key, empty value or refusal; the
// pairs before it have been delivered.
bool ParseKeyValueList(TKeywordTable& table, const UString& text, TKeyValueCallback callback);

}  // namespace tamrel
