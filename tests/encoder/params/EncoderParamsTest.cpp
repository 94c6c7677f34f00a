// The encoder parameter string: fields, defaults, even frame sizes, the
// frame rate of the project's first video, the item lists and the caption.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "core/files/kpFileUtils.h"
#include "core/text/kxUTF8.h"
#include "encoder/params/EncoderParams.h"
#include "formats/local/kxLocal.h"
#include "formats/objtext/kxIni.h"
#include "tests/encoder/ffmpeg/EncoderTestKit.h"
#include "tests/kits/media/MediaFixtures.h"
#include "tests/projectfiles/ProjectWriter.h"

namespace tamrel {
namespace {

using projectfiles::TMediaKind;
using projectfiles::TProjectWriter;
using projectfiles::TSlide;
using projectfiles::TSlideMedia;

// A record whose every field holds a marker, so untouched fields show.
TEncoderParams Marked() {
  // Starting from markers rather than a default record lets each case tell a field the parser
  // wrote from one it never reached: a field still "~" or -7 was not touched.
  TEncoderParams p;
  // Chained assignment gives all thirteen string fields the same marker "~".
  p.ProjectFile = p.OutputFile = p.UploadText1 = p.UploadText2 = p.UploadText3 = p.UploadText4 = p.UploadText5 =
      p.UploadText6 = p.AudioCodec = p.VideoCodec = p.QualityTemplate = p.CodecOptions = p.CaptionSuffix = u"~";
  // All twelve integer fields get -7, a value none of the cases expects the parser to write.
  p.OutputKind = p.PageWidth = p.PageHeight = p.FrameWidth = p.FrameHeight = p.VideoRate = p.FrameRateNum =
      p.FrameRateDen = p.AudioRate = p.SampleRate = p.MaxLength = p.Flags = -7;
  return p;
}

// "f0|f1|...|f22" with the given fields replaced.
UString Fields(std::initializer_list<std::pair<int, const char16_t*>> values) {
  // Baseline texts for the 23 positions as the parser reads them: 0 project, 1 output kind, 2
  // output file, 3 onward the page size or the upload texts, 9 and 10 frame size, 11 and 12 audio
  // and video codec, 13 video rate, 14 and 15 frame rate numerator and denominator, 16 audio rate,
  // 17 sample rate, 18 maximum length, 19 flags, 20 quality template, 21 codec options, 22 caption
  // suffix.
  UString fields[23] = {u"a.ppr", u"0", u"b.mp4", u"", u"", u"", u"", u"", u"", u"1920", u"1080", u"aac", u"libx264",
                        u"1300", u"25", u"1", u"256", u"44100", u"0", u"0", u"-crf", u"", u"[HD]"};
  // Indices must lie in 0..22; when an index repeats, the later pair wins.
  for (const auto& [k, v] : values) fields[k] = v;
  UString text = fields[0];
  // Joined with '|' and no trailing separator, so the result holds exactly 23 fields.
  for (int k = 1; k < 23; ++k) text += u"|" + fields[k];
  return text;
}

// Each case then sees only what the string itself set on top of the markers.
TEncoderParams Parse(const UString& text) {
  TEncoderParams p = Marked();
  ParseEncoderParams(text, p);
  return p;
}

TEST(EncoderParams, TheStringReachesOnlyTheFieldsItHolds) {
  const struct {
    const char* Name;
    UString Text;
    // A std::function per case lets each one carry a lambda with its own expectations.
    std::function<void(const TEncoderParams&)> Check;
  } cases[] = {
      {"empty string", u"",
       [](const TEncoderParams& p) {
         // An empty string still yields one empty field 0: the project name is cleared and every
         // later field keeps its marker.
         EXPECT_EQ(p.ProjectFile, u"");
         EXPECT_EQ(p.OutputKind, -7);
         EXPECT_EQ(p.OutputFile, u"~");
       }},
      {"three fields", u"/shows/a.ppr|1|/out/a.avi",
       [](const TEncoderParams& p) {
         EXPECT_EQ(p.ProjectFile, u"/shows/a.ppr");
         EXPECT_EQ(p.OutputKind, 1);
         EXPECT_EQ(p.OutputFile, u"/out/a.avi");
         // Parsing ends at the last field present, so everything past field 2 keeps its marker.
         EXPECT_EQ(p.PageWidth, -7);
         EXPECT_EQ(p.UploadText1, u"~");
         EXPECT_EQ(p.FrameWidth, -7);
         EXPECT_EQ(p.CaptionSuffix, u"~");
       }},
      {"trailing separator", u"a|1|b|",
       [](const TEncoderParams& p) {
         EXPECT_EQ(p.PageWidth, 854);  // field 3 exists and is empty
         // Field 4 is absent, so the page height keeps its marker.
         EXPECT_EQ(p.PageHeight, -7);
       }},
      {"text kept as it stands", u" a b |2| \"c\" ",
       [](const TEncoderParams& p) {
         // Spaces and quotes are neither trimmed nor stripped from text fields.
         EXPECT_EQ(p.ProjectFile, u" a b ");
         EXPECT_EQ(p.OutputFile, u" \"c\" ");
       }},
      {"every field", Fields({{11, u"mp2"}, {12, u"mpeg2video"}, {13, u"8000"}, {14, u"50"}, {15, u"2"},
                              {16, u"192"}, {17, u"48000"}, {18, u"0"}, {19, u"96"}, {20, u"-q"}, {21, u"-g 12"}}),
       [](const TEncoderParams& p) {
         EXPECT_EQ(p.ProjectFile, u"a.ppr");
         EXPECT_EQ(p.OutputKind, 0);
         EXPECT_EQ(p.OutputFile, u"b.mp4");
         // With kind 0, the empty fields 3 and 4 become the page size defaults 854 by 480, and
         // field 5 goes to UploadText3 as an empty text.
         EXPECT_EQ(p.PageWidth, 854);
         EXPECT_EQ(p.PageHeight, 480);
         EXPECT_EQ(p.UploadText3, u"");
         EXPECT_EQ(p.FrameWidth, 1920);
         EXPECT_EQ(p.FrameHeight, 1080);
         EXPECT_EQ(p.AudioCodec, u"mp2");
         EXPECT_EQ(p.VideoCodec, u"mpeg2video");
         EXPECT_EQ(p.VideoRate, 8000);
         EXPECT_EQ(p.FrameRateNum, 50);
         EXPECT_EQ(p.FrameRateDen, 2);
         EXPECT_EQ(p.AudioRate, 192);
         EXPECT_EQ(p.SampleRate, 48000);
         // A field holding "0" is kept as 0; only an empty field becomes the 10-second preview.
         EXPECT_EQ(p.MaxLength, 0);
         EXPECT_EQ(p.Flags, ef_QualityMode | ef_Lossless);
         EXPECT_EQ(p.QualityTemplate, u"-q");
         EXPECT_EQ(p.CodecOptions, u"-g 12");
         EXPECT_EQ(p.CaptionSuffix, u"[HD]");
       }},
      {"fields after 22 ignored", Fields({}) + u"|x|y",
       [](const TEncoderParams& p) { EXPECT_EQ(p.CaptionSuffix, u"[HD]"); }},
      {"odd width raised", Fields({{9, u"1279"}, {10, u"853"}}),
       [](const TEncoderParams& p) {
         // An odd frame size is raised by one to the next even number: 1279 becomes 1280 and 853
         // becomes 854.
         EXPECT_EQ(p.FrameWidth, 1280);
         EXPECT_EQ(p.FrameHeight, 854);
       }},
      {"letters and empty take the size defaults", Fields({{9, u"wide"}, {10, u""}}),
       [](const TEncoderParams& p) {
         // A field that does not convert, whether letters or empty, gives the frame size defaults
         // 1920 and 1080, not the marker.
         EXPECT_EQ(p.FrameWidth, 1920);
         EXPECT_EQ(p.FrameHeight, 1080);
       }},
      {"-1 as width becomes 0", Fields({{9, u"-1"}}), [](const TEncoderParams& p) { EXPECT_EQ(p.FrameWidth, 0); }},
      {"empty length is a 10-second preview", Fields({{18, u""}}),
       [](const TEncoderParams& p) { EXPECT_EQ(p.MaxLength, 10); }},
      {"page size not made even", Fields({{1, u"4"}, {3, u"641"}, {4, u"361"}}),
       [](const TEncoderParams& p) {
         // Unlike the frame size, an odd page size is kept as given, here with output kind 4.
         EXPECT_EQ(p.PageWidth, 641);
         EXPECT_EQ(p.PageHeight, 361);
       }},
      {"upload kind keeps words", Fields({{1, u"3"}, {3, u"title"}, {4, u"tags"}, {5, u"x"}}),
       [](const TEncoderParams& p) {
         // With output kind 3, fields 3 to 5 are upload texts and the page size fields are not
         // written at all.
         EXPECT_EQ(p.UploadText1, u"title");
         EXPECT_EQ(p.UploadText2, u"tags");
         EXPECT_EQ(p.UploadText3, u"x");
         EXPECT_EQ(p.PageWidth, -7);
         EXPECT_EQ(p.PageHeight, -7);
       }},
      {"page kind turns words into defaults", Fields({{1, u"4"}, {3, u"title"}, {4, u"tags"}}),
       [](const TEncoderParams& p) {
         // With kind 4 the same fields are page sizes: words that do not convert give 854 and 480,
         // and no upload text is written.
         EXPECT_EQ(p.PageWidth, 854);
         EXPECT_EQ(p.PageHeight, 480);
         EXPECT_EQ(p.UploadText1, u"~");
       }},
      {"flags 1153", Fields({{1, u"5"}, {19, u"1153"}}),
       [](const TEncoderParams& p) {
         // These checks fix which named flags the value 1153 carries, here with output kind 5.
         EXPECT_TRUE(p.Flags & ef_NoHardware);
         EXPECT_TRUE(p.Flags & ef_BluRay);
         // ef_BluRay and ef_PlayerControls share one value, so the check above covers both names.
         EXPECT_EQ(ef_BluRay, ef_PlayerControls);
         EXPECT_TRUE(p.Flags & ef_Rec601);
         EXPECT_FALSE(p.Flags & (ef_FillMode | ef_Interlaced | ef_QualityMode | ef_AutoPlay | ef_Loop));
       }},
  };
  for (const auto& c : cases) {
    // SCOPED_TRACE adds the case name to any failure reported by that case's checks.
    SCOPED_TRACE(c.Name);
    c.Check(Parse(c.Text));
  }
}

// Any text other than an optional sign followed by decimal digits that fit in int32_t gives the
// parser's video-rate default of 1300. This covers spaces, hex, exponents, non-ASCII digits, a
// bare sign and values one past either end of the range.
TEST(EncoderParams, IntegerFieldsTakeOnlyASignAndDigitsWithin32Bits) {
  const struct {
    const char16_t* Text;
    int32_t Rate;
  } cases[] = {
      {u"+5", 5},          {u"-5", -5},          {u"2147483647", 2147483647}, {u"-2147483648", -2147483647 - 1},
      {u"2147483648", 1300}, {u"-2147483649", 1300}, {u" 5", 1300}, {u"5 ", 1300}, {u"", 1300},
      {u"+", 1300},        {u"-", 1300},         {u"0x10", 1300},  {u"5a", 1300}, {u"1e3", 1300},
      {u"\u0665", 1300},  // an Arabic-Indic five is not a decimal digit here
      {u"99999999999999999999", 1300},
  };
  // The text's length is streamed to identify a failing case, since the UTF-16 text itself is not
  // printed.
  for (const auto& c : cases) EXPECT_EQ(Parse(Fields({{13, c.Text}})).VideoRate, c.Rate) << std::u16string(c.Text).size();
}

// A '?' inside fields 0 and 2 lists several projects and outputs; TakeEncodeItems splits both and
// leaves the first of each in the record.
TEST(EncoderParams, ItemListsPairProjectsWithOutputs) {
  TEncoderParams p = Parse(u"A.ppr?B.ppr|0|C.mp4?D.mp4");
  const TEncodeItems items = TakeEncodeItems(p);
  EXPECT_EQ(items.Projects, (std::vector<UString>{u"A.ppr", u"B.ppr"}));
  EXPECT_EQ(items.Outputs, (std::vector<UString>{u"C.mp4", u"D.mp4"}));
  EXPECT_EQ(p.ProjectFile, u"A.ppr");
  EXPECT_EQ(p.OutputFile, u"C.mp4");
  // OutputOf picks an output by its position in the list.
  EXPECT_EQ(items.OutputOf(1), u"D.mp4");

  // Three projects but only one output: the missing outputs read as empty rather than failing.
  TEncoderParams shorter = Parse(u"A?B?C|0|X");
  const TEncodeItems uneven = TakeEncodeItems(shorter);
  EXPECT_EQ(uneven.Projects.size(), 3u);
  EXPECT_EQ(uneven.OutputOf(1), u"");
  EXPECT_EQ(uneven.OutputOf(2), u"");

  // Empty fields give empty lists, not lists holding one empty item, and the project name stays
  // empty.
  TEncoderParams none = Parse(u"|0|");
  const TEncodeItems empty = TakeEncodeItems(none);
  EXPECT_TRUE(empty.Projects.empty());
  EXPECT_TRUE(empty.Outputs.empty());
  EXPECT_EQ(none.ProjectFile, u"");
}

// Each case pins the escaped form of a path: '%', '?', '|', '"', CR and LF become percent escapes,
// while spaces, apostrophes and non-ASCII letters stay as they are.
TEST(EncoderParams, PathEntriesEscapeOnlyWhatWouldSplitThemAndReadBackExactly) {
  const struct {
    UString Path, Entry;
  } cases[] = {
      {u"/v/plain.mov", u"/v/plain.mov"},
      {u"/v/Why?.mov", u"/v/Why%3F.mov"},
      {u"/v/a|b.mov", u"/v/a%7Cb.mov"},
      {u"/v/100%.mov", u"/v/100%25.mov"},
      {u"/v/\"q\".mov", u"/v/%22q%22.mov"},
      {u"/v/two\r\nlines.mov", u"/v/two%0D%0Alines.mov"},
      {u"/v/%3F.mov", u"/v/%253F.mov"},
      {u"/v/\u00e9t\u00e9 'x'.mov", u"/v/\u00e9t\u00e9 'x'.mov"},
  };
  // Each path is checked both ways, so unescaping the entry gives back exactly the original path.
  for (const auto& c : cases) {
    EXPECT_EQ(EscapeEncoderPath(c.Path), c.Entry) << Utf16ToUtf8(c.Path);
    EXPECT_EQ(UnescapeEncoderPath(c.Entry), c.Path) << Utf16ToUtf8(c.Path);
  }
  // The escaped entries let names containing '?' and '|' pass the list and field splitting. The
  // seven separators after field 2 leave fields 3 to 8 empty and put 640 into field 9.
  TEncoderParams p = Parse(EscapeEncoderPath(u"/a/x?y.zyl") + u"?" + EscapeEncoderPath(u"/b/1|2%.zyl") + u"|0|" +
                           EscapeEncoderPath(u"/o/x?y.mp4") + u"?" + EscapeEncoderPath(u"/o/\"z\".mp4") + u"|||||||640|360");
  const TEncodeItems items = TakeEncodeItems(p);
  // The split on '?' happens before unescaping, so an escaped '?' stays inside its own path.
  EXPECT_EQ(items.Projects, (std::vector<UString>{u"/a/x?y.zyl", u"/b/1|2%.zyl"}));
  EXPECT_EQ(items.Outputs, (std::vector<UString>{u"/o/x?y.mp4", u"/o/\"z\".mp4"}));
  EXPECT_EQ(p.FrameWidth, 640);
}

// Percent sequences the escaper never writes, such as %41 and %e9, pass through unchanged, as does
// a '%' followed by too few characters or non-hex ones.
TEST(EncoderParams, StringsWrittenBeforeEscapingReadAsTheyDid) {
  // '%' stood for itself: followed by anything but an escape it still does.
  TEncoderParams p = Parse(u"/p/50%.zyl?/p/%zz%4.zyl?/p/%41.zyl|0|/o/a%.mp4?/o/b%2.mp4?/o/%e9.mp4");
  const TEncodeItems items = TakeEncodeItems(p);
  EXPECT_EQ(items.Projects, (std::vector<UString>{u"/p/50%.zyl", u"/p/%zz%4.zyl", u"/p/%41.zyl"}));
  EXPECT_EQ(items.Outputs, (std::vector<UString>{u"/o/a%.mp4", u"/o/b%2.mp4", u"/o/%e9.mp4"}));
}

// Kinds 1 to 5 each have their own caption key; 0 and any kind outside that range fall back to the
// HD caption.
TEST(EncoderParams, CaptionNamesTheOutputKindAndTheSummary) {
  const struct {
    int32_t Kind;
    const char16_t* Key;
  } cases[] = {{1, u"AVIFormCaption"},   {2, u"MobileFormCaption"}, {3, u"YoutubeFormCaption"},
               {4, u"HTML5FormCaption"}, {5, u"BluRayFormCaption"}, {0, u"HDFormCaption"},
               {6, u"HDFormCaption"},    {-1, u"HDFormCaption"}};
  // The kind is streamed so that a failing case shows which one it was.
  for (const auto& c : cases) EXPECT_EQ(EncoderCaptionKey(c.Kind), c.Key) << c.Kind;

  // Only the kind and the suffix are set; the expected caption is the kind's translated text, a
  // space, then the suffix.
  TEncoderParams p;
  p.OutputKind = eok_AVI;
  p.CaptionSuffix = u"[1920x1080, High, HW]";
  // The kind's text as the loaded language has it (its marker text without
  // one: an earlier test may have loaded one), then the summary.
  EXPECT_EQ(EncoderCaption(p), TranslateWithMarker(u"VideoOutput", u"AVIFormCaption") + u" [1920x1080, High, HW]");
}

// Fixture for the "auto" frame rate: it writes project files into a temporary folder so the parser
// can open them by path.
class EncoderParamsProject : public ::testing::Test {
protected:
  // Turns a name in the temporary folder into the UString path that the writer and the parser
  // take.
  UString Path(const std::string& name) const { return FromFileSystemName(fFolder.File(name)); }

