/*
 * Wraps one input stream in a video decoder that hands out one frame at a time, with an optional
 * FFmpeg filter graph between the two. Open sets up the input and Analyse derives the stream
 * facts. DecodeNextFrame opens the decoder on first use. It then reads packets until a frame comes
 * back, stamps its time, copies hardware surfaces to memory and filters the frame. It leaves
 * CurrentFrame and OutputFrame pointing into the four frames it owns, and ClearFrameState frees
 * those frames. Close and SeekToTime call ClearFrameState. The hardware choice is fixed by the
 * first decode or seek after a Close.
 */
#include "media/ffmpeg/FFMpegVideo.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>

#include "core/log/kpLog.h"
#include "core/text/kxUTF8.h"
#include "core/threads/SysLock.h"
#include "imaging/bitmaps/kxBitmap.h"
#include "media/ffmpeg/FFHolder.h"
#include "media/ffmpeg/FFmpegApi.h"
#include "media/ffmpeg/HWDeviceSeam.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace tamrel {

namespace {

// libvidstab, under FFmpeg's stabilisation filters, never frees the motion
// lists it makes for each analysed frame and for the transforms it reads.
// The leak check of an address build cannot tell those by their stacks
// (FFmpeg has no frame pointers: the stacks end in av_malloc, where our own
// leaks of FFmpeg's memory end too), so what a stabilisation graph allocates
// while it is configured or run is left out of the check; everything else
// stays in it. Elsewhere this scope does nothing.
class TStabilisationLeaksIgnored {
public:
  // Only a filter text naming vidstab turns the scope on; under an address build the leak check
  // stays off from here until the destructor turns it back on.
  explicit TStabilisationLeaksIgnored(const std::string& filters)
      : fActive(filters.find("vidstab") != std::string::npos) {
#if defined(__SANITIZE_ADDRESS__)
    if (fActive) __lsan_disable();
#endif
  }
  ~TStabilisationLeaksIgnored() {
#if defined(__SANITIZE_ADDRESS__)
    if (fActive) __lsan_enable();
#endif
  }
  // Not copyable, so each disable is matched by exactly one enable.
  TStabilisationLeaksIgnored(const TStabilisationLeaksIgnored&) = delete;
  TStabilisationLeaksIgnored& operator=(const TStabilisationLeaksIgnored&) = delete;

private:
  const bool fActive;
};

// Both kinds: slice threading alone gives one-slice H.264 no parallelism.
constexpr int kThreadTypes = FF_THREAD_FRAME | FF_THREAD_SLICE;

// Packed RGB with alpha, GBRAP, and the four 12-bit YUVA formats taken as a range of enum values;
// the assertion below ties that range to the FFmpeg headers the code is built against.
bool IsAlphaFormat(int32_t format) {
  return format == AV_PIX_FMT_ARGB || format == AV_PIX_FMT_RGBA || format == AV_PIX_FMT_BGRA ||
         format == AV_PIX_FMT_GBRAP || (format >= AV_PIX_FMT_YUVA422P12BE && format <= AV_PIX_FMT_YUVA444P12LE);
}
static_assert(AV_PIX_FMT_ARGB == 25 && AV_PIX_FMT_RGBA == 26 && AV_PIX_FMT_BGRA == 28 && AV_PIX_FMT_GBRAP == 111 &&
              AV_PIX_FMT_YUVA422P12BE == 185 && AV_PIX_FMT_YUVA444P12LE == 188);

// A damaged stream can put any number into FFmpeg's colour fields, and
// reading a value outside its enum through the enum type is undefined: the
// field is read as the int it is stored in, and a value the enum does not
// count becomes "unspecified".
template <class Enum>
int32_t ColourField(const Enum& field, int32_t count, int32_t unspecified) {
  // The bytes are copied rather than read through the enum. Example: a damaged field holding -5
  // comes back as the given unspecified value, and so does any value at or past count.
  static_assert(sizeof(Enum) == sizeof(int32_t));
  int32_t value = 0;
  std::memcpy(&value, &field, sizeof value);
  return value >= 0 && value < count ? value : unspecified;
}

// Streams whose disposition is the attached picture (cover art) are not counted as video.
bool IsVideoStream(const AVStream* stream) {
  return stream->disposition != AV_DISPOSITION_ATTACHED_PIC && stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
}

// Picks the hardware surface format among those the decoder offers.
AVPixelFormat HardwareFormat(AVCodecContext* context, const AVPixelFormat* formats) {
  // opaque is set to the device state in OpenVideoDecoder; the offered format equal to the
  // device's surface format is taken, and when none matches the miss is logged and AV_PIX_FMT_NONE
  // returned.
  const auto* device = static_cast<const THWDeviceState*>(context->opaque);
  for (const AVPixelFormat* format = formats; *format != AV_PIX_FMT_NONE; ++format)
    if (*format == device->PixelFormat) return *format;
  LogFFmpegLine(u"Failed to get HW surface format.");
  return AV_PIX_FMT_NONE;
}

}  // namespace

