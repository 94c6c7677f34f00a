// The one pull interface all sound travels through: a consumer asks a source
// for up to a number of PCM bytes and gets what it can give. Block sources
// turn a sequence of blocks into an exact byte stream. The unit also holds
// the built-in WAV reader, the 16-bit rate resampler and the mono-to-stereo
// converter, and the free functions that open, convert and measure sources;
// the FFmpeg unit plugs into the latter through two process-wide hooks.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/audio/kxAudioFormat.h"
#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"

namespace tamrel {

class TStream;

class TAudioSource : public TRefObject {
public:
  TAudioSource(double lengthMs, double positionMs, const TAudioFormat& format);

  // Delivers up to count bytes into the buffer; 0 or less delivers nothing.
  // Does not move Position (Read does): converters pull their source's data
  // through it.
  virtual int32_t ReadData(uint8_t* buffer, int32_t count) = 0;
  // ReadData, then Position grows by a positive result; any result is
  // passed on unchanged (a negative one is a source's own signal).
  int32_t Read(uint8_t* buffer, int32_t count);

  // Whole sample frames of the time (nearest, ties to even), in bytes.
  int64_t MsToBytes(double ms) const;
  // Whole frames of the bytes, in ms.
  double BytesToMs(int64_t bytes) const;
  double PositionMs() const { return BytesToMs(Position); }
  void SetLengthMs(double ms);

  TAudioFormat Format;
  double LengthMs = 0;
  int32_t BytesPerFrame = 0;
  int64_t Position = 0;  // of the next byte Read delivers
  int64_t LengthBytes = 0;
};

// A source that produces its data in blocks it owns.
class TBlockAudioSource : public TAudioSource {
public:
  using TAudioSource::TAudioSource;

  int32_t ReadData(uint8_t* buffer, int32_t count) override;
  // The byte count of the next block, whose bytes stay valid until the next
  // call or the clean-up. 0: nothing for now (asked again on the next read);
  // negative: the source has ended for good.
  virtual int32_t NextBlock(const uint8_t*& data) = 0;

protected:
  const uint8_t* BlockData = nullptr;  // the unread rest of the current block
  int32_t BlockLeft = 0;
};

// What ReadWavHeader finds.
struct TWavInfo {
  TAudioFormat Format;
  int64_t DataOffset = 0;  // stream position of the first data byte
  int64_t DataSize = 0;    // bytes of the "data" chunk (unsigned 32-bit in the file)
};

// PCM data of a RIFF WAVE stream, one second per block.
class TWavAudioSource : public TBlockAudioSource {
public:
  // Takes a reference of its own to the stream and places it at the start.
  TWavAudioSource(TStream* stream, double startMs, const TWavInfo& info);
  void Cleanup() override;
  int32_t NextBlock(const uint8_t*& data) override;

  TRef<TStream> Stream;
  std::vector<uint8_t> Buffer;
};

// Changes the sample rate of 16-bit interleaved audio by linear
// interpolation in blocks of whole multiples of the reduced rate ratio.
class TAudioResampler : public TBlockAudioSource {
public:
  TAudioResampler(TRef<TAudioSource> source, int32_t newRate);
  void Cleanup() override;
  int32_t NextBlock(const uint8_t*& data) override;

  TRef<TAudioSource> Source;
  int32_t InFrames = 0;
  int32_t OutFrames = 0;

private:
  std::vector<uint8_t> fInput;
  std::vector<uint8_t> fOutput;
};

// Writes every frame of a mono source twice.
class TMono2StereoResampler : public TBlockAudioSource {
public:
  static constexpr int32_t kBlockFrames = 4096;

  explicit TMono2StereoResampler(TRef<TAudioSource> source);
  void Cleanup() override;
  int32_t NextBlock(const uint8_t*& data) override;

  TRef<TAudioSource> Source;

private:
  int32_t fSourceFrameBytes = 0;
  std::vector<uint8_t> fInput;
  std::vector<uint8_t> fOutput;
};

// The process-wide hooks, empty until the FFmpeg unit fills them at start-up.
// The source hook takes over the caller's reference to the stream when
// handOver is set and it answers a source; otherwise it adds its own where it
// keeps the stream, and never drops the caller's.
using TAudioSourceHook =
    TMethod<TRef<TAudioSource>(TStream* stream, const UString& fileName, bool handOver, double startMs)>;
// Answers a converting source holding the source, or nil (the caller still
// holds the source then).
using TAudioConverterHook = TMethod<TRef<TAudioSource>(const TRef<TAudioSource>& source, const TAudioFormat& format)>;
extern TAudioSourceHook AudioSourceHook;
extern TAudioConverterHook AudioConverterHook;

// A source reading the stream from startMs, or nil; the file name only hints
// at the format. A handed-over stream that no source takes is dropped.
TRef<TAudioSource> OpenAudioSource(TStream* stream, const UString& fileName, bool handOver, double startMs);
// The same for a file opened through OpenReadStream; nil when it cannot be.
TRef<TAudioSource> OpenAudioFile(const UString& fileName, double startMs);
// The source itself when it is in the wanted format already, a converter
// wrapping it, or nil when no converter can do it (the source is dropped).
TRef<TAudioSource> ConvertAudioSource(TRef<TAudioSource> source, const TAudioFormat& wanted);
// The length of the audio of a stream (left where it was) or a file.
bool GetAudioStreamDuration(TStream* stream, const UString& fileName, double& ms);
bool GetAudioFileDuration(const UString& fileName, double& ms);

// The format tag (1 for PCM) with the stream at the first data byte, or 0
// with the stream back where it was. Refuses what the built-in reader cannot
// play: channels other than 1 or 2, bits 0, not whole bytes or over 64, a
// rate outside 1 .. 768000, chunks that run past the end.
int32_t ReadWavHeader(TStream* stream, TWavInfo& info);
// Reads as many bytes as the text has (at most 256) and compares them.
bool StreamMatchesText(TStream* stream, std::string_view text);

// Both divided by their greatest common divisor, the second made positive
// (nothing to reduce when it is 1).
void ReduceRatio(int32_t& a, int32_t& b);
// Linear interpolation of 16-bit signed interleaved frames in 8-bit fixed
// point: the first and last output frames fall on the first and last input
// frames.
void ResampleBlock16(const int16_t* input, int16_t* output, int32_t inFrames, int32_t outFrames, int32_t channels);

}  // namespace tamrel
