#include "encoder/job/ZylEncoder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "core/audio/kxAudioFormat.h"
#include "core/base/OnExit.h"
#include "core/files/kpFileUtils.h"
#include "core/log/kpLog.h"
#include "core/streams/kpFileStream.h"
#include "core/streams/kxStream.h"
#include "core/text/kxUTF8.h"
#include "core/time/kxClock.h"
#include "formats/objtext/kxIni.h"
#include "gpu/proxy/ConversionWrapper.h"
#include "gpu/proxy/Yuv420Planes.h"
#include "encoder/ffmpeg/FFEncoder.h"
#include "encoder/job/ClipPassThrough.h"
#include "encoder/params/EncoderParams.h"
#include "encoder/render/RenderMonitor.h"
#include "encoder/render/RenderTiming.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/images/SysImage.h"
#include "imaging/images/kxImage.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "media/audio/ConvertAudioTracksToAnyCodec2.h"
#include "media/audio/FFMpegAudioSource.h"
#include "media/audio/kxAudioSource.h"
#include "media/audio/kxCompositeAudioSource.h"
#include "media/video/kxVideoSource.h"
#include "media/ffmpeg/FFmpegApi.h"
#include "project/walkers/kxZylUtils.h"

namespace tamrel {

namespace {

constexpr char16_t kQualityMarker[] = u"%quality%";

// Bytes of one pixel of the rendered frame, in memory order.
constexpr int32_t kCr = 0, kCb = 1, kY = 2, kPixelBytes = 3;

int32_t ClampToInt32(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// Studio-range chroma to RGB: 255 / 224 times the matrix's factors.
struct TStudioToRgb {
  double CrToR, CrToG, CbToG, CbToB;
};
constexpr TStudioToRgb kStudioBT601{1.596, 0.813, 0.391, 2.018};
constexpr TStudioToRgb kStudioBT709{1.7927, 0.5329, 0.2132, 2.1124};
constexpr TStudioToRgb kStudioBT2020{1.6787, 0.6504, 0.1873, 2.1418};

// Cut toward zero, then clamped: the same level as clamping first, without
// the branches on doubles that busy pictures mispredict. The values stay far
// inside int32_t.
uint8_t PreviewLevel(double value) { return static_cast<uint8_t>(std::clamp(static_cast<int32_t>(value), 0, 255)); }

// A matrix's terms of each level, so that a preview pixel costs three sums
// and no multiplication; the same products the formula makes, so the same
// bytes.
class TPreviewColours {
 public:
  explicit TPreviewColours(const TStudioToRgb& k) {
    for (int32_t level = 0; level < 256; ++level) {
      const double chroma = level - 128.0;
      fLuma[level] = 1.1644 * (level - 16.0);
      fCrToR[level] = k.CrToR * chroma;
      fCrToG[level] = k.CrToG * chroma;
      fCbToG[level] = k.CbToG * chroma;
      fCbToB[level] = k.CbToB * chroma;
    }
  }

  // (B, G, R) of a studio-range pixel.
  void Put(uint8_t cr, uint8_t cb, uint8_t y, uint8_t* bgr) const {
    const double c = fLuma[y];
    bgr[2] = PreviewLevel(c + fCrToR[cr]);
    bgr[1] = PreviewLevel(c - fCrToG[cr] - fCbToG[cb]);
    bgr[0] = PreviewLevel(c + fCbToB[cb]);
  }

 private:
  std::array<double, 256> fLuma, fCrToR, fCrToG, fCbToG, fCbToB;
};

const TPreviewColours& PreviewColoursOf(TVideoColorSpace matrix) {
  static const TPreviewColours bt601(kStudioBT601), bt709(kStudioBT709), bt2020(kStudioBT2020);
  switch (matrix) {
    case vcs_BT601: return bt601;
    case vcs_BT2020: return bt2020;
    default: return bt709;
  }
}

// The Y bytes of one rendered row into a row of the luma plane.
void CopyLumaRow(const uint8_t* source, uint8_t* luma, int32_t width) {
  for (int32_t x = 0; x < width; ++x) luma[x] = source[x * kPixelBytes + kY];
}

// BT.601 where the preset asks for it or where players assume it for YUV
// of the frame's size, so that standard-definition sources keep their values.
bool ChoosesRec601(const TEncoderParams& params) {
  return (params.Flags & ef_Rec601) != 0 ||
         ConventionalColorSpace({params.FrameWidth, params.FrameHeight}) == vcs_BT601;
}

// Whether the frames reach the encoder as BT.601 YUV: the matrix of the
// conversion program that the render options choose.
bool WritesRec601(const TEncoderParams& params) {
  const TConversionChoice conversion = ChooseConversion((params.Flags & ef_Interlaced) != 0,
                                                        (params.Flags & ef_LineAveraging) != 0, true,
                                                        ChoosesRec601(params));
  return conversion.Source != TConversionSource::BT709;
}

// The chroma of drawn frames (gpu/shaders/include/PlanesPass.glsl) over a
// 4:4:4 frame: each block's Cb and Cr at its site, the block's left column
// halfway down: the site's column over four rows (-1 3 3 -1), plus the
// block's two rows averaged over five columns (-1 2 6 2 -1) less the site's
// own average, all of the picture alone, taps past its edges (or the
// frame's) repeating them, the rows above and below a field's own; video
// black where the site lies outside the picture. Rounded and clamped to a
// byte.
class TChromaSites {
 public:
  TChromaSites(const TSysBitmap& source, int32_t width, int32_t height, const TRepackLayout& layout)
      : fSource(source),
        fLeft(std::max(layout.Picture.Left, 0)),
        fTop(std::max(layout.Picture.Top, 0)),
        fRight(std::min(layout.Picture.Right, width) - 1),
        fBottom(std::min(layout.Picture.Bottom, height) - 1),
        fFields(layout.Fields) {}

  uint8_t At(int32_t c, int32_t r, int32_t channel) const {
    static constexpr int32_t kRowWeights[4] = {-1, 3, 3, -1};      // quarters
    static constexpr int32_t kSideWeights[5] = {-1, 2, -2, 2, -1};  // eighths
    const int32_t x = 2 * c, y = 2 * r;
    if (x < fLeft || x > fRight || y + 1 < fTop || y > fBottom) return kNeutralChroma;
    const int32_t rows[4] = {OuterRow(y - 1), y, y + 1, OuterRow(y + 2)};
    // In 32nds: a quarter is 8, an eighth of a two-row sum 2.
    int32_t sum = 0;
    for (int32_t j = 0; j < 4; ++j) sum += 8 * kRowWeights[j] * Tap(x, rows[j], channel);
    for (int32_t i = 0; i < 5; ++i)
      sum += 2 * kSideWeights[i] * (Tap(x + i - 2, y, channel) + Tap(x + i - 2, y + 1, channel));
    return static_cast<uint8_t>(std::clamp((sum + 16) >> 5, 0, 255));
  }

 private:
  static constexpr uint8_t kNeutralChroma = 128;

  int32_t Tap(int32_t x, int32_t y, int32_t channel) const {
    return fSource.Row(std::clamp(y, fTop, fBottom))[std::clamp(x, fLeft, fRight) * kPixelBytes + channel];
  }
  int32_t OuterRow(int32_t y) const {
    if (fFields && y < fTop) y += 2;
    if (fFields && y > fBottom) y -= 2;
    return y;
  }

  const TSysBitmap& fSource;
  int32_t fLeft, fTop, fRight, fBottom;
  bool fFields;
};

// Calls chroma(chroma sites, row of blocks, block count) after the luma of
// both rows of each block row is in place.
template <class ChromaRow>
void RepackFrame(TSysBitmap* source, AVFrame* frame, const TRepackLayout& layout, ChromaRow&& chroma) {
  const int32_t width = std::min(source->Width(), frame->width);
  const int32_t height = std::min(source->Height(), frame->height);
  const int32_t blocks = (width + 1) / 2;
  const TChromaSites sites(*source, width, height, layout);
  for (int32_t y = 0; y < height; y += 2) {
    uint8_t* luma = frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0];
    CopyLumaRow(source->Row(y), luma, width);
    if (y + 1 < height) CopyLumaRow(source->Row(y + 1), luma + frame->linesize[0], width);
    chroma(sites, y / 2, blocks);
  }
}

// The source samples [First, First + Count) that output sample i of n
// covers in a run of `of` samples; at least one.
struct TBoxSpan {
  int32_t First = 0, Count = 1;
};

// The spans of outputs 0, 1, 2 ... of n in a run of `of` samples, one after
// the other, output i from i * of / n to (i + 1) * of / n without a division
// for each.
class TBoxWalk {
 public:
  TBoxWalk(int32_t n, int32_t of) : fStep(of / n), fRest(of % n), fCount(n) {}
  TBoxSpan Next() {
    const int32_t first = fEnd;
    fEnd += fStep;
    fRemainder += fRest;
    if (fRemainder >= fCount) {
      fRemainder -= fCount;
      ++fEnd;
    }
    return {first, std::max(fEnd - first, 1)};
  }

