/*
 * Compiles a byte range of an expression text into a postfix command list and runs that list on a
 * stack. TCompiler parses by recursive descent, keeping its token state (TokenStart, Cursor,
 * TokenKind) in the TExpressionParser it was given and writing commands straight into that
 * parser's Cmds. The emit helpers look at the commands already at the end of the list and fold
 * constants into them. After the first error every step returns at once, and Run then empties the
 * list. TCalcCmdList owns the function reference of each call command, and Execute applies the
 * commands in order. CompileText and EvaluateText convert a UTF-16 text to bytes, compile it, and
 * either report an error position or compute the value.
 */
#include "core/calc/kxCalc.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "core/calc/kxCalcUtils.h"

namespace tamrel {

// --- Commands --------------------------------------------------------------

void TCalcCmd::Apply(TCalcStack& stack) const {
  // Binary opcodes take the right operand from Pop and leave the result in Top. The constant forms
  // use Value instead of a stack entry, and kOpCSub and kOpCDiv put Value on the left.
  switch (Opcode) {
    case kOpLoad: stack.Push(Value); break;
    case kOpNeg: stack.Top = -stack.Top; break;
    case kOpAdd: { const double b = stack.Pop(); stack.Top = stack.Top + b; break; }
    case kOpSub: { const double b = stack.Pop(); stack.Top = stack.Top - b; break; }
    case kOpMul: { const double b = stack.Pop(); stack.Top = stack.Top * b; break; }
    case kOpDiv: { const double b = stack.Pop(); stack.Top = stack.Top / b; break; }
    case kOpAddC: stack.Top = stack.Top + Value; break;
    case kOpMulC: stack.Top = stack.Top * Value; break;
    case kOpCSub: stack.Top = Value - stack.Top; break;
    case kOpCDiv: stack.Top = Value / stack.Top; break;
    default:
      // Opcodes from kOpCall up are calls. The function object reads its own arguments from the
      // stack and leaves its result there.
      if (Opcode >= kOpCall) Func->Evaluate(stack);
      break;
  }
}

TCalcCmdList::TCalcCmdList(TCalcCmdList&& other) noexcept
    : fItems(std::move(other.fItems)), fCount(std::exchange(other.fCount, 0)) {
  // The other list is left with no items and a count of 0, so its destructor releases nothing: the
  // function references now belong to this list.
  other.fItems.clear();
}

TCalcCmdList& TCalcCmdList::operator=(TCalcCmdList&& other) noexcept {
  if (this != &other) {
    // This list's own references are dropped before the other's items replace them; otherwise they
    // would never be released.
    Clear();
    fItems = std::move(other.fItems);
    fCount = std::exchange(other.fCount, 0);
    other.fItems.clear();
  }
  return *this;
}

TCalcCmdList::~TCalcCmdList() { Clear(); }

TCalcCmd& TCalcCmdList::NewSlot() {
  // Capacity grows 0 → 16 → 32 → 64. The returned reference points into the vector, so a later
  // append that grows the vector invalidates it.
  if (static_cast<std::size_t>(fCount) == fItems.size()) fItems.resize(fItems.empty() ? 16 : fItems.size() * 2);
  return fItems[static_cast<std::size_t>(fCount++)];
}

void TCalcCmdList::AppendOp(int32_t opcode, double value) {
  TCalcCmd& cmd = NewSlot();
  cmd.Opcode = opcode;
  cmd.Value = value;
}

void TCalcCmdList::AppendCall(TRef<TCalcFunc> func) {
  TCalcCmd& cmd = NewSlot();  // may grow; the reference is taken only after
  // The argument count is encoded in the opcode: a two-argument function gives kOpCall + 2 = 12.
  // OperandsTaken reads the count back from it.
  cmd.Opcode = kOpCall + func->ArgCount();
  cmd.Func = func.Detach();
}

namespace {
void ReleaseCommand(TCalcCmd& cmd) {
  // Value and Func share storage, so only call commands are treated as holding a reference.
  if (cmd.Opcode >= kOpCall && cmd.Func) TRefObject::DropReference(cmd.Func);
  // The slot is reset to a load of 0 so that a later Clear or Delete cannot drop the same
  // reference twice.
  cmd.Opcode = kOpLoad;
  cmd.Value = 0;
}
}  // namespace

void TCalcCmdList::Clear() {
  for (int32_t i = 0; i < fCount; ++i) ReleaseCommand(fItems[static_cast<std::size_t>(i)]);
  fCount = 0;
}

bool TCalcCmdList::Delete(int32_t index) {
  if (index < 0 || index >= fCount) return false;
  const auto at = fItems.begin() + index;
  ReleaseCommand(*at);
  std::move(at + 1, fItems.begin() + fCount, at);
  --fCount;
  fItems[static_cast<std::size_t>(fCount)] = TCalcCmd{kOpLoad, {0}};
  return true;
}

bool TCalcCmdList::IsConstant(double& value) const {
  // A list of exactly one load is the shape a fully folded constant expression takes.
  if (fCount != 1 || fItems[0].Opcode != kOpLoad) return false;
  value = fItems[0].Value;
  return true;
}

bool TCalcCmdList::Execute(TCalcStack& stack) const {
  // A list that has never had a command appended leaves the stack untouched.
  if (fItems.empty()) return true;
  // A stack with no entries starts with Top at 0. Values already on a non-empty stack are kept
  // underneath.
  if (stack.Items.empty()) {
    stack.Count = 0;
    stack.Top = 0;
  } else if (stack.Count == 0) {
    stack.Top = 0;
  }
  try {
    for (int32_t i = 0; i < fCount; ++i) fItems[static_cast<std::size_t>(i)].Apply(stack);
  } catch (...) {
    // A failing function object ends the run; the caller sees false only.
    return false;
  }
  return true;
}

// --- Compiler --------------------------------------------------------------

const char* CalcErrorMessage(int32_t code) noexcept {
  // An unknown code answers an empty string.
  switch (code) {
    case kCalcNoError: return "No Error";
    case kCalcExpected: return "Expected";
    case kCalcInvalidNumber: return "Invalid Number Format";
    case kCalcDivisionByZero: return "Division by Zerro";
    case kCalcUnknownName: return "Unknown Function or Variable";
    case kCalcCallError: return "Function Call Error";
    default: return "";
  }
}

namespace {

// These values match the TokenKind codes listed in the parser header.
enum : int32_t { kTokenEnd = -1, kTokenOther = 0, kTokenOperator = 1, kTokenNumber = 2, kTokenIdentifier = 3 };

// Deeper nesting than any formula of the system reaches is refused, so a
// hostile text cannot exhaust the thread's stack.
constexpr int kMaxNesting = 1024;

bool IsDigit(uint8_t b) { return b >= '0' && b <= '9'; }
bool IsLetter(uint8_t b) { return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '_'; }
// Any byte that is not one of these operators, a digit, a letter or a byte below 0x21 becomes
// kTokenOther. Primary then rejects it.
bool IsOperatorByte(uint8_t b) {
  return b == '(' || b == ')' || b == '*' || b == '+' || b == ',' || b == '-' || b == '/';
}

// How many values a command takes from the stack.
int32_t OperandsTaken(const TCalcCmd& cmd) {
  // Load takes 0 values, the four binary operators take 2, a call takes its N, and neg and the
  // constant forms take 1.
  switch (cmd.Opcode) {
    case kOpLoad: return 0;
    case kOpAdd:
    case kOpSub:
    case kOpMul:
    case kOpDiv: return 2;
    default: return cmd.Opcode >= kOpCall ? cmd.Opcode - kOpCall : 1;
  }
}

// Decimal text to double; a value beyond the double range becomes an
// infinity or zero, as the conversion into extended precision and back gives.
double NumberValue(const std::string& digits) {
  const char* first = digits.data();
  const char* last = first + digits.size();
  double value = 0;
  // The tokenizer allows only digits, an optional fraction and an optional signed exponent. The
  // first conversion therefore fails only when the value is out of the double range.
  if (std::from_chars(first, last, value).ec == std::errc()) return value;
  long double wide = 0;
  if (std::from_chars(first, last, wide).ec == std::errc()) return static_cast<double>(wide);
  // If long double cannot hold the value either, the exponent's sign decides the result:
  // "1e-99999" gives 0 and "1e99999" gives infinity.
  const bool tiny = digits.find("e-") != std::string::npos || digits.find("E-") != std::string::npos;
  return tiny ? 0.0 : std::numeric_limits<double>::infinity();
}

// One compile of a parser's text: recursive descent, emitting postfix code
// with constant folding. Every step returns at once once an error is set.
class TCompiler {
public:
  // Cmds refers to parser.Cmds, so compiling replaces the parser's previous code.
  explicit TCompiler(TExpressionParser& parser) : P(parser), Cmds(parser.Cmds) {}

