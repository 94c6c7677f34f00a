/*
 * Decodes one audio stream of a file opened through TFFAVStream into a single growing output
 * buffer of the requested PCM format. DecodeBlock opens the decoder on first use, reads packets
 * until one yields a frame, then appends every frame of that packet: passed straight through when
 * it already matches the output, else converted by a libswresample context kept until the input
 * format changes. ResetOutputFormat copies the requested format into the output fields and clears
 * the last block before each decode. SeekToTime seeks the input and decodes forward to the block
 * that reaches the time.
 */
#include "media/ffmpeg/FFMpegAudio.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "core/log/kpLog.h"
#include "core/threads/SysLock.h"
#include "media/ffmpeg/FFHolder.h"
#include "media/ffmpeg/FFmpegApi.h"
#include "media/ffmpeg/FFMpegUtils2.h"

namespace tamrel {

namespace {

bool IsAudioStream(const AVStream* stream) { return stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO; }

// FFmpeg's default layout of a channel count as a mask; 0 when it has none.
uint64_t DefaultLayoutMask(int32_t channels) {
  // The default layout of a count FFmpeg has no native order for is not a mask, so 0 stands for
  // it.
  AVChannelLayout layout{};
  ff::av_channel_layout_default(&layout, channels);
  return layout.order == AV_CHANNEL_ORDER_NATIVE ? layout.u.mask : 0;
}

// The frame's own layout when it is a usable mask for its channels, else
// the default of the count.
uint64_t FrameLayoutMask(const AVFrame& frame) {
  const AVChannelLayout& layout = frame.ch_layout;
  // A mask is trusted only when it names exactly the frame's channels: a six-bit mask on a
  // two-channel frame falls back to the default of two.
  if (layout.order == AV_CHANNEL_ORDER_NATIVE && layout.u.mask != 0 &&
      std::popcount(layout.u.mask) == layout.nb_channels)
    return layout.u.mask;
  return DefaultLayoutMask(layout.nb_channels);
}

// A layout for libswresample: the mask's, or an unordered one of the count.
AVChannelLayout LayoutOf(uint64_t mask, int32_t channels) {
  AVChannelLayout layout{};
  // A mask FFmpeg refuses, or no mask at all, leaves only the channel count for the resampler to
  // go by.
  if (mask != 0 && ff::av_channel_layout_from_mask(&layout, mask) == 0) return layout;
  layout.order = AV_CHANNEL_ORDER_UNSPEC;
  layout.nb_channels = channels;
  return layout;
}

}  // namespace

TFFMpegAudio::TFFMpegAudio()
    : FrameTime(AV_NOPTS_VALUE), PacketDTS(AV_NOPTS_VALUE), PacketPTS(AV_NOPTS_VALUE),
      DataDurationUs(AV_NOPTS_VALUE) {
  // With no file open yet, Analyse sets the counts to -1 and ResetOutputFormat derives the output
  // fields from the defaults, so a fresh object reads as closed.
  MaskFloatExceptions();
  Input = MakeRef<TFFAVStream>();
  Input->StreamType = avsAudio;
  ResetOutputFormat();
  Analyse();
}

void TFFMpegAudio::Cleanup() {
  Close();
  Input.Reset();
  TRefObject::Cleanup();
}

// Analyse runs even when the open fails, so the counts and info describe the failed state rather
// than the previous file.
bool TFFMpegAudio::Open(TStream* stream, const UString& fileName, bool keepSourceFormat) {
  Close();
  const bool ok = Input->Open(stream, fileName);
  Analyse();
  if (keepSourceFormat) {
    // Example: a 22050 Hz mono stream gives 22050 Hz mono output; a 48000 Hz six-channel stream
    // gives 48000 Hz stereo.
    if (StreamInfo.SampleRate > 0) ReqSampleRate = StreamInfo.SampleRate;
    // Decided afresh for every file a decoder opens.
    ReqChannels = StreamInfo.Channels == 1 ? 1 : kDefaultChannels;
  }
  // ReqChannels may have changed, so the layout is made again from it on the next conversion.
  OutChannelLayout = 0;
  ResetOutputFormat();
  return ok;
}

// The resampler and decoder go before the input closes, and CloseDecoder detaches the decoder from
// the input first, so the input never holds a freed codec context.
void TFFMpegAudio::Close() {
  SelectedStream = -1;
  SeekStreamIndex = -1;
  DecodeCount = 0;
  FreeResampler();
  ResamplerInput = TAudioParam();
  ResetOutputFormat();
  CloseDecoder();
  if (DecodeFrame) ff::av_frame_free(&DecodeFrame);
  if (ResampleBuffer) ff::av_freep(&ResampleBuffer);
  ResampleBufferSize = 0;
  if (OutputBuffer) ff::av_free(OutputBuffer);
  OutputBuffer = nullptr;
  OutputCapacity = 0;
  Data = nullptr;
  fDecoderFailed = false;
  if (Input) Input->Close();
  Analyse();
}

// Every field is reset first, so an absent input leaves StreamCount, AudioStreamCount and
// FirstAudioStream at -1 and Duration at 0.
void TFFMpegAudio::Analyse() {
  Duration = 0;
  StreamCount = -1;
  AudioStreamCount = -1;
  FirstAudioStream = -1;
  StreamInfo = TAudioStreamInfo();
  const AVFormatContext* format = Input ? Input->FormatContext() : nullptr;
  if (!format) return;
  StreamCount = static_cast<int32_t>(format->nb_streams);
  AudioStreamCount = 0;
  for (int32_t i = 0; i < StreamCount; ++i) {
    if (!IsAudioStream(format->streams[i])) continue;
    if (FirstAudioStream < 0) FirstAudioStream = i;
    ++AudioStreamCount;
  }
  GetAudioStreamInfo(StreamInfo, -1);
  TFileStreamInfo file;
  Input->GetFileInfo(file);
  Duration = file.Duration;
}

void TFFMpegAudio::GetAudioStreamInfo(TAudioStreamInfo& info, int32_t index) {
  info = TAudioStreamInfo();
  const AVFormatContext* format = Input ? Input->FormatContext() : nullptr;
  // Index -1 means the selected stream once one is chosen, else the first audio stream.
  if (index < 0) index = SelectedStream >= 0 ? SelectedStream : FirstAudioStream;
  if (!format || index < 0 || index >= static_cast<int32_t>(format->nb_streams)) return;
  AVStream* stream = format->streams[index];
  if (!IsAudioStream(stream)) return;
  const AVCodecParameters* parameters = stream->codecpar;
  info.Language = FFmpegDictValue(stream->metadata, u"language", {});
  const AVCodec* codec = ff::avcodec_find_decoder(parameters->codec_id);
  info.CodecName = CodecNameOf(codec ? codec->name : nullptr);
  // A broken container can give 0/0; the repair stays on the stream.
  if (stream->time_base.den == 0) stream->time_base.den = stream->time_base.num != 0 ? stream->time_base.num : 1;
  info.StartTime = stream->start_time;
  // Example: a start of 1024 at a time base of 1/44100 is 23220 microseconds.
  if (stream->start_time != AV_NOPTS_VALUE)
    info.StartTimeUs = ff::av_rescale_q(stream->start_time, stream->time_base, kMicrosecondTimeBase);
  info.Duration = stream->duration;
  if (stream->duration != AV_NOPTS_VALUE)
    info.DurationUs = ff::av_rescale_q(stream->duration, stream->time_base, kMicrosecondTimeBase);
  info.BitRate = static_cast<int32_t>(parameters->bit_rate);
  info.Channels = parameters->ch_layout.nb_channels;
  info.SampleRate = parameters->sample_rate;
  info.SampleFormat = parameters->format;
}

void TFFMpegAudio::GetFileInfo(TFileStreamInfo& info) const { Input->GetFileInfo(info); }

// BytesPerSample stays 0 while libavutil is not bound. With the default 16-bit stereo at 44100 Hz
// it is 2, and BytesPerSecond is 44100 * 2 * 2 = 176400.
void TFFMpegAudio::ResetOutputFormat() {
  OutChannels = ReqChannels;
  OutSampleRate = ReqSampleRate;
  OutSampleFormat = ReqSampleFormat;
  BytesPerSample = FFmpegBound(LibraryBit(avUtil))
                       ? ff::av_get_bytes_per_sample(static_cast<AVSampleFormat>(OutSampleFormat))
                       : 0;
  BytesPerSecond = OutSampleRate * OutChannels * BytesPerSample;
  FrameTime = PacketDTS = PacketPTS = AV_NOPTS_VALUE;
  PacketStreamIndex = -1;
  HasData = false;
  Data = nullptr;
  DataSize = 0;
  DataDurationUs = AV_NOPTS_VALUE;
}

// Turns index -1 into the first audio stream and logs why a stream cannot be used; the index is
// changed in place so the caller keeps the one chosen.
bool TFFMpegAudio::SelectStream(int32_t& index) {
  const AVFormatContext* format = Input->FormatContext();
  if (index < 0) index = FirstAudioStream;
  if (index < 0) {
    LogFFmpegLine(u"No audio stream.");
    return false;
  }
  if (!format || index >= static_cast<int32_t>(format->nb_streams)) {
    LogFFmpegLine(u"Stream index is invalid (" + IntegerToText(index) + u")");
    return false;
  }
  if (!IsAudioStream(format->streams[index])) {
    LogFFmpegLine(u"Stream is not audio stream (" + IntegerToText(index) + u")");
    return false;
  }
  return true;
}

// --- Decoder ------------------------------------------------------------------------

bool TFFMpegAudio::OpenAudioDecoder() {
  int32_t index = SelectedStream;
  if (!SelectStream(index)) return false;
  // A different stream may have another input format, so the last output and the resampler built
  // for the old one are dropped.
  if (index != SelectedStream) {
    ResetOutputFormat();
    FreeResampler();
  }
  SelectedStream = index;
  SeekStreamIndex = index;
  // Any previous decoder is detached and freed before the new one is made, so the input is only
  // ever attached to one.
  CloseDecoder();
  const AVStream* stream = Input->FormatContext()->streams[index];
  // Owned until it becomes the decoder: every failure below frees it.
  TFFHolder<AVCodecContext> owned(ff::avcodec_alloc_context3(nullptr));
  AVCodecContext* context = owned.get();
  if (!context) return false;
  if (ff::avcodec_parameters_to_context(context, stream->codecpar) < 0) return false;
  const AVCodec* codec = ff::avcodec_find_decoder(context->codec_id);
  if (!codec) {
    LogFFmpegLine(u"Unsupported codec (id=" + IntegerToText(context->codec_id) + u") for input file stream #" +
            IntegerToText(index));
    return false;
  }
  context->thread_count = 1;
  if (ff::avcodec_open2(context, codec, nullptr) < 0) {
    LogFFmpegLine(u"Error while opening codec for input file stream #" + IntegerToText(index));
    return false;
  }
  // Ownership passes to Decoder only after a successful open; AttachDecoder then lets the input
  // send this stream's packets to it.
  Decoder = owned.release();
  return Input->AttachDecoder(index, Decoder);
}

// Detaching first clears the input's pointer to the context before it is freed.
void TFFMpegAudio::CloseDecoder() {
  if (!Decoder) return;
  if (Input) Input->DetachDecoder(Decoder);
  ff::avcodec_free_context(&Decoder);
}

void TFFMpegAudio::FreeResampler() {
  if (ResamplerInput.Resampler) ff::swr_free(&ResamplerInput.Resampler);
}

bool TFFMpegAudio::IsMP2Stream() const {
  const AVFormatContext* format = Input->FormatContext();
  return format && FirstAudioStream >= 0 && format->streams[FirstAudioStream]->codecpar->codec_id == AV_CODEC_ID_MP2;
}

// --- Blocks ---------------------------------------------------------------------------

void TFFMpegAudio::StampFrameTime() {
  // DTS is preferred, and the stream's start time is subtracted, so FrameTime counts from the
  // stream start. Example: a DTS of 90000 at 1/90000 with start 0 gives 1000000 microseconds.
  const AVStream* stream = Input->FormatContext()->streams[SelectedStream];
  const AVPacket* packet = Input->Packets.Packet;
  PacketDTS = packet ? packet->dts : AV_NOPTS_VALUE;
  PacketPTS = packet ? packet->pts : AV_NOPTS_VALUE;
  int64_t t = PacketDTS != AV_NOPTS_VALUE ? PacketDTS : PacketPTS;
  if (t == AV_NOPTS_VALUE) {
    FrameTime = AV_NOPTS_VALUE;
    return;
  }
  if (stream->start_time != AV_NOPTS_VALUE) t -= stream->start_time;
  FrameTime = ff::av_rescale_q(t, stream->time_base, kMicrosecondTimeBase);
}

bool TFFMpegAudio::DecodeBlock() {
  // Once the input has both hit its end and seen a read error, nothing more can come.
  if (Input->EndOfFile && Input->ReadErrorSeen) return false;
  if (!Decoder) {
    // A file whose audio cannot be decoded says so once, not on every read.
    if (fDecoderFailed) return false;
    fDecoderFailed = !OpenAudioDecoder();
    if (fDecoderFailed) return false;
  }
  // The frame is allocated once and reused for every receive until Close frees it.
  if (!DecodeFrame && !(DecodeFrame = ff::av_frame_alloc())) return false;
  // Clears the previous block's data and time stamps; the output buffer itself is kept and
  // overwritten from offset 0.
  ResetOutputFormat();

  // ReadPacket returns true while a packet is pending, so after EAGAIN the packet is dropped and
  // the next pass reads and sends a new one.
  for (;;) {
    if (!Input->ReadPacket(Input->Packets)) return false;
    const int rc = ff::avcodec_receive_frame(Decoder, DecodeFrame);
    if (rc >= 0) {
      Input->Packets.InDamage = false;
      break;
    }
    // Used up (EAGAIN, EOF) or damaged: one bad packet must not end the sound.
    if (TFFAVStream::IsDamageError(rc))
      Input->PassOverDamage(Input->Packets, rc);
    else
      Input->DropPacket(Input->Packets);
  }
  // The block's time comes from the packet whose data yielded its first frame.
  StampFrameTime();
  // One packet can hold several frames: all of them make the block. A
  // decoding error after some frames keeps those.
  int32_t appended = 0;
  bool appendFailed = false;
  // AppendDecodedFrames appends the frame already received at offset 0, then receives and appends
  // until the decoder answers a negative code, normally EAGAIN.
  const int32_t rc = AppendDecodedFrames([this] { return ff::avcodec_receive_frame(Decoder, DecodeFrame); },
                                         [&](int32_t offset) {
                                           const int32_t length = AppendFrame(*DecodeFrame, offset);
                                           appendFailed = length < 0;
                                           return length;
                                         },
                                         appended);
  // On success the usual ending code (EAGAIN) is not an error, so the byte count is kept; only an
  // append failure stores the code.
  LastAppendSize = appendFailed ? rc : appended;
  const AVPacket* packet = Input->Packets.Packet;
  // Read before DropPacket, since unreferencing the packet clears its fields.
  PacketStreamIndex = packet ? packet->stream_index : -1;
  Input->DropPacket(Input->Packets);
  if (appendFailed) return false;
  // Example: 4608 bytes of 16-bit stereo at 44100 Hz are 1152 sample frames, 26122 microseconds.
  if (BytesPerSample > 0 && ReqSampleRate > 0 && ReqChannels > 0)
    DataDurationUs = static_cast<int64_t>(std::nearbyint(static_cast<double>(DataSize) * 1000000.0 / BytesPerSample /
                                                         ReqSampleRate / ReqChannels));
  HasData = true;
  ++DecodeCount;
  return true;
}

// A length of 0 returns without touching the buffer. The buffer grows to exactly the bytes needed
// and is kept across blocks, so its capacity only grows; Data is set after each append because the
// reallocation may move it.
int32_t TFFMpegAudio::AppendFrame(const AVFrame& frame, int32_t offset) {
  const uint8_t* bytes = nullptr;
  const int32_t length = ConvertFrame(frame, bytes);
  if (length <= 0) return length;
  const int64_t needed = static_cast<int64_t>(offset) + length;
  if (needed > INT32_MAX) return AVERROR(ENOMEM);
  if (needed > OutputCapacity) {
    void* grown = ff::av_realloc(OutputBuffer, static_cast<std::size_t>(needed));
    if (!grown) return AVERROR(ENOMEM);
    OutputBuffer = static_cast<uint8_t*>(grown);
    OutputCapacity = static_cast<int32_t>(needed);
  }
  std::memcpy(OutputBuffer + offset, bytes, static_cast<std::size_t>(length));
  Data = OutputBuffer;
  DataSize = static_cast<int32_t>(needed);
  return length;
}

int32_t TFFMpegAudio::ConvertFrame(const AVFrame& frame, const uint8_t*& bytes) {
  const int32_t channels = frame.ch_layout.nb_channels;
  const uint64_t layout = FrameLayoutMask(frame);
  TAudioParam& in = ResamplerInput;
  // Any change of rate, count, layout or format drops the resampler; a new one is built below when
  // a conversion is needed.
  if (frame.sample_rate != in.SampleRate || channels != in.Channels || layout != in.ChannelLayout ||
      frame.format != in.SampleFormat) {
    FreeResampler();
    in.SampleRate = frame.sample_rate;
    in.Channels = channels;
    in.ChannelLayout = layout;
    in.SampleFormat = frame.format;
  }
  // Made once per open from ReqChannels and kept, since Open resets it to 0.
  if (OutChannelLayout == 0) OutChannelLayout = DefaultLayoutMask(ReqChannels);
  // A frame already in the output format is handed over without copying; bytes then point into the
  // decoder's frame, which AppendFrame copies before the next receive overwrites it.
  if (OutChannelLayout == layout && OutChannels == channels && OutSampleRate == frame.sample_rate &&
      OutSampleFormat == frame.format) {
    bytes = frame.data[0];
    return ff::av_samples_get_buffer_size(nullptr, channels, frame.nb_samples,
                                          static_cast<AVSampleFormat>(frame.format), 1);
  }
  if (!in.Resampler) {
    AVChannelLayout outLayout = LayoutOf(OutChannelLayout, OutChannels);
    AVChannelLayout inLayout = LayoutOf(layout, channels);
    if (ff::swr_alloc_set_opts2(&in.Resampler, &outLayout, static_cast<AVSampleFormat>(OutSampleFormat),
                                OutSampleRate, &inLayout, static_cast<AVSampleFormat>(frame.format),
                                frame.sample_rate, 0, nullptr) < 0)
      FreeResampler();
    if (in.Resampler && ff::swr_init(in.Resampler) < 0) {
      LogFFmpegLine(u"swr_init() failed");
      FreeResampler();
    }
    if (!in.Resampler) {
      LogFFmpegLine(u"Can not resample");
      return -1;
    }
  }
  // The rate divides the capacity below, so a frame without one cannot be converted.
  if (frame.sample_rate <= 0) return -1;
  // Room for the resampled samples plus 256 for those it carries over. Example: 1152 samples from
  // 48000 to 44100 Hz give 1058 + 256 = 1314.
  const int64_t capacity =
      static_cast<int64_t>(OutSampleRate) * frame.nb_samples / frame.sample_rate + 256;
  const int32_t size = ff::av_samples_get_buffer_size(nullptr, OutChannels, static_cast<int>(capacity),
                                                      static_cast<AVSampleFormat>(OutSampleFormat), 0);
  if (size < 0) return size;
  // The buffer is kept while large enough; on failure av_fast_malloc frees it and sets it to null.
  ff::av_fast_malloc(&ResampleBuffer, &ResampleBufferSize, static_cast<std::size_t>(size));
  if (!ResampleBuffer) {
    LogFFmpegLine(u"av_fast_malloc() failed");
    return AVERROR(ENOMEM);
  }
  uint8_t* out = ResampleBuffer;
  const int32_t n = ff::swr_convert(in.Resampler, &out, static_cast<int>(capacity),
                                    const_cast<const uint8_t**>(frame.extended_data), frame.nb_samples);
  if (n < 0) {
    LogFFmpegLine(u"swr_convert() failed");
    return n;
  }
  // A full buffer may have left samples inside: start the resampler afresh.
  if (n == capacity) ff::swr_init(in.Resampler);
  bytes = ResampleBuffer;
  // Example: 1058 stereo 16-bit samples are 1058 * 2 * 2 = 4232 bytes.
  return n * OutChannels * BytesPerSample;
}

bool TFFMpegAudio::SeekToTime(int64_t time) {
  // The MP2 demuxer seeks right only once the decoder has seen a block.
  if (!DecodeFrame && !Decoder && IsMP2Stream()) DecodeBlock();
  // With no stream chosen yet the index is -1, and the time stays in microseconds, which is
  // AV_TIME_BASE for FFmpeg.
  bool ok = Input->Seek(Decoder, SeekStreamIndex, time, 0);
  ResetOutputFormat();
  if (!ok) {
    // Nothing decoded yet and the start asked for: the input is there already.
    if (DecodeCount > 0 || time != 0) return false;
    ok = true;
  }
  // Decodes forward until a block's time reaches the target; a target below 1 stops after the
  // first block, and the end of the file stops it too.
  while (DecodeBlock()) {
    if (Input->EndOfFile || time < 1 || (FrameTime != AV_NOPTS_VALUE && FrameTime >= time)) break;
  }
  return ok;
}

}  // namespace tamrel
