// Border geometry of image and video objects: equality of their border
// parameters and the visible (cropped) part of a picture with its border
// width.
#pragma once

#include <cstdint>

#include "core/base/kpTypes.h"
#include "core/calc/kxFloatTypes.h"
#include "imaging/pixels/kxColorTypes.h"

namespace tamrel {

struct TBorderParams {
  bool HasBorder = false;
  bool HasCrop = false;
  bool FitAspect = false;
  UString Name;  // carried along; the geometry does not read it
  float BorderPercent = 0;
  TFColorA Color{0, 0, 0, 0};
  // Percent of the cut's width or height.
  float CropLeft = 0, CropTop = 0, CropRight = 0, CropBottom = 0;
  float Aspect = 0;  // width to height
  float Zoom = 0;    // percent
  TFloatPoint Pan{0, 0};  // percent
};

// Every field but the name equal; singles compared exactly.
bool SameBorderParams(const TBorderParams& a, const TBorderParams& b) noexcept;

// The visible part of a Width x Height picture whose pixels are XScale wide,
// and the border width for it. Never empty for a non-empty picture: a cut
// that leaves nothing gives the whole picture.
TFloatRect GetBorderRects(int32_t width, int32_t height, float& borderWidth, float xScale,
                          const TBorderParams& params);

}  // namespace tamrel
