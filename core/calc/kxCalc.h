// The expression calculator: compiles a short arithmetic text into a command
// list for a stack machine, folding constants as it goes, and runs the list.
// Animated parameters compile their formula once and run it every frame.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "core/text/kxByteString.h"

namespace tamrel {

struct TCalcStack;
class TCalcFunc;

// Opcodes of the stack machine; a call of a function of N arguments is
// kOpCall + N.
enum : int32_t {
  kOpLoad = 0,  // push Value
  kOpNeg = 1,   // Top := -Top
  kOpAdd = 2,   // b := pop; Top := Top + b
  kOpSub = 3,
  kOpMul = 4,
  kOpDiv = 5,
  kOpAddC = 6,  // Top := Top + Value
  kOpMulC = 7,  // Top := Top * Value
  kOpCSub = 8,  // Top := Value - Top
  kOpCDiv = 9,  // Top := Value / Top
  kOpCall = 10,
};

// One command. Call commands hold a reference to Func, owned by the list the
// command sits in.
struct TCalcCmd {
  int32_t Opcode;
  union {
    double Value;
    TCalcFunc* Func;
  };

  // Applies the command to a stack with the effect of its opcode.
  void Apply(TCalcStack& stack) const;
};

// A compiled expression. Moving hands its function references on; clearing
// or destroying it drops them.
class TCalcCmdList {
public:
  TCalcCmdList() = default;
  TCalcCmdList(TCalcCmdList&& other) noexcept;
  TCalcCmdList& operator=(TCalcCmdList&& other) noexcept;
  ~TCalcCmdList();

  int32_t Count() const noexcept { return fCount; }
  // Length of the command array (16 at the first append, then doubled).
  int32_t Capacity() const noexcept { return static_cast<int32_t>(fItems.size()); }
  const TCalcCmd& operator[](int32_t index) const { return fItems[static_cast<std::size_t>(index)]; }

  // Appends a command without a function (load, the operators, the
  // constant forms); value is 0 for opcodes that take none.
  void AppendOp(int32_t opcode, double value = 0);
  // Appends a call; the list takes over the reference.
  void AppendCall(TRef<TCalcFunc> func);

  // Drops the call references and empties the list, keeping the array.
  void Clear();
  // False for an index outside 0..Count-1.
  bool Delete(int32_t index);
  // True when the list is exactly one load, with its value.
  bool IsConstant(double& value) const;
  // Runs the commands on the stack, on top of the values it already holds.
  // False when a function object raised; the exception stops there.
  bool Execute(TCalcStack& stack) const;

private:
  TCalcCmd& NewSlot();

  std::vector<TCalcCmd> fItems;
  int32_t fCount = 0;
};

// Binds an identifier (a byte range of fn) to a function object carrying a
// reference for the caller, or answers nil to leave it to the registry.
using TOnFindFunc = TMethod<TRef<TCalcFunc>(const TByteString& fn, int32_t offs, int32_t count)>;

// Compile errors.
enum : int32_t {
  kCalcNoError = 0,
  kCalcExpected = 1,
  kCalcInvalidNumber = 2,
  kCalcDivisionByZero = 3,
  kCalcUnknownName = 4,
  kCalcCallError = 5,
};
// The meaning of an error code ("No Error", "Expected", ...); never shown.
const char* CalcErrorMessage(int32_t code) noexcept;

// The compiler's state; a value owned by its user and reused by compiling
// again. Positions are 0-based byte offsets in Text.
struct TExpressionParser {
  TOnFindFunc OnFindFunc;
  int32_t TokenStart = 0;
  int32_t Cursor = 0;
  int32_t TextEnd = 0;
  // -1 end of text, 0 other character, 1 operator, 2 number, 3 identifier.
  int32_t TokenKind = -1;
  TByteString Text;
  TCalcCmdList Cmds;
  int32_t ErrorCode = kCalcNoError;
  // What was expected (error 1) or the failing function's name (error 5).
  UString ErrorText;

  // Compiles count bytes of Text from start. On failure Cmds is empty and
  // ErrorCode, ErrorText, TokenStart and Cursor describe the error.
  bool Compile(int32_t start, int32_t count, TOnFindFunc onFindFunc);
  // Resolves identifiers through the registry alone.
  bool Compile(int32_t start, int32_t count);
};

// Compiles a UTF-16 text; 0 on success, else the 1-based error position in
// the text (just after the offending token).
int32_t CompileText(TExpressionParser& parser, const UString& text, TOnFindFunc onFindFunc);

// Compiles with library functions only and computes; true when both succeed.
bool EvaluateText(const UString& text, double& value);

}  // namespace tamrel
