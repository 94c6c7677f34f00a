#include "gpu/gl/GLOffscreenDevice.h"

namespace tamrel {

namespace {

bool Empty(const TRect& r) noexcept { return r.Right <= r.Left || r.Bottom <= r.Top; }

}  // namespace

TRef<TGLOffscreenDevice> TGLOffscreenDevice::Create(int32_t width, int32_t height) {
  TRef<TGLOffscreenDevice> device = TRef<TGLOffscreenDevice>::Adopt(new TGLOffscreenDevice());
  device->SetSize(width, height);
  return device;
}

void TGLOffscreenDevice::SetSize(int32_t width, int32_t height) {
  const TRect target{0, 0, width, height};
  const TRect& current = Target();
  bool same = target.Left == current.Left && target.Top == current.Top && target.Right == current.Right &&
              target.Bottom == current.Bottom;
  if (same || (Empty(target) && Empty(current))) return;
  SetTarget(target, {0, 0}, false);
}

}  // namespace tamrel
