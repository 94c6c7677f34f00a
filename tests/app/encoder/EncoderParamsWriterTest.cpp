#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "app/encoder/EncoderParamsWriter.h"
#include "core/text/kxUTF8.h"
#include "encoder/params/EncoderParams.h"
#include "formats/objtext/kxIni.h"
#include "tests/core/TestFolder.h"
#include "tests/kits/media/LogRecorder.h"
#include "tests/kits/media/MediaFixtures.h"

namespace tamrel {
namespace {

std::vector<UString> Fields(const UString& params) {
  std::vector<UString> fields;
  size_t start = 0;
  for (size_t bar; (bar = params.find(u'|', start)) != UString::npos; start = bar + 1)
    fields.push_back(params.substr(start, bar - start));
  fields.push_back(params.substr(start));
  return fields;
}

class EncoderParamsWriterTest : public TestFolder {
 protected:
  void SetUp() override {
    TestFolder::SetUp();
    std::filesystem::create_directories(Native("out"));
    MakeFile("show.zyl", "[Main]\r\nprojectname=Holiday\r\n");
    MakeFile("preset.ini",
             "[main]\r\nExt=mp4\r\nCodecV=libx264\r\nMac_CodecV=h264_hw\r\nCodecA=aac\r\n"
             "VidCmdLine=-preset medium\r\n[Defaults]\r\nSampleRate=48000\r\n");
    fPreset = MakeRef<TIniFile>();
    fPreset->LoadFromFile(Path("preset.ini"));
  }

  // Preset mode, high quality, 25p, Full HD, into out/.
  TEncoderDialogChoices Choices() const {
    TEncoderDialogChoices choices;
    choices.ProjectPath = Path("show.zyl");
    choices.OutputText = Path("out/movie.mp4");
    choices.SizePreset = {u"Full HD (1920x1080)", 0, 3};
    choices.Quality = {u"High", 0, 3};
    choices.FrameRate = {u"25p", 1, 5};
    choices.CustomFrameRate = {u"25p", 1, 5};
    choices.Compression = {u"Normal", 0, 2};
    choices.RateMode = {u"Quality", 0, 2};
    choices.MotionBlur = {u"None", 0, 3};
    choices.LosslessCaption = u"Lossless";
    return choices;
  }

  std::vector<UString> Build(const TEncoderDialogChoices& choices, bool preview = false) {
    UString params, error;
    EXPECT_TRUE(BuildEncoderParams(choices, fPreset.Get(), preview, params, error)) << Utf16ToUtf8(error);
    return Fields(params);
  }

