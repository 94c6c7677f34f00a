/*
 * Tests the parts that follow a conversion log of "source,target" lines: a reader that appends a
 * file's new bytes to a buffer, a line splitter, a check of the others-write mode bit, and the
 * monitor. The monitor's worker thread indexes each line by source name and posts lines added
 * after tailing begins to a post box. The monitor tests pump a test application so that posted
 * messages reach the handler on the main thread.
 */
#include "project/program/kxConvertMonitor.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/events/kxAppPostman.h"
#include "core/text/kxUTF8.h"
#include "tests/core/PumpApplication.h"
#include "tests/core/TestFolder.h"

namespace tamrel {
namespace {

class ConvertLogTest : public TestFolder {
protected:
  // Opened in append and binary mode so the bytes reach the log unchanged, as another process
  // writing it would.
  void Append(const std::string& text) { std::ofstream(Native("converted.log"), std::ios::app | std::ios::binary) << text; }
};

// The buffer's length serves as the read position. A missing file gives 1, a read (even of nothing
// new) gives 0, and a buffer longer than the file gives 3.
TEST_F(ConvertLogTest, NewBytesAreAppendedAndAShorterFileIsReported) {
  std::string buffer;
  EXPECT_EQ(ReadNewBytes(Path("converted.log"), 100, buffer), 1);
  Append("a.mov,b.avi\n");
  EXPECT_EQ(ReadNewBytes(Path("converted.log"), 100, buffer), 0);
  EXPECT_EQ(buffer, "a.mov,b.avi\n");
  EXPECT_EQ(ReadNewBytes(Path("converted.log"), 100, buffer), 0);  // nothing new
  Append("c,d");
  EXPECT_EQ(ReadNewBytes(Path("converted.log"), 100, buffer), 0);
  EXPECT_EQ(buffer, "a.mov,b.avi\nc,d");
  buffer += "more than the file holds";
  EXPECT_EQ(ReadNewBytes(Path("converted.log"), 100, buffer), 3);
}

TEST_F(ConvertLogTest, LinesSkipEveryLineBreak) {
  // Leading, doubled and trailing CR and LF characters produce no empty lines.
  const std::string data = "\r\n\nfirst\r\nsecond\n\r";
  std::vector<std::string> lines;
  size_t pos = 0;
  size_t length = 0;
  while (NextLine(data, pos, length)) {
    lines.push_back(data.substr(pos, length));
    // The caller steps past the line; NextLine itself skips the line breaks before the next one.
    pos += length;
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"first", "second"}));
}

TEST_F(ConvertLogTest, WritableByOthersReadsTheModeBits) {
  MakeFile("open.log");
  MakeFile("closed.log");
  // 0602 sets the others-write bit and 0644 does not. A missing file counts as not writable.
  ASSERT_EQ(chmod(Native("open.log").c_str(), 0602), 0);
  ASSERT_EQ(chmod(Native("closed.log").c_str(), 0644), 0);
  EXPECT_TRUE(IsWritableByOthers(Path("open.log")));
  EXPECT_FALSE(IsWritableByOthers(Path("closed.log")));
  EXPECT_FALSE(IsWritableByOthers(Path("missing.log")));
}

struct Lines {
  std::vector<std::pair<UString, UString>> Received;
  // Keeps the names from code-1 messages whose data is a TConvertFileInfo, and ignores all other
  // messages.
  static void Receive(Lines* self, int32_t code, TRefObject* data) {
    if (auto* info = dynamic_cast<TConvertFileInfo*>(data); code == 1 && info)
      self->Received.emplace_back(info->SourceName, info->TargetName);
  }
};

