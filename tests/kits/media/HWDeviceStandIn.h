// A hardware-device seam for tests: it fails to make the device, or makes a
// fake one and fails the Nth frame transfer (or every one from the Nth on),
// so the software paths are reached on machines without a video device.
// Frames it transfers are handed on as they are: a test that sets the
// device's PixelFormat to the clip's own format sends every frame through
// the transfer.
#pragma once

#include "media/ffmpeg/FFmpegApi.h"
#include "media/ffmpeg/HWDeviceSeam.h"

namespace tamrel {

class THWDeviceStandIn : public THWDeviceSeam {
public:
  bool FailCreation = false;
  int32_t FailTransferAt = 0;  // 1-based; 0: every transfer succeeds
  bool FailLaterTransfers = false;  // every transfer from FailTransferAt on fails
  int32_t Creations = 0, Releases = 0, Attaches = 0, Transfers = 0;

  int32_t CreateDevice(AVBufferRef** device, int32_t) override {
    ++Creations;
    if (FailCreation) return AVERROR(ENODEV);
    *device = &fFakeDevice;
    return 0;
  }
  void ReleaseDevice(AVBufferRef** device) override {
    if (*device == &fFakeDevice) ++Releases;
    *device = nullptr;
  }
  bool AttachDevice(AVCodecContext*, AVBufferRef* device) override {
    ++Attaches;
    return device == &fFakeDevice;
  }
  int32_t TransferFrame(AVFrame* target, const AVFrame* source) override {
    ++Transfers;
    const bool fails = FailTransferAt > 0 && (Transfers == FailTransferAt ||
                                              (FailLaterTransfers && Transfers > FailTransferAt));
    if (fails) return AVERROR(EIO);
    return target && source && source->buf[0] ? ff::av_frame_ref(target, source) : 0;
  }

private:
  AVBufferRef fFakeDevice{};
};

}  // namespace tamrel
