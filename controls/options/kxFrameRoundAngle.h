// Two small tools of the object dialogs. TFrameRoundAngle is a dial: a ring
// with a needle from its centre; pressing or dragging points the needle at
// the mouse and reports the angle (radians, clockwise on the screen from
// 3 o'clock, in [0, 2 pi]). TExpScale maps a linear slider position range
// onto an exponential value range and back, so that a slider gives fine
// control over small values, and converts between the two as texts.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "controls/options/kxFrameOptionsList.h"
#include "core/base/Hooks.h"
#include "ui/controls/kxFrameControls.h"
#include "ui/drawing/kxDrawSurface.h"

namespace tamrel {

class TImage;

// Called with the new angle after every change made by the mouse.
using TAngleChangeProc = TMethod<void(double angle)>;

class TFrameRoundAngle : public TFrameControl {
public:
  explicit TFrameRoundAngle(TDrawFrame* frame);
  void Cleanup() override;
  void Paint(TDrawSurface* surface) override;
  void MouseEvent(kxDrawFrameUtils::TMouseData* mouse) override;
  // The ring's size, whatever the owner made of the control's.
  int32_t GetWidth() override;
  int32_t GetHeight() override;

  double Angle() const noexcept { return fAngle; }
  // Stores and redraws; calls no OnChange.
  void SetAngle(double radians);
  bool Dragging() const noexcept { return fDragging != 0; }

  TAngleChangeProc OnChange;

  // The ring is one image for the whole run; the needle is this dial's.
  TImage* DialImage() const noexcept { return fDialImage; }
  TImage* NeedleImage() const noexcept { return fNeedleImage.Get(); }
  // Where the needle image is drawn for the current angle.
  const TDrawTransform& NeedleTransform() const noexcept { return fNeedleTransform; }

private:
  void UpdateNeedleTransform();

  TImage* fDialImage = nullptr;  // borrowed from the process-wide cache
  TRef<TImage> fNeedleImage;
  double fAngle = 0;
  uint8_t fDragging = 0;
  TDrawTransform fNeedleTransform;
};

TFrameRoundAngle* NewFrameRoundAngle(TDrawFrame* frame);

namespace kxFrameRoundAngle {
// The dial property's class: owners read and set the dial's angle directly.
class TOptionsPropProxy : public tamrel::TOptionsPropProxy {
public:
  using tamrel::TOptionsPropProxy::TOptionsPropProxy;
};
}  // namespace kxFrameRoundAngle

// A dial as the editor of a property without value accessor (its value text
// is always empty).
TOptionsProp* NewRoundAngleProp(TDrawFrame* frame);

// Positions 0..PositionRange onto values MinValue..MaxValue along
// e^(curve x / range). A value below MinValue converts as MinValue; a
// scale whose values or positions span nothing maps everything to its
// start (position 0, MinValue), so no conversion ever answers "nan".
struct TExpScale {
  double MinValue = 0;
  double ValueFactor = 0;
  double PositionFactor = 0;
  double CurveByRange = 0;
  double RangeByCurve = 0;
  int32_t ValueDecimals = 1;
  int32_t PositionDecimals = 7;

  void Init(double curve, double minValue, double maxValue, double positionRange);
  void SetDecimals(int32_t valueDecimals, int32_t positionDecimals) noexcept;
  double PositionToValue(double x) const noexcept;
  double ValueToPosition(double v) const noexcept;
  // Position text ("," or "." as separator, 0 when malformed) to the value
  // with ValueDecimals and the locale's separator.
  UString PositionTextToValueText(const UString& text) const;
  // Value text (MinValue when malformed) to the position with
  // PositionDecimals and '.'.
  UString ValueTextToPositionText(const UString& text) const;

private:
  bool Degenerate() const noexcept;
};

}  // namespace tamrel
