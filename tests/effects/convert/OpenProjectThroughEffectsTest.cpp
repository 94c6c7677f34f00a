// The project opener with the effects library's hooks installed at start-up:
// the real converter chain and the real effect manager.
#include <gtest/gtest.h>

#include "formats/objtext/kxIni.h"
#include "formats/services/ProjectServices.h"
#include "project/files/kxVirtFileResSys.h"
#include "project/layout/kxZylProjectLayout.h"
#include "project/source/OpenZylProject.h"
#include "project/walkers/kxZylUtils.h"
#include "tests/core/TestFolder.h"
#include "tests/projectfiles/ProjectWriter.h"

namespace tamrel {
namespace {

using projectfiles::TProjectWriter;
using projectfiles::TTransition;

class OpenProjectThroughEffects : public TestFolder {
protected:
  void SetUp() override {
    TestFolder::SetUp();
    std::filesystem::create_directories(Native("store/Transitions"));
    BuildResourceStores({Path("store")}, 0);
  }
  void TearDown() override {
    FreeResourceStores();
    TestFolder::TearDown();
  }

  // "wipe" at a revision and time; a custom "fancy" at revision 2.
  static void AddEffects(TProjectWriter& writer, const UString& wipeRevision, const UString& wipeTime) {
    writer.LibraryEffect(
        {.Name = u"wipe", .Keys = {{u"key", u""}, {u"revision", wipeRevision}, {u"time", wipeTime}}});
    writer.LibraryEffect({.Name = u"fancy",
                          .Keys = {{u"key", u""}, {u"revision", u"2"}, {u"param", u"new"}, {u"sectionfield", u"checked"}}});
    IniSetString(IniFindObject(EffectLibraryObject(writer.Document()), u"fancy"), u"custom");
  }

  void WriteProject(const std::string& name, int32_t minorVersion) {
    TProjectWriter writer;
    AddEffects(writer, u"1", u"500");
    writer.Slide({.Transition = TTransition{.Ref = u"wipe"}});
    writer.Slide({.Transition = TTransition{.Ref = u"fancy", .Time = 900, .Keys = {{u"revision", u"1"},
                                                                                  {u"param", u"old"}}}});
    IniWriteSectionInteger(writer.Document(), kMainSection, kMinorVersionKey, minorVersion);
    ASSERT_TRUE(writer.SaveTo(Path(name)));
  }

  TRef<TIniFile> Open(const std::string& name) {
    return OpenProjectFile(Path(name), u"/buttons/", u"11.00", false, fNewer, fConverted, true);
  }

  bool fNewer = true, fConverted = true;
};

TEST_F(OpenProjectThroughEffects, ACurrentProjectGetsTheStoredEffectsAndUpdatedInstances) {
  TProjectWriter store;
  AddEffects(store, u"5", u"700");
  ASSERT_TRUE(IniSaveToFile(store.Document(), Path("store") + u"/Transitions/effectstore.ini"));
  WriteProject("show.zyl", kMinorVersion);

  TRef<TIniFile> document = Open("show.zyl");
  ASSERT_NE(document, nullptr);
  EXPECT_FALSE(fNewer);
  EXPECT_FALSE(fConverted);
  // The store's newer "wipe" came in, and the first slide plays it.
  TRef<TAbstractEffectManager> manager = CreateEffectManager(document.Get());
  TAbstractEffectProp* first = manager->GetSlideEffect(TAbstractEffectManager::kTransitionList, 0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetRefName(), u"wipe");
  EXPECT_EQ(first->GetValue(u"revision"), u"5");
  EXPECT_EQ(IniReadString(IniFindObject(EffectLibraryObject(document.Get()), u"wipe"), u"time", u""), u"700");
  // The custom instance was brought up to its library effect, keeping its time.
  TIniList* fancy = FindTheEffect(SlideSection(document.Get(), 2), false);
  EXPECT_EQ(IniReadString(fancy, u"param", u""), u"new");
  EXPECT_EQ(IniReadString(fancy, u"time", u""), u"900");
}

TEST_F(OpenProjectThroughEffects, NewerFilesAreReportedAndOlderOnesConverted) {
  WriteProject("newer.zyl", kMinorVersion + 1);
  EXPECT_NE(Open("newer.zyl"), nullptr);
  EXPECT_TRUE(fNewer);
  EXPECT_FALSE(fConverted);
  WriteProject("old.zyl", 20);
  EXPECT_NE(Open("old.zyl"), nullptr);
  EXPECT_FALSE(fNewer);
  EXPECT_TRUE(fConverted);
  const std::string whole = ReadFile("newer.zyl");
  MakeFile("cut.zyl", whole.substr(0, whole.find('\n', whole.rfind("object ")) + 1));
  EXPECT_EQ(Open("cut.zyl"), nullptr);
}

}  // namespace
}  // namespace tamrel
