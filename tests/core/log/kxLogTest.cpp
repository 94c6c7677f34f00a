/*
 * Tests the logging module. They cover the process-wide log that GetLog and SetLog swap, the
 * exclusive locking that keeps a multi-line write together, and the formatting of typed values,
 * indents, time and thread prefixes, named timers and banners. They also check the exact bytes
 * that stream, file and memory logs produce. TGatedLog parks a writer inside Write at a chosen
 * line until the test opens the gate, so a test can replace or share a log at that moment. TGate
 * and TTally keep observations outside the logs, so they can still be read after the logs are
 * released. Stream output starts with a UTF-8 byte order mark and ends each line with CR LF.
 */
#include "core/log/kxLog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core/streams/kpFileStream.h"
#include "core/log/kpLog.h"
#include "core/text/kxUTF8.h"
#include "tests/core/TestFolder.h"
#include "tests/core/WaitHelpers.h"

namespace tamrel {
namespace {

// Keeps every finished line.
class TRecordLog : public TLog {
public:
  // Receives each finished line, with any indent and prefixes already added, as it will be
  // written.
  void WriteLine(const UString& line) override { Lines.push_back(Utf16ToUtf8(line)); }
  std::vector<std::string> Lines;
};

// What a gated log saw, kept outside the log so it can be read after the
// log is gone.
struct TGate {
  std::string HoldAfter;  // a line after whose Write the writer waits for Open
  // Set by the writer once it is parked.
  std::atomic<bool> Held{false};
  // Set by the test to release the parked writer.
  std::atomic<bool> Open{false};
  // Set in Cleanup, so a test can tell when the log was released.
  std::atomic<bool> CleanedUp{false};
  std::vector<std::string> Lines;  // written under the log's lock
};

// A shared log that records its lines and stops after writing a given one,
// between the lines of a larger write (a banner, an indent).
class TGatedLog : public TExclLog {
public:
  explicit TGatedLog(TGate& gate) : fGate(gate) {}
  void WriteLine(const UString& line) override { fGate.Lines.push_back(Utf16ToUtf8(line)); }
  void Write(const UString& text) override {
    TGate& gate = fGate;  // the wait must not touch a log released meanwhile
    TExclLog::Write(text);
    // The wait comes after the base Write, so the held line is already in Lines when the test
    // looks.
    if (Utf16ToUtf8(text) != gate.HoldAfter) return;
    gate.Held = true;
    testing::WaitUntil([&gate] { return gate.Open.load(); });
  }
  // Cleanup runs when the log is released, and the flag makes that moment visible to the test.
  void Cleanup() override {
    fGate.CleanedUp = true;
    TExclLog::Cleanup();
  }

private:
  TGate& fGate;
};

std::string StreamBytes(TStream* stream) {
  // Sizes the string to the stream and reads it back from the start.
  std::string bytes(static_cast<size_t>(stream->GetSize()), '\0');
  stream->SetPosition(0);
  stream->ReadAnsiChars(bytes, 1, static_cast<int32_t>(bytes.size()));
  return bytes;
}

TEST(Log, DefaultLogDiscardsEverything) {
  // Until SetLog installs a log, GetLog returns a TDumpLog, which prints nothing, not even
  // banners.
  TRef<TLog> log = GetLog();
  ASSERT_TRUE(log);
  EXPECT_NE(dynamic_cast<TDumpLog*>(log.Get()), nullptr);
  ::testing::internal::CaptureStdout();
  log->Write(u"not written");
  log->WriteInt(u"n = ", 5);
  log->WriteStartBanner();
  Log(u"through the log procedure");
  std::fflush(stdout);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST(Log, SetLogReplacesAndRestores) {
  TRef<TRecordLog> record = MakeRef<TRecordLog>();
  SetLog(record);
  EXPECT_EQ(GetLog().Get(), record.Get());
  SetLog(record);  // the same log again changes nothing
  // A count of 2 means record plus a single process reference, even though the same log was set
  // twice.
  EXPECT_EQ(record->RefCount(), 2);
  Log(u"routed");
  EXPECT_EQ(record->Lines, std::vector<std::string>{"routed"});
  SetLog(nullptr);
  EXPECT_NE(dynamic_cast<TDumpLog*>(GetLog().Get()), nullptr);
  EXPECT_EQ(record->RefCount(), 1);  // the replaced log lost the process's reference
}

// While Log() runs, the writer keeps its own reference to the log, so letting go of the process
// reference mid-write delays Cleanup until the write returns.
TEST(Log, ReplacedLogLivesUntilItsWriteReturns) {
  TGate gate;
  gate.HoldAfter = "in flight";
  SetLog(MakeRef<TGatedLog>(gate));
  std::thread writer([] { Log(u"in flight"); });
  ASSERT_TRUE(testing::WaitUntil([&gate] { return gate.Held.load(); }));
  SetLog(nullptr);  // the process lets go while the write is still running
  // Gives an early release time to happen before CleanedUp is checked.
  testing::GiveOtherThreadsTime();
  EXPECT_FALSE(gate.CleanedUp);
  gate.Open = true;
  writer.join();
  EXPECT_TRUE(gate.CleanedUp);  // released by the writer, after its write
  EXPECT_NE(dynamic_cast<TDumpLog*>(GetLog().Get()), nullptr);
}

// What the logs of one test saw, kept outside them so it can be read after
// they are gone.
struct TTally {
  std::atomic<int64_t> Lines{0};
  std::atomic<int32_t> Made{0};
  std::atomic<int32_t> Released{0};
};

// A shared log that only counts its lines and its life.
class TTallyLog : public TExclLog {
public:
  explicit TTallyLog(TTally& tally) : fTally(tally) { ++fTally.Made; }
  void WriteLine(const UString&) override { ++fTally.Lines; }
  void Cleanup() override {
    ++fTally.Released;
    TExclLog::Cleanup();
  }

private:
  TTally& fTally;
};

// Three threads each write two lines per round while the main thread replaces the log 2000 times.
TEST(Log, ReplacingTheLogWhileThreadsWrite) {
  TTally tally;
  SetLog(MakeRef<TTallyLog>(tally));
  std::atomic<bool> stop{false};
  std::atomic<int64_t> rounds{0};
  std::vector<std::thread> writers;
  for (int t = 0; t < 3; ++t)
    writers.emplace_back([&] {
      while (!stop) {
        Log(u"busy");
        GetLog()->WriteInt(u"n=", 1);
        ++rounds;
      }
    });
  // The 2000 replacements plus the first log make 2001 logs in all.
  for (int i = 0; i < 2000; ++i) SetLog(MakeRef<TTallyLog>(tally));
  stop = true;
  for (std::thread& writer : writers) writer.join();
  // Releases the last log, so Released can reach 2001.
  SetLog(nullptr);
  // No line was lost on the way to a log being replaced, and every log was
  // released once.
  EXPECT_EQ(tally.Lines, 2 * rounds);
  EXPECT_EQ(tally.Made, 2001);
  EXPECT_EQ(tally.Released, 2001);
}

// The banner writer parks right after the "Program :" line, and the other thread's write must wait
// until the whole banner is out.
TEST(Log, BannerOfASharedLogKeepsOtherWritersOut) {
  TGate gate;
  gate.HoldAfter = "Program : " + Utf16ToUtf8(BundlePath);
  TRef<TGatedLog> log = MakeRef<TGatedLog>(gate);
  log->ShowTime = true;
  std::thread banner([&log] { log->WriteStartBanner(); });
  ASSERT_TRUE(testing::WaitUntil([&gate] { return gate.Held.load(); }));
  std::thread other([&log] { log->Write(u"other"); });
  testing::GiveOtherThreadsTime();
  gate.Open = true;
  banner.join();
  other.join();
  // The banner's five lines come first. The sixth line is the other write, which carries the time
  // prefix that banner lines leave out.
  ASSERT_EQ(gate.Lines.size(), 6u);
  EXPECT_EQ(gate.Lines[4], std::string(64, '='));  // the banner is whole
  EXPECT_TRUE(std::regex_match(gate.Lines[5], std::regex(R"(\[\d+\] other)"))) << gate.Lines[5];
}

// Four threads each run 300 rounds of indent, timer start, timer write and unindent on one shared
// TMemLog.
TEST(Log, SharedLogStateUnderManyThreads) {
  TRef<TMemLog> log = MakeRef<TMemLog>(false);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&log, t] {
      const std::string own = "timer" + std::to_string(t);
      for (int i = 0; i < 300; ++i) {
        log->Indent(u"in");
        log->StartNamedTimer(own + "." + std::to_string(i));  // grows the shared timer table
        // i / 2 names a timer started in this round or an earlier one, so every timer that is
        // written exists.
        log->WriteNamedTimer(own + "." + std::to_string(i / 2));
        log->Unindent(u"out");
      }
    });
  for (std::thread& thread : threads) thread.join();
  // The indent is empty again because each thread's indent and unindent calls pair up.
  EXPECT_EQ(log->IndentText(), u"");
  const std::string bytes = StreamBytes(log->Stream());
  int lines = 0;
  // Starting at 3 skips the byte order mark. Each line must be "in", "out" or a timer line after
  // an even number of spaces, and the 3 lines per round give 3600.
  for (size_t start = 3; start < bytes.size(); ++lines) {
    const size_t end = bytes.find("\r\n", start);
    ASSERT_NE(end, std::string::npos);
    const std::string line = bytes.substr(start, end - start);
    ASSERT_TRUE(std::regex_match(line, std::regex(R"(( {2})*(in|out|timer\d\.\d+: \d+ ms\.))"))) << line;
    start = end + 2;
  }
  EXPECT_EQ(lines, 4 * 300 * 3);
}

TEST(Log, TypedLines) {
  TRef<TRecordLog> log = MakeRef<TRecordLog>();
  log->WriteEmptyLine();
  log->WriteInt(u"n=", -12, u";");
  log->WriteFloat(u"x=", 1.5);
  log->WriteFloat(u"y=", 2.0, u" s");
  const double floats[] = {0.25, -3.0, 1e-3};
  log->WriteFloats(u"f: ", floats);
  log->WriteFlag(u"on: ", true);
  log->WriteFlag(u"off: ", false);
  log->WriteHex(u"h=", 255, 4);
  log->WriteHex(u"big=", 0x123456789ULL, 2);
  const int32_t ints[] = {1, -2, 3};
  log->WriteInts(u"i: ", ints, u".");
  log->WriteIntPair(u"p ", MakePoint(3, 4));
  log->WriteIntQuad(u"r ", MakeRect(1, 2, 3, 4));
  // Floats use their shortest text (2.0 gives "2") and flags show as True or False. Hex is upper
  // case and padded to the given digits but never cut. Arrays are joined by ", " and the suffix
  // follows the last item.
  EXPECT_EQ(log->Lines, (std::vector<std::string>{"", "n=-12;", "x=1.5", "y=2 s", "f: 0.25, -3, 0.001", "on: True",
                                                  "off: False", "h=00FF", "big=123456789", "i: 1, -2, 3.",
                                                  "p 3, 4", "r 1, 2, 3, 4"}));
}

TEST(Log, IndentAndUnindent) {
  TRef<TRecordLog> log = MakeRef<TRecordLog>();
  // Unindent at depth zero leaves the indent empty.
  log->Unindent();  // nothing to take off
  EXPECT_EQ(log->IndentText(), u"");
  log->Indent(u"begin");
  log->Write(u"inner");
  log->Indent();
  log->Write(u"deeper");
  log->Unindent();
  log->Unindent(u"end");
  // Each Indent adds two spaces. The text passed to Indent is written at the old depth, and the
  // text passed to Unindent at the new one.
  EXPECT_EQ(log->Lines, (std::vector<std::string>{"begin", "  inner", "    deeper", "end"}));
}

TEST(Log, TimePrefixAndThreadPrefix) {
  TRef<TRecordLog> log = MakeRef<TRecordLog>();
  log->ShowTime = true;
  // The shown time falls between two MsSinceStart readings, which places it on the same clock.
  const int32_t before = MsSinceStart();
  log->Write(u"text");
  const int32_t after = MsSinceStart();
  std::smatch match;
  ASSERT_TRUE(std::regex_match(log->Lines[0], match, std::regex(R"(\[(\d+)\] text)"))) << log->Lines[0];
  const int32_t shown = std::stoi(match[1]);
  EXPECT_GE(shown, before);
  EXPECT_LE(shown, after);

  log->ShowThreadId = true;  // without a hook no thread prefix is written
  log->ShowTime = false;
  log->Write(u"a");
  // With a hook installed, the id is written after the indent as '#' and four upper-case hex
  // digits, so 10 becomes "#000A".
  LogThreadIdHook = +[]() -> uint32_t { return 10; };
  log->Indent();
  log->Write(u"b");
  // The hook is cleared so that no other test gets thread prefixes.
  LogThreadIdHook = nullptr;
  EXPECT_EQ(log->Lines[1], "a");
  EXPECT_EQ(log->Lines[2], "  #000A b");
}

TEST(Log, NamedTimers) {
  TRef<TRecordLog> log = MakeRef<TRecordLog>();
  log->WriteNamedTimer("never");
  log->StartNamedTimer("load");
  log->WriteNamedTimer("load");
  log->WriteNamedTimer("load", u"took ", u" ms");
  // A timer that was never started reports 0 ms.
  EXPECT_EQ(log->Lines[0], "never: 0 ms.");
  EXPECT_TRUE(std::regex_match(log->Lines[1], std::regex(R"(load: \d+ ms\.)"))) << log->Lines[1];
  // A custom prefix and suffix replace the "name: " and " ms." parts.
  EXPECT_TRUE(std::regex_match(log->Lines[2], std::regex(R"(took \d+ ms)"))) << log->Lines[2];

  int64_t start = 0;
  log->WriteAndStartTimer(u"go", start);
  // WriteAndStartTimer writes "go" as Lines[3] and stores a positive start value, from which
  // WriteElapsed measures.
  EXPECT_GT(start, 0);
  log->WriteElapsed(u"after ", start, u" ms");
  EXPECT_TRUE(std::regex_match(log->Lines[4], std::regex(R"(after \d+ ms)"))) << log->Lines[4];
}

TEST(Log, BannersFrameTheRunWithoutPrefixes) {
  TRef<TRecordLog> log = MakeRef<TRecordLog>();
  log->ShowTime = true;
  log->WriteStartBanner();
  log->WriteStopBanner();
  EXPECT_TRUE(log->ShowTime);  // restored
  // The start banner has five lines and the stop banner four, none with a time prefix even though
  // ShowTime is on.
  ASSERT_EQ(log->Lines.size(), 9u);
  EXPECT_EQ(log->Lines[0], "");
  EXPECT_EQ(log->Lines[1], std::string(64, '='));
  EXPECT_EQ(log->Lines[2], "Program : " + Utf16ToUtf8(BundlePath));
  EXPECT_TRUE(std::regex_match(log->Lines[3], std::regex(R"(started : \d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d\.\d{3})")))
      << log->Lines[3];
  EXPECT_EQ(log->Lines[4], std::string(64, '='));
  EXPECT_EQ(log->Lines[5], "");
  EXPECT_EQ(log->Lines[6], std::string(64, '-'));
  EXPECT_TRUE(std::regex_match(
      log->Lines[7], std::regex(R"(Program stoped : \d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d\.\d{3} \(work time : \d+ ms\))")))
      << log->Lines[7];
  EXPECT_EQ(log->Lines[8], std::string(64, '-'));
}

TEST(Log, DateTimeText) {
  // Day and month come first and each field is zero-padded, so March 5, 2024 at 09:05:07.042
  // becomes "05.03.2024 09:05:07.042".
  EXPECT_EQ(LogDateTimeText({2024, 3, 0, 5}, {9, 5, 7, 42}), u"05.03.2024 09:05:07.042");
}

TEST(Log, ConsoleLogsWriteLines) {
  TRef<TConsoleLog> console = MakeRef<TConsoleLog>();
  TRef<TStdLog> plain = MakeRef<TStdLog>();
  ::testing::internal::CaptureStdout();
  console->Write(u"caf\u00E9");
  plain->Write(u"two");
  ConsoleWriteLineInt(u"n=", 7);
  std::fflush(stdout);
  // Console and standard logs write UTF-8 and end lines with a bare newline, on the same stdout
  // that ConsoleWriteLineInt uses.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "caf\xC3\xA9\ntwo\nn=7\n");
}

TEST(Log, SharedExclusiveLogKeepsLinesWhole) {
  // false means the log is not saved when it is released. The four threads write 200 lines each,
  // and all 800 must come out whole.
  TRef<TMemLog> log = MakeRef<TMemLog>(false);
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t)
    writers.emplace_back([&log, t] {
      for (int i = 0; i < 200; ++i) log->WriteInt(u"thread " + IntegerToText(t) + u" line ", i);
    });
  for (std::thread& writer : writers) writer.join();
  const std::string bytes = StreamBytes(log->Stream());
  ASSERT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF");
  int lines = 0;
  for (size_t start = 3; start < bytes.size(); ++lines) {
    const size_t end = bytes.find("\r\n", start);
    ASSERT_NE(end, std::string::npos);
    ASSERT_TRUE(std::regex_match(bytes.substr(start, end - start), std::regex(R"(thread \d line \d+)")));
    start = end + 2;
  }
  EXPECT_EQ(lines, 800);
}

