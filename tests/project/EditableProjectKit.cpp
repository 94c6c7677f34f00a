#include "tests/project/EditableProjectKit.h"

#include <filesystem>

#include "formats/local/kxLanguageTexts.h"
#include "formats/local/kxLocal.h"
#include "formats/objtext/kxIni.h"
#include "project/files/kxVirtFileResSys.h"
#include "project/program/ProgramTypes.h"
#include "project/walkers/kxZylUtils.h"

namespace tamrel::testing {

namespace {

namespace fs = std::filesystem;

TResourceStandInRecord gResources;
int32_t gCacheClears = 0;

class TStandInEffects : public TAbstractEffectManager {
public:
  // Holds a shared reference to the data, so the slide sections and the main effect object stay
  // reachable while the manager lives.
  explicit TStandInEffects(TAbstractEffectManagerData* data) : fData(TRef<TAbstractEffectManagerData>::Share(data)) {}
  void Cleanup() override {
    // The data reference is dropped before the base class cleans up.
    fData.Reset();
    TAbstractEffectManager::Cleanup();
  }

  int32_t GetCount() override { return 0; }
  TAbstractEffectProp* GetEffect(int32_t) override { return nullptr; }
  TAbstractEffectProp* GetSlideEffect(int32_t, int32_t) override { return nullptr; }
  // Returns 0 when the slide has no section. Otherwise it reads "time" from the effect object
  // without creating that object (false), falling back to the default time when the item is
  // absent. The stored integer comes back as a double.
  double GetSlideEffectTime(int32_t, int32_t slide) override {
    TIniList* section = fData->GetSlideSection(slide);
    if (!section) return 0;
    TIniItem* time = IniFindItem(FindTheEffect(section, false), u"time");
    return time ? IniGetInteger(time, 0) : GetDefaultTime();
  }
  // The default time is kept as text in "time" of the main effect object.
  UString GetDefaultTimeText() override { return IniGetString(IniFindItem(fData->GetMainEffectObject(), u"time")); }
  int32_t MergeEffects(TAbstractEffectManager*) override { return 0; }
  void UpdateCustomSlideEffects() override {}
  // Only counts the call, so tests can check how often the cache was cleared.
  void ClearCache() override { ++gCacheClears; }
  void SetDefaultTimeText(const UString& text) override {
    IniSetString(IniAddItem(fData->GetMainEffectObject(), u"time"), text);
  }
  // Unlike the reader, this creates the effect object and its "time" item when they are absent
  // (true). It then reports the slide as changed to the data. A slide without a section is
  // ignored.
  void SetSlideEffectTime(int32_t, int32_t slide, int32_t time) override {
    TIniList* section = fData->GetSlideSection(slide);
    if (!section) return;
    IniSetInteger(IniAddItem(FindTheEffect(section, true), u"time"), time);
    fData->SlideChanged(slide);
  }

private:
  TRef<TAbstractEffectManagerData> fData;
};

class TStandInResources : public TAbstractResourceManager {
public:
  // Answers whatever the test stored in the shared record.
  int32_t GetResourceCount() override { return gResources.Count; }
  void MoveFolder(const UString& oldFolder, const UString& newFolder) override {
    gResources.Moves.emplace_back(oldFolder, newFolder);
  }
  void RegisterEffectFiles(TAbstractEffectProp*, int32_t, const UString& basePath) override {
    gResources.RegisteredBases.push_back(basePath);
  }
  void MakeEffectPathsRelative(TAbstractEffectProp*, const UString&, const UString&) override {}
};

TRef<TAbstractEffectManager> MakeEffects(TAbstractEffectManagerData* data) { return MakeRef<TStandInEffects>(data); }
TRef<TAbstractResourceManager> MakeResources(TResourcesFolderCallback) { return MakeRef<TStandInResources>(); }

// The program's folders under a root; the version folder exists, so no
// first start (and no settings import) runs.
TZylProgramFolders FoldersUnder(const fs::path& root) {
  for (const char* folder : {"res", "data/Versions/12.0", "cache", "docs", "app"}) fs::create_directories(root / folder);
  // Joins a relative name to the root and converts the native path to the program's string type.
  auto path = [&root](const char* relative) { return FromFileSystemName((root / relative).string()); };
  // The braces follow the members of TZylProgramFolders: res, app, data, cache, docs. That differs
  // from the creation order above.
  return {path("res"), path("app"), path("data"), path("cache"), path("docs")};
}

}  // namespace

// Returned by reference, so a test can set Count or inspect the recorded moves and bases directly.
TResourceStandInRecord& ResourceStandIn() { return gResources; }
int32_t& EffectCacheClears() { return gCacheClears; }

void EditableProjectTest::SetUp() {
  TestFolder::SetUp();
  SetZylProgramFolders(FoldersUnder(fRoot));
  fSavedEffects = std::exchange(DataEffectManagerFactory, TDataEffectManagerFactory::Of<&MakeEffects>());
  fSavedResources = std::exchange(ResourceManagerFactory, TResourceManagerFactory::Of<&MakeResources>());
  // Reset after the factories are swapped, so nothing a previous test recorded carries over.
  gResources = {};
  gCacheClears = 0;
  // Saved here because opening a project registers its path macros, and TearDown restores this
  // table.
  GetMacroTable(fSavedMacros);
}

void EditableProjectTest::TearDown() {
  DataEffectManagerFactory = fSavedEffects;
  ResourceManagerFactory = fSavedResources;
  SetMacroTable(fSavedMacros);
  // Releases the state a test may have built, so later tests see no program types, resource stores
  // or language documents from this one.
  FinalizeProgramTypes();
  FreeResourceStores();
  SetCurrentLanguageDocument(nullptr);
  SetFallbackLanguageDocument(nullptr);
  SetCurrentLanguage(UString());
  // The base teardown runs last, after everything that used the folders under the root has been
  // released.
  TestFolder::TearDown();
}

TRef<TZylProject> EditableProjectTest::NewProject(std::initializer_list<int32_t> durations) {
  TRef<TZylProject> project = MakeRef<TZylProject>();
  // Each slide is appended in the order given. For example, {1000, 2000} makes two slides lasting
  // 1000 and 2000 ms.
  for (int32_t duration : durations) project->Slides->AddNew(false)->SetDuration(duration);
  return project;
}

void EditableProjectTest::SetProgramOption(const UString& path, const UString& value) {
  ZylProgram()->WriteString(path, value);
}

std::vector<int32_t> EditableProjectTest::Durations(TZylProject* project) {
  std::vector<int32_t> durations;
  // One entry per slide in project order.
  for (const TRef<TSlide>& slide : project->Slides->Items) durations.push_back(slide->Duration);
  return durations;
}

std::vector<int32_t> EditableProjectTest::Starts(TZylProject* project) {
  std::vector<int32_t> starts;
  // Each start comes from the slide's own GetStartTime. For slides of 1000 and 2000 ms starting at
  // 0, this would read 0 and 1000.
  for (const TRef<TSlide>& slide : project->Slides->Items) starts.push_back(slide->GetStartTime());
  return starts;
}

}  // namespace tamrel::testing
