// The film edges of video previews: the two halves of the built-in film
// strip picture copied over the left and right edges of a preview, so that
// previews read as film in thumbnails and file lists. Installs itself as
// the preview loader's PreviewBitmapHook.
#pragma once

#include <cstdint>

#include "imaging/bitmaps/SysBitmap.h"

namespace tamrel {

// Where the strip goes on a picture of width x height.
struct TStripPlacement {
  double Scale = 1;   // of the strip's height against the picture's
  int32_t Height = 0; // SH: the scaled strip's height
  int32_t Width = 0;  // SW: its width
  int32_t Half = 0;   // width of each edge copied onto the picture
  int32_t Crop = 0;   // C: strip rows cut at the top (and bottom)
  int32_t Visible = 0;  // V: strip rows copied
};
// Pictures wider than 16:9 get a 1.4 times taller strip cropped by a
// seventh at each end, so its visible part still spans the picture's height.
TStripPlacement VideoStripPlacement(int32_t width, int32_t height);

// The strip picture, decoded on first use (nil when it cannot be); shared,
// never changed, released at finalisation.
TSysBitmap* VideoPreviewStrip();

// A TSysDirectWrapper that owns an "A8R8G8B8" direct bitmap with the strip
// drawn: the bitmap itself when take is set and it already is one (the
// caller's reference passes on), else a copy (with take the bitmap is then
// released). Without the strip picture the copy stays undecorated.
TRef<TSysDirectWrapper> DecorateVideoPreview(TBitmap* bitmap, bool take);

void InitializeSysVideoPreviewStrip();
void FinalizeSysVideoPreviewStrip();

}  // namespace tamrel
