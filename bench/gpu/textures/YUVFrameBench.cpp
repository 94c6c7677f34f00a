// One 1920 x 1080 4:2:0 frame per iteration: written through the locked
// planes of a T3DYUV and drawn with "color_grade_video" into a 1080p target,
// beside its floor: the same planes uploaded with three plain
// glTextureSubImage2D calls and drawn as the same quad. Both wait for the
// GPU through a one-pixel read-back. The planes are written on the drawing
// thread (direct upload at unlock); a decoder thread would stage them
// instead and the draw would upload them.
//
// BM_DecodedFrameToImage hands a decoded frame (lines 64-byte aligned, as a
// decoder's) to a frame image on a decoder thread and draws it: by
// reference (CommitFrame, the draw uploads from the frame's memory) against
// copied through the locked planes (the draw uploads the staged copy).
#include <GL/gl.h>
#include <GL/glext.h>
#include <benchmark/benchmark.h>

#include <array>
#include <bit>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchRatio.h"
#include "bench/BenchStart.h"
#include "bench/gpu/GpuBenchScreen.h"
#include "gpu/GpuInit.h"
#include "gpu/effects/EffectShaders.h"
#include "gpu/gl/GLTextures.h"
#include "gpu/screen/DeviceObjects.h"
#include "gpu/screen/Screen3D.h"
#include "gpu/textures/Dev3DYUV.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/pixels/kxPixelFormat.h"

namespace tamrel {
namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;
constexpr uint32_t kWhite = 0xFFFFFFFFu;

// A plane texture filled by plain GL calls.
class TPlainPlane : public TCustomTexture {
 public:
  TPlainPlane(T3DScreen* screen, int32_t width, int32_t height) : TCustomTexture(screen) {
    SetSize(width, height);
    SetKind(4);
  }
  void LoadContent(TBitmap*) override {}
};

// A decoded frame in memory of its own.
class TDecodedFrame : public TPlaneMemory {
 public:
  TDecodedFrame() {
    const TPoint sizes[3] = {{kWidth, kHeight}, {kWidth / 2, kHeight / 2}, {kWidth / 2, kHeight / 2}};
    for (std::size_t i = 0; i < 3; ++i) {
      const int32_t linesize = (sizes[i].X + 63) / 64 * 64;
      fBytes[i].assign(static_cast<std::size_t>(linesize) * sizes[i].Y, static_cast<uint8_t>(60 + 40 * i));
      fRows[i] = {nullptr, fBytes[i].data(), linesize, sizes[i]};
    }
  }
  std::array<TPlaneRows, 3> Rows() {
    std::array<TPlaneRows, 3> rows = fRows;
    for (TPlaneRows& plane : rows) plane.Memory = TRef<TPlaneMemory>::Share(this);
    return rows;
  }
  const TPlaneRows& Plane(std::size_t i) const { return fRows[i]; }

 private:
  std::array<std::vector<uint8_t>, 3> fBytes;
  std::array<TPlaneRows, 3> fRows;
};

struct TBench : TBenchTarget {
  TRef<T3DYUV> Frame;
  TRef<T3DYUV> Copied;
  TRef<TDecodedFrame> Decoded = MakeRef<TDecodedFrame>();
  TRef<TDrawOperator> Program;
  std::array<TRef<TPlainPlane>, 3> Plain;
  std::array<std::vector<uint8_t>, 3> PlainTexels;
  TRef<TSysBitmap> Pixel = NewSysDirectWrapper(1, 1, FormatA8R8G8B8);
  uint8_t Tick = 0;

  static TBench& Get() {
    static TBench* bench = [] {
      StartImagingLibraries();
      InitializeGpu();
      auto* b = new TBench;
      b->Open(kWidth, kHeight);
      b->Screen->BeginDraw();
      b->Frame = MakeRef<T3DYUV>(b->Screen.Get(), kWidth, kHeight, false, false);
      b->Copied = MakeRef<T3DYUV>(b->Screen.Get(), kWidth, kHeight, false, false);
      b->Program = b->Screen->Renderer()->CreateShader(std::string(YuvShaderSourceByName("color_grade_video")), 2, 0);
      const TPoint sizes[3] = {{kWidth, kHeight}, {kWidth / 2, kHeight / 2}, {kWidth / 2, kHeight / 2}};
      for (std::size_t i = 0; i < 3; ++i) {
        b->Plain[i] = MakeRef<TPlainPlane>(b->Screen.Get(), sizes[i].X, sizes[i].Y);
        b->Plain[i]->GetDeviceTexture();
        b->PlainTexels[i].resize(static_cast<std::size_t>(sizes[i].X) * sizes[i].Y);
      }
      b->Screen->EndDraw(false);
      return b;
    }();
    return *bench;
  }

  // The planes' rows as a decoder writes them.
  static void WriteRows(uint8_t* row, int32_t width, int32_t y, uint8_t tick) {
    std::memset(row, (y + tick) & 0xFF, static_cast<std::size_t>(width));
  }

