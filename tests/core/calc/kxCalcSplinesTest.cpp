/*
 * Tests the registered QSplineGraph function, whose value runs from 0 at x = 0 to 1 at x = 1, and
 * the piecewise curve classes behind it. The fixture registers the function once per suite,
 * compiles formulas with a resolver that supplies x and c from thread-local slots, and runs each
 * list on a fresh stack. Two compiled forms are compared: a direct form, where one control value
 * is a variable so the call stays, and a constant form, which the compiler replaces with a
 * precomputed curve object. Later tests cover the separated curve, its cursor and references,
 * oscillations, and the one-coordinate Bézier formula.
 */
#include "core/calc/kxCalcSplines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "core/calc/CubicBezierPoint.h"
#include "core/calc/CurveLinearInterpolation.h"
#include "core/calc/kxCalc.h"

namespace tamrel {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Values of the variables x and c, one set per thread, as the render thread
// and the main thread each bind their own documents' values.
thread_local double tValues[2];

// A zero-argument function that is never folded. It pushes the calling thread's value from its
// slot, so one compiled list reads different values on each thread.
class TThreadVariable : public TCalcFunc {
public:
  TThreadVariable(const UString& name, int slot) : TCalcFunc(name, 0, false), fSlot(slot) {}
  void Evaluate(TCalcStack& stack) override { stack.Push(tValues[fSlot]); }

private:
  int fSlot;
};

class CalcSplines : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // Registers only if no earlier suite did, because the function registry is shared across the
    // test binary.
    if (!FindCalcFunctionByName(u"QSplineGraph")) RegisterQSplineGraph(u"QSplineGraph");
  }

  // Called back by the compiler with the name as an offset and count into the byte text. It
  // returns shared references to the fixture's x and c; nullptr sends any other name to the
  // registry.
  TRef<TCalcFunc> FindVariable(const TByteString& fn, int32_t offs, int32_t count) {
    const UString name = fn.ToText(offs, count);
    if (name == u"x") return TRef<TCalcFunc>::Share(fX.Get());
    if (name == u"c") return TRef<TCalcFunc>::Share(fC.Get());
    return nullptr;
  }

  // The compiled formula, moved out of the parser.
  TCalcCmdList Compile(const UString& text) {
    TExpressionParser parser;
    // A failed compile is recorded, but the parser's list is still returned.
    EXPECT_EQ(CompileText(parser, text, TOnFindFunc::Bind<&CalcSplines::FindVariable>(this)), 0)
        << std::string(text.begin(), text.end());
    return std::move(parser.Cmds);
  }

  // Sets this thread's x and c before executing, because the variables read them during the run. A
  // finished run must leave exactly one value, the result.
  static double Run(const TCalcCmdList& cmds, double x, double c = 0) {
    tValues[0] = x;
    tValues[1] = c;
    TCalcStack stack;
    EXPECT_TRUE(cmds.Execute(stack));
    EXPECT_EQ(stack.Count, 1);
    return stack.Top;
  }

  // The direct form: one control value is a variable, so nothing folds.
  TCalcCmdList Direct(double x1, double y1, double x2, double y2) {
    // Adding c, which defaults to 0 in Run, keeps the argument non-constant without changing its
    // value.
    return Compile(u"QSplineGraph(x, " + Number(x1) + u" + c, " + Number(y1) + u", " + Number(x2) + u", " +
                   Number(y2) + u")");
  }
  TCalcCmdList Constant(double x1, double y1, double x2, double y2) {
    // With all four control values literal, only x stays variable. The list shrinks to the call of
    // x plus the call of the curve object at index 1.
    TCalcCmdList cmds = Compile(u"QSplineGraph(x, " + Number(x1) + u", " + Number(y1) + u", " + Number(x2) + u", " +
                                Number(y2) + u")");
    EXPECT_EQ(cmds.Count(), 2) << "a call of x and of the precomputed curve";
    return cmds;
  }
  // Six decimals with trailing zeros trimmed. The same text appears in the constant form's
  // function name.
  static UString Number(double value) { return FloatToTextTrimmed(value, 6); }

  TRef<TThreadVariable> fX = MakeRef<TThreadVariable>(u"x", 0);
  TRef<TThreadVariable> fC = MakeRef<TThreadVariable>(u"c", 1);
};

