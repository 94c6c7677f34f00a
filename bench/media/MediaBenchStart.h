// What the media benchmarks share: the program's start-up with FFmpeg from
// the bundle, once per process, and a YUV image over three plain planes.
#pragma once

#include <mutex>

#include "bench/BenchStart.h"
#include "core/files/linuxFolders.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/bitmaps/kxYUVImage.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "media/MediaInit.h"
#include "media/ffmpeg/FFMpegDll2.h"

namespace tamrel {

// True when FFmpeg loaded; the process ends without shutting anything down.
inline bool StartMediaLibraries() {
  static const bool loaded = [] {
    StartImagingLibraries();
    InitializeMedia();
    LibAVFolder = AppFrameworksFolder() + u"/LibAV/";
    return LoadFFmpeg(63);
  }();
  return loaded;
}

class TPlaneImage : public TYUVImage {
public:
  TPlaneImage(int32_t width, int32_t height) : TYUVImage(width, height) {
    fPlanes[fc_y] = NewSysBitmap(width, height, FormatY8);
    fPlanes[fc_u] = NewSysBitmap(ChromaWidth(), ChromaHeight(), FormatY8);
    fPlanes[fc_v] = NewSysBitmap(ChromaWidth(), ChromaHeight(), FormatY8);
  }
  TBitmap* LockPlane(TFrameComponent component) override { return component <= fc_v ? fPlanes[component].Get() : nullptr; }
  bool UnlockPlane(TFrameComponent, TBitmap*) override { return true; }
  void Commit() override {}

private:
  TRef<TSysBitmap> fPlanes[3];
};

}  // namespace tamrel
