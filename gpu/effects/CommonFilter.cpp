/*
 * Shared machinery of the GPU object filters. Prepare sizes a render-target pool to the screen's
 * current viewport. BeginTargetPass binds pool targets and maps the filter's size onto them 1:1.
 * RestoreCallerViewport goes back to the state a subclass saved in fSaved, so that a final pass
 * lands in the caller's target. DirectionalPass ties these together with UseShader, SetConstant
 * and DrawPassSources; it pops any target it pushed and unsets the shader, so passes can be
 * chained. Prepare must come before any pass, because fSize and the pool come from it.
 */
#include "gpu/effects/CommonFilter.h"

#include <bit>
#include <cmath>
#include <vector>

#include "gpu/screen/DeviceObjects.h"
#include "gpu/screen/Screen3D.h"
#include "gpu/targets/RenderTargetPool.h"

namespace tamrel {
namespace CommonFilter {

// The pool is let go before the base cleanup runs.
void TCommonFilter::Cleanup() {
  fPool.Reset();
  TRefObject::Cleanup();
}

void TCommonFilter::Prepare() {
  const TRect& viewport = fScreen->GetDrawState().Viewport;
  // The filter size is the viewport's extent; a viewport (10, 20)-(330, 260) gives 320 x 240.
  fSize = {viewport.Right - viewport.Left, viewport.Bottom - viewport.Top};
  // The pool is made only on the first Prepare; later calls only resize it to the current
  // viewport.
  if (!fPool) fPool = MakeRef<TRenderTargetManager>(true, false, false);
  fPool->SetSize(fSize.X, fSize.Y);
}

void TCommonFilter::SetRectState(const TRect& viewport, const TFloatRect& view, TFloatSize viewSize,
                                 TFloatPoint pixelOrigin, double translationX, double translationY) {
  TDrawState state;
  state.Viewport = viewport;
  state.ViewRect = view;
  state.ViewSize = viewSize;
  // A view size of zero or less falls back to the viewport's size; SetFloatRectState relies on
  // this by passing {0, 0}.
  if (state.ViewSize.Width <= 0) state.ViewSize.Width = static_cast<float>(viewport.Right - viewport.Left);
  if (state.ViewSize.Height <= 0) state.ViewSize.Height = static_cast<float>(viewport.Bottom - viewport.Top);
  state.PixelOrigin = pixelOrigin;
  state.TranslationX = translationX;
  state.TranslationY = translationY;
  fScreen->SetDrawState(state);
}

void TCommonFilter::SetFloatRectState(TFloatPoint topLeft, TFloatPoint bottomRight, TFloatPoint pixelOrigin) {
  // Left and top are rounded after adding the origin, and width and height are rounded from the
  // rectangle's own extent, so the right edge is left + width. For example, topLeft (10.4, 5.6)
  // and bottomRight (110.8, 55.6) at origin (0, 0) give left 10, top 6, width 100 and height 50.
  auto left = static_cast<int32_t>(std::nearbyint(topLeft.X + pixelOrigin.X));
  auto top = static_cast<int32_t>(std::nearbyint(topLeft.Y + pixelOrigin.Y));
  auto width = static_cast<int32_t>(std::nearbyint(bottomRight.X - topLeft.X));
  auto height = static_cast<int32_t>(std::nearbyint(bottomRight.Y - topLeft.Y));
  SetRectState({left, top, left + width, top + height},
               {0, 0, static_cast<float>(width), static_cast<float>(height)}, {0, 0}, pixelOrigin);
}

void TCommonFilter::BeginTargetPass(TRenderTargetTexture* target) {
  TRenderTargetTexture* targets[1] = {target};
  BeginTargetPass(targets);
}

void TCommonFilter::BeginTargetPass(std::span<TRenderTargetTexture* const> targets) {
  // One target is pushed by its device texture; several are pushed as level-0 surfaces in span
  // order, so targets[i] becomes colour attachment i.
  if (targets.size() == 1) {
    fScreen->PushRenderTarget(targets[0]->GetDeviceTexture(), 0, 0, false);
  } else {
    std::vector<T3DSurface*> surfaces;
    for (TRenderTargetTexture* target : targets) surfaces.push_back(target->GetDeviceTexture()->GetSurface(0));
    fScreen->PushRenderTargets(surfaces, 0);
  }
  // The clear to 0 (fully transparent) stops a pool target from carrying a picture over from an
  // earlier use.
  fScreen->Clear(0, false);
  auto w = static_cast<float>(fSize.X), h = static_cast<float>(fSize.Y);
  // Viewport, view and view size all equal the filter's size with pixel origin 0, so texel (x, y)
  // of the target is pixel (x, y).
  SetRectState({0, 0, fSize.X, fSize.Y}, {0, 0, w, h}, {w, h}, {0, 0});
}

void TCommonFilter::RestoreCallerViewport() {
  TFloatPoint topLeft{static_cast<float>(fSaved.Viewport.Left), static_cast<float>(fSaved.Viewport.Top)};
  // With a destination rectangle, the pass covers that rectangle offset by the caller's viewport
  // top-left; otherwise it uses a filter-sized viewport starting at that top-left.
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
  // Compiles when the shader has no device program or its program was lost; the result is false
  // only if that still leaves none, or if the screen has no renderer.
  if (!shader->DeviceShader() || shader->DeviceShader()->Lost()) shader->Compile();
  if (!shader->DeviceShader()) return false;
  renderer->SetShader(shader->DeviceShader());
  return true;
}

void TCommonFilter::SetConstant(int32_t index, const float* values, int32_t count) {
  // Floats are copied bit for bit into 32-bit words; count 2 sends the first two words.
  uint32_t bits[4] = {};
  for (int32_t i = 0; i < count && i < 4; ++i) bits[i] = std::bit_cast<uint32_t>(values[i]);
  fScreen->Renderer()->SetShaderConstants(index, std::span<const uint32_t>(bits, static_cast<std::size_t>(count)), false);
}

void TCommonFilter::DrawTexels(TCustomTexture* texture, const TFloatRect& texels, TFloatPoint origin,
                               TFloatPoint pivot, float scale) {
  // The same scale is used on both axes, with no rotation and depth 0.
  fScreen->DrawRenderTarget(texture, texels, {origin.X, origin.Y, 0}, pivot, {scale, 0, 0}, {0, scale, 0});
}

int32_t TCommonFilter::DrawWithEdges(TCustomTexture* source, TFloatPoint at, float scale, double r) {
  constexpr uint32_t kWhite = 0xFFFFFFFFu;
  auto sl = static_cast<float>(fSourceRect.Left), st = static_cast<float>(fSourceRect.Top);
  auto sr = static_cast<float>(fSourceRect.Right), sb = static_cast<float>(fSourceRect.Bottom);
  // x1 and y1 are the far corner of the scaled picture; a 100-texel-wide source at scale 2 ends
  // 200 to the right of at.X.
  float x0 = at.X, y0 = at.Y, x1 = at.X + (sr - sl) * scale, y1 = at.Y + (sb - st) * scale;
  // Source texels (tl, tt)-(tr, tb) stretched over (left, top)-(right, bottom).
  auto piece = [&](float tl, float tt, float tr, float tb, float left, float top, float right, float bottom) {
    TCustomTexture* textures[] = {source};
    TFloatRect texels{tl, tt, tr, tb};
    // The pivot is the first texel, and each axis is the destination length over the texel length,
    // so texel tl lands on left and texel tr on right.
    fScreen->DrawTexturedQuad(textures, std::span(&texels, 1), {left, top, 0}, {tl, tt},
                              {(right - left) / (tr - tl), 0, 0}, {0, (bottom - top) / (tb - tt), 0},
                              {kWhite, kWhite, kWhite, kWhite});
  };
  piece(sl, st, sr, sb, x0, y0, x1, y1);
  // With no edge width only the picture is drawn, and 0 pieces are reported.
  if (r <= 0) return 0;
  // A side gets a strip when the destination rectangle reaches to within r of the picture there.
  // For example, with sl = 0 and r = 4, a destination left of -2 is greater than -4, so the left
  // strip is drawn.
  bool left = fDestRect.Left > sl - r, right = fDestRect.Right < sr + r;
  bool top = fDestRect.Top > st - r, bottom = fDestRect.Bottom < sb + r;
  // Strips are r pixels wide on screen, whatever the scale.
  auto e = static_cast<float>(r);
  int32_t pieces = 0;
  auto strip = [&](bool on, float tl, float tt, float tr, float tb, float l, float t, float rt, float b) {
    if (!on) return;
    piece(tl, tt, tr, tb, l, t, rt, b);
    ++pieces;
  };
  // Stretched between the strip's texel centres, so that linear sampling
  // never blends in the transparent texels beyond the picture.
  const float a0 = sl + 0.5f, a1 = sl + 1.5f, b0 = sr - 1.5f, b1 = sr - 0.5f;
  const float c0 = st + 0.5f, c1 = st + 1.5f, d0 = sb - 1.5f, d1 = sb - 0.5f;
  // Sides come first, then corners; each corner is drawn only where both of its sides are on, so
  // the count returned runs from 0 to 8.
  strip(left, a0, st, a1, sb, x0 - e, y0, x0, y1);
  strip(right, b0, st, b1, sb, x1, y0, x1 + e, y1);
  strip(top, sl, c0, sr, c1, x0, y0 - e, x1, y0);
  strip(bottom, sl, d0, sr, d1, x0, y1, x1, y1 + e);
  strip(left && top, a0, c0, a1, c1, x0 - e, y0 - e, x0, y0);
  strip(right && top, b0, c0, b1, c1, x1, y0 - e, x1 + e, y0);
  strip(left && bottom, a0, d0, a1, d1, x0 - e, y1, x0, y1 + e);
  strip(right && bottom, b0, d0, b1, d1, x1, y1, x1 + e, y1 + e);
  return pieces;
}

void TCommonFilter::DrawPassSources(std::span<TCustomTexture* const> sources, bool intoPoolTarget,
                                    bool halfResolution) {
  if (sources.empty()) return;
  // Every source is taken to be the size of the first; whole covers it in texels.
  TPoint size = sources[0]->Size();
  TFloatRect whole{0, 0, static_cast<float>(size.X), static_cast<float>(size.Y)};
  TFloatPoint origin{0, 0}, pivot{0, 0};
  float scale = 1;
  // In the caller's target, the picture, centred in the source texture, is placed on the source
  // rectangle's top-left. A 512 x 512 texture and a 200 x 100 source rectangle give pivot (156,
  // 206), or (206, 231) with scale 2 at half resolution.
  if (!intoPoolTarget) {
    int32_t w = fSourceRect.Right - fSourceRect.Left, h = fSourceRect.Bottom - fSourceRect.Top;
    if (halfResolution) w /= 2, h /= 2;
    origin = {static_cast<float>(fSourceRect.Left), static_cast<float>(fSourceRect.Top)};
    pivot = {static_cast<float>((size.X - w) / 2), static_cast<float>((size.Y - h) / 2)};
    scale = halfResolution ? 2.0f : 1.0f;
  }
  if (sources.size() == 1) {
    DrawTexels(sources[0], whole, origin, pivot, scale);
    return;
  }
  std::vector<TFloatRect> rects(sources.size(), whole);
  // Several stages are drawn as one quad tinted white, with the first source's opacity as alpha.
  uint32_t color = (uint32_t{sources[0]->Opacity()} << 24) | 0x00FFFFFFu;
  fScreen->DrawTexturedQuad(sources, rects, {origin.X, origin.Y, 0}, pivot, {scale, 0, 0}, {0, scale, 0},
                            {color, color, color, color});
}

void TCommonFilter::DirectionalPass(TShader* shader, TCustomTexture* source, TRenderTargetTexture* destination,
                                    TFloatPoint step, float count, float last, bool halfResolution) {
  // A nil texture would pop the caller's target instead of pushing one.
  if (destination && !destination->GetDeviceTexture()) return;
  // A pool target is popped after drawing; otherwise the caller's target stays bound.
  if (destination) {
    BeginTargetPass(destination);
  } else {
    RestoreCallerViewport();
  }
  if (UseShader(shader)) {
    // The step is halved at half resolution; u1 = (count, last).
    float factor = halfResolution ? 0.5f : 1.0f;
    const float u0[2] = {step.X * factor, step.Y * factor}, u1[2] = {count, last};
    SetConstant(0, u0, 2);
    SetConstant(1, u1, 2);
    TCustomTexture* sources[1] = {source};
    DrawPassSources(sources, destination != nullptr, halfResolution);
    fScreen->Renderer()->SetShader(nullptr);
  }
  // The pop runs even when UseShader failed, so the push is undone whenever it was made.
  if (destination) fScreen->PushRenderTarget(nullptr, 0, 0, false);
}

}  // namespace CommonFilter
}  // namespace tamrel
