// The video transform: draws a project's show at any moment into a bitmap
// for the render thread. It reads the show through a source that plays once,
// keeps the slides around the moment prepared (depth 2), copies the
// project's video options into the root of the draw tree and lets the
// off-screen draw proxy draw and convert the picture to video-range YUV
// (Y, U and V in red, green and blue).
//
// A frame whose slides did not change since a successful previous frame is
// not drawn again: the bitmap keeps its picture. Interlaced frames are
// drawn as two fields at their own times.
//
// One thread at a time: Load and Prepare on the opening thread with the
// proxy's GL context current, Render on the render thread once the context
// moved there.
#pragma once

#include <cstdint>
#include <utility>

#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "gpu/proxy/ConversionWrapper.h"
#include "gpu/proxy/DrawProxy.h"
#include "project/source/kxZylSource.h"

namespace tamrel {

class TFileAccessor;
class TIniFile;
class TRootItem;
class TSlideCache;
class TSysBitmap;

class TZylVideoTransform : public TRefObject {
 public:
  // Makes the draw proxy through the installed factory.
  TZylVideoTransform(bool interlaced, bool lineAveraging, bool swapFields, bool rec601);
  void Cleanup() override;

  // Loads the show of the project (not owned; its "opt_repeat" becomes
  // "stop") drawn at renderSize, the show placed at viewport inside it, then
  // prepares. A second Load replaces the show.
  void Load(TFileAccessor* accessor, TIniFile* project, bool fillMode, TPoint renderSize, const TFloatRect& viewport);
  // A render target of the render size configured with the picture flags,
  // made anew only when the device is not ready or its size changed; the
  // drawer reads every drawing back.
  void Prepare();
  // The picture at timeMs (and, interlaced, its second field at
  // secondFieldMs) in the bitmap's top-left corner; false when it could not
  // be drawn, also after one retry. No slide at the moment: true, and the
  // bitmap keeps what it holds.
  bool Render(TSysBitmap* bitmap, double timeMs, double secondFieldMs);
  // Render into the 4:2:0 planes of a frame of the size
  // (gpu/proxy/Yuv420Planes.h), the picture at placement in the frame and
  // video black around it: what the encoder takes, made on the GPU.
  bool RenderPlanes(TSysBitmap* planes, TPoint frame, const TRect& placement, double timeMs, double secondFieldMs);
  // RenderPlanes without waiting for the read-back: the planes are queued
  // under the tag in a ring of `depth` frames (gpu/proxy/ConversionWrapper.h)
  // and taken later, oldest first, with TakeQueuedPlanes. An unchanged
  // frame queues the planes drawn last; a frame before any drawing, video
  // black. False when the frame could not be drawn or queued.
  bool QueuePlanes(TPoint frame, const TRect& placement, double timeMs, double secondFieldMs, int32_t tag,
                   int32_t depth);
  int32_t QueuedPlanes() const noexcept { return PlanesWrapper() ? PlanesWrapper()->QueuedPlanes() : 0; }
  // See T3DWrapper::TakeQueuedPlanes.
  template <class Use>
  bool TakeQueuedPlanes(Use&& use) {
    T3DWrapper* wrapper = PlanesWrapper();
    return wrapper && wrapper->TakeQueuedPlanes(std::forward<Use>(use));
  }
  void DropQueuedPlanes() noexcept;
  // On the drawing thread, before the transform goes.
  void ReleaseQueuedPlanes() noexcept;
  void ReleaseShow();

  TZylSource* Source() const noexcept { return fSource.Get(); }
  TSlideCache* SlideCache() const noexcept { return fSlideCache.Get(); }
  TDrawProxy* DrawProxy() const noexcept { return fDrawProxy.Get(); }
  TRootItem* Root() const noexcept;
  TPoint RenderSize() const noexcept { return fRenderSize; }
  const TDrawState& ViewportSetup() const noexcept { return fSetup; }
  // The proxy's wrapper when it converts to planes; nil otherwise.
  T3DWrapper* PlanesWrapper() const noexcept;

 private:
  void ApplyVideoOptions();
  // Selects the slides of t, bringing the cache to t when t lies outside
  // the prepared slides; true when a slide is shown.
  bool SelectSlidesAt(double t);
  bool DrawAt(double t);
  // DrawAt, after a failure once more after Prepare; an exception fails it.
  bool DrawFieldAt(double t);
  // Render into the wrapper's target, which it lets go of afterwards.
  bool RenderTarget(double timeMs, double secondFieldMs);

  TPoint fRenderSize{0, 0};
  TRef<TSlideCache> fSlideCache;
  TRef<TDrawProxy> fDrawProxy;
  TRef<TTiming> fTiming;
  TRef<TZylSource> fSource;
  bool fInterlaced;
  bool fLineAveraging;
  bool fSwapFields;
  bool fRec601;
  bool fLastSecondFieldChanged = false;
  bool fLastResult = false;
  TRef<TRefObject> fOverlay;
  TIniFile* fProject = nullptr;  // not owned
  // Target rectangle, viewport, viewport size, zero origin and translations:
  // what the proxy takes with a new render target.
  TDrawState fSetup;
};

}  // namespace tamrel
