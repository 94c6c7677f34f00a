#include <gtest/gtest.h>

#include <filesystem>

#include "app/data/vcProgramData.h"
#include "app/encoder/EncoderPresetRules.h"
#include "core/files/linuxFolders.h"
#include "core/text/kxStringUtils.h"
#include "encoder/params/EncoderParams.h"
#include "formats/objtext/kxIni.h"
#include "tests/core/TestFolder.h"

namespace tamrel {
namespace {

class EncoderPresetRulesTest : public TestFolder {
 protected:
  TRef<TIniFile> Preset(const std::string& text) {
    MakeFile("preset.ini", text);
    TRef<TIniFile> preset = MakeRef<TIniFile>();
    preset->LoadFromFile(Path("preset.ini"));
    return preset;
  }
};

TEST(EncoderPresetRules, SplitsSizeTexts) {
  struct Case {
    UString text, width, height;
  } cases[] = {
      {u"1280x720", u"1280", u"720"},
      {u"HD (1280x720)", u"1280", u"720"},
      {u"(1280x720) wide", u"1280", u"720"},
      {u"1280", u"1280", u""},
      {u"", u"", u""},
  };
  for (const Case& c : cases) {
    UString width, height;
    SplitSizeText(c.text, width, height);
    EXPECT_EQ(width, c.width) << std::string(c.text.begin(), c.text.end());
    EXPECT_EQ(height, c.height);
  }
}

TEST(EncoderPresetRules, ParsesSizesWithFullHdFallbacks) {
  struct Case {
    UString width, height;
    int32_t w, h;
  } cases[] = {
      {u"1280", u"720", 1280, 720}, {u"1280", u"", 1280, 1080},          {u"wide", u"", 1920, 1080},
      {u"", u"x", 1920, 1080},      {u"99999999999", u"480", 1920, 480},
  };
  for (const Case& c : cases) {
    int32_t w = 0, h = 0;
    ParseSize(c.width, c.height, w, h);
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
  }
}

TEST(EncoderPresetRules, FrameRatesOfListEntries) {
  struct Case {
    UString entry;
    int32_t num, den;
  } cases[] = {
      {u"23p", 2300, 100},   {u"24p", 24000, 1001}, {u"29p", 2900, 100}, {u"30p", 2997, 100},  {u"60p", 5994, 100},
      {u"120p", 12000, 100}, {u"5p", 500, 100},     {u"p", 2997, 100},   {u"Auto", 2997, 100}, {u"25", 2500, 100},
  };
  for (const Case& c : cases) {
    int32_t num = 0, den = 0;
    FrameRateFraction(FrameRateOfListText(c.entry), num, den);
    EXPECT_EQ(num, c.num) << std::string(c.entry.begin(), c.entry.end());
    EXPECT_EQ(den, c.den);
  }
}

// Rates from other callers than the list: every whole rate gives its own
// value, the extremes included, without overflowing.
TEST(EncoderPresetRules, FrameRateFractionKeepsEveryRatesValue) {
  struct Case {
    int32_t rate, num, den;
  } cases[] = {
      {0, 0, 100},
      {INT32_MAX / 100, INT32_MAX / 100 * 100, 100},
      {INT32_MAX / 100 + 1, INT32_MAX / 100 + 1, 1},
      {INT32_MAX, INT32_MAX, 1},
      {INT32_MIN / 100, INT32_MIN / 100 * 100, 100},
      {INT32_MIN / 100 - 1, INT32_MIN / 100 - 1, 1},
      {INT32_MIN, INT32_MIN, 1},
  };
  for (const Case& c : cases) {
    int32_t num = 0, den = 0;
    FrameRateFraction(c.rate, num, den);
    EXPECT_EQ(num, c.num) << c.rate;
    EXPECT_EQ(den, c.den) << c.rate;
  }
}

TEST_F(EncoderPresetRulesTest, QualityValuesWithTheDefaultRange) {
  const TRef<TIniFile> preset = Preset("[main]\r\n");
  const std::pair<int32_t, int32_t> cases[] = {{100, 200}, {71, 241}, {50, 270}, {43, 280}, {0, 340}};
  for (const auto& [quality, value] : cases) {
    int32_t flags = 1;
    EXPECT_EQ(VideoRateFromQuality(preset.Get(), false, UString(), quality, 1920, 1080, 25, flags), value);
    EXPECT_EQ(flags, 1 | ef_QualityMode);
  }
}

TEST_F(EncoderPresetRulesTest, QualityRangeFromThePresetAndItsHardwareKey) {
  const TRef<TIniFile> preset = Preset("[main]\r\nQualityRange=30,18\r\nMac_QualityRange=26\r\n");
  int32_t flags = 0;
  EXPECT_EQ(VideoRateFromQuality(preset.Get(), false, UString(), 100, 0, 0, 0, flags), 180);
  EXPECT_EQ(VideoRateFromQuality(preset.Get(), false, UString(), 0, 0, 0, 0, flags), 300);
  // One item: the high end is the default 20.
  EXPECT_EQ(VideoRateFromQuality(preset.Get(), false, HardwareCodecPrefix(), 100, 0, 0, 0, flags), 200);
  EXPECT_EQ(VideoRateFromQuality(preset.Get(), false, HardwareCodecPrefix(), 0, 0, 0, 0, flags), 260);
  const TRef<TIniFile> malformed = Preset("[main]\r\nQualityRange=low,18\r\n");
  EXPECT_EQ(VideoRateFromQuality(malformed.Get(), false, UString(), 0, 0, 0, 0, flags), 340);
  EXPECT_EQ(VideoRateFromQuality(malformed.Get(), false, UString(), 100, 0, 0, 0, flags), 180);
}

TEST_F(EncoderPresetRulesTest, AviGetsABitRateAndKeepsItsFlags) {
  int32_t flags = 3;
  EXPECT_EQ(VideoRateFromQuality(nullptr, true, UString(), 100, 1280, 720, 25, flags), 11719);
  EXPECT_EQ(flags, 3);
  EXPECT_EQ(AviBitrateFromQuality(50, 1280, 720, 25), 5859);
}

TEST_F(EncoderPresetRulesTest, CraftedRangesAndSizesSaturateTheRate) {
  const struct {
    const char* Range;
    int32_t Quality;
    int32_t Rate;
  } ranges[] = {
      {"2147483647,0", 0, INT32_MAX},
      {"-2147483648,0", 0, INT32_MIN},
      {"0,2147483647", 100, INT32_MAX},
      {"2147483647,-2147483648", 2147483647, INT32_MIN},
      {"30,18", 100, 180},
  };
  for (const auto& c : ranges) {
    const TRef<TIniFile> preset = Preset(std::string("[main]\r\nQualityRange=") + c.Range + "\r\n");
    int32_t flags = 0;
    EXPECT_EQ(VideoRateFromQuality(preset.Get(), false, UString(), c.Quality, 0, 0, 0, flags), c.Rate) << c.Range;
  }
  // A crafted size preset and rate: the rate needs more than 32 bits.
  EXPECT_EQ(AviBitrateFromQuality(100, 1000000, 1000000, 1000), INT32_MAX);
  EXPECT_EQ(AviBitrateFromQuality(100, -1000000, 1000000, 1000), INT32_MIN);
}

TEST_F(EncoderPresetRulesTest, QualityAndMotionBlurPresets) {
  const TRef<TIniFile> empty = Preset("");
  EXPECT_EQ(VideoQualityForPreset(empty.Get(), 0), 100);
  EXPECT_EQ(VideoQualityForPreset(empty.Get(), 1), 71);
  EXPECT_EQ(VideoQualityForPreset(empty.Get(), -1), 43);
  EXPECT_EQ(AudioBitrateForPreset(empty.Get(), 0), 256);
  EXPECT_EQ(AudioBitrateForPreset(empty.Get(), 1), 192);
  EXPECT_EQ(AudioBitrateForPreset(empty.Get(), 7), 128);
  EXPECT_EQ(MotionBlurFramesForPreset(empty.Get(), 2), 30);
  EXPECT_EQ(MotionBlurFadeForPreset(empty.Get(), 1), 10);

  const TRef<TIniFile> preset = Preset(
      "[main]\r\nqualityvidlow=40\r\nQualityAudMedium=160\r\nMotionBlurFreqHigh=20\r\nMotionBlurDecayHigh=25\r\n"
      "MotionBlurFreqNorm=5\r\nMotionBlurDecayNorm=6\r\n");
  EXPECT_EQ(VideoQualityForPreset(preset.Get(), -3), 40);
  EXPECT_EQ(AudioBitrateForPreset(preset.Get(), 1), 160);
  EXPECT_EQ(MotionBlurFramesForPreset(preset.Get(), 2), 20);
  EXPECT_EQ(MotionBlurFadeForPreset(preset.Get(), 2), 25);
  EXPECT_EQ(MotionBlurFramesForPreset(preset.Get(), 1), 5);
  EXPECT_EQ(MotionBlurFadeForPreset(preset.Get(), 1), 6);
}

TEST_F(EncoderPresetRulesTest, ListsAndDefaultsOfTheDocument) {
  const TRef<TIniFile> preset = Preset(
      "[main]\r\nFPS=24, 25,30\r\nobject HD:Preset\r\n  Sz=1280x720\r\nend\r\nobject Odd:preset\r\n  Sz=1x1\r\nend\r\n"
      "object Full HD:Preset\r\n  Sz=1920x1080\r\nend\r\n"
      "[Defaults]\r\nSzPres=1\r\nPanScan=0\r\nMotionBlur=1\r\nVidrate=4000\r\nMode=x\r\n");
  const std::vector<TSizePreset> sizes = SizePresets(preset.Get());
  ASSERT_EQ(sizes.size(), 2u);
  EXPECT_EQ(sizes[0].Name, u"HD");
  EXPECT_EQ(sizes[1].Size, u"1920x1080");
  EXPECT_EQ(PresetListItems(preset.Get(), u"fps"), (std::vector<UString>{u"24", u"25", u"30"}));
  EXPECT_TRUE(PresetListItems(preset.Get(), u"AudRate").empty());

  const TEncoderPresetDefaults set = ReadPresetDefaults(preset.Get());
  EXPECT_EQ(set.SizePresetIndex, 1);
  EXPECT_FALSE(set.PanScan);
  EXPECT_TRUE(set.MotionBlur);
  EXPECT_EQ(set.VideoRate, u"4000");
  EXPECT_EQ(set.RateMode, 0);
  EXPECT_TRUE(set.SizeLock);

  const TEncoderPresetDefaults none = ReadPresetDefaults(nullptr);
  EXPECT_TRUE(none.Size.empty());
  EXPECT_EQ(none.QualityIndex, 0);
  EXPECT_TRUE(none.PanScan);
  EXPECT_TRUE(none.SizeLock);
  EXPECT_FALSE(none.Lossless);
  EXPECT_TRUE(SizePresets(nullptr).empty());
}

TEST_F(EncoderPresetRulesTest, CheckOutputPath) {
  const TRef<TIniFile> preset = Preset("[main]\r\nExt=mov\r\n");
  std::filesystem::create_directories(Native("out"));
  UString missing = Path("nowhere/x.mp4");
  EXPECT_FALSE(CheckOutputPath(preset.Get(), UString(), missing));
  EXPECT_EQ(missing, Path("nowhere/x.mp4"));

  UString usable = Path("out/x.converted.mp4");
  EXPECT_TRUE(CheckOutputPath(preset.Get(), UString(), usable));
  EXPECT_EQ(usable, Path("out/x.converted.mov"));

  UString protectedPath = Path("out/x.mp4");
  EXPECT_FALSE(CheckOutputPath(preset.Get(), Path("out/"), protectedPath));
  EXPECT_EQ(protectedPath, Path("out/x.mp4"));

  UString noExtension = Path("out/x.mp4");
  EXPECT_TRUE(CheckOutputPath(Preset("[main]\r\n").Get(), UString(), noExtension));
  EXPECT_EQ(noExtension, Path("out/x"));
}

TEST_F(EncoderPresetRulesTest, DefaultOutputPathCountsPastExistingFiles) {
  const TRef<TIniFile> preset = Preset("[main]\r\nExt=mp4\r\n");
  MakeFile("x.mp4");
  MakeFile("x (2).mp4");
  EXPECT_EQ(DefaultOutputPath(UString(), Path("x.zyl"), UString(), preset.Get(), false), Path("x (3).mp4"));
  MakeFile("x.converted.mp4");
  EXPECT_EQ(DefaultOutputPath(UString(), Path("x.mov"), UString(), preset.Get(), true), Path("x.converted (2).mp4"));

  std::filesystem::create_directories(Native("hint"));
  EXPECT_EQ(DefaultOutputPath(Path("hint/"), Path("x.zyl"), UString(), preset.Get(), false), Path("hint/x.mp4"));
  // A protected hint is passed over.
  EXPECT_EQ(DefaultOutputPath(Path("hint/"), Path("x.zyl"), Path("hint"), preset.Get(), false), Path("x (3).mp4"));
}

TEST_F(EncoderPresetRulesTest, DefaultOutputPathLeavesTheTemporaryFolderForDocuments) {
  const TRef<TIniFile> preset = Preset("[main]\r\nExt=mp4\r\n");
  const UString base = TempFolder(true, false) + u"tamrel-rules-x.zyl";
  EXPECT_EQ(DefaultOutputPath(UString(), base, UString(), preset.Get(), false),
            DocumentsFolder(false, true) + u"tamrel-rules-x.mp4");
}

TEST(EncoderPresetRules, PresetDocumentOfEachKind) {
  EXPECT_EQ(EncoderPresetFileName(eok_HD, false), u"encoder-hd.ini");
  EXPECT_EQ(EncoderPresetFileName(eok_HD, true), u"encoder-av1.ini");
  EXPECT_EQ(EncoderPresetFileName(eok_AVI, false), u"encoder-avi.ini");
  EXPECT_EQ(EncoderPresetFileName(eok_Mobile, false), u"encoder-mobile.ini");
  EXPECT_EQ(EncoderPresetFileName(eok_Trim, false), u"encoder-hd.ini");
}

// The bundle's documents: every size preset parses, every codec is named.
TEST(EncoderPresetRules, ShippedPresetDocumentsReadAsMeant) {
  for (const UString name : {u"encoder-hd.ini", u"encoder-av1.ini", u"encoder-avi.ini", u"encoder-mobile.ini"}) {
    TRef<TIniFile> preset = MakeRef<TIniFile>();
    ASSERT_TRUE(preset->LoadFromFile(PlatformProgramFolders().Resources + u"/" + name));
    TIniList* main = IniFindSection(preset.Get(), u"main");
    int32_t sizes = 0;
    for (TIniObject* object = IniFirstObject(main); object; object = IniNextObject(object)) {
      UString widthText, heightText;
      SplitSizeText(IniReadString(object, u"Sz", UString()), widthText, heightText);
      int32_t width = 0, height = 0;
      EXPECT_EQ(TryTextToInt(widthText, width), 0);
      EXPECT_EQ(TryTextToInt(heightText, height), 0);
      ++sizes;
    }
    EXPECT_GE(sizes, 2);
    EXPECT_FALSE(IniReadString(main, u"CodecV", UString()).empty());
    EXPECT_FALSE(IniReadString(main, u"CodecA", UString()).empty());
    EXPECT_FALSE(IniReadString(main, u"Ext", UString()).empty());
    EXPECT_EQ(IniReadString(main, u"Mac_CodecV", u"none"), u"none");
    int32_t flags = 0;
    const int32_t best = VideoRateFromQuality(preset.Get(), false, UString(), 100, 1920, 1080, 30, flags);
    EXPECT_GT(best, 0);
    EXPECT_LT(best, VideoRateFromQuality(preset.Get(), false, UString(), 0, 1920, 1080, 30, flags));
  }
}

TEST(EncoderPresetRules, HintIconsOfThreeStatesAndFourSizes) {
  const auto side = [](std::span<const uint8_t> png) {
    // The IHDR chunk's width and height follow the signature and chunk head.
    EXPECT_GE(png.size(), 24u);
    if (png.size() < 24) return std::pair(0u, 0u);
    const auto be = [&](size_t at) {
      return uint32_t(png[at]) << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
    };
    return std::pair(be(16), be(20));
  };
  const uint32_t sides[] = {16, 20, 24, 32};
  for (int32_t state = 0; state < 3; ++state)
    for (int32_t level = 0; level < 4; ++level)
      EXPECT_EQ(side(HintIconPng(state, level)), std::pair(sides[level], sides[level]));
  EXPECT_EQ(side(HintIconPng(1, 9)), std::pair(32u, 32u));
  EXPECT_EQ(side(HintIconPng(0, -1)), std::pair(16u, 16u));
  EXPECT_TRUE(HintIconPng(3, 0).empty());
  EXPECT_NE(std::vector<uint8_t>(HintIconPng(0, 0).begin(), HintIconPng(0, 0).end()),
            std::vector<uint8_t>(HintIconPng(1, 0).begin(), HintIconPng(1, 0).end()));
}

}  // namespace
}  // namespace tamrel
