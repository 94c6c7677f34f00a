// Stand-ins for the effects library, installed through the project
// library's hooks: a converter chain that knows the current layout and one
// older one, and an effect manager that lists the library effects of a
// document, with variants of custom effects and merging by "revision".
//
// Library effects are the children of "TheEffect" of [Main]. A custom one
// has "base" = "custom", items "slide_1" ... naming sections "effect_<name>"
// and "variants", one '1' or '0' per variant.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/kpTypes.h"
#include "project/source/kxZylEffectServices.h"

namespace tamrel::standins {

// Layout versions of the stand-in chain.
inline constexpr int32_t kCurrentLayout = 1100;
inline constexpr int32_t kOlderLayout = 900;   // "minorversion" 33
inline constexpr int32_t kNewerLayout = 1101;  // 35 and more

// Installs both hooks for the scope of a test.
class TInstalledStandIns {
public:
  TInstalledStandIns();
  ~TInstalledStandIns();
  TInstalledStandIns(const TInstalledStandIns&) = delete;
  TInstalledStandIns& operator=(const TInstalledStandIns&) = delete;
};

struct TChainRecord {
  int32_t WantedVersion = 0;
  UString ButtonsFolder;  // what the opener's callback answered
  UString IsEffect;
};
// What the last call of the chain saw.
TChainRecord& LastChainCall();
// The kinds of the managers made through the hook, in order.
std::vector<TEffectDocumentKind>& ManagersMade();

}  // namespace tamrel::standins
