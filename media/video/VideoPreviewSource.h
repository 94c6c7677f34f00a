// The frame sources behind the imaging library's video preview loader: its
// PreviewFrameSourceHook, installed at the media library's start-up, opens
// a frame source (multi-threaded decoding) over the stream and reads the
// frame the preview asks for.
#pragma once

#include "imaging/loaders/SysVideoPreviewLoader.h"
#include "media/video/kxVideoSource.h"

namespace tamrel {

class TVideoPreviewSource final : public TPreviewFrameSource {
public:
  explicit TVideoPreviewSource(TRef<TFrameSource> source);
  void Cleanup() override;

  // The source's frame index for the time, positioned on and copied.
  bool CopyFrameAt(double ms, TYUVImage* image) override;
  // Appended to the source's held objects.
  void KeepStream(TStream* stream) override;

  TFrameSource* FrameSource() const noexcept { return fSource.Get(); }

private:
  TRef<TFrameSource> fSource;
};

// What the preview reads of the source's parameters.
TVideoPreviewParams PreviewParamsOf(const TVideoParams& params);

// A preview source over the stream (which stays the caller's), or nil.
TRef<TPreviewFrameSource> OpenVideoPreviewSource(TStream* stream, const UString& name);

void InitializeVideoPreviewSource();
void FinalizeVideoPreviewSource();

}  // namespace tamrel
