// GIF files as images: the first frame as a still picture (".gif",
// ".gif_first_frame"), or, for ".gif|framesatlas", every frame of a looping
// GIF composited and laid side by side in one row of logical-screen-sized
// cells, described by a TTilesTag on the store.
#pragma once

#include "imaging/images/SysImage.h"

namespace tamrel {

// The atlas never holds more pixels than this (200 MiB at 32 bits). Fuzz
// builds keep atlases small so that claimed screen sizes do not eat the
// fuzzer's memory.
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
inline constexpr int64_t kMaxAtlasPixels = int64_t{1} << 20;
#else
inline constexpr int64_t kMaxAtlasPixels = 52428800;
#endif

TRef<TBitmapStore> LoadGifFirstFrame(TStream* src, const UString& fileName, bool takeOwnership,
                                     const TLoadFilter& filter);
TRef<TBitmapStore> LoadGifFramesAtlas(TStream* src, const UString& fileName, bool takeOwnership,
                                      const TLoadFilter& filter);

// Registers the two loaders; they are the last ones registered.
void InitializeSysGifLoader();

}  // namespace tamrel