struct TControlPoints {
  double X1, Y1, X2, Y2;
};
// Includes y control values outside 0..1 and pairs where X1 is larger than X2.
const TControlPoints kCurves[] = {
    {0.25, 0.1, 0.25, 1}, {0.42, 0, 0.58, 1}, {0, 0, 1, 1}, {0.68, -0.55, 0.27, 1.55}, {1, 0, 0, 1}, {0, 1, 1, 0},
};

TEST_F(CalcSplines, StraightCurveIsTheIdentity) {
  const TCalcCmdList direct = Direct(0, 0, 1, 1);
  const TCalcCmdList constant = Constant(0, 0, 1, 1);
  // Steps of 0.125 are exact in binary, so the loop reaches 1 exactly.
  for (double x = 0; x <= 1; x += 0.125) {
    EXPECT_NEAR(Run(direct, x), x, 1e-7);
    EXPECT_NEAR(Run(constant, x), x, 1e-7);
  }
}

TEST_F(CalcSplines, EndsAreZeroAndOne) {
  for (const TControlPoints& p : kCurves) {
    const TCalcCmdList direct = Direct(p.X1, p.Y1, p.X2, p.Y2);
    // Exactly 0 at x = 0; at x = 1 the value only has to be within a few units in the last place.
    EXPECT_EQ(Run(direct, 0), 0);
    EXPECT_DOUBLE_EQ(Run(direct, 1), 1);
  }
}

TEST_F(CalcSplines, ConstantFormAgreesWithDirectForm) {
  for (const TControlPoints& p : kCurves) {
    const TCalcCmdList direct = Direct(p.X1, p.Y1, p.X2, p.Y2);
    const TCalcCmdList constant = Constant(p.X1, p.Y1, p.X2, p.Y2);
    double worst = 0;
    // The worst absolute difference over 1001 evenly spaced x values.
    for (int i = 0; i <= 1000; ++i) {
      const double x = i / 1000.0;
      worst = std::max(worst, std::fabs(Run(direct, x) - Run(constant, x)));
    }
    EXPECT_LT(worst, 0.001) << p.X1 << " " << p.Y1 << " " << p.X2 << " " << p.Y2;
  }
}

TEST_F(CalcSplines, OutsideTheRangeExtendsTheEndPieces) {
  const TCalcCmdList constant = Constant(0.42, 0, 0.58, 1);
  const TCubicBezier* curve = static_cast<TQSplineGraph_opt*>(constant[1].Func)->Curve();
  ASSERT_GT(curve->PieceCount(), 2);
  // Outside 0..1, the constant form evaluates the end piece's own formula at x, so the values
  // match bit for bit.
  EXPECT_EQ(Run(constant, -0.5), curve->PieceAt(0)->ValueAt(-0.5));
  EXPECT_EQ(Run(constant, 1.5), curve->PieceAt(curve->PieceCount() - 1)->ValueAt(1.5));
  // The direct form extends the chord of the end span: every x beyond an
  // end bisects to the same span, so the values lie on one line.
  const TCalcCmdList direct = Direct(0.42, 0, 0.58, 1);
  // On one line, the step from 1.5 to 2 is twice the step from 1.25 to 1.5. The last check shows
  // the line is not flat.
  EXPECT_NEAR(Run(direct, 2) - Run(direct, 1.5), 2 * (Run(direct, 1.5) - Run(direct, 1.25)), 1e-12);
  EXPECT_NEAR(Run(direct, -1) - Run(direct, -0.5), 2 * (Run(direct, -0.5) - Run(direct, -0.25)), 1e-12);
  EXPECT_NE(Run(direct, 2), Run(direct, 1.5));
}

TEST_F(CalcSplines, NotANumberStaysNotANumber) {
  EXPECT_TRUE(std::isnan(Run(Direct(0.25, 0.1, 0.25, 1), kNaN)));
  EXPECT_TRUE(std::isnan(Run(Constant(0.25, 0.1, 0.25, 1), kNaN)));
}

TEST_F(CalcSplines, ConstantFormIsNamedAfterItsControlPoints) {
  const TCalcCmdList constant = Constant(0.25, 0.1, 0.25, 1);
  // kOpCall + 1 means one argument, x. The name records the control values as X1:Y1;X2:Y2 in the
  // trimmed six-decimal text.
  ASSERT_EQ(constant[1].Opcode, kOpCall + 1);
  const TByteString& name = constant[1].Func->Name();
  const UString text = name.ToText();
  EXPECT_EQ(std::string(text.begin(), text.end()), "QSplineGraph-opt(0.25:0.1;0.25:1)");
  EXPECT_EQ(constant[0].Func, fX.Get());
}

