/*
 * Four filters on the common base. Edge enlarging draws the source with its edge strips into one
 * pool target and draws that back on the caller's viewport. Pixelization averages horizontally,
 * then vertically, through two targets before a cell program draws to the caller's target. Noise
 * draws the source once through a seeded program. Motion blur blends each source into a history
 * target that it keeps between Applies. Each Apply first saves the caller's state in fSaved and
 * works between BeginDraw and EndDraw. Prepare must run first, because it makes the shaders that
 * Apply checks for.
 */
#include "gpu/effects/Dev3DFilters2.h"

#include <string>
#include <utility>

#include "core/calc/kxRandom.h"
#include "gpu/effects/EffectShaders.h"
#include "gpu/screen/DeviceObjects.h"
#include "gpu/screen/Screen3D.h"
#include "gpu/shaders/ShaderSources.h"
#include "gpu/targets/RenderTargetPool.h"

namespace tamrel {

namespace {

constexpr uint32_t kOpaqueWhite = 0xFFFFFFFFu;
constexpr uint32_t kOpaqueBlack = 0xFF000000u;

// The shader is made only when empty, so repeated Prepares keep the compiled shader.
void MakeShader(TRef<TShader>& shader, T3DScreen* screen, std::string_view source) {
  if (!shader) shader = MakeRef<TShader>(screen, std::string(source), 1, 0);
}

// Covers the texture's Size, not its allocated size.
TFloatRect Whole(TCustomTexture* texture) {
  TPoint size = texture->Size();
  return {0, 0, static_cast<float>(size.X), static_cast<float>(size.Y)};
}

}  // namespace

void TSimpleFilter::SetParams(const TRect& sourceRect, const TFloatRect& destRect, double amount) {
  fSourceRect = sourceRect;
  fDestRect = destRect;
  fAmount = amount;
}

// --- TNormalMapEnlargeFilter ---

void TNormalMapEnlargeFilter::Cleanup() {
  fTint.Reset();
  TSimpleFilter::Cleanup();
}

void TNormalMapEnlargeFilter::Prepare() {
  TSimpleFilter::Prepare();
  MakeShader(fTint, fScreen, ShaderSource("ScreenTexturedPremul"));
}

void TNormalMapEnlargeFilter::Apply(TCustomTexture* source, const TDrawState& state) {
  fSaved = state;
  fEdgePieces = 0;
  // fEdgePieces is reset before the checks, so an early return reports 0.
  if (!source || !fPool || !fTint || !fScreen->IsReady()) return;
  fScreen->BeginDraw();
  // Amount 10 gives m = 5: the picture sits at (5, 5) in T, and 5-pixel strips fill the band
  // before it. A negative amount gives inset 0 and no strips, because DrawWithEdges skips them for
  // r <= 0.
  const double m = fAmount * 0.5;
  // The picture sits m in from T's origin so that the strips grown to its
  // left and top stay inside T.
  auto inset = static_cast<float>(m > 0 ? m : 0);
  TRef<TRenderTargetTexture> t = fPool->Acquire(fScreen);
  if (t->DeviceTexture() && source->GetDeviceTexture()) {
    BeginTargetPass(t.Get());
    if (UseShader(fTint.Get())) {
      fEdgePieces = DrawWithEdges(source, {inset, inset}, 1, m);
      fScreen->Renderer()->SetShader(nullptr);
    }
    // T is popped before it is drawn back into the caller's target.
    fScreen->PushRenderTarget(nullptr, 0, 0, false);
    auto w = static_cast<float>(fSize.X), h = static_cast<float>(fSize.Y);
    TFloatPoint origin{static_cast<float>(fSaved.Viewport.Left), static_cast<float>(fSaved.Viewport.Top)};
    SetRectState({fSaved.Viewport.Left, fSaved.Viewport.Top, fSaved.Viewport.Left + fSize.X,
                  fSaved.Viewport.Top + fSize.Y},
                 {0, 0, w, h}, {w, h}, origin);
    // T's texel (inset, inset), the picture's top-left, goes on the source rectangle's top-left,
    // so the picture stays in place and the strips stick out by inset.
    DrawTexels(t.Get(), Whole(t.Get()),
               {static_cast<float>(fSourceRect.Left), static_cast<float>(fSourceRect.Top)}, {inset, inset}, 1);
    fScreen->SetDrawState(fSaved);
  }
  // T is released whether or not the pass ran.
  fPool->Release(std::move(t));
  fScreen->EndDraw(false);
}

// --- TPixelizationFilter ---

void TPixelizationFilter::Cleanup() {
  fAverage.Reset();
  fCell.Reset();
  TSimpleFilter::Cleanup();
}

void TPixelizationFilter::Prepare() {
  TSimpleFilter::Prepare();
  MakeShader(fAverage, fScreen, EffectShaderSource(TEffectRole::DirectionalAverage));
  MakeShader(fCell, fScreen, ShaderSource("EffectCell"));
}

void TPixelizationFilter::Apply(TCustomTexture* source, const TDrawState& state) {
  fSaved = state;
  // Cells smaller than one texel draw nothing.
  if (!source || !fPool || !fCell || !fScreen->IsReady() || fAmount < 1) return;
  fScreen->BeginDraw();
  TRef<TRenderTargetTexture> a = fPool->Acquire(fScreen);
  TRef<TRenderTargetTexture> b = fPool->Acquire(fScreen);
  if (a->DeviceTexture() && b->DeviceTexture() && source->GetDeviceTexture()) {
    TPoint allocated = source->AllocatedSize();
    auto cell = static_cast<float>(fAmount);
    // Averages cell texels horizontally into a, then vertically into b; each step is one texel of
    // the allocated size, e.g. 1/512 across a 512-wide texture.
    DirectionalPass(fAverage.Get(), source, a.Get(), {1.0f / allocated.X, 0}, cell, cell, false);
    DirectionalPass(fAverage.Get(), a.Get(), b.Get(), {0, 1.0f / allocated.Y}, cell, cell, false);
    if (UseShader(fCell.Get())) {
      // The number of cells across the allocated size: amount 8 on 512 x 512 gives 64 x 64.
      const float cells[2] = {allocated.X / cell, allocated.Y / cell};
      SetConstant(0, cells, 2);
      // Drawn under the caller's state, at its origin.
      fScreen->SetDrawState(fSaved);
      DrawTexels(b.Get(), Whole(b.Get()), {0, 0}, {0, 0}, 1);
      fScreen->SetDrawState(fSaved);
      fScreen->Renderer()->SetShader(nullptr);
    }
  }
  fPool->Release(std::move(a));
  fPool->Release(std::move(b));
  fScreen->EndDraw(false);
}

// --- TNoiseFilter ---

void TNoiseFilter::Cleanup() {
  fNoise.Reset();
  TSimpleFilter::Cleanup();
}

void TNoiseFilter::Prepare() {
  TSimpleFilter::Prepare();
  MakeShader(fNoise, fScreen, ShaderSource("EffectNoise"));
}

void TNoiseFilter::Apply(TCustomTexture* source, const TDrawState& state) {
  fSaved = state;
  if (!source || !fNoise || !fScreen->IsReady() || !source->GetDeviceTexture()) return;
  // Three new seeds, each from 0 to 9999, on every Apply.
  for (uint32_t& seed : fSeeds) seed = NextGlobalRandom() % 10000;
  fScreen->BeginDraw();
  if (UseShader(fNoise.Get())) {
    // The strength is 1 / amount, or 0 when amount is zero or negative, which avoids a division by
    // zero.
    const float u0[4] = {fAmount > 0 ? static_cast<float>(1 / fAmount) : 0.0f, static_cast<float>(fSeeds[0]),
                         static_cast<float>(fSeeds[1]), static_cast<float>(fSeeds[2])};
    SetConstant(0, u0, 4);
    fScreen->SetDrawState(fSaved);
    DrawTexels(source, Whole(source), {0, 0}, {0, 0}, 1);
    fScreen->SetDrawState(fSaved);
    fScreen->Renderer()->SetShader(nullptr);
  }
  fScreen->EndDraw(false);
}

// --- TMotionBlurFilter ---

void TMotionBlurFilter::Cleanup() {
  if (fHistory && fPool) fPool->Release(std::move(fHistory));
  fHistory.Reset();
  fAccumulate.Reset();
  TSimpleFilter::Cleanup();
}

void TMotionBlurFilter::Prepare() {
  TSimpleFilter::Prepare();
  MakeShader(fAccumulate, fScreen, EffectShaderSource(TEffectRole::MotionBlur));
}

void TMotionBlurFilter::Apply(TCustomTexture* source, const TDrawState& state) {
  fSaved = state;
  // A non-positive amount draws nothing, and this also keeps 1 / amount below from dividing by
  // zero.
  if (!source || !fPool || !fAccumulate || !fScreen->IsReady() || fAmount <= 0) return;
  fScreen->BeginDraw();
  TRef<TRenderTargetTexture> t = fPool->Acquire(fScreen);
  // The history survives between Applies and is made only when none is held.
  if (!fHistory) {
    // The first frame accumulates onto opaque black.
    fHistory = fPool->Acquire(fScreen);
    if (fHistory->DeviceTexture()) {
      fScreen->PushRenderTarget(fHistory->GetDeviceTexture(), 0, 0, false);
      fScreen->Clear(kOpaqueBlack, false);
      fScreen->PushRenderTarget(nullptr, 0, 0, false);
    }
  }
  if (t->DeviceTexture() && fHistory->DeviceTexture() && source->GetDeviceTexture()) {
    BeginTargetPass(t.Get());
    // Opaque black replaces BeginTargetPass's transparent clear before accumulating.
    fScreen->Clear(kOpaqueBlack, false);
    if (UseShader(fAccumulate.Get())) {
      // Amount 4 passes k = (4, 0.25).
      const float k[2] = {static_cast<float>(fAmount), static_cast<float>(1 / fAmount)};
      SetConstant(0, k, 2);
      // Stage 0 is the history and stage 1 the new source, both over t's whole area at 1:1.
      TCustomTexture* textures[] = {fHistory.Get(), source};
      const TFloatRect rects[] = {Whole(t.Get()), Whole(t.Get())};
      fScreen->DrawTexturedQuad(textures, rects, {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0},
                                {kOpaqueWhite, kOpaqueWhite, kOpaqueWhite, kOpaqueWhite});
      fScreen->Renderer()->SetShader(nullptr);
    }
    fScreen->PushRenderTarget(nullptr, 0, 0, false);
    // The old history goes back to the pool and t becomes the history, leaving t empty, so the
    // release below only acts when this branch was skipped.
    fPool->Release(std::move(fHistory));
    fHistory = std::move(t);
    fScreen->SetDrawState(fSaved);
    // The new history is drawn under the caller's state, at its origin.
    DrawTexels(fHistory.Get(), Whole(fHistory.Get()), {0, 0}, {0, 0}, 1);
    fScreen->SetDrawState(fSaved);
  }
  if (t) fPool->Release(std::move(t));
  fScreen->EndDraw(false);
}

}  // namespace tamrel
