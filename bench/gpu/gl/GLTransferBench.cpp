// 1080p texel traffic: an upload through Lock/Unlock and a read-back through
// ReadPixels, each beside the plain GL call as its floor.
#include <GL/gl.h>
#include <GL/glext.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "core/CoreInit.h"
#include "core/base/SysObj.h"
#include "formats/FormatsInit.h"
#include "gpu/GpuInit.h"
#include "gpu/gl/GLTextures.h"
#include "imaging/ImagingInit.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/pixels/kxPixelFormat.h"

namespace tamrel {
namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;
constexpr std::size_t kBytes = std::size_t{kWidth} * kHeight * 4;

// The libraries and one context start once; the process ends without
// shutting them down.
TGLContext* Context() {
  static std::unique_ptr<TGLContext> context = [] {
    LeakReportDisabled = true;
    InitializeCore();
    InitializeFormats();
    InitializeImaging();
    InitializeGpu();
    return CreateOffscreenGLContext();
  }();
  return context.get();
}

void Finish(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBytes));
}

void BM_UploadLockUnlock(benchmark::State& state) {
  TRef<TGLTex> texture = CreateGLTexture(Context(), 0, {kWidth, kHeight}, {kWidth, kHeight}, false);
  T3DSurface* surface = texture->GetSurface(0);
  for (auto _ : state) {
    TRef<TBitmap> locked = surface->Lock({0, 0, kWidth, kHeight}, 0);
    auto* rows = static_cast<TSysBitmap*>(locked.Get());
    for (int32_t y = 0; y < kHeight; ++y) std::memset(rows->Row(y), y & 0xFF, kWidth * 4);
    surface->Unlock(std::move(locked));
    glFinish();
  }
  Finish(state);
}
BENCHMARK(BM_UploadLockUnlock)->Unit(benchmark::kMillisecond);

// A decoder's frame: locked, filled and unlocked on a thread without the
// context (so staged), then uploaded at the drawing thread's next bind.
void BM_UploadStagedFromAnotherThread(benchmark::State& state) {
  TRef<TGLTex> texture = CreateGLTexture(Context(), 0, {kWidth, kHeight}, {kWidth, kHeight}, false);
  T3DSurface* surface = texture->GetSurface(0);
  int32_t frame = 0;
  for (auto _ : state) {
    std::thread decoder([surface, frame] {
      TRef<TBitmap> locked = surface->Lock({0, 0, kWidth, kHeight}, 0);
      auto* rows = static_cast<TSysBitmap*>(locked.Get());
      for (int32_t y = 0; y < kHeight; ++y) std::memset(rows->Row(y), (y + frame) & 0xFF, kWidth * 4);
      surface->Unlock(std::move(locked));
    });
    decoder.join();
    texture->Bind(0);
    glFinish();
    ++frame;
  }
  Finish(state);
}
BENCHMARK(BM_UploadStagedFromAnotherThread)->Unit(benchmark::kMillisecond);

void BM_UploadPlainTexSubImage(benchmark::State& state) {
  TRef<TGLTex> texture = CreateGLTexture(Context(), 0, {kWidth, kHeight}, {kWidth, kHeight}, false);
  std::vector<uint8_t> texels(kBytes);
  for (auto _ : state) {
    for (int32_t y = 0; y < kHeight; ++y) std::memset(&texels[std::size_t(y) * kWidth * 4], y & 0xFF, kWidth * 4);
    glTextureSubImage2D(texture->Name(), 0, 0, 0, kWidth, kHeight, GL_BGRA, GL_UNSIGNED_BYTE, texels.data());
    glFinish();
  }
  Finish(state);
}
BENCHMARK(BM_UploadPlainTexSubImage)->Unit(benchmark::kMillisecond);

void BM_ReadPixels(benchmark::State& state) {
  TRef<TGLTex> target = CreateGLTexture(Context(), 1, {kWidth, kHeight}, {kWidth, kHeight}, false);
  TRef<TSysBitmap> bitmap = NewSysDirectWrapper(kWidth, kHeight, FormatA8R8G8B8);
  for (auto _ : state) benchmark::DoNotOptimize(target->GetSurface(0)->ReadPixels(bitmap.Get()));
  Finish(state);
}
BENCHMARK(BM_ReadPixels)->Unit(benchmark::kMillisecond);

// Into one block of rows in the surface's format: GL writes in place.
void BM_ReadPixelsInPlace(benchmark::State& state) {
  TRef<TGLTex> target = CreateGLTexture(Context(), 1, {kWidth, kHeight}, {kWidth, kHeight}, false);
  std::vector<uint8_t> memory(kBytes);
  TScanLines rows;
  for (int32_t y = 0; y < kHeight; ++y) rows.push_back(&memory[std::size_t(y) * kWidth * 4]);
  auto bitmap = MakeRef<TSysBitmap>(TPoint{kWidth, kHeight}, FormatA8R8G8B8, rows, kWidth * 4);
  for (auto _ : state) benchmark::DoNotOptimize(target->GetSurface(0)->ReadPixels(bitmap.Get()));
  Finish(state);
}
BENCHMARK(BM_ReadPixelsInPlace)->Unit(benchmark::kMillisecond);

void BM_ReadPlainGLReadPixels(benchmark::State& state) {
  TRef<TGLTex> target = CreateGLTexture(Context(), 1, {kWidth, kHeight}, {kWidth, kHeight}, false);
  GLuint framebuffer = 0;
  glCreateFramebuffers(1, &framebuffer);
  glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, target->Name(), 0);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
  std::vector<uint8_t> texels(kBytes);
  for (auto _ : state) {
    glReadPixels(0, 0, kWidth, kHeight, GL_BGRA, GL_UNSIGNED_BYTE, texels.data());
    benchmark::DoNotOptimize(texels.data());
  }
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &framebuffer);
  Finish(state);
}
BENCHMARK(BM_ReadPlainGLReadPixels)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tamrel
