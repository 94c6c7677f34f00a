/*
 * Tests TIniEffectManagerData, the adapter through which the effect manager reads and edits a
 * project document, and also the case-blind hash list. The adapter derives the slide count and
 * screen size from the Times and Main sections, with fallbacks. It decides from opt_repeat whether
 * the last slide takes an effect, finds slide sections and parses their names, and finds or makes
 * the effects object and effect sections. Reading the slide count adds an empty Times section, and
 * saving writes the whole document as UTF-8 with a byte order mark. TEffManagerData_Size replaces
 * only the screen size.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/text/kxStringUtils.h"
#include "core/text/kxUTF8.h"
#include "tests/effects/manager/EffectsTestKit.h"

namespace tamrel {
namespace {

using namespace effectstest;
using projectfiles::TProjectWriter;

// Asking for the slide count of an empty document creates the Times section but writes no key into
// it.
TEST(IniEffectManagerData, MissingTimesGivesNoSlidesAndAddsTheSection) {
  TRef<TIniFile> document = MakeRef<TIniFile>();
  TIniEffectManagerData data(document.Get());
  EXPECT_EQ(data.GetSlideCount(0), 0);
  TIniList* times = IniFindSection(document.Get(), u"Times");
  ASSERT_NE(times, nullptr);
  EXPECT_EQ(times->KeyedCount(), 0);
}

// Values that can't be parsed, or that are missing, fall back to 0 slides and a 1920 by 1080
// screen.
TEST(IniEffectManagerData, SlideCountAndScreenSizeFallBackOnBadNumbers) {
  struct TCase {
    const char16_t* Count;
    const char16_t* Width;
    const char16_t* Height;
    int32_t WantCount, WantWidth, WantHeight;
  } cases[] = {
      {u"3", u"800", u"600", 3, 800, 600},
      {u"abc", u"abc", u"", 0, 1920, 1080},
      {nullptr, nullptr, nullptr, 0, 1920, 1080},
  };
  for (const TCase& c : cases) {
    TRef<TIniFile> document = MakeRef<TIniFile>();
    // The slides a count may name: a count is never more than the
    // document holds.
    for (const char16_t* slide : {u"Slide1", u"Slide2", u"Slide3"}) IniAddSection(document.Get(), slide);
    if (c.Count) IniWriteSectionString(document.Get(), u"Times", u"opt_slidescount", c.Count);
    if (c.Width) IniWriteSectionString(document.Get(), u"Main", u"opt_scr_width", c.Width);
    if (c.Height) IniWriteSectionString(document.Get(), u"Main", u"opt_scr_height", c.Height);
    TIniEffectManagerData data(document.Get());
    EXPECT_EQ(data.GetSlideCount(0), c.WantCount);
    EXPECT_EQ(data.GetScreenWidth(), c.WantWidth);
    EXPECT_EQ(data.GetScreenHeight(), c.WantHeight);
    // The sized adapter reports the size it was given, whatever Main says, and counts slides the
    // same way as the plain adapter.
    TEffManagerData_Size sized(document.Get(), {320, 240});
    EXPECT_EQ(sized.GetScreenWidth(), 320);
    EXPECT_EQ(sized.GetScreenHeight(), 240);
    EXPECT_EQ(sized.GetSlideCount(0), c.WantCount);
  }
}

// With three slides, only the last, index 2, depends on opt_repeat: only "0" gives it an effect,
// while a missing value, a word, 1 or 2 do not. Slide 1 has an effect without the option, and
// slide 7, past the end, answers true under "0".
TEST(IniEffectManagerData, LastSlideHasAnEffectOnlyWhenTheShowRepeats) {
  struct TCase {
    const char16_t* Repeat;
    int32_t Slide;
    bool Want;
  } cases[] = {
      {nullptr, 1, true}, {nullptr, 2, false}, {u"0", 2, true}, {u"repeat", 2, false},
      {u"1", 2, false},   {u"2", 2, false},    {u"0", 7, true},
  };
  for (const TCase& c : cases) {
    TProjectWriter writer;
    AddSlides(writer, 3);
    if (c.Repeat) writer.Option(u"opt_repeat", c.Repeat);
    TIniEffectManagerData data(writer.Document());
    EXPECT_EQ(data.HasEffectAfterSlide(0, c.Slide), c.Want) << (c.Repeat ? Utf16ToUtf8(c.Repeat) : "-") << c.Slide;
  }
}

// Lookups by index find existing sections. Out-of-range indexes, 5 and -1, give null, and the
// section count shows that nothing was added.
TEST(IniEffectManagerData, SlideSectionsAreFoundButNeverMade) {
  TProjectWriter writer;
  AddSlides(writer, 2);
  TIniEffectManagerData data(writer.Document());
  EXPECT_EQ(data.GetSlideSection(0, 0), IniFindSection(writer.Document(), u"Slide1"));
  const int32_t sections = IniSectionListCount(writer.Document()->Sections());
  EXPECT_EQ(data.GetSlideSection(0, 5), nullptr);
  EXPECT_EQ(data.GetSlideSection(0, -1), nullptr);
  EXPECT_EQ(IniSectionListCount(writer.Document()->Sections()), sections);
}

// Names are matched case-blind on "slide", and the number after it, less one, is the slide index,
// so "slide12" gives 11. A missing or non-numeric number still succeeds, with -1. The list is set
// to 0, and on failure the slide is too, so neither keeps its start value of -5.
TEST(IniEffectManagerData, ParsesSlideSectionNames) {
  struct TCase {
    const char16_t* Name;
    bool Want;
    int32_t Slide;
  } cases[] = {
      {u"slide12", true, 11}, {u"SLIDE1", true, 0}, {u"Slide", true, -1},
      {u"Slidex", true, -1},  {u"Main", false, 0},  {u"Sli", false, 0},
  };
  TRef<TIniFile> document = MakeRef<TIniFile>();
  TIniEffectManagerData data(document.Get());
  for (const TCase& c : cases) {
    int32_t list = -5, slide = -5;
    EXPECT_EQ(data.ParseSlideSectionName(c.Name, list, slide), c.Want) << Utf16ToUtf8(c.Name);
    EXPECT_EQ(list, 0);
    EXPECT_EQ(slide, c.Slide) << Utf16ToUtf8(c.Name);
  }
}

// On an empty document the effects object is made with key TheEffect, class AnEffect and a time of
// 2000, and the second call finds that same object. An object found by its key alone is returned
// as it is, whatever its class, with no time added.
TEST(IniEffectManagerData, EffectsObjectIsMadeWithTheDefaultTimeOrFoundByName) {
  TRef<TIniFile> document = MakeRef<TIniFile>();
  TIniEffectManagerData data(document.Get());
  TIniObject* made = data.GetEffectsObject();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(IniGetKey(made), u"TheEffect");
  EXPECT_EQ(IniGetString(made), u"AnEffect");
  EXPECT_EQ(ReadValue(made, u"time"), u"2000");
  EXPECT_EQ(data.GetEffectsObject(), made);

  TRef<TIniFile> other = MakeRef<TIniFile>();
  // This object is keyed TheEffect in Main but belongs to another class.
  TRef<TIniObject> odd = MakeRef<TIniObject>(IniAddSection(other.Get(), u"Main"), u"TheEffect", u"Other");
  EXPECT_EQ(TIniEffectManagerData(other.Get()).GetEffectsObject(), odd.Get());
  EXPECT_EQ(IniFindItem(odd.Get(), u"time"), nullptr);
}

TEST(IniEffectManagerData, SectionsAreMadeAtTheEndOnlyWhenAsked) {
  TProjectWriter writer;
  TIniEffectManagerData data(writer.Document());
  EXPECT_EQ(data.GetSection(u"effect_x", false), nullptr);
  TIniList* made = data.GetSection(u"effect_x", true);
  ASSERT_NE(made, nullptr);
  const TSectionList* sections = writer.Document()->Sections();
  EXPECT_EQ(IniSectionListItem(sections, IniSectionListCount(sections) - 1), made);
  EXPECT_EQ(data.GetSection(u"EFFECT_X", false), made);
}

TEST(IniEffectManagerData, SavesTheWholeDocumentWithAByteOrderMark) {
  TProjectWriter writer;
  AddSlides(writer, 1);
  TIniEffectManagerData data(writer.Document());
  // The file name carries the process id so that parallel runs don't share the file.
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("effects-data-" + std::to_string(getpid()) + ".ini");
  const UString path = Utf8ToUtf16(file.string());
  ASSERT_TRUE(data.SaveToFile(path));
  std::ifstream stream(file, std::ios::binary);
  const std::string saved((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
  // The output starts with the UTF-8 byte order mark, followed by the Main section.
  EXPECT_TRUE(saved.starts_with("\xEF\xBB\xBF[Main]")) << saved;
  EXPECT_NE(saved.find("opt_synchpos1=3000"), std::string::npos);
  EXPECT_NE(saved.find("[Slide1]"), std::string::npos);
  stream.close();
  std::filesystem::remove(file);
  // A folder that doesn't exist makes the save fail with false.
  EXPECT_FALSE(data.SaveToFile(u"/nonexistent-folder/x.ini"));
}

// Keys are folded to lower case before hashing and matching, non-ASCII letters included, so ABC
// hashes like abc. ab and äb stay different, and Contains needs the whole key. The checks also
// hold through the THashFileList base pointer.
TEST(HashListIgnoreCase, KeysMatchAndHashThroughTheirCaseFolds) {
  TRef<THashListIgnoreCase> list = MakeRef<THashListIgnoreCase>(17);
  TKeyItem* upper = list->FindOrAdd(u"Wipe/ÄB.png");
  EXPECT_EQ(list->FindOrAdd(u"wipe/äb.PNG"), upper);
  EXPECT_EQ(list->Hash(u"ABC"), ElfHashWideLowBytes(u"abc"));
  EXPECT_EQ(list->Hash(u"ÄÖ"), list->Hash(u"äö"));
  EXPECT_NE(list->FindOrAdd(u"wipe/ab.png"), upper);
  EXPECT_FALSE(list->Contains(u"wipe/äb.pn"));
  THashFileList* files = list.Get();
  EXPECT_TRUE(files->Contains(u"WIPE/ÄB.PNG"));
}

}  // namespace
}  // namespace tamrel
