#include "gpu/proxy/ShowServices.h"

#include "gpu/device/Device3D.h"
#include "gpu/screen/Screen3D.h"
#include "imaging/bitmaps/SysBitmap.h"

namespace tamrel {

TDrawerFactory DrawerFactoryHook;
TRootItemFactory RootItemFactoryHook;

bool TCustom3DDrawer::IsReady() const noexcept { return fScreen && fScreen->IsReady(); }

int32_t TCustom3DDrawer::ShaderLevel() const {
  T3DEngine* engine = Device3DInfo();
  if (!fScreen || !engine) return 0;
  return engine->ShaderSupportLevel(fScreen->Adapter(), fScreen);
}

bool TCustom3DDrawer::ReadFrame(TBitmap* bitmap) {
  if (fReadBackMode != kReadBackFrame) return true;
  T3DRenderer* renderer = fScreen ? fScreen->Renderer() : nullptr;
  T3DSurface* surface = nullptr;
  if (!renderer || !renderer->GetWindowSurface(surface) || !surface || !bitmap) return false;
  return surface->ReadPixels(bitmap);
}

TRef<TCustom3DDrawer> CreateDrawer(T3DScreen* screen) {
  return DrawerFactoryHook ? DrawerFactoryHook(screen) : nullptr;
}

TRef<TCustomRootItem> CreateRootItem(uint8_t flags) {
  return RootItemFactoryHook ? RootItemFactoryHook(flags) : nullptr;
}

}  // namespace tamrel
