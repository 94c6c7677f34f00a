/*
 * Encodes pictures and sound through FFmpeg into a container written over the program's own
 * stream. OpenFile builds the output (CreateOutput, then the video and/or audio stream with its
 * codec opened) and may write the header. Each Encode call then runs one step: VideoStep takes a
 * picture from OnVideoFrame and EncodeVideoEx writes at most one packet of it, or AudioStep has
 * FetchAudio pull bytes from OnAudioData, pad them with silence and convert them through
 * TFFAudioResampler into AudioFrame for EncodeAudioEx. In both modes the stream whose last written
 * time stamp is behind goes next. CloseFile drains the encoders with null frames, writes the
 * trailer and frees everything in a fixed order. Refusal and Failure log each problem and keep the
 * first text; Failure also marks the output failed, which stops every later Encode.
 */
#include "encoder/ffmpeg/FFEncoder.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <string>

#include "core/base/OnExit.h"
#include "core/files/kpFileUtils.h"
#include "core/log/kpLog.h"
#include "core/text/kxUTF8.h"
#include "core/threads/SysLock.h"
#include "formats/commandline/kxCommandLine.h"
#include "media/ffmpeg/FFMpegDll2.h"
#include "media/ffmpeg/FFmpegApi.h"

namespace tamrel {

namespace {

using kxCommandLine::TCommand;

// OpenFile refuses unless all four libraries are bound, since the resampler needs swResample as
// well as the codec and format libraries.
constexpr TLibraries kEncodeLibraries =
    LibraryBit(avUtil) | LibraryBit(swResample) | LibraryBit(avCodec) | LibraryBit(avFormat);
// The default for every unset layout in the resampler; the assert ties it to the header's default
// ChannelLayout of 3.
constexpr int64_t kStereoMask = AV_CH_LAYOUT_STEREO;
static_assert(kStereoMask == 3);
// The peak rate and buffer of libx264 at 4K in constant quality.
constexpr int32_t kUhdRateLimit = 60000000;
// Samples per frame for encoders that take any frame size (PCM).
constexpr int32_t kVariableFrameSamples = 1024;

// Every message goes only to the program log.
void LogLine(const UString& text) { GetLog()->Write(text); }

// A fixed text followed by the FFmpeg result code.
void LogCode(const UString& text, int64_t code) { LogLine(text + Int64ToText(code)); }

// The channel layout of a mask; a mask that disagrees with the channel count
// gives the count's default layout, so that no more channels are read or
// written than the buffers hold.
AVChannelLayout LayoutOf(int64_t mask, int32_t channels) {
  // Zeroed, so that from_mask or default start from an unset layout.
  AVChannelLayout layout{};
  // Mask 3 (two bits) with 2 channels gives stereo from the mask; mask 3 with 6 channels fails the
  // bit count and gives the 6-channel default. A mask libavutil rejects also falls back to the
  // default.
  if (std::popcount(static_cast<uint64_t>(mask)) != channels ||
      ff::av_channel_layout_from_mask(&layout, static_cast<uint64_t>(mask)) < 0)
    ff::av_channel_layout_default(&layout, channels);
  // The caller must uninit the returned layout, as Init does.
  return layout;
}

// Only A to Z change, with no locale involved; used to find "nvenc" in any case.
std::string AsciiLower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return text;
}

// Parses the leading number of the option text; from_chars leaves value untouched on failure, so
// "23.6" gives 23.6 and "abc" or " 5" give 0.
double NumberOf(const UString& text) {
  const std::string bytes = Utf16ToUtf8(text);
  double value = 0;
  std::from_chars(bytes.data(), bytes.data() + bytes.size(), value);
  return value;
}

}  // namespace

// --- TFFAudioResampler ------------------------------------------------------------

void TFFAudioResampler::Cleanup() {
  // The converter is freed before the base cleanup runs.
  SwrContext.reset();
  TRefObject::Cleanup();
}

