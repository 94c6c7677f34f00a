/*
 * Tests the expression compiler and the command lists it produces. A fixture parser compiles text
 * with a resolver for x, y, obj.t and a throwing function Boom. Each result is checked either as a
 * readable listing of commands or as an error string with code, text and position, so one table
 * line states the folding or error behaviour. Other tests run lists on a stack, and check how
 * Execute treats an empty or filled stack, how lists hold references to called functions, and how
 * EvaluateText works with the registry alone.
 */
#include "core/calc/kxCalc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string>

#include "core/calc/kxCalcUtils.h"
#include "tests/core/TextHelpers.h"

namespace tamrel {
namespace {

// A variable the document supplies: no arguments, never folded.
class TVariable : public TCalcFunc {
public:
  TVariable(const UString& name, double value) : TCalcFunc(name, 0, false), Value(value) {}
  void Evaluate(TCalcStack& stack) override { stack.Push(Value); }
  // Public so a test can change it between runs. Each run reads it again, because the call is
  // never folded.
  double Value;
};

// A foldable function that fails whenever it is evaluated.
class TFailing : public TCalcFunc {
public:
  // Foldable with one argument. A constant argument makes the compiler evaluate it while
  // compiling, where the throw becomes a call error. A variable argument keeps it as a call that
  // fails at run time.
  TFailing() : TCalcFunc(u"Boom", 1, true) {}
  void Evaluate(TCalcStack&) override { throw std::runtime_error("boom"); }
};

// The compiled list as text: "call x; mulc 6".
std::string Listing(const TCalcCmdList& cmds) {
  // Indexed directly by opcode, so the order follows the opcode values from kOpLoad upward.
  static const char* const kNames[] = {"load", "neg", "add", "sub", "mul", "div", "addc", "mulc", "csub", "cdiv"};
  std::string text;
  for (int32_t i = 0; i < cmds.Count(); ++i) {
    const TCalcCmd& cmd = cmds[i];
    if (!text.empty()) text += "; ";
    if (cmd.Opcode >= kOpCall) {
      // A call shows its argument count in parentheses, except plain kOpCall, which takes none.
      text += cmd.Opcode == kOpCall ? "call " : "call(" + std::to_string(cmd.Opcode - kOpCall) + ") ";
      text += Narrow(cmd.Func->Name().ToText());
      continue;
    }
    text += kNames[cmd.Opcode];
    // Only load and the constant-operand opcodes from kOpAddC on carry a value. %g keeps six
    // significant digits, so 2π prints as 6.28319.
    if (cmd.Opcode == kOpLoad || cmd.Opcode >= kOpAddC) {
      char value[32];
      std::snprintf(value, sizeof value, " %g", cmd.Value);
      text += value;
    }
  }
  return text;
}

class CalcCompile : public ::testing::Test {
protected:
  // Resolves x, y and obj.t; everything else goes to the registry.
  TRef<TCalcFunc> FindVariable(const TByteString& fn, int32_t offs, int32_t count) {
    const UString name = fn.ToText(offs, count);
    if (name == u"x") return TRef<TCalcFunc>::Share(fX.Get());
    if (name == u"y") return TRef<TCalcFunc>::Share(fY.Get());
    if (name == u"obj.t") return TRef<TCalcFunc>::Share(fT.Get());
    // Returns a new TFailing for each lookup.
    if (name == u"Boom") return MakeRef<TFailing>();
    return nullptr;
  }
  TOnFindFunc Resolver() { return TOnFindFunc::Bind<&CalcCompile::FindVariable>(this); }

  // Compiles and answers the listing, or the error as "error <code> <text> @<position>".
  std::string Compile(const std::u16string& text) {
    // 0 means success; otherwise the result is a one-based error position.
    const int32_t position = CompileText(fParser, text, Resolver());
    if (position == 0) return Listing(fParser.Cmds);
    EXPECT_EQ(fParser.Cmds.Count(), 0) << "a failed compile leaves no commands";
    return "error " + std::to_string(fParser.ErrorCode) + " " + Narrow(fParser.ErrorText) + " @" + std::to_string(position);
  }

