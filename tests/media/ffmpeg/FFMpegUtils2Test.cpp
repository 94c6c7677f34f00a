/*
 * Tests the small helpers beside the FFmpeg wrappers: aspect-ratio classing, which pixel formats
 * carry alpha and which are copied to BGRA, error and dictionary texts, and a formatter that
 * expands integer placeholders only. The error-text tests first check fixed texts without the
 * libraries, then compare every listed code and the negated errno values 1 to 140 with av_strerror
 * once FFmpeg is loaded. The dictionary test loads FFmpeg too, as it builds its dictionary with
 * av_dict_set.
 */
#include "media/ffmpeg/FFMpegUtils2.h"

#include <gtest/gtest.h>

#include "core/files/kpFileUtils.h"
#include "media/ffmpeg/FFMpegDll2.h"
#include "media/ffmpeg/FFmpegApi.h"

namespace tamrel {
namespace {

TEST(AspectRatioOfTest, SixteenNinthsAndFourThirdsWithinATolerance) {
  // 1.7778 counts as 16:9 but 1.7760 does not, so the band around 16/9 (1.77778) is narrower than
  // 0.0018 on the low side.
  EXPECT_EQ(AspectRatioOf(1.7778f), ar169);
  EXPECT_EQ(AspectRatioOf(1.7760f), arNone);
  EXPECT_EQ(AspectRatioOf(1.3333f), ar43);
  // Zero and ratios far from both, such as 2.35, give arNone.
  EXPECT_EQ(AspectRatioOf(0.0f), arNone);
  EXPECT_EQ(AspectRatioOf(2.35f), arNone);
}

// PixelFormatHasAlpha holds for packed RGB, planar YUV and planar RGB with alpha at several depths
// and byte orders, and not for formats without alpha or for -1; IsAlphaCopyFormat is the narrower
// set copied to BGRA.
TEST(AlphaFormatTest, WhichFormatsCarryAlphaAndWhichGoToBGRA) {
  for (int32_t format : {AV_PIX_FMT_ARGB, AV_PIX_FMT_BGRA, AV_PIX_FMT_YUVA420P, AV_PIX_FMT_YUVA422P,
                         AV_PIX_FMT_YUVA444P16LE, AV_PIX_FMT_YUVA420P10LE, AV_PIX_FMT_GBRAP16LE, AV_PIX_FMT_RGBA64BE})
    EXPECT_TRUE(PixelFormatHasAlpha(format)) << format;
  for (int32_t format : std::initializer_list<int32_t>{AV_PIX_FMT_YUV420P, AV_PIX_FMT_NV12, AV_PIX_FMT_RGB24, AV_PIX_FMT_GBRP, -1})
    EXPECT_FALSE(PixelFormatHasAlpha(format)) << format;
  for (int32_t format : {AV_PIX_FMT_ARGB, AV_PIX_FMT_RGBA, AV_PIX_FMT_ABGR, AV_PIX_FMT_BGRA, AV_PIX_FMT_GBRAP,
                         AV_PIX_FMT_YUVA422P12LE, AV_PIX_FMT_YUVA444P12BE})
    EXPECT_TRUE(IsAlphaCopyFormat(format)) << format;
  // Planar YUV with alpha at other depths stays with the YUV planes.
  for (int32_t format : std::initializer_list<int32_t>{AV_PIX_FMT_YUVA420P, AV_PIX_FMT_YUVA444P10LE, AV_PIX_FMT_YUV420P, -1})
    EXPECT_FALSE(IsAlphaCopyFormat(format)) << format;
}

TEST(FFmpegErrorTextTest, SpecifiedTexts) {
  EXPECT_EQ(FFmpegErrorText(u"clip.mp4", AVERROR_EOF), u"clip.mp4: End of file");
  // A code without a known text gets the generic numbered text, and an empty name adds no prefix.
  EXPECT_EQ(FFmpegErrorText(u"", -12345), u"Error number -12345 occurred");
  EXPECT_EQ(FFmpegErrorText(u"", AVERROR(EIO)), u"Input/output error");
}

TEST(FFmpegErrorTextTest, SameTextsAsTheLibrary) {
  ASSERT_TRUE(LoadFFmpeg(0));
  std::vector<int32_t> codes = {AVERROR_BSF_NOT_FOUND, AVERROR_BUG, AVERROR_BUG2, AVERROR_BUFFER_TOO_SMALL,
                                AVERROR_DECODER_NOT_FOUND, AVERROR_DEMUXER_NOT_FOUND, AVERROR_ENCODER_NOT_FOUND,
                                AVERROR_EOF, AVERROR_EXIT, AVERROR_EXTERNAL, AVERROR_FILTER_NOT_FOUND,
                                AVERROR_INPUT_CHANGED, AVERROR_INVALIDDATA, AVERROR_MUXER_NOT_FOUND,
                                AVERROR_OPTION_NOT_FOUND, AVERROR_OUTPUT_CHANGED, AVERROR_PATCHWELCOME,
                                AVERROR_PROTOCOL_NOT_FOUND, AVERROR_STREAM_NOT_FOUND, AVERROR_UNKNOWN,
                                AVERROR_EXPERIMENTAL, AVERROR_HTTP_BAD_REQUEST, AVERROR_HTTP_UNAUTHORIZED,
                                AVERROR_HTTP_FORBIDDEN, AVERROR_HTTP_NOT_FOUND, AVERROR_HTTP_OTHER_4XX,
                                AVERROR_HTTP_SERVER_ERROR, -12345, 5, 0, INT32_MIN};
  // Adds the AVERROR form of every errno value from 1 to 140.
  for (int32_t errnoValue = 1; errnoValue <= 140; ++errnoValue) codes.push_back(-errnoValue);
  for (int32_t code : codes) {
    // Four times the library's maximum size, so its text is not cut short before the comparison.
    char text[AV_ERROR_MAX_STRING_SIZE * 4] = {};
    ff::av_strerror(code, text, sizeof text);
    EXPECT_EQ(FFmpegErrorText(u"", code), FromFileSystemName(text)) << code;
  }
}

// Keys match without regard to case (TITLE is found as title), UTF-8 values come out as UTF-16,
// and a missing key or a null dictionary gives the default.
TEST(FFmpegDictValueTest, KeysWithoutRegardToCaseAndDefaults) {
  ASSERT_TRUE(LoadFFmpeg(0));
  AVDictionary* dictionary = nullptr;
  ff::av_dict_set(&dictionary, "TITLE", "Caf\xC3\xA9", 0);
  EXPECT_EQ(FFmpegDictValue(dictionary, u"title", u"-"), u"Caf\u00E9");
  EXPECT_EQ(FFmpegDictValue(dictionary, u"album", u"-"), u"-");
  EXPECT_EQ(FFmpegDictValue(nullptr, u"title", u"none"), u"none");
  ff::av_dict_free(&dictionary);
}

TEST(FormatIntArgsTest, PlaceholdersPercentSignsAndTheLimit) {
  struct TCase {
    const char* Format;
    std::vector<int32_t> Args;
    int32_t MaxLength;
    const char* Expected;
  };
  // Only %d, %i, %u and %% are expanded; %u prints -35 as 35, placeholders past the last argument
  // stay, and MaxLength 8 cuts the result to 8 characters.
  const TCase cases[] = {
      {"scale=%d:%i", {1280, -720}, 511, "scale=1280:-720"},
      {"%u%%", {-35}, 511, "35%"},
      {"%x %s %5d", {1}, 511, "%x %s %5d"},  // other sequences stay as they are
      {"a=%d b=%d", {7}, 511, "a=7 b=%d"},    // placeholders past the arguments too
      {"shakiness=%d", {10}, 8, "shakines"},
      {"trailing %", {}, 511, "trailing %"},
      {"", {}, 511, ""},
  };
  for (const TCase& c : cases) {
    char buffer[512];
    // Filled with 'X' first, so the result must carry its own terminator to pass EXPECT_STREQ.
    std::fill(std::begin(buffer), std::end(buffer), 'X');
    FormatIntArgs(buffer, c.MaxLength, c.Format, c.Args);
    EXPECT_STREQ(buffer, c.Expected) << c.Format;
  }
}

}  // namespace
}  // namespace tamrel
