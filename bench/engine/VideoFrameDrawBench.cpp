// One 1920 x 1080 4:2:0 frame drawn with the slide drawer's DrawVideoFrame
// (colour grade on: two lookup cubes bound) into a 1080p target and read
// back, beside its floor: the same planes of the same frame image drawn as
// one quad through "color_grade_video" alone, read back the same way. The
// planes are written once; both sides measure drawing, not uploading.
#include <benchmark/benchmark.h>

#include <array>
#include <bit>
#include <cstring>
#include <string>

#include "bench/BenchRatio.h"
#include "bench/gpu/GpuBenchScreen.h"
#include "engine/draw/kx3DDrawer.h"
#include "gpu/effects/EffectShaders.h"
#include "gpu/textures/Dev3DYUV.h"
#include "imaging/dib/FastDIB.h"

namespace tamrel {
namespace {

constexpr int32_t kWidth = 1920, kHeight = 1080;
constexpr uint32_t kWhite = 0xFFFFFFFFu, kBlack = 0xFF000000u;

// A 32-cube that gives back what it is looked up with.
TRef<T3DTexture> IdentityCube(T3DRenderer* renderer) {
  constexpr int32_t n = 32;
  TRef<T3DTexture> cube = renderer->CreateVolumeTexture(n, n, n);
  auto* surface = cube ? dynamic_cast<TVolumeSurface*>(cube->GetSurface(0)) : nullptr;
  if (!surface) return nullptr;
  TRef<TBitmap> box = surface->LockBox(0, 0, 0, n, n, n);
  auto* rows = static_cast<TDibBitmap*>(box.Get());
  for (int32_t z = 0; z < n; ++z)
    for (int32_t y = 0; y < n; ++y)
      for (int32_t x = 0; x < n; ++x) {
        const uint32_t c = 0xFF000000u | static_cast<uint32_t>(x * 255 / 31) << 16 |
                           static_cast<uint32_t>((31 - y) * 255 / 31) << 8 | static_cast<uint32_t>((31 - z) * 255 / 31);
        std::memcpy(rows->Row(z * n + y) + 4 * x, &c, 4);
      }
  return surface->UnlockBox(std::move(box)) ? cube : nullptr;
}

bool WriteFrame(T3DYUV* frame) {
  const TFrameComponent components[3] = {fc_y, fc_u, fc_v};
  for (int32_t i = 0; i < 3; ++i) {
    auto* rows = static_cast<TSysBitmap*>(frame->LockPlane(components[i]));
    if (!rows) return false;
    const int32_t w = i == 0 ? kWidth : kWidth / 2, h = i == 0 ? kHeight : kHeight / 2;
    for (int32_t y = 0; y < h; ++y) std::memset(rows->Row(y), (y * 7 + i * 50) & 0xFF, static_cast<std::size_t>(w));
    if (!frame->UnlockPlane(components[i], rows)) return false;
  }
  frame->Commit();
  return true;
}

class TVideoItem : public TDrawItem {
 public:
  void Draw(TCustom3DDrawer* drawer) override {
    auto* d = static_cast<T3DDrawer*>(drawer);
    d->ClearTarget(kBlack, false);
    d->DrawVideoFrame(Frame, {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, Params);
  }
  T3DYUV* Frame = nullptr;
  TVideoDrawParams Params;
};

void BM_DrawVideoFrame(benchmark::State& state) {
  StartGpuUnderBenchDisplay();
  TBenchTarget target;
  target.Open(kWidth, kHeight);
  T3DScreen* screen = target.Screen.Get();
  auto drawer = MakeRef<T3DDrawer>(screen);
  drawer->SetCaptureMode(true);
  drawer->CreateDeviceObjects();

  screen->BeginDraw();
  TRef<T3DYUV> frame = drawer->CreateYuvImage(kWidth, kHeight, false, false);
  const bool written = WriteFrame(frame.Get());
  TRef<T3DTexture> cube = IdentityCube(screen->Renderer());
  TRef<TDrawOperator> program =
      screen->Renderer()->CreateShader(std::string(YuvShaderSourceByName("color_grade_video")), 0, 0);
  screen->EndDraw(false);
  if (!written || !cube || !program) {
    state.SkipWithError("no frame");
    return;
  }

  TVideoItem item;
  item.Frame = frame.Get();
  item.Params.Grade = {0.5f, cube.Get(), cube.Get(), 1};
  TDrawState frameState;
  frameState.Viewport = {0, 0, kWidth, kHeight};
  frameState.ViewRect = {0, 0, kWidth, kHeight};
  frameState.ViewSize = {kWidth, kHeight};
  TRef<TSysBitmap> pixels = NewSysDirectWrapper(kWidth, kHeight, FormatA8R8G8B8);

  TimeAgainstFloor(
      state, "draw_video_frame",
      [&] { return drawer->DrawItem(&item, frameState) && drawer->ReadPixels(pixels.Get()); }, "program_alone",
      [&] {
        screen->SetDrawState(frameState);
        screen->BeginDraw();
        screen->Clear(kBlack, false);
        T3DRenderer* renderer = screen->Renderer();
        renderer->SetShader(program.Get());
        std::array<uint32_t, 4> k;
        for (std::size_t i = 0; i < 4; ++i) k[i] = std::bit_cast<uint32_t>(kYuvBT709[i]);
        renderer->SetShaderConstants(0, k, false);
        renderer->SetTexture(3, cube.Get());
        renderer->SetTexture(4, cube.Get());
        TCustomTexture* planes[3] = {frame->PlaneTexture(fc_y), frame->PlaneTexture(fc_u), frame->PlaneTexture(fc_v)};
        const TFloatRect rects[3] = {
            {0, 0, kWidth, kHeight}, {0, 0, kWidth / 2, kHeight / 2}, {0, 0, kWidth / 2, kHeight / 2}};
        screen->DrawTexturedQuad(planes, rects, {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0},
                                 {kWhite, kWhite, kWhite, kWhite});
        renderer->SetTexture(3, nullptr);
        renderer->SetTexture(4, nullptr);
        renderer->SetShader(nullptr);
        screen->EndDraw(false);
        return target.ReadBack(pixels.Get());
      });
  item.Frame = nullptr;
  program.Reset();
  cube.Reset();
  frame.Reset();
  drawer.Reset();
}
BENCHMARK(BM_DrawVideoFrame)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tamrel
