// Windows painted through the GPU: a form's draw surface hands its drawing
// to a TDev3DDrawer, a 3-D screen bound to the form's window device. The
// unit's factory gives every draw form such a surface when 3-D drawing is
// available. Main thread only.
#pragma once

#include <cstdint>

#include "gpu/device/Device3D.h"
#include "ui/drawform/kxDevDrawer.h"

namespace tamrel {

class T3DScreen;
class TDrawForm;
class TKxForm;
class TTextureManager6;

// The window device of a form; its window handle at creation is the form
// controller's.
class TDrawDevice2 : public TDrawDevice {
 public:
  explicit TDrawDevice2(TKxForm* form);
  TKxForm* Form() const noexcept { return fForm; }

 private:
  TKxForm* fForm;
};

class TDev3DDrawer : public TDevDrawer {
 public:
  // Owns the device; binds a new screen to it.
  explicit TDev3DDrawer(TRef<TDrawDevice2> device);
  // Frees the texture manager, the screen and the device, in that order.
  void Cleanup() override;

  uint8_t Kind() override { return kDrawerGpu; }
  // Also retargets the device: the window handle, the drawn area and its
  // screen position.
  void SetBounds(void* windowHandle, const TPoint& topLeft, const TPoint& bottomRight) override;
  bool BeginPaint() override;
  void FillRect(const TPoint& topLeft, const TPoint& bottomRight, TColor color) override;
  void DrawImage(TImage* image, const TPoint& topLeft, const TPoint& bottomRight,
                 const TDrawerImageParams& params) override;
  // Ends the frame without showing it; see Present.
  TRect EndPaint() override;
  // Shows the record's rectangle, paced to the display.
  bool Present(TRefreshParams* params) override;

  // The viewport clamped to the drawn area and applied as draw state; false
  // when nothing of it is left.
  bool SetClip(const TPoint& topLeft, const TPoint& bottomRight);
  bool ResetClip();
  // Made for the screen on first use.
  TTextureManager6* GetTextureManager();

  TDrawDevice2* Device() const noexcept { return fDevice.Get(); }
  T3DScreen* Screen() const noexcept { return fScreen.Get(); }
  const TRect& ClipRect() const noexcept { return fClip; }

 private:
  TRef<TDrawDevice2> fDevice;
  TRef<T3DScreen> fScreen;
  TRef<TTextureManager6> fTextureManager;
  TRect fClip{0, 0, 0, 0};
};

// True when the rectangle does not cover (0, 0, width, height).
bool RectShortOfSize(const TRect& rect, int32_t width, int32_t height) noexcept;

// The surface factory: kind 1 with 3-D available makes the GPU surface;
// otherwise the factory installed before it is asked; a failed kind 0 is
// tried again as 1.
bool Dev3DDrawerFactory(TDrawForm* form, uint8_t kind);

// Installs the factory into DrawSurfaceFactory, keeping the previous one;
// finalising puts the previous one back.
void InitializeDev3DDrawer();
void FinalizeDev3DDrawer();

}  // namespace tamrel
