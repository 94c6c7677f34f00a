// Copying a decoded 1920 x 1080 4:2:0 frame into YUV planes and into a
// 32-bit bitmap, beside the floors: memcpy of the same bytes and swscale's
// own conversion to BGRA. The bitmap rows run with the default threads (/0)
// and on one thread (/1); wall time, as threads share the work.
#include <benchmark/benchmark.h>

#include <cstring>

#include "core/CoreInit.h"
#include "core/base/SysObj.h"
#include "core/files/linuxFolders.h"
#include "formats/FormatsInit.h"
#include "imaging/ImagingInit.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/bitmaps/kxYUVImage.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "media/MediaInit.h"
#include "media/ffmpeg/FFMpegDll2.h"
#include "media/ffmpeg/FFMpegUtils2.h"
#include "media/ffmpeg/FFmpegApi.h"
#include "bench/BenchRatio.h"
#include "bench/media/MediaBenchStart.h"

namespace tamrel {
namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

// A frame of varied samples, as a decoder would hand it over.
AVFrame* NewFrame() {
  AVFrame* frame = ff::av_frame_alloc();
  frame->format = AV_PIX_FMT_YUV420P;
  frame->width = kWidth;
  frame->height = kHeight;
  // Alignment 0 lets FFmpeg choose it, so linesize may be wider than the visible width; the code
  // below reads linesize rather than assuming it equals kWidth.
  ff::av_frame_get_buffer(frame, 0);
  uint32_t seed = 12345;
  // Plane 0 has kHeight rows and the two chroma planes have half as many, as 4:2:0 needs; each row
  // is filled across its whole linesize, padding included.
  for (int32_t plane = 0; plane < 3; ++plane)
    for (int32_t y = 0; y < (plane ? kHeight / 2 : kHeight); ++y)
      for (int32_t x = 0; x < frame->linesize[plane]; ++x) {
        // A fixed-seed linear congruential step, so every run and every benchmark in this file
        // gets the same sample bytes, taken from bits 16 to 23 of the seed.
        seed = seed * 1103515245u + 12345u;
        frame->data[plane][y * frame->linesize[plane] + x] = static_cast<uint8_t>(seed >> 16);
      }
  return frame;
}

void BM_MemcpyFrameFloor(benchmark::State& state) {
  if (!StartMediaLibraries()) return state.SkipWithError("FFmpeg did not load");
  AVFrame* frame = NewFrame();
  // Sized for the tightly packed 4:2:0 bytes, e.g. 1920 × 1080 × 3 / 2 = 3,110,400: a
  // 2,073,600-byte Y plane plus two 960 × 540 chroma planes of 518,400 bytes each.
  std::vector<uint8_t> target(static_cast<std::size_t>(kWidth) * kHeight * 3 / 2);
  for (auto _ : state) {
    uint8_t* out = target.data();
    for (int32_t plane = 0; plane < 3; ++plane) {
      const int32_t rows = plane ? kHeight / 2 : kHeight, cols = plane ? kWidth / 2 : kWidth;
      // Only cols bytes of each row are copied and out moves on by cols, so the linesize padding
      // is dropped and the planes land back to back in target.
      for (int32_t y = 0; y < rows; ++y, out += cols)
        std::memcpy(out, frame->data[plane] + y * frame->linesize[plane], static_cast<std::size_t>(cols));
    }
    // Keeps the compiler from discarding the copies, since target is never read.
    benchmark::DoNotOptimize(target.data());
  }
  ff::av_frame_free(&frame);
}
BENCHMARK(BM_MemcpyFrameFloor)->Unit(benchmark::kMillisecond);

void BM_CopyFrameToYUVImage(benchmark::State& state) {
  if (!StartMediaLibraries()) return state.SkipWithError("FFmpeg did not load");
  AVFrame* frame = NewFrame();
  TRef<TPlaneImage> image = MakeRef<TPlaneImage>(kWidth, kHeight);
  // Starts empty; passing the same reference on each iteration lets whatever the copy stores in it
  // carry over to later iterations.
  TRef<TFFVideoFormatConvertor> convertor;
  for (auto _ : state)
    benchmark::DoNotOptimize(CopyFrameToYUVImage(image.Get(), FramePlanesOf(*frame), frame->format, convertor));
  ff::av_frame_free(&frame);
}
BENCHMARK(BM_CopyFrameToYUVImage)->Unit(benchmark::kMillisecond);

// Argument: the conversion's threads; 0 = as many as the processors (the default).
void BM_CopyFrameToBitmap32(benchmark::State& state) {
  if (!StartMediaLibraries()) return state.SkipWithError("FFmpeg did not load");
  AVFrame* frame = NewFrame();
  TRef<TSysBitmap> bitmap = NewSysBitmap(kWidth, kHeight, FormatA8R8G8B8);
  TRef<TFFVideoFormatConvertor> convertor;
  // The value given by Arg(0) or Arg(1) below; 0 asks for the default thread count.
  const int32_t threads = static_cast<int32_t>(state.range(0));
  for (auto _ : state)
    benchmark::DoNotOptimize(
        CopyFrameToBitmapInBands(bitmap.Get(), FramePlanesOf(*frame), frame->format, convertor, threads));
  ff::av_frame_free(&frame);
}
// Real time is measured because the conversion's threads share the work, and the main thread's CPU
// time alone would undercount it.
BENCHMARK(BM_CopyFrameToBitmap32)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_SwscaleToBGRAFloor(benchmark::State& state) {
  if (!StartMediaLibraries()) return state.SkipWithError("FFmpeg did not load");
  AVFrame* frame = NewFrame();
  TRef<TFFVideoFormatConvertor> convertor =
      MakeRef<TFFVideoFormatConvertor>(AV_PIX_FMT_BGRA, TFFVideoFormatConvertor::kBicubic);
  // The output is set to the frame's own size, so swscale only converts the format and does no
  // scaling.
  convertor->SetSize({kWidth, kHeight});
  for (auto _ : state) benchmark::DoNotOptimize(convertor->Convert(FramePlanesOf(*frame), frame->format));
  ff::av_frame_free(&frame);
}
BENCHMARK(BM_SwscaleToBGRAFloor)->UseRealTime()->Unit(benchmark::kMillisecond);

// The two above in turn in one run (goal: ratio <= 1.2); argument as there.
void BM_CopyFrameToBitmap32RatioToSwscale(benchmark::State& state) {
  if (!StartMediaLibraries()) return state.SkipWithError("FFmpeg did not load");
  AVFrame* frame = NewFrame();
  TRef<TSysBitmap> bitmap = NewSysBitmap(kWidth, kHeight, FormatA8R8G8B8);
  TRef<TFFVideoFormatConvertor> ours, swscale = MakeRef<TFFVideoFormatConvertor>(AV_PIX_FMT_BGRA,
                                                                                 TFFVideoFormatConvertor::kBicubic);
  swscale->SetSize({kWidth, kHeight});
  const int32_t threads = static_cast<int32_t>(state.range(0));
  // Taken once, outside the timed lambdas, so both sides convert the same planes and only the
  // conversion work is timed.
  const TFramePlanes planes = FramePlanesOf(*frame);
  TimeAgainstFloor(
      state, "copy", [&] { return CopyFrameToBitmapInBands(bitmap.Get(), planes, frame->format, ours, threads); },
      "swscale", [&] { return swscale->Convert(planes, frame->format); });
  ff::av_frame_free(&frame);
}
BENCHMARK(BM_CopyFrameToBitmap32RatioToSwscale)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tamrel
