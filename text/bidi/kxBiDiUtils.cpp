/*
 * Classifies UTF-16 code units by a table built on first use and splits UTF-16 or UTF-8 text into
 * runs of one class, with 1-based positions. It also resolves embedding levels over a run array in
 * four passes that must run in order: explicit codes, weak types, neutral types, implicit levels.
 * The passes share a TResolver whose bounds-checked access throws TRangeStop, and
 * BidiResolveLevels catches that to answer 0. Reordering reads the resolved levels to build a
 * visual order of indexes, and the run helpers answer the direction a resolved run is laid out
 * with.
 */
#include "text/bidi/kxBiDiUtils.h"

#include <algorithm>
#include <array>
#include <memory>

#include "core/base/BuildOnce.h"

namespace tamrel {
namespace {

// --- Class table ---

TBuildOnce gTableOnce;
// One class byte per UTF-16 code unit, so any char16_t indexes it without a bounds check; only
// BuildClassTable writes it.
std::array<uint8_t, 65536> gClassTable;

// Both ends are inclusive; the callers below pass ends at or below 0xFFFF, so every index stays
// inside the table.
void SetRange(char32_t first, char32_t last, TBidiClass cls) {
  for (char32_t c = first; c <= last; ++c) gClassTable[c] = cls;
}

// Later ranges overwrite earlier ones; the order is part of the table.
void BuildClassTable() {
  // Every unit not set below stays ON, which the weak and neutral passes handle as a neutral.
  gClassTable.fill(bc_ON);
  SetRange(0x0041, 0x005A, bc_L);
  SetRange(0x0061, 0x007A, bc_L);
  SetRange(0x00C0, 0x00F6, bc_L);
  SetRange(0x00F9, 0x02A8, bc_L);
  SetRange(0x0401, 0x044F, bc_L);
  SetRange(0x0451, 0x045C, bc_L);
  gClassTable[0x002C] = bc_CS;
  gClassTable[0x002E] = bc_CS;
  gClassTable[0x002F] = bc_CS;
  SetRange(0x0030, 0x0039, bc_EN);
  gClassTable[0x0020] = bc_WS;
  SetRange(0x0300, 0x037F, bc_NSM);
  SetRange(0x0591, 0x05F4, bc_R);
  SetRange(0x0621, 0x064A, bc_AL);
  SetRange(0x064B, 0x0652, bc_NSM);
  SetRange(0x0660, 0x0669, bc_AN);
  SetRange(0x066E, 0x06D3, bc_AL);
  SetRange(0x06F0, 0x06F9, bc_AN);
  gClassTable[0x202A] = bc_LRE;
  gClassTable[0x202B] = bc_RLE;
  gClassTable[0x202C] = bc_PDF;
  gClassTable[0x202D] = bc_LRO;
  gClassTable[0x202E] = bc_RLO;
  gClassTable[0x202F] = bc_CS;
}

// --- Splitting ---

// Collects runs of one class: a class change starts a new run unless the
// new class is NSM, which never changes the current class. With
// separateMarks a mark is a run of its own.
class TRunSplitter {
public:
  // start is the 1-based position of the first unit; until a class other than NSM arrives, the
  // current class is L.
  TRunSplitter(int32_t start, bool separateMarks) : fRunStart(start), fSeparateMarks(separateMarks) {}

