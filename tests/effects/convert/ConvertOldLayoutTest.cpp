// The numbered old-layout steps run on documents written in the tests, and
// one converted 4.x project read back by the project opener.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/streams/kxStream.h"
#include "effects/convert/ZylProjectConverter1.h"
#include "formats/objtext/kxIni.h"
#include "project/layout/kxZylProjectLayout.h"
#include "project/source/OpenZylProject.h"
#include "tests/core/TestFolder.h"
#include "tests/effects/convert/ConvertTestKit.h"
#include "tests/fakeplatform/FakeScreen.h"

namespace tamrel {
namespace {

using converttest::Document;
using converttest::Text;
using converttest::ObjectAt;
using converttest::Value;

// Reads a page from the effects test data folder whole, in binary mode so its line ends reach the
// parser unchanged. A missing or empty file is reported as a failure but does not stop the test;
// the caller then gets an empty string.
std::string HelpPage(const char* name) {
  std::ifstream file(std::string(TAMREL_EFFECTS_TEST_DATA) + "/" + name, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  EXPECT_FALSE(text.str().empty()) << name;
  return text.str();
}

// Every Convert builds a new converter, so checks on fConverter see the converter of the last
// Convert call only. fScreen installs a fake screen for each test, so a test sets display bounds
// before it converts.
class ConvertOldLayoutTest : public ::testing::Test {
protected:
  // The converter answers the opener's two questions as a project opener
  // of the suite at /suite would.
  TRef<TIniFile> Convert(const std::string& text, int32_t target = kMinorVersion) {
    // Each call parses a fresh document, converts it in place up to target and returns that same
    // document. Steps at or above target do not run, and MinorVersion ends at target.
    TRef<TIniFile> document = Document(text);
    fConverter = MakeRef<TZylConverter1>(nullptr, u"/shows/a.zyl", 448);
    fConverter->OnQuery = TConverterQuery::Bind<&ConvertOldLayoutTest::Answer>(this);
    ConvertOldLayout(fConverter.Get(), document.Get(), target);
    return document;
  }

  // Index 0 yields the buttons folder, which becomes PathToButtons; ModsPath is its sibling folder
  // "/suite/Mods/". Index 1 yields "0". Any other index leaves text as it was.
  void Answer(int32_t index, UString& text) {
    if (index == 0) text = u"/suite/Buttons/";
    if (index == 1) text = u"0";
  }

  static std::string Main(TIniFile* document, const char16_t* key) {
    return Value(IniFindSection(document, u"main"), key);
  }

  TFakeScreenInstall fScreen;
  TRef<TZylConverter1> fConverter;
};

// Each case marks where a step sits by comparing neighbours. Stored 12 loses opt_scr_ratio but 13
// keeps it. Stored 16 gains Comment_LodBias but 26 does not. Stored 26 loses [dialog_startup] but
// 32 keeps it.
TEST_F(ConvertOldLayoutTest, StepsRunByTheStoredVersion) {
  // Each line a key that one step changes; 33 and later leave them all.
  const std::string keys =
      "opt_scr_width=800\nopt_scr_height=600\nopt_scr_ratio=1.3\ncomment_blur=1\nopt_scr_acceleration=0\n"
      "opt_slidescount=0\n[dialog_startup]\nx=1\n";
  // Stored is the MinorVersion written into the document. The other fields give the expected value
  // of one key each, or whether the times section exists.
  const struct {
    int32_t Stored;
    const char* Ratio;
    const char* LodBias;
    const char* Startup;
    bool HasTimes;
  } cases[] = {{33, "1.3", "<none>", "1", false},
               {32, "1.3", "<none>", "1", false},
               {26, "1.3", "<none>", "<none>", false},
               {16, "1.3", "0.5", "<none>", true},
               {13, "1.3", "0.5", "<none>", true},
               {12, "<none>", "0.5", "<none>", true},
               // The 4.x conversion writes the newer "Comment_Blur" 0 first.
               {1, "<none>", "<none>", "<none>", true}};
  for (const auto& c : cases) {
    TRef<TIniFile> document = Convert("[main]\nMinorVersion=" + std::to_string(c.Stored) + "\n" + keys);
    // Even 33 is raised to 34, by a step that changes none of these keys.
    EXPECT_EQ(Main(document.Get(), u"MinorVersion"), "34") << c.Stored;
    EXPECT_EQ(Main(document.Get(), u"PathToButtons"), "/suite/Buttons/") << c.Stored;
    EXPECT_EQ(Main(document.Get(), u"opt_scr_ratio"), c.Ratio) << c.Stored;
    EXPECT_EQ(Main(document.Get(), u"Comment_LodBias"), c.LodBias) << c.Stored;
    EXPECT_EQ(Value(IniFindSection(document.Get(), u"dialog_startup"), u"x"), c.Startup) << c.Stored;
    // A times section is created only for stored versions below 26 in these cases, namely 16, 13,
    // 12 and 1.
    EXPECT_EQ(IniFindSection(document.Get(), kTimesSection) != nullptr, c.HasTimes) << c.Stored;
  }
  // Only version 1 passes the 4.x conversion.
  TRef<TIniFile> first = Convert("[main]\nMinorVersion=1\n" + keys);
  // Of versions 1 and 10, only 1 gets the navigation schema "Sky style".
  EXPECT_EQ(Main(first.Get(), u"opt_nav_schema"), "Sky style");
  TRef<TIniFile> tenth = Convert("[main]\nMinorVersion=10\n" + keys);
  EXPECT_EQ(Main(tenth.Get(), u"opt_nav_schema"), "<none>");
  // fConverter is now the converter of the version 10 run. ProjectFolder stays empty because this
  // document has no ProjectFilePath.
  EXPECT_EQ(fConverter->ModsPath, u"/suite/Mods/");
  EXPECT_EQ(fConverter->ProjectFolder, u"");
  EXPECT_FALSE(fConverter->IsEffectSource);
}

// The stored acceleration value is inverted: 0 gives opt_scr_noexclusive 1, and 1 gives 0. A
// missing acceleration key also gives 0. In every case the old key is removed.
TEST_F(ConvertOldLayoutTest, AccelerationBecomesTheExclusiveFlag) {
  const struct {
    const char* Stored;
    const char* NoExclusive;
  } cases[] = {{"opt_scr_acceleration=0\n", "1"}, {"opt_scr_acceleration=1\n", "0"}, {"", "0"}};
  for (const auto& c : cases) {
    // Up to layout 19: the flag is dropped again by a later step.
    TRef<TIniFile> document = Convert(std::string("[main]\nMinorVersion=17\n") + c.Stored, 19);
    EXPECT_EQ(Main(document.Get(), u"opt_scr_noexclusive"), c.NoExclusive) << c.Stored;
    EXPECT_EQ(Main(document.Get(), u"opt_scr_acceleration"), "<none>");
    EXPECT_EQ(Main(document.Get(), u"MinorVersion"), "19");
  }
}

// Slide1 and Slide2 are converted. Slide4 comes after the absent Slide3 and keeps its Picture,
// with no SlideID or bfn added.
TEST_F(ConvertOldLayoutTest, SlideWalksStopAtTheFirstGap) {
  TRef<TIniFile> document =
      Convert("[main]\nMinorVersion=20\nProjectFilePath=/shows/old/a.zyl\n"
              "[Slide1]\nPicture=/p/one.jpg\nPers_Fon=1\nbstyle=1\nbname=255\n"
              "[Slide2]\nPicture=/p/two.png\nSlideID=kept\nCustomEffBg=1\nPers_Fon=1\n"
              "[Slide4]\nPicture=/p/four.jpg\nPers_Fon=1\nbstyle=2\nbname=/p/bg.jpg\n");
  TIniList* first = IniFindSection(document.Get(), u"slide1");
  TIniList* second = IniFindSection(document.Get(), u"slide2");
  TIniList* fourth = IniFindSection(document.Get(), u"slide4");
  // The slide ID comes from the picture's file name without folder or extension: "/p/one.jpg"
  // becomes "one", and Picture is removed.
  EXPECT_EQ(Value(first, u"SlideID"), "one");
  EXPECT_EQ(Value(first, u"Picture"), "<none>");
  // With bstyle=1, bname holds a colour, so 255 moves to bcolor.
  EXPECT_EQ(Value(first, u"bcolor"), "255");
  // A slide that already has a SlideID keeps it. CustomEffBg turns its background style into 4.
  EXPECT_EQ(Value(second, u"SlideID"), "kept");
  EXPECT_EQ(Value(second, u"bstyle"), "4");
  EXPECT_EQ(Value(fourth, u"Picture"), "/p/four.jpg");
  EXPECT_EQ(Value(fourth, u"SlideID"), "<none>");
  EXPECT_EQ(Value(fourth, u"bfn"), "<none>");
  // ProjectFolder is the folder part of ProjectFilePath, ending in a slash.
  EXPECT_EQ(fConverter->ProjectFolder, u"/shows/old/");

  // Without a background of its own a slide shows the project's.
  TRef<TIniFile> plain = Convert("[main]\nMinorVersion=21\nopt_bstyle=2\nopt_bname=/p/bg.jpg\n[Slide1]\nbstyle=1\n");
  // The slide does not set Pers_Fon, so its style falls back to 0. The project's background file
  // name moves from opt_bname to opt_bfn.
  EXPECT_EQ(Value(IniFindSection(plain.Get(), u"Slide1"), u"bstyle"), "0");
  EXPECT_EQ(Main(plain.Get(), u"opt_bfn"), "/p/bg.jpg");
}

// Default comment lines are joined with a literal backslash-n, and backslashes already in the text
// are doubled. The duration in milliseconds is opt_timerint seconds times 1000 plus opt_TimerMs: 3
// × 1000 + 250 = 3250. Without these keys it is 5000.
TEST_F(ConvertOldLayoutTest, DefaultCommentAndDuration) {
  const struct {
    const char* Keys;
    const char* Comment;
    const char* Duration;
  } cases[] = {
      {"opt_defcomment_count=2\nopt_defcomment1=a\nopt_defcomment2=b\nopt_timerint=3\nopt_TimerMs=250\n", "a\\nb",
       "3250"},
      {"", "", "5000"},
      {"opt_defcomment_count=1\nopt_defcomment1=c:\\x\n", "c:\\\\x", "5000"},
  };
  for (const auto& c : cases) {
    TRef<TIniFile> document = Convert(std::string("[main]\nMinorVersion=21\n") + c.Keys);
    EXPECT_EQ(Main(document.Get(), u"Comment_DefText"), c.Comment) << c.Keys;
    EXPECT_EQ(Main(document.Get(), u"DefDuration"), c.Duration) << c.Keys;
    for (const char16_t* gone : {u"opt_defcomment_count", u"opt_defcomment1", u"opt_timerint", u"opt_TimerMs"})
      EXPECT_EQ(Main(document.Get(), gone), "<none>") << c.Keys;
  }
  // A damaged count reads no more lines than [main] has keys.
  TRef<TIniFile> damaged = Convert("[main]\nMinorVersion=21\nopt_defcomment_count=2000000000\nopt_defcomment1=a\n");
  // The loop is bounded by the keys [main] actually holds, not by the stored count. The result
  // therefore stays short instead of running two billion reads.
  const std::string comment = Main(damaged.Get(), u"Comment_DefText");
  EXPECT_TRUE(comment.starts_with("a\\n")) << comment;
  EXPECT_LT(comment.size(), 40u);
}

// Both stock help pages are removed entirely. No dialog page takes their place.
TEST_F(ConvertOldLayoutTest, HelpPagesOfTheOldDefaultDisappear) {
  for (const char* page : {"default_help_page_1.ini", "default_help_page_2.ini"}) {
    TRef<TIniFile> document = Convert("[main]\r\nMinorVersion=31\r\n[dialog_help]\r\n" + HelpPage(page));
    EXPECT_EQ(IniFindSection(document.Get(), u"dialog_help"), nullptr) << page;
    EXPECT_EQ(IniFindSection(document.Get(), u"dialog_1_"), nullptr) << page;
  }
  // A page of a file older than the root containers gets its empty
  // container on the way and is still recognised.
  for (const char* page : {"default_help_page_1.ini", "default_help_page_2.ini"}) {
    std::string items = HelpPage(page);
    // This cuts the page at its root container and drops everything after it. The result looks
    // like a file written before root containers existed.
    items.erase(items.find("object Container:Root"));
    // Stored 20, the page goes through the root-container step before it is compared with the
    // stock page.
    TRef<TIniFile> document = Convert("[main]\r\nMinorVersion=20\r\n[dialog_help]\r\n" + items);
    EXPECT_EQ(IniFindSection(document.Get(), u"dialog_help"), nullptr) << page;
    EXPECT_EQ(IniFindSection(document.Get(), u"dialog_1_"), nullptr) << page;
  }
  // Any change keeps the page, as the next free dialog page.
  TRef<TIniFile> changed = Convert("[main]\r\nMinorVersion=31\r\n[dialog_1_]\r\n[dialog_help]\r\n" +
                                   HelpPage("default_help_page_1.ini") + "TextLine9=mine\r\n");
  EXPECT_EQ(IniFindSection(changed.Get(), u"dialog_help"), nullptr);
  TIniList* page = IniFindSection(changed.Get(), u"dialog_2_");
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(Value(page, u"SlideID"), "help");
  EXPECT_EQ(Value(page, u"help"), "1");
  EXPECT_EQ(Value(page, u"TextLine9"), "mine");
}

TEST_F(ConvertOldLayoutTest, DialogPagesLoseTheirMusic) {
  TRef<TIniFile> document = Convert(
      "[main]\nMinorVersion=22\n[dialog_1_]\nobject Sound:Music\n  a=1\nend\nobject Box:Text\nend\n"
      "[dialog_3_]\nobject Sound:Music\nend\n");
  // dialog_1_ loses its Sound:Music object. dialog_3_, which follows the absent dialog_2_, keeps
  // its own.
  EXPECT_EQ(ObjectAt(IniFindSection(document.Get(), u"dialog_1_"), "Sound"), nullptr);
  // The page's other objects now lie in its root container.
  EXPECT_NE(ObjectAt(IniFindSection(document.Get(), u"dialog_1_"), "Container:Box"), nullptr);
  EXPECT_NE(ObjectAt(IniFindSection(document.Get(), u"dialog_3_"), "Sound"), nullptr);
}

// Full screen size fits the stored ratio into the 2880x1800 display. Ratio 1.5 is limited by
// height: 1800 × 1.5 = 2700 wide. Ratio 2.0 is limited by width: 2880 / 2 = 1440 high. Ratio 0
// takes the whole display. The stored width of 640 is overwritten.
TEST_F(ConvertOldLayoutTest, FullScreenFitsTheDisplay) {
  fScreen->Displays[0]->Bounds = {0, 0, 2880, 1800};
  const struct {
    const char* Ratio;
    const char* Width;
    const char* Height;
  } cases[] = {{"1.5", "2700", "1800"}, {"2.0", "2880", "1440"}, {"0", "2880", "1800"}};
  for (const auto& c : cases) {
    TRef<TIniFile> document = Convert(std::string("[main]\nMinorVersion=12\nopt_scr_full=1\nopt_scr_ratio=") +
                                      c.Ratio + "\nopt_scr_width=640\n");
    EXPECT_EQ(Main(document.Get(), u"opt_scr_width"), c.Width) << c.Ratio;
    EXPECT_EQ(Main(document.Get(), u"opt_scr_height"), c.Height) << c.Ratio;
  }
  // Without opt_scr_full, the stored size is left alone.
  TRef<TIniFile> windowed = Convert("[main]\nMinorVersion=12\nopt_scr_width=640\nopt_scr_height=480\n");
  EXPECT_EQ(Main(windowed.Get(), u"opt_scr_width"), "640");
  EXPECT_EQ(Main(windowed.Get(), u"opt_scr_height"), "480");
  EXPECT_EQ(FitAspectIntoSize({1001, 1000}, 2.0).Y, 500);  // 500.5: ties to even
}

// opt_slidescount=2 moves only synchpos1 and synchpos2 to the times section. synchpos4 lies beyond
// the count and stays in [main]. The VideoBoss contents replace whatever the old tracks section
// held.
TEST_F(ConvertOldLayoutTest, TimesAndVideoTracksMove) {
  TRef<TIniFile> document = Convert(
      "[main]\nMinorVersion=25\nopt_slidescount=2\nopt_synchpos1=1000\nopt_synchpos2=2000\nopt_synchpos4=9\n"
      "opt_random=1\nstw_show=1\nobject Videos:VideoBoss\n  count=1\n  object V1:Video\n  end\nend\n"
      "[Tracks]\nold=1\n");
  TIniList* times = IniFindSection(document.Get(), kTimesSection);
  ASSERT_NE(times, nullptr);
  EXPECT_EQ(Value(times, u"opt_slidescount"), "2");
  EXPECT_EQ(Value(times, u"opt_synchpos2"), "2000");
  EXPECT_EQ(Value(times, u"opt_synchpos4"), "<none>");
  EXPECT_EQ(Main(document.Get(), u"opt_synchpos4"), "9");
  for (const char16_t* gone : {u"opt_slidescount", u"opt_synchpos1", u"opt_random", u"stw_show"})
    EXPECT_EQ(Main(document.Get(), gone), "<none>");
  TIniList* tracks = IniFindSection(document.Get(), kTracksSection);
  EXPECT_EQ(Value(tracks, u"count"), "1");
  EXPECT_EQ(Value(tracks, u"old"), "<none>");
  EXPECT_NE(ObjectAt(tracks, "V1"), nullptr);
  EXPECT_EQ(IniFindObjectByClass(IniFindSection(document.Get(), u"main"), u"VideoBoss"), nullptr);
}

TEST_F(ConvertOldLayoutTest, ObjectStepsRunInTheTable) {
  const std::string show =
      "opt_scr_full=1\nopt_scr_ratio=1.777778\nopt_fullyplaysound=0\nopt_synchpos1=4000\n"
      "object Music:Music\nobject Track1:TMusicTrack\nend\nend\n"
      "[Slide1]\nZSort=1\nobject Caption:text\nFitMode=None\nPosMode=Absolute\nBitmapSize=192,108\n"
      "MipLevels=1\nSimpleBlure=1\nobject K:keypoint\nScaleX=100\nPosition=960,540\nend\nend\n"
      "object Main:mainimage\nImageName=/nowhere/a.gif\nCropRect=1,2,3,4\nend\n"
      "object TextComment:TextComment\nText=a^&b\nend\n"
      "object Sound:Music\nobject S:TSoundComment\nFileName=/s.mp3\nend\nend\n";
  // Full HD bounds set the display size the pixel-sized caption is measured against.
  fScreen->Displays[0]->Bounds = {0, 0, 1920, 1080};
  // Stored 10, every object step from 11 on runs.
  TRef<TIniFile> document = Convert("[main]\nMinorVersion=10\n" + show);
  TIniList* slide = IniFindSection(document.Get(), u"Slide1");
  // Step 11 on a full screen show with a pixel-sized object on the slide.
  EXPECT_EQ(Main(document.Get(), u"opt_scr_fullfixedsize"), "1");
  TIniObject* caption = ObjectAt(slide, "Container:Caption");
  ASSERT_NE(caption, nullptr);
  EXPECT_EQ(Value(caption, u"FitMode"), "PlaceInto");
  EXPECT_EQ(Value(ObjectAt(caption, "K"), u"ScaleX"), "10");
  EXPECT_EQ(Value(ObjectAt(caption, "K"), u"Position"), "100,100");
  EXPECT_EQ(Value(caption, u"MipLodBias"), "0.5");
  // The slide-level ZSort key is removed.
  EXPECT_EQ(Value(slide, u"ZSort"), "<none>");
  // Steps 15 and 21 on the main picture, 22 and 23 on the comment.
  TIniObject* picture = ObjectAt(slide, "Container:Main");
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->Value().ToAnsi(), "image");
  EXPECT_EQ(Value(picture, u"ImageIndex"), "1");
  // The class changes from mainimage to image, ImageIndex is set to 1, and the crop rectangle
  // becomes all zeros.
  EXPECT_EQ(Value(picture, u"CropRect"), "0,0,0,0");
  EXPECT_EQ(Value(ObjectAt(slide, "Container:TextComment"), u"IsComment"), "1");
  // The caret-ampersand line break in the comment text becomes a literal backslash-n.
  EXPECT_EQ(Value(ObjectAt(slide, "Container:TextComment"), u"Text"), "a\\nb");
  // Step 20: the sound comment became an item of the comments track.
  EXPECT_EQ(ObjectAt(slide, "Sound"), nullptr);
  TIniObject* item = ObjectAt(IniFindSection(document.Get(), u"main"), "Music:Comments:Item1");
  ASSERT_NE(item, nullptr);
  // The item's duration is the slide's stored opt_synchpos1, 4000. The slide is linked to the item
  // through the GUID.
  EXPECT_EQ(Value(item, u"Duration"), "4000");
  EXPECT_EQ(Value(slide, u"LinkedAudio"), Value(item, u"GUID"));

  // Stored after those steps, the objects keep their old keys (but for
  // the root container of step 23).
  TRef<TIniFile> later = Convert("[main]\nMinorVersion=23\n" + show);
  TIniList* kept = IniFindSection(later.Get(), u"Slide1");
  EXPECT_EQ(Value(ObjectAt(kept, "Caption"), u"FitMode"), "None");
  EXPECT_EQ(ObjectAt(kept, "Main")->Value().ToAnsi(), "mainimage");
  EXPECT_NE(ObjectAt(kept, "Sound:S"), nullptr);
  EXPECT_EQ(Main(later.Get(), u"opt_scr_fullfixedsize"), "<none>");
}

// A 4.x show with comments, a picture, a text, a button and its own timing.
class OldProjectOpens : public TestFolder {};

// The text has no MinorVersion and uses the numbered-key object format. It is converted with the
// default target, saved, and then opened the way the program opens a file.
TEST_F(OldProjectOpens, AConvertedShowIsReadAtTheCurrentLayout) {
  TFakeScreenInstall screen;
  const std::string old =
      "[main]\nopt_slidescount=2\nopt_scr_width=1024\nopt_scr_height=768\nopt_usetimer=1\nopt_timerint=3\n"
      "opt_cpbuttons_count=1\nopt_cpbutton1=Next slide\nopt_defcomment_count=1\nopt_defcomment1=hello\n"
      "[Slide1]\nPicture=/p/one.jpg\nCommentsCount=2\nComment1=first\nComment2=line\n"
      "UsePersonal=1\nPers_Timing=1\nTime=6\nTimeMs=500\n"
      "ObjectsCount=3\nObject1_Style=Picture\nobject1_Left=10\nobject1_Top=10\nobject1_Width=200\n"
      "object1_Height=100\nobject1_PictureFN=/p/logo.png\n"
      "Object2_Style=Text\nobject2_TextCount=1\nobject2_Text1=caption\nobject2_Left=30\nobject2_Top=40\n"
      "Object3_Style=Button\nobject3_Width=120\nobject3_Height=40\nobject3_Caption=Go\nobject3_action=2\n"
      "[Slide2]\nPicture=/p/two.jpg\n";
  TRef<TIniFile> document = Document(old);
  TRef<TZylConverter1> converter = MakeRef<TZylConverter1>(nullptr, Path("old.zyl"), 448);
  ConvertOldLayout(converter.Get(), document.Get());
  ASSERT_TRUE(IniSaveToFile(document.Get(), Path("show.zyl")));

  // Both flags start true, so expecting false proves the opener cleared them. A file already at
  // layout 34 is neither newer nor in need of conversion.
  bool newer = true, converted = true;
  TRef<TIniFile> opened = OpenProjectFile(Path("show.zyl"), u"/buttons/", u"11.00", false, newer, converted, false);
  ASSERT_NE(opened, nullptr);
  EXPECT_FALSE(newer);
  EXPECT_FALSE(converted);
  EXPECT_EQ(IniReadSectionInteger(opened.Get(), kMainSection, kMinorVersionKey, 0), 34);
  TIniList* slide = IniFindSection(opened.Get(), u"Slide1");
  ASSERT_NE(slide, nullptr);
  EXPECT_EQ(Value(slide, u"SlideID"), "one");
  TIniObject* comment = ObjectAt(slide, "Container:TextComment");
  ASSERT_NE(comment, nullptr);
  EXPECT_EQ(comment->Value().ToAnsi(), "Text");
  EXPECT_EQ(Value(comment, u"IsComment"), "1");
  // Objects numbered from 1 in the old file become containers numbered from 0 per kind, such as
  // Image0, Text0 and Button0.
  EXPECT_NE(ObjectAt(slide, "Container:Image0"), nullptr);
  EXPECT_NE(ObjectAt(slide, "Container:Text0"), nullptr);
  EXPECT_NE(ObjectAt(slide, "Container:Button0"), nullptr);
  TIniList* times = IniFindSection(opened.Get(), kTimesSection);
  EXPECT_EQ(Value(times, u"opt_slidescount"), "2");
  // Start times add up slide by slide. Slide1 has its own timing, 6 s + 500 ms = 6500. Slide2 uses
  // the default 3 s, so 6500 + 3000 = 9500.
  EXPECT_EQ(Value(times, u"opt_synchpos1"), "6500");
  EXPECT_EQ(Value(times, u"opt_synchpos2"), "9500");
  // The old button caption "Next slide" becomes the navigation button "forward".
  EXPECT_EQ(Value(IniFindSection(opened.Get(), u"main"), u"opt_newnavbutton1"), "forward");
  EXPECT_EQ(Value(IniFindSection(opened.Get(), u"main"), u"DefDuration"), "3000");
}

}  // namespace
}  // namespace tamrel
