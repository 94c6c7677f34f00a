/*
 * Builds the show's soundtrack as one composite source and writes any source out as 16-bit stereo
 * WAV or through the audio encoder. CreateShowAudioSource parses the project and adds one item per
 * track, and each item opens through OpenTrackSource. ExportShowAudio removes the old output, then
 * pulls the soundtrack at 44100 Hz into either a WAV writer or EncodeAudioFile. Progress reaches
 * the caller from ReadData, which turns a cancel into a failed read, so either write path stops
 * and the export reports 0.
 */
#include "media/audio/ConvertAudioTracksToAnyCodec2.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/files/kpFileUtils.h"
#include "core/streams/kxStream.h"
#include "media/audio/WAVSource.h"
#include "media/audio/kxAVEncodeHelpers.h"
#include "media/audio/kxAudioEncoder.h"
#include "media/audio/kxCompositeClasses.h"
#include "media/audio/kxZylAudioParser.h"

namespace tamrel {

namespace {

// The WAV writer copies in blocks of this size; the last block is whatever remains of the
// converted length.
constexpr int32_t kWavBlockBytes = 102400;
constexpr int32_t kExportSampleRate = 44100;

// Has the shape of TOpenSourceMethod so the constructor can bind it to the source itself.
TRef<TAudioSource> OpenTrack(TZylAudioSource* self, const UString& name, double startMs) {
  return self->OpenTrackSource(name, startMs);
}

}  // namespace

TZylAudioSource::TZylAudioSource(int32_t sampleRate, double lengthMs)
    : TCompositeAudioSource(sampleRate, lengthMs, 0) {
  OnOpenSource = TOpenSourceMethod::Of<&OpenTrack>(this);
}

int32_t TZylAudioSource::ReadData(uint8_t* buffer, int32_t count) {
  const int32_t got = TCompositeAudioSource::ReadData(buffer, count);
  if (!OnProgress) return got;
  bool cancel = false;
  // The bytes done are the position plus what this read got; a negative result counts as 0, so a
  // failed read never reports progress going back.
  OnProgress(this, Position + std::max(got, 0), LengthBytes, cancel);
  // The -1 makes a pulling reader's count come short: WriteWavFile then stops and fails.
  return cancel ? -1 : got;
}

TRef<TAudioSource> TZylAudioSource::OpenTrackSource(const UString& name, double startMs) {
  // The composite gets this source's own OnOpenSource, so its items open through OpenTrackSource
  // in turn, however deeply compositions nest.
  if (TRef<TCompositeAudioSource> composite =
          CreateCompositionSource(name, Format.SampleRate, OnOpenSource, startMs))
    return composite;
  // Clip sound taken from disk carries a prefix that no file-open hook knows.
  return OpenAudioFile(WithoutLoadFromDiskPrefix(name), startMs);
}

TRef<TZylAudioSource> CreateShowAudioSource(TIniFile* project, int32_t sampleRate, TEffectManagerSeam* effectManager) {
  TRef<TZylAudioParser> parser = MakeRef<TZylAudioParser>();
  parser->Init(project, effectManager);
  parser->Parse(project);
  // A project without tracks gives nil, which ExportShowAudio turns into 0.
  if (parser->Count() == 0) return nullptr;
  TRef<TZylAudioSource> source = MakeRef<TZylAudioSource>(sampleRate, parser->Duration);
  for (int32_t i = 0; i < parser->Count(); ++i) {
    const TZylAudioTrack* track = parser->Tracks(i);
    source->AddItem(track->Text, track->Position, 0, track->Duration);
  }
  return source;
}

bool DeleteFileIfExists(const UString& fileName) {
  const std::string name = ToFileSystemName(fileName);
  struct stat info {};
  // lstat does not follow a symbolic link, so a link is removed itself; when lstat fails the file
  // counts as absent and the answer is true.
  if (::lstat(name.c_str(), &info) != 0) return true;
  return ::unlink(name.c_str()) == 0;
}

int32_t ExportShowAudio(TIniFile* project, const UString& fileName, int32_t kind, int32_t bitRate,
                        TAudioProgressMethod progress) {
  TRef<TZylAudioSource> source = CreateShowAudioSource(project, kExportSampleRate, nullptr);
  if (!source) return 0;
  if (progress) source->OnProgress = progress;
  // The old output must go first; when it cannot be removed the export gives 0 before writing
  // anything.
  if (!DeleteFileIfExists(fileName)) return 0;
  bool ok = false;
  if (kind == kExportWav) {
    if (TRef<TStream> stream = OpenWriteStream(fileName, true))
      ok = WriteWavFile(stream.Get(), source.Get(), source->Format.SampleRate, true);
    // A stream that could not open, or a WAV file written only in part, is removed.
    if (!ok) DeleteFileIfExists(fileName);
  } else {
    ok = EncodeAudioFile(fileName, source.Get(), bitRate, u"libmp3lame");
  }
  // The length is rounded to whole ms: 12345.6 ms gives 12346.
  return ok ? static_cast<int32_t>(std::nearbyint(source->LengthMs)) : 0;
}

bool WriteWavFile(TStream* stream, TAudioSource* source, int32_t sampleRate, bool writeHeader) {
  if (!stream || !source) return false;
  // A rate of 0 keeps the source's own rate.
  TAudioFormat format = CompositeFormat(sampleRate == 0 ? source->Format.SampleRate : sampleRate);
  TRef<TAudioSource> converted = ConvertAudioSource(TRef<TAudioSource>::Share(source), format);
  if (!converted) return false;
  TRef<TWavWriter> writer = MakeRef<TWavWriter>(stream, false);
  bool ok = !writeHeader || writer->WriteHeader(converted->Format.SampleRate, 16, 2);
  bool wrote = false;
  std::vector<uint8_t> buffer(kWavBlockBytes);
  // Blocks are the smaller of what remains and 102400 bytes: 250000 bytes go as 102400, 102400 and
  // 45200.
  while (ok && converted->Position < converted->LengthBytes) {
    const auto n = static_cast<int32_t>(std::min<int64_t>(converted->LengthBytes - converted->Position, kWavBlockBytes));
    ok = converted->Read(buffer.data(), n) == n && writer->Write(buffer.data(), n);
    // A source with nothing to read never enters the loop, leaves wrote false and so fails the
    // file.
    wrote = ok;
  }
  // Finish runs even after a failed block, so the writer always ends; its result joins the others.
  ok = writer->Finish() && ok && wrote;
  return ok;
}

bool EncodeAudioFile(const UString& fileName, TAudioSource* source, int32_t bitRate, const UString& codecName) {
  // Without an encoder no file is made.
  if (!source || !AudioEncoderFactory) return false;
  TRef<TStream> stream = OpenWriteStream(fileName, true);
  return stream && EncodeAudioStream(source, stream.Get(), bitRate, codecName);
}

bool EncodeAudioStream(TAudioSource* source, TStream* stream, int32_t bitRate, const UString& codecName) {
  if (!source || !stream) return false;
  TRef<TAudioEncoder> encoder = CreateAudioEncoder();
  if (!encoder) return false;
  TRef<TAVEncodeHelper> helper = MakeRef<TAVEncodeHelper>(TRef<TAudioSource>::Share(source));
  encoder->SampleRate = source->Format.SampleRate;
  encoder->CodecName = codecName;
  encoder->ChannelSetting = 3;
  encoder->BitRate = bitRate;
  helper->AttachTo(encoder.Get());
  // Only libmp3lame gets the ".mp3" name for the container; any other codec gets an empty one.
  if (!encoder->OpenFile(stream, codecName == u"libmp3lame" ? UString(u".mp3") : UString())) {
    // A failed open is still closed, so the encoder ends whatever it began.
    encoder->CloseFile();
    return false;
  }
  // A step that fails before the end (a cancel, a full disk) fails the
  // export rather than reporting the full length for a broken file. The end
  // is that of what the encoder pulls: a converter's source does not move.
  TAudioSource* pulled = helper->Audio.Get();
  bool ok = true;
  while (ok && pulled->Position < pulled->LengthBytes) ok = encoder->Encode();
  // The trailer and the data still buffered reach the file only here.
  return encoder->CloseFile() && ok;
}

}  // namespace tamrel
