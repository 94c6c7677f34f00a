// The one passage between the program and a hardware video device: making
// the device, attaching it to a decoder and copying decoded frames out of
// device memory. The program goes through FFmpeg (VAAPI on Linux); tests put
// a stand-in here that fails, fakes a device or fails a chosen transfer, so
// the software fallback is reached without a device.
#pragma once

#include <cstdint>

#include "core/base/SysObj.h"

struct AVBufferRef;
struct AVCodecContext;
struct AVFrame;

namespace tamrel {

class THWDeviceSeam : public TRefObject {
public:
  // FFmpeg's device types (AVHWDeviceType); answers an FFmpeg result code
  // and sets *device on success.
  virtual int32_t CreateDevice(AVBufferRef** device, int32_t deviceType) = 0;
  // Releases what CreateDevice made and sets *device to nil.
  virtual void ReleaseDevice(AVBufferRef** device) = 0;
  // Gives the decoder its own reference to the device; false when it cannot.
  virtual bool AttachDevice(AVCodecContext* context, AVBufferRef* device) = 0;
  // Copies a frame in device memory into a frame in system memory.
  virtual int32_t TransferFrame(AVFrame* target, const AVFrame* source) = 0;
};

// The seam through FFmpeg's hardware-context functions.
TRef<THWDeviceSeam> NewFFmpegHWDeviceSeam();

// The seam in use; the FFmpeg one unless another was installed.
TRef<THWDeviceSeam> HWDeviceSeam();
// Installs a seam (nil: back to FFmpeg's) and answers the one before it.
// Set it before any device is made: a device is released through the seam
// that made it.
TRef<THWDeviceSeam> SetHWDeviceSeam(TRef<THWDeviceSeam> seam);

}  // namespace tamrel
