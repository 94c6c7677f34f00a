/*
 * Tests for the project layout readers and writers, run on INI documents parsed from inline text
 * or built empty in memory. The readers are expected to fall back to fixed defaults for missing
 * sections, unknown words and values that do not parse, and to match section names, keys and class
 * names in any letter case. Transition lookups follow `ref` chains from a slide's effect through
 * the effect library and stop on cycles. The last test writes a whole project with
 * `TProjectWriter` into the fixture's temporary folder, loads it from disk, and checks the same
 * readers against it.
 */
#include "project/layout/kxZylProjectLayout.h"

#include <gtest/gtest.h>

#include "formats/objtext/kxIni.h"
#include "formats/services/ProjectServices.h"
#include "tests/core/TestFolder.h"
#include "tests/formats/IniTestText.h"
#include "tests/projectfiles/ProjectWriter.h"

namespace tamrel {
namespace {

using projectfiles::TProjectWriter;

// Each call parses its text into a new document, so no case shares state with another.
TRef<TIniFile> DocumentOf(const char* text) { return testing::ParseDocument(text); }

// The readers' answers for small documents, one row each.
TEST(ProjectLayout, ReadersTable) {
  // One row per document: the expected repeat mode, slide count and end action of slide 1.
  struct TCase {
    const char* Text;
    TRepeatMode Repeat;
    int32_t SlideCount;
    TSlideEndAction EndAction;  // of slide 1
  };
  // Repeat words match in any case ("Close", "STOP"); an unknown word ("closed") or an empty value
  // gives Repeat. A count such as "x3" or "-4" reads as 0. The end-action key matches in any case,
  // and an unknown action ("jump") gives None.
  const TCase cases[] = {
      {"[Main]\r\nopt_repeat=Close\r\n", TRepeatMode::Close, 0, TSlideEndAction::None},
      {"[Main]\r\nopt_repeat=STOP\r\n", TRepeatMode::Stop, 0, TSlideEndAction::None},
      {"[Main]\r\nopt_repeat=closed\r\n", TRepeatMode::Repeat, 0, TSlideEndAction::None},
      {"[Main]\r\nopt_repeat=\r\n", TRepeatMode::Repeat, 0, TSlideEndAction::None},
      {"[Times]\r\nopt_slidescount=2\r\n[Slide1]\r\nPers_EndAction=\r\n", TRepeatMode::Repeat, 2,
       TSlideEndAction::None},
      {"[Times]\r\nopt_slidescount=1\r\n[Slide1]\r\nPERS_ENDACTION=Loop\r\n", TRepeatMode::Repeat, 1,
       TSlideEndAction::Loop},
      {"[Times]\r\nopt_slidescount=1\r\n[Slide1]\r\nPers_EndAction=pause\r\n", TRepeatMode::Repeat, 1,
       TSlideEndAction::Pause},
      {"[Times]\r\nopt_slidescount=1\r\n[Slide1]\r\nPers_EndAction=Timer\r\n", TRepeatMode::Repeat, 1,
       TSlideEndAction::Timer},
      {"[Times]\r\nopt_slidescount=1\r\n[Slide1]\r\nPers_EndAction=jump\r\n", TRepeatMode::Repeat, 1,
       TSlideEndAction::None},
      {"[Times]\r\nopt_slidescount=x3\r\n", TRepeatMode::Repeat, 0, TSlideEndAction::None},
      {"[Times]\r\nopt_slidescount=-4\r\n", TRepeatMode::Repeat, 0, TSlideEndAction::None},
      {"", TRepeatMode::Repeat, 0, TSlideEndAction::None},
  };
  for (const TCase& c : cases) {
    // Tags any failure with the document text, so the failing row can be told apart.
    SCOPED_TRACE(c.Text);
    const TRef<TIniFile> document = DocumentOf(c.Text);
    EXPECT_EQ(ReadShowOptions(document.Get()).RepeatMode, c.Repeat);
    EXPECT_EQ(ReadSlideCount(document.Get()), c.SlideCount);
    // Most rows have no `[Slide1]`, so `SlideSection` returns null here and `ReadSlideEndAction`
    // must accept null and answer None.
    EXPECT_EQ(ReadSlideEndAction(SlideSection(document.Get(), 1)), c.EndAction);
  }
}

TEST(ProjectLayout, DocumentWithoutMainGivesEveryDefault) {
  const TRef<TIniFile> document = DocumentOf("[Times]\r\nopt_slidescount=1\r\n");
  const TShowOptions options = ReadShowOptions(document.Get());
  EXPECT_EQ(options.RepeatMode, TRepeatMode::Repeat);
  // Without `[Main]`, pause-when-inactive defaults to true and every other option is false or
  // zero.
  EXPECT_TRUE(options.PauseWhenInactive);
  EXPECT_FALSE(options.ManualShow);
  EXPECT_EQ(options.HiderColor, 0);
  EXPECT_EQ(options.UnsharpAmount, 0.0f);
  EXPECT_EQ(options.MotionBlurFrames, 0);
  EXPECT_EQ(options.MotionBlurFade, 0);
  EXPECT_EQ(ReadDefaultTransitionTime(document.Get()), 0.0);

  // A missing slide section: no identifier, no end action, no program.
  const TIniList* missing = SlideSection(document.Get(), 1);
  EXPECT_EQ(missing, nullptr);
  EXPECT_EQ(ReadSlideID(missing), u"");
  EXPECT_EQ(ReadSlideEndAction(missing), TSlideEndAction::None);
  // Filled beforehand so the test can tell that a false result leaves the out parameter untouched.
  UString program = u"kept";
  EXPECT_FALSE(ReadSlideRunApp(missing, program));
  EXPECT_EQ(program, u"kept");
}

TEST(ProjectLayout, MalformedValuesReadAsDefaults) {
  // Each value is malformed for its type. "0x12" is not taken as hex, 1e999 overflows a float,
  // 9999999999 overflows 32 bits, "fast" is no time and "12a" is no number. Each of these reads as
  // its default.
  const TRef<TIniFile> document = DocumentOf(
      "[Main]\r\nopt_pausewheninactive=yes\r\nopt_manualshow=1\r\nopt_scr_hidercolor=0x12\r\n"
      "opt_scr_unsharpamount=1e999\r\nopt_motion_blur_frames=4\r\nopt_motion_blur_fade=9999999999\r\n"
      "object TheEffect:AnEffect\r\n  time=fast\r\nend\r\n"
      "[Times]\r\nopt_synchpos1=12a\r\nopt_synchpos2=4000\r\n");
  const TShowOptions options = ReadShowOptions(document.Get());
  EXPECT_TRUE(options.PauseWhenInactive);
  // "1" reads as true. "yes" above shows nothing, because its default is already true.
  EXPECT_TRUE(options.ManualShow);
  EXPECT_EQ(options.HiderColor, 0);
  EXPECT_EQ(options.UnsharpAmount, 0.0f);
  EXPECT_EQ(options.MotionBlurFrames, 4);
  EXPECT_EQ(options.MotionBlurFade, 0);
  EXPECT_EQ(ReadDefaultTransitionTime(document.Get()), 0.0);
  // A slide's end time comes from `opt_synchpos<N>` in `[Times]`: slide 1 ("12a") gives 0, slide 2
  // gives 4000, and slide 3 has no key and gives 0.
  EXPECT_EQ(ReadSlideEndTime(document.Get(), 1), 0);
  EXPECT_EQ(ReadSlideEndTime(document.Get(), 2), 4000);
  EXPECT_EQ(ReadSlideEndTime(document.Get(), 3), 0);
}

TEST(ProjectLayout, SlideKeysIgnoreCase) {
  // Section names and keys appear in lower and upper case. Slide 2 asks to run a program but names
  // an empty one.
  const TRef<TIniFile> document =
      DocumentOf("[slide1]\r\nslideid=Beach\r\npers_runapp=1\r\nrunappfn=/bin/true\r\n"
                 "[SLIDE2]\r\nSLIDEID=Dunes\r\nPers_RunApp=1\r\nRunAppFN=\r\n");
  EXPECT_EQ(ReadSlideID(SlideSection(document.Get(), 1)), u"Beach");
  EXPECT_EQ(ReadSlideID(SlideSection(document.Get(), 2)), u"Dunes");
  UString program;
  EXPECT_TRUE(ReadSlideRunApp(SlideSection(document.Get(), 1), program));
  EXPECT_EQ(program, u"/bin/true");
  UString none = u"kept";
  // An empty program name counts as no program even when `Pers_RunApp` is 1.
  EXPECT_FALSE(ReadSlideRunApp(SlideSection(document.Get(), 2), none));
  EXPECT_EQ(none, u"kept");
}

TEST(ProjectLayout, MusicObjectIsCreatedWhenMissing) {
  // The document has no `[Main]`. Asking for the music object creates it there, keyed and classed
  // "Music", and a second call returns the same object instead of adding another.
  const TRef<TIniFile> document = DocumentOf("[Times]\r\nopt_slidescount=0\r\n");
  TIniObject* music = ProjectMusicObject(document.Get());
  ASSERT_NE(music, nullptr);
  EXPECT_EQ(IniGetKey(music), u"Music");
  EXPECT_EQ(music->Value().ToText(), u"Music");
  EXPECT_EQ(music->Owner(), MainSection(document.Get()));
  EXPECT_EQ(ProjectMusicObject(document.Get()), music);
  EXPECT_EQ(IniObjectListCount(MainSection(document.Get())->ChildObjects()), 1);

  // An existing one is found by its class, whatever its name.
  const TRef<TIniFile> named = DocumentOf("[Main]\r\nobject Songs:MUSIC\r\nend\r\n");
  EXPECT_EQ(IniGetKey(ProjectMusicObject(named.Get())), u"Songs");
}

TEST(ProjectLayout, HeaderOfTheCurrentLayout) {
  const TRef<TIniFile> document = MakeRef<TIniFile>();
  // The version text is stored exactly as given, trailing space included.
  WriteProjectHeader(document.Get(), u"Tool 1.0", u"11.012 ");
  TIniFile* doc = document.Get();
  EXPECT_EQ(IniReadSectionString(doc, u"Main", u"filetype", u""), u"Project file of ZYL Orbis");
  EXPECT_EQ(IniReadSectionString(doc, u"Main", u"CreationTool", u""), u"Tool 1.0");
  EXPECT_EQ(IniReadSectionString(doc, u"Main", u"ZylVersion", u""), u"11.012 ");
  EXPECT_EQ(IniReadSectionInteger(doc, u"Main", u"globalversion", 0), 1);
  EXPECT_EQ(IniReadSectionInteger(doc, u"Main", u"minorversion", 0), 34);
  EXPECT_EQ(IniReadSectionString(doc, u"Main", u"type", u""), u"save");
}

TEST(ProjectLayout, TransitionKeysInheritAlongReferences) {
  // `[Main]`'s TheEffect is the library. Slide 1's effect refers to mosaic, mosaic refers to
  // tiles, and tiles refers back to mosaic. The lookup tries the effect's own keys, then the
  // referenced library children, then the library object.
  const TRef<TIniFile> document = DocumentOf(
      "[Main]\r\nobject TheEffect:AnEffect\r\n  time=1200\r\n  cols=9\r\n  checked=0\r\n"
      "  object mosaic:mosaic\r\n    ref=tiles\r\n    rows=3\r\n  end\r\n"
      "  object tiles:tiles\r\n    ref=mosaic\r\n    appearence=2\r\n  end\r\nend\r\n"
      "[Slide1]\r\nobject TheEffect:AnEffect\r\n  ref=mosaic\r\n  rows=5\r\nend\r\n");
  const TIniObject* library = EffectLibraryObject(document.Get());
  const TIniObject* effect = IniFindObject(SlideSection(document.Get(), 1), u"TheEffect");
  const auto value = [&](const UString& key) {
    return IniGetString(FindTransitionKey(effect, library, key));
  };
  EXPECT_EQ(value(u"rows"), u"5");         // its own
  // The key matches "appearence" in any case. It is found in tiles, and reaching mosaic again ends
  // the chain instead of looping.
  EXPECT_EQ(value(u"Appearence"), u"2");   // two references away (the cycle back ends the chain)
  EXPECT_EQ(value(u"cols"), u"9");         // the library object
  EXPECT_EQ(value(u"time"), u"1200");
  // The library has "checked", but that key is not among the inherited ones.
  EXPECT_EQ(FindTransitionKey(effect, library, u"checked"), nullptr);  // never inherited
  EXPECT_EQ(FindTransitionKey(effect, library, u"angle"), nullptr);
  // The default transition time is the library object's `time`, 1200.
  EXPECT_EQ(ReadDefaultTransitionTime(document.Get()), 1200.0);
  EXPECT_TRUE(IsInheritedTransitionKey(u"3DVOLUME"));
  // The inherited-key check ignores case, and `ref` itself is never inherited.
  EXPECT_FALSE(IsInheritedTransitionKey(u"ref"));
}

// `TestFolder` provides the temporary folder that `Path` resolves into.
class ProjectWriterFile : public TestFolder {};

// A written and saved project reads back through the layout's readers.
TEST_F(ProjectWriterFile, SavedProjectReadsBack) {
  // The screen size given here comes back as `ScreenWidth`.
  TProjectWriter writer(1280, 720);
  writer.Option(u"opt_repeat", u"stop")
      .LibraryTime(800)
      .LibraryEffect({.Name = u"dissolve"})
      .Clip({.GUID = u"{C1}", .FileName = u"/media/long.mp4"})
      .MusicTrack({{.FileName = u"/media/song.mp3", .Duration = 5000}})
      .Slide({.Duration = 3000,
              .SlideID = u"First",
              .Media = projectfiles::TSlideMedia{.File = u"/media/Beach.jpg",
                                                 .KeyPoints = {{.Time = 0}, {.Time = 3000, .Zoom = 120}}},
              .Transition = projectfiles::TTransition{.Ref = u"dissolve", .Time = 1000}})
      .Slide({.Duration = 2500,
              .EndAction = u"pause",
              .Media = projectfiles::TSlideMedia{.Kind = projectfiles::TMediaKind::Video, .ClipGUID = u"{c1}"}});
  ASSERT_TRUE(writer.SaveTo(Path("src.zyl")));

  const TRef<TIniFile> document = MakeRef<TIniFile>();
  ASSERT_TRUE(document->LoadFromFile(Path("src.zyl")));
  TIniFile* doc = document.Get();
  EXPECT_EQ(ReadShowOptions(doc).RepeatMode, TRepeatMode::Stop);
  EXPECT_EQ(ReadShowOptions(doc).ScreenWidth, 1280);
  EXPECT_EQ(ReadSlideCount(doc), 2);
  EXPECT_EQ(ReadSlideEndTime(doc, 1), 3000);
  // End times add up slide durations: 3000 + 2500 = 5500.
  EXPECT_EQ(ReadSlideEndTime(doc, 2), 5500);
  // `LibraryTime(800)` sets the library's time, which the reader returns as the default transition
  // time.
  EXPECT_EQ(ReadDefaultTransitionTime(doc), 800.0);
  EXPECT_EQ(ReadSlideID(SlideSection(doc, 1)), u"First");
  EXPECT_EQ(ReadSlideEndAction(SlideSection(doc, 2)), TSlideEndAction::Pause);
  EXPECT_EQ(IniReadSectionInteger(doc, u"Main", u"minorversion", 0), kMinorVersion);

  TIniObject* root = GetOrCreateRootContainer(SlideSection(doc, 1));
  // The image object is expected under the name "Beach", the base name of the slide's file.
  TIniObject* image = IniFindObjectOfClass(root, u"Beach", u"Image");
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(IniReadString(image, u"ImageName", u""), u"/media/Beach.jpg");
  // KeyPoint2 is the second key point, and its zoom is stored as the text "120".
  EXPECT_EQ(IniReadString(IniFindObject(image, u"KeyPoint2"), u"Zoom", u""), u"120");
  EXPECT_EQ(IniReadString(IniFindObject(SlideSection(doc, 1), u"TheEffect"), u"ref", u""), u"dissolve");
  // A library effect is stored as an object whose name and class are both its name.
  EXPECT_NE(IniFindObjectOfClass(EffectLibraryObject(doc), u"dissolve", u"dissolve"), nullptr);

  const TIniObject* video = IniFindObjectByClass(GetOrCreateRootContainer(SlideSection(doc, 2)), u"Video");
  // Slide 2 refers to "{c1}" while the clip was written as "{C1}", so the GUID lookup must ignore
  // case.
  const TIniObject* clip = FindVideoClipByGUID(ClipStoreSection(doc), IniReadString(video, u"ClipGUID", u""));
  ASSERT_NE(clip, nullptr);
  EXPECT_EQ(IniReadString(clip, u"FileName", u""), u"/media/long.mp4");

  // The music object's first child is the track, and the track's first child carries the file
  // name.
  const TIniObject* track = IniFirstObject(FindMusicObject(MainSection(doc)));
  ASSERT_NE(track, nullptr);
  EXPECT_EQ(IniReadString(IniFirstObject(track), u"FileName", u""), u"/media/song.mp3");
}

}  // namespace
}  // namespace tamrel
