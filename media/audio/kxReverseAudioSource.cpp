/*
 * Plays a source backwards. Fill copies at most LengthBytes of the source into a buffer stream and
 * then drops the source. NextBlock then counts Remaining down from the end in block-sized steps,
 * reads that stretch, zeroes whatever the source did not supply and reverses the frames. Alongside
 * these sit a frame reverser and Euclid's divisor.
 */
#include "media/audio/kxReverseAudioSource.h"

#include <algorithm>
#include <cstdlib>
#include <span>

#include "core/streams/kxStream.h"

namespace tamrel {

TReverseAudioSource::TReverseAudioSource(TRef<TAudioSource> source, double lengthMs)
    : TBlockAudioSource(lengthMs, 0, source->Format), Source(std::move(source)) {
  // A block holds kBlockFrames frames, and Remaining starts at the full length, so the first block
  // handed out is the end of the stretch.
  Block.resize(static_cast<std::size_t>(BytesPerFrame) * kBlockFrames);
  Remaining = LengthBytes;
}

void TReverseAudioSource::Cleanup() {
  ReleaseBuffer();
  Source.Reset();
  TBlockAudioSource::Cleanup();
}

TRef<TStream> TReverseAudioSource::CreateBuffer() { return MakeRef<TMemoryStream>(); }

void TReverseAudioSource::ReleaseBuffer() { Buffer.Reset(); }

void TReverseAudioSource::Fill() {
  if (Buffer) return;
  Buffer = CreateBuffer();
  // Only the wanted stretch: a short reverse near the start of a long film
  // must not decode the whole film into memory.
  int64_t left = LengthBytes;
  while (Source && left > 0) {
    const int32_t want = static_cast<int32_t>(std::min<int64_t>(left, static_cast<int64_t>(Block.size())));
    const int32_t got = Source->Read(Block.data(), want);
    if (got <= 0) break;
    Buffer->Write(std::span<const uint8_t>(Block.data(), static_cast<std::size_t>(got)), got);
    left -= got;
  }
  Source.Reset();
}

int32_t TReverseAudioSource::NextBlock(const uint8_t*& data) {
  if (!Buffer) Fill();
  int32_t n = static_cast<int32_t>(Block.size());
  // The final block may be short: with Remaining 1000 and a 16384-byte block, n becomes 1000 and
  // bytes 0 to 999 are read.
  if (Remaining < n) {
    n = static_cast<int32_t>(std::max<int64_t>(Remaining, 0));
    Remaining = 0;
  } else {
    Remaining -= n;
  }
  int32_t got = 0;
  // When the source ended early, a position at or past the buffer's size leaves got at 0, and the
  // whole block becomes silence.
  if (Buffer->GetSize() > Remaining) {
    Buffer->SetPosition(Remaining);
    got = Buffer->Read(std::span<uint8_t>(Block), n);
  }
  // Past what the source held is silence; it comes first once reversed.
  std::fill(Block.begin() + std::max(got, 0), Block.begin() + n, 0);
  if (got > 0) ReverseFrames(Block.data(), n, BytesPerFrame);
  data = Block.data();
  return n;
}

void ReverseFrames(uint8_t* data, int32_t count, int32_t frameSize) {
  // A bad frame size or a count below one frame leaves the bytes untouched, and so does a partial
  // trailing frame, because only whole frames are swapped.
  if (frameSize <= 0 || count < frameSize) return;
  int32_t first = 0;
  int32_t last = count / frameSize - 1;
  for (; first < last; ++first, --last)
    std::swap_ranges(data + first * frameSize, data + (first + 1) * frameSize, data + last * frameSize);
}

int32_t GreatestCommonDivisor(int32_t a, int32_t b) {
  while (b != 0) {
    const int32_t r = a % b;
    a = b;
    b = r;
  }
  return std::abs(a);
}

}  // namespace tamrel
