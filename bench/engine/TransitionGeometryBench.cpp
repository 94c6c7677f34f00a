// One frame of the clock hand's and the broom's geometry at 1080p: the
// generator computes and emits its triangles into a sink that keeps them.
// The floor hands the same triangles, recorded beforehand, to the same sink:
// the ratio is what computing the covering costs over merely passing it on.
#include <benchmark/benchmark.h>

#include <numbers>
#include <vector>

#include "bench/BenchRatio.h"
#include "bench/BenchStart.h"
#include "engine/transitions/ArrowGenerator.h"
#include "engine/transitions/BroomGenerator.h"

namespace tamrel {
namespace {

struct TSink {
  std::vector<TValuePoint> Vertices;
};

void Keep(TSink* sink, const TValuePoint& a, const TValuePoint& b, const TValuePoint& c) {
  sink->Vertices.push_back(a);
  sink->Vertices.push_back(b);
  sink->Vertices.push_back(c);
}

template <class TGenerator>
void TimeFrame(benchmark::State& state, TGenerator& generator, float angle) {
  TSink sink, recorded;
  generator.OnTriangle = TValueTriangleEvent::Of<&Keep>(&recorded);
  generator.SetAngle(angle);
  generator.OnTriangle = TValueTriangleEvent::Of<&Keep>(&sink);
  sink.Vertices.reserve(recorded.Vertices.size());
  TimeAgainstFloor(
      state, "generate",
      [&] {
        sink.Vertices.clear();
        generator.SetAngle(angle);
        return sink.Vertices.size();
      },
      "pass_on",
      [&] {
        sink.Vertices.clear();
        const std::vector<TValuePoint>& v = recorded.Vertices;
        for (std::size_t i = 0; i + 2 < v.size(); i += 3) generator.OnTriangle(v[i], v[i + 1], v[i + 2]);
        return sink.Vertices.size();
      });
  state.counters["triangles"] = static_cast<double>(recorded.Vertices.size() / 3);
}

void BM_ClockHandFrame(benchmark::State& state) {
  StartImagingLibraries();
  TArrow arrow(0, 1080, 0, 1920, 960, 540, 96);
  TimeFrame(state, arrow, static_cast<float>(0.7 * std::numbers::pi));
}
BENCHMARK(BM_ClockHandFrame);

void BM_BroomFrame(benchmark::State& state) {
  StartImagingLibraries();
  TBroomDownRight broom(0, 1080, 0, 1920, 150, 96);
  float start, end;
  broom.GetRange(start, end);
  TimeFrame(state, broom, (start + end) / 2);
}
BENCHMARK(BM_BroomFrame);

}  // namespace
}  // namespace tamrel
