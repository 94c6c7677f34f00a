// Convert from end to end on an X screen (run on a private Xvfb, tools/with-xvfb): the converter
// window of the program in this process with real SDL windows, two 3 s clips
// added through the scripted open dialog, synthetic clicks on Convert and on
// the encoder options dialog's OK (once the dialog is seen painted to its
// lower-right corner), the task list started as the built
// program with the arguments the window asked for, and the outputs checked
// with ffprobe once the task finished. On the way: the first clip listed
// alone and chosen as its own output is refused (the dialog stays open, the
// clip unchanged) and that Convert is cancelled; a third listed file is no
// video, named in a message box and left out on Continue; a file already
// named like the first clip's output stays untouched beside the numbered
// new one. Screenshots of the three windows go to the folder in
// E2E_SCREENSHOTS.
//
// Environment: E2E_CONVERTER (the built tamrel-converter), E2E_SOURCE_DIR
// (the checkout, for tools/xwd2png.py), E2E_SCREENSHOTS; the per-user
// folders (XDG_*) and TMPDIR lie in a folder of the test.
//
// Exit code 0 when every check holds; the reason of a failure goes to
// standard error. The checks run in a child process, watched by this one:
// when the child cannot tell why it ended (a signal, an exit on another
// code's terms, no verdict in time), the watcher says so.
#include <SDL2/SDL.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/converter/ZYLVideoConverterFrame.h"
#include "app/converter/vcToolPanels.h"
#include "app/data/vcProgramData.h"
#include "app/dialogs/ZylEncoderOptionsFrame.h"
#include "app/presets/kxVideoPreset.h"
#include "app/startup/ZYLVideoConverter.h"
#include "controls/dialogs/kxFrameMessageBox.h"
#include "controls/edit/kxFrameEdit.h"
#include "controls/standard/kxStdFrameControls.h"
#include "core/events/kxAppPostman.h"
#include "core/events/kxApplication.h"
#include "core/files/kpFileUtils.h"
#include "core/text/kxStrings.h"
#include "core/text/kxUTF8.h"
#include "core/base/kpTime.h"
#include "formats/objtext/kxIni.h"
#include "platform/forms/SDLFormController.h"
#include "platform/launch/ProcessSpawner.h"
#include "platform/screen/X11ScreenPixels.h"
#include "platform/windows/SDLFormManager.h"
#include "tests/fakeplatform/FakeDialogs.h"
#include "tests/kits/media/FFmpegTool.h"
#include "ui/controls/kxFrameCaption.h"
#include "ui/forms/kxForms.h"
#include "ui/services/kxDrawFormServices.h"

extern char** environ;

namespace tamrel {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kClipSeconds = 3;
constexpr auto kStepLimit = std::chrono::seconds(60);
constexpr auto kTaskLimit = std::chrono::seconds(120);
// Within ctest's limit of 600 s, leaving time for the threads' stacks.
constexpr auto kVerdictLimit = std::chrono::seconds(480);
// The checks' process ends with 0 when all hold and with this code after
// writing its reason: any other end is one it did not choose.
constexpr int kFailedExitCode = 3;

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

bool Fail(const std::string& reason) {
  std::fprintf(stderr, "e2e_convert: %s\n", reason.c_str());
  return false;
}

// testsrc2 with a sine tone, H.264 and AAC.
bool MakeClip(const fs::path& path, const std::string& size) {
  const std::string seconds = std::to_string(kClipSeconds);
  return RunFFmpegTool({"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=25:duration=" + seconds, "-f", "lavfi",
                        "-i", "sine=frequency=440:duration=" + seconds, "-c:v", "libx264", "-preset", "ultrafast",
                        "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", path.string()});
}

// The whole X screen as PNG (xwd, then the checkout's converter).
void Screenshot(const std::string& name) {
  const std::string shots = Env("E2E_SCREENSHOTS");
  if (shots.empty()) return;
  fs::create_directories(shots);
  const fs::path xwd = fs::path(shots) / (name + ".xwd");
  const fs::path png = fs::path(shots) / (name + ".png");
  const std::string command = "xwd -root -silent -out '" + xwd.string() + "' && python3 '" +
                              Env("E2E_SOURCE_DIR") + "/tools/xwd2png.py' convert '" + xwd.string() + "' '" +
                              png.string() + "'";
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "e2e_convert: no screenshot %s\n", name.c_str());
  std::error_code ignored;
  fs::remove(xwd, ignored);
}

