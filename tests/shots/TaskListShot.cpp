// The task-list window to be photographed: writes one task over a clip of
// the ffmpeg tool, runs the program in its "-TaskListMode" and prints
// "painted" at the moment to grab, which the build chooses
// (TASKLIST_SHOT_ENCODING): while encoding, once the output is being
// written under its partial name (an hour-long clip keeps the encode
// running), or once the task's document says the item finished. Stops the
// program when it is stopped itself.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/kits/media/FFmpegTool.h"
#include "tests/shots/ShotProgram.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr char kGuid[] = "{5A000000-0000-0000-0000-000000000001}";

int Run(const char* program, bool encoding) {
  char pattern[] = "/tmp/tamrel-tasklist-shot-XXXXXX";
  if (!::mkdtemp(pattern)) return 1;
  const fs::path folder = pattern;
  const fs::path clip = folder / "holiday.mp4";
  // The encoding moment lasts as long as the encode, and a starved X server
  // may show the window's first picture seconds after it began. An hour at
  // one frame a second (without sound, which would cost most of the making)
  // is 90000 frames of output, about two minutes at the program's fastest,
  // and load only slows that down: the window stays in that moment past the
  // photograph's whole wait (tools/screenshot), whenever it shows.
  const std::string seconds = encoding ? "3600" : "2";
  std::vector<std::string> make = {"-f", "lavfi", "-i",
                                   "testsrc2=size=320x180:rate=" + std::string(encoding ? "1" : "25") +
                                       ":duration=" + seconds};
  if (!encoding)
    make.insert(make.end(), {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=" + seconds,
                             "-c:a", "aac", "-shortest"});
  make.insert(make.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", clip.string()});
  if (!tamrel::RunFFmpegTool(make)) {
    std::fprintf(stderr, "task-list shot: the clip could not be made\n");
    return 1;
  }
  const fs::path output = folder / "holiday converted.mp4";
  // An encode writes beside its output under this name until it finishes.
  const fs::path partial = folder / ".holiday converted.mp4.part";
  const fs::path task = folder / "XDG_DATA_HOME/com.tamrel.videoconverter/Versions/1.0/TaksList" / kGuid;
  fs::create_directories(task);
  std::ofstream(task / "TaskData", std::ios::binary)
      << "GUID=" << kGuid << "\r\nPresetName=Main\r\nPresetMode=1\r\nGlobalAspect=Auto\r\nitem1=" << clip.string()
      << "\r\nParams=/p/x.zyl|0|/o/x.mp4|||||||1280|720|aac|libx264|1000|25|1|128|44100|0|0||-preset ultrafast|shot"
      << "\r\noutput1=" << output.string() << "\r\ntime1=" << seconds << "000\r\n[file1]\r\n";

  // The window fits the 1024 x 768 screen of the shot.
  std::ofstream(task.parent_path().parent_path() / "TaskSettings.ini", std::ios::binary)
      << "[Main]\r\nMainFormSizePos=12,12,1000,700,0\r\n";

  const fs::path log = folder / "program.log";
  const pid_t child = tamrel::shots::SpawnShotProgram(program, {"-TaskListMode"}, folder, log);
  if (child == 0) return 1;
  const sigset_t stop = tamrel::shots::HoldStopSignals();

  int code = 1;
  // A loaded machine encodes slowly; tools/screenshot waits 240 s for us.
  const auto deadline = std::chrono::steady_clock::now() + 200s;
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string document = tamrel::shots::ReadAll(task / "TaskData");
    const bool ready = encoding ? fs::exists(partial) : document.find("State=1") != std::string::npos;
    if (ready) {
      // The window shows the moment a few ticks later: the photograph waits
      // for its pixels.
      std::printf("painted\n");
      std::fflush(stdout);
      int signal = 0;
      ::sigwait(&stop, &signal);
      code = 0;
      break;
    }
    if (document.find("State=2") != std::string::npos || ::waitpid(child, nullptr, WNOHANG) == child) {
      std::fprintf(stderr, "task-list shot: the task did not run:\n%s", tamrel::shots::ReadAll(log).c_str());
      break;
    }
    std::this_thread::sleep_for(50ms);
  }
  tamrel::shots::StopShotProgram(child, log);
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <tamrel-converter>\n", argv[0]);
    return 2;
  }
  return Run(argv[1], TASKLIST_SHOT_ENCODING != 0);
}
