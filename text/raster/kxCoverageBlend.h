// A run of rasteriser coverage composited with one plain colour onto 32-bit
// pixels: the raster helper's span writing, several pixels at a time.
#pragma once

#include <cstdint>
#include <span>

#include "imaging/pixels/kxColorTypes.h"

namespace tamrel {

// Every pixel ends as BlendColorOntoPixel leaves it with the colour whose
// alpha is scaled by the pixel's coverage (alpha * coverage shr 8, coverage
// 0..256): an opaque colour at full coverage is stored, coverage 0 leaves
// the pixel alone. coverage holds one value per pixel. wide: the AVX2
// path, only where UseAvx2() answered true (callers ask once for many runs).
void BlendColorCoverage(bool wide, std::span<TFColorA> pixels, const uint16_t* coverage, TColor color) noexcept;

}  // namespace tamrel
