/*
 * Adapts the generic audio encoder to TFFEncoder. OpenFile copies the format settings into the
 * owned TFFEncoder and binds ReadAudio so that samples are pulled through OnAudioData; Encode and
 * CloseFile forward to it. InitializeFFAudioEncoder installs a factory for these encoders and
 * keeps the previous one, which FinalizeFFAudioEncoder restores.
 */
#include "encoder/ffmpeg/FFAudioEncoder.h"

#include "encoder/ffmpeg/FFEncoder.h"

namespace tamrel {

namespace {

TAudioEncoderFactory gPreviousAudioEncoderFactory;

TRef<TAudioEncoder> NewFFAudioEncoder() { return MakeRef<TFFAudioEncoder>(); }

}  // namespace

TFFAudioEncoder::TFFAudioEncoder() : fEncoder(MakeRef<TFFEncoder>()) {}

void TFFAudioEncoder::Cleanup() {
  fEncoder.Reset();
  TAudioEncoder::Cleanup();
}

bool TFFAudioEncoder::OpenFile(TStream* stream, const UString& formatHint) {
  TFFEncoder& e = *fEncoder;
  e.SampleRate = SampleRate;
  e.AudioCodecName = CodecName;
  e.ChannelLayout = ChannelSetting;
  e.AudioBitRate = BitRate;
  e.InputSampleRate = InputSampleRate;
  e.InputChannelLayout = static_cast<int64_t>(InputChannelMask);
  e.InputChannels = InputChannels;
  e.InputSampleFormat = InputSampleFormat;
  e.OnAudioData = TAudioDataProc::Bind<&TFFAudioEncoder::ReadAudio>(this);
  // The format hint is appended to a placeholder base name.
  return e.OpenFile(stream, u"test" + formatHint, UString(), UString(), TFFEncoder::kAudioOnly, true);
}

bool TFFAudioEncoder::Encode() { return fEncoder->Encode(); }

bool TFFAudioEncoder::CloseFile() {
  fEncoder->CloseFile(true);
  return !fEncoder->IsFailed();
}

int32_t TFFAudioEncoder::ReadAudio(TFFEncoder*, uint8_t* buffer, int32_t count) {
  // Without a handler, no audio data is supplied.
  return OnAudioData ? OnAudioData(buffer, count) : 0;
}

void InitializeFFAudioEncoder() {
  gPreviousAudioEncoderFactory = InstallHook(AudioEncoderFactory, TAudioEncoderFactory::Of<&NewFFAudioEncoder>());
}

void FinalizeFFAudioEncoder() { AudioEncoderFactory = gPreviousAudioEncoderFactory; }

}  // namespace tamrel
