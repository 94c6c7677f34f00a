#include "platform/sound/SDLAudioDevice.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/app/SDLThreadState.h"

namespace tamrel {

namespace {

std::mutex gSeamLock;
TRef<TAudioDeviceSeam> gSeam;

// SDL's table of open devices is not safe between threads: two opens at
// once may take one slot, and a close that runs while the subsystem shuts
// down waits for the device's thread a second time, which never returns.
// The players open, pause and close their devices on their own threads
// while the main thread shuts down, so every SDL audio call here runs
// under this lock, and a device is closed once: by its owner, or by the
// shut-down when its owner has not closed it yet. After the shut-down SDL
// audio stays down until the next initialisation: a device opened then
// could take the number of one whose late owner would close it.
std::mutex gAudioLock;
bool gAudioStarted = false;        // under gAudioLock
bool gAudioShutDown = false;       // under gAudioLock
std::vector<uint32_t> gOpenDevices;  // under gAudioLock

// Under gAudioLock.
bool StartSDLAudio() {
  if (gAudioShutDown) {
    SDL_SetError("the sound output has shut down");
    return false;
  }
  if (!gAudioStarted) gAudioStarted = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  return gAudioStarted;
}

// Under gAudioLock.
bool DeviceIsOpen(uint32_t device) {
  return std::find(gOpenDevices.begin(), gOpenDevices.end(), device) != gOpenDevices.end();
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
    std::lock_guard lock(gAudioLock);
    if (!StartSDLAudio()) return 0;
    wanted.freq = spec.SampleRate;
    wanted.channels = static_cast<Uint8>(spec.Channels);
    wanted.samples = static_cast<Uint16>(spec.Frames);
    wanted.callback = spec.Callback ? reinterpret_cast<SDL_AudioCallback>(spec.Callback) : nullptr;
    wanted.userdata = spec.UserData;
    SDL_AudioSpec obtained{};
    // No changes allowed: SDL converts to the device's own format itself.
    const uint32_t device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (device != 0) gOpenDevices.push_back(device);
    return device;
  }
  void Pause(uint32_t device, bool paused) override {
    ReleaseSDLThreadStateAtThreadEnd();
    std::lock_guard lock(gAudioLock);
    if (DeviceIsOpen(device)) SDL_PauseAudioDevice(device, paused ? 1 : 0);
  }
  void Close(uint32_t device) override {
    ReleaseSDLThreadStateAtThreadEnd();
    std::lock_guard lock(gAudioLock);
    if (!DeviceIsOpen(device)) return;
    std::erase(gOpenDevices, device);
    SDL_CloseAudioDevice(device);
  }
  bool QuerySampleRate(int32_t& rate) override {
    ReleaseSDLThreadStateAtThreadEnd();
    std::lock_guard lock(gAudioLock);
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

void InitializeSDLAudioDevice() {
  std::lock_guard lock(gAudioLock);
  gAudioShutDown = false;
}

void FinalizeSDLAudioDevice() {
  TRef<TAudioDeviceSeam> previous = SetAudioDeviceSeam(nullptr);
  // Closes the devices still open, whichever threads their owners are on.
  std::lock_guard lock(gAudioLock);
  if (gAudioStarted) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  gAudioStarted = false;
  gAudioShutDown = true;
  gOpenDevices.clear();
}

}  // namespace tamrel
