/*
 * Derives a PCM format's frame size and durations, and compares two formats.
 */
#include "core/audio/kxAudioFormat.h"

namespace tamrel {

int32_t FormatBytesPerFrame(const TAudioFormat& format) noexcept {
  // Widened to 64 bits before multiplying and rounded up to whole bytes: 2 channels × 16 bits
  // gives (32 + 7) / 8 = 4.
  return static_cast<int32_t>((static_cast<int64_t>(format.Channels) * format.BitsPerSample + 7) / 8);
}

double FormatBytesToMs(const TAudioFormat& format, int64_t bytes) noexcept {
  const int32_t frameBytes = FormatBytesPerFrame(format);
  if (frameBytes <= 0 || format.SampleRate <= 0) return 0.0;
  // Integer division first drops a partial frame: 10 bytes at 4 per frame give 2 frames, 2000 /
  // 44100 ≈ 0.045 ms.
  return static_cast<double>(bytes / frameBytes * 1000) / format.SampleRate;
}

bool SameAudioFormat(const TAudioFormat& a, const TAudioFormat& b) noexcept {
  return a.SampleRate == b.SampleRate && a.BitsPerSample == b.BitsPerSample && a.SampleFlags == b.SampleFlags &&
         a.ChannelSet == b.ChannelSet;
}

}  // namespace tamrel
