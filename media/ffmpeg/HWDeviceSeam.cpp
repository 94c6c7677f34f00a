#include "media/ffmpeg/HWDeviceSeam.h"

#include <mutex>

#include "media/ffmpeg/FFmpegApi.h"

namespace tamrel {

namespace {

class TFFmpegHWDeviceSeam : public THWDeviceSeam {
public:
  int32_t CreateDevice(AVBufferRef** device, int32_t deviceType) override {
    if (!FFmpegBound(LibraryBit(avUtil))) return AVERROR(ENOSYS);
    return ff::av_hwdevice_ctx_create(device, static_cast<AVHWDeviceType>(deviceType), nullptr, nullptr, 0);
  }
  void ReleaseDevice(AVBufferRef** device) override {
    if (*device) ff::av_buffer_unref(device);
  }
  bool AttachDevice(AVCodecContext* context, AVBufferRef* device) override {
    if (!context || !device) return false;
    context->hw_device_ctx = ff::av_buffer_ref(device);
    return context->hw_device_ctx != nullptr;
  }
  int32_t TransferFrame(AVFrame* target, const AVFrame* source) override {
    // FFmpeg reads the source's frame context without looking: a frame in
    // system memory would crash it.
    if (!target || !source || !source->hw_frames_ctx) return AVERROR(EINVAL);
    return ff::av_hwframe_transfer_data(target, source, 0);
  }
};

std::mutex gSeamLock;
TRef<THWDeviceSeam> gSeam;

}  // namespace

TRef<THWDeviceSeam> NewFFmpegHWDeviceSeam() { return MakeRef<TFFmpegHWDeviceSeam>(); }

TRef<THWDeviceSeam> HWDeviceSeam() {
  std::lock_guard lock(gSeamLock);
  if (!gSeam) gSeam = NewFFmpegHWDeviceSeam();
  return gSeam;
}

TRef<THWDeviceSeam> SetHWDeviceSeam(TRef<THWDeviceSeam> seam) {
  std::lock_guard lock(gSeamLock);
  TRef<THWDeviceSeam> previous = std::move(gSeam);
  gSeam = std::move(seam);
  return previous;
}

}  // namespace tamrel
