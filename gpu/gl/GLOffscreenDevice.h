// The off-screen drawing device: a target size and nothing else. Its
// renderer draws on an EGL context of its own (no window, window handle 0)
// and leaves each frame in the back texture for read-back.
#pragma once

#include "gpu/device/Device3D.h"

namespace tamrel {

class TGLOffscreenDevice : public TRendererDevice {
 public:
  static TRef<TGLOffscreenDevice> Create(int32_t width, int32_t height);

  // Nothing for the same size, or from an empty size to another empty one;
  // otherwise the target becomes (0, 0, width, height) and the renderers
  // are told.
  void SetSize(int32_t width, int32_t height) override;

 private:
  TGLOffscreenDevice() noexcept : TRendererDevice(0) {}
};

}  // namespace tamrel
