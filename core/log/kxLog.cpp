/*
 * Builds log lines in TLog and hands each one to Sink, which the constructor binds to the object's
 * own virtual WriteLine, so a subclass's WriteLine decides where lines go. Write puts the indent
 * first, then the thread number and the milliseconds since InitializeLog when their flags are set;
 * every typed writer formats its value and goes through Write. Changes to indent, named timers,
 * banners and streams run under StateLock: TLog answers nil, and TExclLog supplies its own lock.
 * Stream logs encode lines as UTF-8 with CR LF and close their stream at clean-up, and TMemLog
 * saves its memory to a file first.
 */
#include "core/log/kxLog.h"

#include <exception>

#include "core/time/kpDateTime.h"
#include "core/streams/kpFileStream.h"
#include "core/files/kpFileUtils.h"
#include "core/log/kpLog.h"
#include "core/threads/kpThreads2.h"
#include "core/base/kpTime.h"
#include "core/time/kxDateTimeUtils.h"
#include "core/streams/kxStream.h"
#include "core/text/kxUTF8.h"

namespace tamrel {

// Stays nil until kpLog installs its hook; while it is nil, Log drops every text.
TLogProc LogProc = nullptr;
TLogThreadIdHook LogThreadIdHook = nullptr;

namespace {

// Both stay zero until InitializeLog: the start banner shows gStartTime, and MsSinceStart counts
// from gStartTick.
TDateTime gStartTime{};
int64_t gStartTick = 0;

// Length of a banner's rule line in characters.
constexpr int32_t kBannerWidth = 64;
constexpr int32_t kFloatDecimals = 16;
// Digit count handed to NumberToHex for the thread prefix.
constexpr int32_t kThreadIdDigits = 4;
// CR LF, written after every line a stream log writes.
constexpr uint8_t kLineEnd[2] = {0x0D, 0x0A};

// Puts ", " between the formatted items, so {1, 2, 3} gives "1, 2, 3"; an empty span gives empty
// text.
template <class T, class Format>
UString JoinValues(std::span<const T> values, Format format) {
  UString text;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) text += u", ";
    text += format(values[i]);
  }
  return text;
}

UString FloatText(double value) { return FloatToTextTrimmed(value, kFloatDecimals); }

// Holds a log's state lock, when it has one, for a scope.
class TStateGuard {
public:
  explicit TStateGuard(TCriticalSection* lock) : fLock(lock) {
    if (fLock) fLock->Enter();
  }
  ~TStateGuard() {
    if (fLock) fLock->Leave();
  }
  TStateGuard(const TStateGuard&) = delete;
  TStateGuard& operator=(const TStateGuard&) = delete;

private:
  TCriticalSection* fLock;
};

// Switches the prefixes off for a banner and back on, also when a write
// raises.
class TPrefixPause {
public:
  // Remembers both flags so the destructor can put them back even when a write raises.
  explicit TPrefixPause(TLog& log) : fLog(log), fThreadId(log.ShowThreadId), fTime(log.ShowTime) {
    log.ShowThreadId = false;
    log.ShowTime = false;
  }
  ~TPrefixPause() {
    fLog.ShowThreadId = fThreadId;
    fLog.ShowTime = fTime;
  }
  TPrefixPause(const TPrefixPause&) = delete;
  TPrefixPause& operator=(const TPrefixPause&) = delete;

private:
  TLog& fLog;
  bool fThreadId;
  bool fTime;
};

}  // namespace

// --- TLog ---

TLog::TLog() : Sink(TLogSink::Bind<&TLog::WriteLine>(this)) {}

// The base log drops every line; the writing logs override this.
void TLog::WriteLine(const UString&) {}

void TLog::Write(const UString& text) {
  // Example: with an indent of two blanks and ShowTime set at 1500 ms, "ok" becomes "  [1500] ok".
  UString line = fIndent;
  // The thread prefix needs both the flag and an installed hook; the flag alone adds nothing.
  if (ShowThreadId && LogThreadIdHook) line += u"#" + NumberToHex(LogThreadIdHook(), kThreadIdDigits) + u" ";
  if (ShowTime) line += u"[" + IntegerToText(MsSinceStart()) + u"] ";
  line += text;
  // Goes through Sink rather than calling WriteLine, so rebinding Sink redirects every line.
  Sink(line);
}

void TLog::WriteInt(const UString& text, int32_t value, const UString& suffix) {
  Write(text + IntegerToText(value) + suffix);
}

void TLog::WriteFloat(const UString& text, double value, const UString& suffix) {
  Write(text + FloatText(value) + suffix);
}

