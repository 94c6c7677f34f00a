// The output of TFFEncoder: containers chosen by the extension, the two
// streams and their codecs, the codec options, bad settings, closing and
// releasing. Files are real files, checked with ffprobe and decoded back by
// the ffmpeg tool.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/files/kpFileUtils.h"
#include "core/streams/kpFileStream.h"
#include "core/streams/kxStream.h"
#include "core/text/kxUTF8.h"
#include "encoder/ffmpeg/FFEncoder.h"
#include "media/ffmpeg/FFmpegApi.h"
#include "tests/encoder/ffmpeg/EncoderTestKit.h"
#include "tests/kits/media/LogRecorder.h"
#include "tests/kits/media/MediaFixtures.h"

namespace tamrel {
namespace {

// Each test gets its own TTempFolder; its File gives the paths that the encoder writes and that
// ffprobe and the ffmpeg tool then read.
class FFEncoderOutput : public ::testing::Test {
protected:
  TTempFolder fFolder;
};

// The full round trip: the feed is attached before OpenFile, Run drives the encoding, and the
// stream is released before the file is probed and decoded.
TEST_F(FFEncoderOutput, Mp4WithH264AndAacPassesProbeAndDecodesBack) {
  const std::string path = fFolder.File("show.mp4");
  // WriteStream opens the file at the path; the encoder writes through this stream, not to the
  // path itself.
  TRef<TStream> stream = WriteStream(path);
  TRef<TFFEncoder> encoder = Mp4Encoder();
  TEncodeFeed feed;
  feed.Attach(*encoder);
  // The name's extension picks the container. The two empty strings are the video and audio option
  // lists, as the logged av_opt_set lines in later tests show.
  ASSERT_TRUE(encoder->OpenFile(stream.Get(), u"show.mp4", u"", u"", TFFEncoder::kVideoAndAudio, true));
  feed.Run(*encoder);
  EXPECT_FALSE(encoder->IsFailed());
  // This drops the test's reference to the file stream before the outside tools read the file.
  stream.Reset();

  // Nothing in this test sets the codec, pixel format, colour tags, rate or frame count: they come
  // from Mp4Encoder's settings and the feed's defaults.
  const auto streams = ProbeStreams(path);
  ASSERT_EQ(streams.size(), 2u);
  const auto& video = streams[0];
  EXPECT_EQ(video.at("codec_name"), "h264");
  EXPECT_EQ(video.at("pix_fmt"), "yuv420p");
  EXPECT_EQ(video.at("color_range"), "tv");
  EXPECT_EQ(video.at("color_space"), "bt709");
  EXPECT_EQ(video.at("color_primaries"), "bt709");
  EXPECT_EQ(video.at("color_transfer"), "bt709");
  EXPECT_EQ(video.at("r_frame_rate"), "30/1");
  EXPECT_EQ(video.at("nb_read_frames"), "60");
  const auto& audio = streams[1];
  EXPECT_EQ(audio.at("codec_name"), "aac");
  EXPECT_EQ(audio.at("sample_rate"), "44100");
  EXPECT_EQ(audio.at("channels"), "2");

  // The decoded frames are raw planar 320 x 240. Each plane's mean is checked against the flat
  // colour the feed sent for that frame, within 3 levels, because H.264 is lossy.
  const auto frames = DecodeVideo(path, 320, 240);
  ASSERT_EQ(frames.size(), 60u);
  for (int32_t i = 0; i < 60; ++i) {
    const TYUV colour = TEncodeFeed::ColourOf(i);
    EXPECT_NEAR(PlaneMean(frames[i], 320, 240, 0), colour.Y, 3) << "frame " << i;
    EXPECT_NEAR(PlaneMean(frames[i], 320, 240, 1), colour.U, 3) << "frame " << i;
    EXPECT_NEAR(PlaneMean(frames[i], 320, 240, 2), colour.V, 3) << "frame " << i;
  }
  const auto sound = DecodeSound(path);
  // Interleaved stereo values for more than 1.9 s: 2 * 44100 * 19 / 10 = 167580.
  ASSERT_GT(sound.size(), 2u * 44100 * 19 / 10);
  // The tone is measured only between 0.2 and 1.8 s, away from both ends of the sound, and must be
  // 440 Hz within 2 Hz.
  EXPECT_NEAR(ToneFrequency(sound, 0.2, 1.8), 440, 2);
}

TEST_F(FFEncoderOutput, AudioOnlyMp3AndWavCarryTheTone) {
  struct TCase {
    const char* File;
    const char16_t* Codec;
    const char* Probed;
  };
  // Each case pairs a file name, whose extension picks the container, with the encoder name to set
  // and the codec name ffprobe should report.
  for (const TCase& c : {TCase{"sound.mp3", u"libmp3lame", "mp3"}, TCase{"sound.wav", u"pcm_s16le", "pcm_s16le"}}) {
    SCOPED_TRACE(c.File);
    const std::string path = fFolder.File(c.File);
    TRef<TStream> stream = WriteStream(path);
    // A bare encoder, not Mp4Encoder, so no video codec is set; kAudioOnly must not need one.
    TRef<TFFEncoder> encoder = MakeRef<TFFEncoder>();
    encoder->AudioCodecName = c.Codec;
    encoder->AudioBitRate = 192000;
    TEncodeFeed feed;
    feed.Attach(*encoder);
    ASSERT_TRUE(encoder->OpenFile(stream.Get(), FromFileSystemName(c.File), u"", u"", TFFEncoder::kAudioOnly, true));
    feed.Run(*encoder);
    EXPECT_FALSE(encoder->IsFailed());
    // Steps records what the feed was asked for; with no 'V' in it, no video frame was requested
    // in audio-only mode.
    EXPECT_EQ(feed.Steps.find('V'), std::string::npos);
    stream.Reset();
    const auto streams = ProbeStreams(path);
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0].at("codec_name"), c.Probed);
    EXPECT_EQ(streams[0].at("sample_rate"), "44100");
    EXPECT_EQ(streams[0].at("channels"), "2");
    const auto sound = DecodeSound(path);
    ASSERT_GT(sound.size(), 2u * 44100 * 19 / 10);
    EXPECT_NEAR(ToneFrequency(sound, 0.2, 1.8), 440, 2);
  }
}

