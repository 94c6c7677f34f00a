#include "media/ffmpeg/FrameReference.h"

#include <array>

#include "gpu/textures/Dev3DYUV.h"
#include "media/ffmpeg/FFmpegApi.h"

namespace tamrel {

TRef<TFrameMemory> TFrameMemory::Of(const AVFrame& frame) {
  if (!frame.buf[0]) return nullptr;
  auto memory = MakeRef<TFrameMemory>();
  memory->fFrame = ff::av_frame_alloc();
  if (!memory->fFrame || ff::av_frame_ref(memory->fFrame, &frame) < 0) return nullptr;
  return memory;
}

void TFrameMemory::Cleanup() {
  ff::av_frame_free(&fFrame);
  TPlaneMemory::Cleanup();
}

bool CommitFrameByReference(TYUVImage* image, const AVFrame& frame) {
  auto* gpuImage = dynamic_cast<T3DYUV*>(image);
  if (!gpuImage || gpuImage->IsDeep || gpuImage->IsGray || gpuImage->IsBGRA) return false;
  // Studio range only: the planes are drawn as such.
  if (frame.format != AV_PIX_FMT_YUV420P) return false;
  if (frame.width != image->Width || frame.height != image->Height) return false;
  TRef<TFrameMemory> memory = TFrameMemory::Of(frame);
  if (!memory) return false;
  const AVFrame& held = *memory->Frame();
  const TPoint chroma{image->ChromaWidth(), image->ChromaHeight()};
  const TPoint sizes[3] = {{held.width, held.height}, chroma, chroma};
  std::array<TPlaneRows, 3> planes;
  for (std::size_t i = 0; i < planes.size(); ++i)
    planes[i] = {memory, held.data[i], held.linesize[i], sizes[i]};
  return gpuImage->CommitFrame(planes);
}

}  // namespace tamrel