bool TFFAudioResampler::Init() {
  // Init works once per object: a second call, even after a failed swr_init, finds SwrContext set
  // and refuses, so a new resampler must be made. Resample writes into OutFrame, so it must be
  // given first.
  if (SwrContext || !OutFrame) return false;
  // Zero, or -1 for formats, means unset.
  if (InChannelLayout == 0) InChannelLayout = kStereoMask;
  if (InChannels == 0) InChannels = 2;
  if (InSampleRate == 0) InSampleRate = 44100;
  if (InSampleFormat == -1) InSampleFormat = AV_SAMPLE_FMT_S16;
  if (OutChannelLayout == 0) OutChannelLayout = kStereoMask;
  if (OutChannels == 0) OutChannels = 2;
  if (OutSampleRate == 0) OutSampleRate = 44100;
  if (OutSampleFormat == -1) OutSampleFormat = AV_SAMPLE_FMT_FLTP;
  // The input arrives interleaved in one plane, whatever format it names.
  InSampleFormat = ff::av_get_packed_sample_fmt(static_cast<AVSampleFormat>(InSampleFormat));
  // LayoutOf keeps each side's layout in step with its channel count.
  AVChannelLayout in = LayoutOf(InChannelLayout, InChannels);
  AVChannelLayout out = LayoutOf(OutChannelLayout, OutChannels);
  ::SwrContext* context = nullptr;
  const int rc = ff::swr_alloc_set_opts2(&context, &out, static_cast<AVSampleFormat>(OutSampleFormat), OutSampleRate,
                                         &in, static_cast<AVSampleFormat>(InSampleFormat), InSampleRate, 0, nullptr);
  ff::av_channel_layout_uninit(&in);
  ff::av_channel_layout_uninit(&out);
  // Held before rc is checked, so a context allocated alongside a failure is still freed.
  SwrContext.reset(context);
  if (rc < 0 || !context) {
    LogLine(u"Cannot create audio resample context.");
    return false;
  }
  // swr_init checks the combination of formats, rates and layouts.
  if (ff::swr_init(context) < 0) {
    LogLine(u"Cannot initialize audio resample context.");
    return false;
  }
  return true;
}

int32_t TFFAudioResampler::Resample() {
  // 0 means failure to FetchAudio, so a resampler that is not ready stops the audio step.
  if (!SwrContext || !OutFrame || !InputData) return 0;
  // The input count equals the output frame's size: FetchAudio sizes InputData to exactly
  // nb_samples input samples.
  const int32_t samples = OutFrame->nb_samples;
  // One pointer, since Init made the input format packed.
  const uint8_t* input[1] = {InputData};
  const int converted = ff::swr_convert(SwrContext.get(), OutFrame->extended_data, samples, input, samples);
  if (converted < 0) {
    LogLine(u"swr_convert(audio) failed");
    return 0;
  }
  const auto format = static_cast<AVSampleFormat>(OutSampleFormat);
  // A rate conversion holds samples back at first: the rest of the frame
  // would otherwise keep the previous frame's sound.
  if (converted < samples)
    ff::av_samples_set_silence(OutFrame->extended_data, converted, samples - converted, OutChannels, format);
  // Bytes of converted samples only, not of the silence: 1024 samples, 2 channels of 4-byte float
  // give 8192.
  return converted * OutChannels * ff::av_get_bytes_per_sample(format);
}

// --- TFFEncoder: opening and closing ------------------------------------------------

TFFEncoder::TFFEncoder() {
  // FFmpeg is loaded here, but OpenFile checks whether it is bound, so a load that failed shows as
  // a refusal there.
  MaskFloatExceptions();
  LoadFFmpeg(0);
}

void TFFEncoder::Cleanup() {
  // Finishes an open output (drain and trailer); nothing happens when none is open.
  CloseFile(true);
  TRefObject::Cleanup();
}

// Unlike Refusal, this marks the output failed, which makes every later Encode return false.
bool TFFEncoder::Failure(const UString& text, int32_t code) {
  Refusal(text, code);
  fFailed = true;
  return false;
}

// Only the first text is kept for FailureText; later ones are just logged.
bool TFFEncoder::Refusal(const UString& text) {
  LogLine(text);
  if (fFailureText.empty()) fFailureText = text;
  return false;
}

// FFmpegErrorText turns the code into FFmpeg's message; the log line keeps the number.
bool TFFEncoder::Refusal(const UString& text, int32_t code) {
  LogCode(text, code);
  // The reason says what failed in FFmpeg's words, not by its number.
  if (fFailureText.empty()) fFailureText = text + FFmpegErrorText(UString(), code);
  return false;
}

bool TFFEncoder::OpenFile(TStream* stream, const UString& fileName, const UString& videoOptions,
                          const UString& audioOptions, uint8_t mode, bool writeHeader) {
  // The output still open is closed with its own mode before the new one
  // replaces it.
  CloseFile(true);
  // Settings are stored before any check, so CloseFile finds the state of whatever was built.
  OutputStream = stream;
  FileName = fileName;
  Mode = mode;
  fFailed = false;
  fFailureText.clear();
  // Option texts are parsed with '-' marking each name.
  VideoOptions = MakeRef<TCommandLine>(videoOptions, u'-');
  AudioOptions = MakeRef<TCommandLine>(audioOptions, u'-');
  // Set before the checks: a failed open still needs CloseFile or Cleanup to free the partial
  // output.
  Opened = true;
  // The first reason in this order wins: no stream, a mode above kVideoAndAudio (such as 3), then
  // libraries that are not bound.
  const UString refusal = !stream                          ? u"No output stream for " + fileName
                          : mode > kVideoAndAudio          ? u"Unknown encoder mode " + IntegerToText(mode)
                          : !FFmpegBound(kEncodeLibraries) ? u"The FFmpeg libraries are not loaded."
                                                           : UString();
  if (!refusal.empty()) Refusal(refusal);
  // The short circuits skip the stream a mode lacks; video is added first, so with both it is
  // stream 0 and audio stream 1.
  const bool opened = refusal.empty() && CreateOutput() && (mode == kAudioOnly || AddVideoStream()) &&
                      (mode == kVideoOnly || AddAudioStream());
  // Any failed opening marks the output failed, refusals included.
  if (!opened) {
    fFailed = true;
    return false;
  }
  // With no header written, CloseFile writes no trailer either.
  if (writeHeader) {
    // Written after both codecs opened, since the muxer takes the streams' parameters and time
    // bases here.
    const int rc = ff::avformat_write_header(FormatContext.get(), nullptr);
    if (rc < 0) return Failure(u"avformat_write_header() failed: ", rc);
    fHeaderWritten = true;
  }
  return true;
}