void TLog::WriteFloats(const UString& text, std::span<const double> values, const UString& suffix) {
  Write(text + JoinValues(values, FloatText) + suffix);
}

void TLog::WriteFlag(const UString& text, bool value, const UString& suffix) {
  Write(text + (value ? u"True" : u"False") + suffix);
}

void TLog::WriteHex(const UString& text, uint64_t value, int32_t digits, const UString& suffix) {
  Write(text + NumberToHex(value, digits) + suffix);
}

void TLog::WriteInts(const UString& text, std::span<const int32_t> values, const UString& suffix) {
  Write(text + JoinValues(values, IntegerToText) + suffix);
}

void TLog::WriteIntPair(const UString& text, const TPoint& pair, const UString& suffix) {
  // A point (3, 4) is written as "3, 4" after the text.
  const int32_t values[] = {pair.X, pair.Y};
  WriteInts(text, values, suffix);
}

void TLog::WriteIntQuad(const UString& text, const TRect& quad, const UString& suffix) {
  const int32_t values[] = {quad.Left, quad.Top, quad.Right, quad.Bottom};
  WriteInts(text, values, suffix);
}

void TLog::WriteElapsed(const UString& text, int64_t start, const UString& suffix) {
  // The start value must come from MillisecondTicks, as LogTimerStart stores it.
  Write(text + Int64ToText(MillisecondTicks() - start) + suffix);
}

void TLog::WriteAndStartTimer(const UString& text, int64_t& start) {
  Write(text);
  LogTimerStart(start);
}

void TLog::Indent(const UString& text) {
  const TStateGuard guard(StateLock());
  // Written before the indent grows, so the heading stays at the outer level.
  if (!text.empty()) Write(text);
  fIndent += u"  ";
}

void TLog::Unindent(const UString& text) {
  const TStateGuard guard(StateLock());
  // Shrinks first, so the closing line lines up with its heading; on an indent shorter than two
  // blanks, erase removes what is left.
  fIndent.erase(0, 2);
  if (!text.empty()) Write(text);
}

void TLog::StartNamedTimer(std::string_view name) {
  const TStateGuard guard(StateLock());
  // Keeps only the low 32 bits of the tick.
  HashIndexAdd(fTimers, name, static_cast<int32_t>(MillisecondTicks()));
}

void TLog::WriteNamedTimer(std::string_view name, const UString& text, const UString& suffix) {
  const TStateGuard guard(StateLock());
  const auto now = static_cast<int32_t>(MillisecondTicks());
  // The current tick is the fallback, so a name never started gives 0 ms.
  const int32_t started = HashIndexFind(fTimers, name, now);
  // Unsigned subtraction survives a wrap: started 2147483600 and now 2147483700, read as
  // -2147483596, still give 100.
  const auto elapsed = static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(started));
  if (text.empty() && suffix.empty()) {
    // The name arrives as UTF-8 and is converted for the line.
    Write(Utf8ToUtf16(std::string(name)) + u": " + IntegerToText(elapsed) + u" ms.");
    return;
  }
  Write(text + IntegerToText(elapsed) + suffix);
}

void TLog::WriteBanner(char16_t rule, std::initializer_list<UString> lines) {
  // Other writers wait, so their lines keep their prefixes and stay out of
  // the banner.
  const TStateGuard guard(StateLock());
  // Declared after the guard, so the flags are restored before the lock is left.
  const TPrefixPause pause(*this);
  const UString ruleLine(kBannerWidth, rule);
  // An empty line sets the banner apart from the lines before it.
  Write(UString());
  Write(ruleLine);
  for (const UString& line : lines) Write(line);
  Write(ruleLine);
}

void TLog::WriteStartBanner() {
  // Shows the time recorded by InitializeLog, not the time the banner is written.
  WriteBanner(u'=', {u"Program : " + BundlePath,
                     u"started : " + LogDateTimeText(gStartTime.DatePart(), gStartTime.TimePart())});
}

void TLog::WriteStopBanner() {
  // The work time is MsSinceStart at the moment the banner is written.
  WriteBanner(u'-', {u"Program stoped : " + LogNowText() + u" (work time : " + IntegerToText(MsSinceStart()) +
                     u" ms)"});
}

// --- TExclLog and the console ---

TExclLog::TExclLog() : fLock(MakeRef<TCriticalSection>()) {}

TExclLog::~TExclLog() = default;

void TExclLog::Write(const UString& text) {
  // Building the line and the sink both run under the lock, so lines from several threads never
  // interleave.
  const TCriticalSectionGuard guard(fLock.Get());
  TLog::Write(text);
}

void TConsoleLog::WriteLine(const UString& line) { ConsoleWriteLine(line); }

// --- Stream logs ---

