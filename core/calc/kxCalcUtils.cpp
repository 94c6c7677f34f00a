/*
 * Runs compiled expressions on a value stack and keeps the process-wide registry of callable
 * names, filled first with the standard library. Each function object's Evaluate consumes its
 * arguments from the stack and leaves one result in Top. Optimize lets the compiler swap in a
 * cheaper function for constant trailing arguments. The registry is built once on the first lookup
 * or registration. Registrations are serialised by a lock and published with an atomic exchange,
 * so lookups walk the chains without locking until FinalizeCalcUtils drops everything.
 */
#include "core/calc/kxCalcUtils.h"

#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>

#include "core/base/BuildOnce.h"
#include "core/threads/SysLock.h"

namespace tamrel {

// --- Value stack -----------------------------------------------------------

void TCalcStack::Push(double value) {
  // The first value lives only in Top; Items is not touched until a second value arrives.
  if (Count < 1) {
    Count = 1;
    Top = value;
    return;
  }
  // Slot Count - 1 is where the current Top moves down. With Count 1, the old Top goes to Items[0]
  // and Count becomes 2.
  const auto slot = static_cast<std::size_t>(Count - 1);
  // Storage starts at 8 slots and doubles, so it only reallocates while the stack is still growing
  // deeper.
  if (slot >= Items.size()) Items.resize(Items.empty() ? 8 : Items.size() * 2);
  Items[slot] = Top;
  ++Count;
  Top = value;
}

double TCalcStack::Pop() {
  const double value = Top;
  // With Count 2, Top becomes Items[0] and Count 1. At zero, Top keeps the popped value rather
  // than reading below the array.
  if (--Count <= 0) Count = 0;
  else Top = Items[static_cast<std::size_t>(Count - 1)];
  return value;
}

std::pair<float, float> TCalcStack::PopPair() {
  // Two single pops, so a stack of exactly two values is left empty instead
  // of reloading the top from below the array.
  const double second = Pop();
  const double first = Pop();
  return {static_cast<float>(first), static_cast<float>(second)};
}

// --- Function objects ------------------------------------------------------

TCalcFunc::TCalcFunc(const UString& name, int32_t argCount, bool canFold)
    : TCalcFunc(TByteString::FromText(name), argCount, canFold) {}

TCalcFunc::TCalcFunc(TByteString name, int32_t argCount, bool canFold)
    : fName(std::move(name)), fArgCount(argCount), fCanFold(canFold) {}

bool TCalcFunc::Optimize(TCalcStack&, TRef<TCalcFunc>&) { return false; }

TMathConst::TMathConst(const UString& name, double value) : TMathFunc(name, 0, true), fValue(value) {}
TMathConst::TMathConst(TByteString name, double value) : TMathFunc(std::move(name), 0, true), fValue(value) {}
void TMathConst::Evaluate(TCalcStack& stack) { stack.Push(fValue); }

TMathWrapper0::TMathWrapper0(const UString& name, TMathFunc0 routine, bool canFold)
    : TMathFunc(name, 0, canFold), fRoutine(routine) {}
void TMathWrapper0::Evaluate(TCalcStack& stack) { stack.Push(fRoutine()); }

TMathWrapper1::TMathWrapper1(const UString& name, TMathFunc1 routine, bool canFold)
    : TMathFunc(name, 1, canFold), fRoutine(routine) {}
// One argument in and one result out leave the depth unchanged, so Top is overwritten without a
// pop or push.
void TMathWrapper1::Evaluate(TCalcStack& stack) { stack.Top = fRoutine(stack.Top); }

TMathWrapper1Ext::TMathWrapper1Ext(const UString& name, TMathFunc1Ext routine, bool canFold)
    : TMathFunc(name, 1, canFold), fRoutine(routine) {}
void TMathWrapper1Ext::Evaluate(TCalcStack& stack) { stack.Top = static_cast<double>(fRoutine(stack.Top)); }

TMathWrapper2::TMathWrapper2(const UString& name, TMathFunc2 routine, bool canFold)
    : TMathFunc(name, 2, canFold), fRoutine(routine) {}
void TMathWrapper2::Evaluate(TCalcStack& stack) {
  // The last argument is on top; popping it exposes the first, which is then replaced by the
  // result.
  const double b = stack.Pop();
  stack.Top = fRoutine(stack.Top, b);
}

TMathWrapper2Ext::TMathWrapper2Ext(const UString& name, TMathFunc2Ext routine, bool canFold)
    : TMathFunc(name, 2, canFold), fRoutine(routine) {}
void TMathWrapper2Ext::Evaluate(TCalcStack& stack) {
  const double b = stack.Pop();
  stack.Top = static_cast<double>(fRoutine(stack.Top, b));
}

TMathWrapper3::TMathWrapper3(const UString& name, TMathFunc3 routine, bool canFold)
    : TMathFunc(name, 3, canFold), fRoutine(routine) {}
void TMathWrapper3::Evaluate(TCalcStack& stack) {
  // The pop order is c, then b, leaving a in Top for the result, so the routine gets the arguments
  // in call order.
  const double c = stack.Pop();
  const double b = stack.Pop();
  stack.Top = fRoutine(stack.Top, b, c);
}

long double CalcPower(long double x, long double y) {
  // This holds for any base, so 0^0 and NaN^0 both give 1.
  if (y == 0) return 1;
  if (x == 0 && y > 0) return 0;
  // Whole exponents within the 32-bit range use the loop. A zero base with a negative whole
  // exponent also lands here: the result is 0, then 1/0.
  if (y == std::trunc(y) && std::fabs(y) <= 2147483647.0L) {
    // Whole exponents by repeated squaring, so negative bases work.
    auto n = static_cast<int64_t>(std::fabs(y));
    long double result = 1, base = x;
    // For y = 5 (binary 101): result = x and base = x^2, then base = x^4, then result = x * x^4 =
    // x^5.
    for (; n != 0; n >>= 1) {
      if (n & 1) result *= base;
      base *= base;
    }
    return y < 0 ? 1 / result : result;
  }
  // Non-whole exponents go through the logarithm, so a negative base yields NaN.
  return std::exp(y * std::log(x));
}

TPowerOptFunc::TPowerOptFunc(const UString& name) : TMathFunc(name, 2, true) {}

void TPowerOptFunc::Evaluate(TCalcStack& stack) {
  const double y = stack.Pop();
  stack.Top = static_cast<double>(CalcPower(stack.Top, y));
}

bool TPowerOptFunc::Optimize(TCalcStack& stack, TRef<TCalcFunc>& newFunc) {
  // Only the exponent, the top constant, is checked. Any value within 1e-6 of 2 qualifies, while a
  // constant base alone never does.
  if (stack.Count < 1 || !(std::fabs(stack.Top - 2.0) < 1e-6)) return false;
  // Looked up by name, so a later registration of "Sqr" is the one used.
  newFunc = FindCalcFunctionByName(u"Sqr");
  // No registered "Sqr" leaves newFunc empty, and the call stays a two-argument power.
  return static_cast<bool>(newFunc);
}

TRef<TMathConst> MakeNamedConstant(TByteString name, double value) {
  return MakeRef<TMathConst>(std::move(name), value);
}

// --- Library routines ------------------------------------------------------

namespace {

constexpr long double kPi = 3.141592653589793238462643383279502884L;

long double CalcSin(long double x) { return std::sin(x); }
long double CalcCos(long double x) { return std::cos(x); }
long double CalcTan(long double x) { return std::tan(x); }
long double CalcCotan(long double x) { return 1 / std::tan(x); }
// For x = 1, this is atan2(1, 0) = pi/2. For |x| > 1, the square root is of a negative number and
// the result is NaN.
long double CalcArcSin(long double x) { return std::atan2(x, std::sqrt((1 - x) * (1 + x))); }
long double CalcArcCos(long double x) {
  // The two endpoints return 0 and kPi directly instead of going through atan2.
  if (x == 1) return 0;
  if (x == -1) return kPi;
  return std::atan2(std::sqrt((1 - x) * (1 + x)), x);
}
long double CalcArcTan(long double x) { return std::atan2(x, 1.0L); }
long double CalcArcTan2(long double y, long double x) { return std::atan2(y, x); }
long double CalcHypot(long double a, long double b) {
  a = std::fabs(a);
  b = std::fabs(b);
  const long double p = a > b ? a : b;
  const long double q = a > b ? b : a;
  // Both magnitudes are zero here, so the result is 0.
  if (p == 0) return b;
  // Dividing by the larger magnitude keeps r within [0, 1], so only values between 1 and 2 are
  // squared-and-summed. For 3 and 4: p = 4, r = 0.75, 4 * sqrt(1.5625) = 5.
  const long double r = q / p;
  return p * std::sqrt(r * r + 1);
}
long double CalcSqrt(long double x) { return std::sqrt(x); }
// The sign follows x, so Frac(-2.5) is -0.5.
long double CalcFrac(long double x) { return x - std::trunc(x); }

double CalcSqr(double x) { return x * x; }
double CalcAbs(double x) {
  // Clearing the sign bit turns -0.0 into 0.0 and also strips the sign of a NaN.
  return std::bit_cast<double>(std::bit_cast<uint64_t>(x) & ~(uint64_t{1} << 63));
}

// Converting a double that does not fit a signed 64-bit integer (NaN too)
// gives the processor's "integer indefinite" value, INT64_MIN.
int64_t ToInt64(double whole) {
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  return whole >= -kLimit && whole < kLimit ? static_cast<int64_t>(whole) : std::numeric_limits<int64_t>::min();
}

// nearbyint follows the current rounding mode, which by default rounds halves to even: 2.5 gives 2
// and 3.5 gives 4.
double CalcRound(double x) { return static_cast<double>(ToInt64(std::nearbyint(x))); }
double CalcTrunc(double x) { return static_cast<double>(ToInt64(std::trunc(x))); }
double CalcCeil(double x) {
  // Truncated to 32 bits, one added when a positive fraction was cut off.
  const int64_t whole = ToInt64(std::trunc(x));
  auto result = static_cast<uint32_t>(whole);
  // For 2.3: whole 2, remainder 0.3 > 0, result 3. For -2.3: whole -2, remainder -0.3, result
  // stays -2.
  if (x - static_cast<double>(whole) > 0) ++result;
  return static_cast<int32_t>(result);
}
// With a = 2, b = 6, t = 0.5: 4 * 0.5 + 2 = 4. A t outside [0, 1] extrapolates.
double CalcLerp(double a, double b, double t) { return (b - a) * t + a; }
double CalcRnd() {
  // 0 .. 2147483646 from the process's generator, scaled so both ends occur.
  return static_cast<double>(std::rand() % 2147483647) * 4.656612877414201e-10;
}
// When either value is NaN the comparison fails and b is returned; Max below behaves the same.
double CalcMin(double a, double b) { return a < b ? a : b; }
double CalcMax(double a, double b) { return a > b ? a : b; }

}  // namespace

// --- Registry --------------------------------------------------------------

// Sixteen chains of function objects, each held by the registry's reference.
// Lookups walk a chain without a lock: a new object is published at the head
// by one atomic exchange after its link is set.
struct TCalcRegistry {
  // Only the low four bits of the name hash choose one of the sixteen buckets.
  static constexpr uint32_t kBucketMask = 15;

