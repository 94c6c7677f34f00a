// Wave maps: the container's layout byte for byte, the level-0 and summary
// data, peak queries at every zoom, and files that Open must refuse.
#include "media/waveform/kxWaveMapper.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "core/streams/kpFileStream.h"
#include "core/text/kxUTF8.h"
#include "media/audio/WAVSource.h"
#include "tests/kits/media/MediaFixtures.h"

namespace tamrel {
namespace {

// Each test gets its own temporary folder, named by process id and test name so runs and tests do
// not share files, and removed after the test.
class WaveMapper : public ::testing::Test {
protected:
  void SetUp() override {
    fFolder = std::filesystem::temp_directory_path() /
              ("wave-mapper-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(fFolder);
  }
  void TearDown() override { std::filesystem::remove_all(fFolder); }

  UString PathOf(const std::string& name) const { return Utf8ToUtf16((fFolder / name).string()); }

  // A 16-bit stereo 44100 Hz WAV file of the interleaved samples.
  UString Wav(const std::string& name, const std::vector<int16_t>& samples) const {
    auto writer = MakeRef<TWavWriter>(OpenFileForWriting(PathOf(name), true).Detach(), true);
    EXPECT_TRUE(writer->WriteHeader(44100, 16, 2));
    // The byte count is twice the sample count because each int16_t takes two bytes; samples
    // alternate left and right, so two make one frame.
    EXPECT_TRUE(writer->Write(reinterpret_cast<const uint8_t*>(samples.data()),
                              static_cast<int32_t>(samples.size() * 2)));
    EXPECT_TRUE(writer->Finish());
    return PathOf(name);
  }

  std::vector<uint8_t> Bytes(const UString& path) const { return FileBytes(Utf16ToUtf8(path)); }

  std::filesystem::path fFolder;
};

// Progress callback that expects code 0 and records each per-mille value; it never sets the cancel
// flag.
void RecordProgress(std::vector<int32_t>* seen, int32_t code, int32_t perMille, bool&) {
  EXPECT_EQ(code, 0);
  seen->push_back(perMille);
}

// Asks to cancel once progress passes the threshold: with 0, the first report above zero stops the
// scan.
void CancelAbove(int32_t* above, int32_t, int32_t perMille, bool& cancel) { cancel = perMille > *above; }

// Reads four bytes in host byte order; memcpy avoids an unaligned read.
int32_t Int32At(const std::vector<uint8_t>& bytes, std::size_t offset) {
  int32_t value;
  std::memcpy(&value, &bytes[offset], 4);
  return value;
}

TEST_F(WaveMapper, TenSecondsGiveTheLevelAndSummarySizes) {
  const std::string tone = MediaFixture("sine-10s-44100.wav", SineTone(10, 44100));
  ASSERT_FALSE(tone.empty());
  const UString map = PathOf("tone.WMC");
  std::vector<int32_t> reports;
  ASSERT_TRUE(TWaveMapper::Build(Utf8ToUtf16(tone), map, TWaveScanProgress::Of<&RecordProgress>(&reports)));
  const std::vector<uint8_t> bytes = Bytes(map);
  // Ten seconds of stereo at 44100 Hz is 882000 samples, one level-0 byte each; a 4-byte summary
  // record covers 1024 of those bytes, so 862 records give 3448, after the 48-byte header.
  ASSERT_EQ(bytes.size(), 48u + 882000u + 3448u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 19), "WaveMapperContainer");
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 19, bytes.begin() + 32), std::vector<uint8_t>(13, 0));
  // Open refuses a file whose value here is 0 (see the unfinished case below).
  EXPECT_EQ(Int32At(bytes, 32), 1);
  EXPECT_EQ(Int32At(bytes, 36), 882000);
  EXPECT_EQ(Int32At(bytes, 40), 3448);
  EXPECT_EQ(Int32At(bytes, 44), 0);
  ASSERT_FALSE(reports.empty());
  // The last report is 1000 per mille, the whole scan.
  EXPECT_EQ(reports.back(), 1000);

