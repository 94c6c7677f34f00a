// Writes PCM data as a RIFF WAVE file onto any stream: a 44-byte header with
// placeholder sizes, the samples as they come, and on Finish the header again
// with the real sizes. Without WriteHeader the data is raw PCM.
#pragma once

#include <array>
#include <cstdint>

#include "core/base/SysObj.h"

namespace tamrel {

class TStream;

class TWavWriter : public TRefObject {
public:
  static constexpr int32_t kHeaderSize = 44;

  // Keeps the stream (taking over the caller's reference when handOver is
  // set) and records where the file starts.
  TWavWriter(TStream* stream, bool handOver);
  // Finishes, then drops the stream.
  void Cleanup() override;

  // Writes the header with both sizes 0 at the start position; false when
  // it did not all go out.
  bool WriteHeader(int32_t sampleRate, int32_t bitsPerSample, int32_t channels);
  // Appends the bytes unless finished; false when they did not all go out
  // (a full disk) or the writer is finished.
  bool Write(const uint8_t* buffer, int32_t count);
  // Once only: cuts the stream at its position and, after a header, writes
  // the header again with the sizes. Sizes past 4 GiB are written as
  // 0xFFFFFFFF, which readers take as "to the end". False when finished
  // already or the header could not be written again.
  bool Finish();

  TRef<TStream> Stream;
  std::array<uint8_t, kHeaderSize> Header{};
  int32_t SampleRate = 0;
  int32_t BitsPerSample = 0;
  int32_t BlockAlign = 0;
  int32_t Channels = 0;
  int64_t StartPos = 0;
  int64_t DataPos = 0;  // 0 while no header was written
  bool Finished = false;

private:
  bool PutHeader();
};

}  // namespace tamrel
