#include "encoder/EncoderInit.h"

#include "encoder/ffmpeg/FFAudioEncoder.h"

namespace tamrel {

// Units install their hooks here as they arrive, in dependency order;
// finalisation runs in reverse.
void InitializeEncoder() {
  // The media library's audio export encodes through TFFEncoder.
  InitializeFFAudioEncoder();
}

void FinalizeEncoder() { FinalizeFFAudioEncoder(); }

}  // namespace tamrel
