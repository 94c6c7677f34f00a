/*
 * Draws an angle dial: a ring image with a bar needle, which a draw transform rotates to the
 * current angle in radians. A mouse drag sets that angle and reports each change through OnChange.
 * The control's size is always the ring image's size, and UpdateNeedleTransform must follow every
 * angle change before painting. NewRoundAngleProp wraps a dial in an options property. TExpScale
 * maps positions to values along an exponential curve and back, with text forms of both.
 */
#include "controls/options/kxFrameRoundAngle.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "formats/local/kxLocal.h"
#include "imaging/images/kxImage.h"
#include "ui/controls/kxFrameControlStyles.h"
#include "ui/styles/kxCommFrameIcons.h"
#include "ui/styles/kxControlStyles.h"

namespace tamrel {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// A missing image counts as zero size.
TPoint ImageSize(const TImage* image) { return image ? image->Params().Size : kZeroPoint; }

}  // namespace

// --- TFrameRoundAngle ----------------------------------------------------------------------

TFrameRoundAngle::TFrameRoundAngle(TDrawFrame* frame) : TFrameControl(frame) {
  InitDrawTransform(fNeedleTransform);
  TControlStyles* styles = GetStyles();
  const float scale = styles ? static_cast<float>(styles->ScaleX) : 1.0f;
  // Without styles or a colour store, a fixed colour and scale 1 are used.
  const TColor color = styles && styles->Store() ? styles->Store()->RampColor(0.8f) : 0xFF505050u;
  fDialImage = RingDotImage(color, scale);
  fNeedleImage = BarImage(color, scale);
  const TPoint size = ImageSize(fDialImage);
  SetSize(size.X, size.Y);
  UpdateNeedleTransform();
}

void TFrameRoundAngle::Cleanup() {
  ReleaseDrawTransform(fNeedleTransform);
  fNeedleImage.Reset();
  fDialImage = nullptr;
  TFrameControl::Cleanup();
}

int32_t TFrameRoundAngle::GetWidth() { return ImageSize(fDialImage).X; }
int32_t TFrameRoundAngle::GetHeight() { return ImageSize(fDialImage).Y; }

void TFrameRoundAngle::SetAngle(double radians) {
  fAngle = radians;
  UpdateNeedleTransform();
  RequestRedraw();
}

// The bar runs from the ring's centre outward along the angle, centred on
// that ray: its origin lies half a thickness to the left of the direction.
void TFrameRoundAngle::UpdateNeedleTransform() {
  const TPoint ring = ImageSize(fDialImage);
  const double thickness = ImageSize(fNeedleImage.Get()).Y;
  const double c = std::cos(fAngle), s = std::sin(fAngle);
  // At angle 0 (c 1, s 0) the origin is the ring's centre moved up half a thickness, so the bar
  // runs right from the centre, straddling the ray.
  const double ox = ring.X * 0.5 + 0.5 * thickness * s;
  const double oy = ring.Y * 0.5 - 0.5 * thickness * c;
  // These axes rotate the bar's x direction onto (cos, sin), which points down the screen for
  // positive angles because y grows downward.
  SetDrawTransformMatrix(fNeedleTransform, {static_cast<float>(c), static_cast<float>(s)},
                         {static_cast<float>(-s), static_cast<float>(c)});
  fNeedleTransform.Offset = {static_cast<float>(ox), static_cast<float>(oy)};
}

void TFrameRoundAngle::Paint(TDrawSurface* surface) {
  if (!surface) return;
  const TPoint ring = ImageSize(fDialImage);
  if (fDialImage) surface->DrawImage(fDialImage, {0, 0}, {ring.X, ring.Y}, 0, 0);
  TImage* needle = fNeedleImage.Get();
  if (!needle) return;
  const TPoint size = ImageSize(needle);
  TRect bounds = ImageBounds(fNeedleTransform, size.X, size.Y);
  // Clipped to the control.
  bounds.Left = std::max(bounds.Left, 0);
  bounds.Top = std::max(bounds.Top, 0);
  bounds.Right = std::min(bounds.Right, Width());
  bounds.Bottom = std::min(bounds.Bottom, Height());
  // A needle that lies wholly outside the control after clipping is not drawn.
  if (bounds.Left >= bounds.Right || bounds.Top >= bounds.Bottom) return;
  surface->DrawImageEx(needle, {bounds.Left, bounds.Top}, {bounds.Right, bounds.Bottom}, fNeedleTransform);
}

