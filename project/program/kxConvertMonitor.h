// The monitor of converted files: the process-wide object that tells the
// project model whether a video waiting for conversion has been converted.
// Its worker can tail a log of conversions ("converted.log": one line per
// converted file, the source and the result separated by a comma) and report
// each new line as a message; no converter in this program writes that log
// or starts the worker, so every query answers that the file has not been
// converted and waiting videos keep their files.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "core/containers/kxHashUtils.h"
#include "core/events/kxEvents.h"
#include "core/threads/kxMonitors.h"

namespace tamrel {

// One line of the log, posted with code 1 (the mailbox owns it).
class TConvertFileInfo : public TRefObject {
public:
  TConvertFileInfo(UString sourceName, UString targetName)
      : SourceName(std::move(sourceName)), TargetName(std::move(targetName)) {}
  UString SourceName;
  UString TargetName;
};

class TConvertMonitor : public TActiveMonitor {
public:
  TConvertMonitor();

  // Whether a converted copy of the source file is known; never here.
  bool IsConverted(const UString& fileName) const;
  // The converted copy of the source file; empty, as nothing is converted.
  UString ConvertedFile(const UString& fileName) const;
  // Subscribers find the monitor as the table's sender; event 0 tells them
  // that it goes away.
  TEvents* Events() const noexcept { return fEvents.Get(); }
  bool Dispatch(int32_t event, TRefObject* data);

  // Starts the worker that tails the log and posts its new lines; the lines
  // the log holds at the start are indexed, not posted. False when a worker
  // exists already.
  bool StartTailing(const UString& logPath, TRef<TPostBox> postBox);

  // Valid once the worker has finished.
  bool Failed() const noexcept { return fFailed.load(); }
  bool Finished() const noexcept { return fFinished.load(); }
  const std::string& Buffer() const noexcept { return fBuffer; }
  // The 1-based position of the converted name of the source's last line in
  // the buffer, or 0.
  int32_t IndexOfSource(const UString& sourceName) const;

  void Cleanup() override;

private:
  void TailLog();
  void TakeLines(size_t start, bool report);

  TRef<TEvents> fEvents;
  UString fLogPath;
  TRef<TPostBox> fPostBox;
  std::string fBuffer;  // every byte of the log read so far
  // The worker adds to the index while any thread may ask it.
  mutable std::mutex fIndexLock;
  TIntHashList fIndex;  // upper-case UTF-8 source name -> position of its second field, under fIndexLock
  std::atomic<bool> fFailed{false};
  std::atomic<bool> fFinished{false};
};

// The monitor, made by the first call. Any thread.
TConvertMonitor* ConvertMonitor();
// Drops the monitor; the next call makes a new one.
void FinalizeConvertMonitor();

// The key under which source files are compared: upper case in the system
// locale, as UTF-8.
std::string UpperUtf8(const UString& text);

// Appends to buffer what the file holds beyond it. 0: read (or nothing new);
// 1: no such file; 2: no open succeeded within timeoutMs; 3: the file is
// shorter than the buffer, or fewer bytes arrived than it holds.
int32_t ReadNewBytes(const UString& path, int32_t timeoutMs, std::string& buffer);
// Skips CR and LF from pos (0-based) on; false past the end, else the length
// of the line that starts there.
bool NextLine(const std::string& data, size_t& pos, size_t& length);
// The file exists and others may write it.
bool IsWritableByOthers(const UString& path);

}  // namespace tamrel
