// Environment variables set for the length of a test, the old values put
// back when it ends.
#pragma once

#include <cstdlib>
#include <ctime>
#include <map>
#include <optional>
#include <string>

namespace tamrel {

class TScopedEnvironment {
public:
  TScopedEnvironment() = default;
  TScopedEnvironment(const TScopedEnvironment&) = delete;
  TScopedEnvironment& operator=(const TScopedEnvironment&) = delete;
  ~TScopedEnvironment() {
    for (const auto& [name, value] : fSaved) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
    // The C library keeps the zone it last read from TZ until asked again.
    if (fSaved.count("TZ")) tzset();
  }

  // A nil value removes the variable.
  void Set(const char* name, const char* value) {
    if (!fSaved.count(name)) {
      const char* old = std::getenv(name);
      fSaved[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }

  // Removes every variable that chooses a locale.
  void ClearLocale() {
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LC_NUMERIC", "LC_TIME", "LANG"}) Set(name, nullptr);
  }

private:
  std::map<std::string, std::optional<std::string>> fSaved;
};

}  // namespace tamrel
