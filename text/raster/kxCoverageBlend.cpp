#include "text/raster/kxCoverageBlend.h"

#include <emmintrin.h>
#include <immintrin.h>

#include "core/base/SimdLevel.h"


// The lanes do exactly what BlendColorOntoPixel does: coverage that scales
// the alpha to 0 leaves the pixel, an opaque scaled colour or a transparent
// pixel takes the colour, a translucent colour goes over an opaque pixel
// with one shift per channel, and two translucent alphas divide through the
// reciprocal of the blended alpha. The baseline path blends four pixels at a
// time when none needs the division, the wide one eight at a time in every
// case (runs shorter than four one by one).

namespace tamrel {

namespace {

void BlendCoverageOneByOne(TFColorA* pixels, const uint16_t* coverage, int32_t count, TColor color) noexcept {
  const uint32_t alpha = ColorAlpha(color);
  for (int32_t i = 0; i < count; ++i)
    BlendColorOntoPixel(pixels[i], SetColorAlpha(color, static_cast<int32_t>((coverage[i] * alpha) >> 8)));
}

// Four cells as one word, cell 0 lowest.
[[gnu::always_inline]] inline int64_t CoverageWord(const uint16_t* coverage) noexcept {
  return static_cast<int64_t>(uint64_t{coverage[0]} | (uint64_t{coverage[1]} << 16) | (uint64_t{coverage[2]} << 32) |
                              (uint64_t{coverage[3]} << 48));
}

// Blue, green, red and 255 as four 16-bit words.
int64_t ChannelWords(TColor color) noexcept {
  return static_cast<int64_t>((uint64_t{255} << 48) | (uint64_t{ColorRed(color)} << 32) |
                              (uint64_t{ColorGreen(color)} << 16) | ColorBlue(color));
}

// The colour spread over the lanes once per run.
struct TCoverageLanesSse2 {
  __m128i Alpha;     // one per pixel
  __m128i Rgb;       // the colour without alpha, one per pixel
  __m128i Channels;  // ChannelWords for two pixels
};

TCoverageLanesSse2 CoverageLanesSse2(TColor color) noexcept {
  return TCoverageLanesSse2{_mm_set1_epi32(ColorAlpha(color)), _mm_set1_epi32(static_cast<int32_t>(color & 0xFFFFFFu)),
                            _mm_set1_epi64x(ChannelWords(color))};
}

[[gnu::always_inline]] inline __m128i SelectSse2(__m128i mask, __m128i ifSet, __m128i otherwise) noexcept {
  return _mm_or_si128(_mm_and_si128(mask, ifSet), _mm_andnot_si128(mask, otherwise));
}

// p + (ca * (colour - p) shr 8) in 16-bit lanes: the high and low words of
// the 32-bit product give the low word of its arithmetic shift.
[[gnu::always_inline]] inline __m128i OverOpaqueSse2(__m128i p, __m128i ca, __m128i colour) noexcept {
  const __m128i d = _mm_sub_epi16(colour, p);
  const __m128i shifted =
      _mm_or_si128(_mm_slli_epi16(_mm_mulhi_epi16(ca, d), 8), _mm_srli_epi16(_mm_mullo_epi16(ca, d), 8));
  return _mm_add_epi16(p, shifted);
}

// Four pixels as BlendColorOntoPixel leaves them, or false when one needs
// the division.
[[gnu::always_inline]] inline bool BlendFourSse2(__m128i p, const uint16_t* coverage, const TCoverageLanesSse2& lanes,
                                                 __m128i& result) noexcept {
  const __m128i zero = _mm_setzero_si128();
  const __m128i full = _mm_set1_epi32(255);
  const __m128i c = _mm_unpacklo_epi16(_mm_cvtsi64_si128(CoverageWord(coverage)), zero);
  // coverage * alpha stays below 65536: the low words' product is exact.
  const __m128i ca = _mm_srli_epi32(_mm_mullo_epi16(c, lanes.Alpha), 8);
  const __m128i da = _mm_srli_epi32(p, 24);
  const __m128i keep = _mm_cmpeq_epi32(ca, zero);
  const __m128i store = _mm_andnot_si128(keep, _mm_or_si128(_mm_cmpeq_epi32(ca, full), _mm_cmpeq_epi32(da, zero)));
  const __m128i stored = _mm_or_si128(lanes.Rgb, _mm_slli_epi32(ca, 24));
  // The inside of a shape: every pixel takes the colour.
  if (_mm_movemask_epi8(store) == 0xFFFF) {
    result = stored;
    return true;
  }
  const __m128i over = _mm_cmpeq_epi32(da, full);
  if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(keep, store), over)) != 0xFFFF) return false;
  const __m128i caPair = _mm_or_si128(ca, _mm_slli_epi32(ca, 16));
  const __m128i blended =
      _mm_packus_epi16(OverOpaqueSse2(_mm_unpacklo_epi8(p, zero), _mm_unpacklo_epi32(caPair, caPair), lanes.Channels),
                       OverOpaqueSse2(_mm_unpackhi_epi8(p, zero), _mm_unpackhi_epi32(caPair, caPair), lanes.Channels));
  result = SelectSse2(keep, p, SelectSse2(store, stored, blended));
  return true;
}