using LogFileTest = TestFolder;

TEST_F(LogFileTest, FileLogBytesAndAppending) {
  {
    TRef<TFileLog> log = MakeRef<TFileLog>(Path("run.log"));
    log->Write(u"first \u00E9");
    log->Write(u"second");
  }
  // A new file starts with the byte order mark.
  EXPECT_EQ(ReadFile("run.log"), "\xEF\xBB\xBF" "first \xC3\xA9\r\nsecond\r\n");
  {
    TRef<TFileLog> log = MakeRef<TFileLog>(Path("run.log"), true);
    log->Write(u"third");
  }
  // With true, the log appends to the file without a second mark.
  EXPECT_EQ(ReadFile("run.log"), "\xEF\xBB\xBF" "first \xC3\xA9\r\nsecond\r\nthird\r\n");
  {
    TRef<TFileLog> log = MakeRef<TFileLog>(Path("run.log"), false);  // emptied
    log->Write(u"new");
  }
  // With false, the file is emptied and starts again with a fresh mark.
  EXPECT_EQ(ReadFile("run.log"), "\xEF\xBB\xBFnew\r\n");
}

TEST_F(LogFileTest, OpenLogFileLeavesTheFileAsItWas) {
  MakeFile("old.log", "abc");
  TRef<TFileStream> stream = OpenLogFile(Path("old.log"), true);
  ASSERT_TRUE(stream);
  // With true, the stream opens at the end of the file, and closing it leaves the contents
  // unchanged.
  EXPECT_EQ(stream->GetPosition(), 3);
  EXPECT_EQ(stream->GetSize(), 3);
  stream.Reset();
  EXPECT_EQ(ReadFile("old.log"), "abc");
  // A file inside a missing folder gives a null stream.
  EXPECT_FALSE(OpenLogFile(Path("missing/folder/x.log"), false));
}

