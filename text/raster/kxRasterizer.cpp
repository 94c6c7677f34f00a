#include "text/raster/kxRasterizer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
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
// Whole numbers below this are exact in single precision.
constexpr int64_t kExactQuotientLimit = int64_t{1} << 24;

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

inline TPoint FixedPoint(TFloatPoint p) noexcept {
  // Both at once: x 16 is exact in single precision too, and converting
  // rounds half to even. Out of range, infinite and NaN convert to
  // INT32_MIN (as does -2^31 itself, which saturates): those go one by one.
  const __m128i fixed = _mm_cvtps_epi32(_mm_mul_ps(_mm_setr_ps(p.X, p.Y, 0, 0), _mm_set1_ps(kSubSamples)));
  const __m128i failed = _mm_cmpeq_epi32(fixed, _mm_set1_epi32(INT32_MIN));
  if ((_mm_movemask_epi8(failed) & 0xFF) != 0) return TPoint{PixelsToFixed(p.X), PixelsToFixed(p.Y)};
  return TPoint{_mm_cvtsi128_si32(fixed), _mm_cvtsi128_si32(_mm_shuffle_epi32(fixed, _MM_SHUFFLE(1, 1, 1, 1)))};
}

// The slope of an edge too wide or tall for a quotient in single precision,
// and its upper end moved down where it is too tall for the height field:
// the part cut off lies above row 0 (lower.Y never exceeds the limit),
// where nothing is sampled. Out of line: such edges are rare.
[[gnu::noinline]] float WideSlope(int64_t dx, int64_t tall, TPoint& upper, TPoint lower) noexcept {
  const double slope = static_cast<double>(dx) / static_cast<double>(tall);
  if (tall > kFixedLimit) {
    const int32_t cutY = lower.Y - kFixedLimit;
    upper.X = RoundToFixed(upper.X + slope * (static_cast<double>(cutY) - upper.Y));
    upper.Y = cutY;
  }
  return static_cast<float>(slope);
}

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
  fOrderStale = false;
  fBounds = TRect{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
}

void TOutline::Widen(TPoint p) noexcept {
  fBounds.Left = std::min(fBounds.Left, p.X);
  fBounds.Top = std::min(fBounds.Top, p.Y);
  fBounds.Right = std::max(fBounds.Right, p.X);
  fBounds.Bottom = std::max(fBounds.Bottom, p.Y);
}

void TOutline::MoveTo(TFloatPoint p) {
  if (!fFinished) LineTo(fContourStart);
  fContourStart = p;
  fCurrent = FixedPoint(p);
  Widen(fCurrent);
  fFinished = false;
}

inline void TOutline::AddEdge(TPoint from, TPoint to) {
  const int64_t dy = int64_t{to.Y} - from.Y;
  if (dy == 0) return;
  EnsureCapacity(fItems, static_cast<std::size_t>(fCount) + 1);
  // Differences are taken in 64 bits: saturated ends may lie 2^32 apart.
  TPoint upper = dy < 0 ? to : from;
  const TPoint lower = dy < 0 ? from : to;
  const int64_t dx = int64_t{lower.X} - upper.X, tall = int64_t{lower.Y} - upper.Y;
  // Both exact in single precision, the quotient is the double one
  // rounded (53 bits hold more than twice 24 and two more).
  const float slope = tall < kExactQuotientLimit && dx < kExactQuotientLimit && dx > -kExactQuotientLimit
                          ? static_cast<float>(dx) / static_cast<float>(tall)
                          : WideSlope(dx, tall, upper, lower);
  const int32_t height = lower.Y - upper.Y;
  fItems[static_cast<std::size_t>(fCount++)] = TOutlineItem{upper.X, upper.Y, dy < 0 ? -height : height, slope};
}

void TOutline::LineTo(TFloatPoint p) {
  // A line needs an open contour; without one the sorted order would go
  // stale, so it is ignored.
  if (fFinished) return;
  const TPoint to = FixedPoint(p);
  Widen(to);
  AddEdge(fCurrent, to);
  fCurrent = to;
  fOrderStale = true;
}

