// Sets (or unsets) an environment variable for one test and puts the old
// value back afterwards.
#pragma once

#include <stdlib.h>

#include <optional>
#include <string>

namespace tamrel {

class TScopedEnv {
public:
  TScopedEnv(const char* name, const std::string& value) : fName(name) {
    Save();
    ::setenv(name, value.c_str(), 1);
  }
  explicit TScopedEnv(const char* name) : fName(name) {
    Save();
    ::unsetenv(name);
  }
  ~TScopedEnv() {
    if (fOld)
      ::setenv(fName, fOld->c_str(), 1);
    else
      ::unsetenv(fName);
  }
  TScopedEnv(const TScopedEnv&) = delete;
  TScopedEnv& operator=(const TScopedEnv&) = delete;

private:
  void Save() {
    if (const char* old = ::getenv(fName)) fOld = old;
  }

  const char* fName;
  std::optional<std::string> fOld;
};

}  // namespace tamrel
