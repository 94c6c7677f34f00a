#include "encoder/job/ZylEncoder.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/audio/kxAudioFormat.h"
#include "core/log/kpLog.h"
#include "core/streams/kxStream.h"
#include "core/time/kxClock.h"
#include "formats/objtext/kxIni.h"
#include "encoder/ffmpeg/FFEncoder.h"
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

uint8_t PreviewLevel(double value) {
  if (value < 0) return 0;
  if (value > 255) return 255;
  return static_cast<uint8_t>(value);  // cut toward zero
}

// The Y bytes of one rendered row into a row of the luma plane.
void CopyLumaRow(const uint8_t* source, uint8_t* luma, int32_t width) {
  for (int32_t x = 0; x < width; ++x) luma[x] = source[x * kPixelBytes + kY];
}

// Calls chroma(row of blocks, top source row, block count) after the luma
// of both rows of each block row is in place.
template <class ChromaRow>
void RepackFrame(TSysBitmap* source, AVFrame* frame, ChromaRow&& chroma) {
  const int32_t width = std::min(source->Width(), frame->width);
  const int32_t height = std::min(source->Height(), frame->height);
  const int32_t blocks = (width + 1) / 2;
  for (int32_t y = 0; y < height; y += 2) {
    const uint8_t* top = source->Row(y);
    uint8_t* luma = frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0];
    CopyLumaRow(top, luma, width);
    if (y + 1 < height) CopyLumaRow(source->Row(y + 1), luma + frame->linesize[0], width);
    chroma(y / 2, top, blocks);
  }
}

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

double EncodeProgress(int32_t index, int32_t durationMs, double fps, double prePassShare) {
  const double p = index / (durationMs * fps * 0.001);
  return 99.9 * ((1 - prePassShare) * p + prePassShare);
}

void PreviewPixel(const uint8_t* crCbY, uint8_t* bgr) {
  const double cr = crCbY[kCr] - 128.0, cb = crCbY[kCb] - 128.0;
  const double c = 1.1644 * (crCbY[kY] - 16.0);
  bgr[2] = PreviewLevel(c + 1.596 * cr);
  bgr[1] = PreviewLevel(c - 0.813 * cr - 0.391 * cb);
  bgr[0] = PreviewLevel(c + 2.018 * cb);
}

TRef<TSysBitmap> PreviewBitmapOfYUV(TSysBitmap* yuv) {
  TRef<TSysBitmap> rgb = NewSysDirectWrapper(yuv->Width(), yuv->Height(), FormatR8G8B8);
  for (int32_t y = 0; y < yuv->Height(); ++y) {
    const uint8_t* in = yuv->Row(y);
    uint8_t* out = rgb->Row(y);
    for (int32_t x = 0; x < yuv->Width(); ++x) PreviewPixel(in + x * kPixelBytes, out + x * kPixelBytes);
  }
  return rgb;
}

void RepackYUV420P(TSysBitmap* source, AVFrame* frame) {
  RepackFrame(source, frame, [frame](int32_t row, const uint8_t* top, int32_t blocks) {
    uint8_t* cb = frame->data[1] + static_cast<ptrdiff_t>(row) * frame->linesize[1];
    uint8_t* cr = frame->data[2] + static_cast<ptrdiff_t>(row) * frame->linesize[2];
    for (int32_t c = 0; c < blocks; ++c) {
      const uint8_t* pixel = top + c * 2 * kPixelBytes;
      cb[c] = pixel[kCb];
      cr[c] = pixel[kCr];
    }
  });
}

void RepackNV12(TSysBitmap* source, AVFrame* frame) {
  RepackFrame(source, frame, [frame](int32_t row, const uint8_t* top, int32_t blocks) {
    uint8_t* pairs = frame->data[1] + static_cast<ptrdiff_t>(row) * frame->linesize[1];
    for (int32_t c = 0; c < blocks; ++c) {
      const uint8_t* pixel = top + c * 2 * kPixelBytes;
      pairs[2 * c] = pixel[kCb];
      pairs[2 * c + 1] = pixel[kCr];
    }
  });
}

// --- TZylEncoder: setting up ----------------------------------------------------------

TZylEncoder::TZylEncoder() = default;
TZylEncoder::~TZylEncoder() = default;

TRef<TRenderMonitor> TZylEncoder::NewRenderMonitor() { return MakeRef<TRenderMonitor>(); }