// Lines already in the log when tailing starts are indexed but not posted; only lines appended
// later reach the post box.
TEST_F(ConvertLogTest, LinesTheLogHeldAreIndexedAndOnlyNewOnesReported) {
  TRef<TPumpApplication> app = MakeRef<TPumpApplication>();
  Append("a.mov,b.avi\n,no source\nonly-source\n");
  Lines lines;
  TRef<TAppPostBox> box = Postman->CreatePostBox(TPostHandler::Of<&Lines::Receive>(&lines));
  auto monitor = MakeRef<TConvertMonitor>();
  ASSERT_TRUE(monitor->StartTailing(Path("converted.log"), TRef<TPostBox>(box)));
  // A monitor that is already tailing refuses a second start.
  EXPECT_FALSE(monitor->StartTailing(Path("converted.log"), TRef<TPostBox>(box)));
  // Lookup ignores case, so "A.MOV" finds the line written as "a.mov".
  ASSERT_TRUE(app->PumpUntil([&] { return monitor->IndexOfSource(u"A.MOV") != 0; }));
  // "a.mov," takes six bytes, so "b.avi" begins at offset 6, reported as 7. Positions are
  // one-based, leaving 0 for "not indexed".
  EXPECT_EQ(monitor->IndexOfSource(u"a.mov"), 7);  // "b.avi" starts at byte 7
  // A line without a comma is not indexed.
  EXPECT_EQ(monitor->IndexOfSource(u"only-source"), 0);

  // A line with a third field still gives its first two names, and a source that is not valid
  // UTF-8 gives an empty name.
  Append("a.mov,b.avi,extra\n\xff\xfe,x.avi\n");
  ASSERT_TRUE(app->PumpUntil([&] { return lines.Received.size() == 2; }));
  // Pumping a while longer shows that no third message arrives.
  app->PumpUntil([] { return false; }, 150);
  ASSERT_EQ(lines.Received.size(), 2u);
  EXPECT_EQ(lines.Received[0], std::make_pair(UString(u"a.mov"), UString(u"b.avi")));
  EXPECT_EQ(lines.Received[1], std::make_pair(UString(), UString(u"x.avi")));  // invalid UTF-8: no name
  EXPECT_FALSE(monitor->IsConverted(u"a.mov"));

  // A log that shrinks cannot be followed: the worker ends as failed.
  std::ofstream(Native("converted.log"), std::ios::trunc) << "x";
  // Truncating the log below what was read makes the worker end, reporting both failed and
  // finished.
  ASSERT_TRUE(monitor->WaitForThreadMs(10000));
  EXPECT_TRUE(monitor->Failed());
  EXPECT_TRUE(monitor->Finished());
  // The monitor is released before the box is closed, and pending messages are pumped out.
  monitor.Reset();
  box->Close();
  app->Pump();
}

// The worker grows the index while the main thread asks it: every answer is
// "not yet" or the line's own position, never a torn read.
TEST_F(ConvertLogTest, TheIndexCanBeAskedWhileTheWorkerFillsIt) {
  // Each position is the line's start plus the name's length plus 2: one for the comma and one for
  // the one-based count. For example, "f0.mov" at offset 0 gives 8.
  constexpr int kLines = 20000;
  std::string log;
  std::vector<int32_t> positions;
  for (int i = 0; i < kLines; ++i) {
    const std::string name = "f" + std::to_string(i) + ".mov";
    positions.push_back(static_cast<int32_t>(log.size() + name.size()) + 2);
    log += name + ",o.avi\n";
  }
  Append(log);
  auto monitor = MakeRef<TConvertMonitor>();
  ASSERT_TRUE(monitor->StartTailing(Path("converted.log"), {}));
  const UString last = u"F" + Utf8ToUtf16(std::to_string(kLines - 1)) + u".MOV";
  // Asks for earlier lines until the last one is indexed or the worker ends; every answer must be
  // 0 or the exact position.
  for (int asked = 0; monitor->IndexOfSource(last) == 0 && !monitor->Finished(); ++asked) {
    const int line = asked % kLines;
    const int32_t index = monitor->IndexOfSource(u"f" + Utf8ToUtf16(std::to_string(line)) + u".mov");
    if (index != 0) {
      ASSERT_EQ(index, positions[line]) << line;
    }
  }
  EXPECT_EQ(monitor->IndexOfSource(last), positions.back());
  std::ofstream(Native("converted.log"), std::ios::trunc) << "x";  // ends the worker
  EXPECT_TRUE(monitor->WaitForThreadMs(10000));
}

// Destroying the monitor sends subscribers exactly one event.
TEST(ConvertMonitorEvents, SubscribersHearThatTheMonitorGoes) {
  struct TListener : TEventHandler {
    int Heard = 0;
    void HandleEvent(TRefObject*, int32_t, TRefObject*) override { ++Heard; }
  };
  auto listener = MakeRef<TListener>();
  auto monitor = MakeRef<TConvertMonitor>();
  monitor->Events()->Subscribe(0, listener.Get());
  monitor.Reset();
  EXPECT_EQ(listener->Heard, 1);
}

}  // namespace
}  // namespace tamrel
