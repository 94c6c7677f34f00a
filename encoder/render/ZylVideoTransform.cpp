#include "encoder/render/ZylVideoTransform.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "core/base/OnExit.h"
#include "engine/draw/kxRootItem.h"
#include "engine/overlay/ZylThirdSlide3.h"
#include "engine/producer/kxSlideProducer.h"
#include "formats/objtext/kxIni.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "project/layout/kxZylProjectLayout.h"

namespace tamrel {

namespace {

// 0xBBGGRR as stored, 0xRRGGBB as drawn.
uint32_t SwapRedBlue(uint32_t colour) {
  return ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
}

// The read-back covers the part of the bitmap that the render target has:
// a fitted show is smaller than the frame, a filled one larger.
TRef<TSysBitmap> ReadBackView(TSysBitmap* bitmap, TPoint renderSize) {
  if (!bitmap) return nullptr;
  if (bitmap->Width() <= renderSize.X && bitmap->Height() <= renderSize.Y) return TRef<TSysBitmap>::Share(bitmap);
  const TRect area{0, 0, std::min(bitmap->Width(), renderSize.X), std::min(bitmap->Height(), renderSize.Y)};
  return MakeRef<TCropBitmap>(area, bitmap, false);
}

}  // namespace

TZylVideoTransform::TZylVideoTransform(bool interlaced, bool lineAveraging, bool swapFields, bool rec601)
    : fInterlaced(interlaced), fLineAveraging(lineAveraging), fSwapFields(swapFields), fRec601(rec601) {
  if (!DrawProxyFactory) throw std::runtime_error("no draw proxy factory");
  fDrawProxy = DrawProxyFactory();
}

void TZylVideoTransform::Cleanup() {
  ReleaseShow();
  fDrawProxy.Reset();
  TRefObject::Cleanup();
}

TRootItem* TZylVideoTransform::Root() const noexcept {
  return fDrawProxy ? dynamic_cast<TRootItem*>(fDrawProxy->Root()) : nullptr;
}

void TZylVideoTransform::ReleaseShow() {
  fProject = nullptr;
  fOverlay.Reset();
  fSlideCache.Reset();
  fSource.Reset();
  fTiming.Reset();
}

void TZylVideoTransform::Load(TFileAccessor* accessor, TIniFile* project, bool fillMode, TPoint renderSize,
                              const TFloatRect& viewport) {
  ReleaseShow();
  IniWriteSectionString(project, kMainSection, kRepeatKey, u"stop");
  fSource = MakeRef<TZylSource>(accessor, project, false);
  // Random choices follow the slide index, not the order slides are made in.
  fSource->Deterministic = true;
  auto producer = MakeRef<TSlideProducer>(fSource.Get(), false);
  fSlideCache = MakeRef<TSlideCache>(producer.Get(), true, 2);
  fTiming = MakeRef<TTiming>();
  producer->Clock = fTiming.Get();
  producer->AllowUpscale = true;
  fRenderSize = renderSize;
  fProject = project;
  producer->SetScreen(renderSize, fillMode, 100, 100);

  // The logo and the show's overlay extras are part of the picture; the
  // navigation panel is for a viewer's pointer and stays out of the video.
  fOverlay = CreateShowOverlay(accessor, project, renderSize, {}, /*noNavigation*/ true, 0, 0,
                               /*noOverlayExtras*/ false, Root(), nullptr);

  ApplyVideoOptions();
  fSetup = TDrawState{};
  fSetup.Viewport = {0, 0, renderSize.X, renderSize.Y};
  fSetup.ViewRect = viewport;
  fSetup.ViewSize = {viewport.Right - viewport.Left, viewport.Bottom - viewport.Top};
  Prepare();
}

void TZylVideoTransform::ApplyVideoOptions() {
  TRootItem* root = Root();
  if (!root) throw std::runtime_error("the proxy's root is not the engine's");
  TIniList* main = MainSection(fProject);
  root->HiderColor = SwapRedBlue(static_cast<uint32_t>(IniGetInteger(IniFindItem(main, u"opt_scr_hidercolor"), 0)));
  root->UnsharpAmount = static_cast<float>(IniGetFloat(IniFindItem(main, u"opt_scr_unsharpamount"), 0));
  // Sub-frames at field times would smear one field into the other.
  root->SubFrames = fInterlaced ? 0 : IniGetInteger(IniFindItem(main, u"opt_motion_blur_frames"), 0);
  root->SubFrameScale = TRootItem::SubFrameScaleFor(root->SubFrames);
  root->Exposure = IniGetInteger(IniFindItem(main, u"opt_motion_blur_fade"), 0);
}

void TZylVideoTransform::Prepare() {
  const TRect& target = fSetup.Viewport;
  if (fDrawProxy->NeedsResize({target.Left, target.Top}, {target.Right, target.Bottom}) &&
      fDrawProxy->Resize({target.Left, target.Top}, {target.Right, target.Bottom}, fSetup))
    fDrawProxy->Wrapper()->Setup(fRenderSize, fInterlaced, fLineAveraging, fSwapFields, true, fRec601);
  fDrawProxy->Wrapper()->SetReadBack(TCustom3DDrawer::kReadBackFrame);
}

bool TZylVideoTransform::SelectSlidesAt(double t) {
  fTiming->Time = t;
  const int32_t count = fSlideCache->Count();
  if (count == 0 || t < fSlideCache->Container(0)->Timing.Start ||
      t > fSlideCache->Container(count - 1)->Timing.EndTime())
    fSlideCache->Update(t);
  const auto entries = fSlideCache->Entries();
  return fDrawProxy->Root()->SelectSlides(std::span<TRefObject* const>(entries.data(), fSlideCache->Count()),
                                          fOverlay.Get());
}

bool TZylVideoTransform::DrawAt(double t) {
  fTiming->Time = t;
  if (!fDrawProxy->Wrapper()->DrawerReady()) return false;
  const auto entries = fSlideCache->Entries();
  return fDrawProxy->Render(std::span<TRefObject* const>(entries.data(), fSlideCache->Count()), fOverlay.Get());
}

bool TZylVideoTransform::DrawFieldAt(double t) {
  try {
    if (DrawAt(t)) return true;
    Prepare();
    return DrawAt(t);
  } catch (...) {
    return false;
  }
}

bool TZylVideoTransform::Render(TSysBitmap* bitmap, double timeMs, double secondFieldMs) {
  if (!fSlideCache) return false;
  const TRef<TSysBitmap> view = ReadBackView(bitmap, fRenderSize);
  TDeviceWrapper* wrapper = fDrawProxy->Wrapper();
  wrapper->SetTargetBitmap(view.Get());
  const TOnExit release([wrapper] { wrapper->SetTargetBitmap(nullptr); });
  return RenderTarget(timeMs, secondFieldMs);
}

bool TZylVideoTransform::RenderPlanes(TSysBitmap* planes, TPoint frame, const TRect& placement, double timeMs,
                                      double secondFieldMs) {
  if (!fSlideCache || !planes) return false;
  TDeviceWrapper* wrapper = fDrawProxy->Wrapper();
  wrapper->SetTargetPlanes(planes, frame, placement);
  const TOnExit release([wrapper] { wrapper->SetTargetPlanes(nullptr, {0, 0}, {0, 0, 0, 0}); });
  return RenderTarget(timeMs, secondFieldMs);
}

bool TZylVideoTransform::QueuePlanes(TPoint frame, const TRect& placement, double timeMs, double secondFieldMs,
                                     int32_t tag, int32_t depth) {
  T3DWrapper* wrapper = PlanesWrapper();
  if (!fSlideCache || !wrapper) return false;
  wrapper->SetQueuedPlanes(true);
  const TOnExit drawnOnly([wrapper] {
    wrapper->SetQueuedPlanes(false);
    wrapper->SetTargetPlanes(nullptr, {0, 0}, {0, 0, 0, 0});
  });
  wrapper->SetTargetPlanes(nullptr, frame, placement);
  if (!RenderTarget(timeMs, secondFieldMs)) return false;
  return wrapper->QueuePlanes(tag, depth);
}

void TZylVideoTransform::DropQueuedPlanes() noexcept {
  if (T3DWrapper* wrapper = PlanesWrapper()) wrapper->DropQueuedPlanes();
}

void TZylVideoTransform::ReleaseQueuedPlanes() noexcept {
  if (T3DWrapper* wrapper = PlanesWrapper()) wrapper->ReleaseQueuedPlanes();
}

T3DWrapper* TZylVideoTransform::PlanesWrapper() const noexcept {
  return fDrawProxy ? dynamic_cast<T3DWrapper*>(fDrawProxy->Wrapper()) : nullptr;
}

bool TZylVideoTransform::RenderTarget(double timeMs, double secondFieldMs) {
  TDeviceWrapper* wrapper = fDrawProxy->Wrapper();
  bool result = false;
  bool changed2 = false;
  // Whatever happens, the outcome is remembered for the next frame's
  // change test.
  const TOnExit remember([this, &result, &changed2] {
    fLastSecondFieldChanged = changed2;
    fLastResult = result;
  });

  wrapper->SetPass(fInterlaced ? TDeviceWrapper::kPassFirstField : TDeviceWrapper::kPassFrame);
  fSlideCache->Update(timeMs);
  const TRootItem* root = Root();
  const bool changed1 =
      SelectSlidesAt(timeMs) && (fDrawProxy->Root()->IsChanged() || root->SubFrames > 1 || !fLastResult);
  if (changed1) result = DrawFieldAt(timeMs);
  if (fInterlaced) changed2 = SelectSlidesAt(secondFieldMs) && fDrawProxy->Root()->IsChanged();
  if (!changed1 && !changed2 && !fLastSecondFieldChanged) {
    result = true;
  } else if (fInterlaced) {
    if (!changed1) DrawFieldAt(timeMs);
    wrapper->SetPass(TDeviceWrapper::kPassSecondField);
    result = DrawFieldAt(secondFieldMs);
  }
  return result;
}

}  // namespace tamrel
