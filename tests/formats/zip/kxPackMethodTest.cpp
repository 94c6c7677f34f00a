/*
 * Tests the registries that map method names to pack and unpack stream factories, and the four
 * registered streams: Store and ReStore copy bytes, while Deflate and Inflate use raw deflate.
 * Packed looks up a factory by name, writes all the data through a fresh packer and returns what
 * reached the destination. The checks then decompress with RawDecompressBuffer or read back
 * through an unpack stream. Several tests move the underlying stream between calls to show that
 * each stream keeps its own position in it.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "formats/zip/kpDeflate.h"
#include "formats/zip/kpInflate.h"
#include "formats/zip/kpZlibPack.h"
#include "formats/zip/kpZlibUnpack.h"
#include "formats/zip/kxPackMethod.h"
#include "formats/zip/kxUnpackMethod.h"
#include "tests/core/StreamTestHelpers.h"

namespace tamrel {
namespace {

// Deterministic data that compresses only in part. About one byte in four is random; the rest is i
// / 64 cut to 8 bits, which gives runs of 64 equal bytes, so bytes 64 to 127 are all 1 where not
// random.
TBytes PatternedData(std::size_t size) {
  std::mt19937 random(11);
  TBytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(random() % 4 == 0 ? random() : i / 64);
  return bytes;
}

// Packs the data with the registered method of that name and level.
TBytes Packed(const char16_t* method, const TBytes& data, int8_t level) {
  auto destination = MakeRef<TMemoryStream>();
  const TPackStreamClass packClass = FindPackMethod(method);
  {
    // The braces release the packer before the destination is read, so whatever it writes on
    // release is included; the empty-input test depends on this.
    TRef<TPackStream> packer = packClass(destination.Get(), level);
    packer->Write(data, static_cast<int32_t>(data.size()));
  }
  return ContentsOf(*destination);
}

// --- Registries ------------------------------------------------------------------------

TEST(PackMethods, NamesAreFoundWithoutRegardToCase) {
  // Lookup ignores case. The pack and unpack registries are separate, so Deflate is not found
  // among the unpack names.
  for (const char16_t* name : {u"Deflate", u"deflate", u"DEFLATE", u"dEfLaTe"})
    EXPECT_EQ(FindPackMethod(name), &kpDeflate::TDeflateStream::Create);
  EXPECT_EQ(FindPackMethod(u"store"), &TStoreStream::Create);
  EXPECT_EQ(FindPackMethod(u"Zip"), nullptr);
  EXPECT_EQ(FindUnpackMethod(u"inflate"), &kpInflate::TInflateStream::Create);
  EXPECT_EQ(FindUnpackMethod(u"RESTORE"), &TRestoreStream::Create);
  EXPECT_EQ(FindUnpackMethod(u"Deflate"), nullptr);
}

TEST(PackMethods, UnregisteringARepeatedNameLeavesTheLaterOne) {
  // These names differ only in case and so count as one. A single unregister removes the earlier
  // registration, which leaves the later one visible.
  RegisterPackMethod(u"Twice", &TStoreStream::Create);
  RegisterPackMethod(u"twice", &kpDeflate::TDeflateStream::Create);
  UnregisterPackMethod(u"TWICE");
  EXPECT_EQ(FindPackMethod(u"Twice"), &kpDeflate::TDeflateStream::Create);
  UnregisterPackMethod(u"Twice");
  EXPECT_EQ(FindPackMethod(u"Twice"), nullptr);
  UnregisterPackMethod(u"Twice");  // absent: nothing

  RegisterUnpackMethod(u"Again", &TRestoreStream::Create);
  RegisterUnpackMethod(u"Again", &kpInflate::TInflateStream::Create);
  UnregisterUnpackMethod(u"again");
  EXPECT_EQ(FindUnpackMethod(u"Again"), &kpInflate::TInflateStream::Create);
  UnregisterUnpackMethod(u"Again");
  EXPECT_EQ(FindUnpackMethod(u"Again"), nullptr);
}

// --- Store and ReStore ---------------------------------------------------------------------

TEST(StoreMethod, WritesAfterExistingDataWithItsOwnPositions) {
  auto destination = StreamOf(TBytes{1, 2, 3});
  // The store starts at the destination's current position, after the three bytes already there.
  // Its own position and size count only what was written through it.
  destination->SetPosition(3);
  TRef<TPackStream> store = FindPackMethod(u"Store")(destination.Get(), 9);
  const TBytes data = {7, 8, 9, 10};
  EXPECT_EQ(store->Write(data, 4), 4);
  EXPECT_EQ(store->GetPosition(), 4);
  EXPECT_EQ(store->GetSize(), 4);
  destination->SetPosition(0);  // moved by someone else in between
  store->WriteUInt8(11);
  EXPECT_EQ(ContentsOf(*destination), (TBytes{1, 2, 3, 7, 8, 9, 10, 11}));
  TBytes buffer(4);
  EXPECT_EQ(MessageOf([&] { store->Read(buffer, 4); }), "Invalid Operation");
  EXPECT_THROW(store->Read(buffer, 4), EPackError);
}

TEST(RestoreMethod, ReadsFromItsStartUntilTheSourceEnds) {
  auto source = StreamOf(TBytes{1, 2, 3, 4, 5, 6});
  source->SetPosition(2);
  // The stream begins where the source stands, position 2, so its position 0 is source byte 3, and
  // a read runs on to the end of the source.
  TRef<TUnpackStream> restore = FindUnpackMethod(u"ReStore")(source.Get(), 2);
  EXPECT_EQ(restore->GetSize(), 2);
  EXPECT_EQ(ReadAll(*restore, 3), (TBytes{3, 4, 5, 6}));  // not limited to the size
  // Position 1 is relative to the stream's start, so the read gives source byte 4 even though the
  // source was moved back to 0.
  restore->SetPosition(1);
  source->SetPosition(0);
  EXPECT_EQ(restore->ReadUInt8(), 4);
  // The size stays what was given at creation; SetSize leaves it at 2.
  restore->SetSize(100);
  EXPECT_EQ(restore->GetSize(), 2);
  EXPECT_EQ(MessageOf([&] { restore->WriteUInt8(1); }), "Cannot write to read-only stream");
}

// --- Deflate and Inflate -------------------------------------------------------------------

TEST(DeflateMethod, EveryLevelRoundTripsAcrossOutputBuffers) {
  // The packed bytes form a raw deflate stream, decoded without a zlib wrapper, and must match the
  // input at each listed level, -1 included.
  const TBytes data = PatternedData(3 * 1048576 + 12345);
  for (int8_t level : {-1, 0, 1, 2, 3, 4, 5}) {
    const TBytes packed = Packed(u"Deflate", data, level);
    EXPECT_EQ(RawDecompressBuffer(packed, 0), data) << int(level);
  }
}

TEST(DeflateMethod, NoDataStillGivesACompleteRawStream) {
  const TBytes packed = Packed(u"Deflate", {}, 3);
  // Even zero bytes of input produce a final block, so a reader sees a complete stream rather than
  // nothing.
  EXPECT_EQ(packed, (TBytes{0x03, 0x00}));
  EXPECT_TRUE(RawDecompressBuffer(packed, 0).empty());
}

TEST(DeflateMethod, ShortWritesToTheDestinationRaise) {
  // A destination that takes at most 100 bytes, like a full disk.
  struct TCappedStream : TMemoryStream {
    // Accepts only the bytes that fit below offset 100 and reports the shorter count; at position
    // 80, a write of 50 stores 20.
    int32_t WriteData(std::span<const uint8_t> buffer, int32_t offset, int32_t count) override {
      const int64_t room = std::max<int64_t>(0, 100 - GetPosition());
      return TMemoryStream::WriteData(buffer, offset, static_cast<int32_t>(std::min<int64_t>(count, room)));
    }
  };
  std::mt19937 random(5);
  TBytes noise(3 * 1048576);
  for (uint8_t& byte : noise) byte = static_cast<uint8_t>(random());
  // Data that fills the output buffer fails while written; a little fails
  // when the stream is finished.
  for (const std::size_t size : {noise.size(), std::size_t{1000}}) {
    auto destination = MakeRef<TCappedStream>();
    auto packer = MakeRef<kpDeflate::TDeflateStream>(destination.Get(), 3);
    EXPECT_THROW(
        {
          packer->Write(std::span<const uint8_t>(noise.data(), size), static_cast<int32_t>(size));
          packer->Finish();
        },
        EStreamWriteError)
        << size;
  }
}

TEST(DeflateMethod, LoadFromStreamPacksTheWholeSourceFromItsFirstByte) {
  const TBytes data = PatternedData(100000);
  auto source = StreamOf(data);
  // The source stands at 5000, yet all 100000 bytes are packed, and the packer's position counts
  // input bytes.
  source->SetPosition(5000);
  auto destination = StreamOf(TBytes{9, 9});
  destination->SetPosition(2);
  {
    TRef<TPackStream> packer = kpDeflate::TDeflateStream::Create(destination.Get(), 3);
    packer->LoadFromStream(source.Get());
    EXPECT_EQ(packer->GetPosition(), 100000);
    destination->SetPosition(0);  // the packer keeps its own write position
  }
  const TBytes all = ContentsOf(*destination);
  // The two bytes already in the destination remain, and the packed stream follows them even
  // though the destination was moved to 0 before the packer was released.
  EXPECT_EQ(TBytes(all.begin(), all.begin() + 2), (TBytes{9, 9}));
  EXPECT_EQ(RawDecompressBuffer(TBytes(all.begin() + 2, all.end()), 0), data);
}

class InflateMethod : public ::testing::Test {
protected:
  void SetUp() override {
    fData = PatternedData(2 * 1048576 + 777);
    fSource = StreamOf(Packed(u"Deflate", fData, 4));
    // The size given at creation is the length of the unpacked data.
    fInflate = FindUnpackMethod(u"Inflate")(fSource.Get(), static_cast<int64_t>(fData.size()));
  }

  TBytes fData;
  TRef<TMemoryStream> fSource;
  TRef<TUnpackStream> fInflate;
};

TEST_F(InflateMethod, SmallPiecesGiveWhatOneLargeReadGives) {
  EXPECT_EQ(ReadAll(*fInflate, 1000), fData);
  // Seeking back to 0 must give the same data again from the start.
  fInflate->SetPosition(0);
  EXPECT_EQ(ReadAll(*fInflate, 4 * 1048576), fData);
  EXPECT_EQ(fInflate->GetPosition(), static_cast<int64_t>(fData.size()));
}

TEST_F(InflateMethod, PositionsMoveBackAndForward) {
  // A seek far forward and then back to 10 must each read the bytes at that offset.
  fInflate->SetPosition(1500000);
  TBytes piece(100);
  fInflate->Read(piece, 100);
  EXPECT_EQ(piece, TBytes(fData.begin() + 1500000, fData.begin() + 1500100));
  fInflate->SetPosition(10);
  fInflate->Read(piece, 100);
  EXPECT_EQ(piece, TBytes(fData.begin() + 10, fData.begin() + 110));
  fSource->SetPosition(0);  // the stream keeps its own place in the source
  fInflate->Read(piece, 100);
  EXPECT_EQ(piece, TBytes(fData.begin() + 110, fData.begin() + 210));
}

TEST_F(InflateMethod, PositionsBeyondTheEndStopAtTheEnd) {
  // Positions past the end are clamped to the size, and reads there return 0. The stream can still
  // be sought back to the start and read in full.
  fInflate->SetPosition(static_cast<int64_t>(fData.size()) + 5000000);
  EXPECT_EQ(fInflate->GetPosition(), static_cast<int64_t>(fData.size()));
  TBytes piece(10);
  EXPECT_EQ(fInflate->Read(piece, 10), 0);
  fInflate->SetPosition(0);
  EXPECT_EQ(ReadAll(*fInflate, 65536), fData);
}

TEST_F(InflateMethod, IsReadOnly) {
  EXPECT_EQ(MessageOf([&] { fInflate->WriteUInt8(1); }), "Cannot write to read-only stream");
  EXPECT_THROW(fInflate->WriteUInt8(1), EUnpackError);
}

TEST(InflateMethodData, DamagedOrCutOffDataRaises) {
  const TBytes packed = Packed(u"Deflate", PatternedData(300000), 5);
  TBytes damaged = packed;
  // Overwriting the first byte breaks the header of the first block, and cutting at half leaves
  // the decoder short of input. The expected messages are zlib's texts for these two cases.
  damaged[0] = 0xFF;
  const TBytes cut(packed.begin(), packed.begin() + static_cast<long>(packed.size() / 2));
  struct TCase {
    TBytes Input;
    const char* Message;
  };
  for (const TCase& c : {TCase{damaged, "data error"}, TCase{cut, "buffer error"}}) {
    auto source = StreamOf(c.Input);
    TRef<TUnpackStream> inflate = kpInflate::TInflateStream::Create(source.Get(), 300000);
    EXPECT_EQ(MessageOf([&] { ReadAll(*inflate, 65536); }), c.Message);
    // Reading again after a failure raises the same exception type.
    EXPECT_THROW(ReadAll(*inflate, 65536), EZDecompressionError);
  }
}

}  // namespace
}  // namespace tamrel