bool TFFEncoder::CreateOutput() {
  // The buffer passes to the I/O context on success; when making that context fails it is freed
  // here.
  auto* buffer = static_cast<uint8_t*>(ff::av_malloc(kIoBufferSize));
  AVIOContext* io = buffer ? NewStreamIOContext(OutputStream, buffer, kIoBufferSize, true) : nullptr;
  if (!io) {
    ff::av_free(buffer);
    return false;
  }
  IoContext.reset(io);
  // Only the extension chooses the container.
  const std::string guessName = "test" + Utf16ToUtf8(ExtractExtension(FileName));
  OutputFormat = ff::av_guess_format(nullptr, guessName.c_str(), nullptr);
  if (!OutputFormat) return Refusal(u"av_guess_format() failed.");
  AVFormatContext* context = nullptr;
  const int rc = ff::avformat_alloc_output_context2(&context, OutputFormat, nullptr, guessName.c_str());
  // io is already held by IoContext, so an early return leaves it for CloseFile to free.
  if (rc < 0) return Refusal(u"avformat_alloc_output_context2() failed: ", rc);
  FormatContext.reset(context);
  // The custom I/O flag keeps libavformat from closing pb; CloseFile clears pb before freeing the
  // format context and then frees IoContext.
  context->pb = io;
  context->flags |= AVFMT_FLAG_CUSTOM_IO;
  return true;
}

// Each '-name value' becomes an av_opt_set on the context, searching child objects too so that
// codec private options are found; a rejected option is logged and opening goes on.
void TFFEncoder::ApplyOptions(AVCodecContext* context, const TCommandLine* options) {
  const UString kind = context->codec_type == AVMEDIA_TYPE_VIDEO ? u"video" : u"audio";
  for (int32_t i = 0; i < TCommandLine::CommandCount(options); ++i) {
    const TCommand* option = TCommandLine::Command(options, i);
    const UString name = TCommand::Name(option);
    const UString value = TCommand::ParamsText(option);
    if (name == u"macquality") {
      // Replaces the flags: fixed quality is the only mode this option means.
      if (VideoContext) {
        VideoContext->flags = AV_CODEC_FLAG_QSCALE;
        // "23.6" rounds to 24 and is scaled from a quantiser to FFmpeg's lambda units.
        VideoContext->global_quality = static_cast<int>(std::nearbyint(NumberOf(value))) * FF_QP2LAMBDA;
      }
      continue;
    }
    // Negative for an unknown name or a bad value; only logged.
    const int rc = ff::av_opt_set(context, Utf16ToUtf8(name).c_str(), Utf16ToUtf8(value).c_str(),
                                  AV_OPT_SEARCH_CHILDREN);
    LogLine(u"av_opt_set(" + kind + u", " + name + u"," + value + u") Result: " + IntegerToText(rc));
  }
}

