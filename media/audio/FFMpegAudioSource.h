// Connects the audio sources to FFmpeg: TFFMpegAudioSource delivers the
// decoded audio of any file FFmpeg reads, TFFMpegAudioConverter converts any
// interleaved source to any interleaved format with libswresample. Both go
// into the audio hooks at start-up, so FFmpeg is asked first and the
// built-in WAV reader and resampler only when it cannot help. The unit also
// maps TAudioFormat to FFmpeg's sample formats and channel masks.
#pragma once

#include <cstdint>
#include <vector>

#include "core/audio/kxAudioFormat.h"
#include "core/base/SysObj.h"
#include "media/audio/kxAudioSource.h"

struct SwrContext;

namespace tamrel {

class TFFMpegAudio;
class TStream;

// FFmpeg's sample format of the bits and flags; -1 for none.
int32_t AVSampleFormatOf(const TAudioFormat& format);
// The bits and flags of an FFmpeg sample format; 0 bits and no flags for
// one that has no TAudioFormat.
void SampleTypeOfAVFormat(int32_t avFormat, int32_t& bitsPerSample, uint8_t& sampleFlags);
// Channel-set position n is mask bit n for n <= 17 and bit n + 11 above.
uint64_t ChannelMaskOf(int32_t channels, int32_t channelSet);
void ChannelSetOfMask(uint64_t mask, int32_t& channels, int32_t& channelSet);
bool IsPlanarFormat(const TAudioFormat& format);
// The output format of a decoder: its rate, 16-bit or whatever it puts out,
// mono or stereo (0 channels for any other count).
TAudioFormat FormatOfDecoder(const TFFMpegAudio& decoder);

class TFFMpegAudioSource : public TBlockAudioSource {
public:
  // Takes over one reference to the stream; seeks to startMs.
  TFFMpegAudioSource(TRef<TFFMpegAudio> decoder, TRef<TStream> stream, double startMs);
  void Cleanup() override;
  // The decoder's block, straight from its buffer. Where the blocks' times
  // jump ahead (damaged packets were passed over) silence fills the gap
  // first, so the sound after it keeps its time.
  int32_t NextBlock(const uint8_t*& data) override;

  // Gaps shorter than this stay unfilled: block times are rounded, and a
  // decoder's first block may be trimmed.
  static constexpr double kLeastGapMs = 50;

  TRef<TFFMpegAudio> Decoder;
  TRef<TStream> Stream;

private:
  // The bytes of silence due before the decoded block.
  int64_t GapBeforeBlock();
  int32_t NextSilence(const uint8_t*& data);

  bool fBlockHeld = false;   // a decoded block waits behind silence
  bool fAnchored = false;    // fBlockOffset is known
  int64_t fBlockBytes = 0;   // given out as blocks so far (readers need not move Position)
  int64_t fBlockOffset = 0;  // fBlockBytes minus the bytes of a block's time
  int64_t fSilenceLeft = 0;
  std::vector<uint8_t> fSilence;
};

// Whole-ratio blocks: every input block converts into exactly one full
// output block once the resampler has been primed with one block of silence.
class TFFMpegAudioConverter : public TBlockAudioSource {
public:
  TFFMpegAudioConverter(TRef<TAudioSource> source, const TAudioFormat& format);
  void Cleanup() override;
  int32_t NextBlock(const uint8_t*& data) override;

  TRef<TAudioSource> Source;
  int32_t InRate = 0;
  int32_t OutRate = 0;
  int32_t InBytes = 0;
  int32_t OutBytes = 0;
  uint8_t* InBuffer = nullptr;
  uint8_t* OutBuffer = nullptr;
  SwrContext* Resampler = nullptr;

private:
  int32_t Convert();
};

// A source over the stream when FFmpeg decodes audio from it and the start
// lies before its end; nil otherwise. A stream not handed over gets a
// reference of the source's own; a handed-over one is never dropped here.
TRef<TAudioSource> CreateFFmpegAudioSource(TStream* stream, const UString& fileName, bool handOver, double startMs);

// What InitializeMedia installs into the audio hooks.
TRef<TAudioSource> FFmpegSourceHook(TStream* stream, const UString& fileName, bool handOver, double startMs);
TRef<TAudioSource> FFmpegConverterHook(const TRef<TAudioSource>& source, const TAudioFormat& format);

void InitializeFFMpegAudioSource();
void FinalizeFFMpegAudioSource();

}  // namespace tamrel
