// The audio-only encoder the audio export drives. The FFmpeg encoder lives
// in a later library, which installs AudioEncoderFactory at start-up;
// without it nothing can be encoded and the export of compressed sound
// fails.
#pragma once

#include <cstdint>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"

namespace tamrel {

class TStream;

// Fills the buffer with up to count bytes of input samples; answers how many
// it wrote, negative on failure (the encoder step then fails).
using TAudioEncoderDataProc = TMethod<int32_t(uint8_t* buffer, int32_t count)>;

class TAudioEncoder : public TRefObject {
public:
  // Opens an audio-only output on the stream (kept alive by the caller until
  // CloseFile) in the container the hint names (".mp3") and writes its
  // header; false on failure.
  virtual bool OpenFile(TStream* stream, const UString& formatHint) = 0;
  // One codec frame of samples pulled through OnAudioData, converted and
  // encoded; false when the callback, the conversion or the encoder failed.
  virtual bool Encode() = 0;
  // Flushes the encoder, writes the trailer and closes the output; false
  // when any of it, or an earlier step, failed (the file is incomplete).
  virtual bool CloseFile() = 0;

  // Settings, given before OpenFile.
  int32_t SampleRate = 0;  // of the encoded stream
  UString CodecName;
  int32_t ChannelSetting = 3;  // FFmpeg channel mask: 3 = stereo
  int32_t BitRate = 0;
  // The samples OnAudioData delivers: interleaved, in FFmpeg's terms.
  int32_t InputSampleRate = 0;
  uint64_t InputChannelMask = 0;
  int32_t InputChannels = 0;
  int32_t InputSampleFormat = -1;
  TAudioEncoderDataProc OnAudioData;
};

using TAudioEncoderFactory = TMethod<TRef<TAudioEncoder>()>;
extern TAudioEncoderFactory AudioEncoderFactory;

// A new encoder from the installed factory; nil without one.
TRef<TAudioEncoder> CreateAudioEncoder();

}  // namespace tamrel
