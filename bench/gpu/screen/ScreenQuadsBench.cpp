// 1000 textured quads in one 1080p off-screen frame through
// T3DScreen::DrawTexturedQuad (one batch each), the end of the frame and the
// read-back, beside its floor: the same vertices drawn with one
// DrawPrimitives (one glDrawArrays) and the same read-back.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/BenchStart.h"
#include "bench/gpu/GpuBenchScreen.h"
#include "core/screen/kxScreen.h"
#include "gpu/GpuInit.h"
#include "gpu/screen/DeviceObjects.h"
#include "gpu/screen/Screen3D.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/pixels/kxPixelFormat.h"

namespace tamrel {
namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;
constexpr int32_t kQuads = 1000;

class TSolidTexture : public TCustomTexture {
 public:
  using TCustomTexture::TCustomTexture;
  void LoadContent(TBitmap* level0) override {
    auto* rows = static_cast<TSysBitmap*>(level0);
    for (int32_t y = 0; y < rows->Height(); ++y) std::memset(rows->Row(y), 0x80 + y, 4 * std::size_t(rows->Width()));
  }
};

struct TBenchFrame : TBenchTarget {
  TRef<TSolidTexture> Texture;
  TRef<TSysBitmap> Bitmap;
};

TBenchFrame& Frame() {
  static TBenchFrame frame = [] {
    StartGpuUnderBenchDisplay();
    TBenchFrame f;
    f.Open(kWidth, kHeight);
    f.Texture = MakeRef<TSolidTexture>(f.Screen.Get());
    f.Texture->SetSize(64, 64);
    f.Bitmap = NewSysDirectWrapper(kWidth, kHeight, FormatA8R8G8B8);
    return f;
  }();
  return frame;
}

T3DPoint QuadOrigin(int32_t i) {
  return {static_cast<float>((i * 37) % (kWidth - 64)), static_cast<float>((i * 53) % (kHeight - 64)), 0};
}

void ReadBack(TBenchFrame& f, benchmark::State& state) {
  if (!f.ReadBack(f.Bitmap.Get())) state.SkipWithError("no read-back");
}

void BM_ScreenTexturedQuads(benchmark::State& state) {
  TBenchFrame& f = Frame();
  TCustomTexture* textures[] = {f.Texture.Get()};
  const TFloatRect source{0, 0, 64, 64};
  const std::array<uint32_t, 4> white{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  for (auto _ : state) {
    f.Screen->BeginDraw();
    f.Screen->Clear(0xFF000000u, false);
    for (int32_t i = 0; i < kQuads; ++i)
      f.Screen->DrawTexturedQuad(textures, std::span(&source, 1), QuadOrigin(i), {0, 0}, {1, 0, 0}, {0, 1, 0}, white);
    f.Screen->EndDraw(false);
    ReadBack(f, state);
  }
}
BENCHMARK(BM_ScreenTexturedQuads)->Unit(benchmark::kMillisecond);

void BM_OneDrawArraysFloor(benchmark::State& state) {
  TBenchFrame& f = Frame();
  // The vertices DrawTexturedQuad writes, all in one list.
  std::vector<T3DVertex> vertices;
  for (int32_t i = 0; i < kQuads; ++i) {
    T3DPoint o = QuadOrigin(i);
    const float corners[4][4] = {{0, 64, 0, 1}, {0, 0, 0, 0}, {64, 64, 1, 1}, {64, 0, 1, 0}};
    for (int k : {0, 1, 2, 2, 1, 3}) {
      T3DVertex v{};
      v.X = o.X + corners[k][0];
      v.Y = o.Y + corners[k][1];
      v.Tex[0] = {corners[k][2], corners[k][3]};
      v.Color = 0xFFFFFFFFu;
      vertices.push_back(v);
    }
  }
  auto count = static_cast<int32_t>(vertices.size());
  f.Screen->BeginDraw();
  T3DRenderer* renderer = f.Screen->Renderer();
  TRef<T3DVertexList> list = renderer->CreateVertexList(count, 2);
  T3DTexture* device = f.Texture->GetDeviceTexture();
  T3DTexture* devices[] = {device};
  TShader* shader = f.Screen->GetShader(T3DScreen::kModeFull, devices);
  f.Screen->EndDraw(false);
  for (auto _ : state) {
    f.Screen->BeginDraw();
    f.Screen->Clear(0xFF000000u, false);
    list->Write(0, vertices, 0, count);
    list->SetRange(0, count / 3, 3);
    renderer->DrawPrimitives(devices, list.Get(), shader->DeviceShader());
    f.Screen->EndDraw(false);
    ReadBack(f, state);
  }
}
BENCHMARK(BM_OneDrawArraysFloor)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tamrel
