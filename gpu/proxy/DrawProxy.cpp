#include "gpu/proxy/DrawProxy.h"

#include "gpu/screen/Screen3D.h"

namespace tamrel {

TDrawProxyFactory DrawProxyFactory;

// --- TDeviceWrapper ---

void TDeviceWrapper::Cleanup() {
  fDrawer.Reset();
  TRefObject::Cleanup();
}

bool TDeviceWrapper::Setup(TPoint size, bool fieldMode, bool verticalAveraging, bool fieldOrder, bool, bool) {
  fSize = size;
  fFieldMode = fieldMode;
  fVerticalAveraging = verticalAveraging;
  fFieldOrder = fieldOrder;
  return true;
}

void TDeviceWrapper::SetReadBack(uint8_t mode) noexcept {
  if (fDrawer) fDrawer->SetReadBackMode(mode);
}

// --- TSimpleWrapper ---

TSimpleWrapper::TSimpleWrapper() : fScreen(MakeRef<T3DScreen>()) { MakeDrawer(fScreen.Get()); }

void TSimpleWrapper::Cleanup() {
  fScreen.Reset();
  TDeviceWrapper::Cleanup();
}

void TSimpleWrapper::SetDevice(TDrawDevice* device) {
  fScreen->SetDevice(device);
  if (Drawer()) Drawer()->InitShaders();
}

bool TSimpleWrapper::Draw(TDrawItem* item) {
  if (!Drawer()) return false;
  bool drawn = Drawer()->DrawItem(item, State());
  if (Drawer()->ReadBackMode() == TCustom3DDrawer::kReadBackNone) return true;
  return drawn && Drawer()->ReadFrame(TargetBitmap());
}

// --- TDrawProxy ---

TDrawProxy::TDrawProxy(TRef<TDeviceWrapper> wrapper) : fWrapper(std::move(wrapper)), fRoot(CreateRootItem(1)) {}

void TDrawProxy::Cleanup() {
  fRoot.Reset();
  fWrapper.Reset();
  fDevice.Reset();
  TRefObject::Cleanup();
}

bool TDrawProxy::NeedsResize(TPoint topLeft, TPoint bottomRight) const noexcept {
  if (!fWrapper || !fWrapper->DrawerReady()) return true;
  TRect r{topLeft.X, topLeft.Y, bottomRight.X, bottomRight.Y};
  if (IsRectEmpty(r) && IsRectEmpty(fFrame)) return false;
  return !(r.Left == fFrame.Left && r.Top == fFrame.Top && r.Right == fFrame.Right && r.Bottom == fFrame.Bottom);
}

bool TDrawProxy::Resize(TPoint topLeft, TPoint bottomRight, const TDrawState& state) {
  if (!fWrapper) return false;
  // The screen hears of the old device's end through its loss messenger.
  fDevice.Reset();
  T3DEngine* engine = Device3DInfo();
  if (engine) fDevice = engine->CreateOffscreenDevice(bottomRight.X - topLeft.X, bottomRight.Y - topLeft.Y);
  fWrapper->SetDevice(fDevice.Get());
  if (!fWrapper->DrawerReady()) return false;
  fFrame = {topLeft.X, topLeft.Y, bottomRight.X, bottomRight.Y};
  fState = state;
  fWrapper->SetState(state);
  return true;
}

bool TDrawProxy::Render(std::span<TRefObject* const> containers, TRefObject* overlay) {
  if (!fWrapper || !fWrapper->DrawerReady() || !fRoot) return false;
  bool selected = fRoot->SelectSlides(containers, overlay);
  fRoot->FrameState = fState;
  return selected && fWrapper->Draw(fRoot.Get());
}

}  // namespace tamrel
