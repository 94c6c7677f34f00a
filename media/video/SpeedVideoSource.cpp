/*
 * Plays another frame source along a speed curve given as text. Parse splits the text into time
 * and speed points. Accumulate then integrates the piecewise-linear speed into each point's source
 * time, and MapTime turns any output time into a source time from the segment around it.
 * TSpeedVideoSource maps only the times handed to TimeToFrame; seeks and copies go straight to the
 * inner source with its own frame indices. Hooks at the head of the factory chain open the
 * "VideoWithSpeed|" name form and pass every other name down.
 */
#include "media/video/SpeedVideoSource.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/streams/kxStream.h"
#include "core/text/kxStringUtils.h"

namespace tamrel {

namespace {

constexpr std::u16string_view kSpeedNamePrefix = u"VideoWithSpeed|";

double NumberOrZero(const UString& field) {
  double value = 0;
  // A value is kept only when TryTextToFloat returns 0 and the value is finite. Anything else,
  // including infinity or NaN, reads 0.
  return TryTextToFloat(field, value) == 0 && std::isfinite(value) ? value : 0;
}

}  // namespace

// --- TSpeedPoints ---

bool TSpeedPoints::Parse(const UString& text, char16_t separator) {
  // The list is cleared first, so a failed parse leaves it empty.
  fPoints.clear();
  std::vector<UString> fields;
  std::size_t start = 0;
  // Each separator ends a field, so "0,1," gives three fields with a trailing empty one. That
  // count is odd and fails, and an empty text fails in the same way with one empty field.
  for (;;) {
    const std::size_t end = text.find(separator, start);
    fields.push_back(text.substr(start, end == UString::npos ? UString::npos : end - start));
    if (end == UString::npos) break;
    start = end + 1;
  }
  if (fields.size() % 2 != 0) return false;
  fPoints.reserve(std::max<std::size_t>(8, fields.size() / 2));
  // Times that are not integers read 0.
  for (std::size_t i = 0; i < fields.size(); i += 2) Add(TextToIntDef(fields[i], 0), NumberOrZero(fields[i + 1]));
  return true;
}

double SpeedArea(double t0, double t1, double s0, double s1) {
  // This is the trapezoid area, (s0+s1)/2 times the duration. For t 0..1000 with speed 1 to 2:
  // (0.5+1)*1000 = 1500.
  return (std::fabs(s1 - s0) * 0.5 + std::min(s0, s1)) * (t1 - t0);
}

void TSpeedPoints::Accumulate() {
  if (fPoints.empty()) return;
  // The first segment runs from output time 0 at the first point's speed. A first point (2000,
  // 0.5) gets SourceTime 1000; the points (0,1),(1000,2) get 0 and 1500.
  double time = 0, speed = fPoints.front().Speed, sum = 0;
  for (TSpeedPoint& point : fPoints) {
    sum += SpeedArea(time, point.Time, speed, point.Speed);
    point.SourceTime = sum;
    time = point.Time;
    speed = point.Speed;
  }
}

UString TSpeedPoints::ToText(char16_t separator) const {
  UString text;
  for (const TSpeedPoint& point : fPoints) {
    if (!text.empty()) text += separator;
    text += IntegerToText(point.Time);
    text += separator;
    text += FloatToTextTrimmed(point.Speed, 6);
  }
  return text;
}

double TSpeedPoints::MapTime(double ms) const {
  if (fPoints.empty()) return ms;
  // A single point is a constant speed.
  if (fPoints.size() == 1) return ms * fPoints.front().Speed;
  std::size_t i = 0;
  while (i < fPoints.size() && ms > fPoints[i].Time) ++i;
  double t0 = 0, s0 = fPoints.front().Speed, base = 0;
  if (i > 0) {
    t0 = fPoints[i - 1].Time;
    s0 = fPoints[i - 1].Speed;
    base = fPoints[i - 1].SourceTime;
  }
  double s1 = s0;
  // A segment of no length keeps its speed: a first point at 0 would
  // otherwise divide 0 by 0 at output time 0.
  if (i < fPoints.size() && fPoints[i].Time != t0) s1 = s0 + (ms - t0) * (fPoints[i].Speed - s0) / (fPoints[i].Time - t0);
  return base + SpeedArea(t0, ms, s0, s1);
}

// --- TSpeedVideoSource ---

TSpeedVideoSource::TSpeedVideoSource(TRef<TFrameSource> inner) : fInner(std::move(inner)) {
  if (fInner) Params = fInner->Params;
}

void TSpeedVideoSource::Cleanup() {
  fInner.Reset();
  TFrameSource::Cleanup();
}

TSpeedVideoSource* TSpeedVideoSource::SetSpeeds(const UString& text) {
  fSpeedsText = text;
  // The text is kept even when the parse fails. The curve is then empty and MapTime is the
  // identity.
  if (fSpeeds.Parse(text, u',')) fSpeeds.Accumulate();
  return this;
}

int64_t TSpeedVideoSource::TimeToFrame(double ms) { return TFrameSource::TimeToFrame(MapTime(ms)); }

bool TSpeedVideoSource::SeekFrame(int64_t index) {
  kxVideoSource::TFrameInfo info;
  // The index is already the inner source's frame index, so it is not mapped.
  return fInner && fInner->GetFrame(index, info);
}

bool TSpeedVideoSource::CopyToYUVImage(TYUVImage* image) { return fInner && fInner->CopyToYUVImage(image); }

bool TSpeedVideoSource::CopyToBitmap(TBitmap* bitmap) { return fInner && fInner->CopyToBitmap(bitmap); }

// --- The file-name form ---

bool SplitSpeedName(const UString& name, UString& speeds, UString& fileName) {
  if (!name.starts_with(kSpeedNamePrefix)) return false;
  // Only the first bar after the prefix splits. "VideoWithSpeed|0,1,1000,2|a|b.mp4" gives speeds
  // "0,1,1000,2" and file name "a|b.mp4".
  const std::size_t bar = name.find(u'|', kSpeedNamePrefix.size());
  if (bar == UString::npos) return false;
  speeds = name.substr(kSpeedNamePrefix.size(), bar - kSpeedNamePrefix.size());
  fileName = name.substr(bar + 1);
  return true;
}

namespace {

TFrameSourceFileFilter gPreviousSpeedFilter;
TFrameSourceFactory gPreviousSpeedFactory;

bool AcceptsSpeedName(const UString& name) {
  UString speeds, fileName;
  // The inner name goes through the whole chain, this hook included.
  if (SplitSpeedName(name, speeds, fileName)) return !FrameSourceFileFilter || FrameSourceFileFilter(fileName);
  // No filter below means no hook refuses a name: the FFmpeg source at the
  // bottom of the chain tries every file.
  return !gPreviousSpeedFilter || gPreviousSpeedFilter(name);
}

TRef<TFrameSource> CreateSpeedSource(TStream* stream, bool ownsStream, const UString& name,
                                     const TVideoExtParams& ext) {
  UString speeds, fileName;
  if (!SplitSpeedName(name, speeds, fileName)) {
    if (gPreviousSpeedFactory) return gPreviousSpeedFactory(stream, ownsStream, name, ext);
    // When no factory below takes the name, the owned stream reference is dropped here.
    if (ownsStream) TRefObject::DropReference(stream);
    return nullptr;
  }
  TRef<TFrameSource> inner = CreateFrameSourceDefault(stream, ownsStream, fileName);
  if (!inner) return nullptr;
  auto source = MakeRef<TSpeedVideoSource>(std::move(inner));
  // A speed text that fails to parse still yields a source, playing at normal speed.
  source->SetSpeeds(speeds);
  return source;
}

}  // namespace

void InitializeSpeedVideoSource() {
  // InstallHook returns the hook it displaced; it is kept so that other names can be passed down.
  gPreviousSpeedFilter = InstallHook(FrameSourceFileFilter, TFrameSourceFileFilter::Of<&AcceptsSpeedName>());
  gPreviousSpeedFactory = InstallHook(FrameSourceFactory, TFrameSourceFactory::Of<&CreateSpeedSource>());
}

void FinalizeSpeedVideoSource() {
  // Each hook is put back only while this unit's hook is still at the head; if another was
  // installed above it, the chain is left as it is.
  if (FrameSourceFactory == TFrameSourceFactory::Of<&CreateSpeedSource>()) FrameSourceFactory = gPreviousSpeedFactory;
  if (FrameSourceFileFilter == TFrameSourceFileFilter::Of<&AcceptsSpeedName>()) FrameSourceFileFilter = gPreviousSpeedFilter;
  gPreviousSpeedFactory = {};
  gPreviousSpeedFilter = {};
}

}  // namespace tamrel
