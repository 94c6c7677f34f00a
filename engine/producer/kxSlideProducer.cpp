/*
 * Turns the slides of one stored show into draw containers and keeps a few of them ready around a
 * moment of show time. SetScreen derives the aspect, centre and DrawSize from the target and
 * scale. GetSlideSize, ApplyDrawScale and the rect getters read that state, so slides made before
 * SetScreen get a 32x18 fallback size. GetTiming maps an index, including the lead-in, the
 * sentinel and later loops, to times; FindSlides walks the shared Cursor across those times.
 * TSlideCache asks FindSlides for a range, builds containers through CreateContainer and tells its
 * owner through OnCreate and OnChanged. A process-wide load semaphore is made on first request and
 * closed by FinalizeSlideProducer.
 */
#include "engine/producer/kxSlideProducer.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>
#include <cmath>
#include <exception>
#include <utility>

#include "core/base/kpTime.h"
#include "core/log/kxLog.h"
#include "core/streams/kxStream.h"
#include "core/text/kxCaseFolding.h"
#include "core/text/kxUTF8.h"
#include "formats/objtext/kxIni.h"
#include "project/layout/kxZylProjectLayout.h"
#include "project/files/kxZylFileAccessor2.h"
#include "project/source/OpenZylProject.h"
#include "project/source/kxZylSource.h"
#include "slides/keyframes/kxZylParams.h"
#include "slides/objects/kxZylObjects4.h"
#include "slides/objects/kxZylTypes2.h"

