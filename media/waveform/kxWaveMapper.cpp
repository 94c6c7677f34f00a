/*
 * Builds wave map files and answers peak queries on them. TWmScan::Scan writes a zero header
 * first. It then writes level 0 from a source converted to WaveMapFormat, reads level 0 back to
 * write the summary behind it, and rewrites the header last, so an interrupted file keeps a zero
 * header that TWaveMapper::Open rejects. TWaveMapper reads through two cached ranges, one per
 * section, and picks level 0 or the summary by zoom level. Its PointOffset and PointToMs depend on
 * fStart and fLevel from the last GetPeaks.
 */
#include "media/waveform/kxWaveMapper.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>

#include "core/audio/kxAudioFormat.h"
#include "core/base/kpTime.h"
#include "core/streams/kpFileStream.h"
#include "media/audio/kxAudioSource.h"
#include "media/audio/kxCompositeClasses.h"

namespace tamrel {

namespace {

// 100 ms of 16-bit stereo.
constexpr int32_t kSourceBlockBytes = kWaveMapBlockBytes * 2;
// Summary records collected before they are written.
constexpr int32_t kSummaryWriteBytes = 4096;
// Level-0 bytes read back per summary step.
constexpr int32_t kSummaryReadBytes = kWaveMapRecordSpan * 64;

// Every source is converted to this format, so each level-0 byte pair is one stereo frame at 44100
// Hz.
TAudioFormat WaveMapFormat() {
  TAudioFormat format;
  format.SampleRate = kWaveMapRate;
  format.BitsPerSample = 16;
  format.SampleFlags = kSampleSigned;
  format.Channels = 2;
  format.ChannelSet = kChannelSetStereo;
  return format;
}

// A short write counts as failure: true only when the stream reports the whole count written.
bool WriteAll(TStream& stream, const void* data, std::size_t count) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  return stream.Write(std::span<const uint8_t>(bytes, count), static_cast<int32_t>(count)) ==
         static_cast<int32_t>(count);
}

// May read fewer bytes than asked; callers zero their buffers first, so the rest reads as silence.
int32_t ReadAt(TStream& stream, int64_t offset, void* data, int32_t count) {
  stream.SetPosition(offset);
  return stream.Read(std::span<uint8_t>(static_cast<uint8_t*>(data), static_cast<std::size_t>(count)), count);
}

}  // namespace

// Data gets twice size bytes, all zero; Position -1 makes the next Fill reload.
void TwmBuffer::Resize(int32_t size) {
  Data.assign(static_cast<std::size_t>(size) * 2, 0);
  Size = size;
  Position = -1;
}

TWmScan::TWmScan(int32_t intervalMs, TWaveScanProgress progress) : fIntervalMs(intervalMs), fProgress(progress) {}

void TWmScan::Cleanup() {
  fSource.Reset();
  TRefObject::Cleanup();
}

// A composition source is asked for the map rate directly; either kind is then converted, and
// fSource stays empty when nothing opened.
void TWmScan::OpenSource(const UString& sourceText) {
  TRef<TAudioSource> source;
  if (IsCompositionText(sourceText)) {
    source = CreateCompositionSource(sourceText, kWaveMapRate, {}, 0);
  } else {
    source = OpenAudioFile(sourceText, 0);
  }
  if (source) fSource = ConvertAudioSource(std::move(source), WaveMapFormat());
}

// The unsigned subtraction survives tick wrap-around. With interval 300 and the last report at
// 1000, a call at 1250 is not asked (250 <= 300) but one at 1301 is. fLastReport advances even
// when there is no callback.
bool TWmScan::Progress(int32_t perMille) {
  const uint32_t now = TickCount32();
  if (fIntervalMs >= 0 && now - fLastReport <= static_cast<uint32_t>(fIntervalMs)) return false;
  fLastReport = now;
  if (!fProgress) return false;
  bool cancel = false;
  fProgress(0, perMille, cancel);
  return cancel;
}

// Always reports 1000, ignoring the interval; a cancel answer here has no effect.
void TWmScan::Finish() {
  bool cancel = false;
  if (fProgress) fProgress(0, 1000, cancel);
}