  double Run(const std::u16string& text) {
    EXPECT_EQ(CompileText(fParser, text, Resolver()), 0) << Narrow(text);
    TCalcStack stack;
    EXPECT_TRUE(fParser.Cmds.Execute(stack));
    EXPECT_EQ(stack.Count, 1);
    return stack.Top;
  }

  // 3 and 4 give round results: x*x + y*y is 25 and Hypot is 5.
  TRef<TVariable> fX = MakeRef<TVariable>(u"x", 3);
  TRef<TVariable> fY = MakeRef<TVariable>(u"y", 4);
  TRef<TVariable> fT = MakeRef<TVariable>(u"obj.t", 0.5);
  TExpressionParser fParser;
};

struct TCompileCase {
  const char16_t* Text;
  const char* Expected;
};

TEST_F(CalcCompile, FoldsAndReducesStrength) {
  // Constant parts fold to one value, division by a constant becomes mulc by its reciprocal, and a
  // constant left operand becomes csub or cdiv. Neighbouring constant additions merge into one
  // addc, and adding 1e-9 leaves no command at all. Negation folds into a constant factor, as in
  // 2*(-x), but -(-x) keeps both negations. Power with exponent 2 becomes Sqr, while other
  // exponents stay calls. Names ignore case, and Rnd always stays a call.
  const TCompileCase cases[] = {
      {u"2*Pi*x", "call x; mulc 6.28319"},
      {u"x*2*3", "call x; mulc 6"},
      {u"x-(-y)", "call x; call y; neg; sub"},
      {u"x+0.000000001", "call x"},
      {u"1/x", "call x; cdiv 1"},
      {u"0/x", "call x; cdiv 0"},
      {u"2/x*3", "call x; cdiv 6"},
      {u"1/(1/x)", "call x; cdiv 1; cdiv 1"},
      {u"x/2", "call x; mulc 0.5"},
      {u"x/-0.5", "call x; mulc -2"},
      {u"Sin(Pi/2)", "load 1"},
      {u"SIN(0)+cos(0)", "load 1"},
      {u"Power(x, 2)", "call x; call(1) Sqr"},
      {u"Pow(x, 3)", "call x; load 3; call(2) Pow"},
      {u"Power(2, x)", "load 2; call x; call(2) Power"},
      {u"Rnd", "call Rnd"},
      {u"Rnd*2", "call Rnd; mulc 2"},
      {u"-x", "call x; neg"},
      {u"-(-x)", "call x; neg; neg"},
      {u"2*(-x)", "call x; mulc -2"},
      {u"x*1", "call x"},
      {u"x+0", "call x"},
      {u"x*-1", "call x; neg"},
      {u"--3", "load 3"},
      {u"+-+3", "load -3"},
      {u"2*-3", "load -6"},
      {u"1.5E-3", "load 0.0015"},
      {u"1.", "load 1"},
      {u"x-3", "call x; addc -3"},
      {u"3-x", "call x; csub 3"},
      {u"1-x+2", "call x; csub 3"},
      {u"-x+1", "call x; csub 1"},
      {u"1-x-1", "call x; neg"},
      {u"2+x+3", "call x; addc 5"},
      {u"(x+1)*2", "call x; addc 1; mulc 2"},
      {u"x*y+1", "call x; call y; mul; addc 1"},
      {u"x/y", "call x; call y; div"},
      {u"x-y*2", "call x; call y; mulc 2; sub"},
      {u"Lerp(x, 1, 0.5)", "call x; load 1; load 0.5; call(3) Lerp"},
      {u"Lerp(1, 3, 0.5)", "load 2"},
      {u"Max(x, y) * 2", "call x; call y; call(2) Max; mulc 2"},
      {u"obj.t*10", "call obj.t; mulc 10"},
      {u" x\t*\n2 ", "call x; mulc 2"},
  };
  for (const TCompileCase& c : cases) EXPECT_EQ(Compile(c.Text), c.Expected) << Narrow(c.Text);
}

struct TErrorCase {
  const char16_t* Text;
  const char* Expected;  // "error <code> <text> @<position>"
};

TEST_F(CalcCompile, ErrorsWithCodesAndPositions) {
  // Positions are one-based and mostly point just past the offending token, so "1+" fails at 3.
  // Code 1 is a syntax error, with the expected token as its text. Code 2 is a malformed number, 3
  // a constant zero divisor, 4 an unknown name, and 5 a call that failed while folding, with the
  // function's name as its text.
  const TErrorCase cases[] = {
      {u"", "error 1 Expression @1"},
      {u"   ", "error 1 Expression @4"},
      {u"1+", "error 1 Expression @3"},
      {u"1e", "error 2  @3"},
      {u"1e+", "error 2  @4"},
      {u"2*1E-x", "error 2  @6"},
      {u"(1+2", "error 1 Operator or \")\" @5"},
      {u"1+2)", "error 1 Operator @5"},
      {u"2^3", "error 1 Operator @3"},
      {u"2x", "error 1 Operator @3"},
      {u"Rnd()", "error 1 Operator @5"},
      {u"Pi()", "error 1 Operator @4"},
      {u"x/0", "error 3  @4"},
      {u"x/-0", "error 3  @5"},
      {u"x/(1-1)", "error 3  @8"},
      {u"Lerp(1;2;3)", "error 1 , @8"},
      {u"Lerp(1,2)", "error 1 , @10"},
      {u"Lerp(1,2,3,4)", "error 1 ) @12"},
      {u"Sin 1", "error 1 ( @6"},
      {u"Sin(1)1e", "error 2  @9"},
      {u"Foo+1", "error 4  @4"},
      {u"1+Boom(2)", "error 5 Boom @10"},
      {u"*2", "error 1 Expression @2"},
      {u"x+#", "error 1 Expression @4"},
      // Positions count UTF-16 units before the token, then its bytes.
      {u"\u00e9+1", "error 1 Expression @2"},
      {u"x+\u00e9", "error 1 Expression @4"},
      {u"\u00e9\u00e9", "error 1 Expression @2"},
  };
  for (const TErrorCase& c : cases) EXPECT_EQ(Compile(c.Text), c.Expected) << Narrow(c.Text);
}

TEST_F(CalcCompile, CallErrorPointsAtTheFunction) {
  // Compile on the parser takes a zero-based start and end over its byte text and returns false on
  // error. TokenStart is then the zero-based offset of Boom (2), while CompileText reported 10 for
  // the same text.
  fParser.Text = TByteString::FromText(u"1+Boom(2)");
  EXPECT_FALSE(fParser.Compile(0, 9, Resolver()));
  EXPECT_EQ(fParser.ErrorCode, kCalcCallError);
  EXPECT_EQ(fParser.TokenStart, 2);
  EXPECT_STREQ(CalcErrorMessage(kCalcDivisionByZero), "Division by Zerro");
  EXPECT_STREQ(CalcErrorMessage(kCalcUnknownName), "Unknown Function or Variable");
}

TEST_F(CalcCompile, NotANumberDivisorIsNotZero) {
  // A NaN divisor is not counted as zero, so the division still becomes mulc by its reciprocal,
  // NaN.
  TRef<TMathConst> nan = MakeNamedConstant(TByteString::FromText(u"NaNConst"), std::nan(""));
  RegisterCalcFunction(TRef<TMathFunc>(nan));
  EXPECT_EQ(Compile(u"x/NaNConst"), "call x; mulc nan");
}

TEST_F(CalcCompile, CompilesARangeOfTheText) {
  fParser.Text = TByteString::FromText(u"2*x]");
  ASSERT_TRUE(fParser.Compile(0, 3, Resolver()));
  EXPECT_EQ(Listing(fParser.Cmds), "call x; mulc 2");
  // Start is clamped into the text, the end to its length.
  ASSERT_TRUE(fParser.Compile(-5, 3, Resolver()));
  EXPECT_EQ(Listing(fParser.Cmds), "call x; mulc 2");
  // From offset 2 the text is "x]", and the ']' cannot follow x.
  EXPECT_FALSE(fParser.Compile(2, 100, Resolver()));  // "x]"
  EXPECT_EQ(Narrow(fParser.ErrorText), "Operator");
  // A start past the end, or an end before the start, leaves no text, so compiling fails for lack
  // of an expression.
  EXPECT_FALSE(fParser.Compile(9, 1, Resolver()));
  EXPECT_EQ(Narrow(fParser.ErrorText), "Expression");
  EXPECT_FALSE(fParser.Compile(1, -3, Resolver()));
  EXPECT_EQ(Narrow(fParser.ErrorText), "Expression");
  // Without a callback only the registry is asked.
  EXPECT_FALSE(fParser.Compile(0, 3));
  EXPECT_EQ(fParser.ErrorCode, kCalcUnknownName);
  EXPECT_EQ(fParser.Cmds.Count(), 0);
}

TEST_F(CalcCompile, DeepNestingFailsInsteadOfOverflowing) {
  // Three hundred levels of parentheses compile. A run of 200000 open parentheses stops with a
  // syntax error rather than exhausting the stack. An even run of minus signs cancels to a plain
  // load 2.
  const std::u16string depth300 = std::u16string(300, u'(') + u"x" + std::u16string(300, u')');
  EXPECT_EQ(Compile(depth300), "call x");
  const std::u16string hostile = std::u16string(200000, u'(') + u"1";
  EXPECT_EQ(Compile(hostile).rfind("error 1 Expression", 0), 0u);
  const std::u16string signs = std::u16string(100000, u'-') + u"2";
  EXPECT_EQ(Compile(signs), "load 2");
}

TEST_F(CalcCompile, RunsWithTheVariablesValues) {
  // With x = 3, y = 4 and obj.t = 0.5, Lerp gives 3 + (4 - 3) * 0.5 = 3.5, and 1 - 3/4 = 0.25.
  EXPECT_EQ(Run(u"x*x + y*y"), 25);
  EXPECT_EQ(Run(u"Hypot(x, y)"), 5);
  EXPECT_EQ(Run(u"1 - x/y"), 0.25);
  EXPECT_EQ(Run(u"Power(x, 2) - Sqr(y)"), -7);
  EXPECT_EQ(Run(u"Lerp(x, y, obj.t)"), 3.5);
  EXPECT_EQ(Run(u"-(-x) * -(y)"), -12);
  EXPECT_EQ(Run(u"Max(x, y) / Min(x, y)"), 4.0 / 3);
  // x is read when the list runs, so no compile-time zero check applies. The results follow IEEE
  // rules: ±infinity for ±1/0, and NaN for 0/0, including the cdiv 0 form.
  fX->Value = 0;
  EXPECT_EQ(Run(u"1/x"), std::numeric_limits<double>::infinity());
  EXPECT_EQ(Run(u"-1/x"), -std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isnan(Run(u"x/x")));
  EXPECT_TRUE(std::isnan(Run(u"0/x")));
}

TEST_F(CalcCompile, RunFailsWhenAFunctionRaises) {
  ASSERT_EQ(CompileText(fParser, u"Boom(y)", Resolver()), 0);  // not constant: kept as a call
  TCalcStack stack;
  // Execute reports the exception from Boom as false instead of letting it escape.
  EXPECT_FALSE(fParser.Cmds.Execute(stack));
}

TEST(CalcCmdList, ExecutePreparesTheStack) {
  TCalcCmdList never;
  TCalcStack stack;
  stack.Count = 1;
  stack.Top = 42;
  // A default list has no command array, so Execute returns true without touching Count or Top.
  EXPECT_TRUE(never.Execute(stack));  // a list without an array leaves it alone
  EXPECT_EQ(stack.Count, 1);
  EXPECT_EQ(stack.Top, 42);

  TCalcCmdList list;
  list.AppendOp(kOpAddC, 1);
  // Without an array the stack is reset before the run.
  EXPECT_TRUE(list.Execute(stack));
  EXPECT_EQ(stack.Count, 0);
  EXPECT_EQ(stack.Top, 1);
  // A stack with values keeps them: the run works on top.
  TCalcStack deep;
  deep.Push(10);
  deep.Push(20);
  TCalcCmdList add;
  add.AppendOp(kOpAdd);
  // add combines the two values held, 10 + 20, and leaves one.
  EXPECT_TRUE(add.Execute(deep));
  EXPECT_EQ(deep.Count, 1);
  EXPECT_EQ(deep.Top, 30);
}

TEST(CalcCmdList, OwnsCallReferencesThroughMoveClearAndDelete) {
  auto variable = MakeRef<TVariable>(u"v", 1);
  TCalcCmdList list;
  list.AppendOp(kOpLoad, 2);
  // Appending a call takes a reference to the function, which raises its count to 2. A list starts
  // with capacity 16.
  list.AppendCall(TRef<TCalcFunc>(variable));
  list.AppendOp(kOpMul);
  EXPECT_EQ(variable->RefCount(), 2);
  EXPECT_EQ(list.Capacity(), 16);

  // A move hands the reference over without taking a new one and leaves the source empty.
  TCalcCmdList moved = std::move(list);
  EXPECT_EQ(variable->RefCount(), 2);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(moved.Count(), 3);

  // Deleting out of range returns false. Deleting the call releases its reference and shifts the
  // later commands down.
  EXPECT_FALSE(moved.Delete(3));
  EXPECT_FALSE(moved.Delete(-1));
  EXPECT_TRUE(moved.Delete(1));
  EXPECT_EQ(variable->RefCount(), 1);
  EXPECT_EQ(moved.Count(), 2);
  EXPECT_EQ(moved[1].Opcode, kOpMul);

  moved.AppendCall(TRef<TCalcFunc>(variable));
  // Clear releases held references but keeps the array.
  moved.Clear();
  EXPECT_EQ(variable->RefCount(), 1);
  EXPECT_EQ(moved.Capacity(), 16);  // kept for reuse
  {
    TCalcCmdList scoped;
    scoped.AppendCall(TRef<TCalcFunc>(variable));
    EXPECT_EQ(variable->RefCount(), 2);
  }
  EXPECT_EQ(variable->RefCount(), 1);

  TCalcCmdList growing;
  // The 17th command doubles the capacity to 32. A list of several loads is not a single constant.
  for (int i = 0; i < 17; ++i) growing.AppendOp(kOpLoad, i);
  EXPECT_EQ(growing.Capacity(), 32);
  double value = 0;
  EXPECT_FALSE(growing.IsConstant(value));
}

TEST(CalcEvaluateText, ComputesWithTheLibraryOnly) {
  double value = 0;
  // EvaluateText resolves names only from the registry, so x is unknown. It also fails on a
  // constant zero divisor and on empty text. Rnd yields a value in 0..1 that is not folded, yet
  // Rnd*0+7 still comes to 7.
  EXPECT_TRUE(EvaluateText(u"2+3*4", value));
  EXPECT_EQ(value, 14);
  EXPECT_TRUE(EvaluateText(u"Rnd", value));
  EXPECT_GE(value, 0);
  EXPECT_LE(value, 1);
  EXPECT_TRUE(EvaluateText(u"Rnd*0+7", value));
  EXPECT_EQ(value, 7);
  EXPECT_FALSE(EvaluateText(u"x+1", value));
  EXPECT_FALSE(EvaluateText(u"1/0", value));
  EXPECT_FALSE(EvaluateText(u"", value));
}

TEST(CalcNumbers, OutOfRangeLiteralsBecomeInfinityOrZero) {
  double value = 0;
  // Literals too large for a double become infinity, and literals too small become 0, instead of
  // failing. 0.1 must give the same double as the C++ literal.
  EXPECT_TRUE(EvaluateText(u"1e999", value));
  EXPECT_EQ(value, std::numeric_limits<double>::infinity());
  EXPECT_TRUE(EvaluateText(u"1e-999", value));
  EXPECT_EQ(value, 0);
  EXPECT_TRUE(EvaluateText(u"1e99999", value));
  EXPECT_EQ(value, std::numeric_limits<double>::infinity());
  EXPECT_TRUE(EvaluateText(u"0.1", value));
  EXPECT_EQ(value, 0.1);
}

}  // namespace
}  // namespace tamrel
