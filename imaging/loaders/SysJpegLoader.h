// JPEG files as images: the file is kept compressed in memory and each mip
// level down to an eighth of the full size is decoded directly at its scale,
// so thumbnails of large photographs never need a full-size decode.
#pragma once

#include "imaging/images/SysImage.h"
#include "imaging/jpeg/kxJpegPas.h"

namespace tamrel {

class TJpegBitmapStore : public TSysBitmapStore {
public:
  // Takes over the caller's reference to the loader and relays its progress.
  TJpegBitmapStore(const UString& name, TJpegLoader* loader, const TLoadFilter& loadFilter);
  void Cleanup() override;

  TJpegLoader* Loader() const noexcept { return fLoader; }

protected:
  // Levels 0 to 3 decoded at 1 / 2^level (owned by the level cache); none
  // for deeper levels, which the store makes by halving level 3.
  TMipLevelResult DecodeLevel(int32_t level) override;

private:
  void RelayProgress(TJpegLoader* sender, uint8_t stage, uint8_t percent, bool redraw, const UString& message,
                     const TRect& rect);
  TRef<TBitmap> GreyToColour(TDibBitmap* grey);

  TJpegLoader* fLoader;
};

TRef<TBitmapStore> LoadJpegImage(TStream* src, const UString& fileName, bool takeOwnership,
                                 const TLoadFilter& filter);

// Registers the loader for ".jpg", ".jpeg", ".jpe" and ".jfif".
void InitializeSysJpegLoader();

}  // namespace tamrel
