// One 1280 x 800 window frame through the GPU drawer: 200 filled rectangles
// and 20 images painted and presented, beside the floor of one clear and
// present of the same window; and a new encoder preview (480 x 270) painted
// and presented, at its size or halved, whose texture is made each time.
// Runs under SDL's off-screen driver (set by the benchmark itself unless
// the environment names a driver); presents are not paced.
#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "core/CoreInit.h"
#include "core/base/SysObj.h"
#include "formats/FormatsInit.h"
#include "gpu/GpuInit.h"
#include "gpu/drawer/Dev3DDrawer.h"
#include "gpu/screen/Screen3D.h"
#include "imaging/ImagingInit.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/images/SysImage.h"
#include "imaging/images/kxImage.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "platform/windows/SDLFormManager.h"
#include "platform/windows/SDLWindowDrawable.h"

namespace tamrel {
namespace {

constexpr int32_t kWidth = 1280, kHeight = 800;

struct TBenchWindow {
  TBenchWindow() {
    LeakReportDisabled = true;
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    InitializeCore();
    InitializeFormats();
    InitializeImaging();
    InitializeGpu();
    InitializeSDLWindowDrawable();
    Wrapper = CreateFormWindow({}, {}, {}, {}, true);
    SDL_SetWindowSize(Wrapper->Window(), kWidth, kHeight);
    auto device = MakeRef<TDrawDevice2>(nullptr);
    Drawer = MakeRef<TDev3DDrawer>(device);
    Drawer->SetBounds(reinterpret_cast<void*>(static_cast<intptr_t>(Wrapper->Index())), {0, 0}, {kWidth, kHeight});
    Drawer->Screen()->SetFrameInterval(0);
    for (int32_t i = 0; i < 20; ++i) {
      auto* bitmap = new TDirectBitmap(64, 48, FormatA8R8G8B8);
      for (int32_t y = 0; y < 48; ++y)
        for (int32_t x = 0; x < 64; ++x)
          bitmap->Row32(y)[x] = {uint8_t(x * 4), uint8_t(y * 5), uint8_t(i * 12), 255};
      Images.push_back(ImageFromBitmap(bitmap, true, u"bench"));
    }
  }
  TViewWrapper* Wrapper = nullptr;
  TRef<TDev3DDrawer> Drawer;
  std::vector<TRef<TImage>> Images;
};

TBenchWindow& Window() {
  static TBenchWindow* window = new TBenchWindow;  // lives until the process ends
  return *window;
}

void Present(TDev3DDrawer* drawer) {
  TRefreshParams params(nullptr, {0, 0, kWidth, kHeight});
  drawer->Present(&params);
  glFinish();
}

void BM_ClearAndPresent(benchmark::State& state) {
  TDev3DDrawer* drawer = Window().Drawer.Get();
  for (auto _ : state) {
    if (!drawer->BeginPaint()) {
      state.SkipWithError("the window's screen is not ready");
      break;
    }
    drawer->FillRect({0, 0}, {kWidth, kHeight}, 0xFF202020u);
    drawer->EndPaint();
    Present(drawer);
  }
}
BENCHMARK(BM_ClearAndPresent)->Unit(benchmark::kMillisecond);

void BM_RectanglesAndImages(benchmark::State& state) {
  TBenchWindow& window = Window();
  TDev3DDrawer* drawer = window.Drawer.Get();
  TDrawerImageParams params;
  InitDrawTransform(params);
  for (auto _ : state) {
    if (!drawer->BeginPaint()) {
      state.SkipWithError("the window's screen is not ready");
      break;
    }
    drawer->FillRect({0, 0}, {kWidth, kHeight}, 0xFF202020u);
    for (int32_t i = 0; i < 200; ++i) {
      const int32_t x = (i * 37) % (kWidth - 60), y = (i * 53) % (kHeight - 40);
      drawer->FillRect({x, y}, {x + 60, y + 40}, (i & 1 ? 0xFF000000u : 0x80000000u) | uint32_t(i * 0x010305));
    }
    for (int32_t i = 0; i < 20; ++i) {
      const int32_t x = 40 + (i % 10) * 120, y = 100 + (i / 10) * 300;
      params.Offset = {static_cast<float>(x), static_cast<float>(y)};
      drawer->DrawImage(window.Images[i].Get(), {0, 0}, {kWidth, kHeight}, params);
    }
    drawer->EndPaint();
    Present(drawer);
  }
}
BENCHMARK(BM_RectanglesAndImages)->Unit(benchmark::kMillisecond);

// A new preview picture each frame, as the encoder window shows one: its
// texture is made and filled (from a reused tile once the pool has aged
// ones). Argument 1 draws it at its size (no mip chain), 0 halved (with
// one).
void BM_NewPreviewPainted(benchmark::State& state) {
  constexpr int32_t kPreviewWidth = 480, kPreviewHeight = 270;
  TDev3DDrawer* drawer = Window().Drawer.Get();
  const float scale = state.range(0) ? 1.0f : 0.5f;
  TDrawerImageParams params;
  InitDrawTransform(params);
  SetDrawTransformMatrix(params, {scale, 0}, {0, scale});
  params.Offset = {100, 100};
  uint32_t shade = 0;
  for (auto _ : state) {
    state.PauseTiming();
    TRef<TSysBitmap> bitmap = NewSysDirectWrapper(kPreviewWidth, kPreviewHeight, FormatR8G8B8);
    bitmap->FillRect(TRect{0, 0, kPreviewWidth, kPreviewHeight}, 0xFF000000u | (shade++ & 0xFFu) * 0x010101u);
    TRef<TImage> preview = ImageFromBitmap(bitmap.Detach(), true, u"EncoderPreview");
    state.ResumeTiming();
    if (!drawer->BeginPaint()) {
      state.SkipWithError("the window's screen is not ready");
      break;
    }
    drawer->DrawImage(preview.Get(), {0, 0}, {kWidth, kHeight}, params);
    drawer->EndPaint();
    Present(drawer);
  }
}
BENCHMARK(BM_NewPreviewPainted)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tamrel
