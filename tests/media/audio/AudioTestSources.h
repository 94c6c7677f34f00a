// Sources and helpers the audio tests share: a block source of numbered
// bytes, RIFF WAVE files written byte by byte, and reading a source dry.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/audio/kxAudioFormat.h"
#include "core/streams/kxStream.h"
#include "media/audio/kxAudioSource.h"
#include "tests/core/StreamTestHelpers.h"

namespace tamrel {

inline TAudioFormat PcmFormat(int32_t rate, int32_t channels, int32_t bits = 16) {
  TAudioFormat format;
  format.SampleRate = rate;
  format.BitsPerSample = bits;
  format.SampleFlags = bits == 8 ? 0 : kSampleSigned;
  format.Channels = channels;
  format.ChannelSet = channels == 1 ? kChannelSetMono : kChannelSetStereo;
  return format;
}

inline const TAudioFormat kCdFormat = PcmFormat(44100, 2);

// Byte i of every numbered source.
inline uint8_t PatternByte(int64_t i) { return static_cast<uint8_t>(i * 131 + (i >> 8) * 7 + 3); }

// totalBytes numbered bytes in blocks of blockBytes; at the end it answers
// 0 (nothing for now) or, when endsForGood, -1.
class TNumberedSource : public TBlockAudioSource {
public:
  TNumberedSource(const TAudioFormat& format, int64_t totalBytes, int32_t blockBytes, bool endsForGood = false)
      : TBlockAudioSource(FormatBytesToMs(format, totalBytes), 0, format),
        fTotal(totalBytes),
        fBlock(static_cast<std::size_t>(blockBytes)),
        fEndsForGood(endsForGood) {}

  int32_t NextBlock(const uint8_t*& data) override {
    ++Calls;
    PositionsSeen.push_back(Position);
    const int64_t left = fTotal - Produced;
    if (left <= 0) return fEndsForGood ? -1 : 0;
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(left, static_cast<int64_t>(fBlock.size())));
    for (int32_t i = 0; i < n; ++i) fBlock[i] = PatternByte(Produced + i);
    Produced += n;
    data = fBlock.data();
    return n;
  }

  int32_t Calls = 0;
  int64_t Produced = 0;
  std::vector<int64_t> PositionsSeen;

private:
  int64_t fTotal;
  std::vector<uint8_t> fBlock;
  bool fEndsForGood;
};

// Everything the source gives through Read, in reads of the chunk size.
inline std::vector<uint8_t> ReadAll(TAudioSource& source, int32_t chunk = 65536) {
  std::vector<uint8_t> all;
  std::vector<uint8_t> buffer(static_cast<std::size_t>(chunk));
  for (;;) {
    const int32_t n = source.Read(buffer.data(), chunk);
    if (n <= 0) break;
    all.insert(all.end(), buffer.begin(), buffer.begin() + n);
  }
  return all;
}

// A RIFF WAVE file byte by byte: "fmt " with the fields given, the extra
// chunks, then "data" (its size field from dataSize unless that is -1).
struct TWavLayout {
  uint16_t Tag = 1;
  uint16_t Channels = 2;
  uint32_t Rate = 44100;
  uint16_t Bits = 16;
  std::vector<std::pair<std::string, std::vector<uint8_t>>> ChunksBeforeData;
  std::vector<uint8_t> Data = std::vector<uint8_t>(4000, 0);
  int64_t DataSizeField = -1;
  uint32_t ChunkSizeOverride = 0;  // when set, the size field of the first extra chunk
};

inline void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void PutU16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void PutId(std::vector<uint8_t>& out, const char* id) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(id[i]));
}

inline std::vector<uint8_t> WavBytes(const TWavLayout& layout) {
  std::vector<uint8_t> out;
  PutId(out, "RIFF");
  PutU32(out, 0);
  PutId(out, "WAVE");
  PutId(out, "fmt ");
  PutU32(out, 16);
  PutU16(out, layout.Tag);
  PutU16(out, layout.Channels);
  PutU32(out, layout.Rate);
  const uint32_t frameBytes = layout.Channels * layout.Bits / 8;
  PutU32(out, layout.Rate * frameBytes);
  PutU16(out, static_cast<uint16_t>(frameBytes));
  PutU16(out, layout.Bits);
  bool first = true;
  for (const auto& [id, body] : layout.ChunksBeforeData) {
    PutId(out, id.c_str());
    PutU32(out, first && layout.ChunkSizeOverride ? layout.ChunkSizeOverride : static_cast<uint32_t>(body.size()));
    first = false;
    out.insert(out.end(), body.begin(), body.end());
    if (body.size() % 2) out.push_back(0);  // RIFF's pad byte
  }
  PutId(out, "data");
  PutU32(out, layout.DataSizeField >= 0 ? static_cast<uint32_t>(layout.DataSizeField)
                                       : static_cast<uint32_t>(layout.Data.size()));
  out.insert(out.end(), layout.Data.begin(), layout.Data.end());
  const uint32_t riffSize = static_cast<uint32_t>(out.size() - 8);
  std::memcpy(out.data() + 4, &riffSize, 4);
  return out;
}

// Takes the audio hooks out while it lives: the built-in reader and
// resampler alone.
class TWithoutAudioHooks {
public:
  TWithoutAudioHooks()
      : fSource(std::exchange(AudioSourceHook, {})), fConverter(std::exchange(AudioConverterHook, {})) {}
  ~TWithoutAudioHooks() {
    AudioSourceHook = fSource;
    AudioConverterHook = fConverter;
  }
  TWithoutAudioHooks(const TWithoutAudioHooks&) = delete;
  TWithoutAudioHooks& operator=(const TWithoutAudioHooks&) = delete;

private:
  TAudioSourceHook fSource;
  TAudioConverterHook fConverter;
};

}  // namespace tamrel
