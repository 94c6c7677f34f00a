// Windows BMP and DIB files as images, decoded at once.
#pragma once

#include "imaging/images/SysImage.h"

namespace tamrel {

TRef<TBitmapStore> LoadBmpImage(TStream* src, const UString& fileName, bool takeOwnership, const TLoadFilter& filter);

// Registers the loader for ".bmp" and ".dib".
void InitializeSysBmpLoader();

}  // namespace tamrel
