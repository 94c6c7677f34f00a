#include "bench/media/MediaBenchClips.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <filesystem>

extern char** environ;

namespace tamrel {

bool RunBenchTool(std::vector<std::string> args) {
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

std::string BenchClip(const std::string& name, int rate, int seconds) {
  const std::filesystem::path target = std::filesystem::temp_directory_path() / name;
  if (std::filesystem::exists(target)) return target.string();
  // Written under a private name first, so a run cut short leaves no half clip.
  const std::filesystem::path partial = target.string() + ".partial.mp4";
  const std::string source =
      "testsrc2=size=1920x1080:rate=" + std::to_string(rate) + ":duration=" + std::to_string(seconds);
  if (!RunBenchTool({"-f", "lavfi", "-i", source, "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p",
                     partial.string()}))
    return std::string();
  std::filesystem::rename(partial, target);
  return target.string();
}

}  // namespace tamrel
