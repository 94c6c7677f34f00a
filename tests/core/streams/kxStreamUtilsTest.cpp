/*
 * Exercises four stream adapters: a window over part of a source (TPartialStream), a block cache
 * in front of a source (TCachedReadStream), a block-backed memory stream that leaves unwritten
 * blocks unallocated (TMemBlockStream), and a stream that XORs data with a key by absolute
 * position (TCryptStream). Sources are built with ProbeOf, a memory stream that counts ReadData
 * calls and can cap how many bytes each WriteData accepts. Those two hooks let a test check how
 * often an adapter reaches its source and how it reacts to a short write. Data comes from
 * Sequence, whose bytes change with the index, so an offset mistake shows up as a wrong byte.
 * TCallCounter turns a block callback into a count.
 */
#include "core/streams/kxStreamUtils.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>
#include "tests/core/StreamTestHelpers.h"

namespace tamrel {
namespace {

// Byte i is the low eight bits of i*7+3, e.g. 3, 10, 17 for i = 0, 1, 2, so neighbouring bytes
// differ and a read shifted by one is caught.
TBytes Sequence(std::size_t size) {
  TBytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  return bytes;
}

// A memory stream that counts its reads and takes at most WriteLimit bytes
// per write.
struct TLimitProbeStream : TMemoryStream {
  int ReadCalls = 0;
  int32_t WriteLimit = INT32_MAX;
  // Counts each ReadData call before passing it on, so tests can tell a cache hit from a trip to
  // the source.
  int32_t ReadData(std::span<uint8_t> buffer, int32_t offset, int32_t count) override {
    ++ReadCalls;
    return TMemoryStream::ReadData(buffer, offset, count);
  }
  int32_t WriteData(std::span<const uint8_t> buffer, int32_t offset, int32_t count) override {
    // Accepts at most WriteLimit bytes; with the default INT32_MAX nothing is clipped, with a
    // small limit the caller sees a short write.
    return TMemoryStream::WriteData(buffer, offset, std::min(count, WriteLimit));
  }
};

// Rewinding and zeroing ReadCalls after the setup write means later counts come only from the code
// under test.
TRef<TLimitProbeStream> ProbeOf(const TBytes& bytes) {
  auto stream = MakeRef<TLimitProbeStream>();
  stream->Write(bytes, static_cast<int32_t>(bytes.size()));
  stream->SetPosition(0);
  stream->ReadCalls = 0;
  return stream;
}

// One Read call only; the buffer shrinks to the count returned, so a read clipped at an end gives
// a shorter vector instead of trailing zeros.
TBytes ReadOnce(TStream& stream, int32_t count) {
  TBytes bytes(static_cast<std::size_t>(count));
  bytes.resize(static_cast<std::size_t>(stream.Read(bytes, count)));
  return bytes;
}

struct TCallCounter {
  int Calls = 0;
  void OnBlock(TStream*) { ++Calls; }
  // The callback is bound to this object, so the counter must outlive every stream it is handed
  // to.
  TBlockCallback Callback() { return TBlockCallback::Bind<&TCallCounter::OnBlock>(this); }
};

// --- TPartialStream ---------------------------------------------------------------

TEST(PartialStream, CreationNeedsTheWholeWindowInTheSource) {
  auto source = ProbeOf(TBytes(1000));
  // Creating the window seeks the source to the window's start, 900, while the window itself
  // reports position 0 and size 100.
  auto window = MakeRef<TPartialStream>(source.Get(), 900, 100, false);
  EXPECT_EQ(window->GetSize(), 100);
  EXPECT_EQ(window->GetPosition(), 0);
  EXPECT_EQ(source->GetPosition(), 900);
  // Start 950 plus size 100 ends past the 1000-byte source, so construction throws.
  EXPECT_EQ(MessageOf([&] { MakeRef<TPartialStream>(source.Get(), 950, 100, false); }), "Insufficient Source Size");
}

TEST(PartialStream, ReadsAreClippedToTheWindowAndPositionsChecked) {
  const TBytes bytes = Sequence(1000);
  auto source = ProbeOf(bytes);
  auto window = MakeRef<TPartialStream>(source.Get(), 900, 100, false);
  window->SetPosition(95);
  // From position 95 only 5 of the 10 requested bytes lie inside the window: source bytes 995 to
  // 999.
  EXPECT_EQ(ReadOnce(*window, 10), TBytes(bytes.begin() + 995, bytes.end()));
  EXPECT_EQ(window->GetPosition(), 100);

  // 101 is one past the end and -1 is before the start; the end itself, 100, is accepted on the
  // next line.
  for (int64_t bad : {int64_t{101}, int64_t{-1}})
    EXPECT_EQ(MessageOf([&] { window->SetPosition(bad); }), "Incorrect Position") << bad;
  window->SetPosition(100);
  EXPECT_EQ(ReadOnce(*window, 10).size(), 0u);
  // The window's size is fixed at construction.
  EXPECT_EQ(MessageOf([&] { window->SetSize(10); }), "Stream Cannot be resized");
  // The window's position is the source's minus the start.
  source->SetPosition(910);
  // 910 minus the start 900 gives 10.
  EXPECT_EQ(window->GetPosition(), 10);
}

TEST(PartialStream, CallbackRunsOncePerBlockOfTheChosenSize) {
  auto source = ProbeOf(Sequence(2000));
  auto window = MakeRef<TPartialStream>(source.Get(), 0, 1000, false);
  TCallCounter counter;
  window->SetReader(counter.Callback(), 256);
  EXPECT_EQ(ReadOnce(*window, 5000).size(), 1000u);
  EXPECT_EQ(counter.Calls, 4);  // 256 + 256 + 256 + 232

  struct TCase {
    bool WithCallback;
    int32_t Asked, Expected;
  };
  // Requests are clamped: 10 becomes 256, 5000000 becomes 1048576 and 4096 stays; without a
  // callback the request is ignored and the default size applies.
  for (const TCase& c : {TCase{true, 10, 256}, TCase{true, 5000000, 1048576}, TCase{true, 4096, 4096},
                         TCase{false, 4096, TPartialStream::kDefaultBlockSize}}) {
    window->SetReader(c.WithCallback ? counter.Callback() : TBlockCallback(), c.Asked);
    EXPECT_EQ(window->BlockSize(), c.Expected) << c.Asked;
  }
}

TEST(PartialStream, WritesAndCopiesStayInsideTheWindow) {
  auto source = ProbeOf(TBytes(200, 0));
  auto window = MakeRef<TPartialStream>(source.Get(), 50, 100, false);
  window->SetPosition(90);
  const TBytes ones(20, 1);
  // From window position 90 only 10 of the 20 bytes fit; they land at source offsets 140 to 149.
  EXPECT_EQ(window->Write(ones, 20), 10);
  window->SetPosition(0);
  auto twos = ProbeOf(TBytes(30, 2));
  // The copy starts at window position 0, which is source offset 50, so source bytes 50 to 79
  // become 2.
  EXPECT_EQ(window->CopyFrom(twos.Get(), 30), 30);

  // Everything outside the window, and the window bytes not written, stays zero.
  TBytes expected(200, 0);
  std::fill(expected.begin() + 50, expected.begin() + 80, 2);
  std::fill(expected.begin() + 140, expected.begin() + 150, 1);
  source->SetPosition(0);
  EXPECT_EQ(ReadOnce(*source, 200), expected);
}

TEST(PartialStream, CopyRaisesWhenTheSourceTakesLess) {
  auto source = ProbeOf(TBytes(100, 0));
  // The source now accepts only 10 bytes per write, so copying 50 bytes falls short and CopyFrom
  // throws instead of returning a smaller count.
  source->WriteLimit = 10;
  auto window = MakeRef<TPartialStream>(source.Get(), 0, 100, false);
  auto data = ProbeOf(TBytes(50, 9));
  EXPECT_THROW(window->CopyFrom(data.Get(), 50), EStreamWriteError);
}

TEST(PartialStream, OwningWindowKeepsItsSourceAndDetachHandsItBack) {
  const TBytes bytes = Sequence(100);
  TRef<TStream> source = ProbeOf(bytes);
  TStream* raw = source.Get();
  // Passing true makes the window hold the source, so the reads after the test's own reference is
  // dropped still reach bytes 10 to 14.
  auto window = MakeRef<TPartialStream>(raw, 10, 20, true);
  source.Reset();
  EXPECT_EQ(ReadOnce(*window, 5), TBytes(bytes.begin() + 10, bytes.begin() + 15));
  // Detach returns the same source object; afterwards the window has nothing to read from and
  // yields empty reads.
  TRef<TStream> back = window->Detach();
  EXPECT_EQ(back.Get(), raw);
  EXPECT_EQ(ReadOnce(*window, 5).size(), 0u);
  window.Reset();
  // The detached source survives the window's release with all 100 bytes.
  EXPECT_EQ(back->GetSize(), 100);
}

// --- TCachedReadStream ------------------------------------------------------------

TEST(CachedReadStream, LoadsWholeBlocksAndServesLaterReadsFromTheCache) {
  const TBytes bytes = Sequence(100);
  auto source = ProbeOf(bytes);
  auto cached = MakeRef<TCachedReadStream>(source.Get(), false, 64);
  // A 10-byte read loads the whole first 64-byte block in a single source read, which leaves the
  // source at position 64.
  EXPECT_EQ(ReadOnce(*cached, 10), TBytes(bytes.begin(), bytes.begin() + 10));
  EXPECT_EQ(source->ReadCalls, 1);
  EXPECT_EQ(source->GetPosition(), 64);

  cached->SetPosition(20);
  EXPECT_EQ(ReadOnce(*cached, 30), TBytes(bytes.begin() + 20, bytes.begin() + 50));
  // Bytes 20 to 49 are already in the cached first block, so the source is not read again.
  EXPECT_EQ(source->ReadCalls, 1);

  // Crossing into the second block loads it once; the end clips the read.
  cached->SetPosition(60);
  EXPECT_EQ(ReadOnce(*cached, 100), TBytes(bytes.begin() + 60, bytes.end()));
  EXPECT_EQ(source->ReadCalls, 2);
  EXPECT_EQ(ReadOnce(*cached, 10).size(), 0u);
}

TEST(CachedReadStream, SmallBlockSizesAreRaisedAndPositionsStopAtTheSourceEnd) {
  auto source = ProbeOf(Sequence(100));
  auto cached = MakeRef<TCachedReadStream>(source.Get(), false, 8);
  // 8 is below the minimum, so the block size is raised to 64.
  EXPECT_EQ(cached->BlockSize(), 64);
  EXPECT_EQ(cached->GetSize(), 100);
  // A position past the source end is clamped to the size, 100.
  cached->SetPosition(500);
  EXPECT_EQ(cached->GetPosition(), 100);
}

TEST(CachedReadStream, RandomReadsMatchTheSource) {
  const TBytes bytes = Sequence(5000);
  auto source = ProbeOf(bytes);
  auto cached = MakeRef<TCachedReadStream>(source.Get(), true, 100);
  // The fixed seed makes the 300 reads repeat on every run; counts up to 699 span several 100-byte
  // blocks, and reads near the end are clipped.
  std::mt19937 random(7);
  for (int i = 0; i < 300; ++i) {
    const auto position = static_cast<int32_t>(random() % 5000);
    const auto count = static_cast<int32_t>(random() % 700);
    cached->SetPosition(position);
    const TBytes got = ReadOnce(*cached, count);
    // The expected end is clipped to 5000, matching what the clipped read returns.
    const auto end = std::min<std::size_t>(bytes.size(), static_cast<std::size_t>(position + count));
    ASSERT_EQ(got, TBytes(bytes.begin() + position, bytes.begin() + end)) << position << " " << count;
  }
  cached->SetPosition(0);
  // ReadUInt32 decodes the first four bytes in little-endian order.
  EXPECT_EQ(cached->ReadUInt32(), uint32_t(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | uint32_t(bytes[3]) << 24));
}

TEST(CachedReadStream, WritesChangeTheCacheOnly) {
  const TBytes bytes = Sequence(100);
  auto source = ProbeOf(bytes);
  auto cached = MakeRef<TCachedReadStream>(source.Get(), false, 64);
  cached->SetPosition(0);
  ReadOnce(*cached, 10);
  cached->SetPosition(2);
  // The write goes into the cached copy of block 0 at offset 2.
  cached->WriteUInt8(0xEE);
  cached->SetPosition(2);
  EXPECT_EQ(cached->ReadUInt8(), 0xEE);
  source->SetPosition(0);
  // The source still holds its original bytes.
  EXPECT_EQ(ReadOnce(*source, 100), bytes);
}

// --- TMemBlockStream --------------------------------------------------------------

TEST(MemBlockStream, BlockSizesAreLimitedPowersOfTwo) {
  struct TCase {
    int32_t Asked, Expected;
  };
  // Requests round up to a power of two within 256 to 1048576: 1000 becomes 1024, 10 becomes 256
  // and 5000000 becomes 1048576.
  for (const TCase& c : {TCase{1000, 1024}, TCase{10, 256}, TCase{5000000, 1048576}, TCase{4096, 4096}}) {
    auto stream = MakeRef<TMemBlockStream>(c.Asked);
    EXPECT_EQ(stream->BlockSize(), c.Expected) << c.Asked;
  }
}

TEST(MemBlockStream, UnwrittenBytesReadAsZerosWithoutMemory) {
  auto stream = MakeRef<TMemBlockStream>(1000);
  // Growing the size allocates no block; the read of 5000 returns the 3000 bytes as zeros and
  // still allocates nothing.
  stream->SetSize(3000);
  EXPECT_EQ(ReadOnce(*stream, 5000), TBytes(3000, 0));
  EXPECT_EQ(stream->AllocatedBlockCount(), 0);
}

TEST(MemBlockStream, WritesAcrossBlocksReadBackWithOneCallbackPerBlock) {
  auto stream = MakeRef<TMemBlockStream>(256);
  TCallCounter counter;
  stream->SetCallback(counter.Callback());
  const TBytes bytes = Sequence(1000);
  stream->SetPosition(0);
  EXPECT_EQ(stream->Write(bytes, 1000), 1000);
  // 1000 bytes in 256-byte blocks touch four blocks (256 + 256 + 256 + 232), so the callback fires
  // four times and four blocks exist.
  EXPECT_EQ(counter.Calls, 4);
  EXPECT_EQ(stream->GetSize(), 1000);
  EXPECT_EQ(stream->AllocatedBlockCount(), 4);

  stream->SetPosition(200);
  counter.Calls = 0;
  EXPECT_EQ(ReadOnce(*stream, 100), TBytes(bytes.begin() + 200, bytes.begin() + 300));
  // Bytes 200 to 299 span blocks 0 and 1, one callback each.
  EXPECT_EQ(counter.Calls, 2);

  // A write beyond the end leaves a gap of unallocated zeros.
  stream->SetPosition(1000);
  stream->SetSize(1500);
  stream->SetPosition(1500);
  stream->WriteUInt8(7);
  stream->SetPosition(1000);
  TBytes tail(500, 0);
  tail.push_back(7);
  // Setting the size to 1500 and writing one byte there makes the size 1501; bytes 1000 to 1499
  // were never written and read as zeros.
  EXPECT_EQ(ReadOnce(*stream, 600), tail);
}

TEST(MemBlockStream, ShrinkingForgetsTheCutBytesAndPositionsAreClamped) {
  auto stream = MakeRef<TMemBlockStream>(256);
  const TBytes bytes = Sequence(600);
  stream->Write(bytes, 600);
  // Shrinking from 600 to 300 pulls the position back to 300 and drops blocks past the end: 300
  // bytes need two 256-byte blocks.
  stream->SetSize(300);
  EXPECT_EQ(stream->GetPosition(), 300);
  EXPECT_EQ(stream->AllocatedBlockCount(), 2);
  // Growing again exposes zeros at 300 to 599, not the old bytes.
  stream->SetSize(600);
  stream->SetPosition(0);
  TBytes expected(bytes.begin(), bytes.begin() + 300);
  expected.resize(600, 0);
  EXPECT_EQ(ReadOnce(*stream, 600), expected);

  // Unlike the partial window, which throws, out-of-range positions are clamped to 0 and to the
  // size.
  stream->SetPosition(-5);
  EXPECT_EQ(stream->GetPosition(), 0);
  stream->SetPosition(9999);
  EXPECT_EQ(stream->GetPosition(), 600);
  // Changing the block size empties the stream.
  stream->SetBlockSize(512);
  EXPECT_EQ(stream->GetSize(), 0);
}

// --- TCryptStream -----------------------------------------------------------------

TEST(CryptStream, KeyIndexFollowsTheSourcePosition) {
  const TBytes plain = {10, 20, 30, 40, 50, 60, 70, 80};
  auto source = ProbeOf(plain);
  // Key bytes 1, 2 and 4 each flip a different bit, so the expected values show which key byte met
  // which data byte.
  auto crypt = MakeRef<TCryptStream>(source.Get(), false, std::string("\x01\x02\x04", 3));
  crypt->SetPosition(4);
  // Position 4 with a 3-byte key starts at key index 1.
  EXPECT_EQ(ReadOnce(*crypt, 4), (TBytes{50 ^ 2, 60 ^ 4, 70 ^ 1, 80 ^ 2}));
}

TEST(CryptStream, WritingThenReadingGivesTheBytesBack) {
  auto source = ProbeOf(TBytes());
  const std::string key = "0123456789ABCDEF0123456789ABCDEF";
  auto crypt = MakeRef<TCryptStream>(source.Get(), true, key);
  const TBytes plain = Sequence(1000);
  crypt->Write(plain, 500);
  // The second half goes through WriteData from buffer offset 500 and continues the key phase the
  // first Write left off at.
  crypt->WriteData(plain, 500, 500);
  EXPECT_EQ(crypt->GetSize(), 1000);

  source->SetPosition(0);
  const TBytes stored = ReadOnce(*source, 1000);
  // Each stored byte is the plain byte XORed with the key byte at the same absolute index modulo
  // 32.
  for (std::size_t i = 0; i < stored.size(); ++i)
    ASSERT_EQ(stored[i], plain[i] ^ static_cast<uint8_t>(key[i % key.size()])) << i;

  // From 333 the key phase is 333 mod 32 = 13; the read is clipped at 1000 and returns 667 bytes.
  crypt->SetPosition(333);
  EXPECT_EQ(ReadOnce(*crypt, 1000), TBytes(plain.begin() + 333, plain.end()));
}

}  // namespace
}  // namespace tamrel
