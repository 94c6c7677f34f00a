/*
 * Tests the task file format read and written by TTaskData: a 16-byte stamp, then records of key
 * length, value length, key bytes and value bytes, with both lengths in LEB128. Loading compares
 * the stamp with the one held. A matching stamp skips the records, and a new stamp replaces every
 * value with those in the file.
 */
#include "app/queue/kxTaskData.h"

#include <gtest/gtest.h>

#include <string>

#include "core/streams/kxStream.h"

namespace tamrel::taskqueue {
namespace {

// Sixteen copies of one character; a different fill stands for a new version.
std::string Stamp(char fill) { return std::string(16, fill); }

// A file as the queue writes it: a stamp, then raw record bytes.
bool Load(TTaskData& data, const std::string& bytes) {
  auto stream = MakeRef<TStringStream>(bytes);
  return data.LoadFromStream(stream.Get());
}

std::string Saved(TTaskData& data) {
  auto stream = MakeRef<TStringStream>();
  data.SaveToStream(stream.Get());
  return stream->DataString();
}

// A file shorter than the 16-byte stamp fails to load and leaves the current values in place.
TEST(QueueTaskData, FilesShorterThanTheStampAreNotLoaded) {
  TTaskData data;
  data.SetValue("in", "a.mov");
  EXPECT_FALSE(Load(data, std::string(15, 'x')));
  EXPECT_EQ(data.GetValue("in"), "a.mov");

  // Exactly a stamp: a valid version without values.
  EXPECT_TRUE(Load(data, Stamp('s')));
  EXPECT_EQ(data.GetValue("in"), "");
}

// Values set locally survive a load whose stamp equals the last one loaded, even when that file's
// records differ.
TEST(QueueTaskData, AnUnchangedStampLeavesEveryValue) {
  TTaskData data;
  ASSERT_TRUE(Load(data, Stamp('a') + "\x02\x01" "in" "x"));
  data.SetValue("local", "1");
  data.SetValue("in", "changed here");
  EXPECT_TRUE(Load(data, Stamp('a') + "\x02\x01" "in" "y"));
  EXPECT_EQ(data.GetValue("in"), "changed here");
  EXPECT_EQ(data.GetValue("local"), "1");

  // A new version clears what it does not hold.
  EXPECT_TRUE(Load(data, Stamp('b') + "\x02\x01" "in" "y"));
  EXPECT_EQ(data.GetValue("in"), "y");
  EXPECT_EQ(data.GetValue("local"), "");
}

TEST(QueueTaskData, LongLengthsTakeTwoBytesAndReadBack) {
  struct Case {
    size_t length;
    std::string encoded;
  };
  // Lengths up to 127 take one byte. 300 is 44 plus 2 times 128, so its low seven bits go first
  // with the continuation bit set, as 0xac, then 0x02.
  for (const Case& c : {Case{127, "\x7f"}, Case{128, "\x80\x01"}, Case{300, "\xac\x02"}}) {
    TTaskData data;
    const std::string value(c.length, 'v');
    data.SetValue("k", value);
    const std::string bytes = Saved(data);
    // Byte 16 is the key length of k, and the value length follows at byte 17.
    EXPECT_EQ(bytes.substr(16, 1), "\x01") << c.length;
    EXPECT_EQ(bytes.substr(17, c.encoded.size()), c.encoded) << c.length;
    EXPECT_EQ(bytes.size(), 16 + 1 + c.encoded.size() + 1 + c.length);

    TTaskData copy;
    ASSERT_TRUE(Load(copy, bytes));
    EXPECT_EQ(copy.GetValue("k"), value);
  }
}

// Saving skips keys whose value is empty and gives the data a new stamp each time.
TEST(QueueTaskData, EmptiedValuesAreNotSavedAndEveryVersionHasANewStamp) {
  TTaskData data;
  data.SetValue("in", "a.mov");
  data.SetValue("out", "b.avi");
  const std::string first = Saved(data);
  const TFileStamp firstStamp = data.Stamp();
  data.SetValue("out", "");
  const std::string second = Saved(data);
  EXPECT_FALSE(data.Stamp() == firstStamp);
  // The one record left is key length 2, value length 5, then in and a.mov.
  EXPECT_EQ(second.substr(16), std::string("\x02\x05" "in" "a.mov"));
  EXPECT_LT(second.size(), first.size());
}

TEST(QueueTaskData, ARecordThatDoesNotFitEndsTheParseKeepingWhatWasRead) {
  // Key length 1, value length 2^35 (LEB128 80 80 80 80 80 01): far beyond
  // the bytes left, so refused without an allocation.
  TTaskData data;
  const std::string bytes = Stamp('c') + "\x01\x01" "a" "1" + "\x01\x80\x80\x80\x80\x80\x01" "b";
  EXPECT_FALSE(Load(data, bytes));
  EXPECT_EQ(data.GetValue("a"), "1");
  EXPECT_EQ(data.GetValue("b"), "");

  // Cut off inside a length, and a length that never ends within 64 bits.
  TTaskData cut;
  EXPECT_FALSE(Load(cut, Stamp('d') + "\x01\x80"));
  TTaskData endless;
  EXPECT_FALSE(Load(endless, Stamp('e') + "\x01" + std::string(11, '\xff')));
}

// Loading a new version drops the keys it lacks and packs the rest, so c moves to index 0 and a
// newly set key goes after it.
TEST(QueueTaskData, AVersionWithFewValuesCompactsTheItems) {
  TTaskData data;
  for (const char* key : {"a", "b", "c", "d"}) data.SetValue(key, "x");
  ASSERT_TRUE(Load(data, Stamp('f') + "\x01\x01" "c" "y"));
  EXPECT_EQ(data.Count(), 1);
  EXPECT_EQ(data.IndexOf("c"), 0);
  EXPECT_EQ(data.IndexOf("a"), -1);
  data.SetValue("a", "again");
  EXPECT_EQ(data.IndexOf("a"), 1);
  EXPECT_EQ(data.GetValue("c"), "y");
}

}  // namespace
}  // namespace tamrel::taskqueue