// "key=value" lines of ffprobe for the file's streams (all, or a
// selection such as "v:0").
std::multimap<std::string, std::string> Probe(const std::string& file, const std::string& streams = {}) {
  std::multimap<std::string, std::string> values;
  const std::string select = streams.empty() ? std::string() : " -select_streams " + streams;
  const std::string command = "ffprobe -v error" + select +
                              " -show_entries stream=codec_type,codec_name,width,height,duration -of default=nw=1 '" +
                              file + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return values;
  char line[512];
  while (std::fgets(line, sizeof line, pipe)) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    const size_t equals = text.find('=');
    if (equals != std::string::npos) values.emplace(text.substr(0, equals), text.substr(equals + 1));
  }
  ::pclose(pipe);
  return values;
}

std::string ReadBytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

bool HasValue(const std::multimap<std::string, std::string>& values, const std::string& key, const std::string& value) {
  auto [first, last] = values.equal_range(key);
  for (auto it = first; it != last; ++it)
    if (it->second == value) return true;
  return false;
}

// The window of the form whose root holds a control of the class.
template <class T>
T* FindInForms(TKxForm** formOut = nullptr) {
  for (TKxForm* form = FirstForm(); form; form = NextForm(form)) {
    auto* services = dynamic_cast<TServiceForm*>(form);
    TFrameControl* root = services ? services->RootControl() : nullptr;
    for (int32_t i = 0; root && i < root->ChildCount(); ++i)
      if (auto* found = dynamic_cast<T*>(root->ChildAt(i))) {
        if (formOut) *formOut = form;
        return found;
      }
  }
  return nullptr;
}

// The left button through the X server's test extension, as from a mouse.
void FakeButton(bool press) {
  if (Display* display = XOpenDisplay(nullptr)) {
    XTestFakeButtonEvent(display, Button1, press ? True : False, CurrentTime);
    XSync(display, False);
    XCloseDisplay(display);
  }
}

// Moves the pointer to the middle of the control and presses the left
// button; the caller releases it a tick later, so the window sees the
// press and the release in separate passes of its loop.
bool Press(TKxForm* form, TFrameControl* control) {
  auto* controller = form ? dynamic_cast<TSDLFormController*>(form->Controller()) : nullptr;
  TViewWrapper* wrapper = controller ? controller->ViewWrapper() : nullptr;
  auto* services = dynamic_cast<TServiceForm*>(form);
  if (!wrapper || !wrapper->Window() || !services || !control) return false;
  const TPoint at = TFrameControl::LocalToForm(control, control->Width() / 2, control->Height() / 2);
  const TPoint origin = TFrameControl::LocalToForm(services->RootControl(), 0, 0);
  const double scale = wrapper->BackingScaleX() > 0 ? wrapper->BackingScaleX() : 1.0;
  int left = 0, top = 0;
  SDL_GetWindowPosition(wrapper->Window(), &left, &top);
  const int x = left + static_cast<int>((at.X - origin.X) / scale);
  const int y = top + static_cast<int>((at.Y - origin.Y) / scale);
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
  XSync(display, False);
  XCloseDisplay(display);
  FakeButton(true);
  return true;
}

// The colour (0xRRGGBB) of a pixel of the X screen; -1 when it cannot be
// read.
int64_t ScreenPixel(int x, int y) {
  TColor colour = 0;
  return ReadX11ScreenPixel(x, y, colour) ? static_cast<int64_t>(colour & 0xFFFFFF) : -1;
}

