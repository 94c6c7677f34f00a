// The render monitor at 1080p: a one-slide project whose picture zooms by
// key frames, so every frame is drawn, rendered into the pool by the render
// thread while the consumer copies each frame out; against the floor of one
// full-frame textured item, its YUV conversion and read-back on the same
// kind of device, drawn as often on the benchmark's thread.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "bench/encoder/RenderBenchStart.h"
#include "core/files/kpFileUtils.h"
#include "encoder/render/RenderMonitor.h"
#include "encoder/render/RenderPool.h"
#include "encoder/render/RenderTiming.h"
#include "engine/draw/kxDrawTree.h"
#include "gpu/proxy/DrawProxy.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "project/files/kxZylFileAccessor2.h"
#include "project/source/kxZylSource.h"
#include "slides/objects/kxZylObjects4.h"
#include "tests/kits/media/MediaFixtures.h"
#include "tests/projectfiles/ProjectWriter.h"

namespace tamrel {
namespace {

using projectfiles::TProjectWriter;
using projectfiles::TSlide;

constexpr int32_t kWidth = 1920, kHeight = 1080;
constexpr double kFps = 25;
// Used both as the slide's duration and as the time of the zoom's last key point, so the zoom runs
// over the whole show; the frame count comes from the monitor's own duration through
// RenderFrameCount.
constexpr int32_t kShowMs = 4000;

// One picture over the whole frame.
class TPictureSlide : public TZylSlide {
 public:
  // The source size is the full frame, so the floor's picture covers the same 1920 x 1080 as the
  // monitor's slide.
  explicit TPictureSlide(TRef<TImage> picture) : TZylSlide(nullptr, 0, nullptr), fPicture(std::move(picture)) {
    SetSourceSize({kWidth, kHeight});
  }
  // Time is ignored, so every floor frame draws the same picture; the floor measures drawing and
  // read-back, not animation.
  void SetTime(bool, double) override {}
  void Draw(TCustom3DDrawer* drawer) override {
    drawer->DrawImage(fPicture.Get(), TImageDrawParams{}, {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0});
  }

