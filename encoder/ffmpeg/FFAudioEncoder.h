// The media library's audio encoder on TFFEncoder in audio-only mode; the
// encoder library installs it as AudioEncoderFactory at start-up.
#pragma once

#include "media/audio/kxAudioEncoder.h"

namespace tamrel {

class TFFEncoder;

class TFFAudioEncoder : public TAudioEncoder {
public:
  TFFAudioEncoder();
  void Cleanup() override;

  bool OpenFile(TStream* stream, const UString& formatHint) override;
  bool Encode() override;
  bool CloseFile() override;

  TFFEncoder* Encoder() const noexcept { return fEncoder.Get(); }

private:
  int32_t ReadAudio(TFFEncoder* encoder, uint8_t* buffer, int32_t count);

  TRef<TFFEncoder> fEncoder;
};

void InitializeFFAudioEncoder();
void FinalizeFFAudioEncoder();

}  // namespace tamrel