  bool Run(int32_t start, int32_t count) {
    const int32_t length = P.Text.ByteCount();
    start = std::clamp(start, 0, length);
    // The sum is done in 64 bits so that a huge count cannot overflow. Example: with length 10,
    // start 4 and count INT32_MAX, TextEnd is 10. A negative count puts TextEnd before start, and
    // the text then fails as an empty expression.
    P.TextEnd = static_cast<int32_t>(std::min<int64_t>(length, int64_t{start} + count));
    Cmds.Clear();
    P.ErrorCode = kCalcNoError;
    P.ErrorText.clear();
    P.TokenStart = P.Cursor = start;
    NextToken();
    Expression();
    // Text left over after a complete expression is an error; for example "1 2" expects
    // "Operator".
    if (!Failed() && P.TokenKind != kTokenEnd) Fail(kCalcExpected, u"Operator");
    // After a failure no partial code is kept.
    if (Failed()) Cmds.Clear();
    return !Failed();
  }

private:
  bool Failed() const { return P.ErrorCode != kCalcNoError; }
  void Fail(int32_t code, const UString& text = UString()) {
    P.ErrorCode = code;
    P.ErrorText = text;
  }
  uint8_t Byte(int32_t at) const { return P.Text.ByteAt(at); }
  // This answers false once an error is set, so every operator loop ends.
  bool IsOperator(char op) const {
    return !Failed() && P.TokenKind == kTokenOperator && Byte(P.TokenStart) == static_cast<uint8_t>(op);
  }
  bool IsDigitAt(int32_t at) const { return at < P.TextEnd && IsDigit(Byte(at)); }

