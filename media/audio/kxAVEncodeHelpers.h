// Connects a pulled audio source to the audio encoder: the helper converts
// the source to the encoder's rate and feeds the encoder's audio callback
// from it.
#pragma once

#include <cstdint>

#include "core/base/SysObj.h"
#include "media/audio/kxAudioSource.h"

namespace tamrel {

class TAudioEncoder;

class TAVEncodeHelper : public TRefObject {
public:
  explicit TAVEncodeHelper(TRef<TAudioSource> audio) : Audio(std::move(audio)) {}
  void Cleanup() override;

  // Converts the audio to the encoder's rate and gives the encoder the input
  // format and the audio callback. False (the encoder left without audio
  // settings) when there is no audio or it cannot be converted.
  bool AttachTo(TAudioEncoder* encoder);
  // The audio in its own format at the rate; on failure the old source
  // stays.
  bool ConvertAudio(int32_t sampleRate);
  // The encoder's audio callback: the next bytes of the audio, 0 without.
  int32_t ReadAudio(uint8_t* buffer, int32_t count);

  TRef<TAudioSource> Audio;
};

}  // namespace tamrel
