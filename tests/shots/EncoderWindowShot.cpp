// The encoder window to be photographed: writes two short colour projects,
// runs the program in its "-encoder" mode on them and prints "painted" once
// the window says that both items ended well, so that tools/screenshot
// grabs the finished window. Stops the program when it is stopped itself.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/CoreInit.h"
#include "core/files/kpFileUtils.h"
#include "formats/FormatsInit.h"
#include "formats/objtext/kxIni.h"
#include "tests/kits/media/FFmpegTool.h"
#include "tests/shots/ShotProgram.h"
#include "tests/projectfiles/ProjectWriter.h"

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

  const fs::path log = folder / "program.log";
  const pid_t child = shots::SpawnShotProgram(program, {"-encoder", params}, folder, log);
  if (child == 0) return 1;
  const sigset_t stop = shots::HoldStopSignals();

  int code = 1;
  // A loaded machine encodes slowly; tools/screenshot waits 240 s for us.
  const auto deadline = std::chrono::steady_clock::now() + 200s;
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string output = shots::ReadAll(log);
    if (output.find("encoder finished: success") != std::string::npos) {
      // The last frame shows a moment after the tick that finished: the
      // photograph waits for its pixels.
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
  shots::StopShotProgram(child, log);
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
