#include "core/log/kpLog.h"

#include <cstdio>
#include <mutex>
#include <string>

#include "core/text/kxUTF8.h"

namespace tamrel {
namespace {

// Guards the reference itself; writing happens outside it, on a reference
// of the writer's own.
std::mutex gLogLock;
TRef<TLog> gLog;

// Swaps in the new log; the old one is released after the lock is left, so
// its clean-up (which may save a file) never runs under it.
void ReplaceLog(TRef<TLog> log) {
  std::unique_lock guard(gLogLock);
  std::swap(gLog, log);
  guard.unlock();
}

}  // namespace

void TStdLog::WriteLine(const UString& line) { ConsoleWriteLine(line); }

TRef<TLog> GetLog() {
  const std::lock_guard guard(gLogLock);
  return gLog;
}

void SetLog(TRef<TLog> log) {
  if (!log) {
    SetDefaultLog();
    return;
  }
  ReplaceLog(std::move(log));
}

void SetDefaultLog() { ReplaceLog(MakeRef<TDumpLog>()); }

void LogHookWrite(const UString& text) {
  if (const TRef<TLog> log = GetLog()) log->Write(text);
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
  ReplaceLog(nullptr);
}

}  // namespace tamrel
