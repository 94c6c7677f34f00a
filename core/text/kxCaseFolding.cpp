#include "core/text/kxCaseFolding.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/BuildOnce.h"
#include "core/base/RangeClip.h"
#include "core/base/SysObj.h"

namespace tamrel {
namespace {

constexpr uint32_t kLastCodePoint = 0x10FFFF;
constexpr int32_t kPageCount = 0x1100;  // 256-character pages of the code space
constexpr int32_t kChunkUnits = 1024;   // text folds work through a buffer of this size

// A run of simple folds: a running code point advances by Step, |Count|
// times, and each code point reached folds to code + Delta * sign(Count).
struct TPackedCasePair {
  uint16_t Step;
  uint16_t Delta;
  int8_t Count;
};

// A full fold: Units ends with a 0 unit that is not part of the fold.
struct TFullCasePair {
  uint16_t Code;
  const char16_t* Units;
};

#include "core/text/kxCaseFoldingData.inc"

constexpr bool AscendingCodes() {
  for (size_t i = 1; i < std::size(kFullFolds); ++i)
    if (kFullFolds[i - 1].Code >= kFullFolds[i].Code) return false;
  return true;
}
// A page's full-fold slots start at its first full fold.
static_assert(AscendingCodes());

// The folds of one 256-character page. All pages form one chain from the
// newest to the oldest; releasing the newest releases them all.
class TCharPage : public TRefObject {
public:
  TCharPage(uint32_t codePoint, TCharPage* next)
      : Next(TRef<TCharPage>::Adopt(next)), Page(codePoint >> 8), Plane(codePoint & 0xFF0000) {
    for (uint32_t offset = 0; offset < 256; ++offset) Folds[offset] = static_cast<uint16_t>(Page << 8 | offset);
  }

  void Cleanup() override;

