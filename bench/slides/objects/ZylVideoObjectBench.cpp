// A 10 s 1080p H.264 clip at 30 fps rendered frame-exactly through a slide:
// a project with the clip in its store and a video object on one slide, set
// to every output frame's time and drawn into a drawer that discards the
// draws but uploads each frame's planes, as a real draw would. The floor is
// the clip's frame source decoding the same frames in order into one frame
// image. Both open the clip in the pass. One run; "ratio" = slide / floor.
#include <benchmark/benchmark.h>

#include <cmath>
#include <mutex>
#include <string>

#include "bench/BenchRatio.h"
#include "bench/gpu/GpuBenchScreen.h"
#include "bench/media/MediaBenchClips.h"
#include "bench/media/MediaBenchStart.h"
#include "core/streams/kpFileStream.h"
#include "core/streams/kxStream.h"
#include "core/text/kxUTF8.h"
#include "formats/objtext/kxIni.h"
#include "gpu/textures/Dev3DYUV.h"
#include "slides/SlidesInit.h"
#include "slides/objects/ZylVideoObject.h"
#include "tests/kits/gl/DrawerStandIn.h"
#include "tests/slides/SlidesTestAccessor.h"
#include "text/TextInit.h"

namespace tamrel {
namespace {

constexpr int32_t kFrames = 300;
constexpr double kRate = 30;

std::string Clip() {
  static const std::string path = BenchClip("tamrel-bench-1080p-h264.mp4", 30, 10);
  return path;
}

bool StartLibraries() {
  StartGpuUnderBenchDisplay();
  if (!StartMediaLibraries()) return false;
  static std::once_flag started;
  std::call_once(started, [] {
    InitializeText();
    InitializeSlides();
  });
  return true;
}

// Walks the tree; a video frame's planes are uploaded, nothing is drawn.
class TUploadingDrawer : public TDrawerStandIn {
public:
  using TDrawerStandIn::TDrawerStandIn;
  bool FrameExact() override { return true; }
  bool DrawObject(TDrawItem* item) override {
    item->Draw(this);
    return true;
  }
  void DrawVideoFrame(T3DYUV* frame, T3DPoint, TFloatPoint, T3DVector, T3DVector, const TVideoDrawParams&) override {
    frame->Commit();
  }
};

std::string ProjectText(const std::string& clip) {
  return "[Main]\r\n[Times]\r\nopt_slidescount=1\r\nopt_synchpos1=11000\r\n"
         "[Tracks]\r\nobject clip:VideoClip\r\n  ClipGUID={B0000000-0000-0000-0000-000000000001}\r\n"
         "  FileName=" + clip + "\r\n  Duration=10000\r\nend\r\n"
         "[Slide1]\r\nobject Container:Root\r\n  object Clip:Video\r\n"
         "    GUID={00000000-0000-0000-0000-000000000001}\r\n"
         "    ClipGUID={B0000000-0000-0000-0000-000000000001}\r\n  end\r\nend\r\n";
}

class TBenchProject {
public:
  explicit TBenchProject(const std::string& clip) : fDocument(MakeRef<TIniFile>()) {
    auto stream = MakeRef<TStringStream>(ProjectText(clip));
    IniLoadFromStream(fDocument.Get(), stream.Get());
  }
  TIniList* Section(const UString& name) { return IniFindSection(fDocument.Get(), name); }

private:
  TRef<TIniFile> fDocument;
};

// Output frames whose drawn source frame was the expected one.
int32_t ThroughSlide(T3DScreen* screen, const std::string& clip) {
  TBenchProject project(clip);
  auto accessor = MakeRef<TSlidesTestAccessor>();
  auto host = MakeRef<TZylSlideHost>(accessor.Get(), false, UString(), TEffectBufferSizeCallback(),
                                     TStoreLookupCallback::Bind<&TBenchProject::Section>(&project),
                                     TEffectResourceCallback());
  host->MultiThread = true;
  auto drawer = MakeRef<TUploadingDrawer>(screen);
  auto slide = MakeRef<TZylSlide>(host.Get(), 0, nullptr);
  slide->SetSourceSize({1920, 1080});
  slide->Load(project.Section(u"Main"), project.Section(u"Slide1"), project.Section(u"Times"), false, 0, 0, 0, false);
  auto* video = dynamic_cast<TZylVideo*>(slide->GetChild(0));
  if (!video) return 0;
  int32_t delivered = 0;
  for (int32_t i = 0; i < kFrames; ++i) {
    slide->SetTime(true, std::nearbyint(i * 1000 / kRate));
    drawer->DrawObject(slide.Get());
    if (video->CurrentFrame() && video->CurrentFrame()->Info.Index == i) ++delivered;
    slide->FrameDone();
  }
  slide.Reset();
  host.Reset();
  return delivered;
}

int32_t DirectFromSource(T3DScreen* screen, const UString& name) {
  TRef<TStream> stream = TFileStream::CreateOpen(name, am_Read, dm_DenyNone, om_OpenExisting);
  TVideoExtParams ext = DefaultVideoExtParams;
  ext.MultiThread = true;
  TRef<TFrameSource> source = CreateFrameSource(stream.Detach(), true, name, ext);
  if (!source) return 0;
  auto image = MakeRef<T3DYUV>(screen, source->Params.Size.X, source->Params.Size.Y, false, false);
  int32_t delivered = 0;
  for (int32_t i = 0; i < kFrames; ++i) {
    kxVideoSource::TFrameInfo info;
    if (source->GetFrame(i, info) && source->CopyToYUVImage(image.Get())) ++delivered;
  }
  return delivered;
}

void BM_VideoObjectFrameExact(benchmark::State& state) {
  if (!StartLibraries() || Clip().empty()) {
    state.SkipWithError("FFmpeg or the clip is missing");
    return;
  }
  TBenchTarget target;
  target.Open(1920, 1080);
  T3DScreen* screen = target.Screen.Get();
  screen->BeginDraw();
  const UString name = Utf8ToUtf16(Clip());
  DirectFromSource(screen, name);  // warms the file cache and the converters
  int32_t measured = 0, floor = 0;
  TimeAgainstFloor(
      state, "slide", [&] { return measured = ThroughSlide(screen, Clip()); }, "source",
      [&] { return floor = DirectFromSource(screen, name); });
  screen->EndDraw(false);
  if (measured != kFrames || floor != kFrames) state.SkipWithError("a frame was missing");
}
BENCHMARK(BM_VideoObjectFrameExact)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tamrel
