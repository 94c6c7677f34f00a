// The PCM format record that every sound source, converter and output
// speaks, with the few rules derived from it. It sits in core because the
// platform's sound output (which links only core) and the media library's
// sources both build on it.
#pragma once

#include <cstdint>

namespace tamrel {

// Bits of TAudioFormat::SampleFlags.
inline constexpr uint8_t kSampleSigned = 1;  // bit 0
inline constexpr uint8_t kSampleFloat = 2;   // bit 1
inline constexpr uint8_t kSamplePlanar = 4;  // bit 2: one plane per channel

// Channel positions of TAudioFormat::ChannelSet (bit n = position n).
inline constexpr int32_t kChannelSetMono = 1 << 2;          // front centre
inline constexpr int32_t kChannelSetStereo = (1 << 0) | (1 << 1);  // front left, front right

struct TAudioFormat {
  int32_t SampleRate = 0;     // sample frames per second
  int32_t BitsPerSample = 0;  // of one sample of one channel: 8, 16, 32 or 64
  uint8_t SampleFlags = 0;    // kSampleSigned, kSampleFloat, kSamplePlanar
  int32_t Channels = 0;
  int32_t ChannelSet = 0;
};

// (Channels x BitsPerSample + 7) div 8.
int32_t FormatBytesPerFrame(const TAudioFormat& format) noexcept;
// Whole frames of the byte count, in ms; 0 for a format without frames or
// rate.
double FormatBytesToMs(const TAudioFormat& format, int64_t bytes) noexcept;
// Rate, bits, flags and channel set agree (the count follows from the set).
bool SameAudioFormat(const TAudioFormat& a, const TAudioFormat& b) noexcept;

}  // namespace tamrel
