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

// Abstract roots of the imaging subsystem's bitmaps and images: every
// imaging bitmap (TBitmap and its classes) derives from TBitmapRoot and the
// imaging image from TImageRoot. The formats library never looks at pixels,
// only at a bitmap's size and whether its format has alpha.
class TBitmapRoot : public TRefObject {
public:
  virtual int32_t Width() const = 0;
  virtual int32_t Height() const = 0;
  // The pixel format has an alpha channel.
  virtual bool HasAlpha() const = 0;
};

class TImageRoot : public TRefObject {
public:
  // The full-size picture, its pixels in memory: 32-bit with alpha when the
  // image has alpha, else 24-bit.
  virtual TRef<TBitmapRoot> GetDirectBitmap() = 0;
};

// Decodes a picture, the name's extension choosing the decoder (".png" for
// PNG data). The stream is handed over: a caller that keeps it passes a
// shared reference.
using TImageLoaderHook = TMethod<TRef<TImageRoot>(TRef<TStream> stream, const UString& name)>;
// Reads an icon stored as a device-independent bitmap (an info header whose
// height counts the image twice) from the stream's position.
using TIconDibReaderHook = TMethod<TRef<TBitmapRoot>(TStream* stream)>;
// Makes an image over a bitmap, taking over the reference handed in.
using TImageFromBitmapHook = TMethod<TRef<TImageRoot>(TRef<TBitmapRoot> bitmap, const UString& name)>;
// Gives the fully transparent pixels of a bitmap the colours of its reductions.
using TFillTransparentColoursHook = TMethod<void(TBitmapRoot* bitmap)>;
// Writes a bitmap as a BMP file; false, with nothing written, for a format
// BMP cannot hold.
using TWriteBmpImageHook = TMethod<bool(TBitmapRoot* bitmap, TStream* stream)>;

// Writes the cached-image container of a bitmap under a name into a new
// stream; nil when the bitmap cannot be stored.
using TSaveGfxContainerHook = TMethod<TRef<TStream>(TBitmapRoot* bitmap, const UString& name)>;

// Installed by the imaging subsystem during start-up.
extern TImageLoaderHook ImageLoaderHook;
extern TIconDibReaderHook IconDibReaderHook;
extern TImageFromBitmapHook ImageFromBitmapHook;
extern TFillTransparentColoursHook FillTransparentColoursHook;
extern TWriteBmpImageHook WriteBmpImageHook;
extern TSaveGfxContainerHook SaveGfxContainerHook;

// A new image, or nil when no decoder accepts the data.
TRef<TImageRoot> LoadImageFromStream(TRef<TStream> stream, const UString& name);
// A new bitmap, or nil when the data is not such a bitmap.
TRef<TBitmapRoot> ReadIconDib(TStream* stream);
// A new image over the bitmap, or nil without one.
TRef<TImageRoot> ImageFromBitmap(TRef<TBitmapRoot> bitmap, const UString& name);
// For a bitmap of at least 2 x 2 pixels, every fully transparent pixel takes
// the colour of the same place in the first of its half-, quarter- and
// eighth-size reductions that is not transparent there; alpha stays 0.
void FillTransparentColours(TBitmapRoot* bitmap);
// False, with nothing written, without a bitmap, a stream or an installed
// writer.
bool WriteBmpImage(TBitmapRoot* bitmap, TStream* stream);
// The container of the bitmap, or nil without a bitmap or an installed writer.
TRef<TStream> SaveGfxContainer(TBitmapRoot* bitmap, const UString& name);

}  // namespace tamrel