TEST_F(LogFileTest, UnwritableFileLogKeepsWorkingInMemory) {
  TRef<TFileLog> log = MakeRef<TFileLog>(Path("missing/folder/x.log"));
  log->Write(u"kept in memory");
  ASSERT_NE(log->Stream(), nullptr);
  // If the file cannot be opened, the log falls back to a TMemoryStream, so writes are still kept.
  EXPECT_NE(dynamic_cast<TMemoryStream*>(log->Stream()), nullptr);
  EXPECT_EQ(StreamBytes(log->Stream()), "\xEF\xBB\xBFkept in memory\r\n");
}

TEST_F(LogFileTest, MemoryLogSavesOnlyWhenAskedAndNotEmpty) {
  const UString savedBundle = BundlePath;
  BundlePath = Path("Tamrel.app");
  // The name replaces the bundle's extension with ".log" in the same folder, so "Tamrel.app"
  // becomes "Tamrel.log".
  EXPECT_EQ(DefaultLogFileName(), Path("Tamrel.log"));

  // Saving is asked for but nothing was written, so no file appears.
  TRef<TMemLog>(MakeRef<TMemLog>(true)).Reset();  // nothing logged: nothing saved
  EXPECT_FALSE(std::filesystem::exists(Native("Tamrel.log")));
  {
    TRef<TMemLog> log = MakeRef<TMemLog>(false);
    log->Write(u"never saved");
  }
  EXPECT_FALSE(std::filesystem::exists(Native("Tamrel.log")));
  {
    TRef<TMemLog> log = MakeRef<TMemLog>(true);
    log->Write(u"saved");
  }
  EXPECT_EQ(ReadFile("Tamrel.log"), "\xEF\xBB\xBFsaved\r\n");
  {
    TRef<TMemLog> log = MakeRef<TMemLog>(true, Path("named.log"));
    log->Write(u"named");
  }
  EXPECT_EQ(ReadFile("named.log"), "\xEF\xBB\xBFnamed\r\n");
  // BundlePath is put back so later tests see the real bundle.
  BundlePath = savedBundle;
}

TEST(Log, StreamLogOwnership) {
  TRef<TMemoryStream> borrowed = MakeRef<TMemoryStream>();
  TRef<TMemoryStream> owned = MakeRef<TMemoryStream>();
  {
    TRef<TStreamLog> log = MakeRef<TStreamLog>();
    log->SetStream(borrowed.Get(), false);
    // With false, the log borrows the stream without taking a reference; with true, it takes one
    // that its clean-up later releases. Each stream gets its own byte order mark before the lines
    // written into it.
    EXPECT_EQ(borrowed->RefCount(), 1);
    log->Write(u"a");
    log->SetStream(owned.Get(), true);
    EXPECT_EQ(owned->RefCount(), 2);
    log->Write(u"b");
  }
  EXPECT_EQ(owned->RefCount(), 1);  // released at the log's clean-up
  EXPECT_EQ(StreamBytes(borrowed.Get()), "\xEF\xBB\xBF" "a\r\n");
  EXPECT_EQ(StreamBytes(owned.Get()), "\xEF\xBB\xBF" "b\r\n");
}

}  // namespace
}  // namespace tamrel
