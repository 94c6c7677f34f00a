#include "imaging/ops/BitmapGeometry.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "imaging/bitmaps/SysBitmap.h"


namespace tamrel {

TRowProgress::TRowProgress(TBitmap* bitmap, float step) : fBitmap(bitmap), fStep(step) {}

bool TRowProgress::Report() { return DoBitmapProgress(fBitmap, fFraction); }

bool TRowProgress::Next() {
  const bool goOn = Report();
  fFraction += fStep;
  return goOn;
}

void TRowProgress::Skip(int32_t steps) { fFraction += static_cast<float>(steps) * fStep; }

void TRowProgress::Finish() { DoBitmapProgress(fBitmap, 1.0f); }

bool IsBitmapOfPixelBytes(const TSysBitmap* bitmap, int32_t bytes) {
  return bitmap && bitmap->PixelFormat() && bitmap->BytesPerPixel() == bytes;
}

namespace {

// ---------------------------------------------------------------------------
// Halving

template <int N>
class THalver {
public:
  THalver(TSysBitmap* src, TSysBitmap* dst)
      : fSrc(src->Rows()), fDst(dst->Rows()), fSw(src->Width()), fSh(src->Height()) {}

  // Columns c0 .. c1 - 1 of destination row y, every tap clamped.
  void Clamped(int32_t y, int32_t c0, int32_t c1) const {
    const uint8_t* r0 = fSrc[ClampY(2 * y - 1)];
    const uint8_t* r1 = fSrc[ClampY(2 * y)];
    const uint8_t* r2 = fSrc[ClampY(2 * y + 1)];
    uint8_t* d = fDst[y] + static_cast<size_t>(c0) * N;
    for (int32_t x = c0; x < c1; ++x, d += N)
      Kernel(d, r0, r1, r2, ClampX(2 * x - 1) * N, ClampX(2 * x) * N, ClampX(2 * x + 1) * N);
  }

  // Columns c0 .. c1 - 1 of row y whose taps all lie inside the source. The
  // kernel is separable: the vertical 1-2-1 sums of the source columns
  // 2 c0 - 1 .. 2 c1 - 1 go first over contiguous bytes (which vectorises),
  // then the horizontal pass; the integer sum is the same (at most 16 x 255).
  // sums holds at least 2 (2 (c1 - c0) + 1) N entries.
  void Inner(int32_t y, int32_t c0, int32_t c1, uint16_t* sums) const {
    if (c1 <= c0) return;
    const size_t first = (2 * static_cast<size_t>(c0) - 1) * N;
    const size_t count = (2 * static_cast<size_t>(c1 - c0) + 1) * N;
    VerticalSums(fSrc[2 * y - 1] + first, fSrc[2 * y] + first, fSrc[2 * y + 1] + first, sums, count);
    uint8_t* d = fDst[y] + static_cast<size_t>(c0) * N;
#ifdef __SSE2__
    if constexpr (N == 4) {
      // Two pixels at a time: each 128-bit load holds two pixels' four
      // 16-bit sums; the left, centre and right neighbours of both outputs
      // are their 64-bit halves. The sums stay below 4096, so 16-bit lanes
      // neither overflow nor saturate when packed. The last load reaches up
      // to three entries past count, inside the buffer's second half.
      const uint16_t* s = sums;
      int32_t x = c0;
      for (; x + 2 <= c1; x += 2, d += 8, s += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 8));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16));
        const __m128i outer = _mm_add_epi16(_mm_unpacklo_epi64(a, b), _mm_unpacklo_epi64(b, c));
        const __m128i sum = _mm_add_epi16(outer, _mm_slli_epi16(_mm_unpackhi_epi64(a, b), 1));
        const __m128i bytes = _mm_packus_epi16(_mm_srli_epi16(sum, 4), _mm_setzero_si128());
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d), bytes);
      }
      if (x < c1)
        for (int i = 0; i < N; ++i) d[i] = static_cast<uint8_t>((s[i] + 2 * s[N + i] + s[2 * N + i]) >> 4);
      return;
    }
#endif
    {
      // The horizontal sums at every column (twice the work needed, but over
      // contiguous entries), then every other pixel of them.
      uint16_t* h = sums + count;
      HorizontalSums(sums, h, count - 2 * N);
      for (int32_t x = c0; x < c1; ++x, d += N, h += 2 * N)
        for (int i = 0; i < N; ++i) d[i] = static_cast<uint8_t>(h[i] >> 4);
    }
  }