  void NextToken() {
    if (Failed()) return;
    int32_t at = P.Cursor;
    while (at < P.TextEnd && Byte(at) < 0x21) ++at;
    P.TokenStart = at;
    if (at >= P.TextEnd) {
      P.TokenKind = kTokenEnd;
    } else if (const uint8_t first = Byte(at); IsOperatorByte(first)) {
      P.TokenKind = kTokenOperator;
      ++at;
    } else if (IsDigit(first)) {
      P.TokenKind = kTokenNumber;
      while (IsDigitAt(at)) ++at;
      // A fractional part is optional, and "1." is accepted as a number token.
      if (at < P.TextEnd && Byte(at) == '.')
        for (++at; IsDigitAt(at);) ++at;
      if (at < P.TextEnd && (Byte(at) == 'e' || Byte(at) == 'E')) {
        ++at;
        if (at < P.TextEnd && (Byte(at) == '+' || Byte(at) == '-')) ++at;
        // An exponent needs at least one digit. "2e" and "2e+" fail, with Cursor just past the 'e'
        // or the sign.
        if (!IsDigitAt(at)) {
          P.Cursor = at;
          return Fail(kCalcInvalidNumber);
        }
        while (IsDigitAt(at)) ++at;
      }
    } else if (IsLetter(first)) {
      P.TokenKind = kTokenIdentifier;
      // After its first letter an identifier may contain digits and dots, so "a.b2" is a single
      // token.
      for (++at; at < P.TextEnd && (IsLetter(Byte(at)) || IsDigit(Byte(at)) || Byte(at) == '.');) ++at;
    } else {
      P.TokenKind = kTokenOther;
      ++at;
    }
    P.Cursor = at;
  }