bool TWmScan::Scan(const UString& sourceText, const UString& targetFile) {
  try {
    OpenSource(sourceText);
    TRef<TFileStream> target = OpenFileForWriting(targetFile, true);
    if (!target) return false;
    TWaveMapHeader header{};
    // The zero header reserves the space; the real one is written only after the summary.
    if (!WriteAll(*target, &header, sizeof(header))) return false;

    // Level 0: every 16-bit sample divided by 256, toward zero.
    int64_t level0 = 0;
    std::vector<uint8_t> input(kSourceBlockBytes);
    std::vector<int8_t> block(kWaveMapBlockBytes);
    while (fSource && fSource->Position < fSource->LengthBytes) {
      const int32_t read = fSource->Read(input.data(), kSourceBlockBytes);
      if (read <= 0) break;
      const int32_t samples = read / 2;
      for (int32_t i = 0; i < samples; ++i) {
        int16_t sample;
        std::memcpy(&sample, &input[static_cast<std::size_t>(i) * 2], 2);
        // For example, -32768 becomes -128, 32767 becomes 127 and -200 becomes 0.
        block[static_cast<std::size_t>(i)] = static_cast<int8_t>(sample / 256);
      }
      // The last block is padded, so level 0 is always a whole number of 8820-byte blocks and
      // level0 counts whole blocks.
      std::fill(block.begin() + samples, block.end(), int8_t{0});
      if (!WriteAll(*target, block.data(), block.size())) return false;
      level0 += kWaveMapBlockBytes;
      // Level 0 reports up to 950 per mille; the summary pass reports the last 50.
      if (fSource->LengthMs > 0 &&
          Progress(static_cast<int32_t>(std::nearbyint(fSource->PositionMs() / fSource->LengthMs * 950)))) {
        break;  // the summary still covers what was written
      }
    }

    // Summary: per 1024 level-0 bytes the minimum and maximum of each
    // channel, both starting from 0.
    std::vector<int8_t> chunk(kSummaryReadBytes);
    std::vector<int8_t> summary;
    // Room for one flush's worth plus one read step's records (64 × 4), so the vector does not
    // grow before the check below.
    summary.reserve(kSummaryWriteBytes + kSummaryReadBytes / kWaveMapRecordSpan * 4);
    int64_t summaryBytes = 0;
    int64_t written = 0;
    // Seeks first because ReadAt left the position inside level 0; records go right after level 0,
    // at header + level0 + written.
    const auto flush = [&] {
      const bool ok = summary.empty() || (target->SetPosition(kWaveMapHeaderBytes + level0 + written),
                                          WriteAll(*target, summary.data(), summary.size()));
      written += static_cast<int64_t>(summary.size());
      summary.clear();
      return ok;
    };
    // Each step reads 65536 level-0 bytes (64 records); the last may be shorter.
    for (int64_t offset = 0; offset < level0; offset += kSummaryReadBytes) {
      const int32_t wanted = static_cast<int32_t>(std::min<int64_t>(kSummaryReadBytes, level0 - offset));
      // Zeroing makes bytes past a short read count as silence.
      std::fill(chunk.begin(), chunk.end(), int8_t{0});
      ReadAt(*target, kWaveMapHeaderBytes + offset, chunk.data(), wanted);
      // A partial last record also reads 1024 bytes; the tail is zero. One 8820-byte block gives 9
      // records, the last covering 628 real bytes.
      for (int32_t record = 0; record < wanted; record += kWaveMapRecordSpan) {
        int8_t minLeft = 0, maxLeft = 0, minRight = 0, maxRight = 0;
        const int8_t* bytes = chunk.data() + record;
        for (int32_t i = 0; i < kWaveMapRecordSpan; i += 2) {
          minLeft = std::min(minLeft, bytes[i]);
          maxLeft = std::max(maxLeft, bytes[i]);
          minRight = std::min(minRight, bytes[i + 1]);
          maxRight = std::max(maxRight, bytes[i + 1]);
        }
        summary.insert(summary.end(), {minLeft, maxLeft, minRight, maxRight});
        summaryBytes += 4;
      }
      // 4096 summary bytes (1024 records) cover 1 MiB of level 0.
      if (static_cast<int32_t>(summary.size()) >= kSummaryWriteBytes && !flush()) return false;
      // Each 4-byte record covers 1024 level-0 bytes, so this is 50 × the fraction done. With
      // level0 = 1048576 and 4096 summary bytes, 4096 × 512 / 1048576 × 25 = 50, giving 1000.
      const double done = static_cast<double>(summaryBytes) * 512 / static_cast<double>(level0) * 25;
      // A cancel here leaves the zero header, so the file is never accepted.
      if (Progress(950 + static_cast<int32_t>(std::nearbyint(done)))) return false;
    }
    if (!flush()) return false;

    // The terminating zero is not copied; header{} left the rest of the 32 bytes zero.
    std::memcpy(header.Signature, kWaveMapSignature, sizeof(kWaveMapSignature) - 1);
    header.Complete = 1;
    header.Level0Bytes = static_cast<int32_t>(level0);
    header.SummaryBytes = static_cast<int32_t>(summaryBytes);
    // The header is rewritten last, only after both sections were written.
    target->SetPosition(0);
    if (!WriteAll(*target, &header, sizeof(header))) return false;
    Finish();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// The result buffers start empty and grow in GetPeaks; the two caches keep their default size.
TWaveMapper::TWaveMapper() : fMinimums(0), fMaximums(0) {}

TWaveMapper::~TWaveMapper() = default;

bool TWaveMapper::Build(const UString& sourceText, const UString& targetFile, TWaveScanProgress progress) {
  auto scan = MakeRef<TWmScan>(TWmScan::kProgressIntervalMs, progress);
  return scan->Scan(sourceText, targetFile);
}

// Closing first means a failed open leaves the mapper closed.
bool TWaveMapper::Open(const UString& fileName, int32_t& levelBytes) {
  Close();
  levelBytes = 0;
  fStream = OpenFileForReading(fileName);
  if (!fStream) return false;
  TWaveMapHeader header{};
  bool accepted = false;
  try {
    accepted = ReadAt(*fStream, 0, &header, kWaveMapHeaderBytes) == kWaveMapHeaderBytes;
  } catch (const std::exception&) {
  }
  const std::size_t signatureLength = sizeof(kWaveMapSignature) - 1;
  // strnlen equal to the signature length requires a zero right after it, within the 32 bytes.
  accepted = accepted && strnlen(header.Signature, sizeof(header.Signature)) == signatureLength &&
             std::memcmp(header.Signature, kWaveMapSignature, signatureLength) == 0 && header.Complete == 1 &&
             header.Level0Bytes >= 0 && header.SummaryBytes >= 0;
  if (!accepted) {
    Close();
    return false;
  }
  fHeader = header;
  levelBytes = header.Level0Bytes;
  return true;
}

bool TWaveMapper::Open(const UString& fileName) {
  int32_t levelBytes = 0;
  return Open(fileName, levelBytes);
}

void TWaveMapper::Close() {
  fStream.Reset();
  fHeader = {};
  fLevel0.Position = -1;
  fSummary.Position = -1;
  fPointCount = 0;
}

void TWaveMapper::Fill(TwmBuffer& cache, int64_t fileOffset, int64_t position, int32_t count, int64_t limit) {
  // A cache hit needs [position, position + count) inside the cached range. For example, with
  // 100000 bytes cached from 0, a request at 90000 for 20000 ends at 110000 and reloads from
  // 90000.
  if (cache.Position >= 0 && position >= cache.Position && position + count <= cache.Position + cache.Size) return;
  if (count > cache.Size) cache.Resize(count);
  std::fill(cache.Data.begin(), cache.Data.end(), int8_t{0});
  cache.Position = position;
  // limit is the section's size, so a level-0 read never spills into the summary; reading at or
  // past the end gives zeros.
  const int64_t available = std::min<int64_t>(cache.Size, limit - position);
  if (available <= 0) return;
  try {
    ReadAt(*fStream, fileOffset + position, cache.Data.data(), static_cast<int32_t>(available));
  } catch (const std::exception&) {
    // What could not be read stays silent.
  }
}

void TWaveMapper::PeaksFromLevel0(int32_t count, int32_t framesPerPoint) {
  const int32_t bytes = framesPerPoint * 2 * count;
  Fill(fLevel0, kWaveMapHeaderBytes, fStart, bytes, fHeader.Level0Bytes);
  const int8_t* frames = fLevel0.Data.data() + (fStart - fLevel0.Position);
  for (int32_t point = 0; point < count; ++point) {
    const int8_t* at = frames + static_cast<std::ptrdiff_t>(point) * framesPerPoint * 2;
    // Unlike the summary records, minimum and maximum start from the first frame. At level 0 each
    // point is one frame, so its minimum equals its maximum.
    int8_t minLeft = at[0], maxLeft = at[0], minRight = at[1], maxRight = at[1];
    for (int32_t i = 1; i < framesPerPoint; ++i) {
      minLeft = std::min(minLeft, at[2 * i]);
      maxLeft = std::max(maxLeft, at[2 * i]);
      minRight = std::min(minRight, at[2 * i + 1]);
      maxRight = std::max(maxRight, at[2 * i + 1]);
    }
    fMinimums.Data[2 * point] = minLeft;
    fMinimums.Data[2 * point + 1] = minRight;
    fMaximums.Data[2 * point] = maxLeft;
    fMaximums.Data[2 * point + 1] = maxRight;
  }
}

void TWaveMapper::PeaksFromSummary(int32_t count, int32_t recordsPerPoint) {
  // 1024 level-0 bytes map to 4 summary bytes, so the offset is divided by 256. For example, 2048
  // becomes 8, which is record 2.
  const int64_t first = fStart / (kWaveMapRecordSpan / 4);
  Fill(fSummary, int64_t{kWaveMapHeaderBytes} + fHeader.Level0Bytes, first, recordsPerPoint * 4 * count,
       fHeader.SummaryBytes);
  const int8_t* records = fSummary.Data.data() + (first - fSummary.Position);
  for (int32_t point = 0; point < count; ++point) {
    const int8_t* at = records + static_cast<std::ptrdiff_t>(point) * recordsPerPoint * 4;
    int8_t minLeft = at[0], maxLeft = at[1], minRight = at[2], maxRight = at[3];
    for (int32_t i = 1; i < recordsPerPoint; ++i) {
      minLeft = std::min(minLeft, at[4 * i]);
      maxLeft = std::max(maxLeft, at[4 * i + 1]);
      minRight = std::min(minRight, at[4 * i + 2]);
      maxRight = std::max(maxRight, at[4 * i + 3]);
    }
    fMinimums.Data[2 * point] = minLeft;
    fMinimums.Data[2 * point + 1] = minRight;
    fMaximums.Data[2 * point] = maxLeft;
    fMaximums.Data[2 * point + 1] = maxRight;
  }
}

int32_t TWaveMapper::GetPeaks(int64_t start, int32_t count, int32_t level) {
  fPointCount = 0;
  if (level < 0 || level > kWaveMapMaxLevel || count <= 0 || !fStream || start < 0) return 0;
  const int64_t frames = int64_t{1} << level;
  // The result buffers only grow; each holds a left and a right value per point.
  if (fMinimums.Size < count * 2) {
    fMinimums.Resize(count * 2);
    fMaximums.Resize(count * 2);
  }
  fLevel = level;
  if (level <= kWaveMapLastLevel0Zoom) {
    // This aligns down to the point width in bytes. At level 3, 8 frames is 16 bytes, so start 100
    // becomes 96.
    fStart = start - start % (2 * frames);
    PeaksFromLevel0(count, static_cast<int32_t>(frames));
  } else {
    // This aligns down to 4 × 2^level bytes. At level 9, start 5000 becomes 4096, which is summary
    // record 4. Each point takes 2^(level - 9) records of 512 frames each.
    fStart = start - start % (4 * frames);
    PeaksFromSummary(count, 1 << (level - kWaveMapLastLevel0Zoom - 1));
  }
  // Set only after filling, so the spans show no points when a query is refused.
  fPointCount = static_cast<uint32_t>(count);
  return count;
}

// Each point spans 2^level frames of 2 bytes.
int64_t TWaveMapper::PointOffset(int64_t index) const noexcept { return index * (int64_t{1} << fLevel) * 2 + fStart; }

int32_t TWaveMapper::PointToMs(int64_t index) const noexcept {
  // This converts 44.1 frames per ms at 2 bytes a frame. For example, offset 88200 gives 88200 /
  // 44.1 × 0.5 = 1000 ms.
  return static_cast<int32_t>(std::nearbyint(static_cast<double>(PointOffset(index)) / 44.1 * 0.5));
}

}  // namespace tamrel
