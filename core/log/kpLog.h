// The process-wide log. It starts as a TDumpLog, so the shipped program
// writes no log at all while its call sites still hand over their lines; a
// program that wants a log installs one of the writing logs of kxLog with
// SetLog at start-up. Workers may still be logging while the log is replaced
// or finalised, so every writer holds a reference to the log it writes to:
// a replaced log lives on until its last write has returned.
#pragma once

#include <cstdint>

#include "core/log/kxLog.h"

namespace tamrel {

// Standard output without a lock of its own.
class TStdLog : public TLog {
public:
  void WriteLine(const UString& line) override;
};

// Never nil between InitializeKpLog and FinalizeKpLog. The reference keeps
// the log alive for the caller even when another thread replaces it.
TRef<TLog> GetLog();
// Nil installs a new TDumpLog; another log releases the current one and
// takes its place; the current log again changes nothing.
void SetLog(TRef<TLog> log);
void SetDefaultLog();
// Write on the process-wide log, when there is one (the LogProc of Log).
void LogHookWrite(const UString& text);

// The text as UTF-8 and a line end on standard output.
void ConsoleWriteLine(const UString& text);
void ConsoleWriteLineInt(const UString& text, int32_t value);

// Installs the discarding log and points LogProc at LogHookWrite.
void InitializeKpLog();
void FinalizeKpLog();

}  // namespace tamrel