TEST_F(CalcSplines, FoldingFollowsTheConstantArguments) {
  // All five constant: one load of the direct result.
  const TCalcCmdList folded = Compile(u"QSplineGraph(0.5, 0.42, 0, 0.58, 1)");
  double value = 0;
  ASSERT_TRUE(folded.IsConstant(value));
  EXPECT_EQ(value, Run(Direct(0.42, 0, 0.58, 1), 0.5));
  // Three constant control values leave the call of the registered function.
  const TCalcCmdList partial = Compile(u"QSplineGraph(x, c, 0, 0.58, 1)");
  // Six commands: the calls of x and c, three loads, and the call of the registered function with
  // five arguments.
  ASSERT_EQ(partial.Count(), 6);
  EXPECT_EQ(partial[5].Opcode, kOpCall + 5);
  EXPECT_EQ(partial[5].Func, FindCalcFunctionByName(u"QSplineGraph").Get());
}

TEST_F(CalcSplines, TwoThreadsEvaluateTheDirectFormConcurrently) {
  // The same compiled formula; each thread has its own x and control value.
  const TCalcCmdList formula = Direct(0, 0.1, 0.25, 1);
  const double controls[2] = {0.1, 0.9};
  std::vector<double> expected[2];
  for (int t = 0; t < 2; ++t)
    for (int i = 0; i <= 200; ++i) expected[t].push_back(Run(formula, i / 200.0, controls[t]));
  int wrong[2] = {0, 0};
  auto work = [&](int t) {
    for (int round = 0; round < 20; ++round)
      for (int i = 0; i <= 200; ++i)
        if (Run(formula, i / 200.0, controls[t]) != expected[t][static_cast<std::size_t>(i)]) ++wrong[t];
  };
  std::thread render(work, 0);
  work(1);
  render.join();
  EXPECT_EQ(wrong[0], 0);
  EXPECT_EQ(wrong[1], 0);
}

TEST_F(CalcSplines, TwoThreadsShareTheConstantForm) {
  // Opposite sweeps pull the shared cursor hint in opposite directions.
  const TCalcCmdList formula = Constant(0.68, -0.55, 0.27, 1.55);
  std::vector<double> expected;
  for (int i = 0; i <= 400; ++i) expected.push_back(Run(formula, i / 400.0));
  int wrong[2] = {0, 0};
  auto work = [&](int t) {
    for (int round = 0; round < 50; ++round)
      for (int k = 0; k <= 400; ++k) {
        const int i = t == 0 ? k : 400 - k;
        if (Run(formula, i / 400.0) != expected[static_cast<std::size_t>(i)]) ++wrong[t];
      }
  };
  std::thread render(work, 0);
  work(1);
  render.join();
  EXPECT_EQ(wrong[0], 0);
  EXPECT_EQ(wrong[1], 0);
}

TEST(CurveSeparator, CursorWalksToThePieceOfX) {
  // Before Separate there are no pieces, and ValueAt returns x unchanged.
  auto curve = MakeRef<TCubicBezier>(TCubicBezierPoints{{0, 0}, {0.42f, 0}, {0.58f, 1}, {1, 1}});
  EXPECT_EQ(curve->ValueAt(0.3), 0.3);  // no pieces yet: x itself
  curve->Separate(0, 1, 1e-6);
  const int32_t count = curve->PieceCount();
  ASSERT_GT(count, 4);
  // Pieces follow each other in x.
  for (int32_t i = 1; i < count; ++i) EXPECT_EQ(curve->PieceAt(i)->X0, curve->PieceAt(i - 1)->X1);
  // ValueAt moves the cursor to the piece that holds x: from the far end back to the start, then
  // to the middle.
  curve->ValueAt(0.999);
  EXPECT_EQ(curve->Cursor(), count - 1);
  curve->ValueAt(0.0);
  EXPECT_EQ(curve->Cursor(), 0);
  const TKusochek* middle = curve->PieceAt(count / 2);
  const double x = (middle->X0 + middle->X1) / 2;
  EXPECT_EQ(curve->ValueAt(x), middle->ValueAt(x));
  EXPECT_EQ(curve->Cursor(), count / 2);
  // Separating again replaces the pieces.
  curve->Separate(0, 1, 1e-6);
  EXPECT_EQ(curve->PieceCount(), count);
  // A looser tolerance needs fewer pieces.
  curve->Separate(0, 1, 1e-2);
  EXPECT_LT(curve->PieceCount(), count);
}

