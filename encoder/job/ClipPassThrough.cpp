#include "encoder/job/ClipPassThrough.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

#include "core/log/kpLog.h"
#include "core/streams/kpFileStream.h"
#include "core/text/kxCaseFolding.h"
#include "encoder/params/EncoderParams.h"
#include "encoder/render/RenderTiming.h"
#include "formats/objtext/kxIni.h"
#include "imaging/color/kxColorProfile.h"
#include "media/ffmpeg/FFMpegUtils2.h"
#include "media/ffmpeg/FFMpegVideo.h"
#include "media/ffmpeg/FFMpegVideoSource2.h"
#include "media/ffmpeg/FFmpegApi.h"
#include "media/video/SysVideoExtractor.h"
#include "media/video/kxVideoSource.h"
#include "project/layout/kxZylProjectLayout.h"
#include "project/walkers/SlideIniKeys.h"
#include "project/walkers/kxZylUtils.h"

namespace tamrel {

namespace {

constexpr int32_t kFeedingDecoderThreads = 2;
constexpr char16_t kContainerName[] = u"container";
constexpr char16_t kRectangleClass[] = u"Rectangle";

// The keys of the clip object the converter writes; none of them changes
// the picture of a clip that fills the frame at its own size (a trim start
// is checked apart).
constexpr std::u16string_view kPlainClipKeys[] = {
    slideini::kGUIDKey, slideini::kFileNameKey, slideini::kImageIndexKey, slideini::kDurationKey,
    slideini::kStartVideoTimeKey, u"FitMode", u"Volume", u"Mute", u"AutoRotate", u"Name"};

bool IsPlainClipKey(const UString& key) {
  return std::any_of(std::begin(kPlainClipKeys), std::end(kPlainClipKeys),
                     [&](std::u16string_view plain) { return SameTextIgnoreCase(key, plain); });
}

// Whether every keyed line of the list is one of the allowed.
template <class Allowed>
bool OnlyKeys(const TIniList* list, Allowed&& allowed) {
  for (int32_t i = 0; i < list->Count(); ++i) {
    const TIniItem* item = list->ItemAt(i);
    if (item->HasKey() && !allowed(IniGetKey(item))) return false;
  }
  return true;
}

bool HasChildObjects(const TIniList* list) { return IniFirstObject(list) != nullptr; }

double TrimStartOf(const TIniList* clip) { return IniGetFloat(IniFindItem(clip, slideini::kStartVideoTimeKey), 0); }

int32_t IntegerOf(const TIniList* list, const UString& key) { return IniGetInteger(IniFindItem(list, key), 0); }

// The clip object of a slide of the converter's form: the root container
// holds the clip alone, or a plain background rectangle under it; the slide
// enters with a cut.
TIniObject* PlainClipObject(const TIniList* slide) {
  if (!OnlyKeys(slide, [](const UString& key) { return SameTextIgnoreCase(key, u"SlideID"); })) return nullptr;
  TIniObject* container = nullptr;
  for (TIniObject* object = IniFirstObject(slide); object; object = IniNextObject(object)) {
    const UString name = IniGetKey(object);
    if (SameTextIgnoreCase(name, kContainerName) && !container) {
      container = object;
    } else if (SameTextIgnoreCase(name, kEffectObjectName)) {
      if (!SameTextIgnoreCase(IniReadString(object, kEffectRefKey, UString()), kEffectQuick)) return nullptr;
    } else {
      return nullptr;
    }
  }
  if (!container || !OnlyKeys(container, [](const UString& key) { return SameTextIgnoreCase(key, slideini::kGUIDKey); }))
    return nullptr;
  TIniObject* clip = nullptr;
  for (TIniObject* object = IniFirstObject(container); object; object = IniNextObject(object)) {
    if (clip || HasChildObjects(object)) return nullptr;  // anything over the clip, or inside an object
    if (IniIsOfClass(object, kVideoClass))
      clip = object;
    else if (!IniIsOfClass(object, kRectangleClass))
      return nullptr;
  }
  if (!clip || !OnlyKeys(clip, IsPlainClipKey)) return nullptr;
  if (IntegerOf(clip, slideini::kImageIndexKey) != 1) return nullptr;
  return clip;
}

// Colour management to another profile than sRGB grades every video.
bool ColoursStayAsDecoded() {
  const TColorProfile* output = GetOutputColorProfile();
  return !ColorManagementEnabled.load() || !output || output == ProfileSRGB;
}

// Nothing of the show's own options touches the picture.
bool PlainShowOptions(TIniList* main) {
  const bool logo = IntegerOf(main, u"opt_logo") == 1 && !IniReadString(main, u"opt_logo_fn", UString()).empty();
  return !logo && IniGetFloat(IniFindItem(main, u"opt_scr_unsharpamount"), 0) == 0 &&
         IntegerOf(main, u"opt_motion_blur_frames") == 0;
}

// A display aspect the drawing would restore stretches the picture.
bool SquarePixels(const TVideoParams& params) {
  const double ratio = static_cast<double>(params.Size.X) / params.Size.Y;
  switch (params.Aspect) {
    case tva_43: return std::abs(ratio - 4.0 / 3.0) < 0.01;
    case tva_169: return std::abs(ratio - 16.0 / 9.0) < 0.01;
    default: return true;
  }
}

// The clip as the drawing would show it unchanged at the output's size and rate.
bool ClipFitsOutput(const TVideoParams& clip, const TEncoderParams& params, int32_t durationMs, double startMs) {
  const int64_t rateCross = int64_t{clip.FrameRateNum} * params.FrameRateDen;
  return clip.FrameCount > 0 && clip.Size.X == params.FrameWidth && clip.Size.Y == params.FrameHeight &&
         clip.FrameRateDen > 0 && rateCross == int64_t{params.FrameRateNum} * clip.FrameRateDen && clip.Rotation == 0 &&
         !clip.HasAlpha && !clip.Interlaced && clip.ColorSpace != vcs_BT2020 && SquarePixels(clip) &&
         startMs >= 0 && startMs + durationMs <= VideoDurationMs(clip);
}

}  // namespace

TPlainClip PassThroughClipOf(TIniFile* project, const TEncoderParams& params) {
  if (!project || (params.Flags & (ef_Interlaced | ef_LineAveraging)) != 0 || !ColoursStayAsDecoded()) return {};
  TIniList* main = MainSection(project);
  if (!main || !PlainShowOptions(main) || ReadSlideCount(project) != 1) return {};
  if (IntegerOf(main, kScreenWidthKey) != params.FrameWidth ||
      IntegerOf(main, kScreenHeightKey) != params.FrameHeight)
    return {};
  const TIniObject* clip = PlainClipObject(SlideSection(project, 1));
  if (!clip) return {};
  const TPlainClip plain{IniReadString(clip, slideini::kFileNameKey, UString()), TrimStartOf(clip)};
  if (plain.File.empty()) return {};
  TVideoParams clipParams;
  GetVideoParams(clipParams, plain.File);
  return ClipFitsOutput(clipParams, params, ReadSlideEndTime(project, 1), plain.StartMs) ? plain : TPlainClip{};
}

// --- TClipPassThrough ---------------------------------------------------------------

TRef<TClipPassThrough> TClipPassThrough::Open(const TPlainClip& clip, double fps, int32_t durationMs) {
  TRef<TStream> stream;
  try {
    stream = TFileStream::CreateOpen(clip.File, am_Read, dm_DenyNone, om_OpenExisting);
  } catch (const std::exception&) {
    return nullptr;
  }
  TVideoExtParams ext = DefaultVideoExtParams;
  ext.MultiThread = true;
  // The encoder takes the processors and is far slower than the decoder
  // that feeds it: two threads keep ahead of it, and each frame thread
  // holds pictures of its own (about 8 MiB a thread for 1080p).
  ext.MaxThreads = kFeedingDecoderThreads;
  auto source = MakeRef<TVideoSource2>(stream.Detach(), true, clip.File, ext);
  if (!source->Decoder || source->Params.FrameCount <= 0) return nullptr;
  auto passThrough = MakeRef<TClipPassThrough>();
  passThrough->fRec601 = source->Params.ColorSpace == vcs_BT601;
  passThrough->fLastFrame = source->Params.FrameCount - 1;
  passThrough->fFps = fps;
  passThrough->fDurationMs = durationMs;
  passThrough->fStartMs = clip.StartMs;
  passThrough->fFile = clip.File;
  passThrough->fSource = std::move(source);
  return passThrough;
}

void TClipPassThrough::Cleanup() {
  fLastPicture.reset();
  fConvertor.Reset();
  fSource.Reset();
  TRefObject::Cleanup();
}

int32_t TClipPassThrough::DecodingThreads() const noexcept {
  return fSource && fSource->Decoder ? fSource->Decoder->ThreadCount : 0;
}

int32_t TClipPassThrough::SourceFrame(int32_t index) const {
  const double ms = fStartMs + RenderFrameTimeMs(index, fFps, fDurationMs);
  const double biased = ms + TVideoExtractor::kExactFrameBias / fFps;
  const auto frame = static_cast<int64_t>(biased * fFps * 0.001);
  return static_cast<int32_t>(std::clamp<int64_t>(frame, 0, fLastFrame));
}

const AVFrame* TClipPassThrough::DecodedPicture(int32_t sourceFrame) {
  const bool have = fLastPicture && fLastPicture->buf[0];
  if (fSource->SeekFrame(sourceFrame)) {
    const AVFrame* decoded = fSource->Decoder->OutputFrame;
    // The source stands past the frame when damage left it out: the frame
    // before the gap holds until the next one's time.
    if (decoded && (fSource->CurrentFrame <= sourceFrame || !have)) {
      fStandingIn = false;
      if (!fLastPicture) fLastPicture.reset(ff::av_frame_alloc());
      if (fLastPicture) {
        ff::av_frame_unref(fLastPicture.get());
        if (ff::av_frame_ref(fLastPicture.get(), decoded) < 0) ff::av_frame_unref(fLastPicture.get());
      }
      return decoded;
    }
    if (decoded) return fLastPicture.get();
  }
  const UString why = fSource->Decoder && !fSource->Decoder->ErrorText.empty() ? fSource->Decoder->ErrorText
                                                                               : UString(u"it is not in the file");
  fFailureText = u"Frame " + IntegerToText(sourceFrame) + u" of " + fFile + u" could not be decoded: " + why;
  if (!have) return nullptr;
  // Once per stretch of frames that do not come.
  if (!std::exchange(fStandingIn, true)) GetLog()->Write(fFailureText + u"; the frame before it stands in");
  return fLastPicture.get();
}

const AVFrame* TClipPassThrough::Picture(int32_t index, AVFrame* frame) {
  if (!fSource || !frame) return nullptr;
  const AVFrame* decoded = DecodedPicture(SourceFrame(index));
  if (!decoded) return nullptr;
  // The decoder's planes serve as they are; only another format is
  // converted, straight into the encoder's planes.
  if (decoded->format == frame->format && decoded->width == frame->width && decoded->height == frame->height &&
      decoded->buf[0])
    return decoded;
  if (!fConvertor) fConvertor = MakeRef<TFFVideoFormatConvertor>(frame->format, TFFVideoFormatConvertor::kBicubic);
  fConvertor->SetFormat(frame->format, TFFVideoFormatConvertor::kBicubic);
  fConvertor->UseExternal({frame->width, frame->height});
  for (int32_t plane = 0; plane < AV_NUM_DATA_POINTERS && frame->data[plane]; ++plane)
    fConvertor->SetPlane(plane, frame->data[plane], frame->linesize[plane]);
  if (fConvertor->Convert(FramePlanesOf(*decoded), decoded->format)) return frame;
  fFailureText = u"The frames of " + fFile + u" could not be converted to the encoder's format";
  return nullptr;
}

}  // namespace tamrel
