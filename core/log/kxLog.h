// The diagnostic log: TLog builds lines (indent, optional thread and time
// prefixes, typed values, timers, run banners) and hands each finished line
// to its sink. Writing logs go to the console, a stream, memory saved as a
// file at the end, or a file; a log file is UTF-8 with a byte-order mark and
// CR LF after every line. The process-wide log itself (kpLog) discards
// everything unless a program installs one of these.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "core/containers/kxHashUtils.h"

namespace tamrel {

class TCriticalSection;
class TFileStream;
class TStream;

using TLogSink = TMethod<void(const UString& line)>;

class TLog : public TRefObject {
public:
  // The sink starts as the object's own WriteLine.
  TLog();

  // Receives a finished line; TLog itself drops it.
  virtual void WriteLine(const UString& line);
  // Builds the line and hands it to Sink.
  virtual void Write(const UString& text);

  void WriteEmptyLine() { Write(UString()); }
  void WriteInt(const UString& text, int32_t value, const UString& suffix = {});
  // Up to 16 decimals, trailing zeros dropped.
  void WriteFloat(const UString& text, double value, const UString& suffix = {});
  void WriteFloats(const UString& text, std::span<const double> values, const UString& suffix = {});
  void WriteFlag(const UString& text, bool value, const UString& suffix = {});
  void WriteHex(const UString& text, uint64_t value, int32_t digits, const UString& suffix = {});
  void WriteInts(const UString& text, std::span<const int32_t> values, const UString& suffix = {});
  void WriteIntPair(const UString& text, const TPoint& pair, const UString& suffix = {});
  void WriteIntQuad(const UString& text, const TRect& quad, const UString& suffix = {});
  // Text, the milliseconds since start (a LogTimerStart tick), suffix.
  void WriteElapsed(const UString& text, int64_t start, const UString& suffix = {});
  void WriteAndStartTimer(const UString& text, int64_t& start);
  // Writes a non-empty text, then indents later lines by two more blanks.
  void Indent(const UString& text = {});
  // Takes two blanks off the indent, then writes a non-empty text.
  void Unindent(const UString& text = {});
  void StartNamedTimer(std::string_view name);
  // Text, the milliseconds since StartNamedTimer (0 for a timer never
  // started), suffix; with neither text nor suffix: "name: N ms.".
  void WriteNamedTimer(std::string_view name, const UString& text = {}, const UString& suffix = {});
  // Framing lines of a run; they carry no thread or time prefix.
  void WriteStartBanner();
  void WriteStopBanner();

  const UString& IndentText() const { return fIndent; }

  TLogSink Sink;
  bool ShowThreadId = false;
  bool ShowTime = false;

protected:
  // The lock of a log that several threads share, nil for one that belongs
  // to one thread. Write runs under it, and so do the changes of the log's
  // own state (indent, timers, the prefix flags a banner switches off), so
  // a shared log never reads that state half changed.
  virtual TCriticalSection* StateLock() { return nullptr; }

private:
  void WriteBanner(char16_t rule, std::initializer_list<UString> lines);

  UString fIndent;
  TIntHashList fTimers;  // timer names to the low 32 bits of their start ticks
};

// The default process-wide log: builds nothing, writes nothing, keeps no
// state, so any thread may share it.
class TDumpLog : public TLog {
public:
  void Write(const UString&) override {}
};

// Serialises Write (line building and the sink) with its own lock, so
// several threads can share it.
class TExclLog : public TLog {
public:
  TExclLog();
  void Write(const UString& text) override;

protected:
  ~TExclLog() override;
  TCriticalSection* StateLock() override { return fLock.Get(); }

private:
  TRef<TCriticalSection> fLock;
};

// Standard output, under the log's lock.
class TConsoleLog : public TExclLog {
public:
  void WriteLine(const UString& line) override;
};

// Lines as UTF-8 with CR LF; an empty stream gets the byte-order mark first.
class TStreamLog : public TExclLog {
public:
  // A stream the log owns is held with a reference of its own until
  // CloseStream; a stream it does not own is borrowed and must outlive the
  // log or the next SetStream. Changing the stream waits for a line being
  // written.
  void SetStream(TStream* stream, bool owns);
  TStream* Stream() const { return fStream; }
  bool OwnsStream() const { return fOwnsStream; }

  void WriteLine(const UString& line) override;
  // Releases an owned stream; the log then has none.
  virtual void CloseStream();
  void Cleanup() override;

private:
  TStream* fStream = nullptr;
  bool fOwnsStream = false;
};

// Keeps the lines in memory and, when asked to, saves them at clean-up.
class TMemLog : public TStreamLog {
public:
  // With saveOnClose the file is fileName, or DefaultLogFileName when empty.
  TMemLog(bool saveOnClose, const UString& fileName = {});
  // Saves a non-empty stream to the file first (a failure is ignored).
  void CloseStream() override;
  const UString& FileName() const { return fFileName; }

private:
  UString fFileName;
};

class TFileLog : public TStreamLog {
public:
  // The file is fileName, or DefaultLogFileName when empty. A file that
  // cannot be written leaves the log writing to memory (the lines are lost).
  TFileLog(const UString& fileName = {}, bool append = false);
};

// A file opened for writing (created, or emptied unless append; at its end
// with append) that has been shown to accept a byte; nil on any failure.
TRef<TFileStream> OpenLogFile(const UString& fileName, bool append);

// --- Process-wide ---

// Where Log goes; kpLog points it at the process-wide log.
using TLogProc = void (*)(const UString& text);
extern TLogProc LogProc;
// The calling thread's number for the thread prefix; nothing sets it, so
// the prefix is written only by programs that do.
using TLogThreadIdHook = uint32_t (*)();
extern TLogThreadIdHook LogThreadIdHook;

void Log(const UString& text);
// "DD.MM.YYYY HH:MM:SS.ZZZ".
UString LogDateTimeText(const TDateComponents& date, const TTimeComponents& time);
UString LogNowText();
// Milliseconds since InitializeLog.
int32_t MsSinceStart();
// The bundle path with the extension ".log".
UString DefaultLogFileName();
// Stores the current tick in start and answers it.
int64_t LogTimerStart(int64_t& start);

// Records the start time.
void InitializeLog();

}  // namespace tamrel
