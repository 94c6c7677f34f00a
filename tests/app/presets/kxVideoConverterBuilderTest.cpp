/*
 * Tests the video-converter project builder and its preview worker. The first tests load a preset
 * from kBody and kTemplate, build projects from generated clips, and check the slide count, the
 * running end times in "Times", the "Main" keys, the resolution choice, trimming, enum and
 * checkbox substitutions, fresh GUIDs and a save/reload round trip. The worker tests drive
 * TThreadVCBuilder with a gated preset that blocks inside GetSlideSection and with a fake clock
 * injected through TClock. This lets a test hold a build, stack requests behind it and measure the
 * spacing between posts without real waiting. The last test feeds built projects to PlainShowOf to
 * check the pass-through placement of each clip.
 */
#include "app/presets/kxVideoConverterBuilder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <set>
#include <stdexcept>
#include <vector>

#include "app/data/vcProgramData.h"
#include "app/presets/kxVideoPreset.h"
#include "core/events/kxAppPostman.h"
#include "core/files/kpFileUtils.h"
#include "core/text/kxStrings.h"
#include "core/text/kxUTF8.h"
#include "encoder/job/ClipPassThrough.h"
#include "encoder/params/EncoderParams.h"
#include "formats/objtext/kxIni.h"
#include "imaging/pixels/kxColorTypes.h"
#include "media/video/kxVideoSource.h"
#include "tests/app/presets/PresetTestKit.h"
#include "tests/core/PumpApplication.h"
#include "tests/kits/media/MediaFixtures.h"

