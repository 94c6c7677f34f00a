// Any text as a calculator expression: compiled against the library, then
// computed. Errors are results; a crash or a sanitizer report is a finding.
#include <cstdint>
#include <string>

#include "core/calc/kxCalc.h"
#include "core/text/kxUTF8.h"
#include "fuzz/FuzzStart.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tamrel::StartFuzzing();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tamrel;
  if (size > 4096) return 0;
  const UString text = Utf8ToUtf16(std::string(reinterpret_cast<const char*>(data), size));
  double value = 0;
  EvaluateText(text, value);
  TExpressionParser parser;
  if (CompileText(parser, text, {}) == 0) {
    double constant = 0;
    parser.Cmds.IsConstant(constant);
  }
  return 0;
}