void TFrameRoundAngle::MouseEvent(kxDrawFrameUtils::TMouseData* mouse) {
  TFrameControl::MouseEvent(mouse);
  if (!mouse) return;
  // The press itself already sets the angle, and every event until the release keeps setting it.
  if (mouse->Kind == kxDrawFrameUtils::kMouseDown) fDragging = 1;
  if (mouse->Kind == kxDrawFrameUtils::kMouseUp) fDragging = 0;
  if (!fDragging) return;
  // Captured moves keep arriving outside the ring until the release.
  const TPoint ring = ImageSize(fDialImage);
  const int32_t cx = ring.X / 2, cy = ring.Y / 2;
  const double x = mouse->Pos.X, y = mouse->Pos.Y;
  // The angle grows clockwise on screen. Directly above the centre gives 2π − π/2 = 3π/2, and
  // exactly level to the right gives 2π rather than 0.
  fAngle = y > cy ? std::atan2(y - cy, x - cx) : kTwoPi - std::atan2(cy - y, x - cx);
  UpdateNeedleTransform();
  RequestRedraw();
  if (OnChange) OnChange(fAngle);
}

TFrameRoundAngle* NewFrameRoundAngle(TDrawFrame* frame) { return new TFrameRoundAngle(frame); }

TOptionsProp* NewRoundAngleProp(TDrawFrame* frame) {
  auto* prop = new kxFrameRoundAngle::TOptionsPropProxy(frame);
  TFrameRoundAngle* dial = NewFrameRoundAngle(prop->NewChildFrame());
  TRefObject::DropReference(dial);  // the property's child list holds it
  prop->SetControls(dial, nullptr);
  return prop;
}

// --- TExpScale -----------------------------------------------------------------------------

void TExpScale::Init(double curve, double minValue, double maxValue, double positionRange) {
  // The scale is v(x) = (e^(x·curve/range) − 1)·(max − min)/(e^curve − 1) + min, so x 0 gives min
  // and x = range gives max. With curve 1, 0..100 and range 1, x 0.5 gives about 37.75.
  const double grown = std::exp(curve) - 1.0;
  MinValue = minValue;
  ValueFactor = (maxValue - minValue) / grown;
  PositionFactor = grown / (maxValue - minValue);
  CurveByRange = curve / positionRange;
  RangeByCurve = positionRange / curve;
  // Init always resets the decimals to 1 for values and 7 for positions.
  ValueDecimals = 1;
  PositionDecimals = 7;
}

void TExpScale::SetDecimals(int32_t valueDecimals, int32_t positionDecimals) noexcept {
  ValueDecimals = valueDecimals;
  PositionDecimals = positionDecimals;
}

// Empty value or position ranges (and a zero curve) leave a factor zero or
// not finite.
bool TExpScale::Degenerate() const noexcept {
  for (double factor : {ValueFactor, PositionFactor, CurveByRange, RangeByCurve})
    if (!std::isfinite(factor) || factor == 0) return true;
  return false;
}

double TExpScale::PositionToValue(double x) const noexcept {
  if (Degenerate()) return MinValue;
  return (std::exp(x * CurveByRange) - 1.0) * ValueFactor + MinValue;
}

double TExpScale::ValueToPosition(double v) const noexcept {
  if (Degenerate()) return 0;
  // Below MinValue (or not a number) the logarithm has no finite answer.
  if (!(v > MinValue)) return 0;
  // This inverts PositionToValue; values above MaxValue give positions beyond the range.
  return std::log((v - MinValue) * PositionFactor + 1.0) * RangeByCurve;
}

UString TExpScale::PositionTextToValueText(const UString& text) const {
  double x = 0;
  // An unparsable position counts as 0 and so yields MinValue.
  if (!TextToFloatAnySep(text, x)) x = 0;
  return FloatToTextSep(ValueDecimals, 0, PositionToValue(x));
}

UString TExpScale::ValueTextToPositionText(const UString& text) const {
  double v = MinValue;
  // An unparsable value counts as MinValue and so yields position 0, written with '.'.
  if (!TextToFloatAnySep(text, v)) v = MinValue;
  return FloatToTextSep(PositionDecimals, u'.', ValueToPosition(v));
}

}  // namespace tamrel
