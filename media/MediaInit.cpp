#include "media/MediaInit.h"

#include "media/audio/FFMpegAudioSource.h"
#include "media/audio/kxAudioPlayer.h"
#include "media/ffmpeg/FFMpegDll2.h"
#include "media/ffmpeg/FFMpegVideoSource2.h"
#include "media/ffmpeg/FrameRowBands.h"
#include "media/video/GifVideoSource.h"
#include "media/video/SpeedVideoSource.h"
#include "media/video/VideoPreviewSource.h"
#include "media/video/kxVideoSource.h"
#include "media/waveform/kxWaveCache.h"

namespace tamrel {

void InitializeMedia() {
  InitializeFFMpegDll2();
  InitializeKxVideoSource();
  // The bottom of the frame-source chain: later sources install on top.
  InitializeFFMpegVideoSource2();
  // ".gif" names, above FFmpeg and below the speed hook, so that a speed
  // name around a GIF reaches the speed hook first.
  InitializeGifVideoSource();
  // "VideoWithSpeed|" names, in front of the file sources.
  InitializeSpeedVideoSource();
  // The imaging library's video preview loader reads frames through it.
  InitializeVideoPreviewSource();
  // FFmpeg opens and converts audio first; the built-in WAV reader and
  // resampler take what it cannot.
  InitializeFFMpegAudioSource();
  // The show engine's music player plays on the platform's wave output.
  InitializeAudioPlayer();
  // The waveform cache is made on first use; finalisation ends its worker.
  InitializeWaveCache();
}

void FinalizeMedia() {
  FinalizeWaveCache();
  FinalizeAudioPlayer();
  FinalizeFFMpegAudioSource();
  FinalizeVideoPreviewSource();
  FinalizeSpeedVideoSource();
  FinalizeGifVideoSource();
  FinalizeFFMpegVideoSource2();
  // Frame copies after this point convert on the calling thread alone.
  FinalizeFrameRowBands();
  FinalizeKxVideoSource();
  FinalizeFFMpegDll2();
}

}  // namespace tamrel
