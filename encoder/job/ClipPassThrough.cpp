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
#include "imaging/pixels/kxColorTypes.h"
#include "media/ffmpeg/FFMpegUtils2.h"
#include "media/ffmpeg/FFMpegVideo.h"
#include "media/ffmpeg/FFMpegVideoSource2.h"
#include "media/ffmpeg/FFmpegApi.h"
#include "media/video/SysVideoExtractor.h"
#include "media/video/kxVideoSource.h"
#include "project/layout/kxZylProjectLayout.h"
#include "project/walkers/SlideIniKeys.h"
#include "project/walkers/kxZylUtils.h"
#include "slides/objects/kxZylObjects4.h"

namespace tamrel {

namespace {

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

bool IsDrawn(const TPlainClip& slide) { return slide.Drawn; }

// The slide enters with a cut: no transition overlaps it with the slide
// before. Only an effect named exactly as the cut takes no time: a slide
// without one gets the default transition.
bool EntersWithACut(const TIniList* slide) {
  const TIniObject* effect = IniFindObject(slide, kEffectObjectName);
  return effect && IniReadString(effect, kEffectRefKey, UString()) == kEffectQuick;
}

// The clip object of a slide of the converter's form (entered with a cut):
// the root container holds the clip alone, or plain background rectangles
// under it.
TIniObject* PlainClipObject(const TIniList* slide) {
  if (!OnlyKeys(slide, [](const UString& key) { return SameTextIgnoreCase(key, u"SlideID"); })) return nullptr;
  TIniObject* container = nullptr;
  for (TIniObject* object = IniFirstObject(slide); object; object = IniNextObject(object)) {
    const UString name = IniGetKey(object);
    if (SameTextIgnoreCase(name, kContainerName) && !container)
      container = object;
    else if (!SameTextIgnoreCase(name, kEffectObjectName))
      return nullptr;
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

// The keys of a background rectangle the converter writes.
constexpr std::u16string_view kPlainRectangleKeys[] = {slideini::kGUIDKey, u"Name", u"Color", u"Left", u"Top",
                                                        u"Width", u"Height"};

// Whether the rectangle's edge key is absent or holds the value: a
// background rectangle lies over its parent, the slide's root, in
// fractions of it.
bool EdgeAt(const TIniList* rectangle, const char16_t* key, double value) {
  const TIniItem* item = IniFindItem(rectangle, key);
  return !item || IniGetFloat(item, value + 1) == value;
}

// The colour the background rectangles under the clip give the whole frame:
// each of plain keys and covering the frame, composited in order over
// black (an opaque one is its own colour). False where one may leave part
// of the frame otherwise, or holds a key the rule does not know.
bool BackgroundColour(const TIniList* slide, TColor& colour) {
  const TIniObject* container = IniFindObject(slide, kContainerName);
  const auto plain = [](const UString& key) {
    return std::any_of(std::begin(kPlainRectangleKeys), std::end(kPlainRectangleKeys),
                       [&](std::u16string_view known) { return SameTextIgnoreCase(key, known); });
  };
  double red = 0, green = 0, blue = 0;
  for (TIniObject* object = IniFirstObject(container); object; object = IniNextObject(object)) {
    if (!IniIsOfClass(object, kRectangleClass)) continue;
    const TIniItem* item = IniFindItem(object, u"Color");
    if (!OnlyKeys(object, plain) || !item || !EdgeAt(object, u"Left", 0) || !EdgeAt(object, u"Top", 0) ||
        !EdgeAt(object, u"Width", 1) || !EdgeAt(object, u"Height", 1))
      return false;
    const TColor over = StrToColor(IniGetRawValue(item), 0xFFFFFF);
    const double alpha = ColorAlpha(over) / 255.0;
    red += (ColorRed(over) - red) * alpha;
    green += (ColorGreen(over) - green) * alpha;
    blue += (ColorBlue(over) - blue) * alpha;
  }
  const auto byte = [](double value) { return static_cast<uint8_t>(std::lround(value)); };
  colour = MakeRGB(byte(red), byte(green), byte(blue));
  return true;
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

// The clip's pictures as the drawing would show them, only turned by
// quarters and scaled: opaque, progressive, in a matrix the scaler
// converts, and long enough for its slide from the trim start.
bool ClipShowsWhole(const TVideoParams& clip, int32_t turn, int32_t slideMs, double startMs) {
  return clip.FrameCount > 0 && clip.Size.X > 0 && clip.Size.Y > 0 && clip.FrameRateDen > 0 &&
         clip.FrameRateNum > 0 && turn % 90 == 0 && !clip.HasAlpha && !clip.Interlaced &&
         clip.ColorSpace != vcs_BT2020 && SquarePixels(clip) && startMs >= 0 &&
         startMs + slideMs <= VideoDurationMs(clip);
}

// Fitted inside the frame; otherwise covering it ("None" scales as "Cover"
// does).
bool FitsInside(const TIniList* clip) { return FitModeOf(IniFindItem(clip, u"FitMode")) == kFitPlaceInto; }

// The clip's rotation where the object turns it as the file says, as the
// drawing does.
int32_t TurnOf(const TIniList* clip, const TVideoParams& params) {
  return IniGetBool(IniFindItem(clip, u"AutoRotate"), false) ? params.Rotation : 0;
}

// The clip's size as shown: a quarter turn swaps its sides.
TPoint TurnedSize(TPoint size, int32_t turn) { return turn % 180 == 90 ? TPoint{size.Y, size.X} : size; }

// The slide's clip where the slide is plain; false otherwise.
bool PlainSlideClip(const TIniList* slide, TPoint frame, int32_t slideMs, TPlainClip& plain) {
  const TIniObject* clip = PlainClipObject(slide);
  if (!clip) return false;
  plain.File = IniReadString(clip, slideini::kFileNameKey, UString());
  plain.StartMs = TrimStartOf(clip);
  if (plain.File.empty()) return false;
  TVideoParams params;
  GetVideoParams(params, plain.File);
  plain.Turn = TurnOf(clip, params);
  if (!ClipShowsWhole(params, plain.Turn, slideMs, plain.StartMs) ||
      !PlainPlacement(TurnedSize(params.Size, plain.Turn), frame, FitsInside(clip), plain.Placed))
    return false;
  // Bars show what lies under the clip.
  const TRect& r = plain.Placed;
  const bool covers = r.Left <= 0 && r.Top <= 0 && r.Right >= frame.X && r.Bottom >= frame.Y;
  return BackgroundColour(slide, plain.Bars) || covers;
}

// A size on the 4:2:0 chroma grid: the nearest even number of pixels.
int32_t NearestEven(double size) { return 2 * static_cast<int32_t>(std::lround(size / 2)); }

// An offset on the chroma grid, taken as the ffmpeg tool's pad and crop take
// the half of an odd margin: toward zero, to an even pixel.
int32_t EvenTowardZero(double offset) { return 2 * static_cast<int32_t>(std::trunc(offset / 2)); }

// swscale's name of a matrix.
int32_t SwsMatrixOf(bool rec601) { return rec601 ? SWS_CS_ITU601 : SWS_CS_ITU709; }

}  // namespace

bool PlainPlacement(TPoint clip, TPoint frame, bool fit, TRect& placed) {
  constexpr int32_t kLargest = 1 << 20;
  if (clip.X <= 0 || clip.Y <= 0 || frame.X <= 0 || frame.Y <= 0 || frame.X % 2 != 0 || frame.Y % 2 != 0)
    return false;
  const double across = static_cast<double>(frame.X) / clip.X, down = static_cast<double>(frame.Y) / clip.Y;
  const double k = fit ? std::min(across, down) : std::max(across, down);
  const double width = clip.X * k, height = clip.Y * k;
  if (width > kLargest || height > kLargest) return false;
  const int32_t w = NearestEven(width), h = NearestEven(height);
  if (w <= 0 || h <= 0) return false;
  const int32_t left = EvenTowardZero((frame.X - w) / 2.0), top = EvenTowardZero((frame.Y - h) / 2.0);
  placed = {left, top, left + w, top + h};
  return true;
}

TPlainShow PlainShowOf(TIniFile* project, const TEncoderParams& params) {
  if (!project || (params.Flags & (ef_Interlaced | ef_LineAveraging)) != 0 || !ColoursStayAsDecoded()) return {};
  TIniList* main = MainSection(project);
  if (!main || !PlainShowOptions(main)) return {};
  if (IntegerOf(main, kScreenWidthKey) != params.FrameWidth ||
      IntegerOf(main, kScreenHeightKey) != params.FrameHeight)
    return {};
  const int32_t count = ReadSlideCount(project);
  TPlainShow show;
  int32_t start = 0;
  for (int32_t number = 1; number <= count; ++number) {
    const int32_t end = ReadSlideEndTime(project, number);
    const TIniList* slide = SlideSection(project, number);
    if (end < start || !slide || !EntersWithACut(slide)) return {};
    TPlainClip clip;
    if (!PlainSlideClip(slide, {params.FrameWidth, params.FrameHeight}, end - start, clip)) {
      clip = TPlainClip();
      clip.Drawn = true;
    }
    clip.SlideStartMs = start;
    show.push_back(std::move(clip));
    start = end;
  }
  if (std::all_of(show.begin(), show.end(), IsDrawn)) return {};
  return show;
}

// --- TClipPassThrough ---------------------------------------------------------------

TVideoExtParams ClipDecoderExt() {
  TVideoExtParams ext = DefaultVideoExtParams;
  ext.MultiThread = true;
  // Enough threads to keep ahead of the encoder from its first frame, few
  // for a cheap clip: each frame thread holds pictures of its own.
  ext.ThreadsFollowClip = true;
  return ext;
}

TRef<TClipPassThrough> TClipPassThrough::Open(const TPlainShow& show, TPoint frameSize, double fps,
                                              int32_t durationMs, bool rec601, TRef<TFrameSource> opened) {
  if (show.empty() || fps <= 0) return nullptr;
  auto passThrough = MakeRef<TClipPassThrough>();
  passThrough->fShow = show;
  passThrough->fFps = fps;
  passThrough->fDurationMs = durationMs;
  const auto plain = std::find_if_not(show.begin(), show.end(), IsDrawn);
  if (plain == show.end() || !passThrough->EnterSlot(static_cast<int32_t>(plain - show.begin()), std::move(opened)))
    return nullptr;
  passThrough->fShowsEverySlide = std::none_of(show.begin(), show.end(), IsDrawn);
  const TPoint clip = TurnedSize(passThrough->fSource->Params.Size, plain->Turn);
  passThrough->fKeepsMatrix = show.size() == 1 && clip.X == frameSize.X && clip.Y == frameSize.Y &&
                              RectsEqual(plain->Placed, {0, 0, frameSize.X, frameSize.Y});
  passThrough->fRec601 = passThrough->fKeepsMatrix ? passThrough->fSourceRec601 : rec601;
  for (const TPlainClip& slide : show)
    passThrough->fBars.push_back(StudioYCbCr(ColorRed(slide.Bars), ColorGreen(slide.Bars), ColorBlue(slide.Bars),
                                             passThrough->fRec601));
  return passThrough;
}

void TClipPassThrough::Cleanup() {
  fLastPicture.reset();
  fTurned.reset();
  fTurnableConvertor.Reset();
  fConvertor.Reset();
  fSource.Reset();
  TRefObject::Cleanup();
}

int32_t TClipPassThrough::DecodingThreads() const noexcept {
  return fSource && fSource->Decoder ? fSource->Decoder->ThreadCount : 0;
}

namespace {

// The opened source when it decodes the file as the clip's own would.
TRef<TVideoSource2> OpenedClipSource(TRef<TFrameSource> opened, const UString& file) {
  auto* source = dynamic_cast<TVideoSource2*>(opened.Get());
  const TVideoExtParams ext = ClipDecoderExt();
  if (!source || source->FileName != file || !source->Decoder || source->HardwareDecoding ||
      source->MultiThread != ext.MultiThread || source->MaxThreads != ext.MaxThreads ||
      source->ThreadsFollowClip != ext.ThreadsFollowClip || source->Stabilize || source->Denoise ||
      source->Zoom != ext.Zoom)
    return nullptr;
  return TRef<TVideoSource2>::Share(source);
}

}  // namespace

bool TClipPassThrough::EnterSlot(int32_t slot, TRef<TFrameSource> opened) {
  if (slot == fSlot && fSource) return true;
  // One decoder at a time: the clip before lets go of its pictures first.
  fLastPicture.reset();
  fSource.Reset();
  fStandingIn = false;
  fSlot = slot;
  const UString& file = fShow[static_cast<std::size_t>(slot)].File;
  TRef<TVideoSource2> source = OpenedClipSource(std::move(opened), file);
  if (!source) {
    TRef<TStream> stream;
    try {
      stream = TFileStream::CreateOpen(file, am_Read, dm_DenyNone, om_OpenExisting);
    } catch (const std::exception&) {
      fFailureText = u"The clip " + file + u" could not be opened";
      return false;
    }
    source = MakeRef<TVideoSource2>(stream.Detach(), true, file, ClipDecoderExt());
  }
  if (!source->Decoder || source->Params.FrameCount <= 0) {
    fFailureText = u"The clip " + file + u" could not be decoded";
    return false;
  }
  fSourceRec601 = source->Params.ColorSpace == vcs_BT601;
  fLastFrame = source->Params.FrameCount - 1;
  fSource = std::move(source);
  return true;
}

int32_t TClipPassThrough::SlotAt(int32_t showMs) const {
  int32_t slot = 0;
  for (std::size_t k = 1; k < fShow.size(); ++k)
    if (fShow[k].SlideStartMs <= showMs) slot = static_cast<int32_t>(k);
  return slot;
}

bool TClipPassThrough::Shows(int32_t index) const {
  return !fShow.empty() && !IsDrawn(fShow[static_cast<std::size_t>(SlotAt(RenderFrameTimeMs(index, fFps, fDurationMs)))]);
}

int32_t TClipPassThrough::SourceFrameAt(int32_t showMs) const {
  const TPlainClip& clip = fShow[static_cast<std::size_t>(fSlot)];
  const double ms = clip.StartMs + (showMs - clip.SlideStartMs);
  return std::clamp(TVideoExtractor::FrameIndexAt(*fSource, ms, TVideoExtractor::kExactFrameBias), 0, fLastFrame);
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
  const UString& file = fShow[static_cast<std::size_t>(fSlot)].File;
  const UString why = fSource->Decoder && !fSource->Decoder->ErrorText.empty() ? fSource->Decoder->ErrorText
                                                                               : UString(u"it is not in the file");
  fFailureText = u"Frame " + IntegerToText(sourceFrame) + u" of " + file + u" could not be decoded: " + why;
  if (!have) return nullptr;
  // Once per stretch of frames that do not come.
  if (!std::exchange(fStandingIn, true)) GetLog()->Write(fFailureText + u"; the frame before it stands in");
  return fLastPicture.get();
}

const AVFrame* TClipPassThrough::Picture(int32_t index, AVFrame* frame) {
  if (!frame || fShow.empty()) return nullptr;
  const int32_t showMs = RenderFrameTimeMs(index, fFps, fDurationMs);
  const int32_t slot = SlotAt(showMs);
  if (IsDrawn(fShow[static_cast<std::size_t>(slot)])) {
    fFailureText = u"Frame " + IntegerToText(index) + u" is drawn";
    return nullptr;
  }
  if (!EnterSlot(slot)) return nullptr;
  const AVFrame* picture = DecodedPicture(SourceFrameAt(showMs));
  if (!picture) return nullptr;
  const AVFrame* decoded = TurnedPicture(*picture, frame->format);
  if (!decoded) {
    fFailureText = u"The frames of " + fShow[static_cast<std::size_t>(fSlot)].File + u" could not be turned";
    return nullptr;
  }
  // The decoder's planes serve as they are where they are the frame's (the
  // kept turned picture never leaves: it is rewritten by the next frame).
  const bool fills = RectsEqual(fShow[static_cast<std::size_t>(fSlot)].Placed, {0, 0, frame->width, frame->height});
  if (fills && decoded == picture && (fKeepsMatrix || fSourceRec601 == fRec601) && decoded->format == frame->format &&
      decoded->width == frame->width && decoded->height == frame->height && decoded->buf[0])
    return decoded;
  if (PlaceInto(*decoded, frame)) return frame;
  fFailureText = u"The frames of " + fShow[static_cast<std::size_t>(fSlot)].File +
                 u" could not be converted to the encoder's format";
  return nullptr;
}

const AVFrame* TClipPassThrough::TurnedPicture(const AVFrame& decoded, int32_t frameFormat) {
  const int32_t turn = fShow[static_cast<std::size_t>(fSlot)].Turn;
  if (turn == 0) return &decoded;
  TFramePlanes planes = FramePlanesOf(decoded);
  int32_t format = decoded.format;
  if (!TurnsFramePlanes(format)) {
    // Into the frame's format at its own size, matrix and all kept.
    if (!fTurnableConvertor)
      fTurnableConvertor = MakeRef<TFFVideoFormatConvertor>(frameFormat, TFFVideoFormatConvertor::kBicubic);
    fTurnableConvertor->SetFormat(frameFormat, TFFVideoFormatConvertor::kBicubic);
    if (!TurnsFramePlanes(frameFormat) || !fTurnableConvertor->SetSize(planes.Size) ||
        !fTurnableConvertor->Convert(planes, format))
      return nullptr;
    planes = fTurnableConvertor->Planes();
    format = frameFormat;
  }
  const TPoint size = TurnedSize(planes.Size, turn);
  if (!fTurned) fTurned.reset(ff::av_frame_alloc());
  if (!fTurned) return nullptr;
  if (fTurned->format != format || fTurned->width != size.X || fTurned->height != size.Y || !fTurned->buf[0]) {
    ff::av_frame_unref(fTurned.get());
    fTurned->format = format;
    fTurned->width = size.X;
    fTurned->height = size.Y;
    if (ff::av_frame_get_buffer(fTurned.get(), 0) < 0) return nullptr;
  }
  return TurnFramePlanes(planes, FramePlanesOf(*fTurned), format, turn) ? fTurned.get() : nullptr;
}

bool TClipPassThrough::PlaceInto(const AVFrame& decoded, AVFrame* frame) {
  const TRect& placed = fShow[static_cast<std::size_t>(fSlot)].Placed;
  const TRect whole{0, 0, frame->width, frame->height};
  TRect shown{};
  if (!IntersectRect(shown, placed, whole)) shown = {};
  if (!fConvertor) fConvertor = MakeRef<TFFVideoFormatConvertor>(frame->format, TFFVideoFormatConvertor::kBicubic);
  fConvertor->SetFormat(frame->format, TFFVideoFormatConvertor::kBicubic);
  // A clip that keeps its matrix is written in it; any other is carried
  // into the output's, the matrix the drawing writes.
  if (fKeepsMatrix)
    fConvertor->SetMatrices(-1, -1);
  else
    fConvertor->SetMatrices(SwsMatrixOf(fSourceRec601), SwsMatrixOf(fRec601));
  const TFramePlanes target = FramePlanesOf(*frame);
  const TPoint size{placed.Right - placed.Left, placed.Bottom - placed.Top};
  if (RectsEqual(shown, placed)) {
    // Straight into the frame's planes at the clip's place.
    const TFramePlanes at = PlanesWithin(target, frame->format, placed);
    if (!at.Data[0]) return false;
    fConvertor->UseExternal(size);
    for (int32_t plane = 0; plane < AV_NUM_DATA_POINTERS && at.Data[plane]; ++plane)
      fConvertor->SetPlane(plane, at.Data[plane], at.Linesize[plane]);
    if (!fConvertor->Scale(FramePlanesOf(decoded), decoded.format)) return false;
  } else {
    // Filled: the whole clip scaled aside (the buffer is kept), the part
    // within the frame copied.
    if (!fConvertor->SetSize(size) || !fConvertor->Scale(FramePlanesOf(decoded), decoded.format)) return false;
    const TRect within{shown.Left - placed.Left, shown.Top - placed.Top, shown.Right - placed.Left,
                       shown.Bottom - placed.Top};
    if (!CopyFramePlanes(PlanesWithin(fConvertor->Planes(), frame->format, within),
                         PlanesWithin(target, frame->format, shown), frame->format))
      return false;
  }
  // The bars: the bands above and below the clip, then beside it.
  const TRect bars[] = {{0, 0, whole.Right, shown.Top},
                        {0, shown.Bottom, whole.Right, whole.Bottom},
                        {0, shown.Top, shown.Left, shown.Bottom},
                        {shown.Right, shown.Top, whole.Right, shown.Bottom}};
  for (const TRect& bar : bars) {
    if (bar.Right <= bar.Left || bar.Bottom <= bar.Top) continue;
    if (!FillFramePlanes(PlanesWithin(target, frame->format, bar), frame->format,
                         fBars[static_cast<std::size_t>(fSlot)]))
      return false;
  }
  return true;
}

}  // namespace tamrel
