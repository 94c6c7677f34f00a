// Old numbered transitions through steps 22, 24 and 25.
#include "effects/convert/kxZylConvertTransitions.h"

#include <gtest/gtest.h>

#include <string>

#include "core/streams/kxStream.h"
#include "effects/convert/ZylProjectConverter1.h"
#include "formats/objtext/kxIni.h"
#include "project/layout/kxZylProjectLayout.h"
#include "tests/core/TestFolder.h"
#include "tests/effects/convert/ConvertTestKit.h"

namespace tamrel {
namespace {

using converttest::Document;
using converttest::ObjectAt;
using converttest::U;
using converttest::Value;

// These helpers return [main], the numbered slide section, the library object TheEffect in [main]
// and a slide's own TheEffect.
TIniList* Main(TIniFile* document) { return IniFindSection(document, u"main"); }
TIniList* Slide(TIniFile* document, int32_t n) { return IniFindSectionNumbered(document, u"Slide", n); }
TIniObject* Library(TIniFile* document) { return ObjectAt(Main(document), "TheEffect"); }
TIniObject* SlideEffect(TIniFile* document, int32_t n) { return ObjectAt(Slide(document, n), "TheEffect"); }

// Step 22 on every slide and [main].
void Step22(TIniFile* document) {
  // Slides are numbered from 1, and the loop stops at the first missing number. Each slide is
  // given [main] for the project settings, and the project options are converted after all slides.
  for (int32_t n = 1; Slide(document, n); ++n) ConvertSlideTransition(Slide(document, n), Main(document));
  ConvertProjectTransitions(Main(document));
}

TEST(ConvertTransitions, ProjectOptionsBecomeLibraryFlags) {
  // Each case gives project options, the library key to read and its expected text.
  struct TCase {
    const char* Keys;
    const char* Name;
    const char* Text;
  };
  for (const TCase& c : {
           TCase{"opt_fx_eff13=13", "push", "0011"},
           TCase{"opt_fx_eff13=13\nopt_fx_enable=0", "push", "0000"},
           TCase{"opt_fx_eff3=1", "dissolve", "1"},
           TCase{"opt_fx_eff3=1\nopt_fx_enable=0", "dissolve", "0"},
           TCase{"", "dissolve", "0"},
           TCase{"opt_fx_eff12=c\nopt_fx_eff4=2\nopt_fx_broomoffset=35", "hourhand", "01,000010010,0.35"},
           TCase{"opt_fx_eff12=c\nopt_fx_enable=0", "hourhand", "00,000000000,0.2"},
           TCase{"opt_fx_eff8=13\nopt_fx_eff9=4", "gates", "11000001"},
           TCase{"opt_fx_eff6=2\nopt_fx_center_x=10\nopt_fx_center_y=20", "shapes", "01,010,10,20"},
           TCase{"opt_fx_eff2=1\nopt_fx_mosaic_dx=8\nopt_fx_mosaic_dy=6\nopt_fx_mosaic_sc=10", "mosaic", "1,8,6,10"},
           TCase{"opt_fx_eff16=5\nopt_fx_rolldiameter=250", "curling", "01,10000000,,0.25,,,,"},
       }) {
    // opt_fx_enable=0 zeroes the flags of the named transition: 0011 becomes 0000, dissolve 1
    // becomes 0, and hourhand's 01 and its directions turn to zeros with the default offset 0.2.
    // No options at all still give dissolve 0. Broom offset 35 becomes 0.35 and roll diameter 250
    // becomes 0.25, while mosaic and shape centre numbers are copied.
    TRef<TIniFile> document = Document(std::string("[main]\n") + c.Keys + "\n");
    Step22(document.Get());
    EXPECT_EQ(Value(Library(document.Get()), U(c.Name)), c.Text) << c.Keys;
    // The old option keys are removed in every case.
    EXPECT_EQ(Value(Main(document.Get()), u"opt_fx_enable"), "<none>");
    EXPECT_EQ(Value(Main(document.Get()), u"opt_fx_eff13"), "<none>");
  }
}

TEST(ConvertTransitions, SlideTransitionsTakeTheirSelectedVariant) {
  struct TCase {
    const char* Keys;
    const char* Class;
    const char* Params;
  };
  for (const TCase& c : {
           TCase{"Pers_Effect=1\nEffect_Class=11\nEffect_Type=c", "hourhand", "01,000000010,0.2"},
           TCase{"Pers_Effect=1\nEffect_Class=12\nEffect_Type=3", "push", "0001"},
           TCase{"Pers_Effect=1\nEffect_Class=2\nEffect_Type=1", "dissolve", "1"},
           TCase{"Pers_Effect=1\nEffect_Class=1\nEffectMosaicDX=4\nEffectMosaicDY=5\nEffectMosaicSC=6", "mosaic",
                 "1,4,5,6"},
           TCase{"Pers_Effect=1\nEffect_Class=-1", "defowntime", "<none>"},
           TCase{"Pers_Effect=1", "quick", "<none>"},
           TCase{"Pers_Effect=1\nEffect_Class=40", "<none>", "<none>"},
           TCase{"Pers_Effect=1\nEffect_Class=x\nEffect_Type=yy", "quick", "<none>"},
           TCase{"Effect_Class=12", "default", "<none>"},
       }) {
    // Pers_Effect=1 marks a slide's own transition, whose Effect_Class and Effect_Type pick class
    // and variant: 11 with c gives hourhand, and 12 with 3 gives push 0001. Class -1 gives
    // defowntime, a missing or non-numeric class gives quick, and 40 leaves EffectClass out.
    // Without Pers_Effect the class is default.
    TRef<TIniFile> document = Document(std::string("[main]\n[Slide1]\n") + c.Keys + "\n");
    Step22(document.Get());
    TIniObject* effect = SlideEffect(document.Get(), 1);
    ASSERT_NE(effect, nullptr) << c.Keys;
    EXPECT_EQ(Value(effect, u"EffectClass"), c.Class) << c.Keys;
    EXPECT_EQ(Value(effect, u"EffectParams"), c.Params) << c.Keys;
    EXPECT_EQ(Value(Slide(document.Get(), 1), u"Pers_Effect"), "<none>") << c.Keys;
    // A slide without a transition of its own keeps its other keys.
    if (std::string(c.Class) != "default") {
      EXPECT_EQ(Value(Slide(document.Get(), 1), u"Effect_Class"), "<none>") << c.Keys;
    }
  }
  // The smoothing: the slide's own when it uses one, else the project's.
  TRef<TIniFile> document = Document(
      "[main]\nopt_fx_smoothline=500\n[Slide1]\nPers_Effect=1\nEffectUseSmoothline=1\nEffectSmoothline=200\n"
      "EffectMosaicDX=9\n[Slide2]\nPers_Effect=1\nEffectSmoothline=200\nEffectTime=1500\n");
  // Slide 1 sets EffectUseSmoothline, so its own 200 gives 0.2. Slide 2 does not, so the project's
  // 500 gives 0.5, and its EffectTime 1500 is copied as it stands.
  Step22(document.Get());
  EXPECT_EQ(Value(SlideEffect(document.Get(), 1), u"EffectSmoothline"), "0.2");
  EXPECT_EQ(Value(SlideEffect(document.Get(), 2), u"EffectSmoothline"), "0.5");
  EXPECT_EQ(Value(SlideEffect(document.Get(), 2), u"EffectTime"), "1500");
  // Mosaic keys stay unless the slide's class is the mosaic.
  EXPECT_EQ(Value(Slide(document.Get(), 1), u"EffectMosaicDX"), "9");
}

// After step 22, MakeTransitionObjects turns each library value into a child object. Push keeps
// direction 0011 under key direction, with stdidx 9 and no smoothline. Hourhand takes the project
// smoothing 400 as 0.4 and the group GroupStandart. The library's own push value goes, and
// opt_fx_time 1200 becomes its time.
TEST(ConvertTransitions, Step25MakesLibraryObjectsAndSlideReferences) {
  TRef<TIniFile> document = Document(
      "[main]\nopt_fx_eff13=13\nopt_fx_eff12=c\nopt_fx_smoothline=400\nopt_fx_time=1200\n"
      "[Slide1]\nPers_Effect=1\nEffect_Class=11\nEffect_Type=c\nEffectTime=800\n[Slide2]\n"
      "[Slide3]\nPers_Effect=1\nEffect_Class=1\nEffectMosaicDX=4\nEffectMosaicDY=5\nEffectMosaicSC=6\n");
  Step22(document.Get());
  MakeTransitionObjects(document.Get());
  TIniObject* push = ObjectAt(Library(document.Get()), "push");
  ASSERT_NE(push, nullptr);
  EXPECT_EQ(push->Value().ToAnsi(), "push");
  EXPECT_EQ(Value(push, u"direction"), "0011");
  EXPECT_EQ(Value(push, u"key"), "direction");
  EXPECT_EQ(Value(push, u"stdidx"), "9");
  EXPECT_EQ(Value(push, u"smoothline"), "<none>");
  TIniObject* hourhand = ObjectAt(Library(document.Get()), "hourhand");
  EXPECT_EQ(Value(hourhand, u"smoothline"), "0.4");
  EXPECT_EQ(Value(hourhand, u"group"), "GroupStandart");
  EXPECT_EQ(Value(Library(document.Get()), u"push"), "<none>");
  EXPECT_EQ(Value(Library(document.Get()), u"time"), "1200");

  // A slide's EffectParams are split into named keys. Hourhand's 01,000000010,0.2 gives action,
  // direction and offset, and mosaic's 1,4,5,6 gives cols 4 and appearence 6. EffectClass and
  // EffectParams are removed, and a slide without its own transition refers to default.
  TIniObject* first = SlideEffect(document.Get(), 1);
  EXPECT_EQ(Value(first, u"ref"), "hourhand");
  EXPECT_EQ(Value(first, u"action"), "01");
  EXPECT_EQ(Value(first, u"direction"), "000000010");
  EXPECT_EQ(Value(first, u"offset"), "0.2");
  EXPECT_EQ(Value(first, u"time"), "800");
  EXPECT_EQ(Value(first, u"EffectClass"), "<none>");
  EXPECT_EQ(Value(first, u"EffectParams"), "<none>");
  EXPECT_EQ(Value(SlideEffect(document.Get(), 2), u"ref"), "default");
  EXPECT_EQ(Value(SlideEffect(document.Get(), 2), u"action"), "<none>");
  TIniObject* mosaic = SlideEffect(document.Get(), 3);
  EXPECT_EQ(Value(mosaic, u"cols"), "4");
  EXPECT_EQ(Value(mosaic, u"appearence"), "6");
  EXPECT_EQ(Value(mosaic, u"checked"), "<none>");
}

class CustomTransitions : public TestFolder {
protected:
  // fade.zyl lies in the folder root and the project in shows/, so this file is reached by its
  // full path. It has a screen size, background keys, a first sync position of 3000 ms, a name and
  // one slide with a picture.
  void SetUp() override {
    TestFolder::SetUp();
    std::filesystem::create_directories(Native("shows"));
    MakeFile("fade.zyl",
             "[main]\nopt_scr_width=640\nopt_scr_height=480\nopt_bstyle=2\nopt_bcolorStyle=1\nopt_bname=7\n"
             "opt_synchpos1=3000\nCustomEffectName=Fade out\n[slide1]\nobject Pic:Image\nend\n");
    fConverter = MakeRef<TZylConverter1>(nullptr, Path("shows/a.zyl"), 448);
  }