namespace {

// Fixed-point ends below this magnitude have differences that fit 32 bits
// (and a failed conversion, INT32_MIN, lies beyond it).
constexpr int32_t kNarrowFixedLimit = 1 << 29;

__m128i SelectLanes(__m128i mask, __m128i a, __m128i b) noexcept {
  return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

bool IsNarrow(TPoint p) noexcept {
  return p.X > -kNarrowFixedLimit && p.X < kNarrowFixedLimit && p.Y > -kNarrowFixedLimit && p.Y < kNarrowFixedLimit;
}

// The float bounds of the points given to AddNarrowEdges, lanes x, y, x, y.
struct TNarrowBounds {
  __m128 Low = _mm_set1_ps(std::numeric_limits<float>::infinity());
  __m128 High = _mm_set1_ps(-std::numeric_limits<float>::infinity());
  bool Any = false;
};

// The edges from `current` through four points, as LineTo adds them, into
// `out` (room for four): how many were kept, `current` moved to the last
// point. -1, with nothing written, unless every end lies within the narrow
// range and every slope is a single-precision quotient.
[[gnu::always_inline]] inline int32_t AddNarrowEdges(const TFloatPoint* points, TPoint& current, TOutlineItem* out,
                                                     TNarrowBounds& bounds) noexcept {
  // The conversions of FixedPoint and the arithmetic of AddEdge, four edges
  // in the lanes: X and Y of the ends, and of the points before them.
  const __m128 scale = _mm_set1_ps(kSubSamples);
  const __m128 first = _mm_loadu_ps(&points[0].X), second = _mm_loadu_ps(&points[2].X);
  const __m128i a = _mm_cvtps_epi32(_mm_mul_ps(first, scale)), b = _mm_cvtps_epi32(_mm_mul_ps(second, scale));
  const __m128i above = _mm_set1_epi32(kNarrowFixedLimit - 1), below = _mm_set1_epi32(-kNarrowFixedLimit + 1);
  const __m128i outside = _mm_or_si128(_mm_or_si128(_mm_cmpgt_epi32(a, above), _mm_cmplt_epi32(a, below)),
                                       _mm_or_si128(_mm_cmpgt_epi32(b, above), _mm_cmplt_epi32(b, below)));
  if (_mm_movemask_epi8(outside) != 0 || !IsNarrow(current)) return -1;
  const __m128i x = _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(2, 0, 2, 0)));
  const __m128i y = _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(3, 1, 3, 1)));
  const __m128i fromX = _mm_or_si128(_mm_slli_si128(x, 4), _mm_cvtsi32_si128(current.X));
  const __m128i fromY = _mm_or_si128(_mm_slli_si128(y, 4), _mm_cvtsi32_si128(current.Y));
  const __m128i zero = _mm_setzero_si128();
  const __m128i dy = _mm_sub_epi32(y, fromY);
  const __m128i upwards = _mm_cmplt_epi32(dy, zero);
  const __m128i upperX = SelectLanes(upwards, x, fromX), lowerX = SelectLanes(upwards, fromX, x);
  const __m128i upperY = SelectLanes(upwards, y, fromY);
  const __m128i dx = _mm_sub_epi32(lowerX, upperX);
  const __m128i tall = SelectLanes(upwards, _mm_sub_epi32(zero, dy), dy);
  // Quotients of whole numbers exact in single precision only.
  const __m128i exact = _mm_set1_epi32(static_cast<int32_t>(kExactQuotientLimit) - 1);
  const __m128i wide = _mm_or_si128(_mm_cmpgt_epi32(tall, exact),
                                    _mm_or_si128(_mm_cmpgt_epi32(dx, exact),
                                                 _mm_cmplt_epi32(dx, _mm_sub_epi32(zero, exact))));
  if (_mm_movemask_epi8(wide) != 0) return -1;
  // Horizontal edges, dropped, divide by one rather than by zero.
  const __m128i horizontal = _mm_cmpeq_epi32(dy, zero);
  const __m128i divisor = _mm_or_si128(tall, _mm_srli_epi32(horizontal, 31));
  __m128 item0 = _mm_castsi128_ps(upperX), item1 = _mm_castsi128_ps(upperY), item2 = _mm_castsi128_ps(dy);
  __m128 item3 = _mm_div_ps(_mm_cvtepi32_ps(dx), _mm_cvtepi32_ps(divisor));
  _MM_TRANSPOSE4_PS(item0, item1, item2, item3);
  const auto kept = ~static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(horizontal)));
  // Every item is written, each after the last one kept.
  int32_t added = 0;
  _mm_storeu_ps(reinterpret_cast<float*>(out + added), item0);
  added += static_cast<int32_t>(kept & 1u);
  _mm_storeu_ps(reinterpret_cast<float*>(out + added), item1);
  added += static_cast<int32_t>((kept >> 1) & 1u);
  _mm_storeu_ps(reinterpret_cast<float*>(out + added), item2);
  added += static_cast<int32_t>((kept >> 2) & 1u);
  _mm_storeu_ps(reinterpret_cast<float*>(out + added), item3);
  added += static_cast<int32_t>((kept >> 3) & 1u);
  current = TPoint{_mm_cvtsi128_si32(_mm_shuffle_epi32(x, _MM_SHUFFLE(3, 3, 3, 3))),
                   _mm_cvtsi128_si32(_mm_shuffle_epi32(y, _MM_SHUFFLE(3, 3, 3, 3)))};
  // Rounding keeps the order: the bounds of the points are those of the
  // floats, converted once.
  bounds.Low = _mm_min_ps(bounds.Low, _mm_min_ps(first, second));
  bounds.High = _mm_max_ps(bounds.High, _mm_max_ps(first, second));
  bounds.Any = true;
  return added;
}

}  // namespace

void TOutline::LinesTo(std::span<const TFloatPoint> points) {
  if (fFinished) return;
  const std::size_t count = points.size();
  // One item per point: every write lies inside.
  EnsureCapacity(fItems, static_cast<std::size_t>(fCount) + count);
  TNarrowBounds bounds;
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    const int32_t added = AddNarrowEdges(points.data() + i, fCurrent, fItems.data() + fCount, bounds);
    if (added >= 0) {
      fCount += added;
      continue;
    }
    for (std::size_t k = i; k < i + 4; ++k) LineTo(points[k]);
  }
  for (; i < count; ++i) LineTo(points[i]);
  if (bounds.Any) {
    // Lanes x, y, x, y: both pairs folded.
    const __m128 low = _mm_min_ps(bounds.Low, _mm_movehl_ps(bounds.Low, bounds.Low));
    const __m128 high = _mm_max_ps(bounds.High, _mm_movehl_ps(bounds.High, bounds.High));
    alignas(16) float lowLanes[4], highLanes[4];
    _mm_store_ps(lowLanes, low);
    _mm_store_ps(highLanes, high);
    Widen(FixedPoint(TFloatPoint{lowLanes[0], lowLanes[1]}));
    Widen(FixedPoint(TFloatPoint{highLanes[0], highLanes[1]}));
  }
  if (count > 0) fOrderStale = true;
}

void TOutline::Finish() {
  if (fFinished) return;
  LineTo(fContourStart);
  fFinished = true;
  fOrderStale = true;
}

std::span<const int32_t> TOutline::Order() const {
  const auto count = static_cast<std::size_t>(fCount);
  if (fOrderStale) {
    fOrderStale = false;
    if (fOrder.size() < count) {
      fOrder.resize(fItems.size());
      fOrderKeys.resize(fItems.size());
    }
    // Y (biased to unsigned) and index packed into one number.
    for (std::size_t i = 0; i < count; ++i)
      fOrderKeys[i] = (uint64_t{static_cast<uint32_t>(fItems[i].Y) ^ 0x80000000u} << 32) | i;
    std::sort(fOrderKeys.begin(), fOrderKeys.begin() + static_cast<std::ptrdiff_t>(count));
    for (std::size_t i = 0; i < count; ++i) fOrder[i] = static_cast<int32_t>(static_cast<uint32_t>(fOrderKeys[i]));
  }
  return {fOrder.data(), count};
}

