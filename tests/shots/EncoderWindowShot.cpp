// The encoder window to be photographed: writes two short colour projects,
// runs the program in its "-encoder" mode on them and prints "painted" once
// the window says that both items ended well, so that tools/screenshot
// grabs the finished window. Stops the program when it is stopped itself.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "core/CoreInit.h"
#include "core/files/kpFileUtils.h"
#include "formats/FormatsInit.h"
#include "formats/objtext/kxIni.h"
#include "tests/kits/media/FFmpegTool.h"
#include "tests/projectfiles/ProjectWriter.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace tamrel {
namespace {

std::string ColourProject(const fs::path& folder, const std::string& colour, int32_t durationMs) {
  const fs::path picture = folder / (colour + ".png");
  if (!RunFFmpegTool({"-f", "lavfi", "-i", "color=c=" + colour + ":size=320x180:rate=25", "-frames:v", "1",
                      picture.string()}))
    return {};
  projectfiles::TProjectWriter writer(320, 180);
  writer.Slide(projectfiles::TSlide{
      .Duration = durationMs,
      .Media = projectfiles::TSlideMedia{.Kind = projectfiles::TMediaKind::Image,
                                         .File = FromFileSystemName(picture.string())},
      .Transition = projectfiles::TTransition{.Ref = u"quick", .Time = 0}});
  const fs::path project = folder / (colour + ".zyl");
  return writer.SaveTo(FromFileSystemName(project.string())) ? project.string() : std::string();
}

std::string ReadAll(const fs::path& file) {
  std::ifstream in(file);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

int Run(const char* program) {
  char pattern[] = "/tmp/tamrel-encoder-shot-XXXXXX";
  if (!::mkdtemp(pattern)) return 1;
  const fs::path folder = pattern;
  // Long enough for the window to take a preview of the second show.
  const std::string red = ColourProject(folder, "red", 2000);
  const std::string blue = ColourProject(folder, "blue", 10000);
  if (red.empty() || blue.empty()) {
    std::fprintf(stderr, "encoder shot: the projects could not be written\n");
    return 1;
  }
  const std::string params = red + "?" + blue + "|0|" + (folder / "red.mp4").string() + "?" +
                             (folder / "blue.mp4").string() +
                             "|0|0|||||1280|720|aac|libx264|4000|25|1|128|44100|0|0||-preset ultrafast|shot";

  // The program's per-user folders lie in the shot's folder.
  for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"})
    ::setenv(name, (folder / name).c_str(), 1);
  const fs::path log = folder / "program.log";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> args = {program, "-encoder", params};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  const bool started = ::posix_spawn(&child, program, &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  if (!started) return 1;

  // Stopping the shot stops the program.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  ::sigprocmask(SIG_BLOCK, &stop, nullptr);

  int code = 1;
  const auto deadline = std::chrono::steady_clock::now() + 120s;
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string output = ReadAll(log);
    if (output.find("encoder finished: success") != std::string::npos) {
      // The last frame shows a moment after the tick that finished.
      std::this_thread::sleep_for(500ms);
      std::printf("painted\n");
      std::fflush(stdout);
      int signal = 0;
      ::sigwait(&stop, &signal);
      code = 0;
      break;
    }
    if (output.find("encoder finished: failure") != std::string::npos || ::waitpid(child, nullptr, WNOHANG) == child) {
      std::fprintf(stderr, "encoder shot: the encode did not succeed:\n%s", output.c_str());
      break;
    }
    std::this_thread::sleep_for(50ms);
  }
  ::kill(child, SIGTERM);
  ::waitpid(child, nullptr, 0);
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  return code;
}

}  // namespace
}  // namespace tamrel

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <tamrel-converter>\n", argv[0]);
    return 2;
  }
  tamrel::InitializeCore();
  tamrel::InitializeFormats();
  const int code = tamrel::Run(argv[1]);
  tamrel::FinalizeFormats();
  tamrel::FinalizeCore();
  return code;
}
