// What the formats library asks of the imaging subsystem: images and
// bitmaps as things to make and hand on, the loading of a picture from a
// stream, the reading of an icon bitmap, and the filling of transparent
// pixels and BMP writing of the cached pictures. Imaging comes later in the
// build order, so it plugs its decoders in here at start-up; until it does,
// nothing decodes and every request answers nil.
#pragma once

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"

namespace tamrel {

class TStream;

// The imaging subsystem's bitmaps derive from these two; the formats
// library never looks at pixels, only at a direct bitmap's size and format.
class TBitmap : public TRefObject {};
// A bitmap whose pixels lie in memory.
class TDirectBitmap : public TBitmap {
public:
  virtual int32_t Width() const = 0;
  virtual int32_t Height() const = 0;
  // The pixel format has an alpha channel.
  virtual bool HasAlpha() const = 0;
};

// The reference-counted image of the imaging subsystem.
class TImage : public TRefObject {
public:
  // The full-size picture: 32-bit with alpha when the image has alpha, else
  // 24-bit.
  virtual TRef<TDirectBitmap> GetDirectBitmap() = 0;
};

// Decodes a picture, the name's extension choosing the decoder (".png" for
// PNG data). The stream is handed over: a caller that keeps it passes a
// shared reference.
using TImageLoaderHook = TMethod<TRef<TImage>(TRef<TStream> stream, const UString& name)>;
// Reads an icon stored as a device-independent bitmap (an info header whose
// height counts the image twice) from the stream's position.
using TIconDibReaderHook = TMethod<TRef<TDirectBitmap>(TStream* stream)>;
// Makes an image over a bitmap, taking over the reference handed in.
using TImageFromBitmapHook = TMethod<TRef<TImage>(TRef<TBitmap> bitmap, const UString& name)>;
// Gives the fully transparent pixels of a bitmap the colours of its reductions.
using TFillTransparentColoursHook = TMethod<void(TDirectBitmap* bitmap)>;
// Writes a bitmap as a BMP file; false, with nothing written, for a format
// BMP cannot hold.
using TWriteBmpImageHook = TMethod<bool(TBitmap* bitmap, TStream* stream)>;

// Installed by the imaging subsystem during start-up.
extern TImageLoaderHook ImageLoaderHook;
extern TIconDibReaderHook IconDibReaderHook;
extern TImageFromBitmapHook ImageFromBitmapHook;
extern TFillTransparentColoursHook FillTransparentColoursHook;
extern TWriteBmpImageHook WriteBmpImageHook;

// A new image, or nil when no decoder accepts the data.
TRef<TImage> LoadImageFromStream(TRef<TStream> stream, const UString& name);
// A new bitmap, or nil when the data is not such a bitmap.
TRef<TDirectBitmap> ReadIconDib(TStream* stream);
// A new image over the bitmap, or nil without one.
TRef<TImage> ImageFromBitmap(TRef<TBitmap> bitmap, const UString& name);
// For a bitmap of at least 2 x 2 pixels, every fully transparent pixel takes
// the colour of the same place in the first of its half-, quarter- and
// eighth-size reductions that is not transparent there; alpha stays 0.
void FillTransparentColours(TDirectBitmap* bitmap);
// False, with nothing written, without a bitmap, a stream or an installed
// writer.
bool WriteBmpImage(TBitmap* bitmap, TStream* stream);

}  // namespace tamrel
