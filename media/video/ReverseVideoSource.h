// The frame source of clips that play backwards. It wraps the clip's
// decoding source and serves every frame from a private memory copy made
// when the frame is selected: the frame is decoded completely once, and the
// copies to a GPU texture or a bitmap read that copy. The backwards order
// itself comes from the consumers (falling clip times, a frame extractor
// that looks ahead to lower indices).
#pragma once

#include <cstdint>

#include "imaging/bitmaps/kxYUVImage.h"
#include "media/video/kxVideoSource.h"

namespace tamrel {

class TSysBitmap;

// A memory 4:2:0 frame of three 8-bit system bitmaps: Y of the frame's size,
// U and V of half of it rounded up, as the frame writers fill them.
class TSimpleYUV : public TYUVImage {
public:
  TSimpleYUV(int32_t width, int32_t height);
  void Cleanup() override;

  // fc_y, fc_u and fc_v; nil for any other plane.
  TBitmap* LockPlane(TFrameComponent component) override;
  bool UnlockPlane(TFrameComponent, TBitmap*) override { return true; }
  void Commit() override {}

  TSysBitmap* Plane(TFrameComponent component) const noexcept;

private:
  TRef<TSysBitmap> fPlanes[3];
};

// Holds the inner source and decodes single frames of it into new copies.
class TReverseMonitor : public TRefObject {
public:
  explicit TReverseMonitor(TRef<TFrameSource> inner) : fInner(std::move(inner)) {}
  void Cleanup() override;

  // Logs "TReverseMonitor.GetFrame <index>", then decodes the frame into a
  // new copy; nil when the inner source cannot deliver or copy it.
  TRef<TSimpleYUV> GetFrame(int64_t index);
  TFrameSource* Inner() const noexcept { return fInner.Get(); }

private:
  TRef<TFrameSource> fInner;
};

class TReverseSource : public TFrameSource {
public:
  // Takes over the inner source and its parameters.
  explicit TReverseSource(TRef<TFrameSource> inner);
  void Cleanup() override;

  // Drops the current copy and makes the frame's; false when none was made.
  bool SeekFrame(int64_t index) override;
  // The current copy's planes into a three-plane or gray image (BGRA
  // images are refused); false without a current copy.
  bool CopyToYUVImage(TYUVImage* image) override;
  // Y, U and V bytes per pixel of a 24-bit bitmap; false without a copy.
  bool CopyToBitmap(TBitmap* bitmap) override;

  TSimpleYUV* Current() const noexcept { return fCurrent.Get(); }

private:
  TRef<TSimpleYUV> fCurrent;
  TRef<TReverseMonitor> fMonitor;
};

}  // namespace tamrel
