// A measured piece of work timed against its floor in the same run: both in
// turn in every iteration, so that machine load falls on both alike.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

namespace tamrel {

// Counters: "<measuredName>_us" and "<floorName>_us" per iteration, and
// "ratio" of the two.
template <class Measured, class Floor>
void TimeAgainstFloor(benchmark::State& state, const std::string& measuredName, Measured&& measured,
                      const std::string& floorName, Floor&& floor) {
  using TClock = std::chrono::steady_clock;
  TClock::duration measuredTime{}, floorTime{};
  for (auto _ : state) {
    const auto t0 = TClock::now();
    benchmark::DoNotOptimize(measured());
    const auto t1 = TClock::now();
    benchmark::DoNotOptimize(floor());
    const auto t2 = TClock::now();
    measuredTime += t1 - t0;
    floorTime += t2 - t1;
  }
  const double passes = static_cast<double>(state.iterations());
  state.counters[measuredName + "_us"] = std::chrono::duration<double, std::micro>(measuredTime).count() / passes;
  state.counters[floorName + "_us"] = std::chrono::duration<double, std::micro>(floorTime).count() / passes;
  state.counters["ratio"] =
      std::chrono::duration<double>(measuredTime).count() / std::chrono::duration<double>(floorTime).count();
}

}  // namespace tamrel
