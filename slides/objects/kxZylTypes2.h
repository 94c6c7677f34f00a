// The transition into a slide: TZylEffect is the parameter set of one
// transition effect as the show source builds it and the show engine's
// transitions read it; TZylFilter is what a slide holds for its incoming
// transition (the effect, its length and smoothing, and what the engine
// prepares for drawing it).
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"

namespace tamrel {

class TIniSection;

// Transition kinds.
enum : int32_t {
  kEffectDissolve = 1,
  kEffectHourHand = 2,
  kEffectShapes = 3,
  kEffectGates = 4,
  kEffectPage = 5,
  kEffectMosaic = 6,
  kEffectPush = 7,
  kEffectSlide = 8,
  kEffectCurling = 9,
  kEffectFlip = 10,
  kEffectSwap = 11,
  kEffectCustom = 12,
};

class TZylEffect : public TRefObject {
public:
  explicit TZylEffect(int32_t kind) : Kind(kind) {}

  // Widths below 0.1 count as no smoothing to speak of (0.001).
  void SetSmoothLine(double value);
  // A copy with the same parameters, sharing the Resource.
  TRef<TZylEffect> Copy() const;

  void Cleanup() override;

  double SmoothLine = 0.001;
  int32_t Kind;
  // How many variants the switches allow; a builder discards an effect of 0.
  int32_t VariantCount = 0;
  // Per kind: their meaning is fixed by the show source that writes them
  // and the transitions that read them.
  std::vector<int32_t> IntParams;
  std::vector<float> FloatParams;
  std::vector<bool> Switches;
  UString Name;  // empty for a custom effect
  // A custom effect's settings of its first enabled variant; nil otherwise.
  TRef<TIniSection> Resource;
};

class TZylFilter : public TRefObject {
public:
  void Cleanup() override;

  // Nil when the slide has no transition (a cut).
  TRef<TZylEffect> Effect;
  // The transition's length in ms (EffectTime in the engine).
  double Time = 0;
  // The soft edge's width (Smoothing in the engine).
  float SmoothLine = 0;
  // What the engine makes and keeps with the carrier; slides/ cannot name
  // its classes. The renderer of a custom effect:
  TRef<TRefObject> Renderer;
  // The position in the transition, in ms since it started.
  double Progress = 0;
  // The transition filter that draws it.
  TRef<TRefObject> DrawFilter;
};

}  // namespace tamrel
