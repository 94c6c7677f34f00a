// Wave maps: the waveform of a sound in two resolutions in one file, so that
// a waveform display can draw any stretch at any zoom without decoding the
// sound again. Level 0 keeps one signed byte per sample (44100 stereo frames
// a second); the summary keeps the minimum and maximum of each channel per
// 512 frames. TWmScan writes the file, TWaveMapper opens it and answers peak
// queries at zoom levels 0 (one frame a point) to 18.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"

namespace tamrel {

class TAudioSource;
class TFileStream;

inline constexpr char kWaveMapSignature[] = "WaveMapperContainer";
inline constexpr int32_t kWaveMapHeaderBytes = 48;
inline constexpr int32_t kWaveMapRate = 44100;
// Level 0 is written in 100 ms blocks; the last one is filled with zeros.
inline constexpr int32_t kWaveMapBlockBytes = kWaveMapRate / 10 * 2;
// Level-0 bytes (512 stereo frames) per four-byte summary record.
inline constexpr int32_t kWaveMapRecordSpan = 1024;
inline constexpr int32_t kWaveMapMaxLevel = 18;
// Zoom levels up to this one are answered from level 0, the rest from the summary.
inline constexpr int32_t kWaveMapLastLevel0Zoom = 8;

#pragma pack(push, 1)
// The file's first 48 bytes; all zero until the file is complete.
struct TWaveMapHeader {
  char Signature[32];     // kWaveMapSignature, then zeros
  int32_t Complete;       // 1
  int32_t Level0Bytes;    // L
  int32_t SummaryBytes;   // S
  int32_t Reserved;
};
#pragma pack(pop)
static_assert(sizeof(TWaveMapHeader) == kWaveMapHeaderBytes);

// (code, per mille, cancel); code is always 0.
using TWaveScanProgress = TMethod<void(int32_t code, int32_t perMille, bool& cancel)>;

// One cached range of a wave map, or a result array.
class TwmBuffer {
public:
  static constexpr int32_t kDefaultSize = 100000;
  explicit TwmBuffer(int32_t size = kDefaultSize) { Resize(size); }
  // A new zeroed buffer (room for twice the size); nothing cached.
  void Resize(int32_t size);

  std::vector<int8_t> Data;
  int64_t Position = -1;  // where the cached content starts; -1: nothing cached
  int32_t Size = 0;
};

class TWmScan : public TRefObject {
public:
  static constexpr int32_t kProgressIntervalMs = 300;

  // A negative interval reports every step.
  TWmScan(int32_t intervalMs, TWaveScanProgress progress);
  void Cleanup() override;

  // Writes the wave map of a sound file or composition text; true when the
  // file was completed.
  bool Scan(const UString& sourceText, const UString& targetFile);

private:
  void OpenSource(const UString& sourceText);
  // Asks the callback when more than the interval has passed since the last
  // time; the callback's cancel answer, false when it was not asked.
  bool Progress(int32_t perMille);
  void Finish();

  int32_t fIntervalMs;
  uint32_t fLastReport = 0;
  TWaveScanProgress fProgress;
  TRef<TAudioSource> fSource;
};

class TWaveMapper {
public:
  TWaveMapper();
  ~TWaveMapper();
  TWaveMapper(const TWaveMapper&) = delete;
  TWaveMapper& operator=(const TWaveMapper&) = delete;

  static bool Build(const UString& sourceText, const UString& targetFile, TWaveScanProgress progress);

  // Accepts only a complete wave map; levelBytes gets its level-0 size.
  bool Open(const UString& fileName, int32_t& levelBytes);
  bool Open(const UString& fileName);
  void Close();
  bool IsOpen() const noexcept { return static_cast<bool>(fStream); }
  int32_t DataSize() const noexcept { return fHeader.Level0Bytes; }

  // The minimum and maximum of count points from a level-0 byte offset at a
  // zoom level (2^level frames a point); answers the points delivered, 0
  // for a level outside 0 .. 18, no points or no open file.
  int32_t GetPeaks(int64_t start, int32_t count, int32_t level);
  // Left at 2i, right at 2i + 1 for point i of the last query.
  std::span<const int8_t> Minimums() const noexcept { return {fMinimums.Data.data(), fPointCount * 2u}; }
  std::span<const int8_t> Maximums() const noexcept { return {fMaximums.Data.data(), fPointCount * 2u}; }
  // Level-0 byte offset and time of point i of the last query.
  int64_t PointOffset(int64_t index) const noexcept;
  int32_t PointToMs(int64_t index) const noexcept;

private:
  // Makes the cache hold count bytes from a file offset; bytes past limit read as zero.
  void Fill(TwmBuffer& cache, int64_t fileOffset, int64_t position, int32_t count, int64_t limit);
  void PeaksFromLevel0(int32_t count, int32_t framesPerPoint);
  void PeaksFromSummary(int32_t count, int32_t recordsPerPoint);

  int64_t fStart = 0;
  int32_t fLevel = 0;
  uint32_t fPointCount = 0;
  TRef<TFileStream> fStream;
  TWaveMapHeader fHeader{};
  TwmBuffer fLevel0;
  TwmBuffer fSummary;
  TwmBuffer fMinimums;
  TwmBuffer fMaximums;
};

}  // namespace tamrel