// All three times start as AV_NOPTS_VALUE, so StampFrameTime and SeekToTime see no earlier frame.
FFMpegVideo::TFrameInfo::TFrameInfo() : FrameTime(AV_NOPTS_VALUE), PacketDTS(AV_NOPTS_VALUE), PacketPTS(AV_NOPTS_VALUE) {}

// Registers as a user of the shared device, which Cleanup undoes; Analyse with nothing open puts
// the counts at -1.
TFFMpegVideo::TFFMpegVideo(THWDeviceState& device) : fDevice(device) {
  MaskFloatExceptions();
  ThreadsRequested = 1;
  Input = MakeRef<TFFAVStream>();
  Input->StreamType = avsVideo;
  AddHWDeviceUser(fDevice);
  Analyse();
}

// The decoder is closed (inside Close) while the input it is attached to still exists; the device
// user is released last.
void TFFMpegVideo::Cleanup() {
  Convertor.Reset();
  Close();
  Input.Reset();
  ReleaseHWDeviceUser(fDevice);
  TRefObject::Cleanup();
}

// An acquire load of the user count shared with other holders of the same device.
int32_t TFFMpegVideo::HWDeviceUsers() const { return fDevice.Users.load(std::memory_order_acquire); }

namespace {
// Counts Open calls across all instances; a plain counter, so relaxed ordering is enough.
std::atomic<int64_t> gVideoOpens{0};
}  // namespace

int64_t VideoOpenCount() { return gVideoOpens.load(std::memory_order_relaxed); }

// Close comes first so no decoder, frame or graph of the previous file survives; Analyse runs even
// when opening fails; the result is Input->Open's.
bool TFFMpegVideo::Open(TStream* stream, const UString& fileName) {
  gVideoOpens.fetch_add(1, std::memory_order_relaxed);
  Close();
  const bool ok = Input->Open(stream, fileName);
  Analyse();
  return ok;
}

// With the stream selection reset, the next decode takes the first video stream again, and
// clearing the latch lets the next decode or seek read HwRequested anew.
void TFFMpegVideo::Close() {
  EndReached = false;
  SeekStreamIndex = -1;
  SelectedStream = -1;
  ClearFrameState();
  CloseDecoder();
  if (Input) Input->Close();
  Analyse();
  HwLatched = false;
  HwActive = false;
  FreeFilterGraph();
}

// The frame count is the stream's duration (else the file's) times the frame rate. Example:
// 10,000,000 µs at 30000/1001 gives 299.7, rounded to 300.
void TFFMpegVideo::Analyse() {
  Duration = 0;
  FrameCount = 0;
  StreamCount = -1;
  VideoStreamCount = -1;
  FirstVideoStream = -1;
  StreamInfo = TVideoStreamInfo();
  const AVFormatContext* format = Input ? Input->FormatContext() : nullptr;
  if (!format) return;
  StreamCount = static_cast<int32_t>(format->nb_streams);
  VideoStreamCount = 0;
  for (int32_t i = 0; i < StreamCount; ++i) {
    if (!IsVideoStream(format->streams[i])) continue;
    if (FirstVideoStream < 0) FirstVideoStream = i;
    ++VideoStreamCount;
  }
  // Index -1 makes GetVideoStreamInfo take FirstVideoStream; false when the file has none.
  const bool hasVideo = GetVideoStreamInfo(StreamInfo, -1);
  TFileStreamInfo file;
  Input->GetFileInfo(file);
  Duration = file.Duration;
  if (hasVideo && StreamInfo.FrameRate.Num != 0 && StreamInfo.FrameRate.Den != 0) {
    const double d = static_cast<double>(StreamInfo.DurationUs > 0 ? StreamInfo.DurationUs : Duration);
    FrameCount = static_cast<int64_t>(
        std::nearbyint(d / 1000000.0 * StreamInfo.FrameRate.Num / StreamInfo.FrameRate.Den));
    if (FrameCount < 0) FrameCount = 0;
  }
}

