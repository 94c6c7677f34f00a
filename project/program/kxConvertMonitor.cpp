/*
 * Keeps the process-wide monitor of converted files and its optional log-tailing worker.
 * ConvertMonitor makes the single instance under a lock. StartTailing runs TailLog on a thread,
 * which uses ReadNewBytes to append the log's new bytes to fBuffer. TakeLines then splits those
 * bytes into "source,target" lines with NextLine, indexes each source under fIndexLock and posts a
 * TConvertFileInfo. IsConverted and ConvertedFile answer no whatever the index holds.
 */
#include "project/program/kxConvertMonitor.h"

#include <mutex>

#include "core/base/kpTime.h"
#include "core/files/kpFileUtils.h"
#include "core/files/kpFileUtilsEx.h"
#include "core/streams/kpFileStream.h"
#include "core/text/kxUTF8.h"
#include "core/text/macStringUtils.h"

namespace tamrel {

namespace {

// Failed opens are retried every 10 ms. The worker gives up after 5000 ms of failures and pauses
// 50 ms between reads. kOthersWrite is the POSIX others-write permission bit (octal 0002).
constexpr int32_t kOpenRetryMs = 10;
constexpr int32_t kLogOpenTimeoutMs = 5000;
constexpr int32_t kTailPauseMs = 50;
constexpr uint32_t kOthersWrite = 2;

// The codes ReadNewBytes returns; the header's numbers 0 to 3 name these in order.
enum TReadResult : int32_t { rr_Read = 0, rr_NoFile = 1, rr_NotOpened = 2, rr_Short = 3 };

// Guards only the creation and release of gMonitor, not the monitor's own state.
std::mutex gMonitorLock;
TRef<TConvertMonitor> gMonitor;

// Invalid UTF-8 gives an empty text.
UString DecodeField(const std::string& data, size_t start, size_t length) {
  UString text;
  // A zero length returns before decoding, so an empty field never reaches the decoder.
  if (length == 0) return text;
  if (!TryUtf8BufferToText(reinterpret_cast<const uint8_t*>(data.data()), static_cast<int32_t>(data.size()) - 1,
                           static_cast<int32_t>(start), static_cast<int32_t>(length), text))
    text.clear();
  return text;
}

}  // namespace

TConvertMonitor::TConvertMonitor() : fEvents(MakeRef<TEvents>(this, 16)) { HashIndexInit(fIndex); }

bool TConvertMonitor::IsConverted(const UString& /*fileName*/) const { return false; }

UString TConvertMonitor::ConvertedFile(const UString& /*fileName*/) const { return {}; }

// Answers false once Cleanup has released the table.
bool TConvertMonitor::Dispatch(int32_t event, TRefObject* data) { return fEvents && fEvents->Dispatch(event, data); }

bool TConvertMonitor::StartTailing(const UString& logPath, TRef<TPostBox> postBox) {
  // The state check and the thread start happen under one guard, so a second call sees the started
  // state and returns false.
  TMonitorGuard guard(*this);
  if (State() != as_NotStarted) return false;
  fLogPath = logPath;
  fPostBox = std::move(postBox);
  return StartThread(TWorkProc::Bind<&TConvertMonitor::TailLog>(this));
}

int32_t TConvertMonitor::IndexOfSource(const UString& sourceName) const {
  // The key is built before the lock is taken, so the locale case mapping runs outside it.
  const std::string key = UpperUtf8(sourceName);
  std::lock_guard lock(fIndexLock);
  return HashIndexFind(fIndex, key, 0);
}

void TConvertMonitor::TailLog() {
  for (int32_t pass = 0; !TerminateRequested(); ++pass) {
    const size_t start = fBuffer.size();
    const int32_t code = ReadNewBytes(fLogPath, kLogOpenTimeoutMs, fBuffer);
    // A log that cannot be opened in time, or that shrank, ends the worker with Failed set. A
    // missing log (rr_NoFile) only waits for the next pass.
    if (code == rr_NotOpened || code == rr_Short) {
      fFailed = true;
      break;
    }
    // The first pass only learns what the log held already.
    if (code == rr_Read) TakeLines(start, pass > 0);
    // Termination is checked again under the monitor's guard before the 50 ms pause.
    TMonitorGuard guard(*this);
    if (TerminateRequested()) break;
    SleepUnlocked(kTailPauseMs);
  }
  // Set on every exit, failure included, so Finished tells callers when Failed and the buffer are
  // final.
  fFinished = true;
}

void TConvertMonitor::TakeLines(size_t start, bool report) {
  size_t pos = start;
  size_t length = 0;
  while (NextLine(fBuffer, pos, length)) {
    const size_t end = pos + length;
    // A field ends at a comma only if the comma lies within the line. For "a.mov,b.mp4" at pos 0
    // (length 11): firstEnd is 5, second is 6 and secondEnd is 11. So "A.MOV" is indexed at 7 and
    // "b.mp4" is the target.
    size_t firstEnd = fBuffer.find(',', pos);
    if (firstEnd == std::string::npos || firstEnd > end) firstEnd = end;
    const size_t second = std::min(firstEnd + 1, end);
    size_t secondEnd = fBuffer.find(',', second);
    if (secondEnd == std::string::npos || secondEnd > end) secondEnd = end;
    // Lines with an empty source or an empty target are skipped without being indexed.
    if (firstEnd > pos && secondEnd > second) {
      const UString source = DecodeField(fBuffer, pos, firstEnd - pos);
      const std::string key = UpperUtf8(source);
      {
        std::lock_guard lock(fIndexLock);
        // The stored position is the 0-based offset plus one, so 0 can stand for not found.
        HashIndexAdd(fIndex, key, static_cast<int32_t>(second) + 1);
      }
      if (report && fPostBox)
        fPostBox->Post(1, MakeRef<TConvertFileInfo>(source, DecodeField(fBuffer, second, secondEnd - second)));
    }
    // Moving to the line end lets NextLine skip the line breaks that follow.
    pos = end;
  }
}

void TConvertMonitor::Cleanup() {
  // Event 0 tells subscribers that the monitor goes away, before the table and mailbox are dropped
  // and the base class finishes.
  if (fEvents) fEvents->Dispatch(0, nullptr);
  fEvents.Reset();
  fPostBox.Reset();
  TActiveMonitor::Cleanup();
}

TConvertMonitor* ConvertMonitor() {
  std::lock_guard lock(gMonitorLock);
  // Made lazily; after FinalizeConvertMonitor this makes a fresh instance.
  if (!gMonitor) gMonitor = MakeRef<TConvertMonitor>();
  return gMonitor.Get();
}

void FinalizeConvertMonitor() {
  TRef<TConvertMonitor> monitor;
  {
    std::lock_guard lock(gMonitorLock);
    // The monitor is moved out under the lock and terminated after the lock is released, so other
    // callers of ConvertMonitor are not held while the worker stops.
    monitor = std::move(gMonitor);
  }
  if (monitor) monitor->Terminate();
}

std::string UpperUtf8(const UString& text) { return Utf16ToUtf8(LocaleUpperCase(text)); }

int32_t ReadNewBytes(const UString& path, int32_t timeoutMs, std::string& buffer) {
  // A missing file is reported at once, without waiting.
  if (!PathIsFile(path)) return rr_NoFile;
  const int64_t start = MillisecondTicks();
  TRef<TFileStream> file;
  for (;;) {
    try {
      // Opened for reading with deny-none sharing, so the writer can keep the log open.
      file = TFileStream::CreateOpen(path, am_Read, dm_DenyNone, om_OpenExisting);
      break;
    } catch (const std::exception&) {
      // The writer may be replacing the file: try again.
    }
    if (MillisecondTicks() - start >= timeoutMs) return rr_NotOpened;
    SleepMs(kOpenRetryMs);
  }
  const int64_t size = file->GetSize();
  const auto have = static_cast<int64_t>(buffer.size());
  // A file smaller than what is already buffered has been truncated or replaced, and the buffered
  // bytes cannot be continued.
  if (size < have) return rr_Short;
  if (size == have) return rr_Read;
  buffer.resize(static_cast<size_t>(size));
  // Only the bytes past the buffered length are read. For example, 100 buffered bytes of a
  // 160-byte file means 60 bytes are read into offsets 100 to 159.
  file->SetPosition(have);
  const auto wanted = static_cast<int32_t>(size - have);
  const int32_t read =
      file->Read(std::span(reinterpret_cast<uint8_t*>(buffer.data() + have), static_cast<size_t>(wanted)), wanted);
  if (read < wanted) {
    // On a short read the buffer keeps only the bytes that arrived, so the next call resumes from
    // there.
    buffer.resize(static_cast<size_t>(have + std::max(read, 0)));
    return rr_Short;
  }
  return rr_Read;
}

bool NextLine(const std::string& data, size_t& pos, size_t& length) {
  while (pos < data.size() && (data[pos] == '\r' || data[pos] == '\n')) ++pos;
  if (pos >= data.size()) return false;
  // A line ends at the first CR or LF, so CRLF, LF and CR endings all work. The last line needs no
  // break.
  const size_t end = data.find_first_of("\r\n", pos);
  length = (end == std::string::npos ? data.size() : end) - pos;
  return true;
}

bool IsWritableByOthers(const UString& path) {
  TFileParams params;
  // False when the path is not a file or its info cannot be read.
  return PathIsFile(path) && GetFileInfo(path, params) && (params.Mode & kOthersWrite) != 0;
}

}  // namespace tamrel