  template <class Report>
  void Add(int32_t pos, int32_t len, TBidiClass k, Report&& report) {
    // A separated mark first reports whatever was collected before it, then itself, and the next
    // run starts right after it.
    if (fSeparateMarks && k == bc_NSM) {
      Flush(pos, report);
      report(pos, len, bc_NSM);
      fRunStart = pos + len;
      return;
    }
    // Example: classes L L R flush at the R's position, reporting the two L units, and R becomes
    // current; an NSM after the R only lengthens the R run.
    if (k != fCurrent && k != bc_NSM) {
      Flush(pos, report);
      fRunStart = pos;
    }
    if (k != bc_NSM) fCurrent = k;
  }
  template <class Report>
  void Flush(int32_t end, Report&& report) {
    // An empty pending run, as at the start or right after another flush, reports nothing.
    if (end > fRunStart) report(fRunStart, end - fRunStart, fCurrent);
    fRunStart = end;
  }

private:
  int32_t fRunStart;
  TBidiClass fCurrent = bc_L;
  bool fSeparateMarks;
};

// Clips the 1-based range to a length; false when nothing remains.
bool ClipRange(int32_t length, int32_t& index, int32_t& count) {
  // Example: length 10, index -2, count 5 gives count 2 at index 1; index 8, count 5 gives count
  // 3. The 64-bit minimum keeps length - index + 1 from overflowing.
  if (index < 1) {
    count += index - 1;
    index = 1;
  }
  count = std::min<int64_t>(count, int64_t{length} - index + 1);
  return count > 0;
}

// Splitter runs carry level 0 and the same resolved and base class; only the resolution changes
// them.
TRun SplitRun(TBidiClass cls) { return TRun{0, cls, cls}; }

template <class Report>
int32_t SplitUtf16(const UString& text, int32_t index, int32_t count, bool separateMarks, Report&& report) {
  // Unit pos is text[pos - 1]; each code unit, surrogate halves included, is looked up and added
  // on its own with length 1.
  if (!ClipRange(static_cast<int32_t>(text.size()), index, count)) return 0;
  TRunSplitter splitter(index, separateMarks);
  for (int32_t pos = index; pos < index + count; ++pos)
    splitter.Add(pos, 1, BidiClassOf(text[static_cast<std::size_t>(pos - 1)]), report);
  // Closes the last run at the clipped end; the answer is the clipped count.
  splitter.Flush(index + count, report);
  return count;
}

// Length and code point of the UTF-8 sequence at p; a byte that starts no
// valid sequence is one unit of its own.
int32_t DecodeUtf8(std::string_view text, std::size_t p, char32_t& cp) {
  // A cp of 0xFFFFFFFF marks an invalid sequence, so a caller that tests cp <= 0xFFFF treats it
  // like a code point above the table.
  const auto b0 = static_cast<uint8_t>(text[p]);
  int32_t len = 1;
  char32_t min = 0;
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  // The lead byte gives the sequence length, its payload bits and the smallest code point that
  // length may encode.
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    cp = 0xFFFFFFFF;
    return 1;
  }
  // A sequence cut off by the end, or one with a bad continuation byte below, consumes only its
  // lead byte, so decoding resumes at the next byte.
  if (p + static_cast<std::size_t>(len) > text.size()) {
    cp = 0xFFFFFFFF;
    return 1;
  }
  for (int32_t i = 1; i < len; ++i) {
    const auto b = static_cast<uint8_t>(text[p + static_cast<std::size_t>(i)]);
    if ((b & 0xC0) != 0x80) {
      cp = 0xFFFFFFFF;
      return 1;
    }
    // Example: bytes C3 A9 give len 2 and cp 0x03, then (0x03 << 6) | 0x29 = 0xE9, which is at
    // least 0x80 and so valid.
    cp = (cp << 6) | (b & 0x3F);
  }
  // An overlong form or a value past 0x10FFFF is invalid but still consumes its full length.
  if (cp < min || cp > 0x10FFFF) cp = 0xFFFFFFFF;
  return len;
}

// --- Resolution ---

// An index outside the caller's array: ends the resolution, keeping what
// was done.
struct TRangeStop {};

class TResolver {
public:
  // fEnd may lie past the array; the passes find out only when At is reached with such an index.
  TResolver(TDynRunArray& runs, int32_t start, int32_t count) : fRuns(runs), fStart(start), fEnd(start + count) {}

  TRun& At(int32_t i) {
    // The throw unwinds every pass, nested Explicit calls included, straight to BidiResolveLevels.
    if (i < 0 || static_cast<std::size_t>(i) >= fRuns.size()) throw TRangeStop();
    return fRuns[static_cast<std::size_t>(i)];
  }

  bool FirstStrongIsRtl() {
    for (int32_t i = fStart; i < fEnd; ++i) {
      const uint8_t k = At(i).Cls;
      if (k == bc_L) return false;
      if (k == bc_R || k == bc_AL) return true;
    }
    return false;
  }