// --- TRasterizer ---

namespace {

// Edges whose ends and crossings stay within this many sub-pixels have the
// crossings of several sub-rows computed at once in 32-bit lanes; the
// arithmetic (and so every crossing) is the one of the exact path.
constexpr int32_t kSmallEdgeLimit = 1 << 28;
constexpr int32_t kUnclippedLimit = 1 << 22;
// Out-of-order crossings up to this count are shifted into place; more are
// sorted.
constexpr int32_t kShiftLimit = 8;
// A chain's crossings are computed for this many sub-rows at a time; a
// window holds up to seven more, written past its end.
constexpr int32_t kWindowSubRows = 16 * kSubSamples;
constexpr int32_t kWindowWords = kWindowSubRows / 64;  // of bits marking edge starts
constexpr int32_t kWindowStride = kWindowSubRows + 8;
// Sub-row offsets below this are exact in single precision with a half
// added.
constexpr int64_t kExactStepLimit = int64_t{1} << 22;
// Rows are summed in chunks of this many columns, one bit each for whether
// a column is covered.
constexpr int32_t kFlushChunk = 64;

__m128i Select(__m128i mask, __m128i a, __m128i b) noexcept {
  return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}
__m128i Min32(__m128i a, __m128i b) noexcept { return Select(_mm_cmpgt_epi32(a, b), b, a); }
__m128i Max32(__m128i a, __m128i b) noexcept { return Select(_mm_cmpgt_epi32(a, b), a, b); }
int32_t HorizontalMin(__m128i v) noexcept {
  v = Min32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
  v = Min32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_cvtsi128_si32(v);
}
int32_t HorizontalMax(__m128i v) noexcept {
  v = Max32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
  v = Max32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_cvtsi128_si32(v);
}
// Of eight lanes of 0..32767.
int32_t HorizontalMin16(__m128i v) noexcept {
  v = _mm_min_epi16(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
  v = _mm_min_epi16(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
  v = _mm_min_epi16(v, _mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_extract_epi16(v, 0);
}
int32_t HorizontalMax16(__m128i v) noexcept {
  v = _mm_max_epi16(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
  v = _mm_max_epi16(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
  v = _mm_max_epi16(v, _mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_extract_epi16(v, 0);
}
// One bit per sub-row from sixteen lanes of all ones or zeros.
uint32_t SubRowBits(const __m128i (&lanes)[4]) noexcept {
  const __m128i packed = _mm_packs_epi16(_mm_packs_epi32(lanes[0], lanes[1]), _mm_packs_epi32(lanes[2], lanes[3]));
  return static_cast<uint32_t>(_mm_movemask_epi8(packed));
}
__m128i LoadLanes(const int32_t* p) noexcept { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
// Four values just stored one or two at a time: loaded one by one, each
// takes its value from the store, where one wide load would wait for the
// stores to reach the cache.
__m128i LoadStoredLanes(const int32_t* p) noexcept {
  return _mm_unpacklo_epi64(_mm_unpacklo_epi32(_mm_cvtsi32_si128(p[0]), _mm_cvtsi32_si128(p[1])),
                            _mm_unpacklo_epi32(_mm_cvtsi32_si128(p[2]), _mm_cvtsi32_si128(p[3])));
}
void StoreLanes(int32_t* p, __m128i v) noexcept { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

}  // namespace

TRasterizer::TRasterizer() = default;

inline TRasterizer::TChainEdge TRasterizer::MakeChainEdge(const TOutlineItem& item, int32_t bottom) const noexcept {
  auto within = [](double v, double limit) { return v >= -limit && v <= limit; };
  // The whole numbers compared as such: one unsigned comparison each.
  auto withinInt = [](int32_t v, int32_t limit) {
    return static_cast<uint32_t>(v) + static_cast<uint32_t>(limit) <= 2 * static_cast<uint32_t>(limit);
  };
  const int32_t height = bottom - item.Y;  // bottom lies below Y and both within the fixed-point limit
  const double dx = static_cast<double>(item.Slope) * height;
  const bool small = withinInt(item.Y, kSmallEdgeLimit) && withinInt(bottom, kSmallEdgeLimit) &&
                     withinInt(item.X, kSmallEdgeLimit) && within(dx, kSmallEdgeLimit);
  if (!small) return TChainEdge{item.Y, bottom, item.X, item.Slope, false, false};
  // Crossings of an edge below 2^22 sub-pixels each way lie within a
  // sub-pixel of the exact line, so two sub-pixels inside the raster they
  // need no clipping.
  const double end = item.X + dx;
  const double lowX = std::min<double>(item.X, end), highX = std::max<double>(item.X, end);
  const bool inside = height < kUnclippedLimit && within(dx, kUnclippedLimit) && lowX >= 2 && highX + 2 <= fMaxX;
  return TChainEdge{item.Y, bottom, item.X, item.Slope, true, inside};
}

void TRasterizer::BuildChains() {
  const std::span<const TOutlineItem> items = fOutline->Items();
  const std::size_t count = items.size();
  if (fChainEdges.size() < count) {
    fChainEdges.resize(count);
    fChains.resize(count);
    fChainKeys.resize(count);
  }
  auto bottomOf = [](const TOutlineItem& item) {
    // The lower end never passes the fixed-point limit (see AddEdge).
    return static_cast<int32_t>(item.Y + std::abs(int64_t{item.DY}));
  };
  std::size_t chains = 0;
  for (std::size_t first = 0; first < count;) {
    const bool down = items[first].DY > 0;
    std::size_t end = first + 1;
    // Edges drawn upwards join where the next one's lower end meets this
    // one's upper end.
    while (end < count && (items[end].DY > 0) == down &&
           (down ? items[end].Y == bottomOf(items[end - 1]) : bottomOf(items[end]) == items[end - 1].Y))
      ++end;
    for (std::size_t k = first; k < end; ++k) {
      const TOutlineItem& item = items[down ? k : end - 1 - (k - first)];
      fChainEdges[k] = MakeChainEdge(item, bottomOf(item));
    }
    fChains[chains] = TChain{static_cast<int32_t>(first), static_cast<int32_t>(end), fChainEdges[first].Top,
                             fChainEdges[end - 1].Bottom, down ? 1 : -1, -1, -1, 0, 0, 0, false};
    // Top (biased to unsigned) and index: chains start top to bottom.
    fChainKeys[chains] = (uint64_t{static_cast<uint32_t>(fChains[chains].Top) ^ 0x80000000u} << 32) | chains;
    ++chains;
    first = end;
  }
  std::sort(fChainKeys.begin(), fChainKeys.begin() + static_cast<std::ptrdiff_t>(chains));
  fChainCount = static_cast<int32_t>(chains);
  // Neighbours of opposite directions starting (or ending) on one sub-row,
  // mostly meeting at a corner there, fill the sub-rows they miss on that
  // row with one crossing: as a pair those add nothing to any sample,
  // wherever they lie, and next to the chains they keep the row in order.
  for (std::size_t k = 0; k + 1 < chains; ++k) {
    TChain& a = fChains[k];
    TChain& b = fChains[k + 1];
    if (a.Direction == b.Direction) continue;
    if (a.Top == b.Top && a.TopFill < 0 && b.TopFill < 0) a.TopFill = b.TopFill = a.First;
    if (a.Bottom == b.Bottom && a.BottomFill < 0 && b.BottomFill < 0) a.BottomFill = b.BottomFill = a.End - 1;
  }
}

void TRasterizer::Activate(TChain chain) {
  EnsureCapacity(fActive, static_cast<std::size_t>(fActiveCount) + 1);
  // Everything a row needs is sized here, so that no row allocates.
  const std::size_t capacity = fActive.size();
  if (fCrossings.size() < capacity * kSubSamples) {
    fCrossings.resize(capacity * kSubSamples);
    fSortScratch.resize(capacity * kSubSamples);
    fSortKeys.resize(capacity);
    fChainScratch.resize(capacity);
  }
  if (fFreeSlots.empty()) {
    fFreeSlots.reserve(capacity);
    chain.Slot = fSlotCount++;
    EnsureCapacity(fWindows, static_cast<std::size_t>(fSlotCount) * kWindowStride);
    EnsureCapacity(fWindowBreaks, static_cast<std::size_t>(fSlotCount) * kWindowWords);
  } else {
    chain.Slot = fFreeSlots.back();
    fFreeSlots.pop_back();
  }
  // Filled on the chain's first row.
  chain.WindowTop = chain.WindowEnd = INT32_MIN;
  fActive[static_cast<std::size_t>(fActiveCount++)] = chain;
}

void TRasterizer::ReleaseSlot(int32_t slot) { fFreeSlots.push_back(slot); }

void TRasterizer::ComputeExactCrossings(const TChainEdge& edge, int32_t windowTop, int32_t from, int32_t to,
                                        int32_t* window) const {
  for (int32_t j = from; j < to; ++j) {
    const int64_t d = int64_t{windowTop} + j - edge.Top;
    // Sampled in the middle of the sub-row, in single precision; any offset
    // beyond the 32-bit range saturates alike. Converting with the current
    // (nearest-even) rounding equals rounding half to even: |offset| < 2^51.
    const float offset = std::clamp((static_cast<float>(d) + 0.5f) * edge.Slope, -4.0e9f, 4.0e9f);
    const int32_t value = SaturateToFixed(edge.Left + _mm_cvtss_si64(_mm_set_ss(offset)));
    window[j] = std::clamp(value, 0, fMaxX);
  }
}

template <bool Clip>
inline void TRasterizer::FillEdge(const TChainEdge& edge, int32_t windowTop, int32_t from, int32_t to,
                                  int32_t* window) const {
  // Sub-row offsets within the edge stay below 2^29 (small edges), so the
  // lanes' offsets fit; each lane's arithmetic is the one of the exact path.
  const __m128 slope = _mm_set1_ps(edge.Slope);
  const __m128i left = _mm_set1_epi32(edge.Left);
  const __m128 half = _mm_set1_ps(0.5f);
  const __m128i zero = _mm_setzero_si128(), maxX = _mm_set1_epi32(fMaxX), step = _mm_set1_epi32(4);
  const int64_t firstOffset = int64_t{windowTop} + from - edge.Top;
  if (firstOffset + (to - from) + 8 < kExactStepLimit) {
    // Offsets this small, and half more, are exact in single precision, and
    // so are their sums: stepping them in floats gives the lanes' very
    // offsets. Two groups at a time, each stepped by eight.
    const __m128 eight = _mm_set1_ps(8.0f);
    __m128 middle0 = _mm_add_ps(_mm_set1_ps(static_cast<float>(firstOffset)), _mm_setr_ps(0.5f, 1.5f, 2.5f, 3.5f));
    __m128 middle1 = _mm_add_ps(middle0, _mm_set1_ps(4.0f));
    for (int32_t j = from; j < to; j += 8) {
      const __m128i value0 = _mm_add_epi32(_mm_cvtps_epi32(_mm_mul_ps(middle0, slope)), left);
      const __m128i value1 = _mm_add_epi32(_mm_cvtps_epi32(_mm_mul_ps(middle1, slope)), left);
      StoreLanes(window + j, Clip ? Min32(Max32(value0, zero), maxX) : value0);
      StoreLanes(window + j + 4, Clip ? Min32(Max32(value1, zero), maxX) : value1);
      middle0 = _mm_add_ps(middle0, eight);
      middle1 = _mm_add_ps(middle1, eight);
    }
    return;
  }
  __m128i d = _mm_add_epi32(_mm_set1_epi32(static_cast<int32_t>(firstOffset)), _mm_setr_epi32(0, 1, 2, 3));
  for (int32_t j = from; j < to; j += 4, d = _mm_add_epi32(d, step)) {
    const __m128 offset = _mm_mul_ps(_mm_add_ps(_mm_cvtepi32_ps(d), half), slope);
    const __m128i value = _mm_add_epi32(_mm_cvtps_epi32(offset), left);
    StoreLanes(window + j, Clip ? Min32(Max32(value, zero), maxX) : value);
  }
}

int32_t TRasterizer::MissingCrossing(int32_t fillEdge, int32_t subRow) const {
  if (fillEdge < 0) return fMaxX + 1;
  int32_t x;
  ComputeExactCrossings(fChainEdges[static_cast<std::size_t>(fillEdge)], subRow, 0, 1, &x);
  return x;
}

void TRasterizer::FillWindow(TChain& chain, int32_t top) {
  // The window ends with the raster or with the row of the chain's bottom.
  const int64_t chainEnd = (int64_t{chain.Bottom} + kSubMask) & ~int64_t{kSubMask};
  const auto end = static_cast<int32_t>(std::min({int64_t{top} + kWindowSubRows, int64_t{fSubRowEnd}, chainEnd}));
  const int32_t count = end - top;
  int32_t* const window = fWindows.data() + static_cast<std::ptrdiff_t>(chain.Slot) * kWindowStride;
  const TChainEdge* edges = fChainEdges.data();
  while (edges[chain.First].Bottom <= top) ++chain.First;  // the chain reaches below top
  uint64_t breaks[kWindowWords] = {};
  auto markBreak = [&breaks, count](int64_t at) {
    if (at >= 0 && at < count) breaks[at >> 6] |= uint64_t{1} << (at & 63);
  };
  // Sub-rows above the chain's top (on its first row) and below its bottom
  // are missing.
  int32_t filled = static_cast<int32_t>(std::clamp<int64_t>(int64_t{edges[chain.First].Top} - top, 0, count));
  if (filled > 0) std::fill(window, window + filled, MissingCrossing(chain.TopFill, chain.Top));
  for (int32_t k = chain.First; k < chain.End && edges[k].Top < end; ++k) {
    const TChainEdge& edge = edges[k];
    const auto from = static_cast<int32_t>(std::max<int64_t>(int64_t{edge.Top} - top, 0));
    const auto to = static_cast<int32_t>(std::min<int64_t>(int64_t{edge.Bottom} - top, count));
    markBreak(int64_t{edge.Top} - top);
    if (!edge.Small) ComputeExactCrossings(edge, top, from, to, window);
    else if (edge.Inside) FillEdge<false>(edge, top, from, to, window);
    else FillEdge<true>(edge, top, from, to, window);
    filled = to;
  }
  markBreak(int64_t{chain.Bottom} - top);
  if (filled < count) std::fill(window + filled, window + count, MissingCrossing(chain.BottomFill, chain.Bottom - 1));
  std::copy_n(breaks, kWindowWords, fWindowBreaks.data() + static_cast<std::ptrdiff_t>(chain.Slot) * kWindowWords);
  chain.WindowTop = top;
  chain.WindowEnd = end;
}

inline const int32_t* TRasterizer::RowCrossings(TChain& chain, int32_t rowTop) {
  if (rowTop + kSubSamples > chain.WindowEnd) FillWindow(chain, rowTop);
  const int32_t offset = rowTop - chain.WindowTop;  // a multiple of 16 within the window
  // One edge over the whole row: its crossings move one way.
  const uint64_t breaks = fWindowBreaks[static_cast<std::size_t>(chain.Slot) * kWindowWords + static_cast<std::size_t>(offset >> 6)];
  chain.Monotone = ((breaks >> (offset & 63)) & 0xFFFEu) == 0;
  return fWindows.data() + static_cast<std::ptrdiff_t>(chain.Slot) * kWindowStride + offset;
}

uint32_t TRasterizer::ComputeCrossings(int32_t rowTop) {
  // Nothing lies left of the lowest number: the first chain is in order.
  const __m128i zero = _mm_setzero_si128(), lowest = _mm_set1_epi32(INT32_MIN);
  __m128i previous[4], disorder[4];
  for (int32_t q = 0; q < 4; ++q) {
    previous[q] = lowest;
    disorder[q] = zero;
  }
  int32_t i = 0;  // chains kept
  TChain* const chains = fActive.data();
  for (int32_t r = 0; r < fActiveCount; ++r) {
    if (chains[r].Bottom <= rowTop) {
      ReleaseSlot(chains[r].Slot);
      continue;
    }
    if (i < r) chains[i] = chains[r];
    const int32_t* const from = RowCrossings(chains[i], rowTop);
    int32_t* const x = fCrossings.data() + i * kSubSamples;
#pragma GCC unroll 4
    for (int32_t q = 0; q < 4; ++q) {
      const __m128i v = LoadLanes(from + 4 * q);
      StoreLanes(x + 4 * q, v);
      disorder[q] = _mm_or_si128(disorder[q], _mm_cmplt_epi32(v, previous[q]));
      previous[q] = v;
    }
    ++i;
  }
  fActiveCount = i;
  return SubRowBits(disorder);
}

uint32_t TRasterizer::Disorder() const noexcept {
  __m128i previous[4], disorder[4];
  const int32_t* x = fCrossings.data();
  for (int32_t q = 0; q < 4; ++q) {
    previous[q] = LoadLanes(x + 4 * q);
    disorder[q] = _mm_setzero_si128();
  }
  for (int32_t i = 1; i < fActiveCount; ++i) {
    x += kSubSamples;
    for (int32_t q = 0; q < 4; ++q) {
      const __m128i v = LoadLanes(x + 4 * q);
      disorder[q] = _mm_or_si128(disorder[q], _mm_cmplt_epi32(v, previous[q]));
      previous[q] = v;
    }
  }
  return SubRowBits(disorder);
}

void TRasterizer::FindColumns() {
  const __m128i missing = _mm_set1_epi32(fMaxX + 1);
  const __m128i none = _mm_set1_epi32(-1);
  __m128i low = missing, high = none;
  const int32_t* x = fCrossings.data();
  for (int32_t i = 0; i < fActiveCount; ++i, x += kSubSamples) {
    for (int32_t q = 0; q < 4; ++q) {
      const __m128i v = LoadLanes(x + 4 * q);
      low = Min32(low, v);
      high = Max32(high, Select(_mm_cmpeq_epi32(v, missing), none, v));
    }
  }
  SetColumns(HorizontalMin(low) >> kSubShift, HorizontalMax(high));
}

void TRasterizer::SetColumns(int32_t first, int32_t highest) {
  fFirstColumn = first;
  fRampEnd = highest < 0 ? 0 : (highest >> kSubShift) + 2;
  fLastColumn = std::min(highest >> kSubShift, fWidth - 1);
}

bool TRasterizer::InOrder(int32_t subRow) const noexcept {
  const int32_t* x = fCrossings.data() + subRow;
  for (int32_t i = 1; i < fActiveCount; ++i)
    if (x[i * kSubSamples] < x[(i - 1) * kSubSamples]) return false;
  return true;
}

void TRasterizer::SortCrossings(int32_t subRow) {
  // The chains move with all their crossings, so that the next sub-rows
  // start from this order: crossings move little from one sub-row to the
  // next. Crossings at one X leave no sample between them, so their order
  // changes no coverage.
  int32_t* x = fCrossings.data();
  const int32_t n = fActiveCount;
  int32_t disorders = 0;
  for (int32_t i = 1; i < n; ++i) disorders += x[i * kSubSamples + subRow] < x[(i - 1) * kSubSamples + subRow];
  if (disorders <= kShiftLimit) {
    for (int32_t i = 1; i < n; ++i) {
      const int32_t key = x[i * kSubSamples + subRow];
      if (!(key < x[(i - 1) * kSubSamples + subRow])) continue;
      int32_t j = i;
      while (j > 0 && key < x[(j - 1) * kSubSamples + subRow]) --j;
      MoveChain(i, j);
    }
    return;
  }
  uint64_t* keys = fSortKeys.data();
  for (int32_t i = 0; i < n; ++i)
    keys[i] = (uint64_t{static_cast<uint32_t>(x[i * kSubSamples + subRow])} << 32) | static_cast<uint32_t>(i);
  std::sort(keys, keys + n);
  std::copy(x, x + n * kSubSamples, fSortScratch.data());
  std::copy(fActive.begin(), fActive.begin() + n, fChainScratch.begin());
  for (int32_t i = 0; i < n; ++i) {
    const auto from = static_cast<int32_t>(static_cast<uint32_t>(keys[i]));
    std::copy_n(fSortScratch.data() + from * kSubSamples, kSubSamples, x + i * kSubSamples);
    fActive[static_cast<std::size_t>(i)] = fChainScratch[static_cast<std::size_t>(from)];
  }
}

void TRasterizer::MoveChain(int32_t from, int32_t to) {
  // from > to: the chains between shift one place right.
  int32_t* x = fCrossings.data();
  alignas(16) int32_t row[kSubSamples];
  std::copy_n(x + from * kSubSamples, kSubSamples, row);
  std::copy_backward(x + to * kSubSamples, x + from * kSubSamples, x + (from + 1) * kSubSamples);
  std::copy_n(row, kSubSamples, x + to * kSubSamples);
  const auto chains = fActive.begin();
  std::rotate(chains + to, chains + from, chains + from + 1);
}

inline void TRasterizer::AddRamp(int32_t at, int32_t change) noexcept {
  int32_t* const deltas = fDeltas.data() + (at >> kSubShift);
  const int32_t samples = kSubSamples - (at & kSubMask);
  deltas[0] += change * samples;
  deltas[1] += change * (kSubSamples - samples);
}

template <bool EvenOdd>
void TRasterizer::AccumulateSubRow(int32_t subRow) {
  // Crossings sorted: a sample is covered when the winding of the crossings
  // at or left of it says so, so the coverage of the sub-row is a ramp
  // wherever the inside begins and a negative one wherever it ends.
  const int32_t* x = fCrossings.data() + subRow;
  const TChain* chains = fActive.data();
  const int32_t n = fActiveCount;
  int32_t winding = 0, inside = 0;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t at = x[i * kSubSamples];
    winding += chains[i].Direction;
    const int32_t now = EvenOdd ? (winding & 1) : (winding != 0);
    AddRamp(at, now - inside);
    inside = now;
  }
}

inline bool TRasterizer::TakeRampColumns(int32_t first, int32_t last) noexcept {
  fRowFirst = std::min(fRowFirst, first);
  fRowLast = std::max(fRowLast, std::min(last, fWidth - 1));
  return last <= first + 1 && last < fWidth;
}

void TRasterizer::AddLaneRamps(const int32_t* x, int32_t change) noexcept {
  // Lanes after one another in one column form a run, added at once
  // (crossings mostly move one way): adding each to the same accumulator
  // would wait for the one before. The runs are found in the lanes, from
  // where the column changes, rather than by a branch per lane that the
  // columns of a shallow edge make unpredictable. Crossings at or beyond the
  // right end (missing sub-rows among them) leave no sample of the row: only
  // the others are added.
  alignas(16) int32_t columns[kSubSamples];
  // prefix[3 + j]: the samples left out of their column by lanes 0..j-1.
  alignas(16) int32_t prefix[4 + kSubSamples];
  prefix[3] = 0;
  const __m128i full = _mm_set1_epi32(kSubSamples), mask = _mm_set1_epi32(kSubMask);
  __m128i previous = _mm_setzero_si128(), total = _mm_setzero_si128();
  uint32_t same = 0;  // lanes in the column of the lane before
  for (int32_t q = 0; q < 4; ++q) {
    const __m128i lanes = LoadLanes(x + 4 * q);
    const __m128i column = _mm_srai_epi32(lanes, kSubShift);
    const __m128i before = _mm_or_si128(_mm_slli_si128(column, 4), _mm_srli_si128(previous, 12));
    same |= static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(column, before)))) << (4 * q);
    previous = column;
    StoreLanes(columns + 4 * q, column);
    __m128i samples = _mm_sub_epi32(full, _mm_and_si128(lanes, mask));
    samples = _mm_add_epi32(samples, _mm_slli_si128(samples, 4));
    samples = _mm_add_epi32(samples, _mm_slli_si128(samples, 8));
    total = _mm_add_epi32(samples, _mm_shuffle_epi32(total, _MM_SHUFFLE(3, 3, 3, 3)));
    StoreLanes(prefix + 4 + 4 * q, total);
  }
  const int32_t width = fWidth;
  int32_t* const deltas = fDeltas.data();
  for (uint32_t runs = (~same & 0xFFFFu) | 1u; runs != 0;) {
    const auto first = static_cast<int32_t>(__builtin_ctz(runs));
    runs &= runs - 1;
    const int32_t end = runs != 0 ? static_cast<int32_t>(__builtin_ctz(runs)) : kSubSamples;
    const int32_t at = columns[first];
    if (at >= width) continue;
    const int32_t sum = prefix[3 + end] - prefix[3 + first];
    deltas[at] += change * sum;
    deltas[at + 1] += change * (kSubSamples * (end - first) - sum);
  }
}

// GCC's superword vectoriser pairs the stores below (clang has no such
// switch and does not pair them).
#if defined(__clang__)
#define TAMREL_NO_SLP_VECTORIZE
#else
#define TAMREL_NO_SLP_VECTORIZE [[gnu::optimize("no-tree-slp-vectorize")]]
#endif

// Its three accumulators are added to one by one: paired into one wide load,
// two of them would wait for the stores of a ramp just added to a column
// they share, which a wide load cannot take its value from.
TAMREL_NO_SLP_VECTORIZE void TRasterizer::AddRamps(const int32_t* x, bool monotone, int32_t change) {
  // The ramps of one chain on all sixteen sub-rows, summed per column: they
  // mostly lie in one column or two. Whether they are vertical, in one
  // column or in two changes from chain to chain: all take one way, without
  // branches to mispredict.
  __m128i lanes[4];
  for (int32_t q = 0; q < 4; ++q) lanes[q] = LoadLanes(x + 4 * q);
  int32_t low, high;
  if (fNarrowRow) {
    // Every crossing (0..fMaxX + 1) fits 16 bits, which have their own
    // minimum and maximum.
    const __m128i a = _mm_packs_epi32(lanes[0], lanes[1]), b = _mm_packs_epi32(lanes[2], lanes[3]);
    low = HorizontalMin16(_mm_min_epi16(a, b));
    high = HorizontalMax16(_mm_max_epi16(a, b));
  } else if (monotone) {
    low = std::min(x[0], x[kSubMask]);
    high = std::max(x[0], x[kSubMask]);
  } else {
    low = HorizontalMin(Min32(Min32(lanes[0], lanes[1]), Min32(lanes[2], lanes[3])));
    high = HorizontalMax(Max32(Max32(lanes[0], lanes[1]), Max32(lanes[2], lanes[3])));
  }
  const int32_t first = low >> kSubShift;
  if (!TakeRampColumns(first, high >> kSubShift)) return AddLaneRamps(x, change);
  // Each crossing y sub-pixels into the pair of columns (0 <= y < 32)
  // leaves min(y, 16) samples out of the left one, and of the right one
  // the rest of a full pixel and then max(y - 16, 0) again.
  const __m128i origin = _mm_set1_epi32(first * kSubSamples), full = _mm_set1_epi32(kSubSamples);
  __m128i sum = _mm_setzero_si128(), beyond = _mm_setzero_si128();
#pragma GCC unroll 4
  for (int32_t q = 0; q < 4; ++q) {
    const __m128i y = _mm_sub_epi32(lanes[q], origin);
    const __m128i past = _mm_sub_epi32(y, full);
    sum = _mm_add_epi32(sum, y);
    beyond = _mm_add_epi32(beyond, _mm_andnot_si128(_mm_srai_epi32(past, 31), past));
  }
  // Both summed together: lanes [sum, sum, beyond, beyond].
  __m128i both = _mm_add_epi32(_mm_unpacklo_epi64(sum, beyond), _mm_unpackhi_epi64(sum, beyond));
  both = _mm_add_epi32(both, _mm_shuffle_epi32(both, _MM_SHUFFLE(2, 3, 0, 1)));
  const int32_t right = _mm_cvtsi128_si32(_mm_unpackhi_epi64(both, both));
  const int32_t left = _mm_cvtsi128_si32(both) - right;  // the samples left out of the left column
  // The third accumulator lies at most one past the row's last column: it
  // exists, and takes nothing when the ramps stay in one column.
  int32_t* const deltas = fDeltas.data() + first;
  deltas[0] += change * (kSubSamples * kSubSamples - left);
  deltas[1] += change * (left - right);
  deltas[2] += change * right;
}

template <bool EvenOdd>
void TRasterizer::AccumulateRow() {
  // Every chain crosses every sub-row, in one order: each adds the same
  // change of the inside on all sixteen.
  const TChain* chains = fActive.data();
  const int32_t n = fActiveCount;
  int32_t winding = 0, inside = 0;
  fRowFirst = INT32_MAX;
  fRowLast = -1;
  for (int32_t i = 0; i < n; ++i) {
    winding += chains[i].Direction;
    const int32_t now = EvenOdd ? (winding & 1) : (winding != 0);
    if (now != inside) AddRamps(fCrossings.data() + i * kSubSamples, chains[i].Monotone, now - inside);
    inside = now;
  }
  // The ramps' columns, as the crossings' would be found.
  SetColumns(fRowFirst, fRowLast < 0 ? -1 : fRowLast * kSubSamples);
}

void TRasterizer::SweepRow(int32_t row) {
  const int32_t rowTop = row * kSubSamples;
  uint32_t irregular = ComputeCrossings(rowTop);
  fPending = true;
  if (irregular != 0) {
    // Chains starting on the row come last: put in their place by the
    // row's last sub-row, it is mostly in order.
    SortCrossings(kSubMask);
    irregular = Disorder();
  }
  if (irregular == 0) {
    if (fEvenOdd) AccumulateRow<true>();
    else AccumulateRow<false>();
  } else {
    FindColumns();
    bool moved = false;
    for (int32_t j = 0; j < kSubSamples; ++j) {
      // Once chains moved, the order found for the later sub-rows is stale.
      if (moved ? !InOrder(j) : ((irregular >> j) & 1u) != 0) {
        SortCrossings(j);
        moved = true;
      }
      if (fEvenOdd) AccumulateSubRow<true>(j);
      else AccumulateSubRow<false>(j);
    }
  }
  Flush(row);
  fPending = false;
}

inline uint64_t TRasterizer::SumColumns(int32_t from, int32_t count, int32_t& running) noexcept {
  // Four columns at a time, each group's running sum by two shifted adds.
  int32_t* const deltas = fDeltas.data() + from;
  uint16_t* const cells = fCells.data() + from;
  uint64_t zero = 0;
  const __m128i none = _mm_setzero_si128();
  __m128i value = _mm_set1_epi32(running);
  // The last group may reach up to three columns past the row's ramps,
  // whose accumulators are zero (Flush clears the ones beyond): their
  // cells mean nothing and their bits are dropped.
  for (int32_t j = 0; j < count; j += 4) {
    __m128i v = LoadStoredLanes(deltas + j);  // the ramps' accumulators
    StoreLanes(deltas + j, none);
    v = _mm_add_epi32(v, _mm_slli_si128(v, 4));
    v = _mm_add_epi32(v, _mm_slli_si128(v, 8));
    v = _mm_add_epi32(v, value);
    value = _mm_shuffle_epi32(v, _MM_SHUFFLE(3, 3, 3, 3));
    // Cells are 0..256: packing keeps them.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(cells + j), _mm_packs_epi32(v, v));
    zero |= uint64_t(static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(v, none))))) << j;
  }
  running = _mm_cvtsi128_si32(value);
  const uint64_t all = count >= 64 ? ~uint64_t{0} : (uint64_t{1} << count) - 1;
  return ~zero & all;
}

void TRasterizer::Flush(int32_t row) {
  // Ramps lie in the columns of the row's crossings: the running coverage
  // starts at zero in the first. The accumulators are cleared on the way;
  // cells outside the runs handed out are left as they are.
  const int32_t first = fFirstColumn, last = fLastColumn;
  int32_t* const deltas = fDeltas.data();
  // Ramps at the right end (and of chains missing a sub-row) lie beyond.
  for (int32_t column = std::max(first, last + 1); column < fRampEnd; ++column) deltas[column] = 0;
  deltas[fWidth] = deltas[fWidth + 1] = 0;
  const std::span<const uint16_t> cellRow(fCells.data(), static_cast<std::size_t>(fWidth));
  int32_t running = 0;
  int32_t runStart = -1;
  uint64_t previous = 0;  // whether the column before the chunk is covered
  for (int32_t from = first; from <= last; from += kFlushChunk) {
    const int32_t count = std::min(last - from + 1, kFlushChunk);
    const uint64_t nonzero = SumColumns(from, count, running);
    // Runs start and end where a column differs from the one before.
    for (uint64_t changes = nonzero ^ ((nonzero << 1) | previous); changes != 0; changes &= changes - 1) {
      const auto bit = static_cast<int32_t>(__builtin_ctzll(changes));
      if ((nonzero >> bit) & 1u) {
        runStart = from + bit;
      } else {
        fOutline->OnSpan()(fOutline, row, runStart, from + bit - 1, cellRow);
        runStart = -1;
      }
    }
    previous = (nonzero >> (count - 1)) & 1u;
  }
  if (runStart >= 0) fOutline->OnSpan()(fOutline, row, runStart, last, cellRow);
}

void TRasterizer::ClearAll() {
  const auto end = static_cast<std::ptrdiff_t>(fWidth) + 2;
  std::fill(fDeltas.begin(), fDeltas.begin() + end, 0);
  fPending = false;
}

void TRasterizer::Rasterize(TOutline* outline, int32_t width, int32_t height) {
  if (!outline || !outline->OnSpan() || outline->Count() == 0) return;
  outline->Finish();
  if (width <= 0 || height <= 0) return;
  width = std::min(width, kMaxRasterSize);
  height = std::min(height, kMaxRasterSize);

  fOutline = outline;
  fEvenOdd = outline->EvenOdd();
  fActiveCount = 0;
  fFreeSlots.clear();
  fSlotCount = 0;
  fSubRowEnd = height * kSubSamples;
  fWidth = width;
  fMaxX = width * kSubSamples;
  fNarrowRow = fMaxX + 1 <= INT16_MAX;
  // A ramp may lie one pixel past the row and reach one further; a row is
  // summed four columns at a time, up to three past those.
  const auto accumulators = static_cast<std::size_t>(width) + 5;
  if (fDeltas.size() < accumulators) {
    fDeltas.assign(accumulators, 0);
    fCells.assign(accumulators, 0);
  }
  // The accumulators stay zero between calls even when a span handler
  // raises.
  struct TCleanUp {
    TRasterizer* Self;
    ~TCleanUp() {
      if (Self->fPending) Self->ClearAll();
      Self->fOutline = nullptr;
    }
  } clean{this};

  BuildChains();
  auto chainAt = [this](int32_t k) -> const TChain& {
    return fChains[static_cast<std::size_t>(static_cast<uint32_t>(fChainKeys[static_cast<std::size_t>(k)]))];
  };
  int32_t next = 0;
  int32_t row = std::max(chainAt(0).Top, 0) >> kSubShift;
  while (row < height) {
    const int32_t rowTop = row * kSubSamples;
    while (next < fChainCount && chainAt(next).Top <= rowTop + kSubMask) Activate(chainAt(next++));
    if (fActiveCount == 0) {
      // Nothing active: on to the next chain's row.
      if (next >= fChainCount) return;
      row = chainAt(next).Top >> kSubShift;
      continue;
    }
    SweepRow(row);
    ++row;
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