  TBuildOnce Library;
  TSysLock Lock;  // serialises registrations
  // The heads start as null, so the registry needs no run-time constructor.
  std::array<std::atomic<TMathFunc*>, kBucketMask + 1> Buckets{};

  std::atomic<TMathFunc*>& BucketOf(uint32_t hash) { return Buckets[hash & kBucketMask]; }

  // Takes over the reference; callers serialise inserts.
  void Insert(TMathFunc* func) {
    const TByteString& name = func->Name();
    // A nameless object could never be found, so its reference is released here instead of being
    // chained.
    if (name.IsEmpty()) {
      TRefObject::DropReference(func);
      return;
    }
    // This must hash the same case-insensitive way as Find, or an insert lands in a bucket that
    // lookups never visit.
    auto& head = BucketOf(name.HashIgnoreCase());
    TMathFunc* old = head.load(std::memory_order_relaxed);
    // The link is set before each attempt. The release exchange makes it visible to an acquiring
    // reader together with the head, and a failed weak exchange reloads old and relinks.
    do func->fNext = old;
    while (!head.compare_exchange_weak(old, func, std::memory_order_release, std::memory_order_relaxed));
  }

  TMathFunc* Find(const UString& name) {
    // Chains run newest first, so the first match is the latest registration of the name.
    for (TMathFunc* func = BucketOf(HashTextIgnoreCase(name)).load(std::memory_order_acquire); func; func = func->fNext)
      if (func->Name().CompareTextIgnoreCase(name) == 0) return func;
    return nullptr;
  }

