// Further GPU object filters: growing a picture by its own edges (before
// the height-map and normal-map effects sample past its border),
// pixelization, noise and the frame accumulation of motion blur. They share
// the base's pool and drawing helpers; one drawing thread.
#pragma once

#include <cstdint>

#include "gpu/effects/CommonFilter.h"

namespace tamrel {

// SetParams of these filters keeps the amount as given.
class TSimpleFilter : public CommonFilter::TCommonFilter {
 public:
  using TCommonFilter::TCommonFilter;
  void SetParams(const TRect& sourceRect, const TFloatRect& destRect, double amount);
};

// Grows the picture outwards by amount / 2 with its own edge strips on
// every side the destination cuts.
class TNormalMapEnlargeFilter : public TSimpleFilter {
 public:
  using TSimpleFilter::TSimpleFilter;
  void Cleanup() override;
  void Prepare() override;
  void Apply(TCustomTexture* source, const TDrawState& state) override;
  // Strips and corners drawn by the last Apply.
  int32_t EdgePieces() const noexcept { return fEdgePieces; }

 private:
  TRef<TShader> fTint;
  int32_t fEdgePieces = 0;
};

// Uniform cells of amount x amount texels, each the mean of its texels.
class TPixelizationFilter : public TSimpleFilter {
 public:
  using TSimpleFilter::TSimpleFilter;
  void Cleanup() override;
  void Prepare() override;
  void Apply(TCustomTexture* source, const TDrawState& state) override;

 private:
  TRef<TShader> fAverage;
  TRef<TShader> fCell;
};

// Colour noise of strength 1 / amount, new seeds on every Apply.
class TNoiseFilter : public TSimpleFilter {
 public:
  using TSimpleFilter::TSimpleFilter;
  void Cleanup() override;
  void Prepare() override;
  void Apply(TCustomTexture* source, const TDrawState& state) override;
  // The three seeds of the last Apply.
  const uint32_t* Seeds() const noexcept { return fSeeds; }

 private:
  TRef<TShader> fNoise;
  uint32_t fSeeds[3] = {0, 0, 0};
};

// Accumulates frames: each Apply draws (history + source x k) / k, k =
// amount, and keeps the result as the next history.
class TMotionBlurFilter : public TSimpleFilter {
 public:
  using TSimpleFilter::TSimpleFilter;
  void Cleanup() override;
  void Prepare() override;
  void Apply(TCustomTexture* source, const TDrawState& state) override;
  TRenderTargetTexture* History() const noexcept { return fHistory.Get(); }

 private:
  TRef<TShader> fAccumulate;
  TRef<TRenderTargetTexture> fHistory;
};

}  // namespace tamrel
