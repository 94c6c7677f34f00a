// A still-image loader that decodes the first frame of any file FFmpeg can
// read. The program registers it for no extension; RegisterFFmpegImageLoader
// is there for builds that want it.
#pragma once

#include <vector>

#include "imaging/images/SysImage.h"

namespace tamrel {

// The first frame in a system bitmap ("A8R8G8B8" when the frame's pixel
// format has alpha, else "R8G8B8") in a store that owns it; nil, with the
// position restored, when the FFmpeg libraries are missing or no frame
// comes out. Never raises.
TRef<TBitmapStore> LoadFFmpegImage(TStream* src, const UString& fileName, bool takeOwnership,
                                   const TLoadFilter& filter);

// Registers LoadFFmpegImage for a copy of the extensions.
void RegisterFFmpegImageLoader(const std::vector<UString>& extensions);

}  // namespace tamrel
