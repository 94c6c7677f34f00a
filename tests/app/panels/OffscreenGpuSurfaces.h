// Forms get the GPU drawer with its screen on an off-screen GL device of
// the given size (llvmpipe), so that show viewers draw and play as in a
// window. Installed for the object's life.
#pragma once

#include <cstdint>
#include <utility>

#include "core/base/Hooks.h"
#include "gpu/device/Device3D.h"
#include "gpu/drawer/Dev3DDrawer.h"
#include "gpu/screen/Screen3D.h"
#include "ui/drawform/kxDrawForm.h"
#include "ui/forms/kxForms.h"
#include "ui/services/kxDrawFormServices.h"

namespace tamrel {

class TOffscreenGpuSurfaces {
public:
  TOffscreenGpuSurfaces(int32_t width, int32_t height) {
    if (T3DEngine* engine = Device3DInfo()) Device = engine->CreateOffscreenDevice(width, height);
    fPrevious = InstallHook(DrawSurfaceFactory, TDrawSurfaceFactoryProc::Of<&TOffscreenGpuSurfaces::Make>(this));
  }
  ~TOffscreenGpuSurfaces() { DrawSurfaceFactory = fPrevious; }
  TOffscreenGpuSurfaces(const TOffscreenGpuSurfaces&) = delete;
  TOffscreenGpuSurfaces& operator=(const TOffscreenGpuSurfaces&) = delete;

  TRef<TRendererDevice> Device;

private:
  static bool Make(TOffscreenGpuSurfaces* self, TDrawForm* form, uint8_t) {
    if (!form || !self->Device) return false;
    auto drawer = MakeRef<TDev3DDrawer>(MakeRef<TDrawDevice2>(form));
    drawer->Screen()->SetDevice(self->Device.Get());
    form->AttachSurface(MakeRef<TDevDrawSurface>(std::move(drawer)));
    return true;
  }

  TDrawSurfaceFactoryProc fPrevious;
};

}  // namespace tamrel
