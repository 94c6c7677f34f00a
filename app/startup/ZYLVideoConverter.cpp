#include "app/startup/ZYLVideoConverter.h"

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <system_error>
#include <thread>
#include <utility>

#include "app/AppInit.h"
#include "app/converter/ZYLVideoConverterFrame.h"
#include "ui/services/kxFormServices.h"
#include "app/encoder/ZylFrameEncoder.h"
#include "app/data/vcProgramData.h"
#include "app/tasks/VCTaskFrame.h"
#include "controls/ControlsInit.h"
#include "core/base/FreedMemory.h"
#include "core/CoreInit.h"
#include "core/base/kpTime.h"
#include "core/events/kxApplication.h"
#include "core/files/kpFileUtils.h"
#include "core/files/linuxFolders.h"
#include "core/streams/kpFileStream.h"
#include "core/text/kxStrings.h"
#include "core/threads/SysLock.h"
#include "core/text/kxUTF8.h"
#include "effects/EffectsInit.h"
#include "encoder/EncoderInit.h"
#include "engine/EngineInit.h"
#include "formats/FormatsInit.h"
#include "formats/commandline/kpCommandLine.h"
#include "formats/local/SysLocal.h"
#include "formats/objtext/kxIni.h"
#include "gpu/GpuInit.h"
#include "gpu/textures/Dev3DExt2.h"
#include "imaging/ImagingInit.h"
#include "imaging/icons/kxIconUtils.h"
#include "imaging/loaders/SysVideoPreviewLoader.h"
#include "media/MediaInit.h"
#include "media/ffmpeg/FFMpegDll2.h"
#include "platform/PlatformInit.h"
#include "platform/launch/linuxLaunch.h"
#include "platform/windows/SDLVideo.h"
#include "project/ProjectInit.h"
#include "slides/SlidesInit.h"
#include "text/TextInit.h"
#include "ui/UiInit.h"
#include "ui/forms/kxForms.h"
#include "ui/styles/kxControlStyles.h"