  void DrawQuad(std::span<TCustomTexture* const> planes) {
    T3DRenderer* renderer = Screen->Renderer();
    renderer->SetShader(Program.Get());
    std::array<uint32_t, 4> k;
    for (std::size_t i = 0; i < 4; ++i) k[i] = std::bit_cast<uint32_t>(kYuvBT709[i]);
    renderer->SetShaderConstants(0, k, false);
    const TFloatRect rects[3] = {{0, 0, kWidth, kHeight}, {0, 0, kWidth / 2, kHeight / 2}, {0, 0, kWidth / 2, kHeight / 2}};
    Screen->DrawTexturedQuad(planes, rects, {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, {kWhite, kWhite, kWhite, kWhite});
    renderer->SetShader(nullptr);
  }
  bool Finish() {
    Screen->EndDraw(false);
    return ReadBack(Pixel.Get());
  }

  bool ThroughFrameImage() {
    ++Tick;
    Screen->BeginDraw();
    const TFrameComponent components[3] = {fc_y, fc_u, fc_v};
    for (int32_t i = 0; i < 3; ++i) {
      auto* rows = static_cast<TSysBitmap*>(Frame->LockPlane(components[i]));
      if (!rows) return false;
      int32_t w = i == 0 ? kWidth : kWidth / 2, h = i == 0 ? kHeight : kHeight / 2;
      for (int32_t y = 0; y < h; ++y) WriteRows(rows->Row(y), w, y, Tick);
      Frame->UnlockPlane(components[i], rows);
    }
    Frame->Commit();
    TCustomTexture* planes[3] = {Frame->PlaneTexture(fc_y), Frame->PlaneTexture(fc_u), Frame->PlaneTexture(fc_v)};
    DrawQuad(planes);
    return Finish();
  }

  // The decoded frame handed over on a decoder thread, then drawn.
  bool FromDecoderThread(T3DYUV* image, bool byReference) {
    bool handed = false;
    std::thread decoder([&] { handed = byReference ? image->CommitFrame(Decoded->Rows()) : CopyDecoded(image); });
    decoder.join();
    if (!handed) return false;
    Screen->BeginDraw();
    TCustomTexture* planes[3] = {image->PlaneTexture(fc_y), image->PlaneTexture(fc_u), image->PlaneTexture(fc_v)};
    DrawQuad(planes);
    return Finish();
  }
  bool CopyDecoded(T3DYUV* image) {
    const TFrameComponent components[3] = {fc_y, fc_u, fc_v};
    for (std::size_t i = 0; i < 3; ++i) {
      auto* rows = static_cast<TSysBitmap*>(image->LockPlane(components[i]));
      if (!rows) return false;
      const TPlaneRows& plane = Decoded->Plane(i);
      for (int32_t y = 0; y < plane.Size.Y; ++y)
        std::memcpy(rows->Row(y), plane.Data + static_cast<std::ptrdiff_t>(y) * plane.RowBytes,
                    static_cast<std::size_t>(plane.Size.X));
      image->UnlockPlane(components[i], rows);
    }
    image->Commit();
    return true;
  }

  bool Floor() {
    ++Tick;
    Screen->BeginDraw();
    for (std::size_t i = 0; i < 3; ++i) {
      TPoint size = Plain[i]->Size();
      for (int32_t y = 0; y < size.Y; ++y)
        WriteRows(PlainTexels[i].data() + static_cast<std::size_t>(y) * size.X, size.X, y, Tick);
      auto* texture = static_cast<TGLTex*>(Plain[i]->DeviceTexture());
      glTextureSubImage2D(texture->Name(), 0, 0, 0, size.X, size.Y, GL_RED, GL_UNSIGNED_BYTE, PlainTexels[i].data());
    }
    TCustomTexture* planes[3] = {Plain[0].Get(), Plain[1].Get(), Plain[2].Get()};
    DrawQuad(planes);
    return Finish();
  }
};

void BM_YUVFrameUploadAndDraw(benchmark::State& state) {
  TBench& b = TBench::Get();
  bool ok = true;
  TimeAgainstFloor(
      state, "frame_image", [&] { return ok = b.ThroughFrameImage() && ok; }, "plain_gl",
      [&] { return ok = b.Floor() && ok; });
  if (!ok) state.SkipWithError("no frame");
}
BENCHMARK(BM_YUVFrameUploadAndDraw)->Unit(benchmark::kMillisecond);

void BM_DecodedFrameToImage(benchmark::State& state) {
  TBench& b = TBench::Get();
  bool ok = true;
  TimeAgainstFloor(
      state, "by_reference", [&] { return ok = b.FromDecoderThread(b.Frame.Get(), true) && ok; }, "copied",
      [&] { return ok = b.FromDecoderThread(b.Copied.Get(), false) && ok; });
  if (!ok) state.SkipWithError("no frame");
}
BENCHMARK(BM_DecodedFrameToImage)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tamrel