bool TFFEncoder::AddVideoStream() {
  if (VideoCodecName.empty()) return Refusal(u"Video codec is not set.");
  const std::string codecName = Utf16ToUtf8(VideoCodecName);
  VideoCodec = ff::avcodec_find_encoder_by_name(codecName.c_str());
  if (!VideoCodec) return Refusal(u"avcodec_find_encoder_by_name(" + VideoCodecName + u") failed");
  // The stream belongs to FormatContext; the raw pointer is cleared in CloseFile.
  VideoStream = ff::avformat_new_stream(FormatContext.get(), VideoCodec);
  if (!VideoStream) return Refusal(u"avformat_new_stream(video) failed.");
  // The id equals the index just given to the new stream.
  VideoStream->id = static_cast<int>(FormatContext->nb_streams) - 1;
  VideoContext.reset(ff::avcodec_alloc_context3(VideoCodec));
  if (!VideoContext) return Refusal(u"fVideoCtx is nil.");
  AVCodecContext* context = VideoContext.get();
  VideoParams = VideoStream->codecpar;
  if (!VideoParams) return Refusal(u"fVideoParams is nil.");
  // The context was allocated for VideoCodec, so it already carries that codec's id.
  VideoParams->codec_id = context->codec_id;
  VideoParams->codec_type = AVMEDIA_TYPE_VIDEO;
  VideoParams->bit_rate = VideoBitRate;
  VideoParams->width = Width;
  VideoParams->height = Height;
  VideoParams->format = PixelFormat;
  const AVCodecID id = context->codec_id;
  // Always limited range; Rec601 picks between the two sets of colour tags.
  VideoParams->color_range = AVCOL_RANGE_MPEG;
  VideoParams->color_primaries = Rec601 ? AVCOL_PRI_SMPTE170M : AVCOL_PRI_BT709;
  VideoParams->color_trc = Rec601 ? AVCOL_TRC_SMPTE170M : AVCOL_TRC_BT709;
  VideoParams->color_space = Rec601 ? AVCOL_SPC_SMPTE170M : AVCOL_SPC_BT709;
  // Copies size, pixel format, bit rate and colour tags into the context.
  int rc = ff::avcodec_parameters_to_context(context, VideoParams);
  if (rc < 0) return Refusal(u"avcodec_parameters_to_context(fVideoCtx, fVideoParams) failed: ", rc);
  context->ticks_per_frame = 1;
  // One tick per frame: at 30000/1001 fps the time base is 1001/30000 and frame n gets pts n in
  // EncodeVideoEx.
  context->time_base = AVRational{FrameRateDen, FrameRateNum};
  // The muxer may change the stream's time base when the header is written; packets are rescaled
  // to whatever it ends as.
  VideoStream->time_base = context->time_base;
  context->framerate = AVRational{FrameRateNum, FrameRateDen};
  // A key frame at least every 25 frames for MPEG-4, every 250 for the others; no B-frames unless
  // options ask for them.
  context->gop_size = id == AV_CODEC_ID_MPEG4 ? 25 : 250;
  context->keyint_min = 25;
  context->max_b_frames = 0;
  // Containers that keep codec headers globally need them outside the packets.
  if (OutputFormat->flags & AVFMT_GLOBALHEADER) context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  // Only the H.264 and HEVC encoders get the slow preset; an encoder without that option just logs
  // the failure.
  if (id == AV_CODEC_ID_H264 || id == AV_CODEC_ID_HEVC) {
    rc = ff::av_opt_set(context->priv_data, "preset", "slow", 0);
    if (rc < 0) LogCode(u"av_opt_set() failed: ", rc);
  }
  // After the preset, so that the user's options override it.
  ApplyOptions(context, VideoOptions.Get());
  if (codecName == "h264_qsv") context->max_b_frames = 0;
  // Checked after the options, so a bit rate set there turns it off; 3840x2160 or either side at
  // 4K gets the 60 Mbit/s cap, 2560x1440 does not.
  if (codecName == "libx264" && context->bit_rate == 0 && (Width >= 3840 || Height >= 2160)) {
    context->rc_max_rate = kUhdRateLimit;
    context->rc_buffer_size = kUhdRateLimit;
  }
  // Context values, options included, go back into the stream's parameters before opening; a
  // failure is only logged.
  rc = ff::avcodec_parameters_from_context(VideoParams, context);
  if (rc < 0) LogCode(u"avcodec_parameters_from_context(fVideoParams, fVideoCtx) failed: ", rc);
  if (AsciiLower(codecName).find("nvenc") != std::string::npos) context->refs = 0;
  // A failed open also stops CloseFile from writing the trailer.
  rc = ff::avcodec_open2(context, VideoCodec, nullptr);
  if (rc < 0) {
    VideoOpenFailed = true;
    return Refusal(u"avcodec_open2(video) failed: ", rc);
  }
  // Refreshed after opening, so the stream gets what the encoder settled on, extradata included.
  rc = ff::avcodec_parameters_from_context(VideoParams, context);
  if (rc < 0) LogCode(u"avcodec_parameters_from_context(fVideoParams, fVideoCtx) failed: ", rc);
  // Made after opening, since it takes the pixel format and size from the context.
  if (!AllocateVideoFrame()) return false;
  // The next EncodeVideoEx prepares the packet, and counting restarts at frame 0.
  VideoPacketReset = true;
  LastVideoPts = 0;
  VideoFramesSent = 0;
  return true;
}

bool TFFEncoder::AllocateVideoFrame() {
  // Kept frames of an earlier output are dropped.
  fSentVideoFrames.clear();
  // A show without frames still sends this frame once at its end: black,
  // never uninitialised memory.
  VideoFrame = NewVideoFrame();
  return static_cast<bool>(VideoFrame);
}

TFFHolder<AVFrame> TFFEncoder::NewVideoFrame() {
  TFFHolder<AVFrame> frame(ff::av_frame_alloc());
  if (!frame) {
    Refusal(u"av_frame_alloc(video) failed");
    return nullptr;
  }
  frame->format = VideoContext->pix_fmt;
  frame->width = VideoContext->width;
  frame->height = VideoContext->height;
  frame->pts = 0;
  // Align 0 lets FFmpeg pick the alignment.
  const int rc = ff::av_frame_get_buffer(frame.get(), 0);
  if (rc < 0) {
    Refusal(u"av_frame_get_buffer() failed: ", rc);
    return nullptr;
  }
  // av_image_fill_black takes ptrdiff_t line sizes, so the frame's int ones are widened.
  const ptrdiff_t linesizes[4] = {frame->linesize[0], frame->linesize[1], frame->linesize[2], frame->linesize[3]};
  ff::av_image_fill_black(frame->data, linesizes, VideoContext->pix_fmt, VideoContext->color_range, frame->width,
                          frame->height);
  return frame;
}

