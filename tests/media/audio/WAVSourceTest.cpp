/*
 * Checks the WAV writer against a memory stream, byte by byte. Asking for a header before the data
 * yields the 44-byte RIFF/WAVE header, whose sizes Finish fills in. Data written without a header
 * is raw. A writer that starts partway into a stream measures from its own start. A sparse stream
 * lets the writer be moved 5 GiB out while keeping only its first 64 bytes, so the size fields
 * written past 32 bits can still be read. Finish, or the release of the writer, closes the file;
 * after that, writes and another Finish report false.
 */
#include "media/audio/WAVSource.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/streams/kxStream.h"

namespace tamrel {
namespace {

// Little-endian readers for the header fields; the top byte is cast before shifting so a set high
// bit never passes through a signed int.
uint32_t U32At(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint32_t U16At(const uint8_t* p) { return p[0] | (p[1] << 8); }

// Keeps only its first bytes, so a writer can be moved past 4 GiB without
// the memory.
class TSparseStream : public TStream {
public:
  int64_t GetPosition() override { return fPosition; }
  void SetPosition(int64_t position) override { fPosition = position; }
  int64_t GetSize() override { return fSize; }
  void SetSize(int64_t size) override { fSize = size; }
  // Reads give nothing; only the writes and position moves matter here.
  int32_t ReadData(std::span<uint8_t>, int32_t, int32_t) override { return 0; }
  // Copies just the bytes that land inside Head, yet advances position and size by the whole
  // count, so every write reports full success.
  int32_t WriteData(std::span<const uint8_t> buffer, int32_t offset, int32_t count) override {
    for (int32_t i = 0; i < count; ++i)
      if (fPosition + i < static_cast<int64_t>(sizeof(Head))) Head[fPosition + i] = buffer[offset + i];
    fPosition += count;
    fSize = std::max(fSize, fPosition);
    return count;
  }
  uint8_t Head[64] = {};

private:
  int64_t fPosition = 0;
  int64_t fSize = 0;
};

TEST(WavWriterTest, OneSecondOfCdSoundHasTheFullHeader) {
  TRef<TMemoryStream> stream = MakeRef<TMemoryStream>();
  TRef<TWavWriter> writer = MakeRef<TWavWriter>(stream.Get(), false);
  ASSERT_TRUE(writer->WriteHeader(44100, 16, 2));
  // The data follows 12 bytes of RIFF header, 24 of format chunk and 8 of data chunk header.
  EXPECT_EQ(writer->DataPos, 44);
  const std::vector<uint8_t> second(176400, 7);
  EXPECT_TRUE(writer->Write(second.data(), static_cast<int32_t>(second.size())));
  EXPECT_TRUE(writer->Finish());
  // Later writes and a second finish change nothing.
  EXPECT_FALSE(writer->Write(second.data(), 100));
  EXPECT_FALSE(writer->Finish());
  writer.Reset();

  // 44 header bytes plus one second: 44100 frames of 2 channels by 2 bytes is 176400.
  ASSERT_EQ(stream->GetSize(), 176444);
  const uint8_t* h = stream->Memory();
  EXPECT_EQ(std::memcmp(h, "RIFF", 4), 0);
  // The RIFF size counts everything after its own 8 bytes: 176444 - 8.
  EXPECT_EQ(U32At(h + 4), 176436u);
  EXPECT_EQ(std::memcmp(h + 8, "WAVEfmt ", 8), 0);
  EXPECT_EQ(U32At(h + 16), 16u);
  EXPECT_EQ(U16At(h + 20), 1u);
  EXPECT_EQ(U16At(h + 22), 2u);
  EXPECT_EQ(U32At(h + 24), 44100u);
  // Byte rate 44100 x 4, then block align 2 channels x 2 bytes.
  EXPECT_EQ(U32At(h + 28), 176400u);
  EXPECT_EQ(U16At(h + 32), 4u);
  EXPECT_EQ(U16At(h + 34), 16u);
  EXPECT_EQ(std::memcmp(h + 36, "data", 4), 0);
  EXPECT_EQ(U32At(h + 40), 176400u);
  EXPECT_EQ(h[44], 7);
}

TEST(WavWriterTest, AWriterAfterOtherBytesCountsFromWhereItStarted) {
  TRef<TMemoryStream> stream = MakeRef<TMemoryStream>();
  const std::vector<uint8_t> before(100, 0xEE);
  stream->Write(before, 100);
  {
    TRef<TWavWriter> writer = MakeRef<TWavWriter>(stream.Get(), false);
    EXPECT_EQ(writer->StartPos, 100);
    writer->WriteHeader(8000, 8, 1);
    const std::vector<uint8_t> data(10, 1);
    writer->Write(data.data(), 10);
  }  // the release finishes
  // 100 leading bytes, 44 of header, 10 of data.
  ASSERT_EQ(stream->GetSize(), 154);
  const uint8_t* h = stream->Memory() + 100;
  EXPECT_EQ(stream->Memory()[99], 0xEE);
  EXPECT_EQ(std::memcmp(h, "RIFF", 4), 0);
  // Sizes are measured from StartPos, not from the stream's start: 154 - 100 - 8 = 46.
  EXPECT_EQ(U32At(h + 4), 46u);
  EXPECT_EQ(U32At(h + 40), 10u);
  // One 8-bit channel makes a block align of 1.
  EXPECT_EQ(U16At(h + 32), 1u);
}

TEST(WavWriterTest, RawDataHasNoHeaderAndTheStreamIsCutAtTheEnd) {
  TRef<TMemoryStream> stream = MakeRef<TMemoryStream>();
  const std::vector<uint8_t> old(500, 9);
  stream->Write(old, 500);
  stream->SetPosition(0);
  // No WriteHeader call, so the writer puts out the bytes alone.
  TRef<TWavWriter> writer = MakeRef<TWavWriter>(stream.Get(), false);
  const std::vector<uint8_t> data(20, 3);
  writer->Write(data.data(), 20);
  EXPECT_TRUE(writer->Finish());
  // Finish cuts the 500 old bytes down to the 20 written.
  EXPECT_EQ(stream->GetSize(), 20);
  EXPECT_EQ(stream->Memory()[0], 3);
}

TEST(WavWriterTest, SizesPastFourGiBAreWrittenAsToTheEnd) {
  TRef<TSparseStream> stream = MakeRef<TSparseStream>();
  TRef<TWavWriter> writer = MakeRef<TWavWriter>(stream.Get(), false);
  writer->WriteHeader(44100, 16, 2);
  // Moves the writer's end 5 GiB out without writing, so the sizes no longer fit 32 bits.
  stream->SetPosition(int64_t{5} << 30);
  writer->Finish();
  EXPECT_EQ(U32At(stream->Head + 4), 0xFFFFFFFFu);
  EXPECT_EQ(U32At(stream->Head + 40), 0xFFFFFFFFu);
  // The header writes touch only the first 44 bytes, so this size comes from Finish setting it to
  // where the writer stood, as in the raw case above.
  EXPECT_EQ(stream->GetSize(), int64_t{5} << 30);
}

}  // namespace
}  // namespace tamrel
