#include "media/ffmpeg/FFMpegVideoSource2.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <vector>

#include "core/containers/kxHashUtils.h"
#include "core/files/kpFileUtils.h"
#include "core/files/kxFileCopyUtils.h"
#include "core/files/kxTempFolders.h"
#include "core/files/linuxFolders.h"
#include "core/log/kpLog.h"
#include "core/streams/kpFileStream.h"
#include "core/streams/kxStream.h"
#include "core/text/kxUTF8.h"
#include "core/threads/SysLock.h"
#include "formats/objtext/kxIni.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/bitmaps/kxYUVImage.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "media/ffmpeg/FFMpegUtils2.h"
#include "media/ffmpeg/FFMpegVideo.h"
#include "media/ffmpeg/FFmpegApi.h"
#include "media/ffmpeg/FFmpegLogCapture.h"
#include "media/ffmpeg/FrameReference.h"

namespace tamrel {

UString VideoFilterPresetsFile;

namespace {

// Decoding forward is preferred up to this far ahead, so that playback at
// the source's own rate never seeks.
constexpr double kForwardReachUs = 100000;
// Failed positionings in a row under hardware decoding before software takes over.
constexpr int32_t kMaxHardwareErrors = 5;

std::atomic<int32_t> gHardwareSlots{0};

// File name to transform-file path. The folder is made on first use without
// the lock: two threads may each make one, and one of them stays unused.
struct TTransformFiles {
  std::mutex Lock;
  TIntHashList Index;
  std::vector<UString> Paths;
  UString Folder;

