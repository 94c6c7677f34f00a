/*
 * Evaluates the calculator's easing curve by popping four control values and solving the cubic
 * Bezier for y at the x left on top. Calls whose four control values are constant become a
 * one-argument function that holds a curve built and separated once, so each later call only reads
 * it.
 */
#include "core/calc/kxCalcSplines.h"

#include "core/calc/CurveLinearInterpolation.h"

namespace tamrel {

namespace {

constexpr double kSplineTolerance = 1e-6;

// The easing curve from (0, 0) to (1, 1) with the stack's top four values
// (x1, y1, x2, y2) as control points, popped in single precision.
TCubicBezierPoints PopEasingCurve(TCalcStack& stack) {
  // y2 is the last argument and sits on top, so the first pair popped is (x2, y2) and (x1, y1)
  // comes from below it.
  const auto [x2, y2] = stack.PopPair();
  const auto [x1, y1] = stack.PopPair();
  return {{0, 0}, {x1, y1}, {x2, y2}, {1, 1}};
}

}  // namespace

TQSplineGraph::TQSplineGraph(const UString& name) : TMathFunc(name, 5, true) {}

void TQSplineGraph::Evaluate(TCalcStack& stack) {
  const TCubicBezierPoints curve = PopEasingCurve(stack);
  // After the four pops Top holds x, and it is replaced in place by y.
  stack.Top = SolveCubicBezierYForX(curve, 0, 1, stack.Top, kSplineTolerance);
}

bool TQSplineGraph::Optimize(TCalcStack& stack, TRef<TCalcFunc>& newFunc) {
  // Fewer than four trailing constants means some control value is only known at run time, so the
  // call stays as it is.
  if (stack.Count < 4) return false;
  auto curve = MakeRef<TCubicBezier>(PopEasingCurve(stack));
  curve->Separate(0, 1, kSplineTolerance);
  auto text = [](float value) { return FloatToTextTrimmed(value, 5); };
  const UString name = u"QSplineGraph-opt(" + text(curve->P1.X) + u":" + text(curve->P1.Y) + u";" +
                       text(curve->P2.X) + u":" + text(curve->P2.Y) + u")";
  newFunc = MakeRef<TQSplineGraph_opt>(name, std::move(curve));
  return true;
}

TQSplineGraph_opt::TQSplineGraph_opt(const UString& name, TRef<TCubicBezier> curve)
    : TCalcFunc(name, 1, true), fCurve(std::move(curve)) {}

TQSplineGraph_opt::~TQSplineGraph_opt() = default;

void TQSplineGraph_opt::Evaluate(TCalcStack& stack) { stack.Top = fCurve->ValueAt(stack.Top); }

void TQSplineGraph_opt::Cleanup() {
  fCurve.Reset();
  TCalcFunc::Cleanup();
}

void RegisterQSplineGraph(const UString& name) { RegisterCalcFunction(MakeRef<TQSplineGraph>(name)); }

}  // namespace tamrel
