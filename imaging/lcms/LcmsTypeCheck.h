// The start-up check that the binding's pixel-type codes are the ones
// Little CMS 2 publishes. A mismatch is written to standard output; with
// consistent definitions nothing is written.
#pragma once

#include <cstdint>
#include <string_view>

namespace tamrel {

// False, after writing "<name> ? <value> = <expected> : 0" (six upper-case
// hexadecimal digits each), when the two differ.
bool CheckLcmsType(std::string_view name, uint32_t value, uint32_t expected);
// Checks TYPE_BGR_8, TYPE_BGRA_8, TYPE_BGR_16, TYPE_BGRA_16, TYPE_RGBA_8 and
// TYPE_ABGR_8 in that order; at the first mismatch it stops and writes
// "Some lcms Types Fail".
bool CheckLcmsTypes();

void InitializeLcmsTypeCheck();

}  // namespace tamrel