  UString WriteProject(const std::string& name, const std::string& video) const {
    TProjectWriter writer;
    writer.Slide(TSlide{});  // a picture slide first: the video is found on slide 2
    // An empty name writes a project with only the picture slide, so it holds no video.
    if (!video.empty()) {
      TSlideMedia media;
      media.Kind = TMediaKind::Video;
      media.File = FromFileSystemName(video);
      TSlide slide;
      slide.Media = media;
      writer.Slide(slide);
    }
    // EXPECT rather than ASSERT, because gtest's ASSERT macros cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(writer.SaveTo(Path(name)));
    return Path(name);
  }

  TTempFolder fFolder;
};

// Builds a one-second 160x120 clip at the NTSC rate 30000/1001 through MediaFixture, from ffmpeg's
// lavfi test source encoded with libx264; an empty path means the clip could not be made.
std::string NtscClip() {
  return MediaFixture("ntsc.mp4", {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=30000/1001:duration=1", "-c:v",
                                   "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
}

TEST_F(EncoderParamsProject, AutoTakesTheFrameRateOfTheProjectsFirstVideo) {
  const std::string clip = NtscClip();
  ASSERT_FALSE(clip.empty());
  const UString project = WriteProject("show.ppr", clip);
  // The project path goes in field 0 and "auto" in both rate fields; the rate read from the clip
  // is 30000/1001.
  TEncoderParams p = Parse(Fields({{0, project.c_str()}, {14, u"auto"}, {15, u"auto"}}));
  EXPECT_EQ(p.FrameRateNum, 30000);
  EXPECT_EQ(p.FrameRateDen, 1001);

  // A rate field that converts is kept; only the other one is looked up.
  p = Parse(Fields({{0, project.c_str()}, {14, u"60000"}, {15, u"auto"}}));
  // 60000 converts and is kept, while the denominator is still read from the clip.
  EXPECT_EQ(p.FrameRateNum, 60000);
  EXPECT_EQ(p.FrameRateDen, 1001);
}

// None of these cases offers a single readable video, and both rate fields end at 0 rather than at
// a default.
TEST_F(EncoderParamsProject, AutoWithoutAReadableVideoLeavesTheRateZero) {
  // A file with a video name but text content, so reading it as media fails; the next line first
  // makes sure its folder exists.
  const std::string notAVideo = fFolder.File("broken.mp4");
  std::filesystem::create_directories(std::filesystem::path(notAVideo).parent_path());
  { std::FILE* f = std::fopen(notAVideo.c_str(), "wb"); std::fputs("not a video", f); std::fclose(f); }
  // The cases, in order: a project that does not exist, one with only a picture slide, one whose
  // video cannot be read, and a list of two projects.
  const UString cases[] = {
      Path("missing.ppr"),
      WriteProject("pictures.ppr", ""),
      WriteProject("broken.ppr", notAVideo),
      // Several projects: the whole field names no file.
      WriteProject("first.ppr", NtscClip()) + u"?" + WriteProject("second.ppr", NtscClip()),
  };
  for (const UString& project : cases) {
    const TEncoderParams p = Parse(Fields({{0, project.c_str()}, {14, u"auto"}, {15, u"auto"}}));
    EXPECT_EQ(p.FrameRateNum, 0);
    EXPECT_EQ(p.FrameRateDen, 0);
  }
}

}  // namespace
}  // namespace tamrel
