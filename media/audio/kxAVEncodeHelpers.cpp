/*
 * Attaches a pulled audio source to an encoder. ConvertAudio wraps the source in a converter to
 * the encoder's rate. AttachTo then copies the resulting format into the encoder's input fields in
 * FFmpeg terms and binds ReadAudio, so the encoder pulls samples straight from the converted
 * source.
 */
#include "media/audio/kxAVEncodeHelpers.h"

#include "media/audio/FFMpegAudioSource.h"
#include "media/audio/kxAudioEncoder.h"

namespace tamrel {

void TAVEncodeHelper::Cleanup() {
  Audio.Reset();
  TRefObject::Cleanup();
}

bool TAVEncodeHelper::ConvertAudio(int32_t sampleRate) {
  if (!Audio) return false;
  // Only the rate changes; channels, bits and flags stay the source's.
  TAudioFormat wanted = Audio->Format;
  wanted.SampleRate = sampleRate;
  TRef<TAudioSource> converted = ConvertAudioSource(Audio, wanted);
  if (!converted) return false;
  Audio = std::move(converted);
  return true;
}

bool TAVEncodeHelper::AttachTo(TAudioEncoder* encoder) {
  if (!encoder || !ConvertAudio(encoder->SampleRate)) return false;
  const TAudioFormat& format = Audio->Format;
  encoder->InputSampleRate = format.SampleRate;
  encoder->InputChannelMask = ChannelMaskOf(format.Channels, format.ChannelSet);
  encoder->InputChannels = format.Channels;
  encoder->InputSampleFormat = AVSampleFormatOf(format);
  encoder->OnAudioData = TAudioEncoderDataProc::Bind<&TAVEncodeHelper::ReadAudio>(this);
  return true;
}

int32_t TAVEncodeHelper::ReadAudio(uint8_t* buffer, int32_t count) { return Audio ? Audio->Read(buffer, count) : 0; }

}  // namespace tamrel
