// PNG files as images (decoded into a bitmap on first use, the parsed file
// freed right after) and the PNG reader of colour profiles.
#pragma once

#include "imaging/images/SysImage.h"

namespace tamrel {

class TPNGObject;

class TPngBitmapStore : public TSysBitmapStore {
public:
  // Takes over the caller's reference to the parsed PNG.
  TPngBitmapStore(const UString& name, TPNGObject* png, TPixelFormat* format, const TLoadFilter& loadFilter);
  void Cleanup() override;

protected:
  // Level 0 once (an empty bitmap of the store's size when the pixels cannot
  // be converted); every other level by halving.
  TMipLevelResult DecodeLevel(int32_t level) override;

private:
  TPNGObject* fPng;
};

TRef<TBitmapStore> LoadPngImage(TStream* src, const UString& fileName, bool takeOwnership, const TLoadFilter& filter);
// The PNG's ICC profile named after the name, or nil.
TRef<TColorProfile> LoadPngColorProfile(TStream* src, const UString& fileName);

// Registers the image loader and the profile reader for ".png".
void InitializeSysPngLoader();

}  // namespace tamrel
