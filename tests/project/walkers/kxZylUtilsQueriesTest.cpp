// The project queries of kxZylUtils that rendering and conversion ask: the
// sound of videos and music, the first video, where a clip starts, the
// stabilisation targets, and the conversions between image and video.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/base/Hooks.h"
#include "core/text/kxStrings.h"
#include "formats/objtext/kxIni.h"
#include "formats/services/ProjectServices.h"
#include "project/layout/kxZylProjectLayout.h"
#include "project/walkers/kxZylUtils.h"
#include "tests/core/TestFolder.h"
#include "tests/formats/IniTestText.h"
#include "tests/projectfiles/ProjectWriter.h"

namespace tamrel {
namespace {

using projectfiles::TKeys;
using projectfiles::TLibraryEffect;
using projectfiles::TMediaKind;
using projectfiles::TMusicItem;
using projectfiles::TProjectWriter;
using projectfiles::TSlide;
using projectfiles::TSlideMedia;
using projectfiles::TVideoClip;

// Builds a video entry; clipGUID names a clip in the store, and keys become extra settings of the
// written object.
TSlideMedia Video(const UString& file, TKeys keys = {}, const UString& clipGUID = u"") {
  TSlideMedia video{TMediaKind::Video, file};
  video.ClipGUID = clipGUID;
  video.Keys = std::move(keys);
  return video;
}

// The slide duration feeds the clip start times checked in ClipStartTime.
TSlide SlideOf(std::vector<TSlideMedia> pictures, int32_t duration = 3000) {
  TSlide slide;
  slide.Duration = duration;
  slide.MoreMedia = std::move(pictures);
  return slide;
}

// A slide with only a still image, used where a slide must hold no video.
TSlide ImageSlide(int32_t duration = 3000) {
  return SlideOf({TSlideMedia{TMediaKind::Image, u"/i/still.jpg"}}, duration);
}

// A video sounds unless it is muted, its FPSMultiplier is not exactly 1 ("1.0" is 1, 0.999 is not)
// or its file has a GIF extension in any case; with a clip the clip's keys decide, and when the
// clip is missing the object's own keys decide.
TEST(ZylProjectQueries, AudibleVideoTable) {
  struct TCase {
    const char* Name;
    TSlideMedia Video;
    std::optional<TKeys> ClipKeys;  // a clip {C} with these keys
    bool Audible;
  };
  const std::vector<TCase> cases = {
      {"plain video", Video(u"/v/a.mp4"), std::nullopt, true},
      {"muted", Video(u"/v/a.mp4", {{u"Mute", u"1"}}), std::nullopt, false},
      {"mute off", Video(u"/v/a.mp4", {{u"Mute", u"0"}}), std::nullopt, true},
      {"double speed", Video(u"/v/a.mp4", {{u"FPSMultiplier", u"2"}}), std::nullopt, false},
      {"normal speed written as 1", Video(u"/v/a.mp4", {{u"FPSMultiplier", u"1"}}), std::nullopt, true},
      {"normal speed written as 1.0", Video(u"/v/a.mp4", {{u"FPSMultiplier", u"1.0"}}), std::nullopt, true},
      {"nearly normal speed", Video(u"/v/a.mp4", {{u"FPSMultiplier", u"0.999"}}), std::nullopt, false},
      {"animated GIF", Video(u"/v/anim.GIF"), std::nullopt, false},
      {"muted object, clip at normal speed", Video(u"/v/a.mp4", {{u"Mute", u"1"}}, u"{c}"),
       TKeys{{u"Mute", u"0"}, {u"FPSMultiplier", u"1"}}, true},
      {"object unmuted, clip muted", Video(u"/v/a.mp4", {}, u"{C}"), TKeys{{u"Mute", u"1"}}, false},
      {"clip slowed down", Video(u"/v/a.mp4", {}, u"{C}"), TKeys{{u"FPSMultiplier", u"0.5"}}, false},
      {"missing clip: the object decides", Video(u"/v/a.mp4", {{u"Mute", u"1"}}, u"{OTHER}"), TKeys{}, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TProjectWriter writer;
    // The clip is always written as "{C}", so the "{c}" case also shows that the GUID match
    // ignores case.
    if (c.ClipKeys) writer.Clip({u"{C}", u"/v/clip.mp4", u"", false, *c.ClipKeys});
    // An image-only slide comes first, so the query has to look past it to the video on the second
    // slide.
    writer.Slide(ImageSlide()).Slide(SlideOf({c.Video}));
    EXPECT_EQ(ProjectHasAudibleVideo(writer.Document()), c.Audible);
  }
}

TEST(ZylProjectQueries, AudibleVideoInsideAnObjectOrKeyFrame) {
  const TRef<TIniFile> document = testing::ParseDocument(
      "[Slide1]\r\nobject a:Image\r\n  object KeyPoint1:KeyPoint\r\n"
      "    object v:Video\r\n      FileName=/v/a.mp4\r\n    end\r\n  end\r\nend\r\n");
  // A video inside a key frame of an image still counts as sound.
  EXPECT_TRUE(HasAudibleVideo(IniFindSection(document.Get(), u"Slide1"), nullptr));
  EXPECT_FALSE(HasAudibleVideo(nullptr, nullptr));
}

// A custom effect (class matched in any case) lists variants under slide_1, slide_2 and so on,
// each naming the section "effect_" plus its value; reading stops at the first missing number, so
// slide_3 is never reached after a missing slide_2.
TEST(ZylProjectQueries, AudibleVideoOfACustomEffect) {
  struct TCase {
    const char* Name;
    UString EffectClass;
    TKeys EffectKeys;
    bool Audible;
  };
  const std::vector<TCase> cases = {
      {"first variant", u"custom", {{u"slide_1", u"loud"}}, true},
      {"later variant", u"Custom", {{u"slide_1", u"quiet"}, {u"slide_2", u"loud"}}, true},
      {"variants end at the first missing key", u"custom", {{u"slide_1", u"quiet"}, {u"slide_3", u"loud"}}, false},
      {"a missing section", u"custom", {{u"slide_1", u"nowhere"}}, false},
      {"not a custom effect", u"dissolve", {{u"slide_1", u"loud"}}, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TProjectWriter writer;
    // The slide's own video is muted, so only the effect's sections can make the project sound.
    writer.LibraryTime(1000).Slide(SlideOf({Video(u"/v/a.mp4", {{u"Mute", u"1"}})}));
    TIniFile* document = writer.Document();
    TIniObject* effect = MakeRef<TIniObject>(EffectLibraryObject(document), u"mine", c.EffectClass).Get();
    projectfiles::WriteKeys(effect, c.EffectKeys);
    TIniObject* loud = GetOrCreateRootContainer(IniAddSection(document, u"effect_loud"));
    IniWriteString(MakeRef<TIniObject>(loud, u"v", u"Video").Get(), u"FileName", u"/v/loud.mp4");
    TIniObject* quiet = GetOrCreateRootContainer(IniAddSection(document, u"effect_quiet"));
    projectfiles::WriteKeys(MakeRef<TIniObject>(quiet, u"v", u"Video").Get(),
                            {{u"FileName", u"/v/quiet.mp4"}, {u"Mute", u"1"}});
    EXPECT_EQ(ProjectHasAudibleVideo(document), c.Audible);
  }
}

// The fixture gives each test a folder on disk with Path, Native and MakeFile.
class ZylProjectMusic : public TestFolder {};

// Music sounds only when the item's path is an existing file, not a folder, its volume and
// duration are non-zero, and its track is not muted.
TEST_F(ZylProjectMusic, AudibleMusicTable) {
  MakeFile("song.mp3");
  std::filesystem::create_directory(Native("folder.mp3"));
  struct TCase {
    const char* Name;
    TMusicItem Item;
    bool MutedTrack;
    bool Audible;
  };
  const UString song = Path("song.mp3");
  const std::vector<TCase> cases = {
      {"existing file", {song, 5000}, false, true},
      {"missing file", {Path("gone.mp3"), 5000}, false, false},
      {"a folder", {Path("folder.mp3"), 5000}, false, false},
      {"volume 0", {song, 5000, 0, 0}, false, false},
      {"duration 0", {song, 0}, false, false},
      {"muted track", {song, 5000}, true, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TProjectWriter writer;
    writer.MusicTrack({c.Item}, c.MutedTrack).Slide(ImageSlide());
    EXPECT_EQ(ProjectHasAudibleMusic(writer.Document()), c.Audible);
  }

  // One audible item among silent ones and tracks.
  TProjectWriter writer;
  // The first track is muted and the second holds a zero-duration item and a missing file, yet its
  // last item, song for 10, sounds, so one item is enough.
  writer.MusicTrack({{song, 5000}}, true).MusicTrack({{song, 0}, {Path("gone.mp3"), 10}, {song, 10}});
  EXPECT_TRUE(ProjectHasAudibleMusic(writer.Document()));
}

// Expands "%music%/" to the test's folder while it lives.
struct TMusicMacro {
  // Static because the hook calls Expand without an object; set by the constructor.
  static inline UString Folder;  // with its closing '/'
  // substr(8) drops the eight characters of "%music%/"; any other path is returned unchanged.
  static UString Expand(const UString& path) { return path.starts_with(u"%music%/") ? Folder + path.substr(8) : path; }

  // The previous hook is kept in Before and put back by the destructor, so the expansion only
  // lasts as long as this object.
  explicit TMusicMacro(const UString& folder)
      : Before(InstallHook(ExpandPathMacrosHook, TExpandPathMacrosHook::Of<&TMusicMacro::Expand>())) {
    Folder = folder;
  }
  ~TMusicMacro() { InstallHook(ExpandPathMacrosHook, Before); }

  TExpandPathMacrosHook Before;
};

TEST_F(ZylProjectMusic, StoredPathsAreNotExpandedAndTheDocumentStaysAsItWas) {
  MakeFile("song.mp3");
  const TMusicMacro macro(Path(""));
  // Checks that the macro works, so the false result below comes from the query itself.
  ASSERT_EQ(ExpandPathMacros(u"%music%/song.mp3"), Path("song.mp3"));
  TProjectWriter writer;
  writer.MusicTrack({{u"%music%/song.mp3", 5000}});
  // The stored path would expand to an existing file, yet the query reports no sound, so it checks
  // the path as written.
  EXPECT_FALSE(ProjectHasAudibleMusic(writer.Document()));

  const TRef<TIniFile> empty = MakeRef<TIniFile>();
  EXPECT_FALSE(ProjectHasAudibleMusic(empty.Get()));
  EXPECT_FALSE(ProjectHasAudibleVideo(empty.Get()));
  // The queries on an empty document add no sections to it.
  EXPECT_EQ(IniSectionListCount(empty->Sections()), 0);
}

// Slide 2's first video has an empty file, and the slide is skipped even though its second video
// has one; slide 3 is the first with a usable first video.
TEST(ZylProjectQueries, FirstVideoFileNameSkipsSlidesWithoutOne) {
  TProjectWriter writer;
  writer.Clip({u"{C}", u"/v/clip.mp4"})
      .Slide(ImageSlide())
      .Slide(SlideOf({Video(u""), Video(u"/v/second-on-slide.mp4")}))
      .Slide(SlideOf({TSlideMedia{TMediaKind::Image, u"/i/x.jpg"}, Video(u"/v/own.mp4", {}, u"{C}")}))
      .Slide(SlideOf({Video(u"/v/later.mp4")}));
  // Its own file is used even though the store holds clip "{C}".
  EXPECT_EQ(GetFirstVideoFileName(writer.Document()), u"/v/own.mp4");  // its own file, not the clip's
  EXPECT_EQ(IniGetKey(FindFirstVideoObject(SlideSection(writer.Document(), 3))), u"own");
  EXPECT_EQ(FindFirstVideoObject(SlideSection(writer.Document(), 1)), nullptr);

  TProjectWriter none;
  none.Slide(ImageSlide());
  EXPECT_EQ(GetFirstVideoFileName(none.Document()), u"");
}

// A clip starts at the time of the first slide that shows it: slide 1 starts at 0, slide 3 at 1000
// + 2500 = 3500, which the writer stores as "opt_synchpos2".
TEST(ZylProjectQueries, ClipStartTime) {
  TProjectWriter writer;
  writer.Option(u"opt_x", u"1")
      .Slide(SlideOf({Video(u"/v/a.mp4", {}, u"{FIRST}")}, 1000))
      .Slide(ImageSlide(2500))
      .Slide(SlideOf({Video(u"/v/a.mp4", {}, u"{third}"), Video(u"/v/b.mp4", {}, u"{FIRST}")}, 3000))
      .Slide(SlideOf({Video(u"/v/a.mp4", {}, u"{HIDDEN}")}, 1000));
  TIniFile* document = writer.Document();
  // A key frame's video does not show a clip.
  TIniObject* still = IniFindObjectByClass(GetOrCreateRootContainer(SlideSection(document, 2)), u"Image");
  // This clip is used only inside a key frame, which does not count as showing it.
  IniWriteString(MakeRef<TIniObject>(MakeRef<TIniObject>(still, u"KeyPoint1", u"KeyPoint").Get(), u"k", u"Video").Get(),
                 u"ClipGUID", u"{KEY}");
  // The last slide lies beyond the slide count.
  IniWriteString(TimesSection(document), u"opt_slidescount", u"3");

  EXPECT_EQ(ClipFirstUseTime(document, u"{FIRST}"), 0);
  // The lookup ignores case: "{THIRD}" finds "{third}".
  EXPECT_EQ(ClipFirstUseTime(document, u"{THIRD}"), 3500);  // "opt_synchpos2"
  EXPECT_EQ(ClipFirstUseTime(document, u"{UNUSED}"), -1);
  EXPECT_EQ(ClipFirstUseTime(document, u"{KEY}"), -1);
  EXPECT_EQ(ClipFirstUseTime(document, u"{HIDDEN}"), -1);
  EXPECT_EQ(ClipFirstUseTime(document, u""), -1);

  // The stored time is read as a fraction, not rounded.
  IniWriteString(TimesSection(document), u"opt_synchpos2", u"3500.25");
  EXPECT_EQ(ClipFirstUseTime(document, u"{third}"), 3500.25);
  IniDetachItem(IniFindItem(TimesSection(document), u"opt_synchpos2"));
  EXPECT_EQ(ClipFirstUseTime(document, u"{third}"), 0);  // a missing end reads 0

  // Without the times section, or without the main section, no start can be found and the result
  // is -1.
  IniDetachItem(TimesSection(document));
  EXPECT_EQ(ClipFirstUseTime(document, u"{FIRST}"), -1);
  TProjectWriter noMain;
  noMain.Slide(SlideOf({Video(u"/v/a.mp4", {}, u"{FIRST}")}));
  IniDetachItem(MainSection(noMain.Document()));
  EXPECT_EQ(ClipFirstUseTime(noMain.Document(), u"{FIRST}"), -1);
}

// Without a GUID any video, even a nested one, counts; with a GUID only a video of that clip, in
// any case; with image checking on, a TIFF or WebP image counts whatever the GUID, a JPEG never;
// key frames are not searched.
TEST(ZylProjectQueries, ContainsVideoTable) {
  const TRef<TIniFile> document = testing::ParseDocument(
      "[Plain]\r\nobject box:Container\r\n  object v:Video\r\n    FileName=/v/a.mp4\r\n  end\r\nend\r\n"
      "[Clip]\r\nobject v:Video\r\n  ClipGUID={AB}\r\nend\r\n"
      "[Tiff]\r\nobject i:Image\r\n  ImageName=/i/scan.TIFF\r\nend\r\n"
      "[Webp]\r\nobject i:Image\r\n  ImageName=/i/a.webp\r\nend\r\n"
      "[Jpeg]\r\nobject i:Image\r\n  ImageName=/i/a.jpg\r\nend\r\n"
      "[KeyFrame]\r\nobject i:Image\r\n  ImageName=/i/a.jpg\r\n"
      "  object KeyPoint1:KeyPoint\r\n    object v:Video\r\n      ClipGUID={AB}\r\n    end\r\n  end\r\nend\r\n");
  struct TCase {
    std::string Section;
    UString ClipGUID;
    bool CheckImages;
    bool Contains;
  };
  const std::vector<TCase> cases = {
      {"Plain", u"", false, true},     {"Plain", u"{AB}", false, false},   {"Clip", u"{ab}", false, true},
      {"Clip", u"", false, true},      {"Clip", u"{XY}", false, false},    {"Tiff", u"", true, true},
      {"Tiff", u"", false, false},     {"Webp", u"{XY}", true, true},      {"Jpeg", u"", true, false},
      {"KeyFrame", u"", false, false}, {"KeyFrame", u"{AB}", true, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Section + (c.CheckImages ? " with images" : ""));
    // Widens each char of the ASCII section name to char16_t.
    const UString section(c.Section.begin(), c.Section.end());
    EXPECT_EQ(ContainsVideo(IniFindSection(document.Get(), section), c.ClipGUID, c.CheckImages), c.Contains);
  }
}

// Muting writes Mute=1 on every video outside key frames, nested or with the class written
// "VIDEO", and overwrites Mute=0.
TEST(ZylProjectQueries, MuteAllVideosAndRunPresentation) {
  const TRef<TIniFile> document = testing::ParseDocument(
      "[Slide1]\r\n"
      "object a:Video\r\nend\r\n"
      "object box:Container\r\n  object b:VIDEO\r\n    Mute=0\r\n  end\r\nend\r\n"
      "object c:Image\r\n"
      "  object KeyPoint1:KeyPoint\r\n    object k:Video\r\n      Action=runpresentation:x\r\n    end\r\n  end\r\n"
      "end\r\n"
      "[Slide2]\r\nobject t:Text\r\n  object deep:Box\r\n    Action=RunPresentation|show.zyl\r\n  end\r\nend\r\n"
      "[Slide3]\r\nobject t:Text\r\n  Action=runpresentatio\r\nend\r\nobject u:Text\r\n  Action=open "
      "runpresentation\r\n"
      "end\r\n");
  TIniList* slide = IniFindSection(document.Get(), u"Slide1");
  MuteAllVideos(slide);
  EXPECT_EQ(IniReadString(IniFindObject(slide, u"a"), u"Mute", u""), u"1");
  EXPECT_EQ(IniReadString(IniFindObject(IniFindObject(slide, u"box"), u"b"), u"Mute", u""), u"1");
  TIniObject* keyFrameVideo = IniFindObject(IniFindObject(IniFindObject(slide, u"c"), u"KeyPoint1"), u"k");
  EXPECT_EQ(IniFindItem(keyFrameVideo, u"Mute"), nullptr);
  // Muting leaves key frames out; the sound query does not.
  EXPECT_TRUE(HasAudibleVideo(slide, nullptr));

  // The cases show a match when Action begins with "runpresentation" in any case, also in a nested
  // object, and none when the word is cut short or comes later in the text.
  EXPECT_FALSE(UsesRunPresentation(slide));  // only in a key frame
  EXPECT_TRUE(UsesRunPresentation(IniFindSection(document.Get(), u"Slide2")));
  EXPECT_FALSE(UsesRunPresentation(IniFindSection(document.Get(), u"Slide3")));
}

// Only videos with DoStabilize=1 are listed, once per use, with start = StartVideoTime (0 when
// missing) and end = start + Duration: 500 + 2000 = 2500 and 0 + 700 = 700.
TEST(ZylProjectQueries, StabilizeTargets) {
  TProjectWriter writer;
  writer
      .Slide(SlideOf(
          {Video(u"/v/shaky.mp4", {{u"DoStabilize", u"1"}, {u"StartVideoTime", u"500"}, {u"Duration", u"2000"}}),
           Video(u"/v/calm.mp4", {{u"DoStabilize", u"0"}})}))
      .Slide(ImageSlide())
      .Slide(SlideOf({Video(u"/v/shaky.mp4", {{u"DoStabilize", u"1"}, {u"Duration", u"700"}})}));
  // Seeded with 9 to show that the call replaces the output vectors instead of appending.
  std::vector<double> starts = {9};
  std::vector<double> ends;
  const TRef<TStringList> files = GetStabilizeTargets(writer.Document(), starts, ends);
  ASSERT_EQ(files->ItemCount(), 2);
  EXPECT_EQ(files->TextAt(0), u"/v/shaky.mp4");
  EXPECT_EQ(files->TextAt(1), u"/v/shaky.mp4");
  EXPECT_EQ(starts, (std::vector<double>{500, 0}));
  EXPECT_EQ(ends, (std::vector<double>{2500, 700}));

  TProjectWriter none;
  none.Slide(ImageSlide());
  // With no target, both vectors come back empty.
  EXPECT_EQ(GetStabilizeTargets(none.Document(), starts, ends)->ItemCount(), 0);
  EXPECT_TRUE(starts.empty());
  EXPECT_TRUE(ends.empty());
}

TEST(ZylProjectQueries, ImageBecomesVideoAndBack) {
  const TRef<TIniFile> document = testing::ParseDocument(
      "[Slide1]\r\nobject Photo:Image\r\n  ImageName=/i/a.png\r\n  IsMask=1\r\n  GUID={OLD}\r\n"
      "  Filtering=2\r\n  AnimColumns=4\r\n  AnimCount=8\r\n  ImageIndex=1\r\n  Opacity=50\r\n"
      "  object KeyPoint1:KeyPoint\r\n    Time=0\r\n  end\r\nend\r\n");
  TIniObject* object = IniFindObject(IniFindSection(document.Get(), u"Slide1"), u"Photo");
  // The object keeps its key and key frames, ImageIndex and Opacity, loses the image-only keys,
  // and gets an empty FileName, Duration 0, AutoRotate 1 and a new GUID that parses.
  MakeVideoObject(object, u"", 0);
  EXPECT_EQ(object->Value().ToText(), u"Video");
  EXPECT_EQ(IniGetKey(object), u"Photo");
  for (const char16_t* gone : {u"ImageName", u"IsMask", u"Filtering", u"AnimColumns", u"AnimCount"})
    EXPECT_EQ(IniFindItem(object, gone), nullptr) << std::string(gone, gone + std::char_traits<char16_t>::length(gone));
  EXPECT_EQ(IniReadString(object, u"FileName", u"missing"), u"");
  EXPECT_EQ(IniReadString(object, u"Duration", u""), u"0");
  EXPECT_EQ(IniReadString(object, u"AutoRotate", u""), u"1");
  const UString videoGUID = IniReadString(object, u"GUID", u"");
  TGUID parsed{};
  EXPECT_TRUE(TextToGUID(videoGUID, parsed));
  EXPECT_NE(videoGUID, u"{OLD}");
  EXPECT_EQ(IniReadString(object, u"ImageIndex", u""), u"1");
  EXPECT_EQ(IniReadString(object, u"Opacity", u""), u"50");
  EXPECT_NE(IniFindObject(object, u"KeyPoint1"), nullptr);
  // The converter then writes the source video into it.
  EXPECT_EQ(GetMainFileName(IniFindSection(document.Get(), u"Slide1"), nullptr), u"");

  projectfiles::WriteKeys(object, {{u"FileName", u"/v/a.mp4"},
                                   {u"ClipGUID", u"{C}"},
                                   {u"Mute", u"1"},
                                   {u"Master", u"1"},
                                   {u"StartVideoTime", u"5"},
                                   {u"StartZYLTime", u"7"},
                                   {u"LoadFromDisk", u"1"}});
  // Turning it back into an image removes the video keys, Duration included, sets ImageName and
  // gives it yet another GUID; IsMask is written only when the last argument is true.
  MakeImageObject(object, u"/i/b.png", false);
  EXPECT_EQ(object->Value().ToText(), u"Image");
  for (const char16_t* gone : {u"FileName", u"ClipGUID", u"Mute", u"Master", u"StartVideoTime", u"StartZYLTime",
                               u"LoadFromDisk", u"Duration", u"IsMask"})
    EXPECT_EQ(IniFindItem(object, gone), nullptr) << std::string(gone, gone + std::char_traits<char16_t>::length(gone));
  EXPECT_EQ(IniReadString(object, u"ImageName", u""), u"/i/b.png");
  EXPECT_NE(IniReadString(object, u"GUID", u""), videoGUID);
  MakeImageObject(object, u"/i/mask.png", true);
  EXPECT_EQ(IniReadString(object, u"IsMask", u""), u"1");
  // The converted mask image, still at index 1, is now the slide's main file.
  EXPECT_EQ(GetMainFileName(IniFindSection(document.Get(), u"Slide1"), nullptr), u"/i/mask.png");
}

}  // namespace
}  // namespace tamrel
