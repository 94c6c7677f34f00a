// The widest vector instructions a kernel may use, chosen at run time: the
// product is built for the x86-64 baseline (SSE2), and kernels with a wider
// path mark its functions TAMREL_AVX2 and take it only when the processor
// has it. Every path gives the same results: the wider one
// does the same IEEE operations on more lanes at once (no fused
// multiply-add: the build keeps -ffp-contract=off and the target enables no
// FMA).
#pragma once

#include <atomic>

// The target attribute, not `#pragma GCC target`: clang ignores the pragma,
// and every function of a wider path must carry the attribute itself.
#define TAMREL_AVX2 [[gnu::target("avx2")]]

namespace tamrel {

enum class TSimdLevel { Sse2, Avx2 };

namespace simd_detail {

inline TSimdLevel DetectedLevel() noexcept {
  static const TSimdLevel level = __builtin_cpu_supports("avx2") ? TSimdLevel::Avx2 : TSimdLevel::Sse2;
  return level;
}

inline std::atomic<TSimdLevel>& Limit() noexcept {
  static std::atomic<TSimdLevel> limit{TSimdLevel::Avx2};
  return limit;
}

}  // namespace simd_detail

// The level kernels use: what the processor has, within the limit.
inline TSimdLevel CurrentSimdLevel() noexcept {
  const TSimdLevel detected = simd_detail::DetectedLevel();
  const TSimdLevel limit = simd_detail::Limit().load(std::memory_order_relaxed);
  return detected < limit ? detected : limit;
}

inline bool UseAvx2() noexcept { return CurrentSimdLevel() == TSimdLevel::Avx2; }

// Caps the level for as long as it lives; tests compare the paths with it.
class TSimdLevelLimit {
public:
  explicit TSimdLevelLimit(TSimdLevel limit) noexcept
      : fPrevious(simd_detail::Limit().exchange(limit, std::memory_order_relaxed)) {}
  ~TSimdLevelLimit() { simd_detail::Limit().store(fPrevious, std::memory_order_relaxed); }
  TSimdLevelLimit(const TSimdLevelLimit&) = delete;
  TSimdLevelLimit& operator=(const TSimdLevelLimit&) = delete;

private:
  TSimdLevel fPrevious;
};

}  // namespace tamrel
