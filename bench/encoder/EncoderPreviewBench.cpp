// The encode job's preview: one 1080p 4:2:0 picture (planar as the GPU
// writes it, NV12 as a hardware encoder takes it) reduced and converted to
// the progress window's 480 x 270 RGB picture, as the job thread does every
// half second while it encodes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "encoder/job/ZylEncoder.h"
#include "imaging/ImagingInit.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "media/ffmpeg/FFmpegApi.h"

namespace tamrel {
namespace {

constexpr int32_t kWidth = 1920, kHeight = 1080;

// A picture of busy samples, so no branch of the conversion is always taken.
struct TBenchPicture {
  std::vector<uint8_t> Luma, Cb, Cr, Pairs;
  AVFrame Frame{};

  explicit TBenchPicture(bool nv12)
      : Luma(static_cast<size_t>(kWidth) * kHeight), Cb(Luma.size() / 4), Cr(Cb.size()), Pairs(2 * Cb.size()) {
    for (size_t i = 0; i < Luma.size(); ++i) Luma[i] = static_cast<uint8_t>(16 + (i * 7 + i / kWidth * 3) % 220);
    for (size_t i = 0; i < Cb.size(); ++i) {
      Cb[i] = static_cast<uint8_t>(16 + (i * 5) % 225);
      Cr[i] = static_cast<uint8_t>(240 - (i * 3) % 225);
      Pairs[2 * i] = Cb[i];
      Pairs[2 * i + 1] = Cr[i];
    }
    Frame.width = kWidth;
    Frame.height = kHeight;
    Frame.format = nv12 ? kPixelFormatNV12 : kPixelFormatYUV420P;
    Frame.data[0] = Luma.data();
    Frame.linesize[0] = kWidth;
    Frame.data[1] = nv12 ? Pairs.data() : Cb.data();
    Frame.linesize[1] = nv12 ? kWidth : kWidth / 2;
    Frame.data[2] = nv12 ? nullptr : Cr.data();
    Frame.linesize[2] = nv12 ? 0 : kWidth / 2;
  }
};

void BM_EncodePreviewOf1080pFrame(benchmark::State& state) {
  static const bool started = [] {
    InitializeImaging();
    return true;
  }();
  benchmark::DoNotOptimize(started);
  const bool nv12 = state.range(0) != 0;
  const TBenchPicture picture(nv12);
  const TPoint size = PreviewSizeFor({kWidth, kHeight}, {480, 270});
  TRef<TSysDirectWrapper> preview = NewSysDirectWrapper(size.X, size.Y, FormatR8G8B8);
  for (auto _ : state) {
    DrawPreviewOfFrame(&picture.Frame, *preview, vcs_BT709);
    benchmark::DoNotOptimize(preview->Row(0));
    benchmark::ClobberMemory();
  }
  state.SetLabel(nv12 ? "NV12" : "YUV420P");
}
BENCHMARK(BM_EncodePreviewOf1080pFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tamrel
