// The draw proxy: renders the slides of one moment off screen for the
// encoder. It owns the root of the draw tree, the off-screen device (a new
// one on every resize) and a device wrapper, which owns the screen and the
// slide drawer on it. Every failure is an answer false; the encoder's video
// transform then resizes and tries once more. One thread at a time.
#pragma once

#include <cstdint>
#include <span>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "gpu/device/Device3D.h"
#include "gpu/proxy/ShowServices.h"
#include "gpu/screen/ScreenDrawing.h"

namespace tamrel {

class T3DScreen;
class TBitmap;
class TSysBitmap;

// Owns a drawer; subclasses add the screen and how a frame is drawn.
class TDeviceWrapper : public TRefObject {
 public:
  // Passes: 0 whole frame, 1 first field, 2 second field.
  enum : uint8_t { kPassFrame = 0, kPassFirstField = 1, kPassSecondField = 2 };

  void Cleanup() override;

  // The base stores size and the three field flags and answers true; the
  // conversion settings are the conversion wrapper's (yuvOutput false keeps
  // the frame RGB; rangeFirst picks the range-first conversion).
  virtual bool Setup(TPoint size, bool fieldMode, bool verticalAveraging, bool fieldOrder, bool yuvOutput,
                     bool rangeFirst);
  virtual void SetDevice(TDrawDevice* device) = 0;
  virtual bool CanConvert() = 0;
  virtual bool Draw(TDrawItem* item) = 0;

  // Sets the drawer's read-back mode (1: every drawing ends with a read-back
  // into the target bitmap).
  void SetReadBack(uint8_t mode) noexcept;
  bool DrawerReady() const noexcept { return fDrawer && fDrawer->IsReady(); }

  bool Ready() const noexcept { return fReady; }
  TPoint OutputSize() const noexcept { return fSize; }
  bool FieldMode() const noexcept { return fFieldMode; }
  bool VerticalAveraging() const noexcept { return fVerticalAveraging; }
  bool FieldOrder() const noexcept { return fFieldOrder; }
  TCustom3DDrawer* Drawer() const noexcept { return fDrawer.Get(); }
  TBitmap* TargetBitmap() const noexcept { return fTargetBitmap; }
  void SetTargetBitmap(TBitmap* bitmap) noexcept { fTargetBitmap = bitmap; }
  // Instead of the target bitmap, the 4:2:0 planes (gpu/proxy/Yuv420Planes.h;
  // nil: none) of a frame of the size, the drawn picture at placement in it
  // and video black around; for a wrapper that converts.
  TSysBitmap* TargetPlanes() const noexcept { return fTargetPlanes; }
  TPoint PlanesFrame() const noexcept { return fPlanesFrame; }
  const TRect& Placement() const noexcept { return fPlacement; }
  void SetTargetPlanes(TSysBitmap* planes, TPoint frame, const TRect& placement) noexcept {
    fTargetPlanes = planes;
    fPlanesFrame = frame;
    fPlacement = placement;
  }
  uint8_t Pass() const noexcept { return fPass; }
  void SetPass(uint8_t pass) noexcept { fPass = pass; }
  const TDrawState& State() const noexcept { return fState; }
  void SetState(const TDrawState& state) noexcept { fState = state; }

 protected:
  TDeviceWrapper() = default;
  // Makes the drawer on the wrapper's screen through the engine's hook.
  void MakeDrawer(T3DScreen* screen) { fDrawer = CreateDrawer(screen); }

  bool fReady = false;

 private:
  TPoint fSize{0, 0};
  bool fFieldMode = false;
  bool fVerticalAveraging = false;
  bool fFieldOrder = false;
  TRef<TCustom3DDrawer> fDrawer;
  TBitmap* fTargetBitmap = nullptr;  // not owned
  TSysBitmap* fTargetPlanes = nullptr;  // not owned
  TPoint fPlanesFrame{0, 0};
  TRect fPlacement{0, 0, 0, 0};
  uint8_t fPass = kPassFrame;
  TDrawState fState;
};

// Draws the frame on its screen as it is, without conversion.
class TSimpleWrapper : public TDeviceWrapper {
 public:
  TSimpleWrapper();
  void Cleanup() override;

  void SetDevice(TDrawDevice* device) override;
  bool CanConvert() override { return false; }
  bool Draw(TDrawItem* item) override;

  T3DScreen* Screen() const noexcept { return fScreen.Get(); }

 private:
  TRef<T3DScreen> fScreen;
};

class TDrawProxy : public TRefObject {
 public:
  // Keeps the wrapper; the root is made with flag 1.
  explicit TDrawProxy(TRef<TDeviceWrapper> wrapper);
  void Cleanup() override;

  // True when the drawer is not ready, or for a rectangle other than the
  // stored one (two empty rectangles count as the same).
  bool NeedsResize(TPoint topLeft, TPoint bottomRight) const noexcept;
  // A new off-screen device of the rectangle's size; only when the drawer
  // becomes ready are the rectangle and the state stored. Answers readiness.
  bool Resize(TPoint topLeft, TPoint bottomRight, const TDrawState& state);
  // Selects the slides of the root's moment and draws them; false when the
  // drawer is not ready or nothing was selected.
  bool Render(std::span<TRefObject* const> containers, TRefObject* overlay);

  TDeviceWrapper* Wrapper() const noexcept { return fWrapper.Get(); }
  TCustomRootItem* Root() const noexcept { return fRoot.Get(); }
  TRendererDevice* Device() const noexcept { return fDevice.Get(); }
  TRect FrameRect() const noexcept { return fFrame; }
  const TDrawState& State() const noexcept { return fState; }

 private:
  TRef<TDeviceWrapper> fWrapper;
  TRect fFrame{0, 0, 0, 0};
  TRef<TCustomRootItem> fRoot;
  TRef<TRendererDevice> fDevice;
  TDrawState fState;
};

// The system's own drawing device; adds nothing.
class TSysDevice : public TDrawDevice {
 public:
  using TDrawDevice::TDrawDevice;
};

// Made once per video transform; nil until the conversion wrapper's
// initialisation installs its factory.
using TDrawProxyFactory = TMethod<TRef<TDrawProxy>()>;
extern TDrawProxyFactory DrawProxyFactory;

}  // namespace tamrel
