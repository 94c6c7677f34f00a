// 300 frames of 1920 x 1080 "R8G8B8" from a producer thread through
// TThreadRenderPool (PutFrame) to the consumer (GetFrame), against one
// thread copying the same bytes into a slot and out again with memcpy. The
// pool holds its lock only for header reads and writes, so the "ratio"
// counter should stay near 1; the measured side also makes its pool and
// starts its producer thread.
#include <benchmark/benchmark.h>

#include <cstring>
#include <thread>
#include <vector>

#include "bench/BenchRatio.h"
#include "bench/BenchStart.h"
#include "encoder/render/RenderPool.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/pixels/kxPixelFormat.h"

namespace tamrel {
namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;
constexpr int32_t kFrames = 300;

int32_t PassThroughPool(TSysBitmap* source, TSysBitmap* target) {
  TRef<TThreadRenderPool> pool = TThreadRenderPool::Create(kWidth, kHeight, 3);
  std::thread producer([&] {
    for (int32_t i = 0; i < kFrames; ++i)
      if (!pool->PutFrame(source, source->Bounds())) return;
  });
  int32_t received = 0;
  for (int32_t i = 0; i < kFrames; ++i) received += pool->GetFrame(i, target) ? 1 : 0;
  producer.join();
  return received;
}

int32_t CopyInAndOut(const std::vector<uint8_t>& source, std::vector<uint8_t>& slot, std::vector<uint8_t>& target) {
  for (int32_t i = 0; i < kFrames; ++i) {
    std::memcpy(slot.data(), source.data(), source.size());
    std::memcpy(target.data(), slot.data(), slot.size());
  }
  return target[static_cast<std::size_t>(kFrames) % target.size()];
}

void BM_RenderPool300Frames1080p(benchmark::State& state) {
  StartImagingLibraries();
  TRef<TSysBitmap> source = NewSysDirectWrapper(kWidth, kHeight, FormatR8G8B8);
  TRef<TSysBitmap> target = NewSysDirectWrapper(kWidth, kHeight, FormatR8G8B8);
  source->FillRect(source->Bounds(), 0xFF3C8070);
  const std::size_t frameBytes = static_cast<std::size_t>(TRenderPool::StrideOf(kWidth)) * kHeight;
  std::vector<uint8_t> flatSource(frameBytes, 0x5A), slot(frameBytes), flatTarget(frameBytes);
  TimeAgainstFloor(
      state, "pool", [&] { return PassThroughPool(source.Get(), target.Get()); }, "memcpy",
      [&] { return CopyInAndOut(flatSource, slot, flatTarget); });
}

BENCHMARK(BM_RenderPool300Frames1080p)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tamrel
