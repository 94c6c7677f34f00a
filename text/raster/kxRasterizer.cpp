#include "text/raster/kxRasterizer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <numeric>
#include <string>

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

TRasterizer::TRasterizer() {
  fSort.Compare = TCompareItemsFunc::Bind<&TRasterizer::CompareCrossings>(this);
  fSort.Exchange = TExchangeItemsProc::Bind<&TRasterizer::ExchangeCrossings>(this);
}

int32_t TRasterizer::CompareCrossings(int32_t i, int32_t j) {
  const int32_t a = fActiveX[static_cast<std::size_t>(i)], b = fActiveX[static_cast<std::size_t>(j)];
  return (a > b) - (a < b);
}

void TRasterizer::ExchangeCrossings(int32_t i, int32_t j) {
  std::swap(fActiveX[static_cast<std::size_t>(i)], fActiveX[static_cast<std::size_t>(j)]);
  std::swap(fActive[static_cast<std::size_t>(i)], fActive[static_cast<std::size_t>(j)]);
}

void TRasterizer::Activate(int32_t edge) {
  EnsureCapacity(fActive, static_cast<std::size_t>(fActiveCount) + 1);
  EnsureCapacity(fActiveX, fActive.size());
  fActive[static_cast<std::size_t>(fActiveCount++)] = edge;
}

int32_t TRasterizer::ComputeCrossings(int32_t subRow) {
  const std::span<const TOutlineItem> items = fOutline->Items();
  int32_t kept = 0;
  int32_t disorders = 0;
  int32_t largest = INT32_MIN;
  for (int32_t i = 0; i < fActiveCount; ++i) {
    const int32_t edge = fActive[static_cast<std::size_t>(i)];
    const TOutlineItem& item = items[static_cast<std::size_t>(edge)];
    const int64_t d = int64_t{subRow} - item.Y;
    if (d < 0 || d >= std::abs(int64_t{item.DY})) continue;
    // Sampled in the middle of the sub-row, in single precision; any offset
    // beyond the 32-bit range saturates alike.
    const float offset = std::clamp((static_cast<float>(d) + 0.5f) * item.Slope, -4.0e9f, 4.0e9f);
    const int32_t x = SaturateToFixed(item.X + static_cast<int64_t>(RoundHalfEven(offset)));
    if (x < largest) ++disorders;
    else largest = x;
    fActive[static_cast<std::size_t>(kept)] = edge;
    fActiveX[static_cast<std::size_t>(kept)] = x;
    ++kept;
  }
  fActiveCount = kept;
  return disorders;
}

void TRasterizer::AddCoverage(int32_t from, int32_t to) {
  const int32_t first = from >> kSubShift;
  const int32_t last = to >> kSubShift;
  uint16_t* cells = fCells.data();
  if (first == last) {
    cells[first] = static_cast<uint16_t>(cells[first] + (to & kSubMask) - (from & kSubMask) + 1);
  } else {
    cells[first] = static_cast<uint16_t>(cells[first] + kSubSamples - (from & kSubMask));
    for (int32_t column = first + 1; column < last; ++column) cells[column] = static_cast<uint16_t>(cells[column] + kSubSamples);
    cells[last] = static_cast<uint16_t>(cells[last] + (to & kSubMask) + 1);
  }
  fDirtyMin = std::min(fDirtyMin, first);
  fDirtyMax = std::max(fDirtyMax, last);
}

bool TRasterizer::Accumulate(int32_t x, int32_t direction) {
  const int32_t clipped = std::min(x, fMaxX);
  // Only advancing spans count, so parts left of column 0 change the
  // winding alone.
  if (clipped > fLastX) {
    const bool inside = fWindingMask == 1 ? (fWinding & 1) != 0 : fWinding != 0;
    if (inside) AddCoverage(fLastX, clipped - 1);
    fLastX = clipped;
  }
  fWinding += direction;
  return x < fMaxX;
}

void TRasterizer::AccumulateRow() {
  const std::span<const TOutlineItem> items = fOutline->Items();
  fLastX = 0;
  fWinding = 0;
  for (int32_t i = 0; i < fActiveCount; ++i) {
    const int32_t direction = items[static_cast<std::size_t>(fActive[static_cast<std::size_t>(i)])].DY > 0 ? 1 : -1;
    if (!Accumulate(fActiveX[static_cast<std::size_t>(i)], direction)) break;
  }
}

void TRasterizer::Flush(int32_t subRow) {
  const int32_t y = subRow >> kSubShift;
  const std::span<const uint16_t> cells(fCells.data(), static_cast<std::size_t>(fWidth));
  int32_t column = fDirtyMin;
  const int32_t last = fDirtyMax;
  while (column <= last) {
    if (fCells[static_cast<std::size_t>(column)] == 0) {
      ++column;
      continue;
    }
    const int32_t x1 = column;
    while (column < last && fCells[static_cast<std::size_t>(column) + 1] != 0) ++column;
    fOutline->OnSpan()(fOutline, y, x1, column, cells);
    std::fill(fCells.begin() + x1, fCells.begin() + column + 1, uint16_t{0});
    ++column;
  }
  fDirtyMin = INT32_MAX;
  fDirtyMax = 0;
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
  if (fCells.empty()) {
    fCells.assign(static_cast<std::size_t>(width), 0);
  } else if (fCells.size() < static_cast<std::size_t>(width)) {
    std::size_t length = fCells.size();
    while (length < static_cast<std::size_t>(width)) length *= 2;
    fCells.assign(length, 0);
  }
  fDirtyMin = INT32_MAX;
  fDirtyMax = 0;
  // Cells stay zero between calls even when a span handler raises.
  struct TCleanCells {
    TRasterizer* Self;
    ~TCleanCells() {
      if (Self->fDirtyMin <= Self->fDirtyMax)
        std::fill(Self->fCells.begin() + Self->fDirtyMin, Self->fCells.begin() + Self->fDirtyMax + 1, uint16_t{0});
      Self->fDirtyMin = INT32_MAX;
      Self->fDirtyMax = 0;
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
      // Crossings move little from one sub-row to the next: a few disorders
      // are cheaper to bubble away than to sort.
      if (disorders >= 1 && disorders <= 4) ShakerSort(fSort, 0, fActiveCount - 1);
      else if (disorders > 4) IntroSort(fSort, 0, fActiveCount - 1);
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
