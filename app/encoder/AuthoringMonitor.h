// The disc stage of the encoder window: an outside muxer program turns the
// encoded files into a disc structure. TAuthoringMonitor runs it once on a
// worker thread and reports its end to the main thread through a mailbox;
// the description file it is given is built by DiscMuxerDescription.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/base/Hooks.h"
#include "core/base/kpTypes.h"
#include "core/events/kxAppPostman.h"
#include "core/threads/kxMonitors.h"

namespace tamrel {

class TZylFrameEncoder;

// The muxer program; empty (the default) ends the disc stage at once. The
// start value is the environment's TAMREL_DISC_MUXER.
UString DiscMuxerProgram();
void SetDiscMuxerProgram(const UString& program);

// The three-line description of the files for the muxer (LF between the
// lines, none after the last); none when a path cannot stand between quote
// characters (it holds '"' or a line break).
std::optional<UString> DiscMuxerDescription(const std::vector<UString>& files, bool bluRay);

// Called on the main thread with the window once the program ended;
// succeeded only when it started and its exit code was 0.
using TAuthoringDoneProc = TMethod<void(TZylFrameEncoder* window, bool succeeded)>;

class TAuthoringMonitor : public TActiveMonitor {
public:
  // Starts the worker, which runs the argument vector (program first, no
  // shell) once. Nil when no worker could be started.
  static TRef<TAuthoringMonitor> Create(std::vector<UString> arguments, TAuthoringDoneProc done,
                                        TZylFrameEncoder* window);
  // The owner goes: the completion never comes (the mailbox is closed);
  // the program itself is left to end on its own.
  void Terminate() override;
  void Cleanup() override;

private:
  void AuthoringThreadProc();
  void AuthoringPostHandler(int32_t code, TRefObject* data);

  TRef<TAppPostBox> fBox;
  std::vector<UString> fArguments;
  TAuthoringDoneProc fDone;
  TZylFrameEncoder* fWindow = nullptr;  // the completion's data; not owned
  std::atomic<bool> fStarted{false};
  std::atomic<bool> fSucceeded{false};
};

}  // namespace tamrel