// index is taken by reference: -1 is replaced by the first video stream, and the caller receives
// the index that was checked.
bool TFFMpegVideo::SelectStream(int32_t& index) {
  const AVFormatContext* format = Input->FormatContext();
  if (index < 0) index = FirstVideoStream;
  if (index < 0) {
    LogFFmpegLine(u"no video stream.");
    return false;
  }
  if (!format || index >= static_cast<int32_t>(format->nb_streams)) {
    LogFFmpegLine(u"stream index #" + IntegerToText(index) + u" is invalid.");
    return false;
  }
  if (format->streams[index]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) {
    LogFFmpegLine(u"stream #" + IntegerToText(index) + u" is not video stream.");
    return false;
  }
  return true;
}

bool TFFMpegVideo::GetVideoStreamInfo(TVideoStreamInfo& info, int32_t index) {
  // Reset first, so a caller gets the defaults when the stream is refused.
  info = TVideoStreamInfo();
  if (!SelectStream(index)) return false;
  AVStream* stream = Input->FormatContext()->streams[index];
  const AVCodecParameters* parameters = stream->codecpar;
  info.Language = FFmpegDictValue(stream->metadata, u"language", {});
  const AVCodec* codec = ff::avcodec_find_decoder(parameters->codec_id);
  info.CodecName = CodecNameOf(codec ? codec->name : nullptr);
  info.CodecID = parameters->codec_id;
  // A broken container can give 0/0; the repair stays on the stream.
  if (stream->time_base.den == 0) stream->time_base.den = stream->time_base.num != 0 ? stream->time_base.num : 1;
  info.StartTime = stream->start_time;
  if (stream->start_time != AV_NOPTS_VALUE)
    info.StartTimeUs = ff::av_rescale_q(stream->start_time, stream->time_base, kMicrosecondTimeBase);
  info.Duration = stream->duration;
  if (stream->duration != AV_NOPTS_VALUE)
    info.DurationUs = ff::av_rescale_q(stream->duration, stream->time_base, kMicrosecondTimeBase);
  info.BitRate = static_cast<int32_t>(parameters->bit_rate);
  info.Height = parameters->height;
  info.Width = parameters->width;
  // The stream's sample aspect is preferred; a zero numerator falls back to the codec's.
  const AVRational sar = stream->sample_aspect_ratio.num != 0 ? stream->sample_aspect_ratio
                                                               : parameters->sample_aspect_ratio;
  info.SampleAspectRatio = {sar.num, sar.den};
  if (sar.den != 0) info.SampleAspect = static_cast<float>(av_q2d(sar));
  if (sar.num != 0) {
    // Display aspect is the sample aspect times width over height, reduced with terms up to
    // 1048576. Example: 4/3 at 720 x 576 gives 2880/1728, reduced to 5/3.
    int dn = 0, dd = 1;
    ff::av_reduce(&dn, &dd, static_cast<int64_t>(sar.num) * info.Width, static_cast<int64_t>(sar.den) * info.Height,
                  1048576);
    info.DisplayAspectRatio = {dn, dd};
    if (dd != 0) info.DisplayAspect = static_cast<float>(dn) / static_cast<float>(dd);
  }
  // The check against -1 catches the case where no sample aspect set the display aspect; the plain
  // frame ratio is used instead.
  if (info.DisplayAspect == -1.0f && info.Height > 0)
    info.DisplayAspect = static_cast<float>(info.Width) / static_cast<float>(info.Height);
  info.PixelFormat = parameters->format;
  // A negative format has no descriptor, and BitDepth is then 0.
  const AVPixFmtDescriptor* descriptor =
      parameters->format >= 0 ? ff::av_pix_fmt_desc_get(static_cast<AVPixelFormat>(parameters->format)) : nullptr;
  info.BitDepth = descriptor ? descriptor->comp[0].depth : 0;
  info.ColorSpace = ColourField(parameters->color_space, AVCOL_SPC_NB, AVCOL_SPC_UNSPECIFIED);
  // The primaries leave 13 to 21 unnamed: those count as unspecified too.
  const int32_t primaries = ColourField(parameters->color_primaries, AVCOL_PRI_NB, AVCOL_PRI_UNSPECIFIED);
  info.ColorPrimaries = primaries > AVCOL_PRI_SMPTE432 && primaries < AVCOL_PRI_EBU3213 ? AVCOL_PRI_UNSPECIFIED : primaries;
  info.ColorTransfer = ColourField(parameters->color_trc, AVCOL_TRC_NB, AVCOL_TRC_UNSPECIFIED);
  info.HasAlpha = IsAlphaFormat(info.PixelFormat);
  // avg_frame_rate is preferred; the fallback r_frame_rate can still be 0/x, which Analyse and
  // IsHighLoad test for.
  const AVRational rate = stream->avg_frame_rate.num != 0 && stream->avg_frame_rate.den != 0
                              ? stream->avg_frame_rate
                              : stream->r_frame_rate;
  info.FrameRate = {rate.num, rate.den};
  const auto* matrix = reinterpret_cast<const int32_t*>(
      ff::av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr));
  // FFmpeg gives the angle counterclockwise; it is negated to a clockwise turn and folded into 0
  // to 359. Example: -90 gives 90, and 90 gives -90, which becomes 270.
  if (matrix) {
    const double angle = ff::av_display_rotation_get(matrix);
    if (std::isfinite(angle)) info.Rotation = ((static_cast<int32_t>(std::trunc(-angle)) % 360) + 360) % 360;
  }
  return true;
}