bool TZylEncoder::IsHardwareCodec(const UString& videoCodec) const { return IsHardwareVideoCodec(videoCodec); }

bool TZylEncoder::Encode2(const UString& projectFile, const UString& outputFile, const TEncoderParams& params) {
  // One encode per job.
  if (State() != as_NotStarted || fEncoder) return false;
  fHardwareCodec = IsHardwareCodec(params.VideoCodec);
  fWidth = params.FrameWidth;
  fHeight = params.FrameHeight;
  // Nothing could be rendered or timed without a size and a rate.
  if (fWidth <= 0 || fHeight <= 0 || params.FrameRateNum <= 0 || params.FrameRateDen <= 0) return false;
  if (fWidth > kMaxEncodeFrameSide || fHeight > kMaxEncodeFrameSide ||
      int64_t{fWidth} * fHeight > kMaxEncodeFramePixels) {
    GetLog()->Write(u"Frame size too large: " + IntegerToText(fWidth) + u"x" + IntegerToText(fHeight));
    return false;
  }
  fFrameRate = static_cast<double>(params.FrameRateNum) / params.FrameRateDen;
  {
    TMonitorGuard guard(*this);
    fElapsedMs = fFrozenElapsedMs = fPausedElapsedMs = 0;
    fStarted = false;
    fProgress = fPrePassShare = 0;
    fAllDelivered = fDone = fThreadEnded = fAudioFailed = false;
  }
  if (!fMonitor && !OpenRenderMonitor(projectFile, params)) return false;
  fDurationMs = fMonitor->DurationMs();

  const bool ready = SetUpEncoder(outputFile, params);
  if (ready) {
    {
      TMonitorGuard guard(*this);
      fStartTick = ClockMs();
      fStarted = true;
    }
    if (StartThread(TWorkProc::Bind<&TZylEncoder::EncoderThreadProc>(this))) return true;
  }
  // A failed job keeps no thread, no encoder and no half-made file.
  const bool created = static_cast<bool>(fOutputStream);
  fEncoder.Reset();
  fOutputStream.Reset();
  fAudioSource.Reset();
  CloseRenderMonitor();
  if (created) DeleteFileIfExists(outputFile);
  return false;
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
                               .Rec601 = (params.Flags & ef_Rec601) != 0,
                               .FillMode = (params.Flags & ef_FillMode) != 0,
                               .SkipProjectHook = false};
  if (fMonitor->Open(projectFile, options)) return true;
  CloseRenderMonitor();
  return false;
}

void TZylEncoder::ProjectOpened(TIniFile* project) {
  fHasSound = ProjectHasAudibleMusic(project) || ProjectHasAudibleVideo(project);
  if (fHasSound) fAudioSource = CreateShowAudioSource(project, kSoundtrackRate, nullptr);
}

bool TZylEncoder::SetUpEncoder(const UString& outputFile, const TEncoderParams& params) {
  fEncoder = MakeRef<TFFEncoder>();
  TFFEncoder& encoder = *fEncoder;
  encoder.VideoCodecName = params.VideoCodec;
  const bool constantQuality = (params.Flags & ef_QualityMode) != 0 || params.VideoCodec == u"huffyuv";
  encoder.VideoBitRate = constantQuality ? 0 : ClampToInt32(int64_t{params.VideoRate} * 1000);
  encoder.Width = fWidth;
  encoder.Height = fHeight;
  encoder.PixelFormat = fHardwareCodec ? kPixelFormatNV12 : kPixelFormatYUV420P;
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

  fOutputStream = OpenWriteStream(outputFile, true);
  if (!fOutputStream) return false;
  if (!fHasSound) return encoder.OpenFile(fOutputStream.Get(), outputFile, videoOptions, UString(),
                                          TFFEncoder::kVideoOnly, true);
  if (!SetUpSound(params.SampleRate)) {
    GetLog()->Write(u"Exit by audio format");
    return false;
  }
  encoder.OnAudioData = TAudioDataProc::Bind<&TZylEncoder::EncoderAudioCallback>(this);
  if (!encoder.OpenFile(fOutputStream.Get(), outputFile, videoOptions, UString(), TFFEncoder::kVideoAndAudio,
                        true)) {
    GetLog()->Write(u"Failed to CreateFile");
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
  fRecycled.clear();
  fLatestFrame.Reset();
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
      encoder->CloseFile(true);
      const bool closedWell = !encoder->IsFailed();
      Job->fOutputStream.Reset();
      TMonitorGuard guard(*Job);
      Job->fDone = Job->fAllDelivered && closedWell;
      Job->fThreadEnded = true;
    }
  } finish{this};
  while (!TerminateRequested() && !fAllDelivered)
    if (!fEncoder->Encode() && StepCannotRecover()) break;
}

