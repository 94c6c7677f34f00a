// The easing curve of the calculator: y of a cubic Bezier from (0, 0) to
// (1, 1) at a given x, the way animation timing curves are given by two
// control points. Calls with constant control points compile into a
// precomputed piecewise-linear copy of the curve.
#pragma once

#include "core/calc/kxCalcUtils.h"

namespace tamrel {

class TCubicBezier;

// QSplineGraph(x, x1, y1, x2, y2). Every evaluation solves its own curve,
// so the one registered object serves any number of threads at once.
class TQSplineGraph : public TMathFunc {
public:
  explicit TQSplineGraph(const UString& name);
  void Evaluate(TCalcStack& stack) override;
  // With the four control values constant: a one-argument function over the
  // separated curve, named "QSplineGraph-opt(x1:y1;x2:y2)".
  bool Optimize(TCalcStack& stack, TRef<TCalcFunc>& newFunc) override;
};

// The constant-control-point form; not registered.
class TQSplineGraph_opt : public TCalcFunc {
public:
  TQSplineGraph_opt(const UString& name, TRef<TCubicBezier> curve);
  void Evaluate(TCalcStack& stack) override;
  void Cleanup() override;
  TCubicBezier* Curve() const noexcept { return fCurve.Get(); }

protected:
  ~TQSplineGraph_opt() override;

private:
  TRef<TCubicBezier> fCurve;  // separated once, read-only afterwards
};

// Registers a TQSplineGraph under the name.
void RegisterQSplineGraph(const UString& name);

}  // namespace tamrel
