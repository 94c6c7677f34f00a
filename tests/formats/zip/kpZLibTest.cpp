/*
 * Tests the zlib wrapper layer: checks that turn negative result codes into exceptions carrying
 * zlib's message, compression and decompression streams over another stream, the raw inflate
 * stream, the TInflator that pumps a source into a destination, and the one-call buffer, string
 * and stream helpers. Most tests make repeatable bytes with SampleData and compress them into a
 * memory stream. They then decode the result by another route and compare it with the original.
 * TCappedStream accepts only a fixed number of bytes in total, which is how the short-write and
 * full-destination paths are reached.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "formats/zip/kpZLib.h"
#include "formats/zip/kpZlibPack.h"
#include "formats/zip/kpZlibUnpack.h"
#include "tests/core/StreamTestHelpers.h"

namespace tamrel {
namespace {

// Text-like data that compresses, with some noise so blocks differ.
TBytes SampleData(std::size_t size, uint32_t seed = 1) {
  // The fixed seed makes each call with the same size and seed return identical bytes, so a
  // failing run can be repeated exactly.
  std::mt19937 random(seed);
  const std::string words[] = {"slide ", "show ", "video ", "frame ", "zoom ", "pan ", "fade ", "\n"};
  TBytes bytes;
  while (bytes.size() < size) {
    // Drawing from eight short repeated words gives the deflater many matches, so the data
    // compresses.
    const std::string& word = words[random() % 8];
    bytes.insert(bytes.end(), word.begin(), word.end());
    // About one word in sixteen is followed by a random byte, so the stream is not a pure
    // repetition and its blocks differ.
    if (random() % 16 == 0) bytes.push_back(static_cast<uint8_t>(random()));
  }
  // The last word usually overshoots, so the vector is cut to exactly size bytes: with size 8,
  // "slide " (6) then "show " (11 bytes) is trimmed back to 8.
  bytes.resize(size);
  return bytes;
}

// A memory stream that takes at most Limit bytes in all, like a full disk.
struct TCappedStream : TMemoryStream {
  // Limit is measured from position 0 of the stream, not from the start of each write.
  int64_t Limit;
  explicit TCappedStream(int64_t limit) : Limit(limit) {}
  int32_t WriteData(std::span<const uint8_t> buffer, int32_t offset, int32_t count) override {
    // Room left under the cap, clamped at zero so a position past Limit never yields a negative
    // count. Limit 100, position 96, count 10 gives room 4: four bytes are written and 4 is
    // returned, which the caller sees as a short write.
    const int64_t room = std::max<int64_t>(0, Limit - GetPosition());
    return TMemoryStream::WriteData(buffer, offset, static_cast<int32_t>(std::min<int64_t>(count, room)));
  }
};

TBytes ZlibCompressed(const TBytes& data, TZCompressionLevel level = zcDefault) {
  auto compressed = MakeRef<TMemoryStream>();
  {
    // The packer lives in its own block so it is released before ContentsOf runs; the exact bytes
    // expected in EmptyCompressionIsStillACompleteStream show that this release writes the end of
    // the stream without a Finish call.
    auto packer = MakeRef<TZCompressionStream>(compressed.Get(), level);
    packer->Write(data, static_cast<int32_t>(data.size()));
  }
  return ContentsOf(*compressed);
}

// Output has no zlib header or trailer, which is the form RawDecompressBuffer, TInflator and
// TInflateStream read.
TBytes RawCompressed(const TBytes& data) { return RawCompressBuffer(data, zcDefault); }

// --- Result checks -------------------------------------------------------------------

TEST(ZLibChecks, NegativeCodesRaiseWithZlibsMessage) {
  // Each case pairs a negative code with the message its exception must carry; -7 is expected to
  // give an empty message.
  struct TCase {
    int32_t Code;
    const char* Message;
  };
  for (const TCase& c : {TCase{-1, "file error"}, TCase{-2, "stream error"}, TCase{-3, "data error"},
                         TCase{-4, "insufficient memory"}, TCase{-5, "buffer error"},
                         TCase{-6, "incompatible version"}, TCase{-7, ""}}) {
    // The code is streamed into the failure output so a failing case names itself.
    EXPECT_EQ(MessageOf([&] { CompressionCheck(c.Code); }), c.Message) << c.Code;
    EXPECT_THROW(CompressionCheck(c.Code), EZCompressionError);
    EXPECT_THROW(DecompressionCheck(c.Code), EZDecompressionError);
  }
  // Zero and positive codes pass through both checks unchanged, without throwing.
  for (int32_t code : {0, 1, 2}) {
    EXPECT_EQ(CompressionCheck(code), code);
    EXPECT_EQ(DecompressionCheck(code), code);
  }
  // Positive codes still have messages, looked up directly rather than through an exception.
  EXPECT_STREQ(ZLibMessage(2), "need dictionary");
  EXPECT_STREQ(ZLibMessage(1), "stream end");
  EXPECT_STREQ(ZlibVersionText(), "1.2.3");
}

// --- Compression and decompression streams ---------------------------------------------

TEST(ZStreams, EveryLevelRoundTripsThroughTheStreams) {
  const TBytes data = SampleData(300000);
  // Every level must decode to the same 300000 bytes, both through the stream and through the
  // buffer helper given a size estimate of 0.
  for (TZCompressionLevel level : {zcNone, zcFastest, zcDefault, zcMax}) {
    const TBytes compressed = ZlibCompressed(data, level);
    auto source = StreamOf(compressed);
    auto unpacker = MakeRef<TZDecompressionStream>(source.Get());
    EXPECT_EQ(ReadAll(*unpacker, 1000), data) << level;
    EXPECT_EQ(ZlibDecompressBuffer(compressed, 0), data) << level;
  }
}

TEST(ZStreams, EmptyCompressionIsStillACompleteStream) {
  // Compressing nothing still yields a fixed eight-byte stream, and decoding it gives empty
  // output.
  const TBytes compressed = ZlibCompressed({});
  EXPECT_EQ(compressed, (TBytes{0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}));
  EXPECT_TRUE(ZlibDecompressBuffer(compressed, 0).empty());
}

TEST(ZStreams, DecompressionStreamRewindsSkipsAndEnds) {
  const TBytes data = SampleData(50000);
  auto source = StreamOf(ZlibCompressed(data));
  auto unpacker = MakeRef<TZDecompressionStream>(source.Get());
  EXPECT_EQ(ReadAll(*unpacker), data);
  // A read after the end returns no bytes rather than raising.
  EXPECT_EQ(ReadAll(*unpacker).size(), 0u);  // after the end

  // Position 0 is a special case that rewinds; the next read again starts from the first decoded
  // byte.
  unpacker->SetPosition(0);
  EXPECT_EQ(unpacker->GetPosition(), 0);
  TBytes first(100);
  unpacker->Read(first, 100);
  EXPECT_EQ(first, TBytes(data.begin(), data.begin() + 100));

  // A forward seek lands on the right byte: the ten bytes read afterwards match data at offset
  // 30000.
  unpacker->SetPosition(30000);  // skips ahead
  TBytes later(10);
  unpacker->Read(later, 10);
  EXPECT_EQ(later, TBytes(data.begin() + 30000, data.begin() + 30010));
  // A target behind the current position, other than 0, is ignored, so the position stays at 30000
  // + 10 = 30010.
  unpacker->SetPosition(5);  // behind: nothing happens
  EXPECT_EQ(unpacker->GetPosition(), 30010);
  // Seeking to the current position raises instead of being a no-op.
  EXPECT_EQ(MessageOf([&] { unpacker->SetPosition(30010); }), kInvalidZStreamOperation);
  // Seeking past the end of the 50000 decoded bytes raises a read error.
  EXPECT_THROW(unpacker->SetPosition(60000), EStreamReadError);

  // The decoded size is not known in advance and is reported as -1.
  EXPECT_EQ(unpacker->GetSize(), -1);
  EXPECT_EQ(MessageOf([&] { unpacker->Write(data, 10); }), kInvalidZStreamOperation);
}

TEST(ZStreams, DecompressionLeavesTheSourceJustAfterTheData) {
  TBytes joined = ZlibCompressed(SampleData(1000));
  const auto dataEnd = static_cast<int64_t>(joined.size());
  // Four unrelated bytes follow the zlib stream.
  joined.insert(joined.end(), {'t', 'a', 'i', 'l'});
  auto source = StreamOf(joined);
  auto unpacker = MakeRef<TZDecompressionStream>(source.Get());
  EXPECT_EQ(ReadAll(*unpacker).size(), 1000u);
  // The source is left exactly at the end of the zlib stream, so the trailing bytes remain for the
  // next reader.
  EXPECT_EQ(source->GetPosition(), dataEnd);
}

TEST(ZStreams, DamagedAndNeedyDataRaise) {
  TBytes damaged = ZlibCompressed(SampleData(10000));
  // Inverting bytes 5 and 6 corrupts the compressed body; the expected failure is zlib's data
  // error.
  damaged[5] ^= 0xFF;
  damaged[6] ^= 0xFF;
  auto source = StreamOf(damaged);
  auto unpacker = MakeRef<TZDecompressionStream>(source.Get());
  EXPECT_EQ(MessageOf([&] { ReadAll(*unpacker); }), "data error");

  // A header that asks for a preset dictionary, which is never supplied.
  const TBytes needsDictionary = {0x78, 0x20, 0x00, 0x00, 0x00, 0x01, 0x03, 0x00};
  // Both the buffer helper and the stream treat a dictionary request as an error.
  EXPECT_EQ(MessageOf([&] { ZlibDecompressBuffer(needsDictionary, 0); }), "need dictionary");
  auto needySource = StreamOf(needsDictionary);
  auto needy = MakeRef<TZDecompressionStream>(needySource.Get());
  EXPECT_EQ(MessageOf([&] { ReadAll(*needy); }), "need dictionary");
}

TEST(ZStreams, CompressionStreamIsWriteOnlyAndForwardOnly) {
  auto destination = MakeRef<TMemoryStream>();
  auto packer = MakeRef<TZCompressionStream>(destination.Get(), zcDefault);
  const TBytes data(100000, 'a');
  packer->Write(data, 100000);
  // Position counts uncompressed bytes written, not bytes sent to the destination.
  EXPECT_EQ(packer->GetPosition(), 100000);
  // Seeking to the current position is accepted here, unlike on the decompression stream.
  packer->SetPosition(100000);
  // Any other seek, resizing and reading all raise the same invalid-operation message.
  EXPECT_EQ(MessageOf([&] { packer->SetPosition(0); }), kInvalidZStreamOperation);
  EXPECT_EQ(MessageOf([&] { packer->SetSize(0); }), kInvalidZStreamOperation);
  TBytes buffer(10);
  EXPECT_EQ(MessageOf([&] { packer->Read(buffer, 10); }), kInvalidZStreamOperation);
  // Finish writes the rest of the stream, so the destination then holds complete zlib data.
  packer->Finish();
  // 100000 identical bytes shrink to well under one percent of their size, so SavedPercent exceeds
  // 99.
  EXPECT_GT(packer->SavedPercent(), 99.0f);
  EXPECT_EQ(ZlibDecompressBuffer(ContentsOf(*destination), 0), data);
}

TEST(ZStreams, ShortWritesToTheDestinationRaise) {
  // Only 100 bytes fit; 200000 bytes at zcNone overflow the cap during Write itself.
  auto destination = MakeRef<TCappedStream>(100);
  auto packer = MakeRef<TZCompressionStream>(destination.Get(), zcNone);
  const TBytes data = SampleData(200000);
  EXPECT_THROW(packer->Write(data, 200000), EStreamWriteError);

  // Four bytes are too few for what Finish must write after 1000 bytes of input, so the failure is
  // expected at Finish rather than at Write.
  auto small = MakeRef<TCappedStream>(4);
  auto finishing = MakeRef<TZCompressionStream>(small.Get(), zcDefault);
  finishing->Write(data, 1000);
  EXPECT_THROW(finishing->Finish(), EStreamWriteError);
}

TEST(ZStreams, RawInflateStreamKeepsTheRecordedPositionForWholeLoads) {
  const TBytes data = SampleData(70000);
  auto source = StreamOf(RawCompressed(data));
  // The second argument is the decoded size, which GetSize then reports.
  auto unpacker = MakeRef<kpZlibUnpack::TInflateStream>(source.Get(), static_cast<int64_t>(data.size()));
  EXPECT_EQ(unpacker->GetSize(), 70000);
  auto loaded = MakeRef<TMemoryStream>();
  loaded->LoadFromStream(unpacker.Get());
  EXPECT_EQ(ContentsOf(*loaded), data);
  // After a whole load, GetPosition still reports 0 rather than the 70000 bytes delivered.
  EXPECT_EQ(unpacker->GetPosition(), 0);
  // Resizing is refused.
  EXPECT_EQ(MessageOf([&] { unpacker->SetSize(1); }), kInvalidZStreamOperation);
}

// --- Inflator --------------------------------------------------------------------------

struct TProgressCounter {
  int Calls = 0;
  void OnProgress(TRefObject*) { ++Calls; }
};

TEST(Inflator, InflatesRawDataFromStreamToStream) {
  const TBytes data = SampleData(200000);
  auto source = StreamOf(RawCompressed(data));
  auto destination = MakeRef<TMemoryStream>();
  auto inflator = MakeRef<TInflator>();
  TProgressCounter counter;
  // The hook is bound to this counter, so each progress report increments Calls.
  inflator->OnProgress = TProgressHook::Bind<&TProgressCounter::OnProgress>(&counter);
  inflator->Run(source.Get(), destination.Get());
  EXPECT_EQ(ContentsOf(*destination), data);
  // 200000 bytes must produce more than two progress reports.
  EXPECT_GT(counter.Calls, 2);
}

TEST(Inflator, DamagedCutOffAndRefusedDataRaise) {
  const TBytes compressed = RawCompressed(SampleData(100000));
  TBytes damaged = compressed;
  damaged[0] = 0xFF;  // a reserved block type
  // Keeps the first half of the compressed bytes, so the input ends before the final block.
  TBytes cut(compressed.begin(), compressed.begin() + static_cast<long>(compressed.size() / 2));
  struct TCase {
    TBytes Input;
    int64_t DestinationLimit;
    const char* Message;
  };
  // Damaged data gives a data error; data cut in half gives a buffer error; intact data into a
  // destination capped at 1000 bytes also gives a buffer error.
  for (const TCase& c : {TCase{damaged, INT64_MAX, "data error"}, TCase{cut, INT64_MAX, "buffer error"},
                         TCase{compressed, 1000, "buffer error"}}) {
    auto source = StreamOf(c.Input);
    auto destination = MakeRef<TCappedStream>(c.DestinationLimit);
    auto inflator = MakeRef<TInflator>();
    EXPECT_EQ(MessageOf([&] { inflator->Run(source.Get(), destination.Get()); }), c.Message);
  }
}

TEST(Inflator, ExceptionsOfTheStreamsPassThrough) {
  struct TFailingStream : TMemoryStream {
    // Every read throws, so the inflator fails on its first read of the source.
    int32_t ReadData(std::span<uint8_t>, int32_t, int32_t) override { throw EStreamError("source failed"); }
  };
  auto source = MakeRef<TFailingStream>();
  auto destination = MakeRef<TMemoryStream>();
  auto inflator = MakeRef<TInflator>();
  // The stream's own exception reaches the caller with its message intact rather than as a zlib
  // error.
  EXPECT_EQ(MessageOf([&] { inflator->Run(source.Get(), destination.Get()); }), "source failed");
}

// --- Helpers ---------------------------------------------------------------------------

TEST(ZHelpers, BufferDecompressionGrowsFromAZeroEstimate) {
  // Three million zeros shrink to under 10000 bytes, so the output is hundreds of times the input.
  // Decoding must reach it from an estimate of 0 and from one larger than the result.
  const TBytes zeros(3000000, 0);
  const TBytes compressed = ZlibCompressBuffer(zeros, zcMax);
  EXPECT_LT(compressed.size(), 10000u);
  EXPECT_EQ(ZlibDecompressBuffer(compressed, 0), zeros);
  EXPECT_EQ(ZlibDecompressBuffer(compressed, 5000000), zeros);
  const TBytes raw = RawCompressBufferFast(zeros);
  // Output of the fast raw compressor is read back by the ordinary raw decompressor.
  EXPECT_EQ(RawDecompressBuffer(raw, 0), zeros);
}

TEST(ZHelpers, CutOffAndDamagedBuffersRaise) {
  const TBytes compressed = RawCompressed(SampleData(50000));
  // The first 100 bytes of a longer stream end the input before the data does, giving a buffer
  // error.
  const TBytes cut(compressed.begin(), compressed.begin() + 100);
  EXPECT_EQ(MessageOf([&] { RawDecompressBuffer(cut, 0); }), "buffer error");
  // Raw data has no zlib header.
  EXPECT_EQ(MessageOf([&] { ZlibDecompressBuffer(compressed, 0); }), "data error");
}

TEST(ZHelpers, StringsRoundTripInEveryForm) {
  const std::string text(20000, 'x');
  EXPECT_EQ(ZlibDecompressString(ZlibCompressString(text, zcDefault)), text);
  EXPECT_EQ(RawDecompressString(RawCompressString(text, zcFastest)), text);
  // The in-place forms replace the string's contents with the compressed bytes and then with the
  // restored text.
  std::string inPlace = text;
  ZlibCompressStringInPlace(inPlace, zcMax);
  EXPECT_LT(inPlace.size(), text.size());
  ZlibDecompressStringInPlace(inPlace);
  EXPECT_EQ(inPlace, text);
  std::string fast = text;
  RawCompressStringFastInPlace(fast);
  EXPECT_EQ(RawDecompressString(fast), text);
}

TEST(ZHelpers, StreamHelpersStopAtTheEndOfTheDeflateData) {
  const TBytes data = SampleData(150000);
  auto compressed = MakeRef<TMemoryStream>();
  auto plain = StreamOf(data);
  RawCompressStream(plain.Get(), compressed.Get(), zcDefault);
  // dataEnd marks where the deflate data stops before the extra text is appended.
  const int64_t dataEnd = compressed->GetSize();
  compressed->WriteAnsiText("other bytes");
  // Rewinds so decoding starts at the first compressed byte.
  compressed->SetPosition(0);

  auto restored = MakeRef<TMemoryStream>();
  RawDecompressStream(compressed.Get(), restored.Get());
  EXPECT_EQ(ContentsOf(*restored), data);
  // RawDecompressStream leaves the source at the end of the deflate data, not at the end of the
  // stream.
  EXPECT_EQ(compressed->GetPosition(), dataEnd);

  auto zlibCompressed = MakeRef<TMemoryStream>();
  // RawCompressStream read plain to its end, so it must be rewound before the second compression.
  plain->SetPosition(0);
  ZlibCompressStream(plain.Get(), zlibCompressed.Get(), zcFastest);
  EXPECT_EQ(ZlibDecompressBuffer(ContentsOf(*zlibCompressed), 0), data);
  auto zlibRestored = MakeRef<TMemoryStream>();
  zlibCompressed->SetPosition(0);
  ZlibDecompressStream(zlibCompressed.Get(), zlibRestored.Get());
  EXPECT_EQ(ContentsOf(*zlibRestored), data);
}

TEST(ZHelpers, StreamDecompressionOfCutOffDataRaises) {
  const TBytes compressed = RawCompressed(SampleData(150000));
  auto cut = StreamOf(TBytes(compressed.begin(), compressed.begin() + 1000));
  auto restored = MakeRef<TMemoryStream>();
  // A source cut to 1000 bytes runs out mid-stream and raises the buffer error.
  EXPECT_EQ(MessageOf([&] { RawDecompressStream(cut.Get(), restored.Get()); }), "buffer error");
}

TEST(ZHelpers, CompressBoundFollowsItsFormula) {
  // Two checked points: 0 gives 11, and 16384 gives 16384 + 4 + 1 + 11 = 16400.
  EXPECT_EQ(ZlibCompressBound(0), 11);
  EXPECT_EQ(ZlibCompressBound(16384), 16384 + 4 + 1 + 11);
}

}  // namespace
}  // namespace tamrel
