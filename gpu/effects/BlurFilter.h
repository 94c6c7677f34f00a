// The soft (Gaussian-like) blur of objects on the GPU: separable 7-tap
// passes on a half-resolution copy whose tap distance doubles from pass to
// pass, so that any radius costs a few passes; with extend edges the copy
// is padded with its own stretched edges, so a picture cut by the visible
// area keeps its colour at that edge.
#pragma once

#include <array>
#include <cstdint>

#include "gpu/effects/CommonFilter.h"

namespace tamrel {

// The four kernel numbers of a pass of weight w: taps -3 ... +3 weigh
// (k0, k1, k2, k3, k2, k1, k0); w = 0 is the identity.
std::array<float, 4> BlurKernelWeights(double weight) noexcept;

// The passes a blur amount (half the radius) takes.
struct TBlurPlan {
  // 0.00001 <= amount < 1: only the mix of the source with its half-size
  // copy, at MixWeight.
  bool MixOnly = false;
  double MixWeight = 0;
  // Pairs of full weight at steps 1, 2, 4, ..., then one pair of LastWeight
  // at LastStep.
  int32_t Doublings = 0;
  double LastWeight = 0;
  double LastStep = 1;
};
TBlurPlan PlanBlur(double amount) noexcept;

class TBlurFilter : public CommonFilter::TCommonFilter {
 public:
  using TCommonFilter::TCommonFilter;
  void Cleanup() override;

  // Amount = radius / 2.
  void SetParams(const TRect& sourceRect, const TFloatRect& destRect, bool extendEdges, bool fullResolution,
                 bool useDestRect, double radius);
  // The base's pool, the half-size pool and the three programs.
  void Prepare() override;
  void Apply(TCustomTexture* source, const TDrawState& state) override;

  bool ExtendEdges() const noexcept { return fExtendEdges; }
  bool FullResolution() const noexcept { return fFullResolution; }
  TRenderTargetManager* HalfPool() const noexcept { return fHalfPool.Get(); }

 private:
  // One 7-tap pass of source into destination (nil: the caller's target).
  void BlurPass(TCustomTexture* source, TRenderTargetTexture* destination, bool vertical, double step,
                double weight);
  // The half-size copy of the source rectangle centred in the target; its
  // top-left texel.
  TFloatPoint DrawHalfCopy(TCustomTexture* source, TRenderTargetTexture* target);
  // Builds the padded copy in target from the half-size copy in copy.
  void DrawPadded(TRenderTargetTexture* copy, TFloatPoint at, TRenderTargetTexture* target);
  // Steps after the half-size copy: the mix, or the planned passes into
  // spare, ending in the caller's target.
  void BlurHalfSize(TCustomTexture* source, TRef<TRenderTargetTexture>& half, TFloatPoint at,
                    TRenderTargetManager* pool);
  void Give(TRef<TRenderTargetTexture>& target, TRenderTargetManager* pool);

  TRef<TShader> fHorizontal;
  TRef<TShader> fVertical;
  TRef<TShader> fMix;
  TRef<TRenderTargetManager> fHalfPool;
  TFloatPoint fPictureAt{0, 0};  // the picture's top-left texel in the half-size target
  bool fExtendEdges = false;
  bool fFullResolution = false;
};

}  // namespace tamrel
