// New images of another size for drawing in the user interface. They start
// from the smallest mip level of the image's store that is still larger
// than the target, so a big picture is never stretched down from full size.
#pragma once

#include <cstdint>

#include "core/base/SysObj.h"
#include "core/text/kxByteString.h"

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

// The small pictures other units show, as their file bytes (empty outside
// the imaging library's start-up and shut-down).
TByteString ScaledPicture64();    // 64 x 64 PNG
TByteString ScaledArrow();        // 8 x 15 BMP
TByteString DragWindowPicture();  // 32 x 32 PNG, the floating drag window's
TByteString ScaledPicture16();    // 16 x 16 PNG
TByteString ScaledDocument();     // 12 x 14 PNG
TByteString MusicTrackPicture();  // 14 x 11 PNG, the music-track list's
TByteString ScaledCross();        // 7 x 7 PNG
TByteString ScaledCheck();        // 9 x 8 PNG

}  // namespace tamrel