 private:
  int32_t fStep, fRest, fCount;
  int32_t fEnd = 0, fRemainder = 0;
};

// The boxes of outputs 0 to n - 1 in a run of `of` samples.
std::vector<TBoxSpan> BoxSpans(int32_t n, int32_t of) {
  std::vector<TBoxSpan> spans(static_cast<std::size_t>(n));
  TBoxWalk walk(n, of);
  for (TBoxSpan& span : spans) span = walk.Next();
  return spans;
}

// Per byte of a plane's rows, the sum over one box of rows: a preview row
// reads each of its samples once, a row at a time, in a loop the compiler
// vectorises.
class TPlaneRowSums {
 public:
  TPlaneRowSums(const uint8_t* data, int32_t stride, int32_t bytes)
      : fData(data), fStride(stride), fSums(static_cast<std::size_t>(bytes)) {}

  const uint32_t* Over(const TBoxSpan& rows) {
    const uint8_t* row = fData + static_cast<ptrdiff_t>(rows.First) * fStride;
    std::fill(fSums.begin(), fSums.end(), 0u);
    for (int32_t r = 0; r < rows.Count; ++r, row += fStride) AddRow(row, fSums.data(), fSums.size());
    return fSums.data();
  }

 private:
  // Byte pointers may alias anything, and -O2 vectorises only loops whose
  // trip count needs no remainder: hence the promise and the fixed blocks.
  static void AddRow(const uint8_t* __restrict row, uint32_t* __restrict sums, std::size_t count) {
    constexpr std::size_t kBlock = 16;
    std::size_t k = 0;
    for (; k + kBlock <= count; k += kBlock)
      for (std::size_t j = k; j < k + kBlock; ++j) sums[j] += row[j];
    for (; k < count; ++k) sums[k] += row[k];
  }

