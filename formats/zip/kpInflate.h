// The "Inflate" unpack method: raw deflate data (no header, no trailer)
// inflated through zlib.
#pragma once

#include <cstdint>
#include <vector>

#include "formats/zip/kxUnpackMethod.h"

namespace tamrel {
namespace kpInflate {

// Reads the inflated bytes of the raw deflate data that starts at the
// source's position at creation. Moving back starts again from that start;
// moving forward skips, and stops at the end of the data.
class TInflateStream : public TUnpackStream {
public:
  static constexpr int32_t kBufferSize = 1048576;

  TInflateStream(TStream* source, int64_t size);
  static TRef<TUnpackStream> Create(TStream* source, int64_t size);

  int64_t GetPosition() override { return fPosition; }
  void SetPosition(int64_t position) override;
  // Raises EZDecompressionError for damaged data ("data error") and for data
  // that ends early ("buffer error").
  int32_t ReadData(std::span<uint8_t> buffer, int32_t offset, int32_t count) override;
  void Cleanup() override;

private:
  // Reads and drops up to count bytes; fewer when the data ends.
  void Skip(int64_t count);

  TStream* fSource;
  int64_t fPosition = 0;
  int64_t fStart;
  int64_t fCompressedRead = 0;
  bool fEnded = false;
  std::vector<uint8_t> fInput;
  TZStreamRecord fZStream;
};

}  // namespace kpInflate

// Registers "Inflate"; runs after InitializeUnpackMethod.
void InitializeInflate();

}  // namespace tamrel