// The dialog is painted beyond the 100 x 100 points SDL makes a window
// with: at its right edge halfway down in its content's colour (the dark
// theme's 2f2f2f), and at its lower-right corner in its buttons panel's
// (383838). The converter window lies under both points.
bool PaintedToLowerRight(TKxForm* form) {
  auto* controller = form ? dynamic_cast<TSDLFormController*>(form->Controller()) : nullptr;
  TViewWrapper* wrapper = controller ? controller->ViewWrapper() : nullptr;
  if (!wrapper || !wrapper->Window()) return false;
  int left = 0, top = 0, width = 0, height = 0;
  SDL_GetWindowPosition(wrapper->Window(), &left, &top);
  SDL_GetWindowSize(wrapper->Window(), &width, &height);
  if (width <= 200 || height <= 200) return Fail("the dialog is smaller than its content");
  const struct {
    int X, Y;
    int64_t Rgb;
  } checks[] = {{left + width - 8, top + height / 2, 0x2F2F2F}, {left + width - 8, top + height - 8, 0x383838}};
  for (const auto& check : checks) {
    const int64_t rgb = ScreenPixel(check.X, check.Y);
    if (rgb == check.Rgb) continue;
    char text[64];
    std::snprintf(text, sizeof text, "(%d, %d) is %06llx, not %06llx", check.X, check.Y,
                  static_cast<long long>(rgb), static_cast<long long>(check.Rgb));
    return Fail(std::string("the dialog's pixel at ") + text);
  }
  return true;
}

TKxForm* FormOf(TFrameControl* control) {
  for (TKxForm* form = FirstForm(); form; form = NextForm(form)) {
    auto* services = dynamic_cast<TServiceForm*>(form);
    if (services && services->RootControl() == RootControlOf(control)) return form;
  }
  return nullptr;
}

// The task list as the built program, in a session of its own; the
// window's arguments are kept.
struct TTaskListLaunch {
  std::vector<TChildProcess> Asked;
  pid_t Pid = -1;
  fs::path Log;