void TFFMpegVideo::GetFileInfo(TFileStreamInfo& info) const { Input->GetFileInfo(info); }

bool TFFMpegVideo::AtEndOfFile() const { return Input->EndOfFile; }

// Only the first decode or seek after Close copies HwRequested; a later change of request waits
// for the next Close.
void TFFMpegVideo::LatchHardware() {
  if (HwLatched) return;
  HwActive = HwRequested;
  HwLatched = true;
}

// Needs the device to be available and to have a context, as well as the latched request.
bool TFFMpegVideo::UsesHardware() const { return HwActive && fDevice.Available && fDevice.Context; }

// --- Decoder ------------------------------------------------------------------------

bool TFFMpegVideo::DecoderRefused(const UString& text, int code) {
  // The FFmpeg text is added only for a negative code; the result is always false, so callers
  // return this directly.
  LogFFmpegLine(text);
  ErrorText = code < 0 ? FFmpegErrorText(text, code) : text;
  return false;
}

bool TFFMpegVideo::OpenVideoDecoder() {
  int32_t index = SelectedStream;
  if (!SelectStream(index)) return false;
  // Switching stream drops the frames decoded from the old one.
  if (index != SelectedStream) ClearFrameState();
  SelectedStream = index;
  SeekStreamIndex = index;
  CloseDecoder();
  const AVStream* stream = Input->FormatContext()->streams[index];
  // Owned until it becomes the decoder: every failure below frees it.
  TFFHolder<AVCodecContext> owned(ff::avcodec_alloc_context3(nullptr));
  AVCodecContext* context = owned.get();
  if (!context) return false;
  if (ff::avcodec_parameters_to_context(context, stream->codecpar) < 0) return false;
  if (context->width == 0 || context->height == 0)
    return DecoderRefused(u"frame size of codec is invalid in OpenVideoDecoder");
  // Requests are clamped to 1 to 8 threads; a hardware decoder gets one, and the thread types are
  // set only for more than one.
  ThreadCount = std::clamp(ThreadsRequested, 1, 8);
  const bool hardware = UsesHardware();
  context->thread_count = hardware ? 1 : ThreadCount;
  if (context->thread_count > 1) context->thread_type = kThreadTypes;
  const AVCodec* codec = ff::avcodec_find_decoder(context->codec_id);
  if (!codec) return DecoderRefused(u"avcodec_find_decoder: Unsupported codec");
  LogFFmpegLine(u"avcodec_find_decoder: LDecoder.name = " + Utf8ToUtf16(codec->name));
  if (hardware) {
    // opaque and get_format let HardwareFormat pick the device's surface; the device is attached
    // before avcodec_open2 so opening sees it.
    context->opaque = &fDevice;
    context->get_format = HardwareFormat;
    fDevice.Seam->AttachDevice(context, fDevice.Context);
  }
  const int opened = ff::avcodec_open2(context, codec, nullptr);
  if (opened < 0) return DecoderRefused(u"Error while opening codec for input file stream", opened);
  // The graph is built after the codec opens and after SelectedStream is set, since it reads both.
  // When the given description and kEqualiserFallback both fail, the decoder still opens and
  // frames pass unfiltered.
  if (!FilterDescription.empty() && !BuildFilterGraph(context, Utf16ToUtf8(FilterDescription)) &&
      !BuildFilterGraph(context, kEqualiserFallback)) {
    LogFFmpegLine(u"no filter graph could be built; frames pass unfiltered");
    fUnfiltered = true;
  }
  // Ownership moves only after every step has succeeded; if attaching fails, Decoder is still set
  // and CloseDecoder frees it later.
  Decoder = owned.release();
  return Input->AttachDecoder(index, Decoder);
}