TEST_F(FFEncoderOutput, WavAfterTheSoundEndsHoldsSilenceNotStaleSamples) {
  const std::string path = fFolder.File("short.wav");
  TRef<TStream> stream = WriteStream(path);
  TRef<TFFEncoder> encoder = MakeRef<TFFEncoder>();
  encoder->AudioCodecName = u"pcm_s16le";
  TEncodeFeed feed;
  // At 44100 Hz, 0.5 s is 22050 samples. That count is not a whole number of encoder frames, so
  // the last frame is read short.
  feed.SoundSeconds = 0.5;  // 22050 samples: the last frame is read short
  feed.Attach(*encoder);
  ASSERT_TRUE(encoder->OpenFile(stream.Get(), u"short.wav", u"", u"", TFFEncoder::kAudioOnly, true));
  feed.Run(*encoder);
  stream.Reset();
  const auto sound = DecodeSound(path);
  // At least the sound's 22050 stereo pairs must come back.
  ASSERT_GE(sound.size(), 2u * 22050);
  // PCM is lossless: the tone comes back sample for sample, then silence.
  for (size_t i = 0; i < 22050; i += 97)
    ASSERT_NEAR(sound[2 * i], 0.5 * 32767 * std::sin(2 * 3.14159265358979 * 440 * i / 44100.0), 1) << i;
  // Every left sample past the sound must be exactly zero, so the unfilled tail of the short frame
  // is zeros and not samples left over from the frame before.
  for (size_t i = 22050; i < sound.size() / 2; ++i) ASSERT_EQ(sound[2 * i], 0) << "sample " << i;
}