namespace tamrel {

namespace {

// Used as the aspect whenever a target or show height is not positive.
constexpr double kDefaultAspect = 1.333333333;
// The layout from which on the show's aspect is its show size.
constexpr int32_t kShowSizeAspectVersion = 12;
// A fit factor this close to 1 leaves the area as it is, so float noise never rescales it.
constexpr double kUnitFactorTolerance = 0.00001;
// Whatever layout a stream holds, it is brought to the current one.
const UString kCurrentLayoutVersion = u"11.00";


// In the default rounding mode nearbyint sends halves to even: 2.5 becomes 2 and 3.5 becomes 4.
int32_t RoundEven(double value) { return static_cast<int32_t>(std::nearbyint(value)); }

// Halves go to even: ms of show time compared as whole numbers.
double WholeMs(double t) { return std::nearbyint(t); }

// An odd side smaller than its target side grows by one pixel, so that the
// show area centres on whole pixels.
int32_t EvenSide(int32_t side, int32_t target) { return (side % 2 != 0 && side < target) ? side + 1 : side; }

// The area of the aspect that fits (or, in fill mode, covers) the available
// size, in the units of the available size.
TFloatSize FitArea(double availableW, double availableH, double aspect, bool fill) {
  // Starts from the full available height and the width that the aspect gives. For example,
  // 1000x500 available at aspect 1.5 gives 750x500.
  double areaW = availableH * aspect, areaH = availableH;
  // A factor of 0 (when the area is degenerate) differs from 1, so it collapses the area to 0x0.
  double f = 0;
  // Fill takes the inverse of the smaller ratio. For 750x500 in 1000x500, m = min(0.75, 1) = 0.75
  // and f = 1.333, so the area grows to 1000x666.7 and covers both sides.
  if (fill) {
    const double m = std::min(areaW / availableW, areaH / availableH);
    f = m != 0 ? 1 / m : 0;
  } else if (areaW != 0 && areaH != 0) {
    // Fit takes the smaller room factor. For 750x500 in 1000x500, f = min(1.333, 1) = 1, so the
    // area stays 750x500 inside.
    f = std::min(availableW / areaW, availableH / areaH);
  }
  if (std::fabs(f - 1) > kUnitFactorTolerance) {
    areaW *= f;
    areaH *= f;
  }
  return {static_cast<float>(areaW), static_cast<float>(areaH)};
}

// A running number for preview slides, shared by the process.
std::atomic<int32_t> gPreviewSlideCounter{0};

TLoadSemaphore* gLoadSemaphore = nullptr;
std::mutex gLoadSemaphoreLock;

}  // namespace

// --- Size fitting ---

TPoint FitSizeInside(TPoint size, TPoint target) {
  // A degenerate size or a target without height gives the target back unchanged.
  if (size.X <= 0 || size.Y <= 0 || target.Y <= 0) return target;
  // If the target is at least as wide as the size, height is the binding side. Example: 1920x1080
  // into 1000x1000 compares 1.0 with 1.78, so width binds and the result is 1000 by 562.5, which
  // rounds to 562.
  if (static_cast<double>(target.X) / target.Y >= static_cast<double>(size.X) / size.Y)
    return {RoundEven(static_cast<double>(target.Y) * size.X / size.Y), target.Y};
  return {target.X, RoundEven(static_cast<double>(target.X) * size.Y / size.X)};
}

// Same choice of binding side, but that side is capped at the size's own side. For example,
// 800x600 into 1920x1080 keeps height min(600,1080) = 600 and width 800.
TPoint FitSizeNoUpscale(TPoint size, TPoint target) {
  if (size.X <= 0 || size.Y <= 0 || target.Y <= 0) return target;
  if (static_cast<double>(target.X) / target.Y >= static_cast<double>(size.X) / size.Y) {
    const int32_t h = std::min(size.Y, target.Y);
    return {RoundEven(static_cast<double>(h) * size.X / size.Y), h};
  }
  const int32_t w = std::min(size.X, target.X);
  return {w, RoundEven(static_cast<double>(w) * size.Y / size.X)};
}

// The binding side is swapped, so the result covers the target. For example, 1920x1080 into
// 1000x1000 gives 1778x1000.
TPoint FitSizeCover(TPoint size, TPoint target) {
  if (size.X <= 0 || size.Y <= 0 || target.Y <= 0) return target;
  if (static_cast<double>(target.X) / target.Y >= static_cast<double>(size.X) / size.Y)
    return {target.X, RoundEven(static_cast<double>(target.X) * size.Y / size.X)};
  return {RoundEven(static_cast<double>(target.Y) * size.X / size.Y), target.Y};
}

// --- TSlideProducer ---

// The source is held by reference whether or not the caller gives it away.
TSlideProducer::TSlideProducer(TZylSource* source, bool /*ownsSource*/, TZylSlideHost* host)
    : fSource(TRef<TZylSource>::Share(source)) {
  TIniList* main = source->MainSection;
  // A given host is shared. Otherwise a new host gets callbacks bound to this producer, so its
  // screen size and section lookups follow the producer's current state.
  if (host) {
    fHost = TRef<TZylSlideHost>::Share(host);
  } else {
    const UString buttonsPath = IniReadString(main, u"PathToButtons", UString());
    fHost = MakeRef<TZylSlideHost>(source->Accessor, false, buttonsPath,
                                   TEffectBufferSizeCallback::Bind<&TSlideProducer::HostScreenSize>(this),
                                   TStoreLookupCallback::Bind<&TSlideProducer::SectionByName>(this),
                                   TEffectResourceCallback());
  }
  // Items missing from the main section give 1920x1080 and no fixed size.
  ShowSize = {IniGetInteger(IniFindItem(main, u"opt_scr_width"), 1920),
              IniGetInteger(IniFindItem(main, u"opt_scr_height"), 1080)};
  FullFixedSize = IniGetBool(IniFindItem(main, u"opt_scr_fullfixedsize"), false);
  // The host mirrors the slide count and show size from the start.
  fHost->SlidesCount = source->SlideCount;
  fHost->ScreenSize = ShowSize;
  fHost->UseHardware = true;
  fHost->MultiThread = true;
}

// The host goes first; a host made here holds callbacks bound to this producer.
void TSlideProducer::Cleanup() {
  fHost.Reset();
  fSource.Reset();
  TRefObject::Cleanup();
}

// Both getters return 0 once Cleanup has dropped the source.
int32_t TSlideProducer::SlideCount() const noexcept { return fSource ? fSource->SlideCount : 0; }

double TSlideProducer::LoopLength() const noexcept { return fSource ? fSource->Length : 0; }

bool TSlideProducer::Repeats() const {
  return fSource && ReadRepeatMode(fSource->MainSection) == TRepeatMode::Repeat;
}

// The clipped draw rect's size, which is 0x0 until SetScreen has given a DrawSize.
TPoint TSlideProducer::HostScreenSize() {
  const TRect r = GetDrawRect();
  return {r.Right - r.Left, r.Bottom - r.Top};
}

TIniList* TSlideProducer::SectionByName(const UString& name) {
  return fSource ? IniFindSection(fSource->Document, name) : nullptr;
}

// Only the stored size changes. DrawSize and Aspect follow only after the next SetScreen.
void TSlideProducer::SetShowSize(TPoint size) {
  ShowSize = size;
  if (fHost) fHost->ScreenSize = size;
}

void TSlideProducer::SetScreen(TPoint target, bool fill, float scaleX, float scaleY) {
  ScaleX = scaleX;
  ScaleY = scaleY;
  TIniList* main = fSource->MainSection;
  // A missing MinorVersion counts as 13, which is newer than 12, so the show size decides the
  // aspect. Older layouts read opt_scr_ratio, with the target's own ratio as the fallback.
  if (IniGetInteger(IniFindItem(main, u"MinorVersion"), 13) > kShowSizeAspectVersion) {
    Aspect = target.Y > 0 && ShowSize.Y > 0 ? static_cast<double>(ShowSize.X) / ShowSize.Y : kDefaultAspect;
  } else {
    const double fallback = target.Y > 0 ? static_cast<double>(target.X) / target.Y : kDefaultAspect;
    Aspect = IniGetFloat(IniFindItem(main, u"opt_scr_ratio"), fallback);
  }
  FillMode = fill;
  TargetSize = target;
  // Centre is the target's midpoint, for example 640,360 for 1280x720.
  Centre = {static_cast<float>(target.X * 0.5), static_cast<float>(target.Y * 0.5)};
  // A fixed-size show ignores scale and fill. DrawSize is the show size fitted into the target,
  // shrunk only unless AllowUpscale is set.
  if (FullFixedSize) {
    DrawSize = AllowUpscale ? FitSizeInside(ShowSize, TargetSize) : FitSizeNoUpscale(ShowSize, TargetSize);
    return;
  }
  // Scale is a percentage, so the available space is in logical units. A 1280 target at ScaleX 50
  // offers 2560.
  const double availableW = target.X / static_cast<double>(ScaleX) * 100;
  const double availableH = target.Y / static_cast<double>(ScaleY) * 100;
  const TFloatSize area = FitArea(availableW, availableH, Aspect, fill);
  // Back in pixels. For example, a target of 1280x720 at 100% and aspect 1.333 gives 960x720; a
  // width that rounds to 959 becomes 960.
  DrawSize = {EvenSide(RoundEven(static_cast<double>(area.Width) * ScaleX / 100), target.X),
              EvenSide(RoundEven(static_cast<double>(area.Height) * ScaleY / 100), target.Y)};
}

// The area is centred and then clipped. For example, Centre 640,360 with DrawSize 960x720 gives
// 160,0,1120,720; in fill mode the overhang is cut off. No overlap gives an empty rect.
TRect TSlideProducer::GetDrawRect() const {
  const int32_t left = RoundEven(Centre.X - DrawSize.X * 0.5);
  const int32_t top = RoundEven(Centre.Y - DrawSize.Y * 0.5);
  const TRect area{left, top, left + DrawSize.X, top + DrawSize.Y};
  TRect clipped;
  if (!IntersectRect(clipped, area, TRect{0, 0, TargetSize.X, TargetSize.Y})) return {0, 0, 0, 0};
  return clipped;
}

// Unlike SetScreen, the aspect always comes from ShowSize, and no state changes. Scale and fill
// mode come from the last SetScreen.
TRect TSlideProducer::GetShowRect(TPoint size) const {
  const double aspect = size.Y > 0 && ShowSize.Y > 0 ? static_cast<double>(ShowSize.X) / ShowSize.Y : kDefaultAspect;
  const double availableW = size.X / static_cast<double>(ScaleX) * 100;
  const double availableH = size.Y / static_cast<double>(ScaleY) * 100;
  const TFloatSize area = FitArea(availableW, availableH, aspect, FillMode);
  const int32_t w = EvenSide(RoundEven(static_cast<double>(area.Width) * ScaleX / 100), size.X);
  const int32_t h = EvenSide(RoundEven(static_cast<double>(area.Height) * ScaleY / 100), size.Y);
  const int32_t left = RoundEven(size.X * 0.5 - w * 0.5);
  const int32_t top = RoundEven(size.Y * 0.5 - h * 0.5);
  const TRect rect{left, top, left + w, top + h};
  // In fill mode the rect may reach outside 0..size.
  if (FillMode) return rect;
  TRect clipped;
  if (!IntersectRect(clipped, rect, TRect{0, 0, size.X, size.Y})) return {0, 0, 0, 0};
  return clipped;
}

// DrawSize back in logical units, for example DrawSize 960 at ScaleX 50 gives 1920.
bool TSlideProducer::GetSlideSize(TFloatSize& size) const {
  size = {static_cast<float>(DrawSize.X / static_cast<double>(ScaleX) * 100),
          static_cast<float>(DrawSize.Y / static_cast<double>(ScaleY) * 100)};
  if (size.Width >= kMinSlideWidth) return true;
  // A zero DrawSize gives 32x18. Otherwise the width becomes 32 and the height keeps DrawSize's
  // ratio, so 16x9 becomes 32x18.
  if (DrawSize.X < 1 || DrawSize.Y < 1)
    size = {kMinSlideWidth, 18};
  else
    size = {kMinSlideWidth, static_cast<float>(DrawSize.Y * static_cast<double>(kMinSlideWidth) / DrawSize.X)};
  return false;
}

kxDrawTree::TSlideTiming TSlideProducer::GetTiming(int32_t index) const {
  kxDrawTree::TSlideTiming timing;
  // A show without slides has nothing but the sentinel: nothing divides.
  if (index <= -2 || SlideCount() <= 0) {
    timing.Start = kSentinelStart;
    timing.OwnEnd = kLeadInStart;
    return timing;
  }
  TSlideInfo info;
  // The lead-in runs up to time 0 and hands over with the transition into slide 0.
  if (index == -1) {
    timing.Start = kLeadInStart;
    timing.OwnEnd = 0;
    timing.OutDuration = fSource->Timings[0].TransitionTime;
    return timing;
  }
  const int32_t count = SlideCount();
  // Later loops reuse a slide's own times shifted by whole loop lengths. With 5 slides and a
  // length of 60000, index 7 is slide 2 with 60000 added; the transition lengths stay the same.
  info = fSource->Timings[static_cast<size_t>(index % count)];
  const int32_t loops = index / count;
  timing.Start = info.Start;
  timing.OwnEnd = info.End;
  timing.InDuration = info.TransitionTime;
  timing.OutDuration = info.NextTransitionTime;
  if (loops > 0) {
    timing.Start += loops * LoopLength();
    timing.OwnEnd += loops * LoopLength();
  }
  return timing;
}

void TSlideProducer::FindSlides(double t, int32_t& first, int32_t& last) {
  // Without slides every index is the sentinel, and slides that take no
  // time (a file that is gone or reads as 0 ms) never pass the moment: in
  // either case the forward walk would never end, and there is no slide to
  // show.
  if (SlideCount() <= 0 || LoopLength() <= 0) {
    first = last = -1;
    return;
  }
  // Times are compared in whole ms.
  const double at = WholeMs(t);
  while (at < WholeMs(GetTiming(Cursor - 1).EndTime())) --Cursor;
  while (WholeMs(GetTiming(Cursor).EndTime()) < at) ++Cursor;
  first = last = Cursor;
  const kxDrawTree::TSlideTiming next = GetTiming(Cursor + 1);
  // The next slide overlaps during a transition. If slide 0 ends at 5000 and slide 1 starts at
  // 4000, t = 4500 gives first 0 and last 1.
  if (at >= WholeMs(next.Start) && WholeMs(next.EndTime()) >= at) last = Cursor + 1;
}

// The scale is a percentage, so DrawSize 960 over a logical width of 1920 sets 50. Zero sides
// leave their scale as it is.
void TSlideProducer::ApplyDrawScale(TZylSlide* slide) const {
  TZylObjectProps* props = slide->Props();
  if (!props) return;
  const TFloatSize size = slide->Size;
  if (size.Width > 0) props->SetValue(kParamScaleX, static_cast<float>(DrawSize.X * 100.0 / size.Width));
  if (size.Height > 0) props->SetValue(kParamScaleY, static_cast<float>(DrawSize.Y * 100.0 / size.Height));
}

TRef<TZylSlide> TSlideProducer::CreateSlide(int32_t index, int32_t loops) {
  TIniFile* document = fSource->Document;
  TIniList* main = fSource->MainSection;
  TFloatSize size;
  // The result is ignored: a narrow area still gets the fallback size.
  GetSlideSize(size);
  // Any negative index gives the lead-in slide, whose background is read from slide 0's section.
  if (index < 0) {
    // The lead-in slide shows only the background, until the transition
    // into slide 0 is over.
    TRef<TZylSlide> slide = MakeRef<TZylSlide>(fHost.Get(), 0, nullptr);
    slide->SetSourceSize(size);
    ApplyDrawScale(slide.Get());
    slide->BeginTime = kLeadInStart;
    slide->EndTime = 0;
    slide->BeginEffectLength = 0;
    slide->EndEffectLength = SlideCount() > 0 ? fSource->Timings[0].TransitionTime : 0;
    if (TIniList* first = GetSlideSection(document, 0)) slide->ReadBackground(main, first);
    return slide;
  }
  const int32_t count = SlideCount();
  if (count <= 0) return nullptr;
  // Indexes in later loops wrap to their slide, and the timing read next is the first loop's. The
  // loop offset lives in the container.
  if (index >= count) index %= count;
  TIniList* section = GetSlideSection(document, index);
  if (!section) return nullptr;
  const kxDrawTree::TSlideTiming timing = GetTiming(index);
  TRef<TZylSlide> slide = MakeRef<TZylSlide>(fHost.Get(), loops, nullptr);
  // A slide that throws while loading is logged and gives nil, so the rest of the show is not
  // stopped.
  try {
    slide->SlideIndex = index;
    slide->SetSourceSize(size);
    slide->Load(main, section, fSource->TimesSection, false, index, timing.InDuration, timing.OutDuration, false);
    ApplyDrawScale(slide.Get());
    TRef<TZylFilter> filter = MakeRef<TZylFilter>();
    double duration = 0;
    float smoothing = 0;
    // The transition length and smoothing come back through the two out-parameters.
    filter->Effect = fSource->GetTransition(index, duration, smoothing);
    filter->Time = duration;
    filter->SmoothLine = smoothing;
    slide->Filter = std::move(filter);
  } catch (const std::exception& e) {
    Log(UString(u"Slide ") + IntegerToText(index) + u" failed to load: " + Utf8ToUtf16(e.what()));
    return nullptr;
  }
  return slide;
}

// The timing comes from the unwrapped index, so it already carries the loop shift.
TRef<TDrawContainer> TSlideProducer::CreateContainer(int32_t index) {
  TRef<TDrawContainer> container = MakeRef<TDrawContainer>(Clock);
  container->Index = index;
  container->Timing = GetTiming(index);
  Log(u"....................................... " + IntegerToText(index));
  const int32_t count = SlideCount();
  int32_t loops = 0;
  // With 5 slides, index 12 gives loops 2 and slide 2, and LoopOffset is twice LoopLength.
  // Negative indexes pass through as they are.
  if (index >= count && count > 0) {
    loops = index / count;
    index -= loops * count;
    container->LoopOffset = loops * LoopLength();
  }
  container->SetSlide(CreateSlide(index, loops));
  return container;
}

TIniList* TSlideProducer::DialogSection(const UString& name) {
  TIniFile* document = fSource->Document;
  auto dialogName = [](const UString& suffix) { return u"dialog_" + suffix + u"_"; };
  // The help dialog is the first one flagged help among dialog_1_, dialog_2_ and so on. The scan
  // stops at the first number with no section.
  if (SameTextIgnoreCase(name, u"help")) {
    for (int32_t k = 1;; ++k) {
      TIniList* section = IniFindSection(document, dialogName(IntegerToText(k)));
      if (!section) return nullptr;
      if (IniReadBool(section, u"help", false)) return section;
    }
  }
  const int32_t customCount = IniGetInteger(IniFindItem(fSource->MainSection, u"opt_customdialogscount"), 0);
  // Custom dialog k is named by item custom_dialog with number k+1, and its section is dialog_k_.
  for (int32_t k = 1; k <= customCount; ++k) {
    if (SameTextIgnoreCase(IniReadString(fSource->MainSection, u"custom_dialog" + IntegerToText(k + 1), UString()), name))
      return IniFindSection(document, dialogName(IntegerToText(k)));
  }
  // Any other name is used directly as the section's middle part.
  return IniFindSection(document, dialogName(name));
}

// Dialogs pause the show unless DialogPause says otherwise. They load with index -1 and no
// transitions, and start at their own time 0.
TRef<TZylDialog> TSlideProducer::CreateDialog(const UString& name) {
  TIniList* section = DialogSection(name);
  if (!section) return nullptr;
  TRef<TZylDialog> dialog = MakeRef<TZylDialog>(fHost.Get(), 0, nullptr);
  dialog->Paused = IniReadBool(section, u"DialogPause", true);
  TFloatSize size;
  GetSlideSize(size);
  dialog->SetSourceSize(size);
  dialog->DialogName = name;
  dialog->Load(fSource->MainSection, section, fSource->TimesSection, false, -1, 0, 0, false);
  ApplyDrawScale(dialog.Get());
  dialog->SetTime(true, 0);
  return dialog;
}

TRef<TZylSlide> TSlideProducer::CreateEffectPreviewSlide(TIniList* definition) {
  if (!definition) return nullptr;
  // fetch_add gives each preview its own number, even across threads.
  TRef<TZylSlide> slide = MakeRef<TZylSlide>(fHost.Get(), gPreviewSlideCounter.fetch_add(1), nullptr);
  TFloatSize size;
  GetSlideSize(size);
  // The source size is the target measured in the slide's logical units. With a fallback slide
  // size this follows the fallback too.
  slide->SetSourceSize({TargetSize.X / size.Width * 100, TargetSize.Y / size.Height * 100});
  // The preview lasts CustomEffTime ms, or 2000 ms when that item is missing.
  const double duration = IniGetInteger(IniFindItem(definition, u"CustomEffTime"), 2000);
  slide->BeginTime = 0;
  slide->EndTime = duration;
  slide->Load(fSource->MainSection, definition, fSource->TimesSection, false, 0, 0, 0, true);
  TZylObjectProps* props = slide->Props();
  // The scale maps onto the whole target, not onto DrawSize.
  if (props && slide->Size.Width > 0 && slide->Size.Height > 0) {
    props->SetValue(kParamScaleX, static_cast<float>(TargetSize.X * 100.0 / slide->Size.Width));
    props->SetValue(kParamScaleY, static_cast<float>(TargetSize.Y * 100.0 / slide->Size.Height));
  }
  return slide;
}

// --- TSlideCache ---

// The producer is held by reference whether or not the caller gives it away.
TSlideCache::TSlideCache(TSlideProducer* producer, bool /*ownsProducer*/, int32_t depth)
    : fProducer(TRef<TSlideProducer>::Share(producer)),
      fDepth(std::clamp(depth, 1, kMaxContainers)) {}

// Containers are dropped before the producer that made them.
void TSlideCache::Cleanup() {
  Clear();
  fProducer.Reset();
  TRefObject::Cleanup();
}

// Nothing is reported here; callers that need it call ReportChanged.
void TSlideCache::Clear() {
  for (auto& container : fContainers) container.Reset();
  fFirst = kEmptyFirst;
  fCount = 0;
}

// Slots past fCount stay null.
std::array<TRefObject*, TSlideCache::kMaxContainers> TSlideCache::Entries() const noexcept {
  std::array<TRefObject*, kMaxContainers> entries{};
  for (int32_t i = 0; i < fCount; ++i) entries[static_cast<size_t>(i)] = fContainers[static_cast<size_t>(i)].Get();
  return entries;
}

// Ticks, when set, replaces the system tick count.
uint32_t TSlideCache::Now() const { return Ticks ? Ticks() : TickCount32(); }

// OnCreate sees each container before it is stored and before OnChanged.
TRef<TDrawContainer> TSlideCache::NewContainer(int32_t index) {
  TRef<TDrawContainer> container = fProducer->CreateContainer(index);
  if (OnCreate) OnCreate(this, container.Get());
  return container;
}

// The raw pointers stay valid only while the cache still holds them.
void TSlideCache::ReportChanged() {
  if (!OnChanged) return;
  TDrawContainer* held[kMaxContainers] = {};
  for (int32_t i = 0; i < fCount; ++i) held[i] = fContainers[static_cast<size_t>(i)].Get();
  OnChanged(this, held, fCount);
}

// Slots above the position shift down, and the freed last slot is cleared.
void TSlideCache::RemoveAt(int32_t position) {
  for (int32_t i = position; i + 1 < fCount; ++i)
    fContainers[static_cast<size_t>(i)] = std::move(fContainers[static_cast<size_t>(i + 1)]);
  --fCount;
  fContainers[static_cast<size_t>(fCount)].Reset();
}

// Needs position <= fCount < kMaxContainers; later slots shift up by one.
void TSlideCache::InsertAt(int32_t position, TRef<TDrawContainer> container) {
  for (int32_t i = fCount; i > position; --i)
    fContainers[static_cast<size_t>(i)] = std::move(fContainers[static_cast<size_t>(i - 1)]);
  fContainers[static_cast<size_t>(position)] = std::move(container);
  ++fCount;
}

bool TSlideCache::RemoveOutside(int32_t first, int32_t last, int32_t keep) {
  // Released only after the owner was told, so that it never holds a
  // container that is gone.
  std::vector<TRef<TDrawContainer>> removed;
  // Walking from the end keeps unvisited positions valid after RemoveAt shifts.
  for (int32_t i = fCount - 1; i >= 0 && fCount > keep; --i) {
    const int32_t index = fContainers[static_cast<size_t>(i)]->Index;
    if (index >= first && index <= last) continue;
    removed.push_back(fContainers[static_cast<size_t>(i)]);
    RemoveAt(i);
  }
  if (removed.empty()) return false;
  ReportChanged();
  return true;
}

bool TSlideCache::Update(double t) {
  // Without slides everything goes, and the change is reported only if something was held.
  if (fProducer->SlideCount() <= 0) {
    const bool hadAny = fCount > 0;
    Clear();
    if (hadAny) ReportChanged();
    return hadAny;
  }
  int32_t first = 0, last = 0;
  fProducer->FindSlides(t, first, last);
  // Slides made ahead end at the last one of a show that stops there: a
  // later loop's copy would never be shown, yet would open its clips.
  int32_t ahead = first + fDepth - 1;
  if (!fProducer->Repeats()) ahead = std::min(ahead, fProducer->SlideCount() - 1);
  // With first 3, last 4 and ahead 4, n is 2; no more than 3 are ever held.
  const int32_t n = std::min(std::max(last, ahead) - first + 1, kMaxContainers);
  // The same range means no work and false.
  if (first == fFirst && n == fCount) return false;
  const int32_t oldFirst = fCount > 0 ? fFirst : kEmptyFirst;
  const int32_t oldLast = fCount > 0 ? fFirst + fCount - 1 : kEmptyFirst;
  RemoveOutside(first, first + n - 1);
  // Indexes before the old range go to the front in ascending order, the
  // others after what is held; the old bounds decide, not what is left, so
  // a jump back past every held slide keeps the order too.
  bool added = false;
  int32_t front = 0;
  // Only indexes outside the old range are built; the held ones stay put.
  for (int32_t j = first; j < first + n; ++j) {
    if (j >= oldFirst && j <= oldLast) continue;
    TRef<TDrawContainer> container = NewContainer(j);
    if (j < oldFirst)
      InsertAt(front++, std::move(container));
    else
      InsertAt(fCount, std::move(container));
    added = true;
  }
  if (added) ReportChanged();
  // The range is recorded even when only removals happened.
  fFirst = first;
  fCount = n;
  return true;
}

bool TSlideCache::UpdateWindow(double t) {
  if (fProducer->SlideCount() <= 0) {
    const bool hadAny = fCount > 0;
    Clear();
    if (hadAny) ReportChanged();
    return hadAny;
  }
  int32_t first = 0, last = 0;
  fProducer->FindSlides(t, first, last);
  // The window always spans fDepth indexes from first, even in a show that does not repeat.
  const int32_t windowLast = first + fDepth - 1;
  // A single container stays: the drawing side always has a slide.
  RemoveOutside(first, windowLast, 1);
  // Finds the lowest window index not yet held.
  int32_t missing = first;
  for (; missing <= windowLast; ++missing) {
    bool held = false;
    for (int32_t i = 0; i < fCount; ++i) held = held || fContainers[static_cast<size_t>(i)]->Index == missing;
    if (!held) break;
  }
  // With the window full, containers whose size differs from the current slide size are rebuilt.
  // This happens only after kRefreshInterval ticks and only for a valid slide size.
  if (missing > windowLast) {
    TFloatSize size;
    // The unsigned subtraction still gives the right interval when the tick counter wraps.
    if (Now() - LastRefresh < kRefreshInterval || !fProducer->GetSlideSize(size)) return false;
    bool replaced = false;
    for (int32_t i = 0; i < fCount; ++i) {
      TRef<TDrawContainer>& held = fContainers[static_cast<size_t>(i)];
      if (held->Size.Width == size.Width && held->Size.Height == size.Height) continue;
      // Each replacement is reported before its old container is released, and a pause follows
      // each one.
      TRef<TDrawContainer> old = std::exchange(held, NewContainer(held->Index));
      ReportChanged();
      old.Reset();
      LastRefresh = Now();
      SleepMs(kRefreshPause);
      replaced = true;
    }
    return replaced;
  }
  // When full, the last slot (the furthest one held) makes room.
  if (fCount >= kMaxContainers) RemoveAt(fCount - 1);
  int32_t position = 0;
  while (position < fCount && fContainers[static_cast<size_t>(position)]->Index < missing) ++position;
  InsertAt(position, NewContainer(missing));
  fFirst = fContainers[0]->Index;
  ReportChanged();
  return true;
}

// --- Producers over a stored project ---

TRef<TSlideProducer> NewProducerFromStream(TFileAccessor* accessor, TStream* stream) {
  if (!stream) return nullptr;
  bool newer = false, converted = false;
  // Whatever layout the stream holds, it is brought to the current one.
  TRef<TIniFile> document =
      LoadProjectFromStream(stream, UString(), UString(), kCurrentLayoutVersion, false, newer, converted, false);
  // A document without a Main section is not taken as a project.
  if (!document || !IniFindSection(document.Get(), u"Main")) return nullptr;
  // Detach hands the document to the source, which is told it owns it.
  const TRef<TZylSource> source = MakeRef<TZylSource>(accessor, document.Detach(), true);
  // The producer shares the source, so it lives on when the local reference drops.
  return MakeRef<TSlideProducer>(source.Get(), true);
}

TRef<TSlideProducer> NewProducerFromResource(TFileAccessor* accessor, const UString& name) {
  if (!accessor) return nullptr;
  // An accessor that cannot open the name gives nil.
  const TRef<TStream> stream = accessor->OpenStream(name);
  if (!stream) return nullptr;
  return NewProducerFromStream(accessor, stream.Get());
}

// --- TLoadSemaphore ---

TLoadSemaphore::TLoadSemaphore(int32_t count) : fAvailable(std::max(count, 1)) {}

// Waits while no slot is free. Once terminated it returns false, even if a slot is free.
bool TLoadSemaphore::Acquire() {
  TMonitorGuard guard(*this);
  while (!TerminateRequested() && fAvailable == 0) Wait();
  if (TerminateRequested()) return false;
  --fAvailable;
  ++fInUse;
  return true;
}

// Pairs with an Acquire that returned true.
void TLoadSemaphore::Release() {
  TMonitorGuard guard(*this);
  ++fAvailable;
  --fInUse;
}

TRef<TLoadSemaphore> GetLoadSemaphore() {
  std::lock_guard<std::mutex> lock(gLoadSemaphoreLock);
  // Made once under the lock. The global keeps one reference and each caller gets another.
  if (!gLoadSemaphore) gLoadSemaphore = MakeRef<TLoadSemaphore>(1).Detach();
  return TRef<TLoadSemaphore>::Share(gLoadSemaphore);
}

void FinalizeSlideProducer() {
  TLoadSemaphore* semaphore = nullptr;
  {
    std::lock_guard<std::mutex> lock(gLoadSemaphoreLock);
    // Taken out under the lock, so a later GetLoadSemaphore makes a new one.
    semaphore = std::exchange(gLoadSemaphore, nullptr);
  }
  if (!semaphore) return;
  // Terminate is set first, so waiters woken next leave Acquire with false.
  semaphore->Terminate();
  {
    // Wakes every waiter so it sees the close.
    TMonitorGuard guard(*semaphore);
  }
  // Drops the reference that the global held.
  TRef<TLoadSemaphore>::Adopt(semaphore).Reset();
}

}  // namespace tamrel
