/*
 * Keeps the process-wide log in one unguarded reference and routes Log's hook to it.
 * InitializeKpLog installs the discarding TDumpLog before pointing LogProc at LogHookWrite;
 * FinalizeKpLog clears LogProc first and only then drops the log.
 */
#include "core/kpLog.h"

#include <cstdio>
#include <string>

#include "core/kxUTF8.h"

namespace tamrel {
namespace {

TRef<TLog> gLog;

}  // namespace

void TStdLog::WriteLine(const UString& line) { ConsoleWriteLine(line); }

TLog* GetLog() { return gLog.Get(); }

void SetLog(TRef<TLog> log) {
  if (!log) {
    SetDefaultLog();
    return;
  }
  // Passing the log that is already current leaves the reference untouched.
  if (log != gLog) gLog = std::move(log);
}

void SetDefaultLog() { gLog = MakeRef<TDumpLog>(); }

void LogHookWrite(const UString& text) {
  if (TLog* log = GetLog()) log->Write(text);
}

void ConsoleWriteLine(const UString& text) {
  std::string bytes = Utf16ToUtf8(text);
  bytes += '\n';
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

void ConsoleWriteLineInt(const UString& text, int32_t value) { ConsoleWriteLine(text + IntegerToText(value)); }

void InitializeKpLog() {
  SetDefaultLog();
  LogProc = &LogHookWrite;
}

void FinalizeKpLog() {
  LogProc = nullptr;
  gLog.Reset();
}

}  // namespace tamrel
