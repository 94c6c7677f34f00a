// The render monitor: turns a project file into a stream of video frames.
// Open loads the project, works out the show's duration and its place in
// the output frame, prepares the video transform and starts the render
// thread, which first runs the stabilisation analysis of the clips that ask
// for it (when a progress hook is set) and then draws frame after frame into
// a render pool of three slots, following the consumer's seeks. Frames are
// the encoder's 4:2:0 planes, made on the GPU (gpu/proxy/Yuv420Planes.h).
// Their read-back does not wait for the drawing: up to kFramesInFlight
// frames are drawn ahead, in order, and each is copied once, from the
// read-back buffer into its pool slot, when the ring is full or the show
// ends. A seek, a terminate and a frame that fails for good drop the frames
// in flight; the end of the show delivers them.
// The encoder thread holds each frame's slot in the pool (HoldFrame) while
// the encoder reads it; ReadFrame reads one where it lies and GetFrame
// spreads it to 4:4:4 for a look at the picture.
//
// Open, Terminate and ReleaseResources run on the owning thread; the render
// thread reads what Open set and writes only the pre-pass fields and the
// failure flag. Frames pass only through the pool. The proxy's GL context is
// current on the render thread while it runs and on no thread otherwise.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "core/calc/kxFloatTypes.h"
#include "core/threads/kxMonitors.h"
#include "encoder/render/RenderPool.h"
#include "encoder/render/ZylVideoTransform.h"
#include "media/video/kxVideoSource.h"

namespace tamrel {

class TBitmap;
class TGLContext;
class TIniFile;
class TSysBitmap;

// Where a show of showSize lands in an output frame: the size it is drawn
// in, the viewport of the show inside that render target, and the part of
// the output frame the rendered picture covers. Fill mode covers the frame
// and crops (negative viewport corners); otherwise the show fits inside
// with bars. Single precision, halves to even.
struct TRenderGeometry {
  TPoint RenderSize{0, 0};
  TFloatRect Viewport{0, 0, 0, 0};
  TRect DestRect{0, 0, 0, 0};
};
TRenderGeometry RenderGeometryOf(TPoint showSize, TPoint outputSize, bool fillMode);

struct TRenderOptions {
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t MaxLengthSec = 0;  // 0 or below: the whole show
  double Fps = 25;
  bool Interlaced = false;
  bool LineAveraging = false;
  bool SwapFields = false;
  bool Rec601 = false;
  bool FillMode = false;
  bool SkipProjectHook = false;
};

class TRenderMonitor : public TActiveMonitor {
 public:
  // The analysed picture, the fraction of the clip done and of the whole
  // pre-pass; on the render thread.
  using TProgressHook = TMethod<void(TBitmap* picture, double fraction, double overall)>;
  // The opened project, on the opening thread before the drawing is made
  // ready and the render thread starts: the last moment another thread may
  // read it. Answers whether the show is to be drawn: one its job takes
  // without drawing (a clip passed through) gets no transform, no pool and
  // no render thread.
  using TOpenedHook = TMethod<bool(TIniFile* project)>;

  // Tries per frame on the render thread, each after the transform's own
  // retry, before the rendering is given up as failed.
  static constexpr int32_t kFrameAttempts = 3;
  static constexpr int32_t kPoolSlots = 3;
  // Frames drawn whose read-back is not yet taken.
  static constexpr int32_t kFramesInFlight = 3;

  TRenderMonitor() = default;
  void Cleanup() override;

  // False, with no thread, for a project that cannot be opened or read, one
  // written by a newer program, or a pool that cannot be made. True without
  // a thread when OnOpened answers that the show is not to be drawn.
  bool Open(const UString& projectFile, const TRenderOptions& options);
  // Frame index into the target, waiting for it; false when the pool was
  // closed (terminated, or the rendering failed).
  bool GetFrame(int32_t index, TBitmap* target);
  // Frame index handed to read(TSysBitmap&) where it lies in the pool
  // (see TRenderPool::ReadFrame); false as GetFrame.
  template <class Reader>
  bool ReadFrame(int32_t index, Reader&& read) {
    return fConsumerPool && fConsumerPool->ReadFrame(index, std::forward<Reader>(read));
  }
  // Closes the pool (when there is one), then asks the thread to end.
  void Terminate() override;
  // After the thread ended: drops the pool, the project and the transform.
  void ReleaseResources();

  // Set before Open: the render thread runs the stabilisation pre-pass.
  TProgressHook OnProgress;
  // Set before Open.
  TOpenedHook OnOpened;

  int32_t DurationMs() const noexcept { return fDurationMs; }
  double Fps() const noexcept { return fFps; }
  TIniFile* Project() const noexcept { return fProject.Get(); }
  TZylVideoTransform* Transform() const noexcept { return fTransform.Get(); }
  const TRect& DestRect() const noexcept { return fDestRect; }
  TThreadRenderPool* Pool() const noexcept { return fConsumerPool.Get(); }
  // The render thread gave up: a frame failed every attempt, or the thread
  // left abnormally. The pool is closed then.
  bool Failed() const noexcept { return fFailed.load(); }
  // Why Open answered false, or, once Failed, why the rendering gave up.
  const UString& FailureText() const noexcept { return fFailureText; }
  double PrePassTotalMs() const noexcept { return fPrePassTotalMs; }

 protected:
  // Draws frame index and queues its planes' read-back; the transform's QueuePlanes.
  virtual bool DrawFrame(int32_t index, double timeMs, double secondFieldMs);

 private:
  enum class TDelivery : uint8_t { Stored, Closed, Failed };
  // The oldest frame in flight into the pool; Closed when the pool closed,
  // Failed when its planes could not be read back.
  TDelivery DeliverOldestFrame();
  void RenderThreadProc();
  void RunStabilizationPrePass();
  static bool StabilizeProgressHook(void* monitor, TBitmap* picture, double fraction);
  void Fail(const UString& why);

  TRef<TThreadRenderPool> fProducerPool;
  TRef<TThreadRenderPool> fConsumerPool;
  TPoint fFrameSize{0, 0};
  int32_t fDurationMs = 0;
  double fFps = 0;
  bool fInterlaced = false;
  TRef<TZylVideoTransform> fTransform;
  TRect fDestRect{0, 0, 0, 0};
  TRef<TIniFile> fProject;
  double fPrePassTotalMs = 0;
  double fPrePassDoneMs = 0;
  std::vector<TVideoParams> fClipParams;
  double fCurrentClipMs = 0;
  // Owned by the transform's device; current on the render thread only.
  TGLContext* fDrawContext = nullptr;
  std::atomic<bool> fFailed{false};
  UString fFailureText;
  int64_t fFailedIndex = 0;  // the frame whose read-back failed
};

}  // namespace tamrel
