#include "gpu/screen/Screen3D.h"

#include <algorithm>

#include "core/base/kpTime.h"
#include "core/screen/kxScreen.h"
#include "core/threads/kpThreads2.h"
#include "gpu/screen/DeviceObjects.h"

namespace tamrel {

namespace {

bool SameTarget(const TRect& a, const TRect& b) noexcept {
  bool equal = a.Left == b.Left && a.Top == b.Top && a.Right == b.Right && a.Bottom == b.Bottom;
  return equal || (IsRectEmpty(a) && IsRectEmpty(b));
}

int64_t OverlapAreaOf(const TRect& a, const TRect& b) noexcept {
  int64_t w = int64_t{std::min(a.Right, b.Right)} - std::max(a.Left, b.Left);
  int64_t h = int64_t{std::min(a.Bottom, b.Bottom)} - std::max(a.Top, b.Top);
  return w > 0 && h > 0 ? w * h : 0;
}

uint32_t SystemTick() { return TickCount32(); }
void SystemPause(int32_t ms) { PauseMs(ms); }

}  // namespace

// --- T3DObject ---

T3DObject::T3DObject(T3DScreen* screen) : fScreen(screen) {
  if (!fScreen) return;
  fLock = TRef<TCriticalSection>::Share(fScreen->fObjectLock.Get());
  TCriticalSectionGuard guard(fLock.Get());
  fIndex = static_cast<int32_t>(fScreen->fObjects.size());
  fScreen->fObjects.push_back(this);
}

void T3DObject::Cleanup() {
  ReleaseDeviceObject();
  if (fLock) {
    TCriticalSectionGuard guard(fLock.Get());
    if (fScreen) {
      auto& list = fScreen->fObjects;
      auto slot = static_cast<std::size_t>(fIndex);
      // Swap-removal: the last object takes the freed slot.
      if (fIndex >= 0 && slot < list.size() && list[slot] == this) {
        T3DObject* last = list.back();
        list[slot] = last;
        last->fIndex = fIndex;
        list.pop_back();
      }
      fScreen = nullptr;
    }
  }
  fLock.Reset();
  TRefObject::Cleanup();
}

// --- TDeviceKilledMessenger ---

void TDeviceKilledMessenger::Cleanup() {
  if (fScreen) fScreen->DeviceGone();
  fScreen = nullptr;
  TRefObject::Cleanup();
}

// --- TScreenEvent ---

TScreenEvent::TScreenEvent(T3DScreen* screen) : fOwner(screen) {
  if (!fOwner) return;
  fNext = fOwner->fEvents;
  fOwner->fEvents = this;
}

void TScreenEvent::Cleanup() {
  if (fOwner) {
    for (TScreenEvent** link = &fOwner->fEvents; *link; link = &(*link)->fNext)
      if (*link == this) {
        *link = fNext;
        break;
      }
  }
  fOwner = nullptr;
  fNext = nullptr;
  TRefObject::Cleanup();
}

void TScreenEvent::Fire(int32_t code, intptr_t param) {
  if (Handler) Handler(fOwner, code, param);
}

// --- T3DScreen ---

int32_t T3DScreen::FrameIntervalForRate(int32_t rate) noexcept {
  if (rate < 1) rate = 60;
  if (rate <= 60) return 15;
  int32_t period = 1000 / rate;
  return period > 2 ? period - 1 : 1;
}

T3DScreen::T3DScreen()
    : fObjectLock(MakeRef<TCriticalSection>()),
      fTick(TTickSource::Of<&SystemTick>()),
      fPause(TPauseProc::Of<&SystemPause>()) {
  TScreen* screen = ScreenInstance();
  fFrameInterval = FrameIntervalForRate(screen ? screen->RefreshRate() : 0);
  fMeshBuffer = MakeRef<TVertexBuffer>(this);
  fQuadBuffer = MakeRef<TVertexBuffer>(this);
}

void T3DScreen::Cleanup() {
  ReleasePending();  // while their objects still belong to the screen
  while (fEvents) {
    TScreenEvent* event = fEvents;
    fEvents = event->fNext;
    event->fOwner = nullptr;
    event->fNext = nullptr;
  }
  if (fMessenger) {
    fMessenger->Detach();
    TRef<TRefObject> held = fDevice ? fDevice->DetachLossSubscriber(fMessenger) : nullptr;
    fMessenger = nullptr;
  }
  for (TRef<TShader>& shader : fShaders) shader.Reset();
  fRenderer.Reset();
  NoteReadiness();
  fQuadBuffer.Reset();
  fMeshBuffer.Reset();
  fTargets.clear();
  if (fObjectLock) {
    TCriticalSectionGuard guard(fObjectLock.Get());
    for (T3DObject* object : fObjects) object->fScreen = nullptr;
    fObjects.clear();
  }
  fObjectLock.Reset();
  fDevice = nullptr;
  TRefObject::Cleanup();
}

bool T3DScreen::ReleaseOnDrawingThread(T3DObject* anchor, TRef<TRefObject>& object) {
  if (!anchor || !anchor->fLock) return false;
  TCriticalSectionGuard guard(anchor->fLock.Get());
  if (!anchor->fScreen) return false;
  anchor->fScreen->fPendingReleases.push_back(std::move(object));
  return true;
}

int32_t T3DScreen::PendingReleaseCount() const {
  if (!fObjectLock) return 0;
  TCriticalSectionGuard guard(fObjectLock.Get());
  return static_cast<int32_t>(fPendingReleases.size());
}

void T3DScreen::ReleasePending() {
  if (!fObjectLock) return;
  std::vector<TRef<TRefObject>> pending;
  {
    TCriticalSectionGuard guard(fObjectLock.Get());
    pending.swap(fPendingReleases);
  }
  // Released outside the lock: their device objects take it to leave the list.
  pending.clear();
}

T3DObject* T3DScreen::ObjectAt(int32_t index) const noexcept {
  return index >= 0 && static_cast<std::size_t>(index) < fObjects.size() ? fObjects[static_cast<std::size_t>(index)]
                                                                           : nullptr;
}

void T3DScreen::SetClock(TTickSource tick, TPauseProc pause) noexcept {
  fTick = tick;
  fPause = pause;
}

TRect T3DScreen::ChooseTarget(TDrawDevice* device) const {
  if (!device->FullScreen()) return device->Target();
  TScreen* screen = ScreenInstance();
  int32_t count = screen ? screen->DisplayCount() : 0;
  if (count < 1) return device->Target();
  TRect area = device->ScreenRect();
  int32_t best = 0;
  int64_t bestArea = 0;
  for (int32_t i = 0; i < count; ++i) {
    TDisplay* display = screen->DisplayAt(i);
    int64_t overlap = display ? OverlapAreaOf(display->PixelBounds(), area) : 0;
    if (overlap > bestArea) {
      bestArea = overlap;
      best = i;
    }
  }
  TDisplay* chosen = screen->DisplayAt(best);
  return chosen ? chosen->PixelBounds() : device->Target();
}

void T3DScreen::SetDevice(TDrawDevice* device) {
  TRect target = device ? ChooseTarget(device) : TRect{0, 0, 0, 0};
  bool fullScreen = device && device->FullScreen();
  if (device == fDevice && fullScreen == fFullScreen && SameTarget(target, fTarget)) return;
  bool deviceChanged = device != fDevice;
  if (deviceChanged) {
    // A messenger is listed with the current device whenever there is one.
    TRef<TRefObject> messenger;
    if (fMessenger && fDevice) messenger = fDevice->DetachLossSubscriber(fMessenger);
    if (!messenger) {
      messenger = MakeRef<TDeviceKilledMessenger>(this);
      fMessenger = static_cast<TDeviceKilledMessenger*>(messenger.Get());
    }
    if (device) {
      device->AddLossSubscriber(messenger.Detach());
    } else {
      // Without a device nothing holds the messenger.
      fMessenger->Detach();
      fMessenger = nullptr;
    }
  }
  if (deviceChanged || fullScreen || fFullScreen) ReleaseDeviceObjects();
  fTarget = target;
  fDevice = device;
  fFullScreen = fullScreen;
  fWindowHandle = device ? device->WindowHandle() : 0;
  RecreateRenderer();
}

void T3DScreen::DeviceGone() noexcept {
  fDevice = nullptr;
  fMessenger = nullptr;
}

void T3DScreen::RecreateRenderer() {
  MakeRenderer();
  NoteReadiness();
}

void T3DScreen::MakeRenderer() {
  if (IsRectEmpty(fTarget)) return;
  int32_t width = fTarget.Right - fTarget.Left, height = fTarget.Bottom - fTarget.Top;
  fDrawState.Viewport = {0, 0, width, height};
  fDrawState.ViewRect = IntRectToFloatRect(fTarget);
  fDrawState.ViewSize = {static_cast<float>(width), static_cast<float>(height)};
  ResetRenderer();
  T3DEngine* engine = Device3DInfo();
  if (!fDevice || !engine || !engine->IsUsable()) return;
  fAdapter = engine->AdapterForRect(fDevice->ScreenRect());
  TRendererCreation creation{};
  if (!engine->GetAdapterInfo(fAdapter, creation.Adapter)) return;
  creation.AdapterId = fAdapter;
  fRenderer = engine->CreateRenderer(fDevice, creation);
  if (fRenderer) fRenderer->OnDeviceLost = T3DRenderer::TDeviceLostHandler::Bind<&T3DScreen::HandleDeviceLost>(this);
}

void T3DScreen::HandleDeviceLost(T3DRenderer*) { ResetRenderer(); }

void T3DScreen::CheckDevice() {
  if (!fDevice) return;
  TRect target = ChooseTarget(fDevice);
  bool fullScreen = fDevice->FullScreen();
  if (fRenderer && SameTarget(target, fTarget) && fDevice->WindowHandle() == fWindowHandle &&
      fullScreen == fFullScreen)
    return;
  if (fFullScreen || fullScreen) ReleaseDeviceObjects();
  fFullScreen = fullScreen;
  fTarget = target;
  fWindowHandle = fDevice->WindowHandle();
  RecreateRenderer();
}

void T3DScreen::NoteReadiness() noexcept {
  // An empty target keeps its old renderer (RecreateRenderer) but draws nothing.
  fUsable.store(fRenderer && fRenderer->DeviceState() != T3DRenderer::kDeviceLost && !IsRectEmpty(fTarget),
                std::memory_order_release);
}

void T3DScreen::ReleaseDeviceObjects() {
  TCriticalSectionGuard guard(fObjectLock.Get());
  // A release never unregisters, so the list stays as it is while walked.
  for (std::size_t i = 0; i < fObjects.size(); ++i) fObjects[i]->ReleaseDeviceObject();
}

void T3DScreen::ClearTargets() {
  fTargets.clear();
  fTargetOrigin = {0, 0};
}

void T3DScreen::ResetRenderer() {
  // The renderer may be the caller (its device-lost handler): keep it
  // alive until this returns.
  TRef<T3DRenderer> old = std::move(fRenderer);
  NoteReadiness();
  fReady = false;
  ClearTargets();
  // Textures, lists and programs live in the renderer's own GL context:
  // none of them serves the next renderer, so they are made again there.
  if (old) ReleaseDeviceObjects();
  BroadcastEvent(TScreenEvent::kRendererDropped, 0);
  old.Reset();
}

void T3DScreen::BroadcastEvent(int32_t code, intptr_t param) {
  for (TScreenEvent* event = fEvents; event;) {
    // The handler may free the event: take the link first.
    TScreenEvent* next = event->fNext;
    if (event->fOwner) event->Fire(code, param);
    event = next;
  }
}

void T3DScreen::CompileLostShaders() {
  TCriticalSectionGuard guard(fObjectLock.Get());
  for (std::size_t i = 0; i < fObjects.size(); ++i) {
    auto* shader = dynamic_cast<TShader*>(fObjects[i]);
    // Programs not used yet are compiled on their first use.
    if (shader && shader->Used() && (!shader->Compiled() || shader->DeviceShader()->Lost())) shader->Compile();
  }
}

void T3DScreen::BeginDraw() {
  if (++fDrawDepth > 1) return;
  ReleasePending();
  CheckDevice();
  bool ready = IsReady();
  if (ready && !fReady && fRenderer) CompileLostShaders();
  fReady = ready;
  if (!ready) return;
  fRenderer->SetTwoSided(true);
  fQuadBuffer->Prepare(kQuadTriangles, 2);
  fMeshBuffer->Prepare(kMeshTriangles, 2);
  if (fTargets.empty()) {
    fTargets.push_back(MakeRef<TRenderTargetWrapper>(TPoint{0, 0}, fRenderer->GetRenderTarget()));
    TDrawState state = fDrawState;
    state.TranslationX = state.TranslationY = 0;
    SetDrawState(state);
  }
  fRenderer->BeginScene();
}

bool T3DScreen::EndDraw(bool present) {
  if (--fDrawDepth > 0) return true;
  fDrawDepth = 0;
  if (!IsReady()) return false;
  ++fFrameCounter;
  bool result = fRenderer->EndScene();
  if (present) result = PresentPaced({0, 0, fTarget.Right - fTarget.Left, fTarget.Bottom - fTarget.Top});
  return result;
}

bool T3DScreen::PresentPaced(const TRect& rect) {
  uint32_t elapsed = fTick() - fLastPresent;
  if (elapsed < static_cast<uint32_t>(std::max(fFrameInterval, 0)))
    fPause(fFrameInterval - static_cast<int32_t>(elapsed) - 1);
  bool result = fRenderer && fRenderer->Present(rect, rect);
  fLastPresent = fTick();
  return result;
}

}  // namespace tamrel