  // Expression: Term { ('+' | '-') Term }.
  void Expression() {
    // Only Expression counts depth, and every parenthesis and argument goes through it. After a
    // failure here Term still runs, but it returns at once. The decrement at the end runs on every
    // path.
    if (++fDepth > kMaxNesting) Fail(kCalcExpected, u"Expression");
    Term();
    // Operators are left-associative: "8-2-1" folds to 6, then to 5.
    while (IsOperator('+') || IsOperator('-')) {
      const char op = static_cast<char>(Byte(P.TokenStart));
      NextToken();
      Term();
      if (!Failed()) EmitBinary(op);
    }
    --fDepth;
  }

  // Term: Factor { ('*' | '/') Factor }.
  void Term() {
    Factor();
    while (IsOperator('*') || IsOperator('/')) {
      const char op = static_cast<char>(Byte(P.TokenStart));
      NextToken();
      Factor();
      if (!Failed()) EmitBinary(op);
    }
  }

  // Factor: { '+' | '-' } ( '(' Expression ')' | Primary ).
  void Factor() {
    if (Failed()) return;
    bool negate = false;
    // Leading signs collapse: "--3" gives 3 and "+-+3" gives -3.
    while (IsOperator('+') || IsOperator('-')) {
      if (IsOperator('-')) negate = !negate;
      NextToken();
    }
    if (Failed()) return;
    if (IsOperator('(')) {
      NextToken();
      Expression();
      if (Failed()) return;
      if (!IsOperator(')')) return Fail(kCalcExpected, u"Operator or \")\"");
      NextToken();
    } else {
      Primary();
    }
    // The negation is applied after the whole operand, so "-(a+b)" negates the sum.
    if (!Failed() && negate) EmitNegate();
  }

  void Primary() {
    if (P.TokenKind == kTokenNumber) {
      std::string digits;
      for (int32_t at = P.TokenStart; at < P.Cursor; ++at) digits += static_cast<char>(Byte(at));
      Cmds.AppendOp(kOpLoad, NumberValue(digits));
      NextToken();
    } else if (P.TokenKind == kTokenIdentifier) {
      Call();
    } else {
      Fail(kCalcExpected, u"Expression");
    }
  }

  // An identifier: a constant, a variable or a function with its arguments.
  // The function object is released on every failure by its holder.
  void Call() {
    const int32_t nameStart = P.TokenStart;
    const int32_t nameCount = P.Cursor - P.TokenStart;
    TRef<TCalcFunc> func;
    // The caller's hook is asked first and can shadow registry names.
    if (P.OnFindFunc) func = P.OnFindFunc(P.Text, nameStart, nameCount);
    if (!func) func = FindCalcFunction(P.Text, nameStart, nameCount);
    if (!func) return Fail(kCalcUnknownName);
    NextToken();
    if (Failed()) return;
    const int32_t argCount = func->ArgCount();
    // A function with no arguments, such as a constant or a variable, is written without
    // parentheses.
    if (argCount > 0) {
      if (!IsOperator('(')) return Fail(kCalcExpected, u"(");
      for (int32_t arg = 0; arg < argCount; ++arg) {
        // Each pass first skips the '(' or the preceding ','.
        NextToken();  // past '(' or ','
        Expression();
        if (Failed()) return;
        if (arg + 1 < argCount && !IsOperator(',')) return Fail(kCalcExpected, u",");
      }
      if (!IsOperator(')')) return Fail(kCalcExpected, u")");
      NextToken();
    }
    // On any earlier return, func's holder releases the reference.
    if (!Failed()) EmitCall(std::move(func), nameStart, nameCount);
  }

  // Number of load commands at the end of the list, at most limit.
  int32_t TrailingLoads(int32_t limit) const {
    int32_t n = 0;
    while (n < limit && n < Cmds.Count() && Cmds[Cmds.Count() - 1 - n].Opcode == kOpLoad) ++n;
    return n;
  }

  TCalcStack StackOfTrailingLoads(int32_t n) const {
    TCalcStack stack;
    for (int32_t i = Cmds.Count() - n; i < Cmds.Count(); ++i) stack.Push(Cmds[i].Value);
    return stack;
  }

