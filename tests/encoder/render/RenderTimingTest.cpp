// The frame count of a rendering and the time of each frame.
#include <gtest/gtest.h>

#include <limits>

#include "encoder/render/RenderTiming.h"

namespace tamrel {
namespace {

constexpr double kNtsc = 30000.0 / 1001.0;

TEST(RenderTiming, FrameCountTruncatesJustBelowTheProduct) {
  const struct {
    int32_t DurationMs;
    double Fps;
    int32_t Frames;
  } cases[] = {
      {10000, 25, 249}, {10000, 30, 300}, {10000, kNtsc, 299}, {5000, 30, 150}, {5000, 25, 124},
      {1000, kNtsc, 29}, {0, 25, 0},
      // Whole products K lose one frame when K is a power of two or K over the
      // power of two below it exceeds about 1.306.
      {1000, 25, 24},    {1000, 20, 20}, {4000, 1, 3}, {2000, 30, 59}, {3000, 30, 89}, {1000, 30, 29},
  };
  for (const auto& c : cases) EXPECT_EQ(RenderFrameCount(c.DurationMs, c.Fps), c.Frames) << c.DurationMs << " ms at " << c.Fps;
}

TEST(RenderTiming, FrameCountOfMeaninglessInputIsZeroOrTheLargestCount) {
  EXPECT_EQ(RenderFrameCount(-5000, 25), 0);
  EXPECT_EQ(RenderFrameCount(5000, -25), 0);
  EXPECT_EQ(RenderFrameCount(5000, std::numeric_limits<double>::quiet_NaN()), 0);
  EXPECT_EQ(RenderFrameCount(std::numeric_limits<int32_t>::max(), 2147483647.0), std::numeric_limits<int32_t>::max());
}

// The closing frame after the counted ones reaches the last frame of a clip
// of whole frames (250 frames of 25 fps last 10000 ms, and the count stops
// at 249), and no frame starts at or after the end where the truncated
// count is already whole (10000 ms at 30 fps, 6000 or 12000 ms at 25 fps);
// an empty or endless rendering gets none.
TEST(RenderTiming, DeliveredFramesAreTheFramesThatStartInsideTheShow) {
  const struct {
    int32_t DurationMs;
    double Fps;
    int32_t Frames;
  } cases[] = {
      {10000, 25, 250}, {10000, 30, 300}, {6000, 25, 150}, {12000, 25, 300}, {4000, 1, 4},
      {1668, kNtsc, 50}, {1001, kNtsc, 30}, {1000, kNtsc, 30}, {3600, kNtsc, 108}, {2000, 25, 50},
      {20, 25, 1}, {0, 25, 0}, {-5, 25, 0},
      {std::numeric_limits<int32_t>::max(), 2147483647.0, std::numeric_limits<int32_t>::max()},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DeliveredFrameCount(c.DurationMs, c.Fps), c.Frames) << c.DurationMs << " ms at " << c.Fps;
  // The closing frame of 250 frames at 25 fps is drawn at the last frame's time.
  EXPECT_EQ(RenderFrameTimeMs(DeliveredFrameCount(10000, 25) - 1, 25, 10000), 9960);
}

TEST(RenderTiming, FrameTimeRoundsHalvesToEvenAndStaysInsideTheRendering) {
  const struct {
    int32_t Index;
    double Fps;
    int32_t DurationMs, Ms;
  } cases[] = {
      {3, 25, 10000, 120},   {1, kNtsc, 10000, 33}, {2, kNtsc, 10000, 67}, {0, 25, 10000, 0},
      {1, 2000, 10000, 0},   // 0.5 ms: half to even
      {3, 2000, 10000, 2},   // 1.5 ms
      {5, 2000, 10000, 2},   // 2.5 ms
      {300, 30, 10000, 9999},  // past the end: the last millisecond
      {-4, 25, 10000, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(RenderFrameTimeMs(c.Index, c.Fps, c.DurationMs), c.Ms) << c.Index << " at " << c.Fps;
}

TEST(RenderTiming, SecondFieldLiesHalfAFrameLater) {
  EXPECT_EQ(RenderSecondFieldTimeMs(0, 25, 10000), 20);
  EXPECT_EQ(RenderSecondFieldTimeMs(3, 25, 10000), 140);
  EXPECT_EQ(RenderSecondFieldTimeMs(0, kNtsc, 10000), 17);
  EXPECT_EQ(RenderSecondFieldTimeMs(249, 25, 10000), 9980);
  EXPECT_EQ(RenderSecondFieldTimeMs(250, 25, 10000), 9999);
}

}  // namespace
}  // namespace tamrel
