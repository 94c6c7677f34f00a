// The eyedropper of the colour chooser: a picture button. While the left
// button is held on it, the screen pixel under the pointer is sampled at
// the press and at every move, wherever the pointer is, and each sample is
// reported. Registered controls (the colour pages' bars and carets) are
// switched off for exactly that time, so they cannot spoil the sample.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/color/kxColorProfile.h"
#include "imaging/images/kxImage.h"
#include "ui/controls/kxFrameControls.h"

namespace tamrel {

class TFrameBevel;
class TDirectBitmap;

// (screen rectangle in pixels) -> an image of its colour, nil on failure.
using TScreenCaptureFunc = TRef<TImageRoot> (*)(const TRect& rect);
// The controls do not link the platform: a program that shows a pipette
// installs the platform's CaptureScreenColor here. Without it every
// sample is black.
extern TScreenCaptureFunc PipetteCaptureHook;

class TFramePipette : public TFrameControl {
public:
  // The picture for the display scale.
  explicit TFramePipette(TDrawFrame* frame);
  void Cleanup() override;
  // Event 0 of a registered control: it is dropped.
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;
  void Paint(TDrawSurface* surface) override;
  void MouseEvent(kxDrawFrameUtils::TMouseData* mouse) override;
  void Resized() override;

  void Register(TFrameControl* control);
  void Unregister(TFrameControl* control);
  // 24 bits.
  TColor GetColor() const noexcept { return fColor; }
  // Samples are converted from the output profile back to sRGB.
  void SetColorManaged(bool value) noexcept { fColorManaged = value ? 1 : 0; }

  bool Sampling() const noexcept { return fSampling != 0; }
  int32_t RegisteredCount() const noexcept { return static_cast<int32_t>(fRegistered.size()); }
  TImage* Picture() const noexcept { return fPicture.Get(); }
  TFrameBevel* Bevel() const noexcept { return fBevel; }

private:
  void TakeSample(kxDrawFrameUtils::TMouseData* mouse);
  TColor ToSRGB(TColor color);
  void SwitchRegistered(bool on);

  TRef<TImage> fPicture;
  TFrameBevel* fBevel = nullptr;  // a child, made on the first layout
  TColor fColor = 0;
  std::vector<TFrameControl*> fRegistered;  // plain links, dropped at their event 0
  TRef<TColorTransform> fTransform;
  TRef<TDirectBitmap> fPixel;
  uint8_t fColorManaged = 0;
  uint8_t fSampling = 0;
};

}  // namespace tamrel