  void DeleteLast(int32_t n) {
    while (n-- > 0) Cmds.Delete(Cmds.Count() - 1);
  }

  void EmitCall(TRef<TCalcFunc> func, int32_t nameStart, int32_t nameCount) {
    const int32_t argCount = func->ArgCount();
    if (!func->CanFold()) return Cmds.AppendCall(std::move(func));
    // Only trailing loads can be taken as constant arguments. When all argCount arguments are
    // constants, the call is evaluated at compile time.
    const int32_t constants = TrailingLoads(argCount);
    if (constants == argCount) {
      TCalcStack stack = StackOfTrailingLoads(constants);
      try {
        func->Evaluate(stack);
      } catch (...) {
        // TokenStart is moved back to the function name, so the reported error position points at
        // the name.
        P.TokenStart = nameStart;
        return Fail(kCalcCallError, P.Text.ToText(nameStart, nameCount));
      }
      DeleteLast(argCount);
      Cmds.AppendOp(kOpLoad, stack.Top);
      return;
    }
    if (constants > 0) {
      TCalcStack stack = StackOfTrailingLoads(constants);
      TRef<TCalcFunc> replacement;
      // Optimize may return a function with fewer arguments that absorbs some of the constants.
      // For example, a 3-argument function replaced by a 1-argument one drops the 2 trailing
      // loads.
      if (func->Optimize(stack, replacement) && replacement) {
        DeleteLast(argCount - replacement->ArgCount());
        return Cmds.AppendCall(std::move(replacement));
      }
    }
    Cmds.AppendCall(std::move(func));
  }

  // Index of the first command of the complete sub-expression that ends at
  // last: walking back, each command supplies one value and needs as many as
  // it takes.
  int32_t OperandStart(int32_t last) const {
    int32_t needed = 1;
    int32_t at = last + 1;
    while (needed > 0 && at > 0) needed += OperandsTaken(Cmds[--at]) - 1;
    return at;
  }

  void EmitBinary(char op) {
    const int32_t last = Cmds.Count() - 1;
    const int32_t rightStart = OperandStart(last);
    const bool rightConstant = Cmds[last].Opcode == kOpLoad;
    // The command just before the right operand's first command is the last command of the left
    // operand.
    const bool leftConstant = rightStart > 0 && Cmds[rightStart - 1].Opcode == kOpLoad;
    const double r = rightConstant ? Cmds[last].Value : 0;
    const double l = leftConstant ? Cmds[rightStart - 1].Value : 0;
    // Only a literal zero divisor is caught here, for example "x/0" or "x/(1-1)".
    if (op == '/' && rightConstant && r == 0) return Fail(kCalcDivisionByZero);
    if (leftConstant && rightConstant) {
      DeleteLast(2);
      const double folded = op == '+' ? l + r : op == '-' ? l - r : op == '*' ? l * r : l / r;
      return Cmds.AppendOp(kOpLoad, folded);
    }
    if (rightConstant) {
      // The right constant's load is removed, and the operation is merged into the left operand's
      // code. Division becomes multiplication by the reciprocal, so x/4 gives mulc 0.25.
      Cmds.Delete(last);
      switch (op) {
        case '+': return AddConstant(r);
        case '-': return AddConstant(-r);
        case '*': return MultiplyConstant(r);
        default: return MultiplyConstant(1 / r);
      }
    }
    if (leftConstant) {
      // Subtraction and division keep the constant on the left: "10-x" gives csub 10 and "10/x"
      // gives cdiv 10.
      Cmds.Delete(rightStart - 1);
      switch (op) {
        case '+': return AddConstant(l);
        case '-': return Cmds.AppendOp(kOpCSub, l);
        case '*': return MultiplyConstant(l);
        default: return Cmds.AppendOp(kOpCDiv, l);
      }
    }
    Cmds.AppendOp(op == '+' ? kOpAdd : op == '-' ? kOpSub : op == '*' ? kOpMul : kOpDiv);
  }

  void EmitNegate() {
    const int32_t last = Cmds.Count() - 1;
    // A constant operand has its sign flipped in its load, with no neg command added.
    if (Cmds[last].Opcode != kOpLoad) return Cmds.AppendOp(kOpNeg);
    const double value = Cmds[last].Value;
    Cmds.Delete(last);
    Cmds.AppendOp(kOpLoad, -value);
  }