  const uint8_t* fData;
  int32_t fStride;
  std::vector<uint32_t> fSums;
};

// The rounded mean of a box: its rows' sums of one component, Step apart,
// over the box's columns.
inline uint8_t BoxMean(const uint32_t* rowSums, int32_t step, const TBoxSpan& columns, int32_t rows) {
  const uint32_t* sum = rowSums + static_cast<ptrdiff_t>(columns.First) * step;
  uint32_t total = 0;
  for (int32_t c = 0; c < columns.Count; ++c, sum += step) total += *sum;
  const auto count = static_cast<uint32_t>(rows * columns.Count);
  return static_cast<uint8_t>((total + count / 2) / count);
}

// A held pool slot's 4:2:0 planes as a reference-counted picture the
// encoder takes by reference: the slot goes back to the render thread when
// the last reference goes, so an encoder that keeps the picture past the
// send still reads the frame it was given. Without a buffer (no memory) the
// slot goes back with the picture.
class TSlotPicture {
 public:
  TSlotPicture(TRenderPool* pool, int32_t slot, int32_t width, int32_t height) : fPool(pool), fSlot(slot) {
    TSysBitmap& planes = *pool->Slot(slot);
    const TYuv420Rows rows(planes);
    const int32_t stride = planes.RowStride();
    fFrame.format = kPixelFormatYUV420P;
    fFrame.width = width;
    fFrame.height = height;
    fFrame.data[0] = rows.Luma(0);
    fFrame.data[1] = rows.Cb(0);
    fFrame.data[2] = rows.Cr(0);
    fFrame.linesize[0] = fFrame.linesize[1] = fFrame.linesize[2] = stride;
    fFrame.extended_data = fFrame.data;
    auto hold = std::make_unique<THold>(THold{TRef<TRenderPool>::Share(pool), slot});
    const auto bytes = static_cast<std::size_t>(stride) * static_cast<std::size_t>(planes.Height());
    fFrame.buf[0] = ff::av_buffer_create(rows.Luma(0), bytes, &ReleaseHold, hold.get(), 0);
    if (fFrame.buf[0]) hold.release();
  }
  ~TSlotPicture() {
    if (fFrame.buf[0])
      ff::av_buffer_unref(&fFrame.buf[0]);
    else
      fPool->ReleaseHeld(fSlot);
  }
  TSlotPicture(const TSlotPicture&) = delete;
  TSlotPicture& operator=(const TSlotPicture&) = delete;

  // Nil without a buffer.
  const AVFrame* Picture() const noexcept { return fFrame.buf[0] ? &fFrame : nullptr; }

 private:
  struct THold {
    TRef<TRenderPool> Pool;
    int32_t Slot;
  };
  static void ReleaseHold(void* opaque, uint8_t*) {
    const std::unique_ptr<THold> hold(static_cast<THold*>(opaque));
    hold->Pool->ReleaseHeld(hold->Slot);
  }