private:
  // Byte pointers may alias anything, and -O2 vectorises only loops whose
  // trip count needs no remainder: hence the promise and the fixed blocks.
  static void VerticalSums(const uint8_t* __restrict r0, const uint8_t* __restrict r1, const uint8_t* __restrict r2,
                           uint16_t* __restrict sums, size_t count) {
    constexpr size_t kBlock = 16;
    size_t k = 0;
    for (; k + kBlock <= count; k += kBlock)
      for (size_t j = k; j < k + kBlock; ++j) sums[j] = static_cast<uint16_t>(r0[j] + r2[j] + (r1[j] << 1));
    for (; k < count; ++k) sums[k] = static_cast<uint16_t>(r0[k] + 2 * r1[k] + r2[k]);
  }
  static void HorizontalSums(const uint16_t* __restrict sums, uint16_t* __restrict out, size_t count) {
    constexpr size_t kBlock = 16;
    size_t k = 0;
    for (; k + kBlock <= count; k += kBlock)
      for (size_t j = k; j < k + kBlock; ++j)
        out[j] = static_cast<uint16_t>(sums[j] + 2 * sums[j + N] + sums[j + 2 * N]);
    for (; k < count; ++k) out[k] = static_cast<uint16_t>(sums[k] + 2 * sums[k + N] + sums[k + 2 * N]);
  }
  static void Kernel(uint8_t* d, const uint8_t* r0, const uint8_t* r1, const uint8_t* r2, size_t a, size_t b,
                     size_t c) {
    for (int i = 0; i < N; ++i) {
      const uint32_t top = r0[a + i] + 2u * r0[b + i] + r0[c + i];
      const uint32_t mid = r1[a + i] + 2u * r1[b + i] + r1[c + i];
      const uint32_t bottom = r2[a + i] + 2u * r2[b + i] + r2[c + i];
      d[i] = static_cast<uint8_t>((top + 2 * mid + bottom) >> 4);
    }
  }
  size_t ClampX(int32_t x) const { return static_cast<size_t>(std::clamp(x, 0, fSw - 1)); }
  int32_t ClampY(int32_t y) const { return std::clamp(y, 0, fSh - 1); }

  const TScanLines& fSrc;
  const TScanLines& fDst;
  int32_t fSw, fSh;
};

template <int N>
void HalveBitmap(TSysBitmap* src, TSysBitmap* dst) {
  if (!IsBitmapOfPixelBytes(src, N) || !IsBitmapOfPixelBytes(dst, N)) return;
  const int32_t sw = src->Width(), sh = src->Height();
  const int32_t dw = dst->Width(), dh = dst->Height();
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
  const THalver<N> halver(src, dst);
  const int32_t rows = std::min(sh / 2, dh);
  const int32_t cols = std::min(sw / 2, dw);
  TRowProgress progress(src, 1.0f / static_cast<float>(dh + rows));
  // The inside, where no tap needs clamping.
  std::vector<uint16_t> sums(2 * static_cast<size_t>(2 * std::max(cols, 1) + 1) * N);
  for (int32_t y = 1; y < rows; ++y) {
    if (!progress.Next()) return;
    halver.Inner(y, 1, cols, sums.data());
  }
  // The top and left edges of that block.
  halver.Clamped(0, 0, cols);
  if (!progress.Report()) return;
  for (int32_t y = 1; y < rows; ++y) halver.Clamped(y, 0, 1);
  progress.Skip(2);
  // The right band, then the rows below.
  for (int32_t y = 0; y < rows; ++y) {
    if (!progress.Next()) return;
    halver.Clamped(y, cols, dw);
  }
  for (int32_t y = rows; y < dh; ++y) {
    if (!progress.Next()) return;
    halver.Clamped(y, 0, dw);
  }
  progress.Finish();
}

// ---------------------------------------------------------------------------
// Nearest neighbour, flips, rotations

template <int N>
void ResizeNearest(TSysBitmap* src, TSysBitmap* dst) {
  if (!IsBitmapOfPixelBytes(src, N) || !IsBitmapOfPixelBytes(dst, N)) return;
  const int32_t sw = src->Width(), sh = src->Height();
  const int32_t dw = dst->Width(), dh = dst->Height();
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
  const TScanLines& s = src->Rows();
  const TScanLines& d = dst->Rows();
  // 16.16 steps; formed in 64 bits so that large sizes cannot overflow, and
  // positions clamped to the source (equal results below 32768 pixels).
  const int64_t stepX = (static_cast<int64_t>(sw) << 16) / dw;
  const int64_t stepY = (static_cast<int64_t>(sh) << 16) / dh;
  TRowProgress progress(src, 1.0f / static_cast<float>(dh));
  int64_t accY = 0;
  for (int32_t y = 0; y < dh; ++y, accY += stepY) {
    if (!progress.Next()) return;
    const uint8_t* row = s[std::min<int64_t>(accY >> 16, sh - 1)];
    uint8_t* out = d[y];
    int64_t accX = 0;
    for (int32_t x = 0; x < dw; ++x, accX += stepX, out += N)
      std::memcpy(out, row + std::min<int64_t>(accX >> 16, sw - 1) * N, N);
  }
}