  TRef<TIniFile> fPreset;
};

TEST_F(EncoderParamsWriterTest, PresetModeWithHighQuality) {
  TLogRecorder log;
  const std::vector<UString> f = Build(Choices());
  ASSERT_EQ(f.size(), 23u);
  EXPECT_EQ(f[0], Path("show.zyl"));
  EXPECT_EQ(f[1], u"0");
  EXPECT_EQ(f[2], Path("out/movie.mp4"));
  for (int k = 3; k <= 8; ++k) EXPECT_EQ(f[k], u"") << k;
  EXPECT_EQ(f[9], u"1920");
  EXPECT_EQ(f[10], u"1080");
  EXPECT_EQ(f[11], u"aac");
  EXPECT_EQ(f[12], u"libx264");
  EXPECT_EQ(f[13], u"200");
  EXPECT_EQ(f[14], u"2500");
  EXPECT_EQ(f[15], u"100");
  EXPECT_EQ(f[16], u"256");
  EXPECT_EQ(f[17], u"48000");
  EXPECT_EQ(f[18], u"0");
  EXPECT_EQ(f[19], u"67");  // CorrRGB, pan and scan, quality mode
  EXPECT_EQ(f[20], u"-crf");
  EXPECT_EQ(f[21], u"-preset medium");
  EXPECT_EQ(f[22], u"[1920x1080, High]");
  EXPECT_TRUE(log.Saw("paramsstr=" + Utf16ToUtf8(Path("show.zyl")) + "|0|"));
}

TEST_F(EncoderParamsWriterTest, TheEncoderReadsWhatTheDialogWrites) {
  TEncoderDialogChoices choices = Choices();
  choices.Custom = true;
  choices.RateMode = {u"Bit rate", 1, 2};
  choices.VideoRateText = u"4000";
  choices.WidthText = u"1280";
  choices.HeightText = u"720";
  choices.AudioRateText = u"192";
  choices.SampleRateText = u"44100";
  UString text, error;
  ASSERT_TRUE(BuildEncoderParams(choices, fPreset.Get(), false, text, error));
  TEncoderParams params;
  ParseEncoderParams(text, params);
  EXPECT_EQ(params.FrameWidth, 1280);
  EXPECT_EQ(params.FrameHeight, 720);
  EXPECT_EQ(params.VideoRate, 4000);
  EXPECT_EQ(params.Flags & ef_QualityMode, 0);
  EXPECT_EQ(params.AudioRate, 192);
  EXPECT_EQ(params.SampleRate, 44100);
  EXPECT_EQ(params.CaptionSuffix, u"[1280x720, Bit rate: 4000]");
}

TEST_F(EncoderParamsWriterTest, CustomSettings) {
  struct Case {
    const char* name;
    void (*change)(TEncoderDialogChoices&);
    UString rate, codec, description;
    int32_t flags;
  } cases[] = {
      {"quality 79", [](TEncoderDialogChoices& c) { c.QualityText = u"79"; }, u"230", u"libx264",
       u"[1920x1080, Quality: 79]", 67},
      {"unreadable quality", [](TEncoderDialogChoices& c) { c.QualityText = u"best"; }, u"270", u"libx264",
       u"[1920x1080, Quality: 50]", 67},
      {"unreadable bit rate",
       [](TEncoderDialogChoices& c) {
         c.RateMode = {u"Bit rate", 1, 2};
         c.VideoRateText = u"";
       },
       u"1300", u"libx264", u"[1920x1080, Bit rate: 1300]", 3},
      {"low compression",
       [](TEncoderDialogChoices& c) {
         c.Compression = {u"Low", 1, 2};
       },
       u"0", u"huffyuv", u"[1920x1080, ]", 3},
      {"lossless", [](TEncoderDialogChoices& c) { c.Lossless = true; }, u"270", u"libx264", u"[1920x1080, Lossless]",
       67 + 32},
      {"lossless AV1",
       [](TEncoderDialogChoices& c) {
         c.Lossless = true;
         c.AV1 = true;
       },
       u"270", u"libx264", u"[1920x1080, Quality: 50]", 67},
      {"hardware", [](TEncoderDialogChoices& c) { c.Hardware = true; }, u"270", u"h264_hw",
       u"[1920x1080, Quality: 50, HW]", 67},
      {"hardware low compression",
       [](TEncoderDialogChoices& c) {
         c.Hardware = true;
         c.Compression = {u"Low", 1, 2};
       },
       u"0", u"huffyuv", u"[1920x1080, , HW]", 3},
  };
  for (const Case& c : cases) {
    TEncoderDialogChoices choices = Choices();
    choices.Custom = true;
    choices.WidthText = u"1920";
    choices.HeightText = u"1080";
    c.change(choices);
    const std::vector<UString> f = Build(choices);
    ASSERT_EQ(f.size(), 23u) << c.name;
    EXPECT_EQ(f[13], c.rate) << c.name;
    EXPECT_EQ(f[12], c.codec) << c.name;
    EXPECT_EQ(f[22], c.description) << c.name;
    EXPECT_EQ(f[19], IntegerToText(c.flags)) << c.name;
  }
}

TEST_F(EncoderParamsWriterTest, ConverterModeTakesTheSourceAndAnAutomaticRate) {
  TEncoderDialogChoices choices = Choices();
  choices.ConverterMode = true;
  choices.FrameRate = {u"Auto", 0, 6};
  choices.SourceWidth = 640;
  choices.SourceHeight = 360;
  const std::vector<UString> f = Build(choices);
  EXPECT_EQ(f[9], u"640");
  EXPECT_EQ(f[10], u"360");
  EXPECT_EQ(f[14], u"auto");
  EXPECT_EQ(f[15], u"auto");
}

TEST_F(EncoderParamsWriterTest, TrimTakesTheRememberedSourceRate) {
  TEncoderDialogChoices choices = Choices();
  choices.Kind = eok_Trim;
  choices.SourceRateNum = 30000;
  choices.SourceRateDen = 1001;
  const std::vector<UString> f = Build(choices);
  EXPECT_EQ(f[1], u"6");
  EXPECT_EQ(f[14], u"30000");
  EXPECT_EQ(f[15], u"1001");
}

TEST_F(EncoderParamsWriterTest, OutputFallsBackToAFreeNameBesideTheProject) {
  TEncoderDialogChoices choices = Choices();
  choices.OutputText = u"";
  EXPECT_EQ(Build(choices)[2], Path("Holiday.mp4"));

  choices.OutputText = Path("out/");
  choices.ChoosesFolder = true;
  EXPECT_EQ(Build(choices)[2], Path("out/"));

  choices.Kind = eok_Trim;
  choices.ChoosesFolder = false;
  choices.OutputText = Path("out/CLIP.MP4");
  choices.TrimSourceFile = Path("out/clip.mp4");
  choices.ProjectPath = Path("out/clip.mp4");
  EXPECT_EQ(Build(choices)[2], Path("out/clip.converted.mp4"));
  // The preset's extension turns clip.mov into the source's own name.
  choices.OutputText = Path("out/clip.mov");
  EXPECT_EQ(Build(choices)[2], Path("out/clip.converted.mp4"));
}

TEST_F(EncoderParamsWriterTest, PreviewGoesToATemporaryFile) {
  TEncoderDialogChoices choices = Choices();
  choices.PreviewLengthText = u"soon";
  const std::vector<UString> f = Build(choices, true);
  EXPECT_EQ(f[18], u"10");
  EXPECT_NE(f[2].find(u"/preview.mp4"), UString::npos);
  EXPECT_EQ(f[2].find(Path("")), UString::npos);
}

TEST_F(EncoderParamsWriterTest, MotionBlurIsWrittenIntoTheProject) {
  const auto blurOf = [this]() {
    TRef<TIniFile> project = MakeRef<TIniFile>();
    project->LoadFromFile(Path("show.zyl"));
    return std::pair{IniReadSectionInteger(project.Get(), u"Main", u"opt_motion_blur_frames", -1),
                     IniReadSectionInteger(project.Get(), u"Main", u"opt_motion_blur_fade", -1)};
  };
  TEncoderDialogChoices choices = Choices();
  choices.MotionBlur = {u"High", 2, 3};
  Build(choices);
  EXPECT_EQ(blurOf(), std::pair(30, 30));

  choices.Custom = true;
  choices.CustomMotionBlur = true;
  choices.BlurFramesText = u"12";
  choices.BlurFadeText = u"many";
  Build(choices);
  EXPECT_EQ(blurOf(), std::pair(12, 10));

  choices.AllowMotionBlur = false;
  Build(choices);
  EXPECT_EQ(blurOf(), std::pair(0, 0));

  // The project's own keys survive.
  TRef<TIniFile> project = MakeRef<TIniFile>();
  project->LoadFromFile(Path("show.zyl"));
  EXPECT_EQ(IniReadSectionString(project.Get(), u"Main", u"projectname", UString()), u"Holiday");
}

TEST_F(EncoderParamsWriterTest, AnOutputTypedIntoAMissingFolderIsRefused) {
  const struct {
    const char* Name;
    UString Output;
    bool ChoosesFolder;
    UString Missing;
  } cases[] = {
      {"file", Path("missing/movie.mp4"), false, Path("missing/")},
      {"folder", Path("missing/deeper"), true, Path("missing/deeper/")},
  };
  for (const auto& c : cases) {
    TEncoderDialogChoices choices = Choices();
    choices.OutputText = c.Output;
    choices.ChoosesFolder = c.ChoosesFolder;
    EXPECT_EQ(MissingOutputFolder(choices), c.Missing) << c.Name;
    UString params, error;
    EXPECT_FALSE(BuildEncoderParams(choices, fPreset.Get(), false, params, error)) << c.Name;
    EXPECT_TRUE(params.empty()) << c.Name;
    EXPECT_NE(error.find(c.Missing), UString::npos) << c.Name << ": " << Utf16ToUtf8(error);
    EXPECT_FALSE(std::filesystem::exists(Native("Holiday.mp4"))) << c.Name;
  }
  EXPECT_EQ(MissingOutputFolder(Choices()), u"");
}

TEST_F(EncoderParamsWriterTest, AnyNameTravelsEscapedAndReadsBackExactly) {
  // Every character a Linux name may hold, the ones that split the string included.
  const UString odd = u"Why? 100% \"a|b\" 'c'\nnew\rline %3F%zz";
  std::filesystem::create_directories(Native(Utf16ToUtf8(u"out/" + odd)));
  MakeFile(Utf16ToUtf8(odd + u".zyl"), "[Main]\r\nprojectname=Holiday\r\n");
  TEncoderDialogChoices choices = Choices();
  choices.ProjectPath = Path(Utf16ToUtf8(odd + u".zyl"));
  choices.OutputText = Path(Utf16ToUtf8(u"out/" + odd + u"/" + odd + u".mp4"));
  UString text, error;
  ASSERT_TRUE(BuildEncoderParams(choices, fPreset.Get(), false, text, error)) << Utf16ToUtf8(error);
  EXPECT_EQ(Fields(text).size(), 23u);
  for (char16_t split : {u'?', u'"', u'\n', u'\r'})
    EXPECT_EQ(text.find(split), UString::npos) << static_cast<int>(split);
  TEncoderParams params;
  ParseEncoderParams(text, params);
  TEncodeItems items = TakeEncodeItems(params);
  EXPECT_EQ(items.Projects, std::vector<UString>{choices.ProjectPath});
  EXPECT_EQ(items.Outputs, std::vector<UString>{choices.OutputText});
  EXPECT_EQ(params.FrameWidth, 1920) << "the fields after the paths keep their places";

  // The task list rewrites the string per item the same way.
  RewriteEncoderParams(text, choices.ProjectPath + u"2", choices.OutputText + u"2", 640, 360);
  TEncoderParams rewritten;
  ParseEncoderParams(text, rewritten);
  items = TakeEncodeItems(rewritten);
  EXPECT_EQ(items.Projects, std::vector<UString>{choices.ProjectPath + u"2"});
  EXPECT_EQ(items.Outputs, std::vector<UString>{choices.OutputText + u"2"});
}

TEST_F(EncoderParamsWriterTest, SourceVideoOfTheProjectsFirstSlide) {
  MakeFile("clip.zyl", "[Slide1]\r\nobject box:Container\r\n  object clip:Video\r\n    FileName=" + H264Fixture() +
                           "\r\n  end\r\nend\r\n");
  TEncoderDialogChoices choices;
  ReadSourceVideoParams(Path("clip.zyl"), choices);
  EXPECT_EQ(choices.SourceWidth, 320);
  EXPECT_EQ(choices.SourceHeight, 240);
  EXPECT_EQ(static_cast<double>(choices.SourceRateNum) / choices.SourceRateDen, 25.0);

  MakeFile("empty.zyl", "[Slide1]\r\n");
  ReadSourceVideoParams(Path("empty.zyl"), choices);
  EXPECT_EQ(choices.SourceWidth, 0);
  EXPECT_EQ(choices.SourceRateDen, 0);
}

TEST(RewriteEncoderParams, RewritesProjectOutputSizeAndDescription) {
  struct Case {
    const char* name;
    UString before, project, output;
    int32_t width, height;
    UString after;
  } cases[] = {
      {"size and description",
       u"/p/a.zyl|0|/o/a.mp4|||||||1920|1080|aac|libx264|200|auto|auto|256||0|67|-crf||[1920x1080, High]", u"/t/b.zyl",
       u"/o/b.mp4", 1280, 720,
       u"/t/b.zyl|0|/o/b.mp4|||||||1280|720|aac|libx264|200|auto|auto|256||0|67|-crf||[1280x720, High]"},
      // The output folder is the home folder, a prefix of the new project's path.
      {"home folder", u"/p/a.zyl|0|/home/u/|||||||640|360|aac|libx264|200|25|1|256||0|67|-crf||[640x360, High]",
       u"/home/u/.cache/t/1.zyl", u"/home/u/", 640, 360,
       u"/home/u/.cache/t/1.zyl|0|/home/u/|||||||640|360|aac|libx264|200|25|1|256||0|67|-crf||[640x360, High]"},
      {"description without comma", u"/p/a.zyl|0|/o/|||||||1|2|||0|||||||||[x]", u"/q.zyl", u"/r.mp4", 4, 6,
       u"/q.zyl|0|/r.mp4|||||||4|6|||0|||||||||"},
      {"short string", u"/p/a.zyl|0", u"/q.zyl", u"/r.mp4", 4, 6, u"/q.zyl|0"},
  };
  for (const Case& c : cases) {
    UString params = c.before;
    RewriteEncoderParams(params, c.project, c.output, c.width, c.height);
    EXPECT_EQ(params, c.after) << c.name;
  }
}

}  // namespace
}  // namespace tamrel
