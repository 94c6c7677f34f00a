/*
 * Builds the default message of an exception raised without text: its demangled dynamic class
 * name, computed on the first what() call and cached in the mutable message.
 */
#include "core/base/kpExceptions.h"

#include <cstdlib>
#include <cxxabi.h>
#include <typeinfo>

namespace tamrel {

const char* TCommonException::what() const noexcept {
  if (!fHasText && fMessage.empty()) {
    try {
      int status = 0;
      char* name = abi::__cxa_demangle(typeid(*this).name(), nullptr, nullptr, &status);
      std::string full = status == 0 && name ? name : typeid(*this).name();
      std::free(name);
      // Only the part after the last "::" is kept, so tamrel::EStreamReadError reads
      // EStreamReadError.
      const auto colon = full.rfind("::");
      fMessage = colon == std::string::npos ? full : full.substr(colon + 2);
    } catch (...) {
      return "TCommonException";
    }
  }
  return fMessage.c_str();
}

}  // namespace tamrel
