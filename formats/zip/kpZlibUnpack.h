// Decompression through zlib: a stream that reads decompressed bytes from
// compressed data in a source stream (zlib format, or raw deflate), an
// inflator that runs zlib's call-back interface from one stream into
// another, and helpers over buffers, strings and streams.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/zip/kpZLib.h"

namespace tamrel {

// Reads decompressed bytes from the zlib-format data at the source's
// position. It is a forward-only stream: its position counts the bytes
// produced, its size is unknown (-1) and it cannot be written.
class TZDecompressionStream : public TCustomZStream {
public:
  explicit TZDecompressionStream(TStream* source);

  int64_t GetPosition() override;
  // 0 starts again from the first compressed byte; a target ahead skips the
  // bytes between (raising EStreamReadError when the data ends first); one
  // behind does nothing; the current position (other than 0) raises.
  void SetPosition(int64_t position) override;
  int64_t GetSize() override { return -1; }
  void SetSize(int64_t) override {}
  // At the end of the compressed data the source is left just after it.
  int32_t ReadData(std::span<uint8_t> buffer, int32_t offset, int32_t count) override;
  int32_t WriteData(std::span<const uint8_t> buffer, int32_t offset, int32_t count) override;
  void Cleanup() override;

protected:
  TZDecompressionStream(TStream* source, int32_t windowBits);

private:
  int32_t fLastResult = 0;
};

namespace kpZlibUnpack {

// Raw deflate with a size declared by the caller. Its users read it from the
// start to the end in one pass: its position is the last one set (0 at
// first), not the bytes read, so that saving, zeroing and restoring the
// position around a whole-stream load never seeks.
class TInflateStream : public TZDecompressionStream {
public:
  // A declared size of -1 means unknown.
  TInflateStream(TStream* source, int64_t declaredSize);

  int64_t GetPosition() override { return fRecordedPosition; }
  void SetPosition(int64_t position) override;
  int64_t GetSize() override { return fDeclaredSize; }
  void SetSize(int64_t size) override;

private:
  int64_t fDeclaredSize;
  int64_t fRecordedPosition = 0;
};

}  // namespace kpZlibUnpack

// Inflates raw deflate data from a source stream into a destination stream
// through zlib's call-back interface, with a 32768-byte window. Neither
// stream is owned.
class TInflator : public TRefObject {
public:
  static constexpr int32_t kBufferSize = 32768;

  // Inflates everything; raises EZDecompressionError for damaged or cut-off
  // data and passes on the streams' own exceptions.
  void Run(TStream* source, TStream* destination);

  // Called after every block read or written.
  TProgressHook OnProgress;
};

// Buffer helpers: the output starts at the estimate (or at the growth step,
// the input size rounded up to 256, when the estimate is 0) and grows by the
// step until the whole data is inflated.
std::vector<uint8_t> ZlibDecompressBuffer(std::span<const uint8_t> input, int32_t outputEstimate);
std::vector<uint8_t> RawDecompressBuffer(std::span<const uint8_t> input, int32_t outputEstimate);
std::string ZlibDecompressString(std::string_view input);
void ZlibDecompressStringInPlace(std::string& text);
std::string RawDecompressString(std::string_view input);
// From the source's position to the end of the compressed data, which may
// be followed by other bytes: the source is left just after the data.
void ZlibDecompressStream(TStream* source, TStream* destination);
void RawDecompressStream(TStream* source, TStream* destination);

}  // namespace tamrel
