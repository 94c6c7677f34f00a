/*
 * Builds the 44-byte little-endian RIFF WAVE header in memory and writes it twice. The first write
 * puts it at StartPos with both sizes 0. The second write, from Finish, puts in the sizes measured
 * from the stream's end. StartPos is recorded at construction, and DataPos after the first header,
 * so Finish knows whether there is a header to patch. Samples written in between go straight to
 * the stream.
 */
#include "media/audio/WAVSource.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "core/streams/kxStream.h"

namespace tamrel {

namespace {

// Little-endian, low byte first, as RIFF fields are stored.
void PutU16(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

void PutU32(uint8_t* at, uint32_t value) {
  PutU16(at, value & 0xFFFF);
  PutU16(at + 2, value >> 16);
}

// A chunk size as the 32-bit field holds it: what does not fit says "to the
// end" rather than wrapping to a small, wrong size.
uint32_t ChunkSize(int64_t size) { return static_cast<uint32_t>(std::clamp<int64_t>(size, 0, 0xFFFFFFFF)); }

}  // namespace

TWavWriter::TWavWriter(TStream* stream, bool handOver)
    : Stream(handOver ? TRef<TStream>::Adopt(stream) : TRef<TStream>::Share(stream)),
      StartPos(stream ? stream->GetPosition() : 0) {}

void TWavWriter::Cleanup() {
  Finish();
  Stream.Reset();
  TRefObject::Cleanup();
}

bool TWavWriter::WriteHeader(int32_t sampleRate, int32_t bitsPerSample, int32_t channels) {
  if (!Stream || Finished) return false;
  SampleRate = sampleRate;
  BitsPerSample = bitsPerSample;
  Channels = channels;
  BlockAlign = channels * bitsPerSample / 8;
  uint8_t* h = Header.data();
  std::memcpy(h, "RIFF", 4);
  PutU32(h + 4, 0);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  PutU32(h + 16, 16);
  PutU16(h + 20, 1);  // PCM
  PutU16(h + 22, static_cast<uint32_t>(channels));
  PutU32(h + 24, static_cast<uint32_t>(sampleRate));
  // Byte rate is the sample rate times the block align; e.g. 44100 Hz stereo 16-bit gives 44100 *
  // 4 = 176400.
  PutU32(h + 28, static_cast<uint32_t>(sampleRate) * static_cast<uint32_t>(BlockAlign));
  PutU16(h + 32, static_cast<uint32_t>(BlockAlign));
  PutU16(h + 34, static_cast<uint32_t>(bitsPerSample));
  std::memcpy(h + 36, "data", 4);
  PutU32(h + 40, 0);
  // The header goes where the file began, even if the stream has moved since construction.
  Stream->SetPosition(StartPos);
  const bool written = PutHeader();
  DataPos = Stream->GetPosition();
  return written;
}

bool TWavWriter::PutHeader() {
  return Stream->Write(std::span<const uint8_t>(Header.data(), Header.size()), kHeaderSize) == kHeaderSize;
}

bool TWavWriter::Write(const uint8_t* buffer, int32_t count) {
  if (!Stream || Finished) return false;
  if (count <= 0) return true;
  return Stream->Write(std::span<const uint8_t>(buffer, static_cast<std::size_t>(count)), count) == count;
}

bool TWavWriter::Finish() {
  if (Finished || !Stream) return false;
  Finished = true;
  const int64_t end = Stream->GetPosition();
  // Cuts the stream at the last written byte, so nothing beyond it remains.
  Stream->SetSize(end);
  if (DataPos == 0) return true;
  // The RIFF size counts everything after its own 8-byte tag and size field, and the data size
  // counts everything after the 44-byte header. E.g. 1000 data bytes from StartPos 0 give end
  // 1044, a RIFF size of 1036 and a data size of 1000.
  PutU32(Header.data() + 4, ChunkSize(end - StartPos - 8));
  PutU32(Header.data() + 40, ChunkSize(end - StartPos - kHeaderSize));
  Stream->SetPosition(StartPos);
  const bool written = PutHeader();
  // The stream is left at its end again.
  Stream->SetPosition(end);
  return written;
}

}  // namespace tamrel
