// The display the GPU benchmarks run under (the engine chooses its adapter
// among the displays, so the benchmarks install one 1080p display), the
// off-screen target they draw into and a ramp picture to draw.
#pragma once

#include <cstring>

#include "bench/BenchStart.h"
#include "core/screen/kxScreen.h"
#include "gpu/GpuInit.h"
#include "gpu/screen/DeviceObjects.h"
#include "gpu/device/Device3D.h"
#include "gpu/screen/Screen3D.h"
#include "imaging/bitmaps/SysBitmap.h"

namespace tamrel {

class TBenchDisplay : public TDisplay {
 public:
  TRect PixelBounds() override { return {0, 0, 1920, 1080}; }
  TRect AvailableBounds() override { return PixelBounds(); }
};

class TBenchScreen : public TScreen {
 public:
  int32_t RefreshRate() override { return 60; }
  TRect PixelRect() override { return {0, 0, 1920, 1080}; }
  int32_t DisplayCount() override { return 1; }
  TDisplay* DisplayAt(int32_t index) override { return index == 0 ? fDisplay.Get() : nullptr; }
  double BackingScale() override { return 1.0; }
  TPoint PointerPosition() override { return {0, 0}; }

 private:
  TRef<TBenchDisplay> fDisplay = MakeRef<TBenchDisplay>();
};

inline TRef<TScreen> MakeBenchScreen() { return MakeRef<TBenchScreen>(); }

// The libraries and the GPU, with the bench display as the process's screen.
inline void StartGpuUnderBenchDisplay() {
  StartImagingLibraries();
  InitializeGpu();
  ScreenFactory = TScreenFactory::Of<&MakeBenchScreen>();
  ResetScreenInstance();
}

// An off-screen device and the screen over it.
struct TBenchTarget {
  TRef<TRendererDevice> Device;
  TRef<T3DScreen> Screen;

  void Open(int32_t width, int32_t height) {
    Device = Device3DInfo()->CreateOffscreenDevice(width, height);
    Screen = MakeRef<T3DScreen>();
    Screen->SetDevice(Device.Get());
  }
  // Reads the window surface into bitmap, which waits for the GPU; false
  // without a read-back.
  bool ReadBack(TSysBitmap* bitmap) {
    T3DSurface* surface = nullptr;
    return Screen->Renderer() && Screen->Renderer()->GetWindowSurface(surface) && surface->ReadPixels(bitmap);
  }
};

// An opaque picture whose red follows x and green follows y (both modulo
// 256) over a fixed blue.
class TRampTexture : public TCustomTexture {
 public:
  TRampTexture(T3DScreen* screen, uint8_t blue) : TCustomTexture(screen), fBlue(blue) {}
  void LoadContent(TBitmap* level0) override {
    auto* rows = static_cast<TSysBitmap*>(level0);
    for (int32_t y = 0; y < rows->Height(); ++y)
      for (int32_t x = 0; x < rows->Width(); ++x) {
        uint32_t c = 0xFF000000u | static_cast<uint32_t>(x & 255) << 16 | static_cast<uint32_t>(y & 255) << 8 | fBlue;
        std::memcpy(rows->Row(y) + 4 * x, &c, 4);
      }
  }

 private:
  uint8_t fBlue;
};

}  // namespace tamrel