// Two separate AVI files: one checks that huffyuv is lossless sample for sample, the other checks
// mpeg4's key frame spacing.
TEST_F(FFEncoderOutput, AviCodecsHuffyuvLosslessAndMpeg4KeyFramesEvery25) {
  {
    // huffyuv takes 4:2:2 (pixel format 4), not 4:2:0.
    const std::string path = fFolder.File("lossless.avi");
    TRef<TStream> stream = WriteStream(path);
    TRef<TFFEncoder> encoder = MakeRef<TFFEncoder>();
    encoder->VideoCodecName = u"huffyuv";
    encoder->Width = 64;
    encoder->Height = 48;
    // AV_PIX_FMT_YUV422P halves chroma width only, so the U plane below is 32 x 48 and starts at
    // offset 64 * 48.
    encoder->PixelFormat = AV_PIX_FMT_YUV422P;
    encoder->FrameRateNum = 25;
    TEncodeFeed feed;
    feed.Frames = 5;
    // Patterned frames carry a per-pixel pattern, so an exact comparison catches any change of a
    // single sample.
    feed.Patterned = true;
    feed.Attach(*encoder);
    ASSERT_TRUE(encoder->OpenFile(stream.Get(), u"lossless.avi", u"", u"", TFFEncoder::kVideoOnly, true));
    feed.Run(*encoder);
    stream.Reset();
    EXPECT_EQ(ProbeStreams(path).at(0).at("codec_name"), "huffyuv");
    // Decoded as yuv422p so the planes come back in the layout that was sent; only Y and U are
    // compared.
    const auto frames = DecodeVideo(path, 64, 48, "yuv422p");
    ASSERT_EQ(frames.size(), 5u);
    for (int32_t i = 0; i < 5; ++i) {
      for (int32_t y = 0; y < 48; ++y)
        for (int32_t x = 0; x < 64; ++x)
          ASSERT_EQ(frames[i][y * 64 + x], TEncodeFeed::PatternOf(0, x, y, i)) << i << " " << x << "," << y;
      for (int32_t y = 0; y < 48; ++y)
        for (int32_t x = 0; x < 32; ++x)
          ASSERT_EQ(frames[i][64 * 48 + y * 32 + x], TEncodeFeed::PatternOf(1, x, y, i)) << i << " " << x << "," << y;
    }
  }
  {
    const std::string path = fFolder.File("mpeg4.avi");
    TRef<TStream> stream = WriteStream(path);
    TRef<TFFEncoder> encoder = MakeRef<TFFEncoder>();
    encoder->VideoCodecName = u"mpeg4";
    encoder->Width = 160;
    encoder->Height = 120;
    encoder->VideoBitRate = 400000;
    encoder->FrameRateNum = 25;
    TEncodeFeed feed;
    feed.Frames = 60;
    // One picture throughout: no scene change makes a key frame of its own.
    feed.ChangeAt = 0;
    feed.ChangeColour = {100, 120, 140};
    feed.Attach(*encoder);
    ASSERT_TRUE(encoder->OpenFile(stream.Get(), u"mpeg4.avi", u"", u"", TFFEncoder::kVideoOnly, true));
    feed.Run(*encoder);
    stream.Reset();
    const auto keys = ProbeKeyFrames(path);
    ASSERT_EQ(keys.size(), 60u);
    // With 60 frames, key frames must fall exactly at 0, 25 and 50 and nowhere else.
    for (size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(keys[i], i % 25 == 0) << "frame " << i;
  }
}

TEST_F(FFEncoderOutput, Nv12InputDecodesLikePlanar) {
  std::vector<std::vector<uint8_t>> decoded[2];
  int32_t index = 0;
  // The same patterned frames are encoded twice, first from planar input and then from NV12. The
  // file name carries the format's number, so the two files don't collide.
  for (const int32_t format : {AV_PIX_FMT_YUV420P, AV_PIX_FMT_NV12}) {
    const std::string path = fFolder.File("format" + std::to_string(format) + ".mp4");
    TRef<TStream> stream = WriteStream(path);
    TRef<TFFEncoder> encoder = Mp4Encoder();
    encoder->PixelFormat = format;
    TEncodeFeed feed;
    feed.Frames = 10;
    feed.Patterned = true;
    feed.Attach(*encoder);
    // "-crf 0" makes x264 lossless, so any difference between the two decodes comes from the input
    // conversion alone.
    ASSERT_TRUE(encoder->OpenFile(stream.Get(), u"out.mp4", u"-crf 0 ", u"", TFFEncoder::kVideoOnly, true));
    feed.Run(*encoder);
    stream.Reset();
    decoded[index++] = DecodeVideo(path, 320, 240);
  }
  ASSERT_EQ(decoded[0].size(), 10u);
  // Byte equality of the two decodes: NV12 input must reach the encoder as the same planar
  // picture.
  EXPECT_EQ(decoded[0], decoded[1]);
}

TEST_F(FFEncoderOutput, CrfZeroIsLossless) {
  const std::string path = fFolder.File("lossless.mp4");
  TRef<TStream> stream = WriteStream(path);
  TRef<TFFEncoder> encoder = Mp4Encoder();
  TEncodeFeed feed;
  feed.Frames = 8;
  feed.Patterned = true;
  feed.Attach(*encoder);
  ASSERT_TRUE(encoder->OpenFile(stream.Get(), u"lossless.mp4", u"-crf 0 ", u"", TFFEncoder::kVideoOnly, true));
  feed.Run(*encoder);
  stream.Reset();
  const auto frames = DecodeVideo(path, 320, 240);
  ASSERT_EQ(frames.size(), 8u);
  for (int32_t i = 0; i < 8; ++i) {
    // The sent frame is rebuilt in yuv420p order: Y at 320 x 240, then planes 1 and 2 at 160 x 120
    // each.
    std::vector<uint8_t> sent;
    for (int32_t y = 0; y < 240; ++y)
      for (int32_t x = 0; x < 320; ++x) sent.push_back(TEncodeFeed::PatternOf(0, x, y, i));
    for (int32_t plane = 1; plane <= 2; ++plane)
      for (int32_t y = 0; y < 120; ++y)
        for (int32_t x = 0; x < 160; ++x) sent.push_back(TEncodeFeed::PatternOf(plane, x, y, i));
    // An exact match per frame: CRF 0 loses nothing.
    ASSERT_EQ(frames[i], sent) << "frame " << i;
  }
}

// x264 writes its settings into the stream: the preset shows in them.
TEST_F(FFEncoderOutput, PresetOptionOverridesTheSlowPreset) {
  // Each file's bytes are kept as text so that x264's settings string, written into the stream,
  // can be searched.
  std::string settings[2];
  const char16_t* options[2] = {u"", u"-preset ultrafast"};
  for (int32_t i = 0; i < 2; ++i) {
    const std::string path = fFolder.File("preset" + std::to_string(i) + ".mp4");
    TRef<TStream> stream = WriteStream(path);
    TRef<TFFEncoder> encoder = Mp4Encoder();
    TEncodeFeed feed;
    feed.Frames = 3;
    feed.Attach(*encoder);
    // The recorder is created before OpenFile so it catches the option lines logged during
    // opening.
    TLogRecorder log;
    ASSERT_TRUE(encoder->OpenFile(stream.Get(), u"p.mp4", options[i], u"", TFFEncoder::kVideoOnly, true));
    if (i == 1) { EXPECT_TRUE(log.Saw("av_opt_set(video, preset,ultrafast) Result: 0")); }
    feed.Run(*encoder);
    stream.Reset();
    const std::vector<uint8_t> bytes = FileBytes(path);
    settings[i].assign(bytes.begin(), bytes.end());
  }
  // subme=8 is in the default case's settings and subme=0 in the ultrafast one's, so the option
  // replaced the encoder's own preset.
  EXPECT_NE(settings[0].find("subme=8"), std::string::npos);  // slow
  EXPECT_NE(settings[1].find("subme=0"), std::string::npos);  // ultrafast
}

TEST_F(FFEncoderOutput, MacQualityReplacesTheFlagsWithFixedQuality) {
  TMemoryStream* memory = new TMemoryStream();
  // The memory stream is adopted by the TRef. Nothing is encoded here; only the context that
  // OpenFile configures is checked.
  TRef<TStream> stream = TRef<TStream>::Adopt(memory);
  TRef<TFFEncoder> encoder = MakeRef<TFFEncoder>();
  encoder->VideoCodecName = u"mpeg4";
  encoder->Width = 160;
  encoder->Height = 120;
  encoder->FrameRateNum = 25;
  ASSERT_TRUE(encoder->OpenFile(stream.Get(), u"q.mp4", u"-macquality 60", u"", TFFEncoder::kVideoOnly, false));
  // mp4 wants global headers; "macquality" replaces that flag too.
  EXPECT_EQ(encoder->VideoContext->flags, AV_CODEC_FLAG_QSCALE);
  // global_quality is in lambda units: 60 * FF_QP2LAMBDA (118) = 7080.
  EXPECT_EQ(encoder->VideoContext->global_quality, 7080);
}

TEST_F(FFEncoderOutput, UhdConstantQualityCapsTheRateOfLibx264) {
  struct TCase {
    int32_t Width, Height, BitRate;
    int64_t Expected;
  };
  // Only 3840 x 2160 with no bit rate gets the 60000000 cap on both the maximum rate and the
  // buffer; 1440p stays uncapped, and so does 2160p with a bit rate of its own.
  for (const TCase& c : {TCase{3840, 2160, 0, 60000000}, TCase{2560, 1440, 0, 0}, TCase{3840, 2160, 20000000, 0}}) {
    SCOPED_TRACE(std::to_string(c.Width) + "x" + std::to_string(c.Height) + " at " + std::to_string(c.BitRate));
    TRef<TStream> stream = TRef<TStream>::Adopt(new TMemoryStream());
    TRef<TFFEncoder> encoder = Mp4Encoder();
    encoder->Width = c.Width;
    encoder->Height = c.Height;
    encoder->VideoBitRate = c.BitRate;
    ASSERT_TRUE(encoder->OpenFile(stream.Get(), u"uhd.mp4", u"-preset ultrafast", u"", TFFEncoder::kVideoOnly, false));
    EXPECT_EQ(encoder->VideoContext->rc_max_rate, c.Expected);
    EXPECT_EQ(encoder->VideoContext->rc_buffer_size, c.Expected);
  }
}

// Hardware encoders need an NVIDIA or Intel media device, which no test
// machine has: their settings are made on the context before the opening fails.
TEST_F(FFEncoderOutput, HardwareEncodersGetTheirSettingsAndFailToOpenWithoutADevice) {
  struct TCase {
    const char16_t* Codec;
    bool NoBFrames, NoRefs;
  };
  // h264_qsv drops the requested B-frames to 0 and h264_nvenc drops the requested references to 0;
  // the other setting keeps the value given.
  for (const TCase& c : {TCase{u"h264_qsv", true, false}, TCase{u"h264_nvenc", false, true}}) {
    SCOPED_TRACE(Utf16ToUtf8(c.Codec));
    TRef<TStream> stream = TRef<TStream>::Adopt(new TMemoryStream());
    TRef<TFFEncoder> encoder = Mp4Encoder();
    encoder->VideoCodecName = c.Codec;
    encoder->PixelFormat = AV_PIX_FMT_NV12;
    TLogRecorder log;
    // NV12 input with "-bf 3 -refs 4"; the opening must fail at avcodec_open2.
    EXPECT_FALSE(encoder->OpenFile(stream.Get(), u"hw.mp4", u"-bf 3 -refs 4", u"", TFFEncoder::kVideoOnly, true));
    EXPECT_TRUE(log.Saw("avcodec_open2(video) failed: "));
    EXPECT_TRUE(encoder->VideoOpenFailed);
    // The context survives the failed opening, so the settings made on it can still be read.
    ASSERT_TRUE(encoder->VideoContext);
    EXPECT_EQ(encoder->VideoContext->max_b_frames, c.NoBFrames ? 0 : 3);
    EXPECT_EQ(encoder->VideoContext->refs, c.NoRefs ? 0 : 4);
    // After a failed opening, Encode answers false and CloseFile leaves the encoder not Opened.
    EXPECT_FALSE(encoder->Encode());
    encoder->CloseFile(true);
    EXPECT_FALSE(encoder->Opened);
  }
}

TEST_F(FFEncoderOutput, BadSettingsFailWithTheirLogLine) {
  struct TCase {
    const char* Name;
    const char16_t* File;
    const char16_t* Video;
    const char16_t* Audio;
    uint8_t Mode;
    const char* Logged;
  };
  // Each case breaks one setting: a file name with no extension, an empty or unknown codec name,
  // MP3 audio in MP4, or mode 3, which is not one of the named modes. Each must fail with its own
  // log line.
  const TCase cases[] = {
      {"no extension", u"show", u"libx264", u"aac", TFFEncoder::kVideoAndAudio, "av_guess_format() failed."},
      {"no video codec", u"show.mp4", u"", u"aac", TFFEncoder::kVideoAndAudio, "Video codec is not set."},
      {"no audio codec", u"show.mp4", u"libx264", u"", TFFEncoder::kVideoAndAudio, "Audio codec is not set."},
      {"unknown video codec", u"show.mp4", u"nosuch", u"aac", TFFEncoder::kVideoOnly,
       "avcodec_find_encoder_by_name(nosuch) failed"},
      {"unknown audio codec", u"show.mp4", u"libx264", u"nosuch", TFFEncoder::kVideoAndAudio,
       "avcodec_find_encoder_by_name(nosuch) failed"},
      {"AMD encoder", u"show.mp4", u"h264_amf", u"aac", TFFEncoder::kVideoOnly,
       "avcodec_find_encoder_by_name(h264_amf) failed"},
      {"MP3 into MP4", u"show.mp4", u"libx264", u"libmp3lame", TFFEncoder::kVideoAndAudio,
       "avcodec_open2(audio) failed: "},
      {"unknown mode", u"show.mp4", u"libx264", u"aac", 3, "Unknown encoder mode 3"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case gets a fresh folder, so the size check below sees only this case's file.
    TTempFolder folder;
    const std::string path = folder.File("bad.out");
    TRef<TStream> stream = WriteStream(path);
    TRef<TFFEncoder> encoder = Mp4Encoder();
    encoder->VideoCodecName = c.Video;
    encoder->AudioCodecName = c.Audio;
    TEncodeFeed feed;
    feed.Attach(*encoder);
    TLogRecorder log;
    EXPECT_FALSE(encoder->OpenFile(stream.Get(), c.File, u"", u"", c.Mode, true));
    EXPECT_TRUE(log.Saw(c.Logged));
    EXPECT_TRUE(encoder->IsFailed());
    EXPECT_FALSE(encoder->Encode());
    // The feed was never asked for a frame or a sound block.
    EXPECT_EQ(feed.Steps, "");
    encoder->CloseFile(true);
    // No header, no trailer: nothing was written.
    EXPECT_EQ(stream->GetSize(), 0);
  }
}

TEST_F(FFEncoderOutput, NoOutputStreamFailsTheOpening) {
  TRef<TFFEncoder> encoder = Mp4Encoder();
  TLogRecorder log;
  // A null stream fails the opening with the file name in the log line, and Encode then answers
  // false.
  EXPECT_FALSE(encoder->OpenFile(nullptr, u"show.mp4", u"", u"", TFFEncoder::kVideoOnly, true));
  EXPECT_TRUE(log.Saw("No output stream for show.mp4"));
  EXPECT_FALSE(encoder->Encode());
}

TEST_F(FFEncoderOutput, UnknownOptionIsLoggedAndTheOpeningGoesOn) {
  TRef<TStream> stream = TRef<TStream>::Adopt(new TMemoryStream());
  TRef<TFFEncoder> encoder = Mp4Encoder();
  TLogRecorder log;
  // The third argument holds video options and the fourth audio options; each "-name value" pair
  // goes to av_opt_set separately.
  EXPECT_TRUE(encoder->OpenFile(stream.Get(), u"o.mp4", u"-nosuchoption 5 -crf 30", u"-nosuchaudio 1",
                                TFFEncoder::kVideoAndAudio, true));
  // "Result: -" matches any negative result. The unknown option is rejected, yet crf after it is
  // still set with result 0.
  EXPECT_TRUE(log.Saw("av_opt_set(video, nosuchoption,5) Result: -"));
  EXPECT_TRUE(log.Saw("av_opt_set(video, crf,30) Result: 0"));
  EXPECT_TRUE(log.Saw("av_opt_set(audio, nosuchaudio,1) Result: -"));
  EXPECT_FALSE(encoder->IsFailed());
}

TEST_F(FFEncoderOutput, AStreamThatRaisesOnWriteFailsTheEncodeForGood) {
  // The stream holds 100000 bytes. With patterned lossless frames of about 60 KB each, writing
  // fails within the first few frames.
  TRef<TStream> stream = TRef<TStream>::Adopt(new TFullStream(100000));
  TRef<TFFEncoder> encoder = Mp4Encoder();
  TEncodeFeed feed;
  feed.Patterned = true;  // about 60 KB per lossless frame
  feed.Attach(*encoder);
  ASSERT_TRUE(encoder->OpenFile(stream.Get(), u"full.mp4", u"-crf 0 -preset ultrafast", u"",
                                TFFEncoder::kVideoAndAudio, true));
  TLogRecorder log;
  bool answeredFalse = false;
  // At most 400 steps; the loop stops at the first false answer.
  for (int32_t step = 0; step < 400 && !answeredFalse; ++step) answeredFalse = !encoder->Encode();
  EXPECT_TRUE(answeredFalse);
  EXPECT_TRUE(encoder->IsFailed());
  EXPECT_TRUE(log.Saw("failed ("));
  // Once failed, Encode must not ask the feed for another frame, so FramesDelivered stays as it
  // was.
  const int32_t delivered = feed.FramesDelivered;
  EXPECT_FALSE(encoder->Encode());
  EXPECT_EQ(feed.FramesDelivered, delivered);
  encoder->CloseFile(true);
  // CloseFile does not clear the failure, and the encoder ends not Opened.
  EXPECT_TRUE(encoder->IsFailed());
  EXPECT_FALSE(encoder->Opened);
}

TEST_F(FFEncoderOutput, ClosingTwiceDoesNothingTheSecondTime) {
  const std::string path = fFolder.File("twice.mp4");
  TRef<TStream> stream = WriteStream(path);
  TRef<TFFEncoder> encoder = Mp4Encoder();
  TEncodeFeed feed;
  feed.Frames = 5;
  feed.Attach(*encoder);
  ASSERT_TRUE(encoder->OpenFile(stream.Get(), u"twice.mp4", u"", u"", TFFEncoder::kVideoAndAudio, true));
  feed.Run(*encoder);
  // The size is taken after Run, before this second close.
  const int64_t size = stream->GetSize();
  TLogRecorder log;
  encoder->CloseFile(true);
  EXPECT_EQ(stream->GetSize(), size);
  // The second close writes nothing and logs nothing.
  EXPECT_TRUE(log.Lines().empty());
  stream.Reset();
  EXPECT_EQ(ProbeStreams(path).at(0).at("nb_read_frames"), "5");
}

TEST_F(FFEncoderOutput, ReleasingAnOpenEncoderFinishesTheFile) {
  const std::string path = fFolder.File("released.mp4");
  TRef<TStream> stream = WriteStream(path);
  // The feed is declared outside the block so that it still exists when the encoder is released at
  // the block's end.
  TEncodeFeed feed;  // outlives the encoder: the release's drain asks it for sound
  {
    TRef<TFFEncoder> encoder = Mp4Encoder();
    feed.Frames = 12;
    feed.Attach(*encoder);
    ASSERT_TRUE(encoder->OpenFile(stream.Get(), u"released.mp4", u"", u"", TFFEncoder::kVideoAndAudio, true));
    // The encoder is never closed by hand; the file is finished when its last reference goes at
    // the block's end.
    for (int32_t step = 0; step < 1000 && feed.FramesDelivered < 12; ++step) encoder->Encode();
  }
  stream.Reset();
  const auto streams = ProbeStreams(path);
  ASSERT_EQ(streams.size(), 2u);
  // All 12 delivered frames reach the released file.
  EXPECT_EQ(streams[0].at("nb_read_frames"), "12");
}

TEST_F(FFEncoderOutput, ReopeningClosesTheFirstOutputWithItsOwnMode) {
  const std::string first = fFolder.File("first.mp4");
  const std::string second = fFolder.File("second.mp4");
  TRef<TStream> firstStream = WriteStream(first);
  TRef<TStream> secondStream = WriteStream(second);
  TRef<TFFEncoder> encoder = Mp4Encoder();
  TEncodeFeed feed;
  feed.Frames = 30;
  feed.SoundSeconds = 1;
  feed.Attach(*encoder);
  ASSERT_TRUE(encoder->OpenFile(firstStream.Get(), u"first.mp4", u"", u"", TFFEncoder::kVideoAndAudio, true));
  // The first file gets its 30 frames before the second OpenFile.
  for (int32_t step = 0; step < 1000 && feed.FramesDelivered < 30; ++step) encoder->Encode();
  TEncodeFeed next;
  next.Frames = 5;
  // The second feed is attached to the same encoder for the second file.
  next.Attach(*encoder);
  // Opening again with kVideoOnly closes the first file with kVideoAndAudio, the mode it was
  // opened with.
  ASSERT_TRUE(encoder->OpenFile(secondStream.Get(), u"second.mp4", u"", u"", TFFEncoder::kVideoOnly, true));
  next.Run(*encoder);
  firstStream.Reset();
  secondStream.Reset();
  const auto firstStreams = ProbeStreams(first);
  ASSERT_EQ(firstStreams.size(), 2u);
  EXPECT_EQ(firstStreams[0].at("nb_read_frames"), "30");
  // The first file's sound was drained too (its own mode), up to its video.
  EXPECT_GT(std::stod(firstStreams[1].at("duration")), 0.9);
  EXPECT_EQ(ProbeStreams(second).at(0).at("nb_read_frames"), "5");
}

}  // namespace
}  // namespace tamrel