// Out of line, as is the wide path: choosing between them stays a jump.
[[gnu::noinline]] void BlendRunSse2(TFColorA* pixels, const uint16_t* coverage, int32_t count, TColor color) noexcept {
  if (count < 4) return BlendCoverageOneByOne(pixels, coverage, count, color);
  const TCoverageLanesSse2 lanes = CoverageLanesSse2(color);
  auto* at = reinterpret_cast<__m128i*>(pixels);
  // The last four pixels are blended from the pixels as they were and
  // stored after the rest, as in BlendRunAvx2; when they need the division,
  // the pixels the groups before left alone are blended one by one.
  const int32_t tailFirst = count - 4;
  __m128i tail;
  const bool tailInLanes =
      BlendFourSse2(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + tailFirst)), coverage + tailFirst, lanes,
                    tail);
  int32_t i = 0;
  for (; i < tailFirst; i += 4) {
    __m128i four;
    if (BlendFourSse2(_mm_loadu_si128(at + i / 4), coverage + i, lanes, four)) _mm_storeu_si128(at + i / 4, four);
    else BlendCoverageOneByOne(pixels + i, coverage + i, 4, color);
  }
  if (tailInLanes) _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + tailFirst), tail);
  else BlendCoverageOneByOne(pixels + i, coverage + i, count - i, color);
}

}  // namespace

namespace {

struct TCoverageLanesAvx2 {
  __m256i Alpha;
  __m256i Rgb;
  __m256i Channels;
};

TAMREL_AVX2 TCoverageLanesAvx2 CoverageLanesAvx2(TColor color) noexcept {
  return TCoverageLanesAvx2{_mm256_set1_epi32(ColorAlpha(color)),
                            _mm256_set1_epi32(static_cast<int32_t>(color & 0xFFFFFFu)),
                            _mm256_set1_epi64x(ChannelWords(color))};
}

TAMREL_AVX2 [[gnu::always_inline]] inline __m256i OverOpaqueAvx2(__m256i p, __m256i ca, __m256i colour) noexcept {
  const __m256i d = _mm256_sub_epi16(colour, p);
  const __m256i shifted =
      _mm256_or_si256(_mm256_slli_epi16(_mm256_mulhi_epi16(ca, d), 8), _mm256_srli_epi16(_mm256_mullo_epi16(ca, d), 8));
  return _mm256_add_epi16(p, shifted);
}

// The opaque-pixel blend of eight pixels: unpacking works within each
// 128-bit half, alike for the pixels and their alphas, and packing restores
// the order.
TAMREL_AVX2 [[gnu::always_inline]] inline __m256i BlendOverOpaqueAvx2(__m256i p, __m256i ca, __m256i colour) noexcept {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i caPair = _mm256_or_si256(ca, _mm256_slli_epi32(ca, 16));
  const __m256i low = OverOpaqueAvx2(_mm256_unpacklo_epi8(p, zero), _mm256_unpacklo_epi32(caPair, caPair), colour);
  const __m256i high = OverOpaqueAvx2(_mm256_unpackhi_epi8(p, zero), _mm256_unpackhi_epi32(caPair, caPair), colour);
  return _mm256_packus_epi16(low, high);
}

// The channel at bit shift of two translucent alphas, in 32-bit lanes:
// t = p * da and v = t + (colour - (t shr 8)) * ca fit 17 bits; (v * k)
// shr 16 keeps only bits the low 32 of the product hold.
TAMREL_AVX2 __m256i MixChannelAvx2(__m256i p, int32_t shift, TColor color, __m256i ca, __m256i da, __m256i k) noexcept {
  const __m256i bytes = _mm256_set1_epi32(0xFF);
  const __m256i channel = _mm256_and_si256(_mm256_srli_epi32(p, shift), bytes);
  const __m256i colour = _mm256_set1_epi32(static_cast<int32_t>((color >> shift) & 0xFFu));
  const __m256i t = _mm256_mullo_epi16(channel, da);
  // The difference's high word (all ones when negative) meets ca's zero one.
  const __m256i v = _mm256_add_epi32(t, _mm256_madd_epi16(_mm256_sub_epi32(colour, _mm256_srli_epi32(t, 8)), ca));
  return _mm256_and_si256(_mm256_srli_epi32(_mm256_mullo_epi32(v, k), 16), bytes);
}

// Two translucent alphas: the blended alpha ea is 1..256 and 65536 / ea in
// single precision truncates to the table's reciprocal (the quotient never
// rounds across an integer). Lanes of other cases give values not used.
TAMREL_AVX2 __m256i MixTranslucentAvx2(__m256i p, __m256i ca, __m256i da, TColor color) noexcept {
  const __m256i ea = _mm256_sub_epi32(_mm256_add_epi32(da, ca), _mm256_srli_epi32(_mm256_mullo_epi16(ca, da), 8));
  const __m256i k = _mm256_cvttps_epi32(_mm256_div_ps(
      _mm256_set1_ps(65536.0f), _mm256_cvtepi32_ps(_mm256_max_epi32(ea, _mm256_set1_epi32(1)))));
  const __m256i blue = MixChannelAvx2(p, 0, color, ca, da, k);
  const __m256i green = MixChannelAvx2(p, 8, color, ca, da, k);
  const __m256i red = MixChannelAvx2(p, 16, color, ca, da, k);
  const __m256i alpha = _mm256_min_epi32(ea, _mm256_set1_epi32(0xFF));
  return _mm256_or_si256(_mm256_or_si256(blue, _mm256_slli_epi32(green, 8)),
                         _mm256_or_si256(_mm256_slli_epi32(red, 16), _mm256_slli_epi32(alpha, 24)));
}

// Eight pixels (their coverage in 32-bit lanes) as BlendColorOntoPixel
// leaves them.
TAMREL_AVX2 [[gnu::always_inline]] inline __m256i BlendEightAvx2(__m256i p, __m256i coverage,
                                                                 const TCoverageLanesAvx2& lanes,
                                                                 TColor color) noexcept {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i full = _mm256_set1_epi32(255);
  // coverage * alpha stays below 65536: the low words' product is exact.
  const __m256i ca = _mm256_srli_epi32(_mm256_mullo_epi16(coverage, lanes.Alpha), 8);
  const __m256i da = _mm256_srli_epi32(p, 24);
  const __m256i keep = _mm256_cmpeq_epi32(ca, zero);
  const __m256i store =
      _mm256_andnot_si256(keep, _mm256_or_si256(_mm256_cmpeq_epi32(ca, full), _mm256_cmpeq_epi32(da, zero)));
  const __m256i stored = _mm256_or_si256(lanes.Rgb, _mm256_slli_epi32(ca, 24));
  // The inside of a shape: every pixel takes the colour.
  if (_mm256_movemask_epi8(store) == -1) return stored;
  const __m256i over = _mm256_cmpeq_epi32(da, full);
  __m256i result = BlendOverOpaqueAvx2(p, ca, lanes.Channels);
  if (_mm256_movemask_epi8(_mm256_or_si256(_mm256_or_si256(keep, store), over)) != -1)
    result = _mm256_blendv_epi8(MixTranslucentAvx2(p, ca, da, color), result, over);
  return _mm256_blendv_epi8(_mm256_blendv_epi8(result, stored, store), p, keep);
}

// Four pixels from each of two places, the first four in the low half.
TAMREL_AVX2 [[gnu::always_inline]] inline __m256i PixelQuadsAvx2(const TFColorA* first,
                                                                 const TFColorA* second) noexcept {
  const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first));
  const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(second));
  return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

