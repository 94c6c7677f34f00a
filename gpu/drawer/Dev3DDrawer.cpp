#include "gpu/drawer/Dev3DDrawer.h"

#include <cmath>
#include <utility>

#include "gpu/screen/Screen3D.h"
#include "gpu/textures/Dev3DExt2.h"
#include "gpu/textures/Dev3DTexStore.h"
#include "ui/drawform/kxDrawForm.h"
#include "ui/forms/kxForms.h"

namespace tamrel {

namespace {

TRect RectOf(const TPoint& topLeft, const TPoint& bottomRight) noexcept {
  return {topLeft.X, topLeft.Y, bottomRight.X, bottomRight.Y};
}

int32_t ControllerWindowHandle(TKxForm* form) noexcept {
  return form && form->Controller() ? form->Controller()->WindowHandle() : -1;
}

// The surface hands over the platform window (the controller's Handle);
// the device wants the window's index, which the controller knows.
int32_t DeviceHandleOf(TKxForm* form, void* windowHandle) noexcept {
  if (form && form->Controller() && form->Controller()->Handle() == windowHandle)
    return form->Controller()->WindowHandle();
  return static_cast<int32_t>(reinterpret_cast<intptr_t>(windowHandle));
}

uint32_t ArgbOf(TColor color) noexcept { return static_cast<uint32_t>(color); }

// Whether every texel of the placed picture covers at least one pixel each
// way: its axes lie along the window's (turned by a quarter or mirrored at
// most) and neither steps less than a pixel. Such a drawing samples level 0
// alone, so its texture needs no mip chain; a rotation by another angle is
// left to the chain, whose level the driver picks from approximate slopes.
bool ShownAtLeastFullSize(const TDrawMatrix& m) noexcept {
  if (m.M12 == 0 && m.M21 == 0) return std::fabs(m.M11) >= 1 && std::fabs(m.M22) >= 1;
  if (m.M11 == 0 && m.M22 == 0) return std::fabs(m.M12) >= 1 && std::fabs(m.M21) >= 1;
  return false;
}

TDrawSurfaceFactoryProc gPreviousFactory;
bool gInstalled = false;

}  // namespace

TDrawDevice2::TDrawDevice2(TKxForm* form) : TDrawDevice(ControllerWindowHandle(form)), fForm(form) {}

TDev3DDrawer::TDev3DDrawer(TRef<TDrawDevice2> device) : fDevice(std::move(device)), fScreen(MakeRef<T3DScreen>()) {
  fScreen->SetDevice(fDevice.Get());
}

void TDev3DDrawer::Cleanup() {
  // Textures belong to the screen's renderer, which belongs to the device.
  fTextureManager.Reset();
  fScreen.Reset();
  fDevice.Reset();
  TDevDrawer::Cleanup();
}

void TDev3DDrawer::SetBounds(void* windowHandle, const TPoint& topLeft, const TPoint& bottomRight) {
  TDevDrawer::SetBounds(windowHandle, topLeft, bottomRight);
  if (!fDevice) return;
  TKxForm* form = fDevice->Form();
  fDevice->SetWindowHandle(DeviceHandleOf(form, windowHandle));
  const TPoint position = form ? form->LocalToScreen(topLeft) : topLeft;
  fDevice->SetTarget(RectOf(topLeft, bottomRight), position, false);
}

bool TDev3DDrawer::SetClip(const TPoint& topLeft, const TPoint& bottomRight) {
  const TRect wanted = RectOf(topLeft, bottomRight);
  if ((wanted.Left == fClip.Left && wanted.Top == fClip.Top && wanted.Right == fClip.Right &&
       wanted.Bottom == fClip.Bottom) ||
      (IsRectEmpty(wanted) && IsRectEmpty(fClip)))
    return !IsRectEmpty(fClip);
  const TPoint size = Size();
  TRect clip{std::max(wanted.Left, 0), std::max(wanted.Top, 0), std::min(wanted.Right, size.X),
             std::min(wanted.Bottom, size.Y)};
  if (IsRectEmpty(clip)) {
    fClip = kInvertedEmptyRect;
    return false;
  }
  fClip = clip;
  const int32_t width = clip.Right - clip.Left, height = clip.Bottom - clip.Top;
  TDrawState state;
  state.Viewport = clip;
  state.ViewRect = {0, 0, static_cast<float>(width), static_cast<float>(height)};
  state.ViewSize = {static_cast<float>(width), static_cast<float>(height)};
  state.PixelOrigin = {0, 0};
  state.TranslationX = 0;
  state.TranslationY = 0;
  fScreen->SetDrawState(state);
  return true;
}

bool TDev3DDrawer::ResetClip() { return SetClip({0, 0}, Size()); }

bool TDev3DDrawer::BeginPaint() {
  fScreen->BeginDraw();
  // Inverted, so the first clip is always applied to the new frame.
  fClip = kInvertedEmptyRect;
  ResetClip();
  return fScreen->IsReady();
}

void TDev3DDrawer::FillRect(const TPoint& topLeft, const TPoint& bottomRight, TColor color) {
  const uint32_t argb = ArgbOf(color);
  const uint32_t alpha = argb >> 24;
  if (alpha == 0) return;
  const TRect r = RectOf(topLeft, bottomRight);
  if (!RectInside(r, fClip)) ResetClip();
  const TPoint size = Size();
  if (alpha == 255 && !RectShortOfSize(r, size.X, size.Y)) {
    fScreen->ClearRect(argb, r);
    return;
  }
  const float l = static_cast<float>(r.Left), t = static_cast<float>(r.Top);
  const float rt = static_cast<float>(r.Right), b = static_cast<float>(r.Bottom);
  fScreen->DrawFilledQuad({argb, argb, argb, argb}, {T3DPoint{l, t, 0}, T3DPoint{rt, t, 0}, T3DPoint{l, b, 0},
                                                      T3DPoint{rt, b, 0}});
}

void TDev3DDrawer::DrawImage(TImage* image, const TPoint& topLeft, const TPoint& bottomRight,
                             const TDrawerImageParams& params) {
  if (!image) return;
  const TRect r = RectOf(topLeft, bottomRight);
  const bool same = r.Left == fClip.Left && r.Top == fClip.Top && r.Right == fClip.Right && r.Bottom == fClip.Bottom;
  if (!same && !(IsRectEmpty(r) && IsRectEmpty(fClip))) SetClip(topLeft, bottomRight);
  TImageTex* texture = GetImageTexStore(image)->GetImageTex(GetTextureManager(), image);
  if (!texture) return;
  const float opacity = std::clamp(params.Opacity, 0.0f, 1.0f);
  texture->SetOpacity(static_cast<uint8_t>(std::nearbyint(opacity * 255.0f)));
  texture->SetPointSampling(params.ParamFlag != 0);
  // Every picture is sampled through the mips (the driver's filtering
  // gives the look); only one drawn reduced has levels below its own.
  texture->SetMipmaps(true);
  texture->SetMipChain(!ShownAtLeastFullSize(params.Matrix));
  texture->SetSmoothEdges(false);
  texture->SetTint(false, 0, 0, 0);
  const float width = static_cast<float>(r.Right - r.Left), height = static_cast<float>(r.Bottom - r.Top);
  texture->DrawMapped(params.Offset, {0, 0}, {width / 2, height / 2}, -height,
                      TFlatVector{params.Matrix.M11, params.Matrix.M12},
                      TFlatVector{params.Matrix.M21, params.Matrix.M22});
}

TRect TDev3DDrawer::EndPaint() {
  fScreen->EndDraw(false);
  return TDevDrawer::EndPaint();
}

bool TDev3DDrawer::Present(TRefreshParams* params) {
  if (!params || !fScreen) return false;
  return fScreen->PresentPaced(params->Rect);
}

TTextureManager6* TDev3DDrawer::GetTextureManager() {
  if (!fTextureManager) fTextureManager = MakeRef<TTextureManager6>(fScreen.Get());
  return fTextureManager.Get();
}

bool RectShortOfSize(const TRect& rect, int32_t width, int32_t height) noexcept {
  return rect.Left > 0 || rect.Top > 0 || width > rect.Right || height > rect.Bottom;
}

bool Dev3DDrawerFactory(TDrawForm* form, uint8_t kind) {
  for (;;) {
    if (form && kind == kDrawerGpu && Is3DAvailable()) {
      auto device = MakeRef<TDrawDevice2>(form);
      auto drawer = MakeRef<TDev3DDrawer>(std::move(device));
      form->AttachSurface(MakeRef<TDevDrawSurface>(std::move(drawer)));
      return true;
    }
    // Asked only when the GPU surface was not made, so a working GPU
    // surface is never replaced by an earlier factory's.
    if (gPreviousFactory && gPreviousFactory(form, kind)) return true;
    if (kind != kDrawerAny) return false;
    kind = kDrawerGpu;
  }
}

void InitializeDev3DDrawer() {
  if (gInstalled) return;
  gPreviousFactory = InstallHook(DrawSurfaceFactory, TDrawSurfaceFactoryProc::Of<&Dev3DDrawerFactory>());
  gInstalled = true;
}

void FinalizeDev3DDrawer() {
  if (!gInstalled) return;
  DrawSurfaceFactory = std::exchange(gPreviousFactory, {});
  gInstalled = false;
}

}  // namespace tamrel