void TFFMpegVideo::CloseDecoder() {
  if (!Decoder) return;
  // Detached before freeing, so the input never keeps a freed context.
  if (Input) Input->DetachDecoder(Decoder);
  ff::avcodec_free_context(&Decoder);
}

// --- Filter graph -----------------------------------------------------------------------

bool TFFMpegVideo::FilterLibraryReady() {
  // The filter library is loaded on demand and must also have its functions bound.
  return LoadFFmpeg(LibraryBit(avFilter)) && FFmpegBound(LibraryBit(avFilter));
}

void TFFMpegVideo::FreeFilterGraph() {
  if (fOutputs) ff::avfilter_inout_free(&fOutputs);
  if (fInputs) ff::avfilter_inout_free(&fInputs);
  if (fFilterGraph) ff::avfilter_graph_free(&fFilterGraph);
  fBufferSource = nullptr;
  fBufferSink = nullptr;
  // Clearing fUnfiltered here means a freshly built graph is used again.
  fUnfiltered = false;
}

bool TFFMpegVideo::BuildFilterGraph(const AVCodecContext* context, const std::string& description) {
  FreeFilterGraph();
  if (!FilterLibraryReady()) {
    LogFFmpegLine(u"the filter library is not loaded");
    return false;
  }
  // Each failure frees whatever part of the graph was already built.
  const auto fail = [this](const char16_t* text) {
    LogFFmpegLine(text);
    FreeFilterGraph();
    return false;
  };
  fBufferFilter = ff::avfilter_get_by_name("buffer");
  fBufferSinkFilter = ff::avfilter_get_by_name("buffersink");
  fFilterGraph = ff::avfilter_graph_alloc();
  if (!fFilterGraph) return fail(u"Could not allocate filter graph");
  const AVRational timeBase = Input->FormatContext()->streams[SelectedStream]->time_base;
  // Example: a 1920 x 1080 frame with time base 1/90000 gives
  // video_size=1920x1080:...:time_base=1/90000 in the source arguments.
  const std::array<int32_t, 7> values{context->width,     context->height,    context->pix_fmt,
                                      timeBase.num,       timeBase.den,       context->sample_aspect_ratio.num,
                                      context->sample_aspect_ratio.den};
  // One less than the buffer, since FormatIntArgs writes maxLength characters plus a zero byte.
  FormatIntArgs(fSourceArgs, sizeof(fSourceArgs) - 1,
                "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d", values);
  if (ff::avfilter_graph_create_filter(&fBufferSource, fBufferFilter, "in", fSourceArgs, nullptr, fFilterGraph) < 0)
    return fail(u"Could not create buffer source");
  if (ff::avfilter_graph_create_filter(&fBufferSink, fBufferSinkFilter, "out", nullptr, nullptr, fFilterGraph) < 0)
    return fail(u"Could not create buffer sink");
  // These two lists describe the buffer source's open output and the sink's open input, to which
  // the parser links the description's ends.
  fOutputs = ff::avfilter_inout_alloc();
  fInputs = ff::avfilter_inout_alloc();
  if (!fOutputs || !fInputs) return fail(u"Could not allocate filter graph");
  fOutputs->name = ff::av_strdup("in");
  fOutputs->filter_ctx = fBufferSource;
  fOutputs->pad_idx = 0;
  fOutputs->next = nullptr;
  fInputs->name = ff::av_strdup("out");
  fInputs->filter_ctx = fBufferSink;
  fInputs->pad_idx = 0;
  fInputs->next = nullptr;
  // Kept as a member: FilterCurrentFrame keys the same leak scope on it.
  fFilterText = description;
  const TStabilisationLeaksIgnored ignored(fFilterText);
  if (ff::avfilter_graph_parse_ptr(fFilterGraph, fFilterText.c_str(), &fInputs, &fOutputs, nullptr) < 0)
    return fail(u"Error while parsing filter graph");
  if (ff::avfilter_graph_config(fFilterGraph, nullptr) < 0) return fail(u"Error while configuring filter graph");
  return true;
}

