// The speed frame source: plays another frame source with a speed that
// changes over the output time (slow motion, fast motion and ramps between
// them). Every time handed to it is mapped through the speed curve to a time
// of the inner source. The unit also answers the file-name form
// "VideoWithSpeed|" + speeds text + "|" + file name through the frame-source
// factory chain.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/kpTypes.h"
#include "media/video/kxVideoSource.h"

namespace tamrel {

// The speed at an output time: 1 normal, 2 twice as fast, 0.5 half speed.
struct TSpeedPoint {
  int32_t Time = 0;         // output ms
  double SourceTime = 0;    // source ms reached at Time (Accumulate)
  double Speed = 0;
};

// A speed curve in the order of its text (times are expected to rise). The
// speed changes linearly between two points; the first point's speed holds
// from output time 0 and the last one's after the last point.
class TSpeedPoints {
public:
  // "time,speed,time,speed..." with the separator between fields (an empty
  // field counts). An odd field count fails and leaves the list empty;
  // malformed numbers read 0.
  bool Parse(const UString& text, char16_t separator);
  // Fills each point's source time from output time 0 on.
  void Accumulate();
  // Speeds with at most 6 decimals, trailing zeros and a bare point removed.
  UString ToText(char16_t separator) const;
  // Source ms at an output time; the identity without points.
  double MapTime(double ms) const;
  int32_t Count() const noexcept { return static_cast<int32_t>(fPoints.size()); }
  void Clear() noexcept { fPoints.clear(); }
  void Add(int32_t time, double speed) { fPoints.push_back({time, 0, speed}); }
  const TSpeedPoint& operator[](int32_t index) const { return fPoints[static_cast<std::size_t>(index)]; }

private:
  std::vector<TSpeedPoint> fPoints;
};

// The source time that passes from output t0 to t1 while the speed moves
// linearly from s0 to s1.
double SpeedArea(double t0, double t1, double s0, double s1);

class TSpeedVideoSource : public TFrameSource {
public:
  // Takes over the inner source and its parameters (rate, count, size,
  // duration and frame times are the inner source's).
  explicit TSpeedVideoSource(TRef<TFrameSource> inner);
  void Cleanup() override;

  // Keeps the text and parses it; the source times are accumulated when the
  // parse succeeded (else the curve stays empty: normal speed).
  TSpeedVideoSource* SetSpeeds(const UString& text);
  double MapTime(double ms) const { return fSpeeds.MapTime(ms); }

  // Output times go through the curve; frames are the inner source's.
  int64_t TimeToFrame(double ms) override;
  bool SeekFrame(int64_t index) override;
  bool CopyToYUVImage(TYUVImage* image) override;
  bool ScalesToImage() override { return fInner && fInner->ScalesToImage(); }
  bool CopyToBitmap(TBitmap* bitmap) override;

  const TSpeedPoints& Speeds() const noexcept { return fSpeeds; }
  const UString& SpeedsText() const noexcept { return fSpeedsText; }
  TFrameSource* Inner() const noexcept { return fInner.Get(); }

private:
  TSpeedPoints fSpeeds;
  UString fSpeedsText;
  TRef<TFrameSource> fInner;
};

// Splits "VideoWithSpeed|" + speeds + "|" + file name; false (nothing
// changed) for any other name.
bool SplitSpeedName(const UString& name, UString& speeds, UString& fileName);

// Installs the file-name filter and factory hooks in front of those before.
void InitializeSpeedVideoSource();
void FinalizeSpeedVideoSource();

}  // namespace tamrel