  TWaveMapper mapper;
  int32_t levelBytes = 0;
  ASSERT_TRUE(mapper.Open(map, levelBytes));
  EXPECT_EQ(levelBytes, 882000);
  EXPECT_EQ(mapper.DataSize(), 882000);
  // A sine tone swings both ways in every 512 frames.
  ASSERT_EQ(mapper.GetPeaks(0, 10, 9), 10);
  for (int i = 0; i < 20; ++i) {
    EXPECT_LT(mapper.Minimums()[static_cast<std::size_t>(i)], -10) << i;
    EXPECT_GT(mapper.Maximums()[static_cast<std::size_t>(i)], 10) << i;
  }
}

TEST_F(WaveMapper, LevelZeroHoldsEverySampleOverTwoHundredFiftySix) {
  std::vector<int16_t> samples = {256, -256, 511, -511, 32767, -32768, 255, -255, 1000, 3000};
  const UString map = PathOf("few.WMC");
  ASSERT_TRUE(TWaveMapper::Build(Wav("few.wav", samples), map, {}));
  const std::vector<uint8_t> bytes = Bytes(map);
  ASSERT_EQ(Int32At(bytes, 36), 8820);  // one block, filled with zeros
  ASSERT_EQ(Int32At(bytes, 40), 36);    // 9 records, the last partly zero
  ASSERT_EQ(bytes.size(), 48u + 8820u + 36u);
  // Each byte is the sample divided by 256 and truncated toward zero: 511 gives 1, -255 gives 0,
  // 3000 gives 11.
  const std::vector<int8_t> expected = {1, -1, 1, -1, 127, -128, 0, 0, 3, 11};
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(static_cast<int8_t>(bytes[48 + i]), expected[i]) << i;
  for (std::size_t i = expected.size(); i < 8820; ++i) ASSERT_EQ(bytes[48 + i], 0) << i;
  // The first record: minimum and maximum per channel, starting from 0.
  const std::vector<int8_t> first = {0, 127, -128, 11};  // the positive left channel keeps minimum 0
  // Left bytes 1, 1, 127, 0, 3 keep minimum 0; right bytes -1, -1, -128, 0, 11 give -128 and 11.
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(static_cast<int8_t>(bytes[48 + 8820 + i]), first[i]) << i;
  for (std::size_t i = 4; i < 36; ++i) EXPECT_EQ(bytes[48 + 8820 + i], 0) << "silent record byte " << i;
}

TEST_F(WaveMapper, PeaksAtEveryZoom) {
  // Frame f holds (f mod 100, -(f mod 50)) * 256 for 3 s.
  std::vector<int16_t> samples;
  // Three seconds is 132300 frames, so the level-0 bytes run 0 to 99 on the left and 0 to -49 on
  // the right.
  for (int32_t f = 0; f < 3 * 44100; ++f) {
    samples.push_back(static_cast<int16_t>((f % 100) * 256));
    samples.push_back(static_cast<int16_t>(-(f % 50) * 256));
  }
  const UString map = PathOf("ramp.WMC");
  ASSERT_TRUE(TWaveMapper::Build(Wav("ramp.wav", samples), map, {}));
  TWaveMapper mapper;
  ASSERT_TRUE(mapper.Open(map));

  // Level 0, one point from byte 5: aligned to 4, the pair of frame 2.
  ASSERT_EQ(mapper.GetPeaks(5, 1, 0), 1);
  // A level-0 point is one frame of two one-byte channels, so offsets step by 4.
  EXPECT_EQ(mapper.PointOffset(0), 4);
  EXPECT_EQ(std::vector<int8_t>(mapper.Minimums().begin(), mapper.Minimums().end()), (std::vector<int8_t>{2, -2}));
  EXPECT_EQ(std::vector<int8_t>(mapper.Maximums().begin(), mapper.Maximums().end()), (std::vector<int8_t>{2, -2}));

  // Level 3: eight frames a point, starting from the first frame's values.
  ASSERT_EQ(mapper.GetPeaks(16 * 10, 2, 3), 2);
  EXPECT_EQ(mapper.PointOffset(1), 16 * 11);
  EXPECT_EQ(mapper.Minimums()[0], 80);
  EXPECT_EQ(mapper.Maximums()[0], 87);
  EXPECT_EQ(mapper.Minimums()[1], -37);
  EXPECT_EQ(mapper.Maximums()[1], -30);
  EXPECT_EQ(mapper.Minimums()[2], 88);

  // Level 9: exactly one summary record per point, which starts from 0.
  ASSERT_EQ(mapper.GetPeaks(0, 3, 9), 3);
  for (int32_t point = 0; point < 3; ++point) {
    EXPECT_EQ(mapper.Minimums()[2 * point], 0) << point;
    EXPECT_EQ(mapper.Maximums()[2 * point], 99) << point;
    EXPECT_EQ(mapper.Minimums()[2 * point + 1], -49) << point;
    EXPECT_EQ(mapper.Maximums()[2 * point + 1], 0) << point;
  }
  EXPECT_EQ(mapper.PointOffset(2), 2048);
  EXPECT_EQ(mapper.PointToMs(2), 23);  // 2048 / 44.1 / 2

  // Level 12 past the end of the data: silence.
  ASSERT_EQ(mapper.GetPeaks(int64_t{4096} * 2 * 60, 2, 12), 2);
  EXPECT_EQ(mapper.Maximums()[0], 0);
  EXPECT_EQ(mapper.Minimums()[1], 0);

  // Level 19 gives no points and leaves the peak lists empty.
  EXPECT_EQ(mapper.GetPeaks(0, 4, 19), 0);
  EXPECT_TRUE(mapper.Minimums().empty());
  // A count of zero gives no points, and after Close every query does the same.
  EXPECT_EQ(mapper.GetPeaks(0, 0, 4), 0);
  mapper.Close();
  EXPECT_EQ(mapper.GetPeaks(0, 4, 4), 0);
}

