// A decoded frame handed to a GPU frame image by reference instead of
// copied: the image's plane textures upload straight from the decoder's
// memory. The reference keeps that memory the frame's, so the decoder's
// pool hands it out again only once every texture has let go of it.
#pragma once

#include "gpu/device/Device3D.h"

struct AVFrame;

namespace tamrel {

class TYUVImage;

// Holds one reference to a frame's buffers; dropped on whatever thread
// lets go last.
class TFrameMemory : public TPlaneMemory {
 public:
  // Nil for a frame that is not reference counted (a reference would copy it).
  static TRef<TFrameMemory> Of(const AVFrame& frame);
  void Cleanup() override;

  const AVFrame* Frame() const noexcept { return fFrame; }

 private:
  AVFrame* fFrame = nullptr;
};

// Commits an 8-bit planar 4:2:0 frame of the image's size to a GPU frame
// image by reference. False, with nothing committed, for any other frame or
// image: the caller copies those.
bool CommitFrameByReference(TYUVImage* image, const AVFrame& frame);

}  // namespace tamrel
