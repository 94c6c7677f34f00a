/*
 * Compares the pixel-type codes used by the Little CMS binding with their published values once at
 * start-up. Each mismatch is written to the console as name, actual and expected code in
 * hexadecimal, followed by a summary line.
 */
#include "imaging/lcms/LcmsTypeCheck.h"

#include <cstdio>

#include "core/log/kpLog.h"
#include "imaging/lcms/lcms2.h"

namespace tamrel {

namespace {

UString HexText(uint32_t value) {
  char text[16];
  // "%06X" pads to six digits; a larger value prints all of its digits, at most eight, which fits
  // the buffer.
  std::snprintf(text, sizeof(text), "%06X", value);
  return UString(text, text + std::char_traits<char>::length(text));
}

}  // namespace

bool CheckLcmsType(std::string_view name, uint32_t value, uint32_t expected) {
  if (value == expected) return true;
  ConsoleWriteLine(UString(name.begin(), name.end()) + u" ? " + HexText(value) + u" = " + HexText(expected) +
                   u" : 0");
  return false;
}

bool CheckLcmsTypes() {
  const bool ok = CheckLcmsType("TYPE_BGR_8", kLcmsTypeBGR8, 0x40419) &&
                  CheckLcmsType("TYPE_BGRA_8", kLcmsTypeBGRA8, 0x44499) &&
                  CheckLcmsType("TYPE_BGR_16", kLcmsTypeBGR16, 0x4041A) &&
                  CheckLcmsType("TYPE_BGRA_16", kLcmsTypeBGRA16, 0x4449A) &&
                  CheckLcmsType("TYPE_RGBA_8", kLcmsTypeRGBA8, 0x40099) &&
                  CheckLcmsType("TYPE_ABGR_8", kLcmsTypeABGR8, 0x40499);
  if (!ok) ConsoleWriteLine(u"Some lcms Types Fail");
  return ok;
}

// The result is dropped, so a mismatch is only logged and start-up goes on.
void InitializeLcmsTypeCheck() { CheckLcmsTypes(); }

}  // namespace tamrel
