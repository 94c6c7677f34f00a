#include "media/audio/kxReverseAudioSource.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/streams/kxStream.h"
#include "tests/media/audio/AudioTestSources.h"

namespace tamrel {
namespace {

// The frames of the numbered bytes [from, to) in reverse order.
std::vector<uint8_t> ReversedPattern(int64_t from, int64_t to, int32_t frameBytes) {
  std::vector<uint8_t> out;
  for (int64_t frame = to - frameBytes; frame >= from; frame -= frameBytes)
    for (int32_t b = 0; b < frameBytes; ++b) out.push_back(PatternByte(frame + b));
  return out;
}

TEST(ReverseAudioSourceTest, ASecondComesBackInBlocksFromItsEndFramesReversed) {
  TRef<TNumberedSource> source = MakeRef<TNumberedSource>(kCdFormat, 2 * 176400, 10000);
  TRef<TReverseAudioSource> reverse = MakeRef<TReverseAudioSource>(source, 1000);
  std::vector<int32_t> sizes;
  std::vector<uint8_t> all;
  const uint8_t* data = nullptr;
  for (int32_t n; (n = reverse->NextBlock(data)) > 0;) {
    if (sizes.empty()) {
      EXPECT_EQ(std::vector<uint8_t>(data, data + n), ReversedPattern(160016, 176400, 4));
    }
    sizes.push_back(n);
    all.insert(all.end(), data, data + n);
  }
  std::vector<int32_t> expected(10, 16384);
  expected.push_back(12560);
  EXPECT_EQ(sizes, expected);
  EXPECT_EQ(all, ReversedPattern(0, 176400, 4));  // ends with the source's first frame
}

TEST(ReverseAudioSourceTest, OnlyTheWantedStretchIsReadAndTheSourceLetGo) {
  TRef<TNumberedSource> source = MakeRef<TNumberedSource>(kCdFormat, 10 * 176400, 10000);
  TRef<TReverseAudioSource> reverse = MakeRef<TReverseAudioSource>(source, 1000);
  EXPECT_EQ(source->Produced, 0);  // nothing before the first block
  reverse->Fill();
  EXPECT_EQ(source->Position, 176400);
  EXPECT_LT(source->Produced, 176400 + 10000);  // no block beyond the one holding the end
  EXPECT_EQ(reverse->Buffer->GetSize(), 176400);
  EXPECT_FALSE(reverse->Source);
  EXPECT_EQ(source->RefCount(), 1);
}

TEST(ReverseAudioSourceTest, BeyondTheSourceComesSilenceFirst) {
  // Half a second of source, a second wanted: the first half is silence,
  // including the part of the block that straddles the source's end.
  TRef<TNumberedSource> source = MakeRef<TNumberedSource>(kCdFormat, 88200, 10000);
  TRef<TReverseAudioSource> reverse = MakeRef<TReverseAudioSource>(source, 1000);
  const std::vector<uint8_t> all = ReadAll(*reverse, 5000);
  ASSERT_EQ(all.size(), 176400u);
  EXPECT_EQ(std::vector<uint8_t>(all.begin(), all.begin() + 88200), std::vector<uint8_t>(88200, 0));
  EXPECT_EQ(std::vector<uint8_t>(all.begin() + 88200, all.end()), ReversedPattern(0, 88200, 4));
  EXPECT_EQ(reverse->Position, 176400);
}

TEST(ReverseFramesTest, ReversesFramesKeepingTheirBytes) {
  const struct {
    std::vector<uint8_t> In;
    int32_t Count, FrameSize;
    std::vector<uint8_t> Out;
  } cases[] = {
      {{1, 2, 3, 4, 5, 6}, 6, 2, {5, 6, 3, 4, 1, 2}},
      {{1, 2, 3, 4, 5, 6, 7, 8}, 8, 4, {5, 6, 7, 8, 1, 2, 3, 4}},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9}, 9, 3, {7, 8, 9, 4, 5, 6, 1, 2, 3}},
      {{1, 2, 3, 4, 5, 6, 7}, 7, 2, {5, 6, 3, 4, 1, 2, 7}},  // a partial frame stays put
      {{1, 2, 3}, 3, 4, {1, 2, 3}},                          // less than a frame
      {{1, 2, 3}, 3, 0, {1, 2, 3}},                          // no frame size
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> bytes = c.In;
    ReverseFrames(bytes.data(), c.Count, c.FrameSize);
    EXPECT_EQ(bytes, c.Out) << c.Count << "/" << c.FrameSize;
  }
}

TEST(GreatestCommonDivisorTest, IsNeverNegative) {
  EXPECT_EQ(GreatestCommonDivisor(44100, 48000), 300);
  EXPECT_EQ(GreatestCommonDivisor(-12, 18), 6);
  EXPECT_EQ(GreatestCommonDivisor(12, -18), 6);
  EXPECT_EQ(GreatestCommonDivisor(0, 7), 7);
  EXPECT_EQ(GreatestCommonDivisor(0, 0), 0);
}

}  // namespace
}  // namespace tamrel
