#include "media/ffmpeg/FFmpegImageLoader.h"

#include "core/streams/kxStream.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/loaders/LoaderUtils.h"
#include "media/ffmpeg/FFMpegDll2.h"
#include "media/ffmpeg/FFMpegUtils2.h"
#include "media/ffmpeg/FFMpegVideo.h"

namespace tamrel {

namespace {

TRef<TSysBitmap> DecodeFirstFrame(TStream* src, const UString& fileName) {
  auto video = MakeRef<TFFMpegVideo>();
  TRef<TSysBitmap> bitmap;
  if (video->Open(src, fileName) && video->DecodeNextFrame(TFFMpegVideo::kFirstFrameTime) && video->FrameInfo.Valid) {
    const FFMpegVideo::TFrameInfo& frame = video->FrameInfo;
    if (frame.Width >= 1 && frame.Height >= 1) {
      bitmap = NewSysBitmap(frame.Width, frame.Height,
                            PixelFormatHasAlpha(frame.PixelFormat) ? FormatA8R8G8B8 : FormatR8G8B8);
      if (bitmap && !video->CopyToBitmap(bitmap.Get())) bitmap.Reset();
    }
  }
  video->Close();
  return bitmap;
}

}  // namespace

TRef<TBitmapStore> LoadFFmpegImage(TStream* src, const UString& fileName, bool takeOwnership,
                                   const TLoadFilter& /*filter*/) {
  if (!src || !LoadFFmpeg(0)) return nullptr;
  const int64_t start = src->GetPosition();
  try {
    if (TRef<TSysBitmap> bitmap = DecodeFirstFrame(src, fileName)) {
      auto store = MakeRef<TWrapperBitmapStore>(fileName, bitmap.Detach(), true);
      if (takeOwnership) TRefObject::DropReference(src);
      return store;
    }
  } catch (...) {
    // Declined like any unreadable file.
  }
  RestorePosition(src, start);
  return nullptr;
}

void RegisterFFmpegImageLoader(const std::vector<UString>& extensions) {
  RegisterImageLoader(&LoadFFmpegImage, extensions);
}

}  // namespace tamrel