  // The library is published only once complete, so a lookup that skips
  // the lock never sees it half-built.
  void Build() { Library.Ensure([this] { InsertLibrary(); }); }

  void InsertLibrary() {
    // Each name gets its own object. "Power" and "Pow" are two separate instances, and "Rnd" is
    // the only entry not marked foldable because its result does not come from its arguments.
    Insert(new TMathConst(u"Pi", 3.141592653589793));
    Insert(new TMathWrapper1Ext(u"Sin", CalcSin, true));
    Insert(new TMathWrapper1Ext(u"Cos", CalcCos, true));
    Insert(new TMathWrapper1Ext(u"Tan", CalcTan, true));
    Insert(new TMathWrapper1Ext(u"Cotan", CalcCotan, true));
    Insert(new TMathWrapper1Ext(u"ArcSin", CalcArcSin, true));
    Insert(new TMathWrapper1Ext(u"ArcCos", CalcArcCos, true));
    Insert(new TMathWrapper1Ext(u"ArcTan", CalcArcTan, true));
    Insert(new TMathWrapper2Ext(u"ArcTan2", CalcArcTan2, true));
    Insert(new TMathWrapper2Ext(u"Hypot", CalcHypot, true));
    Insert(new TMathWrapper1Ext(u"Sqrt", CalcSqrt, true));
    Insert(new TPowerOptFunc(u"Power"));
    Insert(new TPowerOptFunc(u"Pow"));
    Insert(new TMathWrapper1(u"Sqr", CalcSqr, true));
    Insert(new TMathWrapper1(u"Abs", CalcAbs, true));
    Insert(new TMathWrapper1Ext(u"Frac", CalcFrac, true));
    Insert(new TMathWrapper1(u"Round", CalcRound, true));
    Insert(new TMathWrapper1(u"Trunc", CalcTrunc, true));
    Insert(new TMathWrapper1(u"Ceil", CalcCeil, true));
    Insert(new TMathWrapper3(u"Lerp", CalcLerp, true));
    Insert(new TMathWrapper0(u"Rnd", CalcRnd, false));
    Insert(new TMathWrapper2(u"Min", CalcMin, true));
    Insert(new TMathWrapper2(u"Max", CalcMax, true));
  }

