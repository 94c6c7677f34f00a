/*
 * Reads PCM audio as pull sources and builds the chain from a file to a wanted format.
 * TAudioSource keeps its position and length in bytes, derived from milliseconds through the
 * format. TBlockAudioSource turns a subclass's NextBlock calls into reads of any size.
 * OpenAudioSource asks the installed hook first and falls back to a RIFF WAVE parser.
 * ConvertAudioSource splits off mono-to-stereo first, then tries the converter hook, then a linear
 * 16-bit resampler; the duration helpers open a source only to read its length.
 */
#include "media/audio/kxAudioSource.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <span>

#include "core/streams/kxStream.h"
#include "media/audio/kxReverseAudioSource.h"

namespace tamrel {

// Both hooks stay empty until installed; OpenAudioSource and ConvertAudioSource then use only
// their built-in paths.
TAudioSourceHook AudioSourceHook;
TAudioConverterHook AudioConverterHook;

// --- TAudioSource -----------------------------------------------------------------

TAudioSource::TAudioSource(double lengthMs, double positionMs, const TAudioFormat& format)
    : Format(format), BytesPerFrame(FormatBytesPerFrame(format)) {
  // MsToBytes needs BytesPerFrame, which the initialiser list has already set.
  Position = MsToBytes(positionMs);
  SetLengthMs(lengthMs);
}

int32_t TAudioSource::Read(uint8_t* buffer, int32_t count) {
  // Only positive counts advance Position; a zero or negative result leaves it where it was.
  const int32_t result = ReadData(buffer, count);
  if (result > 0) Position += result;
  return result;
}

int64_t TAudioSource::MsToBytes(double ms) const {
  // Rounded to whole frames, then scaled to bytes; e.g. 44100 Hz with 4-byte frames and 10 ms
  // gives 441 frames, 1764 bytes.
  return static_cast<int64_t>(std::nearbyint(Format.SampleRate * ms / 1000.0)) * BytesPerFrame;
}

double TAudioSource::BytesToMs(int64_t bytes) const {
  if (BytesPerFrame <= 0 || Format.SampleRate <= 0) return 0.0;
  // Bytes are cut to whole frames before scaling; e.g. 1766 bytes at 4 per frame and 44100 Hz give
  // 441 frames, 10 ms. A format with no frame size or rate gives 0.
  return static_cast<double>(bytes / BytesPerFrame * 1000) / Format.SampleRate;
}

void TAudioSource::SetLengthMs(double ms) {
  LengthMs = ms;
  LengthBytes = MsToBytes(ms);
}

// --- TBlockAudioSource -------------------------------------------------------------

int32_t TBlockAudioSource::ReadData(uint8_t* buffer, int32_t count) {
  // Position moves while blocks are fetched but is restored at the end, so only Read advances it,
  // by the result.
  const int64_t start = Position;
  int32_t copied = 0;
  int32_t wanted = count;
  while (wanted > 0) {
    // Leftover bytes of the last block are served first.
    if (BlockLeft > 0) {
      const int32_t n = std::min(BlockLeft, wanted);
      std::memcpy(buffer + copied, BlockData, static_cast<std::size_t>(n));
      BlockData += n;
      BlockLeft -= n;
      wanted -= n;
      copied += n;
      // Stops as soon as the request is met, so no block is fetched before it is needed.
      if (wanted == 0) break;
    }
    if (BlockLeft == 0) {
      // The producer sees the position of the data it is asked for.
      Position = start + copied;
      BlockLeft = NextBlock(BlockData);
    }
    // A NextBlock of 0 or less ends the read short; the bytes copied so far are still returned.
    if (BlockLeft <= 0) break;
  }
  Position = start;
  // The count copied; a count of 0 or less reads nothing.
  return count > 0 ? count - wanted : 0;
}

// --- WAV --------------------------------------------------------------------------

namespace {

constexpr int32_t kMaxWavRate = 768000;

// Accepts only mono or stereo, whole-byte depths up to 64 bits, and rates from 1 to kMaxWavRate.
bool PlayableWavFormat(uint32_t channels, uint32_t bits, uint32_t rate) {
  return (channels == 1 || channels == 2) && bits > 0 && bits % 8 == 0 && bits <= 64 && rate >= 1 &&
         rate <= kMaxWavRate;
}

// Chunks of the RIFF list after the format chunk, until "data". Sizes are
// unsigned; odd-sized chunks carry a pad byte.
bool FindDataChunk(TStream* stream, int64_t size, TWavInfo& info) {
  // Each chunk needs 8 bytes of tag and size before the end.
  while (stream->GetPosition() + 8 <= size) {
    // The 4-byte tag is read whether or not it matches, so the size field follows it.
    const bool isData = StreamMatchesText(stream, "data");
    const int64_t chunkSize = stream->ReadUInt32();
    const int64_t body = stream->GetPosition();
    if (isData) {
      info.DataSize = chunkSize;
      info.DataOffset = body;
      // The data chunk is accepted only when its whole size lies within the stream.
      return body + chunkSize <= size;
    }
    // Odd sizes skip one pad byte; e.g. a 7-byte chunk body starting at 100 moves on to 108.
    const int64_t next = body + chunkSize + (chunkSize & 1);
    if (next > size) return false;
    stream->SetPosition(next);
  }
  return false;
}

}  // namespace

bool StreamMatchesText(TStream* stream, std::string_view text) {
  constexpr std::size_t kMaxText = 256;
  // Texts longer than the 256-byte buffer never match.
  if (text.size() > kMaxText) return false;
  uint8_t bytes[kMaxText];
  const int32_t count = static_cast<int32_t>(text.size());
  // A short read fails the match; either way the stream has moved past the bytes read.
  if (stream->Read(std::span<uint8_t>(bytes, text.size()), count) != count) return false;
  return std::equal(text.begin(), text.end(), bytes,
                    [](char c, uint8_t b) { return static_cast<uint8_t>(c) == b; });
}

int32_t ReadWavHeader(TStream* stream, TWavInfo& info) {
  // info is reset even on failure, and every failure puts the stream back at start.
  info = TWavInfo();
  const int64_t start = stream->GetPosition();
  const int64_t size = stream->GetSize();
  const auto fail = [&] {
    stream->SetPosition(start);
    return 0;
  };
  // Needs more than 36 bytes past the start, and the RIFF tag there.
  if (size <= start + 36 || !StreamMatchesText(stream, "RIFF")) return fail();
  // "WAVE" and "fmt " are taken as read: the format chunk is the first one.
  stream->SetPosition(start + 16);
  // Offsets from the file start: format size at 16, tag at 20, channels at 22, rate at 24, bits at
  // 34.
  const int64_t formatSize = stream->ReadUInt32();
  const int32_t tag = stream->ReadUInt16();
  const uint32_t channels = stream->ReadUInt16();
  stream->SetPosition(start + 24);
  const uint32_t rate = stream->ReadUInt32();
  stream->SetPosition(start + 34);
  const uint32_t bits = stream->ReadUInt16();
  if (formatSize < 16 || !PlayableWavFormat(channels, bits, rate)) return fail();
  TAudioFormat& format = info.Format;
  format.Channels = static_cast<int32_t>(channels);
  format.ChannelSet = channels == 1 ? kChannelSetMono : kChannelSetStereo;
  format.SampleRate = static_cast<int32_t>(rate);
  format.BitsPerSample = static_cast<int32_t>(bits);
  // WAV stores 8-bit samples unsigned and every wider depth signed.
  format.SampleFlags = bits == 8 ? 0 : kSampleSigned;
  // The next chunk begins right after the format chunk's body, which may be longer than 16 bytes.
  stream->SetPosition(start + 20 + formatSize);
  if (!FindDataChunk(stream, size, info)) return fail();
  // The format tag goes back to the caller, which decides what it can read; OpenAudioSource takes
  // only tag 1, PCM.
  return tag;
}

TWavAudioSource::TWavAudioSource(TStream* stream, double startMs, const TWavInfo& info)
    : TBlockAudioSource(FormatBytesToMs(info.Format, info.DataSize), startMs, info.Format),
      Stream(TRef<TStream>::Share(stream)) {
  // Reading starts startMs into the data, rounded to whole frames.
  Stream->SetPosition(info.DataOffset + MsToBytes(startMs));
  // Blocks hold one second of frames.
  Buffer.resize(static_cast<std::size_t>(Format.SampleRate) * static_cast<std::size_t>(BytesPerFrame));
}

void TWavAudioSource::Cleanup() {
  Stream.Reset();
  TBlockAudioSource::Cleanup();
}

int32_t TWavAudioSource::NextBlock(const uint8_t*& data) {
  if (!Stream) return 0;
  // A block is whatever the stream still holds, up to one buffer.
  const int64_t left = Stream->GetSize() - Stream->GetPosition();
  int32_t n = static_cast<int32_t>(std::min<int64_t>(left, static_cast<int64_t>(Buffer.size())));
  if (n > 0) n = Stream->Read(std::span<uint8_t>(Buffer), n);
  if (n > 0) data = Buffer.data();
  // Negative reads become 0, which ends the block source.
  return std::max(n, 0);
}

// --- Resamplers --------------------------------------------------------------------

void ReduceRatio(int32_t& a, int32_t& b) {
  // The sign moves to the numerator so that b stays positive.
  if (b < 0) {
    a = -a;
    b = -b;
  }
  // A denominator of 1 is already reduced.
  if (b == 1) return;
  const int32_t divisor = GreatestCommonDivisor(a, b);
  if (divisor > 1) {
    a /= divisor;
    b /= divisor;
  }
}

void ResampleBlock16(const int16_t* input, int16_t* output, int32_t inFrames, int32_t outFrames, int32_t channels) {
  if (inFrames < 1 || outFrames < 1 || channels < 1) return;
  // Positions are in 1/256 of an input frame, and the step spans the first to the last frame
  // exactly; e.g. 4 frames in and 7 out give a step of 128, half a frame.
  const float step = outFrames < 2 ? 0.0f : static_cast<float>((inFrames - 1) * 256.0 / (outFrames - 1));
  // Single-precision rounding may land a hair past the last input frame.
  const int32_t lastPoint = (inFrames - 1) * 256;
  for (int32_t i = 0; i < outFrames; ++i) {
    const int32_t p = std::min(static_cast<int32_t>(std::nearbyint(static_cast<float>(i) * step)), lastPoint);
    const int32_t whole = p / 256;
    // whole picks the left frame, and fraction its weight toward the next.
    const int32_t fraction = p % 256;
    const int16_t* s0 = input + static_cast<std::ptrdiff_t>(whole) * channels;
    int16_t* out = output + static_cast<std::ptrdiff_t>(i) * channels;
    // On an exact frame no neighbour is read, so the last frame never reads past the input.
    if (fraction == 0) {
      std::copy(s0, s0 + channels, out);
      continue;
    }
    const int16_t* s1 = s0 + channels;
    // Linear interpolation in integers; e.g. 100 and 200 at fraction 64 give 125.
    for (int32_t c = 0; c < channels; ++c) out[c] = static_cast<int16_t>(s0[c] + fraction * (s1[c] - s0[c]) / 256);
  }
}

namespace {

TAudioFormat WithRate(TAudioFormat format, int32_t rate) {
  format.SampleRate = rate;
  return format;
}

TAudioFormat AsStereo(TAudioFormat format) {
  format.Channels = 2;
  format.ChannelSet = kChannelSetStereo;
  return format;
}

}  // namespace

TAudioResampler::TAudioResampler(TRef<TAudioSource> source, int32_t newRate)
    : TBlockAudioSource(source->LengthMs, source->PositionMs(), WithRate(source->Format, newRate)),
      Source(std::move(source)) {
  int32_t p = Source->Format.SampleRate;
  int32_t q = newRate;
  ReduceRatio(p, q);
  // A rate of 0 or less leaves InFrames at 0, and NextBlock then gives nothing.
  if (p <= 0 || q <= 0) return;
  // Whole multiples of the ratio, at least 1024 frames out.
  const int32_t k = 1023 / q + 1;
  InFrames = p * k;
  OutFrames = q * k;
  fInput.resize(static_cast<std::size_t>(InFrames) * BytesPerFrame);
  // Both buffers use this source's frame size, which equals the source's because only the rate
  // differs.
  fOutput.resize(static_cast<std::size_t>(OutFrames) * BytesPerFrame);
}

void TAudioResampler::Cleanup() {
  Source.Reset();
  TBlockAudioSource::Cleanup();
}

int32_t TAudioResampler::NextBlock(const uint8_t*& data) {
  if (!Source || InFrames == 0) return 0;
  data = fOutput.data();
  const int32_t in = InFrames * BytesPerFrame;
  const int32_t n = Source->ReadData(fInput.data(), in);
  if (n <= 0) return 0;
  // A short read is padded with zeros so the whole block can be interpolated.
  if (n < in) std::fill(fInput.begin() + n, fInput.end(), 0);
  ResampleBlock16(reinterpret_cast<const int16_t*>(fInput.data()), reinterpret_cast<int16_t*>(fOutput.data()),
                  InFrames, OutFrames, Format.Channels);
  // E.g. 1120 frames of 4 bytes is 4480 bytes; a read of half the 4116 input bytes gives 2240.
  const int64_t full = static_cast<int64_t>(OutFrames) * BytesPerFrame;
  // A short last read gives a block shorter in proportion, rounded up.
  return static_cast<int32_t>(n == in ? full : (full * n + in - 1) / in);
}

TMono2StereoResampler::TMono2StereoResampler(TRef<TAudioSource> source)
    : TBlockAudioSource(source->LengthMs, source->PositionMs(), AsStereo(source->Format)),
      Source(std::move(source)),
      fSourceFrameBytes(Source->BytesPerFrame) {
  // kBlockFrames source frames go in, and twice the bytes come out.
  fInput.resize(static_cast<std::size_t>(kBlockFrames) * fSourceFrameBytes);
  fOutput.resize(2 * fInput.size());
}

void TMono2StereoResampler::Cleanup() {
  Source.Reset();
  TBlockAudioSource::Cleanup();
}

int32_t TMono2StereoResampler::NextBlock(const uint8_t*& data) {
  if (!Source || fSourceFrameBytes <= 0) return 0;
  data = fOutput.data();
  const int32_t n = Source->ReadData(fInput.data(), static_cast<int32_t>(fInput.size()));
  if (n <= 0) return 0;
  const int32_t b = fSourceFrameBytes;
  // Byte by byte, so that a last partial frame goes as far as it goes.
  for (int32_t i = 0; i < n; ++i) {
    const int32_t frame = i / b;
    const int32_t offset = i % b;
    // Source frame f goes to both halves of output frame f; e.g. with 2-byte frames, input byte 3
    // lands at output bytes 5 and 7.
    fOutput[2 * frame * b + offset] = fInput[i];
    fOutput[2 * frame * b + b + offset] = fInput[i];
  }
  // Twice what was read, whole frames or not.
  return 2 * n;
}

// --- Opening, converting, measuring -------------------------------------------------

TRef<TAudioSource> OpenAudioSource(TStream* stream, const UString& fileName, bool handOver, double startMs) {
  if (!stream) return nullptr;
  // Remembered so the WAV reader can start where the caller left the stream.
  const int64_t start = stream->GetPosition();
  if (AudioSourceHook) {
    // A source from the hook is taken as it is.
    if (TRef<TAudioSource> source = AudioSourceHook(stream, fileName, handOver, startMs)) return source;
    // The hook may have read anywhere: the WAV header is looked for where the caller left the stream.
    stream->SetPosition(start);
  }
  TRef<TAudioSource> source;
  TWavInfo info;
  // Only tag 1, PCM, is read here, and only when the start lies before the data's end.
  if (ReadWavHeader(stream, info) == 1 && startMs < FormatBytesToMs(info.Format, info.DataSize))
    source = MakeRef<TWavAudioSource>(stream, startMs, info);
  // The source keeps a reference of its own: the one handed over is done with.
  if (handOver) TRefObject::DropReference(stream);
  return source;
}

TRef<TAudioSource> OpenAudioFile(const UString& fileName, double startMs) {
  TRef<TStream> stream;
  try {
    // An exception while opening counts as no source rather than reaching the caller.
    stream = OpenReadStream(fileName);
  } catch (const std::exception&) {
    return nullptr;
  }
  if (!stream) return nullptr;
  // The stream's reference goes to OpenAudioSource with handOver set.
  return OpenAudioSource(stream.Detach(), fileName, true, startMs);
}

TRef<TAudioSource> ConvertAudioSource(TRef<TAudioSource> source, const TAudioFormat& wanted) {
  if (!source) return nullptr;
  const TAudioFormat& format = source->Format;
  // Mono to stereo first converts the mono source to the wanted rate and depth, then doubles its
  // channels, so the converter hook and the resampler see equal channel counts in this case.
  if (format.Channels == 1 && wanted.Channels == 2) {
    TAudioFormat mono = wanted;
    mono.Channels = format.Channels;
    mono.ChannelSet = format.ChannelSet;
    TRef<TAudioSource> converted = ConvertAudioSource(std::move(source), mono);
    if (!converted) return nullptr;
    return MakeRef<TMono2StereoResampler>(std::move(converted));
  }
  // Equal formats need no wrapper, so the source itself is returned.
  if (SameAudioFormat(format, wanted)) return source;
  if (AudioConverterHook)
    if (TRef<TAudioSource> converter = AudioConverterHook(source, wanted)) return converter;
  // The built-in fallback handles only rate changes of 16-bit audio with equal channels; anything
  // else gives nil.
  if (format.Channels == wanted.Channels && format.BitsPerSample == 16 && wanted.BitsPerSample == 16)
    return MakeRef<TAudioResampler>(std::move(source), wanted.SampleRate);
  return nullptr;
}

bool GetAudioStreamDuration(TStream* stream, const UString& fileName, double& ms) {
  ms = 0;
  if (!stream) return false;
  const int64_t position = stream->GetPosition();
  // OpenAudioSource is told to take over a reference, so an extra one is added first and the
  // caller's reference survives.
  TRefObject::AddReference(stream);
  const bool found = [&] {
    const TRef<TAudioSource> source = OpenAudioSource(stream, fileName, true, 0);
    if (source) ms = source->LengthMs;
    return source != nullptr;
  }();
  // The stream goes back where it was, whether or not a source was found.
  stream->SetPosition(position);
  return found;
}

bool GetAudioFileDuration(const UString& fileName, double& ms) {
  ms = 0;
  TRef<TStream> stream;
  try {
    stream = OpenReadStream(fileName);
  } catch (const std::exception&) {
    return false;
  }
  // The stream's own reference is released when it leaves scope.
  return stream && GetAudioStreamDuration(stream.Get(), fileName, ms);
}

}  // namespace tamrel