namespace {

// No one but the frame holds its buffers.
bool IsUnheld(const AVFrame& frame) {
  // A frame with no buffers at all counts as unheld.
  for (const AVBufferRef* buffer : frame.buf)
    if (buffer && ff::av_buffer_get_ref_count(buffer) != 1) return false;
  return true;
}

}  // namespace

// With an encoder holding two frames the list grows to two, after which frames cycle between it
// and VideoFrame with no new allocation.
bool TFFEncoder::UnheldVideoFrame() {
  if (IsUnheld(*VideoFrame)) return true;
  const auto unheld = std::find_if(fSentVideoFrames.begin(), fSentVideoFrames.end(),
                                   [](const TFFHolder<AVFrame>& frame) { return IsUnheld(*frame); });
  if (unheld != fSentVideoFrames.end()) {
    // The held frame goes into the list and the free one becomes VideoFrame.
    std::swap(VideoFrame, *unheld);
    return true;
  }
  TFFHolder<AVFrame> frame = NewVideoFrame();
  // Unlike a refusal, this marks the whole output failed.
  if (!frame) return Failure(u"A video frame could not be made: ", AVERROR(ENOMEM));
  // The held frame is kept so that its planes are not overwritten while the encoder still reads
  // them.
  fSentVideoFrames.push_back(std::move(VideoFrame));
  VideoFrame = std::move(frame);
  return true;
}

bool TFFEncoder::AddAudioStream() {
  if (AudioCodecName.empty()) return Refusal(u"Audio codec is not set.");
  AudioCodec = ff::avcodec_find_encoder_by_name(Utf16ToUtf8(AudioCodecName).c_str());
  if (!AudioCodec) return Refusal(u"avcodec_find_encoder_by_name(" + AudioCodecName + u") failed");
  AudioStream = ff::avformat_new_stream(FormatContext.get(), AudioCodec);
  if (!AudioStream) return Refusal(u"avformat_new_stream(audio) failed.");
  AudioStream->id = static_cast<int>(FormatContext->nb_streams) - 1;
  AudioContext.reset(ff::avcodec_alloc_context3(AudioCodec));
  if (!AudioContext) return Refusal(u"fAudioCtx is nil.");
  AVCodecContext* context = AudioContext.get();
  AudioParams = AudioStream->codecpar;
  if (!AudioParams) return Refusal(u"fAudioParams is nil.");
  // The container's own audio codec: an encoder of another codec fails to open.
  AudioParams->codec_id = OutputFormat->audio_codec;
  AudioParams->codec_type = AVMEDIA_TYPE_AUDIO;
  AudioParams->bit_rate = AudioBitRate;
  // Frees any layout already in the parameters before setting the mask.
  ff::av_channel_layout_uninit(&AudioParams->ch_layout);
  ff::av_channel_layout_from_mask(&AudioParams->ch_layout, static_cast<uint32_t>(ChannelLayout));
  AudioParams->sample_rate = SampleRate;
  // The first format the encoder lists; none when it lists none.
  AudioParams->format = AudioCodec->sample_fmts ? AudioCodec->sample_fmts[0] : AV_SAMPLE_FMT_NONE;
  int rc = ff::avcodec_parameters_to_context(context, AudioParams);
  if (rc < 0) return Refusal(u"avcodec_parameters_to_context(fAudioCtx, fAudioParams) failed: ", rc);
  // After the parameters, so the options override them.
  ApplyOptions(context, AudioOptions.Get());
  rc = ff::avcodec_parameters_from_context(AudioParams, context);
  if (rc < 0) LogCode(u"avcodec_parameters_from_context(fAudioParams, fAudioCtx) failed: ", rc);
  // A failed open also blocks the trailer in CloseFile.
  rc = ff::avcodec_open2(context, AudioCodec, nullptr);
  if (rc < 0) {
    AudioOpenFailed = true;
    return Refusal(u"avcodec_open2(audio) failed: ", rc);
  }
  // Refreshed after opening, so the stream gets the frame size and extradata the encoder chose.
  rc = ff::avcodec_parameters_from_context(AudioParams, context);
  if (rc < 0) LogCode(u"avcodec_parameters_from_context(fAudioParams, fAudioCtx) failed: ", rc);
  // The frame needs the opened context's frame size and format.
  if (!AllocateAudioFrame()) return false;
  AudioPacketReset = true;
  LastAudioPts = 0;
  AudioFramesSent = 0;
  // A new resampler per output: its input from the Input settings (unset values get Init's
  // defaults), its output from the opened context.
  Resampler = MakeRef<TFFAudioResampler>();
  Resampler->InChannelLayout = InputChannelLayout;
  Resampler->InSampleRate = InputSampleRate;
  Resampler->InChannels = InputChannels;
  Resampler->InSampleFormat = InputSampleFormat;
  const AVChannelLayout& layout = context->ch_layout;
  // Only a native-order layout has a mask; otherwise 0 becomes stereo in Init, and LayoutOf then
  // falls back to the default layout for the real count, such as 6 channels.
  Resampler->OutChannelLayout = layout.order == AV_CHANNEL_ORDER_NATIVE ? static_cast<int64_t>(layout.u.mask) : 0;
  Resampler->OutSampleRate = context->sample_rate;
  Resampler->OutChannels = layout.nb_channels;
  Resampler->OutSampleFormat = context->sample_fmt;
  // The resampler writes straight into AudioFrame and does not own it.
  Resampler->OutFrame = AudioFrame.get();
  if (!Resampler->Init()) return Refusal(u"Failed to init fAudioResampler.");
  return true;
}