void TStreamLog::SetStream(TStream* stream, bool owns) {
  const TStateGuard guard(StateLock());
  if (stream != fStream) {
    // CloseStream is virtual, so on a TMemLog a change of stream first saves the old contents.
    CloseStream();
    fStream = stream;
    if (owns) TRefObject::AddReference(fStream);
  } else if (owns != fOwnsStream && fStream) {
    // The same stream changes hands: take or give up the log's reference.
    if (owns)
      TRefObject::AddReference(fStream);
    else
      TRefObject::DropReference(fStream);
  }
  // Recorded on every path, so CloseStream later drops a reference only when the log took one.
  fOwnsStream = owns;
}

void TStreamLog::WriteLine(const UString& line) {
  if (!fStream) return;
  // The mark goes only into an empty stream, so a file opened for appending gets no second mark.
  if (fStream->GetSize() == 0) fStream->Write(kUtf8ByteOrderMark, 3);
  const TUTF8String bytes = Utf16ToUtf8(line);
  fStream->Write(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
                 static_cast<int32_t>(bytes.size()));
  fStream->Write(kLineEnd, 2);
}

void TStreamLog::CloseStream() {
  const TStateGuard guard(StateLock());
  // The field is cleared before the reference is dropped, so the log never points at a released
  // stream.
  TStream* stream = std::exchange(fStream, nullptr);
  if (fOwnsStream && stream) TRefObject::DropReference(stream);
}

void TStreamLog::Cleanup() {
  // The stream closes before the base clean-up runs.
  CloseStream();
  TExclLog::Cleanup();
}

TMemLog::TMemLog(bool saveOnClose, const UString& fileName) {
  const TRef<TMemoryStream> memory = MakeRef<TMemoryStream>();
  // SetStream's own reference keeps the memory stream alive once the local reference goes away.
  SetStream(memory.Get(), true);
  // Without saveOnClose the file name stays empty, so CloseStream saves nothing.
  if (saveOnClose) fFileName = fileName.empty() ? DefaultLogFileName() : fileName;
}

void TMemLog::CloseStream() {
  const TStateGuard guard(StateLock());
  // An empty stream writes no file, and SaveStreamToFile's result is not checked.
  if (!fFileName.empty() && Stream() && Stream()->GetSize() > 0) SaveStreamToFile(Stream(), fFileName);
  // Cleared so that a second CloseStream saves nothing more.
  fFileName.clear();
  TStreamLog::CloseStream();
}

TFileLog::TFileLog(const UString& fileName, bool append) {
  TRef<TStream> stream = OpenLogFile(fileName.empty() ? DefaultLogFileName() : fileName, append);
  // A file that cannot be opened falls back to memory, so the log still has a stream.
  if (!stream) stream = MakeRef<TMemoryStream>();
  SetStream(stream.Get(), true);
}

TRef<TFileStream> OpenLogFile(const UString& fileName, bool append) {
  try {
    TRef<TFileStream> stream =
        TFileStream::CreateOpen(fileName, am_ReadWrite, dm_DenyWrite, append ? om_OpenAlways : om_CreateAlways);
    // With append, writing resumes at the end of the existing contents.
    if (append) stream->SetPosition(stream->GetSize());
    // Prove the file takes a byte, then leave it as it was.
    const int64_t position = stream->GetPosition();
    const int64_t size = stream->GetSize();
    stream->WriteByte(' ');
    stream->SetSize(size);
    stream->SetPosition(position);
    return stream;
  } catch (const std::exception&) {
    return nullptr;
  }
}

// --- Process-wide ---

void Log(const UString& text) {
  if (LogProc) LogProc(text);
}

UString LogDateTimeText(const TDateComponents& date, const TTimeComponents& time) {
  // An empty format makes FormatDate use its own default.
  return FormatDate(date, UString()) + u" " + FormatTime(time, kTimeFormatFull);
}

UString LogNowText() {
  const TDateTime now = CurrentLocalTime();
  return LogDateTimeText(now.DatePart(), now.TimePart());
}

// The difference is truncated to 32 bits and wraps after 2^31 ms, about 24.8 days.
int32_t MsSinceStart() { return static_cast<int32_t>(MillisecondTicks() - gStartTick); }

// The log file sits next to the bundle and takes its name.
UString DefaultLogFileName() { return ReplaceExtension(BundlePath, u".log"); }

int64_t LogTimerStart(int64_t& start) {
  start = MillisecondTicks();
  return start;
}

// Must run before any banner or time prefix, or they count from tick zero.
void InitializeLog() {
  gStartTime = CurrentLocalTime();
  gStartTick = MillisecondTicks();
}

}  // namespace tamrel