TEST_F(WaveMapper, OpenRefusesIncompleteAndForeignFiles) {
  const UString good = PathOf("good.WMC");
  ASSERT_TRUE(TWaveMapper::Build(Wav("short.wav", std::vector<int16_t>(2000, 100)), good, {}));
  const std::vector<uint8_t> valid = Bytes(good);
  TWaveMapper mapper;
  // Opening a valid file first lets each refusal below also show that a failed Open leaves the
  // mapper closed.
  ASSERT_TRUE(mapper.Open(good));

  const auto refused = [&](const std::string& name, std::vector<uint8_t> bytes) {
    std::ofstream(fFolder / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return !mapper.Open(PathOf(name)) && !mapper.IsOpen();
  };
  std::vector<uint8_t> zero = valid;
  // The whole 48-byte header zeroed.
  std::fill(zero.begin(), zero.begin() + 48, 0);
  EXPECT_TRUE(refused("zero.WMC", zero));
  std::vector<uint8_t> foreign = valid;
  // One byte of the container name changed.
  foreign[3] = 'X';
  EXPECT_TRUE(refused("foreign.WMC", foreign));
  std::vector<uint8_t> longer = valid;
  // A nonzero byte right after the 19-byte name, where the padding must be zero.
  longer[19] = 'Z';
  EXPECT_TRUE(refused("longer.WMC", longer));
  std::vector<uint8_t> unfinished = valid;
  // The value Build leaves at byte 32 cleared.
  unfinished[32] = 0;
  EXPECT_TRUE(refused("unfinished.WMC", unfinished));
  // The header cut off before the summary size and the zero field after it.
  EXPECT_TRUE(refused("short.WMC", std::vector<uint8_t>(valid.begin(), valid.begin() + 40)));
  EXPECT_FALSE(mapper.Open(PathOf("missing.WMC")));
}

TEST_F(WaveMapper, CancellingLeavesAFileOpenRefuses) {
  const UString sound = Wav("two.wav", std::vector<int16_t>(4 * 44100, 300));
  // With 0 the scan stops at its first report; with 950 it stops near the end, and in both cases
  // Scan fails and the output cannot be opened.
  for (int32_t cancelAbove : {0, 950}) {
    const UString map = PathOf("cancelled" + std::to_string(cancelAbove) + ".WMC");
    auto scan = MakeRef<TWmScan>(-1, TWaveScanProgress::Of<&CancelAbove>(&cancelAbove));
    EXPECT_FALSE(scan->Scan(sound, map)) << cancelAbove;
    TWaveMapper mapper;
    EXPECT_FALSE(mapper.Open(map)) << cancelAbove;
  }
}

}  // namespace
}  // namespace tamrel