namespace tamrel {
namespace {

using testing::TPresetFolder;

// Passed as the count, this means "to the end of the list"; Build cuts any count that runs past
// the list, as the single-file test expects.
constexpr int32_t kAll = std::numeric_limits<int32_t>::max();

// Builds encoder arguments from a test pattern of the given size and length, adds libx264
// ultrafast yuv420p options, and hands them to MediaFixture under the given name; the UTF-8 path
// it returns is converted to UTF-16.
UString Clip(const char* name, int width, int height, double seconds) {
  const std::string path =
      MediaFixture(name, [&] {
        std::vector<std::string> args = TestPattern(width, height, seconds);
        for (const char* option : {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"})
          args.push_back(option);
        return args;
      }());
  return Utf8ToUtf16(path);
}
// The 4, 5 and 6 second lengths give distinct slide lengths and end times. Clip5's 176x144 differs
// from the 160x120 of the others, so the resolution test can tell which file decided the frame
// size.
UString Clip4() { return Clip("vcbuilder-4s.mp4", 160, 120, 4); }
UString Clip5() { return Clip("vcbuilder-5s.mp4", 176, 144, 5); }
UString Clip6() { return Clip("vcbuilder-6s.mp4", 160, 120, 6); }

// Declares the properties and one slide description. Start, Length and Speed feed
// Clip:StartVideoTime, Clip:Duration and Clip:FPSMultiplier. The Quality key applies only for "hq"
// and carries a child HQ=1. Logo set to "1" copies the Src section's Logo object, copies Logo:Text
// into Clip:Caption, and names a source path "Missing" that the template lacks.
const char* const kBody =
    "<properties>"
    "<prop guid=\"Resolution\" subtype=\"Resolution\" default=\"Auto\"/>"
    "<prop guid=\"Start\"/><prop guid=\"Length\"/><prop guid=\"Speed\"/>"
    "<prop guid=\"Quality\" subtype=\"enum\"><prop guid=\"hq\"/><prop guid=\"lq\"/></prop>"
    "<prop guid=\"Logo\" subtype=\"checkbox\"><prop guid=\"0\"/><prop guid=\"1\"/></prop>"
    "</properties>\n"
    "<slide><sectionlink section=\"Tpl\"/><subst section=\"Src\">"
    "<key guid=\"Start\" name=\"Clip:StartVideoTime\"/>"
    "<key guid=\"Length\" name=\"Clip:Duration\"/>"
    "<key guid=\"Speed\" name=\"Clip:FPSMultiplier\"/>"
    "<key guid=\"Quality\" enum=\"hq\" name=\"Clip:Quality\"><key name=\"Clip:HQ\" value=\"1\"/></key>"
    "<key guid=\"Logo\" enum=\"1\"><key name=\":\" sourcepath=\"Logo\"/>"
    "<key name=\"Clip:Caption\" sourcepath=\"Logo:Text\"/><key name=\":\" sourcepath=\"Missing\"/></key>"
    "</subst></slide>\n";

// Main's opt_scr_width=1 is expected to be overwritten and Custom=kept to survive. Src holds a
// Logo text object whose old id and GUID must be replaced. Tpl holds the nested container, Frame
// and Inner objects, and a Clip image that the tests expect to turn into a Video.
const char* const kTemplate =
    "[Main]\nopt_scr_width=1\nCustom=kept\n"
    "[Src]\nobject container:Container\n  object Logo:Text\n    id=old\n    GUID=old\n    Text=hello\n  end\nend\n"
    "[Tpl]\nobject container:Container\n  object Frame:Rectangle\n    object Inner:Shape\n    end\n  end\n"
    "  object Clip:Image\n    ImageIndex=1\n    ImageName=pic.jpg\n  end\nend\n";

// Each test gets a fresh preset folder and a preset loaded from kBody and kTemplate. The load can
// yield null, so tests assert the preset before using it.
struct BuilderFixture : ::testing::Test {
  TPresetFolder folder;
  TRef<TZYLVideoPreset> preset = folder.Load(kBody, kTemplate);

  void SetValue(const char16_t* path, const UString& value) { preset->FindProp(path)->SetValue(value); }

  // Files keep their order in the list. Each preset in own is attached as the object of the entry
  // at the same index, starting at the first file. With first=-1 and count=kAll every file is
  // built, and the result is null when nothing is built.
  TRef<TIniFile> Build(std::initializer_list<UString> files, int32_t first = -1, int32_t count = kAll,
                       std::initializer_list<TZYLVideoPreset*> own = {}) {
    TRef<TStringList> list = MakeRef<TStringList>();
    for (const UString& file : files) list->AppendString(file);
    int32_t i = 0;
    for (TZYLVideoPreset* filePreset : own) list->SetObjectAt(i++, filePreset);
    return MakeRef<TVideoConvertBuilder>(list.Get())->Build(preset.Get(), first, count);
  }
};

UString Read(TIniFile* document, const UString& section, const UString& key) {
  return IniReadSectionString(document, section, key, u"<none>");
}

// Follows Slide<n>, then container, then Clip, and gives null at the first missing step, so a
// missing slide fails an ASSERT_NE instead of crashing.
TIniObject* ClipOf(TIniFile* document, int32_t slide) {
  TIniList* section = IniFindSection(document, u"Slide" + IntegerToText(slide));
  TIniObject* container = section ? IniFindObject(section, u"container") : nullptr;
  return container ? IniFindObject(container, u"Clip") : nullptr;
}

// Returns an empty string when the slide or its TheEffect object is absent.
UString EffectRefOf(TIniFile* document, int32_t slide) {
  TIniList* section = IniFindSection(document, u"Slide" + IntegerToText(slide));
  TIniObject* effect = section ? IniFindObject(section, u"TheEffect") : nullptr;
  return effect ? IniReadString(effect, u"ref", UString()) : UString();
}

TEST_F(BuilderFixture, ThreeClipsMakeThreeSlidesWithRunningEndTimesTheFileAndTheQuickEffect) {
  ASSERT_TRUE(preset);
  TRef<TIniFile> project = Build({Clip4(), Clip5(), Clip6()});
  ASSERT_TRUE(project);
  EXPECT_EQ(Read(project.Get(), u"Times", u"opt_slidescount"), u"3");
  EXPECT_EQ(Read(project.Get(), u"Times", u"opt_synchpos1"), u"4000");
  EXPECT_EQ(Read(project.Get(), u"Times", u"opt_synchpos2"), u"9000");
  // The end times accumulate: 4000, then 4000+5000=9000, then 9000+6000=15000.
  EXPECT_EQ(Read(project.Get(), u"Times", u"opt_synchpos3"), u"15000");
  const UString files[] = {Clip4(), Clip5(), Clip6()};
  std::set<UString> slideIds;
  for (int32_t slide = 1; slide <= 3; ++slide) {
    TIniObject* clip = ClipOf(project.Get(), slide);
    ASSERT_NE(clip, nullptr) << slide;
    // The template's image became the file's video.
    EXPECT_EQ(IniGetString(clip), u"Video");
    EXPECT_EQ(IniReadString(clip, u"FileName", UString()), files[slide - 1]);
    // Slide n's clip lasts 3000+1000*n ms, so slides 1 to 3 give 4000, 5000 and 6000.
    EXPECT_EQ(IniReadString(clip, u"Duration", UString()), IntegerToText(3000 + 1000 * slide));
    EXPECT_EQ(IniFindItem(clip, u"ImageName"), nullptr);
    EXPECT_EQ(EffectRefOf(project.Get(), slide), u"quick");
    slideIds.insert(Read(project.Get(), u"Slide" + IntegerToText(slide), u"SlideID"));
  }
  // Three distinct IDs in the set show that every slide got its own SlideID.
  EXPECT_EQ(slideIds.size(), 3u);
  // "Main" is the template's, with the program's keys and the default size.
  EXPECT_EQ(Read(project.Get(), u"Main", u"Custom"), u"kept");
  EXPECT_EQ(Read(project.Get(), u"Main", u"ProgramID"), u"VideoConverter");
  EXPECT_NE(Read(project.Get(), u"Main", u"CreationTool"), u"<none>");
  EXPECT_EQ(Read(project.Get(), u"Main", u"opt_scr_width"), u"1920");
  EXPECT_EQ(Read(project.Get(), u"Main", u"opt_scr_height"), u"1080");
  const UString first = Clip4();
  // The output sits beside the first file, and its base name gets ".converted.mp4" as the
  // extension.
  EXPECT_EQ(Read(project.Get(), u"Main", u"opt_vidmp4fn"),
            ExtractFolderPart(first, true) + u"vcbuilder-4s.converted.mp4");
}

TEST_F(BuilderFixture, FrameSizeFollowsTheResolutionValue) {
  ASSERT_TRUE(preset);
  struct Case {
    const char16_t* value;
    bool single;
    const char16_t* width;
    const char16_t* height;
  };
  // "Auto" and the empty value take the single clip's own 176x144. Lowercase "auto" with two
  // files, an unparsable value, a zero width and a missing height all fall back to 1920x1080. Both
  // "x" and ":" are accepted as separators.
  const Case cases[] = {
      {u"Auto", true, u"176", u"144"},       {u"", true, u"176", u"144"},
      {u"auto", false, u"1920", u"1080"},    {u"1280x720", true, u"1280", u"720"},
      {u"1280:720", false, u"1280", u"720"}, {u"wide", true, u"1920", u"1080"},
      {u"0x720", false, u"1920", u"1080"},   {u"1280x", true, u"1920", u"1080"},
  };
  for (const Case& c : cases) {
    SetValue(u"Resolution", c.value);
    TRef<TIniFile> project = c.single ? Build({Clip5()}) : Build({Clip5(), Clip4()});
    ASSERT_TRUE(project);
    EXPECT_EQ(Read(project.Get(), u"Main", u"opt_scr_width"), c.width) << std::string(c.value, c.value + 4);
    EXPECT_EQ(Read(project.Get(), u"Main", u"opt_scr_height"), c.height);
  }
  // A single file's own preset decides its size; with several files only
  // the default preset counts.
  SetValue(u"Resolution", u"640x480");
  // A clone, so setting its Resolution leaves the fixture's preset at 640x480.
  TRef<TZYLVideoPreset> own = ClonePreset(preset.Get());
  own->FindProp(u"Resolution")->SetValue(u"Auto");
  EXPECT_EQ(Read(Build({Clip5()}, -1, kAll, {own.Get()}).Get(), u"Main", u"opt_scr_width"), u"176");
  EXPECT_EQ(Read(Build({Clip5(), Clip4()}, -1, kAll, {own.Get()}).Get(), u"Main", u"opt_scr_width"), u"640");
}

// The stream is 250 frames at 25 fps, which is 10000 ms. Start 2000 leaves 8000 ms, so a zero or
// over-long Duration gives 8000, and Speed 2 halves that to 4000.
TEST(VideoConvertBuilderTest, SlideLengthIsTrimmedAndScaledBySpeed) {
  TVideoParams params;
  params.FrameRate = 25;
  params.FrameCount = 250;  // 10000 ms
  struct Case {
    const char* items;
    int32_t expected;
  };
  const Case cases[] = {
      {"StartVideoTime=2000\nDuration=5000\n", 5000},
      {"StartVideoTime=2000\nDuration=0\n", 8000},
      {"StartVideoTime=2000\nDuration=0\nFPSMultiplier=2\n", 4000},
      {"StartVideoTime=2000\nDuration=9000\n", 8000},
      {"Duration=3333\nFPSMultiplier=2\n", 1666},  // halves to even
      // A multiplier not above 0 or not a number leaves the length.
      {"StartVideoTime=2000\nFPSMultiplier=0\n", 8000},
      {"StartVideoTime=2000\nFPSMultiplier=-1\n", 8000},
      {"StartVideoTime=2000\nFPSMultiplier=fast\n", 8000},
  };
  for (const Case& c : cases) {
    TRef<TIniFile> document = MakeRef<TIniFile>();
    // Wraps the case's keys in a minimal Slide1 whose container holds one Video object.
    const std::string text = std::string("[Slide1]\nobject container:Container\n  object V:Video\n    ImageIndex=1\n") +
                             c.items + "  end\nend\n";
    ASSERT_TRUE(IniLoadFromValue(document.Get(), TByteString::FromText(Utf8ToUtf16(text))));
    EXPECT_EQ(TVideoConvertBuilder::SlideDuration(IniFindSection(document.Get(), u"Slide1"), params), c.expected)
        << c.items;
  }
  TRef<TIniSection> empty = MakeRef<TIniSection>();
  // A section with no video object gets the whole stream's 10000 ms.
  EXPECT_EQ(TVideoConvertBuilder::SlideDuration(empty.Get(), params), 10000);
}

TEST_F(BuilderFixture, TrimmingKeysSetTheSlideLength) {
  ASSERT_TRUE(preset);
  SetValue(u"Start", u"1000");
  SetValue(u"Length", u"2000");
  TRef<TIniFile> project = Build({Clip4(), Clip6()});
  // Start 1000 and Length 2000 give each clip 2000 ms, so the second slide ends at 4000.
  EXPECT_EQ(Read(project.Get(), u"Times", u"opt_synchpos2"), u"4000");
  SetValue(u"Length", u"0");
  SetValue(u"Speed", u"2");
  project = Build({Clip4(), Clip6()});
  // With Length 0 and Speed 2, the 4 s clip gives (4000-1000)/2=1500 and the 6 s clip gives
  // (6000-1000)/2=2500, which ends the show at 4000.
  EXPECT_EQ(Read(project.Get(), u"Times", u"opt_synchpos1"), u"1500");
  EXPECT_EQ(Read(project.Get(), u"Times", u"opt_synchpos2"), u"4000");
  SetValue(u"Speed", u"0");
  project = Build({Clip4()});
  // Speed 0 leaves the trimmed length unscaled: 4000-1000=3000.
  EXPECT_EQ(Read(project.Get(), u"Times", u"opt_synchpos1"), u"3000");
}

TEST_F(BuilderFixture, SingleFileBuildOfTheThirdFile) {
  ASSERT_TRUE(preset);
  // first=2 with count=1 picks only the third file, so the one slide lasts 6000 ms.
  TRef<TIniFile> project = Build({Clip4(), Clip5(), Clip6()}, 2, 1);
  ASSERT_TRUE(project);
  EXPECT_EQ(Read(project.Get(), u"Times", u"opt_slidescount"), u"1");
  EXPECT_EQ(Read(project.Get(), u"Times", u"opt_synchpos1"), u"6000");
  EXPECT_EQ(IniFindSection(project.Get(), u"Slide2"), nullptr);
  EXPECT_EQ(IniReadString(ClipOf(project.Get(), 1), u"FileName", UString()), Clip6());
  EXPECT_EQ(EffectRefOf(project.Get(), 1), u"quick");
  // The output name still comes from the list's first file.
  EXPECT_NE(Read(project.Get(), u"Main", u"opt_vidmp4fn").find(u"vcbuilder-4s.converted"), UString::npos);
  // A count beyond the list is cut; a start beyond it or an empty list gives nothing.
  EXPECT_EQ(Read(Build({Clip4(), Clip5()}, 1, 7).Get(), u"Times", u"opt_slidescount"), u"1");
  EXPECT_FALSE(Build({Clip4()}, 3, 1));
  EXPECT_FALSE(Build({}));
}

TEST_F(BuilderFixture, EnumKeyAppliesOnlyForItsValueWithItsChildren) {
  ASSERT_TRUE(preset);
  // The expectations require "hq" and "HQ" to match alike. The Quality key keeps the value as
  // given, and the child HQ=1 comes only with a match.
  for (const char16_t* value : {u"hq", u"HQ", u"lq", u""}) {
    SetValue(u"Quality", value);
    TRef<TIniFile> project = Build({Clip4()});
    TIniObject* clip = ClipOf(project.Get(), 1);
    ASSERT_NE(clip, nullptr);
    const bool applies = value == UString(u"hq") || value == UString(u"HQ");
    EXPECT_EQ(IniReadString(clip, u"Quality", u"<none>"), applies ? UString(value) : u"<none>");
    EXPECT_EQ(IniReadString(clip, u"HQ", u"<none>"), applies ? u"1" : u"<none>");
  }
}

TEST_F(BuilderFixture, SourceObjectIsCopiedWithFreshIdentifiersAndEveryObjectGetsANewGuid) {
  ASSERT_TRUE(preset);
  // The checkbox value "1" selects the Logo key's children in kBody.
  SetValue(u"Logo", u"1");
  TRef<TIniFile> first = Build({Clip4(), Clip5()});
  TRef<TIniFile> second = Build({Clip4()});
  TIniObject* container = IniFindObject(IniFindSection(first.Get(), u"Slide1"), u"container");
  ASSERT_NE(container, nullptr);
  TIniObject* logo = IniFindObject(container, u"Logo");
  ASSERT_NE(logo, nullptr);
  EXPECT_EQ(IniGetString(logo), u"Text");
  EXPECT_EQ(IniReadString(logo, u"Text", UString()), u"hello");
  // The copied object must get a new, non-empty id in place of the template's "old".
  EXPECT_NE(IniReadString(logo, u"id", UString()), u"old");
  EXPECT_FALSE(IniReadString(logo, u"id", UString()).empty());
  // A plain source item gives its value to an item target.
  EXPECT_EQ(IniReadString(IniFindObject(container, u"Clip"), u"Caption", UString()), u"hello");

  std::set<UString> guids;
  int32_t objects = 0;
  // Each project's slides contribute four objects: container, Frame, Inner and Clip. With 2+1
  // slides that makes 12 GUIDs, and a set of the same size shows that no GUID repeats even across
  // the two builds.
  for (TIniFile* project : {first.Get(), second.Get()}) {
    for (const char16_t* name : {u"Slide1", u"Slide2"}) {
      TIniList* section = IniFindSection(project, name);
      if (!section) continue;
      TIniObject* root = IniFindObject(section, u"container");
      TIniObject* frame = IniFindObject(root, u"Frame");
      for (TIniList* object : {static_cast<TIniList*>(root), static_cast<TIniList*>(frame),
                               static_cast<TIniList*>(IniFindObject(frame, u"Inner")),
                               static_cast<TIniList*>(IniFindObject(root, u"Clip"))}) {
        const UString guid = IniReadString(object, u"GUID", UString());
        EXPECT_FALSE(guid.empty());
        EXPECT_NE(guid, u"old");
        guids.insert(guid);
        ++objects;
      }
    }
  }
  EXPECT_EQ(static_cast<int32_t>(guids.size()), objects);
  // Without the checkbox the logo stays out.
  SetValue(u"Logo", u"0");
  EXPECT_EQ(IniFindObject(IniFindObject(IniFindSection(Build({Clip4()}).Get(), u"Slide1"), u"container"), u"Logo"),
            nullptr);
}

// The file's text cannot be decoded as video, yet it still becomes a slide.
TEST_F(BuilderFixture, UnreadableFileGivesAZeroLengthSlide) {
  ASSERT_TRUE(preset);
  folder.Write("not-a-video.mp4", "nothing to decode");
  TRef<TIniFile> project = Build({folder.Path("not-a-video.mp4")});
  ASSERT_TRUE(project);
  EXPECT_EQ(Read(project.Get(), u"Times", u"opt_synchpos1"), u"0");
  // Its size is unknown: the default frame size.
  EXPECT_EQ(Read(project.Get(), u"Main", u"opt_scr_width"), u"1920");
  // The file name is still written, even though the length and size are unknown.
  EXPECT_EQ(IniReadString(ClipOf(project.Get(), 1), u"FileName", UString()), folder.Path("not-a-video.mp4"));
}

// Compares the serialized bytes before and after a save and reload, so any key the writer or
// reader would drop or alter shows up.
TEST_F(BuilderFixture, BuiltProjectSavesAndReloadsAsTheSameDocument) {
  ASSERT_TRUE(preset);
  TRef<TIniFile> project = Build({Clip4(), Clip5()});
  ASSERT_TRUE(project);
  const UString path = folder.Path("built.zyl");
  ASSERT_TRUE(IniSaveToFile(project.Get(), path));
  TRef<TIniFile> reloaded = IniLoadFileObject(path);
  ASSERT_TRUE(reloaded);
  TByteString before, after;
  ASSERT_TRUE(IniDocumentToValue(project.Get(), before));
  ASSERT_TRUE(IniDocumentToValue(reloaded.Get(), after));
  EXPECT_EQ(before, after);
}

// Uses the shipped "Main" package and its own property names, not those of the test preset.
TEST(VideoConvertBuilderTest, MainPackageBuildsAPlayableProject) {
  TRef<TZYLVideoPreset> preset = LoadPresetPackage(u"Main", PlatformProgramFolders().Resources + u"/PresetList/");
  ASSERT_TRUE(preset);
  preset->FindProp(u"Trimming:StartTime")->SetValue(u"1000");
  preset->FindProp(u"FitMode")->SetValue(u"fill");
  preset->FindProp(u"Mute")->SetValue(u"1");
  TRef<TStringList> list = MakeRef<TStringList>();
  list->AppendString(Clip5());
  TRef<TIniFile> project = MakeRef<TVideoConvertBuilder>(list.Get())->Build(preset.Get(), -1, kAll);
  ASSERT_TRUE(project);
  TIniObject* clip = ClipOf(project.Get(), 1);
  ASSERT_NE(clip, nullptr);
  EXPECT_EQ(IniReadString(clip, u"StartVideoTime", UString()), u"1000");
  // The preset value "fill" is expected to be written as "Cover" on the clip.
  EXPECT_EQ(IniReadString(clip, u"FitMode", UString()), u"Cover");
  EXPECT_EQ(IniReadString(clip, u"Mute", UString()), u"1");
  // Volume is still written as 100 while Mute is set.
  EXPECT_EQ(IniReadString(clip, u"Volume", UString()), u"100");
  // 5000 ms minus the 1000 ms start gives 4000; the single file at Auto keeps its own 176 width.
  EXPECT_EQ(Read(project.Get(), u"Times", u"opt_synchpos1"), u"4000");
  EXPECT_EQ(Read(project.Get(), u"Main", u"opt_scr_width"), u"176");
}

// --- The preview-builder worker ----------------------------------------------------

std::atomic<uint32_t> gFakeTicks{5000};
// The fake clock and the log of sleeps are shared between the worker thread, through the injected
// clock functions, and the test thread. The log is guarded by this lock and the clock is atomic.
std::mutex gBuilderSleepsLock;
std::vector<uint32_t> gBuilderSleeps;

// What the test presets share: a gate that holds builds, a count of builds
// begun, and a failure to raise once.
struct TGateState {
  // Lock guards every field here, BuildCosts included. Changed is notified on each start and on
  // each hold change, and both waiting sides use it.
  std::mutex Lock;
  std::condition_variable Changed;
  bool Hold = false;
  int Started = 0;
  bool FailNext = false;
  // The fake time each build takes, in order (none once used up).
  std::vector<uint32_t> BuildCosts;

  // Runs on the worker thread inside GetSlideSection. It first advances the fake clock by the next
  // build cost, then counts the start and wakes WaitStarted. A pending failure throws before the
  // hold is checked, so a failing build never blocks; the unique_lock is released as the exception
  // leaves.
  void OnBuild() {
    std::unique_lock lock(Lock);
    if (!BuildCosts.empty()) {
      gFakeTicks += BuildCosts.front();
      BuildCosts.erase(BuildCosts.begin());
    }
    ++Started;
    Changed.notify_all();
    if (FailNext) {
      FailNext = false;
      throw std::runtime_error("template unreadable");
    }
    // The predicate is re-checked on each wake, so notifications for a new start do not release a
    // held build.
    Changed.wait(lock, [this] { return !Hold; });
  }
  void SetHold(bool hold) {
    std::lock_guard lock(Lock);
    Hold = hold;
    Changed.notify_all();
  }
  // The 30 second bound turns a worker that never starts into a failed assertion instead of a hung
  // test. It returns whether the count was reached.
  bool WaitStarted(int count) {
    std::unique_lock lock(Lock);
    return Changed.wait_for(lock, std::chrono::seconds(30), [&] { return Started >= count; });
  }
  int StartedCount() {
    std::lock_guard lock(Lock);
    return Started;
  }
};

// A preset whose only work is the gate call in GetSlideSection. Every lookup returns null, so the
// builder has nothing to substitute. Clone passes on the same state pointer, so a copy the worker
// makes still reports to the test's gate.
class TGatedPreset : public TZYLVideoPreset {
public:
  explicit TGatedPreset(TGateState* state) : fState(state) {}
  UString GetName() override { return u"Gated"; }
  TRef<TZYLVideoPreset> Clone() override { return MakeRef<TGatedPreset>(fState); }
  TRef<TIniItem> GetSubstItem(const UString&) override { return nullptr; }
  TRef<TIniList> GetSlideSection(int32_t) override {
    fState->OnBuild();
    return nullptr;
  }
  TRef<TIniList> GetSection(const UString&) override { return nullptr; }

private:
  TGateState* fState;
};


uint32_t BuilderFakeTicks() noexcept { return gFakeTicks.load(); }
// Instead of blocking, it records the requested wait and moves the clock forward by it, so the
// worker's spacing wait returns at once and can be checked.
void BuilderFakeSleep(uint32_t ms) {
  {
    std::lock_guard lock(gBuilderSleepsLock);
    gBuilderSleeps.push_back(ms);
  }
  gFakeTicks += ms;
}

// Members are built in declaration order, so gate exists before preset takes its address, and
// worker is created last in SetUp.
struct WorkerFixture : ::testing::Test {
  static constexpr int32_t kCode = 4711;
  TRef<TPumpApplication> app = MakeRef<TPumpApplication>();
  TGateState gate;
  TRef<TGatedPreset> preset = MakeRef<TGatedPreset>(&gate);
  TRef<TStringList> files = MakeRef<TStringList>();
  std::vector<UString> received;
  // The fake clock when each project arrived: nothing moves it between a
  // post and the next request, so this is the time of the post.
  std::vector<uint32_t> receivedAt;
  std::vector<TRef<TIniFile>> projects;
  TRef<TThreadVCBuilder> worker;

  // The sleep log is global, so it is cleared per test. The fake clock is not reset, and tests
  // compare only differences of it.
  void SetUp() override {
    files->AppendString(Clip4());
    {
      std::lock_guard lock(gBuilderSleepsLock);
      gBuilderSleeps.clear();
    }
    worker = MakeRef<TThreadVCBuilder>(kCode, TPostHandler::Of<&WorkerFixture::Receive>(this),
                                       TThreadVCBuilder::TClock{&BuilderFakeTicks, &BuilderFakeSleep});
  }
  void TearDown() override {
    // Releasing the gate first lets a build blocked in OnBuild return before the worker is
    // stopped. The pump afterwards delivers any posts still pending.
    gate.SetHold(false);
    if (worker) StopMonitor(std::move(worker));
    app->Pump();
  }
  // Ignores posts with another code or data that is not a project. It records the project's key,
  // which is the request id, the fake time and a shared reference to the project.
  static void Receive(WorkerFixture* self, int32_t code, TRefObject* data) {
    auto* project = dynamic_cast<TIniFile*>(data);
    if (code != kCode || !project) return;
    self->received.push_back(IniGetKey(project));
    self->receivedAt.push_back(gFakeTicks.load());
    self->projects.push_back(TRef<TIniFile>::Share(project));
  }
  // Pumps the test thread's messages until the count is reached. Callers assert the result of
  // PumpUntil.
  bool PumpUntilReceived(std::size_t count) {
    return app->PumpUntil([&] { return received.size() >= count; });
  }
};

TEST_F(WorkerFixture, ARequestWakesTheIdleWorkerAndItsProjectArrivesNamedByItsId) {
  const UString id = worker->Request(preset.Get(), files.Get());
  ASSERT_TRUE(PumpUntilReceived(1));
  EXPECT_EQ(received, std::vector<UString>{id});
  // One request leads to exactly one build.
  EXPECT_EQ(gate.StartedCount(), 1);
}

TEST_F(WorkerFixture, OnlyTheNewestOfTheRequestsMadeDuringABuildIsBuilt) {
  gate.SetHold(true);
  // The first build is held at the gate, so the next three requests queue behind it.
  const UString first = worker->Request(preset.Get(), files.Get());
  ASSERT_TRUE(gate.WaitStarted(1));
  worker->Request(preset.Get(), files.Get());
  worker->Request(preset.Get(), files.Get());
  const UString third = worker->Request(preset.Get(), files.Get());
  gate.SetHold(false);
  ASSERT_TRUE(PumpUntilReceived(2));
  // Give a wrongly kept older request the time to show up.
  app->PumpUntil([] { return false; }, 300);
  // The second and third requests are dropped, so only two builds start: the first and the newest.
  EXPECT_EQ(received, (std::vector<UString>{first, third}));
  EXPECT_EQ(gate.StartedCount(), 2);
}

TEST_F(WorkerFixture, PostsFollowEachOtherAtLeastAHundredMillisecondsApart) {
  // The second build ends 30 ms after the first post, the third 250 ms
  // after the second: only the second waits, for the other 70 ms.
  gate.BuildCosts = {0, 30, 250};
  for (std::size_t n = 1; n <= 3; ++n) {
    worker->Request(preset.Get(), files.Get());
    ASSERT_TRUE(PumpUntilReceived(n));
  }
  StopMonitor(std::move(worker));
  ASSERT_EQ(receivedAt.size(), 3u);
  // With the first post at T, the second build ends at T+30, so the worker sleeps 70 to post at
  // T+100. The third build ends 250 after that with no sleep, which makes 70 the only entry in the
  // log.
  EXPECT_EQ(receivedAt[1] - receivedAt[0], 100u);
  EXPECT_EQ(receivedAt[2] - receivedAt[1], 250u);
  std::lock_guard lock(gBuilderSleepsLock);
  EXPECT_EQ(gBuilderSleeps, std::vector<uint32_t>{70});
}

TEST_F(WorkerFixture, TerminatingDuringABuildPostsNothing) {
  gate.SetHold(true);
  worker->Request(preset.Get(), files.Get());
  ASSERT_TRUE(gate.WaitStarted(1));
  // Terminate is called while the build is held, and the hold is released only afterwards, so the
  // build finishes after termination.
  worker->Terminate();
  gate.SetHold(false);
  ASSERT_TRUE(worker->WaitForThreadMs(30000));
  app->PumpUntil([] { return false; }, 200);
  EXPECT_TRUE(received.empty());
  // Besides no delivery, the postman must hold no queued post either.
  EXPECT_EQ(Postman->PendingCount(), 0);
}

TEST_F(WorkerFixture, AFailedBuildIsFollowedByTheNextRequestsBuild) {
  // The first build throws inside OnBuild, and the worker has to survive it.
  gate.FailNext = true;
  worker->Request(preset.Get(), files.Get());
  ASSERT_TRUE(gate.WaitStarted(1));
  const UString next = worker->Request(preset.Get(), files.Get());
  ASSERT_TRUE(PumpUntilReceived(1));
  // Only the second request's project arrives, since the failed build posts nothing.
  EXPECT_EQ(received, std::vector<UString>{next});
}

TEST_F(WorkerFixture, RequestsCloneThePerFilePresets) {
  TPresetFolder folder;
  TRef<TZYLVideoPreset> own = folder.Load(kBody, kTemplate);
  ASSERT_TRUE(own);
  // Start is 1000 when the request is made; the change to 3000 comes while the build is held.
  own->FindProp(u"Start")->SetValue(u"1000");
  // Slide 1 (the gated default preset) holds the build; slide 2 reads its
  // own preset afterwards.
  files->AppendString(Clip5());
  files->SetObjectAt(1, own.Get());
  gate.SetHold(true);
  worker->Request(preset.Get(), files.Get());
  ASSERT_TRUE(gate.WaitStarted(1));
  own->FindProp(u"Start")->SetValue(u"3000");
  gate.SetHold(false);
  ASSERT_TRUE(PumpUntilReceived(1));
  files->SetObjectAt(1, nullptr);
  TIniObject* clip = ClipOf(projects[0].Get(), 2);
  ASSERT_NE(clip, nullptr);
  // The slide still shows 1000, so the request must have used a copy of the per-file preset taken
  // when it was made.
  EXPECT_EQ(IniReadString(clip, u"StartVideoTime", UString()), u"1000");
}

// The projects the converter builds with the shipped preset go the scaler
// path: one clip at its own size (at any rate), a 4:3 clip fitted between
// bars into a 16:9 frame or filling it, and "Join all files" of clips of
// different shapes, each slide's clip placed as the drawing places it.
TEST(ConverterProjectPassThrough, TheShippedPresetsProjectsSkipTheDrawing) {
  TRef<TZYLVideoPreset> preset = LoadPresetPackage(u"Main", PlatformProgramFolders().Resources + u"/PresetList/");
  ASSERT_TRUE(preset);
  const UString clip = Clip("vcbuilder-pass-320.mp4", 320, 240, 1);
  const UString wide = Clip("vcbuilder-pass-640x360.mp4", 640, 360, 1);
  const auto build = [&](std::initializer_list<UString> files) {
    TRef<TStringList> list = MakeRef<TStringList>();
    for (const UString& file : files) list->AppendString(file);
    // Builds from index 0 with a count equal to the list's length.
    return MakeRef<TVideoConvertBuilder>(list.Get())->Build(preset.Get(), 0, static_cast<int32_t>(files.size()));
  };
  // Encoder parameters take the project's frame size from "Main" and the given whole-number frame
  // rate.
  const auto paramsOf = [](TIniFile* project, int32_t rate) {
    TEncoderParams params;
    params.FrameWidth = IniReadSectionInteger(project, u"Main", u"opt_scr_width", 0);
    params.FrameHeight = IniReadSectionInteger(project, u"Main", u"opt_scr_height", 0);
    params.FrameRateNum = rate;
    params.FrameRateDen = 1;
    return params;
  };
  const auto placed = [](const TPlainClip& plain) {
    const TRect& r = plain.Placed;
    return std::vector<int32_t>{r.Left, r.Top, r.Right, r.Bottom};
  };

  TRef<TIniFile> own = build({clip});
  ASSERT_TRUE(own);
  // A single clip at Auto keeps its own 320x240 frame, so it is placed unscaled at both rates.
  for (const int32_t rate : {25, 50}) {
    const TPlainShow show = PlainShowOf(own.Get(), paramsOf(own.Get(), rate));
    ASSERT_EQ(show.size(), 1u) << rate;
    EXPECT_EQ(show[0].File, clip);
    EXPECT_EQ(placed(show[0]), (std::vector<int32_t>{0, 0, 320, 240}));
  }

  // Two files join into the default 1920 x 1080.
  TRef<TIniFile> joined = build({clip, wide});
  ASSERT_TRUE(joined);
  const TPlainShow show = PlainShowOf(joined.Get(), paramsOf(joined.Get(), 25));
  ASSERT_EQ(show.size(), 2u);
  EXPECT_EQ(show[0].File, clip);
  // Fitting 320x240 into 1080 rows scales by 4.5 to 1440x1080, centred with (1920-1440)/2=240 on
  // each side. The 640x360 clip already has the frame's shape and fills it.
  EXPECT_EQ(placed(show[0]), (std::vector<int32_t>{240, 0, 1680, 1080}));
  EXPECT_EQ(show[1].File, wide);
  // The second slide starts after the first clip's one second.
  EXPECT_EQ(show[1].SlideStartMs, 1000);
  EXPECT_EQ(placed(show[1]), (std::vector<int32_t>{0, 0, 1920, 1080}));

  // The preset's "fill" covers the frame and crops the 4:3 clip.
  preset->FindProp(u"FitMode")->SetValue(u"fill");
  TRef<TIniFile> filled = build({clip, wide});
  ASSERT_TRUE(filled);
  const TPlainShow cover = PlainShowOf(filled.Get(), paramsOf(filled.Get(), 25));
  ASSERT_EQ(cover.size(), 2u);
  // Filling scales 320 to 1920, that is by 6, making the clip 1440 tall. It is centred at
  // (1080-1440)/2=-180, so 180 rows are cropped at the top and at the bottom.
  EXPECT_EQ(placed(cover[0]), (std::vector<int32_t>{0, -180, 1920, 1260}));
  // The chosen background colour is padded, not drawn: every slide still
  // passes through, each with the colour of its bars.
  const auto drawn = [](const TPlainShow& slides) {
    std::vector<bool> flags;
    for (const TPlainClip& slide : slides) flags.push_back(slide.Drawn);
    return flags;
  };
  preset->FindProp(u"BackColor")->SetValue(u"255,0,0,255");
  TRef<TIniFile> red = build({clip, wide});
  EXPECT_EQ(drawn(PlainShowOf(red.Get(), paramsOf(red.Get(), 25))), (std::vector<bool>{false, false}));
  preset->FindProp(u"FitMode")->SetValue(u"fit");
  red = build({clip, wide});
  const TPlainShow fitted = PlainShowOf(red.Get(), paramsOf(red.Get(), 25));
  EXPECT_EQ(drawn(fitted), (std::vector<bool>{false, false}));
  ASSERT_EQ(fitted.size(), 2u);
  // With the background red and "fit" selected, the first clip's bars carry that colour, compared
  // with the alpha stripped.
  EXPECT_EQ(StripColorAlpha(fitted[0].Bars), MakeRGB(255, 0, 0));
}

}  // namespace
}  // namespace tamrel
