/*
 * Connects FFmpeg to the audio library's two hooks: one that opens a stream as a decoded source,
 * and one that converts sample format, rate and channel layout through libswresample. Helpers
 * translate the library's TAudioFormat (bits, flags, channel set) to FFmpeg's sample format
 * numbers and channel masks and back. TFFMpegAudioSource hands out decoded blocks and inserts
 * silence where the frames' timestamps leave a gap. TFFMpegAudioConverter reads fixed input blocks
 * and resamples each into one fixed output block. Installing keeps the previous hooks: the source
 * hook falls back to its predecessor, and finalisation restores both.
 */
#include "media/audio/FFMpegAudioSource.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <exception>

#include "core/streams/kxStream.h"
#include "media/ffmpeg/FFMpegAudio.h"
#include "media/ffmpeg/FFMpegDll2.h"
#include "media/ffmpeg/FFmpegApi.h"

namespace tamrel {

namespace {

// The bit width and flags of one FFmpeg sample format.
struct TSampleType {
  int32_t Bits;
  uint8_t Flags;
};

// Indexed by FFmpeg's sample format number.
constexpr std::array<TSampleType, 12> kSampleTypes{{
    {8, 0},                                            // u8
    {16, kSampleSigned},                               // s16
    {32, kSampleSigned},                               // s32
    {32, kSampleSigned | kSampleFloat},                // flt
    {64, kSampleSigned | kSampleFloat},                // dbl
    {8, kSamplePlanar},                                // u8p
    {16, kSampleSigned | kSamplePlanar},               // s16p
    {32, kSampleSigned | kSamplePlanar},               // s32p
    {32, kSampleSigned | kSampleFloat | kSamplePlanar},  // fltp
    {64, kSampleSigned | kSampleFloat | kSamplePlanar},  // dblp
    {64, kSampleSigned},                               // s64
    {64, kSampleSigned | kSamplePlanar},               // s64p
}};
// Checks that the table's indices match FFmpeg's enum numbers at both ends, so a format number can
// index the table directly.
static_assert(AV_SAMPLE_FMT_U8 == 0 && AV_SAMPLE_FMT_DBLP == 9 && AV_SAMPLE_FMT_S64 == 10 && AV_SAMPLE_FMT_S64P == 11);

// Channel-set positions 18 .. 24 stand for mask bits 29 .. 35.
constexpr int32_t kLowPositions = 18;
// Positions 0 to 17 map to mask bits 0 to 17 and positions 18 to 24 to bits 29 to 35, which is 25
// positions in all.
constexpr int32_t kPositions = 25;
constexpr int32_t kHighBitShift = 11;

// Example: position 20 becomes mask bit 31, and position 5 stays bit 5.
int32_t MaskBitOfPosition(int32_t position) { return position < kLowPositions ? position : position + kHighBitShift; }

TAudioSourceHook gPreviousSourceHook;
TAudioConverterHook gPreviousConverterHook;
// Guards against a second install, which would save this file's own hooks as the previous ones.
bool gInstalled = false;

}  // namespace

// Combinations FFmpeg has no number for, such as signed 8-bit or unsigned 16-bit, give
// AV_SAMPLE_FMT_NONE, which is negative.
int32_t AVSampleFormatOf(const TAudioFormat& format) {
  const bool planar = (format.SampleFlags & kSamplePlanar) != 0;
  const int32_t bits = format.BitsPerSample;
  if (format.SampleFlags & kSampleFloat) {
    if (bits == 32) return planar ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_FLT;
    if (bits == 64) return planar ? AV_SAMPLE_FMT_DBLP : AV_SAMPLE_FMT_DBL;
    return AV_SAMPLE_FMT_NONE;
  }
  if (format.SampleFlags & kSampleSigned) {
    if (bits == 16) return planar ? AV_SAMPLE_FMT_S16P : AV_SAMPLE_FMT_S16;
    if (bits == 32) return planar ? AV_SAMPLE_FMT_S32P : AV_SAMPLE_FMT_S32;
    if (bits == 64) return planar ? AV_SAMPLE_FMT_S64P : AV_SAMPLE_FMT_S64;
    return AV_SAMPLE_FMT_NONE;
  }
  // Without the float or signed flag only 8-bit samples have a format.
  if (bits == 8) return planar ? AV_SAMPLE_FMT_U8P : AV_SAMPLE_FMT_U8;
  return AV_SAMPLE_FMT_NONE;
}

void SampleTypeOfAVFormat(int32_t avFormat, int32_t& bitsPerSample, uint8_t& sampleFlags) {
  // Numbers outside the table, AV_SAMPLE_FMT_NONE among them, give 0 bits and no flags.
  const bool known = avFormat >= 0 && avFormat < static_cast<int32_t>(kSampleTypes.size());
  bitsPerSample = known ? kSampleTypes[avFormat].Bits : 0;
  sampleFlags = known ? kSampleTypes[avFormat].Flags : 0;
}

// The channel count is not used, and bits of the set above position 24 are dropped. Example:
// positions 0, 1 and 18 give mask bits 0, 1 and 29.
uint64_t ChannelMaskOf(int32_t, int32_t channelSet) {
  uint64_t mask = 0;
  for (int32_t position = 0; position < kPositions; ++position)
    if (channelSet & (1 << position)) mask |= uint64_t{1} << MaskBitOfPosition(position);
  return mask;
}

// Mask bits 18 to 28 and above 35 have no position, so such channels are neither set nor counted.
void ChannelSetOfMask(uint64_t mask, int32_t& channels, int32_t& channelSet) {
  channels = 0;
  channelSet = 0;
  for (int32_t position = 0; position < kPositions; ++position) {
    if (!(mask & (uint64_t{1} << MaskBitOfPosition(position)))) continue;
    channelSet |= 1 << position;
    ++channels;
  }
}

bool IsPlanarFormat(const TAudioFormat& format) { return (format.SampleFlags & kSamplePlanar) != 0; }

TAudioFormat FormatOfDecoder(const TFFMpegAudio& decoder) {
  TAudioFormat format;
  format.SampleRate = decoder.OutSampleRate;
  SampleTypeOfAVFormat(decoder.OutSampleFormat, format.BitsPerSample, format.SampleFlags);
  // Only mono and stereo get a channel count and set; other counts keep TAudioFormat's defaults
  // for both.
  if (decoder.OutChannels == 1 || decoder.OutChannels == 2) {
    format.Channels = decoder.OutChannels;
    format.ChannelSet = decoder.OutChannels == 1 ? kChannelSetMono : kChannelSetStereo;
  }
  return format;
}

// --- Source -----------------------------------------------------------------------------

TFFMpegAudioSource::TFFMpegAudioSource(TRef<TFFMpegAudio> decoder, TRef<TStream> stream, double startMs)
    : TBlockAudioSource(static_cast<double>(decoder->Duration) / 1000.0, startMs, FormatOfDecoder(*decoder)),
      Decoder(std::move(decoder)),
      Stream(std::move(stream)) {
  LoadFFmpeg(0);
  // The seek takes the decoder's time unit, the one Duration uses, which is ms times 1000: startMs
  // 1500 seeks to 1500000.
  if (startMs > 0) Decoder->SeekToTime(static_cast<int64_t>(std::nearbyint(startMs * 1000.0)));
}

void TFFMpegAudioSource::Cleanup() {
  // The decoder reads the stream: it goes first.
  Decoder.Reset();
  Stream.Reset();
  TBlockAudioSource::Cleanup();
}

// fBlockHeld marks a decoded block that is still waiting while the silence in front of it goes
// out; each call hands out either a piece of that silence or the whole block.
int32_t TFFMpegAudioSource::NextBlock(const uint8_t*& data) {
  if (!fBlockHeld) {
    // A block with no bytes (a frame the resampler keeps) is no answer: a
    // reader would take the 0 for the end.
    do {
      // When the decoder ends or fails, the source answers 0, its end.
      if (!Decoder || !Decoder->DecodeBlock()) return 0;
    } while (Decoder->LastAppendSize == 0);
    fBlockHeld = true;
    fSilenceLeft = GapBeforeBlock();
  }
  if (fSilenceLeft > 0) return NextSilence(data);
  fBlockHeld = false;
  data = Decoder->OutputBuffer;
  // fBlockBytes counts every byte handed out, silence included, so the next gap is measured
  // against all of it.
  fBlockBytes += Decoder->LastAppendSize;
  return Decoder->LastAppendSize;
}

// Gives the bytes of silence due before the held block, measured from where its timestamp places
// it against what has been delivered so far.
int64_t TFFMpegAudioSource::GapBeforeBlock() {
  // Without a timestamp or a known frame size there is no gap.
  if (Decoder->FrameTime == AV_NOPTS_VALUE || BytesPerFrame <= 0) return 0;
  const int64_t at = MsToBytes(static_cast<double>(Decoder->FrameTime) / 1000.0);
  // Whole sample frames, so that the channels stay in their places.
  int64_t gap = at + fBlockOffset - fBlockBytes;
  gap -= gap % BytesPerFrame;
  // The first block sets where the blocks' times stand against the sound;
  // a jump back, or past the whole stream, starts a new count of time
  // (a stream's clock wrapped or restarted), not a gap to fill.
  const bool newCount = gap < -MsToBytes(kLeastGapMs) || (LengthMs > 0 && gap > MsToBytes(LengthMs));
  if (!fAnchored || newCount) {
    fAnchored = true;
    // The offset is chosen so that this block's gap is exactly 0; later blocks are measured from
    // it.
    fBlockOffset = fBlockBytes - at;
    return 0;
  }
  // Gaps shorter than kLeastGapMs and small overlaps give 0, so nothing is inserted and no bytes
  // are cut.
  return gap >= MsToBytes(kLeastGapMs) ? gap : 0;
}

int32_t TFFMpegAudioSource::NextSilence(const uint8_t*& data) {
  // Unsigned 8-bit samples are silent at their middle.
  const uint8_t silent = Format.BitsPerSample == 8 ? 0x80 : 0;
  // The silence buffer holds one second, or one frame if that is larger, and is reused across
  // calls.
  const int64_t chunk = std::max<int64_t>(BytesPerFrame, MsToBytes(1000));
  // The buffer is refilled when it is empty or when it holds the other silence value (0x80 against
  // 0).
  if (fSilence.empty() || fSilence.front() != silent) fSilence.assign(static_cast<size_t>(chunk), silent);
  // A gap longer than the buffer goes out over several calls: a 2.5-second gap with a 1-second
  // buffer takes 1, 1 and 0.5 seconds.
  const auto n = static_cast<int32_t>(std::min<int64_t>(fSilenceLeft, static_cast<int64_t>(fSilence.size())));
  fSilenceLeft -= n;
  fBlockBytes += n;
  data = fSilence.data();
  return n;
}

TRef<TAudioSource> CreateFFmpegAudioSource(TStream* stream, const UString& fileName, bool handOver, double startMs) {
  if (!stream || !LoadFFmpeg(0)) return nullptr;
  TRef<TFFMpegAudio> decoder;
  try {
    decoder = MakeRef<TFFMpegAudio>();
  } catch (const std::exception&) {
    return nullptr;
  }
  if (!decoder->Open(stream, fileName, true)) return nullptr;
  // Starting at or past the end gives nil, since startMs times 1000 is in the unit of Duration.
  if (startMs * 1000.0 >= static_cast<double>(decoder->Duration)) return nullptr;
  // The block source hands out the decoder's output as one interleaved buffer, so planar output is
  // refused.
  if (IsPlanarFormat(FormatOfDecoder(*decoder))) return nullptr;
  // With handOver the source adopts the caller's reference to the stream; otherwise it shares the
  // stream.
  TRef<TStream> held = handOver ? TRef<TStream>::Adopt(stream) : TRef<TStream>::Share(stream);
  return MakeRef<TFFMpegAudioSource>(std::move(decoder), std::move(held), startMs);
}

TRef<TAudioSource> FFmpegSourceHook(TStream* stream, const UString& fileName, bool handOver, double startMs) {
  if (TRef<TAudioSource> source = CreateFFmpegAudioSource(stream, fileName, handOver, startMs)) return source;
  // A file FFmpeg cannot open goes on to the hook that was installed before this one, if any.
  return gPreviousSourceHook ? gPreviousSourceHook(stream, fileName, handOver, startMs) : nullptr;
}

// --- Converter ----------------------------------------------------------------------------

TFFMpegAudioConverter::TFFMpegAudioConverter(TRef<TAudioSource> source, const TAudioFormat& format)
    : TBlockAudioSource(source->LengthMs, 0, format), Source(std::move(source)) {
  LoadFFmpeg(0);
  const TAudioFormat& in = Source->Format;
  InRate = in.SampleRate;
  OutRate = format.SampleRate;
  // The rates are reduced by ReduceRatio, so the block lengths stay as short as that allows while
  // keeping the two rates in proportion.
  ReduceRatio(InRate, OutRate);
  if (InRate <= 0 || OutRate <= 0) return;
  // k makes an output block at least 1024 frames. Example: rates reduced to 147 and 160 give k =
  // 7, so blocks are 1029 input frames and 1120 output frames, the same length of time.
  const int32_t k = 1023 / OutRate + 1;
  InBytes = InRate * k * Source->BytesPerFrame;
  OutBytes = OutRate * k * BytesPerFrame;
  InBuffer = static_cast<uint8_t*>(ff::av_realloc(InBuffer, static_cast<std::size_t>(InBytes)));
  OutBuffer = static_cast<uint8_t*>(ff::av_realloc(OutBuffer, static_cast<std::size_t>(OutBytes)));
  // When allocation fails Resampler stays nil, which the converter hook treats as failure.
  if (!InBuffer || !OutBuffer) return;
  AVChannelLayout outLayout = [&] {
    AVChannelLayout layout{};
    ff::av_channel_layout_from_mask(&layout, ChannelMaskOf(format.Channels, format.ChannelSet));
    return layout;
  }();
  AVChannelLayout inLayout = [&] {
    AVChannelLayout layout{};
    ff::av_channel_layout_from_mask(&layout, ChannelMaskOf(in.Channels, in.ChannelSet));
    return layout;
  }();
  if (ff::swr_alloc_set_opts2(&Resampler, &outLayout, static_cast<AVSampleFormat>(AVSampleFormatOf(format)),
                              format.SampleRate, &inLayout, static_cast<AVSampleFormat>(AVSampleFormatOf(in)),
                              in.SampleRate, 0, nullptr) < 0 ||
      ff::swr_init(Resampler) < 0) {
    // A context that was allocated but failed to initialise is freed and left nil, marking the
    // converter unusable.
    if (Resampler) ff::swr_free(&Resampler);
    return;
  }
  // One block of silence first: from then on every block comes out whole.
  std::memset(InBuffer, 0, static_cast<std::size_t>(InBytes));
  // The converted silence is never handed out; it only fills the resampler before the first real
  // block.
  Convert();
}

void TFFMpegAudioConverter::Cleanup() {
  Source.Reset();
  if (Resampler) ff::swr_free(&Resampler);
  if (InBuffer) ff::av_freep(&InBuffer);
  if (OutBuffer) ff::av_freep(&OutBuffer);
  TBlockAudioSource::Cleanup();
}

int32_t TFFMpegAudioConverter::Convert() {
  const uint8_t* in = InBuffer;
  // Counts are in frames: each side's bytes divided by that side's frame size.
  return ff::swr_convert(Resampler, &OutBuffer, OutBytes / BytesPerFrame, &in, InBytes / Source->BytesPerFrame);
}

int32_t TFFMpegAudioConverter::NextBlock(const uint8_t*& data) {
  if (!Source || !Resampler) return 0;
  const int32_t n = Source->Read(InBuffer, InBytes);
  if (n <= 0) return 0;
  // A short last read is padded with silence, so the resampler always gets a whole block.
  if (n < InBytes) std::memset(InBuffer + n, 0, static_cast<std::size_t>(InBytes - n));
  const int32_t frames = Convert();
  // Any other frame count from swr_convert, an error included, ends the source.
  if (frames != OutBytes / BytesPerFrame) return 0;
  data = OutBuffer;
  return frames * BytesPerFrame;
}

TRef<TAudioSource> FFmpegConverterHook(const TRef<TAudioSource>& source, const TAudioFormat& format) {
  // Planar formats on either side are refused.
  if (!source || IsPlanarFormat(source->Format) || IsPlanarFormat(format) || !LoadFFmpeg(0)) return nullptr;
  // A format libswresample has no name for cannot be converted: better no
  // converter than one that delivers nothing.
  if (AVSampleFormatOf(source->Format) < 0 || AVSampleFormatOf(format) < 0) return nullptr;
  TRef<TFFMpegAudioConverter> converter;
  try {
    converter = MakeRef<TFFMpegAudioConverter>(source, format);
  } catch (const std::exception&) {
    return nullptr;
  }
  // A constructor that stopped early leaves Resampler nil, so the converter is dropped here.
  if (!converter->Resampler) return nullptr;
  return converter;
}

void InitializeFFMpegAudioSource() {
  // A second install is ignored, so the saved previous hooks stay the ones from before this file's
  // install.
  if (gInstalled) return;
  gInstalled = true;
  gPreviousSourceHook = InstallHook(AudioSourceHook, TAudioSourceHook::Of<&FFmpegSourceHook>());
  gPreviousConverterHook = InstallHook(AudioConverterHook, TAudioConverterHook::Of<&FFmpegConverterHook>());
}

void FinalizeFFMpegAudioSource() {
  if (!gInstalled) return;
  gInstalled = false;
  AudioSourceHook = gPreviousSourceHook;
  AudioConverterHook = gPreviousConverterHook;
  gPreviousSourceHook = {};
  gPreviousConverterHook = {};
}

}  // namespace tamrel
