// The base of the GPU object filters: a filter reads a render target holding
// an object's picture and draws the filtered picture into the screen's
// current target. The base owns a pool of viewport-sized render targets and
// the parameters every filter shares, and the draw-state helpers and the
// directional pass the filters have in common. One drawing thread.
#pragma once

#include <cstdint>
#include <span>

#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "core/calc/kxFloatTypes.h"
#include "gpu/screen/ScreenDrawing.h"
#include "gpu/targets/RenderTargetPool.h"

namespace tamrel {
// The show engine's transitions have a TCommonFilter of their own
// (kxDrawFilter::TCommonFilter).
namespace CommonFilter {

class TCommonFilter : public TRefObject {
 public:
  explicit TCommonFilter(T3DScreen* screen) noexcept : fScreen(screen) {}
  void Cleanup() override;

  // Size = the screen's current viewport; the pool is made on first use and
  // sized to it.
  virtual void Prepare();
  // Draws the filtered source into the screen's current target; leaves the
  // screen's shader unset and gives back every target it took.
  virtual void Apply(TCustomTexture* source, const TDrawState& state) = 0;

  // A draw state from its parts; a view size of 0 or less takes the
  // viewport's size in that direction.
  void SetRectState(const TRect& viewport, const TFloatRect& view, TFloatSize viewSize, TFloatPoint pixelOrigin,
                    double translationX = 0, double translationY = 0);
  // Viewport = the rectangle moved by the origin, in whole pixels; view
  // (0, 0, width, height); pixel origin = the origin.
  void SetFloatRectState(TFloatPoint topLeft, TFloatPoint bottomRight, TFloatPoint pixelOrigin);
  // One directional sampling pass of source into destination (nil: the
  // caller's target): u0 = the step (halved at half resolution), u1 =
  // (count, last position).
  void DirectionalPass(TShader* shader, TCustomTexture* source, TRenderTargetTexture* destination, TFloatPoint step,
                       float count, float last, bool halfResolution);

  T3DScreen* Screen() const noexcept { return fScreen; }
  TRenderTargetManager* Pool() const noexcept { return fPool.Get(); }
  TPoint Size() const noexcept { return fSize; }
  double Amount() const noexcept { return fAmount; }

 protected:
  // Binds a pool target, clears it to transparent and maps the filter's
  // size onto it 1:1. The target must have its device texture: pushing nil
  // would pop the caller's target.
  void BeginTargetPass(TRenderTargetTexture* target);
  // The same over several targets at once (colour attachments 0, 1, ...),
  // for programs with several outputs; every target must have its device texture.
  void BeginTargetPass(std::span<TRenderTargetTexture* const> targets);
  // Back to the caller's viewport (from the saved state) for a final pass.
  void RestoreCallerViewport();
  // Makes the shader current (compiling it when it has no program yet).
  bool UseShader(TShader* shader);
  void SetConstant(int32_t index, const float* values, int32_t count);
  // Draws a texture's texel rectangle with its texel (pivot) at origin,
  // scaled by (scale, scale).
  void DrawTexels(TCustomTexture* texture, const TFloatRect& texels, TFloatPoint origin, TFloatPoint pivot,
                  float scale);
  // Draws the whole of the sources (stage i = sources[i], all of one size):
  // into a pool target 1:1, or into the caller's target with the picture
  // centred in the sources on the source rectangle's top-left (scaled by 2
  // at half resolution).
  void DrawPassSources(std::span<TCustomTexture* const> sources, bool intoPoolTarget, bool halfResolution);
  // Draws the source rectangle of source with its top-left at at, scaled;
  // for each side the destination rectangle cuts within r of the picture
  // its outermost 2-texel strip is stretched outwards over r, and corners
  // between two such sides are filled from their 2 x 2 texels. Answers the
  // number of strips and corners drawn.
  int32_t DrawWithEdges(TCustomTexture* source, TFloatPoint at, float scale, double r);

  T3DScreen* fScreen;  // not referenced
  TRef<TRenderTargetManager> fPool;
  TPoint fOrigin{0, 0};
  TPoint fSize{0, 0};
  TRect fSourceRect{0, 0, 0, 0};
  TFloatRect fDestRect{0, 0, 0, 0};
  double fAmount = 0;
  TDrawState fSaved;
  bool fUseDestRect = false;
};

}  // namespace CommonFilter
}  // namespace tamrel
