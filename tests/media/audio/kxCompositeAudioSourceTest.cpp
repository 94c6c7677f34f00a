#include "media/audio/kxCompositeAudioSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "core/files/kpFileUtils.h"
#include "tests/kits/media/MediaFixtures.h"
#include "tests/media/audio/CompositeTestFiles.h"

namespace tamrel {
namespace {

constexpr int64_t kFadeFrames = 441;           // 10 ms

// A 440 Hz mono tone of 6 s, 16-bit at 44100 Hz.
std::string ToneFixture() {
  std::vector<std::string> args = SineTone(6);
  args.insert(args.end(), {"-c:a", "pcm_s16le"});
  return MediaFixture("composite-tone-6s.wav", args);
}

TRef<TCompositeAudioSource> Composite(double lengthMs, double positionMs = 0) {
  return MakeRef<TCompositeAudioSource>(44100, lengthMs, positionMs);
}

// The tests that look at exact sample positions read their WAV files through
// the built-in reader: FFmpeg's seek lands on a packet, not on a frame.
class CompositeAudioSourceTest : public ::testing::Test {
protected:
  TTestWavFolder fFiles{"composite-test"};
};

class ExactCompositeTest : public CompositeAudioSourceTest {
protected:
  TWithoutAudioHooks fBuiltInReaderOnly;
};

TEST_F(CompositeAudioSourceTest, ItemsAddWithSaturationAndALoneItemPassesThrough) {
  struct TCase {
    int16_t a, b, mixed;
  };
  const TCase cases[] = {{20000, 20000, 32767}, {-20000, -20000, -32768}, {20000, -5000, 15000}};
  for (const TCase& c : cases) {
    TRef<TCompositeAudioSource> mix = Composite(1000);
    ASSERT_TRUE(mix->AddItem(fFiles.Constant("a.wav", 1, c.a), 0, 0, 1000));
    ASSERT_TRUE(mix->AddItem(fFiles.Constant("b.wav", 1, c.b), 0, 0, 1000));
    const std::vector<int16_t> left = LeftSamples(*mix, 44100);
    ASSERT_EQ(left.size(), 44100u);
    EXPECT_EQ(left[0], c.mixed);
    EXPECT_EQ(left[44099], c.mixed);
  }
  // One item keeps its samples exactly, the extremes included.
  TRef<TCompositeAudioSource> alone = Composite(1000);
  alone->AddItem(fFiles.Write("ramp.wav", 44100, [](int64_t i) { return static_cast<int16_t>(i * 7 - 32768); }), 0,
                 0, 1000);
  const std::vector<int16_t> left = LeftSamples(*alone, 44100);
  for (int64_t i = 0; i < 44100; i += 997) ASSERT_EQ(left[i], static_cast<int16_t>(i * 7 - 32768)) << i;
}

TEST_F(CompositeAudioSourceTest, ABlockWithoutSoundIsAWholeBlockOfZeros) {
  TRef<TCompositeAudioSource> mix = Composite(10000);
  mix->AddItem(fFiles.PathOf("missing.wav"), 0, 0, 5000);  // cannot open: silent
  mix->AddItem(fFiles.Constant("late.wav", 1, 1000), 3000, 0, 1000);
  const uint8_t* data = nullptr;
  std::memset(mix->SampleBuffer.data(), 0x55, mix->SampleBuffer.size() * 2);
  ASSERT_EQ(mix->NextBlock(data), 65536);
  EXPECT_TRUE(std::all_of(data, data + 65536, [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(mix->StartedCount, 1);  // the later item waits for its block
  EXPECT_TRUE(mix->Items[0]->Done);
  EXPECT_EQ(mix->ActiveItems, nullptr);
}

TEST_F(ExactCompositeTest, AnItemJoinedLatePlaysItsRestWithAFadeIn) {
  // Frame i of the file holds i / 8: each sample tells where it came from.
  const UString file = fFiles.Write("clock.wav", 5 * 44100, [](int64_t i) { return static_cast<int16_t>(i / 8); });
  TRef<TCompositeAudioSource> mix = Composite(10000, 2000);
  ASSERT_TRUE(mix->AddItem(file, 0, 0, 5000));
  const std::vector<int16_t> left = LeftSamples(*mix, 4 * 44100);
  ASSERT_EQ(left.size(), 4u * 44100);
  EXPECT_EQ(left[0], 0);                                              // the fade starts at nothing
  EXPECT_LT(left[kFadeFrames / 2], (88200 + kFadeFrames / 2) / 8);    // still rising
  for (int64_t k = kFadeFrames; k < 3 * 44100; k += 1009) ASSERT_EQ(left[k], (88200 + k) / 8) << k;
  EXPECT_EQ(left[3 * 44100 - 1], (5 * 44100 - 1) / 8);  // cut at the file's end: no fade-out
  EXPECT_TRUE(std::all_of(left.begin() + 3 * 44100, left.end(), [](int16_t s) { return s == 0; }));
}

TEST_F(CompositeAudioSourceTest, AnItemAddedBehindTheActivationPointJoinsAtOnce) {
  TRef<TCompositeAudioSource> mix = Composite(10000);
  const UString file = fFiles.Constant("level.wav", 2, 100);
  mix->AddItem(file, 0, 0, 2000);
  mix->AddItem(file, 200, 0, 2000);
  LeftSamples(*mix, 16384);  // one block: both items are active
  ASSERT_TRUE(mix->AddItem(file, 100, 0, 1000));
  EXPECT_EQ(mix->StartedCount, 3);
  EXPECT_EQ(mix->Items[1]->StartMs, 100);
  const std::vector<int16_t> left = LeftSamples(*mix, 16384);
  EXPECT_EQ(left[2000], 300);  // all three sound in the next block
  // An item that would already be over is refused.
  EXPECT_EQ(mix->AddItem(fFiles.PathOf("second.wav"), 0, 0, 100), nullptr);
}

TEST_F(ExactCompositeTest, FadesOutWhereTheFileIsCutAndHalvesFadesOfShortItems) {
  const UString file = fFiles.Constant("long.wav", 2, 10000);
  {  // cut before the file's end: the last 10 ms fade out
    TRef<TCompositeAudioSource> mix = Composite(2000);
    mix->AddItem(file, 0, 0, 1000);
    const std::vector<int16_t> left = LeftSamples(*mix, 44100);
    EXPECT_EQ(left[0], 10000);  // starting at the file's start: no fade-in
    EXPECT_EQ(left[44100 - kFadeFrames - 1], 10000);
    EXPECT_LT(left[44100 - kFadeFrames / 2], 6000);
    EXPECT_LT(left[44099], 100);
  }
  {  // cut exactly at the file's end: a fade-in (it starts inside the file) and no fade-out
    TRef<TCompositeAudioSource> mix = Composite(2000);
    mix->AddItem(file, 0, 1000, 1000);
    const std::vector<int16_t> left = LeftSamples(*mix, 44100);
    EXPECT_EQ(left[0], 0);
    EXPECT_EQ(left[kFadeFrames], 10000);
    EXPECT_EQ(left[44099], 10000);
  }
  {  // 15 ms with both fades: each is 7.5 ms, meeting at the top
    TRef<TCompositeAudioSource> mix = Composite(100);
    TSourceItem* item = mix->AddItem(file, 0, 100, 15);
    const std::vector<int16_t> left = LeftSamples(*mix, 700);
    ASSERT_EQ(item->VolumeLists.size(), 1u);
    const std::vector<TVolumePoint>& points = item->VolumeLists[0]->Points;
    ASSERT_EQ(points.size(), 4u);
    EXPECT_EQ(points[1].BytePos, mix->MsToBytes(7.5));
    EXPECT_EQ(points[2].BytePos, mix->MsToBytes(7.5));
    const auto peak = std::max_element(left.begin(), left.end()) - left.begin();
    EXPECT_NEAR(static_cast<double>(peak), 330, 2);
    EXPECT_GT(left[peak], 9900);
    EXPECT_EQ(left[0], 0);
    EXPECT_LT(left[661], 100);
    EXPECT_EQ(left[662], 0);  // after the item: 15 ms is 661.5 frames, rounded to even
  }
}

TEST_F(ExactCompositeTest, AReversedItemPlaysItsStretchBackwards) {
  const std::string tone = ToneFixture();
  ASSERT_FALSE(tone.empty());
  // Mono as the file is: the tool's upmix would be 3 dB down, ours copies.
  const std::vector<uint8_t> expected = ToolPcm(tone, {"-af", "atrim=1:5,areverse"});
  ASSERT_EQ(expected.size(), 4u * 88200);
  TRef<TCompositeAudioSource> mix = Composite(4000);
  TSourceItem* item = mix->AddItem(FromFileSystemName(tone), 0, 1000, 4000);
  item->AddFilter(kAudioFilterReverse, UString());
  const std::vector<int16_t> left = LeftSamples(*mix, 4 * 44100);
  ASSERT_EQ(left.size(), 4u * 44100);
  std::vector<int16_t> wanted(left.size());
  std::memcpy(wanted.data(), expected.data(), expected.size());
  // Past the 10 ms fade-in of a stretch that starts inside the file.
  EXPECT_TRUE(std::equal(left.begin() + kFadeFrames, left.end(), wanted.begin() + kFadeFrames));
  EXPECT_EQ(left[0], 0);
}

TEST_F(CompositeAudioSourceTest, VolumeListsScaleRampAndSaturate) {
  const UString file = fFiles.Constant("level.wav", 1, 20000);
  struct TCase {
    std::vector<TTimeVolume> points;
    int64_t frame;
    int16_t expected;
  };
  const TCase cases[] = {
      {{{0, 3.0f}}, 100, 32767},             // loud: the product passes 32 bits
      {{{0, 0.5f}}, 100, 10000},             // one point: a flat level
      {{{0, 1.0f}}, 100, 20000},             // unity costs nothing
      {{{200, 0.25f}, {400, 1.0f}}, 10, 5000},  // before the first point: its level
      {{{0, 0.0f}, {1000, 1.0f}}, 22050, 10000},  // halfway up a ramp
      {{{0, 1.0f}, {500, 0.0f}}, 30000, 0},       // after the last point: its level
      {{{0, -1.0f}}, 100, -20000},
  };
  for (const TCase& c : cases) {
    TRef<TCompositeAudioSource> mix = Composite(1000);
    mix->AddItem(file, 0, 0, 1000)->AddVolumeList(c.points);
    const std::vector<int16_t> left = LeftSamples(*mix, 44100);
    EXPECT_NEAR(left[c.frame], c.expected, 1) << c.points.size() << " points, frame " << c.frame;
  }
  // Two lists multiply.
  TRef<TCompositeAudioSource> mix = Composite(1000);
  TSourceItem* item = mix->AddItem(file, 0, 0, 1000);
  const TTimeVolume half[] = {{0, 0.5f}};
  item->AddVolumeList(half);
  item->AddVolumeList(half);
  EXPECT_EQ(LeftSamples(*mix, 100)[50], 5000);
}

}  // namespace
}  // namespace tamrel
