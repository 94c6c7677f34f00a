// Written projects rendered frame by frame off screen at 1920 x 1080 through
// the video transform, every frame drawn and read back: the frames of a
// two-picture dissolve against the same two textures drawn as plain quads on
// the same device; and a converter-shaped project of two clip slides
// (decoding included), read back as a picture and as the encoder's planes,
// against the encoder's budget of 10 % of a 15 ms encode.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "bench/BenchRatio.h"
#include "bench/encoder/RenderBenchStart.h"
#include "core/files/kpFileUtils.h"
#include "encoder/render/ZylVideoTransform.h"
#include "gpu/proxy/Yuv420Planes.h"
#include "engine/draw/kxDrawTree.h"
#include "media/ffmpeg/FFMpegDll2.h"
#include "project/files/kxZylFileAccessor2.h"
#include "slides/objects/kxZylObjects4.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "tests/kits/media/MediaFixtures.h"
#include "tests/projectfiles/ProjectWriter.h"

namespace tamrel {
namespace {

using projectfiles::TMediaKind;
using projectfiles::TProjectWriter;
using projectfiles::TSlide;
using projectfiles::TSlideMedia;
using projectfiles::TTransition;

constexpr int32_t kWidth = 1920, kHeight = 1080;
constexpr double kFps = 25;
// The encoder's frame and the share of it that rendering may take.
constexpr double kEncodeMs = 15;
constexpr double kRenderShare = 0.10;

std::string PictureFixture(const std::string& name, const std::string& source) {
  return MediaFixture(name, {"-f", "lavfi", "-i",
                             source + "=size=" + std::to_string(kWidth) + "x" + std::to_string(kHeight) + ":rate=25",
                             "-frames:v", "1"});
}

// The show drawn at 1080p into an RGB frame, as the engine's own frames,
// or converted to video YUV, as the encoder's.
struct TShowFrames {
  TShowFrames(TIniFile* document, TFileAccessor* accessor, bool yuvOutput = false)
      : Transform(MakeRef<TZylVideoTransform>(false, false, false, false)),
        Frame(NewSysDirectWrapper(kWidth, kHeight, FormatA8R8G8B8)) {
    Transform->Load(accessor, document, false, {kWidth, kHeight}, {0, 0, kWidth, kHeight});
    Transform->DrawProxy()->Wrapper()->Setup({kWidth, kHeight}, false, false, false, yuvOutput, false);
  }
  bool Render(double t) { return Transform->Render(Frame.Get(), t, 0); }

  TRef<TZylVideoTransform> Transform;
  TRef<TSysDirectWrapper> Frame;
};

TSlide MediaSlide(TMediaKind kind, const std::string& file, int32_t duration, const UString& transition,
                  int32_t time) {
  return TSlide{.Duration = duration,
                .Media = TSlideMedia{.Kind = kind, .File = FromFileSystemName(file)},
                .Transition = TTransition{.Ref = transition, .Time = time}};
}

// Both pictures as plain quads, the second at half opacity: what a
// dissolve frame must draw at least.
class TTwoQuadSlide : public TZylSlide {
 public:
  TTwoQuadSlide(TRef<TImage> first, TRef<TImage> second)
      : TZylSlide(nullptr, 0, nullptr), fFirst(std::move(first)), fSecond(std::move(second)) {
    SetSourceSize({kWidth, kHeight});
  }
  void SetTime(bool, double) override {}
  void Draw(TCustom3DDrawer* drawer) override {
    TImageDrawParams params;
    drawer->DrawImage(fFirst.Get(), params, {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0});
    params.Opacity = 50;
    drawer->DrawImage(fSecond.Get(), params, {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0});
  }