  int32_t Explicit(int32_t first, uint16_t level, uint8_t dir, bool nested);
  void Weak(uint16_t paragraph);
  void Neutral(uint16_t paragraph);
  void Implicit();

private:
  TDynRunArray& fRuns;
  int32_t fStart;
  int32_t fEnd;
};

// kNoDirection leaves record classes alone; an embedding whose new level would reach kLevelLimit
// is not applied.
constexpr uint8_t kNoDirection = 0xFF;
constexpr uint16_t kLevelLimit = 63;

// Explicit embeddings and overrides, one call per embedding; answers the
// number of records consumed (a closing PDF included).
int32_t TResolver::Explicit(int32_t first, uint16_t level, uint8_t dir, bool nested) {
  // Each explicit code becomes BN at its new level, and a nested call at that level handles the
  // records after it, its consumed count moving i past them. Example: paragraph 0 with RLE x PDF y
  // puts RLE, x and PDF at level 1, the PDF ends the nested call, and y stays at 0.
  int32_t i = first;
  while (i < fEnd) {
    TRun& run = At(i);
    const uint8_t k = run.Cls;
    if (k == bc_RLE || k == bc_RLO || k == bc_LRE || k == bc_LRO) {
      const bool rtl = k == bc_RLE || k == bc_RLO;
      const uint16_t inner = rtl ? GreaterOdd(level) : GreaterEven(level);
      ++i;
      // At the limit the code is passed over unchanged, keeping its own class, which the weak pass
      // then meets at or above kWeakColumns.
      if (inner < kLevelLimit) {
        run.Level = inner;
        run.Cls = bc_BN;
        const uint8_t innerDir = k == bc_RLO ? uint8_t{bc_R} : k == bc_LRO ? uint8_t{bc_L} : kNoDirection;
        i += Explicit(i, inner, innerDir, true);
      }
      continue;
    }
    if (k == bc_PDF) {
      run.Cls = bc_BN;
      run.Level = level;
      ++i;
      // A PDF only closes a nested embedding; at the outermost call it becomes BN and the walk
      // goes on.
      if (nested) break;
      continue;
    }
    run.Level = level;
    // An override forces its class on every record except the BN records made from explicit codes.
    if (dir != kNoDirection && k != bc_BN) run.Cls = dir;
    ++i;
  }
  return i - first;
}

// --- State tables, written as in the reference implementation ---

// Sentinel of a cell that sets no class.
constexpr uint8_t kKeep = 0xFF;
// The neutral table's "embedding direction" class.
constexpr uint8_t kEmbedding = 0xFE;

// One transition of a state table: the next state and what happens to the deferred run and the
// current record.
struct TCell {
  uint8_t Next = 0;
  uint8_t Deferred = kKeep;  // class for the deferred run (then emptied)
  uint8_t Current = kKeep;   // class for the current record
  bool Add = false;          // the current record joins the deferred run
};

// Each name maps to a class value used as a column index; an unknown name throws, which during the
// constant evaluation of the tables below stops compilation.
constexpr uint8_t ParseClass(std::string_view name) {
  if (name == "N") return bc_ON;
  if (name == "EN") return bc_EN;
  if (name == "AN") return bc_AN;
  if (name == "R") return bc_R;
  if (name == "L") return bc_L;
  if (name == "E") return kEmbedding;
  throw "unknown class in a state table";
}

// "12 rL cL +": next state, then rX, cX and + in any order.
constexpr TCell ParseCell(std::string_view text) {
  TCell cell;
  std::size_t p = 0;
  int32_t next = 0;
  while (p < text.size() && text[p] >= '0' && text[p] <= '9') next = next * 10 + (text[p++] - '0');
  // Leading digits are the next state; after them r sets Deferred, c sets Current and + sets Add.
  // Example: "10 rEN cEN" gives Next 10, Deferred EN, Current EN.
  cell.Next = static_cast<uint8_t>(next);
  while (p < text.size()) {
    if (text[p] == ' ') {
      ++p;
      continue;
    }
    if (text[p] == '+') {
      cell.Add = true;
      ++p;
      continue;
    }
    const char what = text[p++];
    std::size_t e = p;
    while (e < text.size() && text[e] != ' ') ++e;
    const uint8_t cls = ParseClass(text.substr(p, e - p));
    (what == 'r' ? cell.Deferred : cell.Current) = cls;
    p = e;
  }
  return cell;
}

template <std::size_t Rows, std::size_t Cols>
constexpr std::array<std::array<TCell, Cols>, Rows> ParseTable(
    const std::array<std::array<std::string_view, Cols>, Rows>& text) {
  std::array<std::array<TCell, Cols>, Rows> table{};
  for (std::size_t r = 0; r < Rows; ++r)
    for (std::size_t c = 0; c < Cols; ++c) table[r][c] = ParseCell(text[r][c]);
  return table;
}

// Columns: ON L R AN EN AL NSM CS ES ET BN, which are the class values 0..10.
constexpr std::size_t kWeakColumns = 11;
// Rows are indexed by state, cells by class; state 20 leads only to itself.
constexpr int32_t kWeakStates = 21;
// clang-format off
constexpr std::array<std::array<std::string_view, kWeakColumns>, kWeakStates> kWeakText = {{
  /* 0 */  {"3", "2", "1", "8", "8 cAN", "0 cR", "0 cR", "3 cN", "3 cN", "3 cN", "20"},
  /* 1 */  {"4", "2", "1", "9", "10 cEN", "0 cR", "1 cR", "4 cN", "4 cN", "6 +", "20"},
  /* 2 */  {"5", "2", "1", "11", "12 cL", "0 cR", "2 cL", "5 cN", "5 cN", "7 +", "20"},
  /* 3 */  {"3", "2", "1", "8", "8 cAN", "0 cR", "3 cN", "3 cN", "3 cN", "3 cN", "20"},
  /* 4 */  {"4", "2", "1", "9", "10 cEN", "0 cR", "4 cN", "4 cN", "4 cN", "6 +", "20"},
  /* 5 */  {"5", "2", "1", "11", "12 cL", "0 cR", "5 cN", "5 cN", "5 cN", "7 +", "20"},
  /* 6 */  {"4 rN", "2 rN", "1 rN", "9 rN", "10 rEN cEN", "0 rN cR", "6 +", "4 rN cN", "4 rN cN", "6 +", "20"},
  /* 7 */  {"5 rN", "2 rN", "1 rN", "11 rN", "12 rL cL", "0 rN cR", "7 +", "5 rN cN", "5 rN cN", "7 +", "20"},
  /* 8 */  {"3", "2", "1", "8", "8 cAN", "0 cR", "8 cAN", "13 +", "3 cN", "3 cN", "20"},
  /* 9 */  {"4", "2", "1", "9", "10 cEN", "0 cR", "9 cAN", "14 +", "4 cN", "6 +", "20"},
  /* 10 */ {"4", "2", "1", "9", "10 cEN", "0 cR", "10 cEN", "15 +", "15 +", "18 cEN", "20"},
  /* 11 */ {"5", "2", "1", "11", "12 cL", "0 cR", "11 cAN", "16 +", "5 cN", "7 +", "20"},
  /* 12 */ {"5", "2", "1", "11", "12 cL", "0 cR", "12 cL", "17 +", "17 +", "19 cL", "20"},
  /* 13 */ {"3 rN", "2 rN", "1 rN", "8 rAN", "8 rAN cAN", "0 rN cR", "3 rN cN", "3 rN cN", "3 rN cN", "3 rN cN", "20"},
  /* 14 */ {"4 rN", "2 rN", "1 rN", "9 rAN", "10 rN cEN", "0 rN cR", "4 rN cN", "4 rN cN", "4 rN cN", "6 rN +", "20"},
  /* 15 */ {"4 rN", "2 rN", "1 rN", "9 rN", "10 rEN cEN", "0 rN cR", "4 rN cN", "4 rN cN", "4 rN cN", "6 rN +", "20"},
  /* 16 */ {"5 rN", "2 rN", "1 rN", "11 rAN", "12 rN cL", "0 rN cR", "5 rN cN", "5 rN cN", "5 rN cN", "7 rN +", "20"},
  /* 17 */ {"5 rN", "2 rN", "1 rN", "11 rN", "12 rL cL", "0 rN cR", "5 rN cN", "5 rN cN", "5 rN cN", "7 rN +", "20"},
  /* 18 */ {"4", "2", "1", "9", "10 cEN", "0 cR", "18 cEN", "4 cN", "4 cN", "18 cEN", "20"},
  /* 19 */ {"5", "2", "1", "11", "12 cL", "0 cR", "19 cL", "5 cN", "5 cN", "19 cL", "20"},
  /* 20 */ {"20", "20", "20", "20", "20", "20", "20", "20", "20", "20", "20"},
}};
// Columns: ON L R AN EN, the class values 0..4.
constexpr std::size_t kNeutralColumns = 5;
// Rows are the neutral states and cells the class values 0 to 4; E resolves to the embedding
// direction of the level in force.
constexpr std::array<std::array<std::string_view, kNeutralColumns>, 6> kNeutralText = {{
  /* 0 */ {"2 +", "1", "0", "0", "0"},
  /* 1 */ {"3 +", "1", "0", "4", "1 cL"},
  /* 2 */ {"2 +", "1 rE", "0 rR", "0 rR", "0 rR"},
  /* 3 */ {"3 +", "1 rL", "0 rE", "4 rE", "1 rL cL"},
  /* 4 */ {"5 +", "1", "0", "4", "1 cL"},
  /* 5 */ {"5 +", "1 rE", "0 rR", "4 rR", "1 rE"},
}};
// clang-format on
constexpr auto kWeakTable = ParseTable(kWeakText);
constexpr auto kNeutralTable = ParseTable(kNeutralText);

// The records waiting for a class, as indexes (records left alone in
// between never join it).
class TDeferredRun {
public:
  void Add(int32_t i) { fItems.push_back(i); }
  bool Empty() const noexcept { return fItems.empty(); }
  // Gives every waiting record the class and empties the run, so the next deferral starts fresh.
  void Resolve(TResolver& r, uint8_t cls) {
    for (int32_t i : fItems) r.At(i).Cls = cls;
    fItems.clear();
  }

private:
  std::vector<int32_t> fItems;
};

void TResolver::Weak(uint16_t paragraph) {
  // Odd (right-to-left) paragraphs start in row 1, even ones in row 2.
  const uint8_t initial = IsOdd(paragraph) ? 1 : 2;
  uint8_t state = initial;
  TDeferredRun deferred;
  for (int32_t i = fStart; i < fEnd; ++i) {
    TRun& run = At(i);
    uint8_t k = run.Cls;
    // Segment separators, white space and paragraph separators are rewritten to ON, so the table
    // sees them as neutrals.
    if (k == bc_S || k == bc_WS || k == bc_B) {
      k = bc_ON;
      run.Cls = k;
    }
    if (k == bc_BN) {
      // A BN in front of a level change stands for the start of that
      // level's run; any other BN goes with its neighbours.
      const TRun* next = i + 1 < fEnd ? &At(i + 1) : nullptr;
      // Example: with paragraph 0, a BN followed by a record at level 1 takes level 1 and class R
      // and then goes through the table like an R.
      if (next && next->Cls != bc_BN && next->Level != paragraph) {
        if (next->Level > paragraph) run.Level = next->Level;
        k = EmbeddingDirection(next->Level);
        run.Cls = k;
      } else {
        // A BN joins a pending deferred run so it receives that run's class; with nothing pending
        // it is left as it is.
        if (!deferred.Empty()) deferred.Add(i);
        continue;
      }
    }
    if (k >= kWeakColumns) {
      // An explicit code kept at the level limit.
      state = initial;
      continue;
    }
    // The deferred run is resolved before the current record may join it, so a cell with both r
    // and + resolves the old run and starts a new one with this record.
    const TCell& cell = kWeakTable[state][k];
    if (cell.Deferred != kKeep) deferred.Resolve(*this, cell.Deferred);
    if (cell.Current != kKeep) run.Cls = cell.Current;
    if (cell.Add) deferred.Add(i);
    state = cell.Next;
  }
  // Trailing CS records become ON; the walk stops at the first record that is not CS and never
  // changes the record at fStart.
  for (int32_t i = fEnd - 1; i > fStart && At(i).Cls == bc_CS; --i) At(i).Cls = bc_ON;
}

void TResolver::Neutral(uint16_t paragraph) {
  // State 0 follows a right-to-left context and state 1 a left-to-right one, so the paragraph's
  // parity picks the start.
  uint8_t state = IsOdd(paragraph) ? 0 : 1;
  uint16_t level = paragraph;
  TDeferredRun deferred;
  // An E cell resolves with the direction of the previous record's level, because level is updated
  // only after the cell is applied.
  const auto resolveDeferred = [&](const TCell& cell) {
    if (cell.Deferred == kKeep) return;
    deferred.Resolve(*this, cell.Deferred == kEmbedding ? uint8_t{EmbeddingDirection(level)} : cell.Deferred);
  };
  for (int32_t i = fStart; i < fEnd; ++i) {
    TRun& run = At(i);
    const uint8_t k = run.Cls;
    if (k < kNeutralColumns) {
      const TCell& cell = kNeutralTable[state][k];
      resolveDeferred(cell);
      if (cell.Current != kKeep) run.Cls = cell.Current;
      if (cell.Add) deferred.Add(i);
      state = cell.Next;
      level = run.Level;
    } else if (k == bc_BN) {
      if (!deferred.Empty()) deferred.Add(i);
    }
  }
  // The pending run is closed as if a strong record of the last level's direction followed, using
  // column L (1) or R (2).
  resolveDeferred(kNeutralTable[state][EmbeddingDirection(level)]);
}

void TResolver::Implicit() {
  for (int32_t i = fStart; i < fEnd; ++i) {
    TRun& run = At(i);
    const bool odd = IsOdd(run.Level);
    // Example: an L at level 1 goes to 2, an R at 0 to 1, an EN at 0 to 2 and an AN at 1 to 2.
    if ((run.Cls == bc_L && odd) || (run.Cls == bc_R && !odd))
      run.Level = static_cast<uint16_t>(run.Level + 1);
    else if (run.Cls == bc_AN || run.Cls == bc_EN)
      run.Level = static_cast<uint16_t>(run.Level + (odd ? 1 : 2));
  }
}

bool RangeInArray(std::size_t size, int32_t start, int32_t count) {
  // The 64-bit sum keeps start + count from overflowing.
  return start >= 0 && count >= 0 && int64_t{start} + count <= static_cast<int64_t>(size);
}

}  // namespace

