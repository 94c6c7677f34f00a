/*
 * Tests the stream layer through memory streams. It covers typed little- and big-endian transfers
 * and their errors on short transfers, clipped 1-based text transfers, TMemoryStream growth and
 * clamping, TStringStream, and whole-stream copies. It also covers the OpenReadStream and
 * OpenWriteStream hooks behind SaveFileBytes and LoadFileBytes. TCappedStream and TProbeStream
 * override WriteData, ReadData and GetSize to force short writes, count reads or hide the length,
 * driving base-class code down its other paths.
 */
#include "core/streams/kxStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>
#include "tests/core/StreamTestHelpers.h"

namespace tamrel {
namespace {

// A memory stream that takes at most Limit bytes in all, like a full disk.
struct TCappedStream : TMemoryStream {
  // Offset past which writes are cut short.
  int64_t Limit;
  explicit TCappedStream(int64_t limit) : Limit(limit) {}
  int32_t WriteData(std::span<const uint8_t> buffer, int32_t offset, int32_t count) override {
    // Room is measured from the current position and never drops below 0, so with Limit 3 a 4-byte
    // write at position 0 stores 3 bytes and returns 3, a short count the typed writers must
    // report.
    const int64_t room = std::max<int64_t>(0, Limit - GetPosition());
    return TMemoryStream::WriteData(buffer, offset, static_cast<int32_t>(std::min<int64_t>(count, room)));
  }
};

// A memory stream that counts its reads and can hide its length.
struct TProbeStream : TMemoryStream {
  // Incremented on every ReadData, so a test can prove that a copy of 0 bytes never reads.
  int ReadCalls = 0;
  bool HideSize = false;
  // -1 stands for an unknown length; the copy tests use it to take the path that reads until the
  // source runs out.
  int64_t GetSize() override { return HideSize ? -1 : TMemoryStream::GetSize(); }
  int32_t ReadData(std::span<uint8_t> buffer, int32_t offset, int32_t count) override {
    ++ReadCalls;
    return TMemoryStream::ReadData(buffer, offset, count);
  }
};

// --- Typed readers and writers --------------------------------------------------

struct TReaderCase {
  const char* Name;
  TBytes Bytes;
  // Widened to double so one table can hold every reader's result.
  std::function<double(TStream&)> Read;
  double Expected;
};

TEST(StreamTypedRead, EachReaderDecodesItsByteOrder) {
  // Little-endian readers take the low byte first, so 12 34 gives 0x3412 and the BE reader gives
  // 0x1234; signed readers see FE FF as 0xFFFE, that is -2.
  const TReaderCase cases[] = {
      {"UInt8", {0xFE}, [](TStream& s) { return s.ReadUInt8(); }, 0xFE},
      {"Byte", {0x7F}, [](TStream& s) { return s.ReadByte(); }, 0x7F},
      {"Int8", {0xFE}, [](TStream& s) { return s.ReadInt8(); }, -2},
      {"UInt16", {0x12, 0x34}, [](TStream& s) { return s.ReadUInt16(); }, 0x3412},
      {"Word", {0xFF, 0xFE}, [](TStream& s) { return s.ReadWord(); }, 0xFEFF},
      {"Int16", {0xFE, 0xFF}, [](TStream& s) { return s.ReadInt16(); }, -2},
      {"UInt16BE", {0x12, 0x34}, [](TStream& s) { return s.ReadUInt16BE(); }, 0x1234},
      {"Int16BE", {0xFF, 0xFE}, [](TStream& s) { return s.ReadInt16BE(); }, -2},
      {"UInt32", {0x01, 0x02, 0x03, 0x84}, [](TStream& s) { return s.ReadUInt32(); }, 0x84030201u},
      {"Int32", {0xFE, 0xFF, 0xFF, 0xFF}, [](TStream& s) { return s.ReadInt32(); }, -2},
      {"UInt32BE", {0x84, 0x03, 0x02, 0x01}, [](TStream& s) { return s.ReadUInt32BE(); }, 0x84030201u},
      {"Int64", {0x01, 0, 0, 0, 0, 0, 0, 0x01}, [](TStream& s) { return double(s.ReadInt64()); },
       double(0x0100000000000001LL)},
      {"Int64 negative", {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
       [](TStream& s) { return double(s.ReadInt64()); }, -2},
      {"Single", {0x00, 0x00, 0xC0, 0x3F}, [](TStream& s) { return s.ReadSingle(); }, 1.5},
      {"Double", {0, 0, 0, 0, 0, 0, 0x04, 0xC0}, [](TStream& s) { return s.ReadDouble(); }, -2.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto stream = StreamOf(c.Bytes);
    EXPECT_EQ(c.Read(*stream), c.Expected);
    // Every reader advances the position by exactly its width.
    EXPECT_EQ(stream->GetPosition(), static_cast<int64_t>(c.Bytes.size()));
  }
}

TEST(StreamTypedRead, ShortReadRaisesAndConsumesWhatCame) {
  struct TShortCase {
    int Width;
    std::function<void(TStream&)> Read;
  };
  const TShortCase cases[] = {
      {1, [](TStream& s) { s.ReadUInt8(); }},   {1, [](TStream& s) { s.ReadInt8(); }},
      {2, [](TStream& s) { s.ReadUInt16(); }},  {2, [](TStream& s) { s.ReadInt16(); }},
      {2, [](TStream& s) { s.ReadUInt16BE(); }}, {2, [](TStream& s) { s.ReadInt16BE(); }},
      {4, [](TStream& s) { s.ReadUInt32(); }},  {4, [](TStream& s) { s.ReadInt32(); }},
      {4, [](TStream& s) { s.ReadUInt32BE(); }}, {4, [](TStream& s) { s.ReadSingle(); }},
      {8, [](TStream& s) { s.ReadInt64(); }},   {8, [](TStream& s) { s.ReadDouble(); }},
      {16, [](TStream& s) { s.ReadGUID(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Width);
    // One byte fewer than the reader needs, so each read must fall short; for width 1 the stream
    // is empty.
    auto stream = StreamOf(TBytes(c.Width - 1, 0xAA));
    try {
      c.Read(*stream);
      ADD_FAILURE() << "no exception";
    } catch (const EStreamReadError& e) {
      EXPECT_STREQ(e.what(), "EStreamReadError");
    }
    // The partial bytes stay consumed rather than the position being rewound.
    EXPECT_EQ(stream->GetPosition(), c.Width - 1);
  }
}

TEST(StreamTypedWrite, WritersEmitLittleEndianAndReadBack) {
  auto stream = MakeRef<TMemoryStream>();
  stream->WriteUInt32(1);
  stream->WriteUInt8(0xAB);
  stream->WriteInt8(-2);
  stream->WriteUInt16(0x1234);
  stream->WriteInt16(-2);
  stream->WriteInt32(-2);
  stream->WriteInt64(0x0102030405060708LL);
  stream->WriteSingle(1.5f);
  stream->WriteDouble(-2.5);
  // WriteUInt32(1) gives 01 00 00 00 and the 8-byte value is written lowest byte first, 34 bytes
  // in all.
  const TBytes expected = {0x01, 0x00, 0x00, 0x00, 0xAB, 0xFE, 0x34, 0x12, 0xFE, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF,
                           0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0x00, 0x00, 0xC0, 0x3F,
                           0, 0, 0, 0, 0, 0, 0x04, 0xC0};
  EXPECT_EQ(ContentsOf(*stream), expected);

  stream->SetPosition(0);
  EXPECT_EQ(stream->ReadUInt32(), 1u);
  EXPECT_EQ(stream->ReadUInt8(), 0xAB);
  EXPECT_EQ(stream->ReadInt8(), -2);
  EXPECT_EQ(stream->ReadUInt16(), 0x1234);
  EXPECT_EQ(stream->ReadInt16(), -2);
  EXPECT_EQ(stream->ReadInt32(), -2);
  EXPECT_EQ(stream->ReadInt64(), 0x0102030405060708LL);
  EXPECT_EQ(stream->ReadSingle(), 1.5f);
  EXPECT_EQ(stream->ReadDouble(), -2.5);
  EXPECT_EQ(stream->Remaining(), 0);
}

TEST(StreamTypedWrite, GuidUsesTheLittleEndianRecordLayout) {
  TBytes bytes(16);
  // Bytes 00, 11, 22 up to FF in order.
  for (int i = 0; i < 16; ++i) bytes[i] = static_cast<uint8_t>(i * 0x11);
  auto stream = StreamOf(bytes);
  const TGUID guid = stream->ReadGUID();
  // The first four bytes form a 32-bit field and the next two pairs form 16-bit fields, each shown
  // reversed; the last eight appear in stream order, and writing the GUID back reproduces all 16.
  EXPECT_EQ(GUIDToText(guid), u"{33221100-5544-7766-8899-AABBCCDDEEFF}");

  auto written = MakeRef<TMemoryStream>();
  written->WriteGUID(guid);
  EXPECT_EQ(ContentsOf(*written), bytes);
}

TEST(StreamTypedWrite, ShortWritesRaise) {
  const std::pair<const char*, std::function<void(TStream&)>> cases[] = {
      {"UInt32", [](TStream& s) { s.WriteUInt32(7); }},
      {"Double", [](TStream& s) { s.WriteDouble(7); }},
      {"GUID", [](TStream& s) { s.WriteGUID(TGUID{}); }},
      {"AnsiText", [](TStream& s) { s.WriteAnsiText("abcdef"); }},
      {"UnicodeText", [](TStream& s) { s.WriteUnicodeText(u"abc"); }},
  };
  for (const auto& [name, write] : cases) {
    SCOPED_TRACE(name);
    // Three bytes of room is short for each writer here: 4, 8 and 16 bytes, six ANSI bytes and
    // three UTF-16 units of 2 bytes.
    auto stream = MakeRef<TCappedStream>(3);
    try {
      write(*stream);
      ADD_FAILURE() << "no exception";
    } catch (const EStreamWriteError& e) {
      EXPECT_STREQ(e.what(), "EStreamWriteError");
    }
  }
}

// --- Text transfers -------------------------------------------------------------

TEST(StreamText, ReadAnsiCharsNeverLengthensTheString) {
  auto stream = StreamOf(TBytes(20, 'x'));
  std::string text = "0123456789";
  // Start 8 is 1-based, so only characters 8 to 10 fit: 3 bytes are read instead of 5 and the
  // string keeps its length.
  EXPECT_EQ(stream->ReadAnsiChars(text, 8, 5), 3);
  EXPECT_EQ(text, "0123456xxx");
  EXPECT_EQ(stream->GetPosition(), 3);
  // A start below 1 counts as 1; a short stream stores what came.
  auto shortStream = StreamOf({'a', 'b'});
  // Start -4 becomes 1, and only 2 bytes exist, so only the first two characters change.
  EXPECT_EQ(shortStream->ReadAnsiChars(text, -4, 10), 2);
  EXPECT_EQ(text, "ab23456xxx");
}

TEST(StreamText, ReadUnicodeCharsConsumesAnOddTrailingByte) {
  auto stream = StreamOf({'a', 0, 'b', 0, 'c'});
  UString text = u"......";
  // Three UTF-16 units need 6 bytes but only 5 exist: two characters land at 1-based slots 2 and
  // 3, and the fifth byte is consumed without being stored.
  EXPECT_EQ(stream->ReadUnicodeChars(text, 2, 3), 2);
  EXPECT_EQ(text, u".ab...");
  EXPECT_EQ(stream->GetPosition(), 5);
}

TEST(StreamText, LongTextsCrossChunkBoundaries) {
  std::string ansi(5000, ' ');
  UString wide(3000, u' ');
  for (size_t i = 0; i < ansi.size(); ++i) ansi[i] = static_cast<char>('a' + i % 26);
  for (size_t i = 0; i < wide.size(); ++i) wide[i] = static_cast<char16_t>(0x3000 + i);
  auto stream = MakeRef<TMemoryStream>();
  stream->WriteAnsiText(ansi);
  stream->WriteUnicodeText(wide);
  stream->WriteAnsiText("");
  // 5000 one-byte characters plus 3000 two-byte ones; the empty text adds nothing.
  EXPECT_EQ(stream->GetSize(), 5000 + 6000);
  stream->SetPosition(0);
  std::string ansiBack(5000, '\0');
  UString wideBack(3000, u'\0');
  EXPECT_EQ(stream->ReadAnsiChars(ansiBack, 1, 5000), 5000);
  EXPECT_EQ(stream->ReadUnicodeChars(wideBack, 1, 3000), 3000);
  EXPECT_EQ(ansiBack, ansi);
  EXPECT_EQ(wideBack, wide);
}

TEST(StreamText, WriteCharsClipsTheRange) {
  auto stream = MakeRef<TMemoryStream>();
  // Start 4 of hello leaves lo, so count 100 is clipped to 2; the later start past the end writes
  // nothing.
  stream->WriteAnsiChars("hello", 4, 100);
  // Start 0 counts as 1, and one UTF-16 unit is written as AC 20.
  stream->WriteUnicodeChars(u"\u20ACx", 0, 1);
  stream->WriteAnsiChars("hello", 9, 1);
  EXPECT_EQ(ContentsOf(*stream), (TBytes{'l', 'o', 0xAC, 0x20}));
}

// --- Memory and string streams ----------------------------------------------------

TEST(MemoryStream, GrowthStepsGiveTheseCapacities) {
  // Bytes written in one call to a fresh stream, and the capacity that must follow.
  const std::pair<int, int> cases[] = {{1, 16},    {16, 16},   {17, 32},   {33, 48},
                                       {49, 112},  {100, 112}, {113, 176}, {241, 304},
                                       {305, 608}, {609, 1216}};
  for (const auto& [written, capacity] : cases) {
    SCOPED_TRACE(written);
    auto stream = MakeRef<TMemoryStream>();
    const TBytes bytes(written, 7);
    EXPECT_EQ(stream->Write(bytes, written), written);
    EXPECT_EQ(stream->Capacity(), capacity);
    EXPECT_EQ(stream->GetSize(), written);
  }
}

TEST(MemoryStream, PositionIsClampedToTheContents) {
  auto stream = StreamOf(TBytes(10, 1));
  // Positions are clamped to 0..size: -5 gives 0 and 20 gives 10.
  stream->SetPosition(-5);
  EXPECT_EQ(stream->GetPosition(), 0);
  stream->SetPosition(20);
  EXPECT_EQ(stream->GetPosition(), 10);
  // Shrinking below the position pulls it to the new end, leaving nothing to read.
  stream->SetSize(4);
  EXPECT_EQ(stream->GetPosition(), 4);
  EXPECT_EQ(stream->Remaining(), 0);
}

TEST(MemoryStream, SetSizeZeroReleasesAndRegrowthIsZeroFilled) {
  auto stream = StreamOf({1, 2, 3, 4, 5, 6});
  stream->SetSize(2);
  // Regrowth is zero-filled; the old bytes 3 to 5 do not return.
  stream->SetSize(5);
  EXPECT_EQ(ContentsOf(*stream), (TBytes{1, 2, 0, 0, 0}));
  stream->SetSize(0);
  EXPECT_EQ(stream->GetSize(), 0);
  EXPECT_EQ(stream->Capacity(), 0);
  stream->SetSize(3);
  // A direct SetSize allocates exactly the size, unlike the rounded steps of a write, after size 0
  // released the store entirely.
  EXPECT_EQ(stream->Capacity(), 3);
  EXPECT_EQ(ContentsOf(*stream), TBytes(3, 0));
}

TEST(MemoryStream, OverwriteInTheMiddleKeepsTheSize) {
  auto stream = StreamOf({1, 2, 3, 4});
  stream->SetPosition(1);
  stream->WriteUInt16(0x0909);
  EXPECT_EQ(ContentsOf(*stream), (TBytes{1, 9, 9, 4}));
  stream->SetPosition(3);
  stream->WriteUInt16(0x0808);
  // The write at 3 runs one byte past the end, so the size grows from 4 to 5.
  EXPECT_EQ(ContentsOf(*stream), (TBytes{1, 9, 9, 8, 8}));
}

TEST(MemoryStream, TransfersAreClippedToTheCallersBuffer) {
  auto stream = StreamOf({1, 2, 3, 4, 5});
  uint8_t buffer[4] = {};
  // Offset 4 leaves no room in a 4-byte buffer: nothing is read and the position stays 0.
  EXPECT_EQ(stream->ReadData(buffer, 4, 1), 0);
  EXPECT_EQ(stream->GetPosition(), 0);
  // A negative offset counts as 0.
  EXPECT_EQ(stream->ReadData(buffer, -3, 2), 2);
  EXPECT_EQ(buffer[0], 1);
  // Offset 2 leaves room for 2 bytes, so count 100 is cut to 2, bringing in 3 and 4; a negative
  // count reads nothing.
  EXPECT_EQ(stream->ReadData(buffer, 2, 100), 2);
  EXPECT_EQ(buffer[3], 4);
  EXPECT_EQ(stream->ReadData(buffer, 0, -1), 0);

  auto target = MakeRef<TMemoryStream>();
  EXPECT_EQ(target->WriteData(std::span<const uint8_t>(buffer), 4, 1), 0);
  // Writes are clipped the same way: offset 3 leaves one byte.
  EXPECT_EQ(target->WriteData(std::span<const uint8_t>(buffer), 3, 50), 1);
  EXPECT_EQ(target->GetSize(), 1);
}

TEST(MemoryStream, RefusedGrowthWritesNothing) {
  // A store that cannot grow behaves like one at the size limit.
  struct TFixedStore : TMemoryStream {
    // Any capacity above 16 is refused, like a store that has hit its limit.
    bool ResizeStore(int64_t capacity) override { return capacity <= 16 && TMemoryStream::ResizeStore(capacity); }
  };
  auto stream = MakeRef<TFixedStore>();
  const TBytes bytes(20, 1);
  EXPECT_EQ(stream->Write(bytes, 16), 16);
  // Growth is refused, so the write stores nothing rather than part.
  EXPECT_EQ(stream->Write(bytes, 1), 0);
  EXPECT_EQ(stream->GetSize(), 16);
  // The typed writer turns the 0 count into EStreamWriteError without moving the position.
  EXPECT_THROW(stream->WriteUInt8(1), EStreamWriteError);
  EXPECT_EQ(stream->GetPosition(), 16);
}

TEST(StringStream, KeepsItsOwnCopy) {
  const std::string original = "abcdef";
  auto stream = MakeRef<TStringStream>(original);
  EXPECT_EQ(stream->GetSize(), 6);
  EXPECT_EQ(stream->GetPosition(), 0);
  EXPECT_EQ(stream->ReadUInt16BE(), ('a' << 8) | 'b');
  stream->WriteAnsiText("XYZWV");
  // The write at position 2, after the two bytes read, overwrites cdef and extends by one, giving
  // 7 characters.
  EXPECT_EQ(stream->DataString(), "abXYZWV");
  // The stream copies original instead of writing through to it.
  EXPECT_EQ(original, "abcdef");
  stream->Clear();
  EXPECT_EQ(stream->DataString(), "");
  EXPECT_EQ(stream->Capacity(), 0);
}

// --- Copies ------------------------------------------------------------------------

TEST(StreamCopy, LoadFromStreamCopiesTheWholeSourceAndRestoresItsPosition) {
  // Runs once with the length known and once with GetSize hiding it, so both copy paths are
  // checked.
  for (bool hideSize : {false, true}) {
    SCOPED_TRACE(hideSize);
    auto source = MakeRef<TProbeStream>();
    TBytes bytes(70000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    source->Write(bytes, static_cast<int32_t>(bytes.size()));
    source->SetPosition(1234);
    source->HideSize = hideSize;
    // A string stream that already holds old must end with only the source bytes.
    for (TRef<TInMemoryStream> target : {TRef<TInMemoryStream>(MakeRef<TMemoryStream>()),
                                         TRef<TInMemoryStream>(MakeRef<TStringStream>("old"))}) {
      target->LoadFromStream(source.Get());
      // The target is rewound to 0 while the source returns to 1234, its position before the copy.
      EXPECT_EQ(target->GetPosition(), 0);
      EXPECT_EQ(source->GetPosition(), 1234);
      EXPECT_EQ(ContentsOf(*target), bytes);
    }
  }
}

TEST(StreamCopy, SourceShorterThanItsSizeRaisesAfterRestoringPositions) {
  struct TLyingStream : TMemoryStream {
    // Claims 10 bytes more than it holds, so a copy trusting GetSize runs out early.
    int64_t GetSize() override { return TMemoryStream::GetSize() + 10; }
  };
  auto source = MakeRef<TLyingStream>();
  source->WriteUInt32(5);
  source->SetPosition(2);
  auto target = MakeRef<TMemoryStream>();
  // The shortfall raises, but only after both positions are put back.
  EXPECT_THROW(target->LoadFromStream(source.Get()), EStreamError);
  EXPECT_EQ(source->GetPosition(), 2);
  EXPECT_EQ(target->GetPosition(), 0);
}

TEST(StreamCopy, CopyFromCountsAndShortWrites) {
  auto source = MakeRef<TProbeStream>();
  source->Write(TBytes(100, 3), 100);
  source->SetPosition(0);
  auto target = MakeRef<TMemoryStream>();
  // A count of 0 copies nothing and never calls ReadData.
  EXPECT_EQ(target->CopyFrom(source.Get(), 0), 0);
  EXPECT_EQ(source->ReadCalls, 0);
  EXPECT_EQ(target->CopyFrom(source.Get(), 40), 40);
  // Only 60 bytes remain after the first 40, so the larger request yields 60.
  EXPECT_EQ(target->CopyFrom(source.Get(), 1000), 60);
  EXPECT_EQ(target->GetSize(), 100);

  // The generic copy stops where the source ends and raises on a short write.
  source->HideSize = true;
  source->SetPosition(0);
  auto roomy = MakeRef<TCappedStream>(1000);
  // With the length hidden the copy stops at the source's 100 bytes instead of the asked 1000.
  EXPECT_EQ(roomy->CopyFrom(source.Get(), 1000), 100);
  source->SetPosition(0);
  auto tight = MakeRef<TCappedStream>(30);
  // A target that takes only 30 bytes makes the copy raise.
  EXPECT_THROW(tight->CopyFrom(source.Get(), 100), EStreamWriteError);
}

// --- Named-file hooks ---------------------------------------------------------------

// Swaps the process-wide hooks for the length of a test.
class StreamHooks : public ::testing::Test {
protected:
  // Saving in SetUp and restoring in TearDown keeps a swapped hook from leaking into later tests,
  // even when an expectation fails.
  void SetUp() override {
    fSavedRead = OpenReadStream;
    fSavedWrite = OpenWriteStream;
  }
  void TearDown() override {
    OpenReadStream = fSavedRead;
    OpenWriteStream = fSavedWrite;
  }

private:
  TOpenReadStreamHook fSavedRead;
  TOpenWriteStreamHook fSavedWrite;
};

// Files kept in memory, by name.
struct TMemoryVolume {
  std::map<UString, TRef<TMemoryStream>> Files;

  TRef<TStream> OpenRead(const UString& name) {
    auto found = Files.find(name);
    if (found == Files.end()) return nullptr;
    // The same object is handed out for every open of a name, so it is rewound before each read.
    found->second->SetPosition(0);
    return found->second;
  }
  TRef<TStream> OpenWrite(const UString& name, bool truncate) {
    auto& file = Files[name];
    // The first write creates the file; truncate then empties an existing one.
    if (!file) file = MakeRef<TMemoryStream>();
    if (truncate) file->Clear();
    return file;
  }
};

TEST_F(StreamHooks, DefaultHooksOpenNothing) {
  // After InitializeStream the default hooks open nothing here, so both calls answer false, as
  // they do with empty hooks.
  InitializeStream();
  std::vector<uint8_t> bytes{1};
  EXPECT_FALSE(SaveFileBytes(u"/tmp/any", bytes));
  EXPECT_FALSE(LoadFileBytes(u"/tmp/any", bytes));
  OpenReadStream = {};
  OpenWriteStream = {};
  EXPECT_FALSE(SaveFileBytes(u"/tmp/any", bytes));
  EXPECT_FALSE(LoadFileBytes(u"/tmp/any", bytes));
}

TEST_F(StreamHooks, NamedFilesGoThroughTheInstalledHooks) {
  TMemoryVolume volume;
  // TearDown restores the saved hooks, so the previous values InstallHook returns are not needed.
  InstallHook(OpenReadStream, TOpenReadStreamHook::Bind<&TMemoryVolume::OpenRead>(&volume));
  InstallHook(OpenWriteStream, TOpenWriteStreamHook::Bind<&TMemoryVolume::OpenWrite>(&volume));
  EXPECT_TRUE(SaveFileBytes(u"a.bin", TBytes{9, 8, 7, 6}));
  // The second save truncates, so the four earlier bytes are gone.
  EXPECT_TRUE(SaveFileBytes(u"a.bin", TBytes{1, 2}));
  TBytes bytes;
  EXPECT_TRUE(LoadFileBytes(u"a.bin", bytes));
  EXPECT_EQ(bytes, (TBytes{1, 2}));
  EXPECT_FALSE(LoadFileBytes(u"missing.bin", bytes));
}

TRef<TStream> OpenOnVanishedDisk(const UString&) { throw std::runtime_error("disk gone"); }
// Each write stream takes only 1 byte, so any save of 2 bytes comes up short.
TRef<TStream> OpenOnFullDisk(const UString&, bool) { return MakeRef<TCappedStream>(1); }

TEST_F(StreamHooks, FailuresInsideHooksGiveFalse) {
  OpenReadStream = TOpenReadStreamHook::Of<&OpenOnVanishedDisk>();
  OpenWriteStream = TOpenWriteStreamHook::Of<&OpenOnFullDisk>();
  TBytes bytes;
  // The exception thrown by the hook is caught and becomes false.
  EXPECT_FALSE(LoadFileBytes(u"x", bytes));
  EXPECT_FALSE(SaveFileBytes(u"x", TBytes{1, 2}));
}

}  // namespace
}  // namespace tamrel
