#include "gpu/proxy/ShowServices.h"

#include "gpu/device/Device3D.h"
#include "gpu/screen/Screen3D.h"
#include "imaging/bitmaps/SysBitmap.h"

namespace tamrel {

TDrawerFactory DrawerFactoryHook;
TRootItemFactory RootItemFactoryHook;

bool TCustom3DDrawer::IsReady() const noexcept { return fScreen && fScreen->IsReady(); }

bool TCustom3DDrawer::CoversViewport(const std::array<T3DPoint, 4>& corners) const {
  if (!TCustom3DDrawer::IsReady()) return false;
  std::array<TFloatPoint, 4> pixels;
  for (std::size_t i = 0; i < corners.size(); ++i) {
    // Off the depth-0 plane the perspective would bend the edges.
    if (corners[i].Z != 0) return false;
    pixels[i] = fScreen->TargetPixelOf(corners[i]);
  }
  // The quad's winding: every pixel centre must lie on its inner side of
  // each edge.
  const auto side = [&](std::size_t i, double x, double y) {
    const TFloatPoint& a = pixels[i];
    const TFloatPoint& b = pixels[(i + 1) % 4];
    return (double{b.X} - a.X) * (y - a.Y) - (double{b.Y} - a.Y) * (x - a.X);
  };
  const TFloatPoint& c = pixels[2];
  const double winding = side(0, c.X, c.Y);
  if (winding == 0) return false;
  const TRect& port = fScreen->GetDrawState().Viewport;
  const double xs[2] = {port.Left + 0.5, port.Right - 0.5}, ys[2] = {port.Top + 0.5, port.Bottom - 0.5};
  for (std::size_t i = 0; i < 4; ++i)
    for (const double x : xs)
      for (const double y : ys)
        if (side(i, x, y) * winding <= 0) return false;
  return true;
}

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