void InitBidiClassTable() { gTableOnce.Ensure(BuildClassTable); }

TBidiClass BidiClassOf(char16_t c) {
  gTableOnce.Ensure(BuildClassTable);
  return static_cast<TBidiClass>(gClassTable[c]);
}

int32_t BidiSplitRuns(const UString& text, int32_t index, int32_t count, TOnRun onRun) {
  // A missing callback answers 0 without clipping or walking.
  if (!onRun) return 0;
  return SplitUtf16(text, index, count, false,
                    [&](int32_t start, int32_t len, TBidiClass cls) { onRun(start, len, SplitRun(cls)); });
}

int32_t BidiSplitRunsEx(const UString& text, int32_t index, int32_t count, TOnRunEx onRun, bool separateMarks) {
  if (!onRun) return 0;
  return SplitUtf16(text, index, count, separateMarks, [&](int32_t start, int32_t len, TBidiClass cls) {
    onRun(text, TRunEx{SplitRun(cls), start, len});
  });
}

int32_t BidiSplitRunsUtf8(std::string_view text, int32_t index, int32_t count, TOnRun onRun) {
  if (!onRun) return 0;
  // Sizes above INT32_MAX are capped so the clipped count fits 32 bits; positions are 1-based
  // bytes.
  if (!ClipRange(static_cast<int32_t>(std::min<std::size_t>(text.size(), INT32_MAX)), index, count)) return 0;
  const auto report = [&](int32_t start, int32_t len, TBidiClass cls) { onRun(start, len, SplitRun(cls)); };
  const std::string_view range = text.substr(static_cast<std::size_t>(index - 1), static_cast<std::size_t>(count));
  TRunSplitter splitter(index, false);
  std::size_t p = 0;
  while (p < range.size()) {
    char32_t cp = 0;
    const int32_t len = DecodeUtf8(range, p, cp);
    // Invalid sequences and code points above 0xFFFF are classed as ON; each report carries the
    // 1-based byte start of its run.
    const TBidiClass k = cp <= 0xFFFF ? BidiClassOf(static_cast<char16_t>(cp)) : bc_ON;
    splitter.Add(index + static_cast<int32_t>(p), len, k, report);
    p += static_cast<std::size_t>(len);
  }
  splitter.Flush(index + count, report);
  return count;
}

