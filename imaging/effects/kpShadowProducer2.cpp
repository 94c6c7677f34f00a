/*
 * Turns an image into a shadow image. Its picture is first brought to 32-bit form with alpha. The
 * drop shadow then blurs that into an 8-bit result mask at the producer's radius. The mask is
 * painted in Color into a new system bitmap of the mask's size, and that bitmap becomes the
 * returned image. The drop shadow is made once in the constructor and reused, so its curve and
 * margin carry over from one call to the next. The same progress callback is handed to both
 * objects.
 */
#include "imaging/effects/kpShadowProducer2.h"

#include <vector>

#include "formats/services/ImagingServices.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/images/kxImage.h"
#include "imaging/pixels/kxColorTypes.h"

namespace tamrel {
namespace {

// The image's full-size picture with its alpha as the fourth byte of each
// pixel: 32-bit pictures as they are, others converted to "A8R8G8B8".
TRef<TBitmap> AlphaBitmapOf(TImageRoot* image) {
  TRef<TBitmapRoot> root = image->GetDirectBitmap();
  auto* bitmap = dynamic_cast<TBitmap*>(root.Get());
  // A direct bitmap that is not a TBitmap gives no source, and MakeShadow then returns nil.
  if (!bitmap) return nullptr;
  if (bitmap->PixelFormat() == FormatA8R8G8B8) return TRef<TBitmap>::Share(bitmap);
  return CloneBitmap(bitmap, FormatA8R8G8B8, BitmapClassOf<TDirectBitmap>());
}

// A shadow is named like its source when the caller gives no name.
UString ShadowName(TImageRoot* image, const UString& name) {
  if (!name.empty()) return name;
  const auto* source = dynamic_cast<const TImage*>(image);
  return source ? source->Params().Name : UString();
}

}  // namespace

TShadowProducer::TShadowProducer(TShadowProgress progress)
    : fDropShadow(MakeRef<TDropShadow>(progress)), fProgress(progress) {}

TCurvesData* TShadowProducer::GetCurves() const noexcept { return fDropShadow->Curves(); }

TRef<TImageRoot> TShadowProducer::MakeShadow(TImageRoot* image, const UString& name) {
  if (!image) return nullptr;
  TRef<TBitmap> source = AlphaBitmapOf(image);
  if (!source) return nullptr;
  // The radius is set on every call, so a change to Radius takes effect at the next shadow.
  fDropShadow->SetRadius(Radius);
  fDropShadow->MakeMask(source.Get());
  // This reference to the 32-bit copy is dropped before the shadow bitmap is allocated.
  source.Reset();

  TBitmap* mask = fDropShadow->ResultMask();
  TRef<TSysBitmap> shadow = NewSysBitmap(mask->Width(), mask->Height(), FormatA8R8G8B8);
  if (!shadow) return nullptr;
  PaintShadow(mask, shadow.Get());
  return ImageFromBitmap(TRef<TBitmapRoot>(std::move(shadow)), ShadowName(image, name));
}

void TShadowProducer::PaintShadow(TBitmap* mask, TSysBitmap* shadow) {
  const TFColorA opaque = ColorToFColorA(Color);
  const TFColorA clear = ColorToFColorA(SetColorAlpha(Color, 0));
  const uint32_t alpha = ColorAlpha(Color);
  std::vector<uint8_t> row(static_cast<std::size_t>(mask->Width()));
  for (int32_t y = 0; y < shadow->Height(); ++y) {
    mask->ReadBytes(row, 0, 0, y, mask->Width());
    TFColorA* pixels = shadow->Row32(y);
    for (int32_t x = 0; x < shadow->Width(); ++x) {
      const uint8_t m = row[static_cast<std::size_t>(x)];
      if (m == 0) {
        pixels[x] = clear;
      } else if (m == 255) {
        pixels[x] = opaque;
      } else {
        pixels[x] = opaque;
        // Partial mask values scale the colour's own alpha, truncating: alpha 191 with m = 128
        // gives 191 * 128 / 255 = 95.
        pixels[x].A = static_cast<uint8_t>(alpha * m / 255);
      }
    }
    bool stop = false;
    if (fProgress) fProgress(this, stop, 0.0);
    // A stop request leaves the rows below unpainted, but MakeShadow still returns the shadow.
    if (stop) return;
  }
}

void TShadowProducer::Cleanup() {
  fDropShadow.Reset();
  TRefObject::Cleanup();
}

}  // namespace tamrel
