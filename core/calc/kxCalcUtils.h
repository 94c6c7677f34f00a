// The run-time side of the expression calculator: the value stack compiled
// expressions run on, the function object every callable name is, the
// standard function library and the process-wide registry of names.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "core/text/kxByteString.h"

namespace tamrel {

// The value stack of one run; belongs to whoever runs an expression. Items
// holds the values below the top, oldest first; Top is meaningful while Count
// is at least 1. Once grown to the deepest expression it allocates no more.
struct TCalcStack {
  std::vector<double> Items;
  int32_t Count = 0;
  double Top = 0;

  void Push(double value);
  // Returns Top; popping an empty stack returns the stale top and leaves
  // Count at 0.
  double Pop();
  // Removes the two top values and returns them in single precision, the
  // deeper first.
  std::pair<float, float> PopPair();
};

// One callable name of the calculator: a constant, a variable or a function.
class TCalcFunc : public TRefObject {
public:
  TCalcFunc(const UString& name, int32_t argCount, bool canFold);
  TCalcFunc(TByteString name, int32_t argCount, bool canFold);

  const TByteString& Name() const noexcept { return fName; }
  int32_t ArgCount() const noexcept { return fArgCount; }
  // True when the result depends on the arguments alone, so a call with
  // constant arguments may be computed at compile time.
  bool CanFold() const noexcept { return fCanFold; }

  // Consumes ArgCount arguments (the last on top) and leaves one result.
  virtual void Evaluate(TCalcStack& stack) = 0;
  // Offered the trailing constant arguments of a call (the last on top).
  // Answering true with a function of fewer arguments makes the compiler drop
  // that many trailing constants and call newFunc instead.
  virtual bool Optimize(TCalcStack& stack, TRef<TCalcFunc>& newFunc);

private:
  TByteString fName;
  int32_t fArgCount;
  bool fCanFold;
};

// A function object that can live in the registry, chained per bucket.
class TMathFunc : public TCalcFunc {
public:
  using TCalcFunc::TCalcFunc;
  TMathFunc* Next() const noexcept { return fNext; }

private:
  friend struct TCalcRegistry;
  TMathFunc* fNext = nullptr;
};

using TMathFunc0 = double (*)();
using TMathFunc1 = double (*)(double value);
using TMathFunc1Ext = long double (*)(long double value);
using TMathFunc2 = double (*)(double value1, double value2);
using TMathFunc2Ext = long double (*)(long double value1, long double value2);
using TMathFunc3 = double (*)(double value1, double value2, double value3);

class TMathConst : public TMathFunc {
public:
  TMathConst(const UString& name, double value);
  TMathConst(TByteString name, double value);
  double Value() const noexcept { return fValue; }
  void Evaluate(TCalcStack& stack) override;

private:
  double fValue;
};

class TMathWrapper0 : public TMathFunc {
public:
  TMathWrapper0(const UString& name, TMathFunc0 routine, bool canFold);
  void Evaluate(TCalcStack& stack) override;

private:
  TMathFunc0 fRoutine;
};

class TMathWrapper1 : public TMathFunc {
public:
  TMathWrapper1(const UString& name, TMathFunc1 routine, bool canFold);
  void Evaluate(TCalcStack& stack) override;

private:
  TMathFunc1 fRoutine;
};

// Computes in extended precision and rounds the result to double.
class TMathWrapper1Ext : public TMathFunc {
public:
  TMathWrapper1Ext(const UString& name, TMathFunc1Ext routine, bool canFold);
  void Evaluate(TCalcStack& stack) override;

private:
  TMathFunc1Ext fRoutine;
};

class TMathWrapper2 : public TMathFunc {
public:
  TMathWrapper2(const UString& name, TMathFunc2 routine, bool canFold);
  void Evaluate(TCalcStack& stack) override;

private:
  TMathFunc2 fRoutine;
};

class TMathWrapper2Ext : public TMathFunc {
public:
  TMathWrapper2Ext(const UString& name, TMathFunc2Ext routine, bool canFold);
  void Evaluate(TCalcStack& stack) override;

private:
  TMathFunc2Ext fRoutine;
};

class TMathWrapper3 : public TMathFunc {
public:
  TMathWrapper3(const UString& name, TMathFunc3 routine, bool canFold);
  void Evaluate(TCalcStack& stack) override;

private:
  TMathFunc3 fRoutine;
};

// x to the power y; a constant exponent of 2 turns the call into "Sqr".
class TPowerOptFunc : public TMathFunc {
public:
  explicit TPowerOptFunc(const UString& name);
  void Evaluate(TCalcStack& stack) override;
  bool Optimize(TCalcStack& stack, TRef<TCalcFunc>& newFunc) override;
};

// x to the power y as the library computes it (1 for y = 0, repeated
// multiplication for whole exponents, e^(y ln x) otherwise).
long double CalcPower(long double x, long double y);

// A constant under a document's name; not registered.
TRef<TMathConst> MakeNamedConstant(TByteString name, double value);

// Fills the registry with the standard library once; every lookup and
// registration does it first.
void BuildCalcLibrary();
// The registry takes over the reference. A later registration of a name is
// found before the earlier one; an object without a name is dropped.
void RegisterCalcFunction(TRef<TMathFunc> func);
// Case-insensitive lookup without a lock; the result carries a reference.
TRef<TCalcFunc> FindCalcFunctionByName(const UString& name);
// The same for a byte range (0-based) of UTF-8 text.
TRef<TCalcFunc> FindCalcFunction(const TByteString& text, int32_t start, int32_t count);

// Drops every registered function object.
void FinalizeCalcUtils();

}  // namespace tamrel
