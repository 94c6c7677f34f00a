// Plays another source backwards: the wanted stretch of it is read into a
// buffer stream on first use, then handed out in blocks from its end towards
// its start, each with its frames in reverse order.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/SysObj.h"
#include "media/audio/kxAudioSource.h"

namespace tamrel {

class TStream;

class TReverseAudioSource : public TBlockAudioSource {
public:
  static constexpr int32_t kBlockFrames = 4096;

  // The first lengthMs of the source, backwards; the source is held until it
  // has been read.
  TReverseAudioSource(TRef<TAudioSource> source, double lengthMs);
  void Cleanup() override;
  int32_t NextBlock(const uint8_t*& data) override;

  // Reads the wanted stretch of the source (no more) into the buffer stream
  // and lets go of the source; nothing when the buffer exists.
  void Fill();

  TRef<TAudioSource> Source;
  TRef<TStream> Buffer;
  std::vector<uint8_t> Block;
  int64_t Remaining = 0;  // bytes still to be played

protected:
  // A new, empty stream for the stretch; a descendant may keep it elsewhere.
  virtual TRef<TStream> CreateBuffer();
  virtual void ReleaseBuffer();
};

// Reverses the order of the frames of a byte range, each frame's bytes kept.
void ReverseFrames(uint8_t* data, int32_t count, int32_t frameSize);
// Euclid's; never negative.
int32_t GreatestCommonDivisor(int32_t a, int32_t b);

}  // namespace tamrel
