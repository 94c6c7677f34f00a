#include "bench/media/MediaBenchClips.h"

#include <filesystem>

namespace tamrel {

std::string BenchClip(const std::string& name, int rate, int seconds) {
  const std::filesystem::path target = std::filesystem::temp_directory_path() / name;
  if (std::filesystem::exists(target)) return target.string();
  // Written under a private name first, so a run cut short leaves no half clip.
  const std::filesystem::path partial = target.string() + ".partial.mp4";
  const std::string source =
      "testsrc2=size=1920x1080:rate=" + std::to_string(rate) + ":duration=" + std::to_string(seconds);
  if (!RunFFmpegTool({"-f", "lavfi", "-i", source, "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p",
                      partial.string()}))
    return std::string();
  std::filesystem::rename(partial, target);
  return target.string();
}

}  // namespace tamrel
