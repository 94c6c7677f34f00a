// The one passage between the sound output and the audio devices: opening
// a device that pulls its samples through a callback, pausing it, closing
// it, and asking for the default device's rate. The program goes through
// SDL2 audio; tests install a device they drive by hand, so positions and
// retirement do not depend on a sound card or on timing.
#pragma once

#include <cstdint>
#include <string>

#include "core/base/SysObj.h"

namespace tamrel {

// Fills length bytes of the device's stream; runs on the device's thread
// and must never block for long.
using TAudioDeviceCallback = void (*)(void* userData, uint8_t* stream, int32_t length);

struct TAudioDeviceSpec {
  int32_t SampleRate = 0;
  int32_t Channels = 0;
  int32_t BitsPerSample = 0;  // 8 (unsigned), 16 or 32 (signed), 32 float
  bool Float = false;
  int32_t Frames = 0;  // per callback
  TAudioDeviceCallback Callback = nullptr;
  void* UserData = nullptr;
};

class TAudioDeviceSeam : public TRefObject {
public:
  // A device in exactly the format asked for, paused; 0 on failure (see
  // ErrorText).
  virtual uint32_t Open(const TAudioDeviceSpec& spec) = 0;
  virtual void Pause(uint32_t device, bool paused) = 0;
  // Returns once no callback of the device runs any more.
  virtual void Close(uint32_t device) = 0;
  // The default output device's rate; false when it cannot be told.
  virtual bool QuerySampleRate(int32_t& rate) = 0;
  // The text of the last failure.
  virtual std::string ErrorText() = 0;
};

// The seam through SDL2 audio (initialised on first use). Any thread may
// open, pause and close its devices, also while the main thread finalises.
TRef<TAudioDeviceSeam> NewSDLAudioDeviceSeam();

// The seam in use; SDL's unless another was installed.
TRef<TAudioDeviceSeam> AudioDeviceSeam();
// Installs a seam (nil: back to SDL's) and answers the one before it. A
// device is closed through the seam that opened it.
TRef<TAudioDeviceSeam> SetAudioDeviceSeam(TRef<TAudioDeviceSeam> seam);

// Lets SDL audio start on first use again after a finalisation.
void InitializeSDLAudioDevice();
// Drops the seam and shuts SDL audio down when it was started here, closing
// the devices still open; until the next initialisation no device opens,
// and a device's later close or pause does nothing. Safe while other
// threads open, pause and close devices.
void FinalizeSDLAudioDevice();

}  // namespace tamrel
