#include "encoder/render/RenderMonitor.h"

#include <algorithm>
#include <cmath>

#include "core/base/OnExit.h"
#include "core/files/kpFileUtils.h"
#include "core/log/kpLog.h"
#include "core/text/kxStrings.h"
#include "core/threads/SysLock.h"
#include "encoder/params/EncoderProgramData.h"
#include "encoder/render/RelinkMissingFiles.h"
#include "encoder/render/RenderPool.h"
#include "encoder/render/RenderTiming.h"
#include "encoder/render/ZylVideoTransform.h"
#include "engine/producer/kxSlideProducer.h"
#include "formats/objtext/kxIni.h"
#include "gpu/gl/GLContext.h"
#include "gpu/proxy/Yuv420Planes.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "media/ffmpeg/FFMpegVideoSource2.h"
#include "project/files/kxZylFileAccessor2.h"
#include "project/layout/kxZylProjectLayout.h"
#include "project/source/OpenZylProject.h"
#include "project/walkers/kxZylUtils.h"

namespace tamrel {

namespace {

// While Open makes the transform, the proxy's context becomes current on the
// opening thread; afterwards the thread gets back the context it had, and
// the render thread takes the proxy's.
class TOpeningContext {
 public:
  TOpeningContext() : fPrevious(CurrentGLContext()) {}
  ~TOpeningContext() {
    TGLContext* current = CurrentGLContext();
    if (fPrevious && fPrevious != current)
      fPrevious->MakeCurrent();
    else if (!fPrevious)
      SetCurrentGLContext(nullptr);
  }
  TOpeningContext(const TOpeningContext&) = delete;
  TOpeningContext& operator=(const TOpeningContext&) = delete;

