/*
 * Fade states turn a switch into a value between 0 and 1 from the clock; keyword tables map names
 * to codes without regard to case; a parser reads "Key: value;" lists against such a table. Tables
 * share their entry arrays until one copy adds an entry. A hash index is built lazily once there
 * are at least kKeywordIndexMinCount entries and is dropped by every addition; below that,
 * searches run linearly. Both searches use FindEntry with their own hash and comparison.
 */
#include "controls/media/kxFadeKeywords.h"

#include <cmath>

#include "core/time/kxClock.h"

namespace tamrel {

namespace {

double Now() { return static_cast<double>(ClockMs()); }

// Spaces and all control bytes count as blanks.
bool IsBlank(uint8_t byte) noexcept { return byte <= 32; }

// The index when the table is large enough, built on first use.
const std::vector<TKeywordSlot>* EnsureIndex(TKeywordTable& table) {
  if (table.Index) return table.Index.get();
  // Example: 6 entries sit in a capacity of 8, so the mask is 7 and hashes fall into slots 0 to 7.
  if (table.Count < kKeywordIndexMinCount || !table.Entries) return nullptr;
  const std::vector<TKeywordEntry>& entries = *table.Entries;
  auto index = std::make_shared<std::vector<TKeywordSlot>>(entries.size());
  // The capacity doubles from 4: always a power of two.
  const uint32_t mask = static_cast<uint32_t>(entries.size()) - 1;
  // Inserted newest in front, from the last entry down, so every chain
  // runs in entry order and the first equal entry wins.
  for (int32_t i = table.Count - 1; i >= 0; --i) {
    // One vector serves as buckets (Head) and links (Next, at the entry's own position); stored
    // values are index + 1, so 0 ends a chain.
    const uint32_t slot = entries[static_cast<std::size_t>(i)].Key.HashIgnoreCase() & mask;
    (*index)[static_cast<std::size_t>(i)].Next = (*index)[slot].Head;
    (*index)[slot].Head = i + 1;
  }
  // The index stays cached until the next KeywordAdd.
  table.Index = std::move(index);
  return table.Index.get();
}

template <class Matches>
int32_t FindEntry(TKeywordTable& table, uint32_t hash, Matches&& matches) {
  if (!table.Entries) return -1;
  const std::vector<TKeywordEntry>& entries = *table.Entries;
  if (const std::vector<TKeywordSlot>* index = EnsureIndex(table)) {
    const uint32_t mask = static_cast<uint32_t>(index->size()) - 1;
    for (int32_t link = (*index)[hash & mask].Head; link != 0; link = (*index)[static_cast<std::size_t>(link - 1)].Next)
      if (matches(entries[static_cast<std::size_t>(link - 1)].Key)) return link - 1;
    return -1;
  }
  // Small tables, or tables without an index, are scanned in entry order, so here too the first
  // equal entry wins.
  for (int32_t i = 0; i < table.Count; ++i)
    if (matches(entries[static_cast<std::size_t>(i)].Key)) return i;
  return -1;
}

}  // namespace

// --- Fade states ---

float FadeValue(TFadeState& state) {
  if (state.Active) {
    // Example: target true, rate 1/200 and a start 100 ms ago give 0.5. Towards false, StartTick
    // lies in the future and the negative rate makes the value fall to 0.
    const double x = (Now() - state.StartTick) * state.Rate;
    if (state.Target ? x < 1 : x > 0) return static_cast<float>(x);
    state.Active = false;
  }
  return state.Target ? 1.0f : 0.0f;
}

bool FadeTo(TFadeState& state, bool target, int32_t durationMs) {
  // A running transition counts as a change even when the target stays the same.
  const bool changed = state.Active || target != state.Target;
  if (changed && durationMs > 0) {
    const double d = durationMs;
    const double c = FadeValue(state);
    // Remaining milliseconds, rounded; under 1 the state jumps straight to the target.
    const double remaining = std::nearbyint(target ? d * (1 - c) : d * c);
    if (remaining >= 1) {
      // Example: d = 200 and c = 0.25 towards true put the start 50 ms back, so the value resumes
      // at 0.25. From c = 0.75 towards false, the start is 150 ms ahead, reaching 0 after 150 ms.
      state.StartTick = target ? Now() - d * c : Now() + d * c;
      state.Rate = target ? 1 / d : -1 / d;
      state.Active = true;
    } else {
      state.Active = false;
    }
  } else {
    state.Active = false;
  }
  state.Target = target;
  return changed;
}

// --- Keyword tables ---

int32_t KeywordAdd(TKeywordTable& table, const UString& name, int32_t value) {
  // Any addition invalidates the index, since its size is tied to the capacity.
  table.Index.reset();
  // A table shared with a copy takes its own array before writing: the
  // copy must not see (or overwrite) this addition.
  if (!table.Entries) {
    table.Entries = std::make_shared<std::vector<TKeywordEntry>>(4);
  } else if (table.Entries.use_count() > 1 || table.Count >= static_cast<int32_t>(table.Entries->size())) {
    auto grown = std::make_shared<std::vector<TKeywordEntry>>(*table.Entries);
    if (table.Count >= static_cast<int32_t>(grown->size())) grown->resize(grown->size() * 2);
    table.Entries = std::move(grown);
  }
  (*table.Entries)[static_cast<std::size_t>(table.Count)] = {TByteString::FromText(name), value};
  // Answers the old count, which is the new entry's index.
  return table.Count++;
}

int32_t KeywordFind(TKeywordTable& table, const UString& text, int32_t first, int32_t length) {
  if (length < 0) return -1;
  return FindEntry(table, HashTextIgnoreCase(text, first, length), [&](const TByteString& key) {
    return key.CompareTextIgnoreCase(text, first, length) == 0;
  });
}

int32_t KeywordFindBytes(TKeywordTable& table, const TByteString& bytes, int32_t first, int32_t length) {
  if (length < 0) return -1;
  return FindEntry(table, bytes.HashIgnoreCase(first, length), [&](const TByteString& key) {
    return key.CompareIgnoreCase(bytes, first, length) == 0;
  });
}

int32_t KeywordValue(TKeywordTable& table, const UString& name) {
  // The whole name, from its 1-based first character.
  const int32_t index = KeywordFind(table, name, 1, static_cast<int32_t>(name.size()));
  return index < 0 ? -1 : (*table.Entries)[static_cast<std::size_t>(index)].Value;
}

void KeywordAssign(TKeywordTable& target, TKeywordTable& source) {
  // Building the index before sharing gives both tables the same index, so neither builds its own
  // later.
  EnsureIndex(source);
  target = source;
}

int32_t KeywordIndexSize(const TKeywordTable& table) noexcept {
  return table.Index ? static_cast<int32_t>(table.Index->size()) : 0;
}

// --- Key-value lists ---

bool ParseKeyValueList(TKeywordTable& table, const UString& text, TKeyValueCallback callback) {
  const TByteString bytes = TByteString::FromText(text);
  const int32_t n = bytes.ByteCount();
  auto skipBlanks = [&](int32_t i) {
    while (i < n && IsBlank(bytes.ByteAt(i))) ++i;
    return i;
  };
  bool success = true;
  int32_t i = 0;
  while (i < n) {
    i = skipBlanks(i);
    // Trailing blanks, or a final ';' followed by nothing, end the list with success.
    if (i >= n) return success;
    const int32_t keyStart = i;
    while (i < n && !IsBlank(bytes.ByteAt(i)) && bytes.ByteAt(i) != ':' && bytes.ByteAt(i) != ';') ++i;
    const int32_t keyLength = i - keyStart;
    i = skipBlanks(i);
    // Example: "Color red" fails because no ':' follows the key.
    if (keyLength == 0 || i >= n || bytes.ByteAt(i) != ':') return false;
    const int32_t entry = KeywordFindBytes(table, bytes, keyStart, keyLength);
    if (entry < 0) return false;
    const int32_t code = (*table.Entries)[static_cast<std::size_t>(entry)].Value;
    // The value runs from after the colon's blanks to the next ';' or the end, so it may contain
    // spaces and ':'.
    i = skipBlanks(i + 1);
    const int32_t valueStart = i;
    while (i < n && bytes.ByteAt(i) != ';') ++i;
    int32_t valueEnd = i;
    while (valueEnd > valueStart && IsBlank(bytes.ByteAt(valueEnd - 1))) --valueEnd;
    if (valueEnd == valueStart) return false;
    // A missing callback fails the parse as if it had refused.
    if (!callback || !callback(code, TByteString::CopyRange(bytes, valueStart, valueEnd - valueStart))) return false;
    success = true;
    if (i >= n) return success;
    // Skips the ';'; an empty pair such as ";;" then fails on its zero-length key.
    ++i;
  }
  return success;
}

}  // namespace tamrel
