#include "text/raster/kxRasterizer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <numeric>
#include <string>

#include <immintrin.h>

namespace tamrel {

namespace {

constexpr int32_t kSubSamples = 16;  // sub-pixel columns and sub-rows per pixel
constexpr int32_t kSubShift = 4;
constexpr int32_t kSubMask = kSubSamples - 1;
constexpr int32_t kFixedLimit = 2147483647;
constexpr int32_t kNoMoreEdges = INT32_MAX;
constexpr std::size_t kFirstCapacity = 16;
// Larger sizes would overflow the sub-pixel range; no bitmap comes near.
constexpr int32_t kMaxRasterSize = INT32_MAX / kSubSamples;

// Round half to even without a library call: adding and taking away
// 1.5 * 2^52 leaves the nearest integer under the default rounding mode, for
// magnitudes below 2^51.
double RoundHalfEven(double value) noexcept {
  constexpr double kShifter = 6755399441055744.0;
  return (value + kShifter) - kShifter;
}

int32_t SaturateToFixed(int64_t value) noexcept {
  return static_cast<int32_t>(std::clamp<int64_t>(value, -kFixedLimit, kFixedLimit));
}

// A whole number of sub-pixels, saturated; NaN gives 0.
int32_t RoundToFixed(double value) noexcept {
  if (std::isnan(value)) return 0;
  if (value >= kFixedLimit) return kFixedLimit;
  if (value <= -kFixedLimit) return -kFixedLimit;
  return static_cast<int32_t>(RoundHalfEven(value));
}

TPoint FixedPoint(TFloatPoint p) noexcept { return TPoint{PixelsToFixed(p.X), PixelsToFixed(p.Y)}; }

// Grows a buffer used as a fixed-capacity array: 16 entries first, then
// doubling, never shrinking.
template <class T>
void EnsureCapacity(std::vector<T>& buffer, std::size_t needed) {
  if (buffer.size() >= needed) return;
  std::size_t capacity = buffer.empty() ? kFirstCapacity : buffer.size();
  while (capacity < needed) capacity *= 2;
  buffer.resize(capacity);
}

}  // namespace

int32_t PixelsToFixed(float value) noexcept {
  // The product is exact (a power of two).
  return RoundToFixed(static_cast<double>(value) * kSubSamples);
}

// --- TOutline ---

TOutline::TOutline() { Reset(); }

void TOutline::Reset() noexcept {
  fCount = 0;
  fFinished = true;
}

void TOutline::MoveTo(TFloatPoint p) {
  if (!fFinished) LineTo(fContourStart);
  fContourStart = p;
  fCurrent = FixedPoint(p);
  fFinished = false;
}

void TOutline::LineTo(TFloatPoint p) {
  // A line needs an open contour; without one the sorted order would go
  // stale, so it is ignored.
  if (fFinished) return;
  const TPoint to = FixedPoint(p);
  AddEdge(fCurrent, to);
  fCurrent = to;
}

void TOutline::AddEdge(TPoint from, TPoint to) {
  const int64_t dy = int64_t{to.Y} - from.Y;
  if (dy == 0) return;
  EnsureCapacity(fItems, static_cast<std::size_t>(fCount) + 1);
  // Differences are taken in 64 bits: saturated ends may lie 2^32 apart.
  TPoint upper = dy < 0 ? to : from;
  const TPoint lower = dy < 0 ? from : to;
  const double slope = static_cast<double>(int64_t{lower.X} - upper.X) / static_cast<double>(int64_t{lower.Y} - upper.Y);
  if (int64_t{lower.Y} - upper.Y > kFixedLimit) {
    // Too tall for the height field: the part cut off lies above row 0
    // (lower.Y never exceeds the limit), where nothing is sampled.
    const int32_t cutY = lower.Y - kFixedLimit;
    upper.X = RoundToFixed(upper.X + slope * (static_cast<double>(cutY) - upper.Y));
    upper.Y = cutY;
  }
  const int32_t height = lower.Y - upper.Y;
  fItems[static_cast<std::size_t>(fCount++)] = TOutlineItem{upper.X, upper.Y, dy < 0 ? -height : height, static_cast<float>(slope)};
}

void TOutline::Finish() {
  if (fFinished) return;
  LineTo(fContourStart);
  fFinished = true;
  if (fOrder.size() < static_cast<std::size_t>(fCount)) fOrder.resize(fItems.size());
  const auto order = fOrder.begin();
  std::iota(order, order + fCount, 0);
  std::sort(order, order + fCount, [this](int32_t a, int32_t b) {
    const int32_t ya = fItems[static_cast<std::size_t>(a)].Y, yb = fItems[static_cast<std::size_t>(b)].Y;
    return ya < yb || (ya == yb && a < b);
  });
}

// --- TRasterizer ---

TRasterizer::TRasterizer() = default;

void TRasterizer::Activate(int32_t edge) {
  EnsureCapacity(fActive, static_cast<std::size_t>(fActiveCount) + 1);
  const TOutlineItem& item = fOutline->Items()[static_cast<std::size_t>(edge)];
  fActive[static_cast<std::size_t>(fActiveCount++)] =
      TCrossing{0, item.DY > 0 ? 1 : -1, item.Y, item.X, std::abs(int64_t{item.DY}), item.Slope};
}

int32_t TRasterizer::ComputeCrossings(int32_t subRow) {
  TCrossing* active = fActive.data();
  int32_t kept = 0;
  int32_t disorders = 0;
  int32_t largest = INT32_MIN;
  for (int32_t i = 0; i < fActiveCount; ++i) {
    TCrossing crossing = active[i];
    // Activated edges start at or above the sub-row.
    const int64_t d = int64_t{subRow} - crossing.Top;
    if (d >= crossing.Height) continue;
    // Sampled in the middle of the sub-row, in single precision; any offset
    // beyond the 32-bit range saturates alike. Converting with the current
    // (nearest-even) rounding equals rounding half to even: |offset| < 2^51.
    const float offset = std::clamp((static_cast<float>(d) + 0.5f) * crossing.Slope, -4.0e9f, 4.0e9f);
    const int32_t x = SaturateToFixed(crossing.Left + _mm_cvtss_si64(_mm_set_ss(offset)));
    if (x < largest) ++disorders;
    else largest = x;
    crossing.X = x;
    active[kept++] = crossing;
  }
  fActiveCount = kept;
  return disorders;
}

void TRasterizer::SortCrossings(int32_t disorders) {
  // Crossings move little from one sub-row to the next: a few disorders are
  // cheaper to shift into place than to sort. Crossings at one X leave no
  // span between them, so their order changes no coverage.
  TCrossing* const begin = fActive.data();
  TCrossing* const end = begin + fActiveCount;
  const auto byX = [](const TCrossing& a, const TCrossing& b) { return a.X < b.X; };
  if (disorders > 4) {
    std::sort(begin, end, byX);
    return;
  }
  for (TCrossing* i = begin + 1; i < end; ++i) {
    if (!(i->X < (i - 1)->X)) continue;
    const TCrossing moved = *i;
    TCrossing* j = i;
    for (; j > begin && moved.X < (j - 1)->X; --j) *j = *(j - 1);
    *j = moved;
  }
}

void TRasterizer::AddRamp(int32_t at, int32_t sign) {
  const int32_t column = at >> kSubShift;
  fArea[static_cast<std::size_t>(column)] += sign * (kSubSamples - (at & kSubMask));
  fCover[static_cast<std::size_t>(column) + 1] += sign * kSubSamples;
}

void TRasterizer::AddCoverage(int32_t from, int32_t to) {
  AddRamp(from, 1);
  AddRamp(to, -1);
  fDirtyMin = std::min(fDirtyMin, from >> kSubShift);
  fDirtyMax = std::max(fDirtyMax, (to - 1) >> kSubShift);
  fTouchedEnd = std::max(fTouchedEnd, (to >> kSubShift) + 2);
}

void TRasterizer::AccumulateRow() {
  // Only advancing spans count, so parts left of column 0 change the
  // winding alone; crossings right of the raster end the row.
  const TCrossing* active = fActive.data();
  const bool evenOdd = fWindingMask == 1;
  int32_t lastX = 0;
  int32_t winding = 0;
  for (int32_t i = 0; i < fActiveCount; ++i) {
    const int32_t x = active[i].X;
    const int32_t clipped = std::min(x, fMaxX);
    if (clipped > lastX) {
      if (evenOdd ? (winding & 1) != 0 : winding != 0) AddCoverage(lastX, clipped);
      lastX = clipped;
    }
    winding += active[i].Direction;
    if (x >= fMaxX) break;
  }
}

void TRasterizer::ClearAccumulators() {
  if (fTouchedEnd > 0) {
    const auto end = static_cast<std::ptrdiff_t>(fTouchedEnd);
    std::fill(fArea.begin(), fArea.begin() + end, 0);
    std::fill(fCover.begin(), fCover.begin() + end, 0);
  }
  fDirtyMin = INT32_MAX;
  fDirtyMax = 0;
  fTouchedEnd = 0;
}

void TRasterizer::Flush(int32_t subRow) {
  const int32_t y = subRow >> kSubShift;
  const int32_t first = fDirtyMin, last = fDirtyMax;
  // Ramps start and end inside the dirty pixels (an end may fall on the
  // pixel after): the running cover starts at zero there.
  uint16_t* cells = fCells.data();
  const int32_t* area = fArea.data();
  const int32_t* cover = fCover.data();
  int32_t running = 0;
  for (int32_t column = first; column <= last; ++column) {
    running += cover[column];
    cells[column] = static_cast<uint16_t>(running + area[column]);
  }
  const std::span<const uint16_t> row(cells, static_cast<std::size_t>(fWidth));
  int32_t column = first;
  while (column <= last) {
    if (cells[column] == 0) {
      ++column;
      continue;
    }
    const int32_t x1 = column;
    while (column < last && cells[column + 1] != 0) ++column;
    fOutline->OnSpan()(fOutline, y, x1, column, row);
    ++column;
  }
  std::fill(cells + first, cells + last + 1, uint16_t{0});
  ClearAccumulators();
}

void TRasterizer::Rasterize(TOutline* outline, int32_t width, int32_t height) {
  if (!outline || !outline->OnSpan() || outline->Count() == 0) return;
  outline->Finish();
  if (width <= 0 || height <= 0) return;
  width = std::min(width, kMaxRasterSize);
  height = std::min(height, kMaxRasterSize);

  fOutline = outline;
  fWindingMask = outline->EvenOdd() ? 1 : -1;
  fActiveCount = 0;
  fWidth = width;
  fMaxX = width * kSubSamples;
  const int32_t endSubRow = height * kSubSamples;
  // A ramp may end one pixel past the row and its cover one further.
  const auto accumulators = static_cast<std::size_t>(width) + 2;
  if (fArea.size() < accumulators) {
    fArea.assign(accumulators, 0);
    fCover.assign(accumulators, 0);
    fCells.assign(accumulators, 0);
  }
  fDirtyMin = INT32_MAX;
  fDirtyMax = 0;
  fTouchedEnd = 0;
  // Cells and accumulators stay zero between calls even when a span handler
  // raises.
  struct TCleanCells {
    TRasterizer* Self;
    ~TCleanCells() {
      std::fill(Self->fCells.begin(), Self->fCells.begin() + Self->fWidth, uint16_t{0});
      Self->ClearAccumulators();
      Self->fOutline = nullptr;
    }
  } clean{this};

  const std::span<const TOutlineItem> items = outline->Items();
  const std::span<const int32_t> order = outline->Order();
  const auto edgeCount = static_cast<int32_t>(order.size());
  int32_t next = 0;
  auto nextY = [&]() { return next < edgeCount ? items[static_cast<std::size_t>(order[next])].Y : kNoMoreEdges; };
  int32_t subRow = std::max(nextY(), 0);
  while (subRow < endSubRow) {
    while (nextY() <= subRow) Activate(order[next++]);
    const int32_t disorders = ComputeCrossings(subRow);
    const bool dirty = fDirtyMin <= fDirtyMax;
    if (fActiveCount > 0) {
      if (disorders > 0) SortCrossings(disorders);
      AccumulateRow();
    } else if (next >= edgeCount) {
      if (dirty) Flush(subRow);
      return;
    }
    if (((subRow + 1) & kSubMask) == 0 && fDirtyMin <= fDirtyMax) Flush(subRow);
    ++subRow;
    // Nothing active and nothing pending: jump to the next edge's sub-row.
    if (fActiveCount == 0 && fDirtyMin > fDirtyMax && nextY() > subRow) subRow = nextY();
  }
}

// --- Path data ---

namespace {

bool IsBlank(char16_t c) noexcept { return c <= 32; }
bool IsDigit(char16_t c) noexcept { return c >= u'0' && c <= u'9'; }
bool IsNumberChar(char16_t c) noexcept {
  return IsDigit(c) || c == u'+' || c == u'-' || c == u'.' || c == u'E' || c == u'e';
}
// Starts a repeated number after a command's points ("+" does not).
bool StartsRepeat(char16_t c) noexcept { return IsDigit(c) || c == u'-' || c == u'.'; }

// How many characters of the run form a decimal number: optional sign,
// digits with an optional fraction (at least one digit), optional exponent.
std::size_t NumberPrefixLength(const UString& text, std::size_t start, std::size_t end) noexcept {
  std::size_t i = start;
  if (i < end && (text[i] == u'+' || text[i] == u'-')) ++i;
  std::size_t digits = 0;
  while (i < end && IsDigit(text[i])) ++i, ++digits;
  if (i < end && text[i] == u'.') {
    ++i;
    while (i < end && IsDigit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return 0;
  const std::size_t mantissaEnd = i;
  if (i < end && (text[i] == u'e' || text[i] == u'E')) {
    ++i;
    if (i < end && (text[i] == u'+' || text[i] == u'-')) ++i;
    std::size_t exponentDigits = 0;
    while (i < end && IsDigit(text[i])) ++i, ++exponentDigits;
    if (exponentDigits == 0) return mantissaEnd;
  }
  return i - start;
}

class TPathDataReader {
public:
  TPathDataReader(const UString& text, TPath& path, bool chain) : fText(text), fPath(path), fChain(chain) {}

  int32_t Read() {
    char16_t previousCommand = 0;
    for (;;) {
      SkipBlanks();
      if (fPos >= fText.size()) return 0;
      const char16_t c = fText[fPos];
      char16_t command;
      if (IsCommand(c)) {
        ++fPos;
        // Positions are 1-based: just after the letter is fPos + 1.
        if (fMoveRequired && c != u'M' && c != u'm') return Stop(fPos + 1);
        if (IsSmooth(c) && !AllowsSmooth(previousCommand)) return Stop(fPos + 1);
        command = c;
      } else if (previousCommand != 0 && !IsClose(previousCommand) && StartsRepeat(c)) {
        command = RepeatOf(previousCommand);
      } else {
        return Stop(fPos + 1);
      }
      if (!Run(command)) return fStop;
      previousCommand = command;
    }
  }

private:
  static bool IsCommand(char16_t c) noexcept {
    switch (c) {
      case u'M': case u'm': case u'L': case u'l': case u'H': case u'h': case u'V': case u'v':
      case u'Q': case u'q': case u'T': case u't': case u'C': case u'c': case u'S': case u's':
      case u'Z': case u'z':
        return true;
      default:
        return false;
    }
  }
  static char16_t Upper(char16_t c) noexcept { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }
  static bool IsClose(char16_t c) noexcept { return Upper(c) == u'Z'; }
  static bool IsSmooth(char16_t c) noexcept { return Upper(c) == u'S' || Upper(c) == u'T'; }
  static bool AllowsSmooth(char16_t previous) noexcept {
    switch (Upper(previous)) {
      case u'L': case u'H': case u'V': case u'Q': case u'T': case u'C': case u'S':
        return true;
      default:
        return false;
    }
  }
  // A command repeated without its letter: a move goes on as lines; H and V
  // read full points like L, and S and T read all their points like C and Q.
  static char16_t RepeatOf(char16_t command) noexcept {
    const bool relative = command >= u'a';
    char16_t upper = Upper(command);
    switch (upper) {
      case u'M': case u'H': case u'V': upper = u'L'; break;
      case u'S': upper = u'C'; break;
      case u'T': upper = u'Q'; break;
      default: break;
    }
    return relative ? static_cast<char16_t>(upper + 32) : upper;
  }

  int32_t Stop(std::size_t position) {
    fStop = static_cast<int32_t>(std::min<std::size_t>(position, INT32_MAX));
    return fStop;
  }

  void SkipBlanks() {
    while (fPos < fText.size() && IsBlank(fText[fPos])) ++fPos;
  }

  // One number, then blanks and one comma; false (with the stop position)
  // when none can be read.
  bool ReadNumber(float& value) {
    SkipBlanks();
    const std::size_t start = fPos;
    std::size_t end = start;
    while (end < fText.size() && IsNumberChar(fText[end])) ++end;
    const std::size_t length = NumberPrefixLength(fText, start, end);
    if (length == 0 || start + length != end) {
      Stop(start + length + 1);
      return false;
    }
    std::string ascii(fText.begin() + static_cast<std::ptrdiff_t>(start), fText.begin() + static_cast<std::ptrdiff_t>(end));
    const char* first = ascii.c_str();
    if (*first == '+') ++first;
    double number = 0;
    std::from_chars(first, ascii.c_str() + ascii.size(), number);
    value = static_cast<float>(number);
    fPos = end;
    SkipBlanks();
    if (fPos < fText.size() && fText[fPos] == u',') ++fPos;
    return true;
  }

  // A point of the command: absolute, or relative to the base, which moves
  // along the points read when chaining.
  bool ReadPoint(bool relative, TFloatPoint& base, TFloatPoint& point) {
    float x, y;
    if (!ReadNumber(x) || !ReadNumber(y)) return false;
    point = relative ? TFloatPoint{base.X + x, base.Y + y} : TFloatPoint{x, y};
    if (fChain) base = point;
    return true;
  }

  void Append(int32_t code, TFloatPoint p) {
    AddPathItem(fPath, code, p.X, p.Y);
    fPrevious = fCurrent;
    fCurrent = p;
  }

  TFloatPoint Reflected() const noexcept {
    return TFloatPoint{2 * fCurrent.X - fPrevious.X, 2 * fCurrent.Y - fPrevious.Y};
  }

  bool Run(char16_t command) {
    const bool relative = command >= u'a';
    TFloatPoint base = fCurrent;
    TFloatPoint p1, p2, p3;
    switch (Upper(command)) {
      case u'M':
        if (!ReadPoint(relative, base, p1)) return false;
        Append(kPathMove, p1);
        fMoveRequired = false;
        return true;
      case u'L':
        if (!ReadPoint(relative, base, p1)) return false;
        Append(kPathLine, p1);
        return true;
      case u'H': {
        float x;
        if (!ReadNumber(x)) return false;
        Append(kPathLine, TFloatPoint{relative ? base.X + x : x, fCurrent.Y});
        return true;
      }
      case u'V': {
        float y;
        if (!ReadNumber(y)) return false;
        Append(kPathLine, TFloatPoint{fCurrent.X, relative ? base.Y + y : y});
        return true;
      }
      case u'Q':
        if (!ReadPoint(relative, base, p1) || !ReadPoint(relative, base, p2)) return false;
        Append(kPathQuadratic, p1);
        Append(kPathLine, p2);
        return true;
      case u'T':
        p1 = Reflected();
        if (!ReadPoint(relative, base, p2)) return false;
        Append(kPathQuadratic, p1);
        Append(kPathLine, p2);
        return true;
      case u'C':
        if (!ReadPoint(relative, base, p1) || !ReadPoint(relative, base, p2) || !ReadPoint(relative, base, p3))
          return false;
        Append(kPathCubic, p1);
        Append(kPathQuadratic, p2);
        Append(kPathLine, p3);
        return true;
      case u'S':
        p1 = Reflected();
        if (!ReadPoint(relative, base, p2) || !ReadPoint(relative, base, p3)) return false;
        Append(kPathCubic, p1);
        Append(kPathQuadratic, p2);
        Append(kPathLine, p3);
        return true;
      default:  // Z: the next command must move
        fMoveRequired = true;
        return true;
    }
  }

  const UString& fText;
  TPath& fPath;
  const bool fChain;
  std::size_t fPos = 0;
  bool fMoveRequired = true;
  TFloatPoint fCurrent{0, 0};
  TFloatPoint fPrevious{0, 0};
  int32_t fStop = 0;
};

}  // namespace

int32_t ParsePathData(const UString& text, TPath& path, int32_t chainRelative) {
  return TPathDataReader(text, path, chainRelative > 0).Read();
}

}  // namespace tamrel
