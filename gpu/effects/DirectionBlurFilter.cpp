#include "gpu/effects/DirectionBlurFilter.h"

#include <algorithm>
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
  if (amount < kLeastAmount) return plan;
  switch (kind) {
    case 0:
      if (amount <= kDirectionSampleLimit) {
        for (double a : {angle, angle + kPi}) add(TDirectionPassShader::Average, a, std::min(amount, 1.0), amount, false);
      } else {
        for (double a : {angle, angle + kPi})
          for (const TRunLevel& level : PlanMultiLevelRun(amount + 1))
            add(TDirectionPassShader::Average, a, level.Step, level.Count, true);
        plan.FinalCopy = true;
      }
      break;
    case 1:
    case 2:
      // Two-output levels for kind 2 beyond the sample limit are not built:
      // the run takes all its samples in one pass, as kind 1 does.
      if (amount > 1)
        for (double a : {angle + kPi / 2, angle - kPi / 6, angle - 5 * kPi / 6})
          add(TDirectionPassShader::AverageMaximum, a, 2, amount, true);
      break;
    case 3:
      for (double a : kHexDirections) add(TDirectionPassShader::Average, a, amount / 15, 15, false);
      break;
    case 4:
      for (double a : kHexDirections) {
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
  fAmount = kind == 1 || kind == 2 ? radius * 0.25 : radius * 0.5;
}

void TDirectionBlurFilter::Prepare() {
  TCommonFilter::Prepare();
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
  TFloatPoint at{static_cast<float>(std::trunc((size.X - w) / 2)), static_cast<float>(std::trunc((size.Y - h) / 2))};
  fEdgePieces = DrawWithEdges(source, at, scale, fExtendEdges ? r : 0);
  if (smoothed) fScreen->Renderer()->SetShader(nullptr);
  fScreen->PushRenderTarget(nullptr, 0, 0, false);
}

void TDirectionBlurFilter::RunPass(const TDirectionPass& pass, TCustomTexture* from, TRenderTargetTexture* to) {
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
  DirectionalPass(shader, from, to, {scale / allocated.X, scale / allocated.Y}, scale, scale, fHalfResolution);
}

void TDirectionBlurFilter::RunKind(TRef<TRenderTargetTexture>& t, TRef<TRenderTargetTexture>& u, double r) {
  TRenderTargetTexture* from = t.Get();
  TRenderTargetTexture* to = u.Get();
  TDirectionPlan plan = PlanDirectionBlur(fKind, r, fAngle);
  bool smoothing = fKind == 1 || fKind == 2;
  if (smoothing && r <= 1) {
    auto a = static_cast<float>(r);
    BinomialPass(fBinomialV.Get(), from, to, a);
    BinomialPass(fBinomialH.Get(), to, nullptr, a);
    return;
  }
  if (smoothing) {
    BinomialPass(fBinomialH.Get(), from, to, 1);
    std::swap(from, to);
  }
  for (std::size_t i = 0; i < plan.Passes.size(); ++i) {
    bool last = i + 1 == plan.Passes.size() && !plan.FinalCopy;
    RunPass(plan.Passes[i], from, last ? nullptr : to);
    std::swap(from, to);
  }
  // A run of one sample is an exact copy.
  if (plan.FinalCopy || plan.Passes.empty()) DirectionalPass(fAverage.Get(), from, nullptr, {0, 0}, 1, 1, fHalfResolution);
}

void TDirectionBlurFilter::Apply(TCustomTexture* source, const TDrawState& state) {
  fSaved = state;
  fEdgePieces = 0;
  if (!source || !fPool || !fAverage || !fScreen->IsReady()) return;
  fScreen->BeginDraw();
  double r = fHalfResolution ? fAmount * 0.5 : fAmount;
  TRef<TRenderTargetTexture> t = fPool->Acquire(fScreen);
  TRef<TRenderTargetTexture> u = fPool->Acquire(fScreen);
  if (t->DeviceTexture() && u->DeviceTexture() && source->GetDeviceTexture()) {
    DrawCopy(source, t.Get(), r);
    RunKind(t, u, r);
  }
  fPool->Release(std::move(t));
  fPool->Release(std::move(u));
  fScreen->Renderer()->SetShader(nullptr);
  fScreen->EndDraw(false);
}

}  // namespace tamrel