  bool Find(const std::string& key, UString& path) {
    std::lock_guard guard(Lock);
    const int32_t slot = HashIndexFind(Index, key, -1);
    if (slot < 0) return false;
    path = Paths[slot];
    return true;
  }
  // A key already present keeps its first path.
  UString Add(const std::string& key, const UString& path) {
    std::lock_guard guard(Lock);
    const int32_t slot = HashIndexFind(Index, key, -1);
    if (slot >= 0) return Paths[slot];
    if (Paths.size() == Paths.capacity()) Paths.reserve(std::max<std::size_t>(16, Paths.capacity() * 2));
    HashIndexAdd(Index, key, static_cast<int32_t>(Paths.size()));
    Paths.push_back(path);
    return path;
  }
  UString CurrentFolder() {
    std::lock_guard guard(Lock);
    return Folder;
  }
  void SetFolder(const UString& folder) {
    std::lock_guard guard(Lock);
    Folder = folder;
  }
  void Clear() {
    std::lock_guard guard(Lock);
    HashIndexInit(Index);
    Paths.clear();
    Folder.clear();
  }
};

TTransformFiles gTransformFiles;
TFrameSourceFactory gPreviousFFmpegFactory;

void LogHardware(const UString& text) { GetLog()->Write(u"ffmpeg. " + text); }

TRef<TStream> OpenReadOnly(const UString& fileName) {
  try {
    return TFileStream::CreateOpen(fileName, am_Read, dm_DenyNone, om_OpenExisting);
  } catch (const std::exception&) {
    return nullptr;
  }
}

// Backslash before every character of the set.
UString EscapeChars(const UString& text, std::u16string_view special) {
  UString result;
  result.reserve(text.size() + 8);
  for (const char16_t c : text) {
    if (special.find(c) != std::u16string_view::npos) result += u'\\';
    result += c;
  }
  return result;
}

// The transform folder, made again when it has vanished.
UString TransformFolder() {
  UString folder = gTransformFiles.CurrentFolder();
  if (!folder.empty() && PathIsFolder(folder)) return folder;
  folder = NewTempFolder(true, false);
  gTransformFiles.SetFolder(folder);
  return folder;
}

// A copy of the transform file in a folder of its own, so that an analysis
// writing the file again meanwhile is not read half-done; the file itself
// when copying fails.
UString TransformFileCopy(const UString& trfPath) {
  try {
    const UString copy = NewTempFolder(true, false) + ExtractNamePart(trfPath);
    if (CopyFileWithCopier(trfPath, copy, false, false, true) == fcr_Ok) return copy;
  } catch (const std::exception&) {
  }
  return trfPath;
}

int32_t OnlineDecodingThreads() {
  const int32_t count = std::max(ProcessorCount(), 1);
  return count == 8 ? 6 : count;
}

int32_t DecodingThreads(int32_t most, int32_t wanted) {
  return most > 0 ? std::min(wanted, most) : wanted;
}

// The frame rate of a stream; 0 when the stream does not tell.
double FrameRateOf(const TVideoStreamInfo& info) {
  return info.FrameRate.Den > 0 && info.FrameRate.Num > 0 ? static_cast<double>(info.FrameRate.Num) / info.FrameRate.Den
                                                          : 0;
}

UString CodecClass(int32_t codecId) {
  switch (codecId) {
    case AV_CODEC_ID_MPEG2VIDEO: return u"MPEG2";
    case AV_CODEC_ID_MPEG4: return u"MPEG4";
    case AV_CODEC_ID_H264: return u"H264";
    case AV_CODEC_ID_VP9: return u"VP9";
    case AV_CODEC_ID_HEVC: return u"HEVC";
    default: return u"OTHER";
  }
}

// The stream's matrix tag; an untagged stream is read as players read it.
TVideoColorSpace ColorSpaceOf(const TVideoStreamInfo& info) {
  switch (info.ColorSpace) {
    case AVCOL_SPC_BT709:
    case AVCOL_SPC_SMPTE240M: return vcs_BT709;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: return vcs_BT2020;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
    case AVCOL_SPC_FCC: return vcs_BT601;
    default: return ConventionalColorSpace({info.Width, info.Height});
  }
}

TRef<TFrameSource> CreateFFmpegFrameSource(TStream* stream, bool ownsStream, const UString& fileName,
                                           const TVideoExtParams& ext) {
  if (!stream) return nullptr;
  // The source takes over an owned stream and lets go of it when no decoder opens.
  TRef<TVideoSource2> source = MakeRef<TVideoSource2>(stream, ownsStream, fileName, ext);
  if (!source->Decoder) return nullptr;
  return source;
}

}  // namespace

int32_t FeedingDecodingThreads(TPoint frameSize, double frameRate, int64_t bitRate, int32_t processors) {
  constexpr double kSecondsPerMegapixel = 0.002, kSecondsPerMegabit = 0.017;
  constexpr double kTimesFasterThanPlaying = 8;
  constexpr double kUsualFrameRate = 25;
  // Unknown: a camera's detail, about a bit per pixel.
  constexpr double kUsualBitsPerPixel = 1;
  const int32_t most = std::max(processors, 1);
  if (frameSize.X <= 0 || frameSize.Y <= 0) return std::min(2, most);
  const double rate = frameRate > 0 ? frameRate : kUsualFrameRate;
  const double megapixels = static_cast<double>(frameSize.X) * frameSize.Y / 1e6 * rate;
  const double megabits = bitRate > 0 ? static_cast<double>(bitRate) / 1e6 : megapixels * kUsualBitsPerPixel;
  const double cost = kSecondsPerMegapixel * megapixels + kSecondsPerMegabit * megabits;
  const double wanted = std::max(std::ceil(cost * kTimesFasterThanPlaying), 2.0);
  return static_cast<int32_t>(std::min(wanted, static_cast<double>(most)));
}

// --- Hardware slots ----------------------------------------------------------------------

bool AcquireHardwareSlot() {
  if (gHardwareSlots.fetch_add(1, std::memory_order_acq_rel) + 1 <= TVideoSource2::kMaxHardwareSlots) return true;
  gHardwareSlots.fetch_sub(1, std::memory_order_acq_rel);
  return false;
}

void ReleaseHardwareSlot() { gHardwareSlots.fetch_sub(1, std::memory_order_acq_rel); }

int32_t HardwareSlotsInUse() { return gHardwareSlots.load(std::memory_order_acquire); }

// --- Presets and paths ---------------------------------------------------------------------

UString VideoFilterPresetsPath() {
  return VideoFilterPresetsFile.empty() ? AppResourcesFolder() + u"/videofilters.ini" : VideoFilterPresetsFile;
}

UString EscapeFilterPath(const UString& path) {
  // The option parser reads a quoted value literally; a quote inside ends
  // the quotes, gives an escaped quote and opens them again.
  UString quoted = u"'";
  for (const char16_t c : path) quoted += c == u'\'' ? UString(u"'\\''") : UString(1, c);
  quoted += u'\'';
  // The graph parser removes one level of quotes and escapes before the
  // option parser sees the text, and ends the filter at , ; [ ].
  return EscapeChars(quoted, u"\\'[],;");
}

UString TrfFileName(const UString& fileName) {
  const std::string key = Utf16ToUtf8(fileName);
  UString path;
  if (gTransformFiles.Find(key, path)) return path;
  try {
    path = TransformFolder() + GUIDToText(NewGUID()) + u".trf";
  } catch (const std::exception&) {
    return {};  // no folder for transforms: nothing is stabilised
  }
  return gTransformFiles.Add(key, path);
}

// --- TVideoSource2 -------------------------------------------------------------------------

TVideoSource2::TVideoSource2(TStream* stream, bool ownsStream, const UString& fileName, const TVideoExtParams& ext,
                             THWDeviceState& device)
    : fDevice(device) {
  FileName = fileName;
  Stream = ownsStream ? TRef<TStream>::Adopt(stream) : TRef<TStream>::Share(stream);
  OwnsStream = ownsStream;
  Stabilize = ext.Stabilize;
  Denoise = ext.Denoise;
  StabilizationLevel = ext.StabilizationLevel;
  DenoiseLevel = ext.DenoiseLevel;
  Zoom = ext.Zoom;
  MultiThread = ext.MultiThread;
  MaxThreads = ext.MaxThreads;
  ThreadsFollowClip = ext.ThreadsFollowClip;
  try {
    StreamStart = Stream ? Stream->GetPosition() : 0;
  } catch (const std::exception&) {
    StreamStart = 0;
  }
  HardwareDecoding = ext.UseHardware && !Stabilize && !Denoise && AcquireHardwareSlot();
  Presets = MakeRef<TIniFile>();
  Presets->LoadFromFile(VideoFilterPresetsPath());
  try {
    while (Stream && !OpenDecoder()) {
      Decoder.Reset();
      if (!HardwareDecoding) break;
      DropHardwareSlot();
      Stream->SetPosition(StreamStart);
    }
  } catch (const std::exception&) {
    Decoder.Reset();
    DropHardwareSlot();
  }
  // Nothing decodes this stream: it goes back to its owner now (an owned
  // one is released), not when the source goes.
  if (!Decoder) Stream.Reset();
}

void TVideoSource2::Cleanup() {
  Presets.Reset();
  fYUVConvertor.Reset();
  fScaleConvertor.Reset();
  fBitmapConvertor.Reset();
  fBGRAConvertor.Reset();
  Decoder.Reset();
  Stream.Reset();
  if (HardwareDecoding) DropHardwareSlot();
  TFrameSource::Cleanup();
}

void TVideoSource2::DropHardwareSlot() {
  if (!HardwareDecoding) return;
  ReleaseHardwareSlot();
  HardwareDecoding = false;
}

UString TVideoSource2::FilterDescription() {
  const auto preset = [&](const char16_t* key) { return IniReadSectionString(Presets.Get(), u"Main", key, {}); };
  const UString denoise = Denoise ? preset(DenoiseLevel == 1 ? u"DenoiseStrong" : u"DenoiseMedium") : UString();
  if (Stabilize) {
    const UString stabilization =
        preset(StabilizationLevel == 1 ? u"StabilizationStrong" : u"StabilizationMedium");
    const UString trf = TrfFileName(FileName);
    // Without a preset the options would stand alone and fail to parse.
    if (!stabilization.empty() && PathIsFile(trf)) {
      UString description = stabilization + u":zoom=" + IntegerToText(Zoom) + u":input=" +
                            EscapeFilterPath(TransformFileCopy(trf));
      if (!denoise.empty()) description += u", " + denoise;
      return description;
    }
  }
  return denoise;
}

int32_t TVideoSource2::WantedThreads() const {
  if (!ThreadsFollowClip) return OnlineDecodingThreads();
  const TVideoStreamInfo& info = Decoder->StreamInfo;
  return FeedingDecodingThreads({info.Width, info.Height}, FrameRateOf(info), info.BitRate, UsableProcessorCount());
}

bool TVideoSource2::OpenDecoder() {
  Decoder = MakeRef<TFFMpegVideo>(fDevice);
  Decoder->FilterDescription = FilterDescription();
  if (!Decoder->Open(Stream.Get(), FileName)) return false;
  // Hardware only where software would be slow, and never for AVCHD files.
  if (HardwareDecoding && (!Decoder->IsHighLoad() || HasExtension(FileName, u".mts"))) DropHardwareSlot();
  Decoder->HwRequested = HardwareDecoding;
  Decoder->ThreadsRequested =
      Decoder->SupportsThreads() && MultiThread ? DecodingThreads(MaxThreads, WantedThreads()) : 1;

  CurrentFrame = -1;
  bool opened = false;
  if (Decoder->DecodeNextFrame(TFFMpegVideo::kFirstFrameTime) && Decoder->FrameInfo.Valid) {
    opened = Decoder->OutputFrame && Decoder->FrameInfo.PixelFormat != -1;
    if (opened) FirstFrameDecoded = true;
    Params.Interlaced = Decoder->FrameInfo.InterlacedFrame;
    Params.TopFieldFirst = Decoder->FrameInfo.TopFieldFirst;
    CurrentFrame = CoveredFrom = 0;
  }

  const TVideoStreamInfo& info = Decoder->StreamInfo;
  Params.Size = {info.Width, info.Height};
  Params.Rotation = info.Rotation;
  Params.HasAlpha = info.HasAlpha;
  Params.ColorSpace = ColorSpaceOf(info);
  Params.HighBitDepth = info.PixelFormat == AV_PIX_FMT_YUV420P10LE || info.PixelFormat == AV_PIX_FMT_P010LE;
  switch (AspectRatioOf(info.DisplayAspect)) {
    case ar169: Params.Aspect = tva_169; break;
    case ar43: Params.Aspect = tva_43; break;
    default: Params.Aspect = tva_none; break;
  }
  if (info.FrameRate.Num != 0 && info.FrameRate.Den != 0) {
    Params.FrameRate = static_cast<double>(info.FrameRate.Num) / info.FrameRate.Den;
    FrameDurationUs = static_cast<double>(info.FrameRate.Den) * 1000000 / info.FrameRate.Num;
    FramesPerUs = 1 / FrameDurationUs;
  } else {
    Params.FrameRate = 0;
  }
  Params.FrameRateNum = info.FrameRate.Num;
  Params.FrameRateDen = info.FrameRate.Den;
  Params.FrameCount = static_cast<int32_t>(Decoder->FrameCount);
  Params.Codec = CodecClass(info.CodecID);
  Params.DurationMs = 0;
  return opened;
}

bool TVideoSource2::SeekTo(double timeUs) {
  // Far beyond any stream, and still a time FFmpeg can rescale.
  constexpr double kLatest = 1e18;
  const double time = std::isfinite(timeUs) ? std::clamp(std::trunc(timeUs), -kLatest, kLatest) : 0;
  return Decoder->SeekToTime(static_cast<int64_t>(time)) && Decoder->OutputFrame;
}

// The index of the frame the decoder delivered last, from its time.
int32_t TVideoSource2::DecodedFrameIndex() const {
  const int64_t frameTime = Decoder->FrameInfo.FrameTime;
  if (frameTime == AV_NOPTS_VALUE) return 0;
  const double index = std::trunc((FrameDurationUs * 0.5 + static_cast<double>(frameTime)) * FramesPerUs);
  return static_cast<int32_t>(std::clamp(index, 0.0, static_cast<double>(INT32_MAX)));
}

bool TVideoSource2::SeekFrame(int64_t index) {
  if (!Decoder) return false;
  index = std::clamp<int64_t>(index, 0, INT32_MAX);
  if (LastFrameKnown && index > LastGoodFrame) index = LastGoodFrame;
  const int64_t reach = static_cast<int64_t>(std::trunc(FramesPerUs * kForwardReachUs));
  bool ok = true;
  const int32_t wanted = static_cast<int32_t>(index);
  const int32_t before = CurrentFrame;
  // After a failed positioning (CurrentFrame -1) only a seek says where the
  // decoder stands, also for the first frames.
  if (CurrentFrame >= 0 && index >= CoveredFrom && index <= CurrentFrame) {
    // The frame the decoder stands on answers: nothing to decode.
  } else if (CurrentFrame < 0 || index < CurrentFrame || index > CurrentFrame + reach) {
    ok = SeekTo(static_cast<double>(index) * FrameDurationUs);
    if (!ok && !Decoder->AtEndOfFile()) ok = SeekTo(static_cast<double>(index) * FrameDurationUs + 1.0);
    if (!ok && Decoder->AtEndOfFile()) {
      const int32_t last = DecodedFrameIndex();
      ok = SeekTo(last * FrameDurationUs);
      if (ok) {
        LastGoodFrame = last;
        // A time-less frame reads as frame 0, which marks nothing.
        LastFrameKnown = last > 0;
        index = last;
      }
    }
    CurrentFrame = ok ? DecodedFrameIndex() : -1;
  } else {
    while (ok && CurrentFrame < index) ok = StepForward();
    // The step that failed counted one frame past the last.
    if (!ok) CurrentFrame = StandOnLastFrame(CurrentFrame - 1) ? LastGoodFrame : -1;
  }
  // A frame past the one asked for stands in for the frames left out.
  if (CurrentFrame != before) CoveredFrom = ok ? std::min(wanted, CurrentFrame) : CurrentFrame;
  if (ok) {
    HwErrors = 0;
    return true;
  }
  if (Decoder->AtEndOfFile() || !FirstFrameDecoded || !HardwareDecoding) return false;
  ++HwErrors;
  LogHardware(u"fHWErrors = " + IntegerToText(HwErrors));
  if (HwErrors <= kMaxHardwareErrors) return false;
  return FallBackToSoftware(index);
}

bool TVideoSource2::StepForward() {
  ++CurrentFrame;
  if (!Decoder->DecodeNextFrame(0)) return false;
  if (Decoder->FrameInfo.FrameTime != AV_NOPTS_VALUE) CurrentFrame = std::max(CurrentFrame, DecodedFrameIndex());
  return true;
}

bool TVideoSource2::StandOnLastFrame(int32_t counted) {
  if (!Decoder->AtEndOfFile() || !Decoder->OutputFrame) return false;
  // The frame's time tells its index also after damage dropped frames,
  // which the count of steps does not see.
  const int32_t last = Decoder->FrameInfo.FrameTime != AV_NOPTS_VALUE ? DecodedFrameIndex() : counted;
  if (last < 0) return false;
  LastGoodFrame = last;
  LastFrameKnown = true;
  return true;
}

bool TVideoSource2::FallBackToSoftware(int64_t index) {
  LogHardware(u"Fallback to software decoder");
  Decoder.Reset();
  DropHardwareSlot();
  FirstFrameDecoded = false;
  HwErrors = 0;
  try {
    Stream->SetPosition(StreamStart);
  } catch (const std::exception&) {
    return false;
  }
  if (!OpenDecoder()) {
    Decoder.Reset();
    return false;
  }
  return SeekFrame(index);
}

UString TVideoSource2::GetPixelFormatName() {
  const int32_t format = Decoder ? Decoder->FrameInfo.PixelFormat : -1;
  switch (format) {
    case AV_PIX_FMT_YUV420P: return u"YUV420P";
    case AV_PIX_FMT_YUVJ420P: return u"YUVJ420P";
    case AV_PIX_FMT_NV12: return u"NV12";
    case AV_PIX_FMT_YUV420P10LE: return u"YUV420P10LE";
    case AV_PIX_FMT_P010LE: return u"YUVP010LE";
    case -1: return u"None";
    default: return u"Unknown #" + IntegerToText(format);
  }
}

bool TVideoSource2::CopyToYUVImage(TYUVImage* image) {
  if (!image || !Decoder || !Decoder->OutputFrame) return false;
  // The common case, a frame the GPU image can upload as it lies, goes
  // over by reference and is committed by that.
  if (CommitFrameByReference(image, *Decoder->OutputFrame)) return true;
  const int32_t format = Decoder->OutputFrame->format;
  const TFramePlanes frame = Decoder->OutputPlanes();
  bool copied = false;
  if (IsAlphaCopyFormat(format))
    copied = CopyFrameToBGRAImage(image, frame, format, fBGRAConvertor);
  else if (frame.Size.X != image->Width || frame.Size.Y != image->Height)
    copied = ScaleFrameToYUVImage(image, frame, format, fScaleConvertor);
  else
    copied = CopyFrameToYUVImage(image, frame, format, fYUVConvertor);
  if (copied) image->Commit();
  return copied;
}

bool TVideoSource2::CopyToBitmap(TBitmap* bitmap) {
  if (!bitmap || !Decoder || !Decoder->OutputFrame) return false;
  return CopyFrameToBitmap24(bitmap, Decoder->OutputPlanes(), Decoder->OutputFrame->format, fBitmapConvertor);
}

// --- Stabilisation analysis ---------------------------------------------------------------------

bool AnalyzeStabilization(const UString& fileName, const UString& trfPath, const UString& detectPrefix, TPoint size,
                          int32_t firstFrame, int32_t lastFrame, TStabilizationCallback callback, void* userData) {
  TRef<TStream> stream = OpenReadOnly(fileName);
  if (!stream) return false;
  TRef<TFFMpegVideo> video = MakeRef<TFFMpegVideo>();
  video->FilterDescription = detectPrefix + EscapeFilterPath(trfPath);
  if (!video->Open(stream.Get(), fileName)) return false;
  int64_t count = static_cast<int64_t>(lastFrame) + 1 - firstFrame;
  if (count < 1 || count > video->FrameCount) count = video->FrameCount;
  const TRational32 rate = video->StreamInfo.FrameRate;
  TRef<TSysBitmap> preview;
  bool goOn = true;
  for (int64_t i = 0; goOn && !video->AtEndOfFile() && i <= count;) {
    if (i == 0) {
      video->DecodeNextFrame(TFFMpegVideo::kFirstFrameTime);
      if (firstFrame > 0 && rate.Num > 0 && rate.Den > 0)
        video->SeekToTime(firstFrame * static_cast<int64_t>(std::trunc(rate.Den * 1000000.0 / rate.Num)));
    } else {
      video->DecodeNextFrame(0);
    }
    ++i;
    if (!preview && size.X > 0 && size.Y > 0) preview = NewSysBitmapOfSize(size, FormatR8G8B8);
    if (preview && i % 10 == 0 && video->OutputFrame) {
      CopyFrameToBitmap24(preview.Get(), video->OutputPlanes(), video->OutputFrame->format, video->Convertor);
    }
    if (callback) goOn = callback(userData, preview.Get(), count > 0 ? static_cast<double>(i) / count : 1.0);
  }
  return goOn;
}

// --- Unreadable files ------------------------------------------------------------------------

UString VideoSourceProblem(const UString& fileName) {
  TVideoParams params;
  GetVideoParams(params, fileName);
  if (params.Size.X > 0 && params.Size.Y > 0) return UString();
  const TRef<TStream> stream = OpenReadOnly(fileName);
  if (!stream) return u"Cannot open the file";
  if (stream->GetSize() == 0) return u"The file is empty";
  TRef<TFFMpegVideo> video = MakeRef<TFFMpegVideo>();
  if (!video->Open(stream.Get(), fileName)) return u"Cannot read the file: " + video->Input->OpenFailure;
  if (video->VideoStreamCount <= 0) return u"The file has no video";
  const TFFmpegLogCapture log;
  if (!video->DecodeNextFrame(TFFMpegVideo::kFirstFrameTime) || !video->OutputFrame) {
    const UString words = video->ErrorText.empty() ? log.LastError() : video->ErrorText;
    return words.empty() ? UString(u"The video cannot be decoded") : u"The video cannot be decoded: " + words;
  }
  return u"The video has no frame size";
}

// --- Unit ------------------------------------------------------------------------------------

void InitializeFFMpegVideoSource2() {
  HashIndexInit(gTransformFiles.Index);
  gPreviousFFmpegFactory = InstallHook(FrameSourceFactory, TFrameSourceFactory::Of<&CreateFFmpegFrameSource>());
}

void FinalizeFFMpegVideoSource2() {
  if (FrameSourceFactory == TFrameSourceFactory::Of<&CreateFFmpegFrameSource>()) FrameSourceFactory = gPreviousFFmpegFactory;
  gPreviousFFmpegFactory = {};
  gTransformFiles.Clear();
}

}  // namespace tamrel