bool TFFMpegVideo::FilterCurrentFrame() {
  // Frames are passed as they are when no description was given, when both graphs failed, or when
  // no graph exists.
  if (FilterDescription.empty() || fUnfiltered || !fFilterGraph) {
    OutputFrame = CurrentFrame;
    return true;
  }
  // FilterFrame is reused, so its previous picture is released first; a frame without width never
  // enters the graph.
  if (FilterFrame->buf[0]) ff::av_frame_unref(FilterFrame);
  if (CurrentFrame->width < 1) {
    OutputFrame = CurrentFrame;
    return true;
  }
  const TStabilisationLeaksIgnored ignored(fFilterText);
  if (ff::av_buffersrc_add_frame(fBufferSource, CurrentFrame) < 0) return false;
  // A graph may hand out several frames: the last one stands, none leaks.
  for (int rc = ff::av_buffersink_get_frame(fBufferSink, FilterFrame); rc >= 0;) {
    AVFrame* next = ff::av_frame_alloc();
    if (!next) break;
    rc = ff::av_buffersink_get_frame(fBufferSink, next);
    // Only a successfully received frame replaces the one held; on failure the loop ends with rc
    // below zero and FilterFrame keeps the last frame.
    if (rc >= 0) {
      ff::av_frame_unref(FilterFrame);
      ff::av_frame_move_ref(FilterFrame, next);
    }
    ff::av_frame_free(&next);
  }
  OutputFrame = FilterFrame;
  return true;
}

// --- Frames ---------------------------------------------------------------------------

void TFFMpegVideo::ForgetOutput() {
  // Only the pointers are cleared; the frames they pointed into stay allocated for reuse.
  CurrentFrame = nullptr;
  OutputFrame = nullptr;
  MasteringDisplaySideData = ContentLightSideData = nullptr;
  MasteringDisplay = ContentLight = nullptr;
}

void TFFMpegVideo::ClearFrameState() {
  ForgetOutput();
  if (TransferFrame) ff::av_frame_free(&TransferFrame);
  if (DecodeFrame) ff::av_frame_free(&DecodeFrame);
  if (FilterFrame) ff::av_frame_free(&FilterFrame);
  if (fReceivedFrame) ff::av_frame_free(&fReceivedFrame);
  // Times go back to AV_NOPTS_VALUE along with the rest of the facts.
  FrameInfo = FFMpegVideo::TFrameInfo();
}

// A frame with a pts takes its best-effort timestamp as pts and time. Example: 183000 with start
// 3000 in 1/90000 gives 2,000,000 µs. Otherwise the packet's dts is used, then a nonzero
// reordered_opaque, then the packet's pts.
void TFFMpegVideo::StampFrameTime() {
  const AVStream* stream = Input->FormatContext()->streams[SelectedStream];
  const AVPacket* packet = Input->Packets.Packet;
  const int64_t start = stream->start_time;
  if (DecodeFrame->pts != AV_NOPTS_VALUE) {
    int64_t t = DecodeFrame->best_effort_timestamp;
    DecodeFrame->pts = t;
    if (start != AV_NOPTS_VALUE) t -= start;
    FrameInfo.FrameTime = ff::av_rescale_q(t, stream->time_base, kMicrosecondTimeBase);
    return;
  }
  int64_t t = packet ? packet->dts : AV_NOPTS_VALUE;
  if (t == AV_NOPTS_VALUE) {
    const int64_t opaque = DecodeFrame->reordered_opaque;
    t = opaque != 0 && opaque != AV_NOPTS_VALUE ? opaque : packet ? packet->pts : AV_NOPTS_VALUE;
  }
  const int64_t last = FrameInfo.FrameTime;
  int64_t guess = AV_NOPTS_VALUE;
  // Only after a read error does a frame with no time get one, extrapolated one step past the
  // last: 2,040,000 after 2,000,000 gives 2,080,000 µs.
  if (t == AV_NOPTS_VALUE && Input->ReadErrorSeen && Input->PrevFrameTime != AV_NOPTS_VALUE &&
      last != AV_NOPTS_VALUE)
    guess = 2 * last - Input->PrevFrameTime;
  // The last time becomes the previous one before FrameTime is overwritten below.
  if (last != AV_NOPTS_VALUE) Input->PrevFrameTime = last;
  if (t == AV_NOPTS_VALUE) {
    FrameInfo.FrameTime = guess;
    return;
  }
  if (start != AV_NOPTS_VALUE) t -= start;
  FrameInfo.FrameTime = ff::av_rescale_q(t, stream->time_base, kMicrosecondTimeBase);
}