bool TFFEncoder::AllocateAudioFrame() {
  AudioFrame.reset(ff::av_frame_alloc());
  AVFrame* frame = AudioFrame.get();
  if (!frame) return Refusal(u"av_frame_alloc(audio) failed");
  const AVCodecContext* context = AudioContext.get();
  // PCM encoders take frames of any size and report none.
  frame->nb_samples = context->frame_size > 0 ? context->frame_size : kVariableFrameSamples;
  frame->format = context->sample_fmt;
  ff::av_channel_layout_copy(&frame->ch_layout, &context->ch_layout);
  frame->pts = 0;
  const int32_t channels = context->ch_layout.nb_channels;
  // Across all channels: 1024 samples, 2 channels of 4-byte float give 8192.
  AudioFrameBytes = ff::av_samples_get_buffer_size(nullptr, channels, frame->nb_samples, context->sample_fmt, 0);
  if (AudioFrameBytes < 0 || channels <= 0) return Refusal(u"Audio. Could not get sample buffer size.");
  if (ff::av_frame_get_buffer(frame, AudioFrameBytes / channels) < 0)
    return Refusal(u"Audio. av_frame_get_buffer() failed");
  return true;
}

void TFFEncoder::CloseFile(bool finish) {
  if (!Opened) return;
  if (FormatContext && finish) {
    // A null frame drains; only an encoder that was sent something since opening is drained.
    if (Mode != kAudioOnly && VideoNeedsFlush) EncodeVideoEx(nullptr);
    if (Mode != kVideoOnly && AudioNeedsFlush) EncodeAudioEx(nullptr);
    // A trailer without a header would write a damaged file.
    if (fHeaderWritten && !VideoOpenFailed && !AudioOpenFailed) {
      const int rc = ff::av_write_trailer(FormatContext.get());
      if (rc < 0) Failure(u"av_write_trailer() failed: ", rc);
    }
  }
  VideoNeedsFlush = false;
  AudioNeedsFlush = false;
  // The resampler goes before AudioFrame, which it points into.
  Resampler.Reset();
  VideoFrame.reset();
  fSentVideoFrames.clear();
  fBorrowed.reset();
  AudioFrame.reset();
  InputBuffer.reset();
  InputBufferSize = 0;
  VideoContext.reset();
  VideoCodec = nullptr;
  VideoParams = nullptr;
  VideoStream = nullptr;
  AudioContext.reset();
  AudioCodec = nullptr;
  AudioParams = nullptr;
  AudioStream = nullptr;
  VideoPacket.reset();
  AudioPacket.reset();
  // pb is detached first so that freeing the format context leaves the custom I/O context to
  // IoContext.
  if (FormatContext) FormatContext->pb = nullptr;
  FormatContext.reset();
  IoContext.reset();
  OutputFormat = nullptr;
  VideoOptions.Reset();
  AudioOptions.Reset();
  VideoOpenFailed = false;
  AudioOpenFailed = false;
  fHeaderWritten = false;
  // IsFailed and FailureText stay readable until the next OpenFile.
  Opened = false;
}

// --- TFFEncoder: encoding ---------------------------------------------------------

bool TFFEncoder::Encode() {
  // After the first failure every call returns false until a new output is opened.
  if (!Opened || fFailed) return false;
  switch (Mode) {
    case kVideoOnly: return VideoStep();
    case kAudioOnly: return AudioStep();
    default: return VideoIsAhead() ? AudioStep() : VideoStep();  // a tie: video first
  }
}

// Compares across time bases: video pts 50 at 1/25 and audio pts 88200 at 1/44100 are both 2 s, a
// tie, so video goes next.
bool TFFEncoder::VideoIsAhead() const {
  return ff::av_compare_ts(LastVideoPts, VideoStream->time_base, LastAudioPts, AudioStream->time_base) > 0;
}

