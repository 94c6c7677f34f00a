#include "project/source/kxZylSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <set>

#include "core/files/kpFileUtils.h"
#include "formats/objtext/kxIni.h"
#include "project/layout/kxZylProjectLayout.h"
#include "slides/objects/kxZylTypes2.h"
#include "tests/project/source/EffectStandIns.h"
#include "tests/projectfiles/ProjectWriter.h"
#include "tests/project/ProjectTestKit.h"

namespace tamrel {
namespace {

using projectfiles::TKeys;
using projectfiles::TLibraryEffect;
using projectfiles::TProjectWriter;
using TWriterSlide = projectfiles::TSlide;  // the project library has a TSlide too
using projectfiles::TTransition;

using ::tamrel::testing::Utf8;

// Builds one writer slide of the given duration whose transition has a name, a time and optional
// extra keys.
TWriterSlide SlideWith(int32_t duration, const UString& ref, int32_t time, TKeys keys = {}) {
  return TWriterSlide{.Duration = duration, .Transition = TTransition{.Ref = ref, .Time = time, .Keys = std::move(keys)}};
}

// Passing false leaves the document with the writer, which still owns it after the source goes
// away.
TRef<TZylSource> SourceOf(TProjectWriter& writer) { return MakeRef<TZylSource>(nullptr, writer.Document(), false); }

// The indexes of the switches that are on.
std::vector<int32_t> OnSwitches(const TZylEffect* effect) {
  std::vector<int32_t> on;
  for (size_t i = 0; i < effect->Switches.size(); ++i)
    if (effect->Switches[i]) on.push_back(static_cast<int32_t>(i));
  return on;
}

// --- Time line ---

TEST(ZylSourceTimeLine, StartsEndsAndTransitionTimesFollowTheSyncPositions) {
  // Two 5000 ms slides with 1000 ms transitions give starts 0 and 5000, a length of 10000, and
  // 1000 ms for both the transition in and the transition out.
  TProjectWriter writer;
  writer.Slide(SlideWith(5000, u"dissolve", 1000)).Slide(SlideWith(5000, u"dissolve", 1000));
  const TRef<TZylSource> source = SourceOf(writer);
  ASSERT_EQ(source->SlideCount, 2);
  EXPECT_EQ(source->Length, 10000);
  const struct {
    double Start, End, Transition, Next;
  } expected[] = {{0, 5000, 1000, 1000}, {5000, 10000, 1000, 1000}};
  for (size_t i = 0; i < 2; ++i) {
    const TSlideInfo& t = source->Timings[i];
    EXPECT_EQ(t.Start, expected[i].Start) << i;
    EXPECT_EQ(t.End, expected[i].End) << i;
    EXPECT_EQ(t.TransitionTime, expected[i].Transition) << i;
    EXPECT_EQ(t.NextTransitionTime, expected[i].Next) << i;
  }

  TSlideInfo timing;
  // Positions past the end wrap around: position 2 is slide 0 in pass 1, shifted by one length to
  // 10000–15000. The pass number is the return value.
  EXPECT_EQ(source->GetSlideTiming(2, timing), 1);  // slide 0, one pass later
  EXPECT_EQ(timing.Start, 10000);
  EXPECT_EQ(timing.End, 15000);
  // Negative positions return -1 and get fixed bounds, each earlier position one step lower. The
  // End of -1 equals the Start of 0, and the Start of -1 equals the End of -2.
  EXPECT_EQ(source->GetSlideTiming(-1, timing), -1);
  EXPECT_EQ(timing.Start, -1073741823);
  EXPECT_EQ(timing.End, 0);
  EXPECT_EQ(timing.NextTransitionTime, 1000);
  EXPECT_EQ(source->GetSlideTiming(-2, timing), -1);
  EXPECT_EQ(timing.Start, -2147483647);
  EXPECT_EQ(timing.End, -1073741823);
}

TEST(ZylSourceTimeLine, SlideAtTimeGivesTheFirstPositionHoldingTheTime) {
  TProjectWriter writer;
  writer.Slide(SlideWith(5000, u"dissolve", 1000)).Slide(SlideWith(5000, u"dissolve", 1000));
  const TRef<TZylSource> source = SourceOf(writer);
  const struct {
    double Time;
    int32_t Position;
  } cases[] = {{-5, -1},       {0, -1},      {0.5, 0},     {5000, 0},   {5000.5, 1},
               {10000, 1},     {10001, 2},   {25000, 4},   {1e9, 199999}, {NAN, -1},
               {-3e9, -1},     {1e300, -1},  {INFINITY, -1}};
  // A slide holds the times after its start up to and including its end, so 0 belongs to no slide
  // and 5000 to slide 0. Later passes go on counting: 25000 falls in (20000, 25000], which is
  // position 4. NaN, infinite and far out-of-range times give -1.
  for (const auto& c : cases) EXPECT_EQ(source->SlideAtTime(c.Time), c.Position) << c.Time;
}

TEST(ZylSourceTimeLine, TransitionLongerThanItsSlideIsCutInTheTimingsOnly) {
  TProjectWriter writer;
  writer.Slide(SlideWith(5000, u"dissolve", 1000)).Slide(SlideWith(2000, u"dissolve", 3000));
  const TRef<TZylSource> source = SourceOf(writer);
  // Slide 1's own 3000 ms transition is cut to its 2000 ms duration in Timings. Slide 0's
  // NextTransitionTime and the duration from GetTransition still report 3000.
  EXPECT_EQ(source->Timings[1].TransitionTime, 2000);
  EXPECT_EQ(source->Timings[0].NextTransitionTime, 3000);
  double duration = 0;
  float smoothing = 0;
  EXPECT_NE(source->GetTransition(1, duration, smoothing), nullptr);
  EXPECT_EQ(duration, 3000);
}

TEST(ZylSourceTimeLine, TheLastSlidesNextTransitionFollowsTheRepeatMode) {
  const struct {
    const char16_t* Repeat;
    uint8_t Mode;
    double Next;
  } cases[] = {{u"stop", 2, 0}, {u"Close", 1, 0}, {u"REPEAT", 0, 700}, {u"sometimes", 0, 700}};
  for (const auto& c : cases) {
    TProjectWriter writer;
    writer.Option(kRepeatKey, c.Repeat).Slide(SlideWith(3000, u"dissolve", 700)).Slide(SlideWith(3000, u"dissolve", 400));
    const TRef<TZylSource> source = SourceOf(writer);
    EXPECT_EQ(source->RepeatMode, c.Mode) << Utf8(c.Repeat);
    EXPECT_EQ(source->Timings[1].NextTransitionTime, c.Next) << Utf8(c.Repeat);
  }
}

TEST(ZylSourceTimeLine, EndActionsIgnoreCaseAndFallBackOnTheManualShow) {
  const struct {
    const char16_t* EndAction;
    bool Manual;
    bool Halts;
    double Loop;
  } cases[] = {{u"LOOP", false, true, 2600}, {u"Pause", false, true, 0}, {u"TIMER", true, false, 0},
               {u"", false, false, 0},       {u"", true, true, 0},       {u"whatever", true, true, 0}};
  for (const auto& c : cases) {
    TProjectWriter writer;
    if (c.Manual) writer.Option(kManualShowKey, u"1");
    TWriterSlide slide = SlideWith(3000, u"dissolve", 400);
    slide.EndAction = c.EndAction;
    writer.Slide(slide);
    const TRef<TZylSource> source = SourceOf(writer);
    double loop = -1;
    // The loop value starts at -1, so each case shows that GetEndAction always writes it.
    EXPECT_EQ(source->GetEndAction(0, loop), c.Halts) << Utf8(c.EndAction) << c.Manual;
    EXPECT_EQ(loop, c.Loop) << Utf8(c.EndAction);
  }
}

TEST(ZylSourceTimeLine, RunAppNeedsTheSwitchAndAProgram) {
  TProjectWriter writer;
  writer.Slide({.Keys = {{u"Pers_RunApp", u"1"}, {u"RunAppFN", u"/usr/bin/viewer"}}})
      .Slide({.Keys = {{u"Pers_RunApp", u"0"}, {u"RunAppFN", u"/usr/bin/viewer"}}})
      .Slide({.Keys = {{u"Pers_RunApp", u"1"}}});
  const TRef<TZylSource> source = SourceOf(writer);
  UString program;
  // The switch must be "1" and a program must be named. A position with no slide also gives false.
  EXPECT_TRUE(source->GetRunApp(0, program));
  EXPECT_EQ(program, u"/usr/bin/viewer");
  EXPECT_FALSE(source->GetRunApp(1, program));
  EXPECT_FALSE(source->GetRunApp(2, program));
  EXPECT_FALSE(source->GetRunApp(7, program));
}

TEST(ZylSourceTimeLine, SlideIDsFallBackOnThePictureAndTheMainPicture) {
  TProjectWriter writer;
  writer.Slide({.SlideID = u"intro", .Picture = u"/shows/a.jpg"})
      .Slide({.Picture = u"/shows/pic one.jpg"})
      .Slide({.Media = projectfiles::TSlideMedia{.File = u"/shows/main.png"}})
      .Slide({});
  IniWriteSectionInteger(writer.Document(), kTimesSection, kSlidesCountKey, 5);  // Slide5 is missing
  const TRef<TZylSource> source = SourceOf(writer);
  // The ID falls back first on the picture's file name without folder or extension, then on the
  // main media file. A slide with neither, or one whose section is missing, has an empty ID.
  const char16_t* expected[] = {u"intro", u"pic one", u"main", u"", u""};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(source->Timings[i].SlideID, expected[i]) << i;
}

TEST(ZylSourceOptions, OptionsAreReadOnceAndTheScreenSaverFlagWritten) {
  TProjectWriter writer;
  writer.Option(kHiderColorKey, u"255").Option(kUnsharpAmountKey, u"0.5").Option(kMotionBlurFramesKey, u"3")
      .Option(kMotionBlurFadeKey, u"40").Option(kRepeatKey, u"stop").Slide({});
  const TRef<TZylSource> source = SourceOf(writer);
  // The 255 read from the option comes back as 0xFF0000, so the value's low byte ends up in the
  // top byte of HiderColour.
  EXPECT_EQ(source->HiderColour, 0xFF0000u);
  EXPECT_FLOAT_EQ(source->UnsharpAmount, 0.5f);
  EXPECT_EQ(source->MotionBlurFrames, 3);
  EXPECT_EQ(source->MotionBlurFade, 40);
  // The repeat mode "stop" turns on pause when inactive. A source that is not a screen saver
  // writes its 0 flag back into the document.
  EXPECT_TRUE(source->PauseWhenInactive);
  EXPECT_FALSE(source->ScreenSaver);
  EXPECT_EQ(IniReadSectionInteger(writer.Document(), kMainSection, kScreenSaverKey, -1), 0);
}

TEST(ZylSourceOptions, ScreenSaverWritesItsOptionsBeforeTheyAreRead) {
  const UString saved = BundlePath;
  // A bundle path ending in .SCR makes the source a screen saver. The global is restored right
  // after construction, and the checks below still pass, because the flag is read while the source
  // is built.
  BundlePath = u"/opt/show/Show.SCR";
  TProjectWriter writer;
  writer.Option(kRepeatKey, u"stop").Slide({});
  const TRef<TZylSource> source = SourceOf(writer);
  BundlePath = saved;
  EXPECT_TRUE(source->ScreenSaver);
  // The screen saver writes repeat, hide cursor, full screen and a zero Fcp into the main section
  // before reading options, so the written "stop" ends up as mode 0.
  EXPECT_EQ(source->RepeatMode, 0);
  TIniFile* document = writer.Document();
  EXPECT_EQ(IniReadSectionString(document, kMainSection, kRepeatKey, u""), u"repeat");
  for (const char16_t* key : {kScreenSaverKey, kHideCursorKey, kFullScreenKey})
    EXPECT_EQ(IniReadSectionInteger(document, kMainSection, key, -1), 1) << Utf8(key);
  EXPECT_EQ(IniReadSectionInteger(document, kMainSection, kFcpKey, -1), 0);
}

TEST(ZylSourceOptions, OwnedDocumentGoesWithTheSource) {
  TProjectWriter writer;
  writer.Slide({});
  TRef<TIniFile> document = writer.Take();
  TIniFile* raw = document.Get();
  // The extra reference keeps the document alive after the source lets go, so the counts can still
  // be read.
  TRefObject::AddReference(raw);
  // Detach hands the TRef's reference to the source, and true makes the source own the document.
  TRef<TZylSource> source = MakeRef<TZylSource>(nullptr, document.Detach(), true);
  EXPECT_EQ(raw->RefCount(), 3);  // ours, the source's, the effect manager's
  source.Reset();
  // Resetting the source drops both the source's reference and the effect manager's, leaving only
  // the one added above, which is then dropped by hand.
  EXPECT_EQ(raw->RefCount(), 1);
  TRefObject::DropReference(raw);
}

// --- Without slides ---

TEST(ZylSourceNoSlides, EveryQueryAnswersAtOnce) {
  TProjectWriter writer;
  // Removing the times section leaves the document with no slides at all.
  IniDetachItem(IniFindSection(writer.Document(), kTimesSection));
  const TRef<TZylSource> source = SourceOf(writer);
  EXPECT_EQ(source->SlideCount, 0);
  EXPECT_EQ(source->Length, 0);
  TSlideInfo timing;
  for (const int32_t position : {-1, 0, 5}) {
    // With no slides every position returns -1 with the lowest start, whatever its sign. Every
    // time gives no slide, and GetTransition returns null with duration 0.
    EXPECT_EQ(source->GetSlideTiming(position, timing), -1) << position;
    EXPECT_EQ(timing.Start, -2147483647) << position;
  }
  for (const double time : {-1.0, 0.0, 100.0}) EXPECT_EQ(source->SlideAtTime(time), -1) << time;
  double duration = 5;
  float smoothing = 5;
  EXPECT_EQ(source->GetTransition(0, duration, smoothing), nullptr);
  EXPECT_EQ(duration, 0);
  double loop = 5;
  EXPECT_FALSE(source->GetEndAction(0, loop));
}

TEST(ZylSourceNoSlides, ATimeLineOfZerosHoldsNoLaterTime) {
  TProjectWriter writer;
  writer.Slide({}).Slide({});
  // Writing 0 to both sync positions collapses the time line: Length is 0, and no time falls after
  // a start.
  IniWriteSectionInteger(writer.Document(), kTimesSection, u"opt_synchpos1", 0);
  IniWriteSectionInteger(writer.Document(), kTimesSection, u"opt_synchpos2", 0);
  const TRef<TZylSource> source = SourceOf(writer);
  EXPECT_EQ(source->Length, 0);
  EXPECT_EQ(source->SlideAtTime(5), -1);
  TSlideInfo timing;
  // Position 7 over two slides still reports pass 3 (7 / 2). Every pass has zero length, so End
  // stays 0.
  EXPECT_EQ(source->GetSlideTiming(7, timing), 3);
  EXPECT_EQ(timing.End, 0);
}

// --- Transitions ---

TEST(ZylSourceTransitions, SlideEffectsByName) {
  TProjectWriter writer;
  writer.Slide(SlideWith(3000, u"quick", 900))
      .Slide(SlideWith(3000, u"dissolve", 900, {{u"smoothline", u"0.3"}}))
      .Slide(SlideWith(3000, u"dissolve", 900, {{u"checked", u"0"}}))
      .Slide(SlideWith(3000, u"dissolve", 0, {{u"time", u"soon"}, {u"smoothline", u"wide"}}))
      .Slide(SlideWith(3000, u"default", 900))
      .Slide(SlideWith(3000, u"swap", 600, {{u"direction", u"0100"}, {u"depth", u"8"}}));
  // An unknown name such as "quick" gives no effect and zero duration. A "default" transition
  // without an effects library has nothing to draw from.
  const TRef<TZylSource> source = SourceOf(writer);  // no effects library: no random effects
  EXPECT_EQ(source->RandomEffectCount(), 0);
  double duration = -1;
  float smoothing = -1;
  EXPECT_EQ(source->GetTransition(0, duration, smoothing), nullptr);
  EXPECT_EQ(duration, 0);
  TRef<TZylEffect> dissolve = source->GetTransition(1, duration, smoothing);
  ASSERT_NE(dissolve, nullptr);
  EXPECT_EQ(dissolve->Kind, kEffectDissolve);
  EXPECT_EQ(dissolve->VariantCount, 1);
  EXPECT_EQ(duration, 900);
  // The slide's smoothline key sets the smoothing that GetTransition returns.
  EXPECT_FLOAT_EQ(smoothing, 0.3f);
  EXPECT_EQ(source->GetTransition(2, duration, smoothing), nullptr);  // unchecked
  // A time that is not a number, together with the slide's own 0 ms time, gives no transition and
  // a zero duration.
  EXPECT_EQ(source->GetTransition(3, duration, smoothing), nullptr);  // "soon" is no time
  EXPECT_EQ(duration, 0);
  EXPECT_EQ(source->GetTransition(4, duration, smoothing), nullptr);  // nothing to pick from
  // Position 11 over six slides is slide 5 in the next pass.
  TRef<TZylEffect> swap = source->GetTransition(5 + 6, duration, smoothing);  // a pass later
  ASSERT_NE(swap, nullptr);
  EXPECT_EQ(swap->Kind, kEffectSwap);
  EXPECT_EQ(OnSwitches(swap.Get()), std::vector<int32_t>{0});  // character 1 is switch 0
  // The depth key fills the first float parameter, and the other two come from defaults.
  EXPECT_EQ(swap->FloatParams, (std::vector<float>{8, 1, 60}));
}

TEST(ZylSourceTransitions, ParametersOfTheKindsAndTheirDefaults) {
  TProjectWriter writer;
  writer.LibraryEffect({.Name = u"hourhand", .StdIdx = 4, .Keys = {{u"action", u"11"}, {u"offset", u"12.5"}}})
      .Slide(SlideWith(3000, u"hourhand", 500, {{u"direction", u"111"}}))
      .Slide(SlideWith(3000, u"shapes", 500, {{u"action", u"1"}, {u"direction", u"011"}, {u"centerx", u"x"},
                                              {u"smoothline", u"0.05"}}))
      .Slide(SlideWith(3000, u"mosaic", 500, {{u"cols", u"4"}}))
      .Slide(SlideWith(3000, u"curling", 500, {{u"action", u"01"}, {u"direction", u"00000001"}, {u"usevolume", u"1"}}))
      .Slide(SlideWith(3000, u"curling", 500, {{u"action", u"01"}}))
      .Slide(SlideWith(3000, u"flip", 500, {{u"direction", u"1001"}, {u"spin_center", u"1"}}))
      .Slide(SlideWith(3000, u"gates", 500, {{u"direction", u"1"}}))
      .Slide(SlideWith(3000, u"push", 500, {{u"direction", u""}}));
  // The library direction is overwritten after the writer built the entry. The slide's own "111"
  // still decides the three directions used below.
  IniWriteString(IniFindObject(EffectLibraryObject(writer.Document()), u"hourhand"), u"direction", u"11111");
  const TRef<TZylSource> source = SourceOf(writer);
  // With Deterministic on and Seed 7, variant picks and the mosaic seed depend only on Seed and
  // the slide position.
  source->Deterministic = true;
  source->Seed = 7;
  double duration = 0;
  float smoothing = 0;

  TRef<TZylEffect> hourhand = source->GetTransition(0, duration, smoothing);
  ASSERT_NE(hourhand, nullptr);
  EXPECT_EQ(hourhand->VariantCount, 6);  // two actions (inherited) by three directions (own)
  EXPECT_EQ(hourhand->FloatParams, std::vector<float>{12.5f});
  // No smoothline key gives a SmoothLine of 0.35.
  EXPECT_DOUBLE_EQ(hourhand->SmoothLine, 0.35);

  TRef<TZylEffect> shapes = source->GetTransition(1, duration, smoothing);
  ASSERT_NE(shapes, nullptr);
  EXPECT_EQ(shapes->VariantCount, 2);  // a short action text reads its missing characters as off
  // The non-numeric centerx falls back on 50, like the missing center key.
  EXPECT_EQ(shapes->IntParams, (std::vector<int32_t>{50, 50}));
  EXPECT_DOUBLE_EQ(shapes->SmoothLine, 0.001);  // below 0.1

  TRef<TZylEffect> mosaic = source->GetTransition(2, duration, smoothing);
  ASSERT_NE(mosaic, nullptr);
  // The last entry is written as 2 ^ 7, the mosaic's position 2 xor Seed 7, which is 5.
  EXPECT_EQ(mosaic->IntParams, (std::vector<int32_t>{4, 1, 0, 2 ^ 7}));

  TRef<TZylEffect> curling = source->GetTransition(3, duration, smoothing);
  ASSERT_NE(curling, nullptr);
  EXPECT_EQ(OnSwitches(curling.Get()), (std::vector<int32_t>{1, 2, 11}));  // action 1, char 7 as switch 2, volume
  EXPECT_EQ(curling->IntParams, (std::vector<int32_t>{1, 0}));
  EXPECT_EQ(curling->FloatParams, (std::vector<float>{0, 0.125f}));
  // Curling without a direction text of its own gives no effect, even though it has an action.
  EXPECT_EQ(source->GetTransition(4, duration, smoothing), nullptr);  // no direction of its own

  TRef<TZylEffect> flip = source->GetTransition(5, duration, smoothing);
  ASSERT_NE(flip, nullptr);
  EXPECT_EQ(flip->VariantCount, 2);
  // Flip's direction "1001" and spin_center fill six switches, which make two variants.
  EXPECT_EQ(flip->Switches, (std::vector<bool>{false, true, false, true, true, false}));
  EXPECT_EQ(flip->FloatParams, std::vector<float>{0.5f});

  EXPECT_NE(source->GetTransition(6, duration, smoothing), nullptr);
  // Gates with one direction on plays, while push with an empty direction text has none on and
  // gives null.
  EXPECT_EQ(source->GetTransition(7, duration, smoothing), nullptr);  // no direction on
}

TEST(ZylSourceTransitions, MosaicSeedIsRandomOutsideTheDeterministicMode) {
  TProjectWriter writer;
  writer.Slide(SlideWith(3000, u"mosaic", 500));
  const TRef<TZylSource> source = SourceOf(writer);
  double duration = 0;
  float smoothing = 0;
  std::set<int32_t> seeds;
  // Outside deterministic mode every call draws a fresh mosaic seed below 2^24. Over eight calls
  // at least two seeds must differ.
  for (int32_t i = 0; i < 8; ++i) {
    TRef<TZylEffect> mosaic = source->GetTransition(0, duration, smoothing);
    ASSERT_NE(mosaic, nullptr);
    EXPECT_GE(mosaic->IntParams[3], 0);
    EXPECT_LE(mosaic->IntParams[3], 16777215);
    seeds.insert(mosaic->IntParams[3]);
  }
  EXPECT_GT(seeds.size(), 1u);
}

TEST(ZylSourceTransitions, OnlyTheNthActionDirectionPairStaysOn) {
  TZylEffect hourhand(kEffectHourHand);
  // Two actions, directions 0, 1 and 2 of nine.
  hourhand.Switches = {true, true, true, true, true, false, false, false, false, false, false};
  for (int32_t n = 0; n < 6; ++n) {
    const TRef<TZylEffect> picked = SelectEffectVariant(&hourhand, n);
    EXPECT_EQ(OnSwitches(picked.Get()), (std::vector<int32_t>{n / 3, 2 + n % 3})) << n;
  }
  // An action that is off brings no directions back.
  hourhand.Switches[0] = false;
  // With action 0 off, variant 1 is the first direction under action 1, so switches 1 and 3 stay
  // on.
  EXPECT_EQ(OnSwitches(SelectEffectVariant(&hourhand, 1).Get()), (std::vector<int32_t>{1, 3}));
  // Flip keeps its trailing switches; other kinds count every switch.
  TZylEffect flip(kEffectFlip);
  flip.Switches = {true, false, true, true, true, true};
  EXPECT_EQ(OnSwitches(SelectEffectVariant(&flip, 2).Get()), (std::vector<int32_t>{3, 4, 5}));
  TZylEffect gates(kEffectGates);
  gates.Switches = {false, true, false, true, true};
  // Gates has switches 1, 3 and 4 on, so variant 1, the second of those, keeps only switch 3.
  EXPECT_EQ(OnSwitches(SelectEffectVariant(&gates, 1).Get()), std::vector<int32_t>{3});
}

class ZylSourceRandom : public ::testing::Test {
protected:
  standins::TInstalledStandIns fStandIns;
};

TEST_F(ZylSourceRandom, CheckedLibraryEffectsMakeTheRandomList) {
  TProjectWriter writer;
  writer.LibraryTime(2000)
      .LibraryEffect({.Name = u"dissolve", .StdIdx = 2})
      .LibraryEffect({.Name = u"push", .StdIdx = 9, .Keys = {{u"direction", u"1111"}}})
      .LibraryEffect({.Name = u"gates", .Checked = false, .StdIdx = 6, .Keys = {{u"direction", u"1"}}})
      .LibraryEffect({.Name = u"nothing", .StdIdx = 3})
      .LibraryEffect({.Name = u"again", .StdIdx = 0})
      .Slide(SlideWith(3000, u"default", 0))
      .Slide(SlideWith(3000, u"defowntime", 700));
  const TRef<TZylSource> source = SourceOf(writer);
  // Of the five library entries only two enter the random list, and the unchecked gates is one of
  // those left out.
  EXPECT_EQ(source->RandomEffectCount(), 2);
  EXPECT_EQ(source->DefaultTransitionTime(), 2000);
  source->Deterministic = true;
  double duration = 0;
  float smoothing = 0;
  TRef<TZylEffect> first = source->GetTransition(0, duration, smoothing);
  ASSERT_NE(first, nullptr);
  // A "default" transition with time 0 takes the library time of 2000. Asking again in
  // deterministic mode gives the same kind and switches.
  EXPECT_EQ(duration, 2000);
  TRef<TZylEffect> again = source->GetTransition(0, duration, smoothing);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->Kind, first->Kind);
  EXPECT_EQ(again->Switches, first->Switches);
  EXPECT_NE(source->GetTransition(1, duration, smoothing), nullptr);
  // The "defowntime" slide also draws from the random list, but it keeps its own 700 ms.
  EXPECT_EQ(duration, 700);
}

TEST_F(ZylSourceRandom, RandomModeTakesTheNextEffectOnEveryAsk) {
  TProjectWriter writer;
  writer.LibraryTime(1000)
      .LibraryEffect({.Name = u"dissolve", .StdIdx = 2})
      .LibraryEffect({.Name = u"push", .StdIdx = 9, .Keys = {{u"direction", u"1111"}}})
      .Slide(SlideWith(3000, u"default", 0));
  const TRef<TZylSource> source = SourceOf(writer);
  double duration = 0;
  float smoothing = 0;
  for (int32_t round = 0; round < 3; ++round) {
    TRef<TZylEffect> first = source->GetTransition(0, duration, smoothing);
    TRef<TZylEffect> second = source->GetTransition(0, duration, smoothing);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Two successive asks for one slide never give the same kind when the list holds two effects.
    EXPECT_NE(first->Kind, second->Kind) << round;
  }
}

TEST_F(ZylSourceRandom, VariantParityFollowsTheSlideOrAlternates) {
  TProjectWriter writer;
  writer.LibraryTime(1000).LibraryEffect({.Name = u"push", .StdIdx = 9, .Keys = {{u"direction", u"1111"}}});
  for (int32_t i = 0; i < 4; ++i) writer.Slide(SlideWith(3000, u"default", 0));
  const TRef<TZylSource> source = SourceOf(writer);
  double duration = 0;
  float smoothing = 0;
  // Deterministic: n = (s xor Seed) mod 4, moved on by one when its parity
  // differs from the slide's.
  source->Deterministic = true;
  const struct {
    int32_t Seed, Slide, Switch;
  } cases[] = {{0, 0, 0}, {0, 1, 1}, {0, 2, 2}, {0, 3, 3}, {1, 0, 2}, {1, 1, 1}, {1, 2, 0}, {1, 3, 3}};
  for (const auto& c : cases) {
    source->Seed = c.Seed;
    TRef<TZylEffect> push = source->GetTransition(c.Slide, duration, smoothing);
    ASSERT_NE(push, nullptr);
    EXPECT_EQ(OnSwitches(push.Get()), std::vector<int32_t>{c.Switch}) << c.Seed << " " << c.Slide;
  }
  // Random: odd and even variants alternate, starting odd.
  source->Deterministic = false;
  // Each random ask alternates parity, so asks 0, 2, 4 and 6 get odd switches.
  for (int32_t i = 0; i < 8; ++i) {
    TRef<TZylEffect> push = source->GetTransition(0, duration, smoothing);
    ASSERT_NE(push, nullptr);
    const std::vector<int32_t> on = OnSwitches(push.Get());
    ASSERT_EQ(on.size(), 1u);
    EXPECT_EQ(on[0] % 2, i % 2 == 0 ? 1 : 0) << i;
  }
}

TEST_F(ZylSourceRandom, CustomEffectsPlayTheirVariantSections) {
  TProjectWriter writer;
  writer.LibraryTime(1000)
      .LibraryEffect({.Name = u"mycustom",
                      .StdIdx = 20,
                      .Keys = {{u"base", u"custom"}, {u"slide_1", u"v1"}, {u"slide_2", u"v2"}, {u"variants", u"11"}}})
      .LibraryEffect({.Name = u"other", .StdIdx = 20, .Keys = {{u"base", u"Custom"}, {u"slide_1", u"v1"}, {u"variants", u"0"}}})
      .Slide(SlideWith(3000, u"mycustom", 800));
  // Each custom variant's settings live in an effect_ section named by its slide_ key.
  IniWriteSectionString(writer.Document(), u"effect_v1", u"CoverMode", u"1");
  IniWriteSectionString(writer.Document(), u"effect_v2", u"CoverMode", u"2");
  IniWriteString(IniFindObject(EffectLibraryObject(writer.Document()), u"mycustom"), u"variants", u"11");
  const TRef<TZylSource> source = SourceOf(writer);
  // The base name matches without regard to case. Mycustom adds one entry per variant that is on,
  // while other's variant is off.
  EXPECT_EQ(source->RandomEffectCount(), 2);  // both variants of mycustom, none of other
  // The slide plays its effect's first variant that is on.
  IniWriteString(IniFindObject(EffectLibraryObject(writer.Document()), u"mycustom"), u"variants", u"01");
  double duration = 0;
  float smoothing = 0;
  TRef<TZylEffect> custom = source->GetTransition(0, duration, smoothing);
  ASSERT_NE(custom, nullptr);
  EXPECT_EQ(custom->Kind, kEffectCustom);
  EXPECT_TRUE(custom->Name.empty());
  EXPECT_EQ(custom->Switches, std::vector<bool>{true});
  // The effect's Resource is the chosen variant's section, which is why CoverMode reads 2.
  EXPECT_EQ(IniReadString(custom->Resource.Get(), u"CoverMode", u""), u"2");
  EXPECT_EQ(duration, 800);
}

// --- Slide order ---

TEST(ZylSourceSlideOrder, SourcesOverOneProjectPathShareOneTable) {
  // Each project gets the same path option and three slides with IDs s1 to s3.
  auto writeProject = [](TProjectWriter& writer, const UString& path) {
    writer.Option(kProjectFilePathKey, path);
    for (int32_t i = 0; i < 3; ++i) writer.Slide({.SlideID = u"s" + IntegerToText(i + 1)});
  };
  TProjectWriter a, b, c;
  writeProject(a, u"/shows/shared-order.zyl");
  writeProject(b, u"/shows/shared-order.zyl");
  writeProject(c, u"/shows/another-order.zyl");
  const TRef<TZylSource> first = SourceOf(a);
  const TRef<TZylSource> second = SourceOf(b);
  // Sources whose documents name the same project path share one order table, while a different
  // path gets its own.
  TSlideRandomList* table = GetSlideOrder(a.Document());
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(GetSlideOrder(b.Document()), table);
  EXPECT_NE(GetSlideOrder(c.Document()), table);
  ASSERT_EQ(table->Order.size(), 3u);

  // Swap positions 0 and 2 in the shared table; pinning puts section 1 back.
  std::swap(table->Order[0].Index, table->Order[2].Index);
  // The swap shows through b's document at once, because both documents use the shared table.
  EXPECT_EQ(ReadSlideID(GetSlideSection(b.Document(), 0)), u"s3");
  EXPECT_EQ(PinSlideOrder(b.Document(), 0), table);
  EXPECT_EQ(ReadSlideID(GetSlideSection(a.Document(), 0)), u"s1");
  EXPECT_EQ(ReadSlideID(GetSlideSection(a.Document(), 2)), u"s3");
  // Positions beyond the table grow it as the identity.
  EXPECT_EQ(GetSlideSection(a.Document(), 5), nullptr);
  EXPECT_EQ(table->Order.size(), 6u);
  EXPECT_EQ(table->Order[5].Index, 5);

  TProjectWriter plain;
  plain.Slide({.SlideID = u"only"});
  // A project without a path option has no table, and its sections are read in written order. A
  // negative position gives null.
  EXPECT_EQ(GetSlideOrder(plain.Document()), nullptr);
  EXPECT_EQ(ReadSlideID(GetSlideSection(plain.Document(), 0)), u"only");
  EXPECT_EQ(GetSlideSection(plain.Document(), -1), nullptr);
}

// --- Random numbers and the clock ---

TEST(ZylSourceRandomNumbers, ShufflesPermuteAndRandom24StaysInRange) {
  std::vector<int32_t> values(50);
  std::iota(values.begin(), values.end(), 0);
  // Shuffling keeps every value exactly once, which sorting and comparing against 0 to 49
  // confirms.
  ShuffleIntegers(values.data(), 50);
  std::vector<int32_t> sorted = values;
  std::ranges::sort(sorted);
  for (int32_t i = 0; i < 50; ++i) EXPECT_EQ(sorted[static_cast<size_t>(i)], i);

  std::vector<TPair> pairs(40);
  for (int32_t i = 0; i < 40; ++i) pairs[static_cast<size_t>(i)].Index = i;
  // ShufflePairs keeps every index once and leaves the pairs sorted by Key, with every key below
  // 1000000.
  ShufflePairs(pairs.data(), 40);
  std::set<int32_t> indexes;
  for (size_t i = 0; i < pairs.size(); ++i) {
    indexes.insert(pairs[i].Index);
    EXPECT_LT(pairs[i].Key, 1000000);
    if (i > 0) { EXPECT_LE(pairs[i - 1].Key, pairs[i].Key); }
  }
  EXPECT_EQ(indexes.size(), 40u);

  for (int32_t i = 0; i < 1000; ++i) {
    const int32_t r = Random24();
    ASSERT_GE(r, 0);
    ASSERT_LE(r, 16777215);
  }
  // RandomBelow(0) gives 0.
  EXPECT_EQ(RandomBelow(0), 0);
}

TEST(ZylSourceClock, TimingAnswersThroughItsInterface) {
  const TRef<TTiming> timing = MakeRef<TTiming>();
  timing->Time = 1234.5;
  ITiming* clock = nullptr;
  // The ITiming view reads the same Time that was set on the object.
  ASSERT_EQ(timing->QueryInterface(ITiming::IID, reinterpret_cast<void**>(&clock)), S_OK);
  EXPECT_EQ(clock->GetTime(), 1234.5);
  // A successful QueryInterface adds a reference, which this drop balances so the TRef's own
  // release ends the object.
  TRefObject::DropReference(timing.Get());
}

}  // namespace
}  // namespace tamrel
