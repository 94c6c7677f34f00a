// The whole-document road of 4.x projects: options, personal slides, timing
// and the navigation buttons.
#include <gtest/gtest.h>

#include <string>

#include "core/streams/kxStream.h"
#include "effects/convert/Zyl_448To500Parcer2.h"
#include "formats/objtext/kxIni.h"
#include "tests/effects/convert/ConvertTestKit.h"

namespace tamrel {
namespace {

using converttest::Document;
using converttest::Text;
using converttest::kScreen;
using converttest::ObjectAt;
using converttest::Value;

std::string MainValue(TIniFile* document, const char16_t* key) {
  return Value(IniFindSection(document, u"main"), key);
}

// Looks a slide section up by prefix and number, so number 1 finds the slide1 section, and reads
// one key from it as raw text.
std::string SlideValue(TIniFile* document, int32_t number, const char16_t* key) {
  return Value(IniFindSectionNumbered(document, u"slide", number), key);
}

// A document already at MinorVersion 10 must come out byte for byte as it went in, compared
// through its saved text; a document without a version is carried all the way to 10 in one call,
// with its picture and comment turned into Image1 and TextComment objects.
TEST(ConvertTo500, RunsOnlyBelowVersion10AndEndsThere) {
  const std::string current = "[main]\nMinorVersion=10\nopt_slidescount=1\n\n[Slide1]\nPicture=a.jpg\n";
  TRef<TIniFile> untouched = Document(current);
  const std::string before = Text(untouched.Get());
  ConvertTo500(untouched.Get(), u"/shows/a.zyl", kScreen);
  EXPECT_EQ(Text(untouched.Get()), before);

  TRef<TIniFile> old = Document("[main]\nopt_slidescount=1\nopt_timerint=2\n\n[Slide1]\nPicture=/p/a.jpg\n"
                                "CommentsCount=1\nComment1=hello\n");
  ConvertTo500(old.Get(), u"/shows/a.zyl", kScreen);
  EXPECT_EQ(MainValue(old.Get(), u"MinorVersion"), "10");
  TIniList* slide = IniFindSection(old.Get(), u"Slide1");
  EXPECT_NE(ObjectAt(slide, "Image1"), nullptr);
  EXPECT_NE(ObjectAt(slide, "TextComment"), nullptr);
  // Neither timer nor synchronisation: every slide waits for the viewer.
  EXPECT_EQ(Value(slide, u"UsePersonal"), "1");
  EXPECT_EQ(MainValue(old.Get(), u"opt_synchpermitcontrol"), "1");
  // opt_timerint=2 makes the single slide start at 2000 ms.
  EXPECT_EQ(MainValue(old.Get(), u"opt_synchpos1"), "2000");
  EXPECT_EQ(MainValue(old.Get(), u"opt_nav_schema"), "Sky style");
}

// Each row gives a 4.x slide effect number and the class and type expected from it; numbers
// outside the table (15, -1) and text that is not a number ("x") give -1 for both.
TEST(ConvertOldOptions, PersonalSlideEffectsOfVersion5) {
  const struct {
    const char* Effect;
    const char* Class;
    const char* Type;
  } cases[] = {{"4", "7", "3"}, {"15", "-1", "-1"}, {"0", "0", "1"}, {"14", "2", "1"}, {"9", "9", "4"},
               {"-1", "-1", "-1"}, {"x", "-1", "-1"}};
  for (const auto& c : cases) {
    TRef<TIniFile> document = Document(std::string("[main]\nMinorVersion=5\nopt_slidescount=1\n[slide1]\n"
                                                   "UsePersonal=1\nEffect=") + c.Effect + "\n");
    ConvertOldOptions(document.Get());
    EXPECT_EQ(SlideValue(document.Get(), 1, u"Effect_Class"), c.Class) << c.Effect;
    EXPECT_EQ(SlideValue(document.Get(), 1, u"Effect_Type"), c.Type) << c.Effect;
    // A slide without an effect of its own takes the show's.
    EXPECT_EQ(SlideValue(document.Get(), 1, u"Pers_Effect"), std::string(c.Class) == "-1" ? "0" : "1");
  }
}

// Below version 8 a personal slide is compared with the show: slide1 has the show's time 4 and
// background, so both its Pers_ flags are 0, while slide2's own time and picture set them to 1.
// Unquoted application paths get quotes, an already quoted one is left as it is, and slide3, which
// is not personal, gets no Pers_Timing.
TEST(ConvertOldOptions, PersonalSlidesBelowVersion8KeepOnlyWhatDiffers) {
  TRef<TIniFile> document = Document(
      "[main]\nMinorVersion=7\nopt_slidescount=3\nopt_timerint=4\nopt_bstyle=2\nopt_bname=/bg/a.jpg\n"
      "opt_runapponexitfn=/bin/app\n"
      "[slide1]\nUsePersonal=1\nTime=4\nbstyle=2\nbname=/bg/a.jpg\nRunAppFN=/bin/x y\n"
      "[slide2]\nUsePersonal=1\nTime=7\nbstyle=2\nbname=/bg/b.jpg\nRunAppFN=\"/bin/z\"\n"
      "[slide3]\nTime=9\n");
  ConvertOldOptions(document.Get());
  EXPECT_EQ(SlideValue(document.Get(), 1, u"Pers_Timing"), "0");
  EXPECT_EQ(SlideValue(document.Get(), 1, u"Pers_Fon"), "0");
  EXPECT_EQ(SlideValue(document.Get(), 1, u"RunAppFN"), "\"/bin/x y\"");
  EXPECT_EQ(SlideValue(document.Get(), 2, u"Pers_Timing"), "1");
  EXPECT_EQ(SlideValue(document.Get(), 2, u"Pers_Fon"), "1");
  EXPECT_EQ(SlideValue(document.Get(), 2, u"RunAppFN"), "\"/bin/z\"");
  EXPECT_EQ(SlideValue(document.Get(), 3, u"Pers_Timing"), "<none>");
  // The show's exit application is quoted the same way as the slides'.
  EXPECT_EQ(MainValue(document.Get(), u"opt_runapponexitfn"), "\"/bin/app\"");
  // The slide of its own time lasts 7 s, the others the show's 4 s.
  EXPECT_EQ(MainValue(document.Get(), u"opt_synchpos3"), "15000");
}

// Checks the version 6 shadow values and the show defaults as fixed strings; the second document
// shows that a single opt_music becomes a one-entry music list at version 1, while at version 6 it
// only sets opt_usemusic.
TEST(ConvertOldOptions, ShadowOfVersion6AndShowDefaults) {
  TRef<TIniFile> document = Document("[main]\nMinorVersion=6\nopt_MainShadowLength=20\nopt_defcomment=hi\n"
                                     "opt_music=/m/a.mp3\nopt_fx_effectscount=4\nopt_fx_neweffectscount=2\n");
  ConvertOldOptions(document.Get());
  const struct {
    const char16_t* Key;
    const char* Value;
  } expected[] = {{u"opt_MainShadowLength", "31"},      {u"opt_MainShadowOffSet", "2"},
                  {u"Comment_ShadowOpacity", "51"},     {u"Comment_ShadowSize", "8.857143"},
                  {u"Comment_ShadowDistance", "0.363636"}, {u"opt_usemusic", "1"},
                  {u"opt_music_count", "<none>"},       {u"opt_defcomment_count", "1"},
                  {u"opt_defcomment1", "hi"},           {u"opt_fx_mosaic_dx", "8"},
                  {u"opt_fx_mosaic_sc", "10"},          {u"opt_fx_neweffectscount", "4"},
                  {u"opt_nav_offset", "1.5"},           {u"opt_nav_hidefadeout", "800"}};
  // The streamed row index names the failing key.
  for (const auto& e : expected) EXPECT_EQ(MainValue(document.Get(), e.Key), e.Value) << (&e - expected);

  TRef<TIniFile> first = Document("[main]\nMinorVersion=1\nopt_music=/m/a.mp3\n");
  ConvertOldOptions(first.Get());
  EXPECT_EQ(MainValue(first.Get(), u"opt_music_count"), "1");
  EXPECT_EQ(MainValue(first.Get(), u"opt_music1"), "/m/a.mp3");
}

// Names are matched without regard to case, and an unknown name falls back to "forward"; in the
// document the count 3 is kept and the missing opt_cpbutton2 becomes "forward" as well.
TEST(NavButtonName, StepsTheWayTheButtonsSay) {
  const struct {
    const char16_t* Old;
    const char16_t* New;
  } cases[] = {{u"First slide", u"home"}, {u"Next slide", u"forward"}, {u"Previous slide", u"backward"},
               {u"Pause", u"pause"},      {u"Print", u"print"},         {u"Help", u"help"},
               {u"Exit", u"exit"},        {u"next slide", u"forward"},  {u"Error", u"forward"}};
  for (const auto& c : cases) EXPECT_EQ(NavButtonName(c.Old), c.New) << (&c - cases);

  TRef<TIniFile> document =
      Document("[main]\nMinorVersion=9\nopt_cpbuttons_count=3\nopt_cpbutton1=Next slide\nopt_cpbutton3=Exit\n");
  ConvertOldOptions(document.Get());
  EXPECT_EQ(MainValue(document.Get(), u"opt_newnavbuttons_count"), "3");
  EXPECT_EQ(MainValue(document.Get(), u"opt_newnavbutton1"), "forward");
  EXPECT_EQ(MainValue(document.Get(), u"opt_newnavbutton2"), "forward");
  EXPECT_EQ(MainValue(document.Get(), u"opt_newnavbutton3"), "exit");
}

// The slide start keys and counts after the timing conversion.
struct TTimingCase {
  // Case label; a label starting with "damaged" also switches the slide count in the loop below.
  const char* Name;
  // Extra lines placed in the main section after opt_slidescount.
  const char* Main;
  const char* Starts;  // opt_synchpos1, 2, 3 joined by ','
};

std::string Starts(TIniFile* document) {
  std::string joined;
  for (int32_t k = 1; k <= 3; ++k) {
    if (k > 1) joined += ',';
    joined += Value(IniFindSection(document, u"main"), u"opt_synchpos" + IntegerToText(k));
  }
  return joined;
}

// Each case has three empty slides, and by default a slide lasts 1000 ms. With opt_timerint=2 and
// opt_TimerMs=500 each lasts 2500 ms, giving 2500,5000,7500; a 300 ms transition lengthens every
// slide only when a second effect is named and opt_fx_enable is not 0. Advanced points are used
// until they run out and the rest follow the interval (2000, 5000, then 5000+1000), and a zero
// among them drops them all.
TEST(ConvertSynchTimes, StartTimesOfThreeSlides) {
  const TTimingCase cases[] = {
      {"untimed", "opt_timerint=1\n", "1000,2000,3000"},
      {"interval of 0 is one second", "opt_timerint=0\nopt_TimerMs=0\n", "1000,2000,3000"},
      {"milliseconds", "opt_timerint=2\nopt_TimerMs=500\n", "2500,5000,7500"},
      {"a 0 point is not advanced",
       "opt_synch=1\nopt_advsynch=1\nopt_synch_count=3\nopt_synchpos1=2000\nopt_synchpos2=0\nopt_synchpos3=5000\n",
       "1000,2000,3000"},
      {"advanced points, then the interval",
       "opt_synch=1\nopt_advsynch=1\nopt_synch_count=2\nopt_synchpos1=2000\nopt_synchpos2=5000\n",
       "2000,5000,6000"},
      {"transitions lengthen the slides",
       "opt_fx_time=300\nopt_fx_effectscount=2\nopt_fx_eff2=fade\n", "1300,2600,3900"},
      {"transitions switched off", "opt_fx_time=300\nopt_fx_enable=0\nopt_fx_effectscount=2\nopt_fx_eff2=fade\n",
       "1000,2000,3000"},
      {"only the first effect named", "opt_fx_time=300\nopt_fx_effectscount=1\nopt_fx_eff1=fade\n",
       "1000,2000,3000"},
      {"damaged counts (2000000000) are cut to the document",
       "opt_synch=1\nopt_advsynch=1\nopt_synch_count=2000000000\nopt_synchpos1=2000\n", "1000,2000,3000"},
  };
  for (const TTimingCase& c : cases) {
    // The case name selects the damaged slide count, so renaming that case changes its input.
    const std::string slidesCount = std::string(c.Name).starts_with("damaged") ? "2000000000" : "3";
    TRef<TIniFile> document = Document(std::string("[main]\nopt_slidescount=") + slidesCount + "\n" + c.Main +
                                       "[slide1]\n[slide2]\n[slide3]\n");
    ConvertSynchTimes(document.Get());
    EXPECT_EQ(Starts(document.Get()), c.Starts) << c.Name;
    // Whatever the input, the result is written as synch count 2 with one point per slide.
    EXPECT_EQ(MainValue(document.Get(), u"opt_synch_count"), "2") << c.Name;
    EXPECT_EQ(MainValue(document.Get(), u"opt_synch_pointscount"), "3") << c.Name;
  }
}

// Slide1's own 3 s and 250 ms plus its 700 ms transition start slide2 at 3950; slide2 then takes
// the show's 1 s, ending at 4950.
TEST(ConvertSynchTimes, APersonalSlideKeepsItsTimeAndTransition) {
  TRef<TIniFile> document =
      Document("[main]\nopt_slidescount=2\nopt_timerint=1\n"
               "[slide1]\nUsePersonal=1\nPers_Timing=1\nTime=3\nTimeMs=250\nPers_Effect=1\nEffect_Class=7\n"
               "EffectTime=700\n[slide2]\n");
  ConvertSynchTimes(document.Get());
  EXPECT_EQ(MainValue(document.Get(), u"opt_synchpos1"), "3950");
  EXPECT_EQ(MainValue(document.Get(), u"opt_synchpos2"), "4950");
  EXPECT_EQ(MainValue(document.Get(), u"opt_syncmode"), "0");
}

// Counts of 2000000000 must be cut to the three slide sections present, so the call ends with
// three points and no fourth, the last at 3000.
TEST(ConvertTo500, DamagedCountsConvertAtOnce) {
  TRef<TIniFile> document =
      Document("[main]\nopt_slidescount=2000000000\nopt_synch=1\nopt_advsynch=1\nopt_synch_count=2000000000\n"
               "opt_cpbuttons_count=2000000000\nopt_defcomment_count=2000000000\n"
               "[Slide1]\nPicture=/p/1.jpg\n[Slide2]\n[Slide3]\n");
  ConvertTo500(document.Get(), u"/shows/a.zyl", kScreen);
  EXPECT_EQ(MainValue(document.Get(), u"MinorVersion"), "10");
  EXPECT_EQ(MainValue(document.Get(), u"opt_synch_pointscount"), "3");
  EXPECT_EQ(MainValue(document.Get(), u"opt_synchpos4"), "<none>");
  EXPECT_EQ(MainValue(document.Get(), u"opt_synchpos3"), "3000");
}

// A 0 by 0 screen must not lead to infinite or undefined numbers in the saved text; the background
// picture does not exist, so its size comes out as 10.
TEST(ConvertTo500, AScreenWithoutSizeWritesOnlyFiniteNumbers) {
  TRef<TIniFile> document =
      Document("[main]\nopt_slidescount=1\nopt_bname=/nowhere/bg.jpg\nopt_bsize=30\n"
               "[Slide1]\nPicture=/p/1.jpg\nCommentsCount=1\nComment1=hi\nObjectsCount=2\n"
               "Object1_Style=Picture\nobject1_Width=20\nobject1_Height=10\n"
               "Object2_Style=Text\nobject2_TextCount=1\nobject2_Text1=t\n");
  ConvertTo500(document.Get(), u"/shows/a.zyl", {0, 0});
  const std::string text = Text(document.Get());
  EXPECT_EQ(text.find("inf"), std::string::npos) << text;
  EXPECT_EQ(text.find("nan"), std::string::npos) << text;
  EXPECT_EQ(MainValue(document.Get(), u"MinorVersion"), "10");
  // An unmeasurable picture gives the size 10 whatever the screen.
  EXPECT_EQ(MainValue(document.Get(), u"opt_bsize"), "10");
}

}  // namespace
}  // namespace tamrel
