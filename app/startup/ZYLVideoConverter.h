// The body every process of the program runs. One executable serves three
// modes, chosen by the first argument: the converter window (no argument, or
// the id of a task to edit), the task list ("-TaskListMode") and the encoder
// window ("-encoder" and an encoder parameter string). Two lock files keep
// the modes apart: "task.run" in the version folder lets one task list run,
// "TaskEdit" in a task folder lets one converter window edit that task. A
// lock is an exclusive flock on the open file; when it is refused the
// process ends quietly with code 0.
//
// Exit codes: 0 normal end (also when no window could be opened), 1 the exit
// watchdog (15000 ms after the terminate notification, or after the event
// loop when none came; longer in a sanitizer build), 217 an exception that
// reached the top.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/base/SanitizedBuild.h"
#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"

namespace tamrel {

class TApplication;
class TFileStream;
class TFormServices;
class TIniFile;
class TKxForm;
class TZylFrameEncoder;
namespace converter {
class TMainFrame;
}
namespace tasklist {
class TMainFrame;
}

inline constexpr char16_t kTaskListModeName[] = u"-TaskListMode";
inline constexpr char16_t kEncoderModeName[] = u"-encoder";
inline constexpr char16_t kTaskListLockName[] = u"task.run";
inline constexpr char16_t kTaskEditLockName[] = u"TaskEdit";
// A sanitizer build tears down several times slower, and its leak check
// runs after the clean-up, still under the watchdog.
inline constexpr int32_t kTerminateTimeoutMs = 15000 * kSanitizerSlowdown;
inline constexpr int32_t kUncaughtExceptionExitCode = 217;
inline constexpr int32_t kWatchdogExitCode = 1;

enum class TProgramMode { Converter, TaskList, Encoder };

// The mode of the first argument; the names compare case-sensitively as
// whole texts, and anything else (empty included) is the converter.
TProgramMode ProgramModeOf(const UString& firstArgument);

// The theme of the settings' "Main"/"DarkMode": 0 light for "0", else 1
// dark (also when the key is missing or holds anything but "0" or "1").
uint8_t ThemeKindOf(TIniFile* settings);

// The exit watchdog: once started, its thread ends the process with exit
// code 1 after the time-out, whatever other threads still do. It starts on
// the application's terminate notification, or at the latest when the
// helper is released.
class TTerminateHelper : public TRefObject {
public:
  // Registers StartWatchdog as the application's OnTerminate when an
  // application exists.
  explicit TTerminateHelper(int32_t timeoutMs);

  // Starts the watchdog thread once; later calls do nothing.
  void StartWatchdog();
  bool WatchdogStarted() const noexcept { return fStarted.load(); }

  // Starts the watchdog, then unregisters from the application.
  void Cleanup() override;

private:
  void OnTerminate(TApplication* application);

  int32_t fTimeoutMs;
  std::atomic<bool> fStarted{false};
  TApplication* fApplication = nullptr;  // where OnTerminate was registered
};

// Sleeps, then ends the process with exit code 1 without unwinding.
[[noreturn]] void WatchdogThreadProc(int32_t timeoutMs);

// Process-wide start-up state; a process holds at most one lock, so one
// path serves both.
struct TStartUpState {
  TRef<TFileStream> TaskListLock;
  TRef<TFileStream> TaskEditLock;
  UString LockFilePath;
  bool WindowOpened = false;
  // The window of the chosen mode.
  TRef<TKxForm> ModeWindow;
  // The converter mode's window and its content.
  TRef<TFormServices> ConverterServices;
  TRef<converter::TMainFrame> ConverterWindow;
  // The "-encoder" mode's window component.
  TRef<TZylFrameEncoder> EncoderWindow;
  // The task-list mode's window and the services that hold it.
  TRef<TFormServices> TaskListServices;
  TRef<tasklist::TMainFrame> TaskListWindow;
  TRef<TTerminateHelper> TerminateHelper;
};
extern TStartUpState StartUp;

// Opens the file for reading and writing (created or truncated), takes the
// exclusive lock and writes "test". Raises EFileOpenError when the file
// cannot be opened or another holder has the lock.
TRef<TFileStream> TakeLockFile(const UString& path);

// The folder of the task with this id (with a final '/'), or empty when the
// id is not one plain folder name ("", ".", "..", or holding '/' or NUL), so
// that an id can never name a folder outside the task-list folder.
UString TaskFolderOfId(const UString& taskId);

// The task-list mode's steps inside its guard: lock "task.run", begin the
// first item's encode on its own threads, open the window (whose runner
// takes that encode over). False, silently, when anything fails.
bool OpenTaskListMode();
// The converter mode's steps inside its guard: an id in argument 1 whose
// task folder exists is locked through "TaskEdit"; any other id clears
// argument 1. False, silently, when anything fails.
bool OpenConverterMode();
// The encoder mode's window with the parameter string; exceptions pass.
void OpenEncoderMode(const UString& parameters);

// The end of the process after the event loop: releases and deletes the
// lock file this process holds, then, when a restart was asked for, starts
// the program again with the first argument as it stands (an empty one is
// passed as one empty argument). Failures of the relaunch are ignored.
void ReleaseLocksAndRelaunch(const UString& firstArgument);
// The command line that starts this program's bundle with one argument.
UString RelaunchCommandLine(const UString& firstArgument);

// Every library's start-up in program order, and the end in reverse; the
// end-to-end test runs the converter window between them, as the program.
void InitializeLibraries();
void FinalizeLibraries();
// What every mode needs before its window: application, theme, icons,
// FFmpeg, the version folder and the exit watchdog's helper.
void PrepareProcess();

// The program: initialises every library, runs the chosen mode and ends
// with the exit code.
int ProgramMain();

}  // namespace tamrel