TAMREL_AVX2 [[gnu::always_inline]] inline __m256i CoverageQuadsAvx2(const uint16_t* first,
                                                                    const uint16_t* second) noexcept {
  return _mm256_cvtepu16_epi32(_mm_set_epi64x(CoverageWord(second), CoverageWord(first)));
}

TAMREL_AVX2 [[gnu::always_inline]] inline void StoreQuadsAvx2(TFColorA* first, TFColorA* second,
                                                              __m256i quads) noexcept {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(second), _mm256_extracti128_si256(quads, 1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(first), _mm256_castsi256_si128(quads));
}

TAMREL_AVX2 [[gnu::noinline]] void BlendRunAvx2(TFColorA* pixels, const uint16_t* coverage, int32_t count,
                                                TColor color) noexcept {
  if (count < 4) return BlendCoverageOneByOne(pixels, coverage, count, color);
  const TCoverageLanesAvx2 lanes = CoverageLanesAvx2(color);
  // The run's last eight pixels (the last four and the first four in a
  // shorter run) are blended from the pixels as they were before the run
  // and stored after the rest: where they overlap pixels blended before,
  // both give the same values, and no lane reaches past the run.
  const int32_t tailFirst = count < 8 ? 0 : count - 8, tailSecond = count - 4;
  const __m256i tail = BlendEightAvx2(PixelQuadsAvx2(pixels + tailFirst, pixels + tailSecond),
                                      CoverageQuadsAvx2(coverage + tailFirst, coverage + tailSecond), lanes, color);
  for (int32_t i = 0; i < tailFirst; i += 8) {
    auto* at = reinterpret_cast<__m256i*>(pixels + i);
    _mm256_storeu_si256(
        at, BlendEightAvx2(_mm256_loadu_si256(at), CoverageQuadsAvx2(coverage + i, coverage + i + 4), lanes, color));
  }
  StoreQuadsAvx2(pixels + tailFirst, pixels + tailSecond, tail);
}

}  // namespace

void BlendColorCoverage(bool wide, std::span<TFColorA> pixels, const uint16_t* coverage, TColor color) noexcept {
  const auto count = static_cast<int32_t>(pixels.size());
  if (wide) BlendRunAvx2(pixels.data(), coverage, count, color);
  else BlendRunSse2(pixels.data(), coverage, count, color);
}

}  // namespace tamrel
