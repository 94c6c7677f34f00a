/*
 * Serves a clip's frames from private memory copies. SeekFrame asks the monitor, which has the
 * inner source decode the frame with GetFrame and copy it into a new TSimpleYUV. That copy becomes
 * the current frame, and CopyToYUVImage and CopyToBitmap read only it, never the inner source. So
 * a successful SeekFrame must come before any copy; until then both copies return false.
 */
#include "media/video/ReverseVideoSource.h"

#include <utility>

#include "core/log/kpLog.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "media/ffmpeg/FFMpegUtils2.h"

namespace tamrel {

// --- TSimpleYUV ---

TSimpleYUV::TSimpleYUV(int32_t width, int32_t height) : TYUVImage(width, height) {
  // Y is full size. Its rows and columns are counted as the inner source reports its frame size.
  fPlanes[fc_y] = NewSysBitmap(width, height, FormatY8);
  // Rounded up, as the frame copies fill chroma: an odd size keeps its last
  // column and row.
  fPlanes[fc_u] = NewSysBitmap(ChromaWidth(), ChromaHeight(), FormatY8);
  fPlanes[fc_v] = NewSysBitmap(ChromaWidth(), ChromaHeight(), FormatY8);
}

void TSimpleYUV::Cleanup() {
  // The planes are released before the base clean-up runs.
  for (TRef<TSysBitmap>& plane : fPlanes) plane.Reset();
  TYUVImage::Cleanup();
}

TSysBitmap* TSimpleYUV::Plane(TFrameComponent component) const noexcept {
  // fPlanes is indexed by the component value itself, so only values from fc_y to fc_v reach the
  // array; anything else gives nil.
  return component >= fc_y && component <= fc_v ? fPlanes[component].Get() : nullptr;
}

// The system bitmap is handed out directly, so there is nothing to unlock and UnlockPlane just
// returns true.
TBitmap* TSimpleYUV::LockPlane(TFrameComponent component) { return Plane(component); }

// --- TReverseMonitor ---

void TReverseMonitor::Cleanup() {
  fInner.Reset();
  TRefObject::Cleanup();
}

TRef<TSimpleYUV> TReverseMonitor::GetFrame(int64_t index) {
  GetLog()->Write(u"TReverseMonitor.GetFrame " + Int64ToText(index));
  kxVideoSource::TFrameInfo info;
  if (!fInner || !fInner->GetFrame(index, info)) return nullptr;
  // The copy is sized from the inner source's Params at the time of this call.
  auto copy = MakeRef<TSimpleYUV>(fInner->Params.Size.X, fInner->Params.Size.Y);
  // A copy the source could not fill would pass for the frame.
  if (!fInner->CopyToYUVImage(copy.Get())) return nullptr;
  return copy;
}

// --- TReverseSource ---

TReverseSource::TReverseSource(TRef<TFrameSource> inner) {
  // Without an inner source Params keep their defaults, and the monitor's GetFrame returns nil, so
  // every seek fails.
  if (inner) Params = inner->Params;
  fMonitor = MakeRef<TReverseMonitor>(std::move(inner));
}

void TReverseSource::Cleanup() {
  fMonitor.Reset();
  fCurrent.Reset();
  TFrameSource::Cleanup();
}

bool TReverseSource::SeekFrame(int64_t index) {
  // The old copy is dropped before the next is decoded, so only one copy is held at a time, and a
  // failed seek leaves no current frame.
  fCurrent.Reset();
  fCurrent = fMonitor->GetFrame(index);
  return fCurrent != nullptr;
}

bool TReverseSource::CopyToYUVImage(TYUVImage* image) {
  if (!fCurrent || !image || image->IsBGRA) return false;
  TImagePlanes planes;
  if (!LockImagePlanes(image, planes)) return false;
  const TFrameComponent sources[3] = {fc_y, fc_u, fc_v};
  // A gray image locks one plane and receives only Y; a three-plane image takes Y, U and V in that
  // order.
  for (int32_t i = 0; i < planes.Count; ++i) planes.Planes[i]->CopyFromBitmap(fCurrent->Plane(sources[i]));
  if (!UnlockImagePlanes(image, planes)) return false;
  // Commit runs only after every plane was copied and unlocked.
  image->Commit();
  return true;
}

bool TReverseSource::CopyToBitmap(TBitmap* bitmap) {
  if (!fCurrent) return false;
  TImagePlanes planes;
  if (!LockImagePlanes(fCurrent.Get(), planes)) return false;
  const bool packed = PackPlanesToBitmap24(planes, bitmap);
  // The planes are unlocked even when packing failed, and the result is true only when both steps
  // succeed.
  return UnlockImagePlanes(fCurrent.Get(), planes) && packed;
}

}  // namespace tamrel