int32_t BidiResolveLevels(TDynRunArray& runs, int32_t start, int32_t count, TRunDirectionOverride mode) {
  if (count <= 0) return 0;
  TResolver r(runs, start, count);
  try {
    // Embedding modes give paragraph 2 for left-to-right or 1 for right-to-left, overrides also
    // force a class, and otherwise the first strong record picks 1 or 0.
    uint16_t paragraph = 0;
    uint8_t dir = kNoDirection;
    switch (mode) {
      case rdeL2R: paragraph = GreaterEven(0); break;
      case rdeR2L: paragraph = GreaterOdd(0); break;
      case rdoL2R: paragraph = GreaterEven(0), dir = bc_L; break;
      case rdoR2L: paragraph = GreaterOdd(0), dir = bc_R; break;
      default: paragraph = r.FirstStrongIsRtl() ? 1 : 0; break;
    }
    // Each pass reads what the one before wrote: Weak expects explicit codes turned into BN,
    // Neutral expects weak types resolved, and Implicit needs the final classes.
    r.Explicit(start, paragraph, dir, false);
    r.Weak(paragraph);
    r.Neutral(paragraph);
    r.Implicit();
  } catch (const TRangeStop&) {
    return 0;
  }
  return count;
}

int32_t BidiReorderByLevels(const TDynRunArray& runs, int32_t start, int32_t count, std::vector<int32_t>& order) {
  order.clear();
  if (!RangeInArray(runs.size(), start, count)) return 0;
  const auto levelAt = [&](int32_t i) { return runs[static_cast<std::size_t>(start + i)].Level; };
  uint16_t top = 0;
  for (int32_t i = 0; i < count; ++i) {
    // order starts as the logical indexes, and top is the highest level present; with top 0
    // nothing is reversed.
    order.push_back(start + i);
    top = std::max(top, levelAt(i));
  }
  // Levels are read by position: a reversed stretch stays inside its span,
  // so the positions at or above any lower level are the same afterwards.
  for (uint16_t v = top; v >= 1; --v) {
    int32_t i = 0;
    while (i < count) {
      if (levelAt(i) < v) {
        ++i;
        continue;
      }
      int32_t e = i;
      while (e < count && levelAt(e) >= v) ++e;
      // Example: levels 0 1 1 2 change nothing at level 2 (a single record), then reverse
      // positions 1 to 3 at level 1, giving start, start + 3, start + 2, start + 1.
      std::reverse(order.begin() + i, order.begin() + e);
      i = e;
    }
  }
  return count;
}

