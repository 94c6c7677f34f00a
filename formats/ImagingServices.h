// What the formats library asks of the imaging subsystem: images and
// bitmaps as things to make and hand on, the loading of a picture from a
// stream and the reading of an icon bitmap. Imaging comes later in the
// build order, so it plugs its decoders in here at start-up; until it does,
// nothing decodes and every request answers nil.
#pragma once

#include "core/Hooks.h"
#include "core/SysObj.h"
#include "core/kpTypes.h"

namespace tamrel {

class TStream;

// The imaging subsystem's bitmaps derive from these two; the formats
// library never looks at pixels.
class TBitmap : public TRefObject {};
// A bitmap whose pixels lie in memory.
class TDirectBitmap : public TBitmap {};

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

// Installed by the imaging subsystem during start-up.
extern TImageLoaderHook ImageLoaderHook;
extern TIconDibReaderHook IconDibReaderHook;
extern TImageFromBitmapHook ImageFromBitmapHook;

// A new image, or nil when no decoder accepts the data.
TRef<TImage> LoadImageFromStream(TRef<TStream> stream, const UString& name);
// A new bitmap, or nil when the data is not such a bitmap.
TRef<TDirectBitmap> ReadIconDib(TStream* stream);
// A new image over the bitmap, or nil without one.
TRef<TImage> ImageFromBitmap(TRef<TBitmap> bitmap, const UString& name);

}  // namespace tamrel
