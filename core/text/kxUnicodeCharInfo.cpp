/*
 * Builds a table of 65536 character records from the generated run tables, once and on first use,
 * and answers per-character queries from it. FillCaseData gives every character its own case forms
 * and kCharNotListed, then applies the category, case and combining runs. FillDecompositions
 * attaches decompositions and title cases through side records and groups the composites by mark.
 * CharInfo ensures the build through gCharInfoBuild before reading, and FinalizeUnicodeCharInfo
 * resets it with ReleaseTable.
 */
#include "core/text/kxUnicodeCharInfo.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "core/base/BuildOnce.h"

namespace tamrel {
namespace {

constexpr int32_t kCharCount = 0x10000;

enum : uint8_t { kFlagUpper = 1, kFlagTitle = 2, kFlagPaired = 4, kFlagComposingMark = 8 };

// Generated run tables: consecutive characters (or every second one, Step 2)
// that share their data.
struct TCategoryRun {
  uint16_t Start;
  uint16_t Count;
  uint8_t Category;
};

struct TCaseRun {
  uint16_t Start;
  uint16_t Count;
  uint8_t Step;
  int32_t UpperDelta;  // case forms relative to the character
  int32_t LowerDelta;
  uint8_t Flags;  // kFlagUpper, kFlagTitle, kFlagPaired
};

struct TCombiningRun {
  uint16_t Start;
  uint16_t Count;
  uint8_t CombiningClass;
};

struct TDecompositionRec {
  uint16_t Code;
  uint16_t Chars[2];  // base, mark
};

struct TTitleCaseRec {
  uint16_t Code;
  uint16_t Title[1];
};

#include "core/text/kxUnicodeCharInfoData.inc"

// Compact record of one character; the arrays live in TCharExtra.
struct TCharRecord {
  uint16_t UpperCase;
  uint16_t LowerCase;
  uint8_t Category;
  uint8_t Flags;
  uint8_t CombiningClass;
  // 0 refers to the shared empty slot that BuildTable puts first in gExtras.
  uint16_t Extra;  // index into gExtras, 0 for none
};

struct TCharExtra {
  const TDecompositionRec* Decomposition = nullptr;
  const TTitleCaseRec* Title = nullptr;
  uint32_t CompositionFirst = 0;
  uint32_t CompositionCount = 0;
};

std::vector<TCharRecord> gRecords;
std::vector<TCharExtra> gExtras;
std::vector<TCharMap> gCompositions;
TBuildOnce gCharInfoBuild;

// Allocates a side record on first need; later calls for the same code return that same slot.
TCharExtra& ExtraOf(uint16_t code) {
  TCharRecord& record = gRecords[code];
  if (record.Extra == 0) {
    record.Extra = static_cast<uint16_t>(gExtras.size());
    gExtras.emplace_back();
  }
  return gExtras[record.Extra];
}

void FillCaseData() {
  for (int32_t code = 0; code < kCharCount; ++code) {
    const auto self = static_cast<uint16_t>(code);
    gRecords[code] = {self, self, kCharNotListed, 0, 0, 0};
  }
  for (const TCategoryRun& run : kCategoryRuns)
    for (int32_t code = run.Start; code < run.Start + run.Count; ++code) gRecords[code].Category = run.Category;
  for (const TCaseRun& run : kCaseRuns) {
    for (int32_t i = 0; i < run.Count; ++i) {
      // With Step 2, e.g. Start 0x100, Count 3 covers 0x100, 0x102 and 0x104.
      const int32_t code = run.Start + i * run.Step;
      TCharRecord& record = gRecords[code];
      // Deltas may be negative; the result is stored as a 16-bit code.
      record.UpperCase = static_cast<uint16_t>(code + run.UpperDelta);
      record.LowerCase = static_cast<uint16_t>(code + run.LowerDelta);
      record.Flags = run.Flags;
    }
  }
  for (const TCombiningRun& run : kCombiningRuns)
    for (int32_t code = run.Start; code < run.Start + run.Count; ++code)
      gRecords[code].CombiningClass = run.CombiningClass;
}

void FillDecompositions() {
  for (const TDecompositionRec& rec : kDecompositions) ExtraOf(rec.Code).Decomposition = &rec;
  for (const TTitleCaseRec& rec : kTitleCases) ExtraOf(rec.Code).Title = &rec;

  // Each mark lists the composites made with it, in code order.
  std::vector<const TDecompositionRec*> byMark;
  for (const TDecompositionRec& rec : kDecompositions) byMark.push_back(&rec);
  // Stable sorting keeps the order of kDecompositions among composites with the same mark.
  std::stable_sort(byMark.begin(), byMark.end(),
                   [](const TDecompositionRec* a, const TDecompositionRec* b) { return a->Chars[1] < b->Chars[1]; });
  gCompositions.reserve(byMark.size());
  for (const TDecompositionRec* rec : byMark) {
    const uint16_t mark = rec->Chars[1];
    TCharExtra& extra = ExtraOf(mark);
    // Sorting by mark makes each mark's composites contiguous, so a first index and a count
    // describe its slice.
    if (extra.CompositionCount == 0) extra.CompositionFirst = static_cast<uint32_t>(gCompositions.size());
    ++extra.CompositionCount;
    // Each entry pairs the base character with the composite it forms with this mark.
    gCompositions.push_back({rec->Chars[0], rec->Code});
    gRecords[mark].Flags |= kFlagComposingMark;
  }
}

void BuildTable() {
  gRecords.resize(kCharCount);
  // Assigning resets gExtras, so a rebuild after ReleaseTable starts again from the single empty
  // slot.
  gExtras.assign(1, TCharExtra());  // index 0: no arrays
  FillCaseData();
  FillDecompositions();
}

void ReleaseTable() {
  gRecords = {};
  gExtras = {};
  gCompositions = {};
}

}  // namespace

// Nothing to do here: the table is built on the first CharInfo call.
void InitializeUnicodeCharInfo() {}

void FinalizeUnicodeCharInfo() { gCharInfoBuild.Reset(ReleaseTable); }

TWideCharInfo CharInfo(char16_t character) {
  // Every query goes through this, so the table exists before gRecords is indexed.
  gCharInfoBuild.Ensure(BuildTable);
  const TCharRecord& record = gRecords[character];
  TWideCharInfo info;
  info.UpperCase = record.UpperCase;
  info.LowerCase = record.LowerCase;
  info.Category = record.Category;
  info.IsComposingMark = (record.Flags & kFlagComposingMark) != 0;
  info.IsUpper = (record.Flags & kFlagUpper) != 0;
  info.IsTitle = (record.Flags & kFlagTitle) != 0;
  info.IsPaired = (record.Flags & kFlagPaired) != 0;
  info.IsClassified = record.Category != kCharNotListed;
  info.CombiningClass = record.CombiningClass;
  if (record.Extra != 0) {
    const TCharExtra& extra = gExtras[record.Extra];
    if (extra.Decomposition) info.Decomposition = extra.Decomposition->Chars;
    if (extra.Title) info.TitleCase = extra.Title->Title;
    // A character with a side record but no compositions gets an empty span (count 0).
    info.Compositions = std::span<const TCharMap>(gCompositions).subspan(extra.CompositionFirst, extra.CompositionCount);
  }
  return info;
}

// Follows the first character of each decomposition until a character has none, so a composite
// built on another composite reduces to the final base.
char16_t BaseCharacter(char16_t character) {
  for (;;) {
    const TWideCharInfo info = CharInfo(character);
    if (info.Decomposition.empty()) return character;
    character = static_cast<char16_t>(info.Decomposition[0]);
  }
}

}  // namespace tamrel
