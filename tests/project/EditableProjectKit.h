// The editable project under test: the program's folders under a test
// folder (no first start), and stand-ins for the effects library's
// managers installed through the project library's hooks. The stand-in
// effect manager keeps a slide's transition time in "time" of the slide's
// "TheEffect" object and the default time in the library object of [Main];
// the stand-in resource register only counts and records.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "core/base/kpTypes.h"
#include "project/document/ZylProject.h"
#include "project/files/kxZylFileAccessor2.h"
#include "tests/core/TestFolder.h"

namespace tamrel::testing {

struct TResourceStandInRecord {
  int32_t Count = 0;  // what GetResourceCount answers
  std::vector<std::pair<UString, UString>> Moves;
  std::vector<UString> RegisteredBases;
};
TResourceStandInRecord& ResourceStandIn();
// Calls of ClearCache over every stand-in effect manager.
int32_t& EffectCacheClears();

class EditableProjectTest : public TestFolder {
protected:
  void SetUp() override;
  void TearDown() override;

  // A project with slides of the given durations (ms).
  static TRef<TZylProject> NewProject(std::initializer_list<int32_t> durations = {});
  static void SetProgramOption(const UString& path, const UString& value);
  static std::vector<int32_t> Durations(TZylProject* project);
  static std::vector<int32_t> Starts(TZylProject* project);

private:
  TDataEffectManagerFactory fSavedEffects;
  TResourceManagerFactory fSavedResources;
  // A current project registers its path macros; later suites expect the
  // start-up's.
  TPathModifiersList fSavedMacros;
};

}  // namespace tamrel::testing
