// The show's whole soundtrack as one pulled source, TZylAudioSource: a
// composite whose items are the tracks the soundtrack parser lays out. The
// encoder pulls it for a video's sound; the audio export writes it as a WAV
// file or, through the audio encoder, as an MP3 file.
#pragma once

#include <cstdint>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "media/audio/kxCompositeAudioSource.h"

namespace tamrel {

class TEffectManagerSeam;
class TIniFile;
class TStream;
class TZylAudioSource;

// Called after every read with the bytes done (the position after it) and
// the total; setting cancel fails the read. Counts are 64-bit: a long show
// passes 2^31 bytes.
using TAudioProgressMethod = TMethod<void(TZylAudioSource* source, int64_t done, int64_t total, bool& cancel)>;

class TZylAudioSource : public TCompositeAudioSource {
public:
  TZylAudioSource(int32_t sampleRate, double lengthMs);

  // The composite's bytes, then the progress report; -1 (nothing delivered)
  // when the handler cancels.
  int32_t ReadData(uint8_t* buffer, int32_t count) override;
  // A track's source: a composition text opens as a composite that opens
  // its own items the same way, anything else as a file. "LoadFromDisk:"
  // names are the plain file after the prefix.
  TRef<TAudioSource> OpenTrackSource(const UString& name, double startMs);

  TAudioProgressMethod OnProgress;
};

// The soundtrack of the project at the rate; nil when it has no track. The
// effect manager may be nil (one is made for the project).
TRef<TZylAudioSource> CreateShowAudioSource(TIniFile* project, int32_t sampleRate, TEffectManagerSeam* effectManager);

inline constexpr int32_t kExportWav = 1;

// Writes the soundtrack to the file at 44100 Hz: WAV for kind 1, MP3 at the
// bit rate for any other. The length written in ms, 0 on any failure (no
// track, an output that cannot be deleted, a write failure, a cancel). A
// failed WAV export removes its file; a failed MP3 export leaves what it
// wrote.
int32_t ExportShowAudio(TIniFile* project, const UString& fileName, int32_t kind, int32_t bitRate,
                        TAudioProgressMethod progress = {});

// The source as 16-bit stereo at the rate (0: its own) into the stream, with
// a WAV header when asked; false when the source or stream is missing, it
// cannot be converted, a read comes short or fails, a write fails, or there
// was nothing to read.
bool WriteWavFile(TStream* stream, TAudioSource* source, int32_t sampleRate, bool writeHeader);
// The source through the audio encoder into a new file; false on failure.
bool EncodeAudioFile(const UString& fileName, TAudioSource* source, int32_t bitRate, const UString& codecName);
// The source through the audio encoder into the stream; false without an
// encoder, when it cannot open, or when a step fails before the source's
// end (a cancel included).
bool EncodeAudioStream(TAudioSource* source, TStream* stream, int32_t bitRate, const UString& codecName);

// Deletes the file when it exists; false only when it exists and could not
// be deleted.
bool DeleteFileIfExists(const UString& fileName);

}  // namespace tamrel