  void Register(TMathFunc* func) {
    // Building first puts the library below any user object in each chain, so a user registration
    // of a library name is found first.
    Build();
    std::lock_guard guard(Lock);
    Insert(func);
  }

  // Drops every object; a later lookup builds the library again.
  void Clear() {
    Library.Reset([this] {
      std::lock_guard guard(Lock);
      for (auto& bucket : Buckets) {
        // Each head is swapped to null, then its detached chain is walked, reading the link before
        // each reference is dropped.
        TMathFunc* func = bucket.exchange(nullptr, std::memory_order_acq_rel);
        while (func) {
          TMathFunc* next = func->fNext;
          TRefObject::DropReference(func);
          func = next;
        }
      }
    });
  }
};

namespace {
// Constant initialisation makes the registry usable from other static initialisers regardless of
// their order.
constinit TCalcRegistry gRegistry;
}  // namespace

void BuildCalcLibrary() { gRegistry.Build(); }

void RegisterCalcFunction(TRef<TMathFunc> func) {
  // A null reference is ignored; otherwise ownership passes to the registry without an extra
  // reference.
  if (func) gRegistry.Register(func.Detach());
}

TRef<TCalcFunc> FindCalcFunctionByName(const UString& name) {
  gRegistry.Build();
  // An unknown name yields an empty reference; a found object comes back with a reference of its
  // own.
  return TRef<TCalcFunc>::Share(gRegistry.Find(name));
}

TRef<TCalcFunc> FindCalcFunction(const TByteString& text, int32_t start, int32_t count) {
  return FindCalcFunctionByName(text.ToText(start, count));
}

void FinalizeCalcUtils() { gRegistry.Clear(); }

}  // namespace tamrel