  uint16_t Folds[256];  // low 16 bits of each character's simple fold
  TRef<TCharPage> Next;
  uint32_t Page;
  uint32_t Plane;  // bits 16-23 of the page's characters, added to every fold
  int32_t FullFirst = 0;
  int32_t FullCount = 0;
  std::vector<std::u16string_view> FullFolds;  // from FullFirst; empty: no full fold
};

// Written only while the pages are built or released under gBuild.
TCharPage* gPageTable[kPageCount];
TCharPage* gNewestPage;
TBuildOnce gBuild;

void TCharPage::Cleanup() {
  // Every page leaves the table, so no lookup can reach a released page.
  gPageTable[Page] = nullptr;
  Next.Reset();
  TRefObject::Cleanup();
}

TCharPage& PageFor(uint32_t codePoint) {
  TCharPage*& slot = gPageTable[codePoint >> 8];
  if (!slot) {
    gNewestPage = new TCharPage(codePoint, gNewestPage);
    slot = gNewestPage;
  }
  return *slot;
}

void AddSimpleFolds(const TPackedCasePair* runs, size_t runCount) {
  uint32_t code = 0;  // runs continue from each other
  for (size_t r = 0; r < runCount; ++r) {
    const TPackedCasePair& run = runs[r];
    const uint32_t delta = run.Count < 0 ? 0u - run.Delta : run.Delta;
    for (int n = std::abs(run.Count); n > 0; --n) {
      code += run.Step;
      PageFor(code).Folds[code & 0xFF] = static_cast<uint16_t>(code + delta);
    }
  }
}

void AddFullFolds() {
  for (const TFullCasePair& pair : kFullFolds) {
    TCharPage& page = PageFor(pair.Code);
    const int32_t offset = pair.Code & 0xFF;
    if (page.FullFolds.empty()) {
      page.FullFirst = offset;
      page.FullFolds.resize(256 - offset);
    }
    const int32_t slot = offset - page.FullFirst;
    page.FullFolds[slot] = pair.Units;
    page.FullCount = std::max(page.FullCount, slot + 1);
  }
}

void BuildPages() {
  AddSimpleFolds(kSimpleFoldRuns, std::size(kSimpleFoldRuns));
  AddSimpleFolds(kSpecialFoldRuns, std::size(kSpecialFoldRuns));
  AddFullFolds();
}

void ReleasePages() {
  TRefObject::Free(std::exchange(gNewestPage, nullptr));
}

void EnsurePages() { gBuild.Ensure(BuildPages); }

// Lookups below expect EnsurePages to have run.
uint32_t SimpleFold(uint32_t codePoint) {
  if (codePoint > kLastCodePoint) return codePoint;
  const TCharPage* page = gPageTable[codePoint >> 8];
  return page ? page->Folds[codePoint & 0xFF] + page->Plane : codePoint;
}

std::u16string_view FullFold(uint32_t codePoint) {
  const TCharPage* page = codePoint <= kLastCodePoint ? gPageTable[codePoint >> 8] : nullptr;
  if (!page) return {};
  const int32_t slot = static_cast<int32_t>(codePoint & 0xFF) - page->FullFirst;
  return slot >= 0 && slot < page->FullCount ? page->FullFolds[slot] : std::u16string_view();
}

bool IsHighSurrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogateCode(uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
uint32_t CombineSurrogates(uint32_t high, uint32_t low) { return ((high & 0x3FF) << 10 | (low & 0x3FF)) + 0x10000; }

// The UTF-16 units of a code point, in a small buffer.
struct TUnits {
  char16_t Unit[2];
  int32_t Count;
  std::u16string_view View() const { return {Unit, static_cast<size_t>(Count)}; }
};

TUnits UnitsOf(uint32_t codePoint) {
  if (codePoint <= 0xFFFF) return {{static_cast<char16_t>(codePoint), 0}, 1};
  const uint32_t bits = codePoint - 0x10000;
  return {{static_cast<char16_t>(bits >> 10 | 0xD800), static_cast<char16_t>((bits & 0x3FF) | 0xDC00)}, 2};
}

// Writes all units at position when they fit below end; answers the count
// written, 0 when they do not fit.
int32_t WriteUnits(std::u16string_view units, char16_t* buffer, int32_t position, int32_t end) {
  const auto count = static_cast<int32_t>(units.size());
  if (position < 0 || count > end - position) return 0;
  std::copy(units.begin(), units.end(), buffer + position);
  return count;
}

int32_t WriteSimpleFold(uint32_t codePoint, char16_t* buffer, int32_t position, int32_t end) {
  return WriteUnits(UnitsOf(SimpleFold(codePoint)).View(), buffer, position, end);
}

int32_t WriteFullFold(uint32_t codePoint, char16_t* buffer, int32_t position, int32_t end) {
  const std::u16string_view full = FullFold(codePoint);
  return full.empty() ? WriteSimpleFold(codePoint, buffer, position, end)
                      : WriteUnits(full, buffer, position, end);
}

TClippedRange ClipRangeOf(std::u16string_view text, int32_t start, int32_t count) {
  return ClipTextRange(static_cast<int32_t>(text.size()), start, count);
}

// Reads the code point at index, pairing a high surrogate with a low one
// only inside the range; advances index past it.
uint32_t ReadCodePoint(std::u16string_view text, size_t& index, size_t last) {
  const uint32_t unit = text[index++];
  if (IsHighSurrogate(unit) && index < last && IsLowSurrogateCode(text[index])) return CombineSurrogates(unit, text[index++]);
  return unit;
}

template <class WriteFold>
int32_t FoldRangeInto(std::u16string_view text, int32_t start, int32_t count, char16_t* buffer, int32_t highIndex,
                      int32_t& position, int32_t limit, WriteFold writeFold) {
  if (!buffer || position < 0) return 0;
  EnsurePages();
  const TClippedRange range = ClipRangeOf(text, start, count);
  const auto first = static_cast<size_t>(range.Index);
  const size_t last = first + static_cast<size_t>(range.Count);
  const int32_t end = std::min(limit, highIndex + 1);
  size_t index = first;
  while (index < last && position < end) {
    size_t next = index;
    const int32_t written = writeFold(ReadCodePoint(text, next, last), buffer, position, end);
    if (written == 0) break;
    position += written;
    index = next;
  }
  return static_cast<int32_t>(index - first);
}

using TFoldInto = int32_t (*)(std::u16string_view, int32_t, int32_t, char16_t*, int32_t, int32_t&, int32_t) noexcept;

UString FoldInChunks(std::u16string_view text, int32_t start, int32_t count, TFoldInto foldInto) {
  const TClippedRange range = ClipRangeOf(text, start, count);
  UString result;
  result.reserve(static_cast<size_t>(range.Count));
  char16_t chunk[kChunkUnits];
  int32_t next = range.Index + 1;
  int32_t remaining = range.Count;
  while (remaining > 0) {
    int32_t position = 0;
    const int32_t consumed = foldInto(text, next, remaining, chunk, kChunkUnits - 1, position, kChunkUnits);
    if (consumed == 0) break;  // cannot happen with a chunk this size; never loop forever
    result.append(chunk, position);
    next += consumed;
    remaining -= consumed;
  }
  return result;
}

// Compares count units of a and b through their simple folds; the common
// prefix is skipped without folding.
int32_t CompareFolded(const char16_t* a, const char16_t* b, int32_t count) {
  int32_t i = 0;
  while (i < count && a[i] == b[i]) ++i;
  if (i == count) return 0;
  if (i > 0 && IsHighSurrogate(a[i - 1])) --i;  // read a split pair whole
  EnsurePages();
  while (i < count) {
    uint32_t codeA = a[i];
    uint32_t codeB = b[i];
    int32_t step = 1;
    if (IsHighSurrogate(codeA) && i + 1 < count && IsLowSurrogateCode(a[i + 1])) {
      codeA = CombineSurrogates(codeA, a[i + 1]);
      step = 2;
      if (IsHighSurrogate(codeB) && IsLowSurrogateCode(b[i + 1])) codeB = CombineSurrogates(codeB, b[i + 1]);
    }
    const auto foldA = static_cast<int32_t>(SimpleFold(codeA));
    const auto foldB = static_cast<int32_t>(SimpleFold(codeB));
    if (foldA != foldB) return foldA - foldB;
    i += step;
  }
  return 0;
}

}  // namespace

void InitializeCaseFolding() { EnsurePages(); }

void FinalizeCaseFolding() { gBuild.Reset(ReleasePages); }

uint32_t FoldCodePoint(uint32_t codePoint) noexcept {
  EnsurePages();
  return SimpleFold(codePoint);
}

int32_t FoldCodePointFull(uint32_t codePoint, char16_t* buffer, int32_t highIndex, int32_t position,
                          int32_t limit) noexcept {
  if (!buffer) return 0;
  EnsurePages();
  return WriteFullFold(codePoint, buffer, position, std::min(limit, highIndex + 1));
}

int32_t FoldCaseInto(std::u16string_view text, int32_t start, int32_t count, char16_t* buffer, int32_t highIndex,
                     int32_t& position, int32_t limit) noexcept {
  return FoldRangeInto(text, start, count, buffer, highIndex, position, limit, WriteSimpleFold);
}

int32_t FoldCaseFullInto(std::u16string_view text, int32_t start, int32_t count, char16_t* buffer,
                         int32_t highIndex, int32_t& position, int32_t limit) noexcept {
  return FoldRangeInto(text, start, count, buffer, highIndex, position, limit, WriteFullFold);
}

UString FoldCase(std::u16string_view text, int32_t start, int32_t count) {
  return FoldInChunks(text, start, count, FoldCaseInto);
}

UString FoldCaseFull(std::u16string_view text, int32_t start, int32_t count) {
  return FoldInChunks(text, start, count, FoldCaseFullInto);
}

int32_t CompareTextIgnoreCaseRange(std::u16string_view a, std::u16string_view b, int32_t startA, int32_t startB,
                                   int32_t countA, int32_t countB) noexcept {
  const TClippedRange rangeA = ClipRangeOf(a, startA, countA);
  const TClippedRange rangeB = ClipRangeOf(b, startB, countB);
  const int32_t result =
      CompareFolded(a.data() + rangeA.Index, b.data() + rangeB.Index, std::min(rangeA.Count, rangeB.Count));
  return result != 0 ? result : rangeA.Count - rangeB.Count;
}

bool SameTextIgnoreCase(std::u16string_view a, std::u16string_view b) noexcept {
  return a.size() == b.size() && CompareFolded(a.data(), b.data(), static_cast<int32_t>(a.size())) == 0;
}

}  // namespace tamrel
