// The two gradient controls of the colour chooser. TFrameColorPalette is
// the colour field: two components vary along its axes while the third,
// its bar value, is fixed. TFrameColorLineEx is the gradient strip beside
// it, one colour per row (vertical) or column (horizontal). Neither takes
// the mouse itself: the colour page lays a caret and a bar over them.
// Both keep their pictures in sRGB and, when colour-managed, draw a copy
// converted to the output profile, made once per picture.
//
// Main thread only.
#pragma once

#include <algorithm>
#include <cstdint>

#include "controls/color/kxColorModels.h"
#include "ui/controls/kxFrameControls.h"

namespace tamrel {

// The picture converted from sRGB to the output profile; the picture
// itself when no transform is needed.
TRef<TImage> DisplayCopyOfPicture(TImage* picture);

class TFrameColorPalette : public TFrameControl {
public:
  // Model HSB, mode brightness, bar value 0, no picture before a size.
  explicit TFrameColorPalette(TDrawFrame* frame) : TFrameControl(frame) {}
  void Cleanup() override;
  void Paint(TDrawSurface* surface) override;
  void ConstrainSize(int32_t& width, int32_t& height) override;
  void Resized() override;
  // Up to 5 * ScaleX outside each edge, so a caret at the border is grabbed.
  bool ContainsPoint(int32_t x, int32_t y) override;
  int32_t GetWidth() override { return 128; }
  int32_t GetHeight() override { return std::max(Width(), 128); }

  // Each does nothing for an unchanged value. A new model coerces the mode
  // into the model; a mode the model does not allow is ignored. Model and
  // mode fire event 1 without data, the bar value with the field as data.
  void SetModel(int32_t model);
  void SetMode(int32_t mode);
  void SetBarValue(double value);
  void SetColorManaged(bool value);

  int32_t Model() const noexcept { return fModel; }
  int32_t Mode() const noexcept { return fMode; }
  double BarValue() const noexcept { return fBarValue; }
  bool ColorManaged() const noexcept { return fColorManaged != 0; }
  TImage* Picture() const noexcept { return fPicture.Get(); }
  // How many pictures were made; a caret move never makes one.
  int32_t RebuildCount() const noexcept { return fRebuildCount; }

private:
  void Rebuild();

  int32_t fModel = kColorModelHSB;
  int32_t fMode = kColorModeBrightness;
  TRef<TImage> fPicture;
  TRef<TImage> fDisplayCopy;
  double fBarValue = 0;
  uint8_t fColorManaged = 0;
  int32_t fRebuildCount = 0;
};

inline constexpr uint8_t kColorStripHorizontal = 0;
inline constexpr uint8_t kColorStripVertical = 1;

class TFrameColorLineEx : public TFrameControl {
public:
  // Horizontal, model HSB, mode hue, components 1 and 1.
  explicit TFrameColorLineEx(TDrawFrame* frame) : TFrameControl(frame) {}
  void Cleanup() override;
  void Paint(TDrawSurface* surface) override;
  void ConstrainSize(int32_t& width, int32_t& height) override;
  void Resized() override;
  int32_t GetWidth() override;
  int32_t GetHeight() override;
  virtual void RebuildImage();

  // Each rebuilds and fires event 1 without data, the components even when
  // unchanged. A new model coerces the mode; a disallowed mode is ignored.
  void SetOrientation(uint8_t orientation);
  void SetModel(int32_t model);
  void SetMode(int32_t mode);
  void SetFirstComponent(double value);
  void SetSecondComponent(double value);
  void SetColorManaged(bool value);

  // The colour at position c (0..1 along the strip).
  TColor ColorAt(double c) const noexcept;

  uint8_t Orientation() const noexcept { return fOrientation; }
  int32_t Model() const noexcept { return fModel; }
  int32_t Mode() const noexcept { return fMode; }
  double FirstComponent() const noexcept { return fFirst; }
  double SecondComponent() const noexcept { return fSecond; }
  TImage* Picture() const noexcept { return fPicture.Get(); }

private:
  void RebuildAndNotify();

  uint8_t fOrientation = kColorStripHorizontal;
  TRef<TImage> fPicture;
  TRef<TImage> fDisplayCopy;
  int32_t fModel = kColorModelHSB;
  int32_t fMode = kColorModeHue;
  double fFirst = 1;
  double fSecond = 1;
  uint8_t fColorManaged = 0;
};

}  // namespace tamrel