template <int N>
void FlipVertical(TSysBitmap* bitmap) {
  if (!IsBitmapOfPixelBytes(bitmap, N)) return;
  const TScanLines& rows = bitmap->Rows();
  const int32_t h = bitmap->Height();
  const size_t bytes = static_cast<size_t>(std::max(bitmap->Width(), 0)) * N;
  for (int32_t i = 0; i < h / 2; ++i) std::swap_ranges(rows[i], rows[i] + bytes, rows[h - 1 - i]);
}

template <int N>
void SwapPixels(uint8_t* a, uint8_t* b) {
  uint8_t t[N];
  std::memcpy(t, a, N);
  std::memcpy(a, b, N);
  std::memcpy(b, t, N);
}

template <int N>
void Rotate180(TSysBitmap* bitmap) {
  if (!IsBitmapOfPixelBytes(bitmap, N)) return;
  const TScanLines& rows = bitmap->Rows();
  const int32_t w = bitmap->Width();
  const int32_t h = bitmap->Height();
  TRowProgress progress(bitmap, 2.0f / static_cast<float>(h));
  for (int32_t top = 0, bottom = h - 1; top <= bottom; ++top, --bottom) {
    if (!progress.Next()) break;
    uint8_t* a = rows[top];
    uint8_t* b = rows[bottom];
    // The middle row of an odd height is reversed on itself.
    const int32_t count = top < bottom ? w : (w + 1) / 2;
    for (int32_t k = 0; k < count; ++k) SwapPixels<N>(a + static_cast<size_t>(k) * N, b + static_cast<size_t>(w - 1 - k) * N);
  }
  progress.Finish();
}

template <int N, bool Clockwise>
void Rotate90(TSysBitmap* src, TSysBitmap* dst) {
  if (!IsBitmapOfPixelBytes(src, N) || !IsBitmapOfPixelBytes(dst, N)) return;
  const TScanLines& s = src->Rows();
  const TScanLines& d = dst->Rows();
  const int32_t sw = src->Width(), sh = src->Height();
  // A destination of another size than (sh, sw) is written where it has room.
  const int32_t rows = std::min(sh, dst->Width());
  const int32_t dh = dst->Height();
  TRowProgress progress(src, 1.0f / static_cast<float>(sh));
  for (int32_t i = 0; i < rows; ++i) {
    if (!progress.Next()) break;
    const size_t dx = static_cast<size_t>(i) * N;
    if (Clockwise) {
      const uint8_t* row = s[sh - 1 - i];
      for (int32_t j = 0; j < std::min(sw, dh); ++j) std::memcpy(d[j] + dx, row + static_cast<size_t>(j) * N, N);
    } else {
      const uint8_t* row = s[i];
      for (int32_t j = std::max(0, sw - dh); j < sw; ++j)
        std::memcpy(d[sw - 1 - j] + dx, row + static_cast<size_t>(j) * N, N);
    }
  }
  progress.Finish();
}

}  // namespace

void HalveBitmap8(TSysBitmap* src, TSysBitmap* dst) { HalveBitmap<1>(src, dst); }
void HalveBitmap24(TSysBitmap* src, TSysBitmap* dst) { HalveBitmap<3>(src, dst); }
void HalveBitmap32(TSysBitmap* src, TSysBitmap* dst) { HalveBitmap<4>(src, dst); }
void ResizeNearest24(TSysBitmap* src, TSysBitmap* dst) { ResizeNearest<3>(src, dst); }
void ResizeNearest32(TSysBitmap* src, TSysBitmap* dst) { ResizeNearest<4>(src, dst); }
void FlipVertical24(TSysBitmap* bitmap) { FlipVertical<3>(bitmap); }
void FlipVertical32(TSysBitmap* bitmap) { FlipVertical<4>(bitmap); }
void Rotate180Bitmap24(TSysBitmap* bitmap) { Rotate180<3>(bitmap); }
void Rotate180Bitmap32(TSysBitmap* bitmap) { Rotate180<4>(bitmap); }
void RotateRightBitmap24(TSysBitmap* src, TSysBitmap* dst) { Rotate90<3, true>(src, dst); }
void RotateRightBitmap32(TSysBitmap* src, TSysBitmap* dst) { Rotate90<4, true>(src, dst); }
void RotateLeftBitmap24(TSysBitmap* src, TSysBitmap* dst) { Rotate90<3, false>(src, dst); }
void RotateLeftBitmap32(TSysBitmap* src, TSysBitmap* dst) { Rotate90<4, false>(src, dst); }

}  // namespace tamrel
