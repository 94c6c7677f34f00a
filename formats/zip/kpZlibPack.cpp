/*
 * Compresses through zlib in three ways: a stream, buffer helpers and stream helpers.
 * TZCompressionStream pushes written bytes through deflate into one fixed buffer and writes that
 * buffer to the destination each time it fills. The helpers each run a private zlib record from
 * start to finish. TDeflateSettings carries the level, window bits and memory level, so the
 * zlib-format and raw-deflate variants differ only in the settings they pass. On the stream,
 * WriteData may be called any number of times before Finish ends the data; Cleanup calls Finish,
 * which does nothing the second time.
 */
#include "formats/zip/kpZlibPack.h"

#include <algorithm>

namespace tamrel {

namespace {

constexpr int32_t kDefaultMemoryLevel = 8;
constexpr int32_t kLargestMemoryLevel = 9;
constexpr int32_t kHelperBlockSize = 32768;
constexpr std::size_t kBufferGrowth = 256;

struct TDeflateSettings {
  int32_t Level;
  int32_t WindowBits;
  int32_t MemoryLevel;
};

std::vector<uint8_t> CompressBuffer(std::span<const uint8_t> input, const TDeflateSettings& settings) {
  const std::size_t n = input.size();
  // The first allocation is the input plus a tenth plus 12, rounded up to a multiple of 256. For
  // example, 1000 bytes start with 1280, and an empty input starts with 256.
  std::vector<uint8_t> output((n + n / 10 + 12 + 255) & ~std::size_t{255});
  TZStreamRecord zStream;
  CompressionCheck(zStream.InitDeflate(settings.Level, settings.WindowBits, settings.MemoryLevel));
  zStream.SetInput(input.data(), static_cast<uint32_t>(n));
  zStream.SetOutput(output.data(), static_cast<uint32_t>(output.size()));
  for (;;) {
    // Room is added before each call, so zlib always has space to write into. With Z_FINISH it
    // answers Z_OK while output is still pending and Z_STREAM_END once all of it is written.
    if (zStream.OutputRoom() == 0) {
      const std::size_t used = output.size();
      output.resize(used + kBufferGrowth);
      zStream.SetOutput(output.data() + used, kBufferGrowth);
    }
    if (zStream.Deflate(kZFinish) == kZStreamEnd) break;
  }
  // TotalOut counts every byte produced since InitDeflate, so this trims the unused tail of the
  // last growth step.
  output.resize(static_cast<std::size_t>(zStream.TotalOut()));
  return output;
}

std::span<const uint8_t> BytesOf(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

std::string ToText(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

void CompressStream(TStream* source, TStream* destination, const TDeflateSettings& settings) {
  TZStreamRecord zStream;
  CompressionCheck(zStream.InitDeflate(settings.Level, settings.WindowBits, settings.MemoryLevel));
  std::vector<uint8_t> input(kHelperBlockSize);
  std::vector<uint8_t> output(kHelperBlockSize);
  // Each call starts from an empty output block and writes what zlib produced straight away, so
  // one block serves the whole run.
  const auto deflateInto = [&](int32_t flush, bool stallIsNormal) {
    zStream.SetOutput(output.data(), kHelperBlockSize);
    const int32_t result = zStream.Deflate(flush, stallIsNormal);
    const auto produced = kHelperBlockSize - static_cast<int32_t>(zStream.OutputRoom());
    if (produced > 0 && destination->Write(output, produced) != produced) throw EStreamWriteError();
    return result;
  };
  for (;;) {
    const int32_t got = source->Read(input, kHelperBlockSize);
    if (got <= 0) break;
    zStream.SetInput(input.data(), static_cast<uint32_t>(got));
    // Stalls count as normal here. The loop goes on while input is left, or while the block came
    // back full and may hide more output. It stops once zlib has taken all the input and still had
    // room to spare.
    do {
      deflateInto(kZNoFlush, true);
    } while (zStream.InputLeft() > 0 || zStream.OutputRoom() == 0);
  }
  // With all input given, Z_FINISH is repeated, each time with a fresh block, until zlib reports
  // the end of the data.
  while (deflateInto(kZFinish, false) != kZStreamEnd) {
  }
}

TDeflateSettings ZlibSettings(TZCompressionLevel level) {
  return {ZlibLevelOf(level), kZlibWindowBits, kDefaultMemoryLevel};
}

TDeflateSettings RawSettings(TZCompressionLevel level) {
  return {ZlibLevelOf(level), kRawWindowBits, kDefaultMemoryLevel};
}

constexpr TDeflateSettings kRawFastSettings{1, kRawWindowBits, kLargestMemoryLevel};

}  // namespace

// zcDefault and any other value fall to -1, zlib's default level.
int32_t ZlibLevelOf(TZCompressionLevel level) {
  switch (level) {
    case zcNone: return 0;
    case zcFastest: return 1;
    case zcMax: return 9;
    default: return -1;
  }
}

// --- TZCompressionStream -----------------------------------------------------------

TZCompressionStream::TZCompressionStream(TStream* destination, TZCompressionLevel level)
    : TZCompressionStream(destination, level, kZlibWindowBits) {}

TZCompressionStream::TZCompressionStream(TStream* destination, TZCompressionLevel level, int32_t windowBits)
    : TCustomZStream(destination) {
  CompressionCheck(fZStream.InitDeflate(ZlibLevelOf(level), windowBits, kDefaultMemoryLevel));
  fZStream.SetOutput(fBuffer.data(), kBufferSize);
}

// The position counts uncompressed bytes taken in, so that is the only value SetPosition accepts.
int64_t TZCompressionStream::GetPosition() { return fZStream.TotalIn(); }

void TZCompressionStream::SetPosition(int64_t position) {
  if (position != fZStream.TotalIn()) throw EZCompressionError(kInvalidZStreamOperation);
}

void TZCompressionStream::SetSize(int64_t) { throw EZCompressionError(kInvalidZStreamOperation); }

int32_t TZCompressionStream::ReadData(std::span<uint8_t>, int32_t, int32_t) {
  throw EZCompressionError(kInvalidZStreamOperation);
}

void TZCompressionStream::FlushBuffer() {
  const auto filled = kBufferSize - static_cast<int32_t>(fZStream.OutputRoom());
  if (filled > 0) {
    // Others may have moved the destination since the last flush; each write goes where the
    // previous one ended.
    if (fStream->GetPosition() != fStreamPosition) fStream->SetPosition(fStreamPosition);
    if (fStream->Write(fBuffer, filled) != filled) throw EStreamWriteError();
    fStreamPosition = fStream->GetPosition();
  }
  fZStream.SetOutput(fBuffer.data(), kBufferSize);
}

int32_t TZCompressionStream::WriteData(std::span<const uint8_t> buffer, int32_t offset, int32_t count) {
  count = ClipToBuffer(buffer.size(), offset, count);
  if (count <= 0) return 0;
  fZStream.SetInput(buffer.data() + offset, static_cast<uint32_t>(count));
  // The buffer is flushed as soon as it fills, so each Deflate call here has room. The loop ends
  // only when zlib has taken all of the caller's bytes, so the caller may reuse its buffer
  // afterwards.
  while (fZStream.InputLeft() > 0) {
    fZStream.Deflate(kZNoFlush);
    if (fZStream.OutputRoom() == 0) {
      FlushBuffer();
      NotifyProgress();
    }
  }
  return count;
}

void TZCompressionStream::Finish() {
  if (fFinished) return;
  fFinished = true;
  // Clearing the input leaves zlib no pointer into a caller's buffer from an earlier WriteData.
  fZStream.SetInput(nullptr, 0);
  for (;;) {
    if (fZStream.OutputRoom() == 0) FlushBuffer();
    if (fZStream.Deflate(kZFinish) == kZStreamEnd) break;
  }
  // The last, partly filled buffer is written before zlib is ended.
  FlushBuffer();
  fZStream.End();
}

void TZCompressionStream::Cleanup() {
  try {
    Finish();
  } catch (...) {
    // Nobody is left to tell; Finish is the way to hear of it.
  }
  // If Finish raised before reaching its own End, this still ends zlib; after a normal Finish it
  // does nothing.
  fZStream.End();
  TCustomZStream::Cleanup();
}

float TZCompressionStream::SavedPercent() const {
  const int64_t taken = fZStream.TotalIn();
  if (taken == 0) return 0.0f;
  // For example, 1000 bytes taken in and 250 given out save 75 percent; output larger than the
  // input gives a negative value.
  return (1.0f - static_cast<float>(fZStream.TotalOut()) / static_cast<float>(taken)) * 100.0f;
}

namespace kpZlibPack {

TDeflateStream::TDeflateStream(TStream* destination, TZCompressionLevel level)
    : TZCompressionStream(destination, level, kRawWindowBits) {}

}  // namespace kpZlibPack

// --- Helpers ---------------------------------------------------------------------------

std::vector<uint8_t> ZlibCompressBuffer(std::span<const uint8_t> input, TZCompressionLevel level) {
  return CompressBuffer(input, ZlibSettings(level));
}

std::vector<uint8_t> RawCompressBuffer(std::span<const uint8_t> input, TZCompressionLevel level) {
  return CompressBuffer(input, RawSettings(level));
}

std::vector<uint8_t> RawCompressBufferFast(std::span<const uint8_t> input) {
  return CompressBuffer(input, kRawFastSettings);
}

std::string ZlibCompressString(std::string_view input, TZCompressionLevel level) {
  return ToText(ZlibCompressBuffer(BytesOf(input), level));
}

void ZlibCompressStringInPlace(std::string& text, TZCompressionLevel level) { text = ZlibCompressString(text, level); }

std::string RawCompressString(std::string_view input, TZCompressionLevel level) {
  return ToText(RawCompressBuffer(BytesOf(input), level));
}

void RawCompressStringFastInPlace(std::string& text) { text = ToText(RawCompressBufferFast(BytesOf(text))); }

void ZlibCompressStream(TStream* source, TStream* destination, TZCompressionLevel level) {
  CompressStream(source, destination, ZlibSettings(level));
}

void RawCompressStream(TStream* source, TStream* destination, TZCompressionLevel level) {
  CompressStream(source, destination, RawSettings(level));
}

// For example, 16384 bytes give 16384 + 4 + 1 + 11 = 16400.
int64_t ZlibCompressBound(int64_t size) { return size + (size >> 12) + (size >> 14) + 11; }

}  // namespace tamrel
