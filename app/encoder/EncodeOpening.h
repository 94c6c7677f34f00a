// The opening of an encode on a thread of its own: TZylEncoder::Encode2
// (the project, the decoders, the encode context and the encoder) of the
// first item of a parameter string, so that the task list can open its first
// item while its window is made and shown. The string is made on that thread
// first (the item's project written, say). The encoder window
// takes the job over once the opening has returned
// (TZylFrameEncoder::SetParams).
//
// Made, asked and released on the main thread; the job, and whatever makes
// the string, are touched by the opening thread only until ParamsText and
// Opened answer, and by the taker after.
#pragma once

#include <atomic>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "core/threads/kxMonitors.h"
#include "encoder/params/EncoderParams.h"

namespace tamrel {

class TZylEncoder;

// Stops the job and waits (at most 10 s) until its thread has closed the
// output, so that nothing the thread uses goes before it; a job that never
// started has no thread to wait for.
void StopJobAndWait(TZylEncoder& job, bool started);

class TEncodeOpening : public TActiveMonitor {
public:
  // Makes the parameter string on the opening thread; empty opens nothing.
  using TParamsProc = TMethod<UString()>;

  // Starts the job's Encode2 of the first item of the parameter string that
  // makeParams answers on the opening thread; nil when no thread could be
  // started.
  static TRef<TEncodeOpening> Start(TRef<TZylEncoder> job, TParamsProc makeParams);

  // Waits until the string is known.
  const UString& ParamsText();
  // Encode2 has returned, or nothing was to be opened.
  bool Opened() const noexcept { return fOpened.load(); }
  // Waits for the opening, then hands the job over; started is Encode2's
  // answer (false also when it raised or never ran).
  TRef<TZylEncoder> TakeJob(bool& started);

  // Waits for the opening; a job nobody took is stopped and waited for.
  // For an owner of what the string's maker or the job uses: dropping the
  // opening does not wait, as its thread holds a reference of its own.
  void Abandon();
  void Cleanup() override;

private:
  bool StartOpening(TRef<TZylEncoder> job);
  void OpenProc();
  void NoteParamsText(UString text);
  bool OpenFirstItem();

  TRef<TZylEncoder> fJob;
  TParamsProc fMakeParams;
  bool fParamsKnown = false;  // under the monitor; the text is fixed once set
  UString fParamsText;
  TEncoderParams fParams;
  TEncodeItems fItems;
  bool fStarted = false;  // written by the opening thread before fOpened
  std::atomic<bool> fOpened{false};
};

}  // namespace tamrel
