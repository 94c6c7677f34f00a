#include "gpu/effects/BlurFilter.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "gpu/effects/EffectShaders.h"
#include "gpu/screen/DeviceObjects.h"
#include "gpu/screen/Screen3D.h"
#include "gpu/targets/RenderTargetPool.h"

namespace tamrel {

namespace {

constexpr double kMinAmount = 0.00001;
constexpr uint32_t kWhite = 0xFFFFFFFFu;

}  // namespace

std::array<float, 4> BlurKernelWeights(double w) noexcept {
  return {static_cast<float>(w * 0.065722), static_cast<float>(w * 0.108356), static_cast<float>(w * 0.17865),
          static_cast<float>(w * 0.294544 + (1 - w))};
}

TBlurPlan PlanBlur(double r) noexcept {
  TBlurPlan plan;
  if (r >= kMinAmount && r < 1) {
    plan.MixOnly = true;
    plan.MixWeight = (r - kMinAmount) / (1 - kMinAmount);
    return plan;
  }
  if (r > 7) {
    double x = std::log2(r / 7);
    plan.Doublings = static_cast<int32_t>(std::trunc(x));
    plan.LastWeight = x - plan.Doublings;
    if (plan.LastWeight > 0)
      ++plan.Doublings;
    else
      plan.LastWeight += 1;
  } else {
    plan.LastWeight = r > 1 ? (r - 1) / 6 : 0;
  }
  plan.LastStep = std::ldexp(1.0, plan.Doublings);
  return plan;
}

void TBlurFilter::Cleanup() {
  fHorizontal.Reset();
  fVertical.Reset();
  fMix.Reset();
  fHalfPool.Reset();
  TCommonFilter::Cleanup();
}

void TBlurFilter::SetParams(const TRect& sourceRect, const TFloatRect& destRect, bool extendEdges,
                            bool fullResolution, bool useDestRect, double radius) {
  fSourceRect = sourceRect;
  fDestRect = destRect;
  fExtendEdges = extendEdges;
  fFullResolution = fullResolution;
  fUseDestRect = useDestRect;
  fAmount = radius * 0.5;
}

void TBlurFilter::Prepare() {
  TCommonFilter::Prepare();
  if (!fHalfPool) fHalfPool = MakeRef<TRenderTargetManager>(true, false, false);
  fHalfPool->SetSize(fSize.X / 2, fSize.Y / 2);
  auto make = [this](TEffectRole role) {
    return MakeRef<TShader>(fScreen, std::string(EffectShaderSource(role)), 1, 0);
  };
  if (!fHorizontal) fHorizontal = make(TEffectRole::BlurHorizontal);
  if (!fVertical) fVertical = make(TEffectRole::BlurVertical);
  if (!fMix) fMix = make(TEffectRole::Mix);
}

void TBlurFilter::Give(TRef<TRenderTargetTexture>& target, TRenderTargetManager* pool) {
  if (target && pool) pool->Release(std::move(target));
  target.Reset();
}

void TBlurFilter::BlurPass(TCustomTexture* source, TRenderTargetTexture* destination, bool vertical,
                           double step, double weight) {
  if (destination)
    BeginTargetPass(destination);
  else
    RestoreCallerViewport();
  if (UseShader(vertical ? fVertical.Get() : fHorizontal.Get())) {
    std::array<float, 4> k = BlurKernelWeights(weight);
    TPoint allocated = source->AllocatedSize();
    const float distance = static_cast<float>(step / (vertical ? allocated.Y : allocated.X));
    SetConstant(0, k.data(), 4);
    SetConstant(1, &distance, 1);
    TPoint size = source->Size();
    if (destination || fFullResolution) {
      DrawTexels(source, {0, 0, static_cast<float>(size.X), static_cast<float>(size.Y)}, {0, 0}, {0, 0}, 1);
    } else {
      // The half-size picture back at full size, with the kernel's reach
      // around it.
      float w = (fSourceRect.Right - fSourceRect.Left) / 2.0f, h = (fSourceRect.Bottom - fSourceRect.Top) / 2.0f;
      auto reach = static_cast<float>(7 * step);
      TFloatRect texels{std::max(0.0f, fPictureAt.X - reach), std::max(0.0f, fPictureAt.Y - reach),
                        std::min(static_cast<float>(size.X), fPictureAt.X + w + reach),
                        std::min(static_cast<float>(size.Y), fPictureAt.Y + h + reach)};
      if (texels.Right > texels.Left && texels.Bottom > texels.Top)
        DrawTexels(source, texels, {static_cast<float>(fSourceRect.Left), static_cast<float>(fSourceRect.Top)},
                   fPictureAt, 2);
    }
    fScreen->Renderer()->SetShader(nullptr);
  }
  if (destination) fScreen->PushRenderTarget(nullptr, 0, 0, false);
}

TFloatPoint TBlurFilter::DrawHalfCopy(TCustomTexture* source, TRenderTargetTexture* target) {
  BeginTargetPass(target);
  double w = fSourceRect.Right - fSourceRect.Left, h = fSourceRect.Bottom - fSourceRect.Top;
  TFloatPoint at{static_cast<float>(std::trunc((target->Size().X - w / 2) / 2)),
                 static_cast<float>(std::trunc((target->Size().Y - h / 2) / 2))};
  TFloatRect texels{static_cast<float>(fSourceRect.Left), static_cast<float>(fSourceRect.Top),
                    static_cast<float>(fSourceRect.Right), static_cast<float>(fSourceRect.Bottom)};
  DrawTexels(source, texels, at, {texels.Left, texels.Top}, 0.5f);
  fScreen->PushRenderTarget(nullptr, 0, 0, false);
  return at;
}

void TBlurFilter::DrawPadded(TRenderTargetTexture* copy, TFloatPoint at, TRenderTargetTexture* target) {
  BeginTargetPass(target);
  auto r = static_cast<float>(fAmount);
  float w = (fSourceRect.Right - fSourceRect.Left) / 2.0f, h = (fSourceRect.Bottom - fSourceRect.Top) / 2.0f;
  // Texels (x0, y0)-(x1, y1) of the copy stretched over (left, top)-(right, bottom).
  auto piece = [&](float x0, float y0, float x1, float y1, float left, float top, float right, float bottom) {
    TCustomTexture* textures[] = {copy};
    TFloatRect texels{x0, y0, x1, y1};
    fScreen->DrawTexturedQuad(textures, std::span(&texels, 1), {left, top, 0}, {x0, y0},
                              {(right - left) / (x1 - x0), 0, 0}, {0, (bottom - top) / (y1 - y0), 0},
                              {kWhite, kWhite, kWhite, kWhite});
  };
  piece(at.X, at.Y, at.X + w, at.Y + h, r, r, r + w, r + h);
  // Sides where the visible area cuts the picture (in half-size units).
  bool left = fDestRect.Left / 2 > fSourceRect.Left / 2.0f - r;
  bool right = fDestRect.Right / 2 < fSourceRect.Right / 2.0f + r;
  bool top = fDestRect.Top / 2 > fSourceRect.Top / 2.0f - r;
  bool bottom = fDestRect.Bottom / 2 < fSourceRect.Bottom / 2.0f + r;
  float x1 = at.X + w, y1 = at.Y + h;
  if (r > 0) {
    if (left) piece(at.X, at.Y, at.X + 2, y1, 0, r, r, r + h);
    if (right) piece(x1 - 2, at.Y, x1, y1, r + w, r, 2 * r + w, r + h);
    if (top) piece(at.X, at.Y, x1, at.Y + 2, r, 0, r + w, r);
    if (bottom) piece(at.X, y1 - 2, x1, y1, r, r + h, r + w, 2 * r + h);
    if (left && top) piece(at.X, at.Y, at.X + 2, at.Y + 2, 0, 0, r, r);
    if (right && top) piece(x1 - 2, at.Y, x1, at.Y + 2, r + w, 0, 2 * r + w, r);
    if (left && bottom) piece(at.X, y1 - 2, at.X + 2, y1, 0, r + h, r, 2 * r + h);
    if (right && bottom) piece(x1 - 2, y1 - 2, x1, y1, r + w, r + h, 2 * r + w, 2 * r + h);
  }
  fScreen->PushRenderTarget(nullptr, 0, 0, false);
}

void TBlurFilter::BlurHalfSize(TCustomTexture* source, TRef<TRenderTargetTexture>& half, TFloatPoint at,
                               TRenderTargetManager* pool) {
  fPictureAt = at;
  TBlurPlan plan = PlanBlur(fAmount);
  if (plan.MixOnly) {
    RestoreCallerViewport();
    if (UseShader(fMix.Get())) {
      const auto f = static_cast<float>(plan.MixWeight);
      SetConstant(0, &f, 1);
      float w = (fSourceRect.Right - fSourceRect.Left) / 2.0f, h = (fSourceRect.Bottom - fSourceRect.Top) / 2.0f;
      TCustomTexture* textures[] = {source, half.Get()};
      const TFloatRect rects[] = {{static_cast<float>(fSourceRect.Left), static_cast<float>(fSourceRect.Top),
                                   static_cast<float>(fSourceRect.Right), static_cast<float>(fSourceRect.Bottom)},
                                  {at.X, at.Y, at.X + w, at.Y + h}};
      fScreen->DrawTexturedQuad(textures, rects, {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0},
                                {kWhite, kWhite, kWhite, kWhite});
      fScreen->Renderer()->SetShader(nullptr);
    }
    Give(half, pool);
    return;
  }
  TRef<TRenderTargetTexture> spare = pool->Acquire(fScreen);
  if (!spare->DeviceTexture()) {
    // Without its second target the filter draws nothing.
    Give(spare, pool);
    Give(half, pool);
    return;
  }
  double step = 1;
  for (int32_t i = 0; i < plan.Doublings; ++i, step *= 2) {
    BlurPass(half.Get(), spare.Get(), false, step, 1);
    BlurPass(spare.Get(), half.Get(), true, step, 1);
  }
  BlurPass(half.Get(), spare.Get(), false, step, plan.LastWeight);
  BlurPass(spare.Get(), nullptr, true, step, plan.LastWeight);
  Give(spare, pool);
  Give(half, pool);
}

void TBlurFilter::Apply(TCustomTexture* source, const TDrawState& state) {
  fSaved = state;
  if (!source || !fPool || !fHalfPool || !fScreen->IsReady()) return;
  fScreen->BeginDraw();
  if (fFullResolution) {
    TRef<TRenderTargetTexture> pass = fPool->Acquire(fScreen);
    if (pass->DeviceTexture() && source->GetDeviceTexture()) {
      BlurPass(source, pass.Get(), false, fAmount / 7, 1);
      BlurPass(pass.Get(), nullptr, true, fAmount / 7, 1);
    }
    Give(pass, fPool.Get());
  } else if (fExtendEdges) {
    TRef<TRenderTargetTexture> copy = fPool->Acquire(fScreen);
    TRef<TRenderTargetTexture> padded = fPool->Acquire(fScreen);
    if (copy->DeviceTexture() && padded->DeviceTexture()) {
      TFloatPoint at = DrawHalfCopy(source, copy.Get());
      DrawPadded(copy.Get(), at, padded.Get());
      Give(copy, fPool.Get());
      auto r = static_cast<float>(fAmount);
      BlurHalfSize(source, padded, {r, r}, fPool.Get());
    }
    Give(copy, fPool.Get());
    Give(padded, fPool.Get());
  } else {
    TRef<TRenderTargetTexture> half = fHalfPool->Acquire(fScreen);
    if (half->DeviceTexture()) {
      TFloatPoint at = DrawHalfCopy(source, half.Get());
      BlurHalfSize(source, half, at, fHalfPool.Get());
    }
    Give(half, fHalfPool.Get());
  }
  fScreen->Renderer()->SetShader(nullptr);
  fScreen->EndDraw(false);
}

}  // namespace tamrel
