/*
 * Directional blurs of five kinds. PlanDirectionBlur turns kind, amount and angle into a list of
 * passes without touching the GPU. Apply copies the source into pool target t through DrawCopy,
 * optionally with edge strips and vertical binomial smoothing. RunKind then runs the plan,
 * alternating between t and u, plus three more targets for two-output runs, so that the final pass
 * draws into the caller's target. SetParams fixes kind and amount before Apply, and Prepare must
 * already have made the shaders.
 */
#include "gpu/effects/DirectionBlurFilter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <utility>

#include "gpu/effects/EffectShaders.h"
#include "gpu/screen/DeviceObjects.h"
#include "gpu/screen/Screen3D.h"
#include "gpu/targets/RenderTargetPool.h"

namespace tamrel {

namespace {

constexpr double kPi = std::numbers::pi;
// The fixed directions of the hexagonal kernels: 90, -30 and -150 degrees.
constexpr double kHexDirections[3] = {kPi / 2, -kPi / 6, -5 * kPi / 6};
// Runs shorter than this are a plain copy (a zero count would divide by zero).
constexpr double kLeastAmount = 0.00001;

}  // namespace

// Splits a run too long for one pass into levels. A level samples count taps at spacing scale, and
// each level multiplies the spacing by its factor n, so the levels' reaches multiply. A length no
// more than kDirectionSampleLimit gives one level {1, length}; a length of 1 or less gives none.
// Later levels add the fractional part of n, raised to kFractionalLevelExponent, to its whole
// part. The loop ends once the spacing reaches the length (within 0.001) or the remaining factor
// is 1 or less.
std::vector<TRunLevel> PlanMultiLevelRun(double length) {
  std::vector<TRunLevel> levels;
  double scale = 1;
  double n = std::min(length, kDirectionSampleLimit);
  while (length > scale && std::abs(scale - length) > 0.001 && n > 1) {
    double count = levels.empty() ? n : std::trunc(n) + std::pow(n - std::trunc(n), kFractionalLevelExponent);
    levels.push_back({scale, count});
    scale *= n;
    n = std::min(length / scale, kDirectionSampleLimit);
  }
  return levels;
}

TDirectionPlan PlanDirectionBlur(uint8_t kind, double amount, double angle) {
  TDirectionPlan plan;
  auto add = [&plan](TDirectionPassShader shader, double a, double step, double count, bool edgeLess) {
    plan.Passes.push_back({shader, a, step, count, edgeLess});
  };
  // Below kLeastAmount the plan is empty, which RunKind turns into a plain copy.
  if (amount < kLeastAmount) return plan;
  switch (kind) {
    case 0:
      // Kind 0 averages along the angle and its opposite; amount 0.5 gives two passes of step 0.5
      // and count 0.5, and amount 3 gives two of step 1 and count 3.
      if (amount <= kDirectionSampleLimit) {
        for (double a : {angle, angle + kPi}) add(TDirectionPassShader::Average, a, std::min(amount, 1.0), amount, false);
      } else {
        // Longer kind 0 runs go level by level over amount + 1, with edge-less steps, and end in a
        // copy to the caller's target.
        for (double a : {angle, angle + kPi})
          for (const TRunLevel& level : PlanMultiLevelRun(amount + 1))
            add(TDirectionPassShader::Average, a, level.Step, level.Count, true);
        plan.FinalCopy = true;
      }
      break;
    case 1:
    case 2:
      // Kinds 1 and 2 plan nothing at amount 1 or less; RunKind smooths those binomially instead.
      if (amount <= 1) break;
      // Three directions 120 degrees apart, turned with the angle.
      for (double a : {angle + kPi / 2, angle - kPi / 6, angle - 5 * kPi / 6}) {
        // Kind 1, and kind 2 within the sample limit, use one averaging-maximum pass of step 2 per
        // direction.
        if (kind == 1 || amount <= kDirectionSampleLimit) {
          add(TDirectionPassShader::AverageMaximum, a, 2, amount, true);
          continue;
        }
        std::vector<TRunLevel> levels = PlanMultiLevelRun(amount);
        // Longer kind 2 runs write average and maximum together at doubled steps, with the first
        // level read from the picture and later levels from the previous pair; a mix of the pair
        // follows.
        for (std::size_t i = 0; i < levels.size(); ++i)
          add(i == 0 ? TDirectionPassShader::TwoOutputs : TDirectionPassShader::TwoInputsTwoOutputs, a,
              2 * levels[i].Step, levels[i].Count, true);
        add(TDirectionPassShader::MixOutputs, a, 0, 0, true);
      }
      break;
    case 3:
      // The hexagonal kinds ignore the angle; amount 30 gives 15 samples of step 2 in each
      // direction.
      for (double a : kHexDirections) add(TDirectionPassShader::Average, a, amount / 15, 15, false);
      break;
    case 4:
      for (double a : kHexDirections) {
        // Two levels per direction: amount 25 gives 5 samples of step 1, then 5 of step 5,
        // reaching 25.
        add(TDirectionPassShader::Average, a, amount / 25, 5, false);
        add(TDirectionPassShader::Average, a, amount / 5, 5, false);
      }
      break;
    default:
      break;
  }
  return plan;
}

void TDirectionBlurFilter::Cleanup() {
  for (TRef<TShader>* shader : {&fAverage, &fMaximum, &fMix, &fBinomialV, &fBinomialH, &fBinomialMix,
                                &fAverageMaximum, &fTwoOutputs, &fTwoInputsTwoOutputs})
    shader->Reset();
  TCommonFilter::Cleanup();
}

void TDirectionBlurFilter::SetParams(const TRect& sourceRect, const TFloatRect& destRect, uint8_t kind,
                                     bool halfResolution, bool extendEdges, bool useDestRect, double radius,
                                     double mix, double angle) {
  fSourceRect = sourceRect;
  fDestRect = destRect;
  fKind = kind;
  fHalfResolution = halfResolution;
  fExtendEdges = extendEdges;
  fUseDestRect = useDestRect;
  fMixAmount = mix;
  fAngle = angle;
  // Kinds 1 and 2 keep a quarter of the radius and the others keep half: radius 8 gives 2 or 4.
  fAmount = kind == 1 || kind == 2 ? radius * 0.25 : radius * 0.5;
}

void TDirectionBlurFilter::Prepare() {
  TCommonFilter::Prepare();
  // Shaders are made only when empty, so Prepare can run again.
  auto make = [this](TRef<TShader>& shader, TEffectRole role) {
    if (!shader) shader = MakeRef<TShader>(fScreen, std::string(EffectShaderSource(role)), 1, 0);
  };
  make(fAverage, TEffectRole::DirectionalAverage);
  make(fMaximum, TEffectRole::DirectionalMaximum);
  make(fMix, TEffectRole::Mix);
  make(fBinomialV, TEffectRole::BinomialVertical);
  make(fBinomialH, TEffectRole::BinomialHorizontal);
  make(fBinomialMix, TEffectRole::BinomialMix);
  make(fAverageMaximum, TEffectRole::AverageMaximumMix);
  make(fTwoOutputs, TEffectRole::TwoOutputs);
  make(fTwoInputsTwoOutputs, TEffectRole::TwoInputsTwoOutputs);
}

TFloatPoint TDirectionBlurFilter::StepVector(TCustomTexture* texture, double angle, double texels,
                                             bool edgeLess) const {
  TPoint size = texture->AllocatedSize();
  // The texel distance along the angle, in texture coordinates: angle 0 and 2 texels on a 256-wide
  // allocation give (2/256, 0), or 2/255 for edge-less steps.
  double w = size.X - (edgeLess ? 1 : 0), h = size.Y - (edgeLess ? 1 : 0);
  return {static_cast<float>(std::cos(angle) * texels / w), static_cast<float>(std::sin(angle) * texels / h)};
}

void TDirectionBlurFilter::DrawCopy(TCustomTexture* source, TRenderTargetTexture* target, double r) {
  BeginTargetPass(target);
  const float scale = fHalfResolution ? 0.5f : 1.0f;
  // Kinds 1 and 2 smooth the picture vertically on the way in.
  bool smoothed = (fKind == 1 || fKind == 2) && fAmount > 1 && UseShader(fBinomialV.Get());
  if (smoothed) {
    TPoint allocated = source->AllocatedSize();
    const float taps[4] = {1.0f / allocated.X, 1.0f / allocated.Y, 0, 0};
    SetConstant(0, taps, 4);
  }
  float w = (fSourceRect.Right - fSourceRect.Left) * scale, h = (fSourceRect.Bottom - fSourceRect.Top) * scale;
  TPoint size = target->Size();
  // The source rectangle, halved at half resolution, is centred in the target: 300 x 200 in 512 x
  // 512 goes at (106, 156), or at (181, 206) at half resolution.
  TFloatPoint at{static_cast<float>(std::trunc((size.X - w) / 2)), static_cast<float>(std::trunc((size.Y - h) / 2))};
  // Edge strips of width r are drawn only when edges are extended.
  fEdgePieces = DrawWithEdges(source, at, scale, fExtendEdges ? r : 0);
  if (smoothed) fScreen->Renderer()->SetShader(nullptr);
  fScreen->PushRenderTarget(nullptr, 0, 0, false);
}

void TDirectionBlurFilter::RunPass(const TDirectionPass& pass, TCustomTexture* from, TRenderTargetTexture* to) {
  // Average-maximum passes take the mix amount as their last value; plain averages repeat the
  // count.
  bool mixed = pass.Shader == TDirectionPassShader::AverageMaximum;
  auto count = static_cast<float>(pass.Count);
  DirectionalPass(mixed ? fAverageMaximum.Get() : fAverage.Get(), from, to,
                  StepVector(from, pass.Angle, pass.Step, pass.EdgeLess), count,
                  mixed ? static_cast<float>(fMixAmount) : count, fHalfResolution);
}

void TDirectionBlurFilter::BinomialPass(TShader* shader, TCustomTexture* from, TRenderTargetTexture* to,
                                        float scale) {
  // The binomial programs read their tap distance from u0 (x across, y down).
  TPoint allocated = from->AllocatedSize();
  // Scale serves as tap distance, count and last value.
  DirectionalPass(shader, from, to, {scale / allocated.X, scale / allocated.Y}, scale, scale, fHalfResolution);
}

void TDirectionBlurFilter::BinomialMixPass(TCustomTexture* unfiltered, TCustomTexture* vertical, float amount) {
  // At half resolution a sub-texel blur would wash out the whole picture: only
  // the amount's share of the smoothed picture replaces the unfiltered one.
  RestoreCallerViewport();
  if (!UseShader(fBinomialMix.Get())) return;
  TPoint allocated = vertical->AllocatedSize();
  // u0 = (amount / width, amount / height, amount): the tap distance and the share mixed in.
  const float taps[4] = {amount / allocated.X, amount / allocated.Y, amount, 0};
  SetConstant(0, taps, 4);
  TCustomTexture* sources[2] = {unfiltered, vertical};
  DrawPassSources(sources, false, fHalfResolution);
  fScreen->Renderer()->SetShader(nullptr);
}

void TDirectionBlurFilter::TwoOutputPass(const TDirectionPass& pass, std::span<TCustomTexture* const> sources,
                                         TRenderTargetTexture* average, TRenderTargetTexture* maximum) {
  // Skipped when either output lacks its device texture, which BeginTargetPass requires.
  if (!average->GetDeviceTexture() || !maximum->GetDeviceTexture()) return;
  TRenderTargetTexture* targets[2] = {average, maximum};
  BeginTargetPass(targets);
  // One input means the first level; two inputs mean the pair written by the level before.
  TShader* shader = sources.size() == 1 ? fTwoOutputs.Get() : fTwoInputsTwoOutputs.Get();
  if (UseShader(shader)) {
    float factor = fHalfResolution ? 0.5f : 1.0f;
    TFloatPoint step = StepVector(sources[0], pass.Angle, pass.Step, pass.EdgeLess);
    auto count = static_cast<float>(pass.Count);
    const float u0[2] = {step.X * factor, step.Y * factor}, u1[2] = {count, count};
    SetConstant(0, u0, 2);
    SetConstant(1, u1, 2);
    DrawPassSources(sources, true, fHalfResolution);
    fScreen->Renderer()->SetShader(nullptr);
  }
  fScreen->PushRenderTarget(nullptr, 0, 0, false);
}

void TDirectionBlurFilter::MixOutputsPass(TCustomTexture* average, TCustomTexture* maximum, TRenderTargetTexture* to) {
  if (to && !to->GetDeviceTexture()) return;
  if (to)
    BeginTargetPass(to);
  else
    RestoreCallerViewport();
  if (UseShader(fMix.Get())) {
    auto weight = static_cast<float>(fMixAmount);
    // The only constant is the mix weight.
    SetConstant(0, &weight, 1);
    TCustomTexture* sources[2] = {average, maximum};
    DrawPassSources(sources, to != nullptr, fHalfResolution);
    fScreen->Renderer()->SetShader(nullptr);
  }
  if (to) fScreen->PushRenderTarget(nullptr, 0, 0, false);
}

void TDirectionBlurFilter::RunKind(TRef<TRenderTargetTexture>& t, TRef<TRenderTargetTexture>& u, double r) {
  TRenderTargetTexture* from = t.Get();
  TRenderTargetTexture* to = u.Get();
  TDirectionPlan plan = PlanDirectionBlur(fKind, r, fAngle);
  bool smoothing = fKind == 1 || fKind == 2;
  // For radii of 1 or less, a vertical binomial pass goes from t into u. Then either a horizontal
  // pass goes into the caller's target or, at half resolution, the unfiltered t is mixed with the
  // smoothed u.
  if (smoothing && r <= 1) {
    auto a = static_cast<float>(r);
    BinomialPass(fBinomialV.Get(), from, to, a);
    if (fHalfResolution)
      BinomialMixPass(from, to, a);
    else
      BinomialPass(fBinomialH.Get(), to, nullptr, a);
    return;
  }
  if (smoothing) {
    // Larger radii are smoothed horizontally first, and the smoothed picture becomes the run's
    // input.
    BinomialPass(fBinomialH.Get(), from, to, 1);
    std::swap(from, to);
  }
  // Two-output runs keep their average and maximum in two pairs of targets
  // (one level reads a pair, the next writes the other); the input picture
  // is free once the first level has read it and takes the mixed result.
  std::array<TRef<TRenderTargetTexture>, 3> extra;
  bool twoOutputs = std::any_of(plan.Passes.begin(), plan.Passes.end(), [](const TDirectionPass& p) {
    return p.Shader == TDirectionPassShader::TwoOutputs;
  });
  if (twoOutputs)
    for (TRef<TRenderTargetTexture>& target : extra) target = fPool->Acquire(fScreen);
  // Pair 0 reuses to, the target the run does not read from; pair 1 is two of the extra targets.
  TRenderTargetTexture* pairs[2][2] = {{to, extra[0].Get()}, {extra[1].Get(), extra[2].Get()}};
  int32_t run = 0;  // the pair holding the run so far
  for (std::size_t i = 0; i < plan.Passes.size(); ++i) {
    const TDirectionPass& pass = plan.Passes[i];
    // The final pass goes to the caller's target unless a copy follows.
    bool last = i + 1 == plan.Passes.size() && !plan.FinalCopy;
    switch (pass.Shader) {
      case TDirectionPassShader::TwoOutputs: {
        TCustomTexture* sources[1] = {from};
        // Each direction restarts at pair 0, from the current picture.
        run = 0;
        TwoOutputPass(pass, sources, pairs[run][0], pairs[run][1]);
        break;
      }
      case TDirectionPassShader::TwoInputsTwoOutputs: {
        TCustomTexture* sources[2] = {pairs[run][0], pairs[run][1]};
        // Levels alternate between the pairs, reading one and writing the other.
        run = 1 - run;
        TwoOutputPass(pass, sources, pairs[run][0], pairs[run][1]);
        break;
      }
      case TDirectionPassShader::MixOutputs:
        // The mixed result replaces the input picture, ready for the next direction.
        MixOutputsPass(pairs[run][0], pairs[run][1], last ? nullptr : from);
        break;
      default:
        // Single-output passes ping-pong: after the swap, from holds the latest result.
        RunPass(pass, from, last ? nullptr : to);
        std::swap(from, to);
        break;
    }
  }
  // The extra targets go back to the pool as soon as the plan is done.
  for (TRef<TRenderTargetTexture>& target : extra)
    if (target) fPool->Release(std::move(target));
  // A run of one sample is an exact copy.
  if (plan.FinalCopy || plan.Passes.empty()) DirectionalPass(fAverage.Get(), from, nullptr, {0, 0}, 1, 1, fHalfResolution);
}

void TDirectionBlurFilter::Apply(TCustomTexture* source, const TDrawState& state) {
  fSaved = state;
  fEdgePieces = 0;
  if (!source || !fPool || !fAverage || !fScreen->IsReady()) return;
  fScreen->BeginDraw();
  // At half resolution the radius is halved too: fAmount 4 gives r = 2.
  double r = fHalfResolution ? fAmount * 0.5 : fAmount;
  TRef<TRenderTargetTexture> t = fPool->Acquire(fScreen);
  TRef<TRenderTargetTexture> u = fPool->Acquire(fScreen);
  if (t->DeviceTexture() && u->DeviceTexture() && source->GetDeviceTexture()) {
    DrawCopy(source, t.Get(), r);
    RunKind(t, u, r);
  }
  // The targets are released and the shader unset whether or not the passes ran.
  fPool->Release(std::move(t));
  fPool->Release(std::move(u));
  fScreen->Renderer()->SetShader(nullptr);
  fScreen->EndDraw(false);
}

}  // namespace tamrel