 private:
  TGLContext* fPrevious;
};

// The render thread holds the proxy's context for its lifetime and leaves
// the thread without one, so the owner can release the device later.
class TDrawingThreadContext {
 public:
  explicit TDrawingThreadContext(TGLContext* context) {
    // Held by a thread that never let it go: every frame will fail to draw.
    if (context && !context->MakeCurrent()) GetLog()->Write(u"The render thread cannot make its GL context current");
  }
  ~TDrawingThreadContext() { SetCurrentGLContext(nullptr); }
  TDrawingThreadContext(const TDrawingThreadContext&) = delete;
  TDrawingThreadContext& operator=(const TDrawingThreadContext&) = delete;
};

}  // namespace

TRenderGeometry RenderGeometryOf(TPoint showSize, TPoint outputSize, bool fillMode) {
  TRenderGeometry geometry;
  const float W = static_cast<float>(outputSize.X), H = static_cast<float>(outputSize.Y);
  if (fillMode) {
    const TPoint size = FitSizeCover(showSize, outputSize);
    const float x = (W - static_cast<float>(size.X)) * 0.5f;
    const float y = (H - static_cast<float>(size.Y)) * 0.5f;
    geometry.RenderSize = size;
    geometry.DestRect = {0, 0, outputSize.X, outputSize.Y};
    geometry.Viewport = {x, y, x + static_cast<float>(size.X), y + static_cast<float>(size.Y)};
  } else {
    const TPoint size = FitSizeInside(showSize, outputSize);
    const float w = static_cast<float>(size.X), h = static_cast<float>(size.Y);
    auto round = [](float v) { return static_cast<int32_t>(std::nearbyint(v)); };
    geometry.RenderSize = size;
    geometry.DestRect = {round((W - w) * 0.5f), round((H - h) * 0.5f), round(W * 0.5f + w * 0.5f),
                         round(H * 0.5f + h * 0.5f)};
    geometry.Viewport = {0, 0, w, h};
  }
  return geometry;
}

void TRenderMonitor::Cleanup() {
  ReleaseResources();
  TActiveMonitor::Cleanup();
}

bool TRenderMonitor::Open(const UString& projectFile, const TRenderOptions& options) {
  fInterlaced = options.Interlaced;
  TProgDummy* programData = EncoderProgramData();
  const UString buttonsFolder = WithTrailingSlash(programData->GetButtonsFolder());
  const UString programVersion = programData->GetVersion() + programData->GetSubVersion();
  bool newer = false, converted = false;
  try {
    fProject = OpenProjectFile(projectFile, buttonsFolder, programVersion, false, newer, converted, true);
  } catch (const std::exception& e) {
    GetLog()->Write(u"Cannot open project: " + FromFileSystemName(e.what()));
    fFailureText = u"The project could not be opened: " + FromFileSystemName(e.what());
    fProject.Reset();
  }
  if (!fProject || newer) {
    if (newer) fFailureText = u"The project was made by a newer version: " + projectFile;
    if (fFailureText.empty()) fFailureText = u"The project could not be opened: " + projectFile;
    return false;
  }
  RelinkMissingFiles(fProject.Get(), projectFile);
  if (!options.SkipProjectHook) programData->PrepareProject(fProject.Get());

  const TPoint showSize{IniReadSectionInteger(fProject.Get(), kMainSection, kScreenWidthKey, 0),
                        IniReadSectionInteger(fProject.Get(), kMainSection, kScreenHeightKey, 0)};
  fDurationMs = ReadSlideEndTime(fProject.Get(), ReadSlideCount(fProject.Get()));
  if (options.MaxLengthSec > 0)
    fDurationMs = static_cast<int32_t>(std::min<int64_t>(fDurationMs, int64_t{options.MaxLengthSec} * 1000));

  fFps = options.Fps;
  const TRenderGeometry geometry = RenderGeometryOf(showSize, {options.Width, options.Height}, options.FillMode);
  fDestRect = geometry.DestRect;
  if (OnOpened && !OnOpened(fProject.Get())) return true;

  fFrameSize = {options.Width, options.Height};
  if (Yuv420BitmapSize(fFrameSize).X <= 0) {
    fFailureText = u"No picture can be made at the frame size " + IntegerToText(options.Width) + u"x" +
                   IntegerToText(options.Height);
    return false;
  }
  try {
    TOpeningContext opening;
    fTransform = MakeRef<TZylVideoTransform>(options.Interlaced, options.LineAveraging, options.SwapFields,
                                             options.Rec601);
    fTransform->Load(DefaultAccessor(), fProject.Get(), options.FillMode, geometry.RenderSize, geometry.Viewport);
    fTransform->Prepare();
    fDrawContext = CurrentGLContext();
  } catch (const std::exception& e) {
    GetLog()->Write(u"Cannot prepare the show: " + FromFileSystemName(e.what()));
    fFailureText = u"The show could not be prepared: " + FromFileSystemName(e.what());
    return false;
  }

  fProducerPool = TThreadRenderPool::Create(options.Width, options.Height, kPoolSlots, TFrameLayout::Yuv420);
  // Once the thread runs, only it writes the failure text.
  if (fProducerPool) {
    fConsumerPool = fProducerPool;
    if (StartThread(TWorkProc::Bind<&TRenderMonitor::RenderThreadProc>(this))) return true;
  }
  fFailureText = u"The rendering could not start";
  return false;
}

bool TRenderMonitor::GetFrame(int32_t index, TBitmap* target) {
  return fConsumerPool && fConsumerPool->GetFrame(index, target);
}

void TRenderMonitor::Terminate() {
  // Open may have failed before the pool existed.
  if (fConsumerPool) fConsumerPool->Close();
  TActiveMonitor::Terminate();
}

void TRenderMonitor::ReleaseResources() {
  fProducerPool.Reset();
  fConsumerPool.Reset();
  fProject.Reset();
  fTransform.Reset();
  fDrawContext = nullptr;
}

bool TRenderMonitor::DrawFrame(int32_t index, double timeMs, double secondFieldMs) {
  return fTransform->QueuePlanes(fFrameSize, fDestRect, timeMs, secondFieldMs, index, kFramesInFlight);
}

void TRenderMonitor::Fail(const UString& why) {
  // Written before the flag: whoever sees the flag reads the text.
  fFailureText = why;
  fFailed = true;
  fProducerPool->Close();
}

TRenderMonitor::TDelivery TRenderMonitor::DeliverOldestFrame() {
  int32_t delivered = -1;
  bool stored = false;
  const bool read = fTransform->TakeQueuedPlanes([&](int32_t tag, TSysBitmap& planes) {
    delivered = tag;
    // The planes hold the whole frame, bars included: the one copy from
    // the read-back into the slot the encoder reads.
    stored = fProducerPool->PutFrame(&planes, planes.Bounds());
  });
  if (!read) {
    fFailedIndex = fProducerPool->PutIndex();
    GetLog()->Write(u"Read-back fail at Idx " + Int64ToText(fFailedIndex));
    return TDelivery::Failed;
  }
  if (!stored) return TDelivery::Closed;
  // A seek taken up while storing: the frames in flight are not wanted now.
  if (fProducerPool->PutIndex() != delivered + 1) {
    GetLog()->Write(u" Jump " + Int64ToText(fProducerPool->PutIndex()) + u", " +
                    Int64ToText(DeliveredFrameCount(fDurationMs, fFps)));
    fTransform->DropQueuedPlanes();
  }
  return TDelivery::Stored;
}

void TRenderMonitor::RenderThreadProc() {
  MaskFloatExceptions();
  TDrawingThreadContext drawing(fDrawContext);
  // The read-back's buffers belong to the context current here.
  const TOnExit releaseReadBack([this] { fTransform->ReleaseQueuedPlanes(); });
  // Any way out but the normal end leaves the encoder waiting on an open
  // pool; a closed pool answers it at once.
  struct TFailOnUnwind {
    TRenderMonitor* Monitor;
    bool Armed = true;
    ~TFailOnUnwind() {
      if (Armed) Monitor->Fail(u"The rendering stopped before the last frame");
    }
  } failOnUnwind{this};

  if (OnProgress) RunStabilizationPrePass();
  const int32_t count = DeliveredFrameCount(fDurationMs, fFps);
  int32_t attempts = 0;
  while (!TerminateRequested() && !fProducerPool->IsClosed()) {
    // The frames in flight follow the pool's next frame in order; the one
    // drawn now comes after them.
    const int32_t inFlight = fTransform->QueuedPlanes();
    const int32_t index = fProducerPool->PutIndex() + inFlight;
    if (index < count && inFlight < kFramesInFlight) {
      const double t = RenderFrameTimeMs(index, fFps, fDurationMs);
      const double t2 = fInterlaced ? RenderSecondFieldTimeMs(index, fFps, fDurationMs) : 0;
      if (DrawFrame(index, t, t2)) {
        attempts = 0;
        continue;
      }
      GetLog()->Write(u"Render Fail at Idx " + Int64ToText(index));
      if (++attempts < kFrameAttempts) continue;
      // A device that never recovers would keep the encoder waiting. The
      // frames in flight go too: a closed pool gives the encoder none.
      failOnUnwind.Armed = false;
      Fail(u"Frame " + Int64ToText(index) + u" could not be drawn");
      return;
    }
    // The end of the show once every frame in flight reached the pool.
    if (inFlight == 0) break;
    const TDelivery delivery = DeliverOldestFrame();
    if (delivery == TDelivery::Closed) break;
    if (delivery == TDelivery::Failed) {
      failOnUnwind.Armed = false;
      Fail(u"Frame " + Int64ToText(fFailedIndex) + u" could not be read back from the graphics device");
      return;
    }
  }
  failOnUnwind.Armed = false;
}

bool TRenderMonitor::StabilizeProgressHook(void* monitor, TBitmap* picture, double fraction) {
  auto* self = static_cast<TRenderMonitor*>(monitor);
  const double overall =
      self->fPrePassTotalMs > 0 ? (fraction * self->fCurrentClipMs + self->fPrePassDoneMs) / self->fPrePassTotalMs : 1;
  self->OnProgress(picture, fraction, overall);
  return !self->TerminateRequested();
}

void TRenderMonitor::RunStabilizationPrePass() {
  fPrePassTotalMs = fDurationMs;
  std::vector<double> starts, ends;
  const TRef<TStringList> clips = GetStabilizeTargets(fProject.Get(), starts, ends);
  const int32_t clipCount = clips->ItemCount();
  std::vector<double> spans(static_cast<size_t>(clipCount));
  fClipParams.assign(static_cast<size_t>(clipCount), TVideoParams{});
  for (int32_t i = 0; i < clipCount; ++i) {
    TVideoParams& params = fClipParams[static_cast<size_t>(i)];
    GetVideoParams(params, clips->TextAt(i));
    const float span = static_cast<float>(ends[static_cast<size_t>(i)]) - static_cast<float>(starts[static_cast<size_t>(i)]);
    spans[static_cast<size_t>(i)] = std::clamp<double>(span, 0, VideoDurationMs(params));
    fPrePassTotalMs += spans[static_cast<size_t>(i)];
  }
  fPrePassDoneMs = 0;
  for (int32_t i = 0; i < clipCount && !TerminateRequested(); ++i) {
    const TVideoParams& params = fClipParams[static_cast<size_t>(i)];
    const UString file = clips->TextAt(i);
    fCurrentClipMs = spans[static_cast<size_t>(i)];
    const auto first = static_cast<int32_t>(std::trunc(starts[static_cast<size_t>(i)] * params.FrameRate * 0.001));
    const auto last = static_cast<int32_t>(std::trunc(ends[static_cast<size_t>(i)] * params.FrameRate * 0.001));
    AnalyzeStabilization(file, TrfFileName(file), u"vidstabdetect=shakiness=5:result=", params.Size, first, last,
                         &StabilizeProgressHook, this);
    fPrePassDoneMs += fCurrentClipMs;
  }
}

}  // namespace tamrel