 private:
  TRef<TImage> fPicture;
};

// Viewport, view rect and view size are all the full frame; this state is handed to the floor
// proxy's Resize.
TDrawState FrameState() {
  TDrawState state;
  state.Viewport = {0, 0, kWidth, kHeight};
  state.ViewRect = {0, 0, kWidth, kHeight};
  state.ViewSize = {kWidth, kHeight};
  return state;
}

// Only the GetFrame loop and the floor's Render loop are timed by hand; opening and tearing down
// the monitor run with timing paused. Both sides run the same count of frames per pass, so ratio
// equals floor_fps / fps.
void BM_RenderMonitorZoomingPicture(benchmark::State& state) {
  if (!StartRenderLibraries()) {
    state.SkipWithError("FFmpeg of the bundle did not load");
    return;
  }
  const std::string picture = MediaFixture(
      "bench_render_pattern_1080.png",
      {"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25", "-frames:v", "1"});
  if (picture.empty()) {
    state.SkipWithError("the ffmpeg tool made no picture");
    return;
  }
  // The process id keeps projects of benchmark processes running at once apart.
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("tamrel-render-bench-" + std::to_string(::getpid()) + ".zyl");
  const UString projectFile = FromFileSystemName(path.string());
  // Removed on every way out.
  struct TRemove {
    std::filesystem::path Path;
    ~TRemove() {
      std::error_code error;
      std::filesystem::remove(Path, error);
    }
  } remove{path};
  TSlide slide;
  slide.Duration = kShowMs;
  slide.Media.emplace();
  slide.Media->File = FromFileSystemName(picture);
  // Key point 0 keeps its defaults at time 0; key point 1 zooms to 150 at kShowMs, so the picture
  // changes on every frame.
  slide.Media->KeyPoints.resize(2);
  slide.Media->KeyPoints[1].Time = kShowMs;
  slide.Media->KeyPoints[1].Zoom = 150;
  TProjectWriter writer(kWidth, kHeight);
  writer.Slide(slide);
  if (!writer.SaveTo(projectFile)) {
    state.SkipWithError("the project was not written");
    return;
  }

  // The floor's proxy, picture and frame.
  const TRef<TZylFileAccessor> accessor = NewDefaultAccessor();
  const TRef<TDrawProxy> proxy = DrawProxyFactory();
  if (!proxy->Resize({0, 0}, {kWidth, kHeight}, FrameState()) ||
      !proxy->Wrapper()->Setup({kWidth, kHeight}, false, false, false, true, false)) {
    state.SkipWithError("the off-screen device did not become ready");
    return;
  }
  // The floor reads each frame back, as the monitor's render thread does for the pool.
  proxy->Wrapper()->SetReadBack(TCustom3DDrawer::kReadBackFrame);
  const TRef<TSysDirectWrapper> floorFrame = NewSysDirectWrapper(kWidth, kHeight, FormatR8G8B8);
  auto clock = MakeRef<TTiming>();
  auto container = MakeRef<TDrawContainer>(clock.Get());
  container->SetSlide(MakeRef<TPictureSlide>(accessor->GetImage(FromFileSystemName(picture))));
  // The clock is never advanced, and this span keeps the one slide shown on every floor frame.
  container->Timing = {0, 1e9, 0, 0};
  TRefObject* floorList[] = {container.Get()};

  const TRef<TSysDirectWrapper> copied = NewSysDirectWrapper(kWidth, kHeight, FormatR8G8B8);
  const TRenderOptions options{.Width = kWidth, .Height = kHeight, .Fps = kFps};
  using TClock = std::chrono::steady_clock;
  TClock::duration measured{}, floor{};
  int64_t frames = 0;
  bool complete = true;
  for (auto _ : state) {
    state.PauseTiming();
    auto monitor = MakeRef<TRenderMonitor>();
    // Once complete is false, && skips Open, GetFrame and Render for the rest of the run.
    complete = complete && monitor->Open(projectFile, options);
    const int32_t count = RenderFrameCount(monitor->DurationMs(), kFps);
    state.ResumeTiming();

    const auto t0 = TClock::now();
    // GetFrame copies frame i out of the pool into copied, the consumer's side.
    for (int32_t i = 0; i < count; ++i) complete = complete && monitor->GetFrame(i, copied.Get());
    const auto t1 = TClock::now();
    state.PauseTiming();
    // The render thread is stopped and joined before the monitor is released, all outside the
    // timing.
    monitor->Terminate();
    monitor->WaitForThread();
    monitor->ReleaseResources();
    monitor.Reset();
    state.ResumeTiming();
    const auto t2 = TClock::now();
    // The target is set only around the floor's renders and cleared afterwards, so the proxy keeps
    // no pointer to floorFrame between passes.
    proxy->Wrapper()->SetTargetBitmap(floorFrame.Get());
    for (int32_t i = 0; i < count; ++i)
      complete = complete && proxy->Render(std::span<TRefObject* const>(floorList, 1), nullptr);
    proxy->Wrapper()->SetTargetBitmap(nullptr);
    const auto t3 = TClock::now();
    measured += t1 - t0;
    floor += t3 - t2;
    frames += count;
  }
  const double measuredSeconds = std::chrono::duration<double>(measured).count();
  const double floorSeconds = std::chrono::duration<double>(floor).count();
  state.counters["fps"] = static_cast<double>(frames) / measuredSeconds;
  state.counters["floor_fps"] = static_cast<double>(frames) / floorSeconds;
  // Above 1 means the monitor takes longer per frame than the floor; 2.0 would mean twice the
  // floor's time.
  state.counters["ratio"] = measuredSeconds / floorSeconds;
  if (!complete) state.SkipWithError("a frame was not rendered");
}
// Real time is used because the monitor renders on its own thread, whose CPU time the benchmark's
// thread does not see.
BENCHMARK(BM_RenderMonitorZoomingPicture)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace tamrel
