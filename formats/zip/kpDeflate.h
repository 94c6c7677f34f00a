// The "Deflate" pack method: raw deflate (no header, no trailer) through zlib.
#pragma once

#include <cstdint>
#include <vector>

#include "formats/zip/kxPackMethod.h"

namespace tamrel {
namespace kpDeflate {

// Positions count the uncompressed bytes taken in; setting them only stores
// the value. The compressed data is complete once Finish has run; the last
// reference runs it too but can only drop a failure there.
class TDeflateStream : public TPackStream {
public:
  static constexpr int32_t kBufferSize = 1048576;

  // Levels -1 (zlib's default) and 0 .. 5, mapped to zlib's -1, 0, 1, 3, 5,
  // 7 and 9; any other level is taken as -1.
  TDeflateStream(TStream* destination, int8_t level);
  static TRef<TPackStream> Create(TStream* destination, int8_t level);

  int64_t GetPosition() override { return fPosition; }
  void SetPosition(int64_t position) override { fPosition = position; }
  int64_t GetSize() override { return fSize; }
  void SetSize(int64_t size) override { fSize = size; }
  // Raises EStreamWriteError when the destination takes fewer bytes than given.
  int32_t WriteData(std::span<const uint8_t> buffer, int32_t offset, int32_t count) override;
  // Compresses the whole source from its first byte.
  void LoadFromStream(TStream* source) override;
  void Cleanup() override;

  // Compresses what is pending, writes the rest and ends zlib; only the
  // first call does anything.
  void Finish();

private:
  // Writes the filled part of the output buffer at the write position and
  // makes it all room again.
  void WriteOutput();

  TStream* fDestination;
  int64_t fPosition = 0;
  int64_t fWritePosition;
  TZStreamRecord fZStream;
  std::vector<uint8_t> fOutput;
  int64_t fSize = 0;
  bool fFinished = false;
};

}  // namespace kpDeflate

// Registers "Deflate"; runs after InitializePackMethod.
void InitializeDeflate();

}  // namespace tamrel