bool TFFEncoder::VideoStep() {
  // Without a frame or a callback nothing is sent.
  if (!VideoFrame || !OnVideoFrame) return false;
  // The encoder may still hold a reference to the frame sent last.
  if (!UnheldVideoFrame()) return false;
  // The index is the count of frames sent so far, 0 for the first picture.
  const bool filled = OnVideoFrame(this, VideoFrame.get(), VideoFramesSent);
  // The encoder keeps its own reference: the caller's planes are let go
  // after the step, whatever it gave.
  const TOnExit release([borrowed = fBorrowed.get()] {
    if (borrowed) ff::av_frame_unref(borrowed);
  });
  // A callback answering false sends nothing and ends the step with false.
  if (!filled) return false;
  // buf[0] is set only when SendPictureOf referenced a picture this step, since each step ends by
  // unreferencing fBorrowed.
  if (fBorrowed && fBorrowed->buf[0])
    EncodeVideoEx(fBorrowed.get());
  else
    EncodeVideoFrame();
  return !fFailed;
}

bool TFFEncoder::SendPictureOf(const AVFrame* picture) {
  const AVFrame* own = VideoFrame.get();
  // A picture without buffers cannot be referenced, and one of another format or size would not
  // match the opened codec.
  if (!own || !picture || !picture->buf[0] || picture->format != own->format || picture->width != own->width ||
      picture->height != own->height)
    return false;
  // Made once and reused for every borrowed picture.
  if (!fBorrowed) fBorrowed.reset(ff::av_frame_alloc());
  AVFrame* bare = fBorrowed.get();
  if (!bare) return false;
  // Drops what an earlier step referenced before taking the new planes.
  ff::av_frame_unref(bare);
  bare->format = picture->format;
  bare->width = picture->width;
  bare->height = picture->height;
  // Each buffer gets its own reference, so the caller's frame may go as soon as the callback
  // returns.
  for (int plane = 0; plane < AV_NUM_DATA_POINTERS; ++plane) {
    bare->data[plane] = picture->data[plane];
    bare->linesize[plane] = picture->linesize[plane];
    if (!picture->buf[plane]) continue;
    bare->buf[plane] = ff::av_buffer_ref(picture->buf[plane]);
    // On a failed reference every reference taken so far is dropped.
    if (!bare->buf[plane]) {
      ff::av_frame_unref(bare);
      return false;
    }
  }
  // For pictures extended_data must point at data.
  bare->extended_data = bare->data;
  return true;
}

bool TFFEncoder::AudioStep() {
  if (!FetchAudio()) return false;
  EncodeAudioFrame();
  return !fFailed;
}

bool TFFEncoder::EncodeVideoFrame() { return VideoFrame && EncodeVideoEx(VideoFrame.get()); }

bool TFFEncoder::EncodeAudioFrame() { return AudioFrame && EncodeAudioEx(AudioFrame.get()); }

bool TFFEncoder::EncodeVideoEx(AVFrame* frame) {
  if (!Opened || !VideoContext || !VideoStream) return false;
  // Counted for a drain call too; frame n is stamped n, so the third frame gets pts 2.
  ++VideoFramesSent;
  VideoNeedsFlush = true;
  // The packet is made lazily and prepared again after each packet received.
  if (VideoPacketReset) {
    if (!VideoPacket) VideoPacket.reset(ff::av_packet_alloc());
    if (!VideoPacket) return Failure(u"av_packet_alloc(video) failed: ", AVERROR(ENOMEM));
    ff::av_packet_unref(VideoPacket.get());
    VideoPacket->stream_index = VideoStream->index;
    VideoPacketReset = false;
  }
  AVCodecContext* context = VideoContext.get();
  if (frame) frame->pts = VideoFramesSent - 1;
  // A null frame puts the encoder into draining mode.
  int rc = ff::avcodec_send_frame(context, frame);
  if (rc < 0) return Failure(u"avcodec_send_frame() failed: ", rc);
  AVPacket* packet = VideoPacket.get();
  for (;;) {
    rc = ff::avcodec_receive_packet(context, packet);
    // EAGAIN means the encoder wants more input; EOF while draining means everything is out.
    if (rc == kAvErrorAgain || (rc == AVERROR_EOF && !frame)) return true;
    if (rc < 0) return Failure(u"avcodec_receive_packet(" + IntegerToText(VideoFramesSent) + u") failed: ", rc);
    VideoPacketReset = true;
    // Each picture lasts one frame. Encoders leave the duration 0, and MP4
    // would then end its edit list before the last frame, which players drop.
    if (packet->duration == 0) packet->duration = 1;
    // From one tick per frame to the stream's time base: at 25 fps and 1/12800, pts 2 becomes 1024
    // and duration 1 becomes 512.
    ff::av_packet_rescale_ts(packet, av_inv_q(context->framerate), VideoStream->time_base);
    // Kept in the stream's time base for VideoIsAhead.
    LastVideoPts = packet->pts;
    packet->stream_index = VideoStream->index;
    rc = ff::av_interleaved_write_frame(FormatContext.get(), packet);
    ff::av_packet_unref(packet);
    if (rc < 0) return Failure(u"Saving video frame failed (" + IntegerToText(VideoFramesSent) + u"): ", rc);
    // One packet per frame keeps each step short; held packets come later.
    if (frame) return true;
    // While video drains, sound due before the next video packet is written first, so the file
    // stays interleaved by time.
    if (Mode == kVideoAndAudio)
      while (!fFailed && VideoIsAhead() && FetchAudio()) EncodeAudioFrame();
  }
}

