/*
 * Tests the FFmpeg audio encoder. The start-up must register TFFAudioEncoder as the audio encoder,
 * and exporting the stereo WAV fixture to MP3 must keep its rate, channel count and 440 Hz tone. A
 * stream that stops taking bytes must make the encode fail before the source is used up.
 */
#include "encoder/ffmpeg/FFAudioEncoder.h"

#include <gtest/gtest.h>

#include <string>

#include "core/files/kpFileUtils.h"
#include "core/streams/kxStream.h"
#include "encoder/ffmpeg/FFEncoder.h"
#include "media/audio/ConvertAudioTracksToAnyCodec2.h"
#include "media/audio/kxAudioSource.h"
#include "tests/encoder/ffmpeg/EncoderTestKit.h"
#include "tests/kits/media/MediaFixtures.h"

namespace tamrel {
namespace {

// A memory stream that takes no more than its limit: a full disk.
class TCappedStream : public TMemoryStream {
public:
  int32_t WriteData(std::span<const uint8_t> buffer, int32_t offset, int32_t count) override {
    // room falls to 0 once 4096 bytes are written, so later writes report short counts instead of
    // raising; at position 4000, a count of 200 writes 96.
    const auto room = static_cast<int32_t>(std::max<int64_t>(0, 4096 - GetPosition()));
    return TMemoryStream::WriteData(buffer, offset, std::min(count, room));
  }
};

TEST(FFAudioEncoderTest, TheStartUpInstallsTheEncoderAndTheExportWritesAnMp3OfTheTone) {
  ASSERT_TRUE(CreateAudioEncoder());
  EXPECT_NE(dynamic_cast<TFFAudioEncoder*>(CreateAudioEncoder().Get()), nullptr);
  TTempFolder folder;
  const std::string path = folder.File("tone.mp3");
  TRef<TAudioSource> source = OpenAudioFile(FromFileSystemName(WavStereo44100Fixture()), 0);
  ASSERT_TRUE(source);
  ASSERT_TRUE(EncodeAudioFile(FromFileSystemName(path), source.Get(), 128000, u"libmp3lame"));
  const auto streams = ProbeStreams(path);
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0].at("codec_name"), "mp3");
  EXPECT_EQ(streams[0].at("sample_rate"), "44100");
  EXPECT_EQ(streams[0].at("channels"), "2");
  const auto sound = DecodeSound(path);
  // More than 2.9 s of stereo: 2 * 44100 * 29 / 10 = 255780 values.
  ASSERT_GT(sound.size(), 2u * 44100 * 29 / 10);
  // The window leaves out the first and last fifths of a second.
  EXPECT_NEAR(ToneFrequency(sound, 0.2, 2.8), 440, 2);
}

TEST(FFAudioEncoderTest, AFullDiskFailsTheEncodeBeforeTheEnd) {
  TRef<TAudioSource> source = OpenAudioFile(FromFileSystemName(WavStereo44100Fixture()), 0);
  ASSERT_TRUE(source);
  TRef<TCappedStream> stream = MakeRef<TCappedStream>();
  EXPECT_FALSE(EncodeAudioStream(source.Get(), stream.Get(), 128000, u"libmp3lame"));
  // A position short of the length shows the encode stopped early instead of reading the whole
  // source.
  EXPECT_LT(source->Position, source->LengthBytes);
}

}  // namespace
}  // namespace tamrel
