// The fix-ups of project data in kxZylUtils.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text/kxStrings.h"
#include "formats/objtext/kxIni.h"
#include "project/walkers/kxZylUtils.h"
#include "project/walkers/kxZylSlideViewIni.h"
#include "tests/core/TestFolder.h"
#include "tests/formats/IniTestText.h"
#include "tests/imaging/gif/GifTestFiles.h"
#include "tests/imaging/png/PngTestFiles.h"
#include "tests/project/ProjectTestKit.h"

namespace tamrel {
namespace {

using testing::ParseDocument;
using testing::TextOf;

using ::tamrel::testing::Read;

// EnumTextToIndexText gives the position of an exact, case-sensitive match among the first count
// entries as text, or empty text. IndexTextToEnumText maps a valid index back to its entry. An
// index that is out of range, negative or not a number gives the first entry (""), and an empty
// table returns the index text unchanged.
TEST(ZylFixups, OptionTextsAndIndexes) {
  const std::vector<UString> endActions = {u"", u"timer", u"pause", u"loop"};
  EXPECT_EQ(EnumTextToIndexText(u"pause", endActions, 4), u"2");
  EXPECT_EQ(EnumTextToIndexText(u"Pause", endActions, 4), u"");  // case counts
  EXPECT_EQ(EnumTextToIndexText(u"stop", endActions, 4), u"");
  EXPECT_EQ(EnumTextToIndexText(u"", endActions, 4), u"");
  EXPECT_EQ(EnumTextToIndexText(u"loop", endActions, 3), u"");  // beyond the count looked at
  EXPECT_EQ(IndexTextToEnumText(u"3", endActions, 4), u"loop");
  EXPECT_EQ(IndexTextToEnumText(u"7", endActions, 4), u"");  // out of range: the first entry
  EXPECT_EQ(IndexTextToEnumText(u"-1", endActions, 4), u"");
  EXPECT_EQ(IndexTextToEnumText(u"x", endActions, 4), u"");
  EXPECT_EQ(IndexTextToEnumText(u"2", {}, 4), u"2");  // an empty table
  EXPECT_EQ(IndexTextToEnumText(u"3", endActions, 100), u"loop");  // a count beyond the table is clipped
}

// A slide with ShowPic=0, an empty Picture or no Picture at all is left exactly as it was.
TEST(ZylFixups, AddPictureObjectOnlyForAShownPicture) {
  struct TCase {
    const char* Slide;
    bool FitNone;
    const char* Expected;  // the slide afterwards
  };
  const std::vector<TCase> cases = {
      {"ShowPic=0\r\nPicture=/p/a.jpg\r\n", false, "ShowPic=0\r\nPicture=/p/a.jpg\r\n"},
      {"Picture=\r\n", false, "Picture=\r\n"},
      {"Effect=1\r\n", false, "Effect=1\r\n"},
  };
  const TRef<TZylSlideConverter> converter = MakeRef<TZylSlideConverter>();
  for (const TCase& c : cases) {
    const TRef<TIniFile> document = ParseDocument(std::string("[Slide1]\r\n") + c.Slide);
    TIniList* slide = IniFindSection(document.Get(), u"Slide1");
    converter->AddPictureObject(slide, c.FitNone);
    EXPECT_EQ(TextOf(slide), std::string("[Slide1]\r\n") + c.Expected);
  }

  // For a shown picture, one Image1 object of class Image is added. It holds the file name with
  // its space intact, the fit mode chosen by fitNone, a new GUID and an empty KeyPoint1.
  for (const bool fitNone : {true, false}) {
    const TRef<TIniFile> document = ParseDocument("[Slide1]\r\nPicture=/p/a b.jpg\r\n");
    TIniList* slide = IniFindSection(document.Get(), u"Slide1");
    converter->AddPictureObject(slide, fitNone);
    TIniObject* image = IniFindObjectOfClass(slide, u"Image1", u"Image");
    ASSERT_TRUE(image);
    EXPECT_EQ(Read(image, u"ImageName"), u"/p/a b.jpg");
    EXPECT_EQ(Read(image, u"FitMode"), fitNone ? u"None" : u"PlaceInto");
    // 38 characters is the braced GUID text form: 32 hex digits, 4 hyphens and 2 braces.
    EXPECT_EQ(Read(image, u"GUID").size(), 38u);
    TIniObject* keyPoint = IniFindObjectOfClass(image, u"KeyPoint1", u"KeyPoint");
    ASSERT_TRUE(keyPoint);
    EXPECT_EQ(keyPoint->Count(), 0);
  }
}

using FixupFiles = TestFolder;

// Two 4x2 frames with delays of 10 and 25 hundredths of a second. The expected atlas is 2 columns
// by 1 row, the intervals are 100,250 in milliseconds, and Loops 3 becomes AnimRepCount. The
// existing AnimCount=9 is overwritten with 2, and the upper-case ".GIF" extension is still read.
TEST_F(FixupFiles, GifAnimationKeysFromTheFramesAtlas) {
  giftest::TGifSpec spec;
  spec.ScreenWidth = 4;
  spec.ScreenHeight = 2;
  spec.GlobalColors = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
  spec.Loops = 3;
  for (const uint16_t delay : {10, 25}) {
    giftest::TGifFrame frame;
    frame.Width = 4;
    frame.Height = 2;
    // Each frame is filled with a different colour index, 1 for the first frame and 2 for the
    // second.
    frame.Indexes = std::vector<uint8_t>(8, delay == 10 ? 1 : 2);
    frame.ControlPacked = 0;
    frame.Delay = delay;
    spec.Frames.push_back(frame);
  }
  const std::vector<uint8_t> gif = giftest::EncodeGif(spec);
  MakeFile("anim.GIF", std::string(gif.begin(), gif.end()));
  const TRef<TIniFile> document = ParseDocument("[S]\r\nobject a:Image\r\n  AnimCount=9\r\nend\r\n");
  TIniObject* image = IniFindObject(IniFindSection(document.Get(), u"S"), u"a");
  WriteGifAnimationKeys(image, Path("anim.GIF"));
  EXPECT_EQ(Read(image, u"AnimCount"), u"2");
  EXPECT_EQ(Read(image, u"AnimColumns"), u"2");
  EXPECT_EQ(Read(image, u"AnimRows"), u"1");
  EXPECT_EQ(Read(image, u"AnimInterval"), u"100,250");
  EXPECT_EQ(Read(image, u"AnimRepCount"), u"3");

  // A PNG, even under a GIF-looking name elsewhere, writes nothing.
  const std::vector<uint8_t> png = pngtest::EncodePng({.Width = 1, .Height = 1, .Rows = {{1, 2, 3}}});
  // Neither the PNG nor a file that does not exist adds any item to the object.
  MakeFile("still.png", std::string(png.begin(), png.end()));
  const TRef<TIniFile> other = ParseDocument("[S]\r\nobject b:Image\r\nend\r\n");
  TIniObject* still = IniFindObject(IniFindSection(other.Get(), u"S"), u"b");
  WriteGifAnimationKeys(still, Path("still.png"));
  WriteGifAnimationKeys(still, Path("missing.gif"));
  EXPECT_EQ(still->Count(), 0);
}

// Only an empty GUID is filled and an existing one is kept. Renewing replaces the GUIDs of
// top-level objects but not of objects inside key frames, while filling also reaches the key frame
// itself.
TEST(ZylFixups, GUIDsFilledAndRenewed) {
  const TRef<TIniFile> document = ParseDocument(
      "[Main]\r\nobject Music:Music\r\n  object t:TMusicTrack\r\n    GUID=\r\n"
      "    object i:TMusicItem\r\n      GUID={KEEP}\r\n    end\r\n  end\r\nend\r\n"
      "[S]\r\nobject a:Image\r\n  GUID={A}\r\n  object k:KeyPoint\r\n    object n:Image\r\n      GUID={N}\r\n"
      "    end\r\n  end\r\nend\r\n");
  FillMusicGUIDs(document.Get());
  TIniObject* music = IniFindObject(IniFindSection(document.Get(), u"Main"), u"Music");
  TIniObject* track = IniFindObject(music, u"t");
  EXPECT_EQ(Read(track, u"GUID").size(), 38u);
  EXPECT_EQ(Read(IniFindObject(track, u"i"), u"GUID"), u"{KEEP}");
  EXPECT_FALSE(IniFindItem(music, u"GUID"));  // the objects below it, not the music object

  TIniList* section = IniFindSection(document.Get(), u"S");
  TIniObject* a = IniFindObject(section, u"a");
  TIniObject* k = IniFindObject(a, u"k");
  TIniObject* n = IniFindObject(k, u"n");
  FillMissingGUIDs(section);
  EXPECT_EQ(Read(a, u"GUID"), u"{A}");
  EXPECT_EQ(Read(k, u"GUID").size(), 38u);  // key frames too
  RenewObjectGUIDs(section);
  EXPECT_NE(Read(a, u"GUID"), u"{A}");
  EXPECT_EQ(Read(n, u"GUID"), u"{N}");  // inside a key frame: kept

  // FillMusicGUIDs does not create a Music object when the document has none.
  const TRef<TIniFile> withoutMusic = ParseDocument("[Main]\r\nx=1\r\n");
  FillMusicGUIDs(withoutMusic.Get());
  EXPECT_FALSE(IniFindObject(IniFindSection(withoutMusic.Get(), u"Main"), u"Music"));
}

// Video c refers to the clip {C1} through a lower-case "{c1}". The key frame's video kv uses the
// same old file as "old" and "b".
constexpr const char* kVideos =
    "[Tracks]\r\n"
    "object clip:VideoClip\r\n  ClipGUID={C1}\r\n  FileName=/v/old.mov\r\nend\r\n"
    "[S]\r\n"
    "object old:Video\r\n  GUID={V1}\r\n  FileName=/v/old.mov\r\n  WaitForConvert=1\r\nend\r\n"
    "object b:Video\r\n  GUID={V2}\r\n  FileName=/v/old.mov\r\n  WaitForConvert=0\r\nend\r\n"
    "object c:Video\r\n  GUID={V3}\r\n  ClipGUID={c1}\r\n  FileName=/v/own.mov\r\nend\r\n"
    "object k:KeyPoint\r\n  object kv:Video\r\n    GUID={V4}\r\n    FileName=/v/old.mov\r\n"
    "    WaitForConvert=1\r\n  end\r\nend\r\n";

TEST(ZylFixups, MarkAndReplaceWaitingVideos) {
  const TRef<TIniFile> document = ParseDocument(kVideos);
  TIniList* tracks = IniFindSection(document.Get(), u"Tracks");
  TIniList* section = IniFindSection(document.Get(), u"S");
  TIniObject* clip = IniFindObject(tracks, u"clip");
  TIniObject* b = IniFindObject(section, u"b");

  // "{c1}" matches no video's GUID but matches c's ClipGUID, so the clip is marked while c is not.
  // {V2} marks b.
  const TRef<TStringList> guids = MakeRef<TStringList>();
  guids->AppendString(u"{c1}");
  guids->AppendString(u"{V2}");
  guids->AppendString(u"{V4}");
  MarkWaitForConvert(tracks, section, guids.Get());
  EXPECT_EQ(Read(clip, u"WaitForConvert"), u"1");  // through the video's own "ClipGUID"
  EXPECT_EQ(Read(b, u"WaitForConvert"), u"1");
  EXPECT_FALSE(IniFindItem(IniFindObject(section, u"c"), u"WaitForConvert"));
  EXPECT_EQ(Read(IniFindObject(IniFindObject(section, u"k"), u"kv"), u"WaitForConvert"), u"1");  // untouched: was 1

  // b and the clip are reset to 0, so that among the top-level videos and the clip only "old" is
  // still waiting.
  IniWriteString(b, u"WaitForConvert", u"0");
  bool clipChanged = true;
  IniWriteString(clip, u"WaitForConvert", u"0");
  // Without force only the targets that wait are replaced; the first
  // replacement does not stop the walk.
  EXPECT_TRUE(ReplaceWaitingVideoFile(tracks, section, u"/v/old.mov", u"/v/new.mp4", false, clipChanged));
  EXPECT_FALSE(clipChanged);
  TIniObject* renamed = IniFindObject(section, u"new");
  ASSERT_TRUE(renamed);  // named after the old file: takes the new name
  EXPECT_EQ(Read(renamed, u"FileName"), u"/v/new.mp4");
  EXPECT_EQ(Read(renamed, u"WaitForConvert"), u"0");
  EXPECT_EQ(Read(b, u"FileName"), u"/v/old.mov");
  EXPECT_EQ(Read(clip, u"FileName"), u"/v/old.mov");
  EXPECT_EQ(Read(IniFindObject(IniFindObject(section, u"k"), u"kv"), u"FileName"), u"/v/old.mov");  // key frame

  // With force, b and the clip are replaced whatever their WaitForConvert, and clipChanged reports
  // the clip. b keeps its key because "b" is not the old file's bare name.
  EXPECT_TRUE(ReplaceWaitingVideoFile(tracks, section, u"/v/old.mov", u"/v/new.mp4", true, clipChanged));
  EXPECT_TRUE(clipChanged);
  EXPECT_EQ(Read(b, u"FileName"), u"/v/new.mp4");
  EXPECT_EQ(Read(clip, u"FileName"), u"/v/new.mp4");
  EXPECT_EQ(IniGetKey(b), u"b");
  // No object uses the old file any more, so the call reports false and also sets clipChanged back
  // to false.
  EXPECT_FALSE(ReplaceWaitingVideoFile(tracks, section, u"/v/old.mov", u"/v/x.mp4", true, clipChanged));
  EXPECT_FALSE(clipChanged);
}

// Only /v/old.mov has a converted file; empty text means "not converted".
UString ConvertedOldMov(const UString& fileName) { return fileName == u"/v/old.mov" ? u"/v/conv.mp4" : UString(); }

// A waiting video whose file converts gets the new file and stops waiting, as does the waiting
// clip. b is not waiting, c uses its own file, and d's file has no converted counterpart, so all
// three are left as they were.
TEST(ZylFixups, ConvertedFilesReachOnlyWaitingVideosAndClips) {
  const TRef<TIniFile> document = ParseDocument(
      "[Tracks]\r\n"
      "object clip:VideoClip\r\n  ClipGUID={C1}\r\n  FileName=/v/old.mov\r\n  WaitForConvert=1\r\nend\r\n"
      "[S]\r\n"
      "object old:Video\r\n  GUID={V1}\r\n  FileName=/v/old.mov\r\n  WaitForConvert=1\r\nend\r\n"
      "object b:Video\r\n  GUID={V2}\r\n  FileName=/v/old.mov\r\n  WaitForConvert=0\r\nend\r\n"
      "object c:Video\r\n  GUID={V3}\r\n  ClipGUID={C1}\r\n  FileName=/v/own.mov\r\nend\r\n"
      "object d:Video\r\n  GUID={V5}\r\n  FileName=/v/unknown.mov\r\n  WaitForConvert=1\r\nend\r\n");
  TIniList* tracks = IniFindSection(document.Get(), u"Tracks");
  TIniList* section = IniFindSection(document.Get(), u"S");
  EXPECT_TRUE(ApplyConvertedFiles(tracks, section, TConvertedFileLookup::Of<&ConvertedOldMov>()));

  TIniObject* renamed = IniFindObject(section, u"conv");
  ASSERT_NE(renamed, nullptr);  // named after the old file: takes the new bare name
  EXPECT_EQ(Read(renamed, u"FileName"), u"/v/conv.mp4");
  EXPECT_EQ(Read(renamed, u"WaitForConvert"), u"0");
  TIniObject* clip = IniFindObject(tracks, u"clip");
  EXPECT_EQ(Read(clip, u"FileName"), u"/v/conv.mp4");  // the clip the video "c" shows
  EXPECT_EQ(Read(clip, u"WaitForConvert"), u"0");
  EXPECT_EQ(Read(IniFindObject(section, u"b"), u"FileName"), u"/v/old.mov");  // not waiting
  EXPECT_EQ(Read(IniFindObject(section, u"c"), u"FileName"), u"/v/own.mov");
  EXPECT_EQ(Read(IniFindObject(section, u"d"), u"FileName"), u"/v/unknown.mov");  // not converted
  EXPECT_EQ(Read(IniFindObject(section, u"d"), u"WaitForConvert"), u"1");
  // Once nothing waits for a known conversion, a second pass reports false.
  EXPECT_FALSE(ApplyConvertedFiles(tracks, section, TConvertedFileLookup::Of<&ConvertedOldMov>()));
}

// Called with 5 slides and slide index 2. The placeholders match ignoring case. Only Text objects
// outside key frames are resolved, so the Image's Text item is left as it is, and the raw value
// keeps its "\n" escape text.
TEST(ZylFixups, SlideNumbersInTexts) {
  const TRef<TIniFile> document = ParseDocument(
      "[S]\r\nobject t:Text\r\n  Text=Slide <%slideindex%> of <%SlidesCount%>\\n<%SLIDEINDEX%>!\r\nend\r\n"
      "object k:KeyPoint\r\n  object kt:Text\r\n    Text=<%SlideIndex%>\r\n  end\r\nend\r\n"
      "object i:Image\r\n  Text=<%SlideIndex%>\r\nend\r\n");
  TIniList* section = IniFindSection(document.Get(), u"S");
  ResolveSlideNumberTexts(section, 5, 2);
  EXPECT_EQ(IniGetRawValue(IniFindItem(IniFindObject(section, u"t"), u"Text")).ToAnsi(), "Slide 2 of 5\\n2!");
  EXPECT_EQ(Read(IniFindObject(IniFindObject(section, u"k"), u"kt"), u"Text"), u"<%SlideIndex%>");
  EXPECT_EQ(Read(IniFindObject(section, u"i"), u"Text"), u"<%SlideIndex%>");
}

// "aabb" with "AB" replaced by "a" first gives "aab", and the restart then finds a new "ab",
// giving "aa". An empty pattern leaves the text unchanged.
TEST(ZylFixups, ReplaceAllIgnoreCaseRepeatsFromTheStart) {
  EXPECT_EQ(ReplaceAllIgnoreCase(u"aXbxc", u"x", u"-"), u"a-b-c");
  // A replacement that makes a new occurrence with the text before it.
  EXPECT_EQ(ReplaceAllIgnoreCase(u"aabb", u"AB", u"a"), u"aa");
  EXPECT_EQ(ReplaceAllIgnoreCase(u"abc", u"", u"x"), u"abc");
  // A replacement holding the pattern is applied once per occurrence.
  EXPECT_EQ(ReplaceAllIgnoreCase(u"a-a", u"a", u"Aa"), u"Aa-Aa");
}

// The user's "next11" and "back10" are matched with the defaults' "next01" and "back01", and the
// defaults' values are kept. "mine11" exists only in the user's top-left, so it is kept as the
// user wrote it. The result is a new document.
TEST(ZylFixups, MergeLayoutDefaultsRemovesAndAppends) {
  const TRef<TIniFile> defaults = ParseDocument(
      "[top-left]\r\nitem1=back01\r\nitem2=gone01\r\nitem3=next01\r\n"
      "[top-right]\r\nitem1=help00\r\n"
      "[other]\r\nitem1=stays00\r\n");
  const TRef<TIniFile> user = ParseDocument(
      "[top-left]\r\nitem1=next11\r\nitem2=back10\r\nitem3=mine11\r\n"
      "[statusbar-left]\r\nitem1=help01\r\nitem2=zoom01\r\n");
  const TRef<TIniFile> merged = MergeLayoutDefaults(defaults.Get(), user.Get());
  // "gone" went and "next" closed up; "mine" was appended as item4 before
  // the removal and keeps its number. "help" is the user's too (in another
  // section), so it stays; "zoom" is only the user's.
  EXPECT_EQ(TextOf(IniFindSection(merged.Get(), u"top-left")),
            "[top-left]\r\nitem1=back01\r\nitem2=next01\r\nitem4=mine11\r\n");
  // top-right is left as the defaults have it, because "help" also appears in the user's
  // statusbar-left.
  EXPECT_EQ(TextOf(IniFindSection(merged.Get(), u"top-right")), "[top-right]\r\nitem1=help00\r\n");
  EXPECT_EQ(Read(IniFindSection(merged.Get(), u"statusbar-left"), u"item1"), u"zoom01");
  EXPECT_EQ(Read(IniFindSection(merged.Get(), u"other"), u"item1"), u"stays00");
  // The defaults themselves are not changed.
  EXPECT_EQ(Read(IniFindSection(defaults.Get(), u"top-left"), u"item2"), u"gone01");
}

// Items are removed when they equal the default for the same section, with section names matched
// ignoring case ([a] covers [A]) but values compared with case, so "case=x" stays. [B] has no
// defaults section and keeps "same", and the defaults' [C] affects nothing.
TEST(ZylFixups, StripDefaultValues) {
  const TRef<TIniFile> document =
      ParseDocument("[A]\r\nsame=1\r\ndiffers=2\r\nonly=3\r\ncase=x\r\n[B]\r\nsame=1\r\n");
  const TRef<TIniFile> defaults = ParseDocument("[a]\r\nsame=1\r\ndiffers=1\r\ncase=X\r\n[C]\r\nsame=1\r\n");
  StripDefaultValues(document.Get(), defaults.Get());
  EXPECT_EQ(TextOf(IniFindSection(document.Get(), u"A")), "[A]\r\ndiffers=2\r\nonly=3\r\ncase=x\r\n");
  EXPECT_EQ(Read(IniFindSection(document.Get(), u"B"), u"same"), u"1");
}

}  // namespace
}  // namespace tamrel
