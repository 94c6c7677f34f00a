/*
 * Adds film-strip edges to video previews. DecorateVideoPreview turns the preview into an
 * "A8R8G8B8" direct bitmap, gets the strip from VideoPreviewStrip, scales it by
 * VideoStripPlacement to the picture's height and copies its left and right parts over the
 * picture's edges. The strip is decoded from the embedded BMP at most once per initialisation,
 * under gStripLock. InitializeSysVideoPreviewStrip installs DecorateHook as PreviewBitmapHook and
 * keeps the hook it replaced, and finalisation puts that hook back.
 */
#include "imaging/loaders/SysVideoPreviewStrip.h"

#include <cmath>
#include <mutex>
#include <string_view>

#include "core/streams/kxStream.h"
#include "imaging/bmp/kxBmpDecoder.h"
#include "imaging/embedded/EmbeddedPictures.h"
#include "imaging/loaders/SysVideoPreviewLoader.h"
#include "imaging/ops/BitmapGeometry.h"

namespace tamrel {

namespace {

constexpr int32_t kStripWidth = 58;
constexpr int32_t kStripHeight = 187;

// Loader threads may ask for the strip together: it is decoded once.
std::mutex gStripLock;
// Set even when decoding fails, so a missing or broken picture is not decoded again until
// FinalizeSysVideoPreviewStrip clears it.
bool gStripTried = false;
TRef<TSysDirectWrapper> gStrip;
TPreviewBitmapHook gPreviousHook;

// Nil for empty embedded bytes, a raised exception or a decoded size below 1 x 1; otherwise the
// decoded BMP copied into a new "A8R8G8B8" wrapper.
TRef<TSysDirectWrapper> DecodeStrip() {
  const TByteString bytes = EmbeddedPicture(TEmbeddedPicture::PreviewStrip);
  if (bytes.IsEmpty()) return nullptr;
  try {
    auto stream = MakeRef<TStringStream>(
        std::string_view(reinterpret_cast<const char*>(bytes.Data()), static_cast<std::size_t>(bytes.ByteCount())));
    TRef<TDirectBitmap> decoded = LoadBmpBitmap(stream.Get(), true);
    if (!decoded || decoded->Width() < 1 || decoded->Height() < 1) return nullptr;
    TRef<TSysDirectWrapper> strip = NewSysDirectWrapper(decoded->Width(), decoded->Height(), FormatA8R8G8B8);
    strip->CopyFromBitmap(decoded.Get());
    return strip;
  } catch (...) {
    return nullptr;
  }
}

TRef<TSysBitmap> DecorateHook(TBitmap* bitmap, bool take) { return DecorateVideoPreview(bitmap, take); }

}  // namespace

// A 1920 x 720 picture (ratio 2.67) is wide: Height = 1008, Width = round(1008 x 58 / 187) = 313,
// Half = 155, Crop = 144 and Visible = 720, the picture's height. A 640 x 480 picture gives Height
// 480, Width 149, Half 73 and Crop 0. A height of 0 or less never counts as wide.
TStripPlacement VideoStripPlacement(int32_t width, int32_t height) {
  TStripPlacement placement;
  const bool wide = height > 0 && static_cast<double>(width) / height > 16.0 / 9.0;
  placement.Scale = wide ? 1.4 : 1.0;
  const double crop = wide ? 1.0 / 7.0 : 0.0;
  placement.Height = static_cast<int32_t>(std::nearbyint(height * placement.Scale));
  placement.Width = static_cast<int32_t>(std::nearbyint(static_cast<double>(placement.Height) * kStripWidth / kStripHeight));
  placement.Half = (placement.Width - 2) / 2;
  placement.Crop = static_cast<int32_t>(std::nearbyint(placement.Height * crop));
  placement.Visible = placement.Height - 2 * placement.Crop;
  return placement;
}

TSysBitmap* VideoPreviewStrip() {
  std::lock_guard lock(gStripLock);
  if (!gStripTried) {
    gStripTried = true;
    gStrip = DecodeStrip();
  }
  return gStrip.Get();
}

TRef<TSysDirectWrapper> DecorateVideoPreview(TBitmap* bitmap, bool take) {
  if (!bitmap) return nullptr;
  TRef<TDirectBitmap> picture;
  auto* direct = dynamic_cast<TDirectBitmap*>(bitmap);
  if (take && direct && direct->PixelFormat() == FormatA8R8G8B8) {
    picture = TRef<TDirectBitmap>::Adopt(direct);
  } else {
    // given keeps the bitmap alive through the copy and, with take, releases the caller's
    // reference when this branch ends.
    TRef<TBitmap> given = take ? TRef<TBitmap>::Adopt(bitmap) : TRef<TBitmap>::Share(bitmap);
    picture = MakeRef<TDirectBitmap>(bitmap->Width(), bitmap->Height(), FormatA8R8G8B8);
    picture->CopyFromBitmap(bitmap);
  }
  auto result = MakeRef<TSysDirectWrapper>(picture.Detach(), true);
  TSysBitmap* strip = VideoPreviewStrip();
  if (!strip) return result;

  const int32_t w = result->Width(), h = result->Height();
  const TStripPlacement place = VideoStripPlacement(w, h);
  if (place.Width < 3 || place.Height < 1) return result;
  TRef<TSysDirectWrapper> scaled = NewSysDirectWrapper(place.Width, place.Height, FormatA8R8G8B8);
  ResizeNearest32(strip, scaled.Get());
  // Plain copies: the strip is opaque and replaces the picture's edges.
  result->CopyRect({0, 0, place.Half - 1, place.Visible}, scaled.Get(), {1, place.Crop});
  result->CopyRect({w - place.Half, 0, w, place.Visible}, scaled.Get(), {place.Half, place.Crop});
  return result;
}

void InitializeSysVideoPreviewStrip() {
  gPreviousHook = InstallHook(PreviewBitmapHook, TPreviewBitmapHook::Of<&DecorateHook>());
}

// The hook goes back first, then the strip is dropped and gStripTried cleared so a later use
// decodes it again.
void FinalizeSysVideoPreviewStrip() {
  PreviewBitmapHook = gPreviousHook;
  gPreviousHook = {};
  std::lock_guard lock(gStripLock);
  gStrip.Reset();
  gStripTried = false;
}

}  // namespace tamrel
