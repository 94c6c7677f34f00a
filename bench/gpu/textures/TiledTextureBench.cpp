// A 4000 x 3000 picture drawn into a 1080p off-screen frame through one
// multi-texture: the first frame (tiles made, filled and drawn) and a later
// frame (drawn from the filled tiles), a new picture on recycled tiles,
// beside the floor: the same pixels
// uploaded into one texture and drawn as one quad. Each frame ends with the
// read-back, which waits for the GPU.
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench/BenchStart.h"
#include "bench/gpu/GpuBenchScreen.h"
#include "gpu/GpuInit.h"
#include "gpu/screen/DeviceObjects.h"
#include "gpu/screen/Screen3D.h"
#include "gpu/textures/Dev3DExt2.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/pixels/kxPixelFormat.h"

namespace tamrel {
namespace {

constexpr int32_t kWidth = 1920, kHeight = 1080;
constexpr int32_t kPictureWidth = 4000, kPictureHeight = 3000;
// Fits the picture's height into the frame: 1440 x 1080 at (240, 0).
constexpr float kScale = 0.36f;

// The floor's texture: the picture's rows copied into the locked level.
class TPictureTexture : public TCustomTexture {
 public:
  TPictureTexture(T3DScreen* screen, TSysBitmap* picture) : TCustomTexture(screen), fPicture(picture) {}
  void LoadContent(TBitmap* level0) override {
    auto* rows = static_cast<TSysBitmap*>(level0);
    for (int32_t y = 0; y < rows->Height(); ++y)
      std::memcpy(rows->Row(y), fPicture->Row(y), 4 * static_cast<std::size_t>(rows->Width()));
  }

 private:
  TSysBitmap* fPicture;
};

struct TBenchFrame : TBenchTarget {
  TRef<TSysBitmap> Picture;
  TRef<TSysBitmap> Bitmap;
};

TBenchFrame& Frame() {
  static TBenchFrame frame = [] {
    StartGpuUnderBenchDisplay();
    TBenchFrame f;
    f.Open(kWidth, kHeight);
    f.Picture = NewSysDirectWrapper(kPictureWidth, kPictureHeight, FormatA8R8G8B8);
    for (int32_t y = 0; y < kPictureHeight; ++y)
      for (int32_t x = 0; x < kPictureWidth; ++x)
        f.Picture->Row32(y)[x] = {uint8_t(x), uint8_t(y), uint8_t(x + y), 255};
    f.Bitmap = NewSysDirectWrapper(kWidth, kHeight, FormatA8R8G8B8);
    return f;
  }();
  return frame;
}

void EndFrame(TBenchFrame& f, benchmark::State& state) {
  f.Screen->EndDraw(false);
  if (!f.ReadBack(f.Bitmap.Get())) state.SkipWithError("no read-back");
}

void DrawPicture(TBenchFrame& f, TMultiTexture6* texture) {
  f.Screen->BeginDraw();
  f.Screen->Clear(0xFF000000u, false);
  texture->DrawMapped({240, 0}, {0, 0}, {kWidth / 2.0f, kHeight / 2.0f}, 1000, {kScale, 0}, {0, kScale});
}

void BM_TiledPictureFirstFrame(benchmark::State& state) {
  TBenchFrame& f = Frame();
  for (auto _ : state) {
    // A manager of its own: every tile is made and filled.
    auto manager = MakeRef<TTextureManager6>(f.Screen.Get());
    auto texture = MakeRef<TMultiTexture6>(manager.Get());
    texture->SetSource(f.Picture.Get(), false, {0, 0, kPictureWidth, kPictureHeight}, 1, 1, false, false);
    DrawPicture(f, texture.Get());
    EndFrame(f, state);
    state.PauseTiming();
    texture.Reset();
    manager.Reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_TiledPictureFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(4);

// A new picture each frame on one manager: after the first frames the
// released tiles come back from the free list, so only the fills remain.
void BM_TiledPictureRecycledTiles(benchmark::State& state) {
  TBenchFrame& f = Frame();
  auto manager = MakeRef<TTextureManager6>(f.Screen.Get());
  for (auto _ : state) {
    auto texture = MakeRef<TMultiTexture6>(manager.Get());
    texture->SetSource(f.Picture.Get(), false, {0, 0, kPictureWidth, kPictureHeight}, 1, 1, false, false);
    DrawPicture(f, texture.Get());
    EndFrame(f, state);
  }
}
BENCHMARK(BM_TiledPictureRecycledTiles)->Unit(benchmark::kMillisecond)->Iterations(8);

void BM_TiledPictureLaterFrame(benchmark::State& state) {
  TBenchFrame& f = Frame();
  auto manager = MakeRef<TTextureManager6>(f.Screen.Get());
  auto texture = MakeRef<TMultiTexture6>(manager.Get());
  texture->SetSource(f.Picture.Get(), false, {0, 0, kPictureWidth, kPictureHeight}, 1, 1, false, false);
  DrawPicture(f, texture.Get());
  EndFrame(f, state);
  for (auto _ : state) {
    DrawPicture(f, texture.Get());
    EndFrame(f, state);
  }
  state.counters["tiles"] = texture->TileCount();
}
BENCHMARK(BM_TiledPictureLaterFrame)->Unit(benchmark::kMillisecond);

void BM_OneTextureUploadFloor(benchmark::State& state) {
  TBenchFrame& f = Frame();
  auto texture = MakeRef<TPictureTexture>(f.Screen.Get(), f.Picture.Get());
  texture->SetSize(kPictureWidth, kPictureHeight);
  TCustomTexture* textures[] = {texture.Get()};
  const TFloatRect source{0, 0, kPictureWidth, kPictureHeight};
  const std::array<uint32_t, 4> white{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  for (auto _ : state) {
    f.Screen->BeginDraw();
    f.Screen->Clear(0xFF000000u, false);
    // One upload of the whole picture (glTextureSubImage2D), one quad.
    texture->SetContentValid(false);
    f.Screen->DrawTexturedQuad(textures, std::span(&source, 1), {240, 0, 0}, {0, 0}, {kScale, 0, 0}, {0, kScale, 0},
                               white);
    EndFrame(f, state);
  }
}
BENCHMARK(BM_OneTextureUploadFloor)->Unit(benchmark::kMillisecond)->Iterations(4);

}  // namespace
}  // namespace tamrel
