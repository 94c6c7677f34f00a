// New images of another size for drawing in the user interface. They start
// from the smallest mip level of the image's store that is still larger
// than the target, so a big picture is never stretched down from full size.
#pragma once

#include <cstdint>

#include "core/base/SysObj.h"

namespace tamrel {

class TImage;

// An image of exactly width x height in the image's pixel format, stretched
// bilinearly. With takeOver the caller hands its reference to the image
// over: it is answered as it is when the size already matches, and dropped
// otherwise. Nil without an image, for a size below 1 x 1, or when the
// image's format cannot be stretched (not 8, 24 or 32 bits per pixel).
TRef<TImage> ScaleImageTo(TImage* image, int32_t width, int32_t height, bool takeOver);
// ScaleImageTo of the size times the factor (products in single precision,
// rounded half to even); with takeOver a factor of at most 0.0001 in size
// answers the image itself.
TRef<TImage> ScaleImageBy(TImage* image, bool takeOver, float factor);

}  // namespace tamrel