TRunDirectionOverride RunDirectionOverride(const TRun& run) noexcept {
  // A run keeps its natural direction unless the resolution flipped it: a base R or AL run
  // resolved to L gets rdoL2R, any other run resolved to R gets rdoR2L.
  if (run.BaseCls == bc_R || run.BaseCls == bc_AL) return run.Cls == bc_L ? rdoL2R : rdoNone;
  return run.Cls == bc_R ? rdoR2L : rdoNone;
}

bool IsRightToLeftText(const UString& text, int32_t index, int32_t count) {
  // Reads code units directly, without runs; a range clipped to nothing answers false.
  if (!ClipRange(static_cast<int32_t>(text.size()), index, count)) return false;
  for (int32_t pos = index; pos < index + count; ++pos) {
    const TBidiClass k = BidiClassOf(text[static_cast<std::size_t>(pos - 1)]);
    if (k == bc_L) return false;
    if (k == bc_R || k == bc_AL) return true;
  }
  return false;
}

bool FirstStrongIsRightToLeft(const TDynRunArray& runs, int32_t start, int32_t count) {
  // A negative start is raised to 0 and the end capped at the array size, so every index read lies
  // inside the array.
  const int64_t first = std::max(start, 0);
  const int64_t end = std::min<int64_t>(int64_t{start} + std::max(count, 0), static_cast<int64_t>(runs.size()));
  for (int64_t i = first; i < end; ++i) {
    const uint8_t k = runs[static_cast<std::size_t>(i)].Cls;
    if (k == bc_L) return false;
    if (k == bc_R || k == bc_AL) return true;
  }
  return false;
}

}  // namespace tamrel