  // x + c, merged into a trailing neg, addc or csub; additions of (nearly)
  // zero vanish.
  void AddConstant(double c) {
    const int32_t last = Cmds.Count() - 1;
    // The command is copied because Delete overwrites its slot.
    const TCalcCmd previous = Cmds[last];
    int32_t opcode = kOpAddC;
    // (-x) + c is c - x, so a trailing neg becomes csub c.
    if (previous.Opcode == kOpNeg) {
      Cmds.Delete(last);
      opcode = kOpCSub;
    } else if (previous.Opcode == kOpAddC || previous.Opcode == kOpCSub) {
      Cmds.Delete(last);
      c = c + previous.Value;
      opcode = previous.Opcode;
    }
    if (std::fabs(c) < 1e-8) {
      // (0 - x) is -x, so a csub whose constant vanishes still needs a neg.
      if (opcode == kOpCSub) Cmds.AppendOp(kOpNeg);
      return;
    }
    Cmds.AppendOp(opcode, c);
  }

  // x * c, merged into a trailing neg, mulc or cdiv; multiplications by
  // (nearly) one vanish and by minus one become neg.
  void MultiplyConstant(double c) {
    const int32_t last = Cmds.Count() - 1;
    const TCalcCmd previous = Cmds[last];
    int32_t opcode = kOpMulC;
    if (previous.Opcode == kOpNeg) {
      Cmds.Delete(last);
      // (-x) * c equals x * (-c), so the neg is folded into the constant.
      c = -c;
    } else if (previous.Opcode == kOpMulC || previous.Opcode == kOpCDiv) {
      Cmds.Delete(last);
      // (a/x) * c equals (a*c)/x, so cdiv merges by multiplying its constant in the same way mulc
      // does.
      c = c * previous.Value;
      opcode = previous.Opcode;
    }
    // Only mulc can vanish; cdiv 1 stays, because 1/x is not x.
    if (opcode == kOpMulC) {
      if (std::fabs(c - 1) < 1e-8) return;
      if (std::fabs(c + 1) < 1e-8) return Cmds.AppendOp(kOpNeg);
    }
    Cmds.AppendOp(opcode, c);
  }

  TExpressionParser& P;
  TCalcCmdList& Cmds;
  int fDepth = 0;
};

}  // namespace

bool TExpressionParser::Compile(int32_t start, int32_t count, TOnFindFunc onFindFunc) {
  // The hook stays stored in the parser after the compile.
  OnFindFunc = onFindFunc;
  return TCompiler(*this).Run(start, count);
}

bool TExpressionParser::Compile(int32_t start, int32_t count) { return Compile(start, count, TOnFindFunc()); }

int32_t CompileText(TExpressionParser& parser, const UString& text, TOnFindFunc onFindFunc) {
  parser.Text = TByteString::FromText(text);
  int32_t position = 0;
  if (!parser.Compile(0, parser.Text.ByteCount(), onFindFunc)) {
    // The byte offset of the failing token is turned back into a length in the UString's units.
    // The token's length in bytes and 1 are then added. Example: for "1+?" the token starts at
    // byte 2 and ends at byte 3, giving 2 + 1 + 1 = 4.
    const auto before = static_cast<int32_t>(parser.Text.ToText(0, parser.TokenStart).size());
    position = before + (parser.Cursor - parser.TokenStart) + 1;
  }
  // Text is emptied once the compile ends; Cmds keeps the code.
  parser.Text = TByteString();
  return position;
}

bool EvaluateText(const UString& text, double& value) {
  TExpressionParser parser;
  parser.Text = TByteString::FromText(text);
  if (!parser.Compile(0, parser.Text.ByteCount())) return false;
  // A folded constant needs no run on a stack.
  if (parser.Cmds.IsConstant(value)) return true;
  TCalcStack stack;
  if (!parser.Cmds.Execute(stack)) return false;
  value = stack.Top;
  return true;
}

}  // namespace tamrel