void TFFMpegVideo::UpdateFrameInfo(const AVFrame& decoded) {
  FrameInfo.Width = decoded.width;
  FrameInfo.Height = decoded.height;
  FrameInfo.KeyFrame = decoded.key_frame != 0;
  FrameInfo.InterlacedFrame = decoded.interlaced_frame != 0;
  FrameInfo.TopFieldFirst = decoded.top_field_first != 0;
  const AVPacket* packet = Input->Packets.Packet;
  FrameInfo.PacketDTS = packet ? packet->dts : AV_NOPTS_VALUE;
  FrameInfo.PacketPTS = packet ? packet->pts : AV_NOPTS_VALUE;
  FrameInfo.PacketStreamIndex = packet ? packet->stream_index : -1;
  FrameInfo.PacketPos = packet ? packet->pos : -1;
  // Interlaced frames above 48 fps halve the rate and the frame count, again on each frame while
  // the rate is still above 48. Example: 60000/1001 becomes 30000/1001, and 600 frames become 300.
  if (FrameInfo.InterlacedFrame && StreamInfo.FrameRate.Den != 0 &&
      static_cast<double>(StreamInfo.FrameRate.Num) / StreamInfo.FrameRate.Den > 48.0) {
    StreamInfo.FrameRate.Num /= 2;
    FrameCount /= 2;
  }
}

bool TFFMpegVideo::DecodeNextFrame(int64_t minTime) {
  ++DecodeCalls;
  LatchHardware();
  // Past the end the last frame stays the output.
  ErrorText.clear();
  // After the end of the file has been reached with a read error seen, no further read is tried.
  if (Input->EndOfFile && Input->ReadErrorSeen) return false;
  if (!Decoder && !OpenVideoDecoder()) {
    if (ErrorText.empty()) ErrorText = u"the decoder could not be opened";
    ForgetOutput();
    return false;
  }
  // The four frames are allocated once and reused until ClearFrameState frees them.
  if (!TransferFrame) TransferFrame = ff::av_frame_alloc();
  if (!DecodeFrame) DecodeFrame = ff::av_frame_alloc();
  if (!FilterFrame) FilterFrame = ff::av_frame_alloc();
  if (!fReceivedFrame) fReceivedFrame = ff::av_frame_alloc();
  if (!TransferFrame || !DecodeFrame || !FilterFrame || !fReceivedFrame) {
    ForgetOutput();
    return false;
  }

  // Received aside: the end of the file leaves the last frame the output,
  // so a reader stepping past it needs no seek back to find that frame.
  int rc = 0;
  for (;;) {
    if (!Input->ReadPacket(Input->Packets)) {
      if (Input->EndOfFile) {
        EndReached = true;
      } else {
        // A read failure other than the end of the file leaves no output.
        ForgetOutput();
        ErrorText = Input->LastError < 0 ? FFmpegErrorText(u"reading the file failed", Input->LastError)
                                         : UString(u"no further packet could be read");
      }
      return false;
    }
    rc = ff::avcodec_receive_frame(Decoder, fReceivedFrame);
    if (rc >= 0) {
      // A frame that decodes ends any run of damage.
      Input->Packets.InDamage = false;
      break;
    }
    if (rc == AVERROR_EOF) EndReached = true;
    // A threaded decoder reports a broken picture here rather than when the
    // packet is sent: passed over the same way.
    if (TFFAVStream::IsDamageError(rc)) {
      Input->PassOverDamage(Input->Packets, rc);
      continue;
    }
    // Any other error ends the loop with rc negative; again and end of file drop the packet and
    // read the next one.
    if (rc != kAvErrorAgain && rc != AVERROR_EOF) break;
    Input->DropPacket(Input->Packets);
  }
  ForgetOutput();
  if (rc < 0) {
    ErrorText = FFmpegErrorText(u"avcodec_receive_frame failed", rc);
    return false;
  }
  ff::av_frame_unref(DecodeFrame);
  // The received picture moves into DecodeFrame, which leaves fReceivedFrame empty for the next
  // receive.
  ff::av_frame_move_ref(DecodeFrame, fReceivedFrame);
  // These point into DecodeFrame's side data and stay valid only until that frame is released;
  // ForgetOutput clears them.
  MasteringDisplaySideData = ff::av_frame_get_side_data(DecodeFrame, AV_FRAME_DATA_MASTERING_DISPLAY_METADATA);
  ContentLightSideData = ff::av_frame_get_side_data(DecodeFrame, AV_FRAME_DATA_CONTENT_LIGHT_LEVEL);
  MasteringDisplay = MasteringDisplaySideData ? MasteringDisplaySideData->data : nullptr;
  ContentLight = ContentLightSideData ? ContentLightSideData->data : nullptr;

  StampFrameTime();
  // A frame earlier than minTime is decoded and stamped but never becomes output; SeekToTime uses
  // this to run up to its target.
  if (FrameInfo.FrameTime < minTime) return true;

  CurrentFrame = DecodeFrame;
  // Only frames still on the device's surface are copied into memory; frames the decoder produced
  // in software pass as they are.
  if (UsesHardware() && DecodeFrame->format == fDevice.PixelFormat) {
    ff::av_frame_unref(TransferFrame);
    const int transferred = fDevice.Seam->TransferFrame(TransferFrame, DecodeFrame);
    if (transferred < 0) {
      ErrorText = FFmpegErrorText(u"av_hwframe_transfer_data failed", transferred);
      return false;
    }
    CurrentFrame = TransferFrame;
  }
  // Read before filtering: the buffer source takes the frame's picture and facts.
  const AVFrame decoded = *DecodeFrame;
  if (!FilterCurrentFrame()) {
    ErrorText = u"the filter graph refused the frame";
    return false;
  }
  // Done before the format is recorded, so PixelFormat reports the full-range format.
  MarkFullRangeFormat(*OutputFrame);
  FrameInfo.PixelFormat = OutputFrame->format;
  FrameInfo.PictureType = OutputFrame->pict_type;
  // The facts come from the copy made before filtering, so the size and flags are those of the
  // decoded frame.
  UpdateFrameInfo(decoded);
  FrameInfo.Valid = true;
  return true;
}

