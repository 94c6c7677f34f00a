/*
 * Makes resized copies of images and hands out the embedded interface pictures as their raw file
 * bytes. ScaleImageBy turns a factor into a whole target size and passes it to ScaleImageTo.
 * ScaleImageTo either gives back the caller's own image or calls Stretched, which draws a new
 * bitmap from the image's best mip level.
 */
#include "imaging/scaling/kxScaledImages.h"

#include <cmath>

#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/embedded/EmbeddedPictures.h"
#include "imaging/images/SysImage.h"
#include "imaging/images/kxImage.h"
#include "imaging/ops/SysBilinearUtils.h"

namespace tamrel {

namespace {

TRef<TImage> Stretched(TImage* image, int32_t width, int32_t height) {
  TPixelFormat* format = image->Params().PixelFormat;
  TBitmapStore* store = image->Store();
  if (!format || !store || width < 1 || height < 1) return nullptr;
  // The level is chosen for the target size, so the stretch reads fewer pixels than full size
  // would.
  const int32_t level = MipLevelForSize(image->Params().Size, width, height);
  TBitmap* source = store->GetBitmap(level, format, BitmapClassOf<TSysBitmap>());
  if (!source) return nullptr;
  TRef<TBitmap> target = MakeRef<TDirectBitmap>(width, height, format);
  const bool stretched = StretchBitmap(target.Get(), source);
  // The level bitmap goes back to the store before the result is checked, so it is released on
  // failure too.
  store->ReleaseLevelBitmap(level, source);
  if (!stretched) return nullptr;
  return ImageFromBitmap(target.Detach(), true, UString());
}

}  // namespace

TRef<TImage> ScaleImageTo(TImage* image, int32_t width, int32_t height, bool takeOver) {
  if (!image) return nullptr;
  // The caller's reference, when handed over, is held here until the end.
  TRef<TImage> handed = takeOver ? TRef<TImage>::Adopt(image) : nullptr;
  // Without takeOver a matching size still yields a fresh copy. With takeOver and another size,
  // the adopted reference is dropped when the stretched result returns.
  if (takeOver && image->Params().Size.X == width && image->Params().Size.Y == height) return handed;
  return Stretched(image, width, height);
}

TRef<TImage> ScaleImageBy(TImage* image, bool takeOver, float factor) {
  if (!image) return nullptr;
  // A negative factor gives negative sizes, which Stretched answers with nil.
  if (takeOver && std::fabs(factor) <= 0.0001f) return TRef<TImage>::Adopt(image);
  const float w = static_cast<float>(image->Params().Size.X) * factor;
  const float h = static_cast<float>(image->Params().Size.Y) * factor;
  // Rounds half to even under the default rounding mode and maps NaN to 0. 2147483647.0f is 2^31
  // as a float, so the comparisons saturate before the cast could overflow. For example, 300 x 200
  // times 0.333 gives 99.9 x 66.6, which becomes 100 x 67.
  const auto whole = [](float x) {
    const float r = std::nearbyint(x);
    if (std::isnan(r)) return 0;
    return r >= 2147483647.0f ? INT32_MAX : r <= -2147483648.0f ? INT32_MIN : static_cast<int32_t>(r);
  };
  return ScaleImageTo(image, whole(w), whole(h), takeOver);
}

// Each getter reads its picture's bytes through EmbeddedPicture.
TByteString ScaledPicture64() { return EmbeddedPicture(TEmbeddedPicture::ScaledPicture64); }
TByteString ScaledArrow() { return EmbeddedPicture(TEmbeddedPicture::ScaledArrow); }
TByteString DragWindowPicture() { return EmbeddedPicture(TEmbeddedPicture::DragWindowPicture); }
TByteString ScaledPicture16() { return EmbeddedPicture(TEmbeddedPicture::ScaledPicture16); }
TByteString ScaledDocument() { return EmbeddedPicture(TEmbeddedPicture::ScaledDocument); }
TByteString MusicTrackPicture() { return EmbeddedPicture(TEmbeddedPicture::MusicTrackPicture); }
TByteString ScaledCross() { return EmbeddedPicture(TEmbeddedPicture::ScaledCross); }
TByteString ScaledCheck() { return EmbeddedPicture(TEmbeddedPicture::ScaledCheck); }

}  // namespace tamrel