namespace tamrel {

TStartUpState StartUp;

namespace {

constexpr char kLockContents[] = "test";
constexpr uint32_t kTileReuseAge = 3;

// The window every mode shows until its own window exists: closing it ends
// the program.
class TModeWindow : public TKxForm {
public:
  void CloseQuery(uint8_t& action) override {
    action = kCloseHide;
    if (TApplication* application = Application.load()) application->Terminate();
  }
};

// Opens the mode's window; the line on standard output tells scripts that
// the window is up and what it was given.
void OpenModeWindow(const UString& description) {
  TRef<TModeWindow> window = MakeRef<TModeWindow>();
  window->SetCaption(ProgramData()->GetProgramName());
  window->SetBoundsXYWH(100, 100, 640, 480);
  window->Show();
  StartUp.ModeWindow = window;
  std::printf("tamrel-converter: window open: %s\n", Utf16ToUtf8(description).c_str());
  std::fflush(stdout);
}

UString Quoted(const UString& text) { return u"\"" + text + u"\""; }

void ReportWindowOpen(const UString& description) {
  std::printf("tamrel-converter: window open: %s\n", Utf16ToUtf8(description).c_str());
  std::fflush(stdout);
}

// The converter window fills a new window; the program ends with it (its
// clean-up terminates the application).
void OpenConverterWindow(const UString& taskId) {
  TRef<TFormServices> services = CreateFormServices(kWindowKindDefault, false);
  if (!services) {
    OpenModeWindow(u"converter, task " + Quoted(taskId));
    return;
  }
  // This process holds the window until the end; closing it ends the
  // program (the window's close terminates the application).
  services->SetFreeOnClose(false);
  StartUp.ConverterServices = services;
  StartUp.ConverterWindow = converter::TMainFrame::Create(services->RootControl(), taskId);
  services->Show();
  ReportWindowOpen(u"converter, task " + Quoted(taskId));
}

// Terminates the application when the mode's window closes or goes.
class TModeWindowEnd : public TEventHandler {
public:
  void HandleEvent(TRefObject* /*sender*/, int32_t /*eventId*/, TRefObject* /*data*/) override {
    if (TApplication* application = Application.load()) application->Terminate();
  }
};

// Tells scripts on standard output that every item has ended, and how.
void ReportEncoderFinished(TZylFrameEncoder* window) {
  // A cancel or a quit before the last item's end: the stopped job may still
  // end that item afterwards, which is no finish.
  if (!window->Finished() || window->Cancelled()) return;
  std::printf("tamrel-converter: encoder finished: %s\n", window->Success() ? "success" : "failure");
  std::fflush(stdout);
}

TEventHandler* ModeWindowEnd() {
  static TRef<TModeWindowEnd> handler = MakeRef<TModeWindowEnd>();
  return handler.Get();
}

// The mode holds its window's services until the end of the program: a
// close only hides the window and ends the program, which then releases
// the window in order.
void EndProgramWithWindow(TFormServices* services) {
  services->SetFreeOnClose(false);
  services->Events()->Subscribe(kServicesClosed, ModeWindowEnd());
  services->Events()->Subscribe(kServicesDestroying, ModeWindowEnd());
}

// An exception that no handler catches ends the process quietly.
[[noreturn]] void SilentExceptProc() { std::_Exit(kUncaughtExceptionExitCode); }

}  // namespace

void InitializeLibraries() {
  InitializeCore();
  InitializeFormats();
  // The platform's locale: language name, decimal separator, date names.
  InitializeSysLocal();
  InitializeImaging();
  InitializeText();
  InitializeUi();
  InitializePlatform();
  InitializeGpu();
  InitializeMedia();
  InitializeSlides();
  InitializeProject();
  InitializeEngine();
  InitializeEffects();
  InitializeEncoder();
  InitializeControls();
  InitializeApp();
}

void FinalizeLibraries() {
  FinalizeApp();
  FinalizeControls();
  FinalizeEncoder();
  FinalizeEffects();
  FinalizeEngine();
  FinalizeProject();
  FinalizeSlides();
  FinalizeMedia();
  FinalizeGpu();
  FinalizePlatform();
  FinalizeUi();
  FinalizeText();
  FinalizeImaging();
  FinalizeFormats();
  FinalizeCore();
}

// What every mode needs before its window: application, theme, icons,
// FFmpeg, the version folder and the watchdog.
void PrepareProcess() {
  if (ApplicationFactory) ApplicationFactory();
  TileAgeLimit = kTileReuseAge;
  ThemeKind = ThemeKindOf(ProgramData()->Settings.Get());
  SetIconContainerPath(AppResourcesFolder() + u"/icons.kxres");
  LibAVFolder = AppFrameworksFolder() + u"/LibAV/";
  // The filter library (and the many it needs) loads when a source first
  // asks for a filter: most conversions never do. The program starts
  // without FFmpeg too.
  LoadFFmpeg(0);
  StartUp.TaskListLock.Reset();
  StartUp.TaskEditLock.Reset();
  StartUp.LockFilePath.clear();
  StartUp.WindowOpened = false;
  const UString& versionFolder = ProgramData()->VersionFolder;
  if (!PathIsFolder(versionFolder)) CreateFolderPath(versionFolder);
  StartUp.TerminateHelper = MakeRef<TTerminateHelper>(kTerminateTimeoutMs);
}

namespace {

// The task-list window saves its settings and stops a running encode while
// its window services still exist.
void CloseTaskListWindow() {
  if (TRef<tasklist::TMainFrame> window = std::move(StartUp.TaskListWindow)) {
    if (TFrameControl* parent = window->Parent()) parent->RemoveChildAt(window->IndexInParent());
  }
  if (TRef<TFormServices> services = std::move(StartUp.TaskListServices)) services->OnCloseQuery = TCloseQueryProc();
}

void RunModeOrNothing(const UString& firstArgument) {
  switch (ProgramModeOf(firstArgument)) {
    case TProgramMode::TaskList:
      StartUp.WindowOpened = OpenTaskListMode();
      break;
    case TProgramMode::Encoder:
      OpenEncoderMode(Params()->TextAt(2));
      StartUp.WindowOpened = true;
      break;
    case TProgramMode::Converter:
      StartUp.WindowOpened = OpenConverterMode();
      break;
  }
  if (StartUp.WindowOpened) {
    if (TApplication* application = Application.load()) application->Run();
  }
  StartUp.ModeWindow.Reset();
  CloseTaskListWindow();
  // The loop may end without the window being closed (a quit request): the
  // window keeps its settings while it can still measure itself.
  if (StartUp.ConverterWindow) StartUp.ConverterWindow->SaveSettings();
  StartUp.ConverterWindow.Reset();
  StartUp.ConverterServices.Reset();
  if (StartUp.EncoderWindow) StartUp.EncoderWindow->Shutdown();
  StartUp.EncoderWindow.Reset();
  // Starts the watchdog when the terminate notification never came.
  StartUp.TerminateHelper.Reset();
}

}  // namespace

TProgramMode ProgramModeOf(const UString& firstArgument) {
  if (firstArgument == kTaskListModeName) return TProgramMode::TaskList;
  if (firstArgument == kEncoderModeName) return TProgramMode::Encoder;
  return TProgramMode::Converter;
}

uint8_t ThemeKindOf(TIniFile* settings) { return IniReadSectionBool(settings, u"Main", u"DarkMode", true) ? 1 : 0; }

// --- TTerminateHelper ---

TTerminateHelper::TTerminateHelper(int32_t timeoutMs) : fTimeoutMs(timeoutMs) {
  fApplication = Application.load();
  if (fApplication) fApplication->OnTerminate = TApplicationNotify::Bind<&TTerminateHelper::OnTerminate>(this);
}

void TTerminateHelper::StartWatchdog() {
  if (fStarted.exchange(true)) return;
  try {
    std::thread(WatchdogThreadProc, fTimeoutMs).detach();
  } catch (const std::system_error&) {
    // Without a thread the process simply has no watchdog.
  }
}

void TTerminateHelper::OnTerminate(TApplication* /*application*/) { StartWatchdog(); }

void TTerminateHelper::Cleanup() {
  StartWatchdog();
  // The application may outlive the helper: it must not call back into it.
  if (fApplication && Application.load() == fApplication &&
      fApplication->OnTerminate == TApplicationNotify::Bind<&TTerminateHelper::OnTerminate>(this))
    fApplication->OnTerminate = TApplicationNotify();
  TRefObject::Cleanup();
}

void WatchdogThreadProc(int32_t timeoutMs) {
  SleepMs(static_cast<uint32_t>(timeoutMs));
  // Whatever the other threads do, the process ends here, without running
  // anybody's clean-up.
  std::fflush(nullptr);
  ::_exit(kWatchdogExitCode);
}

// --- Locks and modes ---

TRef<TFileStream> TakeLockFile(const UString& path) {
  TRef<TFileStream> lock = TFileStream::CreateOpen(path, am_ReadWrite, dm_DenyReadWrite, om_CreateAlways);
  // Only the lock counts; nobody reads the bytes.
  lock->WriteAnsiText(kLockContents);
  return lock;
}

UString TaskFolderOfId(const UString& taskId) {
  if (taskId.empty() || taskId == u"." || taskId == u"..") return UString();
  if (taskId.find(u'/') != UString::npos || taskId.find(u'\0') != UString::npos) return UString();
  return ProgramData()->GetTaskListFolder() + WithTrailingSlash(taskId);
}

bool OpenTaskListMode() {
  PreviewBitmapHook = TPreviewBitmapHook();  // plain video thumbnails
  try {
    StartUp.LockFilePath = WithTrailingSlash(ProgramData()->VersionFolder) + kTaskListLockName;
    StartUp.TaskListLock = TakeLockFile(StartUp.LockFilePath);
    // The first item's encode opens on its own threads while the window is
    // made and shown; the window's runner takes it over.
    TRef<TIniFile> settings = tasklist::LoadTaskSettings();
    TRef<tasklist::TEarlyItemStart> earlyStart = tasklist::BeginEarlyItemStart(settings.Get());
    NextWindowStyle = 0;
    TRef<TFormServices> services = CreateFormServices(kWindowKindDefault, false);
    if (!services) {
      OpenModeWindow(u"task list");
      return true;
    }
    EndProgramWithWindow(services.Get());
    StartUp.TaskListServices = services;
    StartUp.TaskListWindow =
        tasklist::TMainFrame::Create(services->RootControl(), std::move(earlyStart), std::move(settings));
    services->Show();
    std::printf("tamrel-converter: window open: task list\n");
    std::fflush(stdout);
    return true;
  } catch (...) {
    // Above all a task list that already runs: this one ends unseen.
    return false;
  }
}

bool OpenConverterMode() {
  PreviewBitmapHook = TPreviewBitmapHook();
  try {
    TStringList* params = Params();
    const UString taskId = params->TextAt(1);
    if (!taskId.empty()) {
      const UString folder = TaskFolderOfId(taskId);
      if (!folder.empty() && PathIsFolder(folder)) {
        StartUp.LockFilePath = folder + kTaskEditLockName;
        StartUp.TaskEditLock = TakeLockFile(StartUp.LockFilePath);
      } else {
        // The window and a later relaunch see no task.
        params->SetTextAt(1, UString());
      }
    }
    OpenConverterWindow(params->TextAt(1));
    return true;
  } catch (...) {
    // Above all a task another converter window edits.
    return false;
  }
}

void OpenEncoderMode(const UString& parameters) {
  TRef<TZylFrameEncoder> encoder = RunEncoder(parameters, nullptr);
  TFormServices* services = encoder ? encoder->FormServices() : nullptr;
  if (!services) {
    OpenModeWindow(u"encoder " + Quoted(parameters));
    return;
  }
  // The encoder holds its window.
  EndProgramWithWindow(services);
  encoder->OnFinished = TEncoderFinishedProc::Of<&ReportEncoderFinished>();
  StartUp.EncoderWindow = encoder;
  std::printf("tamrel-converter: window open: %s\n", Utf16ToUtf8(u"encoder " + Quoted(parameters)).c_str());
  std::fflush(stdout);
}

UString RelaunchCommandLine(const UString& firstArgument) {
  return Quoted(BundlePath) + u" " + Quoted(firstArgument);
}

void ReleaseLocksAndRelaunch(const UString& firstArgument) {
  if (StartUp.TaskListLock) {
    StartUp.TaskListLock->Close();
    StartUp.TaskListLock.Reset();
    DeletePath(StartUp.LockFilePath);
  }
  if (StartUp.TaskEditLock) {
    StartUp.TaskEditLock->Close();
    StartUp.TaskEditLock.Reset();
    if (!StartUp.LockFilePath.empty() && PathIsFile(StartUp.LockFilePath)) DeletePath(StartUp.LockFilePath);
  }
  // The locks are given back first, so that the new instance can take them.
  if (ProgramData()->RestartOnExit) {
    try {
      RunCommandLine(RelaunchCommandLine(firstArgument));
    } catch (...) {
      // A failed relaunch is not reported.
    }
  }
}

int ProgramMain() {
  // Before any thread: the encodes' worker threads would otherwise spread
  // over ever more arenas, each keeping up to a megabyte for good.
  LimitAllocatorArenas(kProgramArenas);
  InitializeLibraries();
  LeakReportDisabled = true;
  std::set_terminate(SilentExceptProc);
  MaskFloatExceptions();
  try {
    try {
      PrepareProcess();
    } catch (const ESDLError& error) {
      // Without a display nothing can be shown; say why before ending.
      std::fprintf(stderr, "tamrel-converter: %s\n", error.what());
      throw;
    }
    RunModeOrNothing(Params()->TextAt(1));
    ReleaseLocksAndRelaunch(Params()->TextAt(1));
  } catch (...) {
    // The lock files are left to the operating system.
    SilentExceptProc();
  }
  FinalizeLibraries();
  return 0;
}

}  // namespace tamrel
