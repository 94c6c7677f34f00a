// Loading the preview picture of a 1080p H.264 clip (4 s at 25 fps) through
// the image registry: open, seek to the frame at 2 s, decode it, convert it
// to RGB and draw the film edges. The floor is the frame source's own work
// for that frame: open, seek, decode and copy into plain YUV planes. One run
// of each; counters in ms and "ratio" = preview / floor.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/media/MediaBenchStart.h"
#include "core/streams/kpFileStream.h"
#include "core/text/kxUTF8.h"
#include "imaging/images/kxImage.h"
#include "media/video/kxVideoSource.h"

extern char** environ;

namespace tamrel {
namespace {

using TClock = std::chrono::steady_clock;

bool RunTool(std::vector<std::string> args) {
  args.insert(args.begin(), {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"});
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Made once; kept in the temporary folder between runs.
std::string Clip() {
  static const std::string path = [] {
    const std::filesystem::path target = std::filesystem::temp_directory_path() / "tamrel-bench-preview-1080p.mp4";
    if (std::filesystem::exists(target)) return target.string();
    const std::filesystem::path partial = target.string() + ".partial.mp4";
    if (!RunTool({"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25:duration=4", "-c:v", "libx264", "-preset",
                  "veryfast", "-pix_fmt", "yuv420p", partial.string()}))
      return std::string();
    std::filesystem::rename(partial, target);
    return target.string();
  }();
  return path;
}

bool LoadPreview(const UString& name) {
  TRef<TImage> image = LoadImageFromFile(name);
  return image && image->GetBitmap();
}

bool SourceFrame(const UString& name) {
  TRef<TStream> stream = TFileStream::CreateOpen(name, am_Read, dm_DenyNone, om_OpenExisting);
  TVideoExtParams ext = DefaultVideoExtParams;
  ext.MultiThread = true;
  TRef<TFrameSource> source = CreateFrameSource(stream.Get(), false, name, ext);
  if (!source) return false;
  kxVideoSource::TFrameInfo info;
  if (!source->GetFrame(source->TimeToFrame(2000), info)) return false;
  TRef<TPlaneImage> planes = MakeRef<TPlaneImage>(source->Params.Size.X, source->Params.Size.Y);
  return source->CopyToYUVImage(planes.Get());
}

void BM_VideoPreviewLoad(benchmark::State& state) {
  if (!StartMediaLibraries() || Clip().empty()) {
    state.SkipWithError("FFmpeg or the clip is missing");
    return;
  }
  const UString name = Utf8ToUtf16(Clip());
  LoadPreview(name);  // warms the file cache and the converters
  TClock::duration preview{}, floor{};
  bool ok = true;
  for (auto _ : state) {
    const auto t0 = TClock::now();
    ok = LoadPreview(name) && ok;
    const auto t1 = TClock::now();
    ok = SourceFrame(name) && ok;
    const auto t2 = TClock::now();
    preview += t1 - t0;
    floor += t2 - t1;
  }
  if (!ok) state.SkipWithError("a frame could not be read");
  const double runs = static_cast<double>(state.iterations());
  state.counters["preview_ms"] = std::chrono::duration<double, std::milli>(preview).count() / runs;
  state.counters["source_frame_ms"] = std::chrono::duration<double, std::milli>(floor).count() / runs;
  state.counters["ratio"] = std::chrono::duration<double>(preview).count() / std::chrono::duration<double>(floor).count();
}
BENCHMARK(BM_VideoPreviewLoad)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tamrel
