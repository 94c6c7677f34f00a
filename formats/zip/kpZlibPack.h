// Compression through zlib: a stream that writes the compressed form of what
// is written to it into a destination stream (zlib format, or raw deflate),
// and helpers over buffers, strings and streams.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/zip/kpZLib.h"

namespace tamrel {

// Mapped to the zlib levels 0, 1, -1 (zlib's default) and 9.
enum TZCompressionLevel : int32_t { zcNone = 0, zcFastest = 1, zcDefault = 2, zcMax = 3 };

int32_t ZlibLevelOf(TZCompressionLevel level);

// Writes the zlib-format compression of everything written to it into the
// destination (not owned). Write-only and forward-only: its position counts
// the bytes taken in, its size is unknown (-1). The compressed data is
// complete once Finish has run; the last reference runs it too, but can only
// drop a failure there, so callers that must know call Finish themselves.
class TZCompressionStream : public TCustomZStream {
public:
  TZCompressionStream(TStream* destination, TZCompressionLevel level);

  int64_t GetPosition() override;
  // Only the current position is accepted; anything else raises.
  void SetPosition(int64_t position) override;
  int64_t GetSize() override { return -1; }
  void SetSize(int64_t size) override;
  int32_t ReadData(std::span<uint8_t> buffer, int32_t offset, int32_t count) override;
  // Raises EStreamWriteError when the destination takes less than a buffer.
  int32_t WriteData(std::span<const uint8_t> buffer, int32_t offset, int32_t count) override;
  void Cleanup() override;

  // Compresses what is pending, writes the rest and ends zlib; only the
  // first call does anything.
  void Finish();
  // (1 - bytes given out / bytes taken in) * 100; 0 before any input.
  float SavedPercent() const;

protected:
  TZCompressionStream(TStream* destination, TZCompressionLevel level, int32_t windowBits);

private:
  // Writes the filled part of the buffer and makes it all room again.
  void FlushBuffer();

  bool fFinished = false;
};

namespace kpZlibPack {

// The same in raw deflate (no header, no trailer).
class TDeflateStream : public TZCompressionStream {
public:
  TDeflateStream(TStream* destination, TZCompressionLevel level);
};

}  // namespace kpZlibPack

// Buffer helpers: the output starts at about 110% of the input and grows by
// 256 bytes whenever it is full.
std::vector<uint8_t> ZlibCompressBuffer(std::span<const uint8_t> input, TZCompressionLevel level);
std::vector<uint8_t> RawCompressBuffer(std::span<const uint8_t> input, TZCompressionLevel level);
// Level 1 with zlib's largest memory level: speed first.
std::vector<uint8_t> RawCompressBufferFast(std::span<const uint8_t> input);
std::string ZlibCompressString(std::string_view input, TZCompressionLevel level);
void ZlibCompressStringInPlace(std::string& text, TZCompressionLevel level);
std::string RawCompressString(std::string_view input, TZCompressionLevel level);
void RawCompressStringFastInPlace(std::string& text);
// From the source's position to its end.
void ZlibCompressStream(TStream* source, TStream* destination, TZCompressionLevel level);
void RawCompressStream(TStream* source, TStream* destination, TZCompressionLevel level);
// n + n / 4096 + n / 16384 + 11: the room estimated for compressing n bytes.
int64_t ZlibCompressBound(int64_t size);

}  // namespace tamrel