bool TFFMpegVideo::SeekToTime(int64_t time) {
  ++SeekCalls;
  EndReached = false;
  LatchHardware();
  // SeekToTime decodes forward from time - half and stops at the first frame within a step of the
  // target. Example: Duration 10,000,000 and 300 frames give a step of 33,333. For target
  // 1,000,000, a frame at 966,667 leaves 49,999 and decoding goes on; a frame at 1,000,000 leaves
  // 16,666 and ends the seek.
  const bool ok = Input->Seek(Decoder, SeekStreamIndex, time, 0);
  if (!ok && Input->EndOfFile) EndReached = true;
  // Saved before ClearFrameState resets FrameInfo, for StampFrameTime's guess.
  if (FrameInfo.FrameTime != AV_NOPTS_VALUE) Input->PrevFrameTime = FrameInfo.FrameTime;
  ClearFrameState();
  if (!ok) return false;
  // Without a frame count the step is 1.
  const uint32_t step = FrameCount < 1 ? 1u : static_cast<uint32_t>(Duration / FrameCount);
  const int64_t half = step / 2;
  for (;;) {
    if (!DecodeNextFrame(time - half)) return false;
    const int64_t frameTime = FrameInfo.FrameTime;
    if (Input->EndOfFile || time + half <= frameTime || time < 1 || time + half - frameTime < step) return true;
  }
}

// --- Copies and facts ---------------------------------------------------------------------

TFramePlanes TFFMpegVideo::OutputPlanes() const { return OutputFrame ? FramePlanesOf(*OutputFrame) : TFramePlanes(); }

bool TFFMpegVideo::CopyToBitmap(TBitmap* bitmap) {
  // Needs a valid output frame and a bitmap of the decoded size; a 4-byte bitmap takes the 32-bit
  // copy and any other the 24-bit copy.
  if (!bitmap || !OutputFrame || !FrameInfo.Valid || bitmap->Width() != FrameInfo.Width ||
      bitmap->Height() != FrameInfo.Height)
    return false;
  const TFramePlanes planes = FramePlanesOf(*OutputFrame);
  if (BitmapBytesPerPixel(bitmap) == 4) return CopyFrameToBitmap32(bitmap, planes, OutputFrame->format, Convertor);
  return CopyFrameToBitmap24(bitmap, planes, OutputFrame->format, Convertor);
}

bool TFFMpegVideo::IsHighLoad() const {
  // Only H.264, VP9 and HEVC count. The threshold is a pixel rate above 30,000,000, with 30 fps
  // assumed for an unknown rate. Example: 1920 x 1080 at 30 fps is 62,208,000, which is high; 1280
  // x 720 at 30 fps is 27,648,000, which is not.
  const int32_t id = StreamInfo.CodecID;
  if (id != AV_CODEC_ID_H264 && id != AV_CODEC_ID_VP9 && id != AV_CODEC_ID_HEVC) return false;
  const TRational32 rate = StreamInfo.FrameRate;
  const double fps = rate.Num != 0 && rate.Den != 0 ? std::nearbyint(static_cast<double>(rate.Num) / rate.Den) : 30.0;
  return fps * StreamInfo.Width * StreamInfo.Height > 30000000.0;
}

bool TFFMpegVideo::SupportsThreads() const {
  // AV1 is counted here, although IsHighLoad leaves it out.
  const int32_t id = StreamInfo.CodecID;
  return id == AV_CODEC_ID_H264 || id == AV_CODEC_ID_VP9 || id == AV_CODEC_ID_HEVC || id == AV_CODEC_ID_AV1;
}

}  // namespace tamrel
