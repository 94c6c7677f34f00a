#include "gpu/gl/GLEngine.h"

#include <cstring>

#include "core/screen/kxScreen.h"
#include "gpu/gl/GLOffscreenDevice.h"
#include "gpu/gl/GLRenderer.h"

namespace tamrel {

namespace {

int64_t OverlapArea(const TRect& a, const TRect& b) noexcept {
  int64_t width = static_cast<int64_t>(std::min(a.Right, b.Right)) - std::max(a.Left, b.Left);
  int64_t height = static_cast<int64_t>(std::min(a.Bottom, b.Bottom)) - std::max(a.Top, b.Top);
  return width > 0 && height > 0 ? width * height : 0;
}

TRef<T3DEngine> MakeGLEngine() { return MakeRef<TGLEngine>(); }
bool GLAvailable() { return true; }

}  // namespace

TRef<TRendererDevice> TGLEngine::CreateOffscreenDevice(int32_t width, int32_t height) {
  return TGLOffscreenDevice::Create(width, height);
}

int32_t TGLEngine::AdapterForRect(const TRect& rect) {
  TScreen* screen = ScreenInstance();
  if (!screen) return 0;
  int32_t best = 0;
  int64_t bestArea = 0;
  for (int32_t i = 0; i < screen->DisplayCount(); ++i) {
    TDisplay* display = screen->DisplayAt(i);
    int64_t area = display ? OverlapArea(rect, display->PixelBounds()) : 0;
    if (area > bestArea) best = i, bestArea = area;
  }
  return best;
}

int32_t TGLEngine::GetCapability(std::string_view name) {
  if (name == "MaxTexWidth" || name == "MaxTexHeight") return 4096;
  if (name == "Vendor") return -1;
  return 0;
}

bool TGLEngine::GetAdapterInfo(int32_t adapterId, TAdapterInfo& info) {
  info = {};
  TScreen* screen = ScreenInstance();
  TDisplay* display = screen ? screen->DisplayAt(adapterId) : nullptr;
  if (!display) {
    // GL draws through EGL whatever the displays: without any, adapter 0 is
    // the GPU alone (no bounds, no refresh rate), so off-screen devices still
    // get renderers on a machine without a display.
    return adapterId == 0 && (!screen || screen->DisplayCount() == 0);
  }
  TRect bounds = display->PixelBounds();
  const int32_t edges[4] = {bounds.Left, bounds.Top, bounds.Right, bounds.Bottom};
  std::memcpy(info.Words, edges, sizeof edges);
  // The screen reports one refresh rate, the main display's.
  info.Words[2] = static_cast<uint64_t>(static_cast<int64_t>(screen->RefreshRate()));
  return true;
}

TRef<T3DRenderer> TGLEngine::CreateRenderer(TDrawDevice* device, const TRendererCreation&) {
  return TGLRenderer::Create(device);
}

void InitializeGLEngine() {
  EngineFactoryHook = TEngineFactory::Of<&MakeGLEngine>();
  Available3DHook = TAvailable3D::Of<&GLAvailable>();
}

}  // namespace tamrel
