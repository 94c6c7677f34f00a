// One frame of a broom-like sweep: its 200 alpha triangles, fanned from the
// bottom centre of a 1080p area, cut over a 4 x 4 grid by the multi-tile and
// fanned into the tiles, which copy the pieces' vertices into output arrays.
// The floor copies the triangles' own vertices into the same arrays.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "bench/BenchRatio.h"
#include "bench/BenchStart.h"
#include "engine/transitions/kxTriController.h"

namespace tamrel {
namespace {

constexpr int32_t kTriangles = 200;
constexpr int32_t kGrid = 4;
constexpr float kWidth = 1920, kHeight = 1080;

// Where the tiles put what they are given: the GPU tile would write the
// same vertices into its vertex buffer.
struct TOutput {
  std::vector<TValuePoint> Vertices;
};

class TCopyingTile : public TEffTile {
 public:
  TCopyingTile(TEffController* controller, TPoint topLeft, TPoint bottomRight, TPoint index, TOutput* output)
      : TEffTile(controller, topLeft, bottomRight, index), fOutput(output) {}

  void BeginDraw(bool, bool) override {}
  void AddTriangle(std::span<const TValuePoint, 3> points) override {
    fOutput->Vertices.insert(fOutput->Vertices.end(), points.begin(), points.end());
  }
  void DrawColourTriangle(std::span<const TValuePoint, 3>, std::span<const uint32_t, 3>) override {}
  void DrawTexTriangle(std::span<const TValuePoint, 3>, std::span<const TValuePoint, 3>) override {}
  void DrawColourTriangle3D(std::span<const T3DPoint, 3>, std::span<const uint32_t, 3>) override {}
  void DrawTexTriangle3D(std::span<const TValuePoint, 3>, std::span<const T3DPoint, 3>) override {}
  void EndDraw() override {}

 private:
  TOutput* fOutput;
};

class TCopyingController : public TEffController {
 public:
  explicit TCopyingController(TOutput* output) : fOutput(output) {}
  TRef<TEffTile> CreateTile(TPoint topLeft, TPoint bottomRight, TPoint index) override {
    return MakeRef<TCopyingTile>(this, topLeft, bottomRight, index, fOutput);
  }
  TRect GetBounds() override { return GetArea(); }

 private:
  TOutput* fOutput;
};

// Thin triangles from the bottom centre out beyond the area, over the upper
// half turn; alpha rises across the sweep like a broom's soft edge.
std::vector<std::array<TValuePoint, 3>> BroomFan() {
  std::vector<std::array<TValuePoint, 3>> fan;
  const TValuePoint pivot{kWidth / 2, kHeight, 255};
  const double radius = 2200;
  for (int32_t i = 0; i < kTriangles; ++i) {
    double a0 = std::numbers::pi * (1 + static_cast<double>(i) / kTriangles);
    double a1 = std::numbers::pi * (1 + static_cast<double>(i + 1) / kTriangles);
    auto v0 = static_cast<float>(255.0 * i / kTriangles), v1 = static_cast<float>(255.0 * (i + 1) / kTriangles);
    fan.push_back(
        {pivot,
         {pivot.X + static_cast<float>(radius * std::cos(a0)), pivot.Y + static_cast<float>(radius * std::sin(a0)), v0},
         {pivot.X + static_cast<float>(radius * std::cos(a1)), pivot.Y + static_cast<float>(radius * std::sin(a1)),
          v1}});
  }
  return fan;
}

void BM_BroomFanThroughTheMultiTile(benchmark::State& state) {
  StartImagingLibraries();
  TOutput output;
  output.Vertices.reserve(16 * 1024);
  auto controller = MakeRef<TCopyingController>(&output);
  std::array<float, kGrid + 1> xs{}, ys{};
  for (int32_t i = 0; i <= kGrid; ++i) {
    xs[static_cast<std::size_t>(i)] = kWidth * static_cast<float>(i) / kGrid;
    ys[static_cast<std::size_t>(i)] = kHeight * static_cast<float>(i) / kGrid;
  }
  controller->SetGrid(xs, kGrid, ys, kGrid);
  TMultiTile* multi = controller->GetMultiTile();
  const std::vector<std::array<TValuePoint, 3>> fan = BroomFan();

  TimeAgainstFloor(
      state, "cut_and_fan",
      [&] {
        output.Vertices.clear();
        multi->BeginDraw(true, false);
        for (const auto& triangle : fan) multi->AddTriangle(triangle);
        multi->EndDraw();
        return output.Vertices.size();
      },
      "copy_vertices",
      [&] {
        output.Vertices.clear();
        for (const auto& triangle : fan)
          output.Vertices.insert(output.Vertices.end(), triangle.begin(), triangle.end());
        return output.Vertices.size();
      });
  // What one frame hands to the tiles.
  output.Vertices.clear();
  multi->BeginDraw(true, false);
  for (const auto& triangle : fan) multi->AddTriangle(triangle);
  multi->EndDraw();
  state.counters["piece_vertices"] = static_cast<double>(output.Vertices.size());
}
BENCHMARK(BM_BroomFanThroughTheMultiTile)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tamrel
