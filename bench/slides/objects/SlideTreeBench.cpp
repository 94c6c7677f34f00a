// A slide of 200 objects set to each of 600 frame times and drawn into a
// drawer that discards every call, against the floor of the same DrawBox
// calls made from a flat loop. The objects stand still (no key frames) or
// move between two key frames.
#include <benchmark/benchmark.h>

#include <mutex>
#include <string>
#include <vector>

#include "bench/BenchRatio.h"
#include "bench/BenchStart.h"
#include "core/streams/kxStream.h"
#include "formats/objtext/kxIni.h"
#include "slides/SlidesInit.h"
#include "slides/objects/kxZylObjects4.h"
#include "tests/kits/gl/DrawerStandIn.h"

namespace tamrel {
namespace {

constexpr int32_t kObjects = 200;
constexpr int32_t kFrames = 600;
constexpr int32_t kSlideMs = 10000;

// InitializeSlides runs once per process; StartImagingLibraries runs on every call.
void StartSlides() {
  StartImagingLibraries();
  static std::once_flag started;
  std::call_once(started, [] { InitializeSlides(); });
}

// Draws one box of its size.
class TBenchBox : public TZylObject {
public:
  using TZylObject::TZylObject;

  // The only drawing each object does, one box of its current size and basis. The flat floor can
  // therefore repeat the same calls.
  void DrawContent(TCustom3DDrawer* drawer) override {
    TBoxDrawParams params;
    params.Width = Size.Width;
    params.Height = Size.Height;
    drawer->DrawBox(params, Basis.Origin, RectOrigin, Basis.AxisX, Basis.AxisY);
  }
};

TZylObject* CreateBenchBox(uint8_t /*kind*/, TZylObject* parent, TZylObjectProps* props) {
  auto* box = new TBenchBox(parent, props);
  box->SetSourceSize({192, 108});
  return box;
}

// Walks the tree as the show's drawer does; every drawing call is dropped.
class TDiscardingDrawer : public TDrawerStandIn {
public:
  TDiscardingDrawer() : TDrawerStandIn(nullptr) {}
  // Always ready, and every item is drawn by walking it, so the tree's traversal runs in full.
  bool IsReady() const noexcept override { return true; }
  bool DrawObject(TDrawItem* item) override {
    item->Draw(this);
    return true;
  }
  void DrawBox(const TBoxDrawParams& params, T3DPoint, TFloatPoint, T3DVector, T3DVector) override {
    // Summing widths keeps the calls from being optimised away and gives both lambdas a result to
    // return.
    Area += params.Width;
  }
  float Area = 0;
};

// The arguments of one DrawBox call, captured from the tree at time 0.
struct TBoxCall {
  TBoxDrawParams Params;
  T3DPoint Origin;
  TFloatPoint Pivot;
  T3DVector XAxis, YAxis;
};

std::string SlideText(int32_t keyFrames) {
  std::string text = "[Main]\n[Times]\nopt_slidescount=2\nopt_synchpos1=" + std::to_string(kSlideMs) + "\n[Slide1]\n";
  text += "object Container:Root\n";
  for (int32_t o = 0; o < kObjects; ++o) {
    text += "  object Box:Box\n    GUID={00000000-0000-0000-0000-" + std::to_string(100000000000 + o) + "}\n";
    for (int32_t k = 0; k < keyFrames; ++k) {
      // The sign alternates, -1 for even k and +1 for odd k. With two key frames, each box moves
      // from one position to its mirror image.
      const int32_t sign = k % 2 ? 1 : -1;
      text += "    object KeyPoint" + std::to_string(k + 1) + ":KeyPoint\n      Time=" +
              std::to_string(kSlideMs * k / std::max(keyFrames - 1, 1)) + "\n";
      text += "      Position=" + std::to_string(sign * (o % 40)) + "," + std::to_string(-sign * (o % 30)) + "\n";
      text += "      ScaleX=" + std::to_string(20 + 10 * k) + "\n      ScaleY=" + std::to_string(20 + 10 * k) + "\n";
      // The angle is (sign * o) % 90, which is negative for negative signs: o = 100 with k = 0
      // gives -10.
      text += "      Angle=" + std::to_string(sign * o % 90) + "\n      AngleY=" + std::to_string(sign * 15) + "\n";
      text += "    end\n";
    }
    text += "  end\n";
  }
  text += "end\n";
  return text;
}

void BM_SlideSetTimeAndDraw(benchmark::State& state) {
  StartSlides();
  // Objects are made by CreateBenchBox only while this slide loads. The previous factory is
  // restored right after Load.
  const TSlideObjectFactory previous = InstallHook(SlideObjectFactory, TSlideObjectFactory::Of<&CreateBenchBox>());
  auto document = MakeRef<TIniFile>();
  auto stream = MakeRef<TStringStream>(SlideText(static_cast<int32_t>(state.range(0))));
  IniLoadFromStream(document.Get(), stream.Get());
  auto slide = MakeRef<TZylSlide>(nullptr, 0, nullptr);
  slide->SetSourceSize({1920, 1080});
  slide->Load(IniFindSection(document.Get(), u"Main"), IniFindSection(document.Get(), u"Slide1"),
              IniFindSection(document.Get(), u"Times"), false, 0, 0, 0, false);
  SlideObjectFactory = previous;
  TDiscardingDrawer drawer;

  // The floor's calls: what the tree draws at its first frame.
  slide->SetTime(true, 0);
  // Captured once, at frame 0. The floor repeats these calls every frame, so with moving boxes it
  // measures the calls, not the motion.
  std::vector<TBoxCall> calls;
  for (int32_t i = 0; i < slide->ChildCount(); ++i) {
    TZylObject* object = slide->GetChild(i);
    TBoxDrawParams params;
    params.Width = object->Size.Width;
    params.Height = object->Size.Height;
    calls.push_back({params, object->Basis.Origin, object->RectOrigin, object->Basis.AxisX, object->Basis.AxisY});
  }

  auto play = [&] {
    for (int32_t frame = 0; frame < kFrames; ++frame) {
      // Times run from 0 to 599 * 10000 / 600 ≈ 9983.33 ms. The slide's end is never reached.
      slide->SetTime(true, static_cast<double>(kSlideMs) * frame / kFrames);
      slide->Draw(&drawer);
    }
    return drawer.Area;
  };
  // Called through the base pointer so DrawBox stays a virtual call, as it is from the tree.
  TCustom3DDrawer* target = &drawer;
  auto flat = [&] {
    for (int32_t frame = 0; frame < kFrames; ++frame)
      for (const TBoxCall& call : calls) target->DrawBox(call.Params, call.Origin, call.Pivot, call.XAxis, call.YAxis);
    return drawer.Area;
  };
  TimeAgainstFloor(state, "tree", play, "flat", flat);
  // Nanoseconds per object and frame: microseconds * 1000 / (600 * 200).
  state.counters["tree_ns_per_object_frame"] = state.counters["tree_us"] * 1000.0 / (kFrames * kObjects);
}

// Argument 0 gives still boxes with no key frames; argument 2 gives boxes moving between two key
// frames.
BENCHMARK(BM_SlideSetTimeAndDraw)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tamrel
