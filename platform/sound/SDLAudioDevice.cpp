#include "platform/sound/SDLAudioDevice.h"

#include <SDL2/SDL.h>

#include <mutex>
#include <utility>

#include "platform/app/SDLThreadState.h"

namespace tamrel {

namespace {

std::mutex gSeamLock;
TRef<TAudioDeviceSeam> gSeam;
bool gAudioStarted = false;  // under gSeamLock

bool StartSDLAudio() {
  std::lock_guard lock(gSeamLock);
  if (!gAudioStarted) gAudioStarted = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  return gAudioStarted;
}

bool SDLSampleFormat(const TAudioDeviceSpec& spec, SDL_AudioFormat& format) {
  switch (spec.BitsPerSample) {
    case 8: format = AUDIO_U8; return !spec.Float;
    case 16: format = AUDIO_S16LSB; return !spec.Float;
    case 32: format = spec.Float ? AUDIO_F32LSB : AUDIO_S32LSB; return true;
    default: return false;
  }
}

// The players open, pause and close their devices on their own threads:
// SDL's error text for such a thread goes with it.
class TSDLAudioDeviceSeam : public TAudioDeviceSeam {
public:
  uint32_t Open(const TAudioDeviceSpec& spec) override {
    ReleaseSDLThreadStateAtThreadEnd();
    SDL_AudioSpec wanted{};
    if (!SDLSampleFormat(spec, wanted.format)) {
      SDL_SetError("unsupported sample format (%d bits)", static_cast<int>(spec.BitsPerSample));
      return 0;
    }
    if (!StartSDLAudio()) return 0;
    wanted.freq = spec.SampleRate;
    wanted.channels = static_cast<Uint8>(spec.Channels);
    wanted.samples = static_cast<Uint16>(spec.Frames);
    wanted.callback = spec.Callback ? reinterpret_cast<SDL_AudioCallback>(spec.Callback) : nullptr;
    wanted.userdata = spec.UserData;
    SDL_AudioSpec obtained{};
    // No changes allowed: SDL converts to the device's own format itself.
    return SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
  }
  void Pause(uint32_t device, bool paused) override {
    ReleaseSDLThreadStateAtThreadEnd();
    SDL_PauseAudioDevice(device, paused ? 1 : 0);
  }
  void Close(uint32_t device) override {
    ReleaseSDLThreadStateAtThreadEnd();
    SDL_CloseAudioDevice(device);
  }
  bool QuerySampleRate(int32_t& rate) override {
    ReleaseSDLThreadStateAtThreadEnd();
    if (!StartSDLAudio()) return false;
    char* name = nullptr;
    SDL_AudioSpec spec{};
    if (SDL_GetDefaultAudioInfo(&name, &spec, 0) != 0) return false;
    SDL_free(name);
    rate = spec.freq;
    return true;
  }
  std::string ErrorText() override { return SDL_GetError(); }
};

}  // namespace

TRef<TAudioDeviceSeam> NewSDLAudioDeviceSeam() { return MakeRef<TSDLAudioDeviceSeam>(); }

TRef<TAudioDeviceSeam> AudioDeviceSeam() {
  {
    std::lock_guard lock(gSeamLock);
    if (gSeam) return gSeam;
  }
  TRef<TAudioDeviceSeam> made = NewSDLAudioDeviceSeam();
  std::lock_guard lock(gSeamLock);
  if (!gSeam) gSeam = std::move(made);
  return gSeam;
}

TRef<TAudioDeviceSeam> SetAudioDeviceSeam(TRef<TAudioDeviceSeam> seam) {
  std::lock_guard lock(gSeamLock);
  return std::exchange(gSeam, std::move(seam));
}

void FinalizeSDLAudioDevice() {
  TRef<TAudioDeviceSeam> previous = SetAudioDeviceSeam(nullptr);
  std::lock_guard lock(gSeamLock);
  if (gAudioStarted) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  gAudioStarted = false;
}

}  // namespace tamrel
