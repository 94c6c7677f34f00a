#include "gpu/device/Device3D.h"

#include <algorithm>

namespace tamrel {

TEngineFactory EngineFactoryHook;
TAvailable3D Available3DHook;

namespace {

std::mutex gEngineLock;
T3DEngine* gEngine = nullptr;

bool No3D() { return false; }

bool SameRect(const TRect& a, const TRect& b) noexcept {
  return a.Left == b.Left && a.Top == b.Top && a.Right == b.Right && a.Bottom == b.Bottom;
}

}  // namespace

// --- T3DRenderer ---

T3DRenderer::T3DRenderer(TDrawDevice* device) : fDevice(device) {
  if (fDevice) fDevice->fRenderers.push_back(this);
}

void T3DRenderer::Cleanup() {
  if (fDevice) std::erase(fDevice->fRenderers, this);
  fDevice = nullptr;
  TRefObject::Cleanup();
}

// --- TDrawDevice ---

void TDrawDevice::Cleanup() {
  // Each subscriber tells its screen that the device is gone when released.
  auto subscribers = std::move(fLossSubscribers);
  fLossSubscribers.clear();
  for (TRefObject* s : subscribers) TRefObject::DropReference(s);
  for (T3DRenderer* r : fRenderers) r->fDevice = nullptr;
  fRenderers.clear();
  TRefObject::Cleanup();
}

void TDrawDevice::SetTarget(const TRect& target, TPoint position, bool fullScreen) {
  bool sameTarget = SameRect(target, fTarget) || (IsRectEmpty(target) && IsRectEmpty(fTarget));
  if (sameTarget && position.X == fPosition.X && position.Y == fPosition.Y && fullScreen == fFullScreen) return;
  fTarget = target;
  fPosition = position;
  fFullScreen = fullScreen;
  // A renderer may drop itself from the list while being told.
  auto renderers = fRenderers;
  for (T3DRenderer* r : renderers)
    if (std::find(fRenderers.begin(), fRenderers.end(), r) != fRenderers.end()) r->DeviceChanged();
}

TRect TDrawDevice::ScreenRect() const noexcept {
  return {fPosition.X, fPosition.Y, fPosition.X + (fTarget.Right - fTarget.Left),
          fPosition.Y + (fTarget.Bottom - fTarget.Top)};
}

TPoint TDrawDevice::TargetSize() const noexcept { return {fTarget.Right - fTarget.Left, fTarget.Bottom - fTarget.Top}; }

void TDrawDevice::AddLossSubscriber(TRefObject* subscriber) {
  if (subscriber) fLossSubscribers.push_back(subscriber);
}

TRef<TRefObject> TDrawDevice::DetachLossSubscriber(TRefObject* subscriber) {
  auto it = std::find(fLossSubscribers.begin(), fLossSubscribers.end(), subscriber);
  if (it == fLossSubscribers.end()) return nullptr;
  fLossSubscribers.erase(it);
  return TRef<TRefObject>::Adopt(subscriber);
}

// --- The engine singleton and the hooks ---

T3DEngine* Device3DInfo() {
  std::lock_guard lock(gEngineLock);
  if (!gEngine && EngineFactoryHook) gEngine = EngineFactoryHook().Detach();
  return gEngine;
}

void ReleaseDevice3DInfo() {
  T3DEngine* engine;
  {
    std::lock_guard lock(gEngineLock);
    engine = std::exchange(gEngine, nullptr);
  }
  if (engine) TRefObject::DropReference(engine);
}

bool Is3DAvailable() { return Available3DHook && Available3DHook(); }

int32_t GpuVendorClassOf(int32_t vendorId) noexcept {
  switch (vendorId) {
    case 0x163C:
    case 0x8086:
    case 0x8087:
      return 0;
    case 0x10DE:
      return 1;
    case 0x1002:
    case 0x1022:
      return 2;
    default:
      return 3;
  }
}

int32_t GpuVendorClass() {
  T3DEngine* engine = Device3DInfo();
  return GpuVendorClassOf(engine ? engine->GetCapability("Vendor") : -1);
}

void InitializeDevice3D() { Available3DHook = TAvailable3D::Of<&No3D>(); }

void FinalizeDevice3D() {
  ReleaseDevice3DInfo();
  Available3DHook = {};
}

}  // namespace tamrel
