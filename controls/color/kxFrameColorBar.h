// The colour bar indicator: a slider without a track of its own that lies
// over its parent (the page's gradient strip), enlarged by its margins on
// every side, and marks a value 0..1 along it. A press or a drag of the
// left button moves the marker and reports the value. TFrameColorBar marks
// with a one-pixel line; TFrameZYLColorBar with two arrows pointing in from
// either side, falling back to the line when its arrow is missing.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "imaging/images/kxImage.h"
#include "ui/controls/kxFrameControls.h"

namespace tamrel {

inline constexpr uint8_t kColorBarHorizontal = 0;
inline constexpr uint8_t kColorBarVertical = 1;

class TFrameColorBar : public TFrameControl {
public:
  // Covers the parent and follows its size.
  explicit TFrameColorBar(TDrawFrame* frame);
  void Cleanup() override;
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;
  void Paint(TDrawSurface* surface) override;
  void MouseEvent(kxDrawFrameUtils::TMouseData* mouse) override;
  void ConstrainSize(int32_t& width, int32_t& height) override;
  void Resized() override;
  // The marker picture of the size, transparent with the middle row black.
  virtual TRef<TImage> CreateIndicatorImage(int32_t width, int32_t height);

  // Negative margins count as 0.
  void SetMargins(int32_t horizontal, int32_t vertical);
  void SetOrientation(uint8_t orientation);
  // Not clamped; fires event 1 even for an unchanged value.
  void SetValue(double value);

  double Value() const noexcept { return fValue; }
  uint8_t Orientation() const noexcept { return fOrientation; }
  int32_t HorizontalMargin() const noexcept { return fHorizontalMargin; }
  int32_t VerticalMargin() const noexcept { return fVerticalMargin; }
  // Top-left of the marker in the bar's coordinates, and its side.
  TPoint MarkerPosition() const noexcept;
  int32_t MarkerSize() const noexcept;

protected:
  // The marker is made again on the next paint.
  void DropMarker();

private:
  void FollowParent();

  int32_t fHorizontalMargin = 0;
  int32_t fVerticalMargin = 0;
  double fValue = 0;
  TRef<TImage> fMarker;
  uint8_t fOrientation = kColorBarHorizontal;
};

TFrameColorBar* NewHorizontalColorBar(TDrawFrame* frame, const TByteString& name);
TFrameColorBar* NewVerticalColorBar(TDrawFrame* frame, const TByteString& name);

class TFrameZYLColorBar : public TFrameColorBar {
public:
  // Vertical, with the arrow for the display scale; margins (arrow width +
  // 3, arrow height / 2).
  explicit TFrameZYLColorBar(TDrawFrame* frame);
  void Cleanup() override;
  // The arrow at the left edge, vertically centred, mirrored into the
  // right half; the line marker without an arrow.
  TRef<TImage> CreateIndicatorImage(int32_t width, int32_t height) override;

  // For a look without arrows (or a test of one).
  void SetArrow(TRef<TImage> arrow);
  TImage* Arrow() const noexcept { return fArrow.Get(); }

private:
  TRef<TImage> fArrow;
};

}  // namespace tamrel
