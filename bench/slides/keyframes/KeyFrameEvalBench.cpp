// Key-frame evaluation of a slide's objects frame by frame, forward and then
// backward through a 10 s slide, against a plain loop that interpolates the
// same seventeen values per object linearly from flat arrays; once more with
// an expression modifier on "Pos.X" in every key frame.
#include <benchmark/benchmark.h>

#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchRatio.h"
#include "bench/BenchStart.h"
#include "formats/objtext/kxIni.h"
#include "slides/SlidesInit.h"
#include "slides/keyframes/kxZylKeyFrameEval.h"

namespace tamrel {
namespace {

// Both paths visit all 200 objects at every step, and the per-object-frame counter divides by 2 *
// 600 * 200 = 240 000 object frames.
constexpr int32_t kObjects = 200;
constexpr int32_t kFrames = 600;
constexpr int32_t kSlideMs = 10000;

// InitializeSlides runs once per process, however many argument pairs call this;
// StartImagingLibraries is called on every call.
void StartSlides() {
  StartImagingLibraries();
  static std::once_flag started;
  std::call_once(started, [] { InitializeSlides(); });
}

// The flat form of one object's key frames: times and the seventeen values
// per key frame.
struct TFlatObject {
  std::vector<double> Times;
  std::vector<float> Values;  // key frame k's values at [k * 17, k * 17 + 17)
  // Index of the key frame that starts the segment used at the last step. PlayFlat moves it from
  // there, so neighbouring frames need only a step or two of search, and it carries over between
  // passes.
  int32_t Segment = 0;
  // The values interpolated at the latest step; only Pos.X of one object per step is read back.
  float Current[kParamCount];
};

struct TScene {
  TRef<TIniSection> Document;
  TRef<TZylObjectProps> Slide;
  std::vector<TFlatObject> Flat;
};

// Draws one set of random values and stores it twice: as object text loaded into a TZylObjectProps
// slide, and as flat arrays. Both paths therefore interpolate the same key frames. The fixed seed
// 73 gives the same scene on every run.
TScene MakeScene(int32_t keyFrames, bool modifiers) {
  std::mt19937 random(73);
  std::uniform_real_distribution<float> value(-300, 300), zoom(100, 250);
  TScene scene;
  std::string text = "object Slide:Slide\n";
  for (int32_t o = 0; o < kObjects; ++o) {
    TFlatObject flat;
    // The GUIDs differ only in their last group. 100000000000 + o keeps it at twelve digits, so
    // object 5 ends in 100000000005.
    text += "  object Pic:Image\n    GUID={00000000-0000-0000-0000-" + std::to_string(100000000000 + o) + "}\n";
    for (int32_t k = 0; k < keyFrames; ++k) {
      // Key frames are spread evenly over the 10 s. With 8 key frames they fall at multiples of
      // 10000 / 7 ≈ 1428.57 ms.
      const double time = static_cast<double>(kSlideMs) * k / (keyFrames - 1);
      float values[kParamCount];
      // Values are truncated to whole numbers, so the text, which prints integers, and the flat
      // array hold the same value.
      for (float& v : values) v = static_cast<float>(static_cast<int32_t>(value(random)));
      values[kParamFrameS] = static_cast<float>(static_cast<int32_t>(zoom(random)));
      text += "    object KeyPoint" + std::to_string(k + 1) + ":KeyPoint\n      Time=" +
              std::to_string(static_cast<int64_t>(time)) + "\n";
      for (int32_t p = 0; p < kParamCount; ++p) {
        const int32_t slot = ParamPairSlot(p);
        // A paired parameter is written once, at its first field, as "key=a,b" with b taken from
        // values[p + 1]. Its second field is skipped here.
        if (slot >= 0 && ParamPairField(p) == 1) continue;
        const std::string number = std::to_string(static_cast<int32_t>(values[p]));
        if (slot >= 0)
          text += std::string("      ") + PairKey(slot) + "=" + number + "," +
                  std::to_string(static_cast<int32_t>(values[p + 1])) + "\n";
        else
          text += std::string("      ") + ParamInfo(p).Key + "=" + number + "\n";
      }
      // The flat arrays carry no modifier, so this case adds to the key-frame path's work only.
      if (modifiers) text += "      object Mod:Mod\n        dst=Pos.X\n        fn=value * 2\n      end\n";
      text += "    end\n";
      // Truncated to whole milliseconds, as in the Time line of the text, so both paths share the
      // same key times.
      flat.Times.push_back(static_cast<double>(static_cast<int64_t>(time)));
      flat.Values.insert(flat.Values.end(), values, values + kParamCount);
    }
    text += "  end\n";
    scene.Flat.push_back(std::move(flat));
  }
  text += "end\n";
  scene.Document = MakeRef<TIniSection>();
  IniLoadFromBytes(scene.Document.Get(), TByteString::FromText(UString(text.begin(), text.end())));
  scene.Slide = MakeRef<TZylObjectProps>();
  scene.Slide->Load(IniFirstObject(scene.Document.Get()), {kSlideMs, 0, 0});
  return scene;
}

// Maps steps 0..1199 to times. Step 600 goes back to frame 599 (10000 ms), and step 1199 to frame
// 0. Frame 300 gives 10000 * 300 / 599 ≈ 5008.35 ms.
double FrameTime(int32_t step) {
  // 600 frames forward, then the same frames backward.
  const int32_t frame = step < kFrames ? step : 2 * kFrames - 1 - step;
  return static_cast<double>(kSlideMs) * frame / (kFrames - 1);
}

// Sets the whole slide's time each step but reads Pos.X from only one child, rotating through the
// 200, so the result depends on the work.
float PlayKeyFrames(TScene& scene) {
  float sum = 0;
  for (int32_t step = 0; step < 2 * kFrames; ++step) {
    scene.Slide->SetTime(FrameTime(step), true);
    sum += scene.Slide->Children().At(step % kObjects)->Value(kParamPosX);
  }
  return sum;
}

float PlayFlat(TScene& scene) {
  float sum = 0;
  for (int32_t step = 0; step < 2 * kFrames; ++step) {
    const double time = FrameTime(step);
    for (TFlatObject& object : scene.Flat) {
      const int32_t last = static_cast<int32_t>(object.Times.size()) - 1;
      // The two loops below move k back or forward from the last step's segment. Afterwards
      // Times[k] <= time < Times[k + 1] inside the range, and k stays within 0..last-1 so that k +
      // 1 is always a key frame.
      int32_t& k = object.Segment;
      while (k > 0 && time < object.Times[static_cast<size_t>(k)]) --k;
      while (k < last - 1 && time >= object.Times[static_cast<size_t>(k + 1)]) ++k;
      const double t0 = object.Times[static_cast<size_t>(k)];
      const double t1 = object.Times[static_cast<size_t>(k + 1)];
      // f is clamped to 0..1. At 700 ms between key frames at 0 and 1428 ms, f ≈ 0.49.
      const double f = time <= t0 ? 0 : time >= t1 ? 1 : (time - t0) / (t1 - t0);
      const float* lo = &object.Values[static_cast<size_t>(k) * kParamCount];
      const float* hi = lo + kParamCount;
      for (int32_t p = 0; p < kParamCount; ++p) object.Current[p] = static_cast<float>(lo[p] + (hi[p] - lo[p]) * f);
    }
    sum += scene.Flat[static_cast<size_t>(step % kObjects)].Current[kParamPosX];
  }
  return sum;
}

void BM_SetTimeAgainstFlatArrays(benchmark::State& state) {
  StartSlides();
  TScene scene = MakeScene(static_cast<int32_t>(state.range(0)), state.range(1) != 0);
  TimeAgainstFloor(
      state, "SetTime", [&] { return PlayKeyFrames(scene); }, "flat", [&] { return PlayFlat(scene); });
  // Turns the SetTime_us counter into nanoseconds per object and frame: microseconds * 1000 / 240
  // 000.
  state.counters["SetTime_ns_per_object_frame"] =
      state.counters["SetTime_us"] * 1000.0 / (2.0 * kFrames * kObjects);
}

// Arguments: key frames per object, and whether each carries a modifier.
BENCHMARK(BM_SetTimeAgainstFlatArrays)
    ->Args({8, 0})
    ->Args({64, 0})
    ->Args({8, 1})
    ->Args({64, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tamrel