bool TZylEncoder::StepCannotRecover() {
  if (fEncoder->IsFailed() || fAudioFailed || fMonitor->Failed()) return true;
  const TThreadRenderPool* pool = fMonitor->Pool();
  return !pool || pool->IsClosed();
}

// --- TZylEncoder: callbacks -----------------------------------------------------------

void TZylEncoder::WaitWhilePaused() {
  while (fPaused && !TerminateRequested()) Wait();
}

bool TZylEncoder::EncoderVideoCallback(TFFEncoder*, AVFrame* frame, int32_t index) {
  {
    TMonitorGuard guard(*this);
    WaitWhilePaused();
    fPrePass = false;
    // A stopped job sends nothing more and is not done.
    if (TerminateRequested()) return false;
    if (index >= RenderFrameCount(fDurationMs, fFrameRate)) {
      fProgress = 100;
      fAllDelivered = true;
      return true;  // the encoder sends the last frame once more
    }
  }
  UpdateElapsed();
  TRef<TSysBitmap> bitmap = TakeRecycledBitmap(fWidth, fHeight);
  {
    TMonitorGuard guard(*this);
    fProgress = EncodeProgress(index, fDurationMs, fFrameRate, fPrePassShare);
  }
  const bool delivered = fMonitor->GetFrame(index, bitmap.Get()) && !TerminateRequested();
  if (!delivered) {
    RecycleBitmap(std::move(bitmap));
    return false;
  }
  if (fHardwareCodec)
    RepackNV12(bitmap.Get(), frame);
  else
    RepackYUV420P(bitmap.Get(), frame);
  KeepLatestFrame(std::move(bitmap), false);
  return true;
}

int32_t TZylEncoder::EncoderAudioCallback(TFFEncoder*, uint8_t* buffer, int32_t count) {
  {
    TMonitorGuard guard(*this);
    WaitWhilePaused();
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
    if (picture) copy = TakeRecycledBitmap(picture->Width(), picture->Height());
  }
  UpdateElapsed();
  if (!copy) return;
  copy->CopyFromBitmap(picture);
  KeepLatestFrame(std::move(copy), true);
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
  if (fMonitor) fMonitor->Terminate();
  Terminate();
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

TRef<TSysBitmap> TZylEncoder::TakeRecycledBitmap(int32_t width, int32_t height) {
  {
    TMonitorGuard guard(*this);
    for (auto it = fRecycled.rbegin(); it != fRecycled.rend(); ++it) {
      if ((*it)->Width() != width || (*it)->Height() != height) continue;
      TRef<TSysBitmap> bitmap = std::move(*it);
      fRecycled.erase(std::next(it).base());
      return bitmap;
    }
  }
  return NewSysDirectWrapper(width, height, FormatR8G8B8);
}

void TZylEncoder::RecycleBitmap(TRef<TSysBitmap> bitmap) {
  if (!bitmap) return;
  TMonitorGuard guard(*this);
  fRecycled.push_back(std::move(bitmap));
}

void TZylEncoder::KeepLatestFrame(TRef<TSysBitmap> frame, bool rgb) {
  TMonitorGuard guard(*this);
  RecycleBitmap(std::move(fLatestFrame));
  fLatestFrame = std::move(frame);
  fLatestFrameIsRGB = rgb;
}

TRef<TImage> TZylEncoder::GetPreview() {
  TRef<TSysBitmap> frame;
  bool rgb = false;
  {
    TMonitorGuard guard(*this);
    frame = std::move(fLatestFrame);
    rgb = fLatestFrameIsRGB;
  }
  if (!frame) return nullptr;
  if (!rgb) {
    TRef<TSysBitmap> preview = PreviewBitmapOfYUV(frame.Get());
    RecycleBitmap(std::move(frame));
    frame = std::move(preview);
  }
  return ImageFromBitmap(frame.Detach(), true, u"EncoderPreview");
}

}  // namespace tamrel