 private:
  TRef<TImage> fFirst, fSecond;
};

void BM_DissolveProjectFrames(benchmark::State& state) {
  StartRenderLibraries();
  const std::string first = PictureFixture("bench_producer_pattern_1080.png", "testsrc2");
  const std::string second = PictureFixture("bench_producer_bars_1080.png", "smptehdbars");
  if (first.empty() || second.empty()) {
    state.SkipWithError("the ffmpeg tool made no pictures");
    return;
  }
  TProjectWriter writer(kWidth, kHeight);
  writer.LibraryEffect({.Name = u"dissolve", .Keys = {{u"key", u""}, {u"time", u"1000"}}});
  writer.Slide(MediaSlide(TMediaKind::Image, first, 3000, u"quick", 0));
  writer.Slide(MediaSlide(TMediaKind::Image, second, 3000, u"dissolve", 1000));
  const TRef<TZylFileAccessor> accessor = NewDefaultAccessor();
  TShowFrames frames(writer.Document(), accessor.Get());

  // The floor on the same device: one container with the two quads.
  auto clock = MakeRef<TTiming>();
  auto quads = MakeRef<TDrawContainer>(clock.Get());
  quads->SetSlide(MakeRef<TTwoQuadSlide>(accessor->GetImage(FromFileSystemName(first)),
                                         accessor->GetImage(FromFileSystemName(second))));
  quads->Timing = {0, 1e9, 0, 0};
  TRefObject* floorList[] = {quads.Get()};

  // Every frame of the dissolve in turn: the still frames around it are not
  // drawn again.
  const int32_t firstFrame = static_cast<int32_t>(3 * kFps) + 1, frameCount = static_cast<int32_t>(kFps) - 1;
  int32_t frame = 0;
  bool allDrawn = true;
  TimeAgainstFloor(
      state, "project_frame",
      [&] {
        const double t = std::nearbyint((firstFrame + frame) / kFps * 1000);
        frame = (frame + 1) % frameCount;
        const bool drawn = frames.Render(t);
        allDrawn = allDrawn && drawn;
        return drawn;
      },
      "two_quads_frame",
      [&] {
        TDrawProxy* proxy = frames.Transform->DrawProxy();
        proxy->Wrapper()->SetTargetBitmap(frames.Frame.Get());
        const bool drawn = proxy->Render(std::span<TRefObject* const>(floorList, 1), nullptr);
        proxy->Wrapper()->SetTargetBitmap(nullptr);
        return drawn;
      });
  if (!allDrawn) state.SkipWithError("a frame was not drawn");
}
BENCHMARK(BM_DissolveProjectFrames)->Unit(benchmark::kMillisecond)->UseRealTime();

// The frame a joined conversion reads back: the 4:4:4 picture, or the
// encoder's 4:2:0 planes, which is what its render thread draws.
enum class TClipReadBack { Picture, Planes };

void RunClipProjectFrames(benchmark::State& state, TClipReadBack readBack) {
  if (!StartRenderLibraries()) {
    state.SkipWithError("FFmpeg of the bundle did not load");
    return;
  }
  std::string clips[2];
  for (int k = 0; k < 2; ++k) {
    std::vector<std::string> args = TestPattern(kWidth, kHeight, 2);
    for (const char* arg : {"-pix_fmt", "yuv420p", "-c:v", "libx264", "-g", "25"}) args.push_back(arg);
    if (k == 1) args.insert(args.end(), {"-vf", "hflip"});
    clips[k] = MediaFixture("bench_producer_clip_1080_" + std::to_string(k) + ".mp4", args);
    if (clips[k].empty()) {
      state.SkipWithError("the ffmpeg tool made no clip");
      return;
    }
  }
  TProjectWriter writer(kWidth, kHeight);
  const UString guids[] = {u"{B0000000-0000-0000-0000-000000000001}", u"{B0000000-0000-0000-0000-000000000002}"};
  for (size_t k = 0; k < 2; ++k) {
    // Clip times count from the begin of the slide that shows the clip.
    writer.Clip({.GUID = guids[k], .FileName = FromFileSystemName(clips[k]), .LoadFromDisk = true,
                 .Keys = {{u"Duration", u"2000"}, {u"StartSlideIdx", IntegerToText(static_cast<int32_t>(k))}}});
    TSlide slide = MediaSlide(TMediaKind::Video, clips[k], 2000, u"quick", 0);
    slide.Media->ClipGUID = guids[k];
    slide.Media->Keys = {{u"Duration", u"2000"}};
    slide.Media->KeyPoints = {projectfiles::TKeyPoint{}};
    writer.Slide(slide);
  }
  const TRef<TZylFileAccessor> accessor = NewDefaultAccessor();
  TShowFrames frames(writer.Document(), accessor.Get(), readBack == TClipReadBack::Planes);
  const TRef<TSysBitmap> planes = NewYuv420Bitmap({kWidth, kHeight});
  const int32_t frameCount = static_cast<int32_t>(4 * kFps);
  int32_t frame = 0;
  const auto renderNext = [&] {
    const double t = std::nearbyint(frame / kFps * 1000);
    frame = (frame + 1) % frameCount;
    return readBack == TClipReadBack::Planes
               ? frames.Transform->RenderPlanes(planes.Get(), {kWidth, kHeight}, {0, 0, kWidth, kHeight}, t, 0)
               : frames.Render(t);
  };
  // The first frame opens the decoders and builds the programs: it is
  // reported apart, and the timed frames are the steady ones after it.
  const auto firstStart = std::chrono::steady_clock::now();
  bool allDrawn = renderNext();
  state.counters["first_frame_ms"] =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - firstStart).count();
  for (auto _ : state) {
    const bool drawn = renderNext();
    allDrawn = allDrawn && drawn;
    benchmark::DoNotOptimize(drawn);
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["budget_ms"] = kEncodeMs * kRenderShare;
  if (!allDrawn) state.SkipWithError("a frame was not drawn");
}

void BM_ClipProjectFrames(benchmark::State& state) { RunClipProjectFrames(state, TClipReadBack::Picture); }
// Long enough for the decoders' and the pool's steady pace: a short run is
// ruled by the clips' first group of pictures.
BENCHMARK(BM_ClipProjectFrames)->MinTime(3.0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The joined clips as the encoder's render thread draws them.
void BM_ClipProjectPlanes(benchmark::State& state) { RunClipProjectFrames(state, TClipReadBack::Planes); }
BENCHMARK(BM_ClipProjectPlanes)->MinTime(3.0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tamrel