  // Counts the sections whose key starts with effect_, one for each imported transition.
  int32_t EffectSections(TIniFile* document) const {
    int32_t count = 0;
    for (int32_t i = 0; i < IniSectionListCount(document->Sections()); ++i)
      if (IniGetKey(IniSectionListItem(document->Sections(), i)).starts_with(u"effect_")) ++count;
    return count;
  }

  TRef<TZylConverter1> fConverter;
};

TEST_F(CustomTransitions, AListedFileIsImportedOnceAndASlidesOwnOncePerSlide) {
  const std::string fade = Path("fade.zyl") == u"" ? "" : Native("fade.zyl").string();
  // The library lists two custom files: custom0, which is fade.zyl, and custom1, which does not
  // exist. Slides 1 and 2 pick variant 0 and so share one import, while slide 3 picks the missing
  // one.
  TRef<TIniFile> document = Document(
      "[main]\nopt_fx_custom_count=2\nopt_fx_eff19=1,0\nopt_fx_custom0=" + fade +
      "\nopt_fx_custom1=/nowhere/gone.zyl\n"
      "[Slide1]\nPers_Effect=1\nEffect_Class=18\nEffect_Type=0\n"
      "[Slide2]\nPers_Effect=1\nEffect_Class=18\nEffect_Type=0\n"
      "[Slide3]\nPers_Effect=1\nEffect_Class=18\nEffect_Type=1\n");
  Step22(document.Get());
  // Slides 4 and 5 name a file only they use.
  MakeFile("own.zyl", "[main]\nCustomEffectName=Own\n[slide1]\n");
  const std::string own = Native("own.zyl").string();
  // Slides 4 and 5 name the same file as their own EffectParams. Each is imported separately,
  // giving three effect_ sections in all.
  for (int32_t n : {4, 5}) {
    TIniList* slide = IniAddSection(document.Get(), u"Slide" + IntegerToText(n));
    TIniObject* effect = MakeRef<TIniObject>(slide, u"TheEffect", UString(kEffectClass)).Get();
    IniWriteString(effect, u"EffectClass", u"Custom");
    IniWriteString(effect, u"EffectParams", U(own.c_str()));
  }
  ImportCustomTransitions(fConverter.Get(), document.Get());
  EXPECT_EQ(EffectSections(document.Get()), 3);
  const std::string guid = Value(SlideEffect(document.Get(), 1), u"EffectParams");
  EXPECT_EQ(Value(SlideEffect(document.Get(), 2), u"EffectParams"), guid);
  EXPECT_NE(Value(SlideEffect(document.Get(), 4), u"EffectParams"), guid);
  EXPECT_NE(Value(SlideEffect(document.Get(), 4), u"EffectParams"), Value(SlideEffect(document.Get(), 5), u"EffectParams"));
  // The missing file turns its slide into a dissolve and leaves the list.
  EXPECT_EQ(Value(SlideEffect(document.Get(), 3), u"EffectClass"), "dissolve");
  // The surviving library entry becomes 1 followed by the import's GUID, and the missing one is
  // removed.
  EXPECT_EQ(Value(Library(document.Get()), u"custom0"), "1," + guid);
  EXPECT_EQ(Value(Library(document.Get()), u"custom1"), "<none>");

  // The imported section takes CustomEffTime from opt_synchpos1, bcolor from opt_bname and bstyle
  // from opt_bstyle. The file's slide objects sit in a Container.
  TIniList* section = IniFindSection(document.Get(), u"effect_" + U(guid.c_str()));
  ASSERT_NE(section, nullptr);
  EXPECT_EQ(Value(section, u"CustomEffTime"), "3000");
  EXPECT_EQ(Value(section, u"bcolor"), "7");
  EXPECT_EQ(Value(section, u"bstyle"), "2");
  EXPECT_NE(ObjectAt(section, "Container:Pic"), nullptr);

  // Library entries for imports carry the file's CustomEffectName as caption and their section as
  // slide_1, and slide 1 now refers to the GUID.
  MakeTransitionObjects(document.Get());
  TIniObject* custom = ObjectAt(Library(document.Get()), guid.c_str());
  ASSERT_NE(custom, nullptr);
  EXPECT_EQ(custom->Value().ToAnsi(), "custom");
  EXPECT_EQ(Value(custom, u"caption"), "Fade out");
  EXPECT_EQ(Value(custom, u"checked"), "1");
  EXPECT_EQ(Value(custom, u"slide_1"), guid);
  EXPECT_EQ(Value(SlideEffect(document.Get(), 1), u"ref"), guid);
  // A slide's own import gets an unchecked library entry.
  const std::string ownGuid = Value(SlideEffect(document.Get(), 4), u"ref");
  EXPECT_EQ(Value(ObjectAt(Library(document.Get()), ownGuid.c_str()), u"checked"), "0");
  EXPECT_EQ(Value(ObjectAt(Library(document.Get()), ownGuid.c_str()), u"caption"), "Own");
}

TEST_F(CustomTransitions, AFileBesideTheProjectIsFoundByName) {
  MakeFile("shows/wipe.zyl", "[main]\nCustomEffectName=Wipe\n[slide1]\n");
  UString guid;
  // The Windows path does not exist, but wipe.zyl beside the project in shows/ is found by name. A
  // path ending in a separator fails, and so does an empty one.
  EXPECT_TRUE(ImportCustomEffect(fConverter.Get(), Document("").Get(), u"C:\\Old\\Effects\\wipe.zyl", guid));
  EXPECT_FALSE(guid.empty());
  EXPECT_FALSE(ImportCustomEffect(fConverter.Get(), Document("").Get(), u"C:\\Old\\Effects\\", guid));
  EXPECT_FALSE(ImportCustomEffect(fConverter.Get(), Document("").Get(), u"", guid));
}

TEST_F(CustomTransitions, AnEffectSourceBecomesItsOwnLibraryEntry) {
  // With IsEffectSource the document itself becomes one transition. Its slide is removed, and one
  // effect_ section holds it with CustomEffTime 2500 and the screen width. The library gains a
  // custom entry captioned Spin that refers to that section and carries TransparentBg.
  fConverter->IsEffectSource = true;
  TRef<TIniFile> document = Document(
      "[main]\nCustomEffectName=Spin\nopt_scr_width=800\nopt_scr_height=600\nopt_bstyle=1\nopt_synchpos1=2500\n"
      "[Slide1]\nCustomEffBg=1\nTransparentBg=1\n");
  // Only the project options are converted here, before the import.
  ConvertProjectTransitions(Main(document.Get()));
  ImportCustomTransitions(fConverter.Get(), document.Get());
  EXPECT_EQ(Slide(document.Get(), 1), nullptr);
  ASSERT_EQ(EffectSections(document.Get()), 1);
  TIniObject* custom = nullptr;
  for (TIniObject* child = IniFirstObject(Library(document.Get())); child; child = IniNextObject(child))
    if (child->Value().ToAnsi() == "custom") custom = child;
  ASSERT_NE(custom, nullptr);
  const UString guid = IniGetKey(custom);
  EXPECT_EQ(Value(custom, u"caption"), "Spin");
  EXPECT_EQ(Value(custom, u"slide_1"), std::string(guid.begin(), guid.end()));
  EXPECT_EQ(Value(custom, u"bstyle"), "4");
  EXPECT_EQ(Value(custom, u"TransparentBg"), "1");
  TIniList* slide = IniFindSection(document.Get(), u"effect_" + guid);
  ASSERT_NE(slide, nullptr);
  EXPECT_EQ(Value(slide, u"CustomEffTime"), "2500");
  EXPECT_EQ(Value(slide, u"opt_scr_width"), "800");
}

}  // namespace
}  // namespace tamrel
