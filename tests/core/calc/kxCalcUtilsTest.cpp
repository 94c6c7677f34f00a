/*
 * Tests for the expression calculator's helpers: the value stack that functions pop arguments from
 * and push results onto, the global registry that maps names to function objects without regard to
 * case, and the built-in math library reached through that registry. The helper Call looks a
 * function up by name, pushes its arguments in order, runs Evaluate and reads the single result
 * left in Top, so most library checks go through the registry first. Registration tests add
 * objects to the shared registry and leave them there, which is why the replacement sine behaves
 * like the library one.
 */
#include "core/calc/kxCalcUtils.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <thread>
#include <vector>

namespace tamrel {
namespace {

// Used both as an input and, in the library table, as the marker for a result that must be NaN.
constexpr double kQuietNaN = std::numeric_limits<double>::quiet_NaN();

TEST(CalcStack, PushPopAndGrowth) {
  TCalcStack stack;
  stack.Push(1);
  EXPECT_EQ(stack.Count, 1);
  EXPECT_TRUE(stack.Items.empty());  // a single value lives in Top alone
  stack.Push(2);
  // The second push moves the old top into Items, which is then given room for eight; ten values
  // put nine below Top, past those eight slots, so storage grows to sixteen.
  EXPECT_EQ(stack.Items.size(), 8u);
  for (int i = 3; i <= 10; ++i) stack.Push(i);
  EXPECT_EQ(stack.Items.size(), 16u);
  EXPECT_EQ(stack.Count, 10);
  // Pops come back in the reverse order of the pushes.
  for (int i = 10; i >= 1; --i) EXPECT_EQ(stack.Pop(), i);
  EXPECT_EQ(stack.Count, 0);
  // Popping an empty stack gives the stale top and keeps Count at 0.
  EXPECT_EQ(stack.Pop(), 1);
  EXPECT_EQ(stack.Count, 0);
}

TEST(CalcStack, PopPairRoundsToSingleAndReloadsTop) {
  TCalcStack stack;
  for (double v : {7.0, 0.1, 0.25}) stack.Push(v);
  // PopPair returns the two topmost values in push order, each rounded to single precision, so 0.1
  // compares equal to 0.1f and not to the double 0.1.
  const auto [first, second] = stack.PopPair();
  EXPECT_EQ(first, 0.1f);
  EXPECT_EQ(second, 0.25f);
  // The value below the pair becomes Top again and Count drops by two.
  EXPECT_EQ(stack.Count, 1);
  EXPECT_EQ(stack.Top, 7.0);
  // Exactly two values: the stack ends empty.
  TCalcStack two;
  two.Push(3);
  two.Push(4);
  const auto pair = two.PopPair();
  EXPECT_EQ(pair.first, 3.0f);
  EXPECT_EQ(pair.second, 4.0f);
  EXPECT_EQ(two.Count, 0);
}

TEST(CalcRegistry, LookupIgnoresCaseAndMissesUnknownNames) {
  TRef<TCalcFunc> a = FindCalcFunctionByName(u"sin");
  TRef<TCalcFunc> b = FindCalcFunctionByName(u"SIN");
  TRef<TCalcFunc> c = FindCalcFunctionByName(u"Sin");
  ASSERT_TRUE(a);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, c);
  EXPECT_EQ(a->ArgCount(), 1);
  EXPECT_TRUE(a->CanFold());
  EXPECT_FALSE(FindCalcFunctionByName(u"NoSuchFunction"));
  EXPECT_FALSE(FindCalcFunctionByName(u""));
  // Rnd reports that it cannot be folded, unlike Sin.
  EXPECT_FALSE(FindCalcFunctionByName(u"Rnd")->CanFold());
  const TByteString text = TByteString::FromText(u"2*cos(x)");
  // FindCalcFunction reads a name out of byte text by start and length: positions 2 to 4 of
  // '2*cos(x)' hold 'cos'.
  EXPECT_EQ(FindCalcFunction(text, 2, 3), FindCalcFunctionByName(u"Cos"));
}

TEST(CalcRegistry, NonAsciiNamesFoldCase) {
  // The registered name mixes a Latin-1 capital and a Greek capital, so looking it up through
  // lowercase forms shows case folding beyond ASCII.
  RegisterCalcFunction(MakeRef<TMathConst>(u"\u00c4rger\u03a3", 2.0));
  TRef<TCalcFunc> found = FindCalcFunctionByName(u"\u00e4RGER\u03c3");
  ASSERT_TRUE(found);
  const TByteString text = TByteString::FromText(u"1+\u00e4rger\u03c3");
  // The name starts after '1+' at offset 2, and ByteCount minus 2 is its length in whatever bytes
  // the encoding uses for the non-ASCII letters.
  EXPECT_EQ(FindCalcFunction(text, 2, text.ByteCount() - 2), found);
}

TEST(CalcRegistry, FoundObjectCarriesAReference) {
  TRef<TCalcFunc> pi = FindCalcFunctionByName(u"Pi");
  const int32_t held = pi->RefCount();
  {
    TRef<TCalcFunc> again = FindCalcFunctionByName(u"pi");
    EXPECT_EQ(pi->RefCount(), held + 1);
  }
  EXPECT_EQ(pi->RefCount(), held);
}

TEST(CalcRegistry, LaterRegistrationIsFoundFirst) {
  TRef<TCalcFunc> library = FindCalcFunctionByName(u"Sin");
  // Behaves like the library's sine, so the rest of the suite is unaffected.
  auto replacement = MakeRef<TMathWrapper1Ext>(u"sIN", [](long double x) { return std::sin(x); }, true);
  TMathFunc* raw = replacement.Get();
  RegisterCalcFunction(std::move(replacement));
  // Lookup by name returns the most recent registration; the check compares raw pointers because
  // replacement has been moved into the registry.
  EXPECT_EQ(FindCalcFunctionByName(u"Sin").Get(), raw);
  EXPECT_NE(FindCalcFunctionByName(u"Sin"), library);
}

TEST(CalcRegistry, NamelessObjectIsNotInserted) {
  auto nameless = MakeRef<TMathConst>(u"", 1.0);
  TMathConst* raw = nameless.Get();
  TRefObject::AddReference(raw);  // keep it alive to watch its count
  // An empty name makes registration release the object instead of storing it.
  RegisterCalcFunction(std::move(nameless));
  EXPECT_EQ(raw->RefCount(), 1);  // the registry dropped what it was given
  TRefObject::DropReference(raw);
}

TEST(CalcRegistry, ConcurrentLookupsWhileRegistering) {
  std::atomic<bool> stop{false};
  std::atomic<int> misses{0};
  // The reader looks up Cos in a loop while the main thread registers 200 constants, and counts
  // any failed lookup during that growth as a miss.
  std::thread reader([&] {
    while (!stop.load())
      if (!FindCalcFunctionByName(u"Cos")) ++misses;
  });
  // Names cycle through 26 suffixes, A to Z, so later iterations register names already present; i
  // = 25 is the first to produce ConcurrentConstZ.
  for (int i = 0; i < 200; ++i) RegisterCalcFunction(MakeRef<TMathConst>(u"ConcurrentConst" + std::u16string(1, u'A' + i % 26), i));
  stop = true;
  reader.join();
  EXPECT_EQ(misses.load(), 0);
  EXPECT_TRUE(FindCalcFunctionByName(u"concurrentconstz"));
}

TEST(CalcRegistry, NamedConstantIsNotRegistered) {
  // MakeNamedConstant builds a foldable constant with no arguments but does not add it to the
  // registry.
  TRef<TMathConst> c = MakeNamedConstant(TByteString::FromText(u"Opacity"), 0.5);
  EXPECT_EQ(c->Value(), 0.5);
  EXPECT_EQ(c->ArgCount(), 0);
  EXPECT_TRUE(c->CanFold());
  EXPECT_FALSE(FindCalcFunctionByName(u"Opacity"));
}

// Runs a library function on its arguments.
double Call(const char16_t* name, std::initializer_list<double> args) {
  TRef<TCalcFunc> func = FindCalcFunctionByName(name);
  EXPECT_TRUE(func) << "missing library function";
  // The argument count must match what was pushed, so a wrong table row fails here rather than
  // misreading the stack.
  EXPECT_EQ(func->ArgCount(), static_cast<int32_t>(args.size()));
  TCalcStack stack;
  for (double a : args) stack.Push(a);
  func->Evaluate(stack);
  // A function consumes all of its arguments and leaves exactly one result.
  EXPECT_EQ(stack.Count, 1);
  return stack.Top;
}

struct TLibraryCase {
  const char16_t* Name;
  std::initializer_list<double> Args;
  double Expected;  // NaN: the result must be NaN
};

TEST(CalcLibrary, ValuesOfTheTable) {
  const double pi = 3.141592653589793;
  // Rows cover domain edges: ArcSin and Sqrt outside their range give NaN, Round sends halves to
  // even (2.5 to 2, 3.5 to 4, -2.5 to -2), Min and Max return the second argument when the first
  // is NaN but NaN when the second is, and Power gives 1 for a zero exponent even with a NaN base.
  const TLibraryCase cases[] = {
      {u"Pi", {}, pi},
      {u"Sin", {pi / 2}, 1},
      {u"Cos", {0}, 1},
      {u"Tan", {0}, 0},
      {u"Cotan", {pi / 4}, 1},
      {u"ArcSin", {1}, pi / 2},
      {u"ArcSin", {2}, kQuietNaN},
      {u"ArcCos", {1}, 0},
      {u"ArcCos", {-1}, pi},
      {u"ArcCos", {0}, pi / 2},
      {u"ArcTan", {1}, pi / 4},
      {u"ArcTan2", {1, 0}, pi / 2},  // y first
      {u"ArcTan2", {0, -1}, pi},
      {u"Hypot", {3, 4}, 5},
      {u"Hypot", {-4, 3}, 5},
      {u"Hypot", {0, 0}, 0},
      {u"Sqrt", {2.25}, 1.5},
      {u"Sqrt", {-1}, kQuietNaN},
      {u"Sqr", {-3}, 9},
      {u"Abs", {-2.5}, 2.5},
      {u"Frac", {-1.25}, -0.25},
      {u"Frac", {2.75}, 0.75},
      {u"Round", {2.5}, 2},
      {u"Round", {3.5}, 4},
      {u"Round", {-2.5}, -2},
      {u"Round", {0.5}, 0},
      {u"Trunc", {-1.7}, -1},
      {u"Trunc", {1.7}, 1},
      {u"Ceil", {-1.5}, -1},
      {u"Ceil", {1.2}, 2},
      {u"Ceil", {3}, 3},
      {u"Lerp", {1, 3, 0.25}, 1.5},
      {u"Min", {kQuietNaN, 1}, 1},
      {u"Min", {1, kQuietNaN}, kQuietNaN},
      {u"Min", {2, 1}, 1},
      {u"Max", {kQuietNaN, 1}, 1},
      {u"Max", {1, kQuietNaN}, kQuietNaN},
      {u"Max", {2, 1}, 2},
      {u"Power", {kQuietNaN, 0}, 1},
      {u"Power", {0, 3}, 0},
      {u"Power", {-8, 1.0 / 3}, kQuietNaN},
      {u"Power", {2, -2}, 0.25},
      {u"Power", {-2, 3}, -8},
      {u"Power", {4, 0.5}, 2},
      {u"Pow", {10, 3}, 1000},
  };
  for (const TLibraryCase& c : cases) {
    const double result = Call(c.Name, c.Args);
    // NaN never compares equal, so NaN rows are checked with isnan; the other rows allow a
    // relative error of about 1e-15.
    if (std::isnan(c.Expected)) EXPECT_TRUE(std::isnan(result)) << std::string(c.Name, c.Name + 6);
    else EXPECT_NEAR(result, c.Expected, 1e-15 * (1 + std::fabs(c.Expected))) << std::string(c.Name, c.Name + 3);
  }
  // Exact where the system promises exactness.
  EXPECT_EQ(Call(u"ArcCos", {-1}), pi);
  EXPECT_EQ(Call(u"Hypot", {3, 4}), 5.0);
  // Abs clears the sign bit, so negative zero comes back as positive zero.
  EXPECT_FALSE(std::signbit(Call(u"Abs", {-0.0})));
}

TEST(CalcLibrary, WrapperOfExtendedRoutineRoundsOnce) {
  // 0.1 * 3 - 0.3 leaves a different remainder in extended precision than in
  // double: the routine must see the argument and compute in extended.
  auto ext = MakeRef<TMathWrapper1Ext>(u"ExtProbe", [](long double x) { return x * 3 - 0.3L; }, true);
  TCalcStack stack;
  stack.Push(0.1);
  ext->Evaluate(stack);
  // The expected value is computed the same way in long double and rounded to double only at the
  // end.
  EXPECT_EQ(stack.Top, static_cast<double>(static_cast<long double>(0.1) * 3 - 0.3L));
}

TEST(CalcLibrary, RoundAndTruncOutsideSixtyFourBits) {
  // Values that do not fit come back as the processor's indefinite integer.
  EXPECT_EQ(Call(u"Round", {1e300}), -9223372036854775808.0);
  EXPECT_EQ(Call(u"Trunc", {kQuietNaN}), -9223372036854775808.0);
  EXPECT_EQ(Call(u"Round", {-4e18}), -4e18);
}

TEST(CalcLibrary, RndStaysWithinZeroAndOne) {
  for (int i = 0; i < 1000; ++i) {
    // A thousand draws check that every result lies in [0, 1], with both ends allowed.
    const double r = Call(u"Rnd", {});
    EXPECT_GE(r, 0.0);
    EXPECT_LE(r, 1.0);
  }
  // The largest draw scales to 1 exactly.
  EXPECT_EQ(2147483646 * 4.656612877414201e-10, 1.0);
}

TEST(CalcLibrary, PowerOptimizesSquareToSqr) {
  TRef<TCalcFunc> power = FindCalcFunctionByName(u"Power");
  // Offers Power a constant exponent and checks that Optimize reports success exactly when it
  // supplies a replacement.
  auto optimize = [&](double exponent) {
    TCalcStack constants;
    constants.Push(exponent);
    TRef<TCalcFunc> replacement;
    const bool done = power->Optimize(constants, replacement);
    EXPECT_EQ(done, static_cast<bool>(replacement));
    return replacement;
  };
  // An exponent of 2 plus or minus 5e-7 still counts as a square and is replaced by Sqr, while
  // 2.00001 is already too far.
  EXPECT_EQ(optimize(2.0000005), FindCalcFunctionByName(u"Sqr"));
  EXPECT_EQ(optimize(1.9999995), FindCalcFunctionByName(u"Sqr"));
  EXPECT_FALSE(optimize(2.00001));
  EXPECT_FALSE(optimize(3));
  TCalcStack empty;
  TRef<TCalcFunc> none;
  // With no constant on the stack there is nothing to inspect, and Optimize declines.
  EXPECT_FALSE(power->Optimize(empty, none));
}

}  // namespace
}  // namespace tamrel
