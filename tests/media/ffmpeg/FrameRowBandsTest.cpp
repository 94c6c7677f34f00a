// Row bands cover every row exactly once, start on whole units, and finish
// for callers on several threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "media/ffmpeg/FrameRowBands.h"

namespace tamrel {
namespace {

// How often each row was handed out, and whether every band began on a unit.
struct TCoverage {
  std::vector<std::atomic<int32_t>> Seen;
  std::atomic<bool> Aligned{true};
  explicit TCoverage(int32_t rows) : Seen(static_cast<std::size_t>(rows)) {}
  bool EachOnce() const {
    for (const std::atomic<int32_t>& count : Seen)
      if (count.load() != 1) return false;
    return true;
  }
};

void Cover(TCoverage& coverage, int32_t rows, int32_t threads, int32_t unit) {
  RunRowBands(rows, threads, unit, [&](int32_t first, int32_t count) {
    if (first % unit != 0) coverage.Aligned = false;
    for (int32_t row = first; row < first + count; ++row) ++coverage.Seen[static_cast<std::size_t>(row)];
  });
}

TEST(FrameRowBandsTest, EveryRowOnceInWholeUnits) {
  struct TCase {
    int32_t Rows, Threads, Unit;
  };
  const TCase cases[] = {{1, 8, 2},    {2, 8, 2},  {3, 8, 2},  {7, 3, 2},  {259, 4, 2},
                         {1080, 8, 2}, {1080, 1, 2}, {1081, 0, 2}, {100, 16, 1}, {97, 5, 10}};
  for (const TCase& c : cases) {
    TCoverage coverage(c.Rows);
    Cover(coverage, c.Rows, c.Threads, c.Unit);
    EXPECT_TRUE(coverage.EachOnce()) << c.Rows << " rows, " << c.Threads << " threads, unit " << c.Unit;
    EXPECT_TRUE(coverage.Aligned) << c.Rows << " rows, " << c.Threads << " threads, unit " << c.Unit;
  }
}

TEST(FrameRowBandsTest, CallersOnSeveralThreadsAllFinish) {
  constexpr int32_t kCallers = 6, kRounds = 50, kRows = 301;
  std::atomic<int32_t> complete{0};
  std::vector<std::thread> callers;
  for (int32_t i = 0; i < kCallers; ++i)
    callers.emplace_back([&] {
      for (int32_t round = 0; round < kRounds; ++round) {
        TCoverage coverage(kRows);
        Cover(coverage, kRows, 4, 2);
        if (coverage.EachOnce()) ++complete;
      }
    });
  for (std::thread& caller : callers) caller.join();
  EXPECT_EQ(complete.load(), kCallers * kRounds);
}

}  // namespace
}  // namespace tamrel
