// The editable project over the real effect and resource managers that the
// effects library installs: transition times kept in the slides' own
// sections (a new slide's section before the document has it), the default
// time of the project's library, the "quick" effect, and the resource
// register's folder.
#include "effects/manager/kxZylProjectEffManager.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "effects/resources/zylEffResourceUtils.h"
#include "formats/local/kxLanguageTexts.h"
#include "formats/local/kxLocal.h"
#include "formats/objtext/kxIni.h"
#include "project/document/ZylProject.h"
#include "project/files/kxVirtFileResSys.h"
#include "project/files/kxZylFileAccessor2.h"
#include "project/undo/ZylUndo.h"
#include "project/program/ProgramTypes.h"
#include "project/walkers/kxZylUtils.h"
#include "tests/core/TestFolder.h"

namespace tamrel {
namespace {

namespace fs = std::filesystem;

class ProjectOverManagersTest : public TestFolder {
protected:
  void SetUp() override {
    TestFolder::SetUp();
    // All five folders are created before they are handed to SetZylProgramFolders, so every
    // program folder exists on disk when the tests reach it; the data folder also gets a
    // Versions/12.0 subfolder.
    for (const char* folder : {"res", "data/Versions/12.0", "cache", "docs", "app"}) fs::create_directories(Native(folder));
    SetZylProgramFolders({Path("res"), Path("app"), Path("data"), Path("cache"), Path("docs")});
    // The macro table is saved after the program folders are set, so TearDown puts back this state
    // rather than whatever a test leaves behind.
    GetMacroTable(fSavedMacros);
  }
  void TearDown() override {
    SetMacroTable(fSavedMacros);
    // Program types, resource stores and the language documents are process-wide, so each is reset
    // here to keep one test's project from reaching the next.
    FinalizeProgramTypes();
    FreeResourceStores();
    SetCurrentLanguageDocument(nullptr);
    SetFallbackLanguageDocument(nullptr);
    SetCurrentLanguage(UString());
    TestFolder::TearDown();
  }

  TPathModifiersList fSavedMacros;
};

TEST_F(ProjectOverManagersTest, TransitionTimesLiveInTheSlides) {
  TRef<TZylProject> project = MakeRef<TZylProject>();
  ASSERT_NE(dynamic_cast<TZylProjectEffectManager*>(project->EffectManager.Get()), nullptr);
  ASSERT_NE(dynamic_cast<TZylProjectResourceManager*>(project->ResourceManager.Get()), nullptr);
  // Two slides with durations 4000 and 6000; the second one is the slide whose transition is
  // tested.
  for (int32_t duration : {4000, 6000}) project->Slides->AddNew(false)->SetDuration(duration);
  TSlide* second = project->Slides->Item(1);

  EXPECT_EQ(project->GetDefaultTransitionTime(), 2000) << "the library object is made with 2000";
  EXPECT_EQ(second->GetTransitionTime(), 0) << "no library effect is switched on";
  EXPECT_TRUE(second->HasNoTransition());
  // Setting a time writes it into the slide's effect object, which FindTheEffect then finds in the
  // slide's own section.
  EXPECT_TRUE(second->SetTransitionTime(1500));
  EXPECT_EQ(second->GetTransitionTime(), 1500);
  // The first slide's full duration takes in the following slide's transition: 4000 + 1500 = 5500.
  EXPECT_EQ(project->Slides->Item(0)->GetFullDuration(), 5500);
  TIniObject* effect = FindTheEffect(second->GetSection(), false);
  ASSERT_NE(effect, nullptr) << "kept in the slide's own section";
  EXPECT_EQ(IniGetString(IniFindItem(effect, u"time")), u"1500");
  // A time of 100001 is refused and SetTransitionTime reports false.
  EXPECT_FALSE(second->SetTransitionTime(100001));

  IniWriteString(project->Slides->Item(0)->GetEffectObject(), u"ref", u"quick");
  // The ref is changed behind the manager's back, so its cache is cleared before the slide is
  // asked again.
  project->EffectManager->ClearCache();
  EXPECT_TRUE(project->Slides->Item(0)->HasNoTransition());
  EXPECT_EQ(project->Slides->Item(0)->GetTransitionTime(), 0) << "quick keeps no time";
}

// The register's folder is taken from the project file name: "show.zyl" gives "show.resources"
// beside it.
TEST_F(ProjectOverManagersTest, ResourceRegisterFollowsTheProjectFolder) {
  TRef<TZylProject> project = MakeRef<TZylProject>();
  project->SetFileName(Path("show.zyl"));
  auto* resources = dynamic_cast<TZylProjectResourceManager*>(project->ResourceManager.Get());
  ASSERT_NE(resources, nullptr);
  EXPECT_EQ(resources->Manager()->GetResourcesFolder(), Path("show.resources"));
  EXPECT_EQ(resources->GetResourceCount(), 0);
  project->RegisterEffectResources();  // built-ins only: nothing to copy
  EXPECT_EQ(resources->GetResourceCount(), 0);
}

// A store file with a default time of 1200 and an unchecked dissolve (speed 3) is written under
// the current project's resources folder; each fresh project then takes its defaults from it, with
// and without dissolve.
TEST_F(ProjectOverManagersTest, NewProjectTakesItsDefaultEffectsFromTheStore) {
  TRef<TZylProject> project = MakeRef<TZylProject>();
  SetCurrentProject(project.Get());
  const UString store = project->GetResourcesFolder(false) + u"/Transitions/effectstore.ini";
  // The Transitions folder is created first, because IniSaveToFile writes into it.
  CreateFolderPath(ExtractFolderPart(store, false));
  TRef<TIniFile> document = MakeRef<TIniFile>();
  ASSERT_TRUE(IniLoadFromValue(document.Get(), TByteString::FromText(
                                                   u"[Main]\nobject TheEffect:AnEffect\n  time=1200\n"
                                                   u"  object dissolve:dissolve\n    checked=0\n    speed=3\n  end\nend\n")));
  ASSERT_TRUE(IniSaveToFile(document.Get(), store));

  for (bool dissolve : {false, true}) {
    TRef<TZylProject> fresh = MakeRef<TZylProject>();
    ApplyNewProjectDefaults(fresh.Get(), dissolve);
    TAbstractEffectProp* copied = fresh->EffectManager->FindLibraryEffect(u"dissolve");
    // The dissolve effect is copied into the library only when ApplyNewProjectDefaults is asked
    // for it.
    ASSERT_EQ(copied != nullptr, dissolve);
    EXPECT_EQ(fresh->GetDefaultTransitionTime(), 1200) << "the store's time";
    if (!dissolve) continue;
    // The copy comes out with checked state 2, even though the store has checked=0; the stored
    // speed is kept.
    EXPECT_EQ(copied->GetCheckedState(), 2);
    EXPECT_EQ(copied->GetValue(u"speed"), u"3");
    EXPECT_TRUE(fresh->HasCheckedEffects());
  }
}

}  // namespace
}  // namespace tamrel
