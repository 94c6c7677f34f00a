// Key-point order and speed curves of old-layout objects.
#include "effects/convert/kxZylConvertSpeeds.h"

#include <gtest/gtest.h>

#include "effects/convert/ZylProjectConverter1.h"
#include "formats/objtext/kxIni.h"
#include "tests/core/TestFolder.h"
#include "tests/effects/convert/ConvertTestKit.h"

namespace tamrel {
namespace {

using converttest::ObjectAt;
using converttest::Section;
using converttest::U;
using converttest::Value;

// Image A with a PanSpeed record and key points K0, K1 and K2 at times 0, 100 and 200; the record
// text replaces %s.
const char kThreeKeyPoints[] =
    "object A:Image\n  PanSpeed=%s\n  object K0:KeyPoint\n    Time=0\n  end\n"
    "  object K1:KeyPoint\n    Time=100\n  end\n  object K2:KeyPoint\n    Time=200\n  end\nend\n";

TRef<TIniSection> Page(const char* panSpeed) {
  char text[512];
  std::snprintf(text, sizeof(text), kThreeKeyPoints, panSpeed);
  return Section(text);
}

TEST(ConvertSpeeds, TheTableGivesTheCurvesOfTheListedEntries) {
  // Each case gives the two table coordinates and the expected x of both inner control points. In
  // every case the first control point's y is 0, the second's is 1 and the end's x is 1.
  struct TCase {
    double A, B;
    float P1x, P2x;
  };
  // Row a x 99, column b x 99 + 1, clamped: (0, 50) R 23 G 117, (25, 50)
  // R 79 G 122, (0, 1) R 3 G 143; a column not beyond its row is a line.
  for (const TCase& c : {TCase{0, 0.5, 23 / 255.0f, 1 - 117 / 255.0f}, TCase{0.26, 0.5, 79 / 255.0f, 1 - 122 / 255.0f},
                         TCase{0, 0, 3 / 255.0f, 1 - 143 / 255.0f}, TCase{0.51, 0.5, 0, 1}, TCase{0, 5, 0, 1},
                         TCase{-3, -3, 0, 1}}) {
    // Inputs out of range, b 5 or both -3, give the straight line too, with x 0 and 1.
    const TCubicBezierPoints curve = SpeedCurveFromTable(c.A, c.B);
    EXPECT_FLOAT_EQ(curve.P1.X, c.P1x) << c.A << " " << c.B;
    EXPECT_FLOAT_EQ(curve.P2.X, c.P2x) << c.A << " " << c.B;
    EXPECT_EQ(curve.P1.Y, 0);
    EXPECT_EQ(curve.P2.Y, 1);
    EXPECT_EQ(curve.P3.X, 1);
  }
}

// In 0;1;0;2;0;0.5 the third and fourth fields pick key points 0 and 2, and the last two pick
// table entry (0, 0.5). K0, where the span starts, gets a Speed object on Pos.t. Its x1 9 and x2
// 46 are 23/255 and 117/255 in percent, rounded. K1 inside the span gets grps 253, K2 at its end
// gets nothing, and PanSpeed is removed.
TEST(ConvertSpeeds, ARecordMakesASpeedObjectAndTakesThePositionFromTheKeyPointsBetween) {
  TRef<TIniSection> page = Page("0;1;0;2;0;0.5");
  ConvertSpeeds(page.Get(), {}, nullptr);
  TIniObject* speed = ObjectAt(page.Get(), "A:K0:Speed");
  ASSERT_NE(speed, nullptr);
  EXPECT_EQ(Value(speed, u"dst"), "Pos.t");
  EXPECT_EQ(Value(speed, u"x1"), "9");
  EXPECT_EQ(Value(speed, u"x2"), "46");
  EXPECT_EQ(Value(speed, u"Preset"), "<none>");
  EXPECT_EQ(Value(ObjectAt(page.Get(), "A:K1"), u"grps"), "253");
  EXPECT_EQ(Value(ObjectAt(page.Get(), "A:K2"), u"grps"), "<none>");
  EXPECT_EQ(Value(ObjectAt(page.Get(), "A"), u"PanSpeed"), "<none>");
}

TEST(ConvertSpeeds, RecordsThatMakeNothing) {
  // A straight line, From >= To, indexes outside the key points at either
  // end, counts beyond the values present, and text that is no number.
  for (const char* record : {"0;1;0;2;0;1", "0;1;2;0;0;0.5", "0;1;-1;2;0;0.5", "0;1;0;7;0;0.5", "0;1;5;9;0;0.5",
                             "40;1", "x;y", ""}) {
    // Each record that makes nothing is still removed from the image.
    TRef<TIniSection> page = Page(record);
    ConvertSpeeds(page.Get(), {}, nullptr);
    for (const char* keyPoint : {"A:K0", "A:K1", "A:K2"}) {
      EXPECT_EQ(ObjectAt(ObjectAt(page.Get(), keyPoint), "Speed"), nullptr) << record << " " << keyPoint;
      EXPECT_EQ(Value(ObjectAt(page.Get(), keyPoint), u"grps"), "<none>") << record;
    }
    EXPECT_EQ(Value(ObjectAt(page.Get(), "A"), u"PanSpeed"), "<none>") << record;
  }
}

// With a count of 9 the first record still makes its Speed object on K0. The trailing 1 is too
// short for another record and ends the list.
TEST(ConvertSpeeds, ACountBeyondTheValuesEndsTheRecordList) {
  TRef<TIniSection> page = Page("0;9;0;2;0;0.5;1");
  ConvertSpeeds(page.Get(), {}, nullptr);
  EXPECT_NE(ObjectAt(page.Get(), "A:K0:Speed"), nullptr);
  EXPECT_EQ(ObjectAt(page.Get(), "A:K1:Speed"), nullptr);
}

// Key points sort by resolved time. With the first timing: Zero 0, Prev 500 - 100 = 400, Late
// 4000, Next 5000 - 1000 = 4000 and End 5000, so Late and Next tie and keep list order. With the
// second, Prev 0 ties with Zero, and End, Late and Next all fall at 4000.
TEST(ConvertSpeeds, KeyPointsSortByTheirOrigins) {
  TRef<TIniSection> page = Section(
      "object A:Image\n  object End:KeyPoint\n    Origin=SlideEnd\n  end\n"
      "  object Late:KeyPoint\n    Time=4000\n  end\n  object Next:KeyPoint\n    Origin=NextEffectBegin\n  end\n"
      "  object Prev:KeyPoint\n    Origin=PrevEffectEnd\n    Time=-100\n  end\n  object Zero:KeyPoint\n  end\nend\n");
  const auto names = [&](const TPageTiming& timing) {
    std::string order;
    for (TIniObject* keyPoint : SortKeyPoints(ObjectAt(page.Get(), "A"), timing))
      order += IniGetKey(keyPoint) == u"End" ? "E" : std::string(1, static_cast<char>(IniGetKey(keyPoint)[0]));
    return order;
  };
  EXPECT_EQ(names({.SlideDuration = 5000, .PrevEffectTime = 500, .NextEffectTime = 1000}), "ZPLNE");
  // Equal times keep their list order.
  EXPECT_EQ(names({.SlideDuration = 4000, .PrevEffectTime = 100, .NextEffectTime = 0}), "PZELN");
}

// K1 already carries grps 253, and conversion leaves it at 253.
TEST(ConvertSpeeds, AKeyPointAlreadyOutOfTheGroupKeepsItsOtherGroups) {
  TRef<TIniSection> page = Page("0;1;0;2;0;0.5");
  IniWriteString(ObjectAt(page.Get(), "A:K1"), u"grps", u"253");
  ConvertSpeeds(page.Get(), {}, nullptr);
  EXPECT_EQ(Value(ObjectAt(page.Get(), "A:K1"), u"grps"), "253");
}

// What a record from the first to the fourth key point left on each named
// key point: "S" the speed object, "g" the position taken from its groups.
std::string Marks(const TIniList* object, std::initializer_list<const char*> keyPoints) {
  std::string marks;
  for (const char* name : keyPoints) {
    const TIniObject* keyPoint = ObjectAt(object, name);
    // A missing key point returns a text naming it, so the failure says which one.
    if (!keyPoint) return "no key point " + std::string(name);
    marks += ObjectAt(keyPoint, "Speed") ? "S" : Value(keyPoint, u"grps") == "253" ? "g" : "-";
  }
  return marks;
}

TEST(ConvertSpeeds, SlideTimingComesFromTheSlideTimesAndTheTransitions) {
  // Slide 1 lasts 3000 ms after the library's 1000 ms transition and
  // before slide 2's own 500 ms one; slide 2 lasts 4000 ms.
  TRef<TZylConverter1> converter = MakeRef<TZylConverter1>(nullptr, u"", 448);
  TRef<TIniFile> document = MakeRef<TIniFile>();
  const auto load = [&](const char16_t* name, const char* text) {
    TIniList* section = IniAddSection(document.Get(), name);
    EXPECT_TRUE(IniLoadFromBytes(section, TByteString::FromText(U(text))));
    return section;
  };
  // The library transition in [main] lasts 1000 ms. Slide 1 refers to it by ref=default, while
  // slide 2 names its own of 500 ms.
  load(u"main", "object TheEffect:AnEffect\n  time=1000\nend\n");
  load(u"Times", "opt_synchpos1=3000\nopt_synchpos2=7000\n");
  TIniList* first = load(u"Slide1",
                         "object TheEffect:AnEffect\n  ref=default\nend\nobject Container:Root\n  object A:Image\n"
                         "    PanSpeed=0;1;0;3;0;0.5\n    object L:KeyPoint\n      Time=3400\n    end\n"
                         "    object E:KeyPoint\n      Origin=SlideEnd\n    end\n    object Z:KeyPoint\n"
                         "      Time=1500\n    end\n    object P:KeyPoint\n      Origin=PrevEffectEnd\n    end\n"
                         "  end\nend\n");
  TIniList* second = load(u"Slide2",
                          "object TheEffect:AnEffect\n  ref=hourhand\n  time=500\nend\nobject Container:Root\n"
                          "  object A:Image\n    PanSpeed=0;1;0;3;0;0.5\n    object T:KeyPoint\n      Time=4100\n"
                          "    end\n    object B:KeyPoint\n      Origin=NextEffectBegin\n    end\n"
                          "    object D:KeyPoint\n      Time=600\n    end\n    object C:KeyPoint\n"
                          "      Origin=PrevEffectEnd\n    end\n  end\nend\n");
  // The record 0;1;0;3 counts key points in time order, not list order. On both slides the
  // earliest gets the Speed object, the two after it get grps, and the last gets nothing.
  ConvertSpeedsAndTints(converter.Get(), document.Get());
  // Slide 1 in time: P 1000, Z 1500, L 3400, E 3500.
  EXPECT_EQ(Marks(ObjectAt(first, "Container:A"), {"P", "Z", "L", "E"}), "Sgg-");
  // Slide 2 in time: C 500, D 600, B 4000, T 4100.
  EXPECT_EQ(Marks(ObjectAt(second, "Container:A"), {"C", "D", "B", "T"}), "Sgg-");
}

class SpeedPresets : public TestFolder {};

// The template in Mods/mods.ini lists presets under Speed:Easing. The ZoomSpeed curve has x1 9 and
// x2 46, within one of Soft's 10 and 45. So the Speed object takes the template's class Easing and
// Preset soft, with target Scale.t for a zoom.
TEST_F(SpeedPresets, TheTemplateGivesClassAndThePresetWithinOne) {
  std::filesystem::create_directories(Native("suite/Mods"));
  MakeFile("suite/Mods/mods.ini",
           "[Speed]\nobject Speed:Easing\n  object Linear:Easing\n    x1=0\n    x2=0\n    Preset=linear\n  end\n"
           "  object Soft:Easing\n    x1=10\n    x2=45\n    Preset=soft\n    Mode=bezier\n  end\nend\n");
  TRef<TZylConverter1> converter = MakeRef<TZylConverter1>(nullptr, u"", 448);
  converter->ButtonsPath = Path("suite/Buttons/");
  converter->ModsPath = Path("suite/Mods/");
  TRef<TIniFile> document = MakeRef<TIniFile>();
  IniWriteSectionString(document.Get(), u"main", u"MinorVersion", u"27");
  TIniList* slide = IniAddSection(document.Get(), u"Slide1");
  IniLoadFromBytes(slide, TByteString::FromText(U(
                              "object Container:Root\n  object A:Image\n    ZoomSpeed=0;1;0;1;0;0.5\n"
                              "    object K0:KeyPoint\n    end\n    object K1:KeyPoint\n      Time=10\n    end\n"
                              "  end\nend\n")));
  ConvertSpeedsAndTints(converter.Get(), document.Get());
  TIniObject* speed = ObjectAt(slide, "Container:A:K0:Speed");
  ASSERT_NE(speed, nullptr);
  EXPECT_EQ(speed->Value().ToAnsi(), "Easing");
  EXPECT_EQ(Value(speed, u"dst"), "Scale.t");
  EXPECT_EQ(Value(speed, u"Preset"), "soft");
  // The keys of the first preset come along; the matching one names itself.
  EXPECT_EQ(Value(speed, u"x1"), "9");
  // Every other section got its root container.
  EXPECT_NE(ObjectAt(IniFindSection(document.Get(), u"main"), "Container"), nullptr);

  // Without the template: no class and no preset.
  converter->ModsPath = Path("elsewhere/");
  TIniObject* image = ObjectAt(slide, "Container:A");
  // For a second run the record is put back and the first Speed object detached, so a new one is
  // made without the template.
  IniWriteString(image, u"ZoomSpeed", u"0;1;0;1;0;0.5");
  IniDetachItem(ObjectAt(image, "K0:Speed"));
  ConvertSpeedsAndTints(converter.Get(), document.Get());
  TIniObject* bare = ObjectAt(slide, "Container:A:K0:Speed");
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(bare->Value().ToAnsi(), "");
  EXPECT_EQ(Value(bare, u"Preset"), "<none>");
  EXPECT_EQ(Value(bare, u"x1"), "9");
}

TEST_F(SpeedPresets, APageThatIsNoSlideLastsItsCustomEffectTime) {
  // Key point "Late" at the end of a 1500 ms page sorts before "Early"
  // at 1600 ms from its start: the record from 0 to 1 runs End to Early.
  TRef<TZylConverter1> converter = MakeRef<TZylConverter1>(nullptr, u"", 448);
  TRef<TIniFile> document = MakeRef<TIniFile>();
  // dialog_1_ is not a slide, so its length comes from CustomEffTime, 1500 ms. End, at
  // NextEffectBegin, resolves to 1500, before Early at 1600.
  TIniList* page = IniAddSection(document.Get(), u"dialog_1_");
  IniLoadFromBytes(page, TByteString::FromText(U(
                             "CustomEffTime=1500\nobject Container:Root\n  object A:Image\n"
                             "    PanSpeed=0;1;0;1;0;0.5\n    object Early:KeyPoint\n      Time=1600\n    end\n"
                             "    object End:KeyPoint\n      Origin=NextEffectBegin\n    end\n  end\nend\n")));
  ConvertSpeedsAndTints(converter.Get(), document.Get());
  EXPECT_NE(ObjectAt(page, "Container:A:End:Speed"), nullptr);
  EXPECT_EQ(ObjectAt(page, "Container:A:Early:Speed"), nullptr);
}

}  // namespace
}  // namespace tamrel