// The curve holds a reference to each piece. An extra shared reference brings the count to 2, and
// releasing the curve drops it to 1.
TEST(CurveSeparator, PiecesAreReleasedWithTheCurve) {
  auto curve = MakeRef<TCubicBezier>(TCubicBezierPoints{{0, 0}, {0.25f, 0.1f}, {0.25f, 1}, {1, 1}});
  curve->Separate(0, 1, 1e-6);
  TRef<TKusochek> piece = TRef<TKusochek>::Share(curve->PieceAt(0));
  EXPECT_EQ(piece->RefCount(), 2);
  curve.Reset();
  EXPECT_EQ(piece->RefCount(), 1);
}

TEST(CurveSeparator, AbsurdControlPointsStillSeparate) {
  // Bounded instead of subdividing until memory runs out.
  auto curve = MakeRef<TCubicBezier>(TCubicBezierPoints{{0, 0}, {1e20f, -1e20f}, {-1e20f, 1e20f}, {1, 1}});
  curve->Separate(0, 1, 1e-6);
  EXPECT_LE(curve->PieceCount(), 65536);
  EXPECT_GT(curve->PieceCount(), 0);
  // The direct solve ends too (its value there has no meaning).
  curve->SolveYForX(0, 1, 0.5, 1e-6);
}

TEST(CurveSeparator, DirectSolveMatchesTheCurve) {
  const TCubicBezierPoints points{{0, 0}, {0.1f, 0.6f}, {0.3f, 1}, {1, 1}};
  auto curve = MakeRef<TCubicBezier>(points);
  for (double t = 0.05; t < 1; t += 0.1) {
    // PointAt at parameter t gives an x and y on the curve. Solving for y at that x must land near
    // that y, and the free function must agree with the method bit for bit.
    const TFloatPoint p = points.PointAt(t);
    // Within 0.001 of the chord, measured across; steep parts show more in y.
    EXPECT_NEAR(curve->SolveYForX(0, 1, p.X, 1e-6), p.Y, 0.01);
    EXPECT_EQ(SolveCubicBezierYForX(points, 0, 1, p.X, 1e-6), curve->SolveYForX(0, 1, p.X, 1e-6));
  }
}

TEST(Oscillations, SwingDecaysFromTheChosenEnd) {
  // With false, the curve ends at (1, 1) and its start is the cosine scaled by 2^-10. With true,
  // the start carries the unscaled cosine and the end is exactly 2^-10. After separating, ValueAt
  // follows PointAt to within 0.001.
  auto toEnd = MakeRef<TOscillations>(false, 1.0);
  EXPECT_EQ(toEnd->PointAt(1).Y, 1.0f);
  EXPECT_EQ(toEnd->PointAt(1).X, 1.0f);
  EXPECT_NEAR(toEnd->PointAt(0).Y, std::ldexp(std::cos(20 * std::numbers::pi * 0.333333), -10), 1e-9);
  auto fromStart = MakeRef<TOscillations>(true, 1.0);
  EXPECT_NEAR(fromStart->PointAt(0).Y, std::cos(20 * std::numbers::pi * 0.333333), 1e-6);
  EXPECT_EQ(fromStart->PointAt(1).Y, std::ldexp(1.0f, -10));
  fromStart->Separate(0, 1, 1e-6);
  EXPECT_GT(fromStart->PieceCount(), 10);
  EXPECT_NEAR(fromStart->ValueAt(0.5), fromStart->PointAt(0.5).Y, 1e-3);
}

TEST(CubicBezierPoint, EndsAndMiddle) {
  // At t = 0 and t = 1 the result is the end values. At t = 0.5 the weights are 1, 3, 3, 1 over 8,
  // so 0, 1, 3, 8 give (0 + 3 + 9 + 8) / 8 = 2.5.
  EXPECT_EQ(CubicBezierPoint(1, 2, 3, 4, 0), 1.0);
  EXPECT_EQ(CubicBezierPoint(1, 2, 3, 4, 1), 4.0);
  EXPECT_EQ(CubicBezierPoint(0, 1, 3, 8, 0.5), (0 + 3 + 9 + 8) / 8.0);
}

}  // namespace
}  // namespace tamrel
