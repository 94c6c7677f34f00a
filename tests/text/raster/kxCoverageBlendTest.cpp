#include "text/raster/kxCoverageBlend.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "core/base/SimdLevel.h"

namespace tamrel {
namespace {

// Runs of pixels with every pixel alpha against every coverage, for colours
// of every kind of alpha, blended in runs of all lengths up to past two
// groups of eight, compared pixel by pixel with BlendColorOntoPixel.
void ExpectRunsBlendAsSinglePixels() {
  std::mt19937 random(20261215);
  const TColor colors[] = {0xFFFFFFFFu, 0xFF102030u, 0xC0336699u, 0x7FFFFFFFu, 0x01ABCDEFu, 0xFE000000u, 0x00FFFFFFu};
  for (const TColor color : colors) {
    // One pixel per pair of pixel alpha and coverage, shuffled into runs.
    std::vector<TFColorA> pixels;
    std::vector<uint16_t> coverage;
    for (uint32_t alpha = 0; alpha < 256; ++alpha) {
      for (uint16_t cover = 0; cover <= 256; ++cover) {
        const uint32_t bits = random();
        pixels.push_back(TFColorA{static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8),
                                  static_cast<uint8_t>(bits >> 16), static_cast<uint8_t>(alpha)});
        coverage.push_back(cover);
      }
    }
    for (std::size_t i = pixels.size(); i > 1; --i) {
      const std::size_t j = random() % i;
      std::swap(pixels[i - 1], pixels[j]);
      std::swap(coverage[i - 1], coverage[j]);
    }
    const std::vector<TFColorA> original = pixels;
    std::vector<TFColorA> expected = pixels;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      const auto alpha = static_cast<int32_t>((coverage[i] * ColorAlpha(color)) >> 8);
      BlendColorOntoPixel(expected[i], SetColorAlpha(color, alpha));
    }
    std::size_t at = 0;
    for (std::size_t length = 0; at < pixels.size(); length = (length + 1) % 20) {
      const std::size_t n = std::min(length, pixels.size() - at);
      BlendColorCoverage(UseAvx2(), {pixels.data() + at, n}, coverage.data() + at, color);
      at += n;
    }
    for (std::size_t i = 0; i < pixels.size(); ++i) {
      ASSERT_EQ(FColorAToColor(pixels[i]), FColorAToColor(expected[i]))
          << "colour " << std::hex << color << ", coverage " << std::dec << coverage[i] << ", pixel alpha "
          << static_cast<int>(original[i].A);
    }
  }
}

TEST(CoverageBlend, BaselinePathBlendsLikeSinglePixels) {
  const TSimdLevelLimit baseline(TSimdLevel::Sse2);
  ExpectRunsBlendAsSinglePixels();
}

// The widest path the processor has: AVX2 where it is there.
TEST(CoverageBlend, WidePathBlendsLikeSinglePixels) {
  ExpectRunsBlendAsSinglePixels();
}

}  // namespace
}  // namespace tamrel
