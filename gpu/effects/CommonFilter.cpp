#include "gpu/effects/CommonFilter.h"

#include <bit>
#include <cmath>

#include "gpu/screen/DeviceObjects.h"
#include "gpu/screen/Screen3D.h"
#include "gpu/targets/RenderTargetPool.h"

namespace tamrel {

void TCommonFilter::Cleanup() {
  fPool.Reset();
  TRefObject::Cleanup();
}

void TCommonFilter::Prepare() {
  const TRect& viewport = fScreen->GetDrawState().Viewport;
  fSize = {viewport.Right - viewport.Left, viewport.Bottom - viewport.Top};
  if (!fPool) fPool = MakeRef<TRenderTargetManager>(true, false, false);
  fPool->SetSize(fSize.X, fSize.Y);
}

void TCommonFilter::SetRectState(const TRect& viewport, const TFloatRect& view, TFloatSize viewSize,
                                 TFloatPoint pixelOrigin, double translationX, double translationY) {
  TDrawState state;
  state.Viewport = viewport;
  state.ViewRect = view;
  state.ViewSize = viewSize;
  if (state.ViewSize.Width <= 0) state.ViewSize.Width = static_cast<float>(viewport.Right - viewport.Left);
  if (state.ViewSize.Height <= 0) state.ViewSize.Height = static_cast<float>(viewport.Bottom - viewport.Top);
  state.PixelOrigin = pixelOrigin;
  state.TranslationX = translationX;
  state.TranslationY = translationY;
  fScreen->SetDrawState(state);
}

void TCommonFilter::SetFloatRectState(TFloatPoint topLeft, TFloatPoint bottomRight, TFloatPoint pixelOrigin) {
  auto left = static_cast<int32_t>(std::nearbyint(topLeft.X + pixelOrigin.X));
  auto top = static_cast<int32_t>(std::nearbyint(topLeft.Y + pixelOrigin.Y));
  auto width = static_cast<int32_t>(std::nearbyint(bottomRight.X - topLeft.X));
  auto height = static_cast<int32_t>(std::nearbyint(bottomRight.Y - topLeft.Y));
  SetRectState({left, top, left + width, top + height},
               {0, 0, static_cast<float>(width), static_cast<float>(height)}, {0, 0}, pixelOrigin);
}

void TCommonFilter::BeginTargetPass(TRenderTargetTexture* target) {
  fScreen->PushRenderTarget(target->GetDeviceTexture(), 0, 0, false);
  fScreen->Clear(0, false);
  auto w = static_cast<float>(fSize.X), h = static_cast<float>(fSize.Y);
  SetRectState({0, 0, fSize.X, fSize.Y}, {0, 0, w, h}, {w, h}, {0, 0});
}

void TCommonFilter::RestoreCallerViewport() {
  TFloatPoint topLeft{static_cast<float>(fSaved.Viewport.Left), static_cast<float>(fSaved.Viewport.Top)};
  if (fUseDestRect) {
    SetFloatRectState({fDestRect.Left, fDestRect.Top}, {fDestRect.Right, fDestRect.Bottom}, topLeft);
    return;
  }
  auto w = static_cast<float>(fSize.X), h = static_cast<float>(fSize.Y);
  SetRectState({fSaved.Viewport.Left, fSaved.Viewport.Top, fSaved.Viewport.Left + fSize.X, fSaved.Viewport.Top + fSize.Y},
               {0, 0, w, h}, {w, h}, topLeft);
}

bool TCommonFilter::UseShader(TShader* shader) {
  T3DRenderer* renderer = fScreen->Renderer();
  if (!renderer || !shader) return false;
  if (!shader->DeviceShader() || shader->DeviceShader()->Lost()) shader->Compile();
  if (!shader->DeviceShader()) return false;
  renderer->SetShader(shader->DeviceShader());
  return true;
}

void TCommonFilter::SetConstant(int32_t index, const float* values, int32_t count) {
  uint32_t bits[4] = {};
  for (int32_t i = 0; i < count && i < 4; ++i) bits[i] = std::bit_cast<uint32_t>(values[i]);
  fScreen->Renderer()->SetShaderConstants(index, std::span<const uint32_t>(bits, static_cast<std::size_t>(count)), false);
}

void TCommonFilter::DrawTexels(TCustomTexture* texture, const TFloatRect& texels, TFloatPoint origin,
                               TFloatPoint pivot, float scale) {
  fScreen->DrawRenderTarget(texture, texels, {origin.X, origin.Y, 0}, pivot, {scale, 0, 0}, {0, scale, 0});
}

void TCommonFilter::DirectionalPass(TShader* shader, TCustomTexture* source, TRenderTargetTexture* destination,
                                    TFloatPoint step, float count, float last, bool halfResolution) {
  // A nil texture would pop the caller's target instead of pushing one.
  if (destination && !destination->GetDeviceTexture()) return;
  if (destination) {
    BeginTargetPass(destination);
  } else {
    RestoreCallerViewport();
  }
  if (UseShader(shader)) {
    float factor = halfResolution ? 0.5f : 1.0f;
    const float u0[2] = {step.X * factor, step.Y * factor}, u1[2] = {count, last};
    SetConstant(0, u0, 2);
    SetConstant(1, u1, 2);
    TPoint size = source->Size();
    TFloatRect whole{0, 0, static_cast<float>(size.X), static_cast<float>(size.Y)};
    if (destination) {
      DrawTexels(source, whole, {0, 0}, {0, 0}, 1);
    } else {
      int32_t w = fSourceRect.Right - fSourceRect.Left, h = fSourceRect.Bottom - fSourceRect.Top;
      if (halfResolution) w /= 2, h /= 2;
      TFloatPoint at{static_cast<float>((size.X - w) / 2), static_cast<float>((size.Y - h) / 2)};
      DrawTexels(source, whole, {static_cast<float>(fSourceRect.Left), static_cast<float>(fSourceRect.Top)}, at,
                 halfResolution ? 2.0f : 1.0f);
    }
    fScreen->Renderer()->SetShader(nullptr);
  }
  if (destination) fScreen->PushRenderTarget(nullptr, 0, 0, false);
}

}  // namespace tamrel
