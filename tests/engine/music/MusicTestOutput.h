// The music output for the player and loader tests: the process's wave
// output on SDL's dummy driver, whose device consumes frames at the play
// rate, and sine tones made by the ffmpeg tool. Without an installed wave
// output the music-output factory's product has no device.
#pragma once

#include <cstdlib>
#include <functional>
#include <string>

#include "core/audio/kxWaveOut.h"
#include "core/base/kpTime.h"
#include "core/text/kxUTF8.h"
#include "platform/sound/sdlWaveOut.h"
#include "tests/kits/media/MediaFixtures.h"

namespace tamrel {
namespace musictests {

class TDummyAudioOutput {
public:
  TDummyAudioOutput() {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    SetWaveOut(MakeRef<TSDLWaveOut>());
  }
  ~TDummyAudioOutput() { SetWaveOut(nullptr); }
  TDummyAudioOutput(const TDummyAudioOutput&) = delete;
  TDummyAudioOutput& operator=(const TDummyAudioOutput&) = delete;
};

// A 440 Hz tone of the seconds as 16-bit WAV, or as MP3.
inline UString ToneFile(int seconds, bool mp3 = false) {
  std::vector<std::string> args = SineTone(seconds);
  const std::string name = "music-tone-" + std::to_string(seconds) + (mp3 ? "s.mp3" : "s.wav");
  args.insert(args.end(), {"-ac", "2", "-c:a", mp3 ? "libmp3lame" : "pcm_s16le"});
  return Utf8ToUtf16(MediaFixture(name, args));
}

// Polls the condition every 5 ms for up to five seconds.
inline bool WaitUntil(const std::function<bool()>& condition) {
  for (int i = 0; i < 1000; ++i) {
    if (condition()) return true;
    SleepMs(5);
  }
  return condition();
}

}  // namespace musictests
}  // namespace tamrel