  TRenderPool* fPool;
  int32_t fSlot;
  AVFrame fFrame{};
};

}  // namespace

// --- Free helpers -----------------------------------------------------------------

bool IsHardwareVideoCodec(const UString& videoCodec) {
  return videoCodec == u"h264_nvenc" || videoCodec == u"h264_qsv" || videoCodec == u"h264_amf";
}

UString QualityValueText(int32_t videoRate) { return FloatToTextTrimmed(videoRate * 0.1, 1); }

UString FillQualityTemplate(const UString& qualityTemplate, const UString& value) {
  UString text = u" " + qualityTemplate;
  const UString marker = kQualityMarker;
  std::size_t at = text.find(marker);
  if (at == UString::npos) return text + u" " + value;
  // Forward from each replacement, so a value can never feed the search.
  while (at != UString::npos) {
    text.replace(at, marker.size(), value);
    at = text.find(marker, at + value.size());
  }
  return text;
}

UString EncoderVideoOptions(const TEncoderParams& params) {
  if (params.Flags & ef_Lossless) return u"-crf 0 " + params.CodecOptions;
  if (params.Flags & ef_QualityMode)
    return FillQualityTemplate(params.QualityTemplate, QualityValueText(params.VideoRate)) + u" " +
           params.CodecOptions;
  return params.CodecOptions;
}

UString PartialOutputPath(const UString& outputFile) {
  constexpr std::size_t kLongestName = 255;
  const UString name = ExtractNamePart(outputFile);
  UString partial = u"." + name + u".part";
  if (ToFileSystemName(partial).size() > kLongestName)
    partial = u"." + NumberToHex(std::hash<UString>{}(name), 16) + u".part";
  return ExtractFolderPart(outputFile, true) + partial;
}

UString SystemErrorText(int32_t error) {
  const char* text = ::strerrordesc_np(error);
  return text ? FromFileSystemName(text) : u"Error " + IntegerToText(error);
}

double EncodeProgress(int32_t index, int32_t durationMs, double fps, double prePassShare) {
  const double p = index / (durationMs * fps * 0.001);
  return 99.9 * ((1 - prePassShare) * p + prePassShare);
}

void PreviewPixel(const uint8_t* crCbY, uint8_t* bgr, TVideoColorSpace matrix) {
  PreviewColoursOf(matrix).Put(crCbY[kCr], crCbY[kCb], crCbY[kY], bgr);
}

TPoint PreviewSizeFor(TPoint frame, TPoint area) {
  if (frame.X <= 0 || frame.Y <= 0 || area.X <= 0 || area.Y <= 0) return {0, 0};
  if (frame.X <= area.X && frame.Y <= area.Y) return frame;
  // Integer arithmetic: the side that meets the area meets it exactly.
  if (static_cast<int64_t>(area.X) * frame.Y <= static_cast<int64_t>(area.Y) * frame.X)
    return {area.X, std::max(1, static_cast<int32_t>(static_cast<int64_t>(frame.Y) * area.X / frame.X))};
  return {std::max(1, static_cast<int32_t>(static_cast<int64_t>(frame.X) * area.Y / frame.Y)), area.Y};
}

bool DrawPreviewOfFrame(const AVFrame* frame, TSysBitmap& preview, TVideoColorSpace matrix) {
  const TPoint size{preview.Width(), preview.Height()};
  if (!frame || size.X <= 0 || size.Y <= 0 || frame->width <= 0 || frame->height <= 0) return false;
  const bool nv12 = frame->format == kPixelFormatNV12;
  const int32_t chromaWidth = (frame->width + 1) / 2, chromaHeight = (frame->height + 1) / 2;
  const int32_t chromaStep = nv12 ? 2 : 1;
  const std::vector<TBoxSpan> lumaColumns = BoxSpans(size.X, frame->width);
  const std::vector<TBoxSpan> chromaColumns = BoxSpans(size.X, chromaWidth);
  TPlaneRowSums luma(frame->data[0], frame->linesize[0], frame->width);
  // NV12's Cb and Cr share one plane, summed once.
  TPlaneRowSums cb(frame->data[1], frame->linesize[1], chromaWidth * chromaStep);
  TPlaneRowSums cr(frame->data[2], frame->linesize[2], nv12 ? 0 : chromaWidth);
  const TPreviewColours& colours = PreviewColoursOf(matrix);
  TBoxWalk lumaWalk(size.Y, frame->height), chromaWalk(size.Y, chromaHeight);
  // Every pixel is written: a kept bitmap shows nothing of its last picture.
  for (int32_t y = 0; y < size.Y; ++y) {
    const TBoxSpan lumaRows = lumaWalk.Next(), chromaRows = chromaWalk.Next();
    const uint32_t* lumaSums = luma.Over(lumaRows);
    const uint32_t* cbSums = cb.Over(chromaRows);
    const uint32_t* crSums = nv12 ? cbSums + 1 : cr.Over(chromaRows);
    uint8_t* out = preview.Row(y);
    for (int32_t x = 0; x < size.X; ++x, out += kPixelBytes) {
      const TBoxSpan& chromaBox = chromaColumns[static_cast<std::size_t>(x)];
      colours.Put(BoxMean(crSums, chromaStep, chromaBox, chromaRows.Count),
                  BoxMean(cbSums, chromaStep, chromaBox, chromaRows.Count),
                  BoxMean(lumaSums, 1, lumaColumns[static_cast<std::size_t>(x)], lumaRows.Count), out);
    }
  }
  return true;
}

TRef<TSysBitmap> PreviewBitmapOfFrame(const AVFrame* frame, TPoint size, TVideoColorSpace matrix) {
  if (!frame || size.X <= 0 || size.Y <= 0 || frame->width <= 0 || frame->height <= 0) return nullptr;
  TRef<TSysBitmap> rgb = NewSysDirectWrapper(size.X, size.Y, FormatR8G8B8);
  DrawPreviewOfFrame(frame, *rgb, matrix);
  return rgb;
}

void RepackYUV420P(TSysBitmap* source, AVFrame* frame) {
  RepackYUV420P(source, frame, {{0, 0, frame->width, frame->height}});
}

void RepackYUV420P(TSysBitmap* source, AVFrame* frame, const TRepackLayout& layout) {
  RepackFrame(source, frame, layout, [frame](const TChromaSites& sites, int32_t row, int32_t blocks) {
    uint8_t* cb = frame->data[1] + static_cast<ptrdiff_t>(row) * frame->linesize[1];
    uint8_t* cr = frame->data[2] + static_cast<ptrdiff_t>(row) * frame->linesize[2];
    for (int32_t c = 0; c < blocks; ++c) {
      cb[c] = sites.At(c, row, kCb);
      cr[c] = sites.At(c, row, kCr);
    }
  });
}

void RepackNV12(TSysBitmap* source, AVFrame* frame) {
  RepackFrame(source, frame, {{0, 0, frame->width, frame->height}},
              [frame](const TChromaSites& sites, int32_t row, int32_t blocks) {
                uint8_t* pairs = frame->data[1] + static_cast<ptrdiff_t>(row) * frame->linesize[1];
                for (int32_t c = 0; c < blocks; ++c) {
                  pairs[2 * c] = sites.At(c, row, kCb);
                  pairs[2 * c + 1] = sites.At(c, row, kCr);
                }
              });
}

void CopyYuv420Planes(const TSysBitmap& planes, AVFrame* frame) {
  const TYuv420Rows rows(planes);
  const int32_t width = std::min(planes.Width(), frame->width);
  const int32_t height = std::min(rows.LumaRows(), frame->height);
  const int32_t chromaWidth = std::min(rows.ChromaWidth(), (frame->width + 1) / 2);
  const int32_t chromaHeight = std::min(rows.ChromaHeight(), (frame->height + 1) / 2);
  const auto rowOf = [frame](int32_t plane, int32_t y) {
    return frame->data[plane] + static_cast<ptrdiff_t>(y) * frame->linesize[plane];
  };
  for (int32_t y = 0; y < height; ++y) std::memcpy(rowOf(0, y), rows.Luma(y), static_cast<std::size_t>(width));
  const auto chromaBytes = static_cast<std::size_t>(chromaWidth);
  for (int32_t y = 0; y < chromaHeight; ++y) {
    if (frame->format != kPixelFormatNV12) {
      std::memcpy(rowOf(1, y), rows.Cb(y), chromaBytes);
      std::memcpy(rowOf(2, y), rows.Cr(y), chromaBytes);
      continue;
    }
    uint8_t* pairs = rowOf(1, y);
    const uint8_t* cb = rows.Cb(y);
    const uint8_t* cr = rows.Cr(y);
    for (int32_t c = 0; c < chromaWidth; ++c) {
      pairs[2 * c] = cb[c];
      pairs[2 * c + 1] = cr[c];
    }
  }
}

// --- TZylEncoder: setting up ----------------------------------------------------------

TZylEncoder::TZylEncoder() = default;
TZylEncoder::~TZylEncoder() = default;

TRef<TRenderMonitor> TZylEncoder::NewRenderMonitor() { return MakeRef<TRenderMonitor>(); }

bool TZylEncoder::IsHardwareCodec(const UString& videoCodec) const { return IsHardwareVideoCodec(videoCodec); }

bool TZylEncoder::Encode2(const UString& projectFile, const UString& outputFile, const TEncoderParams& params) {
  // An offered clip serves this opening only.
  const TOnExit dropOffer([this] { fOfferedClip.Reset(); });
  // One encode per job.
  if (State() != as_NotStarted || fEncoder) return false;
  fOutputFile = outputFile;
  fPartialFile = PartialOutputPath(outputFile);
  fWidth = params.FrameWidth;
  fHeight = params.FrameHeight;
  // Nothing could be rendered or timed without a size and a rate.
  if (fWidth <= 0 || fHeight <= 0 || params.FrameRateNum <= 0 || params.FrameRateDen <= 0) {
    NoteFailureText(u"The frame size or rate is not set");
    return false;
  }
  if (fWidth > kMaxEncodeFrameSide || fHeight > kMaxEncodeFrameSide ||
      int64_t{fWidth} * fHeight > kMaxEncodeFramePixels) {
    NoteFailureText(u"Frame size too large: " + IntegerToText(fWidth) + u"x" + IntegerToText(fHeight));
    return false;
  }
  fFrameRate = static_cast<double>(params.FrameRateNum) / params.FrameRateDen;
  {
    TMonitorGuard guard(*this);
    fElapsedMs = fFrozenElapsedMs = fPausedElapsedMs = 0;
    fStarted = false;
    fProgress = fPrePassShare = 0;
    fAllDelivered = fDone = fThreadEnded = fAudioFailed = fClipFailed = false;
    fFailureText.clear();
  }
  // The output is tried first: a folder that refuses it stops the job
  // before anything is rendered.
  if (!OpenPartialFile()) return false;
  const bool ready = (fMonitor || OpenRenderMonitor(projectFile, params)) && SetUpEncoder(outputFile, params);
  if (ready) {
    {
      TMonitorGuard guard(*this);
      fStartTick = ClockMs();
      fStarted = true;
    }
    if (StartThread(TWorkProc::Bind<&TZylEncoder::EncoderThreadProc>(this))) {
      OpenSoundAhead();
      return true;
    }
  }
  fSoundOpening.Reset();
  // A failed job keeps no thread, no encoder and no half-made file.
  fEncoder.Reset();
  NoteStreamFailure();
  if (ReleaseAndClear(fOutputStream)) DeleteFileIfExists(fPartialFile);
  fAudioSource.Reset();
  CloseRenderMonitor();
  return false;
}

bool TZylEncoder::OpenPartialFile() {
  fOutputStream = OpenWriteStream(fPartialFile, true);
  if (!fOutputStream) NoteFailure(errno);
  return static_cast<bool>(fOutputStream);
}

bool TZylEncoder::OpenRenderMonitor(const UString& projectFile, const TEncoderParams& params) {
  fMonitor = NewRenderMonitor();
  fMonitor->OnProgress = TRenderMonitor::TProgressHook::Bind<&TZylEncoder::EncoderPrePassCallback>(this);
  fMonitor->OnOpened = TRenderMonitor::TOpenedHook::Bind<&TZylEncoder::ProjectOpened>(this);
  const TRenderOptions options{.Width = fWidth,
                               .Height = fHeight,
                               .MaxLengthSec = params.MaxLength,
                               .Fps = fFrameRate,
                               .Interlaced = (params.Flags & ef_Interlaced) != 0,
                               .LineAveraging = (params.Flags & ef_LineAveraging) != 0,
                               .SwapFields = (params.Flags & ef_FieldSwap) != 0,
                               .Rec601 = ChoosesRec601(params),
                               .FillMode = (params.Flags & ef_FillMode) != 0,
                               .SkipProjectHook = false};
  fOpeningParams = &params;
  const bool opened = fMonitor->Open(projectFile, options);
  fOpeningParams = nullptr;
  if (opened) return true;
  NoteFailureText(fMonitor->FailureText().empty() ? u"The project could not be opened: " + projectFile
                                                  : fMonitor->FailureText());
  CloseRenderMonitor();
  return false;
}

bool TZylEncoder::ProjectOpened(TIniFile* project) {
  fHasSound = ProjectHasAudibleMusic(project) || ProjectHasAudibleVideo(project);
  if (fHasSound) {
    TRef<TZylAudioSource> sound = CreateShowAudioSource(project, kSoundtrackRate, nullptr);
    fSoundOpening = sound;
    fAudioSource = std::move(sound);
  }
  // Decided once per item, from the project the runner wrote.
  if (!fOpeningParams || !MayPassClipsThrough()) return true;
  const TPlainShow show = PlainShowOf(project, *fOpeningParams);
  if (!show.empty())
    fPassThrough = TClipPassThrough::Open(show, {fWidth, fHeight}, fFrameRate, fMonitor->DurationMs(),
                                          WritesRec601(*fOpeningParams), std::move(fOfferedClip));
  // Drawn slides still need the rendering.
  return !fPassThrough || !fPassThrough->ShowsEverySlide();
}

bool TZylEncoder::SetUpEncoder(const UString& outputFile, const TEncoderParams& params) {
  fDurationMs = fMonitor->DurationMs();
  fEncoder = MakeRef<TFFEncoder>();
  TFFEncoder& encoder = *fEncoder;
  encoder.VideoCodecName = params.VideoCodec;
  const bool constantQuality = (params.Flags & ef_QualityMode) != 0 || params.VideoCodec == u"huffyuv";
  encoder.VideoBitRate = constantQuality ? 0 : ClampToInt32(int64_t{params.VideoRate} * 1000);
  encoder.Width = fWidth;
  encoder.Height = fHeight;
  encoder.PixelFormat = IsHardwareCodec(params.VideoCodec) ? kPixelFormatNV12 : kPixelFormatYUV420P;
  encoder.Rec601 = fPassThrough ? fPassThrough->Rec601() : WritesRec601(params);
  fOutputMatrix = encoder.Rec601 ? vcs_BT601 : vcs_BT709;
  encoder.FrameRateNum = params.FrameRateNum;
  encoder.FrameRateDen = params.FrameRateDen;
  GetLog()->Write(u"TZylEncoder.Encode2, Num, Den= " + IntegerToText(params.FrameRateNum) + u", " +
          IntegerToText(params.FrameRateDen));
  const UString videoOptions = EncoderVideoOptions(params);
  encoder.OnVideoFrame = TVideoFrameProc::Bind<&TZylEncoder::EncoderVideoCallback>(this);
  encoder.SampleRate = params.SampleRate;
  encoder.AudioCodecName = params.AudioCodec;
  encoder.ChannelLayout = 3;  // front left and front right
  encoder.AudioBitRate = ClampToInt32(int64_t{params.AudioRate} * 1000);

  // The muxer takes the container from the output's name, not the partial file's.
  if (!fHasSound) {
    if (encoder.OpenFile(fOutputStream.Get(), outputFile, videoOptions, UString(), TFFEncoder::kVideoOnly, true))
      return true;
    NoteEncoderFailure();
    return false;
  }
  if (!SetUpSound(params.SampleRate)) {
    GetLog()->Write(u"Exit by audio format");
    NoteFailureText(u"The sound could not be converted to the output's format");
    return false;
  }
  encoder.OnAudioData = TAudioDataProc::Bind<&TZylEncoder::EncoderAudioCallback>(this);
  if (!encoder.OpenFile(fOutputStream.Get(), outputFile, videoOptions, UString(), TFFEncoder::kVideoAndAudio,
                        true)) {
    GetLog()->Write(u"Failed to CreateFile");
    NoteEncoderFailure();
    return false;
  }
  return true;
}

bool TZylEncoder::SetUpSound(int32_t sampleRate) {
  if (!fAudioSource || sampleRate <= 0) return false;
  TAudioFormat wanted = fAudioSource->Format;
  wanted.SampleRate = sampleRate;
  fAudioSource = ConvertAudioSource(std::move(fAudioSource), wanted);
  if (!fAudioSource) return false;
  const TAudioFormat& format = fAudioSource->Format;
  TFFEncoder& encoder = *fEncoder;
  encoder.InputSampleRate = format.SampleRate;
  encoder.InputChannelLayout = static_cast<int64_t>(ChannelMaskOf(format.Channels, format.ChannelSet));
  encoder.InputChannels = format.Channels;
  encoder.InputSampleFormat = AVSampleFormatOf(format);
  return encoder.InputSampleFormat >= 0;
}

void TZylEncoder::OpenSoundAhead() {
  // The encoder thread waits until the pointer is cleared, however the
  // opening ends, and only reads it till then.
  const TOnExit opened([this] {
    TMonitorGuard guard(*this);
    fSoundOpening.Reset();
  });
  if (!fSoundOpening) return;
  try {
    fSoundOpening->OpenDueItems();
  } catch (const std::exception& error) {
    // The encode runs already: what is not open yet opens, or fails, as the
    // encoder thread reads it.
    GetLog()->Write(u"Sound not opened ahead: " + Utf8ToUtf16(error.what()));
  }
}

void TZylEncoder::CloseRenderMonitor() {
  if (!fMonitor) return;
  fMonitor->Terminate();
  fMonitor->WaitForThread();
  fMonitor->ReleaseResources();
  fMonitor.Reset();
}

void TZylEncoder::Cleanup() {
  CloseRenderMonitor();
  fAudioSource.Reset();
  fPassThrough.Reset();
  fLatestFrame.Reset();
  fPreviewBitmaps.clear();
  fEncoder.Reset();
  fOutputStream.Reset();
  TActiveMonitor::Cleanup();
}

// --- TZylEncoder: the encoder thread ---------------------------------------------------

void TZylEncoder::EncoderThreadProc() {
  // The output is closed and the end recorded however the loop is left.
  struct TFinish {
    TZylEncoder* Job;
    ~TFinish() {
      TFFEncoder* encoder = Job->fEncoder.Get();
      // fAllDelivered is only written on this thread. A stopped or failed
      // encode's output is deleted: the encoders' backlog is dropped, not
      // encoded, so a stop ends the thread at once.
      const bool delivered = Job->fAllDelivered && !encoder->IsFailed();
      encoder->CloseFile(delivered);
      const bool placed = Job->PlaceOutput(delivered && !encoder->IsFailed());
      TMonitorGuard guard(*Job);
      Job->fDone = placed;
      Job->fThreadEnded = true;
    }
  } finish{this};
  try {
    while (!TerminateRequested() && !fAllDelivered)
      if ((!fEncoder->Encode() || OutputUnlinked()) && StepCannotRecover()) break;
  } catch (const std::exception& error) {
    // A source that raises as it is read (a sound file gone bad) ends the
    // encode with its reason; a stopped job has failed at nothing.
    if (!TerminateRequested()) NoteFailureText(Utf8ToUtf16(error.what()));
  }
}

bool TZylEncoder::OutputUnlinked() const {
  const auto* file = dynamic_cast<const TFileStream*>(fOutputStream.Get());
  struct stat info {};
  return file && ::fstat(file->Handle(), &info) == 0 && info.st_nlink == 0;
}

void TZylEncoder::NoteStreamFailure() {
  if (auto* file = dynamic_cast<TFileStream*>(fOutputStream.Get())) NoteFailure(file->LastError());
}

bool TZylEncoder::PlaceOutput(bool complete) {
  NoteStreamFailure();
  if (auto* file = dynamic_cast<TFileStream*>(fOutputStream.Get())) {
    // A full disk may only show when the data reaches it.
    if (complete && ::fsync(file->Handle()) != 0) {
      NoteFailure(errno);
      complete = false;
    }
  }
  fOutputStream.Reset();
  if (complete && RenamePath(fPartialFile, fOutputFile)) return true;
  if (complete) NoteFailure(errno);
  DeleteFileIfExists(fPartialFile);
  return false;
}

void TZylEncoder::NoteFailure(int32_t error) {
  if (error != 0) NoteFailureText(SystemErrorText(error));
}

void TZylEncoder::NoteFailureText(const UString& text) {
  GetLog()->Write(u"TZylEncoder: " + fOutputFile + u": " + text);
  TMonitorGuard guard(*this);
  if (fFailureText.empty()) fFailureText = text;
}

void TZylEncoder::NoteEncoderFailure() {
  const UString& text = fEncoder->FailureText();
  NoteFailureText(text.empty() ? UString(u"The encoder could not open the output") : text);
}

bool TZylEncoder::StepCannotRecover() {
  const UString why = UnrecoverableStep();
  if (why.empty()) return false;
  // A stopped job has failed at nothing.
  if (TerminateRequested()) return true;
  // A write the system refused says why in its own words ("File too large").
  if (fEncoder->IsFailed()) NoteStreamFailure();
  NoteFailureText(why);
  return true;
}

UString TZylEncoder::UnrecoverableStep() {
  const auto either = [](const UString& text, const char16_t* otherwise) {
    return text.empty() ? UString(otherwise) : text;
  };
  if (fEncoder->IsFailed()) return either(fEncoder->FailureText(), u"The encoder failed");
  if (OutputUnlinked()) return SystemErrorText(ENOENT);
  if (fAudioFailed) return u"The sound could not be read";
  if (fClipFailed) return either(fClipFailureText, u"A frame of the clip could not be decoded");
  if (fMonitor->Failed()) return either(fMonitor->FailureText(), u"The rendering failed");
  // Clips passed through have no rendering to wait for.
  if (fPassThrough && fPassThrough->ShowsEverySlide()) return {};
  const TThreadRenderPool* pool = fMonitor->Pool();
  return !pool || pool->IsClosed() ? UString(u"The rendering stopped before the last frame") : UString();
}

// --- TZylEncoder: callbacks -----------------------------------------------------------

void TZylEncoder::WaitWhilePaused() {
  while (fPaused && !TerminateRequested()) Wait();
}

bool TZylEncoder::EncoderVideoCallback(TFFEncoder* encoder, AVFrame* frame, int32_t index) {
  {
    TMonitorGuard guard(*this);
    WaitWhilePaused();
    fPrePass = false;
    // A stopped job sends nothing more and is not done.
    if (TerminateRequested()) return false;
    if (index >= DeliveredFrameCount(fDurationMs, fFrameRate)) {
      fProgress = 100;
      fAllDelivered = true;
      return index == 0;  // an empty show still gives one (blank) frame
    }
  }
  UpdateElapsed();
  {
    TMonitorGuard guard(*this);
    fProgress = EncodeProgress(index, fDurationMs, fFrameRate, fPrePassShare);
  }
  const bool passed = fPassThrough && fPassThrough->Shows(index);
  if (!(passed ? ClipFrame(encoder, index, frame) : DrawnFrame(encoder, index, frame))) return false;
  if (index + 1 >= DeliveredFrameCount(fDurationMs, fFrameRate)) {
    TMonitorGuard guard(*this);
    fProgress = 100;
    fAllDelivered = true;
  }
  return true;
}

bool TZylEncoder::DrawnFrame(TFFEncoder* encoder, int32_t index, AVFrame* frame) {
  TThreadRenderPool* pool = fMonitor->Pool();
  const int32_t slot = pool ? pool->HoldFrame(index) : -1;
  if (slot < 0) return false;
  // The GPU made the planes in the slot. The encoder takes them where they
  // lie (libx264 copies its input as it is sent); an encoder of another
  // layout (NV12) gets them repacked into its own picture.
  const TSlotPicture planes(pool, slot, frame->width, frame->height);
  if (TerminateRequested()) return false;
  const AVFrame* picture = planes.Picture();
  if (!picture || !encoder->SendPictureOf(picture)) {
    CopyYuv420Planes(*pool->Slot(slot), frame);
    picture = frame;
  }
  KeepPreviewOf(picture, index);
  return true;
}

void TZylEncoder::KeepPreviewOf(const AVFrame* frame, int32_t index) {
  TRef<TSysBitmap> preview;
  {
    TMonitorGuard guard(*this);
    // A picture is converted only once the window has taken the last one;
    // the show's last frame is the one it keeps at the end.
    const bool last = index + 1 >= DeliveredFrameCount(fDurationMs, fFrameRate);
    if (!fPreviewWanted && !last) return;
    fPreviewWanted = false;
    ++fPreviewsMade;
    const TPoint size = PreviewSizeFor({frame->width, frame->height}, fPreviewArea);
    if (size.X <= 0 || size.Y <= 0) return;
    preview = TakePreviewBitmap(size);
  }
  // Made outside the lock: the window's polling does not wait for it.
  if (DrawPreviewOfFrame(frame, *preview, fOutputMatrix)) KeepLatestFrame(std::move(preview));
}

int32_t TZylEncoder::PreviewsMade() {
  TMonitorGuard guard(*this);
  return fPreviewsMade;
}

void TZylEncoder::SetPreviewArea(TPoint area) {
  if (area.X <= 0 || area.Y <= 0) return;
  TMonitorGuard guard(*this);
  fPreviewArea = area;
}

bool TZylEncoder::ClipFrame(TFFEncoder* encoder, int32_t index, AVFrame* frame) {
  if (TerminateRequested()) return false;
  const AVFrame* picture = fPassThrough->Picture(index, frame);
  // The decoder's own picture goes to the encoder by reference, never
  // copied. A clip frame that does not decode now never will.
  if (!picture || (picture != frame && !encoder->SendPictureOf(picture))) {
    fClipFailureText = picture ? u"The encoder did not take the clip's picture of frame " + IntegerToText(index)
                               : fPassThrough->FailureText();
    fClipFailed = true;
    return false;
  }
  KeepPreviewOf(picture, index);
  return true;
}

int32_t TZylEncoder::EncoderAudioCallback(TFFEncoder*, uint8_t* buffer, int32_t count) {
  {
    TMonitorGuard guard(*this);
    WaitWhilePaused();
    while (fSoundOpening && !TerminateRequested()) Wait();
    fPrePass = false;
    if (TerminateRequested()) return -1;
  }
  if (!fAudioSource) return 0;
  const int32_t read = fAudioSource->Read(buffer, count);
  // A source that fails once would fail every later step too.
  if (read < 0) fAudioFailed = true;
  return read;
}

void TZylEncoder::EncoderPrePassCallback(TBitmap* picture, double, double overallFraction) {
  TRef<TSysBitmap> copy;
  {
    TMonitorGuard guard(*this);
    WaitWhilePaused();
    fPrePass = true;
    fPrePassShare = overallFraction;
    fProgress = 99.9 * overallFraction;
    if (picture && picture->Width() > 0 && picture->Height() > 0)
      copy = TakePreviewBitmap({picture->Width(), picture->Height()});
  }
  UpdateElapsed();
  if (!copy) return;
  copy->CopyFromBitmap(picture);
  KeepLatestFrame(std::move(copy));
}

// --- TZylEncoder: state ------------------------------------------------------------------

int32_t TZylEncoder::ElapsedNow() const {
  if (fFrozenElapsedMs != 0) return fFrozenElapsedMs;
  // A paused job's time stands still until it resumes.
  if (fPaused) return fPausedElapsedMs;
  return fStarted ? ClampToInt32(ClockMs() - fStartTick) : 0;
}

void TZylEncoder::UpdateElapsed() {
  TMonitorGuard guard(*this);
  fElapsedMs = ElapsedNow();
}

void TZylEncoder::Stop() {
  {
    TMonitorGuard guard(*this);
    if (fFrozenElapsedMs == 0) fFrozenElapsedMs = ElapsedNow();
  }
  // The job's flag first: the encoder thread then takes the rendering that
  // ends below for the stop, never for a failure of its own.
  Terminate();
  if (fMonitor) fMonitor->Terminate();
}

void TZylEncoder::SetPaused(bool paused) {
  TMonitorGuard guard(*this);
  if (paused == fPaused) return;
  if (paused)
    fPausedElapsedMs = fElapsedMs = ElapsedNow();
  else
    fStartTick = ClockMs() - fPausedElapsedMs;
  fPaused = paused;
}

bool TZylEncoder::IsPaused() {
  TMonitorGuard guard(*this);
  return fPaused;
}

bool TZylEncoder::IsThreadEnded() {
  TMonitorGuard guard(*this);
  return fThreadEnded;
}

bool TZylEncoder::IsDone() {
  TMonitorGuard guard(*this);
  return fDone;
}

UString TZylEncoder::FailureText() {
  TMonitorGuard guard(*this);
  return fFailureText;
}

bool TZylEncoder::IsPrePass() {
  TMonitorGuard guard(*this);
  return fPrePass;
}

int32_t TZylEncoder::GetElapsedMs() {
  TMonitorGuard guard(*this);
  return fElapsedMs;
}

double TZylEncoder::GetProgress() {
  TMonitorGuard guard(*this);
  return fProgress;
}

// --- TZylEncoder: frames -------------------------------------------------------------

TRef<TSysBitmap> TZylEncoder::TakePreviewBitmap(TPoint size) {
  const auto sized = [size](const TRef<TSysBitmap>& bitmap) {
    return bitmap->Width() == size.X && bitmap->Height() == size.Y;
  };
  // Free: neither the latest preview nor an image of the window holds it.
  // Only this job hands the bitmaps out, so a free one stays free.
  const auto isFree = [](const TRef<TSysBitmap>& bitmap) { return bitmap->RefCount() == 1; };
  for (const TRef<TSysBitmap>& bitmap : fPreviewBitmaps)
    if (isFree(bitmap) && sized(bitmap)) return bitmap;
  // A new size or a window that holds on to its pictures: the list stays
  // as short as the pictures in use, and a held bitmap dropped from it is
  // freed by its holder.
  std::erase_if(fPreviewBitmaps, [&](const TRef<TSysBitmap>& bitmap) { return isFree(bitmap) && !sized(bitmap); });
  if (fPreviewBitmaps.size() >= kKeptPreviews) fPreviewBitmaps.erase(fPreviewBitmaps.begin());
  fPreviewBitmaps.push_back(NewSysDirectWrapper(size.X, size.Y, FormatR8G8B8));
  return fPreviewBitmaps.back();
}

void TZylEncoder::KeepLatestFrame(TRef<TSysBitmap> frame) {
  TMonitorGuard guard(*this);
  fLatestFrame = std::move(frame);
}

TRef<TImage> TZylEncoder::GetPreview() {
  TRef<TSysBitmap> frame;
  {
    TMonitorGuard guard(*this);
    frame = std::move(fLatestFrame);
    fPreviewWanted = true;
  }
  if (!frame) return nullptr;
  return ImageFromBitmap(frame.Detach(), true, u"EncoderPreview");
}

}  // namespace tamrel
