#include <benchmark/benchmark.h>

#include "core/calc/kxCalc.h"
#include "core/calc/kxCalcSplines.h"
#include "core/calc/kxCalcUtils.h"

namespace {

using namespace tamrel;

// A document value the formula reads on every run, as the slide modifiers'
// getters do.
class TBenchVariable : public TCalcFunc {
public:
  TBenchVariable(const UString& name, double value) : TCalcFunc(name, 0, false), Value(value) {}
  void Evaluate(TCalcStack& stack) override { stack.Push(Value); }
  double Value;
};

struct TBenchFormula {
  TRef<TBenchVariable> X = MakeRef<TBenchVariable>(u"x", 0.3);
  TRef<TBenchVariable> Y = MakeRef<TBenchVariable>(u"y", 0.7);
  TExpressionParser Parser;

  TRef<TCalcFunc> Find(const TByteString& fn, int32_t offs, int32_t count) {
    const UString name = fn.ToText(offs, count);
    if (name == u"x") return TRef<TCalcFunc>(X);
    if (name == u"y") return TRef<TCalcFunc>(Y);
    return nullptr;
  }

  explicit TBenchFormula(const UString& text) {
    CompileText(Parser, text, TOnFindFunc::Bind<&TBenchFormula::Find>(this));
  }
};

void RunFormula(benchmark::State& state, const UString& text) {
  TBenchFormula formula(text);
  if (formula.Parser.Cmds.Count() == 0) {
    state.SkipWithError("formula did not compile");
    return;
  }
  TCalcStack stack;
  for (auto _ : state) {
    stack.Count = 0;
    formula.Parser.Cmds.Execute(stack);
    benchmark::DoNotOptimize(stack.Top);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["commands"] = formula.Parser.Cmds.Count();
}

// Twenty terms over two variables, with library calls among them.
void BM_EvaluateTwentyTermFormula(benchmark::State& state) {
  RunFormula(state,
             u"x*1.5 + y*2 - Sin(x) + Cos(y)*x - x*y + Sqr(x) + Abs(y - 1) + x/3 - y/4 + Min(x, y)"
             u" + Max(x, y) + Lerp(x, y, 0.5) + Sqrt(y) + Frac(x*10) + Hypot(x, y) - x*x*y"
             u" + ArcTan(x) + Power(y, 2) - Round(x*100)/100 + Trunc(y*10)");
}
BENCHMARK(BM_EvaluateTwentyTermFormula);

// An easing curve with constant control points: the precomputed form.
void BM_EvaluateEasingCurve(benchmark::State& state) {
  if (!FindCalcFunctionByName(u"QSplineGraph")) RegisterQSplineGraph(u"QSplineGraph");
  RunFormula(state, u"QSplineGraph(x, 0.42, 0, 0.58, 1)*100");
}
BENCHMARK(BM_EvaluateEasingCurve);

// The same curve with a variable control value: solved on every run.
void BM_EvaluateEasingCurveDirect(benchmark::State& state) {
  if (!FindCalcFunctionByName(u"QSplineGraph")) RegisterQSplineGraph(u"QSplineGraph");
  RunFormula(state, u"QSplineGraph(x, y, 0, 0.58, 1)*100");
}
BENCHMARK(BM_EvaluateEasingCurveDirect);

void BM_CompileFormula(benchmark::State& state) {
  TExpressionParser parser;
  for (auto _ : state) benchmark::DoNotOptimize(CompileText(parser, u"2*Pi*Sin(Pi/4) + Lerp(1, 3, 0.5)/Sqrt(16)", {}));
}
BENCHMARK(BM_CompileFormula);

}  // namespace
