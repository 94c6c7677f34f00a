/*
 * Adapts a frame source to the preview loader's interface. The opener, installed as
 * PreviewFrameSourceHook, builds a multi-threaded frame source over the stream and wraps it.
 * CopyFrameAt positions that source on a time's frame and copies it out. Finalisation writes back
 * whatever the hook held before.
 */
#include "media/video/VideoPreviewSource.h"

#include "core/streams/kxStream.h"

namespace tamrel {

namespace {

// Holds what InstallHook returned, which FinalizeVideoPreviewSource writes back into
// PreviewFrameSourceHook.
TPreviewFrameSourceFactory gPreviousPreviewFactory;

}  // namespace

TVideoPreviewSource::TVideoPreviewSource(TRef<TFrameSource> source) : fSource(std::move(source)) {
  Params = PreviewParamsOf(fSource->Params);
}

void TVideoPreviewSource::Cleanup() {
  // Dropped before the inherited clean-up; afterwards CopyFrameAt fails and KeepStream drops what
  // it is given.
  fSource.Reset();
  TPreviewFrameSource::Cleanup();
}

bool TVideoPreviewSource::CopyFrameAt(double ms, TYUVImage* image) {
  if (!fSource || !image) return false;
  kxVideoSource::TFrameInfo info;
  if (!fSource->GetFrame(fSource->TimeToFrame(ms), info)) return false;
  return fSource->CopyToYUVImage(image);
}

void TVideoPreviewSource::KeepStream(TStream* stream) {
  if (!stream) return;
  // Without a source there is nothing for the stream to live with, so the reference passed in is
  // dropped at once.
  if (fSource)
    fSource->HeldObjects().Append(stream);
  else
    TRefObject::DropReference(stream);
}

TVideoPreviewParams PreviewParamsOf(const TVideoParams& params) {
  TVideoPreviewParams preview;
  preview.Width = params.Size.X;
  preview.Height = params.Size.Y;
  preview.Aspect = params.Aspect == tva_43 ? 1 : params.Aspect == tva_169 ? 2 : 0;
  // Frames with alpha arrive as one 32-bit colour plane.
  preview.RGBFrames = params.HasAlpha;
  preview.WideGamut = params.ColorSpace == vcs_BT2020;
  preview.Rec601 = params.ColorSpace == vcs_BT601;
  preview.Rotation = params.Rotation;
  // FrameCount * 1000 / FrameRate, e.g. 250 frames at 25 fps gives 10000 ms.
  preview.DurationMs = VideoDurationMsExact(params);
  return preview;
}

TRef<TPreviewFrameSource> OpenVideoPreviewSource(TStream* stream, const UString& name) {
  TVideoExtParams ext = DefaultVideoExtParams;
  ext.MultiThread = true;
  TRef<TFrameSource> source = CreateFrameSource(stream, false, name, ext);
  if (!source) return nullptr;
  return MakeRef<TVideoPreviewSource>(std::move(source));
}

void InitializeVideoPreviewSource() {
  gPreviousPreviewFactory = InstallHook(PreviewFrameSourceHook, TPreviewFrameSourceFactory::Of<&OpenVideoPreviewSource>());
}

void FinalizeVideoPreviewSource() {
  PreviewFrameSourceHook = gPreviousPreviewFactory;
  gPreviousPreviewFactory = {};
}

}  // namespace tamrel