bool TFFEncoder::EncodeAudioEx(AVFrame* frame) {
  if (!Opened || !AudioContext || !AudioStream) return false;
  ++AudioFramesSent;
  AudioNeedsFlush = true;
  if (AudioPacketReset) {
    if (!AudioPacket) AudioPacket.reset(ff::av_packet_alloc());
    if (!AudioPacket) return Failure(u"av_packet_alloc(audio) failed: ", AVERROR(ENOMEM));
    ff::av_packet_unref(AudioPacket.get());
    AudioPacket->stream_index = AudioStream->index;
    AudioPacketReset = false;
  }
  AVCodecContext* context = AudioContext.get();
  // Frame k starts at k frame lengths: the sound starts with the picture.
  if (frame) frame->pts = static_cast<int64_t>(AudioFramesSent - 1) * frame->nb_samples;
  int rc = ff::avcodec_send_frame(context, frame);
  if (rc < 0) return Failure(u"avcodec_send_frame(audio) failed: ", rc);
  AVPacket* packet = AudioPacket.get();
  for (;;) {
    rc = ff::avcodec_receive_packet(context, packet);
    if (rc == kAvErrorAgain || (rc == AVERROR_EOF && !frame)) return true;
    if (rc < 0)
      return Failure(u"avcodec_receive_packet (audio) (" + IntegerToText(AudioFramesSent) + u") failed: ", rc);
    AudioPacketReset = true;
    // From the codec's time base to the stream's, which the muxer may have changed.
    ff::av_packet_rescale_ts(packet, context->time_base, AudioStream->time_base);
    LastAudioPts = packet->pts;
    packet->stream_index = AudioStream->index;
    rc = ff::av_interleaved_write_frame(FormatContext.get(), packet);
    ff::av_packet_unref(packet);
    if (rc < 0) return Failure(u"Saving audio pack failed (" + IntegerToText(AudioFramesSent) + u"): ", rc);
    // Draining goes on until EOF.
    if (frame) return true;
  }
}

bool TFFEncoder::FetchAudio() {
  if (!AudioFrame || !Resampler || !OnAudioData) return false;
  AVFrame* frame = AudioFrame.get();
  // The resampler's input format has its unset values filled in.
  const auto format = static_cast<AVSampleFormat>(Resampler->InSampleFormat);
  // The size of one sample across channels: 2 channels of 16-bit give 4 bytes.
  const int32_t sampleBytes = Resampler->InChannels * ff::av_get_bytes_per_sample(format);
  // As many input samples as the output frame holds: 1024 * 4 = 4096 bytes.
  const int32_t bytes = frame->nb_samples * sampleBytes;
  if (bytes <= 0) return false;
  // The buffer only grows; av_realloc has already moved or freed the old block, so the holder
  // releases it without freeing before taking the new one.
  if (!InputBuffer || bytes > InputBufferSize) {
    auto* grown = static_cast<uint8_t*>(ff::av_realloc(InputBuffer.get(), bytes));
    if (!grown) return false;
    (void)InputBuffer.release();
    InputBuffer.reset(grown);
    InputBufferSize = bytes;
  }
  // The encoder may still hold the frame sent last; this gives the resampler a frame it may write.
  const int rc = ff::av_frame_make_writable(frame);
  if (rc < 0) return Failure(u"av_frame_make_writable() failed: ", rc);
  // The callback is asked for exactly one block.
  const int32_t read = OnAudioData(this, InputBuffer.get(), bytes);
  // A negative answer ends the step with false; nothing is sent.
  if (read < 0) {
    LogLine(u"Failed in Get Audio Callback");
    return false;
  }
  // A short read (the end of the soundtrack) leaves silence, not the
  // previous block's samples.
  if (read < bytes) {
    uint8_t* planes[1] = {InputBuffer.get()};
    const int32_t kept = read / sampleBytes;
    ff::av_samples_set_silence(planes, kept, frame->nb_samples - kept, Resampler->InChannels, format);
  }
  Resampler->InputData = InputBuffer.get();
  // A conversion that produced nothing counts as failure.
  if (Resampler->Resample() <= 0) {
    LogLine(u"Failed in fAudioResampler.Resample");
    return false;
  }
  return true;
}

}  // namespace tamrel