  bool Spawn(const TChildProcess& process, int32_t&) {
    Asked.push_back(process);
    if (Pid > 0) return true;
    std::vector<std::string> args = {Env("E2E_CONVERTER")};
    args.insert(args.end(), process.Arguments.begin(), process.Arguments.end());
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (process.Detached) posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, Log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const bool started = ::posix_spawn(&Pid, argv[0], &actions, &attributes, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (!started) Pid = -1;
    return started;
  }
  void Stop() {
    if (Pid <= 0) return;
    ::kill(Pid, SIGTERM);
    for (int i = 0; i < 100 && ::waitpid(Pid, nullptr, WNOHANG) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::kill(Pid, SIGKILL);
    ::waitpid(Pid, nullptr, 0);
    Pid = -1;
  }
};

// Steps the script on the main thread from ticks a worker posts every
// 100 ms; a step only starts things (SDL events), so the ticks keep
// arriving inside the modal loops they open.
class TScriptDriver : public TAppPostMonitor {
public:
  enum TStep {
    WaitWindow,
    WaitSourceFile,
    WaitSourceDialog,
    WaitRefusal,
    WaitRefusalClosed,
    WaitCancelled,
    WaitFiles,
    WaitUnreadable,
    WaitDialog,
    WaitLaunch,
    Done,
    Failed
  };

  TStep Step = WaitWindow;
  std::string Reason;
  TTaskListLaunch* Launch = nullptr;
  std::string UnreadableName;  // the listed file that is no video
  TScriptedDialogs* Dialogs = nullptr;
  // Listed alone first and chosen as its own output; then the other files.
  fs::path Source;
  std::vector<UString> LaterFiles;

protected:
  void Execute() override {
    while (!TerminateRequested()) {
      Box()->Post(1, TRef<TRefObject>());
      SleepMs(100);
    }
  }
  void HandleMessage(int32_t, TRefObject*) override {
    if (fPressed) {
      FakeButton(false);
      fPressed = false;
      return;
    }
    if (Step == Done || Step == Failed) return;
    const auto now = Clock::now();
    if (now - fStepStart > kStepLimit) return Stop(std::string("no progress in step ") + StepName(Step));
    converter::TMainFrame* window = StartUp.ConverterWindow.Get();
    switch (Step) {
      case WaitWindow:
        // The window is laid out and painted; the preset package is loaded.
        if (window && window->CurrentPreset() && now - fStepStart > std::chrono::seconds(2)) {
          if (Utf16ToUtf8(window->CurrentPreset()->GetName()) != "Main") return Stop("the preset is not Main");
          if (!Click(FormOf(window), window->BottomToolPanel()->Button(0))) return Stop("no Add file button");
          Next(WaitSourceFile);
        }
        break;
      case WaitSourceFile:
        if (window && window->Files()->ItemCount() == 1 && now - fStepStart > std::chrono::seconds(2)) {
          fSourceBytes = ReadBytes(Source);
          if (!Click(FormOf(window), window->BottomToolPanel()->Button(1))) return Stop("no Convert button");
          Next(WaitSourceDialog);
        }
        break;
      case WaitSourceDialog: {
        // One file asks for an output file: the source itself is chosen.
        TKxForm* form = nullptr;
        TZylEncoderOptionsFrame* dialog = FindInForms<TZylEncoderOptionsFrame>(&form);
        if (dialog && now - fStepStart > std::chrono::milliseconds(1500)) {
          dialog->OutputEdit()->SetText(FromFileSystemName(Source.string()));
          if (!Click(form, dialog->OkButton())) return Stop("no OK button");
          Next(WaitRefusal);
        }
        break;
      }
      case WaitRefusal: {
        TKxForm* form = nullptr;
        TFrameMessageBox* box = FindInForms<TFrameMessageBox>(&form);
        if (box && now - fStepStart > std::chrono::milliseconds(1000)) {
          if (!Names(box, Source.filename().string())) return Stop("the refusal does not name the source");
          if (!Click(form, box->GetButton(0))) return Stop("no OK button on the refusal");
          Next(WaitRefusalClosed);
        }
        break;
      }
      case WaitRefusalClosed: {
        // The dialog stays open; Cancel ends this Convert.
        TKxForm* form = nullptr;
        TZylEncoderOptionsFrame* dialog = FindInForms<TZylEncoderOptionsFrame>(&form);
        if (!FindInForms<TFrameMessageBox>() && now - fStepStart > std::chrono::milliseconds(1000)) {
          if (!dialog) return Stop("the options dialog closed on a refused output");
          if (!Click(form, dialog->CancelButton())) return Stop("no Cancel button");
          Next(WaitCancelled);
        }
        break;
      }
      case WaitCancelled:
        if (window && !FindInForms<TZylEncoderOptionsFrame>() && now - fStepStart > std::chrono::seconds(1)) {
          if (ReadBytes(Source) != fSourceBytes) return Stop("the source chosen as the output was changed");
          if (fs::exists(ToFileSystemName(ProgramData()->GetTaskListFolder() + window->TaskGuid())))
            return Stop("a cancelled Convert left its task folder");
          Dialogs->Confirm(LaterFiles);
          if (!Click(FormOf(window), window->BottomToolPanel()->Button(0))) return Stop("no Add file button");
          Next(WaitFiles);
        }
        break;
      case WaitFiles:
        if (window && window->Files()->ItemCount() == 3 && now - fStepStart > std::chrono::seconds(2)) {
          Screenshot("e2e-converter-window");
          if (!Click(FormOf(window), window->BottomToolPanel()->Button(1))) return Stop("no Convert button");
          Next(WaitUnreadable);
        }
        break;
      case WaitUnreadable: {
        // Convert names the file it cannot read; Continue leaves it out.
        TKxForm* form = nullptr;
        TFrameMessageBox* box = FindInForms<TFrameMessageBox>(&form);
        if (box && now - fStepStart > std::chrono::milliseconds(1000)) {
          if (!Names(box, UnreadableName)) return Stop("the message box does not name " + UnreadableName);
          if (!Click(form, box->GetButton(0))) return Stop("no Continue button");
          Next(WaitDialog);
        }
        break;
      }
      case WaitDialog: {
        TKxForm* form = nullptr;
        TZylEncoderOptionsFrame* dialog = FindInForms<TZylEncoderOptionsFrame>(&form);
        if (dialog && now - fStepStart > std::chrono::milliseconds(1500)) {
          Screenshot("e2e-options-dialog");
          if (!PaintedToLowerRight(form)) return Stop("the options dialog is painted only in part");
          if (!Click(form, dialog->OkButton())) return Stop("no OK button");
          Next(WaitLaunch);
        }
        break;
      }
      case WaitLaunch:
        if (Launch && Launch->Pid > 0) Next(Done);
        break;
      default:
        break;
    }
  }

private:
  static const char* StepName(TStep step) {
    static const char* const names[] = {"WaitWindow",   "WaitSourceFile", "WaitSourceDialog", "WaitRefusal",
                                        "WaitRefusalClosed", "WaitCancelled", "WaitFiles", "WaitUnreadable",
                                        "WaitDialog",   "WaitLaunch",     "Done",             "Failed"};
    static_assert(std::size(names) == Failed + 1);
    return names[step];
  }
  static bool Names(TFrameMessageBox* box, const std::string& name) {
    for (int32_t i = 0; i < box->LineCount(); ++i)
      if (TFrameCaption* line = box->Line(i))
        if (Utf16ToUtf8(line->Text()).find(name) != std::string::npos) return true;
    return false;
  }
  bool Click(TKxForm* form, TFrameControl* control) { return fPressed = Press(form, control); }
  void Next(TStep step) {
    Step = step;
    fStepStart = Clock::now();
  }
  void Stop(const std::string& reason) {
    Screenshot("e2e-failure");
    Reason = reason;
    Step = Failed;
    if (TApplication* application = Application.load()) application->Terminate();
  }

  Clock::time_point fStepStart = Clock::now();
  bool fPressed = false;
  std::string fSourceBytes;
};

// How a process ended: "exit code N" or "signal N (name)".
std::string EndText(int status) {
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    return "signal " + std::to_string(signal) + " (" + ::strsignal(signal) + ")" +
           (WCOREDUMP(status) ? ", core dumped" : "");
  }
  const int code = WEXITSTATUS(status);
  return "exit code " + std::to_string(code) +
         (code == kUncaughtExceptionExitCode ? " (an exception reached the top of the program)" : "");
}

// The task's document as it stands when every item has ended, an item was
// skipped, the task list ended or the limit passed; Unfinished says which
// of the last three, empty when every item ended.
struct TTaskOutcome {
  TRef<TIniFile> Document;
  std::string Unfinished;
};

TTaskOutcome WaitForTask(const UString& guid, TTaskListLaunch& launch) {
  const UString path = ProgramData()->GetTaskListFolder() + guid + u"/TaskData";
  const auto start = Clock::now();
  bool photographed = false;
  while (Clock::now() - start < kTaskLimit) {
    TRef<TIniFile> document = IniLoadFileObject(path);
    if (!photographed && Clock::now() - start > std::chrono::seconds(3)) {
      Screenshot("e2e-task-list");
      photographed = true;
    }
    if (document) {
      int32_t ended = 0, items = 0;
      for (int32_t n = 1; IniFindItemNumbered(document.Get(), u"item", n); ++n) {
        ++items;
        TIniList* section = IniFindSectionNumbered(document.Get(), u"file", n);
        const UString state = section ? IniReadString(section, u"State", u"0") : UString(u"0");
        if (state == u"1") ++ended;
        if (state == u"2")
          return {document, "item " + std::to_string(n) + " was skipped: " +
                                Utf16ToUtf8(section ? IniReadString(section, u"Error", UString()) : UString())};
      }
      if (items > 0 && ended == items) {
        // The task list shows the finished task.
        if (!photographed) {
          std::this_thread::sleep_for(std::chrono::seconds(1));
          Screenshot("e2e-task-list");
        }
        return {document, {}};
      }
    }
    int status = 0;
    if (launch.Pid > 0 && ::waitpid(launch.Pid, &status, WNOHANG) == launch.Pid) {
      launch.Pid = -1;
      return {IniLoadFileObject(path), "the task list ended before its task, with " + EndText(status)};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  return {IniLoadFileObject(path),
          "the task did not finish within " + std::to_string(kTaskLimit.count()) + " s"};
}

bool CheckOutput(const std::string& output, const std::string& size) {
  std::error_code error;
  const auto bytes = fs::file_size(output, error);
  if (error) return Fail("no output " + output);
  if (bytes <= 10 * 1024) return Fail(output + " holds only " + std::to_string(bytes) + " bytes");
  const auto values = Probe(output);
  if (!HasValue(values, "codec_name", "h264")) return Fail(output + ": no H.264 video");
  if (!HasValue(values, "codec_name", "aac")) return Fail(output + ": no AAC audio");
  const size_t x = size.find('x');
  if (!HasValue(values, "width", size.substr(0, x)) || !HasValue(values, "height", size.substr(x + 1)))
    return Fail(output + ": not the source's frame size " + size);
  const auto video = Probe(output, "v:0");
  const auto duration = video.find("duration");
  const double seconds = duration == video.end() ? -1 : std::strtod(duration->second.c_str(), nullptr);
  // The video lasts the source's time within one frame of the source (25
  // frames per second).
  if (std::fabs(seconds - kClipSeconds) > 1.0 / 25.0 + 1e-6)
    return Fail(output + ": lasts " + std::to_string(seconds) + " s");
  return true;
}

bool Run() {
  const fs::path work = fs::path(Env("TMPDIR").empty() ? "/tmp" : Env("TMPDIR")) / "e2e-clips";
  fs::remove_all(work);
  fs::create_directories(work);
  const fs::path first = work / "first.mp4", second = work / "second.mp4";
  if (!MakeClip(first, "320x240") || !MakeClip(second, "256x144")) return Fail("the ffmpeg tool made no clips");
  // A result of an earlier Convert of the first clip: the new one is
  // numbered past it and it stays as it is.
  const fs::path earlier = work / "first.converted.mp4";
  const std::string earlierBytes = "an earlier result of first.mp4";
  std::ofstream(earlier, std::ios::binary) << earlierBytes;
  // Listed too, but no video: Convert names it and leaves it out.
  const fs::path notes = work / "notes.mp4";
  std::ofstream(notes) << "these are notes, not a video\n";

  InitializeLibraries();
  PrepareProcess();
  // The window's end terminates the application; the test lives on to
  // wait for the task list, so no exit watchdog may start then.
  if (TApplication* application = Application.load()) application->OnTerminate = TApplicationNotify();

  TTaskListLaunch launch;
  launch.Log = work / "task-list.log";
  TSpawnProc previousSpawner = ProcessSpawner;
  ProcessSpawner = TSpawnProc::Bind<&TTaskListLaunch::Spawn>(&launch);
  bool ok = true;
  UString guid;
  {
    TScriptedDialogs dialogs;
    dialogs.Confirm({FromFileSystemName(first.string())});
    if (!OpenConverterMode()) {
      ok = Fail("the converter window did not open");
    } else {
      TRef<TScriptDriver> driver = MakeRef<TScriptDriver>();
      driver->Launch = &launch;
      driver->UnreadableName = notes.filename().string();
      driver->Dialogs = &dialogs;
      driver->Source = first;
      driver->LaterFiles = {FromFileSystemName(second.string()), FromFileSystemName(notes.string())};
      driver->Start();
      if (TApplication* application = Application.load()) application->Run();
      if (driver->Step == TScriptDriver::Failed) ok = Fail(driver->Reason);
      else if (driver->Step != TScriptDriver::Done) ok = Fail("the window closed before the task list started");
      StopMonitor(driver);
    }
    if (StartUp.ConverterWindow) guid = StartUp.ConverterWindow->TaskGuid();
    StartUp.ConverterWindow.Reset();
    StartUp.ConverterServices.Reset();
  }
  ProcessSpawner = previousSpawner;

  if (ok && (launch.Asked.empty() || launch.Asked[0].Arguments != std::vector<std::string>{"-TaskListMode"} ||
             !launch.Asked[0].Detached))
    ok = Fail("the task list was not asked for with -TaskListMode in a session of its own");
  if (ok && guid.empty()) ok = Fail("the window has no task");
  if (ok) {
    const TTaskOutcome outcome = WaitForTask(guid, launch);
    const TRef<TIniFile>& task = outcome.Document;
    if (!outcome.Unfinished.empty()) {
      std::ifstream log(launch.Log);
      ok = Fail(outcome.Unfinished + (task ? "" : "; no TaskData") + "; the task list's output:\n" +
                std::string(std::istreambuf_iterator<char>(log), {}));
    } else if (!task) {
      ok = Fail("no TaskData");
    } else {
      const std::string firstOut = Utf16ToUtf8(IniReadString(task.Get(), u"output1", UString()));
      const std::string secondOut = Utf16ToUtf8(IniReadString(task.Get(), u"output2", UString()));
      if (firstOut != (work / "first.converted2.mp4").string() || secondOut != (work / "second.converted.mp4").string())
        ok = Fail("unexpected outputs " + firstOut + ", " + secondOut);
      if (ok && IniFindItemNumbered(task.Get(), u"item", 3)) ok = Fail("the unreadable file is in the task");
      if (ok && ReadBytes(earlier) != earlierBytes)
        ok = Fail(earlier.string() + " was changed");
      ok = ok && CheckOutput(firstOut, "320x240") && CheckOutput(secondOut, "256x144");
    }
  }
  launch.Stop();
  // As the program does at its end; the watchdog it starts outlasts the
  // little left to do.
  StartUp.TerminateHelper.Reset();
  FinalizeLibraries();
  return ok;
}

// The checks' process: its verdict, then its exit code.
[[noreturn]] void RunChecks(pid_t watcher) {
  // It ends with its watcher, and lets a debugger the watcher starts read
  // its threads.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != watcher) ::_exit(kFailedExitCode);
  ::prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY);
  const bool ok = Run();
  std::fprintf(stderr, "e2e_convert: %s\n", ok ? "passed" : "FAILED");
  std::exit(ok ? 0 : kFailedExitCode);
}

// Why the checks' process ended without a verdict of its own; empty when
// it gave one.
std::string UnchosenEnd(int status) {
  if (WIFSIGNALED(status)) return "the test process ended by " + EndText(status);
  const int code = WEXITSTATUS(status);
  if (code == 0 || code == kFailedExitCode) return {};
  return "the test process ended with " + EndText(status) +
         " before its verdict (Xlib ends a process with 1 when its X connection breaks, the exit watchdog does "
         "so 15 s after the program's end)";
}

// Waits for the checks' process; past kVerdictLimit writes its threads'
// stacks (when gdb is at hand) and ends it.
int Watch(pid_t checks) {
  const auto start = Clock::now();
  int status = 0;
  for (;;) {
    const pid_t ended = ::waitpid(checks, &status, WNOHANG);
    if (ended == checks) break;
    if (ended < 0) {
      Fail(std::string("the test process cannot be waited for: ") + std::strerror(errno));
      return 1;
    }
    if (Clock::now() - start > kVerdictLimit) {
      Fail("no verdict within " + std::to_string(kVerdictLimit.count()) + " s; the test process's threads:");
      const std::string stacks = "command -v gdb >/dev/null && timeout 90 gdb -p " + std::to_string(checks) +
                                 " -batch -ex 'thread apply all bt' </dev/null 1>&2";
      if (std::system(stacks.c_str()) != 0) Fail("no stacks (gdb missing or refused)");
      ::kill(checks, SIGKILL);
      ::waitpid(checks, nullptr, 0);
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  const std::string unchosen = UnchosenEnd(status);
  if (!unchosen.empty()) Fail(unchosen);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}

}  // namespace
}  // namespace tamrel

int main() {
  if (tamrel::Env("E2E_CONVERTER").empty()) {
    std::fprintf(stderr, "e2e_convert: E2E_CONVERTER names no program\n");
    return 2;
  }
  // Before any thread starts: the checks' process is a copy of this one.
  const pid_t watcher = ::getpid();
  const pid_t checks = ::fork();
  if (checks < 0) {
    std::fprintf(stderr, "e2e_convert: no test process: %s\n", std::strerror(errno));
    return 1;
  }
  if (checks == 0) tamrel::RunChecks(watcher);
  return tamrel::Watch(checks);
}
