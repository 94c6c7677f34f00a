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

// Each test gets a folder with an empty store/Transitions directory registered as the resource
// store; TearDown frees the stores before the base class's own teardown runs.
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
    // The "wipe" revision and time vary so that a store copy can be newer than the project's;
    // "fancy" stays at revision 2 with param "new".
    writer.LibraryEffect(
        {.Name = u"wipe", .Keys = {{u"key", u""}, {u"revision", wipeRevision}, {u"time", wipeTime}}});
    writer.LibraryEffect({.Name = u"fancy",
                          .Keys = {{u"key", u""}, {u"revision", u"2"}, {u"param", u"new"}, {u"sectionfield", u"checked"}}});
    // The library's "fancy" entry gets the value "custom"; the second slide's older instance of it
    // is expected to be brought up to this entry.
    IniSetString(IniFindObject(EffectLibraryObject(writer.Document()), u"fancy"), u"custom");
  }

  // Writes a project whose library holds wipe at revision 1 and time 500; slide1 plays wipe,
  // slide2 an instance of fancy behind the library at revision 1 with param "old" and its own time
  // 900, and MinorVersion is stamped last.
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
    // fNewer and fConverted receive the opener's reports on the file's version and are read by the
    // tests after each call.
    return OpenProjectFile(Path(name), u"/buttons/", u"11.00", false, fNewer, fConverted, true);
  }

  // Both start true, so a test that expects false sees the opener clear them.
  bool fNewer = true, fConverted = true;
};

// The store holds wipe at revision 5 and time 700, newer than the project's revision 1; opening a
// current project reports neither newer nor converted, replaces the library's wipe with the
// store's, and updates the fancy instance to param "new" while its time stays 900.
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
  // Index 0 is the first slide, whereas SlideSection below counts from 1.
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

// A version one above kMinorVersion still opens but sets fNewer; version 20 is converted.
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
  // Keeps the text up to the end of the line holding the last "object " header, so that object is
  // never closed and the open must fail with null.
  MakeFile("cut.zyl", whole.substr(0, whole.find('\n', whole.rfind("object ")) + 1));
  EXPECT_EQ(Open("cut.zyl"), nullptr);
}

// A show of layout 9 with transitions, a custom transition file, speed keys,
// a viewport and a video, opened through the converter chain.
TEST_F(OpenProjectThroughEffects, ALayoutNineShowOpensWithItsTransitions) {
  // spin.zyl is the custom transition file that the old show names in opt_fx_custom0 by its full
  // path.
  MakeFile("spin.zyl", "[main]\nCustomEffectName=Spin\nopt_synchpos1=1500\n[slide1]\nobject Pic:Image\nend\n");
  const std::string old =
      "[main]\nMinorVersion=9\nopt_slidescount=3\nopt_scr_width=800\nopt_scr_height=600\nopt_timerint=4\n"
      "opt_fx_time=1000\nopt_fx_eff13=13\nopt_fx_eff12=c\nopt_fx_custom_count=1\nopt_fx_eff19=1\n"
      "opt_fx_custom0=" + Native("spin.zyl").string() + "\n"
      "[Slide1]\nUsePersonal=1\nPers_Effect=1\nEffect_Class=11\nEffect_Type=c\nEffectTime=700\n"
      "object V:viewport\n  object Pic:Image\n    PanSpeed=0;1;0;2;0;0.5\n"
      "    object K0:KeyPoint\n    end\n    object K1:KeyPoint\n      Time=100\n    end\n"
      "    object K2:KeyPoint\n      Time=200\n    end\n  end\n  object M:mask\n  end\nend\n"
      "object Clip:video\n  ChromaDelta=0.3\n  AspectParams=1.5,200,0,0\n  EnableAspect=1\n"
      "  object K:KeyPoint\n  end\nend\n"
      "[Slide2]\nUsePersonal=1\nPers_Effect=1\nEffect_Class=18\nEffect_Type=0\nEffectTime=900\n"
      "[Slide3]\n";
  MakeFile("old.zyl", old);
  TRef<TIniFile> document = Open("old.zyl");
  ASSERT_NE(document, nullptr);
  EXPECT_FALSE(fNewer);
  EXPECT_TRUE(fConverted);
  // The chain carries the layout 9 file past 10 up to the current kMinorVersion.
  EXPECT_EQ(IniReadSectionInteger(document.Get(), kMainSection, kMinorVersionKey, 0), kMinorVersion);

  TRef<TAbstractEffectManager> manager = CreateEffectManager(document.Get());
  TAbstractEffectProp* first = manager->GetSlideEffect(TAbstractEffectManager::kTransitionList, 0);
  ASSERT_NE(first, nullptr);
  // Slide1's class 11, type c transition is expected as "hourhand" with that direction string.
  EXPECT_EQ(first->GetRefName(), u"hourhand");
  EXPECT_EQ(first->GetValue(u"direction"), u"000000010");
  TAbstractEffectProp* second = manager->GetSlideEffect(TAbstractEffectManager::kTransitionList, 1);
  ASSERT_NE(second, nullptr);
  // The custom transition's reference name is read back rather than fixed, then used to find its
  // effect_ section and the library entry captioned from spin.zyl.
  const UString guid = second->GetRefName();
  EXPECT_NE(IniFindSection(document.Get(), u"effect_" + guid), nullptr);
  EXPECT_EQ(IniReadString(IniFindObject(EffectLibraryObject(document.Get()), guid), u"caption", u""), u"Spin");
  EXPECT_EQ(IniReadString(IniFindObject(EffectLibraryObject(document.Get()), u"push"), u"direction", u""), u"0011");

  TIniList* slide = SlideSection(document.Get(), 1);
  ASSERT_NE(slide, nullptr);
  // Slide objects end up under a Container root: the viewport's picture moves into Content1 and
  // its mask into Stencil1, PanSpeed becomes a Speed object on the first key point, and the
  // video's chroma and aspect keys become ChromaEnable and a key point Zoom.
  TIniObject* root = IniFindObject(slide, u"Container");
  ASSERT_NE(root, nullptr);
  TIniObject* viewport = IniFindObject(root, u"V");
  ASSERT_NE(viewport, nullptr);
  TIniObject* picture = IniFindObject(IniFindObject(viewport, u"Content1"), u"Pic");
  ASSERT_NE(picture, nullptr);
  TIniObject* speed = IniFindObject(IniFindObject(picture, u"K0"), u"Speed");
  ASSERT_NE(speed, nullptr);
  EXPECT_EQ(IniReadString(speed, u"x2", u""), u"46");
  TIniObject* mask = IniFindObject(IniFindObject(viewport, u"Stencil1"), u"M");
  ASSERT_NE(mask, nullptr);
  EXPECT_EQ(IniReadString(mask, u"RestoreAlpha", u""), u"1");
  TIniObject* clip = IniFindObject(root, u"Clip");
  ASSERT_NE(clip, nullptr);
  EXPECT_EQ(IniReadString(clip, u"ChromaEnable", u""), u"1");
  EXPECT_EQ(IniReadString(IniFindObject(clip, u"K"), u"Zoom", u""), u"50");
}

}  // namespace
}  // namespace tamrel
