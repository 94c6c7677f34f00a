/*
 * Holds the installed encoder factory and builds encoders through it.
 */
#include "media/audio/kxAudioEncoder.h"

namespace tamrel {

TAudioEncoderFactory AudioEncoderFactory;

TRef<TAudioEncoder> CreateAudioEncoder() { return AudioEncoderFactory ? AudioEncoderFactory() : nullptr; }

}  // namespace tamrel
