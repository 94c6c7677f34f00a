// The line blur and the lens-like (hexagonal) blurs of objects on the GPU.
// Every effect is a chain of directional passes: each output pixel averages
// (or takes the maximum of) a run of samples starting at it along one
// direction. Two opposite passes make a line blur, three passes 120 degrees
// apart a hexagonal kernel. Long runs are split into levels of at most
// kDirectionSampleLimit samples whose steps multiply, so no pass takes more.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "gpu/effects/CommonFilter.h"

namespace tamrel {

inline constexpr double kDirectionSampleLimit = 20;
// Later levels take trunc(n) + frac(n)^kFractionalLevelExponent samples.
inline constexpr double kFractionalLevelExponent = 0.5;

// Average and AverageMaximum read one picture and write one. The two-output
// runs of kind 2 carry the running average and maximum in two targets:
// TwoOutputs starts them from one picture, TwoInputsTwoOutputs takes them a
// level further, MixOutputs draws average + mix x (maximum - average).
enum class TDirectionPassShader : uint8_t { Average, AverageMaximum, TwoOutputs, TwoInputsTwoOutputs, MixOutputs };

// One directional pass of a plan: along Angle (radians), Step texels apart,
// Count samples. EdgeLess: the direction vector is computed over the
// texture's size less one texel.
struct TDirectionPass {
  TDirectionPassShader Shader = TDirectionPassShader::Average;
  double Angle = 0;
  double Step = 1;
  double Count = 1;
  bool EdgeLess = false;
};

// The levels of a run of length texels: (step, count) per level.
struct TRunLevel {
  double Step;
  double Count;
};
std::vector<TRunLevel> PlanMultiLevelRun(double length);

// The directional passes of a kind for an amount (the filter's amount,
// already halved at half resolution). Kinds 1 and 2 list only their three
// mixed runs (one pass each, or for kind 2 beyond the sample limit the
// two-output levels and their mix); the binomial smoothing around them is
// not part of the plan.
// FinalCopy: the last pass draws into a target and the result is copied to
// the caller's target afterwards.
struct TDirectionPlan {
  std::vector<TDirectionPass> Passes;
  bool FinalCopy = false;
};
TDirectionPlan PlanDirectionBlur(uint8_t kind, double amount, double angle);

class TDirectionBlurFilter : public CommonFilter::TCommonFilter {
 public:
  using TCommonFilter::TCommonFilter;
  void Cleanup() override;

  // Kind 0 line blur, 1 and 2 three-direction blurs with highlights (mix:
  // 0 average ... 1 maximum), 3 hexagonal, 4 fine hexagonal. Amount =
  // radius / 2, radius / 4 for kinds 1 and 2.
  void SetParams(const TRect& sourceRect, const TFloatRect& destRect, uint8_t kind, bool halfResolution,
                 bool extendEdges, bool useDestRect, double radius, double mix, double angle);
  // The base's pool and the nine programs.
  void Prepare() override;
  void Apply(TCustomTexture* source, const TDrawState& state) override;

  uint8_t Kind() const noexcept { return fKind; }
  // Edge strips drawn by the last Apply (for checking the extension).
  int32_t EdgePieces() const noexcept { return fEdgePieces; }

 private:
  // The copy of the source rectangle centred in target, with its edge strips.
  void DrawCopy(TCustomTexture* source, TRenderTargetTexture* target, double r);
  // The step vector of texels along angle on texture.
  TFloatPoint StepVector(TCustomTexture* texture, double angle, double texels, bool edgeLess) const;
  void RunPass(const TDirectionPass& pass, TCustomTexture* from, TRenderTargetTexture* to);
  void BinomialPass(TShader* shader, TCustomTexture* from, TRenderTargetTexture* to, float scale);
  // The horizontal binomial of the vertical pass, mixed by the amount with the
  // unfiltered copy, drawn into the caller's target.
  void BinomialMixPass(TCustomTexture* unfiltered, TCustomTexture* vertical, float amount);
  // A level of a two-output run: sources (one picture, or the average and
  // the maximum so far) into the average and maximum targets.
  void TwoOutputPass(const TDirectionPass& pass, std::span<TCustomTexture* const> sources,
                     TRenderTargetTexture* average, TRenderTargetTexture* maximum);
  void MixOutputsPass(TCustomTexture* average, TCustomTexture* maximum, TRenderTargetTexture* to);
  void RunKind(TRef<TRenderTargetTexture>& t, TRef<TRenderTargetTexture>& u, double r);

  TRef<TShader> fAverage;
  TRef<TShader> fMaximum;
  TRef<TShader> fMix;
  TRef<TShader> fBinomialV;
  TRef<TShader> fBinomialH;
  TRef<TShader> fBinomialMix;
  TRef<TShader> fAverageMaximum;
  TRef<TShader> fTwoOutputs;
  TRef<TShader> fTwoInputsTwoOutputs;
  double fMixAmount = 0;
  double fAngle = 0;
  int32_t fEdgePieces = 0;
  uint8_t fKind = 0;
  bool fHalfResolution = false;
  bool fExtendEdges = false;
};

}  // namespace tamrel
